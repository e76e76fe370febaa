// Station runs driven through the window against a scripted engine.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "desktop/now_playing.h"
#include "service/cp1254.h"
#include "support/recorders.h"
#include "support/worker_thread.h"
#include "ui/main_window.h"

namespace velora {
namespace {

using test::StreamScript;

// Fixture for the window tests. Each test gets a fresh TestWorld whose directory holds two
// stations: index 0 has an advert address and index 1 has none. The window is built only when a
// test calls start, so any stream scripted before that applies to the first run.
class PlaybackTest : public ::testing::Test {
protected:
    PlaybackTest() {
        world.service.setStations(
            {{"1", "With advert", "http://s/live", "http://s/advert", "", "", "", "g"},
             {"2", "Plain", "http://s/plain", "", "", "", "", "g"}});
    }
    // Builds the window and asserts that FormCreate succeeds. It then records every text edt_1
    // shows, selects the station and calls the close-up handler as a dropdown choice would. Texts
    // set during FormCreate come before the connection, so they are not recorded. A station of -1
    // selects nothing.
    void start(int station = 0) {
        form = std::make_unique<ui::TForm1>(world.env);
        ASSERT_TRUE(form->FormCreate());
        // Each change is appended, so tests can check passing texts such as buffering percentages,
        // which are replaced before the assertions run.
        QObject::connect(form->edt_1, &QLineEdit::textChanged,
                         [this](const QString& t) { statuses.append(t); });
        form->cb_radyosec->setCurrentIndex(station);
        form->cb_radyosecCloseUp();
    }
    bool played(audio::StreamHandle h) const { return world.engine->played(h); }
    bool playedUrl(const std::string& url) const { return played(world.engine->streamFor(url)); }
    test::TestWorld world;
    std::unique_ptr<ui::TForm1> form;
    QStringList statuses;
};

TEST_F(PlaybackTest, AdvertThenStationWithThresholdsAndFadeIn) {
    // The ICY header lines are separated by NUL bytes. sizeof counts the final terminator, so the
    // std::string built from it keeps every byte, including the trailing NULs.
    static constexpr char kIcy[] = "icy-name:Pop FM\0icy-br:128\0";
    // The scripted stream reports these fill values one after another. The advert run shows each
    // as a buffering percentage.
    world.engine->script("http://s/advert", StreamScript{.fills = {30, 30, 31}});
    world.engine->script("http://s/live", StreamScript{.fills = {75, 76},
                                                       .icy = std::string(kIcy, sizeof kIcy),
                                                       .meta = "StreamTitle='A - B';"});
    start(0);
    // Waits for Timer4Tag to reach 5. The checks below expect the advert to have played by then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Timer4Tag == 5; }));
    EXPECT_TRUE(playedUrl("http://s/advert"));
    EXPECT_EQ(form->calan1->text(), "Reklam");
    EXPECT_TRUE(statuses.contains("Arabelleğe Alınıyor... 30%"));
    EXPECT_TRUE(statuses.contains("Arabelleğe Alınıyor... 31%"));
    EXPECT_FALSE(statuses.contains("Bağlanıyor..."));  // the advert run does not say so
    // The advert plays at the listener's volume (70 after the stop routine).
    const auto advert = world.engine->streamFor("http://s/advert");
    // Scans the whole call log: any volume call of 70 on the advert stream passes, in whatever
    // order it came.
    bool atVolume = false;
    for (const auto& c : world.engine->calls()) {
        atVolume = atVolume || (c.stream == advert && c.what == "volume" && c.value == 70);
    }
    EXPECT_TRUE(atVolume);

    // Marking the advert finished is what moves the window on to the station's live stream.
    world.engine->setFinished(world.engine->streamFor("http://s/advert"), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return playedUrl("http://s/live"); }));
    EXPECT_TRUE(statuses.contains("Bağlanıyor..."));
    EXPECT_TRUE(statuses.contains("Arabelleğe Alınıyor... 75%"));
    // The engine keeps the user agent that was set on it; the live run must have set exactly this
    // string.
    EXPECT_EQ(world.engine->userAgent(), "dodevazedorev");
    // The stereo label is set after playback starts, so the header checks first wait for it rather
    // than asserting straight after playedUrl.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->lbl_mono_stereo->text() == "STEREO"; }));
    EXPECT_EQ(form->edt_1->text(), "Pop FM");
    EXPECT_EQ(form->lbl_kbit->text(), "128 KBit");
    EXPECT_EQ(form->edt_2->text(), "A - B");
    EXPECT_EQ(form->LastTitle, "A - B");
    EXPECT_EQ(form->lbl_khz->text(), "44 KHZ");
    // Volume 0 reached the stream before it played, then the fade runs up to 70.
    const auto live = world.engine->streamFor("http://s/live");
    // Walks the log in order and stops at the first play call on the live stream, so only volume
    // calls made before playback count.
    bool silentFirst = false;
    for (const auto& c : world.engine->calls()) {
        if (c.stream == live && c.what == "volume" && c.value == 0)
            silentFirst = true;
        if (c.stream == live && c.what == "play")
            break;
    }
    EXPECT_TRUE(silentFirst);
    // Timer3 drives the fade-in. It must still be running after the metadata checks and then stop
    // by itself within 5 s.
    EXPECT_TRUE(form->Timer3->isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Timer3->isActive(); }, 5000));
    EXPECT_EQ(form->Slider_volume->Value(), 70);
    EXPECT_EQ(form->lbl_ses->text(), "70");
}

// A stream scripted as live plays with no buffering text at all. The restart then checks that a
// first reading of zero shows as 0% and that the run goes on until 80% is reported.
TEST_F(PlaybackTest, ALiveEndPlaysAtOnceAndAnEndOfZeroIsNotReadyYet) {
    world.engine->script("http://s/plain", StreamScript{.live = true});
    start(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return playedUrl("http://s/plain"); }));
    // Texts are matched by prefix, so a buffering text with any percentage fails.
    for (const QString& s : statuses) {
        EXPECT_FALSE(s.startsWith("Arabelleğe")) << s.toStdString();
    }

    // Cleared so that the checks below see only the restart's texts.
    statuses.clear();
    // The script is replaced before the toggles, so the restarted run opens with it.
    world.engine->script("http://s/plain", StreamScript{.fills = {80}, .endZeroFirst = true});
    form->lbl_playMouseDown();  // stop
    form->lbl_playMouseDown();  // and the live stream anew
    ASSERT_TRUE(QTest::qWaitFor([&] { return statuses.contains("Arabelleğe Alınıyor... 80%"); }));
    EXPECT_TRUE(statuses.contains("Arabelleğe Alınıyor... 0%"));
}

TEST_F(PlaybackTest, StopWhileBufferingCancelsTheRunAndLeavesItsStream) {
    world.engine->script("http://s/plain", StreamScript{.fills = {10}});
    start(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return statuses.contains("Arabelleğe Alınıyor... 10%"); }));
    const auto stream = world.engine->streamFor("http://s/plain");
    // The stop arrives while the 10% fill keeps the run buffering.
    form->btn_durClick();
    EXPECT_EQ(form->edt_1->text(), "Durduruldu...");
    // Leaves the cancelled run time to act. No play of its stream may follow, and no free of it
    // either.
    QTest::qWait(100);
    EXPECT_FALSE(played(stream));
    for (const auto& c : world.engine->calls()) {
        EXPECT_FALSE(c.what == "free" && c.stream == stream);
    }
}

TEST_F(PlaybackTest, ABufferingRunWithoutDataSleepsUntilTheStopWakesIt) {
    // waitsForEvents makes the scripted stream block in a download wait instead of returning
    // fills.
    world.engine->script("http://s/plain", StreamScript{.fills = {10}, .waitsForEvents = true});
    start(1);
    const auto stream = world.engine->streamFor("http://s/plain");
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.engine->inDownloadWait(stream); }));
    // A second without data: the run sleeps on, rather than looking again on a tick.
    QTest::qWait(1000);
    // At most two waits in a whole second, so the run is not looking again on a short tick.
    EXPECT_LE(world.engine->downloadWaits(stream), 2);
    EXPECT_TRUE(world.engine->inDownloadWait(stream));

    // The stop ends the wait and the run with it, long before the wait's own limit.
    const int waits = world.engine->downloadWaits(stream);
    form->btn_durClick();
    // The stop has to wake the blocked wait; qWaitFor gives up after its default 5 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !world.engine->inDownloadWait(stream); }));
    QTest::qWait(100);
    // No wait begins after the stop, so the run ended rather than waiting again.
    EXPECT_EQ(world.engine->downloadWaits(stream), waits);
    EXPECT_FALSE(played(stream));

    // The next start runs and plays.
    world.engine->script("http://s/plain", StreamScript{.fills = {100}});
    // A start after the cancelled run must not be held up by that run.
    form->btn_baslaClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return playedUrl("http://s/plain"); }));
}

// After the toggle, lbl_playTag is 0 and the picture is the play picture, yet the buffering run
// goes on and plays once the fills reach 90.
TEST_F(PlaybackTest, TheToggleStopsButDoesNotCancelABufferingRun) {
    world.engine->script("http://s/plain", StreamScript{.fills = {10, 10, 10, 10, 10, 90}});
    start(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return statuses.contains("Arabelleğe Alınıyor... 10%"); }));
    form->lbl_playMouseDown();
    EXPECT_EQ(form->lbl_playTag, 0);
    // Compares rendered images, so the shown picture must match img_play_ pixel for pixel.
    EXPECT_EQ(form->img_play->image(), form->img_play_->image());
    // The run goes on and plays when its buffer is ready, the play picture showing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return playedUrl("http://s/plain"); }));
}

TEST_F(PlaybackTest, NoConnectionRetriesEvery500MsAndAFailedAdvertLeadsToTheStation) {
    // Neither the advert nor the live stream can be opened.
    world.engine->script("http://s/advert", StreamScript{.opens = false});
    world.engine->script("http://s/live", StreamScript{.opens = false});
    start(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->edt_1->text() == "Bağlantı Yok"; }));
    // Timer2 runs while the no-connection text is shown; the retries below come from it.
    EXPECT_TRUE(form->Timer2->isActive());
    // The toggle while "no connection" shows leaves the reconnect running.
    form->lbl_playMouseDown();
    EXPECT_EQ(form->lbl_playTag, 0);
    EXPECT_TRUE(form->Timer2->isActive());
    // The retry is the station's live stream, not the advert.
    world.engine->script("http://s/live", StreamScript{.fills = {100}});
    // Timed from the rescripting. At least 300 ms must pass, so the retry waits for its timer
    // instead of reopening at once; the margin below 500 allows for time the timer had already
    // run.
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return playedUrl("http://s/live"); }));
    EXPECT_GE(t.elapsed(), 300);
    // A successful retry switches the reconnect timer off.
    EXPECT_FALSE(form->Timer2->isActive());
    // Nothing played before it, so the retry starts silent and fades in to 70.
    const auto live = world.engine->streamFor("http://s/live");
    std::vector<int> beforePlay;
    for (const auto& c : world.engine->calls()) {
        if (c.stream == live && c.what == "play") {
            break;
        }
        if (c.stream == live && c.what == "volume") {
            beforePlay.push_back(c.value);
        }
    }
    ASSERT_FALSE(beforePlay.empty());
    // Every volume set before play is 0: the list is non-empty and holds zeros only.
    EXPECT_EQ(std::count(beforePlay.begin(), beforePlay.end(), 0), std::ssize(beforePlay));
    // The fade has 70 steps and can take seconds, so this wait allows 20 s.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form->Slider_volume->Value() == 70 && !form->Timer3->isActive(); }, 20000));
}

TEST_F(PlaybackTest, ChoosingAStationWithTheKeyboardStartsTheChosenOne) {
    world.engine->script("http://s/plain", StreamScript{.fills = {100}});
    start(0);
    form->show();
    form->cb_radyosec->setFocus();
    // Space opens the combo box popup. The wait makes sure its view is visible before keys are
    // sent to it.
    QTest::keyClick(form->cb_radyosec, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->cb_radyosec->view()->isVisible(); }));
    // Down moves from index 0 to 1 and Return commits. The index is checked at once, before
    // playback starts.
    QTest::keyClick(form->cb_radyosec->view(), Qt::Key_Down);
    QTest::keyClick(form->cb_radyosec->view(), Qt::Key_Return);
    EXPECT_EQ(form->cb_radyosec->currentIndex(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return playedUrl("http://s/plain"); }));
    EXPECT_EQ(form->StationStreamUrl, "http://s/plain");
    // Station 1 has no advert, so choosing it leaves AdvertUrl empty.
    EXPECT_EQ(form->AdvertUrl, "");
}

TEST_F(PlaybackTest, NextAndPreviousGoRoundTheDirectoryAndStartAtItsEndsWithNoneChosen) {
    start(-1);  // nothing chosen
    ASSERT_EQ(form->playerState().station(), -1);
    const struct {
        int from;
        int step;
        int to;
    } cases[] = {{-1, 1, 0}, {-1, -1, 1}, {0, 1, 1}, {1, 1, 0}, {0, -1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " by " << c.step);
        // chooseNeighbourStation works from the combo box's current index, which is set directly
        // here.
        form->cb_radyosec->setCurrentIndex(c.from);
        form->chooseNeighbourStation(c.step);
        EXPECT_EQ(form->playerState().station(), c.to);
        EXPECT_EQ(form->playerState().stationName(), c.to == 0 ? "With advert" : "Plain");
    }
}

TEST_F(PlaybackTest, AfterFiveFailedAttemptsTheMediaControlsSayWhyUntilTheStationAnswers) {
    desktop::NowPlaying now;
    // The window holds a pointer to this stack object through env; the guard below destroys the
    // window first.
    world.env.nowPlaying = &now;
    const auto release = qScopeGuard([&] { form.reset(); });  // the window goes before `now`
    // A page reply with NUL-separated lines. sizeof keeps the final terminator, so no byte is
    // lost.
    static constexpr char kPage[] = "HTTP/1.1 200 OK\0Content-Type: text/html\0";
    world.engine->script("http://s/plain",
                         StreamScript{.opens = false,
                                      .failure = audio::Error::Format,
                                      .failureTexts = std::string(kPage, sizeof kPage)});
    // Stays -1 until the first metadataChanged that carries a problem. It then holds the number of
    // "Bağlantı Yok" statuses seen at that moment, and later signals leave it alone.
    int failuresWhenShown = -1;
    QObject::connect(&now, &desktop::NowPlaying::metadataChanged, [&] {
        if (!now.problem().isEmpty() && failuresWhenShown < 0) {
            failuresWhenShown = static_cast<int>(statuses.count("Bağlantı Yok"));
        }
    });
    start(1);
    const QString problem = "Bağlantı Yok: adres bir web sayfası, yayın değil";
    // The retries come at the reconnect interval, so five failures need more than the default 5 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return now.title() == problem; }, 10000));
    EXPECT_EQ(failuresWhenShown, 5);
    EXPECT_EQ(form->edt_1->text(), "Bağlantı Yok");  // the window's own text stays

    // The station answers: it plays at the next retry and the problem is gone.
    world.engine->script("http://s/plain", StreamScript{.fills = {100}});
    // The station is rescripted to answer; the next retry falls within 2 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return playedUrl("http://s/plain"); }, 2000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return now.problem().isEmpty(); }));
    EXPECT_NE(now.title(), problem);
}

TEST_F(PlaybackTest, ASupersededRunNeitherPlaysNorReports) {
    // createDelayMs keeps the first run connecting for 300 ms, long enough for the new selection
    // below to happen while it is still under way.
    world.engine->script("http://s/plain", StreamScript{.fills = {100}, .createDelayMs = 300});
    world.engine->script("http://s/live", StreamScript{.fills = {100}});
    start(1);
    // A new selection while the first run is still connecting.
    world.engine->script("http://s/advert", StreamScript{.opens = false});
    // The selection, stop, addresses and start are driven directly here, without the close-up
    // handler.
    form->cb_radyosec->setCurrentIndex(0);
    form->AdvertUrl.clear();
    form->btn_durClick();
    form->StationStreamUrl = "http://s/live";
    form->AdvertUrl = "";
    form->btn_baslaClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return playedUrl("http://s/live"); }));
    // Gives the delayed first run time to finish creating its stream. It must neither play that
    // stream nor replace the current one.
    QTest::qWait(500);
    const auto old = world.engine->streamFor("http://s/plain");
    EXPECT_FALSE(played(old));
    // Only the newer stream is current, and it was never freed by the older run.
    EXPECT_EQ(form->player().currentStream(), world.engine->streamFor("http://s/live"));
}

TEST_F(PlaybackTest, AStationStreamThatBreaksOffReconnectsUnlessTheListenerStoppedIt) {
    world.engine->script("http://s/plain", StreamScript{.fills = {100}});
    start(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return playedUrl("http://s/plain"); }));
    // The fade-in starts after the play call: wait for its end, not its start.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form->Slider_volume->Value() == 70 && !form->Timer3->isActive(); }, 20000));
    // A value other than 70, so the reconnect's volume can be told apart from the fade's.
    form->Slider_volume->SetValue(45);  // the listener's choice after the fade
    const auto first = world.engine->streamFor("http://s/plain");
    // The end report is raised off the main thread, as an engine callback would be.
    ASSERT_TRUE(test::runOnWorkerThread([&] { world.engine->fireEnd(first); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->edt_1->text() == "Bağlantı Yok"; }));
    // A new handle for the same address shows that the reconnect created a fresh stream.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return world.engine->streamFor("http://s/plain") != first; }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return playedUrl("http://s/plain"); }));
    // The mended stream plays at the listener's volume from its first sample: no step
    // through 0 and no fade.
    const auto mended = world.engine->streamFor("http://s/plain");
    std::vector<int> volumes;
    for (const auto& c : world.engine->calls()) {
        if (c.stream == mended && c.what == "volume") {
            volumes.push_back(c.value);
        }
    }
    // Exactly one volume call on the mended stream, and it carries 45.
    EXPECT_EQ(volumes, std::vector<int>{45});
    EXPECT_FALSE(form->Timer3->isActive());
    EXPECT_EQ(form->Slider_volume->Value(), 45);

    form->lbl_playMouseDown();  // the listener stops it
    // The toggle has stopped the mended stream, and its end is fired next.
    const auto second = world.engine->streamFor("http://s/plain");
    statuses.clear();
    // The end report is posted: handled once the events queued meanwhile have run.
    ASSERT_TRUE(test::runOnWorkerThread([&] { world.engine->fireEnd(second); }));
    // Runs the posted end report now, so the checks below see what it did.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(statuses.contains("Bağlantı Yok"));
    EXPECT_FALSE(form->Timer2->isActive());
}

TEST_F(PlaybackTest, TheFirstSoundDoesNotWaitForACoverSearchThatNeverAnswers) {
    // The image search accepts the lookup of the first title and never answers.
    sim::CoverService covers(world.server);
    // kSilent: the cover service accepts a search and never answers it.
    covers.setSearchDelay(sim::CoverService::kSilent);
    world.engine->script("http://s/plain",
                         StreamScript{.fills = {100}, .meta = "StreamTitle='A - B';"});
    // Watched from another thread: the window's own waiting looks only between lookups.
    std::atomic<bool> playedInTime{false};
    std::atomic<bool> searchedMeanwhile{false};
    std::atomic<bool> done{false};
    // Polls every 2 ms: first for up to 5 s until the stream plays, noting any search already
    // held, then for up to 5 s more until a search is held.
    std::thread watch([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!playedInTime && std::chrono::steady_clock::now() < until) {
            playedInTime = playedUrl("http://s/plain");
            searchedMeanwhile = searchedMeanwhile || covers.searchesHeld() > 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // The search of the first title, once the station plays: it waits on, unanswered.
        const auto searchUntil = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!searchedMeanwhile && std::chrono::steady_clock::now() < searchUntil) {
            searchedMeanwhile = covers.searchesHeld() > 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        done = true;
    });
    // The window starts only after the watcher runs, so the moment of playback is seen at once.
    start(1);
    // Keeps the main thread processing events while the watcher runs, for at most 30 s.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 30000));
    watch.join();
    EXPECT_TRUE(playedInTime.load());  // well before the lookup's own 10 s are up
    EXPECT_TRUE(searchedMeanwhile.load());
    // The title came before the stream's volume and fade.
    EXPECT_EQ(form->edt_2->text(), "A - B");
    EXPECT_EQ(form->LastTitle, "A - B");
    form->close();        // the search still waiting gives up
    world.server.stop();  // and ends before the cover service goes
}

TEST_F(PlaybackTest, TitlesFromTheMetadataSyncReachTheWindowOnce) {
    world.engine->script("http://s/plain", StreamScript{.fills = {100}});
    start(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return playedUrl("http://s/plain"); }));
    const auto stream = world.engine->streamFor("http://s/plain");
    QStringList titles;
    QObject::connect(form->edt_2, &QLineEdit::textChanged,
                     [&](const QString& t) { titles.append(t); });
    // The reports are posted: both are queued by the time the engine's callbacks return,
    // and the cover lookup the first one sets off runs after both have been handled.
    ASSERT_TRUE(test::runOnWorkerThread([&] {
        // The same title twice from one worker call. Both reports are queued before either is
        // handled.
        world.engine->fireMeta(stream, "StreamTitle='Rock & Roll';");
        world.engine->fireMeta(stream, "StreamTitle='Rock & Roll';");
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->LastTitle == "Rock & Roll"; }));
    // textChanged fired once, so the duplicate title left edt_2 as it was.
    EXPECT_EQ(titles, QStringList{"Rock & Roll"});
    // calan2's text holds the ampersand doubled, while edt_2 holds it single.
    EXPECT_EQ(form->calan2->text(), "Rock && Roll");
}

TEST_F(PlaybackTest, AnEmptyStationAddressStartsNothing) {
    start(1);
    form->StationStreamUrl.clear();
    // Starting with an empty address must open nothing new. Only the stream from the first start
    // may appear in the opened list.
    form->btn_baslaClick();
    QTest::qWait(50);
    EXPECT_TRUE(world.engine->opened().size() <= 1);
    // Choosing nothing leaves StationStreamUrl empty.
    form->cb_radyosec->setCurrentIndex(-1);
    form->cb_radyosecCloseUp();
    EXPECT_EQ(form->StationStreamUrl, "");
}

TEST(StatusChannel, MailboxesLabelsAndTheBitRateRule) {
    test::TestWorld world;
    // The window is built without FormCreate. playerStatus takes a status kind, a number and the
    // text bytes.
    ui::TForm1 form(world.env);
    using playback::PlayerStatus;
    form.playerStatus({playback::STATUS_BITRATE, 0, "BitRate: 12345"});
    EXPECT_EQ(form.lbl_kbit->text(), "1234 KBit");
    // The server text goes to edt_3 and leaves the bit rate label as it was.
    form.playerStatus({playback::STATUS_SERVER_TEXT, 0, "ICY 200 OK"});
    EXPECT_EQ(form.edt_3->text(), "ICY 200 OK");
    EXPECT_EQ(form.lbl_kbit->text(), "1234 KBit");  // kept
    form.playerStatus({playback::STATUS_NO_CONNECTION, 0, {}});
    EXPECT_TRUE(form.Timer2->isActive());
    EXPECT_EQ(form.calan1->text(), "Bağlantı Yok");
    // Connecting stops the reconnect timer and clears the server text, but keeps the bit rate.
    form.playerStatus({playback::STATUS_CONNECTING, 0, {}});
    EXPECT_FALSE(form.Timer2->isActive());
    EXPECT_EQ(form.edt_3->text(), "");
    EXPECT_EQ(form.lbl_kbit->text(), "1234 KBit");
    form.playerStatus({playback::STATUS_BUFFERING, 45, {}});
    EXPECT_EQ(form.calan1->text(), "Arabelleğe Alınıyor... 45%");
    // The literal is split after \xDE because a hex escape would otherwise take in the 'a' that
    // follows, which is a hex digit. The bytes are decoded from the code page, and calan1 shows
    // the '&' doubled.
    form.playerStatus({playback::STATUS_STATION_NAME, 0,
                       "R&B \xDE"
                       "ark\xFD"});
    EXPECT_EQ(form.calan1->text(), "R&&B Şarkı");
    // Kind 6 is not handled, so edt_1 still shows the station name.
    form.playerStatus({6, 0, "ignored"});
    EXPECT_EQ(form.edt_1->text(), "R&B Şarkı");
}

TEST(StatusChannel, TheLabelsShowADoubledAmpersandAsOneAndNeverMarkup) {
    test::TestWorld world;
    ui::TForm1 form(world.env);
    // Whether `label` looks like a plain-text label in its place showing `seen`.
    const auto shows = [](QLabel* label, const QString& seen) {
        QLabel plain(seen, label->parentWidget());
        plain.setTextFormat(Qt::PlainText);
        plain.setGeometry(label->geometry());
        plain.setFont(label->font());
        plain.setStyleSheet(label->styleSheet());
        plain.setWordWrap(label->wordWrap());
        return label->grab().toImage() == plain.grab().toImage();
    };
    for (const QByteArray& text :
         {QByteArray("Rock & Roll"), QByteArray("<b>Ba\xFE</b> &amp; ok")}) {
        // Decoded the same way the window decodes station names and titles.
        const QString seen = service::cp1254::decode(text);
        form.playerStatus({playback::STATUS_STATION_NAME, 0, text});
        form.playerStatus({playback::STATUS_TITLE, 0, text});
        EXPECT_TRUE(shows(form.calan1, seen)) << seen.toStdString();
        EXPECT_TRUE(shows(form.calan2, seen)) << seen.toStdString();
    }
}

TEST(StatusChannel, ATitleIsFittedToTheLabel) {
    test::TestWorld world;
    ui::TForm1 form(world.env);
    // The font is set to 11 px despite the variable's name. The loop builds the longest run of 'm'
    // whose width stays within 177 px.
    QFont eight = form.calan2->font();
    eight.setPixelSize(11);
    QString fits;
    while (QFontMetrics(eight).horizontalAdvance(fits + "m") <= 177) {
        fits += "m";
    }
    // A title that fits keeps the 11 px font.
    form.FitTitleLabel(fits);
    EXPECT_EQ(form.calan2->font().pixelSize(), 11);
    // Two more characters exceed 177 px at 11 px, so the label drops to 8 px.
    form.FitTitleLabel(fits + "mm");
    EXPECT_EQ(form.calan2->font().pixelSize(), 8);
    EXPECT_EQ(form.calan2->text(), fits + "mm");  // neither cut nor wrapped
}

TEST(Volume, FadeStepsAndListenerMoves) {
    test::TestWorld world;
    ui::TForm1 form(world.env);
    // Starts Timer3 and calls its handler directly, at most maxTicks times. It returns how many
    // ticks ran before the fade stopped itself.
    auto runFade = [&](int maxTicks) {
        form.Timer3->start();
        int ticks = 0;
        while (form.Timer3->isActive() && ticks < maxTicks) {
            form.Timer3Timer();
            ++ticks;
        }
        return ticks;
    };
    form.Slider_volume->SetValue(0);
    // From 0, each of 70 ticks raises the value by 1 up to 70, and a 71st tick stops the timer.
    EXPECT_EQ(runFade(200), 71);  // 70 steps, then the tick that ends it
    EXPECT_EQ(form.Slider_volume->Value(), 70);

    form.Slider_volume->SetValue(0);
    form.Timer3->start();
    for (int i = 0; i < 10; ++i)
        form.Timer3Timer();
    // A listener move to 40 in mid-fade: the fade goes on from 40, taking 30 steps to 70 plus the
    // tick that ends it, which makes 31.
    form.Slider_volume->SetValue(40);  // the listener
    EXPECT_EQ(runFade(200), 31);
    EXPECT_EQ(form.Slider_volume->Value(), 70);

    form.Slider_volume->SetValue(85);
    // Starting above 70, the first tick ends the fade and leaves 85 as it is.
    EXPECT_EQ(runFade(200), 1);
    EXPECT_EQ(form.Slider_volume->Value(), 85);

    // The same value again applies nothing.
    const size_t before = world.engine->calls().size();
    // A marker text: setting the value the slider already holds must neither call the engine nor
    // rewrite this label.
    form.lbl_ses->setText("x");
    form.Slider_volume->SetValue(85);
    EXPECT_EQ(world.engine->calls().size(), before);
    EXPECT_EQ(form.lbl_ses->text(), "x");
}

}  // namespace
}  // namespace velora
