// Pause, resume and seek of the station that plays, driven through the window's routines
// and its menu against a scripted engine with and without a time-shift store.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <chrono>

#include "support/recorders.h"
#include "ui/accessibility/announcer.h"
#include "ui/accessibility/window_accessibility.h"
#include "ui/main_window.h"
#include "ui/station_menu.h"

namespace velora {
namespace {

using namespace std::chrono_literals;
using test::StreamScript;

// Keeps one form across the steps of a test, created on the first choose, so that a later choice
// or a menu sees what earlier steps left behind.
class TimeShiftTest : public ::testing::Test {
protected:
    TimeShiftTest() {
        // The window reads the time through env.now, so moving `clock` sets the times recorded for
        // heard titles.
        world.env.now = [this] { return clock; };
        world.service.setStations({{"1", "Kept", "http://s/kept", "", "", "", "", "g"},
                                   {"2", "Plain", "http://s/plain", "", "", "", "", "g"}});
        // keeps = 600s gives the first station a time-shift store; the statuses set below use 600
        // s as live.
        world.engine->script(
            "http://s/kept",
            StreamScript{.live = true, .meta = "StreamTitle='A - B';", .keeps = 600s});
        world.engine->script("http://s/plain",
                             StreamScript{.live = true, .meta = "StreamTitle='C & D';"});
    }

    void choose(int station) {
        if (!form) {
            form = std::make_unique<ui::TForm1>(world.env);
            ASSERT_TRUE(form->FormCreate());
        }
        form->chooseStation(station);
        // Waiting for the fade-in to end means call counts taken afterwards hold none of the
        // start's own calls.
        waitPlaying();
    }
    // The newest run's stream has started and faded in.
    void waitPlaying() {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // The run has finished when the slider has reached 70 and Timer3 has stopped.
                return world.engine->played(newest()) && form->Slider_volume->Value() == 70 &&
                       !form->Timer3->isActive();
            },
            30000));
    }
    audio::StreamHandle newest() const {
        const auto opened = world.engine->opened();
        // Gives 0 before any stream has opened, else the stream of the last URL opened.
        return opened.empty() ? 0 : world.engine->streamFor(opened.back());
    }
    QString state() const {
        const playback::PlayerState& s = form->playerState();
        // paused is tested before playing, so a paused stream never reads as playing.
        return s.paused() ? "paused" : s.playing() ? "playing" : "stopped";
    }
    // What was done to the streams since call `from`: pause, resume, seek, stop, play,
    // and "fade" for a start from silence.
    std::string done(std::size_t from) const {
        std::string out;
        const auto calls = world.engine->calls();
        for (std::size_t i = from; i < calls.size(); ++i) {
            const auto& c = calls[i];
            // Only a volume call with value 0 yields a word; any other volume call adds nothing,
            // and "free" calls are skipped.
            if (c.what == "volume") {
                // The run sets the slider and then the stream to 0: one start from silence.
                const bool again = out.size() >= 5 && out.compare(out.size() - 5, 5, "fade ") == 0;
                out += c.value == 0 && !again ? "fade " : "";
            } else if (c.what == "seek") {
                out += "seek" + std::to_string(c.value) + " ";
            } else if (c.what != "free") {
                out += c.what + " ";
            }
        }
        return out;
    }

    // The recent-titles test builds its expected times from this start, 14:05.
    QDateTime clock = QDateTime(QDate(2024, 6, 3), QTime(14, 5));
    test::TestWorld world;
    std::unique_ptr<ui::TForm1> form;
};

TEST_F(TimeShiftTest, PauseHoldsAKeptStationAndStopsOneThatIsNotAndTheToggleStopsBoth) {
    enum class Do { Pause, Play, Toggle, StoreGone };
    struct Case {
        const char* name;
        int station;
        std::vector<Do> steps;
        std::string done;  // what the engine was asked, in order
        const char* state;
    };
    const Case cases[] = {
        {"pause holds, play plays on without a fade",
         0,
         {Do::Pause, Do::Play},
         "pause resume ",
         "playing"},
        {"a second pause changes nothing", 0, {Do::Pause, Do::Pause}, "pause ", "paused"},
        {"play while playing changes nothing", 0, {Do::Play}, "", "playing"},
        {"not kept: pause stops", 1, {Do::Pause}, "stop ", "stopped"},
        {"not kept: play after pause starts live",
         1,
         {Do::Pause, Do::Play},
         "stop stop fade play ",
         "playing"},
        {"paused: the toggle stops, its next press starts live",
         0,
         {Do::Pause, Do::Toggle, Do::Toggle},
         "pause stop stop fade play ",
         "playing"},
        {"the store gone while paused: play starts live",
         0,
         {Do::Pause, Do::StoreGone, Do::Play},
         "pause stop stop fade play ",
         "playing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The form survives from case to case; each case chooses its station and waits for it to
        // play.
        choose(c.station);
        // The count of opened streams lets a case wait for a new run to open.
        const std::size_t runs = world.engine->opened().size();
        // Calls before this mark belong to earlier cases and to the start, so done() leaves them
        // out.
        const std::size_t from = world.engine->calls().size();
        for (Do step : c.steps) {
            switch (step) {
                case Do::Pause:
                    form->pausePlay();
                    break;
                case Do::Play:
                    form->resumePlay();
                    break;
                case Do::Toggle:
                    form->togglePlay();
                    break;
                case Do::StoreGone:
                    // Drops the store of the stream that plays, as if it had gone while paused.
                    world.engine->setShift(newest(), std::nullopt);
                    break;
            }
        }
        // A case whose expected calls hold "play" opens a new run; its fade-in must end before the
        // state and slider are read.
        if (std::string(c.done).find("play") != std::string::npos) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return world.engine->opened().size() > runs; }));
            waitPlaying();
        }
        EXPECT_EQ(done(from), c.done);
        EXPECT_EQ(state(), c.state);
        // The window shows stop while the station is wanted, paused included.
        EXPECT_EQ(form->lbl_playTag, state() == "stopped" ? 0 : 1);
        // The slider is at 70 in every case, pause and stop included.
        EXPECT_EQ(form->Slider_volume->Value(), 70);
    }
}

// The window does not change when the media keys or the tray pause: a reader is told.
TEST_F(TimeShiftTest, AScreenReaderHearsThePauseAndTheResumeButNoResumeOnStop) {
    choose(0);
    const ui::accessibility::Announcer* announcer = ui::accessibility::announcerOf(*form);
    ASSERT_NE(announcer, nullptr);
    form->pausePlay();
    EXPECT_EQ(announcer->lastAnnounced(), QStringLiteral("Duraklatıldı"));
    form->resumePlay();
    EXPECT_EQ(announcer->lastAnnounced(), QStringLiteral("Devam ediyor"));
    form->pausePlay();
    form->togglePlay();  // a stop ends the pause
    EXPECT_EQ(state(), "stopped");
    // A stop announces nothing, so the last announcement is still the pause.
    EXPECT_EQ(announcer->lastAnnounced(), QStringLiteral("Duraklatıldı"));
}

TEST_F(TimeShiftTest, SeeksMoveWithinTheStoreAndGoingLiveFromPauseResumes) {
    choose(0);
    const audio::StreamHandle stream = newest();
    ASSERT_TRUE(form->playerState().seekable());
    // The third value is the position and the fourth the live end, here 200 s behind live.
    world.engine->setShift(stream, audio::ShiftStatus{true, false, 400s, 600s});
    std::size_t from = world.engine->calls().size();
    form->seekPlay(100s);
    // 2000 s lies past the 600 s end, so the seek lands on 600.
    form->seekPlay(2000s);  // past live: live
    EXPECT_EQ(done(from), "seek100 seek600 ");

    world.engine->setShift(stream, audio::ShiftStatus{true, false, 400s, 600s});
    form->pausePlay();
    from = world.engine->calls().size();
    // From pause, going live seeks to the end first and only then resumes.
    form->goLive();
    EXPECT_EQ(done(from), "seek600 resume ");
    EXPECT_EQ(state(), "playing");

    // Not kept: nothing seeks, and the state says it cannot.
    choose(1);
    // The second station has no store, so seeks and going live send nothing.
    EXPECT_FALSE(form->playerState().seekable());
    from = world.engine->calls().size();
    form->seekPlay(10s);
    form->goLive();
    EXPECT_EQ(done(from), "");
}

// The tray's (and the keyboard's) menu: which time-shift items act, and what they say.
TEST_F(TimeShiftTest, TheMenuOffersWhatThePlayerCanDoAndShowsTheDelay) {
    choose(0);
    ui::StationMenu menu(*form);
    const audio::StreamHandle stream = newest();
    struct Case {
        const char* name;
        std::function<void()> act;
        QString pause, live;
        bool pauseOn, backOn, liveOn;
    };
    // The cases run in order on one form, and each starts from the state the last one left: the
    // pause set in "paused at live" still holds in "an hour behind".
    const Case cases[] = {
        {"at live", [] {}, "Duraklat", "Canlı Yayına Dön", true, true, false},
        {"behind live",
         [&] {
             world.engine->setShift(stream, audio::ShiftStatus{true, false, 445s, 600s});
         },
         "Duraklat", "Canlı Yayına Dön (−2:35)", true, true, true},
        {"paused at live",
         [&] {
             world.engine->setShift(stream, audio::ShiftStatus{true, false, 600s, 600s});
             form->pausePlay();
         },
         "Devam Et", "Canlı Yayına Dön", true, true, true},
        {"an hour behind",
         [&] {
             // 3730 − 5 = 3725 s, shown with hours as −1:02:05; the second value true shows the
             // stream as paused, so the item reads "Devam Et".
             world.engine->setShift(stream, audio::ShiftStatus{true, true, 5s, 3730s});
         },
         "Devam Et", "Canlı Yayına Dön (−1:02:05)", true, true, true},
        {"stopped", [&] { form->togglePlay(); }, "Duraklat", "Canlı Yayına Dön", false, false,
         false},
        {"not kept: pause stops, nothing else acts", [&] { choose(1); }, "Duraklat",
         "Canlı Yayına Dön", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        // The texts and enabled states update only on aboutToShow, so it is emitted after each
        // act.
        emit menu.aboutToShow();  // the delay as of the menu's opening
        EXPECT_EQ(menu.pauseAction()->text(), c.pause);
        EXPECT_EQ(menu.pauseAction()->isEnabled(), c.pauseOn);
        EXPECT_EQ(menu.backAction()->text(), "30 sn Geri");
        EXPECT_EQ(menu.backAction()->isEnabled(), c.backOn);
        EXPECT_EQ(menu.liveAction()->text(), c.live);
        EXPECT_EQ(menu.liveAction()->isEnabled(), c.liveOn);
    }
}

TEST_F(TimeShiftTest, TheMenuItemsActAndTheRecentTitlesCopyToTheClipboard) {
    ui::StationMenu* menu = nullptr;
    choose(0);
    // Parented to the form, the menu is deleted with it.
    menu = new ui::StationMenu(*form, form.get());
    // 100 s into a 600 s store: going back 30 s seeks to 70.
    world.engine->setShift(newest(), audio::ShiftStatus{true, false, 100s, 600s});
    std::size_t from = world.engine->calls().size();
    menu->backAction()->trigger();  // queued, as the window's routines process events
    ASSERT_TRUE(QTest::qWaitFor([&] { return done(from) == "seek70 "; })) << done(from);
    menu->pauseAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state() == "paused"; }));
    menu->pauseAction()->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return state() == "playing"; }));
    from = world.engine->calls().size();
    menu->liveAction()->trigger();
    // Going live seeks to the 600 s end.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done(from) == "seek600 "; })) << done(from);

    // Titles as heard, newest first with the time each began, across a station change.
    clock = clock.addSecs(150);
    world.engine->fireMeta(newest(), "StreamTitle='E - F';");
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->playerState().title() == "E - F"; }));
    clock = clock.addSecs(60);
    choose(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->playerState().title() == "C & D"; }));
    QStringList shown;
    for (QAction* item : menu->recentMenu()->actions()) {
        shown.append(item->text());
    }
    // An action text doubles the & because a single & marks a shortcut key in Qt menus; the copy
    // below holds the plain title.
    EXPECT_EQ(shown, QStringList({"14:08  C && D", "14:07  E - F", "14:05  A - B"}));
    EXPECT_TRUE(menu->recentMenu()->menuAction()->isEnabled());
    menu->recentMenu()->actions()[0]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "C & D");
}

// The window's station menu, opened by its key: the arrows reach the items that act and
// pass over those that cannot; a screen reader reads each with its state.
TEST_F(TimeShiftTest, KeyboardAndScreenReaderReachTheTimeShiftItems) {
    // Built without choose: showing the window starts its start station, and waitPlaying waits for
    // that.
    form = std::make_unique<ui::TForm1>(world.env);
    ASSERT_TRUE(form->FormCreate());
    form->showMainWindow();
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    waitPlaying();
    // Waits until a title is heard, so the recent-titles item has an entry and can act.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->heardTitles().entries().isEmpty(); }));
    const auto openMenu = [&] {
        form->lbl_play->setFocus(Qt::TabFocusReason);
        // Shift+F10 on lbl_play opens the menu found by the name "windowStationMenu".
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F10, Qt::ShiftModifier);
        auto* menu = form->findChild<ui::StationMenu*>("windowStationMenu");
        EXPECT_TRUE(menu != nullptr && QTest::qWaitFor([&] { return menu->isVisible(); }, 5000));
        return menu;
    };
    ui::StationMenu* menu = openMenu();
    ASSERT_NE(menu, nullptr);

    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(menu);
    ASSERT_NE(reader, nullptr);
    QMap<QString, bool> disabled;
    for (int i = 0; i < reader->childCount(); ++i) {
        disabled.insert(reader->child(i)->text(QAccessible::Name),
                        reader->child(i)->state().disabled);
    }
    // Each default is the opposite of the expected value, so an item missing from the reader fails
    // its check.
    EXPECT_EQ(disabled.value("Duraklat", true), false);
    EXPECT_EQ(disabled.value("30 sn Geri", true), false);
    EXPECT_EQ(disabled.value("Canlı Yayına Dön", false), true);  // at live already
    EXPECT_EQ(disabled.value("Son Dinlenenler", true), false);

    // From the station up: the recent titles, whose first the Return key copies.
    ASSERT_EQ(menu->activeAction(), menu->stationActions()[0]);
    QTest::keyClick(menu, Qt::Key_Up);
    ASSERT_EQ(menu->activeAction(), menu->recentMenu()->menuAction());
    QTest::keyClick(menu, Qt::Key_Right);
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->recentMenu()->isVisible(); }, 5000));
    QTest::keyClick(menu->recentMenu(), Qt::Key_Return);
    // "A - B" is the title the first station sent when it started.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "A - B");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !menu->isVisible(); }, 5000));

    // Going live cannot act: the arrows pass over it to going back.
    openMenu();
    // 600 of 600 is at live, so going live cannot act and the second Up passes over it to going
    // back.
    world.engine->setShift(newest(), audio::ShiftStatus{true, false, 600s, 600s});
    QTest::keyClick(menu, Qt::Key_Up);
    QTest::keyClick(menu, Qt::Key_Up);
    ASSERT_EQ(menu->activeAction(), menu->backAction());
    const std::size_t from = world.engine->calls().size();
    QTest::keyClick(menu, Qt::Key_Return);
    // Going back 30 s from the 600 s live end seeks to 570.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done(from) == "seek570 "; })) << done(from);
}

}  // namespace
}  // namespace velora
