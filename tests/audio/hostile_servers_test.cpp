// Broken and hostile servers (sim/hostile_mounts.h), each played as a station run plays
// it: the listener either hears the stream or the stream ends with its error within the
// link's bound. Never silence while the handle says playing. The rows play at once, side
// by side in one engine, so the whole table takes as long as its slowest bound.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/engine.h"
#include "audio/engine_harness.h"
#include "audio/net/stream_link.h"

namespace velora::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Outcome {
    Plays,  // opens, sounds by firstSoundBy and keeps sounding (at most 2 s short of it)
    Ends,   // sounds first, then ends within the link's bound after its sound stops
};

struct Row {
    const char* path;
    Outcome outcome;
    double firstSoundBy = 3;  // seconds after the row started
    // Plays: requests of the mount, the first included (none = not counted).
    std::optional<std::size_t> connections = std::nullopt;
    double endsBy = 0;  // Ends: seconds after the sound stopped (0: the link's give-up)
};

// What one row did, sampled from the test's thread.
struct Watched {
    StreamHandle handle = kNoStream;
    std::atomic<bool> opened{false};
    std::atomic<bool> done{false};  // the creation returned
    std::atomic<bool> ended{false};
    Clock::time_point started;
    std::optional<double> firstSound;
    std::optional<double> endedAt;
    double lastAdvance = 0;  // when its position last moved
    double heard = 0;        // seconds during which its position moved
    std::uint64_t lastPosition = 0;
};

class HostileServers : public test::EngineFixture<> {
protected:
    std::size_t requestsFor(const std::string& path, const std::string& query) const {
        const auto requests = m_server.requests();
        return static_cast<std::size_t>(std::count_if(
            requests.begin(), requests.end(),
            [&](const sim::HttpRequest& r) { return r.path == path && r.query == query; }));
    }
};

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

TEST_F(HostileServers, EveryRowSoundsOrEndsWithinItsBound) {
    const double giveUp = std::chrono::duration<double>(StreamLink::kGiveUp).count();
    const Row rows[] = {
        // No progress counts as none, however it comes: a trickle, a splice of nothing new.
        {"/hostile/trickle", Outcome::Ends},
        {"/hostile/frozen", Outcome::Ends},
        // Back in another codec: Ogg with headers plays on, Ogg without them ends the
        // stream once the cushion has played (it is never decoded as MPEG).
        {"/hostile/mp3-then-ogg", Outcome::Plays},
        {"/hostile/mp3-then-headless-ogg", Outcome::Ends, 3, std::nullopt, 8},
        // A declared rate seeds nothing it could break: the start, the cushion, the
        // watchdog all follow the stream.
        {"/hostile/icy-br?value=2000000", Outcome::Plays, 3, 1},
        {"/hostile/icy-br?value=5000000", Outcome::Plays, 3, 1},
        {"/hostile/icy-br?value=-2147483648", Outcome::Plays, 3, 1},
        {"/hostile/icy-br?value=9223372036854775807", Outcome::Plays, 3, 1},
        // A restarted source answers a new listener at once and sends its first bytes
        // 2.5 s later: that listener is waited for, not joined by another one the server
        // would hold and serve just the same.
        {"/stream/chirp?restart=3:0&prepare=2.5", Outcome::Plays, 3, 2},
        // The same server holds the answer 0.8 s too: it closed the lost connection
        // itself, so it is up, and the try it has not answered yet is waited for.
        {"/stream/chirp?restart=3:0&holdhead=0.8&prepare=1", Outcome::Plays, 3, 2},
        // Playlists and what is sent as one.
        {"/hostile/as-m3u", Outcome::Plays},
        {"/hostile/as-pls", Outcome::Plays},
        {"/hostile/bom.m3u", Outcome::Plays},
        {"/hostile/silent-mirrors.pls", Outcome::Plays, 10},
        {"/hostile/refused-99.m3u", Outcome::Plays, 4},
    };
    constexpr std::size_t kRows = std::size(rows);
    std::vector<Watched> watched(kRows);
    std::vector<std::thread> openers;
    for (std::size_t i = 0; i < kRows; ++i) {
        openers.emplace_back([&, i] {
            Watched& w = watched[i];
            w.started = Clock::now();
            const StreamHandle h = m_engine.createMpegStream(m_server.url(rows[i].path), nullptr);
            if (h != kNoStream) {
                m_engine.setEndSync(h, [&w](StreamHandle) { w.ended = true; });
                m_engine.play(h);
                w.handle = h;
                w.opened = true;
            }
            w.done = true;
        });
    }

    // Sampled until every row has shown its outcome or the longest bound has passed.
    const auto deadline = Clock::now() + StreamLink::kGiveUp + 40s;
    constexpr double kPlaysFor = 20;  // seconds a Plays row is watched
    for (bool settled = false; !settled && Clock::now() < deadline;) {
        std::this_thread::sleep_for(100ms);
        settled = true;
        for (std::size_t i = 0; i < kRows; ++i) {
            Watched& w = watched[i];
            if (!w.done) {
                settled = false;
                continue;
            }
            if (!w.opened) {
                continue;
            }
            const double t = since(w.started);
            const std::uint64_t position = m_engine.position(w.handle);
            if (position > w.lastPosition) {
                w.firstSound = w.firstSound.value_or(t);
                w.heard += 0.1;
                w.lastAdvance = t;
                w.lastPosition = position;
            }
            if (w.ended && !w.endedAt) {
                w.endedAt = t;
            }
            settled = settled && (rows[i].outcome == Outcome::Plays ? t >= kPlaysFor : !!w.endedAt);
        }
    }
    for (std::thread& t : openers) {
        t.join();
    }

    for (std::size_t i = 0; i < kRows; ++i) {
        const Row& row = rows[i];
        const Watched& w = watched[i];
        SCOPED_TRACE(row.path);
        ASSERT_TRUE(w.opened) << "error " << static_cast<int>(m_engine.lastError());
        ASSERT_TRUE(w.firstSound) << "never a sound";
        EXPECT_LE(*w.firstSound, row.firstSoundBy);
        if (row.outcome == Outcome::Plays) {
            EXPECT_FALSE(w.endedAt) << "ended at " << w.endedAt.value_or(0);
            EXPECT_GE(w.heard, kPlaysFor - *w.firstSound - 2) << "silent while playing";
            if (row.connections) {
                const std::string path(row.path);
                const std::size_t q = path.find('?');
                EXPECT_EQ(requestsFor(path.substr(0, q), path.substr(q + 1)), *row.connections);
            }
        } else {
            ASSERT_TRUE(w.endedAt) << "sounded until " << w.lastAdvance << " s, never ended";
            EXPECT_LE(*w.endedAt - w.lastAdvance, (row.endsBy > 0 ? row.endsBy : giveUp) + 5)
                << "sounded until " << w.lastAdvance << " s";
        }
        m_engine.free(w.handle);
    }
}

}  // namespace
}  // namespace velora::audio
