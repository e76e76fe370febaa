#pragma once

// Thread: call once at start-up, before the output opens and before any other thread runs.

namespace velora::audio {

// The names sound mixers show for the program's output: the application, its icon, and
// the stream's role (music). It sets environment variables the sound server's client
// library reads, hence the start-up rule above.
void nameApplication(const char* applicationName, const char* iconName);

}  // namespace velora::audio
