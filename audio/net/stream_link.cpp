#include "audio/net/stream_link.h"

#include <algorithm>
#include <deque>

#include "audio/base/cushion.h"
#include "audio/base/log.h"
#include "audio/base/stream_error.h"
#include "audio/format/title_text.h"
#include "audio/net/connection.h"
#include "audio/net/gathering.h"
#include "audio/net/source_reader.h"
#include "audio/net/splice_finder.h"

namespace velora::audio {

namespace {

using Clock = StreamLink::Clock;
using namespace std::chrono_literals;

// What the link moves per round.
constexpr std::size_t kChunk = 16 * 1024;
// A new connection's first bytes kept while looking for the splice (bounded memory).
constexpr std::size_t kMaxFresh = 2 * 1024 * 1024;
// How long after its first byte a new connection may take to show the overlap.
constexpr auto kOverlapWait = 1500ms;
// A burst arrives at network speed, live audio at the bit rate: a new connection that
// delivered less than kBurstRate × the bit rate over its last kBurstQuiet has sent
// whatever burst it had, so an overlap not found by then is not coming.
constexpr auto kBurstQuiet = 500ms;
constexpr double kBurstRate = 1.25;
// A connection that stays below half the bit rate over this window is replaced.
constexpr auto kThroughputWindow = 4s;
constexpr auto kRetryPause = 250ms;
// Above gathering::kCushionSeconds of audio in the stream ring (more than the start size,
// so a start never waits for a batch) the reader takes the network data in batches
// (gathering.h) instead of waking for every packet of a live server.
// A live connection may stay silent this long with its socket open before its reader
// gives it up: beyond the link's own give-up time, which decides first.
constexpr auto kHeldStallTimeout = StreamLink::kGiveUp + 30s;
// How long the link lets a few bytes gather before it moves them, while the stream holds
// less than that cushion.
constexpr auto kBatchTime = 50ms;
// Titles remembered so that a reconnect's repeat of one is not passed on again.
constexpr std::size_t kRecentTitles = 8;
// Longest sleep of the link thread while the stream holds less than that cushion: the
// listener's starving is looked at this often.
constexpr auto kGatherWait = 500ms;

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// How long a connection may send nothing before it counts as stalled: a segmented source
// (HLS) delivers in bursts a segment apart, and quiet in between is no stall.
Clock::duration stallAllowance(double burstSeconds) {
    return std::max<Clock::duration>(StreamLink::kStall,
                                     2 * std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(burstSeconds)));
}

// What a new connection's first bytes are, as the first connect tells it: Ogg pages
// whatever the stream was, else frames of the stream's format, else of the other one (a
// source back in another codec). The stream's format with no match when none is found.
std::pair<StreamFormat, ProbeResult> joinedFormat(StreamFormat was,
                                                  std::span<const std::uint8_t> bytes) {
    if (startsWithOggPage(bytes, true).value_or(false)) {
        return {StreamFormat::Ogg, probeFormat(StreamFormat::Ogg, bytes, true)};
    }
    const ProbeResult same = probeFormat(was, bytes, true);
    if (same.verdict == ProbeResult::Verdict::Match) {
        return {was, same};
    }
    for (const StreamFormat other : {StreamFormat::Ogg, StreamFormat::Mpeg, StreamFormat::Aac}) {
        if (other == was) {
            continue;
        }
        const ProbeResult found = probeFormat(other, bytes, true);
        if (found.verdict == ProbeResult::Verdict::Match) {
            return {other, found};
        }
    }
    return {was, same};
}

// Whether the Ogg page `probe` found begins a logical stream (its headers follow): a
// decoder that starts anywhere else has nothing to decode with.
bool oggStreamStart(std::span<const std::uint8_t> bytes, const ProbeResult& probe) {
    constexpr std::uint8_t kBeginsStream = 0x02;  // the page header's type flags, byte 5
    return probe.verdict == ProbeResult::Verdict::Match && probe.offset + 5 < bytes.size() &&
           (bytes[probe.offset + 5] & kBeginsStream) != 0;
}

}  // namespace

// A connection as the link reads it: the source reader resolving the station's address,
// then the connection it hands over, with the link's own accounting of it and, for a
// replacement, its first bytes while the splice is looked for. Link thread only.
struct StreamLink::Feed {
    Feed(const Options& options, std::chrono::milliseconds stallTimeout,
         std::shared_ptr<HlsSession> hls, WakeSignal& linkSignal)
        : longStall(stallTimeout > 5000ms),
          signal(linkSignal),
          source(HttpReader::Options{options.url, options.userAgent, options.extraCaFile, 5000ms,
                                     stallTimeout, options.io},
                 std::move(hls), &linkSignal) {
        source.start();
        lastData = windowStart = Clock::now();
    }

    // The connection that carries the stream, once handed over (null before).
    Connection* handedOver() {
        if (!connection) {
            connection = source.connection();
        }
        return connection.get();
    }
    // From now on the link's signal is given when the connection is handed over, answers,
    // reaches n bytes or ends.
    void watch(std::size_t n) {
        if (Connection* c = handedOver()) {
            c->watch(&signal, n);
        }
    }
    // Whether the connection holds n bytes or has closed.
    bool ready(std::size_t n) {
        Connection* c = handedOver();
        return c && (c->ring().fill() >= n || c->ring().closed());
    }
    // Sleeps until the connection is handed over, answers, holds n bytes or ends, the link
    // is stopped (or another connection has news), or the deadline passes.
    void waitFor(std::size_t n, Clock::time_point deadline) {
        watch(n);
        if (!ready(n)) {
            signal.waitUntil(deadline);
        }
    }
    // Appends what the connection's ring holds to `into`; the count taken.
    std::size_t take(std::vector<std::uint8_t>& into, std::size_t most) {
        Connection* c = handedOver();
        const std::size_t available = c ? std::min(most, c->ring().fill()) : 0;
        if (available == 0) {
            return 0;  // read() would wait
        }
        const std::size_t old = into.size();
        into.resize(old + available);
        const std::size_t n = c->ring().read(std::span(into).subspan(old), 1);
        into.resize(old + n);
        taken += n;
        if (n > 0) {
            lastData = Clock::now();
            windowBytes += n;
        }
        return n;
    }
    std::size_t fill() {
        Connection* c = handedOver();
        return c ? c->ring().fill() : 0;
    }
    bool drained() {
        Connection* c = handedOver();
        return c && c->ring().ended();
    }
    std::exception_ptr error() {
        Connection* c = handedOver();
        return c ? c->ring().error() : nullptr;
    }
    std::optional<ResponseHead> answer() {
        Connection* c = handedOver();
        return c ? c->answer() : std::nullopt;
    }
    bool finished() {
        Connection* c = handedOver();
        return c && c->finished();
    }
    bool busy() {
        Connection* c = handedOver();
        return c && c->busy();
    }
    void setGathering(std::chrono::milliseconds time) {
        if (Connection* c = handedOver()) {
            c->setGathering(time);
        }
    }
    void setStallTimeout(std::chrono::milliseconds timeout) {
        source.setStallTimeout(timeout);
        if (Connection* c = handedOver()) {
            c->setStallTimeout(timeout);
        }
    }
    // The throughput is measured afresh from now (after a silence it has come back from).
    void restartWindow(std::size_t fill) {
        windowStart = Clock::now();
        windowBytes = 0;
        windowFill = fill;
    }
    double burstSeconds() {
        const auto head = answer();
        return head ? head->burstSeconds : 0.0;
    }
    // How long it may send nothing before it counts as stalled.
    Clock::duration stall() { return stallAllowance(burstSeconds()); }
    // How long its throughput is measured over: a segmented source (HLS) shows it only over
    // a few segments.
    Clock::duration throughputWindow() {
        const auto burst = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(burstSeconds()));
        return std::max<Clock::duration>(kThroughputWindow, 3 * burst);
    }
    // Whether the server answered it (2xx) and it is still worth waiting for: before its
    // first body byte, for kFirstByteWait from the answer; after it, until it has been
    // silent for a stall. The source reader knows of the answer before it hands the
    // connection over (once the body shows what it is).
    //
    // Before the first byte a stall is not the measure: when that byte comes is the
    // server's choice. A restarted source's server answers a new listener at once and
    // sends it nothing until the source's first page is there: for an Ogg stream a whole
    // page of audio (a second or more from Opus and FLAC encoders) after the encoder has
    // started, 1.7 s on Icecast and more on a loaded machine. A second connection would
    // be held the same way and served no sooner: one more listener for the server to
    // burst to. One that keeps its first byte beyond kFirstByteWait is hung, and another
    // is tried beside it; one the server closes is replaced at the retry pace.
    bool answeredAndAwaited(Clock::time_point now) {
        const auto head = answer();
        const bool success = head ? head->status / 100 == 2 : source.answered();
        if (!success || drained()) {
            return false;
        }
        answered = answered.value_or(now);
        if (taken == 0 && fill() == 0) {
            return now - *answered < StreamLink::kFirstByteWait;
        }
        return now - std::max(*answered, lastData) <
               stallAllowance(head ? head->burstSeconds : 0.0);
    }

    std::uint64_t taken = 0;  // connection audio bytes read from its ring
    std::int64_t shift = 0;   // stream ring offset minus connection offset
    Clock::time_point lastData;
    Clock::time_point windowStart;
    std::uint64_t windowBytes = 0;
    std::size_t windowFill = 0;  // the stream ring's fill when the window started
    bool longStall = false;      // its reader bridges a long silence
    bool forwarded = false;      // some of its bytes went to the stream ring
    bool replacement = false;    // made after a connection was lost
    bool titled = false;         // one of its metadata texts was passed on

    // A replacement's first bytes, kept while looking for the splice (bounded memory).
    std::vector<std::uint8_t> fresh;
    std::size_t searched = 0;
    std::optional<Clock::time_point> firstByte;
    std::optional<Clock::time_point> answered;  // when its 2xx answer was seen
    // (when, fresh.size() then) over the last kBurstQuiet and one before: whether the
    // burst is over is told by the bytes of the last kBurstQuiet, whenever it ended.
    std::deque<std::pair<Clock::time_point, std::size_t>> arrivals;

    WakeSignal& signal;  // the link's
    // Declared last: the source ends (an HLS source stops writing) before the connection.
    std::shared_ptr<Connection> connection;
    SourceReader source;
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
    int unknown = 0;
    m_bitrate.compare_exchange_strong(unknown, std::max(bitrate, 1));
    m_keepAlive = true;
}

void StreamLink::setRate(int bitrate) {
    if (bitrate > 0) {
        m_bitrate = bitrate;
    }
}

void StreamLink::stop() {
    m_stop = true;
    m_signal.notify();
}

void StreamLink::join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool StreamLink::silentFor(Clock::duration bound) {
    if (!m_listener.starved()) {
        m_silentSince.reset();
        return false;
    }
    if (!m_silentSince) {
        if (!m_listener.cushionSpent()) {
            return false;
        }
        m_silentSince = Clock::now();
    }
    return Clock::now() - *m_silentSince > bound;
}

std::unique_ptr<StreamLink::Feed> StreamLink::connect(std::chrono::milliseconds stallTimeout) {
    return std::make_unique<Feed>(m_options, stallTimeout, m_hls, m_signal);
}

void StreamLink::run() {
    m_role.claim("velora-link");
    std::unique_ptr<Feed> current = connect(5000ms);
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

StreamLink::Outcome StreamLink::pump(Feed& feed) {
    VELORA_ASSERT_ROLE(m_role);
    if (!m_headForwarded) {
        if (auto head = feed.answer()) {
            m_listener.onHead(*head);
            m_headForwarded = true;
        } else if (feed.drained()) {
            m_out.close(feed.error());
            return Outcome::End;
        } else {
            // Woken by the hand-over, the head, the end or a stop; a connection that never
            // answers ends by its reader's time-outs.
            feed.waitFor(1, Clock::now() + kGiveUp);
            return Outcome::Continue;
        }
    }
    const int bitrate = m_keepAlive ? m_bitrate.load() : 0;
    if (bitrate > 0 && !feed.longStall) {
        feed.setStallTimeout(
            std::chrono::duration_cast<std::chrono::milliseconds>(kHeldStallTimeout));
        feed.longStall = true;
    }
    // With a cushion of a second the reader gathers, and the link is woken when half a
    // gathering time's worth has come (so once per read of the reader) or at the watchdog's
    // next deadline (watchdogDeadline). Without one, the first bytes are taken within
    // kBatchTime of their arrival, however few, and kGatherWait bounds each sleep.
    const auto bufferedSeconds = [&] {
        return bitrate > 0 ? static_cast<double>(m_out.fill()) * 8.0 / bitrate : 0.0;
    };
    const double buffered = bufferedSeconds();
    if (const auto gather = gathering::time(buffered); gather.count() > 0) {
        const std::size_t round =
            cushion::bytesFor(std::chrono::duration<double>(gather).count() / 2, bitrate);
        feed.waitFor(std::clamp<std::size_t>(round, 1, kChunk), watchdogDeadline(feed, buffered));
    } else {
        feed.waitFor(1, Clock::now() + kGatherWait);
        feed.waitFor(kChunk, Clock::now() + kBatchTime);
    }
    std::vector<std::uint8_t>& bytes = m_pumped;  // kept: no allocation per round
    bytes.clear();
    const std::uint64_t from = feed.taken;
    if (feed.take(bytes, kChunk) > 0) {
        forward(feed, from, bytes);
    } else if (feed.drained()) {
        if (bitrate == 0 || feed.finished()) {
            m_out.close(feed.error());
            return Outcome::End;
        }
        logLine("connection to %s ended (%s): reconnecting", m_options.url.c_str(),
                feed.error() ? "error" : "closed by the server");
        return Outcome::Replace;
    }
    // Also when nothing came: a connection that falls silent while the cushion runs down
    // hands over what it sends again at once, not a gathering time later.
    feed.setGathering(gathering::time(bufferedSeconds()));
    if (bitrate == 0) {
        return Outcome::Continue;
    }
    if (silentFor(kGiveUp)) {
        // A connection that trickles faster than a stall keeps this loop going while the
        // listener hears nothing.
        logLine("%s has brought no new audio for %.0f s: the stream ends", m_options.url.c_str(),
                secondsSince(*m_silentSince));
        m_out.close(std::make_exception_ptr(StreamError(Error::Timeout, "no new audio")));
        return Outcome::End;
    }
    const auto now = Clock::now();
    const auto window = feed.throughputWindow();
    if (bytes.empty() && now - feed.lastData > feed.stall()) {
        logLine("no data from %s for %.1f s: reconnecting", m_options.url.c_str(),
                secondsSince(feed.lastData));
        return Outcome::Stalled;
    }
    if (now - feed.windowStart >= window) {
        const double rate =
            static_cast<double>(feed.windowBytes) * 8.0 / secondsSince(feed.windowStart);
        // Slow only counts while the listener eats into the cushion: a stopped stream
        // with a full ring takes little, and rightly so.
        const bool draining = m_out.fill() < feed.windowFill;
        feed.windowStart = now;
        feed.windowBytes = 0;
        feed.windowFill = m_out.fill();
        if (rate < bitrate / 2.0 && draining) {
            logLine("%s delivers %.0f bit/s of %d: reconnecting", m_options.url.c_str(), rate,
                    bitrate);
            return Outcome::Replace;
        }
    }
    return Outcome::Continue;
}

StreamLink::Clock::time_point StreamLink::watchdogDeadline(Feed& feed, double buffered) const {
    // Half the cushion: whatever the network does meanwhile, the stream still holds half of
    // it when the link next looks (and stops the gathering below a second). The end of the
    // throughput window is no deadline: a connection that delivers wakes the link at least
    // that often, and its rate is judged then, over a window a little longer.
    const auto cushion =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(buffered / 2));
    auto deadline = std::min(feed.lastData + feed.stall() + 1ms, Clock::now() + cushion);
    if (m_silentSince) {
        deadline = std::min(deadline, *m_silentSince + kGiveUp + 1ms);
    }
    return deadline;
}

void StreamLink::forward(Feed& feed, std::uint64_t from, std::span<const std::uint8_t> bytes) {
    const auto streamOffset = [&](std::uint64_t at) {
        return static_cast<std::uint64_t>(
            std::max<std::int64_t>(static_cast<std::int64_t>(at) + feed.shift, 0));
    };
    std::vector<Connection::Mark> marks = feed.connection->marksUpTo(from + bytes.size());
    auto firstNew = marks.begin();
    if (!feed.forwarded) {
        // Marks before `from` belong to audio the listener already has (a burst's repeat):
        // only the newest of them can still be news, as the title at the splice.
        firstNew = std::find_if(marks.begin(), marks.end(),
                                [&](const Connection::Mark& m) { return m.at >= from; });
        if (firstNew != marks.begin()) {
            const std::string& text = std::prev(firstNew)->text;
            if (std::find(m_recentTitles.begin(), m_recentTitles.end(), text) ==
                m_recentTitles.end()) {
                passMetadata(feed, streamOffset(from), text);
            }
        }
        feed.forwarded = true;
    }
    for (auto mark = firstNew; mark != marks.end(); ++mark) {
        passMetadata(feed, streamOffset(std::max(mark->at, from)), mark->text);
    }
    // A switch the stream already made (a repeat before `from`) is no switch.
    for (const auto& [at, format] : feed.connection->formatsUpTo(from + bytes.size())) {
        if (format != m_format.load()) {
            logLine("%s switches codec at its byte %llu", m_options.url.c_str(),
                    static_cast<unsigned long long>(at));
            m_format = format;
            m_listener.onFormatChange(streamOffset(std::max(at, from)), format);
        }
    }
    m_tail.insert(m_tail.end(), bytes.begin(), bytes.end());
    if (m_tail.size() > 8 * kNeedleBytes) {
        m_tail.erase(m_tail.begin(), m_tail.end() - static_cast<std::ptrdiff_t>(kNeedleBytes));
    }
    while (!bytes.empty()) {
        bytes = bytes.subspan(m_listener.onAudio(bytes));
        if (!bytes.empty()) {
            // The stream ring is full (a stream that does not play): sleep until the
            // decoder has made room for the rest, or stopping cancels the ring.
            m_out.waitForSpace(bytes.size(), Clock::now() + 500ms);
            if (m_stop || m_out.cancelled() || m_out.closed()) {
                return;
            }
        }
    }
}

void StreamLink::passMetadata(Feed& feed, std::uint64_t at, const std::string& text) {
    const bool first = !feed.titled;
    feed.titled = true;
    if (first && feed.replacement && !m_recentTitles.empty() && blankTitle(text)) {
        // A restarted source knows no title yet: the last real one stays.
        return;
    }
    if (m_recentTitles.empty() || m_recentTitles.back() != text) {
        m_recentTitles.erase(std::remove(m_recentTitles.begin(), m_recentTitles.end(), text),
                             m_recentTitles.end());
        m_recentTitles.push_back(text);
        if (m_recentTitles.size() > kRecentTitles) {
            m_recentTitles.pop_front();
        }
    }
    m_listener.onMetadata(at, text);
}

bool StreamLink::replace(std::unique_ptr<Feed>& current, bool stalled) {
    VELORA_ASSERT_ROLE(m_role);
    // A stalled connection stays, its socket open: if it comes back before a new one has
    // been joined, it goes on as if nothing happened (its backlog is exactly what the
    // listener is missing).
    std::unique_ptr<Feed> previous = std::move(current);
    // The server is up when it closed the lost connection itself (or it was too slow),
    // and later when it answers a try, whatever the status; not when the connection
    // stalled or broke, nor when a try ends unanswered.
    bool serverAnswers = !stalled && !previous->error();
    if (!stalled || previous->drained()) {
        previous.reset();
    } else {
        // The listener waits for its backlog: taken as soon as the server sends it.
        previous->setGathering(std::chrono::milliseconds{0});
    }
    std::vector<std::unique_ptr<Feed>> candidates;
    const auto started = Clock::now();
    auto nextLaunch = started;
    std::exception_ptr lastError;
    bool lastUnmade = false;  // the last connection that ended could not be made
    while (!m_stop) {
        if (previous && previous->fill() > 0) {
            logLine("connection to %s came back after %.1f s", m_options.url.c_str(),
                    secondsSince(previous->lastData));
            previous->restartWindow(m_out.fill());
            current = std::move(previous);
            m_listener.onReconnected();
            return true;
        }
        if (previous && previous->drained()) {
            lastError = previous->error();
            previous.reset();
        }
        if (std::any_of(candidates.begin(), candidates.end(),
                        [](const auto& c) { return c->finished(); })) {
            m_out.close();  // the stream itself has ended (an HLS playlist's last segment)
            return false;
        }
        auto now = Clock::now();
        const bool delivering = std::any_of(candidates.begin(), candidates.end(),
                                            [](const auto& c) { return !c->fresh.empty(); });
        // A server that answered is there: one that has just come back (a restarted
        // source) may hold its listeners until it has audio for them, and every further
        // connection would be one more listener it holds and later serves. New ones are
        // started again only once the answered one has closed, or has been silent for a
        // stall after its first bytes (Feed::answeredAndAwaited).
        const bool waitingOnAnswered =
            std::any_of(candidates.begin(), candidates.end(),
                        [&](const auto& c) { return c->answeredAndAwaited(now); });
        if (!delivering && !waitingOnAnswered && now >= nextLaunch) {
            if (candidates.size() >= kMaxCandidates) {
                // The oldest, silent all along; not one doing the stream's shared work
                // (an HLS source holding the session), which the others only wait for.
                const auto idle = std::find_if(candidates.begin(), candidates.end(),
                                               [](const auto& c) { return !c->busy(); });
                candidates.erase(idle != candidates.end() ? idle : candidates.begin());
            }
            candidates.push_back(
                connect(std::chrono::duration_cast<std::chrono::milliseconds>(kHeldStallTimeout)));
            candidates.back()->replacement = true;
            logLine("new connection to %s (%zu open)", m_options.url.c_str(), candidates.size());
            // A server that is up (it closed the lost connection, or refused the last
            // try: a mount not yet back) answers each try in its own time, and a try
            // still unanswered is one it is preparing: Icecast answers a listener of a
            // source that has just left or come back only once the new source runs,
            // half a second or more later on a loaded machine. The next try waits for
            // this one to end, or for a stall. A server that answers nothing (away, or
            // hanging every try) gets a new try every kFreshEvery.
            nextLaunch = now + (serverAnswers ? kStall : kFreshEvery);
        }
        // Sleep until a connection is handed over, answers, delivers or ends (the held one
        // included), or until the next deadline of the rules here: the next new connection
        // while none delivers, a delivering one's overlap wait and the end of its burst.
        // How long the listener has starved is no event: looked at no less often than a
        // new connection may be started.
        auto until = std::min(delivering ? now + kFreshEvery : nextLaunch, now + kFreshEvery);
        bool news = false;
        if (previous) {
            previous->watch(1);
            news = previous->ready(1);
        }
        for (const auto& c : candidates) {
            c->watch(1);
            news = news || c->ready(1);
            if (!c->fresh.empty()) {
                until = std::min(
                    {until, *c->firstByte + kOverlapWait, c->arrivals.back().first + kBurstQuiet});
            }
        }
        if (!news) {
            m_signal.waitUntil(until);
        }
        if (m_stop) {
            return false;
        }
        now = Clock::now();
        for (auto it = candidates.begin(); it != candidates.end();) {
            Feed& c = **it;
            c.take(c.fresh, kMaxFresh - c.fresh.size());
            const Settled settled = c.fresh.empty() ? Settled::Waiting : settle(c, started);
            if (settled == Settled::Joined) {  // settle() told the listener
                current = std::move(*it);
                return true;
            }
            if (settled == Settled::Unplayable) {  // settle() ended the input
                return false;
            }
            if (c.fresh.empty() && c.drained()) {
                // A connection that was made (it answered, or timed out waiting) shows the
                // server is there; one that could not be made counts towards the end.
                const std::exception_ptr error = c.error();
                const auto answer = c.answer();
                serverAnswers = answer.has_value();
                lastUnmade = !((answer && answer->status / 100 == 2) ||
                               errorCodeOf(error) == Error::Timeout);
                lastError = error ? error : lastError;
                it = candidates.erase(it);
                nextLaunch = std::min(nextLaunch, now + kRetryPause);
                continue;
            }
            ++it;
        }
        const bool answered = std::any_of(candidates.begin(), candidates.end(), [](const auto& c) {
            const auto answer = c->answer();
            return answer && answer->status / 100 == 2;
        });
        const bool unreachable = lastUnmade && !previous && !answered;
        if (silentFor(unreachable ? kUnreachableGiveUp : kGiveUp)) {
            logLine("no connection to %s %s: the stream ends", m_options.url.c_str(),
                    unreachable ? "could be made" : "delivered");
            m_out.close(lastError ? lastError
                                  : std::make_exception_ptr(
                                        StreamError(Error::Timeout, "no data after reconnecting")));
            return false;
        }
    }
    return false;
}

StreamLink::Settled StreamLink::settle(Feed& feed, Clock::time_point started) {
    const auto now = Clock::now();
    if (!feed.firstByte) {
        feed.firstByte = now;
    }
    feed.arrivals.emplace_back(now, feed.fresh.size());
    while (feed.arrivals.size() > 2 && feed.arrivals[1].first <= now - kBurstQuiet) {
        feed.arrivals.pop_front();
    }
    if (const auto at = findContinuation(m_tail, feed.fresh, feed.searched)) {
        feed.shift =
            static_cast<std::int64_t>(m_listener.inputWritten()) - static_cast<std::int64_t>(*at);
        logLine(
            "spliced %s: the new connection continues at its byte %zu of %zu, %.2f s after the "
            "old one was lost",
            m_options.url.c_str(), *at, feed.fresh.size(), secondsSince(started));
        m_listener.onReconnected();
        forward(feed, *at, std::span(feed.fresh).subspan(*at));
        return Settled::Joined;
    }
    feed.searched = feed.fresh.size();
    // Joining while the burst still arrives would play its first seconds twice, even when
    // the listener is already waiting in silence.
    bool burstOver = false;
    if (const auto [since, from] = feed.arrivals.front(); now - since >= kBurstQuiet) {
        const double bytesPerSecond = static_cast<double>(feed.fresh.size() - from) /
                                      std::chrono::duration<double>(now - since).count();
        burstOver = bytesPerSecond * 8.0 < kBurstRate * m_bitrate.load();
    }
    if (!burstOver && now - *feed.firstByte < kOverlapWait && feed.fresh.size() < kMaxFresh &&
        !feed.drained()) {
        return Settled::Waiting;
    }
    const StreamFormat was = m_format.load();
    const auto [format, probe] = joinedFormat(was, feed.fresh);
    if (format == StreamFormat::Ogg && !oggStreamStart(feed.fresh, probe)) {
        logLine(
            "%s sends Ogg pages without their stream's headers: nothing can be decoded "
            "from them, the stream ends",
            m_options.url.c_str());
        m_out.close(std::make_exception_ptr(
            StreamError(Error::Format, "Ogg pages without their stream's headers")));
        return Settled::Unplayable;
    }
    const std::size_t start = probe.verdict == ProbeResult::Verdict::Match ? probe.offset : 0;
    const std::uint64_t at = m_listener.inputWritten();
    feed.shift = static_cast<std::int64_t>(at) - static_cast<std::int64_t>(start);
    logLine(
        "joined %s without overlap after %.2f s (%zu bytes looked at): the new stream starts "
        "afresh",
        m_options.url.c_str(), secondsSince(started), feed.fresh.size());
    if (format != was) {
        logLine("%s is back in another codec", m_options.url.c_str());
        m_format = format;
        m_listener.onFormatChange(at, format);
    } else {
        m_listener.onJoin(at);
    }
    m_listener.onReconnected();
    forward(feed, start, std::span(feed.fresh).subspan(start));
    return Settled::Joined;
}

}  // namespace velora::audio
