// Ogg from a server: the comment header reader over any packet, the rate meter (pages,
// packet lengths from Opus TOC bytes and FLAC block sizes) and the whole decoder (pages,
// stream choice, Vorbis, Opus and FLAC headers and packets, chains, the packet cap) over
// any bytes, fed in two pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "audio/decode/decoder.h"
#include "audio/format/ogg_comments.h"
#include "audio/format/ogg_rate.h"

using namespace velora::audio;

namespace {

struct NullSink final : PcmSink {
    void onPcm(const float* samples, std::size_t frames, int rate, int channels) override {
        if (frames > 0 && (samples == nullptr || rate <= 0 || channels < 1 || channels > 2)) {
            std::abort();
        }
    }
    void onTitle(std::string_view text) override {
        if (text.size() > 2 * kMaxOggTitle + 64) {
            std::abort();
        }
    }
};

}  // namespace

// libvorbis allocates and frees its codebooks for every stream header: with the
// sanitizer's default 256 MB quarantine of freed memory the process would pass the 256 MB
// limit of the long runs without holding anything. Leak checking stays on.
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=32";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (const auto title = oggCommentTitle(bytes); title && title->size() > 2 * kMaxOggTitle + 3) {
        std::abort();
    }
    const std::size_t half = size / 2;
    OggRateMeter meter;
    meter.feed(bytes.first(half));
    meter.feed(bytes.subspan(half));
    if (meter.bitrate() < 0) {
        std::abort();
    }
    NullSink sink;
    auto decoder = makeOggDecoder();
    if (!decoder->decode(bytes.first(half), sink)) {
        return 0;
    }
    // A large input's second half comes again and again, as a server repeating itself
    // would send it: continuation pages then run on past the packet cap.
    const int rounds = size > 32 * 1024 ? 5 : 1;
    for (int i = 0; i < rounds && decoder->decode(bytes.subspan(half), sink); ++i) {
    }
    return 0;
}
