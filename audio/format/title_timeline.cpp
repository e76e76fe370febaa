/*
 * Carries metadata texts through two bounded queues: arrived() queues a text at its input byte
 * offset, decodedUpTo() moves each text the decoder has passed into the output queue stamped with
 * a device frame, and heardBy() releases those whose frame the device has played. A text reaches
 * heardBy() only after both earlier steps, and clearPending() empties both queues.
 */
#include "audio/format/title_timeline.h"

namespace velora::audio {

void TitleTimeline::arrived(std::uint64_t offset, std::string_view text) {
    // Only a change from the last arrived text is queued; clearPending() resets m_lastArrived so
    // that a repeat counts again.
    if (text == m_lastArrived) {
        return;
    }
    m_lastArrived.assign(text);
    if (m_input.size() >= kMaxQueued) {
        // At the bound the last entry keeps its offset but takes the newest text.
        m_input.back().text.assign(text);  // keep the newest text, drop the middle
    } else {
        m_input.push_back(Mark{offset, std::string(text)});
    }
}

std::optional<std::uint64_t> TitleTimeline::nextInputOffset() const {
    if (m_input.empty()) {
        return std::nullopt;
    }
    return m_input.front().at;
}

void TitleTimeline::decodedUpTo(std::uint64_t consumed, std::uint64_t frame, bool all) {
    while (!m_input.empty() && (all || m_input.front().at <= consumed)) {
        if (m_output.size() >= kMaxQueued) {
            m_output.back().text = std::move(m_input.front().text);
        } else {
            m_output.push_back(Mark{frame, std::move(m_input.front().text)});
        }
        m_input.pop_front();
    }
}

std::optional<std::uint64_t> TitleTimeline::nextHeardFrame() const {
    if (m_output.empty()) {
        return std::nullopt;
    }
    return m_output.front().at;
}

std::vector<std::string> TitleTimeline::heardBy(std::uint64_t played) {
    std::vector<std::string> heard;
    // Strict less-than: with played = 100, a text at frame 99 is released and one at frame 100
    // waits, because frame 100 has not yet gone out.
    while (!m_output.empty() && m_output.front().at < played) {
        if (m_output.front().text != m_lastHeard) {
            m_lastHeard = m_output.front().text;
            heard.push_back(m_lastHeard);
        }
        m_output.pop_front();
    }
    return heard;
}

void TitleTimeline::clearPending() {
    m_input.clear();
    m_output.clear();
    m_lastArrived.clear();
}

}  // namespace velora::audio
