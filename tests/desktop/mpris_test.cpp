// The window as a media player on a private session bus, driven and read by a real
// client (playerctl), against a scripted engine.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
#include <QTest>

#include "desktop/mpris_service.h"
#include "support/recorders.h"
#include "ui/main_window.h"

namespace velora {
namespace {

using test::StreamScript;

// A session bus of the test's own; ended with the test.
class PrivateBus {
public:
    PrivateBus() {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--print-address")});
        if (QTest::qWaitFor([this] { return m_daemon.canReadLine(); }, 30000)) {
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        }
    }
    ~PrivateBus() {
        QDBusConnection::disconnectFromBus(kConnection);
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    const QString& address() const { return m_address; }
    QDBusConnection connect() const {
        return QDBusConnection::connectToBus(m_address, kConnection);
    }

private:
    static inline const QString kConnection = QStringLiteral("velora-private-bus");
    QProcess m_daemon;
    QString m_address;
};

class MprisTest : public ::testing::Test {
protected:
    MprisTest() {
        world.service.setStations({{"1", "Plain", "http://s/plain", "", "", "", "", "g"}});
        world.engine->script("http://s/plain",
                             StreamScript{.live = true, .meta = "StreamTitle='A - B';"});
        world.env.nowPlaying = &now;
    }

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
        QProcess* p = client(arguments);
        EXPECT_TRUE(QTest::qWaitFor([p] { return p->state() == QProcess::NotRunning; }, 30000));
        return QString::fromUtf8(p->readAllStandardOutput()).trimmed();
    }

    // Runs of the station started so far.
    std::size_t runs() const { return world.engine->opened().size(); }

    desktop::NowPlaying now;
    test::TestWorld world;
    // Started once the world's threads run: a process started while the test is still
    // single-threaded leaves the thread sanitizer blind to the main thread's locks from
    // then on (false races in the tsan build).
    PrivateBus bus;
    std::unique_ptr<desktop::MprisService> mpris;
    std::unique_ptr<ui::TForm1> form;
};

TEST_F(MprisTest, IdentityStatusAndMetadataFollowTheStationAndItsTitles) {
    startStation();
    EXPECT_EQ(playerctl({"status"}), "Playing");
    EXPECT_EQ(
        playerctl({"metadata", "--format", "{{xesam:album}}|{{xesam:artist}}|{{xesam:title}}"}),
        "Plain|A|B");
    EXPECT_EQ(playerctl({"--list-all"}), "dirazvelora");

    // A follower sees the next title through the change signal, not by asking again.
    QProcess* follower = client({"--follow", "metadata", "--format", "{{xesam:title}}"});
    ASSERT_TRUE(QTest::qWaitFor(
        [follower] { return follower->readAllStandardOutput().contains("B"); }, 30000));
    world.engine->fireMeta(world.engine->streamFor("http://s/plain"), "StreamTitle='C - D';");
    QByteArray followed;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return (followed += follower->readAllStandardOutput()).contains("D\n"); }, 30000))
        << followed.constData();
    follower->kill();
    follower->waitForFinished(5000);
    EXPECT_EQ(playerctl({"metadata", "xesam:artist"}), "C");
}

TEST_F(MprisTest, PlayPauseStopsAndRestartsTheStationAndVolumeMovesTheSlider) {
    startStation();
    const std::size_t before = runs();

    playerctl({"play-pause"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->lbl_playTag == 0; }, 30000));
    EXPECT_EQ(playerctl({"status"}), "Stopped");
    playerctl({"stop"});  // already stopped: stays so
    playerctl({"play"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return runs() > before; }, 30000));
    EXPECT_EQ(form->lbl_playTag, 1);
    EXPECT_EQ(playerctl({"status"}), "Playing");

    // Once the station has faded in (the fade would carry the slider on past 30).
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Timer3->isActive(); }, 30000));
    playerctl({"volume", "0.3"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->Slider_volume->Value() == 30; }, 30000));
    EXPECT_EQ(form->lbl_ses->text(), "30");
    EXPECT_EQ(playerctl({"volume"}).toDouble(), 0.3);
}

TEST(MprisServiceTest, WithoutABusThePlayerRunsOnUnannounced) {
    desktop::NowPlaying now;
    desktop::MprisService mpris(
        now, QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), "none"),
        "diraz-test");
    EXPECT_TRUE(mpris.busName().isEmpty());
    now.setTitle(QStringLiteral("A - B"));  // nothing to announce to, nothing breaks
    QDBusConnection::disconnectFromBus("none");
}

}  // namespace
}  // namespace velora
