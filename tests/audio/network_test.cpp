// The engine on impaired networks, end to end: the simulator's sweep mount under each
// impairment profile, played through SDL's disk driver, and the sound that came out
// checked for gaps, clicks and continuity (a repeated or a missing stretch of the sweep
// shows as a jump in where the audio is in its loop).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "audio/decoder.h"
#include "audio/engine.h"
#include "sim/audio_mounts.h"
#include "sim/sound_check.h"
#include "support/disk_output.h"

namespace velora::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One period of the sweep as the decoder gives it, left channel.
std::vector<float> sweepLoop() {
    struct Collect final : PcmSink {
        void onPcm(const std::int16_t* s, std::size_t frames, int, int channels) override {
            for (std::size_t i = 0; i < frames; ++i) {
                left.push_back(static_cast<float>(s[i * static_cast<std::size_t>(channels)]) /
                               32768.0f);
            }
        }
        std::vector<float> left;
    } sink;
    const sim::AudioFixture f = sim::chirpMp3();
    auto decoder = makeMpegDecoder();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(f.bytes.data());
    for (int copy = 0; copy < 3; ++copy) {  // the middle copy has its neighbours' overlap
        decoder->decode(std::span(bytes, f.bytes.size()), sink);
    }
    const std::size_t period = 306 * 1152;
    // mpg123 holds no frames back with this data; the second period starts at `period`.
    return {sink.left.begin() + static_cast<long>(period),
            sink.left.begin() + static_cast<long>(2 * period)};
}

struct Profile {
    const char* name;    // the test's name
    const char* target;  // the mount and its impairment
    double seconds;      // of playing
    int maxGaps;         // silences the profile may cause (all faded)
    bool mayLoseAudio;   // audio the server never resent may be missing (never repeated)
    bool titlesAfter3s;  // titles keep arriving after the drop at 3 s
};

// What CTest names the test after.
void PrintTo(const Profile& p, std::ostream* os) {
    *os << p.name;
}

const Profile kProfiles[] = {
    {"None", "/stream/chirp", 6, 0, false, false},
    // Dropped at 3 s, the server back at once: the burst overlaps, the splice is seamless,
    // the titles go on.
    {"DropBackAtOnce", "/stream/chirp?drop=3", 9, 0, false, true},
    // Away for 2 s: the 4 s cushion bridges it, then the burst still overlaps.
    {"DropAway2s", "/stream/chirp?drop=3&away=2", 9, 0, false, false},
    // Nothing for 6 s, then the backlog: one faded silence, nothing lost.
    {"Pause6s", "/stream/chirp?pause=3:6", 13, 1, false, false},
    // 80 % of the bit rate: a faded rebuffer, nothing lost or repeated.
    {"Cap80Percent", "/stream/chirp?cap=0.8", 14, 2, false, false},
    // A server without a burst cannot resend: the join dips, a little audio is lost.
    {"DropWithoutBurst", "/stream/chirp-noburst?drop=3", 8, 1, true, false},
};

// One profile per test, each with its own server, engine and output file, so the
// profiles run side by side and each stays well inside the time limit (they play in real
// time).
class NetworkTest : public ::testing::TestWithParam<Profile> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_engine.init()) << static_cast<int>(m_engine.lastError());
        sim::addAudioMounts(m_server);
    }

    test::DiskOutput m_output{"velora-network"};  // before the engine opens its output
    sim::Server m_server;
    Engine m_engine;
};

TEST_P(NetworkTest, PlaysWithoutClicksRepeatsOrLosses) {
    const Profile& c = GetParam();
    const std::vector<float> loop = sweepLoop();
    const StreamHandle h = m_engine.createMpegStream(m_server.url(c.target), nullptr);
    ASSERT_NE(h, kNoStream) << static_cast<int>(m_engine.lastError());
    // The station's wait: 76 % of the end position.
    const auto ready = Clock::now() + 20s;
    while (Clock::now() < ready) {
        const std::uint32_t end = m_engine.filePosition(h, FilePosition::End);
        const std::uint32_t fill = m_engine.filePosition(h, FilePosition::Download) -
                                   m_engine.filePosition(h, FilePosition::Current);
        if (end == kNoFilePosition || std::uint64_t{fill} * 100 >= std::uint64_t{end} * 76) {
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    std::atomic<bool> ended{false};
    std::atomic<int> titlesLate{0};
    const auto started = Clock::now();
    m_engine.setEndSync(h, [&](StreamHandle) { ended = true; });
    m_engine.setMetaSync(h, [&](StreamHandle, const char*) {
        if (Clock::now() - started > 4s) {
            ++titlesLate;
        }
    });
    m_engine.play(h);
    std::this_thread::sleep_for(std::chrono::duration<double>(c.seconds));
    const double freedAt = static_cast<double>(m_output.frames()) / 44100;
    m_engine.free(h);
    std::this_thread::sleep_for(100ms);

    EXPECT_FALSE(ended.load()) << "the stream ended";
    const std::vector<float> out = m_output.samples();
    const sim::SoundReport r = sim::checkSound(out, 44100);
    EXPECT_GE(r.firstSound, 0.0);
    // Still playing when freed (a capped stream may be refilling just then): the stream
    // came back from whatever happened.
    if (std::string(c.target).find("cap=") == std::string::npos) {
        EXPECT_GT(r.lastSound, freedAt - 0.5);
    }
    EXPECT_EQ(r.clicks, 0);
    EXPECT_LE(r.gaps, c.maxGaps) << "longest " << r.longestGap << " s";
    for (const sim::Jump& j : sim::findJumps(out, loop)) {
        EXPECT_TRUE(c.mayLoseAudio && j.frames > 0)
            << j.frames << " frames " << (j.frames < 0 ? "heard twice" : "missing")
            << " at output frame " << j.at;
    }
    if (c.titlesAfter3s) {
        EXPECT_GE(titlesLate.load(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, NetworkTest, ::testing::ValuesIn(kProfiles));

}  // namespace
}  // namespace velora::audio
