/*
 * Recognises MPEG audio, ADTS AAC and Ogg streams from raw bytes by checking that frame headers
 * chain. probeOne walks from each 0xFF byte through `frames` consecutive headers: each is found at
 * the previous one's offset plus its parsed length, and each must agree with the first on the
 * fields that stay fixed. probeOgg looks for one whole version-0 page header instead. probeFormat
 * picks between them and, while an AAC or MPEG answer is still open, lets a full match of the
 * other of the two settle it early. id3v2Size and startsWithOggPage let a caller step over a
 * leading tag and spot Ogg before probing.
 */
#include "audio/format/format_probe.h"

#include <array>

#include "audio/format/ogg_rate.h"

namespace velora::audio {

namespace {

// Sampling frequencies by the 4-bit ADTS index; indexes 13 to 15 fall outside the table and
// parseAdtsHeader rejects them.
constexpr std::array<int, 13> kAdtsRates = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                            22050, 16000, 12000, 11025, 8000,  7350};

// Bit rates in kbps by [MPEG-1 ? 0 : 1][layer - 1][index]; MPEG-2 and 2.5 share a table.
constexpr int kMpegBitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}}};

// MPEG-1 sample rates by the 2-bit index; parseMpegHeader halves them for MPEG-2 and quarters them
// for MPEG-2.5, so index 0 gives 44100, 22050 or 11025.
constexpr int kMpegRates[3] = {44100, 48000, 32000};

// Whether the header at `b` keeps the fixed fields of the first header `a`. For ADTS the mask 0xFD
// on byte 2 drops only the private bit, and for MPEG the mask 0xFE on byte 1 drops only the CRC
// flag, so a stream that changes either per frame still chains. Both spans have already parsed, so
// they hold the bytes read here.
bool sameStream(StreamFormat format, std::span<const std::uint8_t> a,
                std::span<const std::uint8_t> b) {
    if (format == StreamFormat::Aac) {
        // Profile, sampling frequency index and channel configuration stay fixed.
        return (a[2] & 0xFD) == (b[2] & 0xFD) && (a[3] & 0xC0) == (b[3] & 0xC0);
    }
    // Version, layer and sample rate stay fixed; bit rate and padding may change.
    return (a[1] & 0xFE) == (b[1] & 0xFE) && (a[2] & 0x0C) == (b[2] & 0x0C);
}

}  // namespace

std::optional<FrameHeader> parseAdtsHeader(std::span<const std::uint8_t> b) {
    // The ADTS sync is 12 set bits, and the mask also needs both layer bits to be 0, the pattern
    // parseMpegHeader rejects, so a header passes at most one of the two parsers.
    if (b.size() < 7 || b[0] != 0xFF || (b[1] & 0xF6) != 0xF0) {
        return std::nullopt;
    }
    const int rateIndex = (b[2] >> 2) & 0x0F;
    if (rateIndex >= static_cast<int>(kAdtsRates.size())) {
        return std::nullopt;
    }
    const std::size_t headerSize = (b[1] & 0x01) ? 7 : 9;  // no CRC : CRC
    // The 13-bit frame length spans bytes 3 to 5 and includes the header: 0x80 0x2E 0x7F give (0
    // << 11) | (0x2E << 3) | (0x7F >> 5) = 371. A length of 0 would leave the probe's chain on the
    // same byte.
    const std::size_t length = ((b[3] & 0x03) << 11) | (b[4] << 3) | (b[5] >> 5);
    if (length <= headerSize) {
        return std::nullopt;
    }
    FrameHeader h;
    h.length = length;
    h.sampleRate = kAdtsRates[static_cast<std::size_t>(rateIndex)];
    // Channel configuration is split across bytes 2 and 3; configuration 7 is 7.1, so eight
    // channels.
    const int config = ((b[2] & 0x01) << 2) | (b[3] >> 6);
    h.channels = config == 7 ? 8 : config;
    h.samples = 1024 * ((b[6] & 0x03) + 1);  // raw data blocks in the frame
    return h;
}

std::optional<FrameHeader> parseMpegHeader(std::span<const std::uint8_t> b) {
    if (b.size() < 4 || b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) {
        return std::nullopt;
    }
    const int version = (b[1] >> 3) & 0x03;    // 0 = 2.5, 1 reserved, 2 = 2, 3 = 1
    const int layerBits = (b[1] >> 1) & 0x03;  // 1 = III, 2 = II, 3 = I, 0 reserved (ADTS)
    const int bitrateIndex = b[2] >> 4;
    const int rateIndex = (b[2] >> 2) & 0x03;
    // Free-format (index 0) and bad (15) bit rates give no computable length, so they are rejected
    // with the reserved version, layer, rate and emphasis values. Layer bits 0 are also the ADTS
    // pattern.
    if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3 || (b[3] & 0x03) == 2) {  // reserved emphasis
        return std::nullopt;
    }
    const int layer = 4 - layerBits;
    const bool mpeg1 = version == 3;
    int rate = kMpegRates[rateIndex];
    if (version == 2) {
        rate /= 2;
    } else if (version == 0) {
        rate /= 4;
    }
    const int kbps = kMpegBitrates[mpeg1 ? 0 : 1][layer - 1][bitrateIndex];
    const int padding = (b[2] >> 1) & 0x01;
    std::size_t length = 0;
    if (layer == 1) {
        length = static_cast<std::size_t>((12 * kbps * 1000 / rate + padding) * 4);
    } else {
        const int factor = (layer == 3 && !mpeg1) ? 72 : 144;
        length = static_cast<std::size_t>(factor * kbps * 1000 / rate + padding);
    }
    FrameHeader h;
    h.length = length;
    h.sampleRate = rate;
    h.channels = (b[3] >> 6) == 3 ? 1 : 2;
    h.bitrate = kbps * 1000;
    h.samples = layer == 1 ? 384 : (layer == 3 && !mpeg1) ? 576 : 1152;
    return h;
}

std::size_t id3v2Size(std::span<const std::uint8_t> b) {
    // Needs the "ID3" mark, no 0xFF in the version bytes and clear high bits in all four size
    // bytes; anything else counts as no tag.
    if (b.size() < 10 || b[0] != 'I' || b[1] != 'D' || b[2] != '3' || b[3] == 0xFF ||
        b[4] == 0xFF || (b[6] | b[7] | b[8] | b[9]) & 0x80) {
        return 0;
    }
    // The size is syncsafe, seven bits per byte, and leaves out the 10-byte header: size bytes 00
    // 00 02 01 give 257, so 267 in all, or 277 with the footer flag.
    const std::size_t body =
        (std::size_t{b[6]} << 21) | (std::size_t{b[7]} << 14) | (std::size_t{b[8]} << 7) | b[9];
    const std::size_t footer = (b[5] & 0x10) ? 10 : 0;
    return 10 + body + footer;
}

namespace {

// Tries each 0xFF byte below searchLimit as the start of `frames` chained frames and returns the
// first start that completes the chain.
ProbeResult probeOne(StreamFormat format, std::span<const std::uint8_t> bytes, bool complete,
                     std::size_t searchLimit, int frames) {
    const auto parse = format == StreamFormat::Aac ? parseAdtsHeader : parseMpegHeader;
    const std::size_t headerBytes = format == StreamFormat::Aac ? 7 : 4;
    ProbeResult result;
    bool waiting = false;  // a candidate ran past the data we have
    for (std::size_t start = 0; start < bytes.size() && start < searchLimit; ++start) {
        if (bytes[start] != 0xFF) {
            continue;
        }
        std::size_t pos = start;
        std::size_t total = 0;
        std::size_t duration = 0;  // in frames, for the bit rate estimate
        std::optional<FrameHeader> first;
        int found = 0;
        bool broken = false;
        while (found < frames) {
            // A chain that runs off the end of the bytes is neither proved nor broken.
            if (pos + headerBytes > bytes.size()) {
                break;  // need more data
            }
            const auto h = parse(bytes.subspan(pos));
            // Each later header is checked against the first one, not against its neighbour.
            if (!h || (first && !sameStream(format, bytes.subspan(start), bytes.subspan(pos)))) {
                broken = true;
                break;
            }
            if (!first) {
                first = h;
            }
            total += h->length;
            ++duration;
            pos += h->length;
            ++found;
        }
        if (found == frames) {
            result.verdict = ProbeResult::Verdict::Match;
            result.offset = start;
            result.first = *first;
            // MPEG reports the first header's bit rate. ADTS carries none, so the rate is the
            // chained frames' bytes over their time: three frames of 1116 bytes in all at 44100 Hz
            // give 8 * 1116 / (3072 / 44100) = 128165 bit/s.
            if (first->bitrate > 0) {
                result.bitrate = first->bitrate;
            } else {
                // ADTS: 1024 samples per frame at the coded rate.
                const double seconds = 1024.0 * static_cast<double>(duration) / first->sampleRate;
                result.bitrate = static_cast<int>(8.0 * static_cast<double>(total) / seconds);
            }
            return result;
        }
        // The first unfinished chain ends the scan, so no later start is tried until more bytes
        // arrive and an earlier start always wins.
        if (!broken) {
            waiting = true;
            break;  // this candidate may still pass; decide when more data has come
        }
    }
    // NoMatch once the input is complete, or once searchLimit bytes are at hand and every
    // candidate broke; a waiting candidate or a short buffer leaves NeedMore.
    const bool searchedEnough = bytes.size() >= searchLimit;
    if (complete || (!waiting && searchedEnough)) {
        result.verdict = ProbeResult::Verdict::NoMatch;
    }
    return result;
}

}  // namespace

// With fewer than 4 bytes only the matching prefix is compared, so "Og" or an empty input stays
// open (nullopt); `complete` turns an open answer into false.
std::optional<bool> startsWithOggPage(std::span<const std::uint8_t> bytes, bool complete) {
    constexpr std::uint8_t kCapture[] = {'O', 'g', 'g', 'S'};
    const std::size_t n = std::min<std::size_t>(bytes.size(), 4);
    if (!std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), kCapture)) {
        return false;
    }
    if (n == 4) {
        return true;
    }
    return complete ? std::optional(false) : std::nullopt;
}

namespace {

// The first Ogg page header (capture pattern, version 0, its segment table) within
// searchLimit: where the decoder can start.
ProbeResult probeOgg(std::span<const std::uint8_t> bytes, bool complete, std::size_t searchLimit) {
    ProbeResult result;
    for (std::size_t start = 0; start + 4 <= bytes.size() && start < searchLimit; ++start) {
        const auto at = bytes.subspan(start);
        if (at[0] != 'O' || at[1] != 'g' || at[2] != 'g' || at[3] != 'S') {
            continue;
        }
        if (at.size() >= 5 && at[4] != 0) {
            continue;  // not version 0: no page
        }
        // A page header is 27 bytes followed by a segment table of at[26] entries, and the whole
        // table must be present before the page length can be summed.
        if (at.size() < 27 || at.size() < 27 + static_cast<std::size_t>(at[26])) {
            if (complete) {
                continue;  // a page cut short by the end of the data
            }
            return result;  // NeedMore: the header is still coming
        }
        // Page length is the header, the segment table and every lacing value: 2 segments of 255
        // and 10 give 27 + 2 + 265 = 294.
        const std::size_t segments = at[26];
        std::size_t length = 27 + segments;
        for (std::size_t i = 0; i < segments; ++i) {
            length += at[27 + i];
        }
        result.verdict = ProbeResult::Verdict::Match;
        result.offset = start;
        result.first.length = length;
        result.bitrate = oggBitrate(at);  // Icecast declares none for Ogg
        return result;
    }
    // Unlike probeOne, a scan that found no capture pattern ends in NoMatch as soon as searchLimit
    // bytes have been looked at.
    if (complete || bytes.size() >= searchLimit) {
        result.verdict = ProbeResult::Verdict::NoMatch;
    }
    return result;
}

}  // namespace

// Ogg goes to probeOgg alone. AAC and MPEG are probed as asked, and the other of the two is tried
// only while that answer stays NeedMore.
ProbeResult probeFormat(StreamFormat format, std::span<const std::uint8_t> bytes, bool complete,
                        std::size_t searchLimit, int frames) {
    if (format == StreamFormat::Ogg) {
        return probeOgg(bytes, complete, searchLimit);
    }
    ProbeResult result = probeOne(format, bytes, complete, searchLimit, frames);
    if (result.verdict == ProbeResult::Verdict::NeedMore) {
        // The station tries AAC first on every stream: recognising the other format
        // settles the question at once instead of after searchLimit bytes.
        const StreamFormat other =
            format == StreamFormat::Aac ? StreamFormat::Mpeg : StreamFormat::Aac;
        // The other format is probed as if more data could come, so only a full chain of its
        // frames changes the verdict, never the end of the input.
        if (probeOne(other, bytes, false, searchLimit, frames).verdict ==
            ProbeResult::Verdict::Match) {
            result.verdict = ProbeResult::Verdict::NoMatch;
        }
    }
    return result;
}

}  // namespace velora::audio
