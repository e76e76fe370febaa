#pragma once
// A TLS listener in front of a simulator Server: accepts TLS connections on a loopback
// port of its own and relays each one's plain bytes to and from the server's port, so
// every route of the server is also reachable as https.
//
// Threads: one accept thread plus one relay thread per connection. stop() (also run by
// the destructor) ends and joins them all. Throws std::runtime_error when the listener or
// the TLS context cannot be set up.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/certificates.h"

namespace velora::sim {

class TlsFront {
public:
    TlsFront(std::uint16_t targetPort, const ServerCertificate& certificate,
             std::uint16_t port = 0);
    ~TlsFront();
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    std::uint16_t port() const { return m_port; }
    // "https://127.0.0.1:<port>" + target.
    std::string url(std::string_view target) const;
    int connectionsAccepted() const { return m_accepted.load(); }

    void stop();

private:
    struct Relay;
    void acceptLoop();
    void relay(Relay& r);
    void pump(Relay& r);  // the relay's work; returns when either side is done

    std::uint16_t m_targetPort;
    std::uint16_t m_port = 0;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_accepted{0};
    struct Context;
    std::unique_ptr<Context> m_context;
    std::mutex m_mutex;  // guards m_relays
    std::vector<std::unique_ptr<Relay>> m_relays;
    std::thread m_acceptThread;
};

}  // namespace velora::sim
