/*
 * Opens and drives one TCP connection through a curl easy handle in connect-only mode, so curl
 * only connects and the bytes sent afterwards are the caller's alone. open() steps curl's multi
 * interface until the connect finishes, then keeps the raw socket. sendAll() and receive() move
 * bytes with curl_easy_send and curl_easy_recv; when curl answers CURLE_AGAIN they poll that
 * socket in short slices, checking the cancel and abandon flags and pumping the owner's events
 * between slices. Failures are thrown as HttpError, network ones mapped to a SocketError. open()
 * must succeed before sendAll(), receive() or the socket checks are used.
 */
#include "service/http_connection.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <cerrno>
#include <optional>

#include "net/curl_handles.h"
#include "service/http_error.h"
#include "service/log.h"

#ifdef _WIN32
#include <winsock2.h>
// WSAPoll takes the same pollfd array, count and millisecond time-out as poll, so one macro serves
// both platforms.
#define velora_poll WSAPoll
#else
#include <poll.h>
#include <sys/socket.h>
#define velora_poll ::poll
#endif

namespace velora::service {
namespace {

// True when either the program-wide flag or this request's own flag is set; a null pointer counts
// as not set.
bool isCancelled(const WaitPolicy& wait) {
    return (wait.cancelled && wait.cancelled->load()) || (wait.abandoned && wait.abandoned->load());
}

[[noreturn]] void throwCancelled() {
    throw HttpError(QStringLiteral("The request was cancelled."));
}

// Curl's own resolve and time-out codes win, then errno decides, and anything left is a refusal
// when curl could not connect and a reset otherwise. Example: CURLE_COULDNT_CONNECT with errno
// ENETUNREACH gives NetworkUnreachable; with errno 0 it gives ConnectionRefused.
SocketError socketErrorFor(CURLcode code, long osErrno) {
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
            return SocketError::HostNotFound;
        case CURLE_OPERATION_TIMEDOUT:
            return SocketError::TimedOut;
        default:
            break;
    }
    switch (osErrno) {
        case ECONNREFUSED:
            return SocketError::ConnectionRefused;
        case ENETUNREACH:
            return SocketError::NetworkUnreachable;
        case EHOSTUNREACH:
            return SocketError::HostUnreachable;
        case ETIMEDOUT:
            return SocketError::TimedOut;
        case ECONNABORTED:
        case EPIPE:
            return SocketError::ConnectionAborted;
        default:
            break;
    }
    return code == CURLE_COULDNT_CONNECT ? SocketError::ConnectionRefused
                                         : SocketError::ConnectionReset;
}

}  // namespace

// Members are destroyed in reverse order, so the membership goes before the easy and multi handles
// it refers to.
struct HttpConnection::Handles {
    net::Multi multi = net::makeMulti();
    net::Easy easy = net::makeEasy();
    std::optional<net::MultiMembership> membership;  // for the connection's lifetime
    curl_socket_t socket = CURL_SOCKET_BAD;

    // Reads the errno curl recorded for the easy handle, logs it with curl's text, and throws the
    // mapped socket error.
    [[noreturn]] void fail(CURLcode code) const {
        long osErrno = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_OS_ERRNO, &osErrno);
        qCDebug(lcHttp) << "network failure:" << curl_easy_strerror(code) << "errno" << osErrno;
        throwSocketError(socketErrorFor(code, osErrno));
    }

    // Waits until the socket is ready, or the time-out passes (false); pumps events
    // every `pumpMs` of waiting.
    bool waitSocket(bool forWrite, int pumpMs, int timeoutMs, const WaitPolicy& wait) const {
        QElapsedTimer total;
        total.start();
        for (;;) {
            if (isCancelled(wait)) {
                throwCancelled();
            }
            pollfd pfd{};
            pfd.fd = socket;
            pfd.events = forWrite ? POLLOUT : POLLIN;
            // The budget is recomputed from the start of the wait on each pass, so slices and
            // pumps never stretch it: with timeoutMs 60000 and 59995 ms gone, the last poll lasts
            // at most 5 ms.
            const int left = timeoutMs - static_cast<int>(total.elapsed());
            if (left <= 0) {
                return false;
            }
            const int n = velora_poll(&pfd, 1, qMin(left, pumpMs));
            if (n > 0) {
                return true;
            }
            if (n < 0 && errno != EINTR) {
                return true;  // let the next call report the error
            }
            // Events are pumped only after a quiet slice while reading; a write wait just loops,
            // so its slice length only sets how often cancellation is checked.
            if (n == 0 && !forWrite && wait.pumpEvents) {
                wait.pumpEvents();
            }
        }
    }
};

HttpConnection::HttpConnection() = default;
HttpConnection::~HttpConnection() = default;

bool HttpConnection::isOpen() const {
    return m_handles != nullptr;
}

// The host compares without case, so a connection opened to HOST serves a request for host.
bool HttpConnection::isOpenTo(const QByteArray& host, int port) const {
    return m_handles && m_host.compare(host, Qt::CaseInsensitive) == 0 && m_port == port;
}

bool HttpConnection::stillUsable() const {
    if (!m_handles) {
        return false;
    }
    pollfd pfd{};
    pfd.fd = m_handles->socket;
    pfd.events = POLLIN;
    // A zero time-out makes this a look, never a wait.
    const int n = velora_poll(&pfd, 1, 0);
    if (n == 0) {
        return true;  // quiet, as an idle kept connection is
    }
    if (n < 0 || (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        return false;
    }
    // Readable while idle: the server's end of the stream, a reset, or bytes nobody asked
    // for. None of them leaves the connection fit for the next request.
    char byte = 0;
    // MSG_PEEK leaves any byte on the socket; only "nothing to read yet" (EAGAIN or EWOULDBLOCK)
    // keeps the connection usable, while 0 (an orderly close), a peeked byte or any other error
    // rejects it.
    const auto peeked = ::recv(m_handles->socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

void HttpConnection::close() {
    if (m_handles) {
        qCDebug(lcHttp) << "closing connection to" << m_host << m_port;
    }
    m_handles.reset();
}

void HttpConnection::open(const QByteArray& host, int port, const WaitPolicy& wait) {
    close();
    auto h = std::make_unique<Handles>();
    if (!h->multi || !h->easy) {
        throw HttpError(QStringLiteral("Out of memory."));
    }
    // The host goes in brackets when it is an IPv6 literal.
    const QByteArray hostPart = host.contains(':') ? '[' + host + ']' : host;
    const QByteArray url = "http://" + hostPart + ':' + QByteArray::number(port) + '/';
    try {
        VELORA_CURL_SET(h->easy.get(), CURLOPT_URL, url.constData());
        VELORA_CURL_SET(h->easy.get(), CURLOPT_CONNECT_ONLY, 1L);
        VELORA_CURL_SET(h->easy.get(), CURLOPT_NOSIGNAL, 1L);
        VELORA_CURL_SET(h->easy.get(), CURLOPT_CONNECTTIMEOUT_MS,
                        static_cast<long>(wait.connectTimeoutMs));
        // No proxy, whatever the environment says.
        VELORA_CURL_SET(h->easy.get(), CURLOPT_PROXY, "");
        h->membership.emplace(h->multi.get(), h->easy.get());
    } catch (const net::CurlError& e) {
        throw HttpError(QString::fromUtf8(e.what()));
    }

    QElapsedTimer sincePump;
    sincePump.start();
    // Each pass checks cancellation, lets curl advance and reads at most one finished message;
    // curl_multi_poll waits at most kPumpMs, and events are pumped once kPumpMs have passed since
    // the last pump.
    for (;;) {
        if (isCancelled(wait)) {
            throwCancelled();
        }
        int running = 0;
        curl_multi_perform(h->multi.get(), &running);
        int queued = 0;
        if (CURLMsg* msg = curl_multi_info_read(h->multi.get(), &queued);
            msg && msg->msg == CURLMSG_DONE) {
            // A finished connect with an error becomes a socket error; CURLE_OK means the TCP
            // connection is up.
            if (msg->data.result != CURLE_OK) {
                h->fail(msg->data.result);
            }
            break;
        }
        curl_multi_poll(h->multi.get(), nullptr, 0, WaitPolicy::kPumpMs, nullptr);
        if (sincePump.elapsed() >= WaitPolicy::kPumpMs) {
            if (wait.pumpEvents) {
                wait.pumpEvents();
            }
            sincePump.restart();
        }
    }
    // The socket curl opened is read back here and kept for poll and recv.
    curl_easy_getinfo(h->easy.get(), CURLINFO_ACTIVESOCKET, &h->socket);
    if (h->socket == CURL_SOCKET_BAD) {
        throwSocketError(SocketError::ConnectionAborted);
    }
    qCDebug(lcHttp) << "connected to" << host << port;
    // The handles are stored only now, so every throw above leaves the object closed, since
    // close() already dropped any earlier connection.
    m_handles = std::move(h);
    m_host = host;
    m_port = port;
}

void HttpConnection::sendAll(const QByteArray& bytes, const WaitPolicy& wait) {
    qsizetype sent = 0;
    // Loops because curl_easy_send may take only part of the buffer: 300 bytes taken as 200 then
    // 100 bring sent to 300 and end the loop.
    while (sent < bytes.size()) {
        size_t n = 0;
        const CURLcode rc = curl_easy_send(m_handles->easy.get(), bytes.constData() + sent,
                                           static_cast<size_t>(bytes.size() - sent), &n);
        if (rc == CURLE_AGAIN) {
            // Sending does not pump events; it only waits for room in the socket.
            if (!m_handles->waitSocket(true, 1000, wait.stallTimeoutMs, wait)) {
                throwSocketError(SocketError::TimedOut);
            }
            continue;
        }
        if (rc != CURLE_OK) {
            m_handles->fail(rc);
        }
        sent += static_cast<qsizetype>(n);
    }
}

qsizetype HttpConnection::receive(char* buffer, qsizetype capacity, const WaitPolicy& wait) {
    // The timer starts on the first call and runs across calls, so a stream of data that is always
    // ready still pumps events once kPumpMs have passed.
    if (!m_sincePump.isValid()) {
        m_sincePump.start();
    }
    for (;;) {
        size_t n = 0;
        const CURLcode rc =
            curl_easy_recv(m_handles->easy.get(), buffer, static_cast<size_t>(capacity), &n);
        // CURLE_OK with n of 0 is the peer's close and reaches the caller as 0.
        if (rc == CURLE_OK) {
            if (m_sincePump.elapsed() >= WaitPolicy::kPumpMs && wait.pumpEvents) {
                wait.pumpEvents();
                m_sincePump.restart();
            }
            return static_cast<qsizetype>(n);
        }
        if (rc != CURLE_AGAIN) {
            m_handles->fail(rc);
        }
        // Nothing to read yet: wait for the socket, and fail as TimedOut when no byte comes within
        // stallTimeoutMs.
        if (!m_handles->waitSocket(false, WaitPolicy::kPumpMs, wait.stallTimeoutMs, wait)) {
            throwSocketError(SocketError::TimedOut);
        }
    }
}

}  // namespace velora::service
