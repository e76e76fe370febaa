/*
 * Terminates TLS on a loopback listener and passes each connection's decrypted bytes to a plain
 * loopback port, relaying the replies back. The constructor loads the PEM certificate and key into
 * one shared SSL_CTX, binds the listener and then starts the accept thread. Each accepted socket
 * becomes a Relay owned by m_relays under m_mutex, and its thread handshakes, connects to the
 * target and pumps both directions. stop() raises m_stopping and writes the wake pipe to end the
 * accept loop, then shuts every relay's sockets down and joins its thread. Finished relays are
 * joined and dropped on the next accept.
 */
#include "sim/tls_front.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "sim/openssl_handles.h"

namespace velora::sim {
namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

// Loops over partial sends and retries on EINTR. A send that fails or returns 0 gives false.
// MSG_NOSIGNAL makes a closed peer give EPIPE on this socket instead of SIGPIPE.
bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// Holds the SSL_CTX that every relay's SSL_new draws from. It lives as long as the TlsFront.
struct TlsFront::Context {
    openssl::Context ctx;
};

// The descriptors stay open until the relay's thread has been joined, so stop() may shut
// them down at any time.
struct TlsFront::Relay {
    int tlsFd = -1;
    std::atomic<int> plainFd{-1};  // set by the relay thread once the handshake is done
    std::atomic<bool> done{false};
    std::thread thread;
    // plainFd stays -1 when the handshake failed, so only the descriptors that were opened get
    // closed.
    ~Relay() {
        for (int fd : {tlsFd, plainFd.load()}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
};

TlsFront::TlsFront(std::uint16_t targetPort, const ServerCertificate& certificate,
                   std::uint16_t port)
    : m_targetPort(targetPort), m_context(std::make_unique<Context>()) {
    // Each check below throws before any socket or thread exists, so the destructor has nothing
    // more to undo.
    m_context->ctx.reset(SSL_CTX_new(TLS_server_method()));
    if (!m_context->ctx) {
        throw std::runtime_error("sim tls: no context");
    }
    const openssl::Bio certBio = openssl::memoryBio(certificate.certificatePem);
    const openssl::Bio keyBio = openssl::memoryBio(certificate.keyPem);
    const openssl::Cert cert(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    const openssl::Key key(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    if (!cert || !key || SSL_CTX_use_certificate(m_context->ctx.get(), cert.get()) != 1 ||
        SSL_CTX_use_PrivateKey(m_context->ctx.get(), key.get()) != 1) {
        throw std::runtime_error("sim tls: bad certificate or key");
    }

    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // With port 0 the kernel chooses a free port, and getsockname below reads back the port
    // actually bound.
    sockaddr_in addr = loopback(port);
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(m_listenFd, 64) != 0 || ::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        const int err = errno;
        ::close(m_listenFd);
        throw std::runtime_error(std::string("sim tls: cannot listen: ") + std::strerror(err));
    }
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    // The thread starts last, so acceptLoop only runs once the context, socket and pipe are all
    // ready.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

TlsFront::~TlsFront() {
    stop();
    // Closing runs only after stop() has joined every thread, so no poll or accept still uses
    // these descriptors.
    for (int fd : {m_listenFd, m_wakePipe[0], m_wakePipe[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

std::string TlsFront::url(std::string_view target) const {
    return "https://127.0.0.1:" + std::to_string(m_port) + std::string(target);
}

void TlsFront::stop() {
    // exchange lets only the first call do the work, so an explicit stop() followed by the
    // destructor's call is harmless.
    if (m_stopping.exchange(true)) {
        return;
    }
    char c = 0;
    (void)!::write(m_wakePipe[1], &c, 1);
    if (m_acceptThread.joinable()) {
        m_acceptThread.join();
    }
    // The accept thread has ended: the list no longer grows. Shutting the sockets down
    // wakes every relay blocked in a read or write.
    std::lock_guard lock(m_mutex);
    for (auto& r : m_relays) {
        ::shutdown(r->tlsFd, SHUT_RDWR);
        ::shutdown(r->plainFd, SHUT_RDWR);
    }
    for (auto& r : m_relays) {
        r->thread.join();
    }
    m_relays.clear();
}

void TlsFront::acceptLoop() {
    while (!m_stopping) {
        pollfd fds[2] = {{m_wakePipe[0], POLLIN, 0}, {m_listenFd, POLLIN, 0}};
        // A failed poll (such as EINTR) is retried. A readable wake pipe falls back to the loop
        // test, which then sees m_stopping.
        if (::poll(fds, 2, -1) < 0 || (fds[0].revents & POLLIN)) {
            continue;
        }
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // Counted before any handshake, so connections that fail TLS are counted too.
        ++m_accepted;
        auto r = std::make_unique<Relay>();
        r->tlsFd = fd;
        Relay& ref = *r;
        std::lock_guard lock(m_mutex);
        // done is set only after pump has returned, so joining a done relay waits only for its
        // thread to exit.
        std::erase_if(m_relays, [](const std::unique_ptr<Relay>& old) {
            if (!old->done) {
                return false;
            }
            old->thread.join();
            return true;
        });
        // The Relay lives on the heap, so moving its unique_ptr into the vector leaves ref valid
        // for the thread.
        r->thread = std::thread([this, &ref] { relay(ref); });
        m_relays.push_back(std::move(r));
    }
}

void TlsFront::relay(Relay& r) {
    // OpenSSL writes with write(): a client that has gone must give EPIPE, not a SIGPIPE
    // that ends the whole program. Blocked here, the signal stays with this thread.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    pump(r);
    // Set last so the reaper in acceptLoop never joins a thread that is still pumping.
    r.done = true;
}

void TlsFront::pump(Relay& r) {
    const openssl::Session ssl(SSL_new(m_context->ctx.get()));
    if (!ssl || SSL_set_fd(ssl.get(), r.tlsFd) != 1 || SSL_accept(ssl.get()) != 1) {
        ERR_clear_error();
        ::shutdown(r.tlsFd, SHUT_RDWR);
        return;  // the client did not trust us, or went away
    }
    const int plain = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Stored before connect, so a stop() running now can shut this socket down and end a connect
    // that blocks.
    r.plainFd = plain;
    sockaddr_in target = loopback(m_targetPort);
    // Checking m_stopping after the store covers a stop() whose shutdown pass came before plainFd
    // was set.
    if (m_stopping || ::connect(plain, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        ::shutdown(r.tlsFd, SHUT_RDWR);
        return;
    }
    int one = 1;
    ::setsockopt(plain, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char buffer[16 * 1024];
    while (!m_stopping) {
        pollfd fds[2] = {{r.tlsFd, POLLIN, 0}, {plain, POLLIN, 0}};
        // Decrypted bytes already held inside OpenSSL are invisible to poll, so poll is skipped
        // while any are pending. The 200 ms timeout makes the loop recheck m_stopping.
        if (SSL_pending(ssl.get()) == 0 && ::poll(fds, 2, 200) < 0 && errno != EINTR) {
            break;
        }
        if (SSL_pending(ssl.get()) > 0 || fds[0].revents != 0) {
            const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
            if (n <= 0) {
                // WANT_READ means no complete record has arrived yet, so the loop polls again
                // instead of ending.
                if (SSL_get_error(ssl.get(), n) == SSL_ERROR_WANT_READ) {
                    continue;
                }
                break;
            }
            if (!sendAll(plain, buffer, static_cast<std::size_t>(n))) {
                break;
            }
        }
        // A recv of 0 means the target closed its side, and that ends the relay.
        if (fds[1].revents != 0) {
            const ssize_t n = ::recv(plain, buffer, sizeof buffer, 0);
            if (n <= 0 || SSL_write(ssl.get(), buffer, static_cast<int>(n)) <= 0) {
                break;
            }
        }
    }
    // Sends close_notify to the TLS client; its errors are cleared along with any others.
    SSL_shutdown(ssl.get());
    ERR_clear_error();
    ::shutdown(r.tlsFd, SHUT_RDWR);
    ::shutdown(plain, SHUT_RDWR);
}

}  // namespace velora::sim
