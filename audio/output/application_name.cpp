#include "audio/output/application_name.h"

#include <SDL_hints.h>

#include <cstdlib>

namespace velora::audio {

void nameApplication(const char* applicationName, const char* iconName) {
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, applicationName);
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "music");
    // SDL has no hint for the icon, and its PulseAudio output does not pass the role on;
    // the PulseAudio client library (and PipeWire's, behind it) takes client properties
    // from the environment, and the server gives them to the client's streams. A value
    // already set is kept.
    ::setenv("PULSE_PROP_application.icon_name", iconName, 0);
    ::setenv("PULSE_PROP_media.role", "music", 0);
}

}  // namespace velora::audio
