// The ICY demuxer over any bytes, cut into pieces anywhere. The first three bytes choose
// the metadata interval (0 to 63, or the largest accepted one) and the seed of the cuts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "audio/net/icy_demuxer.h"

namespace {

struct CountingSink final : velora::audio::IcyDemuxer::Sink {
    void onAudio(std::span<const std::uint8_t> bytes) override { audio += bytes.size(); }
    void onMetadata(std::string_view text) override {
        if (text.empty() || text.size() > 255 * 16 || text.find('\0') != std::string_view::npos) {
            std::abort();  // the demuxer promises none of these
        }
    }
    std::size_t audio = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    // Small intervals make the fuzzer meet many blocks.
    const std::uint32_t interval =
        data[0] == 0xFF ? velora::audio::IcyDemuxer::kMaxInterval : data[0] % 64;
    std::uint32_t seed = data[1] | (data[2] << 8);
    std::span<const std::uint8_t> rest(data + 3, size - 3);
    velora::audio::IcyDemuxer demuxer(interval);
    CountingSink sink;
    while (!rest.empty()) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t piece = std::min<std::size_t>(rest.size(), 1 + (seed >> 16) % 37);
        demuxer.feed(rest.first(piece), sink);
        rest = rest.subspan(piece);
    }
    if (sink.audio > size) {
        std::abort();  // more audio out than bytes in
    }
    return 0;
}
