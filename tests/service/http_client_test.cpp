/*
 * Runs service::HttpClient against a local sim::Server that records each raw request and
 * connection. The tests cover the exact header block sent, the body framings read, which responses
 * count as failures and their error texts, and the bounds on hostile input. They also cover the
 * wait policy's event pumping and timeouts, cookies, and the rules for reusing a kept connection
 * or giving it up.
 */
#include "service/http_client.h"

#include <gtest/gtest.h>

#include "service/http_error.h"
#include "sim/server.h"
#include "support/qt_printers.h"

namespace velora {
namespace {

using sim::Connection;
using sim::HttpRequest;
using sim::Response;

// Each test gets a fresh server, with /ok answering "1003", and a fresh client, so counts of
// requests and accepted connections start at zero.
class HttpClientTest : public ::testing::Test {
protected:
    HttpClientTest() {
        server.route("/ok",
                     [](const HttpRequest&, Connection& c) { c.respond(Response::text("1003")); });
    }
    // Turns a path into an absolute address on this server's port.
    QByteArray url(const char* target) const {
        return QByteArray::fromStdString(server.url(target));
    }
    // Reduces a get to the text of its HttpError, or "no failure" when it returns, so tests can
    // compare error texts directly.
    QString failureOf(const QByteArray& address) {
        try {
            client.get(address);
        } catch (const service::HttpError& e) {
            return e.text();
        }
        return "no failure";
    }
    // A route that writes these exact bytes and then closes.
    void rawRoute(const std::string& path, std::string bytes) {
        // The bytes are captured by value, so the handler still holds them after rawRoute returns.
        server.route(path, [bytes](const HttpRequest&, Connection& c) {
            c.send(bytes);
            // Closing after the handler ends the connection once the bytes are out, so nothing
            // follows them.
            c.closeAfterHandler();
        });
    }

    sim::Server server;
    service::HttpClient client;
};

// The default profile sends these headers in exactly this order, including Content-Type on a GET.
// No Cookie line is sent before any cookie has been set.
TEST_F(HttpClientTest, SendsExactlyOurHeaderBlock) {
    EXPECT_EQ(client.get(url("/ok?i=velora&v=1003")), "1003");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw,
              "GET /ok?i=velora&v=1003 HTTP/1.1\r\n"
              "Content-Type: text/html\r\n"
              "Host: 127.0.0.1:" +
                  std::to_string(server.port()) +
                  "\r\n"
                  "Accept: text/html, */*\r\n"
                  "Accept-Encoding: UTF-8, identity\r\n"
                  "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                  "\r\n");
}

// The download profile leaves out Content-Type and offers only the identity encoding.
TEST_F(HttpClientTest, DownloadProfileSendsDefaults) {
    service::HttpClient downloader(service::HttpProfile::download());
    downloader.get(url("/ok"));
    EXPECT_EQ(server.requests().at(0).raw,
              "GET /ok HTTP/1.1\r\n"
              "Host: 127.0.0.1:" +
                  std::to_string(server.port()) +
                  "\r\n"
                  "Accept: text/html, */*\r\n"
                  "Accept-Encoding: identity\r\n"
                  "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                  "\r\n");
}

// Covers a chunked body with multi-byte UTF-8 bytes, which must come back unchanged, a body ended
// by the close, a 204 with no body, and a 100 Continue that is skipped before the real status.
TEST_F(HttpClientTest, BodyFramings) {
    const std::string utf8 = "Türkü \xE2\x82\xAC";
    Response chunked = Response::text(utf8 + std::string(50, 'x'));
    chunked.framing = sim::Framing::Chunked;
    server.overrideNext("/chunked", chunked);
    Response closing = Response::text("until close");
    closing.framing = sim::Framing::CloseDelimited;
    server.overrideNext("/close", closing);
    server.overrideNext("/empty", Response::error(204, "No Content"));
    rawRoute("/continue",
             "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");

    EXPECT_EQ(client.get(url("/chunked")).toStdString(), utf8 + std::string(50, 'x'));
    EXPECT_EQ(client.get(url("/close")), "until close");
    EXPECT_EQ(client.get(url("/empty")), "");
    EXPECT_EQ(client.get(url("/continue")), "hi");
}

// Any 3xx status, or a Location header even on a 200, makes get fail, with the status line as the
// error text.
TEST_F(HttpClientTest, RefusedResponsesFailWithTheirStatusLine) {
    Response redirect = Response::error(302, "Found");
    redirect.headers.emplace_back("Location", server.url("/ok"));
    server.overrideNext("/redirect", redirect);
    Response located = Response::text("x");
    located.headers.emplace_back("Location", "/elsewhere");
    server.overrideNext("/located", located);
    server.overrideNext("/missing", Response::error(404, "Not Found"));
    server.overrideNext("/notmodified", Response::error(304, "Not Modified"));

    EXPECT_EQ(failureOf(url("/redirect")), "HTTP/1.1 302 Found");
    EXPECT_EQ(failureOf(url("/located")), "HTTP/1.1 200 OK");
    EXPECT_EQ(failureOf(url("/missing")), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(failureOf(url("/notmodified")), "HTTP/1.1 304 Not Modified");
    // The redirect was not followed: only the four requests above arrived.
    EXPECT_EQ(server.requests().size(), 4u);
}

// Each network failure is reported as a fixed text, which the tests compare exactly.
TEST_F(HttpClientTest, NetworkFailuresAndUnservedAddresses) {
    sim::Server closed;
    closed.setRefusing(true);
    EXPECT_EQ(failureOf(QByteArray::fromStdString(closed.url("/ok"))),
              "Socket Error # 10061\r\nConnection refused.");

    Response dropped = Response::text(std::string(1000, 'x'));
    // The connection is cut after ten of the thousand body bytes.
    dropped.dropAfterBodyBytes = 10;
    server.overrideNext("/drop", dropped);
    EXPECT_EQ(failureOf(url("/drop")), "Socket Error # 10054\r\nConnection reset by peer.");

    // An https address is refused before any connection is made.
    EXPECT_EQ(failureOf("https://127.0.0.1:" + QByteArray::number(server.port()) + "/ok"),
              "Protocol not supported: https");
    EXPECT_TRUE(failureOf("").startsWith("Invalid address"));
    // Bytes that would split the request line or start a header line never reach a server.
    const QByteArray base = url("/ok");
    // A blank, a line break, a tab or DEL in the address makes it invalid.
    for (const QByteArray& unsafe :
         {base + " x", base + "\r\nX-Injected: 1", base + "\t", base + "\x7f"}) {
        EXPECT_TRUE(failureOf(unsafe).startsWith("Invalid address")) << unsafe.toStdString();
    }
    // A name that does not resolve gives the host-not-found text.
    EXPECT_EQ(failureOf("http://host.invalid/x"), "Socket Error # 11001\r\nHost not found.");
    // The one accepted connection is the /drop request's: none of the invalid addresses reached
    // the server.
    EXPECT_EQ(server.connectionsAccepted(), 1);  // https and the empty address never connected
    EXPECT_EQ(closed.connectionsAccepted(), 0);
}

// Installs a pumpEvents hook to check that it is called while a body is still arriving. At 60 ms a
// byte, the body takes about 1.2 s, so at least three calls are expected.
TEST_F(HttpClientTest, EventsRunWhileASlowBodyKeepsArriving) {
    // Twenty bytes, one every 60 ms: never a quarter second without data.
    server.route("/slow", [](const HttpRequest&, Connection& c) {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n");
        // The loop stops early once sleepFor reports false.
        for (int i = 0; i < 20 && c.sleepFor(std::chrono::milliseconds(60)); ++i) {
            c.send("x");
        }
    });
    int pumps = 0;
    service::WaitPolicy wait;
    wait.pumpEvents = [&pumps] { ++pumps; };
    client.setWaitPolicy(wait);
    EXPECT_EQ(client.get(url("/slow")), QByteArray(20, 'x'));
    EXPECT_GE(pumps, 3);
}

// totalTimeoutMs bounds the whole request even when data keeps arriving, so a trickle that never
// stalls still times out after 600 ms.
TEST_F(HttpClientTest, ATricklingResponseIsGivenUpAfterTheWholeRequestsTime) {
    server.route("/trickle", [](const HttpRequest&, Connection& c) {
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
        // The loop ends when either sleepFor or send reports false.
        while (c.sleepFor(std::chrono::milliseconds(50)) && c.send("x")) {
        }
    });
    service::WaitPolicy wait;
    wait.totalTimeoutMs = 600;
    client.setWaitPolicy(wait);
    // A thousand bytes at twenty a second would take fifty seconds.
    EXPECT_EQ(failureOf(url("/trickle")), "Socket Error # 10060\r\nConnection timed out.");
    // A timeout leaves no state behind that spoils the next request.
    EXPECT_EQ(client.get(url("/ok")), "1003");  // the next request starts afresh
}

// Covers a 70 KB header line, a Content-Length beyond the limit, a chunk size too big for any
// integer, and bytes that are not HTTP at all. Each gets its own error text.
TEST_F(HttpClientTest, HostileResponsesAreBounded) {
    rawRoute("/hugeheader", "HTTP/1.1 200 OK\r\nX: " + std::string(70 * 1024, 'a') + "\r\n\r\n");
    rawRoute("/hugebody", "HTTP/1.1 200 OK\r\nContent-Length: 999999999999\r\n\r\n");
    rawRoute("/overflow",
             "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFFFF\r\n");
    rawRoute("/garbage", "\x16\x03\x01 not http at all\r\n\r\n");
    EXPECT_EQ(failureOf(url("/hugeheader")), "The response header is too large.");
    EXPECT_EQ(failureOf(url("/hugebody")), "The response is too large.");
    EXPECT_EQ(failureOf(url("/overflow")), "The server sent an invalid chunk.");
    EXPECT_EQ(failureOf(url("/garbage")), "The server sent an invalid response.");
}

TEST_F(HttpClientTest, CookiesComeBackToTheSameHost) {
    // The Path attribute is dropped: only the name=value pair comes back.
    server.setCookie("session=abc; Path=/");
    client.get(url("/ok"));
    // The second response sets no cookie, so the Cookie header must come from what the client
    // stored from the first.
    server.setCookie("");
    client.get(url("/ok"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].hasHeader("Cookie"));
    EXPECT_EQ(requests[1].header("Cookie"), "session=abc");
    // The cookie line comes last.
    EXPECT_TRUE(requests[1].raw.ends_with("Cookie: session=abc\r\n\r\n"));
}

// Two requests to one host share a connection. A request to another host closes it, so going back
// opens a second connection, and requests[2] has a new connection id.
TEST_F(HttpClientTest, KeepsTheConnectionAndClosesItOnAHostSwitch) {
    sim::Server other;
    other.route("/ok",
                [](const HttpRequest&, Connection& c) { c.respond(Response::text("other")); });
    client.get(url("/ok"));
    client.get(url("/ok"));
    EXPECT_EQ(server.connectionsAccepted(), 1);
    EXPECT_EQ(client.get(QByteArray::fromStdString(other.url("/ok"))), "other");
    client.get(url("/ok"));
    EXPECT_EQ(server.connectionsAccepted(), 2);
    const auto requests = server.requests();
    EXPECT_EQ(requests[0].connectionId, requests[1].connectionId);
    EXPECT_NE(requests[1].connectionId, requests[2].connectionId);
}

// A get started from inside pumpEvents while another waits must not take over the waiting
// request's connection. The 600 ms delay makes sure the hook runs at least once during the wait.
TEST_F(HttpClientTest, ARequestStartedWhileAnotherWaitsUsesItsOwnConnection) {
    Response slow = Response::text("slow");
    slow.delay = std::chrono::milliseconds(600);
    server.overrideNext("/slow", slow);
    QByteArray inner;
    int pumps = 0;
    service::WaitPolicy policy;
    policy.pumpEvents = [&] {
        // Only the first pump makes the nested call; later pumps, including any during the nested
        // request's own wait, do nothing.
        if (++pumps == 1) {
            inner = client.get(url("/ok"));  // a handler running while the first request waits
        }
    };
    client.setWaitPolicy(policy);
    EXPECT_EQ(client.get(url("/slow")), "slow");
    EXPECT_EQ(inner, "1003");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].connectionId, requests[1].connectionId);
}

// After the server restarts on the same port, the client's kept connection is dead. The client
// must open a fresh connection once and still get the answer.
TEST_F(HttpClientTest, AStaleKeptConnectionIsReopenedOnce) {
    Response closing = Response::text("first");
    closing.keepAlive = true;
    server.overrideNext("/first", closing, 1);
    client.get(url("/first"));
    // The server forgets idle connections: restart it on the same port.
    const uint16_t port = server.port();
    server.stop();
    sim::Server again(port);
    again.route("/ok",
                [](const HttpRequest&, Connection& c) { c.respond(Response::text("again")); });
    EXPECT_EQ(client.get(url("/ok")), "again");
}

// The server read /message and then closed without answering, so it may have acted on it. The
// client fails rather than sending it again.
TEST_F(HttpClientTest, ARequestReadAndDroppedOnAKeptConnectionIsNotSentAgain) {
    client.get(url("/ok"));  // leaves the connection open
    // The server reads the message on the kept connection and closes without answering.
    server.route("/message", [](const HttpRequest&, Connection& c) { c.closeAfterHandler(); });
    // Only that a failure occurs is checked here, not its text.
    EXPECT_NE(failureOf(url("/message")), "no failure");
    size_t messages = 0;
    for (const auto& r : server.requests()) {
        messages += r.path == "/message" ? 1 : 0;
    }
    EXPECT_EQ(messages, 1u);
    EXPECT_EQ(server.connectionsAccepted(), 1);
    // The connection it closed is not used again: the next request opens a new one.
    EXPECT_EQ(client.get(url("/ok")), "1003");
    EXPECT_EQ(server.connectionsAccepted(), 2);
}

// With a 300 ms stall timeout and a 3 s delay, the request times out on the kept connection.
TEST_F(HttpClientTest, AStallOnAKeptConnectionIsNotSentAgain) {
    client.get(url("/ok"));  // leaves the connection open
    Response slow = Response::text("late");
    slow.delay = std::chrono::milliseconds(3000);
    server.overrideNext("/message", slow);
    service::WaitPolicy policy;
    policy.stallTimeoutMs = 300;
    client.setWaitPolicy(policy);
    EXPECT_EQ(failureOf(url("/message")), "Socket Error # 10060\r\nConnection timed out.");
    // The server may have acted on the request: it is not repeated on a fresh connection.
    EXPECT_EQ(server.connectionsAccepted(), 1);
    // The two requests are the first /ok and the one /message.
    EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace velora
