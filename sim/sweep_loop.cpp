#include "sim/sweep_loop.h"

#include <cstdint>
#include <span>

#include "audio/decode/decoder.h"
#include "sim/audio_mounts.h"

namespace velora::sim {

std::vector<float> sweepLoop() {
    struct Collect final : audio::PcmSink {
        void onPcm(const float* s, std::size_t frames, int, int channels) override {
            for (std::size_t i = 0; i < frames; ++i) {
                left.push_back(s[i * static_cast<std::size_t>(channels)]);
            }
        }
        std::vector<float> left;
    } sink;
    const AudioFixture f = chirpMp3();
    auto decoder = audio::makeMpegDecoder();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(f.bytes.data());
    for (int copy = 0; copy < 3; ++copy) {  // the middle copy has its neighbours' overlap
        decoder->decode(std::span(bytes, f.bytes.size()), sink);
    }
    const std::size_t period = 306 * 1152;
    // mpg123 holds no frames back with this data; the second period starts at `period`.
    return {sink.left.begin() + static_cast<long>(period),
            sink.left.begin() + static_cast<long>(2 * period)};
}

}  // namespace velora::sim
