#pragma once
// The HTTP GET client of the services: request line and header block written by us, in
// a fixed order, nothing added; redirects never followed; cookies kept in memory; the
// body returned as raw bytes.
//
// Thread: one thread (the main thread in the program). A request blocks its caller but
// pumps events while it waits, so a handler may start a second request while the first
// one waits. The second one never shares the first one's connection: it gets a
// connection of its own for its duration (same settings, same cookie store). Clients on
// different threads may share one cookie store (shareCookiesWith); it is locked.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QNetworkCookieJar>
#include <memory>
#include <mutex>
#include <optional>

#include "service/http_connection.h"
#include "service/http_response_parser.h"

namespace velora::service {

struct HttpProfile {
    QByteArray userAgent = "Mozilla/3.0 (compatible; Indy Library)";
    QByteArray accept = "text/html, */*";
    QByteArray acceptEncoding;
    std::optional<QByteArray> contentType;

    // The shared service client.
    static HttpProfile service();
    // The client that downloads pictures: default settings.
    static HttpProfile download();
};

class HttpClient {
public:
    explicit HttpClient(HttpProfile profile = HttpProfile::service(), HttpLimits limits = {});
    ~HttpClient();

    // GETs `url` ("http://host[:port]/target"). Returns the body bytes unchanged.
    // Throws HttpError with the text the listener sees.
    QByteArray get(const QByteArray& url);
    // The same with waiting of its own for this request (its own time limits, a flag
    // that abandons it); the connection and the cookies are the client's.
    QByteArray get(const QByteArray& url, const WaitPolicy& wait);

    void setWaitPolicy(WaitPolicy policy);
    // The waiting of this client, cancellation included: a client made for one request
    // on the same thread waits and gives up alike.
    const WaitPolicy& waitPolicy() const { return m_wait; }
    const HttpProfile& profile() const { return m_profile; }
    // Makes every waiting and future request fail at once (the program is closing).
    void cancelAll();
    // From now on this client keeps and sends `other`'s cookies, as if its requests were
    // made by `other` (the two may live on different threads).
    void shareCookiesWith(const HttpClient& other);

private:
    QByteArray requestBytes(const struct HttpUrl& url) const;
    QByteArray exchange(HttpConnection& connection, const struct HttpUrl& url,
                        const WaitPolicy& policy, const QDeadlineTimer& deadline);

    HttpProfile m_profile;
    HttpLimits m_limits;
    WaitPolicy m_wait;
    struct CookieStore {
        std::mutex mutex;
        QNetworkCookieJar jar;
    };
    std::shared_ptr<CookieStore> m_cookies = std::make_shared<CookieStore>();
    std::unique_ptr<HttpConnection> m_connection;  // null while a request uses it
};

}  // namespace velora::service
