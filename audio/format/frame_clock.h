#pragma once

// The playing time of an MPEG audio or ADTS AAC byte stream, counted frame by frame as the
// bytes arrive in pieces of any size.
//
// A frame is taken once its header parses and, after a loss of sync (the start, a join
// to another stream, bytes that are no frame), once the header after it parses too; bytes
// between frames count no time. Memory stays within about two frames whatever the input.
//
// Pure: no threads, no locks; the owner serialises every call.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "audio/stream_format.h"

namespace velora::audio {

class FrameClock {
public:
    struct Frame {
        std::uint64_t offset = 0;  // where the frame's header starts
        double seconds = 0;        // the moment the frame begins
    };
    using FrameSink = std::function<void(const Frame&)>;

    // `offset` and `seconds`: where and when the first byte fed begins. Formats other
    // than MPEG audio and AAC find no frames. `midFrame`: the first bytes may be the end
    // of a frame like the first one found (a stream taken up at any byte), which then
    // begins that frame's length later.
    FrameClock(StreamFormat format, std::uint64_t offset, double seconds, bool midFrame = false);

    // Takes the next bytes of the stream; `onFrame` hears each frame whose header they
    // complete, in order.
    void feed(std::span<const std::uint8_t> bytes, const FrameSink& onFrame);
    // From the next byte fed on, the stream is in `format` and starts afresh.
    void restart(StreamFormat format);

    // The end of the last frame seen: the newest moment of the stream.
    double seconds() const { return m_seconds; }

private:
    bool tryFrame(const FrameSink& onFrame);  // false: more bytes are needed
    void drop(std::size_t n);

    StreamFormat m_format;
    std::vector<std::uint8_t> m_pending;  // bytes from m_offset on, not yet placed
    std::size_t m_head = 0;               // bytes of m_pending already placed
    std::uint64_t m_offset;               // stream offset of m_pending[m_head]
    std::uint64_t m_skip = 0;             // bytes of the current frame still to come
    double m_seconds;
    bool m_locked = false;
    const std::uint64_t m_start;
    bool m_midFrame;  // until the first frame is found
};

}  // namespace velora::audio
