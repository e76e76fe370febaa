/*
 * Shows HTML pages in a QTextBrowser, fetching pages and pictures over http(s) in the background
 * instead of through the browser's own source loading. navigate() and loadHtml() raise a
 * generation counter and abort running transfers, so a reply of a superseded page is dropped when
 * it finishes. showPage() sets the text, records each image character's position with the CSS size
 * its tag asked for, and asks for every picture. loadResource() starts one fetch per picture name
 * and hands back a transparent placeholder meanwhile. pictureFinished() stores an arrived picture
 * as a document resource, and applyCssSizes() puts the requested width and height on its
 * characters.
 */
#include "ui/html_view.h"

#include <QBuffer>
#include <QImageReader>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include "service/thread_contract.h"
#include "ui/log.h"

namespace velora::ui {
namespace {

// Only a valid absolute http or https address passes, so file, data and unresolved relative
// addresses are refused both for pages and for pictures.
bool isWebAddress(const QUrl& url) {
    return url.isValid() &&
           (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

}  // namespace

HtmlView::HtmlView(QWidget* parent)
    : QTextBrowser(parent), m_placeholder(1, 1, QImage::Format_ARGB32) {
    // The placeholder's cache key is what showPage() later uses to tell it apart from a real
    // picture.
    m_placeholder.fill(Qt::transparent);
    document()->setUndoRedoEnabled(false);
    document()->setDocumentMargin(0);
    // Links are followed here, through navigate(), not through QTextBrowser's own
    // source loading (which would read local files).
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        // A link such as "#top" only scrolls within the current page and fetches nothing.
        if (link.hasFragment() && link.path().isEmpty() && link.host().isEmpty()) {
            scrollToAnchor(link.fragment());
            return;
        }
        // For a loadHtml page m_base is empty, so a relative link stays without a scheme, fails
        // isWebAddress and does nothing.
        const QUrl target = m_base.resolved(link);
        if (isWebAddress(target)) {
            navigate(target);
        }
    });
}

void HtmlView::loadHtml(const QString& html) {
    VELORA_ASSERT_MAIN_THREAD();
    // Raised before the aborts, so the finished handlers of the aborted replies see a stale
    // generation and return without touching the new page.
    ++m_generation;
    abortTransfers();
    showPage(html, QUrl());
}

void HtmlView::navigate(const QUrl& url) {
    VELORA_ASSERT_MAIN_THREAD();
    ++m_generation;
    abortTransfers();
    if (url == QUrl(QStringLiteral("about:blank"))) {
        showPage(QString(), QUrl());
        emit documentComplete(url);
        return;
    }
    if (!isWebAddress(url)) {
        emit navigationFailed(url, QStringLiteral("Unsupported address"));
        return;
    }
    const quint64 generation = m_generation;
    QNetworkReply* reply = startTransfer(url, kMaxPageBytes);
    connect(reply, &QNetworkReply::finished, this, [this, reply, url, generation] {
        // Queued first so that every return path below frees the reply.
        reply->deleteLater();
        if (generation != m_generation) {
            return;
        }
        if (reply->error() != QNetworkReply::NoError) {
            qCInfo(lcUiHtmlView) << "page" << url << "failed:" << reply->errorString();
            emit navigationFailed(url, reply->errorString());
            return;
        }
        const QByteArray body = reply->readAll();
        // The charset of the response header first, then the page's own declaration.
        const QByteArray type = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        // For example "text/html; charset=\"UTF-8\"" gives the text after the 8 characters of
        // "charset=", and stripping quotes and blanks leaves UTF-8.
        const qsizetype charset = type.toLower().indexOf("charset=");
        QStringDecoder decoder;
        if (charset >= 0) {
            decoder = QStringDecoder(type.mid(charset + 8).trimmed().replace('"', "").constData());
        }
        if (!decoder.isValid()) {
            // An unknown or absent header charset falls back to a byte order mark or meta
            // declaration in the body, else UTF-8.
            decoder = QStringDecoder::decoderForHtml(body);
        }
        // The reply's address becomes the base against which the page's relative links and
        // pictures resolve.
        showPage(decoder.decode(body), reply->url());
        emit documentComplete(url);
    });
}

void HtmlView::showPage(const QString& html, const QUrl& base) {
    m_base = base;
    // Cleared before setHtml(), since any loadResource() calls it triggers must count toward the
    // new page.
    m_slots.clear();
    m_requested.clear();
    setHtml(html);
    // The page's body margin is the only margin.
    document()->setDocumentMargin(0);

    // Pair each picture of the document with the size its tag asked for: in document
    // order, by source, so tags the rich text drops (in a script, say) are skipped.
    const QList<CssImageSize> sizes = cssImageSizes(html);
    // The search only moves forward. With tags a.png(280), x.png (dropped), b.png and fragments a,
    // b, the first a takes entry 0, and b skips x and takes entry 2.
    qsizetype next = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid() || !fragment.charFormat().isImageFormat()) {
                continue;
            }
            const QString name = fragment.charFormat().toImageFormat().name();
            // Equal neighbouring images merge into one fragment, so each of its characters gets
            // its own slot.
            for (int c = 0; c < fragment.length(); ++c) {
                // If no later tag has this source, the slot carries only the name.
                CssImageSize size{name};
                for (qsizetype j = next; j < sizes.size(); ++j) {
                    if (sizes[j].source == name) {
                        size = sizes[j];
                        next = j + 1;
                        break;
                    }
                }
                m_slots[QUrl(name)].append({fragment.position() + c, size});
            }
        }
    }
    // Ask for every picture now, so a hidden view loads them too; those already at hand
    // get their size at once.
    for (auto it = m_slots.cbegin(); it != m_slots.cend(); ++it) {
        // This lookup calls loadResource() for a picture not yet in the document, which starts its
        // fetch.
        const QVariant picture = document()->resource(QTextDocument::ImageResource, it.key());
        const bool placeholder = picture.userType() == QMetaType::QImage &&
                                 picture.value<QImage>().cacheKey() == m_placeholder.cacheKey();
        if (picture.isValid() && !placeholder) {
            applyCssSizes(it.key());
        }
    }
}

QVariant HtmlView::loadResource(int type, const QUrl& name) {
    if (type != QTextDocument::ImageResource) {
        // Style sheets and the like: a page gets nothing beyond its own text.
        return QByteArray();
    }
    // Each name is fetched once per page, and at most 32 distinct names are. Later ones keep the
    // placeholder for good.
    if (!m_requested.contains(name) && m_requested.size() < kMaxPicturesPerPage) {
        m_requested.insert(name, true);
        fetchPicture(name);
    }
    // Returned until the picture arrives; it also keeps the document from looking for a
    // local file of that name.
    return m_placeholder;
}

void HtmlView::fetchPicture(const QUrl& name) {
    // Resolved only for the request. The resource is later stored under the unresolved name the
    // document asks for.
    const QUrl address = m_base.resolved(name);
    if (!isWebAddress(address)) {
        qCInfo(lcUiHtmlView) << "picture" << name << "has no web address; not shown";
        return;
    }
    const quint64 generation = m_generation;
    QNetworkReply* reply = startTransfer(address, kMaxPictureBytes);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, name, generation] { pictureFinished(reply, name, generation); });
}

void HtmlView::pictureFinished(QNetworkReply* reply, const QUrl& name, quint64 generation) {
    reply->deleteLater();
    if (generation != m_generation) {
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        qCInfo(lcUiHtmlView) << "picture" << name << "failed:" << reply->errorString();
        return;
    }
    // The transfer already stops past kMaxPictureBytes, and the reader caps the decoded size on
    // top of that.
    QByteArray bytes = reply->readAll();
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(16);  // megabytes of decoded pixels
    const QImage picture = reader.read();
    if (picture.isNull()) {
        qCInfo(lcUiHtmlView) << "picture" << name << "not decodable:" << reader.errorString();
        return;
    }
    // Once added, the document finds the picture under this name and stops calling loadResource()
    // for it.
    document()->addResource(QTextDocument::ImageResource, name, picture);
    applyCssSizes(name);
    // The whole document is marked dirty so the layout measures the image characters again at
    // their new size.
    document()->markContentsDirty(0, document()->characterCount());
    viewport()->update();
    emit pictureLoaded(name);
}

void HtmlView::applyCssSizes(const QUrl& name) {
    for (const ImageSlot& slot : m_slots.value(name)) {
        // A slot whose tag gave neither dimension keeps the picture's own size.
        if (slot.size.width <= 0 && slot.size.height <= 0) {
            continue;
        }
        QTextCursor cursor(document());
        cursor.setPosition(slot.position);
        cursor.setPosition(slot.position + 1, QTextCursor::KeepAnchor);
        const QTextCharFormat format = cursor.charFormat();
        // This confirms the recorded position still holds an image of this name before its format
        // is changed.
        if (!format.isImageFormat() || format.toImageFormat().name() != slot.size.source) {
            continue;
        }
        QTextImageFormat image = format.toImageFormat();
        if (slot.size.width > 0) {
            image.setWidth(slot.size.width);
        }
        if (slot.size.height > 0) {
            image.setHeight(slot.size.height);
        }
        cursor.setCharFormat(image);
    }
}

QNetworkReply* HtmlView::startTransfer(const QUrl& address, qint64 maxBytes) {
    QNetworkRequest request(address);
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = m_network.get(request);
    // The connection's context is the reply itself, so it ends with the reply. The total is -1
    // when unknown, and then only the bytes received count. An abort finishes the reply with an
    // error, which the finished handlers report as a failure.
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, maxBytes](qint64 received, qint64 total) {
                if (received > maxBytes || total > maxBytes) {
                    qCInfo(lcUiHtmlView) << reply->url() << "is larger than" << maxBytes << "bytes";
                    reply->abort();
                }
            });
    // Deleted replies have null pointers, and pruning them keeps the list to the live transfers.
    m_transfers.removeAll(nullptr);
    m_transfers.append(reply);
    return reply;
}

void HtmlView::abortTransfers() {
    // The list is taken out whole, leaving it empty for the transfers of the next page.
    const auto transfers = std::exchange(m_transfers, {});
    for (const QPointer<QNetworkReply>& reply : transfers) {
        // Replies already deleted or finished are passed over.
        if (reply && reply->isRunning()) {
            reply->abort();
        }
    }
}

}  // namespace velora::ui
