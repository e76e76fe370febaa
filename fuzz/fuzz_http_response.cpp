// The HTTP response reader over any bytes, fed in pieces of any size, with and without
// the peer closing at the end. Bounded: the body never exceeds the limit it was given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "service/http_response_parser.h"

using velora::service::HttpLimits;
using velora::service::HttpResponseParser;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const HttpLimits limits{4096, 64 * 1024};
    HttpResponseParser parser(limits);
    std::uint32_t seed = data[0] | (data[1] << 8);
    const char* at = reinterpret_cast<const char*>(data) + 2;
    const char* end = reinterpret_cast<const char*>(data) + size;
    HttpResponseParser::Result r = HttpResponseParser::Result::NeedMore;
    while (at < end && r == HttpResponseParser::Result::NeedMore) {
        seed = seed * 1103515245u + 12345u;
        const auto piece = std::min<qsizetype>(end - at, 1 + (seed >> 16) % 61);
        r = parser.feed(at, piece);
        at += piece;
        if (r == HttpResponseParser::Result::HeadersDone) {
            r = parser.continueBody();
        }
    }
    if (r == HttpResponseParser::Result::NeedMore && (seed & 1)) {
        r = parser.finish();
    }
    if (parser.body().size() > limits.maxBodyBytes) {
        std::abort();
    }
    return 0;
}
