#include "audio/base/log.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velora::audio {

namespace {

// Lines carry the seconds since the engine first logged: enough to see where a start or a
// reconnect spends its time.
double secondsSinceFirstLine() {
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point first = Clock::now();
    return std::chrono::duration<double>(Clock::now() - first).count();
}

}  // namespace

bool logEnabled() {
    static const bool enabled = [] {
        const char* v = std::getenv("VELORA_AUDIO_LOG");
        return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
    }();
    return enabled;
}

void logLine(const char* format, ...) {
    if (!logEnabled()) {
        return;
    }
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "velora.audio: [%8.3f] %s\n", secondsSinceFirstLine(), line);
}

}  // namespace velora::audio
