// The window as a media player on a private session bus, driven and read by a real
// client (playerctl), against a scripted engine.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QProcess>
#include <QTest>

#include "desktop/mpris_service.h"
#include "desktop/private_bus.h"
#include "support/recorders.h"
#include "ui/main_window.h"
#include "ui/station_menu.h"

namespace velora {
namespace {

using test::PrivateBus;

using test::StreamScript;
using namespace std::chrono_literals;

// The positions the player's Seeked signals carried.
class SeekedRecorder final : public QObject {
    Q_OBJECT
public slots:
    // Connected by signature to the bus's Seeked signal below. Each position is appended as
    // received, in microseconds.
    void seeked(qlonglong position) { positions.append(position); }

public:
    // Cleared by the test before each step, so it holds only that step's signals.
    QList<qlonglong> positions;
};

// Fixture with one station, "Plain", whose scripted stream is live and carries the title 'A - B'.
// The MPRIS service and the window are created only later, in `startStation` or in the test
// itself.
class MprisTest : public ::testing::Test {
protected:
    // The window and the MPRIS service share `now` through `env.nowPlaying`.
    MprisTest() {
        world.service.setStations({{"1", "Plain", "http://s/plain", "", "", "", "", "g"}});
        world.engine->script("http://s/plain",
                             StreamScript{.live = true, .meta = "StreamTitle='A - B';"});
        world.env.nowPlaying = &now;
    }

    // The service is created on the private bus first, and its bus name carries the dirazvelora
    // suffix, not the "diraz-test" it was given. Then the window is created, the first station is
    // chosen, and the close-up handler runs the selection. The method returns once the title edit
    // shows "A - B", within 30 s.
    void startStation() {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        mpris = std::make_unique<desktop::MprisService>(now, bus.connect(), "diraz-test");
        ASSERT_EQ(mpris->busName(), "org.mpris.MediaPlayer2.dirazvelora");
        form = std::make_unique<ui::TForm1>(world.env);
        ASSERT_TRUE(form->FormCreate());
        form->cb_radyosec->setCurrentIndex(0);
        form->cb_radyosecCloseUp();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->edt_2->text() == "A - B"; }, 30000));
    }

    // Starts playerctl aimed at this player, with the session bus variable set to the private bus.
    // The process is parented to the form, so it goes with it. Returns at once, without waiting
    // for the process.
    QProcess* client(const QStringList& arguments) {
        auto* p = new QProcess(form.get());
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        p->setProcessEnvironment(e);
        p->start(QStringLiteral("playerctl"),
                 QStringList{QStringLiteral("--player=dirazvelora")} + arguments);
        return p;
    }

    // Runs playerctl to its end with our events running (we answer its calls); its output.
    QString playerctl(const QStringList& arguments) {
        // Waits with qWaitFor rather than a blocking wait, so this thread keeps serving the calls
        // playerctl makes.
        QProcess* p = client(arguments);
        EXPECT_TRUE(QTest::qWaitFor([p] { return p->state() == QProcess::NotRunning; }, 30000));
        // Trimmed of the trailing newline, so it compares with plain strings.
        return QString::fromUtf8(p->readAllStandardOutput()).trimmed();
    }

    // Runs of the station started so far.
    std::size_t runs() const { return world.engine->opened().size(); }

    // A property of the player interface, read over the bus.
    QVariant property(const char* name) {
        // A named connection of its own, so the read goes over the bus like any client's. It is
        // dropped after each read, so the same name can be used next time.
        QDBusConnection client = QDBusConnection::connectToBus(bus.address(), "velora-client");
        QDBusMessage get = QDBusMessage::createMethodCall("org.mpris.MediaPlayer2.dirazvelora",
                                                          "/org/mpris/MediaPlayer2",
                                                          "org.freedesktop.DBus.Properties", "Get");
        get << QStringLiteral("org.mpris.MediaPlayer2.Player") << QString::fromLatin1(name);
        QDBusPendingCall pending = client.asyncCall(get);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 30000));
        const QDBusMessage reply = pending.reply();
        QDBusConnection::disconnectFromBus("velora-client");
        // The property arrives as a QDBusVariant inside the reply's first argument. If the call
        // fails, an invalid QVariant comes back.
        return reply.arguments().value(0).value<QDBusVariant>().variant();
    }
    // Reads a boolean property; a failed call also reads as false.
    bool canGo(const char* name) { return property(name).toBool(); }

    // Members are destroyed in reverse order: form, then mpris, bus, world and now. So the window
    // and the service go before what they refer to.
    desktop::NowPlaying now;
    test::TestWorld world;
    // Started once the world's threads run: a process started while the test is still
    // single-threaded leaves the thread sanitizer blind to the main thread's locks from
    // then on (false races in the tsan build).
    PrivateBus bus;
    std::unique_ptr<desktop::MprisService> mpris;
    std::unique_ptr<ui::TForm1> form;
};

// The title "A - B" on station "Plain" appears as album Plain, artist A and title B.
TEST_F(MprisTest, IdentityStatusAndMetadataFollowTheStationAndItsTitles) {
    startStation();
    EXPECT_EQ(playerctl({"status"}), "Playing");
    EXPECT_EQ(
        playerctl({"metadata", "--format", "{{xesam:album}}|{{xesam:artist}}|{{xesam:title}}"}),
        "Plain|A|B");
    EXPECT_EQ(playerctl({"--list-all"}), "dirazvelora");

    // A follower sees the next title through the change signal, not by asking again.
    QProcess* follower = client({"--follow", "metadata", "--format", "{{xesam:title}}"});
    // Reads the follower's output until it prints the current title, so the line after it can only
    // come from the change.
    ASSERT_TRUE(QTest::qWaitFor(
        [follower] { return follower->readAllStandardOutput().contains("B"); }, 30000));
    // Pushes a new title into the running stream, as the server would.
    world.engine->fireMeta(world.engine->streamFor("http://s/plain"), "StreamTitle='C - D';");
    // Output is gathered across reads, because each read takes what it returns.
    QByteArray followed;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (followed += follower->readAllStandardOutput()).contains("D\n"); }, 30000))
        << followed.constData();
    // Killed and reaped so that no playerctl process outlives the fixture.
    follower->kill();
    follower->waitForFinished(5000);
    // The new title splits into artist C.
    EXPECT_EQ(playerctl({"metadata", "xesam:artist"}), "C");
}

TEST_F(MprisTest, PlayPauseStopsAndRestartsTheStationAndVolumeMovesTheSlider) {
    startStation();
    // Counts the runs before the commands, so the restart shows as a new open.
    const std::size_t before = runs();

    // On this station play-pause stops playback, and lbl_playTag goes to 0.
    playerctl({"play-pause"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->lbl_playTag == 0; }, 30000));
    EXPECT_EQ(playerctl({"status"}), "Stopped");
    playerctl({"stop"});  // already stopped: stays so
    // Play reopens the stream as a new run, and lbl_playTag is set to 1.
    playerctl({"play"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs() > before; }, 30000));
    EXPECT_EQ(form->lbl_playTag, 1);
    EXPECT_EQ(playerctl({"status"}), "Playing");

    // Once the station has faded in (the fade would carry the slider on past 30).
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Timer3->isActive(); }, 30000));
    // Volume 0.3 becomes slider value 30, and lbl_ses shows the same number. Read back over the
    // bus, it gives exactly 0.3.
    playerctl({"volume", "0.3"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Slider_volume->Value() == 30; }, 30000));
    EXPECT_EQ(form->lbl_ses->text(), "30");
    EXPECT_EQ(playerctl({"volume"}).toDouble(), 0.3);
}

TEST_F(MprisTest, PauseHoldsAKeptStationAndPositionsSeekWithinItsStore) {
    // `.keeps` gives the station a store of 600 s, which makes the player seekable and pausable.
    world.engine->script("http://s/plain",
                         StreamScript{.live = true, .meta = "StreamTitle='A - B';", .keeps = 600s});
    startStation();
    const audio::StreamHandle stream = world.engine->streamFor("http://s/plain");
    ASSERT_TRUE(QTest::qWaitFor([&] { return property("CanSeek").toBool(); }, 30000));
    EXPECT_TRUE(property("CanPause").toBool());
    // Places playback 400 s into the 600 s store. Position reads back in microseconds: 400 s is
    // 400'000'000.
    world.engine->setShift(stream, audio::ShiftStatus{true, false, 400s, 600s});
    EXPECT_EQ(property("Position").toLongLong(), 400'000'000);

    // A separate connection listens for Seeked, connected by signature to the recorder's slot.
    QDBusConnection listener = QDBusConnection::connectToBus(bus.address(), "velora-listener");
    SeekedRecorder seeked;
    ASSERT_TRUE(listener.connect("org.mpris.MediaPlayer2.dirazvelora", "/org/mpris/MediaPlayer2",
                                 "org.mpris.MediaPlayer2.Player", "Seeked", &seeked,
                                 SLOT(seeked(qlonglong))));
    // What the engine was asked since `from`.
    const auto asked = [&](std::size_t from) {
        // Lists engine calls from `from` on, leaving out volume calls. Seeks carry their value, so
        // they read as "seek370 ".
        std::string out;
        const auto calls = world.engine->calls();
        for (std::size_t i = from; i < calls.size(); ++i) {
            if (calls[i].what != "volume") {
                out += calls[i].what +
                       (calls[i].what == "seek" ? std::to_string(calls[i].value) : "") + " ";
            }
        }
        return out;
    };
    struct Step {
        QStringList command;
        std::string asked;
        const char* status;
        qlonglong seekedTo;  // -1: no Seeked signal
    };
    // Worked positions: "30-" from 400 s seeks to 370; "30" goes to 30 itself; 9999 is clamped to
    // 600, the live end; "1000-" from 30 would go below zero and is clamped to 0. Each seek's
    // Seeked signal carries the new position in microseconds.
    const Step steps[] = {
        {{"pause"}, "pause ", "Paused", -1},
        {{"position", "30-"}, "seek370 ", "Paused", 370'000'000},
        {{"play"}, "resume ", "Playing", -1},
        {{"position", "30"}, "seek30 ", "Playing", 30'000'000},
        {{"position", "9999"}, "seek600 ", "Playing", 600'000'000},  // past live: live
        {{"position", "1000-"}, "seek0 ", "Playing", 0},             // not before the oldest moment
        {{"play-pause"}, "pause ", "Paused", -1},
        {{"play-pause"}, "resume ", "Playing", -1},
        {{"stop"}, "stop ", "Stopped", -1},  // Stop keeps meaning stop
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.command.join(' ').toStdString());
        // Taken before each command, so `asked` shows only this step's calls. The recorder is
        // emptied so that a Seeked from an earlier step cannot match.
        const std::size_t from = world.engine->calls().size();
        seeked.positions.clear();
        playerctl(step.command);
        EXPECT_TRUE(QTest::qWaitFor([&] { return asked(from) == step.asked; }, 30000))
            << asked(from);
        EXPECT_EQ(playerctl({"status"}), step.status);
        // Only steps that seek check the signal; steps with -1 do not check that no signal came.
        if (step.seekedTo >= 0) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !seeked.positions.isEmpty(); }, 30000));
            EXPECT_EQ(seeked.positions, QList<qlonglong>{step.seekedTo});
        }
    }
    QDBusConnection::disconnectFromBus("velora-listener");
}

TEST_F(MprisTest, SetPositionActsOnlyForTheTrackShownAndAnUnkeptStationPauseStops) {
    world.engine->script("http://s/plain",
                         StreamScript{.live = true, .meta = "StreamTitle='A - B';", .keeps = 600s});
    startStation();
    ASSERT_TRUE(QTest::qWaitFor([&] { return property("CanSeek").toBool(); }, 30000));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), "velora-client");
    // SetPosition is called over the bus directly, since it takes a track id that playerctl's
    // position command does not pass.
    const auto setPosition = [&](const QString& track, qlonglong position) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.mpris.MediaPlayer2.dirazvelora", "/org/mpris/MediaPlayer2",
            "org.mpris.MediaPlayer2.Player", "SetPosition");
        call << QVariant::fromValue(QDBusObjectPath(track)) << position;
        QDBusPendingCall pending = client.asyncCall(call);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 30000));
    };
    const auto seeks = [&] {
        int n = 0;
        for (const auto& c : world.engine->calls()) {
            n += c.what == "seek";
        }
        return n;
    };
    // playerctl shows the path in quotes.
    const QString track = playerctl({"metadata", "mpris:trackid"}).remove('\'');
    // Calls are handled in order. Waiting for the 20 s seek and then counting exactly one shows
    // that the other track id and the negative position made no seek.
    setPosition("/com/dirazvelora/DirazVelora/track/999", 30'000'000);  // another track
    setPosition(track, -1);                                             // before the oldest moment
    setPosition(track, 20'000'000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return seeks() > 0; }, 30000));
    EXPECT_EQ(seeks(), 1);
    EXPECT_EQ(property("Position").toLongLong(), 20'000'000);
    QDBusConnection::disconnectFromBus("velora-client");

    // A station whose stream is not kept cannot seek, and pausing it stops it.
    world.engine->setShift(world.engine->streamFor("http://s/plain"), std::nullopt);
    world.engine->script("http://s/plain",
                         StreamScript{.live = true, .meta = "StreamTitle='A - B';"});
    playerctl({"stop"});
    playerctl({"play"});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return runs() == 2 && form->playerState().title() == "A - B"; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !property("CanSeek").toBool(); }, 30000));
    // On an unkept station, pause stops playback: lbl_playTag goes to 0 and the status reads
    // Stopped.
    playerctl({"pause"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->lbl_playTag == 0; }, 30000));
    EXPECT_EQ(playerctl({"status"}), "Stopped");
    // A relative seek now reaches no engine seek, so the count stays at 1.
    playerctl({"position", "30-"});
    EXPECT_EQ(seeks(), 1);
}

// Three stations, chosen through the tray's menu and the media controls' next and
// previous: each choice runs the whole selection (stop, station page, stream).
class StationChoiceTest : public MprisTest {
protected:
    // Three live stations, a, b and c. Each has a page on the world's server at /page/<name>, and
    // their scripts carry no title.
    StationChoiceTest() {
        std::vector<sim::StationEntry> stations;
        for (const char* name : {"a", "b", "c"}) {
            const std::string stream = std::string("http://s/") + name;
            world.engine->script(stream, StreamScript{.live = true});
            stations.push_back({"1", name, stream, "",
                                world.server.url(std::string("/page/") + name), "", "", "g"});
        }
        world.service.setStations(stations);
    }
    // The station pages and streams asked for since `from` requests and `fromRuns` runs.
    std::string asked(std::size_t from, std::size_t fromRuns) const {
        // Page requests are listed first, then stream opens, so the expected string has one order
        // however the two interleave in time.
        std::string out;
        const auto requests = world.server.requests();
        for (std::size_t i = from; i < requests.size(); ++i) {
            if (requests[i].path.rfind("/page/", 0) == 0) {
                out += requests[i].path + " ";
            }
        }
        const auto opened = world.engine->opened();
        for (std::size_t i = fromRuns; i < opened.size(); ++i) {
            out += opened[i] + " ";
        }
        return out;
    }
};

TEST_F(StationChoiceTest, TheTrayMenuAndNextPreviousChooseStationsInDirectoryOrder) {
    // Built directly instead of through `startStation`. Showing the main window starts the first
    // station, which shows as one open.
    mpris = std::make_unique<desktop::MprisService>(now, bus.connect(), "diraz-test");
    form = std::make_unique<ui::TForm1>(world.env);
    ASSERT_TRUE(form->FormCreate());
    form->showMainWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.engine->opened().size() == 1; }, 30000));
    // With three stations the player reports that it can go both ways.
    EXPECT_TRUE(canGo("CanGoNext"));
    EXPECT_TRUE(canGo("CanGoPrevious"));

    ui::StationMenu menu(*form);
    ASSERT_EQ(menu.stationActions().size(), 3);
    // The first station's action is checked, and the toggle action shows the window's label for a
    // playing station.
    EXPECT_TRUE(menu.stationActions()[0]->isChecked());
    EXPECT_EQ(menu.toggleAction()->text(), "Durdur");
    struct Step {
        std::function<void()> choose;
        const char* station;
    };
    // From a, the tray picks c; next from c wraps to a; previous from a wraps to c, then goes to
    // b.
    const Step steps[] = {
        {[&] { menu.stationActions()[2]->trigger(); }, "c"},
        {[&] { playerctl({"next"}); }, "a"},  // round to the first
        {[&] { playerctl({"previous"}); }, "c"},
        {[&] { playerctl({"previous"}); }, "b"},
    };
    for (const Step& step : steps) {
        // Counts are taken before each choice, so only that choice's page and stream are compared.
        const std::size_t requests = world.server.requests().size();
        const std::size_t opened = world.engine->opened().size();
        step.choose();
        const std::string expected =
            std::string("/page/") + step.station + " http://s/" + step.station + " ";
        EXPECT_TRUE(QTest::qWaitFor([&] { return asked(requests, opened) == expected; }, 30000))
            << asked(requests, opened);
        // The combo box, the checked menu action and the player's album all follow each choice.
        EXPECT_EQ(form->cb_radyosec->currentText(), step.station);
        EXPECT_TRUE(menu.stationActions()[form->cb_radyosec->currentIndex()]->isChecked());
        EXPECT_EQ(playerctl({"metadata", "xesam:album"}), step.station);
    }
}

// Raise and Quit go to the root MediaPlayer2 interface. The test checks that Raise un-minimizes
// the window and that Quit leaves it not visible.
TEST_F(MprisTest, QuitClosesTheWindowAndRaiseBringsItBack) {
    startStation();
    form->show();
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), "velora-client");
    const auto call = [&](const char* method) {
        QDBusPendingCall pending = client.asyncCall(QDBusMessage::createMethodCall(
            "org.mpris.MediaPlayer2.dirazvelora", "/org/mpris/MediaPlayer2",
            "org.mpris.MediaPlayer2", QString::fromLatin1(method)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 30000));
    };
    form->showMinimized();
    call("Raise");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isMinimized(); }, 30000));
    call("Quit");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 30000));
    QDBusConnection::disconnectFromBus("velora-client");
}

TEST(MprisServiceTest, WithoutABusThePlayerRunsOnUnannounced) {
    desktop::NowPlaying now;
    // The connection to a socket path that does not exist fails, so the service holds no bus name.
    desktop::MprisService mpris(
        now, QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "none"),
        "diraz-test");
    EXPECT_TRUE(mpris.busName().isEmpty());
    // Setting a title with no bus behind the service goes through without error.
    now.setTitle(QStringLiteral("A - B"));  // nothing to announce to, nothing breaks
    QDBusConnection::disconnectFromBus("none");
}

}  // namespace
}  // namespace velora

#include "mpris_test.moc"
