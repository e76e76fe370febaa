#include "sim/ts_muxer.h"

#include <algorithm>
#include <optional>

namespace velora::sim {

namespace {

constexpr int kAudioPid = 0x100;
constexpr int kId3Pid = 0x101;
constexpr int kPmtPid = 0x1000;
constexpr std::size_t kPacketPayload = 184;
constexpr std::size_t kFramesPerPes = 4;   // about 0.1 s: the PCR comes as often
constexpr std::uint64_t kPcrLead = 63000;  // 0.7 s at 90 kHz

std::uint32_t crc32Mpeg(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (const char c : bytes) {
        crc ^= static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 24;
        for (int i = 0; i < 8; ++i) {
            crc = crc & 0x80000000 ? (crc << 1) ^ 0x04C11DB7 : crc << 1;
        }
    }
    return crc;
}

void putBe(std::string& s, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

// A payload in transport packets of `pid`: the first one starts the unit (and carries the
// PCR when given), the last one is filled up by its adaptation field.
void packetize(std::string& out, int pid, std::string_view payload, int& counter,
               std::optional<std::uint64_t> pcr = std::nullopt) {
    bool first = true;
    while (!payload.empty()) {
        const bool withPcr = first && pcr.has_value();
        const std::size_t take = std::min(payload.size(), kPacketPayload - (withPcr ? 8 : 0));
        const std::size_t field = kPacketPayload - take;  // adaptation field, its length byte too
        out.push_back(0x47);
        out.push_back(static_cast<char>((first ? 0x40 : 0) | ((pid >> 8) & 0x1F)));
        out.push_back(static_cast<char>(pid & 0xFF));
        out.push_back(static_cast<char>((field > 0 ? 0x30 : 0x10) | (counter & 0x0F)));
        if (field > 0) {
            out.push_back(static_cast<char>(field - 1));
            if (field > 1) {
                out.push_back(withPcr ? 0x10 : 0x00);
                std::size_t used = 2;
                if (withPcr) {
                    const std::uint64_t base = *pcr;
                    putBe(out, base >> 1, 4);
                    out.push_back(static_cast<char>(((base & 1) << 7) | 0x7E));
                    out.push_back(0);  // the 27 MHz extension
                    used += 6;
                }
                out.append(field - used, '\xFF');
            }
        }
        out.append(payload.substr(0, take));
        payload.remove_prefix(take);
        counter = (counter + 1) & 0x0F;
        first = false;
    }
}

std::string section(int tableId, std::string_view body) {
    std::string s;
    s.push_back(static_cast<char>(tableId));
    putBe(s, 0xB000 | (body.size() + 4), 2);
    s += body;
    putBe(s, crc32Mpeg(s), 4);
    return std::string(1, '\0') + s;  // pointer field
}

std::string pes(int streamId, std::string_view data, std::uint64_t pts) {
    std::string p("\0\0\1", 3);
    p.push_back(static_cast<char>(streamId));
    const std::size_t length = data.size() + 8;
    putBe(p, length < 65536 ? length : 0, 2);
    p.push_back('\x84');  // data aligned: the payload starts with a frame (or the tag)
    p.push_back('\x80');  // a PTS
    p.push_back(5);
    p.push_back(static_cast<char>(0x21 | ((pts >> 29) & 0x0E)));
    putBe(p, ((pts >> 14) & 0xFFFE) | 1, 2);
    putBe(p, ((pts << 1) & 0xFFFE) | 1, 2);
    p += data;
    return p;
}

// What identifies timed ID3 metadata in the PMT: format 0xFF, "ID3 " as identifier.
std::string id3Format() {
    return std::string("\xFF\xFFID3 \xFFID3 \x00", 12);
}

std::string pmtBody(int streamType) {
    std::string pmt;
    putBe(pmt, 1, 2);  // program 1
    pmt += std::string("\xC1\x00\x00", 3);
    putBe(pmt, 0xE000 | kAudioPid, 2);  // the PCR comes with the audio
    // metadata_pointer_descriptor: the metadata is carried in this program.
    std::string pointer("\x25\x0F", 2);
    pointer += id3Format();
    pointer.push_back('\x1F');  // no locator record, carried in a PES stream
    putBe(pointer, 1, 2);
    putBe(pmt, 0xF000 | pointer.size(), 2);
    pmt += pointer;
    pmt.push_back(static_cast<char>(streamType));
    putBe(pmt, 0xE000 | kAudioPid, 2);
    putBe(pmt, 0xF000, 2);
    // metadata_descriptor of the ID3 stream.
    std::string descriptor("\x26\x0D", 2);
    descriptor += id3Format();
    descriptor.push_back('\x0F');  // no decoder config, no DSM-CC
    pmt.push_back(0x15);
    putBe(pmt, 0xE000 | kId3Pid, 2);
    putBe(pmt, 0xF000 | descriptor.size(), 2);
    pmt += descriptor;
    return pmt;
}

}  // namespace

std::string muxTs(std::string_view audio, const std::vector<AudioFrame>& frames,
                  std::string_view id3, std::uint64_t pts, TsCounters& counters, int streamType) {
    std::string out;
    std::string pat;
    putBe(pat, 1, 2);  // transport stream id
    pat += std::string("\xC1\x00\x00", 3);
    putBe(pat, 1, 2);  // program 1
    putBe(pat, 0xE000 | kPmtPid, 2);
    packetize(out, 0, section(0x00, pat), counters.pat);
    const bool aac = !frames.empty() && frames.front().aac;
    packetize(out, kPmtPid,
              section(0x02, pmtBody(streamType != 0 ? streamType
                                    : aac           ? 0x0F
                                                    : 0x03)),
              counters.pmt);
    if (!id3.empty()) {
        packetize(out, kId3Pid, pes(0xBD, id3, pts), counters.id3);
    }
    double ticks = static_cast<double>(pts);
    for (std::size_t i = 0; i < frames.size(); i += kFramesPerPes) {
        const std::size_t end = std::min(frames.size(), i + kFramesPerPes);
        const std::size_t from = frames[i].offset;
        const std::size_t to = frames[end - 1].offset + frames[end - 1].length;
        const auto at = static_cast<std::uint64_t>(ticks + 0.5);
        packetize(out, kAudioPid, pes(0xC0, audio.substr(from, to - from), at), counters.audio,
                  at > kPcrLead ? at - kPcrLead : 0);
        for (std::size_t f = i; f < end; ++f) {
            ticks += frames[f].samples * 90000.0 / frames[f].rate;
        }
    }
    return out;
}

}  // namespace velora::sim
