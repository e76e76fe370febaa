/*
 * Finds a station's cover picture for a title, fetches it and scales it. CoverFinder::find asks
 * coverAddress for the address, which may run an image search through the shared client, then
 * downloads the file with a client of its own. It then decodes the JPEG and resamples it to the
 * requested size, and can also hand back a large variant. Each network step gets a wait policy
 * that waitWithin has narrowed to the caller's deadline and abandon flag. Between steps, find
 * gives up with no picture once either of them has ended.
 */
#include "cover/cover_lookup.h"

#include <QLoggingCategory>
#include <span>

#include "cover/cover_address.h"
#include "cover/filters.h"
#include "cover/jpeg_decoder.h"
#include "cover/large_cover.h"
#include "cover/log.h"
#include "cover/resampler.h"
#include "service/http_error.h"
#include "service/text_rules.h"

namespace velora::cover {

namespace {
// The shortest address worth a request: "http://" and three characters.
constexpr qsizetype kMinScrapedAddress = 10;

// An empty scaled marks a failure, with why saying what went wrong. The width and height stay
// those of the decoded picture, so the log can show them even when scaling fails.
struct Decoded {
    std::optional<Raster> scaled;
    std::optional<Raster> large;
    int width = 0;  // of the picture as decoded
    int height = 0;
    const char* why = "";  // when there is no picture
};

Decoded decodeAndScale(const QByteArray& file, int width, int height, bool wantLarge) {
    std::optional<Raster> picture =
        decodeJpeg(std::span(reinterpret_cast<const std::uint8_t*>(file.constData()),
                             static_cast<std::size_t>(file.size())));
    if (!picture) {
        return {std::nullopt, std::nullopt, 0, 0, "not a usable JPEG"};
    }
    // The large variant is built from the decoded picture before resampling, and it is dropped if
    // the resampler then refuses.
    std::optional<Raster> large = wantLarge ? largeCover(*picture) : std::nullopt;
    Raster scaled(width, height, PixelFormat::Rgb24);
    try {
        ResampleBitmap(*picture, scaled, MitchellFilter, 2.0f);
    } catch (const ResampleError&) {
        return {std::nullopt, std::nullopt, picture->width(), picture->height(),
                "a size the resampler refuses"};
    }
    return {std::move(scaled), std::move(large), picture->width(), picture->height()};
}

}  // namespace

bool coverLookupWanted(const QString& title) {
    QString lower = title;
    for (QChar& c : lower) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) {
            c = c.toLower();  // ASCII letters only, as the system always compared
        }
    }
    // 'REKLAM arası' lowers to 'reklam arası' and gives false; an empty title is never looked up.
    return !title.isEmpty() && !lower.contains(QStringLiteral("reklam"));
}

CoverFinder::CoverFinder(service::HttpClient& search, QByteArray imageSearchHost)
    : m_search(search), m_imageSearchHost(std::move(imageSearchHost)) {}

// This overload has no deadline and uses the shared client's own wait policy.
QByteArray CoverFinder::coverAddress(const QByteArray& mode, const QByteArray& title) const {
    return coverAddress(mode, title, m_search.waitPolicy());
}

QByteArray CoverFinder::coverAddress(const QByteArray& mode, const QByteArray& title,
                                     const service::WaitPolicy& wait) const {
    const QByteArray encoded = service::UrlFormEncode(title);
    switch (coverSourceOf(mode)) {
        // This is the only source that goes to the network here; its HttpError reaches the caller.
        case CoverSource::ImageSearch: {
            const QByteArray page =
                m_search.get("http://" + m_imageSearchHost + imageSearchTarget(encoded), wait);
            const QByteArray address = scrapedCoverAddress(page);
            return address.size() < kMinScrapedAddress ? QByteArray() : address;
        }
        case CoverSource::Title:
            return coverPrefix(mode) + encoded;
        case CoverSource::FileName:
            // The file name is built from the raw title, not the encoded one.
            return coverPrefix(mode) + CoverFileName(title);
        case CoverSource::None:
            break;
    }
    return {};
}

// With 300 ms left and limits of 5000 connect, 10000 stall and -1 total, all three become 300; a
// negative total counts as unset and is simply replaced.
service::WaitPolicy CoverFinder::waitWithin(const LookupBounds& bounds) const {
    service::WaitPolicy wait = m_search.waitPolicy();
    wait.abandoned = bounds.abandoned;
    if (!bounds.deadline.isForever()) {
        // Never 0: curl reads a connect time-out of 0 as its default.
        const int left = static_cast<int>(qMax<qint64>(1, bounds.deadline.remainingTime()));
        wait.connectTimeoutMs = qMin(wait.connectTimeoutMs, left);
        wait.stallTimeoutMs = qMin(wait.stallTimeoutMs, left);
        wait.totalTimeoutMs = wait.totalTimeoutMs < 0 ? left : qMin(wait.totalTimeoutMs, left);
    }
    return wait;
}

std::optional<QByteArray> CoverFinder::download(const QByteArray& address,
                                                const service::WaitPolicy& wait) const {
    // A client of its own for every download, with default settings and an empty cookie
    // store; it goes when the download ends.
    service::HttpClient downloader(service::HttpProfile::download());
    downloader.setWaitPolicy(wait);
    // Only HttpError is caught and turned into no file; any other exception goes on to the caller.
    try {
        return downloader.get(address);
    } catch (const service::HttpError& e) {
        qCInfo(lcCover) << "no cover from" << address << ":" << e.text();
        return std::nullopt;
    }
}

std::optional<Raster> CoverFinder::find(const QByteArray& mode, const QByteArray& title, int width,
                                        int height, const LookupBounds& bounds,
                                        std::optional<Raster>* large) const {
    // A null abandon flag is allowed and counts as never abandoned.
    const auto ended = [&] {
        return (bounds.abandoned && bounds.abandoned->load()) || bounds.deadline.hasExpired();
    };
    QByteArray address;
    try {
        address = coverAddress(mode, title, waitWithin(bounds));
    } catch (const service::HttpError& e) {
        qCInfo(lcCover) << "image search failed for" << title << ":" << e.text();
        return std::nullopt;
    }
    if (address.isEmpty() || ended()) {
        return std::nullopt;
    }
    const std::optional<QByteArray> file = download(address, waitWithin(bounds));
    if (!file || ended()) {
        return std::nullopt;
    }
    // A large variant is decoded only when the caller passed somewhere to put it.
    Decoded decoded = decodeAndScale(*file, width, height, large != nullptr);
    // Out of time after the decoding: the work is discarded even when a picture was made.
    if (ended()) {
        qCInfo(lcCover) << "cover for" << title << "no longer wanted or out of time";
        return std::nullopt;
    }
    if (!decoded.scaled) {
        qCInfo(lcCover) << "no cover from" << address << file->size() << "bytes:" << decoded.why;
        return std::nullopt;
    }
    qCInfo(lcCover).nospace() << "cover for " << title << ": " << decoded.width << "x"
                              << decoded.height << " from " << address << ", scaled to " << width
                              << "x" << height;
    // *large is written only on success; every earlier return leaves it untouched.
    if (large != nullptr) {
        *large = std::move(decoded.large);
    }
    return std::move(decoded.scaled);
}

}  // namespace velora::cover
