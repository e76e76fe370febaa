// FAAD2 behind our decoder over damaged ADTS streams.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "audio/decode/decoder.h"
#include "sim/audio_mounts.h"

#if defined(__SANITIZE_ADDRESS__)
#define VELORA_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELORA_LEAK_CHECK 1
#endif
#endif
#ifdef VELORA_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace velora::audio {
namespace {

struct CountingSink final : PcmSink {
    void onPcm(const float*, std::size_t frames, int, int) override { total += frames; }
    std::size_t total = 0;
};

// The fixture with a share of every frame's bytes after its sync word replaced (header
// fields included), the same for the same seed.
std::vector<std::uint8_t> damaged(std::string_view adts, unsigned seed, unsigned percent) {
    std::vector<std::uint8_t> out(adts.begin(), adts.end());
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (std::size_t at = 0; at + 7 < out.size();) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(adts.data()) + at;
        const std::size_t length = ((b[3] & 3u) << 11) | (b[4] << 3) | (b[5] >> 5);
        if (length < 7 || at + length > out.size()) {
            break;
        }
        for (std::size_t i = at + 2; i < at + length; ++i) {
            if (next() % 100 < percent) {
                out[i] = static_cast<std::uint8_t>(next());
            }
        }
        at += length;
    }
    return out;
}

// Damaged streams end or play on; either way a closed decoder leaves nothing behind (failed
// initialisations on one handle must not pile up). Leaks are seen by the leak checker of
// the asan build only.
TEST(AacDecoder, DamagedStreamsLeaveNothingBehind) {
    const std::string_view clean = sim::toneAac().bytes;
    for (unsigned seed = 1; seed <= 300; ++seed) {
        auto decoder = makeAacDecoder();
        ASSERT_NE(decoder, nullptr);
        CountingSink sink;
        decoder->decode(damaged(clean, seed, 5), sink);
    }
#ifdef VELORA_LEAK_CHECK
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#else
    GTEST_SKIP() << "leaks show only in the asan build";
#endif
}

}  // namespace
}  // namespace velora::audio
