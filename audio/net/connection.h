#pragma once

// One connection and what it has told us: the ring its body arrives in, the HTTP transfer
// that feeds it (or none, when a source on another thread writes the body: HLS), and what
// was reported besides the body: the answer's head, the metadata marks and the codec
// switches, each at the body offset it follows. The connection that resolves a station's
// address is the one the link reads the stream from: it is handed over as it is, with
// its ring, reader and reports.
//
// Both queues are bounded: past kMaxMarks unclaimed marks a new text replaces the newest
// (only the latest title matters); past kMaxMarks unclaimed switches, more are dropped.
//
// Threads: the transfer (on the I/O thread, or the feeding source) reports and writes
// the ring; one other
// thread at a time consumes the ring (the source reader while it examines the answer,
// the link after the hand-over); the reports may be read from any thread (their own
// lock, which takes nothing but the watcher's signal). stop() from any thread.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/base/byte_ring.h"
#include "audio/net/http_reader.h"

namespace velora::audio {

class Connection final : public HttpReader::Listener {
public:
    struct Mark {
        std::uint64_t at;
        std::string text;
    };

    static constexpr std::size_t kMaxMarks = 256;

    // An HTTP transfer of `options.url` into a ring of `ringBytes`; start() begins it.
    Connection(HttpReader::Options options, std::size_t ringBytes);
    // A ring of `ringBytes` that its owner writes and closes (and reports to).
    explicit Connection(std::size_t ringBytes);
    ~Connection();  // the transfer ends before the ring goes
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void start();
    // Ends the transfer and wakes every wait on the ring for good. Non-blocking.
    void stop();
    ByteRing& ring() { return m_ring; }
    const ByteRing& ring() const { return m_ring; }
    // ByteRing::watch, and the head's arrival is reported to `signal` too. The consumer's.
    void watch(WakeSignal* signal, std::size_t mark);
    // HttpReader's; nothing for a connection without a transfer. Any thread.
    void setGathering(std::chrono::milliseconds time);
    void setStallTimeout(std::chrono::milliseconds timeout);

    void onHead(const ResponseHead& head) override;
    void onMetadata(std::uint64_t audioOffset, std::string_view text) override;
    void onFormatChange(std::uint64_t audioOffset, StreamFormat format) override;
    void onFinished() override { m_finished = true; }
    void onBusy() override { m_busy = true; }

    // The head, once it has come.
    std::optional<ResponseHead> answer() const;
    // The marks at or before body offset `offset`, taken out of the queue.
    std::vector<Mark> marksUpTo(std::uint64_t offset);
    // The codec switches at or before body offset `offset`, taken out of the queue.
    std::vector<std::pair<std::uint64_t, StreamFormat>> formatsUpTo(std::uint64_t offset);
    // Whether the stream itself ended (onFinished).
    bool finished() const { return m_finished; }
    // Whether the source does the stream's shared work (onBusy).
    bool busy() const { return m_busy; }

private:
    ByteRing m_ring;
    mutable std::mutex m_mutex;  // guards the reports below
    WakeSignal* m_watcher = nullptr;
    std::optional<ResponseHead> m_head;
    std::deque<Mark> m_marks;
    std::deque<std::pair<std::uint64_t, StreamFormat>> m_formats;
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_busy{false};
    std::unique_ptr<HttpReader> m_reader;  // last: it reports to the members above
};

}  // namespace velora::audio
