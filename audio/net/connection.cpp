/*
 * Owns the ring and, when given options, an HttpReader that writes the ring and reports back
 * through the Listener overrides. The reports are queued under m_mutex and drained in arrival
 * order by marksUpTo() and formatsUpTo(). Without a reader, start() and the setters do nothing,
 * and the owner writes the ring and calls the report methods itself.
 */
#include "audio/net/connection.h"

namespace velora::audio {

Connection::Connection(HttpReader::Options options, std::size_t ringBytes) : m_ring(ringBytes) {
    // The reader is handed the ring and *this, so it is built last, once both exist.
    m_reader = std::make_unique<HttpReader>(std::move(options), m_ring, *this);
}

Connection::Connection(std::size_t ringBytes) : m_ring(ringBytes) {}

Connection::~Connection() {
    // Resetting it here means it is gone while the mutex, queues and flags it reports into still
    // exist.
    m_reader.reset();
}

void Connection::start() {
    if (m_reader) {
        m_reader->start();
    }
}

void Connection::stop() {
    if (m_reader) {
        m_reader->stop();
    }
    // Cancelling the ring wakes a waiting consumer even when there is no reader.
    m_ring.cancel();
}

void Connection::setGathering(std::chrono::milliseconds time) {
    if (m_reader) {
        m_reader->setGathering(time);
    }
}

void Connection::setStallTimeout(std::chrono::milliseconds timeout) {
    if (m_reader) {
        m_reader->setStallTimeout(timeout);
    }
}

void Connection::watch(WakeSignal* signal, std::size_t mark) {
    {
        std::lock_guard lock(m_mutex);
        m_watcher = signal;
    }
    m_ring.watch(signal, mark);
}

void Connection::onHead(const ResponseHead& head) {
    std::lock_guard lock(m_mutex);
    m_head = head;
    if (m_watcher) {
        m_watcher->notify();  // under the lock: watch() then knows it is the last
    }
}

void Connection::onMetadata(std::uint64_t audioOffset, std::string_view text) {
    std::lock_guard lock(m_mutex);
    // At the bound the newest mark keeps its offset and takes the new text.
    if (m_marks.size() >= kMaxMarks) {
        m_marks.back().text.assign(text);
    } else {
        m_marks.push_back(Mark{audioOffset, std::string(text)});
    }
}

void Connection::onFormatChange(std::uint64_t audioOffset, StreamFormat format) {
    std::lock_guard lock(m_mutex);
    if (m_formats.size() < kMaxMarks) {
        m_formats.emplace_back(audioOffset, format);
    }
}

std::optional<ResponseHead> Connection::answer() const {
    std::lock_guard lock(m_mutex);
    return m_head;
}

std::vector<Connection::Mark> Connection::marksUpTo(std::uint64_t offset) {
    std::vector<Mark> due;
    std::lock_guard lock(m_mutex);
    // Draining stops at the first mark past `offset`; any mark queued behind it waits, even one
    // with a smaller offset.
    while (!m_marks.empty() && m_marks.front().at <= offset) {
        due.push_back(std::move(m_marks.front()));
        m_marks.pop_front();
    }
    return due;
}

std::vector<std::pair<std::uint64_t, StreamFormat>> Connection::formatsUpTo(std::uint64_t offset) {
    std::vector<std::pair<std::uint64_t, StreamFormat>> due;
    std::lock_guard lock(m_mutex);
    // As with marks, only the front run of switches at or before `offset` is taken.
    while (!m_formats.empty() && m_formats.front().first <= offset) {
        due.push_back(m_formats.front());
        m_formats.pop_front();
    }
    return due;
}

}  // namespace velora::audio
