/*
 * These tests check the fixed 320x480 window: where each control sits and which cursor it shows,
 * looked up by object name, and that each picture's artwork is drawn at its control's size. They
 * also check when artwork gets drawn: pictures made during start-up on another thread appear at
 * the first paint, and a hidden panel's pictures are drawn only when it first shows. The remaining
 * tests check that state holders stay out of sight, that the fonts cover Turkish letters, and how
 * the window is centred on a desktop. Each test builds its own TestWorld and TForm1.
 */
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <QTest>
#include <QThreadPool>

#include "support/recorders.h"
#include "ui/artwork/artwork.h"
#include "ui/main_window.h"
#include "ui/window_placement.h"

namespace velora {
namespace {

// geometry() is relative to the parent, so the five panels all sit at 0,0 and the strip at y 423
// overlaps the panels' last row by one pixel.
TEST(Layout, VisibleControlsSitWhereTheWindowPutsThem) {
    test::TestWorld world;
    ui::TForm1 form(world.env);
    form.FormCreate();
    struct Case {
        const char* name;
        QRect rect;
        Qt::CursorShape cursor;
    };
    const Case cases[] = {
        {"panel_yayin", {0, 0, 320, 424}, Qt::ArrowCursor},
        {"Panel_yayinakisi", {0, 0, 320, 424}, Qt::ArrowCursor},
        {"panel_duyurular", {0, 0, 320, 424}, Qt::ArrowCursor},
        {"panel_mesaj", {0, 0, 320, 424}, Qt::ArrowCursor},
        {"panel_iletisim", {0, 0, 320, 424}, Qt::ArrowCursor},
        {"tab", {0, 423, 320, 57}, Qt::ArrowCursor},
        {"Image1", {0, 0, 320, 480}, Qt::ArrowCursor},
        {"img_play", {102, 192, 122, 121}, Qt::PointingHandCursor},
        {"lbl_play", {120, 208, 84, 89}, Qt::PointingHandCursor},
        {"Image5", {40, 365, 11, 22}, Qt::ArrowCursor},
        {"Image18", {267, 366, 11, 21}, Qt::ArrowCursor},
        {"Slider_volume", {51, 369, 218, 13}, Qt::ArrowCursor},
        {"Image2", {0, 0, 320, 480}, Qt::ArrowCursor},
        {"Edit1", {27, 119, 270, 21}, Qt::IBeamCursor},
        {"Edit2", {27, 178, 270, 21}, Qt::IBeamCursor},
        {"Memo2", {22, 236, 275, 121}, Qt::ArrowCursor},  // its viewport shows the I-beam
        {"Image17", {89, 359, 145, 58}, Qt::PointingHandCursor},
        {"Image19", {0, 0, 320, 480}, Qt::ArrowCursor},
        {"Image4", {22, 91, 277, 53}, Qt::ArrowCursor},
        {"Image6", {22, 149, 277, 53}, Qt::PointingHandCursor},
        {"Image7", {21, 207, 277, 53}, Qt::ArrowCursor},
        {"Image8", {22, 269, 276, 70}, Qt::PointingHandCursor},
        {"Image10", {216, 352, 30, 30}, Qt::ArrowCursor},
        {"Image12", {256, 352, 30, 30}, Qt::ArrowCursor},
        {"Label9", {210, 345, 39, 48}, Qt::PointingHandCursor},
        {"Label10", {252, 345, 45, 48}, Qt::PointingHandCursor},
    };
    // findChild searches recursively, so a control nested inside a panel is still found by its
    // object name.
    for (const Case& c : cases) {
        auto* w = form.findChild<QWidget*>(c.name);
        ASSERT_NE(w, nullptr) << c.name;
        EXPECT_EQ(w->geometry(), c.rect) << c.name;
        EXPECT_EQ(w->cursor().shape(), c.cursor) << c.name;
    }
    EXPECT_EQ(form.size(), QSize(320, 480));
    EXPECT_EQ(form.windowTitle(), "Diraz Velora");
    // Every picture has its artwork at the control's size.
    for (ui::ImageControl* p : {form.Image1, form.Image2, form.Image14, form.Image15, form.Image19,
                                form.Image17, form.Image4, form.Image6, form.Image7, form.Image8,
                                form.Image10, form.Image12, form.Image5, form.Image18, form.tab}) {
        EXPECT_EQ(p->image().size(), p->size()) << p->objectName().toStdString();
    }
    // img_play is the one exception to equal sizes: its artwork is 97x97 inside a 122x121 control.
    EXPECT_EQ(form.img_play->image().size(), QSize(97, 97));
}

TEST(Layout, PicturesDrawnWhileStartingUpShowWhenTheWindowFirstPaints) {
    test::TestWorld world;
    ui::TForm1 form(world.env);
    form.FormCreate();
    // The panel background is drawn on another thread and taken up by the first paint.
    EXPECT_TRUE(form.Image1->pixmap().isNull());
    const QImage shot = form.grab().toImage();
    ASSERT_FALSE(form.Image1->pixmap().isNull());
    for (const QPoint p : {QPoint(300, 150), QPoint(20, 100), QPoint(160, 60)}) {
        EXPECT_EQ(shot.pixelColor(p), form.Image1->image().pixelColor(p)) << p.x() << "," << p.y();
    }
}

TEST(Layout, AHiddenPanelDrawsItsPicturesWhenFirstShown) {
    test::TestWorld world;
    ui::TForm1 form(world.env);
    form.FormCreate();
    form.grab();
    // Lets the drawing started at start-up finish first, so the counter below counts only drawing
    // caused by the clicks.
    QThreadPool::globalInstance()->waitForDone();  // whatever start-up began is drawn
    // picturesDrawn() is a global count. The lambda captures its value at this point and returns
    // how many pictures were drawn since.
    const auto drawnSince = [start = ui::artwork::picturesDrawn()] {
        return ui::artwork::picturesDrawn() - start;
    };
    // The message panel: its strip, background and send button, drawn at its first show.
    QTest::mouseClick(form.tab, Qt::LeftButton, {}, QPoint(200, 20));
    const QImage shot = form.grab().toImage();
    EXPECT_EQ(drawnSince(), 3u);
    for (const QPoint p : {QPoint(300, 150), QPoint(20, 100), QPoint(160, 60)}) {
        EXPECT_EQ(shot.pixelColor(p), form.Image2->image().pixelColor(p)) << p.x() << "," << p.y();
    }
    // The strip starts at y 423, so window row 430 is row 7 of the strip image.
    EXPECT_EQ(shot.pixelColor(200, 430), form.tab_4->image().pixelColor(200, 7));
    EXPECT_NE(form.tab_4->image(), form.tab_1->image());
    // Shown again: kept. The contact panel's eight only when it shows in turn.
    QTest::mouseClick(form.tab, Qt::LeftButton, {}, QPoint(30, 20));
    QTest::mouseClick(form.tab, Qt::LeftButton, {}, QPoint(200, 20));
    form.grab();
    // Going to tab 1 and back to 4 draws nothing new, which shows that the message panel's three
    // pictures are kept.
    EXPECT_EQ(drawnSince(), 3u);
    QTest::mouseClick(form.tab, Qt::LeftButton, {}, QPoint(300, 20));
    form.grab();
    // Showing the contact panel draws its eight pictures: 3 + 8 = 11.
    EXPECT_EQ(drawnSince(), 11u);
}

TEST(Layout, StateHoldersStayOutOfSight) {
    test::TestWorld world;
    ui::TForm1 form(world.env);
    const QRect client(0, 0, 320, 480);
    for (const char* name :
         {"firma",   "versiyon",  "Memo1",     "cb_radyosec", "Label6",          "btn_basla",
          "btn_dur", "img_play_", "img_stop_", "lbl_khz",     "lbl_mono_stereo", "edt_1",
          "edt_2",   "edt_3",     "calan1",    "calan2",      "lbl_kbit",        "lbl_ses",
          "Button1", "Image3",    "tab_1",     "tab_5"}) {
        auto* w = form.findChild<QWidget*>(name);
        ASSERT_NE(w, nullptr) << name;
        // mapTo gives the position in window coordinates even for controls nested in panels. A
        // control passes if it is hidden or lies wholly outside the client area.
        const QRect inWindow(w->mapTo(&form, QPoint(0, 0)), w->size());
        EXPECT_TRUE(w->isHidden() || !inWindow.intersects(client)) << name;
    }
}

TEST(Layout, FontsExistWithTurkishLetters) {
    test::TestWorld world;
    ui::TForm1 form(world.env);
    for (QWidget* w : {static_cast<QWidget*>(&form), static_cast<QWidget*>(form.Edit1),
                       static_cast<QWidget*>(form.Memo2), static_cast<QWidget*>(form.calan2)}) {
        const QFontMetrics metrics(w->font());
        for (QChar c : QStringLiteral("ğışŞİ")) {
            EXPECT_TRUE(metrics.inFont(c)) << w->objectName().toStdString();
        }
    }
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_EQ(form.Edit1->font().pixelSize(), 16);
}

TEST(Layout, TheWindowIsCentredOnTheWholeDesktop) {
    const QSize outer(328, 509);  // 320 x 480 with a frame and caption
    const struct {
        QRect desktop;
        QPoint expected;
    } cases[] = {
        {{0, 0, 1920, 1080}, {796, 285}},
        {{0, 0, 3840, 1080}, {1756, 285}},     // two monitors side by side
        {{-1280, 0, 3200, 1080}, {156, 285}},  // one left of the primary monitor
        {{0, -300, 1920, 1380}, {796, 135}},   // one above it
        {{100, 50, 300, 400}, {100, 50}},      // larger than the desktop: its corner
    };
    for (const auto& c : cases) {
        // x is the desktop's x plus half the spare width, rounded down; y works the same way. For
        // example, (1920 - 328) / 2 = 796 and (1080 - 509) / 2 = 285. Left of the primary monitor:
        // -1280 + (3200 - 328) / 2 = 156. Above it: -300 + (1380 - 509) / 2 = 135.
        EXPECT_EQ(ui::centredOnDesktop(c.desktop, outer), c.expected) << c.desktop.x();
    }
}

}  // namespace
}  // namespace velora
