// The frame clock over any bytes, in both formats, fed whole and in pieces whose size the
// first byte picks: the same frames either way, each inside the bytes fed, in order, with
// time that never runs back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "audio/format/frame_clock.h"

using namespace velora::audio;

namespace {

std::vector<FrameClock::Frame> frames(StreamFormat format, std::span<const std::uint8_t> bytes,
                                      std::size_t piece) {
    FrameClock clock(format, 0, 0.0);
    std::vector<FrameClock::Frame> found;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        clock.feed(bytes.subspan(at, std::min(piece, bytes.size() - at)),
                   [&](const FrameClock::Frame& f) { found.push_back(f); });
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = 1 + data[0] % 64;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    for (const StreamFormat format : {StreamFormat::Aac, StreamFormat::Mpeg}) {
        const auto whole = frames(format, bytes, bytes.size() + 1);
        const auto pieces = frames(format, bytes, piece);
        if (whole.size() != pieces.size()) {
            std::abort();
        }
        for (std::size_t i = 0; i < whole.size(); ++i) {
            if (whole[i].offset != pieces[i].offset || whole[i].seconds != pieces[i].seconds ||
                whole[i].offset >= bytes.size() ||
                (i > 0 && (whole[i].offset <= whole[i - 1].offset ||
                           whole[i].seconds <= whole[i - 1].seconds))) {
                std::abort();
            }
        }
    }
    return 0;
}
