// velora-sim: the station simulator as a program, for the demo and for trying the
// player by hand. Usage: velora-sim [--port N] [--title-seconds S] [--drop-every S]
// [--tls-port N [--ca-file PATH]] (defaults 8520, 20 s, never, no TLS): the stations
// change titles every S seconds of audio and break off after every S seconds of audio.
//
// With --tls-port every address is also served as https on that port, with a certificate
// authority made at start-up; its certificate is written to PATH (or to a temporary
// folder removed at exit), printed for VELORA_EXTRA_CA_FILE. The directory then lists
// two more stations: the AAC mount over https, and the mount whose format keeps changing.
//
// After those come stations whose address is a playlist (.pls, .m3u), one that plays
// 8 kbit/s MPEG-2.5, chained Ogg Vorbis and Ogg Opus, and an HLS live stream.
//
// --station NAME=URL (repeatable) adds a station of that name playing URL at the end of
// the directory (the benchmarks point the player at a real server this way).
//
// --image-search-delay S answers the image search only after S seconds; "never" accepts
// its requests and answers nothing until the player closes the connection (a host that
// hangs).

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/demo.h"
#include "sim/tls_front.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) {
    g_stop = 1;
}

// "NAME=URL" as name and address; nothing without a name before the first '='.
std::optional<std::pair<std::string, std::string>> stationSpec(const std::string& text) {
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) {
        return std::nullopt;
    }
    return std::pair{text.substr(0, eq), text.substr(eq + 1)};
}
int run(int argc, char** argv) {
    uint16_t port = 8520;
    velora::sim::DemoPacing pacing;
    uint16_t tlsPort = 0;
    std::string caFile;
    std::vector<std::pair<std::string, std::string>> extraStations;  // name, address
    std::chrono::milliseconds searchDelay{0};
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = static_cast<uint16_t>(std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--title-seconds") == 0 && i + 1 < argc &&
                   std::atof(argv[i + 1]) > 0) {
            pacing.titleSeconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--drop-every") == 0 && i + 1 < argc) {
            pacing.dropEverySeconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--tls-port") == 0 && i + 1 < argc) {
            tlsPort = static_cast<uint16_t>(std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--ca-file") == 0 && i + 1 < argc) {
            caFile = argv[++i];
        } else if (std::strcmp(argv[i], "--station") == 0 && i + 1 < argc &&
                   stationSpec(argv[i + 1])) {
            extraStations.push_back(*stationSpec(argv[++i]));
        } else if (std::strcmp(argv[i], "--image-search-delay") == 0 && i + 1 < argc &&
                   (std::strcmp(argv[i + 1], "never") == 0 || std::atof(argv[i + 1]) > 0)) {
            ++i;
            searchDelay = std::strcmp(argv[i], "never") == 0
                              ? velora::sim::CoverService::kSilent
                              : std::chrono::milliseconds(std::lround(std::atof(argv[i]) * 1000));
        } else {
            std::cerr << "usage: velora-sim [--port N] [--title-seconds S] [--drop-every S] "
                         "[--tls-port N [--ca-file PATH]] [--station NAME=URL]... "
                         "[--image-search-delay S|never]\n";
            return 2;
        }
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    velora::sim::Server server(port);
    std::mutex out;
    server.setLogger([&out](const std::string& line) {
        std::lock_guard lock(out);
        std::cout << "velora-sim: " << line << std::endl;
    });
    velora::sim::World world(server, pacing);
    world.covers.setSearchDelay(searchDelay);
    world.stations.setMessageListener([&out](const velora::sim::ListenerMessage& m) {
        std::lock_guard lock(out);
        std::cout << "velora-sim: listener message from \"" << m.name << "\" <" << m.email
                  << ">: \"" << m.message << "\" (device " << m.deviceId << ", version "
                  << m.version << ")" << std::endl;
    });
    std::cout << "velora-sim: listening on " << server.hostPort() << std::endl;

    auto stations = velora::sim::demoStations(server);
    std::unique_ptr<velora::sim::TlsFront> tls;
    std::string caFolder;
    if (tlsPort != 0) {
        if (caFile.empty()) {
            std::string folder = (std::filesystem::temp_directory_path() / "velora-sim-XXXXXX");
            if (::mkdtemp(folder.data()) == nullptr) {
                std::cerr << "velora-sim: cannot make a temporary folder\n";
                return 1;
            }
            caFolder = folder;
            caFile = caFolder + "/ca.pem";
        }
        const velora::sim::CertificateAuthority authority("Diraz Velora simulator CA");
        velora::sim::writeTextFile(caFile, authority.certificatePem());
        tls = std::make_unique<velora::sim::TlsFront>(
            server.port(), authority.issue({"DNS:localhost", "IP:127.0.0.1"}), tlsPort);
        std::cout << "velora-sim: https on 127.0.0.1:" << tls->port()
                  << ", trusted with VELORA_EXTRA_CA_FILE=" << caFile << std::endl;
        stations.push_back(
            {"4", "Diraz Velora Caz (https)", tls->url("/stream/caz"), "", "", "", "", "g"});
        stations.push_back(
            {"5", "Diraz Velora Değişken", server.url("/stream/switch-aac"), "", "", "", "", "g"});
    }
    // Stations whose address answers with a playlist, the smallest MP3 there is, and
    // chained Ogg streams whose songs carry their titles, and HLS.
    for (const auto& [name, path] : {std::pair{"Diraz Velora Pop (.pls)", "/list/pop.pls"},
                                     std::pair{"Diraz Velora Türkü (.m3u)", "/list/turku.m3u"},
                                     std::pair{"Diraz Velora Küçük (8 kbit/s)", "/odd/mpeg25-8k"},
                                     std::pair{"Diraz Velora Ogg Vorbis", "/stream/ogg-vorbis"},
                                     std::pair{"Diraz Velora Ogg Opus", "/stream/ogg-opus"},
                                     std::pair{"Diraz Velora HLS", "/hls/master.m3u8"}}) {
        stations.push_back(
            {std::to_string(stations.size() + 1), name, server.url(path), "", "", "", "", "g"});
    }
    for (const auto& [name, address] : extraStations) {
        stations.push_back(
            {std::to_string(stations.size() + 1), name, address, "", "", "", "", "g"});
    }
    world.stations.setStations(std::move(stations));
    while (!g_stop) {
        pause();
    }
    if (tls) {
        tls->stop();
        if (!caFolder.empty()) {
            std::filesystem::remove_all(caFolder);
        }
    }
    server.stop();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        // A port another program holds, a certificate that cannot be made: said, not
        // aborted on.
        std::cerr << e.what() << std::endl;
        return 1;
    }
}
