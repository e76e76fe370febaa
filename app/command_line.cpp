/*
 * Answers the help and version options before anything else starts, by writing fixed text to the
 * given stream and returning the exit code.
 */
#include "app/command_line.h"

#include <string_view>

namespace velora {

namespace {

constexpr const char* kHelp =
    "Usage: diraz-velora [OPTION]\n"
    "Desktop player of the Diraz Velora radio stations: plays the station named in\n"
    "ayar.ini, with the weekly schedule, the announcements, a message form and the\n"
    "contact page. One instance runs per user; starting it again brings its window\n"
    "forward.\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "  -v, --version  show the version and exit\n"
    "\n"
    "While it runs: playerctl -p dirazvelora play-pause | next | previous | metadata\n";

}  // namespace

std::optional<int> answerInformationOptions(int argc, const char* const* argv, std::FILE* out) {
    for (int i = 1; i < argc; ++i) {
        // A null entry reads as empty, so it matches neither option and the scan goes on.
        const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
        // The first information option in argument order wins: with "-v -h" only the version is
        // printed, and later arguments are never looked at.
        if (argument == "--help" || argument == "-h") {
            std::fputs(kHelp, out);
            return 0;
        }
        if (argument == "--version" || argument == "-v") {
            std::fputs("Diraz Velora " VELORA_VERSION "\n", out);
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace velora
