#include "audio/engine/stream_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "audio/base/log.h"
#include "audio/decode/converter.h"
#include "audio/decode/primed_decoder.h"
#include "audio/format/format_detection.h"
#include "audio/net/gathering.h"

namespace velora::audio {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How often the drift control looks at the cushion.
constexpr double kDriftPeriod = 0.5;
// How often the log shows the cushion and the playback rate.
constexpr auto kDriftLogPeriod = std::chrono::seconds(30);
// Seconds of audio the stream's rate is measured over: a short first measure (the
// watchdog's first judgement comes a few seconds after connecting), then longer ones that
// average a variable rate out.
constexpr double kFirstRateSeconds = 2.0;
constexpr double kRateSeconds = 8.0;
// The store's moments kept ahead of the output: far more than a full PcmRing holds.
constexpr std::size_t kMaxMoments = 4096;

}  // namespace

StreamDecoder::StreamDecoder(StreamState& state, std::unique_ptr<Decoder> decoder,
                             StreamFormat codec, RateListener onMeasuredRate)
    : m_state(state),
      m_onMeasuredRate(std::move(onMeasuredRate)),
      m_decoder(std::move(decoder)),
      m_codec(codec) {}

StreamDecoder::~StreamDecoder() {
    join();
}

void StreamDecoder::start() {
    VELORA_ASSERT_NOT_ROLE(m_state.decoderRole);
    m_thread = std::thread([this] { run(); });
}

void StreamDecoder::join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void StreamDecoder::run() {
    StreamState& s = m_state;
    s.decoderRole.claim("velora-decoder");
    m_converter = std::make_unique<Converter>(s.outRate);
    {
        std::lock_guard lock(s.mutex);
        m_wholeFile = s.wholeFile;
    }
    const std::size_t chunk = s.decodeChunk();
    // A second of PCM ahead while playing (a busy machine may leave this thread waiting
    // for a while); before that only enough to know the format, so the network buffer
    // (and with it the start threshold) fills sooner.
    const std::size_t playingAhead = static_cast<std::size_t>(s.outRate);
    const std::size_t waitingAhead = static_cast<std::size_t>(s.outRate) / 10;
    std::vector<std::uint8_t> buffer(chunk);
    bool failed = false;
    bool filling = true;  // between the low mark and the full second
    while (!s.stop) {
        superviseCushion();
        const bool playing = s.channel.playing.load();
        const std::size_t ahead = playing ? playingAhead : waitingAhead;
        const std::size_t fill = s.channel.ring.fill();
        if (fill >= ahead) {
            filling = false;
        }
        // A jump is taken at once, however full the ring: a held or stopped channel
        // (paused, or a seek's hold) would never play it down.
        if (!filling && fill >= ahead / 2 && !s.jumping.load()) {
            // Asleep until the device has played the ring down to half a second: two
            // wake-ups a second, timed by the output's clock. setPlaying() and stopping
            // wake us at once. A stopped stream sleeps until it plays.
            sleepUntilPlayedDownTo(ahead / 2, playing);
            // Fill up now, wherever the device's last period left the ring: waiting for
            // the next one would cost a wake-up for nothing.
            filling = true;
            continue;
        }
        filling = true;
        std::size_t limit = chunk;
        const std::uint64_t consumed = s.ring.consumed();
        std::optional<StreamState::Join> joinHere;
        {
            std::lock_guard lock(s.mutex);
            if (const auto next = s.titles.nextInputOffset()) {
                limit = *next > consumed ? std::min<std::uint64_t>(chunk, *next - consumed) : 0;
            }
            if (!s.joins.empty()) {
                const StreamState::Join& next = s.joins.front();
                // A jump drops the input before it at once.
                if (next.offset <= consumed || next.flush) {
                    joinHere = next;
                    s.joins.pop_front();
                } else {
                    limit = std::min<std::uint64_t>(limit, next.offset - consumed);
                }
            }
        }
        if (joinHere) {
            if (joinHere->offset > consumed) {
                s.ring.skip(static_cast<std::size_t>(joinHere->offset - consumed));
            }
            applyJoin(*joinHere);
            continue;
        }
        if (s.topUp) {
            s.topUp();
        }
        if (limit == 0) {
            promoteMarks(false);
            continue;
        }
        // Bytes already there are taken at once: a container that delivers in large
        // pieces (an Ogg page a second) must not leave a piece's tail waiting for the next.
        // Only an empty ring waits, for a whole chunk, so a trickle costs no extra wake-ups.
        const std::size_t wake = std::clamp<std::size_t>(s.ring.fill(), 1, limit);
        const std::size_t n = s.ring.read(std::span(buffer).first(limit), wake);
        if (n == 0) {
            break;  // end of input or stop
        }
        const std::uint64_t framesBefore = s.decodedFrames.load();
        if (!decodeRead(std::span(buffer).first(n), consumed)) {
            failed = true;
            break;
        }
        const std::uint64_t frames = s.decodedFrames.load() - framesBefore;
        notePiece(frames);
        if (s.rate.load() > 0) {
            m_rate.afterRead(
                s.ring.consumed() - std::min(s.ring.consumed(), m_decoder->heldBytes()),
                static_cast<double>(frames) / s.rate.load());
        }
        if (!pushPcm()) {
            break;
        }
        measureRate();
        promoteMarks(false);
        if (s.decodedFrames.load() == 0 &&
            s.ring.consumed() > kProbeBudget * 4 + m_decoder->headerBytes()) {
            failed = true;  // frames that looked right but never decode
            break;
        }
    }
    if (!s.stop) {
        if (!failed) {
            m_converter->finish(m_converted);
        }
        pushPcm();
        promoteMarks(true);
        logLine("decoding of %s ended%s", s.url.c_str(), failed ? " with an error" : "");
    }
    m_decoder.reset();
    {
        std::lock_guard lock(s.mutex);
        s.decodeDone = true;
    }
    // Nothing more will come: the output plays out what is left instead of waiting.
    s.channel.signals.inputEnded = true;
    s.channel.signals.starved = false;
    s.changed.notify_all();
    s.notifyDue();
}

bool StreamDecoder::decodeRead(std::span<const std::uint8_t> bytes, std::uint64_t from) {
    StreamState& s = m_state;
    while (!bytes.empty()) {
        // A join may have come while the read waited: what lies past it belongs to the new
        // stream (an Ogg source's new headers, say), never to the old decoder.
        std::optional<StreamState::Join> join;
        {
            std::lock_guard lock(s.mutex);
            if (!s.joins.empty() && s.joins.front().offset < from + bytes.size()) {
                join = s.joins.front();
                s.joins.pop_front();
            }
        }
        const std::size_t before =
            join ? static_cast<std::size_t>(std::max(join->offset, from) - from) : bytes.size();
        // What lies before a jump is never to be heard.
        const bool stale = join && join->flush;
        if (before > 0 && !stale &&
            (!m_decoder->decode(bytes.first(before), *this) || m_convertFailed)) {
            return false;
        }
        bytes = bytes.subspan(before);
        from += before;
        if (join) {
            applyJoin(*join);
        }
    }
    return true;
}

void StreamDecoder::notePiece(std::uint64_t frames) {
    const int rate = m_state.rate.load();
    if (frames == 0 || rate <= 0) {
        return;
    }
    // The bytes that completed the piece arrived at the latest with the ring's last write
    // (a decoder that started late, after the format was known, read them long after).
    const auto length = std::chrono::duration<double>(static_cast<double>(frames) / rate);
    const Clock::time_point arrived = std::min(m_state.ring.lastWriteAt(), Clock::now());
    m_state.nextPieceDue = arrived + std::chrono::duration_cast<Clock::duration>(length);
}

void StreamDecoder::superviseCushion() {
    StreamState& s = m_state;
    VELORA_ASSERT_ROLE(s.decoderRole);
    ChannelSignals& signals = s.channel.signals;
    const auto now = Clock::now();
    if (s.reconnected.exchange(false)) {
        m_reconnected = true;
        m_resumeAt = std::min(m_resumeAt, cushion::kStartSeconds);  // < 0 stays
    }
    if (signals.starved.load()) {
        if (m_resumeAt < 0) {
            // A stop after a reconnect is the outage's, not a thin network's: the stream
            // starts again as any stream starts, and the next stop's threshold stays.
            m_resumeAt = m_reconnected ? cushion::kStartSeconds : m_resume.next();
            m_starvedAt = now;
            logLine("%s ran dry: rebuffering to %.1f s", s.url.c_str(), m_resumeAt);
        }
        // A ring that cannot take more, or an input that ended, resumes at once.
        const bool full = s.ring.fill() >= s.ring.capacity() / 10 * 9;
        const double stopped = std::chrono::duration<double>(now - m_starvedAt).count();
        if (cushion::mayResume(s.cushionSeconds(), m_resumeAt, stopped) || full ||
            s.ring.closed()) {
            logLine("%s resumes after %.2f s with %.1f s buffered", s.url.c_str(),
                    std::chrono::duration<double>(now - m_starvedAt).count(), s.cushionSeconds());
            m_resumeAt = -1;
            m_reconnected = false;
            signals.starved = false;
        }
        return;
    }
    if (m_reconnected && s.cushionSeconds() >= cushion::kMinResume) {
        m_reconnected = false;  // the cushion outlasted the outage: no stop is the outage's
    }
    bool whole = false;
    {
        std::lock_guard lock(s.mutex);
        whole = s.wholeFile;
    }
    if (whole || !s.channel.playing.load()) {
        m_lastDriftUpdate = now;
        return;
    }
    if (s.behind.load()) {
        // Played from the store: the ring stays full whatever the clocks do, so there is
        // no drift to correct, and the sound keeps its own pitch until it is live again.
        m_lastDriftUpdate = now;
        m_converter->setSpeed(1.0, static_cast<std::size_t>(kDriftPeriod * s.outRate));
        return;
    }
    const double dt = std::chrono::duration<double>(now - m_lastDriftUpdate).count();
    if (dt < kDriftPeriod) {
        return;
    }
    m_lastDriftUpdate = now;
    if (!m_drift.hasTarget()) {
        // The cushion the listener starts with is the one to keep (a thin start's grows).
        m_drift.setTarget(cushion::driftTarget(driftLevel(now)));
        m_lastDriftLog = now;
        logLine("%s: keeping %.1f s of cushion", s.url.c_str(), m_drift.target());
        return;
    }
    const double level = driftLevel(now);
    const double ratio = m_drift.update(level, dt);
    // The new speed is reached over the time until the next look, so it only ever glides.
    m_converter->setSpeed(ratio, static_cast<std::size_t>(kDriftPeriod * s.outRate));
    if (now - m_lastDriftLog >= kDriftLogPeriod) {
        m_lastDriftLog = now;
        logLine("%s: cushion %.2f s (keeping %.1f s), playback rate %.5f", s.url.c_str(), level,
                m_drift.target(), ratio);
    }
}

double StreamDecoder::driftLevel(Clock::time_point now) const {
    const StreamState& s = m_state;
    const double inRing = static_cast<double>(s.ring.fill()) * 8.0 / std::max(s.bitrate.load(), 1);
    const double sinceWrite = std::chrono::duration<double>(now - s.ring.lastWriteAt()).count();
    return s.cushionSeconds() + gathering::heldBack(sinceWrite, inRing);
}

void StreamDecoder::sleepUntilPlayedDownTo(std::size_t frames, bool playing) {
    StreamState& s = m_state;
    MixerChannel& channel = s.channel;
    if (playing && channel.signals.starved.load()) {
        // The output waits for a refill and plays nothing meanwhile: what ends this wait
        // is the input, not the device.
        sleepUntilRefilled();
        return;
    }
    const std::uint32_t ticket = channel.wake.ticket();
    // Armed before the fill is looked at: a period that plays the ring down to the mark
    // after this look rings the bell (Output::wakeProducer).
    channel.wakeAt.store(frames, std::memory_order_release);
    if (!s.stop.load() && !s.jumping.load() && channel.playing.load() == playing &&
        channel.ring.fill() > frames) {
        channel.wake.wait(ticket);
    }
    channel.wakeAt.store(MixerChannel::kNotArmed, std::memory_order_relaxed);
}

void StreamDecoder::sleepUntilRefilled() {
    StreamState& s = m_state;
    superviseCushion();
    if (!s.channel.signals.starved.load() || s.stop.load()) {
        return;
    }
    // What superviseCushion() accepts: the threshold, or after the longest stop the least
    // cushion; a ring nine tenths full or an ended input as well.
    const double stopped = std::chrono::duration<double>(Clock::now() - m_starvedAt).count();
    const bool late = stopped >= cushion::kLongestStop;
    const double seconds = late ? std::min(m_resumeAt, cushion::kMinResume) : m_resumeAt;
    const double missing = seconds - static_cast<double>(s.channel.ring.fill()) / s.outRate;
    // A byte more than the threshold, so the cushion it measures is not short of it by a
    // rounding.
    const double bytes = std::max(missing, 0.0) * std::max(s.bitrate.load(), 1) / 8.0 + 1.0;
    const std::size_t most = s.ring.capacity() / 10 * 9;
    const std::size_t want =
        bytes >= static_cast<double>(most) ? most : static_cast<std::size_t>(std::ceil(bytes));
    // A reconnect lowers the threshold: Stream::onReconnected ends this wait early. Past
    // the longest stop nothing but the input can end it.
    const auto deadline =
        late ? Clock::now() + std::chrono::hours(24)
             : m_starvedAt + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(cushion::kLongestStop));
    s.ring.waitForFill(want, deadline);
}

void StreamDecoder::applyJoin(const StreamState::Join& join) {
    StreamState& s = m_state;
    if (join.restart) {
        restartDecoder(join.codec, join.offset);
        if (m_clock) {
            *m_clock += kPrimeMs / 1000.0;  // what the fresh decoder drops (primed_decoder.h)
        }
    }
    if (join.flush) {
        // Whatever was decoded or buffered before the jump is not to be heard.
        s.jumping = false;
        m_converted.clear();
        s.channel.ring.discard();
        s.channel.signals.joinFrame = s.channel.ring.written();
        std::lock_guard lock(s.mutex);
        s.moments.clear();
        // The seek's hold kept what came before it from being heard: it is gone now.
        s.endSeekHold();
    }
    if (join.seconds) {
        // Sound of the input before the join that the decoder still owes comes out first:
        // the joined moment begins after it (a fresh decoder owes nothing).
        m_clock = *join.seconds - m_decoder->owedSeconds();
    }
    m_dropSeconds = join.restart ? join.drop : 0.0;
}

void StreamDecoder::restartDecoder(std::optional<StreamFormat> codec, std::uint64_t at) {
    StreamState& s = m_state;
    // Whatever the converter still holds belongs to the old stream.
    m_converter->finish(m_converted);
    if (codec) {
        m_codec = *codec;
    }
    m_decoder = primedAfterJoin(makeDecoder(m_codec));
    m_rate.restart();  // the new stream's rate is its own
    s.channel.signals.joinFrame = s.channel.ring.written() + m_converted.size() / 2;
    logLine("%s: decoding afresh at input byte %llu", s.url.c_str(),
            static_cast<unsigned long long>(at));
}

void StreamDecoder::onTitle(std::string_view text) {
    VELORA_ASSERT_ROLE(m_state.decoderRole);
    // A title the format carries in its own data (Ogg comment headers) belongs where the
    // input has been read to.
    m_state.titleArrived(m_state.ring.consumed(), text);
    // Heard where the audio decoded so far ends, not after the rest of the chunk read.
    promoteMarks(false);
}

void StreamDecoder::onPcm(const float* samples, std::size_t frames, int rate, int channels) {
    StreamState& s = m_state;
    VELORA_ASSERT_ROLE(s.decoderRole);
    if (m_dropSeconds > 0 && rate > 0) {
        // A jump's sound before its moment.
        const std::size_t drop = std::min<std::size_t>(
            frames, static_cast<std::size_t>(std::llround(m_dropSeconds * rate)));
        m_dropSeconds = drop == frames ? m_dropSeconds - static_cast<double>(drop) / rate : 0.0;
        samples += drop * static_cast<std::size_t>(std::max(channels, 0));
        frames -= drop;
        if (frames == 0) {
            return;
        }
    }
    // The first, or a change (a codec switch counts from its first sound on).
    if (rate != s.rate.load() || channels != s.channels.load() || m_codec != s.codec.load()) {
        if (s.rate.load() > 0) {
            // Another encoding from here on (a discontinuity in the same codec, say): the
            // old rate would make the watchdog judge the new audio by it.
            m_rate.restart();
        }
        {
            std::lock_guard lock(s.mutex);
            s.channels = channels;
            s.rate = rate;
            s.codec = m_codec;
        }
        s.changed.notify_all();
        s.notifyDue();
    }
    s.decodedFrames += frames;
    if (m_clock && rate > 0) {
        // Where these frames will be in the output ring, and the moment they begin.
        const std::uint64_t frame =
            s.channel.ring.written() + m_converted.size() / 2 +
            static_cast<std::uint64_t>(std::llround(m_converter->pendingFrames()));
        const std::uint64_t played = s.channel.ring.read();
        {
            std::lock_guard lock(s.mutex);
            while (s.moments.size() > 1 &&
                   (s.moments[1].frame <= played || s.moments.size() >= kMaxMoments)) {
                s.moments.pop_front();
            }
            s.moments.push_back(StreamState::Moment{frame, *m_clock});
        }
        *m_clock += static_cast<double>(frames) / rate;
    }
    if (!m_converter->convert(samples, frames, rate, channels, m_converted)) {
        m_convertFailed = true;
    }
}

bool StreamDecoder::pushPcm() {
    StreamState& s = m_state;
    VELORA_ASSERT_ROLE(s.decoderRole);
    std::size_t offset = 0;
    const std::size_t frames = m_converted.size() / 2;
    while (offset < frames) {
        offset += s.channel.ring.write(m_converted.data() + offset * 2, frames - offset);
        if (offset < frames) {
            // The ring is full: the device frees room at its own pace.
            const std::size_t missing = std::min(frames - offset, s.channel.ring.capacity() / 4);
            sleepUntilPlayedDownTo(s.channel.ring.capacity() - missing, s.channel.playing.load());
            if (s.stop) {
                return false;
            }
            if (s.jumping.load()) {
                break;  // what is left will never be heard: the jump drops it
            }
        }
    }
    m_converted.clear();
    return true;
}

void StreamDecoder::measureRate() {
    VELORA_ASSERT_ROLE(m_state.decoderRole);
    if (m_wholeFile) {
        return;
    }
    const std::optional<int> measured =
        m_rate.take(m_rateMeasured ? kRateSeconds : kFirstRateSeconds);
    if (!measured) {
        return;
    }
    m_rateMeasured = true;
    if (const int bitrate = *measured; bitrate > 0) {
        const long long before = m_state.bitrate.load();
        if (std::llabs(bitrate - before) * 10 > before) {
            logLine("%s: measured %d bit/s (was taken as %lld)", m_state.url.c_str(), bitrate,
                    before);
        }
        m_state.bitrate = bitrate;
        if (m_onMeasuredRate) {
            m_onMeasuredRate(bitrate);
        }
    }
}

void StreamDecoder::promoteMarks(bool all) {
    StreamState& s = m_state;
    const std::uint64_t consumed = s.ring.consumed();
    // Where the sound of the input consumed ends in the output ring: after what the
    // converter and the decoder still owe of it.
    const double owed =
        m_converter->pendingFrames() + (m_decoder ? m_decoder->owedSeconds() * s.outRate : 0.0);
    const std::uint64_t frame = s.channel.ring.written() + m_converted.size() / 2 +
                                static_cast<std::uint64_t>(std::llround(std::max(owed, 0.0)));
    bool sooner = false;
    {
        std::lock_guard lock(s.mutex);
        const std::optional<std::uint64_t> before = s.titles.nextHeardFrame();
        s.titles.decodedUpTo(consumed, frame, all);
        const std::optional<std::uint64_t> after = s.titles.nextHeardFrame();
        sooner = after && (!before || *after < *before);
    }
    if (sooner) {
        s.notifyDue();  // a text on its way to the listener: the dispatch thread plans for it
    }
}

}  // namespace velora::audio
