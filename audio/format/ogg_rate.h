#pragma once

// The bit rate of an Ogg stream, measured from the stream itself: the bytes of its pages
// over the time their granule positions cover. Icecast declares no rate for Ogg (no
// icy-br), and a rate assumed instead is wrong both ways: a 48 kbit/s Opus station looks
// too slow to keep, a FLAC one holds a fifth of the cushion it seems to.
//
// Time is counted from the first audio page (granule position above 0) of a logical
// stream to the latest page of the same stream, at the rate its identification header
// names (Vorbis: its own; Opus: 48 kHz; FLAC: its STREAMINFO); every page's bytes after
// that first one count, whatever its stream (a Skeleton track's too: what the network
// carries). A chained stream's songs add up. Memory is one page header.
//
// Where the length of each packet is known from the packet itself (Opus: its TOC byte;
// FLAC: a fixed block size in STREAMINFO), the first audio page's whole packets count too,
// so a single page tells the rate: a fresh mount or a FLAC stream (a page a second, tens
// of kilobytes each) has sent no second page when the stream starts.
//
// Pure: no threads, no locks.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace velora::audio {

class OggRateMeter {
public:
    // Less than this much audio says too little about the rate.
    static constexpr double kMinSeconds = 0.5;

    void feed(std::span<const std::uint8_t> bytes);
    // Bits per second of what was fed; 0 while less than kMinSeconds of audio is known.
    int bitrate() const;

private:
    enum class Packets { Unknown, Opus, FixedBlocks };

    void onPage();
    // Lays out the page's packets once its segment table is there.
    void readSegments();
    // Part of the page's body, from body offset `from`: the packets' first bytes.
    void onBody(std::size_t from, std::span<const std::uint8_t> part);
    // How the chosen stream's packets tell their length, from its identification header.
    void packetsOf(std::span<const std::uint8_t> id);

    // The page being read: its header (up to its segment table) and the start of its
    // body (enough for an identification header).
    std::array<std::uint8_t, 27 + 255 + 64> m_head{};
    std::size_t m_have = 0;       // bytes of m_head filled
    std::size_t m_pageBytes = 0;  // the whole page, once its segment table is known
    std::size_t m_bodyStart = 0;  // where its body starts in m_head
    std::size_t m_seen = 0;       // of the page so far

    bool m_inGroup = false;      // the last page began a stream
    bool m_chosen = false;       // a stream of this group is timed
    std::uint32_t m_serial = 0;  // the stream time is counted in
    bool m_haveStream = false;
    int m_rate = 0;             // its granule positions' rate; 0 = unknown
    std::int64_t m_first = -1;  // its first audio page's granule position
    std::int64_t m_last = -1;   // its latest one
    double m_bytes = 0;         // page bytes since its first audio page
    double m_doneBytes = 0;     // of earlier songs
    double m_doneSeconds = 0;

    // The chosen stream's packets, and how long they are.
    Packets m_packets = Packets::Unknown;
    int m_blockSize = 0;  // FixedBlocks: frames per packet
    // The page being read: where its packets that begin and end on it begin (body
    // offsets), their first two bytes, and their bytes and frames so far.
    std::array<std::uint16_t, 255> m_starts{};
    std::array<std::uint16_t, 255> m_lengths{};
    std::size_t m_wholePackets = 0;
    std::size_t m_nextStart = 0;  // of m_starts, the next one whose bytes are awaited
    std::array<std::uint8_t, 2> m_toc{};
    std::size_t m_wholeBytes = 0;  // of its whole packets
    std::size_t m_tailBytes = 0;   // of a packet it ends in the middle of
    std::int64_t m_wholeFrames = 0;
    bool m_framesKnown = false;
    double m_carry = 0;  // the first page's unfinished packet: counted with the next page
};

// The bit rate measured over `bytes` (starting anywhere), 0 when they do not tell.
int oggBitrate(std::span<const std::uint8_t> bytes);

}  // namespace velora::audio
