// The cushion's rates: a declared rate is a server's claim, bounded before any arithmetic
// touches it; the rate the stream shows takes over.

#include "audio/base/cushion.h"

#include <gtest/gtest.h>

#include <climits>

namespace velora::audio::cushion {
namespace {

TEST(CushionRate, ADeclaredRateIsBoundedAndTheMeasuredOneTakesOver) {
    struct Case {
        long long declaredKbps;
        int bitrate;  // the first guess, bit/s
    };
    const Case cases[] = {
        {128, 128000},        {2000000, 1000000},  // icy-br:2000000 on a 128 kbit/s stream
        {5000000, 1000000},   {2500000, 1000000},  // an HLS BANDWIDTH of 2500000000 bit/s
        {INT_MAX, 1000000},   {LLONG_MAX, 1000000},       {3, 8000},
        {0, kDefaultBitrate}, {INT_MIN, kDefaultBitrate}, {LLONG_MIN, kDefaultBitrate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaredKbps);
        EXPECT_EQ(bitrate(c.declaredKbps, 0), c.bitrate);
        // A start never waits for more than 0.6 s of the fastest stream there is.
        EXPECT_LE(startBytes(bitrate(c.declaredKbps, 0)), 75000u);
        EXPECT_EQ(bitrate(c.declaredKbps, 66000), 66000);
    }
}

}  // namespace
}  // namespace velora::audio::cushion
