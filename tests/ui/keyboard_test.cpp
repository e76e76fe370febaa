// The window worked with the keyboard alone: key events go to the shown, active window
// the way the window system delivers them (shortcuts included).
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include "sim/guide_feeds.h"
#include "support/recorders.h"
#include "ui/focus_ring.h"
#include "ui/main_window.h"
#include "ui/station_menu.h"

namespace velora {
namespace {

// Each test builds a window on one live station and must call open() before sending keys, because
// keys only arrive once the window is shown and active. Members are built before the constructor
// body runs, so form already exists when the body runs. The station list is read later, by
// FormCreate in open().
class KeyboardTest : public ::testing::Test {
protected:
    KeyboardTest() {
        world.service.setStations({{"1", "Plain", "http://s/plain", "", "", "", "", "g"}});
        // The station must be scripted as live before open(), because open() waits up to 30 s for
        // its fade to finish.
        world.engine->script("http://s/plain", test::StreamScript{.live = true});
    }

    // An ASSERT here ends only open() and not the calling test, so a failed step still lets the
    // test run on and report its own failures.
    void open() {
        ASSERT_TRUE(form.FormCreate());
        form.showMainWindow();
        form.activateWindow();
        // QTest::keyClick goes to the focus widget. That is null until the window is active, so
        // this wait must come before any key().
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        // The station has faded in: the fade moves the slider no more.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form.Timer3->isActive(); }, 30000));
    }

    // The control that has the focus now.
    QWidget* focus() const { return QApplication::focusWidget(); }

    // Tab pressed until the focus comes back: the controls it reached, in order.
    std::vector<QWidget*> tabRound() {
        // The starting control is recorded once and is not added again when the focus returns. For
        // example, from lbl_play the presses reach Slider_volume, then tab, then lbl_play, which
        // gives {lbl_play, Slider_volume, tab}.
        std::vector<QWidget*> reached{focus()};
        // The 30-press cap turns a tab cycle that never returns to the start into a failure
        // instead of a hang.
        for (int i = 0; i < 30; ++i) {
            QTest::keyClick(focus(), Qt::Key_Tab);
            if (focus() == reached.front()) {
                return reached;
            }
            reached.push_back(focus());
        }
        // This is a non-fatal failure, so the partial list is still returned and the caller's
        // EXPECT_EQ prints the controls that were reached.
        ADD_FAILURE() << "Tab never came back";
        return reached;
    }

    // The key is taken as an int so that tables holding int keys can pass it straight through. It
    // is cast back to Qt::Key and sent to whatever has the focus at that moment.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(focus(), static_cast<Qt::Key>(key), modifiers);
    }

    // Counts every request to the message path since the world was made, so a count of 1 means
    // exactly one send.
    std::size_t messagesSent() const {
        std::size_t n = 0;
        for (const auto& r : world.server.requests()) {
            n += r.path == "/iphonebilgi.aspx" ? 1 : 0;
        }
        return n;
    }

    test::TestWorld world;
    ui::TForm1 form{world.env};
};

TEST_F(KeyboardTest, FocusStartsOnThePlayButtonAndTabReachesOnlyVisibleControlsInOrder) {
    open();
    // The play button holds the focus right after open(), without any key press.
    EXPECT_EQ(focus(), form.lbl_play);
    using Round = std::vector<QWidget*>;
    EXPECT_EQ(tabRound(), (Round{form.lbl_play, form.Slider_volume, form.tab}));

    // Ctrl+4 selects tab 4; currentTab() counts from 1.
    QTest::keyClick(focus(), Qt::Key_4, Qt::ControlModifier);
    ASSERT_EQ(form.currentTab(), 4);
    form.Edit1->setFocus(Qt::TabFocusReason);
    // Tab leaves the message for the send button; it writes no tab into it.
    EXPECT_EQ(tabRound(), (Round{form.Edit1, form.Edit2, form.Memo2, form.Image17, form.tab}));
    // Memo2 is still empty after the round, which shows that Tab moved the focus on instead of
    // typing a tab character into it.
    EXPECT_EQ(form.Memo2->toPlainText(), "");

    // There is no ASSERT on the tab here. The round below is what shows that tab 5's controls
    // became reachable.
    QTest::keyClick(focus(), Qt::Key_5, Qt::ControlModifier);
    form.tab->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(tabRound(), (Round{form.tab, form.Image6, form.Image8, form.Label9, form.Label10}));

    // The schedule: the day shown (the arrows go to the others, as in any group of
    // exclusive buttons), the list, the strip.
    QTest::keyClick(focus(), Qt::Key_2, Qt::ControlModifier);
    ASSERT_EQ(form.currentTab(), 2);
    // SpeedButton1 is the day shown at this point, which is why it is the first stop in the round.
    form.schedule->SpeedButton1->setFocus(Qt::TabFocusReason);
    const auto& s = *form.schedule;
    EXPECT_EQ(tabRound(), (Round{s.SpeedButton1, s.DBCtrlGrid1, form.tab}));
    // Two Right presses move the focus from SpeedButton1 to SpeedButton3 without checking it. The
    // later Space checks it, and the exclusive group then unchecks SpeedButton1.
    key(Qt::Key_Right);
    key(Qt::Key_Right);
    ASSERT_EQ(focus(), s.SpeedButton3);
    key(Qt::Key_Space);
    EXPECT_TRUE(form.schedule->SpeedButton3->isChecked());
    EXPECT_FALSE(form.schedule->SpeedButton1->isChecked());
}

TEST_F(KeyboardTest, KeysRunThePlayButtonTheVolumeAndTheSendButton) {
    open();
    key(Qt::Key_Tab);  // from the play button
    ASSERT_EQ(focus(), form.Slider_volume);
    // End adds 100 - start and Home subtracts 100, so the slider is expected to run from 0 to 100.
    // From a start of 50, the values go 51, 50, 51, 50, 40, 50, 100, 0. The +1 and -10 steps match
    // only while start + 1 ≤ 100 and start - 10 ≥ 0.
    const int start = form.Slider_volume->Value();
    const struct {
        int key;
        int change;
    } steps[] = {{Qt::Key_Right, 1},         {Qt::Key_Left, -1},      {Qt::Key_Up, 1},
                 {Qt::Key_Down, -1},         {Qt::Key_PageDown, -10}, {Qt::Key_PageUp, 10},
                 {Qt::Key_End, 100 - start}, {Qt::Key_Home, -100}};
    int expected = start;
    for (const auto& s : steps) {
        key(s.key);
        expected += s.change;
        EXPECT_EQ(form.Slider_volume->Value(), expected) << s.key;
        // The label shows the slider value as plain digits after every key.
        EXPECT_EQ(form.lbl_ses->text(), QString::number(expected));
    }

    form.lbl_play->setFocus(Qt::TabFocusReason);
    // Space and Return each toggle lbl_playTag. The second toggle must also open the stream again,
    // which shows up as growth in the engine's opened() list.
    ASSERT_EQ(form.lbl_playTag, 1);
    const std::size_t runs = world.engine->opened().size();
    key(Qt::Key_Space);
    EXPECT_EQ(form.lbl_playTag, 0);
    key(Qt::Key_Return);
    EXPECT_EQ(form.lbl_playTag, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return world.engine->opened().size() > runs; }, 30000));

    // All three fields are filled first; otherwise the send would stop at the missing-field box
    // and send nothing.
    form.selectTab(4);
    form.Edit1->setText("Ali");
    form.Edit2->setText("ali@example.com");
    form.Memo2->setPlainText("Merhaba");
    form.Image17->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    EXPECT_EQ(messagesSent(), 1u);

    // Return on Image6 opens the brand site through the shell hook rather than a real browser.
    form.selectTab(5);
    form.Image6->setFocus(Qt::TabFocusReason);
    key(Qt::Key_Return);
    EXPECT_EQ(world.shell.opened, QStringList{form.brandSite()});
}

TEST_F(KeyboardTest, TabKeysChangeTabsFromAnyControl) {
    open();
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        int tab;
    } cases[] = {{Qt::Key_Tab, Qt::ControlModifier, 2},
                 {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 1},
                 {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 5},
                 {Qt::Key_Tab, Qt::ControlModifier, 1},
                 {Qt::Key_4, Qt::ControlModifier, 4},
                 {Qt::Key_Tab, Qt::ControlModifier, 5},  // from inside a message field
                 {Qt::Key_4, Qt::ControlModifier, 4},
                 {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 3},
                 {Qt::Key_3, Qt::ControlModifier, 3},
                 {Qt::Key_1, Qt::ControlModifier, 1}};
    // Trace from tab 1: Ctrl+Tab goes to 2; two Ctrl+Shift+Backtab presses go to 1 and then wrap
    // to 5; Ctrl+Tab wraps to 1; Ctrl+4 goes to 4. The first stay on 4 is left from Edit1 and the
    // second from Memo2.
    int visits = 0;
    for (const auto& c : cases) {
        if (form.currentTab() == 4) {
            // The name field, then the message, which takes most keys itself.
            (visits++ == 0 ? static_cast<QWidget*>(form.Edit1) : form.Memo2)
                ->setFocus(Qt::TabFocusReason);
        }
        // Shift+Tab arrives as Key_Backtab together with the Shift modifier, which is how the
        // cases write it.
        key(c.key, c.modifiers);
        EXPECT_EQ(form.currentTab(), c.tab) << c.key << " " << c.modifiers;
        // After a switch, the focus must not stay on a control inside the panel that was just
        // hidden.
        EXPECT_TRUE(focus() == nullptr || focus()->isVisible());
    }
    // On the strip itself the arrows move along it.
    form.tab->setFocus(Qt::TabFocusReason);
    // With the strip focused, Right goes from 1 to 2, End jumps to 5, and Left steps back to 4.
    key(Qt::Key_Right);
    EXPECT_EQ(form.currentTab(), 2);
    key(Qt::Key_End);
    EXPECT_EQ(form.currentTab(), 5);
    key(Qt::Key_Left);
    EXPECT_EQ(form.currentTab(), 4);
}

TEST_F(KeyboardTest, TheRingMarksTheFocusedControlWhileKeysAreInUse) {
    open();
    auto* ring = form.findChild<ui::FocusRing*>();
    ASSERT_NE(ring, nullptr);
    // As drawn until a key is pressed.
    EXPECT_TRUE(ring->outline().isEmpty());
    const QImage before = form.grab().toImage();
    for (QWidget* control :
         std::initializer_list<QWidget*>{form.Slider_volume, form.tab, form.lbl_play}) {
        // Starting from the play button, Tab reaches Slider_volume, then tab, then back to
        // lbl_play. Each control's rectangle is mapped into form coordinates to compare it with
        // the ring.
        key(Qt::Key_Tab);
        ASSERT_EQ(focus(), control);
        const QRect placed(control->mapTo(&form, QPoint()), control->size());
        EXPECT_TRUE(ring->outline().boundingRect().intersects(placed))
            << control->objectName().toStdString();
        EXPECT_NE(form.grab().toImage(), before);
    }
    // A mouse press ends keyboard use. The ring clears and the window must look exactly like the
    // baseline again.
    QTest::mousePress(form.Image1, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_TRUE(ring->outline().isEmpty());
    EXPECT_EQ(form.grab().toImage(), before);
}

TEST_F(KeyboardTest, StationKeysStepThroughTheStationsAndOpenTheStationMenu) {
    // This list replaces the fixture's single station, before open() reads it.
    world.service.setStations({{"1", "Plain", "http://s/plain", "", "", "", "", "g"},
                               {"2", "Second", "http://s/second", "", "", "", "", "g"}});
    world.engine->script("http://s/second", test::StreamScript{.live = true});
    open();
    // Ctrl+Down selects the next entry in cb_radyosec, and playback follows until StationStreamUrl
    // changes. Ctrl+Up then goes back to index 0.
    key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(form.cb_radyosec->currentIndex(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.StationStreamUrl == "http://s/second"; }, 30000));
    key(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(form.cb_radyosec->currentIndex(), 0);

    // A text field keeps the menu keys for its own menu.
    form.selectTab(4);
    form.Edit1->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focus(), form.Edit1);
    // The menu key in Edit1 must not create the window's station menu at all, so the object lookup
    // finds nothing.
    key(Qt::Key_Menu);
    EXPECT_EQ(form.findChild<ui::StationMenu*>("windowStationMenu"), nullptr);
    form.selectTab(1);
    form.lbl_play->setFocus(Qt::TabFocusReason);

    // The menu key and Shift+F10 open the station menu below the play button, where
    // Escape closes it and a station item chooses that station.
    const auto openMenu = [&](int k, Qt::KeyboardModifiers modifiers) -> ui::StationMenu* {
        // Waits for the focus to return to lbl_play, because after a menu closes it comes back
        // only once events have run. The result may be null; callers ASSERT it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return focus() == form.lbl_play; }, 5000));
        key(k, modifiers);
        auto* menu = form.findChild<ui::StationMenu*>("windowStationMenu");
        EXPECT_TRUE(menu != nullptr && QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
        return menu;
    };
    ui::StationMenu* menu = openMenu(Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_NE(menu, nullptr);
    // The menu has one action per station, 2 here, and its show action is hidden.
    EXPECT_EQ(menu->stationActions().size(), 2);
    EXPECT_FALSE(menu->showAction()->isVisible());
    // The menu's top-left corner is the play button's bottom-left corner, in global coordinates.
    const QPoint below = form.lbl_play->mapToGlobal(QPoint(0, form.lbl_play->height()));
    EXPECT_EQ(menu->pos(), below);
    QTest::keyClick(menu, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, 5000));
    // The returned pointer is not kept. The checks below go on with the pointer from the first
    // opening, so they hold only while the window reuses that same menu.
    openMenu(Qt::Key_Menu, {});
    // It starts on the station that plays, and the arrows go on from there.
    EXPECT_EQ(menu->activeAction(), menu->stationActions()[0]);
    QTest::keyClick(menu, Qt::Key_Down);
    ASSERT_EQ(menu->activeAction(), menu->stationActions()[1]);
    QTest::keyClick(menu, Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.cb_radyosec->currentIndex() == 1; }, 5000));

    // A text field keeps the keys for its own menu.
}

TEST_F(KeyboardTest, ReturnOpensTheCurrentRowAndTheKeysWalkItsText) {
    // Serves the schedule and announcement feeds from the test server, so both lists can get rows.
    sim::GuideFeeds feeds{world.server};
    open();
    const struct {
        int tab;
        ui::FeedListView* list;
        QWidget* box;
        QWidget* text;
    } cases[] = {
        {2, form.schedule->DBCtrlGrid1, form.schedule->Panel1, form.schedule->Memo3},
        {3, form.announcements->DBCtrlGrid2, form.announcements->Panel2,
         form.announcements->WebBrowser1},
    };
    // The input-method query works on both the plain text control and the page control, so one
    // lambda reads the caret of either.
    const auto caret = [](QWidget* text) {
        return text->inputMethodQuery(Qt::ImAbsolutePosition).toInt();
    };
    for (const auto& c : cases) {
        form.selectTab(c.tab);
        // Rows appear only after the feed loads following the tab switch, so the test waits up to
        // 10 s.
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.list->rowCount() > 0; }, 10000));
        c.list->setFocus(Qt::TabFocusReason);
        // Return on a row shows its box and moves the focus into the box's text. The caret then
        // moving on End shows that the text is not empty.
        key(Qt::Key_Return);
        ASSERT_TRUE(c.box->isVisible()) << c.tab;
        ASSERT_EQ(focus(), c.text) << c.tab;
        const int start = caret(c.text);
        key(Qt::Key_End);
        EXPECT_GT(caret(c.text), start) << c.tab;
    }
    // The page's lines, one by one.
    QWidget* page = form.announcements->WebBrowser1;
    // The loop leaves the focus in the announcements page. Home and then Down moving the caret
    // forward shows that the page has more than one line.
    key(Qt::Key_Home);
    const int first = caret(page);
    key(Qt::Key_Down);
    EXPECT_GT(caret(page), first);
}

TEST_F(KeyboardTest, TheMessageFieldsGetTheRing) {
    open();
    auto* ring = form.findChild<ui::FocusRing*>();
    QTest::keyClick(focus(), Qt::Key_4, Qt::ControlModifier);
    for (QWidget* field : std::initializer_list<QWidget*>{form.Edit1, form.Edit2, form.Memo2}) {
        field->setFocus(Qt::TabFocusReason);
        // A lone Shift press counts as keys being in use. The ring must fully contain each field,
        // not just touch it.
        key(Qt::Key_Shift);  // keys in use
        const QRect placed(field->mapTo(&form, QPoint()), field->size());
        EXPECT_TRUE(ring->outline().boundingRect().contains(placed))
            << field->objectName().toStdString();
    }
}

}  // namespace
}  // namespace velora
