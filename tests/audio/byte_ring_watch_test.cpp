// A consumer that waits on several rings is told of exactly the arrivals it asked for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "audio/base/byte_ring.h"
#include "audio/base/wake_signal.h"

namespace velora::audio {
namespace {

using Clock = std::chrono::steady_clock;

// Whether the signal was given since it was last looked at (without waiting).
bool given(WakeSignal& signal) {
    return signal.waitUntil(Clock::now());
}

std::vector<std::uint8_t> bytes(std::size_t n) {
    return std::vector<std::uint8_t>(n, 0x5a);
}

TEST(ByteRingWatch, ReportsReachingTheMarkOnceAndTheEndAlways) {
    struct Case {
        const char* what;
        std::size_t mark;
        std::vector<std::size_t> writes;  // each write's size, in order
        bool expected;                    // after the last write
    };
    const Case cases[] = {
        {"below the mark", 100, {40, 50}, false},
        {"reaching the mark", 100, {40, 60}, true},
        {"one byte, mark one", 1, {1}, true},
        {"a full ring below the mark", 1000, {256}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ByteRing ring(256);
        WakeSignal signal;
        ring.watch(&signal, c.mark);
        for (std::size_t i = 0; i + 1 < c.writes.size(); ++i) {
            ring.write(bytes(c.writes[i]));
            EXPECT_FALSE(given(signal));
        }
        ring.write(bytes(c.writes.back()));
        EXPECT_EQ(given(signal), c.expected);
    }

    // Above the mark more arrivals are no news until the consumer has taken the fill
    // below it again; closing and cancelling are news whatever the fill.
    ByteRing ring(256);
    WakeSignal signal;
    ring.watch(&signal, 10);
    ring.write(bytes(20));
    EXPECT_TRUE(given(signal));
    ring.write(bytes(20));
    EXPECT_FALSE(given(signal));
    std::vector<std::uint8_t> out(40);
    ring.read(out, 1);
    ring.write(bytes(10));
    EXPECT_TRUE(given(signal));
    ring.close();
    EXPECT_TRUE(given(signal));
    ByteRing cancelled(16);
    cancelled.watch(&signal, 8);
    cancelled.cancel();
    EXPECT_TRUE(given(signal));
}

TEST(ByteRingWatch, AReplacedSignalIsNeverTouchedAgainAndAWaiterWakesAtOnce) {
    ByteRing ring(1024);
    WakeSignal first;
    WakeSignal second;
    ring.watch(&first, 1);
    ring.watch(&second, 1);
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ring.write(bytes(1));
    });
    // True only when notified: a wait that ran to its deadline returns false.
    EXPECT_TRUE(second.waitUntil(Clock::now() + std::chrono::seconds(30)));
    producer.join();
    EXPECT_FALSE(given(first));
}

}  // namespace
}  // namespace velora::audio
