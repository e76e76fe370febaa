/*
 * Splits each fixture of a loop into `cuts` pieces on audio-frame boundaries, and serves segment N
 * as piece N modulo the piece count. A segment is either raw frames behind an ID3 tag or MPEG-TS
 * with ID3 titles. The constructor precomputes each piece's duration, 90 kHz ticks and audio
 * packet count, plus the loop totals. With these, segment() derives any sequence's PTS and
 * continuity counters arithmetically, and playlist() derives its discontinuity count without
 * walking earlier segments.
 */
#include "sim/hls_rendition.h"

#include <cmath>

namespace velora::sim {

namespace {

void putBe(std::string& s, std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

std::string frame(const char* id, std::string_view body) {
    std::string f = id;
    // The frame size counts the body plus the encoding byte, followed by two zero flag bytes.
    putBe(f, static_cast<std::uint32_t>(body.size() + 1), 4);
    f += std::string(2, '\0');
    f.push_back(3);  // UTF-8
    return f.append(body);
}

std::string tagOf(const std::string& frames) {
    // Header "ID3", version 4.0, no flags, then the size as four 7-bit bytes. For example, 200
    // bytes is written as 0, 0, 1, 72.
    std::string tag("ID3\x04\x00\x00", 6);
    for (const int shift : {21, 14, 7, 0}) {
        tag.push_back(static_cast<char>((frames.size() >> shift) & 0x7F));
    }
    return tag + frames;
}

}  // namespace

HlsRendition::HlsRendition(const std::vector<AudioFixture>& loop, int cuts, bool transport,
                           Titles titles, std::uint64_t window)
    : m_transport(transport), m_titles(std::move(titles)), m_window(window) {
    for (const AudioFixture& fixture : loop) {
        const std::vector<AudioFrame> frames = audioFrames(fixture.bytes);
        // The last cut takes the remainder, so 130 frames in 4 cuts become 32, 32, 32 and 34.
        const std::size_t each = frames.size() / static_cast<std::size_t>(cuts);
        for (int cut = 0; cut < cuts; ++cut) {
            Piece p;
            p.bytes = fixture.bytes;
            const auto from =
                frames.begin() + static_cast<long>(each * static_cast<std::size_t>(cut));
            p.frames.assign(from, cut + 1 == cuts ? frames.end() : from + static_cast<long>(each));
            for (const AudioFrame& f : p.frames) {
                p.seconds += static_cast<double>(f.samples) / f.rate;
            }
            p.ticks = p.seconds * 90000;
            p.aac = !p.frames.empty() && p.frames.front().aac;
            TsCounters scratch;
            // The mux runs into scratch counters and without an ID3 tag, so the count covers the
            // audio alone. The two packets subtracted are the PAT and PMT, at 188 bytes a packet.
            p.audioPackets =
                static_cast<int>(muxTs(p.bytes, p.frames, {}, 0, scratch).size() / 188) - 2;
            m_pieces.push_back(std::move(p));
        }
    }
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        Piece& p = m_pieces[i];
        // The comparison is with the previous piece, wrapping around. So piece 0 is marked when
        // the loop ends on the other codec, and a single-codec loop has no switches.
        p.newCodec = p.aac != m_pieces[(i + m_pieces.size() - 1) % m_pieces.size()].aac;
        m_loopSeconds += p.seconds;
        m_loopTicks += p.ticks;
        m_loopPackets += p.audioPackets;
        m_loopSwitches += p.newCodec;
    }
}

// Example: the loop MP3, AAC has both pieces switching and loopSwitches 2. For sequence 3, loops =
// 1 gives 2, then pieces at k 2 and 3 add 2 to make 4, and dropping segment 0's mark leaves 3.
// That matches the boundaries 0|1, 1|2 and 2|3.
std::uint64_t HlsRendition::switchesBefore(std::uint64_t sequence) const {
    // Segments 0 to `sequence` that switch, less segment 0 (it follows nothing).
    const std::uint64_t loops = sequence / m_pieces.size();
    std::uint64_t n = loops * static_cast<std::uint64_t>(m_loopSwitches);
    for (std::uint64_t k = loops * m_pieces.size(); k <= sequence; ++k) {
        n += piece(k).newCodec;
    }
    return piece(0).newCodec ? n - 1 : n;
}

std::string HlsRendition::id3Tag(std::uint64_t sequence) const {
    const Title t = m_titles(sequence);
    if (!m_transport) {
        // An ICY title in a TXXX frame (an empty description first).
        return tagOf(frame(
            "TXXX", std::string(1, '\0') + "StreamTitle='" + t.artist + " - " + t.song + "';"));
    }
    return tagOf(frame("TIT2", t.song) + frame("TPE1", t.artist));
}

std::string HlsRendition::segment(std::uint64_t sequence) const {
    const Piece& p = piece(sequence);
    std::string marked;
    std::string_view bytes = p.bytes;
    if (m_markLoops) {
        marked = numberedPass(p.bytes, p.frames, sequence / m_pieces.size());
        bytes = marked;
    }
    const std::size_t from = p.frames.front().offset;
    const std::size_t to = p.frames.back().offset + p.frames.back().length;
    if (!m_transport) {
        return id3Tag(sequence) + std::string(bytes.substr(from, to - from));
    }
    const std::uint64_t loops = sequence / m_pieces.size();
    const std::size_t index = sequence % m_pieces.size();
    // The PTS is kFirstPts plus the ticks of every earlier segment. For example, with one 3 s
    // piece (270000 ticks), sequence 5 starts 1,350,000 ticks in.
    double ticks = static_cast<double>(loops) * m_loopTicks;
    std::uint64_t packets = loops * static_cast<std::uint64_t>(m_loopPackets);
    for (std::size_t i = 0; i < index; ++i) {
        ticks += m_pieces[i].ticks;
        packets += static_cast<std::uint64_t>(m_pieces[i].audioPackets);
    }
    // PAT, PMT and the ID3 tag take one packet each per segment.
    const int each = static_cast<int>(sequence & 0x0F);
    // The counters are 4-bit. Three of them advance once per segment, so they equal the sequence
    // mod 16. The audio counter starts at the total audio packets of all earlier segments, mod 16.
    TsCounters counters{each, each, static_cast<int>(packets & 0x0F), each};
    return muxTs(bytes, p.frames, id3Tag(sequence),
                 kFirstPts + static_cast<std::uint64_t>(std::llround(ticks)), counters,
                 m_streamType);
}

std::string HlsRendition::playlist(std::uint64_t last, const std::string& suffix) const {
    // With window 4, last 10 lists 7 to 10, and last 2 lists 0 to 2. The target duration is the
    // ceiling of the longest piece, so 3.02 s becomes 4.
    const std::uint64_t first = last >= m_window ? last - m_window + 1 : 0;
    double longest = 0;
    for (const Piece& p : m_pieces) {
        longest = std::max(longest, p.seconds);
    }
    std::string text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:" +
                       std::to_string(static_cast<int>(std::ceil(longest))) +
                       "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(first) + "\n";
    if (m_loopSwitches > 0) {
        text += "#EXT-X-DISCONTINUITY-SEQUENCE:" + std::to_string(switchesBefore(first)) + "\n";
    }
    const char* extension = m_transport ? ".ts" : m_pieces.front().aac ? ".aac" : ".mp3";
    for (std::uint64_t n = first; n <= last; ++n) {
        // The first listed segment gets no tag, because the discontinuity sequence above already
        // counts it.
        if (n > first && piece(n).newCodec) {
            text += "#EXT-X-DISCONTINUITY\n";
        }
        text += "#EXTINF:" + std::to_string(piece(n).seconds) + ",\nseg-" + std::to_string(n) +
                extension + suffix + "\n";
    }
    return text;
}

const char* HlsRendition::contentType() const {
    return m_transport ? "video/mp2t" : m_pieces.front().aac ? "audio/aac" : "audio/mpeg";
}

}  // namespace velora::sim
