#pragma once

// The pictures of the main window, drawn from our SVG sources (compiled in as Qt resources) and
// rasterised at the exact pixel size each control shows them at.
//
// Thread: any, once the QGuiApplication exists (text in the pictures needs its font
// database), except appIcon(), which makes pixmaps: the QGuiApplication's thread only.
// The window draws its pictures on Qt's global pool (picturesLater). Every call
// rasterises afresh; callers keep the result.

#include <QIcon>
#include <QImage>
#include <QSize>
#include <future>
#include <span>
#include <vector>

namespace velora::ui::artwork {

// Named after the control that shows each picture, so wiring reads like the window's layout.
enum class Picture {
    Image1,       // player background 320×480: header, the play/stop halo, the volume bar
    Image14,      // schedule background 320×480 ("Yayın Akışı")
    Image15,      // announcement background 320×480 ("Duyurular")
    Image2,       // message form background 320×480 ("Mesaj Gönder"), captions and field boxes
    Image19,      // contact background 320×480 ("İletişim")
    Tab1,         // tab strip 320×57 with zone 1 (Yayın) highlighted; also the initial `tab`
    Tab2,         // ... zone 2 (Yayın Akışı)
    Tab3,         // ... zone 3 (Duyurular)
    Tab4,         // ... zone 4 (Mesaj)
    Tab5,         // ... zone 5 (İletişim)
    PlayFace,     // img_play_ 97×97 with alpha; also the initial img_play
    StopFace,     // img_stop_ 97×97 with alpha
    Image5,       // left end cap of the volume track 11×22
    Image18,      // right end cap of the volume track 11×21
    VolumeThumb,  // slider thumb 30×13: normal state left, pressed state right; olive key outside
    VolumeTrack,  // slider ruler 214×14, no key-colour pixels
    Image17,      // send button 145×58 with alpha
    Image4,       // contact strip 277×53: e-mail address
    Image6,       // contact strip 277×53: web address
    Image7,       // contact strip 277×53: telephone number
    Image8,       // contact strip 276×70: postal address on two lines
    Image10,      // first social-network icon 30×30
    Image12,      // second social-network icon 30×30
    Image13,      // schedule list row 320×39
    Image16,      // announcement list row 320×77
};

// Every picture, in declaration order (for galleries and table-driven checks).
std::span<const Picture> allPictures();

// Short stable name, e.g. "Image1" or "Tab3"; used for file names.
const char* pictureName(Picture id);

QSize pictureSize(Picture id);

// True for the pictures blended over what lies beneath them (Format_ARGB32_Premultiplied);
// false for the opaque ones (Format_RGB32).
bool hasAlpha(Picture id);

// The picture at pictureSize(id) in logical pixels, in the format hasAlpha(id) names,
// rasterised for a screen of `devicePixelRatio`: pictureSize(id) × devicePixelRatio
// pixels with that ratio set, drawn from the sources at that resolution.
QImage picture(Picture id, qreal devicePixelRatio = 1.0);

// Every picture in `ids`, in that order, as picture() draws them, drawn on a thread of Qt's
// global pool while the caller goes on (QPainter on a QImage may run on any thread): there
// Qt draws each fill whole instead of spreading it over the pool, so a set costs a few
// wake-ups, not hundreds. The future is ready once all are drawn (or holds what the
// drawing threw); QCoreApplication waits for the pool when it goes.
std::shared_future<std::vector<QImage>> picturesLater(std::vector<Picture> ids,
                                                      qreal devicePixelRatio = 1.0);

// How many pictures picture() has drawn in this process, on every thread: lets a check
// see that a picture is drawn only once something needs it.
std::size_t picturesDrawn();

// Each set of `sets` as picturesLater draws it, the sets one after the other in a single
// task, each future ready as soon as its set is drawn. Text is set with font engines of
// the drawing thread's own (each maps its font files anew), so pictures drawn on one
// thread share them.
std::vector<std::shared_future<std::vector<QImage>>> picturesInTurn(
    std::vector<std::vector<Picture>> sets, qreal devicePixelRatio = 1.0);

// The slider's key colour: thumb pixels of exactly this colour are not drawn.
inline constexpr QRgb kSliderKeyColour = 0xFF808000;

// The program icon, square, at `size` pixels (with alpha).
QImage appIconImage(int size);

// The program icon at the usual desktop sizes from 16 to 256 pixels, drawn on the pool
// as picturesLater draws; appIcon(images) makes the icon of them, on the thread of the
// QGuiApplication (pixmaps are made there).
std::shared_future<std::vector<QImage>> appIconImagesLater();
QIcon appIcon(const std::vector<QImage>& images);

// The same, waiting for the drawing.
QIcon appIcon();

}  // namespace velora::ui::artwork
