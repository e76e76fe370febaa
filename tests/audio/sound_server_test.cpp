// The engine against a real sound server: a private PulseAudio (its own runtime folder,
// a null sink, no autospawn) that the test starts, stops and starts again under a
// playing stream from the simulator. Plays in real time.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/engine.h"
#include "sim/audio_mounts.h"
#include "support/wait.h"

extern char** environ;

// The leak checker of the asan build: SDL's PulseAudio output and the PulseAudio client
// library keep a few hundred bytes of a connection the server dropped; ours are checked.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libpulse.so\nleak:libSDL2-2.0.so\n";
}

namespace velora::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs a shell command and returns what it printed.
std::string capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 4096> buffer{};
        while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
            out += buffer.data();
        }
        ::pclose(pipe);
    }
    return out;
}

// A PulseAudio server of the test's own: the engine's client library finds it through
// the environment set here, and never starts one by itself.
class PrivateSoundServer {
public:
    PrivateSoundServer()
        : m_dir(std::filesystem::temp_directory_path() /
                ("velora-pulse-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(m_dir);
        std::ofstream(m_dir / "default.pa") << "load-module module-null-sink sink_name=velora\n"
                                               "load-module module-native-protocol-unix\n"
                                               "set-default-sink velora\n";
        std::ofstream(m_dir / "client.conf") << "autospawn = no\n";
        ::setenv("XDG_RUNTIME_DIR", m_dir.c_str(), 1);
        ::setenv("PULSE_RUNTIME_PATH", (m_dir / "pulse").c_str(), 1);
        ::setenv("PULSE_CLIENTCONFIG", (m_dir / "client.conf").c_str(), 1);
        ::setenv("HOME", m_dir.c_str(), 1);  // the cookie
    }
    ~PrivateSoundServer() {
        stop();
        std::filesystem::remove_all(m_dir);
    }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    static bool installed() { return std::system("command -v pulseaudio >/dev/null") == 0; }

    // Starts the server and waits until it answers.
    bool start() {
        const std::string script = (m_dir / "default.pa").string();
        const std::string log = "--log-target=file:" + (m_dir / "pulse.log").string();
        // As root the server warns but runs; --disallow-exit keeps a client from ending it.
        std::vector<std::string> args = {"pulseaudio",
                                         "-n",
                                         "-F",
                                         script,
                                         "--daemonize=no",
                                         "--exit-idle-time=-1",
                                         "--use-pid-file=no",
                                         "--disallow-exit",
                                         "--disallow-module-loading",
                                         log};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawnp(&m_pid, "pulseaudio", nullptr, nullptr, argv.data(), environ) != 0) {
            m_pid = 0;
            return false;
        }
        return test::waitUntil([] { return std::system("pactl info >/dev/null 2>&1") == 0; }, 20s,
                               20ms);
    }
    void stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = 0;
        }
    }

private:
    std::filesystem::path m_dir;
    pid_t m_pid = 0;
};

// The engine's streams at the server: one "Corked: no/yes" per stream that carries the
// music role.
std::vector<std::string> musicStreams() {
    std::vector<std::string> corked;
    std::string current;
    const std::string listing = capture("pactl list sink-inputs 2>/dev/null");
    std::size_t at = 0;
    while (at < listing.size()) {
        const std::size_t end = listing.find('\n', at);
        const std::string line = listing.substr(at, end - at);
        at = end == std::string::npos ? listing.size() : end + 1;
        if (line.find("Corked:") != std::string::npos) {
            current = line.substr(line.find("Corked:") + 8);
        } else if (line.find("media.role = \"music\"") != std::string::npos) {
            corked.push_back(current);
        }
    }
    return corked;
}

TEST(SoundServer, TheSoundComesBackWhenTheServerDoesAndTheOutputSleepsWhileNothingPlays) {
    if (!PrivateSoundServer::installed()) {
        GTEST_SKIP() << "pulseaudio is not installed (scripts/packages.txt)";
    }
    PrivateSoundServer server;
    ASSERT_TRUE(server.start()) << "the private sound server did not start";
    ::setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    sim::Server sim;
    sim::addAudioMounts(sim);
    {
        nameApplication("velora-sound-server-test", "audio-x-generic");
        Engine engine;
        ASSERT_TRUE(engine.init()) << static_cast<int>(engine.lastError());
        // Nothing plays yet: the device opened to show it works goes to sleep.
        EXPECT_TRUE(test::waitUntil([] { return musicStreams().empty(); }, 10s, 20ms));

        const StreamHandle h = engine.createMpegStream(sim.url("/stream/pop"), nullptr);
        ASSERT_NE(h, kNoStream) << static_cast<int>(engine.lastError());
        std::atomic<bool> ended{false};
        engine.setEndSync(h, [&](StreamHandle) { ended = true; });
        engine.play(h);
        const auto playing = [&] {
            const auto streams = musicStreams();
            return streams.size() == 1 && streams.front() == "no";
        };
        // Frames the device has taken: they move only while a callback runs.
        const auto advancing = [&] {
            const std::uint64_t at = engine.position(h);
            return test::waitUntil([&] { return engine.position(h) > at; }, 3s, 20ms);
        };
        ASSERT_TRUE(test::waitUntil(playing, 10s, 20ms))
            << "no uncorked stream with the music role";
        ASSERT_TRUE(advancing());

        // The server goes away under the playing stream and comes back.
        server.stop();
        std::this_thread::sleep_for(1s);  // the outage itself, not a wait for a condition
        const std::uint64_t cushion = engine.filePosition(h, FilePosition::Download) -
                                      engine.filePosition(h, FilePosition::Current);
        ASSERT_TRUE(server.start());
        const auto back = Clock::now();
        EXPECT_TRUE(test::waitUntil(playing, 20s, 20ms))
            << "no stream at the server after its return";
        EXPECT_TRUE(advancing()) << "the device takes no audio after the server's return";
        std::printf("sound again %.2f s after the server's return (cushion %llu bytes)\n",
                    std::chrono::duration<double>(Clock::now() - back).count(),
                    static_cast<unsigned long long>(cushion));
        EXPECT_GT(cushion, 0u);
        EXPECT_FALSE(ended.load()) << "the stream ended instead of waiting for the device";

        // Stopped: the device sleeps (no stream at the server); played: it wakes.
        engine.stop(h);
        EXPECT_TRUE(test::waitUntil([] { return musicStreams().empty(); }, 10s, 20ms));
        engine.play(h);
        EXPECT_TRUE(test::waitUntil(playing, 10s, 20ms));
        EXPECT_TRUE(advancing());
        engine.free(h);
        EXPECT_TRUE(test::waitUntil([] { return musicStreams().empty(); }, 10s, 20ms));
    }
}

}  // namespace
}  // namespace velora::audio
