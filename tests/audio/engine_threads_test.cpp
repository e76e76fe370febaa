// The engine's threads as the system shows them: each named, each gone with what owns
// it, and none awake while there is nothing for it to do.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine_harness.h"
#include "support/wait.h"

namespace velora::audio {
namespace {

using namespace std::chrono_literals;

struct Task {
    std::string name;
    long switches = 0;  // voluntary context switches: each time it slept and was woken
};

// This process's threads by id, as /proc shows them.
std::map<std::string, Task> tasks() {
    std::map<std::string, Task> out;
    for (const auto& dir : std::filesystem::directory_iterator("/proc/self/task")) {
        Task task;
        std::ifstream comm(dir.path() / "comm");
        std::getline(comm, task.name);
        std::ifstream status(dir.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                task.switches = std::stol(line.substr(line.find(':') + 1));
            }
        }
        out.emplace(dir.path().filename().string(), task);
    }
    return out;
}

int countNamed(const std::map<std::string, Task>& all, const std::string& name) {
    int n = 0;
    for (const auto& [id, task] : all) {
        n += task.name == name ? 1 : 0;
    }
    return n;
}

using EngineThreads = test::EngineFixture<>;

TEST_F(EngineThreads, EachThreadIsNamedAndEndsWithItsOwner) {
    // Each names itself first thing; until then it has its creator's name.
    for (const char* name : {"velora-dispatch", "velora-janitor", "velora-output", "velora-io"}) {
        EXPECT_TRUE(test::waitUntil([&] { return countNamed(tasks(), name) == 1; }, 5s)) << name;
    }

    const StreamHandle h = open("/stream/pop");
    ASSERT_NE(h, kNoStream);
    ASSERT_TRUE(m_engine.play(h));
    // Playing: the stream's decoder and link; its transfer runs on the engine's one I/O
    // thread (the source thread that resolved the address may have ended).
    EXPECT_TRUE(test::waitUntil([] { return countNamed(tasks(), "velora-decoder") == 1; }, 5s));
    EXPECT_EQ(countNamed(tasks(), "velora-link"), 1);
    EXPECT_EQ(countNamed(tasks(), "velora-io"), 1);

    // The janitor joins the stream's threads after free(): none of them is left behind.
    ASSERT_TRUE(m_engine.free(h));
    EXPECT_TRUE(test::waitUntil(
        [] {
            const auto now = tasks();
            return countNamed(now, "velora-decoder") == 0 && countNamed(now, "velora-link") == 0 &&
                   countNamed(now, "velora-source") == 0;
        },
        10s));
    EXPECT_EQ(countNamed(tasks(), "velora-dispatch"), 1);
    EXPECT_EQ(countNamed(tasks(), "velora-io"), 1);
}

TEST_F(EngineThreads, NothingToDoMeansNoWakeUps) {
    const StreamHandle h = open("/stream/pop");
    ASSERT_NE(h, kNoStream);
    ASSERT_TRUE(m_engine.play(h));
    EXPECT_TRUE(test::waitUntil([&] { return m_engine.position(h) > 0; }, 10s));
    ASSERT_TRUE(m_engine.stop(h));
    std::this_thread::sleep_for(500ms);  // the decoder tops its ring up once more

    // Stopped: the decoder has its ring full and nothing is due to the listener. Neither
    // thread may wake to look (the network side keeps reading meanwhile).
    const auto first = tasks();
    std::this_thread::sleep_for(2500ms);
    const auto second = tasks();
    for (const char* name : {"velora-dispatch", "velora-decoder"}) {
        for (const auto& [id, task] : first) {
            if (task.name == name && second.count(id) == 1) {
                EXPECT_EQ(second.at(id).switches, task.switches) << name << " woke while idle";
            }
        }
    }
    EXPECT_EQ(countNamed(second, "velora-decoder"), 1);
    m_engine.free(h);
}

}  // namespace
}  // namespace velora::audio
