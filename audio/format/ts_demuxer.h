#pragma once

// A small MPEG transport stream demuxer for HLS segments: it finds the program (PAT,
// PMT), passes on the payload of the first audio stream (ADTS AAC or MPEG audio) as an
// elementary stream, and the ID3 tags of its timed metadata stream. Video and everything
// else is ignored. Damaged packets are skipped (resync on the next sync byte); a PES of
// metadata is bounded to kMaxId3Pes bytes.
//
// Threads: an instance belongs to one thread; it calls nothing but its sink.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velora::audio {

class TsDemuxer {
public:
    static constexpr std::size_t kPacket = 188;
    static constexpr std::size_t kMaxId3Pes = 64 * 1024;

    enum class Audio { None, Aac, Mpeg };

    class Sink {
    public:
        virtual void onAudio(std::span<const std::uint8_t> bytes) = 0;
        virtual void onId3(std::span<const std::uint8_t> tag) = 0;

    protected:
        ~Sink() = default;
    };

    // Any chunking.
    void feed(std::span<const std::uint8_t> bytes, Sink& sink);
    // The end of a segment: a metadata PES still being gathered is complete.
    void flush(Sink& sink);

    Audio audio() const { return m_audio; }

    // Whether bytes look like a transport stream (sync bytes a packet apart).
    static bool looksLikeTs(std::span<const std::uint8_t> bytes);

private:
    void packet(std::span<const std::uint8_t, kPacket> p, Sink& sink);
    void table(std::span<const std::uint8_t> payload, bool pmt);

    std::vector<std::uint8_t> m_partial;  // a packet split between feeds
    int m_pmtPid = -1;
    int m_audioPid = -1;
    int m_id3Pid = -1;
    Audio m_audio = Audio::None;
    bool m_audioPes = false;  // the audio PES header has been passed
    std::vector<std::uint8_t> m_id3;
    bool m_id3Gathering = false;
};

}  // namespace velora::audio
