#include "audio/stream_link.h"

#include <algorithm>
#include <deque>

#include "audio/log.h"
#include "audio/source_reader.h"
#include "audio/splice_finder.h"
#include "audio/stream_error.h"

namespace velora::audio {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Room for a server's whole burst while the link thread is busy elsewhere.
constexpr std::size_t kStagingBytes = 512 * 1024;
// What the link moves per round.
constexpr std::size_t kChunk = 16 * 1024;
// A new connection's first bytes kept while looking for the splice (bounded memory).
constexpr std::size_t kMaxFresh = 2 * 1024 * 1024;
// How long after its first byte a new connection may take to show the overlap.
constexpr auto kOverlapWait = 1500ms;
// A burst arrives at network speed, live audio at the bit rate: a new connection that
// delivered less than kBurstRate × the bit rate over kBurstQuiet has sent whatever burst
// it had, so an overlap not found by then is not coming.
constexpr auto kBurstQuiet = 500ms;
constexpr double kBurstRate = 1.25;
// A connection that stays below half the bit rate over this window is replaced.
constexpr auto kThroughputWindow = 4s;
constexpr auto kRetryPause = 250ms;
// Above this much audio in the stream ring the reader may take the network data in
// batches (up to 100 ms late) instead of waking for every packet of a live server. Above
// the start size, so a start never waits for a batch.
constexpr double kGatherCushionSeconds = 1.0;
constexpr std::size_t kMaxMarks = 256;

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

}  // namespace

struct StreamLink::Attempt final : HttpReader::Listener {
    struct Mark {
        std::uint64_t at;
        std::string text;
    };

    explicit Attempt(const Options& options) : ring(kStagingBytes) {
        reader =
            std::make_unique<SourceReader>(HttpReader::Options{options.url, options.userAgent,
                                                               options.extraCaFile, 5000ms, 5000ms},
                                           ring, *this);
        reader->start();
        lastData = windowStart = Clock::now();
    }
    ~Attempt() { reader.reset(); }  // the reader thread ends before the ring goes

    // Reader thread.
    void onHead(const ResponseHead& h) override {
        std::lock_guard lock(mutex);
        head = h;
        haveHead = true;
    }
    void onMetadata(std::uint64_t audioOffset, std::string_view text) override {
        std::lock_guard lock(mutex);
        if (marks.size() >= kMaxMarks) {
            marks.back().text.assign(text);
        } else {
            marks.push_back(Mark{audioOffset, std::string(text)});
        }
    }

    // Link thread from here on.
    std::optional<ResponseHead> answer() {
        std::lock_guard lock(mutex);
        return haveHead ? std::optional(head) : std::nullopt;
    }
    // Marks at or before `offset` (connection bytes), taken out of the queue.
    std::vector<Mark> marksUpTo(std::uint64_t offset) {
        std::vector<Mark> due;
        std::lock_guard lock(mutex);
        while (!marks.empty() && marks.front().at <= offset) {
            due.push_back(std::move(marks.front()));
            marks.pop_front();
        }
        return due;
    }
    // Appends what the staging ring holds to `into`; the count taken.
    std::size_t take(std::vector<std::uint8_t>& into, std::size_t most) {
        const std::size_t available = std::min(most, ring.fill());
        if (available == 0) {
            return 0;  // read() would wait
        }
        const std::size_t old = into.size();
        into.resize(old + available);
        const std::size_t n = ring.read(std::span(into).subspan(old), 1);
        into.resize(old + n);
        taken += n;
        if (n > 0) {
            lastData = Clock::now();
            windowBytes += n;
        }
        return n;
    }
    bool drained() const { return ring.ended(); }
    double burstSeconds() {
        std::lock_guard lock(mutex);
        return haveHead ? head.burstSeconds : 0.0;
    }

    ByteRing ring;
    std::mutex mutex;
    bool haveHead = false;
    ResponseHead head;
    std::deque<Mark> marks;
    std::uint64_t taken = 0;  // connection audio bytes read from the staging ring
    std::int64_t shift = 0;   // stream ring offset minus connection offset
    Clock::time_point lastData;
    Clock::time_point windowStart;
    std::uint64_t windowBytes = 0;
    std::size_t windowFill = 0;            // the stream ring's fill when the window started
    std::unique_ptr<SourceReader> reader;  // the station address, through its playlists
};

StreamLink::StreamLink(Options options, ByteRing& out, Listener& listener)
    : m_options(std::move(options)), m_format(m_options.format), m_out(out), m_listener(listener) {}

StreamLink::~StreamLink() {
    stop();
    join();
}

void StreamLink::start() {
    m_thread = std::thread([this] { run(); });
}

void StreamLink::keepAlive(int bitrate) {
    m_keepAliveBitrate = std::max(bitrate, 1);
}

void StreamLink::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
}

void StreamLink::join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool StreamLink::wait(std::chrono::milliseconds d) {
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, d, [&] { return m_stop.load(); });
}

std::unique_ptr<StreamLink::Attempt> StreamLink::connect() {
    return std::make_unique<Attempt>(m_options);
}

void StreamLink::run() {
    std::unique_ptr<Attempt> current = connect();
    while (!m_stop) {
        const Outcome outcome = pump(*current);
        if (outcome == Outcome::End ||
            (outcome != Outcome::Continue && !replace(current, outcome == Outcome::Stalled))) {
            break;
        }
    }
    current.reset();
    if (m_stop) {
        m_out.close();
    }
}

StreamLink::Outcome StreamLink::pump(Attempt& attempt) {
    if (!m_headForwarded) {
        if (auto head = attempt.answer()) {
            m_listener.onHead(*head);
            m_headForwarded = true;
        } else if (attempt.drained()) {
            m_out.close(attempt.ring.error());
            return Outcome::End;
        } else {
            attempt.ring.waitForFill(1, Clock::now() + 20ms);
            return Outcome::Continue;
        }
    }
    attempt.ring.waitForFill(kChunk, Clock::now() + 50ms);
    std::vector<std::uint8_t> bytes;
    const std::uint64_t from = attempt.taken;
    const int bitrate = m_keepAliveBitrate.load();
    if (attempt.take(bytes, kChunk) > 0) {
        forward(attempt, from, bytes);
        attempt.reader->setGathering(bitrate > 0 && static_cast<double>(m_out.fill()) * 8.0 >=
                                                        kGatherCushionSeconds * bitrate);
    } else if (attempt.drained()) {
        if (bitrate == 0) {
            m_out.close(attempt.ring.error());
            return Outcome::End;
        }
        logLine("connection to %s ended (%s): reconnecting", m_options.url.c_str(),
                attempt.ring.error() ? "error" : "closed by the server");
        return Outcome::Replace;
    }
    if (bitrate == 0) {
        return Outcome::Continue;
    }
    const auto now = Clock::now();
    // A segmented source (HLS) delivers in bursts a segment apart: quiet in between is
    // no stall, and throughput only shows over a few segments.
    const auto burst = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(attempt.burstSeconds()));
    const auto stall = std::max<Clock::duration>(kStall, 2 * burst);
    const auto window = std::max<Clock::duration>(kThroughputWindow, 3 * burst);
    if (bytes.empty() && now - attempt.lastData > stall) {
        logLine("no data from %s for %.1f s: reconnecting", m_options.url.c_str(),
                secondsSince(attempt.lastData));
        return Outcome::Stalled;
    }
    if (now - attempt.windowStart >= window) {
        const double rate =
            static_cast<double>(attempt.windowBytes) * 8.0 / secondsSince(attempt.windowStart);
        // Slow only counts while the listener eats into the cushion: a stopped stream
        // with a full ring takes little, and rightly so.
        const bool draining = m_out.fill() < attempt.windowFill;
        attempt.windowStart = now;
        attempt.windowBytes = 0;
        attempt.windowFill = m_out.fill();
        if (rate < bitrate / 2.0 && draining) {
            logLine("%s delivers %.0f bit/s of %d: reconnecting", m_options.url.c_str(), rate,
                    bitrate);
            return Outcome::Replace;
        }
    }
    return Outcome::Continue;
}

void StreamLink::forward(Attempt& attempt, std::uint64_t from,
                         std::span<const std::uint8_t> bytes) {
    for (const Attempt::Mark& mark : attempt.marksUpTo(from + bytes.size())) {
        const auto at = static_cast<std::uint64_t>(std::max<std::int64_t>(
            static_cast<std::int64_t>(std::max(mark.at, from)) + attempt.shift, 0));
        m_listener.onMetadata(at, mark.text);
    }
    m_tail.insert(m_tail.end(), bytes.begin(), bytes.end());
    if (m_tail.size() > 8 * kNeedleBytes) {
        m_tail.erase(m_tail.begin(), m_tail.end() - static_cast<std::ptrdiff_t>(kNeedleBytes));
    }
    while (!bytes.empty()) {
        bytes = bytes.subspan(m_out.write(bytes));
        if (!bytes.empty() && !wait(10ms)) {
            return;
        }
    }
}

bool StreamLink::replace(std::unique_ptr<Attempt>& current, bool stalled) {
    // A stalled connection stays while the new one connects: if it comes back before the
    // new one has been joined, it goes on as if nothing happened (its backlog is exactly
    // what the listener is missing).
    std::unique_ptr<Attempt> previous = std::move(current);
    if (!stalled || previous->drained()) {
        previous.reset();
    }
    std::unique_ptr<Attempt> attempt = connect();
    std::vector<std::uint8_t> fresh;
    std::size_t searched = 0;
    std::optional<Clock::time_point> firstByte;
    Clock::time_point rateSince;  // start of the window that tells whether a burst is over
    std::size_t rateFrom = 0;     // fresh.size() then
    std::optional<Clock::time_point> spentSince;
    const auto started = Clock::now();
    while (!m_stop) {
        if (previous && previous->ring.fill() > 0) {
            logLine("connection to %s came back after %.1f s", m_options.url.c_str(),
                    secondsSince(previous->lastData));
            current = std::move(previous);
            return true;
        }
        if (previous && previous->drained()) {
            previous.reset();
        }
        attempt->ring.waitForFill(kChunk, Clock::now() + 50ms);
        attempt->take(fresh, kMaxFresh - fresh.size());
        const bool spent = m_listener.cushionSpent();
        if (!fresh.empty()) {
            const auto now = Clock::now();
            if (!firstByte) {
                firstByte = rateSince = now;
            }
            if (const auto at = findContinuation(m_tail, fresh, searched)) {
                attempt->shift =
                    static_cast<std::int64_t>(m_out.written()) - static_cast<std::int64_t>(*at);
                logLine(
                    "spliced %s: the new connection continues at its byte %zu of %zu, "
                    "%.2f s after the old one was lost",
                    m_options.url.c_str(), *at, fresh.size(), secondsSince(started));
                forward(*attempt, *at, std::span(fresh).subspan(*at));
                current = std::move(attempt);
                return true;
            }
            searched = fresh.size();
            // Joining while the burst still arrives would play its first seconds twice,
            // even when the listener is already waiting in silence.
            bool burstOver = false;
            if (now - rateSince >= kBurstQuiet) {
                const double bytesPerSecond =
                    static_cast<double>(fresh.size() - rateFrom) /
                    std::chrono::duration<double>(now - rateSince).count();
                burstOver = bytesPerSecond * 8.0 < kBurstRate * m_keepAliveBitrate.load();
                rateSince = now;
                rateFrom = fresh.size();
            }
            if (burstOver || now - *firstByte >= kOverlapWait || fresh.size() >= kMaxFresh ||
                attempt->drained()) {
                const ProbeResult probe = probeFormat(m_format.load(), fresh, true);
                const std::size_t start =
                    probe.verdict == ProbeResult::Verdict::Match ? probe.offset : 0;
                const std::uint64_t at = m_out.written();
                attempt->shift = static_cast<std::int64_t>(at) - static_cast<std::int64_t>(start);
                logLine(
                    "joined %s without overlap after %.2f s (%zu bytes looked at): the new "
                    "stream starts afresh",
                    m_options.url.c_str(), secondsSince(started), fresh.size());
                m_listener.onJoin(at);
                forward(*attempt, start, std::span(fresh).subspan(start));
                current = std::move(attempt);
                return true;
            }
            continue;
        }
        if (spent) {
            spentSince = spentSince.value_or(Clock::now());
        }
        const bool silentTooLong = spentSince && Clock::now() - *spentSince > kGiveUp;
        if (attempt->drained() || silentTooLong) {
            const std::exception_ptr error = attempt->ring.error();
            // A connection that was made (it answered, or timed out waiting for data) is
            // worth another try while the listener still waits; one that could not be
            // made ends the stream once there is nothing left to play.
            const auto answer = attempt->answer();
            const bool made =
                (answer && answer->status / 100 == 2) || errorCodeOf(error) == Error::Timeout;
            if (silentTooLong || (spent && !made)) {
                logLine("no connection to %s before the cushion ran out: the stream ends",
                        m_options.url.c_str());
                m_out.close(error ? error
                                  : std::make_exception_ptr(
                                        StreamError(Error::Timeout, "no data after reconnecting")));
                return false;
            }
            if (attempt->drained()) {
                attempt.reset();
                if (!wait(kRetryPause)) {
                    return false;
                }
                attempt = connect();
                searched = 0;
            }
        }
    }
    return false;
}

}  // namespace velora::audio
