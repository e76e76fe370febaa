/*
 * Cuts a transport stream into 188-byte packets, resyncing on the sync byte, and routes each by
 * PID. PAT and PMT sections set the PMT, audio and ID3 PIDs. Audio PES payload goes to the sink
 * packet by packet, and ID3 PES bytes are gathered and handed over whole. The PIDs start at -1,
 * which matches no 13-bit PID, so nothing reaches the sink until the PAT and then the PMT have
 * been read. A packet split across feed() calls waits in m_partial.
 */
#include "audio/format/ts_demuxer.h"

#include <algorithm>

namespace velora::audio {

namespace {

constexpr std::uint8_t kSync = 0x47;

// The payload of a PES packet's first TS packet, after its header; a span without data
// (null) when the bytes are no PES header.
std::span<const std::uint8_t> pesPayload(std::span<const std::uint8_t> pes) {
    // The start code prefix 00 00 01 and the 9-byte fixed PES header must be present.
    if (pes.size() < 9 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1) {
        return {};
    }
    // Byte 8 is the PES header data length: a value of 5 puts the payload at offset 14.
    const std::size_t header = 9 + static_cast<std::size_t>(pes[8]);
    return header <= pes.size() ? pes.subspan(header) : std::span<const std::uint8_t>();
}

}  // namespace

bool TsDemuxer::looksLikeTs(std::span<const std::uint8_t> bytes) {
    // Sync bytes at offsets 0, 188 and 376 need at least 377 bytes.
    return bytes.size() >= 2 * kPacket + 1 && bytes[0] == kSync && bytes[kPacket] == kSync &&
           bytes[2 * kPacket] == kSync;
}

void TsDemuxer::feed(std::span<const std::uint8_t> bytes, Sink& sink) {
    if (!m_partial.empty()) {
        const std::size_t take = std::min(kPacket - m_partial.size(), bytes.size());
        m_partial.insert(m_partial.end(), bytes.begin(), bytes.begin() + static_cast<long>(take));
        bytes = bytes.subspan(take);
        if (m_partial.size() < kPacket) {
            return;
        }
        // The carried packet started on a sync byte when it was kept, so this check only drops a
        // packet that did not.
        if (m_partial[0] == kSync) {
            packet(std::span<const std::uint8_t, kPacket>(m_partial.data(), kPacket), sink);
        }
        m_partial.clear();
    }
    while (!bytes.empty()) {
        if (bytes[0] != kSync) {
            // With no sync byte left, next is the end, bytes becomes empty and the loop ends.
            const auto next = std::find(bytes.begin(), bytes.end(), kSync);
            bytes = bytes.subspan(static_cast<std::size_t>(next - bytes.begin()));
            continue;
        }
        // A tail shorter than a packet that starts on a sync byte is kept for the next feed.
        if (bytes.size() < kPacket) {
            m_partial.assign(bytes.begin(), bytes.end());
            return;
        }
        packet(bytes.first<kPacket>(), sink);
        bytes = bytes.subspan(kPacket);
    }
}

void TsDemuxer::flush(Sink& sink) {
    // Only a PES still being gathered is passed on, as the bytes after its PES header; bytes that
    // do not open with a PES header are dropped unseen.
    if (m_id3Gathering && !m_id3.empty()) {
        const auto tag = pesPayload(m_id3);
        if (!tag.empty()) {
            sink.onId3(tag);
        }
    }
    m_id3.clear();
    m_id3Gathering = false;
}

void TsDemuxer::packet(std::span<const std::uint8_t, kPacket> p, Sink& sink) {
    // Byte 1: 0x80 is the transport error indicator, 0x40 payload unit start, and the low 5 bits
    // with byte 2 form the 13-bit PID.
    if (p[1] & 0x80) {
        return;  // transport error
    }
    const bool unitStart = (p[1] & 0x40) != 0;
    const int pid = ((p[1] & 0x1F) << 8) | p[2];
    // Adaptation field control: 1 is payload only, 3 is adaptation field then payload, 2 is no
    // payload, and 0 is reserved.
    const int adaptation = (p[3] >> 4) & 0x03;
    std::size_t offset = 4;
    if (adaptation == 2 || adaptation == 0) {
        return;  // no payload
    }
    if (adaptation == 3) {
        // p[4] is the adaptation field length, not counting itself: a length of 7 puts the payload
        // at 4 + 1 + 7 = 12.
        offset += 1 + static_cast<std::size_t>(p[4]);
        if (offset >= kPacket) {
            return;
        }
    }
    const std::span<const std::uint8_t> payload = std::span<const std::uint8_t>(p).subspan(offset);
    // PID 0 is the PAT. A table is read only from the packet where its section starts; bytes of a
    // section that run into the next packet are not read.
    if (pid == 0 || pid == m_pmtPid) {
        if (unitStart) {
            table(payload, pid != 0);
        }
        return;
    }
    if (pid == m_audioPid) {
        if (unitStart) {
            const auto data = pesPayload(payload);
            // A unit start without a PES header returns a null span, which turns continuation
            // packets away until the next good unit start.
            m_audioPes = data.data() != nullptr;
            if (!data.empty()) {
                sink.onAudio(data);
            }
        } else if (m_audioPes) {
            sink.onAudio(payload);
        }
        return;
    }
    if (pid == m_id3Pid) {
        if (unitStart) {
            // A new unit completes the ID3 PES gathered so far.
            flush(sink);
            m_id3Gathering = true;
        }
        // A packet that would take the PES past kMaxId3Pes is left out.
        if (m_id3Gathering && m_id3.size() + payload.size() <= kMaxId3Pes) {
            m_id3.insert(m_id3.end(), payload.begin(), payload.end());
            // A PES that says its length is complete now: its title belongs before the
            // audio that follows, not at the segment's end.
            const std::size_t length = m_id3.size() >= 6 ? (m_id3[4] << 8) | m_id3[5] : 0;
            // PES_packet_length counts the bytes after itself, so the PES ends at 6 + length: with
            // 200 it is complete at 206 bytes, and stuffing after that is cut off. A length of 0
            // waits for the next unit start or flush().
            if (length > 0 && m_id3.size() >= 6 + length) {
                m_id3.resize(6 + length);
                flush(sink);
            }
        }
    }
}

void TsDemuxer::table(std::span<const std::uint8_t> payload, bool pmt) {
    if (payload.empty()) {
        return;
    }
    // The pointer field gives the number of bytes to skip before the section starts.
    const std::size_t pointer = payload[0];
    if (1 + pointer + 3 > payload.size()) {
        return;
    }
    const auto section = payload.subspan(1 + pointer);
    // section_length counts the bytes after byte 2, CRC included; end is clipped to what this
    // packet holds.
    const std::size_t length = ((section[1] & 0x0F) << 8) | section[2];
    const std::size_t end = std::min(section.size(), 3 + length);
    if (end < 4 + 3) {
        return;
    }
    const std::size_t last = end - 4;  // before the CRC
    if (!pmt) {
        if (section[0] != 0x00) {
            return;
        }
        // PAT entries start at byte 8 and take 4 bytes each: a program number, then its PMT PID.
        // Program 0 names the network PID and is skipped; the first other program is the one used.
        for (std::size_t i = 8; i + 4 <= last; i += 4) {
            const int program = (section[i] << 8) | section[i + 1];
            if (program != 0) {
                m_pmtPid = ((section[i + 2] & 0x1F) << 8) | section[i + 3];
                return;
            }
        }
        return;
    }
    if (section[0] != 0x02 || last < 12) {
        return;
    }
    // program_info_length is at bytes 10–11; stream entries follow those descriptors, each 5 bytes
    // plus its own descriptors.
    const std::size_t info = ((section[10] & 0x0F) << 8) | section[11];
    for (std::size_t i = 12 + info; i + 5 <= last;) {
        const int type = section[i];
        const int pid = ((section[i + 1] & 0x1F) << 8) | section[i + 2];
        const std::size_t esInfo = ((section[i + 3] & 0x0F) << 8) | section[i + 4];
        // Stream type 0x0F is ADTS AAC, 0x03 and 0x04 are MPEG audio, and 0x15 is metadata carried
        // in PES. The first match of each is kept, and later PMTs never replace it.
        if (m_audioPid < 0 && (type == 0x0F || type == 0x03 || type == 0x04)) {
            m_audioPid = pid;
            m_audio = type == 0x0F ? Audio::Aac : Audio::Mpeg;
        } else if (m_id3Pid < 0 && type == 0x15) {
            m_id3Pid = pid;
        }
        i += 5 + esInfo;
    }
}

}  // namespace velora::audio
