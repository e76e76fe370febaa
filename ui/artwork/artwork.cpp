#include "ui/artwork/artwork.h"

#include <QPixmap>
#include <QThreadPool>
#include <array>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>

#include "ui/artwork/composer.h"

namespace velora::ui::artwork {
namespace {

// How a picture is put together from its sources.
enum class Kind {
    Single,      // one source, drawn at the picture's size
    Background,  // header + panel body + the strip of `tab` (see Canvas::background)
    Strip,       // the tab strip with zone `tab` highlighted
    Button,      // the round face with the glyph `source`
    Thumb,       // `source` keyed for the slider (see keyedThumb)
    Ruler,       // `source`, kept free of the slider's key colour
};

struct Entry {
    Picture id;
    const char* name;
    QSize size;
    bool alpha;
    Kind kind;
    const char* source;
    int tab;
};

// The sizes and formats the window's controls are laid out for.
constexpr std::array kEntries{
    Entry{Picture::Image1, "Image1", {320, 480}, false, Kind::Background, "player_body.svg", 1},
    Entry{Picture::Image14, "Image14", {320, 480}, false, Kind::Background, "schedule_body.svg", 2},
    Entry{Picture::Image15,
          "Image15",
          {320, 480},
          false,
          Kind::Background,
          "announcements_body.svg",
          3},
    Entry{Picture::Image2, "Image2", {320, 480}, false, Kind::Background, "message_body.svg", 4},
    Entry{Picture::Image19, "Image19", {320, 480}, false, Kind::Background, "contact_body.svg", 5},
    Entry{Picture::Tab1, "Tab1", {320, 57}, false, Kind::Strip, nullptr, 1},
    Entry{Picture::Tab2, "Tab2", {320, 57}, false, Kind::Strip, nullptr, 2},
    Entry{Picture::Tab3, "Tab3", {320, 57}, false, Kind::Strip, nullptr, 3},
    Entry{Picture::Tab4, "Tab4", {320, 57}, false, Kind::Strip, nullptr, 4},
    Entry{Picture::Tab5, "Tab5", {320, 57}, false, Kind::Strip, nullptr, 5},
    Entry{Picture::PlayFace, "PlayFace", {97, 97}, true, Kind::Button, "play_glyph.svg", 0},
    Entry{Picture::StopFace, "StopFace", {97, 97}, true, Kind::Button, "stop_glyph.svg", 0},
    Entry{Picture::Image5, "Image5", {11, 22}, false, Kind::Single, "volume_cap_left.svg", 0},
    Entry{Picture::Image18, "Image18", {11, 21}, false, Kind::Single, "volume_cap_right.svg", 0},
    Entry{Picture::VolumeThumb, "VolumeThumb", {30, 13}, false, Kind::Thumb, "volume_thumb.svg", 0},
    Entry{
        Picture::VolumeTrack, "VolumeTrack", {214, 14}, false, Kind::Ruler, "volume_track.svg", 0},
    Entry{Picture::Image17, "Image17", {145, 58}, true, Kind::Single, "send_button.svg", 0},
    Entry{Picture::Image4, "Image4", {277, 53}, true, Kind::Single, "contact_email.svg", 0},
    Entry{Picture::Image6, "Image6", {277, 53}, true, Kind::Single, "contact_web.svg", 0},
    Entry{Picture::Image7, "Image7", {277, 53}, true, Kind::Single, "contact_phone.svg", 0},
    Entry{Picture::Image8, "Image8", {276, 70}, true, Kind::Single, "contact_address.svg", 0},
    Entry{Picture::Image10, "Image10", {30, 30}, true, Kind::Single, "social_share.svg", 0},
    Entry{Picture::Image12, "Image12", {30, 30}, true, Kind::Single, "social_community.svg", 0},
    Entry{Picture::Image13, "Image13", {320, 39}, false, Kind::Single, "schedule_row.svg", 0},
    Entry{Picture::Image16, "Image16", {320, 77}, false, Kind::Single, "announcement_row.svg", 0},
};

constexpr std::array<Picture, kEntries.size()> kAll = [] {
    std::array<Picture, kEntries.size()> all{};
    for (std::size_t i = 0; i < kEntries.size(); ++i) {
        all[i] = kEntries[i].id;
    }
    return all;
}();

const Entry& entry(Picture id) {
    for (const Entry& e : kEntries) {
        if (e.id == id) {
            return e;
        }
    }
    throw std::invalid_argument("unknown picture");
}

// Every picture() call, from any thread.
std::atomic<std::size_t> drawnCount{0};

}  // namespace

std::span<const Picture> allPictures() {
    return kAll;
}

const char* pictureName(Picture id) {
    return entry(id).name;
}

QSize pictureSize(Picture id) {
    return entry(id).size;
}

bool hasAlpha(Picture id) {
    return entry(id).alpha;
}

QImage picture(Picture id, qreal devicePixelRatio) {
    const Entry& e = entry(id);
    ++drawnCount;
    switch (e.kind) {
        case Kind::Strip:
            return tabStripImage(e.tab, devicePixelRatio);
        case Kind::Thumb:
            // The thumb's edges blend into the groove's surround, the colour at the track's top.
            return keyedThumb(renderSvg(e.source, e.size, devicePixelRatio),
                              picture(Picture::VolumeTrack).pixel(0, 0));
        default:
            break;
    }
    Canvas canvas(e.size, e.alpha, devicePixelRatio);
    switch (e.kind) {
        case Kind::Background:
            canvas.background(e.source, e.tab);
            break;
        case Kind::Button:
            canvas.button(e.source);
            break;
        default:
            canvas.layer(e.source, QRect(QPoint(0, 0), e.size));
            break;
    }
    QImage image = canvas.finish();
    if (e.kind == Kind::Ruler) {
        avoidKeyColour(image);
    }
    return image;
}

namespace {

// Runs `draw` on a thread of Qt's global pool. Qt's raster engine cuts every fill of more
// than about a hundred rows into bands of 64 for the threads of that pool and waits for
// them, unless it already runs on one of them: drawn there, a set of pictures costs its
// thread one wake-up instead of one for each band of each fill, and the waiter one more.
std::shared_future<std::vector<QImage>> onPool(std::function<std::vector<QImage>()> draw) {
    auto drawn = std::make_shared<std::promise<std::vector<QImage>>>();
    std::shared_future<std::vector<QImage>> result = drawn->get_future().share();
    QThreadPool::globalInstance()->start([drawn, draw = std::move(draw)] {
        try {
            drawn->set_value(draw());
        } catch (...) {
            drawn->set_exception(std::current_exception());
        }
    });
    return result;
}

}  // namespace

std::vector<std::shared_future<std::vector<QImage>>> picturesInTurn(
    std::vector<std::vector<Picture>> sets, qreal devicePixelRatio) {
    using Drawn = std::promise<std::vector<QImage>>;
    auto promises = std::make_shared<std::vector<Drawn>>(sets.size());
    std::vector<std::shared_future<std::vector<QImage>>> futures;
    for (Drawn& p : *promises) {
        futures.push_back(p.get_future().share());
    }
    QThreadPool::globalInstance()->start([promises, sets = std::move(sets), devicePixelRatio] {
        for (std::size_t i = 0; i < sets.size(); ++i) {
            try {
                std::vector<QImage> images;
                images.reserve(sets[i].size());
                for (Picture id : sets[i]) {
                    images.push_back(picture(id, devicePixelRatio));
                }
                (*promises)[i].set_value(std::move(images));
            } catch (...) {
                (*promises)[i].set_exception(std::current_exception());
            }
        }
    });
    return futures;
}

std::shared_future<std::vector<QImage>> picturesLater(std::vector<Picture> ids,
                                                      qreal devicePixelRatio) {
    return picturesInTurn({std::move(ids)}, devicePixelRatio).front();
}

QImage appIconImage(int size) {
    return renderSvg("app_icon.svg", QSize(size, size));
}

std::size_t picturesDrawn() {
    return drawnCount.load();
}

std::shared_future<std::vector<QImage>> appIconImagesLater() {
    return onPool([] {
        std::vector<QImage> drawn;
        for (int size : {16, 24, 32, 48, 64, 128, 256}) {
            drawn.push_back(appIconImage(size));
        }
        return drawn;
    });
}

QIcon appIcon(const std::vector<QImage>& images) {
    QIcon icon;
    for (const QImage& image : images) {
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QIcon appIcon() {
    return appIcon(appIconImagesLater().get());
}

}  // namespace velora::ui::artwork
