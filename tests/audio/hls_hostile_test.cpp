// HLS servers that go wrong (sim/hls_hostile_mounts.h), played end to end through SDL's
// disk driver: each either plays on without a gap or ends, and none is asked for anything
// more often than its playlist allows (a playlist at most once per half target duration,
// each segment once).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/engine.h"
#include "audio/engine_harness.h"
#include "support/wait.h"

namespace velora::audio {
namespace {

using test::firstSound;
using test::frequency;
using test::kRate;
using test::rms;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kToneHz = 549.9;
constexpr double kTargetSeconds = 3;  // of every list below

class HlsHostileTest : public test::EngineFixture<> {
protected:
    // Requests per path since the server started.
    std::map<std::string, int> requests() const {
        std::map<std::string, int> n;
        for (const sim::HttpRequest& r : m_server.requests()) {
            ++n[r.path];
        }
        return n;
    }

    struct Played {
        std::vector<float> out;
        bool ended = false;
        double seconds = 0;  // from the stream's creation to the end of playing it
    };
    // Plays `path` until `sound` seconds have come out after its first sound, or until it
    // ends, or `most` has passed. Playlist addresses keep their query; the requests() map
    // is by path.
    Played play(const std::string& path, double sound, std::chrono::seconds most) {
        Played p;
        const auto started = Clock::now();
        const std::size_t before = m_output.frames();
        const StreamHandle h = m_engine.createAacStream(m_server.url(path), nullptr);
        EXPECT_NE(h, kNoStream) << static_cast<int>(m_engine.lastError());
        if (h == kNoStream) {
            return p;
        }
        std::atomic<bool> ended{false};
        m_engine.setEndSync(h, [&](StreamHandle) { ended = true; });
        m_engine.play(h);
        test::waitUntil(
            [&] {
                p.out = m_output.samples(before);
                return ended || p.out.size() / 2 >=
                                    firstSound(p.out) + static_cast<std::size_t>(sound * kRate);
            },
            std::chrono::duration_cast<std::chrono::milliseconds>(started + most - Clock::now()),
            50ms);
        m_engine.free(h);
        p.ended = ended;
        p.seconds = std::chrono::duration<double>(Clock::now() - started).count();
        return p;
    }
};

// The longest stretch (seconds) quieter than a tenth of the tone between `from` and the
// last sound.
double longestGap(const std::vector<float>& out, std::size_t from) {
    constexpr std::size_t kWindow = kRate / 50;
    std::size_t last = out.size() / 2;
    while (last > from && rms(out, last - kWindow, kWindow) < 0.02) {
        last -= kWindow;
    }
    std::size_t gap = 0;
    std::size_t run = 0;
    for (std::size_t at = from; at + kWindow <= last; at += kWindow) {
        run = rms(out, at, kWindow) < 0.02 ? run + kWindow : 0;
        gap = std::max(gap, run);
    }
    return static_cast<double>(gap) / kRate;
}

TEST_F(HlsHostileTest, EachServerFaultPlaysOnWithoutAGapAndAsksNoMoreThanAllowed) {
    struct Case {
        const char* path;
        double firstSoundWithin;  // seconds after the stream is made
        const char* neverAsked;   // a path a wrong start would ask for, or null
    };
    const Case cases[] = {
        // 1,500 segments listed: the start is three target durations from the live end,
        // not the oldest segment.
        {"/hlsx/window.m3u8", 2, "/hlsx/aac/seg-0.ts"},
        // The numbering passes 2^64 - 1 two segments in: nothing is played twice.
        {"/hlsx/wrap.m3u8", 2, nullptr},
        // The first variant answers 404: the other one plays.
        {"/hlsx/fallback.m3u8", 4, nullptr},
        // The PMT says MPEG audio: the frames are AAC, and AAC is what plays.
        {"/hlsx/pmt-mpeg.m3u8", 2, nullptr},
        // Declared or implied rates far beyond the real 96 kbit/s only seed a first guess.
        {"/hlsx/bandwidth-5000000.m3u8", 2, nullptr},
        {"/hlsx/bandwidth-2500000000.m3u8", 2, nullptr},
        {"/hlsx/bandwidth-9223372036854775807.m3u8", 2, nullptr},
        {"/hlsx/extinf-0.000001.m3u8", 2, "/hlsx/aac/seg-0.ts"},
        {"/hlsx/extinf-nan.m3u8", 2, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const auto before = requests();
        // Long enough to go past the four segments the start takes, into new ones.
        const Played p = play(c.path, 10, 30s);
        const std::size_t start = firstSound(p.out);
        ASSERT_GE(p.out.size() / 2, start + 10 * kRate) << "too little sound";
        EXPECT_LT(static_cast<double>(start) / kRate, c.firstSoundWithin);
        EXPECT_NEAR(frequency(p.out, start + kRate / 2, kRate / 2), kToneHz, 8.0);
        EXPECT_LT(longestGap(p.out, start), 0.1);
        EXPECT_FALSE(p.ended);

        int playlists = 0;
        for (const auto& [path, n] : requests()) {
            const int made = n - (before.count(path) ? before.at(path) : 0);
            if (path.ends_with(".m3u8")) {
                playlists += made;
            } else if (made > 0) {
                EXPECT_EQ(made, 1) << path << " asked for again";
            }
        }
        // One per half target duration at most, and the master's and a failing variant's.
        EXPECT_LE(playlists, p.seconds / (kTargetSeconds / 2) + 5);
        if (c.neverAsked) {
            EXPECT_EQ(requests().count(c.neverAsked), 0u) << c.neverAsked;
        }
    }
}

TEST_F(HlsHostileTest, AnEndedListPlaysOnceAndEnds) {
    const Played p = play("/hlsx/ended.m3u8", 60, 30s);
    EXPECT_TRUE(p.ended);
    const std::size_t start = firstSound(p.out);
    // Four segments of 3 s, each heard once, then the end: no request after it.
    const std::size_t last = p.out.size() / 2;
    EXPECT_NEAR(static_cast<double>(last - start) / kRate, 12.0, 0.6);
    EXPECT_LT(longestGap(p.out, start), 0.1);
    const auto asked = requests();
    EXPECT_EQ(asked.at("/hlsx/ended.m3u8"), 1);
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(asked.at("/hlsx/aac/seg-" + std::to_string(n) + ".ts"), 1) << n;
    }
}

TEST_F(HlsHostileTest, AListThatStopsGrowingEndsWithinTheLinksBoundAskingAtItsRate) {
    // Four segments (12 s), then the same list for ever: the sound stops, the list is asked
    // for once per half target duration, no reconnect brings the same audio again, and the
    // stream ends once the link gives up (a minute after the cushion ran out).
    const Played p = play("/hlsx/stalled.m3u8", 1000, 100s);
    EXPECT_TRUE(p.ended);
    const std::size_t start = firstSound(p.out);
    std::size_t heard = 0;
    for (std::size_t at = start; at + kRate / 50 <= p.out.size() / 2; at += kRate / 50) {
        heard += rms(p.out, at, kRate / 50) >= 0.02 ? kRate / 50 : 0;
    }
    EXPECT_LT(static_cast<double>(heard) / kRate, 12.5) << "audio heard twice";
    const auto asked = requests();
    EXPECT_LE(asked.at("/hlsx/stalled.m3u8"), p.seconds / (kTargetSeconds / 2) + 2);
    for (int n = 0; n < 4; ++n) {
        const auto segment = asked.find("/hlsx/aac/seg-" + std::to_string(n) + ".ts");
        EXPECT_LE(segment == asked.end() ? 0 : segment->second, 1) << n;
    }
}

TEST_F(HlsHostileTest, AServerThatGoesAwayIsAskedAtThePlaylistsPaceAndTheMasterOnce) {
    // From 4 s on the variants and their segments are closed unanswered for half a minute:
    // every reconnect goes on with the variant it had, so the master is never asked again,
    // and the failing playlist is asked for no faster than once per half target duration.
    const Played p = play("/hls/master.m3u8?restart=4:30", 1000, 25s);
    const auto asked = requests();
    EXPECT_EQ(asked.at("/hls/master.m3u8"), 1);
    int playlists = 0;
    for (const auto& [path, n] : asked) {
        playlists += path.ends_with("/media.m3u8") ? n : 0;
    }
    EXPECT_LE(playlists, p.seconds / (kTargetSeconds / 2) + 3);
}

}  // namespace
}  // namespace velora::audio
