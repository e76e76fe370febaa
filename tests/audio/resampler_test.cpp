// Rate conversion on pure sines: every rate a stream may have to the device's, judged by
// the same tone fit as the played sound; and the drift speed, which must glide.
#include "audio/decode/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "sim/tone_fit.h"

namespace velora::audio {
namespace {

constexpr int kOut = 44100;

// Interleaved stereo: the sine on the left, its negative on the right.
std::vector<float> sine(double hz, int rate, std::size_t frames) {
    std::vector<float> s(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<float>(
            0.5 * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
        s[2 * i] = v;
        s[2 * i + 1] = -v;
    }
    return s;
}

// Feeds `in` in pieces of an odd size, as decoders deliver them.
std::vector<float> convert(Resampler& r, const std::vector<float>& in) {
    std::vector<float> out;
    for (std::size_t at = 0; at < in.size() / 2; at += 1153) {
        const std::size_t n = std::min<std::size_t>(1153, in.size() / 2 - at);
        EXPECT_TRUE(r.process(in.data() + at * 2, n, out));
    }
    EXPECT_TRUE(r.finish(out));
    return out;
}

TEST(Resampler, EveryRateComesOutCleanAtItsPitchAndLength) {
    struct Case {
        int rate;
        double hz;
    };
    const Case cases[] = {{8000, 1000},  {22050, 1500},  {32000, 1500}, {44100, 1500},
                          {48000, 1500}, {48000, 15000}, {96000, 6000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        SCOPED_TRACE(c.hz);
        auto r = Resampler::create(c.rate, kOut);
        ASSERT_NE(r, nullptr);
        const std::size_t frames = static_cast<std::size_t>(c.rate) * 2;
        const std::vector<float> out = convert(*r, sine(c.hz, c.rate, frames));
        EXPECT_NEAR(static_cast<double>(out.size() / 2),
                    static_cast<double>(frames) * kOut / c.rate, 1.0);
        const sim::ToneFit fit = sim::fitTone(sim::leftOf(out, kOut / 2, kOut), kOut);
        ASSERT_GT(fit.windows, 0u);
        EXPECT_NEAR(fit.frequency, c.hz, c.hz * 1e-7);
        EXPECT_NEAR(fit.amplitude, 0.5, 0.005);
        EXPECT_GT(fit.worstSinad, 100.0);
        for (std::size_t i = 0; i < out.size(); i += 2) {
            ASSERT_EQ(out[i + 1], -out[i]) << "the channels are converted alike, apart";
        }
    }
    EXPECT_EQ(Resampler::create(0, kOut), nullptr);
}

TEST(Resampler, ASpeedIsReachedByAGlideAndHeldThere) {
    auto r = Resampler::create(48000, kOut);
    ASSERT_NE(r, nullptr);
    const std::vector<float> in = sine(1000, 48000, 48000 * 4);
    std::vector<float> out;
    const std::size_t second = 48000;  // of input, played at speed 1
    ASSERT_TRUE(r->process(in.data(), second, out));
    r->setSpeed(1.001, kOut);  // over the next second of output
    EXPECT_DOUBLE_EQ(r->speed(), 1.001);
    ASSERT_TRUE(r->process(in.data() + second * 2, in.size() / 2 - second, out));
    ASSERT_TRUE(r->finish(out));
    // Measured in quarter seconds: 1000 Hz before, rising step by step through the glide,
    // then 1001 Hz.
    std::vector<double> heard;
    for (std::size_t at = 0; at + kOut / 4 <= out.size() / 2; at += kOut / 4) {
        heard.push_back(sim::fitTone(sim::leftOf(out, at, kOut / 4), kOut).frequency);
    }
    ASSERT_GE(heard.size(), 12u);
    EXPECT_NEAR(heard[2], 1000.0, 1e-4);
    for (std::size_t i = 5; i < 8; ++i) {
        EXPECT_GT(heard[i], heard[i - 1] + 0.1) << "no glide at quarter " << i;
    }
    EXPECT_NEAR(heard[10], 1001.0, 1e-3);

    r->setSpeed(2.0, 0);
    EXPECT_DOUBLE_EQ(r->speed(), 1.0 + Resampler::kMaxSpeedChange);
}

TEST(Resampler, EqualRatesPassThroughUntilASpeedAndSmoothlyBack) {
    // One second at speed 1, two seconds 0.1 % fast (reached and left by half-second
    // glides), then speed 1 to the end.
    auto r = Resampler::create(kOut, kOut);
    ASSERT_NE(r, nullptr);
    const double hz = 1000;
    const std::size_t frames = kOut * 8;
    const std::vector<float> in = sine(hz, kOut, frames);
    std::vector<float> out;
    bool convertedAtSpeed = false;
    for (std::size_t at = 0; at < frames; at += 1153) {
        if (at >= kOut && at < kOut + 1153) {
            r->setSpeed(1.001, kOut / 2);
        } else if (at >= 3 * kOut && at < 3 * kOut + 1153) {
            convertedAtSpeed = r->converting();
            r->setSpeed(1.0, kOut / 2);
        }
        ASSERT_TRUE(r->process(in.data() + at * 2, std::min<std::size_t>(1153, frames - at), out));
    }
    ASSERT_TRUE(r->finish(out));
    EXPECT_TRUE(convertedAtSpeed);
    EXPECT_FALSE(r->converting()) << "the pass-through took over again";

    // Bit for bit before the speed changed.
    ASSERT_GT(out.size(), static_cast<std::size_t>(kOut) * 2);
    for (std::size_t i = 0; i < static_cast<std::size_t>(kOut) * 2; ++i) {
        ASSERT_EQ(out[i], in[i]) << "at sample " << i;
    }
    // Bit for bit again at the end, the input ahead by the frames the fast stretch took:
    // 0.1 % of its two seconds, give or take the glides.
    const std::size_t skipped = frames - out.size() / 2;
    EXPECT_NEAR(static_cast<double>(skipped), 0.001 * 2 * kOut, 0.001 * kOut / 2);
    for (std::size_t f = out.size() / 2 - kOut; f < out.size() / 2; ++f) {
        ASSERT_EQ(out[2 * f], in[2 * (f + skipped)]) << "at frame " << f;
    }
    // Faster in the middle of the fast stretch.
    EXPECT_NEAR(sim::fitTone(sim::leftOf(out, kOut * 2, kOut / 2), kOut).frequency, hz * 1.001,
                1e-2);
    // No click at any change: a sine's second difference never exceeds its amplitude
    // times the square of its angular step; a dropped, doubled or misplaced frame, or a
    // filter starting on silence, exceeds it many times over.
    const double step = 2 * std::numbers::pi * hz * 1.001 / kOut;
    double worst = 0;
    for (std::size_t f = 1; f + 1 < out.size() / 2; ++f) {
        worst = std::max(
            worst, std::abs(static_cast<double>(out[2 * f + 2]) - 2 * out[2 * f] + out[2 * f - 2]));
    }
    EXPECT_LT(worst, 0.5 * step * step * 1.05);
    // Where the pass-through takes over again, its input continues soxr's output to within
    // half a frame: measured on soxr's last stretch at speed 1, against the input at the
    // offset the end has.
    double along = 0;
    double slope = 0;
    for (std::size_t f = kOut * 3505 / 1000; f < kOut * 358 / 100; ++f) {
        const std::size_t i = 2 * (f + skipped);
        const double derivative = (in[i + 2] - in[i - 2]) / 2.0;
        along += (out[2 * f] - in[i]) * derivative;
        slope += derivative * derivative;
    }
    EXPECT_LT(std::abs(along / slope), 0.55) << "frames between soxr's output and the input";
}

}  // namespace
}  // namespace velora::audio
