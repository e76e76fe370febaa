#include "audio/format/ogg_rate.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace velora::audio {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The rate granule positions count in, from an identification header; 0 when unknown.
int granuleRate(std::span<const std::uint8_t> packet) {
    if (packet.size() >= 16 && std::memcmp(packet.data(), "\x01vorbis", 7) == 0) {
        const std::uint32_t rate = le32(packet.data() + 12);
        return rate <= 1000000 ? static_cast<int>(rate) : 0;
    }
    if (packet.size() >= 8 && std::memcmp(packet.data(), "OpusHead", 8) == 0) {
        return 48000;
    }
    if (packet.size() >= 30 && std::memcmp(packet.data(),
                                           "\x7F"
                                           "FLAC",
                                           5) == 0) {
        const std::uint8_t* info = packet.data() + 17;  // the STREAMINFO body
        return info[10] << 12 | info[11] << 4 | info[12] >> 4;
    }
    return 0;
}

// Frames (at 48 kHz) of the Opus packet whose first bytes are `head` (`length` bytes in
// all), from its TOC byte; -1 for a packet that is no valid one.
int opusFrames(const std::array<std::uint8_t, 2>& head, std::size_t length) {
    constexpr int kSilk[] = {480, 960, 1920, 2880};
    const int config = head[0] >> 3;
    const int frame = config < 12   ? kSilk[config % 4]
                      : config < 16 ? (config % 2 == 0 ? 480 : 960)
                                    : 120 << (config % 4);
    switch (head[0] & 3) {
        case 0:
            return frame;
        case 1:
        case 2:
            return 2 * frame;
        default: {
            const int count = length < 2 ? 0 : head[1] & 0x3F;
            constexpr int kMaxFrames = 5760;  // 120 ms
            return count > 0 && count * frame <= kMaxFrames ? count * frame : -1;
        }
    }
}

}  // namespace

void OggRateMeter::readSegments() {
    m_wholePackets = 0;
    m_nextStart = 0;
    m_wholeBytes = 0;
    m_wholeFrames = 0;
    m_framesKnown = m_packets != Packets::Unknown;
    bool continued = (m_head[5] & 0x01) != 0;  // its first bytes end a packet begun before
    std::size_t at = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < m_head[26]; ++i) {
        const std::size_t lacing = m_head[27 + i];
        at += lacing;
        if (lacing < 255) {
            if (!continued) {
                m_starts[m_wholePackets] = static_cast<std::uint16_t>(start);
                m_lengths[m_wholePackets] = static_cast<std::uint16_t>(at - start);
                ++m_wholePackets;
                m_wholeBytes += at - start;
            }
            continued = false;
            start = at;
        }
    }
    m_tailBytes = at - start;
    if (m_packets == Packets::FixedBlocks) {
        m_wholeFrames = static_cast<std::int64_t>(m_wholePackets) * m_blockSize;
        m_nextStart = m_wholePackets;
    }
}

void OggRateMeter::onBody(std::size_t from, std::span<const std::uint8_t> part) {
    if (m_packets != Packets::Opus) {
        return;
    }
    const std::size_t to = from + part.size();
    while (m_nextStart < m_wholePackets) {
        const std::size_t start = m_starts[m_nextStart];
        const std::size_t length = m_lengths[m_nextStart];
        const std::size_t need = std::min<std::size_t>(2, length);
        for (std::size_t at = std::max(start, from); at < std::min(start + need, to); ++at) {
            m_toc[at - start] = part[at - from];
        }
        if (start + need > to) {
            return;  // its first bytes come with the next part
        }
        const int frames = length == 0 ? -1 : opusFrames(m_toc, length);
        if (frames < 0) {
            m_framesKnown = false;
        }
        m_wholeFrames += std::max(frames, 0);
        ++m_nextStart;
    }
}

void OggRateMeter::feed(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        if (m_pageBytes == 0) {
            // Reading a page header: 27 bytes, then its segment table.
            const std::size_t want = m_have < 27 ? 27 : 27 + std::size_t{m_head[26]};
            const std::size_t n = std::min(want - m_have, bytes.size());
            std::copy_n(bytes.begin(), n, m_head.begin() + static_cast<std::ptrdiff_t>(m_have));
            m_have += n;
            bytes = bytes.subspan(n);
            if (m_have >= 4 && std::memcmp(m_head.data(), "OggS", 4) != 0) {
                // Not on a page: move on by a byte and look again.
                std::copy(m_head.begin() + 1, m_head.begin() + static_cast<std::ptrdiff_t>(m_have),
                          m_head.begin());
                --m_have;
                continue;
            }
            if (m_have < 27 || m_have < 27 + std::size_t{m_head[26]}) {
                continue;
            }
            std::size_t body = 0;
            for (std::size_t i = 0; i < m_head[26]; ++i) {
                body += m_head[27 + i];
            }
            m_bodyStart = m_have;
            m_pageBytes = m_have + body;
            m_seen = m_have;
            readSegments();
            if (body == 0) {
                onPage();
                m_have = 0;
                m_pageBytes = 0;
            }
            continue;
        }
        const std::size_t n = std::min(m_pageBytes - m_seen, bytes.size());
        const std::size_t room = std::min(m_head.size(), m_bodyStart + 64);
        if (m_have < room) {
            const std::size_t keep = std::min(n, room - m_have);
            std::copy_n(bytes.begin(), keep, m_head.begin() + static_cast<std::ptrdiff_t>(m_have));
            m_have += keep;
        }
        onBody(m_seen - m_bodyStart, bytes.first(n));
        m_seen += n;
        bytes = bytes.subspan(n);
        if (m_seen == m_pageBytes) {
            onPage();
            m_have = 0;
            m_pageBytes = 0;
        }
    }
}

void OggRateMeter::onPage() {
    const std::uint8_t* h = m_head.data();
    std::int64_t granule = 0;
    std::memcpy(&granule, h + 6, 8);  // little-endian, as every machine we build for
    const std::uint32_t serial = le32(h + 14);
    if ((h[5] & 0x02) != 0) {  // a beginning of stream
        if (!m_inGroup) {
            m_inGroup = true;  // a new song: its first stream we can time is chosen
            m_chosen = false;
        }
        const int rate = granuleRate(
            std::span(m_head).subspan(m_bodyStart, std::min(m_have, m_head.size()) - m_bodyStart));
        if (rate > 0 && !m_chosen) {
            if (m_first >= 0 && m_last > m_first && m_rate > 0) {
                m_doneBytes += m_bytes;  // the song before is done
                m_doneSeconds += static_cast<double>(m_last - m_first) / m_rate;
            }
            m_chosen = true;
            m_serial = serial;
            m_haveStream = true;
            m_rate = rate;
            m_first = m_last = -1;
            m_bytes = 0;
            m_carry = 0;
            packetsOf(std::span(m_head).subspan(m_bodyStart,
                                                std::min(m_have, m_head.size()) - m_bodyStart));
        }
        return;
    }
    m_inGroup = false;
    if (!m_haveStream) {
        return;
    }
    if (m_first >= 0) {
        m_bytes += static_cast<double>(m_pageBytes) + m_carry;
        m_carry = 0;
    }
    if (serial != m_serial || granule <= 0) {
        return;  // another stream, a header page, or no packet ends here
    }
    if (m_first < 0 || granule < m_last) {
        // The first audio page, or positions that went back (damaged input): time
        // counts from here, or from the start of its first whole packet when the page
        // says how long its packets are (the granule position is where the last ends).
        m_first = m_last = granule;
        m_bytes = 0;
        m_carry = 0;
        if (m_framesKnown && m_nextStart == m_wholePackets && m_wholeFrames > 0 &&
            m_wholeFrames <= granule) {
            m_first = granule - m_wholeFrames;
            m_bytes = static_cast<double>(m_bodyStart + m_wholeBytes);
            m_carry = static_cast<double>(m_tailBytes);
        }
        return;
    }
    m_last = granule;
}

void OggRateMeter::packetsOf(std::span<const std::uint8_t> id) {
    m_packets = Packets::Unknown;
    if (id.size() >= 8 && std::memcmp(id.data(), "OpusHead", 8) == 0) {
        m_packets = Packets::Opus;
    } else if (id.size() >= 21 && id[0] == 0x7F && std::memcmp(id.data() + 1, "FLAC", 4) == 0) {
        // STREAMINFO's smallest and largest block sizes: equal in a fixed-size stream.
        const std::uint8_t* info = id.data() + 17;
        const int least = info[0] << 8 | info[1];
        const int most = info[2] << 8 | info[3];
        if (least == most && least >= 16) {
            m_packets = Packets::FixedBlocks;
            m_blockSize = least;
        }
    }
}

int OggRateMeter::bitrate() const {
    double bytes = m_doneBytes;
    double seconds = m_doneSeconds;
    if (m_first >= 0 && m_last > m_first && m_rate > 0) {
        bytes += m_bytes;
        seconds += static_cast<double>(m_last - m_first) / m_rate;
    }
    if (seconds < kMinSeconds) {
        return 0;
    }
    const double rate = bytes * 8.0 / seconds;
    return static_cast<int>(std::min(rate, static_cast<double>(std::numeric_limits<int>::max())));
}

int oggBitrate(std::span<const std::uint8_t> bytes) {
    OggRateMeter meter;
    meter.feed(bytes);
    return meter.bitrate();
}

}  // namespace velora::audio
