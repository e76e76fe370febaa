// velora-play: plays one stream URL through the audio engine, the way a station run does,
// and prints what the engine reports: connection texts, buffer fill, ICY tags, metadata
// changes when they are heard, and the end of the stream.
//
// Usage: velora-play URL [--seconds N] [--agent TEXT] [--threshold PERCENT]
//                        [--store FOLDER [--pause AT,FOR]... [--back AT,SECONDS]...]
// With --store a live MP3 or AAC stream keeps a time-shift store in FOLDER; --pause
// pauses it AT seconds after the start for FOR seconds, --back goes SECONDS back from
// the moment heard AT seconds after the start. Each step prints the moment heard and
// the newest received.
// The sound device follows SDL's environment (SDL_AUDIODRIVER=dummy plays silently).

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/engine.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace audio = velora::audio;

const Clock::time_point g_start = Clock::now();

double elapsed() {
    return std::chrono::duration<double>(Clock::now() - g_start).count();
}

// Prints a NUL-separated block that ends in an empty text.
void printTexts(const char* title, const char* block) {
    std::printf("%s:\n", title);
    for (const char* p = block; p != nullptr && *p != '\0'; p += std::strlen(p) + 1) {
        std::printf("  %s\n", p);
    }
}

// A metadata text as it reads: a title of the stream's own data without its mark, an ICY
// text as it came.
const char* readable(const char* text) {
    return text[0] == audio::kTitleTextMark ? text + 1 : text;
}

const char* formatName(audio::StreamFormat format) {
    switch (format) {
        case audio::StreamFormat::Aac:
            return "AAC";
        case audio::StreamFormat::Mpeg:
            return "MPEG";
        case audio::StreamFormat::Ogg:
            return "Ogg";
    }
    return "?";
}

int usage() {
    std::fprintf(stderr,
                 "usage: velora-play URL [--seconds N] [--agent TEXT] [--threshold PERCENT]\n"
                 "                       [--store FOLDER [--pause AT,FOR]... "
                 "[--back AT,SECONDS]...]\n"
                 "  --store FOLDER   keep a live MP3 or AAC stream in a time-shift store there\n"
                 "  --pause AT,FOR   pause AT seconds after the start, resume FOR seconds later\n"
                 "  --back AT,S      AT seconds after the start, go S seconds back from the\n"
                 "                   moment heard\n");
    return 2;
}

// A time-shift step, AT seconds after the start.
struct Step {
    enum class Kind { Pause, Resume, Back } kind;
    double at;
    double seconds = 0;  // Back: how far
};

// "A,B" as two non-negative numbers; false when it is not that.
bool parsePair(const char* text, double& a, double& b) {
    char* end = nullptr;
    a = std::strtod(text, &end);
    if (end == text || *end != ',') {
        return false;
    }
    const char* second = end + 1;
    b = std::strtod(second, &end);
    return end != second && *end == '\0' && a >= 0 && b >= 0;
}

double inSeconds(std::chrono::microseconds t) {
    return std::chrono::duration<double>(t).count();
}

// Runs one step and prints where the stream stands: a resume from the moment it resumes
// at (once it plays, the device may take a period before the next look), the others
// after the step.
void runStep(audio::Engine& engine, audio::StreamHandle h, const Step& step) {
    audio::ShiftStatus before;
    bool done = engine.shiftStatus(h, before);
    const char* what = "";
    switch (step.kind) {
        case Step::Kind::Pause:
            done = done && engine.pauseShifted(h);
            what = "paused";
            break;
        case Step::Kind::Resume:
            done = done && engine.resumeShifted(h);
            what = "resumed";
            break;
        case Step::Kind::Back:
            done = done &&
                   engine.seekShifted(
                       h, before.position - std::chrono::microseconds(
                                                static_cast<std::int64_t>(step.seconds * 1e6)));
            what = "went back";
            break;
    }
    audio::ShiftStatus after;
    if (!done || !engine.shiftStatus(h, after)) {
        std::printf("[%7.2f s] cannot time-shift (error %d)\n", elapsed(),
                    static_cast<int>(engine.lastError()));
        return;
    }
    const auto heard = step.kind == Step::Kind::Resume ? before.position : after.position;
    std::printf("[%7.2f s] %s: heard %.3f s, live %.3f s\n", elapsed(), what, inSeconds(heard),
                inSeconds(after.live));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return usage();
    }
    std::string url = argv[1];
    double seconds = 0;  // 0 = until the stream ends
    std::string agent = "dodevazedorev";
    unsigned threshold = 76;
    std::string store;
    std::vector<Step> steps;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--agent") == 0 && i + 1 < argc) {
            agent = argv[++i];
        } else if (std::strcmp(argv[i], "--threshold") == 0 && i + 1 < argc) {
            threshold = static_cast<unsigned>(std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--store") == 0 && i + 1 < argc) {
            store = argv[++i];
        } else if (std::strcmp(argv[i], "--pause") == 0 && i + 1 < argc) {
            double at = 0;
            double length = 0;
            if (!parsePair(argv[++i], at, length)) {
                return usage();
            }
            steps.push_back({Step::Kind::Pause, at});
            steps.push_back({Step::Kind::Resume, at + length});
        } else if (std::strcmp(argv[i], "--back") == 0 && i + 1 < argc) {
            double at = 0;
            double back = 0;
            if (!parsePair(argv[++i], at, back)) {
                return usage();
            }
            steps.push_back({Step::Kind::Back, at, back});
        } else {
            return usage();
        }
    }
    if (!steps.empty() && store.empty()) {
        std::fprintf(stderr, "--pause and --back need --store\n");
        return usage();
    }
    std::stable_sort(steps.begin(), steps.end(),
                     [](const Step& a, const Step& b) { return a.at < b.at; });
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    audio::nameApplication("velora-play", "audio-x-generic");
    audio::Engine engine;
    if (!engine.init()) {
        std::printf("cannot open the sound device (error %d)\n",
                    static_cast<int>(engine.lastError()));
        return 1;
    }
    engine.setNetworkPrebuffer(0);
    engine.setUserAgent(agent);
    if (!store.empty()) {
        engine.setTimeShift(store, std::chrono::hours(2));
    }

    const auto onDownload = [](const char* data, std::uint32_t length) {
        if (data != nullptr && length == 0) {
            printTexts("connection", data);
        }
    };
    audio::StreamHandle h = engine.createAacStream(url, onDownload);
    if (h == audio::kNoStream) {
        h = engine.createMpegStream(url, onDownload);
    }
    audio::ChannelInfo info;
    if (h == audio::kNoStream || !engine.channelInfo(h, info)) {
        std::printf("cannot open the stream (error %d)\n", static_cast<int>(engine.lastError()));
        return 1;
    }
    // What the stream turned out to be, whichever creation took it (an Ogg stream plays
    // as Ogg whatever was asked for; an HLS playlist as the codec of its segments).
    std::printf("opened as %s after %.0f ms\n", formatName(info.format), elapsed() * 1000);

    // The station run's buffering wait: fill of the network buffer in whole percent. The
    // time limit counts here too: a stream that never fills must not hold the tool.
    const auto timeIsUp = [seconds] { return seconds > 0 && elapsed() >= seconds; };
    unsigned last = 101;
    for (;;) {
        if (timeIsUp()) {
            std::printf("[%7.2f s] time is up while buffering\n", elapsed());
            engine.free(h);
            return 0;
        }
        const std::uint32_t end = engine.filePosition(h, audio::FilePosition::End);
        if (end == audio::kNoFilePosition || end == 0) {
            break;
        }
        const std::uint32_t download = engine.filePosition(h, audio::FilePosition::Download);
        const std::uint32_t fill = download - engine.filePosition(h, audio::FilePosition::Current);
        const auto pct = static_cast<unsigned>(std::uint64_t{fill} * 100 / end);
        if (pct != last) {
            std::printf("[%7.2f s] buffer %u%%\n", elapsed(), pct);
            last = pct;
        }
        if (pct >= threshold) {
            break;
        }
        // Woken by the next bytes, the input's end or the decoded audio a start may
        // count; otherwise it sleeps until the time limit (an hour at a time without one).
        const std::chrono::duration<double> left =
            seconds > 0 ? std::chrono::duration<double>(std::max(seconds - elapsed(), 0.0)) : 1h;
        engine.waitForDownload(h, download, std::chrono::ceil<std::chrono::milliseconds>(left));
    }

    if (const auto icy = engine.tags(h, audio::TagKind::Icy)) {
        printTexts("icy tags", icy->c_str());
    }
    if (const auto meta = engine.tags(h, audio::TagKind::Meta)) {
        std::printf("metadata: %s\n", readable(meta->c_str()));
    }
    // Shared with the end callback, which the engine's dispatch thread may still be
    // running when free() returns (free() never waits for a callback): it must outlive
    // this frame.
    struct EndWatch {
        std::mutex mutex;
        std::condition_variable endedOrHeard;
        bool ended = false;
    };
    const auto watch = std::make_shared<EndWatch>();
    engine.setMetaSync(h, [](audio::StreamHandle, const char* text) {
        std::printf("[%7.2f s] heard: %s\n", elapsed(), readable(text));
    });
    engine.setEndSync(h, [watch](audio::StreamHandle) {
        {
            std::lock_guard lock(watch->mutex);
            watch->ended = true;
        }
        watch->endedOrHeard.notify_all();
    });
    engine.setFormatSync(h, [](audio::StreamHandle, audio::ChannelInfo info) {
        std::printf("[%7.2f s] now %s, %d Hz, %d channel(s)\n", elapsed(), formatName(info.format),
                    info.sampleRate, info.channels);
    });
    engine.channelInfo(h, info);
    std::printf("[%7.2f s] playing: %d Hz, %d channel(s)\n", elapsed(), info.sampleRate,
                info.channels);
    engine.play(h);

    // The first audio is looked for closely; after it the tool sleeps until the end or
    // the time limit, so it adds no wake-ups of its own to the engine's.
    const auto isOver = [&] {
        std::lock_guard lock(watch->mutex);
        return watch->ended;
    };
    while (!isOver() && !timeIsUp()) {
        if (engine.position(h) > 0) {
            std::printf("first audio: %.0f ms\n", elapsed() * 1000);
            break;
        }
        std::this_thread::sleep_for(2ms);
    }
    // Sleeps until the end, the time limit or the next step.
    const auto atSecond = [](double at) {
        return g_start +
               std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at));
    };
    for (const Step& step : steps) {
        if (seconds > 0 && step.at >= seconds) {
            break;
        }
        {
            std::unique_lock lock(watch->mutex);
            if (watch->endedOrHeard.wait_until(lock, atSecond(step.at),
                                               [&] { return watch->ended; })) {
                break;
            }
        }
        runStep(engine, h, step);
    }
    {
        std::unique_lock lock(watch->mutex);
        if (seconds > 0) {
            watch->endedOrHeard.wait_until(lock, atSecond(seconds), [&] { return watch->ended; });
        } else {
            watch->endedOrHeard.wait(lock, [&] { return watch->ended; });
        }
    }
    if (isOver()) {
        std::printf("[%7.2f s] end of stream\n", elapsed());
    }
    engine.free(h);
    return 0;
}
