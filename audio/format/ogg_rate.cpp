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

}  // namespace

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
        }
        return;
    }
    m_inGroup = false;
    if (!m_haveStream) {
        return;
    }
    if (m_first >= 0) {
        m_bytes += static_cast<double>(m_pageBytes);
    }
    if (serial != m_serial || granule <= 0) {
        return;  // another stream, a header page, or no packet ends here
    }
    if (m_first < 0 || granule < m_last) {
        // The first audio page, or positions that went back (damaged input): time
        // counts from here.
        m_first = m_last = granule;
        m_bytes = 0;
        return;
    }
    m_last = granule;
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
