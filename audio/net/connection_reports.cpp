/*
 * Stores, under one mutex, what the reader thread reports through the listener calls, and hands it
 * to the consuming thread. The head is overwritten on each report. Marks and format switches queue
 * in arrival order, and the UpTo calls take them out from the front once playback has passed their
 * offset.
 */
#include "audio/net/connection_reports.h"

namespace velora::audio {

void ConnectionReports::onHead(const ResponseHead& head) {
    std::lock_guard lock(m_mutex);
    m_head = head;
}

void ConnectionReports::onMetadata(std::uint64_t audioOffset, std::string_view text) {
    std::lock_guard lock(m_mutex);
    // When the queue is full, the newest queued mark keeps its offset and takes the new text, so
    // the queue never grows past kMaxMarks.
    if (m_marks.size() >= kMaxMarks) {
        m_marks.back().text.assign(text);
    } else {
        m_marks.push_back(Mark{audioOffset, std::string(text)});
    }
}

void ConnectionReports::onFormatChange(std::uint64_t audioOffset, StreamFormat format) {
    std::lock_guard lock(m_mutex);
    if (m_formats.size() < kMaxMarks) {
        m_formats.emplace_back(audioOffset, format);
    }
}

std::optional<ResponseHead> ConnectionReports::answer() const {
    std::lock_guard lock(m_mutex);
    return m_head;
}

std::vector<ConnectionReports::Mark> ConnectionReports::marksUpTo(std::uint64_t offset) {
    std::vector<Mark> due;
    std::lock_guard lock(m_mutex);
    while (!m_marks.empty() && m_marks.front().at <= offset) {
        due.push_back(std::move(m_marks.front()));
        m_marks.pop_front();
    }
    return due;
}

std::vector<std::pair<std::uint64_t, StreamFormat>> ConnectionReports::formatsUpTo(
    std::uint64_t offset) {
    std::vector<std::pair<std::uint64_t, StreamFormat>> due;
    std::lock_guard lock(m_mutex);
    while (!m_formats.empty() && m_formats.front().first <= offset) {
        due.push_back(m_formats.front());
        m_formats.pop_front();
    }
    return due;
}

}  // namespace velora::audio
