// How long a live stream's data may gather: never so long that the cushion could run dry
// before the link looks again, and nothing at all below a second of audio.

#include "audio/net/gathering.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace velora::audio::gathering {
namespace {

using namespace std::chrono_literals;

TEST(Gathering, NeverHoldsMoreThanAThirdOfTheCushion) {
    struct Case {
        double buffered;  // seconds in the stream's ring
        std::chrono::milliseconds expected;
    };
    const Case cases[] = {
        {0.0, 0ms},
        {0.999, 0ms},
        {-3.0, 0ms},
        {std::nan(""), 0ms},
        {1.0, 250ms},  // a third would be 333 ms: the step below it
        {2.0, 500ms},
        {2.99, 750ms},
        {3.0, 1000ms},
        {16.0, 1000ms},
        {std::numeric_limits<double>::infinity(), 1000ms},
    };
    for (const Case& c : cases) {
        const auto time = gathering::time(c.buffered);
        EXPECT_EQ(time, c.expected) << c.buffered << " s buffered";
        if (time.count() > 0) {
            EXPECT_LE(std::chrono::duration<double>(time).count(), c.buffered / 3.0)
                << c.buffered << " s buffered";
        }
    }
}

TEST(Gathering, HeldBackIsWhatCameSinceTheLastWriteUpToOneGatheringTime) {
    struct Case {
        double sinceWrite;  // seconds since the ring's last write
        double buffered;    // seconds in the ring
        double expected;
    };
    const Case cases[] = {
        {0.4, 4.0, 0.4},            // gathering: the socket holds what came since
        {2.5, 4.0, 1.0},            // no longer than one gathering time
        {0.6, 2.0, 0.5},            // a shorter gathering for a smaller cushion
        {0.4, 0.5, 0.0},            // below a second nothing gathers
        {-0.1, 4.0, 0.0},           // a write after `now` was taken
        {std::nan(""), 4.0, 0.0},   //
        {1e12, std::nan(""), 0.0},  // a ring never written, no bit rate known
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(heldBack(c.sinceWrite, c.buffered), c.expected)
            << c.sinceWrite << " s since the write, " << c.buffered << " s buffered";
    }
}

}  // namespace
}  // namespace velora::audio::gathering
