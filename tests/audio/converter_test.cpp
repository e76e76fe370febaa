// The converter on stereo input at the device rate, the common case: passed through bit for
// bit, whatever the pieces' sizes against what it holds back, and after a change of format
// once the fade-in is over.
#include "audio/decode/converter.h"

#include <gtest/gtest.h>

#include <vector>

namespace velora::audio {
namespace {

constexpr int kOut = 44100;
constexpr std::size_t kFade = kOut / 100;  // what the converter holds back

// Distinct, non-zero samples, so that a frame dropped, doubled or moved shows.
std::vector<float> ramp(std::size_t frames) {
    std::vector<float> s(frames * 2);
    for (std::size_t i = 0; i < s.size(); ++i) {
        s[i] = static_cast<float>(i + 1) / static_cast<float>(s.size() + 1) *
               (i % 2 == 0 ? 1.0f : -1.0f);
    }
    return s;
}

TEST(Converter, StereoAtTheDeviceRatePassesThroughBitForBit) {
    // Pieces smaller than, equal to and larger than what is held back, in turn.
    const std::vector<std::size_t> pieces = {100, kFade, 1, 1153, 5000, kFade - 1, 2, 9000};
    std::size_t total = 0;
    for (std::size_t n : pieces) {
        total += n;
    }
    const std::vector<float> in = ramp(total);
    Converter c(kOut);
    std::vector<float> out;
    std::size_t at = 0;
    for (std::size_t n : pieces) {
        ASSERT_TRUE(c.convert(in.data() + at * 2, n, kOut, 2, out));
        at += n;
        EXPECT_EQ(out.size() / 2 + static_cast<std::size_t>(c.pendingFrames()), at)
            << "after " << n << " frames: what went out and what is held make the input";
        ASSERT_EQ(out, std::vector<float>(in.begin(), in.begin() + static_cast<long>(out.size())));
    }
    c.finish(out);
    EXPECT_EQ(out, in);
}

TEST(Converter, AfterAFormatChangeTheFadeInEndsInThePassThrough) {
    // Half a second at another rate (through the resampler), then the device's rate.
    Converter c(kOut);
    std::vector<float> out;
    const std::vector<float> before = ramp(24000);
    ASSERT_TRUE(c.convert(before.data(), 24000, 48000, 2, out));
    const std::vector<float> after = ramp(20000);
    out.clear();
    for (std::size_t at = 0; at < 20000; at += 1153) {
        ASSERT_TRUE(c.convert(after.data() + at * 2, std::min<std::size_t>(1153, 20000 - at), kOut,
                              2, out));
    }
    c.finish(out);
    // What the old format still held comes first; the new input is the last 20000 frames.
    ASSERT_GE(out.size(), after.size());
    const std::size_t start = out.size() - after.size();
    for (std::size_t f = 0; f < 20000; ++f) {
        const float gain = f < kFade ? static_cast<float>(f + 1) / kFade : 1.0f;
        ASSERT_EQ(out[start + 2 * f], after[2 * f] * gain) << "at frame " << f;
        ASSERT_EQ(out[start + 2 * f + 1], after[2 * f + 1] * gain) << "at frame " << f;
    }
}

}  // namespace
}  // namespace velora::audio
