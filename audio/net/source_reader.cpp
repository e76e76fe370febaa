#include "audio/net/source_reader.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <vector>

#include "audio/base/ascii.h"
#include "audio/base/log.h"
#include "audio/base/stream_error.h"
#include "audio/net/connection_reports.h"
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
// What is copied to the ring per round.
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

struct SourceReader::Leg final : ConnectionReports {
    Leg(HttpReader::Options options, int depth_)
        : ring(playlist::kMaxBytes), url(options.url), depth(depth_) {
        reader = std::make_unique<HttpReader>(std::move(options), ring, *this);
    }
    ~Leg() { reader.reset(); }  // the reader thread ends before the ring goes

    ByteRing ring;
    std::string url;
    int depth = 0;
    bool whole = false;  // fetched whole (set before the leg is shared)
    std::unique_ptr<HttpReader> reader;
};

SourceReader::SourceReader(HttpReader::Options options, ByteRing& ring,
                           HttpReader::Listener& listener, std::shared_ptr<HlsSession> hls)
    : m_options(std::move(options)),
      m_hls(hls ? std::move(hls) : std::make_shared<HlsSession>()),
      m_out(ring),
      m_listener(listener),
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
            m_current->reader->stop();
            m_current->ring.cancel();
        }
    }
    m_wake.notify_all();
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
        m_current->reader->setStallTimeout(timeout);
    }
}

void SourceReader::setGathering(bool gather) {
    m_gathering = gather;
    std::lock_guard lock(m_mutex);
    if (m_current && !m_current->whole) {
        m_current->reader->setGathering(gather);
    }
}

bool SourceReader::pause(std::chrono::milliseconds d) {
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, d, [&] { return m_stop.load(); });
}

std::unique_ptr<SourceReader::Leg> SourceReader::open(const std::string& url, int depth,
                                                      bool whole) {
    HttpReader::Options options = m_options;
    options.url = url;
    options.stallTimeout = std::chrono::milliseconds(m_stallTimeoutMs.load());
    if (depth > 0) {
        options.connectTimeout =
            std::min(options.connectTimeout, std::chrono::milliseconds(kEntryAnswerTime));
    }
    auto leg = std::make_unique<Leg>(std::move(options), depth);
    leg->whole = whole;
    std::lock_guard lock(m_mutex);
    if (m_stop) {
        return nullptr;
    }
    m_current = leg.get();
    leg->reader->setGathering(!whole && m_gathering.load());
    leg->reader->start();
    return leg;
}

void SourceReader::run() {
    struct Candidate {
        std::string url;
        int depth;
    };
    if (m_hls->resumable() || m_hls->finished()) {
        const std::exception_ptr ended = playHls(m_options.url, nullptr);
        m_out.close(m_stop ? nullptr : ended);
        return;
    }
    std::deque<Candidate> todo{{m_options.url, 0}};
    std::exception_ptr lastError;
    int tries = 0;
    int playlists = 0;
    while (!todo.empty() && tries < kMaxTries && playlists < kMaxPlaylists) {
        const Candidate candidate = std::move(todo.front());
        todo.pop_front();
        std::unique_ptr<Leg> leg = open(candidate.url, candidate.depth);
        if (!leg) {
            break;  // stopping
        }
        std::vector<std::string> entries;
        std::exception_ptr error;
        const Verdict verdict = examine(*leg, entries, error);
        if (verdict == Verdict::Hls) {
            hls::PlaylistParser parser(candidate.url);
            readPlaylist(*leg, parser);
            close(std::move(leg));
            logLine("%s is an HLS playlist", candidate.url.c_str());
            const std::exception_ptr ended = playHls(candidate.url, &parser);
            m_out.close(m_stop ? nullptr : ended);
            return;
        }
        if (verdict == Verdict::Stream) {
            const bool refused = leg->answer()->status / 100 != 2;
            // The station's own address is passed on as it answered; an entry that refuses
            // gives way to the next one.
            if (candidate.depth == 0 || !refused || todo.empty()) {
                passOn(*leg);
                close(std::move(leg));
                return;
            }
            error = leg->ring.error();
            logLine("%s refused: trying the next playlist entry", candidate.url.c_str());
        }
        close(std::move(leg));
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
    if (!m_stop && !lastError) {
        lastError = formatError("no playlist entry answered");
    }
    m_out.close(m_stop ? nullptr : lastError);
}

void SourceReader::close(std::unique_ptr<Leg> leg) {
    {
        std::lock_guard lock(m_mutex);
        m_current = nullptr;
    }
    leg.reset();
}

SourceReader::Verdict SourceReader::examine(Leg& leg, std::vector<std::string>& entries,
                                            std::exception_ptr& error) {
    const auto deadline = Clock::now() + kExamineTime;
    // An entry's answer and first byte come soon or not at all (a silent mirror).
    const auto answerDeadline = leg.depth > 0 ? Clock::now() + kEntryAnswerTime : deadline;
    std::size_t want = 1;
    std::vector<std::uint8_t> first;
    playlist::Kind kind = playlist::Kind::Undecided;
    while (kind == playlist::Kind::Undecided) {
        if (m_stop) {
            return Verdict::Failed;
        }
        const std::size_t fill =
            leg.ring.waitForFill(want, std::min(deadline, Clock::now() + 50ms));
        const bool closed = leg.ring.closed();
        const auto head = leg.answer();
        if (!head) {
            if (closed || Clock::now() >= answerDeadline) {
                error = leg.ring.error();
                if (!error) {
                    error = std::make_exception_ptr(StreamError(Error::Timeout, "no answer"));
                }
                return Verdict::Failed;
            }
            continue;
        }
        if (head->status / 100 != 2) {
            return Verdict::Stream;  // a refusal is passed on (or skipped) as it is
        }
        m_answered = true;
        if (fill == 0 && !closed) {
            if (Clock::now() < answerDeadline) {
                continue;
            }
            if (leg.depth > 0) {
                error = std::make_exception_ptr(StreamError(Error::Timeout, "no first byte"));
                return Verdict::Failed;
            }
        }
        first.resize(std::min(fill, 4 * playlist::kSniffBytes));
        first.resize(leg.ring.peek(first));
        const bool complete =
            closed || first.size() >= 4 * playlist::kSniffBytes || Clock::now() >= deadline;
        kind = playlist::kindOf(contentTypeOf(*head), first, complete);
        want = first.size() + 1;
    }
    if (kind == playlist::Kind::None) {
        return Verdict::Stream;
    }
    if (kind == playlist::Kind::Hls) {
        return Verdict::Hls;  // read on as it arrives: it may be far longer than others
    }
    // The whole playlist, up to its bound: the rest of a longer one is never read.
    std::size_t fill = leg.ring.fill();
    while (!leg.ring.closed() && fill < playlist::kMaxBytes && Clock::now() < deadline && !m_stop) {
        fill = leg.ring.waitForFill(playlist::kMaxBytes, std::min(deadline, Clock::now() + 100ms));
    }
    std::string text(std::min(fill, playlist::kMaxBytes), '\0');
    text.resize(
        leg.ring.peek(std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size())));
    if (leg.depth >= playlist::kMaxDepth) {
        error = formatError("playlists nested too deep");
        return Verdict::Failed;
    }
    bool hls = false;
    entries = playlist::entries(kind, text, leg.url, &hls);
    if (hls) {
        return Verdict::Hls;  // an .m3u that turns out to be HLS: its text is still there
    }
    if (entries.empty()) {
        error = formatError("empty playlist");
    }
    return Verdict::Playlist;
}

void SourceReader::readPlaylist(Leg& leg, hls::PlaylistParser& parser) {
    const auto deadline = Clock::now() + kExamineTime;
    std::vector<std::uint8_t> buffer(kChunk);
    std::size_t total = 0;
    while (total < hls::kMaxPlaylistBytes && !m_stop) {
        if (leg.ring.waitForFill(1, deadline) == 0) {
            break;  // the end, or no more in time: what came is the playlist
        }
        const std::size_t n = leg.ring.read(
            std::span(buffer).first(std::min(kChunk, hls::kMaxPlaylistBytes - total)), 1);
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
    std::unique_ptr<Leg> leg = open(url, 0, true);
    if (!leg) {
        return nullptr;  // stopping
    }
    std::vector<std::uint8_t> buffer(kChunk);
    std::exception_ptr error;
    std::size_t total = 0;
    for (;;) {
        const std::size_t n = leg->ring.read(buffer, 1);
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
        error = leg->ring.error();
    }
    close(std::move(leg));
    return m_stop ? nullptr : error;
}

std::exception_ptr SourceReader::playHls(const std::string& url, const hls::PlaylistParser* first) {
    HlsSource::Io io;
    io.fetch = [this](const std::string& address, std::size_t most, const HlsSource::Chunk& chunk) {
        return fetch(address, most, chunk);
    };
    io.write = [this](std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            bytes = bytes.subspan(m_out.write(bytes));
            if (!bytes.empty() && !pause(10ms)) {
                return false;
            }
        }
        return !m_stop.load();
    };
    io.head = [this](const ResponseHead& head) { m_listener.onHead(head); };
    io.metadata = [this](std::uint64_t offset, std::string_view text) {
        m_listener.onMetadata(offset, text);
    };
    io.format = [this](std::uint64_t offset, StreamFormat format) {
        m_listener.onFormatChange(offset, format);
    };
    io.pause = [this](std::chrono::milliseconds d) { return pause(d); };
    io.finished = [this] { m_listener.onFinished(); };
    io.stopping = [this] { return m_stop.load(); };
    io.leased = [this] { m_listener.onBusy(); };
    HlsSource hls(std::move(io), *m_hls);
    return hls.play(url, first);
}

void SourceReader::passOn(Leg& leg) {
    m_listener.onHead(*leg.answer());
    std::vector<std::uint8_t> buffer(kChunk);
    std::uint64_t copied = 0;
    while (!m_stop) {
        // Batches of up to 50 ms once the start is over, and of the reader's own gathering
        // time while it gathers (the link holds a cushion): few wake-ups for a live stream.
        const auto batch =
            copied < playlist::kMaxBytes
                ? std::chrono::milliseconds(10)
                : (m_gathering ? HttpReader::kGatherTime : std::chrono::milliseconds(50));
        leg.ring.waitForFill(kChunk, Clock::now() + batch);
        if (leg.ring.fill() == 0 && !leg.ring.ended()) {
            continue;
        }
        const std::size_t n = leg.ring.read(buffer, 1);
        if (n == 0) {
            break;  // end of input or stop
        }
        // Marks first: the link looks for them when it takes the bytes they follow.
        for (const ConnectionReports::Mark& mark : leg.marksUpTo(copied + n)) {
            m_listener.onMetadata(mark.at, mark.text);
        }
        copied += n;
        std::span<const std::uint8_t> rest(buffer.data(), n);
        while (!rest.empty()) {
            rest = rest.subspan(m_out.write(rest));
            if (!rest.empty() && !pause(10ms)) {
                break;
            }
        }
    }
    for (const ConnectionReports::Mark& mark : leg.marksUpTo(copied)) {
        m_listener.onMetadata(mark.at, mark.text);
    }
    m_out.close(m_stop ? nullptr : leg.ring.error());
}

}  // namespace velora::audio
