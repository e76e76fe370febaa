/*
 * Runs the ICY framing as a three-state machine, so a body split across feed() calls at any byte
 * continues where it stopped. It counts audio bytes down from the interval, reads one length byte
 * giving the block size in 16-byte units, and gathers the block in m_block before finishBlock()
 * hands its text to the sink. With interval 0 every byte goes straight to onAudio.
 */
#include "audio/net/icy_demuxer.h"

#include <algorithm>

#include "audio/stream_engine.h"

namespace velora::audio {

void IcyDemuxer::feed(std::span<const std::uint8_t> bytes, Sink& sink) {
    if (m_interval == 0) {
        if (!bytes.empty()) {
            sink.onAudio(bytes);
        }
        return;
    }
    while (!bytes.empty()) {
        switch (m_state) {
            case State::Audio: {
                // Audio goes out as it arrives and is never held back: with interval 8192 and a
                // 10000-byte feed, 8192 bytes go out, then the next byte is read as a length.
                const std::size_t n = std::min<std::size_t>(bytes.size(), m_audioLeft);
                sink.onAudio(bytes.first(n));
                bytes = bytes.subspan(n);
                m_audioLeft -= static_cast<std::uint32_t>(n);
                if (m_audioLeft == 0) {
                    m_state = State::Length;
                }
                break;
            }
            case State::Length:
                // A length byte of 3 means a 48-byte block; the largest, 255, means 4080 bytes.
                m_blockLeft = std::size_t{bytes.front()} * 16;
                bytes = bytes.subspan(1);
                m_block.clear();
                if (m_blockLeft == 0) {
                    m_state = State::Audio;
                    m_audioLeft = m_interval;
                } else {
                    m_state = State::Block;
                }
                break;
            case State::Block: {
                const std::size_t n = std::min(bytes.size(), m_blockLeft);
                m_block.append(reinterpret_cast<const char*>(bytes.data()), n);
                bytes = bytes.subspan(n);
                m_blockLeft -= n;
                if (m_blockLeft == 0) {
                    finishBlock(sink);
                    m_state = State::Audio;
                    m_audioLeft = m_interval;
                }
                break;
            }
        }
    }
}

void IcyDemuxer::finishBlock(Sink& sink) {
    const std::size_t end = m_block.find('\0');
    if (end == 0) {
        return;  // all padding: same as an empty block
    }
    // Without any NUL the whole block is text.
    if (end != std::string::npos) {
        m_block.resize(end);
    }
    // The mark of a title from the stream's own data never starts an ICY text.
    const std::size_t start = m_block.find_first_not_of(kTitleTextMark);
    if (start == std::string::npos) {
        return;  // nothing but marks: no text
    }
    sink.onMetadata(std::string_view(m_block).substr(start));
}

}  // namespace velora::audio
