// Where a new connection's bytes continue the old ones.
#include "audio/net/splice_finder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace velora::audio {
namespace {

// A byte timeline that never repeats within its length, and one that repeats every
// `period` bytes.
std::vector<std::uint8_t> timeline(std::size_t n, std::size_t period = 0) {
    std::vector<std::uint8_t> t(n);
    std::uint32_t seed = 7;
    for (std::size_t i = 0; i < n; ++i) {
        if (period != 0 && i >= period) {
            t[i] = t[i - period];
            continue;
        }
        seed = seed * 1664525u + 1013904223u;
        t[i] = static_cast<std::uint8_t>(seed >> 24);
    }
    return t;
}

std::span<const std::uint8_t> slice(const std::vector<std::uint8_t>& t, std::size_t from,
                                    std::size_t to) {
    return std::span(t).subspan(from, to - from);
}

TEST(SpliceFinder, FindsTheFirstUnheardByteOrNothing) {
    const auto t = timeline(200000);
    struct Case {
        const char* what;
        std::size_t oldFrom, oldTo, freshFrom, freshTo;
        std::optional<std::size_t> continuation;
    };
    const Case cases[] = {
        {"burst overlaps the old end", 0, 100000, 40000, 140000, 60000},
        {"old end is the burst's last byte", 0, 100000, 36000, 100000, 64000},
        {"outage longer than the burst", 0, 100000, 110000, 174000, std::nullopt},
        {"fresh too short to hold the needle", 0, 100000, 99000, 100500, std::nullopt},
        {"old ended on its first few bytes", 0, 300, 0, 64000, std::nullopt},
        {"short old still long enough", 0, 600, 0, 64000, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(findContinuation(slice(t, c.oldFrom, c.oldTo), slice(t, c.freshFrom, c.freshTo)),
                  c.continuation);
    }
}

TEST(SpliceFinder, RepeatingAudioTakesTheFirstMatchAndSearchesOnlyNewBytes) {
    const auto t = timeline(300000, 48000);  // a loop shorter than the burst
    const auto old = slice(t, 0, 100000);
    const auto fresh = slice(t, 60000, 160000);
    // 100000 - 60000 = 40000, and again one loop later: the first keeps the most.
    EXPECT_EQ(findContinuation(old, fresh), 40000u);
    // Searching again from the end finds nothing new; from past the first, the second.
    EXPECT_EQ(findContinuation(old, fresh, fresh.size()), std::nullopt);
    EXPECT_EQ(findContinuation(old, fresh, 40001u), 40000u + 48000u);
}

}  // namespace
}  // namespace velora::audio
