// The cover lookup behind a new title, and the picture it places in Image3.
#include <QImage>
#include <QPixmap>
#include <cstring>

#include "service/cp1254.h"
#include "service/text_rules.h"
#include "ui/log.h"
#include "ui/main_window.h"

namespace velora::ui {

namespace {

QImage toImage(const cover::Raster& raster) {
    QImage image(raster.width(), raster.height(), QImage::Format_RGB888);
    for (int y = 0; y < raster.height(); ++y) {
        std::memcpy(image.scanLine(y), raster.row(y), raster.stride());
    }
    return image;
}

}  // namespace

void TForm1::requestCoverLookup() {
    if (m_cover.scheduled) {
        return;
    }
    m_cover.scheduled = true;
    // From the event loop, never inside the status report that brought the title: the
    // title shows everywhere first. Only the newest title is looked up.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_cover.scheduled = false;
            Button1->click();
        },
        Qt::QueuedConnection);
}

void TForm1::Button1Click() {
    // The title is remembered before anything else, so an empty title or an advert is
    // not looked up again for as long as it stays.
    LastTitle = service::trimmedBytes(m_titleBytes);
    if (!cover::coverLookupWanted(service::cp1254::decodeUtf8OrCodePage(LastTitle))) {
        // A lookup still running for an older title would name the wrong song.
        m_coverWorker->forget();
        return;
    }
    // The worker finds, downloads, decodes and scales; the picture comes back to
    // coverFound. A newer title abandons this lookup, which then places nothing; a lookup
    // that finds nothing leaves the cover as it is. The desktop shows the cover larger:
    // fitted into 512 x 512 from the decoded picture.
    m_coverWorker->lookUp({service::cp1254::encode(CoverArtMode), LastTitle, Image3->width(),
                           Image3->height(), true});
}

void TForm1::coverFound(const cover::CoverPicture& picture) {
    if (picture.title != LastTitle) {
        return;  // the newest title wins
    }
    const QImage image = toImage(picture.scaled);
    Image3->setPixmap(QPixmap::fromImage(image));
    m_state->setCover(picture.large ? toImage(*picture.large) : image);
    const QRect placed(Image3->mapTo(this, QPoint()), Image3->size());
    qCInfo(lcUiCover).nospace() << "cover placed in Image3: " << picture.scaled.width() << "x"
                                << picture.scaled.height() << " at (" << placed.x() << ","
                                << placed.y() << "), "
                                << (rect().contains(placed) ? "inside" : "outside")
                                << " the visible window";
}

}  // namespace velora::ui
