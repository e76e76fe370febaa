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

void TForm1::Button1Click() {
    // The title is remembered before anything else, so an empty title or an advert is
    // not looked up again for as long as it stays.
    LastTitle = service::trimmedText(edt_2->text());
    if (!cover::coverLookupWanted(LastTitle)) {
        return;
    }
    // The lookup waits on the network with events running: a newer title may start a
    // lookup of its own meanwhile (and change LastTitle). Whichever ends last places
    // its picture; a lookup that finds nothing leaves the cover as it is.
    // The desktop shows the cover larger: fitted into 512 x 512 from the decoded picture.
    std::optional<cover::Raster> large;
    const std::optional<cover::Raster> picture = m_coverFinder.find(
        service::cp1254::encode(CoverArtMode), service::cp1254::encode(LastTitle), Image3->width(),
        Image3->height(), m_env.nowPlaying != nullptr ? &large : nullptr);
    if (!picture) {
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
