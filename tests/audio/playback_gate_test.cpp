// The mixer's gate on frame counts: fades instead of hard edges, and silence that stops
// the clock while the decoder refills.
#include "audio/output/playback_gate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

namespace velora::audio {
namespace {

constexpr std::size_t kFade = 8;
constexpr std::size_t kBuffer = 32;

// Plays `fills` (frames available before each device buffer, ring index continuing) as
// the mixer does, and returns the gain of every frame sent to the device (0 for silence)
// and the buffers the gate found at full level throughout.
struct Played {
    std::vector<float> gains;
    std::uint64_t taken = 0;
    std::vector<bool> unity;
};

Played play(PlaybackGate& gate, ChannelSignals& signals, const std::vector<std::size_t>& fills,
            const std::vector<bool>& refilled = {}) {
    Played run;
    for (std::size_t b = 0; b < fills.size(); ++b) {
        if (b < refilled.size() && refilled[b]) {
            signals.starved = false;  // the decoder's word
        }
        const auto plan = gate.plan(fills[b], kBuffer, signals);
        const bool unity = gate.unity(run.taken, plan, signals);
        run.unity.push_back(unity);
        for (std::size_t i = 0; i < kBuffer; ++i) {
            const bool taken = i < plan.take;
            run.gains.push_back(!taken  ? 0.0f
                                : unity ? 1.0f
                                        : gate.gain(run.taken + i, i, plan, signals));
        }
        run.taken += plan.take;
    }
    return run;
}

// Largest step between neighbouring gains: a hard edge is a step of 1.
float largestStep(const std::vector<float>& g) {
    float step = g.empty() ? 0.0f : g.front();
    for (std::size_t i = 1; i < g.size(); ++i) {
        step = std::max(step, std::abs(g[i] - g[i - 1]));
    }
    return step;
}

TEST(PlaybackGate, RunsDryWithAFadeWaitsWithoutTakingAndFadesBackIn) {
    PlaybackGate gate(kFade);
    ChannelSignals signals;
    // Too little to start with, plenty, plenty, then only 35 frames left, then nothing
    // for two buffers, then refilled.
    const Played run = play(gate, signals, {10, 100, 100, 35, 3, 3, 100, 100},
                            {false, false, false, false, false, false, true, false});
    EXPECT_LE(largestStep(run.gains), 1.0f / (kFade - 1) + 1e-6f) << "a hard edge";
    // The start waits for a buffer and a fade without counting as running dry; the
    // second buffer fades in; the fourth ends in a fade-out and sets the starved flag;
    // while starved nothing is taken, so the clock (frames taken) stands still.
    for (std::size_t i = 0; i < kBuffer; ++i) {
        EXPECT_EQ(run.gains[i], 0.0f);
    }
    EXPECT_FLOAT_EQ(run.gains[kBuffer], 0.0f);
    EXPECT_FLOAT_EQ(run.gains[2 * kBuffer - 1], 1.0f);
    EXPECT_FLOAT_EQ(run.gains[4 * kBuffer - 1], 0.0f);
    EXPECT_EQ(run.taken, 5 * kBuffer);  // three buffers before, two after the refill
    for (std::size_t i = 4 * kBuffer; i < 6 * kBuffer; ++i) {
        EXPECT_EQ(run.gains[i], 0.0f);
    }
    EXPECT_FLOAT_EQ(run.gains[7 * kBuffer], 1.0f);
}

TEST(PlaybackGate, AtTheEndOfInputPlaysOutWithoutWaiting) {
    PlaybackGate gate(kFade);
    ChannelSignals signals;
    signals.inputEnded = true;
    const Played run = play(gate, signals, {100, 20});
    EXPECT_EQ(run.taken, kBuffer + 20);
    EXPECT_FALSE(signals.starved.load());
    EXPECT_FLOAT_EQ(run.gains[kBuffer + 19], 1.0f);  // the last frame as it is
}

TEST(PlaybackGate, DipsAroundAJoin) {
    PlaybackGate gate(kFade);
    ChannelSignals signals;
    signals.joinFrame = 2 * kBuffer + 5;
    const Played run = play(gate, signals, {1000, 1000, 1000, 1000});
    EXPECT_LE(largestStep(run.gains), 1.0f / (kFade - 1) + 1e-6f);
    EXPECT_FLOAT_EQ(run.gains[2 * kBuffer + 5], 0.0f);
    EXPECT_FLOAT_EQ(run.gains[2 * kBuffer + 5 + kFade], 1.0f);
    EXPECT_FLOAT_EQ(run.gains[2 * kBuffer + 5 - kFade - 1], 1.0f);
    // The mixer's shortcut: only the buffer clear of the start's fade-in and of the dip.
    EXPECT_EQ(run.unity, (std::vector<bool>{false, false, false, true}));
}

TEST(PlaybackGate, APauseFadesOutWhatTheResumeFadesInAgain) {
    constexpr std::size_t kPauseFade = 40;  // longer than a buffer: the fade spans two
    PlaybackGate gate(kFade, kPauseFade);
    ChannelSignals signals;
    // Each buffer with plenty in the ring: the gain sent for each frame, and the gains
    // each ring index was heard at (twice for those both fades play).
    std::vector<float> sent;
    std::map<std::uint64_t, float> heard;
    std::uint64_t read = 0;
    const auto buffer = [&] {
        const auto plan = gate.plan(1000, kBuffer, signals);
        const std::uint64_t first = read + plan.skip;
        for (std::size_t i = 0; i < kBuffer; ++i) {
            const float g = i < plan.take ? gate.gain(first + i, i, plan, signals) : 0.0f;
            sent.push_back(g);
            if (i < plan.take) {
                heard[first + i] += g;
            }
        }
        if (!plan.peek) {
            read += plan.take;
        }
    };
    buffer();
    buffer();  // past the start's fade-in
    const std::uint64_t paused = read;
    signals.hold = true;
    buffer();
    EXPECT_FALSE(signals.held.load()) << "held before the fade-out ended";
    buffer();
    EXPECT_TRUE(signals.held.load());
    buffer();  // held: silence
    EXPECT_EQ(read, paused) << "the clock moved while pausing";
    EXPECT_FLOAT_EQ(sent[2 * kBuffer], 1.0f) << "the fade-out begins at the paused frame";
    for (std::size_t i = 2 * kBuffer + kPauseFade; i < 5 * kBuffer; ++i) {
        EXPECT_EQ(sent[i], 0.0f) << "sound after the fade-out at " << i;
    }
    signals.hold = false;
    signals.held = false;
    signals.fadeIn = true;
    for (int b = 0; b < 4; ++b) {
        buffer();
    }
    for (std::size_t i = 2 * kBuffer; i < sent.size(); ++i) {
        EXPECT_LE(std::abs(sent[i] - sent[i - 1]), 1.0f / kPauseFade + 1e-6f)
            << "a hard edge at " << i;
    }
    EXPECT_EQ(read, paused + 4 * kBuffer);
    // Past the start's fade-in, every frame heard once at full level in all: the two
    // fades add up to 1.
    for (std::uint64_t i = kBuffer; i < read; ++i) {
        EXPECT_NEAR(heard[i], 1.0f, 1e-5f) << "ring frame " << i;
    }
}

TEST(PlaybackGate, APauseWhileNothingSoundsIsHeldAtOnce) {
    PlaybackGate gate(kFade, 40);
    ChannelSignals signals;
    signals.hold = true;
    const auto plan = gate.plan(1000, kBuffer, signals);
    EXPECT_EQ(plan.take, 0u);
    EXPECT_TRUE(signals.held.load());
}

}  // namespace
}  // namespace velora::audio
