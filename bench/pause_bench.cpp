// What a paused live stream costs: the engine plays `url` with a time-shift store, pauses
// it, and reads /proc/self while paused: resident memory when the pause begins and when
// it ends, and the wake-ups (voluntary context switches) of each thread over the pause,
// from a few seconds in (once the sound device has gone to sleep) to its end. Then it
// resumes and tells how far behind live the listener is.
//
// Usage: pause-bench URL FOLDER [play-seconds] [pause-seconds]   (defaults 10 and 60;
// SDL_AUDIODRIVER=dummy unless set)

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "audio/engine/engine.h"

namespace {

using namespace std::chrono_literals;

double rssMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atof(line.c_str() + 6) / 1024;
        }
    }
    return 0;
}

// Voluntary context switches of each thread, by "name/tid".
std::map<std::string, long> switches() {
    std::map<std::string, long> found;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) {
        return found;
    }
    while (dirent* entry = readdir(dir)) {
        const std::string tid = entry->d_name;
        if (tid == "." || tid == "..") {
            continue;
        }
        std::ifstream comm("/proc/self/task/" + tid + "/comm");
        std::string name;
        std::getline(comm, name);
        std::ifstream status("/proc/self/task/" + tid + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                found[name + "/" + tid] = std::atol(line.c_str() + 24);
            }
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s URL FOLDER [play-seconds] [pause-seconds]\n", argv[0]);
        return 2;
    }
    const std::string url = argv[1];
    const auto play = std::chrono::seconds(argc > 3 ? std::atoi(argv[3]) : 10);
    const auto pause = std::chrono::seconds(argc > 4 ? std::atoi(argv[4]) : 60);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    velora::audio::Engine engine;
    if (!engine.init()) {
        std::fprintf(stderr, "no sound device\n");
        return 1;
    }
    engine.setTimeShift(argv[2], std::chrono::hours(2));
    const auto h = engine.createMpegStream(url, nullptr);
    if (h == velora::audio::kNoStream) {
        std::fprintf(stderr, "cannot open %s: error %d\n", url.c_str(),
                     static_cast<int>(engine.lastError()));
        return 1;
    }
    engine.play(h);
    std::this_thread::sleep_for(play);
    const double rssBefore = rssMb();
    if (!engine.pauseShifted(h)) {
        std::fprintf(stderr, "the stream keeps no store\n");
        return 1;
    }
    // The ring fills and the device goes to sleep in the first seconds.
    const auto settle = std::min<std::chrono::seconds>(5s, pause / 2);
    std::this_thread::sleep_for(settle);
    const double rssSettled = rssMb();
    const auto from = switches();
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(pause - settle);
    const auto to = switches();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double rssAfter = rssMb();
    engine.resumeShifted(h);
    std::this_thread::sleep_for(2s);
    velora::audio::ShiftStatus status;
    engine.shiftStatus(h, status);
    engine.free(h);

    std::printf("rss_mb before_pause=%.1f settled=%.1f end_of_pause=%.1f\n", rssBefore, rssSettled,
                rssAfter);
    double total = 0;
    std::printf("wakeups_per_s over %.1f s of pause:", seconds);
    for (const auto& [thread, count] : to) {
        const auto was = from.find(thread);
        const double rate =
            static_cast<double>(count - (was == from.end() ? 0 : was->second)) / seconds;
        total += rate;
        std::printf(" %s=%.2f", thread.substr(0, thread.find('/')).c_str(), rate);
    }
    std::printf(" total=%.2f\n", total);
    std::printf("behind_live_s=%.2f after resuming\n",
                std::chrono::duration<double>(status.live - status.position).count());
    return 0;
}
