/*
 * Runs blocking HTTP/1.1 GET requests over one kept connection per client. get checks the address
 * and lends out the client's connection, or opens a fresh one when a request on this client is
 * already using it. It reuses the connection only while it is still open to the same host and
 * port. exchange then writes the request and feeds received bytes to the response parser until the
 * body is complete. Cookies from responses go into a mutex-guarded jar that shareCookiesWith can
 * make common to several clients, and cancelAll sets the flag that every later get checks first.
 */
#include "service/http_client.h"

#include <QLoggingCategory>
#include <QNetworkCookie>
#include <QUrl>

#include "service/cp1254.h"
#include "service/http_error.h"
#include "service/http_url.h"
#include "service/log.h"

namespace velora::service {
namespace {

// The jar matches cookies by URL, so requests and responses both use this same form, built from
// host, port and target.
QUrl cookieUrl(const HttpUrl& url) {
    return QUrl(QString::fromLatin1("http://" + url.host + ':' + QByteArray::number(url.port) +
                                    url.target));
}

// Whether a response stops the request: redirects (any Location) and every status
// outside the 200s.
bool refused(const HttpResponseParser& response) {
    const int s = response.status();
    return response.hasHeader("Location") || s < 200 || s > 299;
}

}  // namespace

HttpProfile HttpProfile::service() {
    HttpProfile p;
    p.acceptEncoding = "UTF-8, identity";
    p.contentType = QByteArray("text/html");
    return p;
}

HttpProfile HttpProfile::download() {
    HttpProfile p;
    p.acceptEncoding = "identity";
    return p;
}

HttpClient::HttpClient(HttpProfile profile, HttpLimits limits)
    : m_profile(std::move(profile)),
      m_limits(limits),
      m_connection(std::make_unique<HttpConnection>()) {
    // The flag exists from construction so that cancelAll and get can always dereference it.
    m_wait.cancelled = std::make_shared<std::atomic<bool>>(false);
}

HttpClient::~HttpClient() = default;

void HttpClient::setWaitPolicy(WaitPolicy policy) {
    // A policy without its own flag takes the client's, so cancelAll still reaches waits made
    // under it.
    if (!policy.cancelled) {
        policy.cancelled = m_wait.cancelled;
    }
    m_wait = std::move(policy);
}

void HttpClient::cancelAll() {
    m_wait.cancelled->store(true);
}

void HttpClient::shareCookiesWith(const HttpClient& other) {
    // From here on, both clients read and write one jar under one mutex.
    m_cookies = other.m_cookies;
}

QByteArray HttpClient::requestBytes(const HttpUrl& url) const {
    QByteArray r;
    r += "GET " + url.target + " HTTP/1.1\r\n";
    if (m_profile.contentType) {
        r += "Content-Type: " + *m_profile.contentType + "\r\n";
    }
    r += "Host: " + url.hostHeader() + "\r\n";
    r += "Accept: " + m_profile.accept + "\r\n";
    r += "Accept-Encoding: " + m_profile.acceptEncoding + "\r\n";
    r += "User-Agent: " + m_profile.userAgent + "\r\n";
    // Cookies are copied out under the lock and formatted only after it is released.
    QList<QNetworkCookie> cookies;
    {
        std::lock_guard lock(m_cookies->mutex);
        cookies = m_cookies->jar.cookiesForUrl(cookieUrl(url));
    }
    if (!cookies.isEmpty()) {
        QByteArray line;
        for (const QNetworkCookie& c : cookies) {
            if (!line.isEmpty()) {
                line += "; ";
            }
            line += c.toRawForm(QNetworkCookie::NameAndValueOnly);
        }
        r += "Cookie: " + line + "\r\n";
    }
    r += "\r\n";
    return r;
}

QByteArray HttpClient::get(const QByteArray& address) {
    return get(address, m_wait);
}

QByteArray HttpClient::get(const QByteArray& address, const WaitPolicy& policy) {
    if (m_wait.cancelled->load()) {
        throw HttpError(QStringLiteral("The request was cancelled."));
    }
    const std::optional<HttpUrl> url = parseHttpUrl(address);
    if (!url) {
        throw HttpError(QStringLiteral("Invalid address: %1").arg(cp1254::decode(address)));
    }
    if (url->scheme != "http") {
        throw HttpError(
            QStringLiteral("Protocol not supported: %1").arg(QString::fromLatin1(url->scheme)));
    }
    // The client's own connection, unless an outer request on this client is using it.
    std::unique_ptr<HttpConnection> connection = std::move(m_connection);
    const bool nested = connection == nullptr;
    if (nested) {
        qCDebug(lcHttp) << "request while another waits: using a connection of its own";
        connection = std::make_unique<HttpConnection>();
    }
    // Hands the lent connection back on every exit, including a throw.
    struct GiveBack {
        HttpClient& client;
        std::unique_ptr<HttpConnection>& connection;
        bool nested;
        ~GiveBack() {
            if (!nested) {
                client.m_connection = std::move(connection);
            }
        }
    } giveBack{*this, connection, nested};

    // A timeout of -1 gives a deadline that never expires, and its remainingTime is -1, so
    // exchange leaves the stall limit unchanged.
    const QDeadlineTimer deadline(policy.totalTimeoutMs);
    // A kept connection goes on carrying requests only while the server has not closed it
    // as it sat idle; that is found out before a byte of the request is written. Once the
    // request has been written, a failure is the request's: the server may already have
    // acted on it (a listener message must not arrive twice), so it is never sent again.
    const bool reusable = connection->isOpenTo(url->host, url->port) && connection->stillUsable();
    if (!reusable) {
        connection->open(url->host, url->port, policy);
    }
    try {
        return exchange(*connection, *url, policy, deadline);
    } catch (const HttpError&) {
        // A failed exchange may have left part of a response unread, so the connection is closed.
        connection->close();
        throw;
    }
}

QByteArray HttpClient::exchange(HttpConnection& connection, const HttpUrl& url,
                                const WaitPolicy& policy, const QDeadlineTimer& deadline) {
    const QByteArray request = requestBytes(url);
    HttpResponseParser response(m_limits);
    connection.sendAll(request, policy);
    char buffer[16384];
    WaitPolicy wait = policy;
    HttpResponseParser::Result state = HttpResponseParser::Result::NeedMore;
    while (state != HttpResponseParser::Result::Done) {
        // Silence may last until the stall limit, but never past the whole request's.
        if (const qint64 left = deadline.remainingTime(); left >= 0) {
            if (left == 0) {
                throwSocketError(SocketError::TimedOut);
            }
            wait.stallTimeoutMs = static_cast<int>(qMin<qint64>(policy.stallTimeoutMs, left));
        }
        const qsizetype n = connection.receive(buffer, sizeof buffer, wait);
        // Zero bytes means the server closed the connection. finish decides whether that close
        // completes the response, and only then does the loop end with Done.
        if (n == 0 && response.finish() != HttpResponseParser::Result::Done) {
            throwSocketError(SocketError::ConnectionReset);  // lost mid-response
        }
        state = n > 0 ? response.feed(buffer, n) : HttpResponseParser::Result::Done;
        if (state == HttpResponseParser::Result::HeadersDone) {
            // Cookies are stored before the refusal check, so cookies sent with a redirect or an
            // error status are still kept.
            const QUrl cookieOrigin = cookieUrl(url);
            {
                std::lock_guard lock(m_cookies->mutex);
                for (const QByteArray& name :
                     {QByteArray("Set-Cookie"), QByteArray("Set-Cookie2")}) {
                    for (const QByteArray& value : response.headerValues(name)) {
                        m_cookies->jar.setCookiesFromUrl(QNetworkCookie::parseCookies(value),
                                                         cookieOrigin);
                    }
                }
            }
            if (refused(response)) {
                connection.close();
                throw HttpError(cp1254::decode(response.statusLine()));
            }
            state = response.continueBody();
        }
        if (state == HttpResponseParser::Result::Failed) {
            throw HttpError(response.error());
        }
    }
    if (!response.keepAlive()) {
        connection.close();
    }
    return response.body();
}

}  // namespace velora::service
