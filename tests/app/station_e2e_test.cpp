// The window, the real engine and the simulator's mounts together, with what was played
// read back from SDL's disk driver. One engine per test process: SDL reads the driver
// variables when the device opens.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <cmath>
#include <string>
#include <vector>

#include "audio/engine/engine.h"
#include "sim/audio_mounts.h"
#include "sim/certificates.h"
#include "sim/tls_front.h"
#include "support/disk_output.h"
#include "support/recorders.h"
#include "ui/main_window.h"

namespace velora {
namespace {

constexpr int kRate = 44100;
constexpr double kToneRms = 0.5 / 1.41421356;

class StationEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        sim::addAudioMounts(world.server);
        engine = std::make_shared<audio::Engine>();
        world.env.audio = engine;
        world.env.openAudioOutput = [this] {
            return engine->init() ? 0 : static_cast<int>(engine->lastError());
        };
        const std::string s = world.server.url("");
        world.service.setStations(
            {{"1", "Advert", s + "/stream/pop", s + "/advert/spot.mp3", "", "", "", "g"},
             {"2", "Plain", s + "/stream/pop", "", "", "", "", "g"}});
    }
    void TearDown() override { form.reset(); }
    void start(int station) {
        form = std::make_unique<ui::TForm1>(world.env);
        ASSERT_TRUE(form->FormCreate());
        form->cb_radyosec->setCurrentIndex(station);
        form->cb_radyosecCloseUp();
    }
    // Whether every run has let go of the engine (held here and by the world).
    bool runsEnded() const { return engine.use_count() == 2; }

    test::DiskOutput output{"velora-e2e"};  // before the window opens the sound output
    test::TestWorld world;
    std::shared_ptr<audio::Engine> engine;
    std::unique_ptr<ui::TForm1> form;
};

// Where the advert's sound and the station's begin in what was played; the station's is
// npos until it has begun.
struct Heard {
    size_t advert = 0;
    size_t advertEnd = 0;
    size_t station = std::string::npos;
};

Heard advertThenStation(const std::vector<float>& out) {
    Heard h;
    h.advert = test::firstSound(out);
    h.advertEnd = h.advert;
    // The advert lasts 2 s; the station follows after a gap of silence.
    for (size_t i = h.advert; 2 * i + 1 < out.size(); i += 441) {
        if (test::rms(out, i, 441) < 0.005) {
            h.advertEnd = i;
            break;
        }
    }
    if (h.advertEnd > h.advert) {
        const size_t station = test::firstSound(out, h.advertEnd);
        h.station = station < out.size() / 2 ? station : std::string::npos;
    }
    return h;
}

TEST_F(StationEndToEnd, TheAdvertPlaysFirstThenTheStationFadesIn) {
    using test::frequency;
    using test::rms;
    start(0);
    // Until the station has played 3 s: its fade-in and a little more.
    std::vector<float> out;
    Heard heard;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            out = output.samples();
            heard = advertThenStation(out);
            return heard.station != std::string::npos && out.size() / 2 > heard.station + 3 * kRate;
        },
        30000));
    // The fade's last step heard: what comes out after it is the level of volume 70.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form->Slider_volume->Value() == 70 && !form->Timer3->isActive(); }, 30000));
    const size_t fadeEnded = output.frames();
    ASSERT_TRUE(QTest::qWaitFor([&] { return output.frames() >= fadeEnded + kRate / 2; }, 10000));
    out = output.samples();
    const auto [advert, advertEnd, station] = heard;
    EXPECT_NEAR(frequency(out, advert + 2205, 22050), 880, 8);
    const double gap = static_cast<double>(station - advertEnd) / kRate;
    std::printf("advert %.2f s, gap before the station %.3f s\n",
                static_cast<double>(advertEnd - advert) / kRate, gap);
    EXPECT_NEAR(static_cast<double>(advertEnd - advert) / kRate, 2.0, 0.15);
    EXPECT_LT(gap, 1.5);
    // The station: its own tone, rising from silence to the level of volume 70 (in
    // about 2.1 s; slower when the machine or a sanitizer slows the fade's timer).
    EXPECT_NEAR(frequency(out, station + kRate, 22050), 440, 6);
    const double early = rms(out, station, 4410);
    const double middle = rms(out, station + kRate, 4410);
    const double settled = rms(out, out.size() / 2 - 4410, 4410);
    EXPECT_LT(early, 0.2 * settled);
    EXPECT_GT(middle, early);
    EXPECT_GT(settled, middle);
    EXPECT_NEAR(settled / kToneRms, 0.70, 0.06);
    EXPECT_EQ(form->lbl_mono_stereo->text(), "STEREO");
}

TEST_F(StationEndToEnd, ARefusedStreamShowsNoConnectionAndPlaysWhenTheServerIsBack) {
    form = std::make_unique<ui::TForm1>(world.env);
    ASSERT_TRUE(form->FormCreate());
    world.server.setRefusing(true);
    form->cb_radyosec->setCurrentIndex(1);
    form->cb_radyosecCloseUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->edt_1->text() == "Bağlantı Yok"; }, 8000));
    world.server.setRefusing(false);
    QElapsedTimer back;
    back.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->lbl_mono_stereo->text() == "STEREO"; }, 8000));
    std::printf("playing %lld ms after the server came back\n",
                static_cast<long long>(back.elapsed()));
    EXPECT_LT(back.elapsed(), 2000);
}

TEST_F(StationEndToEnd, AServerLostMidStreamIsReconnected) {
    start(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->lbl_mono_stereo->text() == "STEREO"; }, 8000));
    const uint16_t port = world.server.port();
    world.server.stop();
    // The stream plays out its cushion and waits 10 s more for the server, then the
    // station's own reconnecting says so.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->edt_1->text() == "Bağlantı Yok"; }, 25000));
    form->lbl_mono_stereo->setText("M/S");
    sim::Server again(port);
    sim::addAudioMounts(again);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->lbl_mono_stereo->text() == "STEREO"; }, 8000));
    EXPECT_TRUE(form->edt_1->text().startsWith("Diraz Velora"));  // the mount's station name
}

TEST_F(StationEndToEnd, ClosingTheWindowWhileARunConnectsEndsPromptly) {
    sim::Response slow = sim::Response::text("");
    slow.delay = std::chrono::milliseconds(3000);
    world.server.overrideNext("/stream/pop", slow);
    start(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->edt_1->text() == "Bağlanıyor..."; }, 3000));
    QElapsedTimer t;
    t.start();
    form->close();
    form.reset();
    EXPECT_LT(t.elapsed(), 1000);
    // The run gives up on its own once the server answers, touching nothing of the
    // window (the sanitizers watch that), and lets go of the engine.
    EXPECT_TRUE(QTest::qWaitFor([&] { return runsEnded(); }, 15000));
}

TEST_F(StationEndToEnd, StrangeUtf8TitlesPlayOnWithoutReconnecting) {
    // Every block: UTF-8 letters, a tab, a control byte, then a NUL and junk.
    sim::AudioMount odd;
    odd.fixture = sim::toneMp3();
    odd.rawTitles = true;
    odd.titles = {
        std::string("StreamTitle='\xC5\x9E"
                    "ark\xC4\xB1\tBir\x01';\0\x7Fjunk",
                    33)};
    sim::addAudioMount(world.server, "/test/odd", odd);
    const std::string s = world.server.url("");
    world.service.setStations({{"1", "Odd", s + "/test/odd", "", "", "", "", "g"}});
    start(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->lbl_mono_stereo->text() == "STEREO"; }, 8000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form->edt_2->text().isEmpty(); }, 5000));
    EXPECT_EQ(form->edt_2->text(), QStringLiteral("Şarkı\tBir\x01"));
    const auto connections = [&] {
        const auto requests = world.server.requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const sim::HttpRequest& r) { return r.path == "/test/odd"; });
    };
    const auto before = connections();
    // Three more blocks (one a second) played.
    const size_t frames = output.frames();
    ASSERT_TRUE(QTest::qWaitFor([&] { return output.frames() >= frames + 3 * kRate; }, 15000));
    EXPECT_EQ(connections(), before);
    EXPECT_EQ(form->edt_1->text(), QStringLiteral("Diraz Velora"));
}

TEST_F(StationEndToEnd, AFormatChangeMidStreamShowsTheNewRateAndChannels) {
    const std::string s = world.server.url("");
    world.service.setStations({{"1", "Switching", s + "/stream/switch-aac", "", "", "", "", "g"}});
    start(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->lbl_mono_stereo->text() == "STEREO"; }, 8000));
    EXPECT_EQ(form->lbl_khz->text(), QStringLiteral("44 KHZ"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->lbl_mono_stereo->text() == "MONO"; }, 8000));
    EXPECT_EQ(form->lbl_khz->text(), QStringLiteral("48 KHZ"));
}

TEST_F(StationEndToEnd, AnHttpsStationWithACertificateForAnotherHostIsNoConnection) {
    const sim::CertificateAuthority authority("Velora test CA");
    const QString caFile = QString::fromStdString(output.file().string() + ".ca.pem");
    sim::writeTextFile(caFile.toStdString(), authority.certificatePem());
    qputenv("VELORA_EXTRA_CA_FILE", caFile.toLocal8Bit());
    sim::TlsFront otherHost(world.server.port(), authority.issue({"DNS:other.example"}));
    world.service.setStations({{"1", "Secure", otherHost.url("/stream/pop"), "", "", "", "", "g"}});
    start(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->edt_1->text() == "Bağlantı Yok"; }, 8000));
    // It keeps trying, and never a request goes out over the unverified connection.
    const int tries = otherHost.connectionsAccepted();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return otherHost.connectionsAccepted() >= tries + 2; }, 8000));
    for (const sim::HttpRequest& r : world.server.requests()) {
        EXPECT_NE(r.path, "/stream/pop");
    }
    EXPECT_NE(form->lbl_mono_stereo->text(), QStringLiteral("STEREO"));
    // No run may still be connecting when the test process ends: close the window, then
    // wait until the last run has let go of the engine (held here and by the world).
    form.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return runsEnded(); }, 30000));
    qunsetenv("VELORA_EXTRA_CA_FILE");
    QFile::remove(caFile);
}

}  // namespace
}  // namespace velora
