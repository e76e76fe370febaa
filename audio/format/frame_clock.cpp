/*
 * Turns a byte stream into frame start times. feed() appends bytes to m_pending, and each
 * tryFrame() call either places one frame or drops one byte, adding each frame's samples over its
 * sample rate to m_seconds. A frame longer than the bytes at hand leaves m_skip, which the next
 * feed() passes over before buffering anything, so only a frame's first bytes are ever kept.
 */
#include "audio/format/frame_clock.h"

#include <algorithm>
#include <optional>

#include "audio/format/format_probe.h"

namespace velora::audio {

namespace {

constexpr std::size_t kHeaderBytes = 9;  // enough for either header, CRC included

// Other formats parse as no header, so their bytes are dropped one at a time and fewer than
// kHeaderBytes stay buffered.
std::optional<FrameHeader> parse(StreamFormat format, std::span<const std::uint8_t> bytes) {
    if (format == StreamFormat::Aac) {
        return parseAdtsHeader(bytes);
    }
    if (format == StreamFormat::Mpeg) {
        return parseMpegHeader(bytes);
    }
    return std::nullopt;
}

}  // namespace

FrameClock::FrameClock(StreamFormat format, std::uint64_t offset, double seconds, bool midFrame)
    : m_format(format),
      m_offset(offset),
      m_seconds(seconds),
      m_start(offset),
      m_midFrame(midFrame) {}

void FrameClock::restart(StreamFormat format) {
    m_offset += m_pending.size() - m_head;  // bytes of a frame cut short count no time
    m_pending.clear();
    m_head = 0;
    m_skip = 0;
    m_format = format;
    m_locked = false;
}

void FrameClock::drop(std::size_t n) {
    m_head += n;
    m_offset += n;
    if (m_head == m_pending.size()) {
        m_pending.clear();
        m_head = 0;
    }
}

void FrameClock::feed(std::span<const std::uint8_t> bytes, const FrameSink& onFrame) {
    const std::size_t skipped =
        static_cast<std::size_t>(std::min<std::uint64_t>(m_skip, bytes.size()));
    m_skip -= skipped;
    m_offset += skipped;
    bytes = bytes.subspan(skipped);
    if (bytes.empty()) {
        return;
    }
    // Placed bytes are removed before appending, so m_pending again starts at m_offset.
    if (m_head > 0) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }
    m_pending.insert(m_pending.end(), bytes.begin(), bytes.end());
    while (m_skip == 0 && m_head < m_pending.size() && tryFrame(onFrame)) {
    }
}

bool FrameClock::tryFrame(const FrameSink& onFrame) {
    const std::span<const std::uint8_t> at = std::span(m_pending).subspan(m_head);
    if (at.size() < kHeaderBytes) {
        return false;
    }
    const std::optional<FrameHeader> header = parse(m_format, at);
    if (!header || header->length == 0 || header->sampleRate <= 0 || header->samples <= 0) {
        m_locked = false;
        drop(1);
        return true;
    }
    if (!m_locked) {
        // A lone header may be a chance pattern: the next one must follow it.
        if (at.size() < header->length + kHeaderBytes) {
            return false;
        }
        if (!parse(m_format, at.subspan(header->length))) {
            drop(1);
            return true;
        }
        m_locked = true;
    }
    const double length = static_cast<double>(header->samples) / header->sampleRate;
    // When a mid-frame start skipped bytes before its first frame, those bytes were the tail of a
    // frame like it: with 1152 samples at 44100 Hz the first frame is reported 0.026 s after the
    // starting moment.
    if (m_midFrame && m_offset > m_start) {
        m_seconds += length;  // the frame whose end came first
    }
    m_midFrame = false;
    onFrame(Frame{m_offset, m_seconds});
    m_seconds += length;
    const std::size_t here = std::min(header->length, at.size());
    m_skip = header->length - here;
    drop(here);
    return true;
}

}  // namespace velora::audio
