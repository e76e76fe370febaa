// Drift control on a simulated clock: a day of a server and a sound card whose clocks
// differ, the network delivering in lumps.
#include "audio/output/drift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/base/cushion.h"

namespace velora::audio {
namespace {

struct Day {
    double lowest = 1e9, highest = -1e9;  // cushion after the first hour
    double largestCorrection = 0;
    double final = 0;
    double exactlyOne = 0;  // share of the updates after the first hour at a ratio of 1
    int engagements = 0;    // times the ratio left 1 after the first hour
};

// The server sends `serverRate` seconds of audio per second of our clock, each piece late
// by up to a second (network jitter); the card plays 1 s per second times the ratio.
Day simulate(double serverRate, double start = 4.0) {
    DriftController control;
    control.setTarget(start);
    Day day;
    const double dt = 0.5;
    double played = 0;
    double level = start;
    std::uint32_t seed = 1;
    for (double t = 0; t < 24 * 3600; t += dt) {
        seed = seed * 1664525u + 1013904223u;
        const double late = (seed >> 8) / double(1 << 24);
        played += dt * control.ratio();
        level = start + serverRate * std::max(0.0, t - late) - played;
        const double before = control.ratio();
        const double ratio = control.update(level, dt);
        day.largestCorrection = std::max(day.largestCorrection, std::abs(ratio - 1));
        if (t > 3600) {
            day.exactlyOne += ratio == 1.0 ? dt / (23 * 3600) : 0.0;
            day.engagements += before == 1.0 && ratio != 1.0 ? 1 : 0;
            day.lowest = std::min(day.lowest, level);
            day.highest = std::max(day.highest, level);
        }
    }
    day.final = level;
    return day;
}

TEST(DriftControl, KeepsTheCushionNearItsTargetForADay) {
    for (const double ppm : {0.0, 300.0, -300.0, 800.0, -800.0}) {
        SCOPED_TRACE(ppm);
        const Day day = simulate(1.0 + ppm * 1e-6);
        // Uncorrected, 300 ppm is 26 s over a day; corrected the cushion stays within
        // a second and a half of its 4 s.
        EXPECT_GT(day.lowest, 2.5);
        EXPECT_LT(day.highest, 5.5);
        EXPECT_LE(day.largestCorrection, DriftController::kMaxCorrection + 1e-12);
    }
}

TEST(DriftControl, NeverCorrectsMoreThanATenthOfAPercent) {
    // 0.5 % off is beyond what may be corrected: the rate stays at its limit.
    const Day slow = simulate(0.995);
    EXPECT_NEAR(slow.largestCorrection, DriftController::kMaxCorrection, 1e-12);
    EXPECT_LT(slow.final, 4.0 - 0.004 * 24 * 3600 * 0.9);
}

TEST(DriftControl, SmallDriftsAreCorrectedInEpisodesAtARatioOfExactlyOne) {
    // Below the release threshold the stream mostly plays unconverted, the cushion still
    // held; beyond it the correction runs all the time.
    struct Case {
        double ppm;
        double leastAtOne;
        double mostAtOne;
    };
    for (const Case c :
         {Case{0, 0.6, 1.0}, Case{10, 0.6, 1.0}, Case{-10, 0.6, 1.0}, Case{300, 0.0, 0.01}}) {
        SCOPED_TRACE(c.ppm);
        const Day day = simulate(1.0 + c.ppm * 1e-6);
        EXPECT_GE(day.exactlyOne, c.leastAtOne);
        EXPECT_LE(day.exactlyOne, c.mostAtOne);
        EXPECT_LT(day.engagements, 50) << "the ratio flickers in and out of 1";
        EXPECT_GT(day.lowest, 2.5);
        EXPECT_LT(day.highest, 5.5);
    }
}

TEST(DriftControl, AThinStartsCushionComesBackToFullSize) {
    // A server without a burst, delivering just above the bit rate: playing began with
    // 0.9 s. The control must not hold the cushion there: it never plays faster than the
    // clock while the cushion is short of its full size, and within the hour it is back.
    DriftController control;
    double level = 0.9;
    control.setTarget(cushion::driftTarget(level));
    const double dt = 0.5;
    double fastest = 1.0;
    for (double t = 0; t < 3600; t += dt) {
        level += dt * (1.0005 - control.ratio());
        const double ratio = control.update(level, dt);
        if (level < cushion::kKeepSeconds - 0.5) {
            fastest = std::max(fastest, ratio);
        }
    }
    EXPECT_GT(level, cushion::kKeepSeconds - 0.5);
    EXPECT_LE(fastest, 1.0);
}

}  // namespace
}  // namespace velora::audio
