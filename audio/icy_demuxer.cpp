/*
 * Splits ICY interleaved metadata from audio: after every m_interval audio bytes comes a length
 * byte L, then 16·L bytes of metadata text. A state machine (Audio, Length, Block) keeps its place
 * between feed() calls, so any chunking works. Once a block fails finishBlock(), m_broken stays
 * set and every later feed returns false without passing anything on.
 */
#include "audio/icy_demuxer.h"

#include <algorithm>

namespace velora::audio {

bool IcyDemuxer::feed(std::span<const std::uint8_t> bytes, Sink& sink) {
    if (m_broken) {
        return false;
    }
    // An interval of 0 means the stream carries no metadata, so every byte is audio.
    if (m_interval == 0) {
        if (!bytes.empty()) {
            sink.onAudio(bytes);
        }
        return true;
    }
    while (!bytes.empty()) {
        switch (m_state) {
            case State::Audio: {
                // An audio run can end in the middle of a chunk; the loop then goes on with the
                // length byte from the same chunk.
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
                // The length is in 16-byte units: a byte of 3 announces a 48-byte block. A byte of
                // 0 means no metadata this time, and the next audio run starts straight away.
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
                // A block can span several feeds; it builds up in m_block until m_blockLeft
                // reaches 0.
                m_block.append(reinterpret_cast<const char*>(bytes.data()), n);
                bytes = bytes.subspan(n);
                m_blockLeft -= n;
                if (m_blockLeft == 0) {
                    if (!finishBlock(sink)) {
                        m_broken = true;
                        return false;
                    }
                    m_state = State::Audio;
                    m_audioLeft = m_interval;
                }
                break;
            }
        }
    }
    return true;
}

bool IcyDemuxer::finishBlock(Sink& sink) {
    // Blocks are padded with NULs up to a multiple of 16, so trailing NULs are trimmed before the
    // text check.
    const std::size_t end = m_block.find_last_not_of('\0');
    if (end == std::string::npos) {
        return true;  // all padding: same as an empty block
    }
    m_block.resize(end + 1);
    // Metadata is "Key='value';" text. Control bytes or a missing '=' mean the length byte
    // we read was really audio: the framing is lost and everything after is guesswork.
    const bool text = std::none_of(m_block.begin(), m_block.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
    if (!text || m_block.find('=') == std::string::npos) {
        return false;
    }
    sink.onMetadata(m_block);
    return true;
}

}  // namespace velora::audio
