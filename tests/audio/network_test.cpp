// The engine on impaired networks, end to end: the simulator's sweep mount under each
// impairment profile, played through SDL's disk driver, and the sound that came out
// checked for gaps, clicks and continuity (a repeated or a missing stretch of the sweep
// shows as a jump in where the audio is in its loop), and the titles heard checked for
// their order (the sweep's titles are numbered: none may come twice or step back).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "audio/decode/decoder.h"
#include "audio/decode/primed_decoder.h"
#include "audio/engine/engine.h"
#include "audio/engine_harness.h"
#include "audio/output/output.h"
#include "sim/audio_mounts.h"
#include "sim/sound_check.h"
#include "sim/sweep_loop.h"

namespace velora::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The device period while only live streams play (every profile below is live), in
// seconds, and how much faster than real time SDL's disk driver writes them: it sleeps a
// whole number of milliseconds per period.
const double kLivePeriod = Output::kLivePeriodFrames / 44100.0;
const double kDiskSpeed = kLivePeriod / (std::floor(kLivePeriod * 1000) / 1000);

TEST(PrimedDecoder, AJoinMidStreamStartsAtFullSound) {
    // A decoder started mid-stream, wherever the join lands: its first frames lack what
    // they refer back to and come out faint or silent, a dropout right after the cut.
    struct Loudness final : PcmSink {
        void onPcm(const float* s, std::size_t frames, int, int channels) override {
            for (std::size_t i = 0; i < frames; ++i) {
                const float v = std::abs(s[i * static_cast<std::size_t>(channels)]);
                if (blocks.empty() || counted == 441) {  // 10 ms blocks
                    blocks.push_back(0);
                    counted = 0;
                }
                blocks.back() = std::max(blocks.back(), v);
                ++counted;
            }
        }
        std::vector<float> blocks;
        int counted = 0;
    };
    const sim::AudioFixture f = sim::chirpMp3();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(f.bytes.data());
    int faintStarts = 0;
    for (std::size_t start = 1000; start < f.bytes.size() - 20000; start += 997) {
        Loudness plain;
        makeMpegDecoder()->decode(std::span(bytes + start, 20000), plain);
        faintStarts += !plain.blocks.empty() && plain.blocks.front() < 0.25f;
        Loudness primed;
        primedAfterJoin(makeMpegDecoder())->decode(std::span(bytes + start, 20000), primed);
        ASSERT_GT(primed.blocks.size(), 10u);
        for (std::size_t b = 0; b + 1 < primed.blocks.size(); ++b) {
            // The sweep is a 0.5 sine throughout.
            ASSERT_GT(primed.blocks[b], 0.25f) << "start " << start << ", block " << b;
        }
    }
    EXPECT_GT(faintStarts, 0);  // the fault is there to be primed away
}

struct Profile {
    const char* name;       // the test's name
    const char* target;     // the mount and its impairment
    double seconds;         // of playing
    int maxGaps;            // silences the profile may cause (all faded)
    bool mayLoseAudio;      // audio the server never resent may be missing (never repeated)
    bool titlesAfter3s;     // titles keep arriving after the drop at 3 s
    double longestGap = 0;  // seconds the longest silence may last (0: any)
    int newStreams = 0;     // joins with a stream that does not continue the old one
};

const Profile kProfiles[] = {
    {"None", "/stream/chirp", 6, 0, false, false},
    // Dropped at 3 s, the server back at once: the burst overlaps, the splice is seamless,
    // the titles go on.
    {"DropBackAtOnce", "/stream/chirp?drop=3", 9, 0, false, true},
    // Away for 2 s: the 4 s cushion bridges it, then the burst still overlaps.
    {"DropAway2s", "/stream/chirp?drop=3&away=2", 9, 0, false, false},
    // Nothing for 6 s, then the backlog: one faded silence, nothing lost.
    {"Pause6s", "/stream/chirp?pause=3:6", 13, 1, false, false},
    // The connection held silent for 20 s (new ones too): the held one brings the backlog
    // when the server returns, so nothing is lost, and the silence is the outage less the
    // cushion. Counted in the output's frames, which come in whole device periods (the
    // output resumes at the start of the next one) and which SDL's disk driver writes a
    // period per whole-millisecond sleep, a little faster than real time (kDiskSpeed). So
    // the bound: the outage and the simulator's 10 ms look at the hold at that pace, less
    // the 4.0 s kept (the 4.1 s burst less what the output ran ahead), plus a period.
    {"HeldSilent20s", "/stream/chirp?pause=3:20", 30, 1, false, false,
     (20 + 0.01) * kDiskSpeed - 4.0 + kLivePeriod},
    // 80 % of the bit rate: a faded rebuffer, nothing lost or repeated.
    {"Cap80Percent", "/stream/chirp?cap=0.8", 14, 2, false, false},
    // 80 % for long: every stop short enough to bear, however many there are.
    {"Cap80PercentLong", "/stream/chirp?cap=0.8", 45, 8, false, false, 4.0},
    // A server without a burst cannot resend: the join dips, a little audio is lost.
    {"DropWithoutBurst", "/stream/chirp-noburst?drop=3", 8, 1, true, false},
    // The server restarted (down 2.5 s, inside the 4 s cushion) with a fresh stream: one cut to
    // the new stream, no dropout after it.
    {"ServerRestarted", "/stream/chirp?restart=3:2.5", 14, 0, false, false, 0, 1},
    // Down 5 s, longer than the cushion, refusing meanwhile: the stream waits for it, and
    // starts again as soon as a start would (one silence, the outage less the cushion,
    // the burst check and the start size).
    {"ServerRestartedPastTheCushion", "/stream/chirp?restart=3:5", 14, 1, false, false,
     5 - 4.1 + 1.5, 1},
    // A thin start (no burst, a little more than the bit rate): no stop, nothing lost.
    {"ThinStart", "/stream/chirp-noburst?cap=1.1", 12, 0, false, false},
    // The title changes 1.1 s before the connection drops: the burst repeats the old title
    // before the splice, which must not be heard again.
    {"TitleChangeBeforeDrop", "/stream/chirp?drop=5", 12, 0, false, false},
    // The sweep over HLS (four segments a loop, 2 s each), unimpaired.
    {"Hls", "/hls/chirp/media.m3u8", 10, 0, false, false},
    // The segment transfer under way at 3 s is cut, and the server is away for 1.5 s
    // after: the segment is tried again until it comes, inside the cushion.
    {"HlsSegmentRetried", "/hls/chirp/media.m3u8?drop=3&away=1.5", 12, 0, false, false},
    // Playlist and segment requests hang for 6 s: at most one faded silence, and nothing
    // lost, as the playlist still lists what was made meanwhile.
    {"HlsPause6s", "/hls/chirp/media.m3u8?pause=3:6", 16, 1, false, false},
    // The server away for 8 s (playlist and segments closed unanswered): the source gives
    // up, a reconnect goes on at the next segment with the stream's last bytes before it,
    // and is spliced: one faded silence, nothing lost (the list still holds what was made
    // meanwhile), nothing twice, no new stream.
    {"HlsServerAway8s", "/hls/chirp/media.m3u8?restart=3:8", 18, 1, false, false},
    // Segments at 80 % of their bit rate: every stop short enough to bear. Audio comes a
    // whole segment at a time, so a stop may outlast the stream's 4 s by the rest of a
    // segment's transfer (4.03 s seen on a loaded machine).
    {"HlsCap80Percent", "/hls/chirp/media.m3u8?cap=0.8", 30, 6, false, false, 4.5},
};

// What CTest names the test after.
void PrintTo(const Profile& p, std::ostream* os) {
    *os << p.name;
}

// One profile per test, each with its own server, engine and output file, so the
// profiles run side by side and each stays well inside the time limit (they play in real
// time).
using NetworkTest = test::EngineFixture<::testing::TestWithParam<Profile>>;

TEST_P(NetworkTest, PlaysWithoutClicksRepeatsOrLosses) {
    const Profile& c = GetParam();
    const std::vector<float> loop = sim::sweepLoop();
    const StreamHandle h = m_engine.createMpegStream(m_server.url(c.target), nullptr);
    ASSERT_NE(h, kNoStream) << static_cast<int>(m_engine.lastError());
    waitForStartFill(h, 20s);
    std::atomic<bool> ended{false};
    std::atomic<int> titlesLate{0};
    std::mutex titlesMutex;
    std::vector<std::string> titles;
    const auto started = Clock::now();
    m_engine.setEndSync(h, [&](StreamHandle) { ended = true; });
    m_engine.setMetaSync(h, [&](StreamHandle, const char* text) {
        if (Clock::now() - started > 4s) {
            ++titlesLate;
        }
        std::lock_guard lock(titlesMutex);
        titles.emplace_back(text ? text : "");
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
    if (c.longestGap > 0) {
        EXPECT_LE(r.longestGap, c.longestGap);
    }
    int newStreams = c.newStreams;
    for (const sim::Jump& j : sim::findJumps(out, loop)) {
        if (newStreams > 0) {
            --newStreams;  // where the fresh stream begins, anywhere in the loop
            continue;
        }
        EXPECT_TRUE(c.mayLoseAudio && j.frames > 0)
            << j.frames << " frames " << (j.frames < 0 ? "heard twice" : "missing")
            << " at output frame " << j.at;
    }
    if (c.titlesAfter3s) {
        EXPECT_GE(titlesLate.load(), 1);
    }
    // "StreamTitle='Sweep - Part N';...": each N once, in order; where nothing may be
    // lost, none left out either (the sweep's loop cannot show a whole pass missing).
    const bool continuous = !c.mayLoseAudio && c.newStreams == 0;
    std::lock_guard lock(titlesMutex);
    int previous = 0;
    for (const std::string& text : titles) {
        const auto at = text.find("Part ");
        ASSERT_NE(at, std::string::npos) << text;
        const int part = std::atoi(text.c_str() + at + 5);
        EXPECT_GT(part, previous) << "title " << part << " heard after " << previous;
        if (continuous && previous > 0) {
            EXPECT_EQ(part, previous + 1)
                << "titles between " << previous << " and " << part << " were never heard";
        }
        previous = part;
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, NetworkTest, ::testing::ValuesIn(kProfiles));

}  // namespace
}  // namespace velora::audio
