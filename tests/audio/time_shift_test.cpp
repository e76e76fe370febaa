// Pausing a live stream and hearing it again from a kept moment, end to end: the
// simulator's sweep (no two moments of its loop sound alike) played through the engine
// with a store, its output followed through the loop for audio lost or heard twice, and
// its numbered titles checked for order.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/base/cushion.h"
#include "audio/engine_harness.h"
#include "sim/sound_check.h"
#include "sim/sweep_loop.h"
#include "support/wait.h"

namespace velora::audio {
namespace {

using namespace std::chrono_literals;

// The numbered titles of the sweep ("Sweep - Part N") as the meta sync tells them.
class Titles {
public:
    void listen(Engine& engine, StreamHandle h) {
        engine.setMetaSync(h, [this](StreamHandle, const char* text) {
            const std::string t = text ? text : "";
            const auto at = t.find("Part ");
            std::lock_guard lock(m_mutex);
            m_parts.push_back(at == std::string::npos ? -1 : std::atoi(t.c_str() + at + 5));
        });
    }
    std::vector<int> parts() const {
        std::lock_guard lock(m_mutex);
        return m_parts;
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_parts.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<int> m_parts;
};

class TimeShiftTest : public test::EngineFixture<::testing::Test> {
protected:
    void SetUp() override {
        test::EngineFixture<::testing::Test>::SetUp();
        m_folder = std::filesystem::path(::testing::TempDir()) /
                   ("velora-timeshift-" + std::to_string(::getpid()));
        m_engine.setTimeShift(m_folder.string(), 7200s);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    StreamHandle start(const std::string& target) {
        const StreamHandle h = m_engine.createMpegStream(m_server.url(target), nullptr);
        if (h != kNoStream) {
            m_titles.listen(m_engine, h);
            waitForStartFill(h, 20s);
            m_engine.play(h);
        }
        return h;
    }
    ShiftStatus status(StreamHandle h) {
        ShiftStatus s;
        EXPECT_TRUE(m_engine.shiftStatus(h, s));
        return s;
    }
    static double seconds(std::chrono::microseconds t) {
        return std::chrono::duration<double>(t).count();
    }

    std::filesystem::path m_folder;
    Titles m_titles;
};

double processCpuSeconds() {
    rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(use.ru_utime) + seconds(use.ru_stime);
}

// Jumps of the output through the sweep's loop.
std::vector<sim::Jump> jumps(const std::vector<float>& out) {
    static const std::vector<float> loop = sim::sweepLoop();
    return sim::findJumps(out, loop);
}

// The level (left channel's rms) of the first and of the last millisecond of sound: a
// fade leaves them near silence, a cut at full level.
struct Edges {
    double first = 1;
    double last = 1;
};
Edges edges(const std::vector<float>& out) {
    constexpr std::size_t kEdge = test::kRate / 1000;
    const std::size_t frames = out.size() / 2;
    std::size_t end = frames;
    while (end > 0 && std::abs(out[2 * (end - 1)]) < 1e-4f && std::abs(out[2 * end - 1]) < 1e-4f) {
        --end;
    }
    const std::size_t first = test::firstSound(out);
    if (first >= end || end < kEdge) {
        return {};
    }
    return {test::rms(out, first, kEdge), test::rms(out, end - kEdge, kEdge)};
}

TEST_F(TimeShiftTest, APauseLosesNothingAndRepeatsNothing) {
    struct Case {
        const char* target;
        double pauseAt;
        double pauseFor;  // seconds; beyond the ring's 16 s the store alone keeps it
        // A server that cannot resend (no burst) loses what it sent while the link was
        // down, as it does to a stream that plays: some audio missing, none twice.
        bool mayLose = false;
    };
    // The others meet an outage while paused: the reconnect or the backlog is spliced
    // into the store as into the sound.
    const Case cases[] = {
        {"/stream/chirp", 3, 20},
        {"/stream/chirp?drop=5", 2, 8},          // dropped, back at once
        {"/stream/chirp?drop=4&away=3", 2, 10},  // away 3 s: the burst still overlaps
        {"/stream/chirp?pause=4:6", 2, 12},      // held silent 6 s, then the backlog
        {"/stream/chirp-noburst?drop=4", 2, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        m_titles.clear();
        const StreamHandle h = start(c.target);
        ASSERT_NE(h, kNoStream);
        // Counted once it plays: the device may have slept since the last case and begun
        // a new file on waking.
        const std::size_t before = m_output.frames();
        std::this_thread::sleep_for(std::chrono::duration<double>(c.pauseAt));
        ASSERT_TRUE(m_engine.pauseShifted(h));
        const ShiftStatus paused = status(h);
        EXPECT_TRUE(paused.available);
        EXPECT_TRUE(paused.paused);
        std::this_thread::sleep_for(std::chrono::duration<double>(c.pauseFor));
        const ShiftStatus later = status(h);
        // The output sleeps through a pause longer than its grace of a few seconds (each
        // case's is), and its file starts afresh when it wakes: what it played up to the
        // pause is read now, and what follows the resume joined to it.
        std::vector<float> out = m_output.samples(before);
        EXPECT_LT(edges(out).last, 0.05) << "a cut at the pause";
        // Heard stands still; received goes on.
        EXPECT_NEAR(seconds(later.position), seconds(paused.position), 0.05);
        EXPECT_NEAR(seconds(later.live) - seconds(paused.live), c.pauseFor, 1.5);
        ASSERT_TRUE(m_engine.resumeShifted(h));
        EXPECT_FALSE(status(h).paused);
        std::this_thread::sleep_for(5s);
        const ShiftStatus resumed = status(h);
        const double behind = seconds(resumed.live) - seconds(resumed.position);
        m_engine.free(h);

        const std::vector<float> after = m_output.samples();
        EXPECT_LT(edges(after).first, 0.05) << "a cut at the resume";
        out.insert(out.end(), after.begin(), after.end());
        EXPECT_EQ(sim::checkSound(out, test::kRate).clicks, 0);
        // Nothing lost or heard twice, to 25 ms: the pause's fade-out is played again under
        // the resume's fade-in (tens of ms, each frame once at full level in all), which
        // the follower may see as one or two small moves back.
        constexpr long long kMost = test::kRate * 25 / 1000;
        long long moved = 0;
        for (const sim::Jump& j : jumps(out)) {
            moved += j.frames;
            EXPECT_LE(c.mayLose ? -j.frames : std::llabs(j.frames), kMost)
                << j.frames << " frames " << (j.frames < 0 ? "heard twice" : "missing")
                << " at output frame " << j.at;
        }
        EXPECT_LE(c.mayLose ? -moved : std::llabs(moved), kMost) << moved << " frames in all";
        // Behind live by the pause, less what a server that cannot resend sent while the
        // link was down: that is never received, so never heard.
        const double lost = static_cast<double>(std::max(moved, 0LL)) / test::kRate;
        EXPECT_GE(behind, c.pauseFor - 0.5 - lost);
        // Every title once, in order, none left out.
        const std::vector<int> parts = m_titles.parts();
        EXPECT_GE(parts.size(), 2u);
        for (std::size_t i = 1; i < parts.size(); ++i) {
            EXPECT_EQ(parts[i], parts[i - 1] + 1) << "title " << i;
        }
    }
}

TEST_F(TimeShiftTest, GoingBackThirtySecondsHearsExactlyThemAgain) {
    const StreamHandle h = start("/stream/chirp");
    ASSERT_NE(h, kNoStream);
    // Gather more than 30 s while paused, go live, then back 30 s.
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(m_engine.pauseShifted(h));
    std::this_thread::sleep_for(33s);
    ASSERT_TRUE(m_engine.resumeShifted(h));
    // Past live is live: the newest moment less the cushion a stream keeps.
    ASSERT_TRUE(m_engine.seekShifted(h, std::chrono::hours(1)));
    std::this_thread::sleep_for(3s);
    const ShiftStatus live = status(h);
    EXPECT_NEAR(seconds(live.live) - seconds(live.position), cushion::kKeepSeconds, 1.0);
    const std::size_t seekFrame = m_output.frames();
    const std::size_t titlesBefore = m_titles.parts().size();
    const int partBefore = m_titles.parts().back();
    ASSERT_GE(seconds(live.position), 30.0);
    ASSERT_TRUE(m_engine.seekShifted(h, live.position - 30s));
    EXPECT_NEAR(seconds(status(h).position), seconds(live.position) - 30, 1.5);
    std::this_thread::sleep_for(4s);
    m_engine.free(h);

    // One jump back at the seek, by 30 s (to 25 ms): the sweep's loop of 8 s shows it as
    // a move within the loop.
    const std::vector<float> out = m_output.samples();
    const std::vector<sim::Jump> found = jumps(out);
    const long long loop = static_cast<long long>(sim::sweepLoop().size());
    const auto back =
        std::min_element(found.begin(), found.end(), [&](const auto& a, const auto& b) {
            return std::llabs(static_cast<long long>(a.at) - static_cast<long long>(seekFrame)) <
                   std::llabs(static_cast<long long>(b.at) - static_cast<long long>(seekFrame));
        });
    ASSERT_NE(back, found.end());
    EXPECT_NEAR(static_cast<double>(back->at), static_cast<double>(seekFrame), test::kRate * 1.5);
    const long long off = ((back->frames + 30LL * test::kRate) % loop + loop) % loop;
    RecordProperty("repeat_error_frames", static_cast<int>(std::min(off, loop - off)));
    EXPECT_LE(std::min(off, loop - off), test::kRate * 25 / 1000)
        << "jumped by " << back->frames << " frames";
    // The title in effect 30 s back is heard at once: seven or eight parts earlier.
    const std::vector<int> parts = m_titles.parts();
    ASSERT_GT(parts.size(), titlesBefore);
    EXPECT_GE(partBefore - parts[titlesBefore], 7);
    EXPECT_LE(partBefore - parts[titlesBefore], 8);
}

TEST_F(TimeShiftTest, ASeekWhilePausedIsTakenAtOnceAndHeardFromItsMomentOnResume) {
    const StreamHandle h = start("/stream/chirp");
    ASSERT_NE(h, kNoStream);
    std::this_thread::sleep_for(8s);
    ASSERT_TRUE(m_engine.pauseShifted(h));
    const ShiftStatus paused = status(h);
    ASSERT_GE(seconds(paused.position), 2.5);
    // The output holds a second and more of what followed the paused moment: none of it
    // may be heard once the seek has been asked for.
    ASSERT_TRUE(m_engine.seekShifted(h, paused.position - 2s));
    // While paused nothing plays the output down: the decoder must take the seek at
    // once and sleep, not go round waiting for room (a core's worth of CPU).
    const double cpuBefore = processCpuSeconds();
    std::this_thread::sleep_for(1s);
    EXPECT_LT(processCpuSeconds() - cpuBefore, 0.1) << "CPU seconds in 1 s paused";
    ASSERT_TRUE(m_engine.resumeShifted(h));
    std::this_thread::sleep_for(3s);
    m_engine.free(h);

    // One jump, at the resume, back by the 2 s asked for and the pause's fade (to 25 ms).
    const std::vector<sim::Jump> found = jumps(m_output.samples());
    ASSERT_EQ(found.size(), 1u);
    const double fade = 0.020;
    EXPECT_NEAR(static_cast<double>(-found[0].frames) / test::kRate, 2.0 + fade, 0.025);
}

TEST_F(TimeShiftTest, AFolderThatCannotHoldTheStoreLeavesAPlainStream) {
    std::filesystem::create_directories(m_folder);
    const auto file = m_folder / "plain";
    std::FILE* f = std::fopen(file.c_str(), "w");
    ASSERT_TRUE(f);
    std::fclose(f);
    m_engine.setTimeShift((file / "below").string(), 7200s);
    const StreamHandle h = start("/stream/chirp");
    ASSERT_NE(h, kNoStream);
    ShiftStatus s;
    EXPECT_FALSE(m_engine.shiftStatus(h, s));
    EXPECT_FALSE(s.available);
    EXPECT_FALSE(m_engine.pauseShifted(h));
    EXPECT_EQ(m_engine.lastError(), Error::NotAvailable);
    EXPECT_FALSE(m_engine.seekShifted(h, 0s));
    // It plays on as any stream without a store.
    const std::size_t before = m_output.frames();
    EXPECT_TRUE(test::waitUntil([&] { return m_output.frames() > before + test::kRate; }, 10s));
    m_engine.free(h);
}

}  // namespace
}  // namespace velora::audio
