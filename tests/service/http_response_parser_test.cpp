/*
 * Checks service::HttpResponseParser by feeding bytes in random pieces. feed returns NeedMore
 * until it has enough, HeadersDone once the headers are in (after which continueBody reads on),
 * and Done or Failed at the end. finish closes the input.
 */
#include "service/http_response_parser.h"

#include <gtest/gtest.h>

#include <random>

namespace velora {
namespace {

using Result = service::HttpResponseParser::Result;

// Feeds `bytes` in pieces of random sizes, reading the body whenever the headers allow.
Result feedInPieces(service::HttpResponseParser& p, const QByteArray& bytes, std::mt19937& rng) {
    // Each piece is 1 to 9 bytes long. A HeadersDone result goes on at once into continueBody, and
    // input that runs out while still NeedMore is closed with finish.
    Result r = Result::NeedMore;
    qsizetype at = 0;
    while (at < bytes.size() && r == Result::NeedMore) {
        const qsizetype n = std::min<qsizetype>(bytes.size() - at, 1 + rng() % 9);
        r = p.feed(bytes.constData() + at, n);
        at += n;
        if (r == Result::HeadersDone) {
            r = p.continueBody();
        }
    }
    return r == Result::NeedMore ? p.finish() : r;
}

TEST(HttpResponseParser, AnySplitGivesTheSameResponse) {
    // Brings together an interim 100, a chunked body with a chunk extension and a trailer, and a
    // Set-Cookie, all of which every split must parse the same way.
    const QByteArray response =
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
        "Set-Cookie: a=1\r\n\r\n5;ext=1\r\nHello\r\n7\r\n, world\r\n0\r\nTrailer: x\r\n\r\n";
    // The fixed seed makes the 200 random splits the same on every run.
    std::mt19937 rng(7);
    for (int i = 0; i < 200; ++i) {
        service::HttpResponseParser p;
        ASSERT_EQ(feedInPieces(p, response, rng), Result::Done);
        EXPECT_EQ(p.body(), "Hello, world");
        EXPECT_EQ(p.status(), 200);
        // An HTTP/1.1 response without a Connection: close header counts as keep-alive.
        EXPECT_TRUE(p.keepAlive());
    }
}

// For random input, every run must end in Done or Failed, the body must never pass maxBodyBytes,
// and a failure must carry an error text.
TEST(HttpResponseParser, RandomBytesEndInAnAnswerWithinTheLimits) {
    std::mt19937 rng(11);
    const service::HttpLimits limits{1024, 4096};
    for (int i = 0; i < 2000; ++i) {
        // Odd runs start with a valid status line, so the random bytes also reach the header and
        // body parsing.
        QByteArray bytes = i % 2 ? QByteArray("HTTP/1.1 200 OK\r\n") : QByteArray();
        const int n = static_cast<int>(rng() % 3000);
        for (int k = 0; k < n; ++k) {
            // Mostly printable text with line breaks, colons and hex digits.
            static const char alphabet[] =
                "0123456789abcdefABCDEF:; \r\n\r\nHTTP/1.0chunkedContent-Length";
            // Four bytes in five come from the alphabet; the rest are any byte value.
            bytes.append(rng() % 5 ? alphabet[rng() % (sizeof alphabet - 1)]
                                   : static_cast<char>(rng() % 256));
        }
        service::HttpResponseParser p(limits);
        const Result r = feedInPieces(p, bytes, rng);
        EXPECT_TRUE(r == Result::Done || r == Result::Failed);
        EXPECT_LE(p.body().size(), limits.maxBodyBytes);
        if (r == Result::Failed) {
            EXPECT_FALSE(p.error().isEmpty());
        }
    }
}

}  // namespace
}  // namespace velora
