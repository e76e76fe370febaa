/*
 * Finds the frames of an encoded fixture and numbers its passes. audioFrames skips an ID3v2 tag,
 * then tries an ADTS header at each offset and otherwise an MPEG layer III header. Each header
 * gives the frame's length, samples and rate, and the walk moves on by that length. numberedPass
 * copies the bytes and sets one header bit in each MPEG frame found.
 */
#include "sim/audio_frames.h"

#include <array>
#include <cstdint>
#include <optional>

namespace velora::sim {

namespace {

std::uint8_t at(std::string_view b, std::size_t i) {
    return static_cast<std::uint8_t>(b[i]);
}

std::optional<AudioFrame> adts(std::string_view b) {
    static constexpr std::array<int, 13> kRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                   22050, 16000, 12000, 11025, 8000,  7350};
    // The mask leaves the version and protection bits free and requires both layer bits to be
    // zero.
    if (b.size() < 7 || at(b, 0) != 0xFF || (at(b, 1) & 0xF6) != 0xF0) {
        return std::nullopt;
    }
    const std::size_t rateIndex = (at(b, 2) >> 2) & 0x0F;
    // The 13-bit length spans three bytes, header included: 0x01, 0x40, 0x20 give 2048 + 512 + 1 =
    // 2561.
    const std::size_t length = static_cast<std::size_t>((at(b, 3) & 0x03) << 11) |
                               static_cast<std::size_t>(at(b, 4) << 3) |
                               static_cast<std::size_t>(at(b, 5) >> 5);
    // A length under 7 is refused, which also keeps the walk from standing still on a length of 0.
    if (rateIndex >= kRates.size() || length < 7) {
        return std::nullopt;
    }
    return AudioFrame{0, length, 1024, kRates[rateIndex], true};
}

std::optional<AudioFrame> layer3(std::string_view b) {
    static constexpr std::array<int, 15> kMpeg1 = {0,   32,  40,  48,  56,  64,  80, 96,
                                                   112, 128, 160, 192, 224, 256, 320};
    static constexpr std::array<int, 15> kMpeg2 = {0,  8,  16, 24,  32,  40,  48, 56,
                                                   64, 80, 96, 112, 128, 144, 160};
    static constexpr std::array<int, 3> kRates = {44100, 48000, 32000};
    if (b.size() < 4 || at(b, 0) != 0xFF || (at(b, 1) & 0xE0) != 0xE0 ||
        ((at(b, 1) >> 1) & 0x03) != 1) {
        return std::nullopt;
    }
    const int version = (at(b, 1) >> 3) & 0x03;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const std::size_t bitrateIndex = at(b, 2) >> 4;
    const std::size_t rateIndex = (at(b, 2) >> 2) & 0x03;
    // A bit rate index of 0 is refused too; it would give a frame length of only 0 or 1.
    if (version == 1 || bitrateIndex == 0 || bitrateIndex >= 15 || rateIndex >= 3) {
        return std::nullopt;
    }
    const bool mpeg1 = version == 3;
    const int rate = kRates[rateIndex] / (mpeg1 ? 1 : version == 2 ? 2 : 4);
    const int kbps = (mpeg1 ? kMpeg1 : kMpeg2)[bitrateIndex];
    // At 128 kbps and 44100 Hz an MPEG-1 frame is 18432000 / 44100 = 417 bytes, or 418 with the
    // padding bit.
    const auto length =
        static_cast<std::size_t>((mpeg1 ? 144000 : 72000) * kbps / rate + ((at(b, 2) >> 1) & 0x01));
    return AudioFrame{0, length, mpeg1 ? 1152 : 576, rate, false};
}

std::size_t id3Size(std::string_view b) {
    if (b.size() < 10 || b.substr(0, 3) != "ID3") {
        return 0;
    }
    std::size_t size = 0;
    for (std::size_t i = 6; i < 10; ++i) {
        // The tag size is four 7-bit bytes plus the 10-byte header. A tag longer than bytes leaves
        // the walk nothing to read.
        size = (size << 7) | (at(b, i) & 0x7F);
    }
    return 10 + size;
}

}  // namespace

std::vector<AudioFrame> audioFrames(std::string_view bytes) {
    std::vector<AudioFrame> frames;
    std::size_t offset = id3Size(bytes);
    while (offset < bytes.size()) {
        const std::string_view rest = bytes.substr(offset);
        std::optional<AudioFrame> frame = adts(rest);
        if (!frame) {
            frame = layer3(rest);
        }
        if (!frame || frame->length > rest.size()) {
            break;
        }
        frame->offset = offset;
        offset += frame->length;
        frames.push_back(*frame);
    }
    return frames;
}

std::string numberedPass(std::string_view bytes, const std::vector<AudioFrame>& frames,
                         std::uint64_t pass) {
    std::string out(bytes);
    for (std::size_t j = 0; j < frames.size(); ++j) {
        if (!frames[j].aac) {
            // This is bit 0 of the third header byte. With pass 5, frames 0 and 2 get 1, frames 1
            // and 3 to 7 get 0, and frame 8 starts the pattern again.
            char& header = out[frames[j].offset + 2];
            header = static_cast<char>((header & ~1) | ((pass >> (j % 8)) & 1));
        }
    }
    return out;
}

}  // namespace velora::sim
