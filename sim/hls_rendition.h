#pragma once
// What an HLS rendition of the simulator is made of: a loop of pieces (a fixture cut on
// frame boundaries, or whole fixtures one after another), the segment of each sequence
// number in MPEG-TS or as packed audio with its ID3 tag, and the media playlist that lists
// a window of them with a discontinuity wherever the codec changes.
//
// Immutable once made; safe to share between connection threads.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/audio_frames.h"
#include "sim/audio_mounts.h"
#include "sim/ts_muxer.h"

namespace velora::sim {

class HlsRendition {
public:
    struct Title {
        std::string artist;
        std::string song;
    };
    using Titles = std::function<Title(std::uint64_t sequence)>;

    // Each fixture in `loop` cut into `cuts` segments of equal frame counts (the last takes
    // the rest); `transport` false sends packed audio after an ID3 tag.
    HlsRendition(const std::vector<AudioFixture>& loop, int cuts, bool transport, Titles titles,
                 std::uint64_t window);

    // From now on each loop of MPEG audio is numbered (numberedPass): its bytes do not
    // repeat, as a live stream's never do, so a new connection's overlap can only be
    // found where it really is. Before sharing.
    void markLoops() { m_markLoops = true; }
    // From now on the PMT of each MPEG-TS segment names `streamType` for the audio,
    // whatever its frames are (a packager's mislabel). Before sharing.
    void labelAudio(int streamType) { m_streamType = streamType; }

    std::string segment(std::uint64_t sequence) const;
    // The playlist when `last` is the newest segment; `suffix` follows each segment's name
    // (the request's query).
    std::string playlist(std::uint64_t last, const std::string& suffix) const;
    double meanSeconds() const { return m_loopSeconds / static_cast<double>(m_pieces.size()); }
    double seconds(std::uint64_t sequence) const { return piece(sequence).seconds; }
    const char* contentType() const;
    std::uint64_t window() const { return m_window; }

private:
    struct Piece {
        std::string_view bytes;  // the whole fixture
        std::vector<AudioFrame> frames;
        double seconds = 0;
        double ticks = 0;  // 90 kHz
        bool aac = false;
        bool newCodec = false;  // the previous piece had the other codec
        int audioPackets = 0;
    };
    const Piece& piece(std::uint64_t sequence) const {
        return m_pieces[sequence % m_pieces.size()];
    }
    // Discontinuities from the stream's start up to segment `sequence` (its own included).
    std::uint64_t switchesBefore(std::uint64_t sequence) const;
    std::string id3Tag(std::uint64_t sequence) const;

    std::vector<Piece> m_pieces;
    bool m_transport;
    bool m_markLoops = false;
    int m_streamType = 0;
    Titles m_titles;
    std::uint64_t m_window;
    double m_loopSeconds = 0;
    double m_loopTicks = 0;
    int m_loopPackets = 0;
    int m_loopSwitches = 0;
};

}  // namespace velora::sim
