#pragma once

// What a connection's reader reports besides its body, kept for the thread that moves the
// body on: the answer's head, the metadata marks and the codec switches, each at the body
// offset it follows. The reader thread reports; any other thread reads. Both queues are
// bounded: past kMaxMarks unclaimed marks a new text replaces the newest (only the latest
// title matters); past kMaxMarks unclaimed switches, more are dropped.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/net/http_reader.h"

namespace velora::audio {

class ConnectionReports : public HttpReader::Listener {
public:
    struct Mark {
        std::uint64_t at;
        std::string text;
    };

    static constexpr std::size_t kMaxMarks = 256;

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

protected:
    ~ConnectionReports() = default;

private:
    mutable std::mutex m_mutex;
    std::optional<ResponseHead> m_head;
    std::deque<Mark> m_marks;
    std::deque<std::pair<std::uint64_t, StreamFormat>> m_formats;
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_busy{false};
};

}  // namespace velora::audio
