#include "audio/net/source_reader.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

#include "audio/base/ascii.h"
#include "audio/base/log.h"
#include "audio/base/stream_error.h"
#include "audio/net/hls_source.h"
#include "audio/net/playlist_reader.h"

namespace velora::audio {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Entries one reader may try (every answer that is no playlist counts, a refusal too),
// and, apart from them, playlists it may read: a playlist's own fetch never takes the
// place of one of its entries, and nesting cannot fan out beyond these.
constexpr int kMaxTries = static_cast<int>(playlist::kMaxEntries);
constexpr int kMaxPlaylists = 8;
// How long a playlist (or the first bytes that tell what an answer is) may take to arrive.
constexpr auto kExamineTime = 10s;
// A playlist entry must connect and send its first byte within this: a mirror that
// accepts and never answers costs the listener this long, not the whole open.
constexpr auto kEntryAnswerTime = 2500ms;
// What is read of a playlist or an HLS file per round.
constexpr std::size_t kChunk = 16 * 1024;

std::string contentTypeOf(const ResponseHead& head) {
    constexpr std::string_view kName = "content-type:";
    for (const std::string& line : head.lines) {
        if (startsWithNoCase(line, kName)) {
            return line.substr(kName.size());
        }
    }
    return {};
}

std::exception_ptr formatError(const char* what) {
    return std::make_exception_ptr(StreamError(Error::Format, what));
}

}  // namespace

SourceReader::SourceReader(HttpReader::Options options, std::shared_ptr<HlsSession> hls,
                           WakeSignal* handOverSignal)
    : m_options(std::move(options)),
      m_hls(hls ? std::move(hls) : std::make_shared<HlsSession>()),
      m_handOverSignal(handOverSignal),
      m_stallTimeoutMs(m_options.stallTimeout.count()) {}

SourceReader::~SourceReader() {
    stop();
    join();
}

void SourceReader::start() {
    m_thread = std::thread([this] { run(); });
}

void SourceReader::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        if (m_current) {
            m_current->stop();
        }
        if (m_feeding && m_handedOver) {
            m_handedOver->ring().cancel();  // an HLS source waiting for room
        }
    }
    m_wake.notify_all();
    m_signal.notify();
    m_hls->wake();  // an HLS source waiting for the session
}

void SourceReader::join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void SourceReader::setStallTimeout(std::chrono::milliseconds timeout) {
    m_stallTimeoutMs = timeout.count();
    std::lock_guard lock(m_mutex);
    if (m_current) {
        m_current->setStallTimeout(timeout);
    }
}

std::shared_ptr<Connection> SourceReader::connection() const {
    std::lock_guard lock(m_mutex);
    return m_handedOver;
}

bool SourceReader::pause(std::chrono::milliseconds d) {
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, d, [&] { return m_stop.load(); });
}

std::shared_ptr<Connection> SourceReader::open(const std::string& url, int depth) {
    HttpReader::Options options = m_options;
    options.url = url;
    options.stallTimeout = std::chrono::milliseconds(m_stallTimeoutMs.load());
    if (depth > 0) {
        options.connectTimeout =
            std::min(options.connectTimeout, std::chrono::milliseconds(kEntryAnswerTime));
    }
    auto connection = std::make_shared<Connection>(std::move(options), playlist::kMaxBytes);
    std::lock_guard lock(m_mutex);
    if (m_stop) {
        return nullptr;
    }
    m_current = connection;
    connection->start();
    return connection;
}

void SourceReader::close(std::shared_ptr<Connection> connection) {
    {
        std::lock_guard lock(m_mutex);
        m_current = nullptr;
    }
    connection.reset();  // the transfer ends here
}

void SourceReader::handOver(std::shared_ptr<Connection> connection) {
    connection->watch(nullptr, 1);  // the new owner watches it, if it wants
    // Room for the burst now that the body is the stream's, not a playlist's.
    connection->ring().setCapacity(kStreamRingBytes);
    {
        std::lock_guard lock(m_mutex);
        m_current = nullptr;
        m_handedOver = std::move(connection);
    }
    if (m_handOverSignal) {
        m_handOverSignal->notify();
    }
}

void SourceReader::handOverFailure(std::exception_ptr error) {
    auto failed = std::make_shared<Connection>(1);
    failed->ring().close(std::move(error));
    handOver(std::move(failed));
}

void SourceReader::run() {
    m_role.claim("velora-source");
    struct Candidate {
        std::string url;
        int depth;
    };
    if (m_hls->resumable() || m_hls->finished()) {
        playHls(m_options.url, nullptr);
        return;
    }
    std::deque<Candidate> todo{{m_options.url, 0}};
    std::exception_ptr lastError;
    int tries = 0;
    int playlists = 0;
    while (!todo.empty() && tries < kMaxTries && playlists < kMaxPlaylists) {
        const Candidate candidate = std::move(todo.front());
        todo.pop_front();
        std::shared_ptr<Connection> connection = open(candidate.url, candidate.depth);
        if (!connection) {
            break;  // stopping
        }
        std::vector<std::string> entries;
        std::exception_ptr error;
        const Verdict verdict =
            examine(*connection, candidate.depth, candidate.url, entries, error);
        if (verdict == Verdict::Hls) {
            hls::PlaylistParser parser(candidate.url);
            readPlaylist(*connection, parser);
            close(std::move(connection));
            logLine("%s is an HLS playlist", candidate.url.c_str());
            playHls(candidate.url, &parser);
            return;
        }
        if (verdict == Verdict::Stream) {
            const bool refused = connection->answer()->status / 100 != 2;
            // The station's own address is handed over as it answered; an entry that
            // refuses gives way to the next one.
            if (candidate.depth == 0 || !refused || todo.empty()) {
                handOver(std::move(connection));
                return;
            }
            error = connection->ring().error();
            logLine("%s refused: trying the next playlist entry", candidate.url.c_str());
        }
        close(std::move(connection));
        if (m_stop) {
            break;
        }
        if (verdict == Verdict::Playlist) {
            ++playlists;
            logLine("%s is a playlist of %zu entries", candidate.url.c_str(), entries.size());
            for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
                todo.push_front(Candidate{std::move(*it), candidate.depth + 1});
            }
        }
        if (verdict != Verdict::Playlist) {
            ++tries;
        }
        if (error) {
            lastError = error;
        }
    }
    if (m_stop) {
        return;
    }
    handOverFailure(lastError ? lastError : formatError("no playlist entry answered"));
}

SourceReader::Verdict SourceReader::examine(Connection& connection, int depth,
                                            const std::string& url,
                                            std::vector<std::string>& entries,
                                            std::exception_ptr& error) {
    VELORA_ASSERT_ROLE(m_role);
    ByteRing& ring = connection.ring();
    const auto deadline = Clock::now() + kExamineTime;
    // An entry's answer and first byte come soon or not at all (a silent mirror).
    const auto answerDeadline = depth > 0 ? Clock::now() + kEntryAnswerTime : deadline;
    std::size_t want = 1;
    std::vector<std::uint8_t> first;
    playlist::Kind kind = playlist::Kind::Undecided;
    while (kind == playlist::Kind::Undecided) {
        if (m_stop) {
            return Verdict::Failed;
        }
        // Woken by the head, by `want` bytes, by the end, or by a stop (which cancels).
        connection.watch(&m_signal, want);
        const std::size_t fill = ring.fill();
        const bool closed = ring.closed();
        const auto head = connection.answer();
        const auto now = Clock::now();
        if (!head) {
            if (closed || now >= answerDeadline) {
                error = ring.error();
                if (!error) {
                    error = std::make_exception_ptr(StreamError(Error::Timeout, "no answer"));
                }
                return Verdict::Failed;
            }
            m_signal.waitUntil(answerDeadline);
            continue;
        }
        if (head->status / 100 != 2) {
            return Verdict::Stream;  // a refusal is passed on (or skipped) as it is
        }
        m_answered = true;
        if (fill == 0 && !closed) {
            if (now < answerDeadline) {
                m_signal.waitUntil(answerDeadline);
                continue;
            }
            if (depth > 0) {
                error = std::make_exception_ptr(StreamError(Error::Timeout, "no first byte"));
                return Verdict::Failed;
            }
        }
        first.resize(std::min(fill, 4 * playlist::kSniffBytes));
        first.resize(ring.peek(first));
        const bool complete =
            closed || first.size() >= 4 * playlist::kSniffBytes || now >= deadline;
        kind = playlist::kindOf(contentTypeOf(*head), first, complete);
        if (kind == playlist::Kind::Undecided) {
            want = first.size() + 1;
            connection.watch(&m_signal, want);
            if (ring.fill() < want && !ring.closed()) {
                m_signal.waitUntil(deadline);
            }
        }
    }
    if (kind == playlist::Kind::None) {
        return Verdict::Stream;
    }
    if (kind == playlist::Kind::Hls) {
        return Verdict::Hls;  // read on as it arrives: it may be far longer than others
    }
    // The whole playlist, up to its bound: the rest of a longer one is never read.
    // Woken when the ring is full (its capacity is the bound), at the end, or by a stop.
    const std::size_t fill = ring.waitForFill(playlist::kMaxBytes, deadline);
    std::string text(std::min(fill, playlist::kMaxBytes), '\0');
    text.resize(ring.peek(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size())));
    if (depth >= playlist::kMaxDepth) {
        error = formatError("playlists nested too deep");
        return Verdict::Failed;
    }
    bool hls = false;
    entries = playlist::entries(kind, text, url, &hls);
    if (hls) {
        return Verdict::Hls;  // an .m3u that turns out to be HLS: its text is still there
    }
    if (entries.empty()) {
        error = formatError("empty playlist");
    }
    return Verdict::Playlist;
}

void SourceReader::readPlaylist(Connection& connection, hls::PlaylistParser& parser) {
    VELORA_ASSERT_ROLE(m_role);
    ByteRing& ring = connection.ring();
    const auto deadline = Clock::now() + kExamineTime;
    std::vector<std::uint8_t> buffer(kChunk);
    std::size_t total = 0;
    while (total < hls::kMaxPlaylistBytes && !m_stop) {
        if (ring.waitForFill(1, deadline) == 0) {
            break;  // the end, or no more in time: what came is the playlist
        }
        const std::size_t n =
            ring.read(std::span(buffer).first(std::min(kChunk, hls::kMaxPlaylistBytes - total)), 1);
        if (n == 0) {
            break;
        }
        parser.feed({reinterpret_cast<const char*>(buffer.data()), n});
        total += n;
    }
    parser.finish();
}

std::exception_ptr SourceReader::fetch(
    const std::string& url, std::size_t most,
    const std::function<void(std::span<const std::uint8_t>)>& chunk) {
    VELORA_ASSERT_ROLE(m_role);
    std::shared_ptr<Connection> connection = open(url, 0);
    if (!connection) {
        return nullptr;  // stopping
    }
    std::vector<std::uint8_t> buffer(kChunk);
    std::exception_ptr error;
    std::size_t total = 0;
    for (;;) {
        const std::size_t n = connection->ring().read(buffer, 1);
        if (n == 0) {
            break;
        }
        if (total + n > most) {
            error = formatError("HLS file too large");
            break;
        }
        total += n;
        chunk(std::span(buffer).first(n));
    }
    if (!error) {
        error = connection->ring().error();
    }
    close(std::move(connection));
    return m_stop ? nullptr : error;
}

void SourceReader::playHls(const std::string& url, const hls::PlaylistParser* first) {
    VELORA_ASSERT_ROLE(m_role);
    // The stream's connection has no transfer of its own: the source writes it.
    const auto out = std::make_shared<Connection>(kStreamRingBytes);
    {
        std::lock_guard lock(m_mutex);
        if (m_stop) {
            return;
        }
        m_feeding = true;
        m_handedOver = out;
    }
    if (m_handOverSignal) {
        m_handOverSignal->notify();
    }
    ByteRing& ring = out->ring();
    HlsSource::Io io;
    io.fetch = [this](const std::string& address, std::size_t most, const HlsSource::Chunk& chunk) {
        return fetch(address, most, chunk);
    };
    io.write = [this, &ring](std::span<const std::uint8_t> bytes) {
        while (!bytes.empty() && !m_stop) {
            bytes = bytes.subspan(ring.write(bytes));
            if (!bytes.empty()) {
                // Woken when the link has taken enough to make room, or by stop() (which
                // cancels the ring).
                ring.waitForSpace(bytes.size(), Clock::now() + kExamineTime);
            }
        }
        return !m_stop.load();
    };
    io.head = [&out](const ResponseHead& head) { out->onHead(head); };
    io.metadata = [&out](std::uint64_t offset, std::string_view text) {
        out->onMetadata(offset, text);
    };
    io.format = [&out](std::uint64_t offset, StreamFormat format) {
        out->onFormatChange(offset, format);
    };
    io.pause = [this](std::chrono::milliseconds d) { return pause(d); };
    io.finished = [&out] { out->onFinished(); };
    io.stopping = [this] { return m_stop.load(); };
    io.leased = [&out] { out->onBusy(); };
    HlsSource hls(std::move(io), *m_hls);
    const std::exception_ptr ended = hls.play(url, first);
    ring.close(m_stop ? nullptr : ended);
}

}  // namespace velora::audio
