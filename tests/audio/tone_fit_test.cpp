// The tone fit that judges the sound's quality, on sines whose noise and distortion are
// known: the SINAD it reports must be the one put in, the frequency exact to a millionth.
#include "sim/tone_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace velora::sim {
namespace {

constexpr int kRate = 44100;

struct Tone {
    double hz;
    double noiseRms = 0;   // white, uniform
    double harmonic = 0;   // amplitude of the second harmonic
    double expectedSinad;  // dB, from the amplitudes above
};

std::vector<float> make(const Tone& t, std::size_t frames) {
    std::vector<float> s(frames);
    std::uint32_t seed = 12345;
    const double uniformScale = t.noiseRms * std::sqrt(12.0);
    for (std::size_t i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 8) / (1 << 24) - 0.5) * uniformScale;
        const double phase = 2 * std::numbers::pi * t.hz * static_cast<double>(i) / kRate + 0.3;
        s[i] = static_cast<float>(0.5 * std::sin(phase) + t.harmonic * std::sin(2 * phase) + noise +
                                  0.01);
    }
    return s;
}

TEST(ToneFit, FindsTheFrequencyAndTheSinadPutIn) {
    // A sine of amplitude 0.5 has power 0.125.
    const Tone tones[] = {
        {1501.27, 0.0005, 0, 10 * std::log10(0.125 / (0.0005 * 0.0005))},  // 57 dB
        {250.0, 0.005, 0, 10 * std::log10(0.125 / (0.005 * 0.005))},       // 37 dB
        {9000.0, 0, 0.005, 10 * std::log10(0.125 / (0.005 * 0.005 / 2))},  // 40 dB
        {1500.0, 0.00005, 0.0005,
         10 * std::log10(0.125 / (0.00005 * 0.00005 + 0.0005 * 0.0005 / 2))},
    };
    for (const Tone& t : tones) {
        SCOPED_TRACE(t.hz);
        const ToneFit fit = fitTone(make(t, kRate), kRate);
        ASSERT_EQ(fit.windows, kRate / kToneWindow);
        EXPECT_NEAR(fit.frequency, t.hz, t.hz * 1e-6);
        EXPECT_NEAR(fit.amplitude, 0.5, 0.001);
        EXPECT_NEAR(fit.sinad, t.expectedSinad, 0.5);
        EXPECT_LE(fit.worstSinad, fit.sinad);
    }
}

TEST(ToneFit, ATonelessOrShortSpanIsNotMeasured) {
    EXPECT_EQ(fitTone(std::vector<float>(kRate, 0.0f), kRate).windows, 0u);
    EXPECT_EQ(fitTone(make({1500.0, 0, 0, 0}, kToneWindow + 100), kRate).windows, 0u);
    EXPECT_EQ(fitTone({}, kRate).windows, 0u);
}

TEST(ToneFit, LeftOfTakesTheLeftChannelAsFarAsThereAreFrames) {
    const std::vector<float> stereo{1, -1, 2, -2, 3, -3};
    EXPECT_EQ(leftOf(stereo, 1, 5), (std::vector<float>{2, 3}));
}

}  // namespace
}  // namespace velora::sim
