/*
 * Writes diagnostic lines to stderr with a "velora.audio: " prefix, but only when VELORA_AUDIO_LOG
 * is set to anything other than empty or "0".
 */
#include "audio/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace velora::audio {

bool logEnabled() {
    // The variable is read once, on the first call; later changes to it have no effect.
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
    // Lines longer than 511 characters are cut short.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "velora.audio: %s\n", line);
}

}  // namespace velora::audio
