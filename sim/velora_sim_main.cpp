// velora-sim: the station simulator as a program, for the demo and for trying the
// player by hand. Usage: velora-sim [--port N] [--tls-port N]   (default 8520, no TLS)
//
// With --tls-port every address is also served as https on that port, with a certificate
// authority made at start-up; its certificate is written to a temporary folder (removed
// at exit) whose path is printed for VELORA_EXTRA_CA_FILE.

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "sim/demo.h"
#include "sim/tls_front.h"

namespace {
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) {
    g_stop = 1;
}
}  // namespace

int main(int argc, char** argv) {
    uint16_t port = 8520;
    uint16_t tlsPort = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = static_cast<uint16_t>(std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--tls-port") == 0 && i + 1 < argc) {
            tlsPort = static_cast<uint16_t>(std::atoi(argv[++i]));
        } else {
            std::cerr << "usage: velora-sim [--port N] [--tls-port N]\n";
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
    velora::sim::World world(server);
    world.stations.setMessageListener([&out](const velora::sim::ListenerMessage& m) {
        std::lock_guard lock(out);
        std::cout << "velora-sim: listener message from \"" << m.name << "\" <" << m.email
                  << ">: \"" << m.message << "\" (device " << m.deviceId << ", version "
                  << m.version << ")" << std::endl;
    });
    std::cout << "velora-sim: listening on " << server.hostPort() << std::endl;

    std::unique_ptr<velora::sim::TlsFront> tls;
    std::string caFolder;
    if (tlsPort != 0) {
        std::string folder = (std::filesystem::temp_directory_path() / "velora-sim-XXXXXX");
        if (::mkdtemp(folder.data()) == nullptr) {
            std::cerr << "velora-sim: cannot make a temporary folder\n";
            return 1;
        }
        caFolder = folder;
        const velora::sim::CertificateAuthority authority("Diraz Velora simulator CA");
        const std::string caFile = caFolder + "/ca.pem";
        velora::sim::writeTextFile(caFile, authority.certificatePem());
        tls = std::make_unique<velora::sim::TlsFront>(
            server.port(), authority.issue({"DNS:localhost", "IP:127.0.0.1"}), tlsPort);
        std::cout << "velora-sim: https on 127.0.0.1:" << tls->port()
                  << ", trusted with VELORA_EXTRA_CA_FILE=" << caFile << std::endl;
    }
    while (!g_stop) {
        pause();
    }
    if (tls) {
        tls->stop();
        std::filesystem::remove_all(caFolder);
    }
    server.stop();
    return 0;
}
