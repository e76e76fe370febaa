#pragma once
// The two options a desktop program answers without starting: --help and --version
// (also -h and -v). They are looked for before any window system is opened, so they
// work without a display. Every other argument is left to the program, which reads none.

#include <cstdio>
#include <optional>

namespace velora {

// When the arguments ask for help or the version: writes the answer to `out` and gives
// the exit code (0); otherwise nothing is written and nullopt comes back.
std::optional<int> answerInformationOptions(int argc, const char* const* argv, std::FILE* out);

}  // namespace velora
