// The two wake-ups the decoder thread sleeps on: the doorbell the audio callback rings,
// and a ByteRing fill wait that another thread may end early; and the written wait a
// start's buffering sleeps on, which another thread may end early too.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "audio/base/byte_ring.h"
#include "audio/base/doorbell.h"

namespace velora::audio {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(Doorbell, ARingAfterTheTicketIsNeverMissed) {
    Doorbell bell;
    // Rung between taking the ticket and sleeping: the wait returns at once.
    const std::uint32_t early = bell.ticket();
    bell.ring();
    bell.wait(early);

    // Rung while the sleeper sleeps: it wakes.
    const std::uint32_t ticket = bell.ticket();
    auto sleeper = std::async(std::launch::async, [&] { bell.wait(ticket); });
    EXPECT_EQ(sleeper.wait_for(100ms), std::future_status::timeout) << "woke unrung";
    bell.ring();
    EXPECT_EQ(sleeper.wait_for(10s), std::future_status::ready);
}

TEST(Doorbell, ATimedWaitEndsAtTheRingOrAtItsDeadline) {
    Doorbell bell;
    // Unrung: it sleeps to the deadline and says so.
    const auto start = Clock::now();
    EXPECT_FALSE(bell.waitUntil(bell.ticket(), start + 100ms));
    EXPECT_GE(Clock::now() - start, 100ms);

    // Rung before the wait: at once, rung.
    const std::uint32_t early = bell.ticket();
    bell.ring();
    EXPECT_TRUE(bell.waitUntil(early, Clock::now() + 60s));

    // Rung while it sleeps, beside an untimed sleeper: the ring wakes both, long before
    // the deadline.
    const std::uint32_t ticket = bell.ticket();
    auto timed =
        std::async(std::launch::async, [&] { return bell.waitUntil(ticket, Clock::now() + 60s); });
    auto plain = std::async(std::launch::async, [&] { bell.wait(ticket); });
    EXPECT_EQ(timed.wait_for(100ms), std::future_status::timeout) << "woke unrung";
    bell.ring();
    ASSERT_EQ(timed.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(timed.get());
    EXPECT_EQ(plain.wait_for(10s), std::future_status::ready);
}

TEST(ByteRingFillWait, AWakeEndsTheCurrentWaitOnlyOnce) {
    ByteRing ring(1024);
    const std::uint8_t byte = 1;
    ring.write(std::span(&byte, 1));

    auto waiter =
        std::async(std::launch::async, [&] { return ring.waitForFill(512, Clock::now() + 60s); });
    EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
    ring.wakeFillWait();
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), 1u);

    // Used up: the next wait lasts until what it waits for, here its deadline.
    const auto start = Clock::now();
    EXPECT_EQ(ring.waitForFill(512, start + 200ms), 1u);
    EXPECT_GE(Clock::now() - start, 200ms);

    // A wake given while nobody waits ends the next wait at once.
    ring.wakeFillWait();
    EXPECT_EQ(ring.waitForFill(512, Clock::now() + 60s), 1u);
}

TEST(ByteRingWrittenWait, AWakeEndsTheCurrentWaitOrTheNextOneOnce) {
    ByteRing ring(1024);
    const std::uint8_t byte = 1;
    ring.write(std::span(&byte, 1));

    // No new bytes, no end: only the wake ends it.
    auto waiter =
        std::async(std::launch::async, [&] { return ring.waitForWritten(1, Clock::now() + 60s); });
    EXPECT_EQ(waiter.wait_for(100ms), std::future_status::timeout);
    ring.wakeWrittenWaits();
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(waiter.get(), 1u);

    // Used up: the next wait lasts until its deadline.
    const auto start = Clock::now();
    EXPECT_EQ(ring.waitForWritten(1, start + 200ms), 1u);
    EXPECT_GE(Clock::now() - start, 200ms);

    // A wake given while nobody waits ends the next wait at once, and only that one.
    ring.wakeWrittenWaits();
    EXPECT_EQ(ring.waitForWritten(1, Clock::now() + 60s), 1u);
    const auto again = Clock::now();
    ring.waitForWritten(1, again + 200ms);
    EXPECT_GE(Clock::now() - again, 200ms);
    EXPECT_FALSE(ring.cancelled());  // the ring goes on
}

}  // namespace
}  // namespace velora::audio
