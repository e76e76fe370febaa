// HTTP transfers sharing one I/O thread: each body arrives whole through its own ring's
// back-pressure, a transfer can be stopped or destroyed at any moment of its work, a
// stall time-out changed while the transfer waits takes effect, and a transfer that
// gathers is read once per gathering time, and at once when it stops gathering.
#include "audio/net/io_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/base/stream_error.h"
#include "audio/net/connection.h"
#include "sim/server.h"
#include "support/wait.h"

namespace velora::audio {
namespace {

using namespace std::chrono_literals;

std::string randomBody(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string body(n, '\0');
    for (char& c : body) {
        c = static_cast<char>(random() & 0xff);
    }
    return body;
}

class IoLoopTest : public ::testing::Test {
protected:
    HttpReader::Options options(const std::string& path,
                                std::chrono::milliseconds stall = 5000ms) const {
        return HttpReader::Options{m_server.url(path), "io-loop-test", "", stall, stall, m_loop};
    }

    // Reads the whole body in `piece`-byte reads, sleeping `pause` before each.
    static std::string drain(Connection& connection, std::size_t piece,
                             std::chrono::milliseconds pause) {
        std::string got;
        std::vector<std::uint8_t> buffer(piece);
        for (;;) {
            std::this_thread::sleep_for(pause);
            const std::size_t n = connection.ring().read(buffer, 1);
            if (n == 0) {
                return got;
            }
            got.append(reinterpret_cast<const char*>(buffer.data()), n);
        }
    }

    sim::Server m_server;
    std::shared_ptr<IoLoop> m_loop = std::make_shared<IoLoop>();
};

TEST_F(IoLoopTest, BodiesLargerThanTheirRingsArriveWholeSideBySide) {
    struct Case {
        const char* what;
        std::size_t bodyBytes;
        std::size_t ringBytes;
        std::size_t piece;                 // the consumer's read size
        std::chrono::milliseconds pause;   // before each read
        std::chrono::milliseconds before;  // before the first read
    };
    const Case cases[] = {
        {"a slow consumer of small pieces", 200 * 1024, 8 * 1024, 1000, 1ms, 0ms},
        {"a consumer that reads once the body is over", 300 * 1024, 64 * 1024, 16 * 1024, 0ms,
         700ms},
        {"a ring smaller than one network read", 100 * 1024, 1000, 333, 0ms, 0ms},
        {"a fast consumer", 1024 * 1024, 512 * 1024, 64 * 1024, 0ms, 0ms},
    };
    std::vector<std::string> bodies;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        bodies.push_back(randomBody(cases[i].bodyBytes, static_cast<unsigned>(i)));
        m_server.route("/body/" + std::to_string(i),
                       [body = bodies.back()](const sim::HttpRequest&, sim::Connection& c) {
                           c.respond(sim::Response::text(body, "application/octet-stream"));
                       });
    }
    // All at once on the one loop: each paused and resumed on its own ring's room.
    std::vector<std::unique_ptr<Connection>> connections;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        connections.push_back(std::make_unique<Connection>(options("/body/" + std::to_string(i)),
                                                           cases[i].ringBytes));
        connections.back()->start();
    }
    std::vector<std::string> got(std::size(cases));
    std::vector<std::thread> consumers;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        consumers.emplace_back([&, i] {
            std::this_thread::sleep_for(cases[i].before);
            got[i] = drain(*connections[i], cases[i].piece, cases[i].pause);
        });
    }
    for (std::thread& t : consumers) {
        t.join();
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(got[i].size(), bodies[i].size()) << cases[i].what;
        EXPECT_TRUE(got[i] == bodies[i]) << cases[i].what;
        EXPECT_FALSE(connections[i]->ring().error()) << cases[i].what;
    }
}

TEST_F(IoLoopTest, ATransferStoppedOrDestroyedAtAnyMomentLeavesTheLoopServing) {
    // A live stream that never ends, sent as fast as the socket takes it.
    m_server.route("/endless", [](const sim::HttpRequest&, sim::Connection& c) {
        c.closeAfterHandler();
        if (!c.send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-metaint: 1000\r\n\r\n")) {
            return;
        }
        std::string chunk(1000, 'a');
        chunk += '\1';
        chunk += std::string(16, 'T');
        while (!c.stopping() && c.send(chunk)) {
        }
    });
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        auto connection = std::make_unique<Connection>(options("/endless"), 4096);
        connection->start();
        // From the loop's first sight of it to well into its paused, full ring.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        if (round % 3 == 0) {
            std::vector<std::uint8_t> some(1500);
            connection->ring().read(some, 1);
        }
        if (round % 2 == 0) {
            std::thread([&] { connection->stop(); }).join();
        }
        connection.reset();  // returns only once the loop is done with the transfer
    }
    const std::string body = randomBody(50000, 1);
    m_server.route("/after", [&](const sim::HttpRequest&, sim::Connection& c) {
        c.respond(sim::Response::text(body, "application/octet-stream"));
    });
    Connection last(options("/after"), 1024);
    last.start();
    EXPECT_TRUE(drain(last, 4096, 0ms) == body);
}

TEST_F(IoLoopTest, AStallTimeOutShortenedWhileWaitingEndsTheTransfer) {
    m_server.route("/silent", [](const sim::HttpRequest&, sim::Connection& c) {
        c.closeAfterHandler();
        c.send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\nfirst bytes");
        c.sleepFor(60s);
    });
    Connection connection(options("/silent", 60000ms), 4096);
    connection.start();
    ASSERT_TRUE(test::waitUntil([&] { return connection.ring().fill() > 0; }, 10s));
    std::this_thread::sleep_for(1s);  // past curl's own early timers of a new connection
    connection.setStallTimeout(200ms);
    // The loop was asleep until the old time-outs (connecting's too): the new one must
    // wake it.
    ASSERT_TRUE(test::waitUntil([&] { return connection.ring().closed(); }, 20s));
    EXPECT_EQ(errorCodeOf(connection.ring().error()), Error::Timeout);
}

TEST_F(IoLoopTest, AGatheringTransferIsReadOncePerGatheringTimeAndAtOnceWhenItStops) {
    // A live server's small packets: 100 bytes every 10 ms.
    m_server.route("/trickle", [](const sim::HttpRequest&, sim::Connection& c) {
        c.closeAfterHandler();
        if (!c.send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n")) {
            return;
        }
        while (c.send(std::string(100, 'a')) && c.sleepFor(10ms)) {
        }
    });
    WakeSignal signal;  // outlives the connection that notifies it
    Connection connection(options("/trickle", 60000ms), 1024 * 1024);
    connection.setGathering(500ms);
    connection.start();
    ASSERT_TRUE(test::waitUntil([&] { return connection.ring().fill() > 0; }, 10s));

    // Each round that brings bytes moves the fill past the mark set after the last one.
    int rounds = 0;
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (std::chrono::steady_clock::now() < end) {
        const std::size_t fill = connection.ring().fill();
        connection.watch(&signal, fill + 1);
        if (connection.ring().fill() == fill) {
            signal.waitUntil(end);
        }
        rounds += connection.ring().fill() > fill ? 1 : 0;
    }
    EXPECT_GT(rounds, 0);
    // Read as it comes, the 3 s would be some 300 rounds; gathering, six, and a few more
    // where curl hands one read over in pieces.
    EXPECT_LE(rounds, 3 * 6);

    // A long gathering time begins at the next read; stopping it must not wait it out.
    connection.setGathering(60s);
    std::this_thread::sleep_for(1500ms);
    const std::size_t before = connection.ring().fill();
    connection.setGathering(0ms);
    EXPECT_TRUE(test::waitUntil([&] { return connection.ring().fill() > before; }, 20s));
}

}  // namespace
}  // namespace velora::audio
