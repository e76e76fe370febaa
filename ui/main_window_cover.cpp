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
    m_cover.wanted = true;
    if (m_cover.running > 0) {
        // The running lookup gives up at its next wait and closes its connection; the
        // newest title's lookup starts when it has.
        m_cover.abandon->store(true);
        return;
    }
    scheduleCoverLookup();
}

void TForm1::scheduleCoverLookup() {
    if (m_cover.scheduled) {
        return;
    }
    m_cover.scheduled = true;
    // From the event loop: never inside the status report that brought the title.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_cover.scheduled = false;
            if (m_cover.wanted && m_cover.running == 0 && m_cover.paused == 0) {
                Button1->click();
            }
        },
        Qt::QueuedConnection);
}

void TForm1::Button1Click() {
    if (m_cover.running > 0) {
        requestCoverLookup();  // a click inside a lookup: the newest title's turn next
        return;
    }
    m_cover.wanted = false;
    // The title is remembered before anything else, so an empty title or an advert is
    // not looked up again for as long as it stays.
    LastTitle = service::trimmedBytes(m_titleBytes);
    if (!cover::coverLookupWanted(service::cp1254::decodeUtf8OrCodePage(LastTitle))) {
        return;
    }
    // The lookup waits on the network with events running: a newer title heard meanwhile
    // abandons it (requestCoverLookup), and the lookup then places nothing. A lookup that
    // finds nothing leaves the cover as it is.
    const auto abandon = std::make_shared<std::atomic<bool>>(false);
    ++m_cover.running;
    m_cover.abandon = abandon;
    // The desktop shows the cover larger: fitted into 512 x 512 from the decoded picture.
    std::optional<cover::Raster> large;
    const std::optional<cover::Raster> picture =
        m_coverFinder.find(service::cp1254::encode(CoverArtMode), LastTitle, Image3->width(),
                           Image3->height(), {abandon, QDeadlineTimer(cover::kLookupTimeLimitMs)},
                           m_env.nowPlaying != nullptr ? &large : nullptr);
    --m_cover.running;
    m_cover.abandon.reset();
    if (m_cover.wanted) {
        scheduleCoverLookup();
    }
    if (!picture || abandon->load()) {
        return;
    }
    const QImage image = toImage(*picture);
    Image3->setPixmap(QPixmap::fromImage(image));
    if (m_env.nowPlaying != nullptr) {
        m_env.nowPlaying->setCover(large ? toImage(*large) : image);
    }
    const QRect placed(Image3->mapTo(this, QPoint()), Image3->size());
    qCInfo(lcUiCover).nospace() << "cover placed in Image3: " << picture->width() << "x"
                                << picture->height() << " at (" << placed.x() << "," << placed.y()
                                << "), " << (rect().contains(placed) ? "inside" : "outside")
                                << " the visible window";
}

}  // namespace velora::ui
