#include "audio/engine/stream_decoder.h"

#include <algorithm>

#include "audio/base/log.h"
#include "audio/decode/converter.h"
#include "audio/decode/primed_decoder.h"
#include "audio/engine/stream.h"
#include "audio/format/format_detection.h"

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

}  // namespace

StreamDecoder::StreamDecoder(Stream& stream, std::unique_ptr<Decoder> decoder)
    : m_stream(stream), m_decoder(std::move(decoder)), m_codec(stream.m_format) {}

StreamDecoder::~StreamDecoder() = default;

void StreamDecoder::run() {
    Stream& s = m_stream;
    s.m_decoderRole.claim("velora-decoder");
    m_converter = std::make_unique<Converter>(s.m_config.outRate);
    {
        std::lock_guard lock(s.m_mutex);
        m_wholeFile = s.m_wholeFile;
    }
    const std::size_t chunk = s.decodeChunk();
    // A second of PCM ahead while playing (a busy machine may leave this thread waiting
    // for a while); before that only enough to know the format, so the network buffer
    // (and with it the start threshold) fills sooner.
    const std::size_t playingAhead = static_cast<std::size_t>(s.m_config.outRate);
    const std::size_t waitingAhead = static_cast<std::size_t>(s.m_config.outRate) / 10;
    std::vector<std::uint8_t> buffer(chunk);
    bool failed = false;
    bool filling = true;  // between the low mark and the full second
    while (!s.m_stop) {
        superviseCushion();
        const bool playing = s.m_channel.playing.load();
        const std::size_t ahead = playing ? playingAhead : waitingAhead;
        const std::size_t fill = s.m_channel.ring.fill();
        if (fill >= ahead) {
            filling = false;
        }
        if (!filling && fill >= ahead / 2) {
            // Asleep until the device has played the ring down to half a second: two
            // wake-ups a second. The output's clock sets the time; setPlaying() and
            // stopping wake us at once. A stopped stream sleeps until it plays.
            const auto until = std::chrono::milliseconds(
                (fill - ahead / 2) * 1000 / static_cast<std::size_t>(s.m_config.outRate) + 1);
            const auto changed = [&] {
                return s.m_stop.load() || s.m_channel.playing.load() != playing;
            };
            std::unique_lock lock(s.m_mutex);
            if (playing) {
                s.m_changed.wait_for(lock, std::min(until, std::chrono::milliseconds(500)),
                                     changed);
            } else {
                s.m_changed.wait(lock, changed);
            }
            // Fill up now, wherever the device's last period left the ring: waiting for
            // the next one would cost a wake-up for nothing.
            filling = true;
            continue;
        }
        filling = true;
        std::size_t limit = chunk;
        const std::uint64_t consumed = s.m_ring.consumed();
        std::optional<Stream::Join> joinHere;
        {
            std::lock_guard lock(s.m_mutex);
            if (const auto next = s.m_titles.nextInputOffset()) {
                limit = *next > consumed ? std::min<std::uint64_t>(chunk, *next - consumed) : 0;
            }
            if (!s.m_joins.empty()) {
                const std::uint64_t next = s.m_joins.front().offset;
                if (next <= consumed) {
                    joinHere = s.m_joins.front();
                    s.m_joins.pop_front();
                } else {
                    limit = std::min<std::uint64_t>(limit, next - consumed);
                }
            }
        }
        if (joinHere) {
            restartDecoder(joinHere->codec, joinHere->offset);
            continue;
        }
        if (limit == 0) {
            promoteMarks(false);
            continue;
        }
        // Bytes already there are taken at once: a container that delivers in large
        // pieces (an Ogg page a second) must not leave a piece's tail waiting for the next.
        // Only an empty ring waits, for a whole chunk, so a trickle costs no extra wake-ups.
        const std::size_t wake = std::clamp<std::size_t>(s.m_ring.fill(), 1, limit);
        const std::size_t n = s.m_ring.read(std::span(buffer).first(limit), wake);
        if (n == 0) {
            break;  // end of input or stop
        }
        if (!decodeRead(std::span(buffer).first(n), consumed)) {
            failed = true;
            break;
        }
        if (!pushPcm()) {
            break;
        }
        measureRate();
        promoteMarks(false);
        if (s.m_decodedFrames.load() == 0 &&
            s.m_ring.consumed() > kProbeBudget * 4 + m_decoder->headerBytes()) {
            failed = true;  // frames that looked right but never decode
            break;
        }
    }
    if (!s.m_stop) {
        if (!failed) {
            m_converter->finish(m_converted);
        }
        pushPcm();
        promoteMarks(true);
        logLine("decoding of %s ended%s", s.m_config.url.c_str(), failed ? " with an error" : "");
    }
    m_decoder.reset();
    {
        std::lock_guard lock(s.m_mutex);
        s.m_decodeDone = true;
    }
    // Nothing more will come: the output plays out what is left instead of waiting.
    s.m_channel.signals.inputEnded = true;
    s.m_channel.signals.starved = false;
    s.m_changed.notify_all();
    s.notifyDue();
}

bool StreamDecoder::decodeRead(std::span<const std::uint8_t> bytes, std::uint64_t from) {
    Stream& s = m_stream;
    while (!bytes.empty()) {
        // A join may have come while the read waited: what lies past it belongs to the new
        // stream (an Ogg source's new headers, say), never to the old decoder.
        std::optional<Stream::Join> join;
        {
            std::lock_guard lock(s.m_mutex);
            if (!s.m_joins.empty() && s.m_joins.front().offset < from + bytes.size()) {
                join = s.m_joins.front();
                s.m_joins.pop_front();
            }
        }
        const std::size_t before =
            join ? static_cast<std::size_t>(std::max(join->offset, from) - from) : bytes.size();
        if (before > 0 && (!m_decoder->decode(bytes.first(before), *this) || m_convertFailed)) {
            return false;
        }
        bytes = bytes.subspan(before);
        from += before;
        if (join) {
            restartDecoder(join->codec, from);
        }
    }
    return true;
}

void StreamDecoder::superviseCushion() {
    Stream& s = m_stream;
    VELORA_ASSERT_ROLE(s.m_decoderRole);
    ChannelSignals& signals = s.m_channel.signals;
    const auto now = Clock::now();
    if (s.m_reconnected.exchange(false)) {
        m_reconnected = true;
        m_resumeAt = std::min(m_resumeAt, cushion::kStartSeconds);  // < 0 stays
    }
    if (signals.starved.load()) {
        if (m_resumeAt < 0) {
            // A stop after a reconnect is the outage's, not a thin network's: the stream
            // starts again as any stream starts, and the next stop's threshold stays.
            m_resumeAt = m_reconnected ? cushion::kStartSeconds : m_resume.next();
            m_starvedAt = now;
            logLine("%s ran dry: rebuffering to %.1f s", s.m_config.url.c_str(), m_resumeAt);
        }
        // A ring that cannot take more, or an input that ended, resumes at once.
        const bool full = s.m_ring.fill() >= s.m_ring.capacity() / 10 * 9;
        const double stopped = std::chrono::duration<double>(now - m_starvedAt).count();
        if (cushion::mayResume(s.cushionSeconds(), m_resumeAt, stopped) || full ||
            s.m_ring.closed()) {
            logLine("%s resumes after %.2f s with %.1f s buffered", s.m_config.url.c_str(),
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
        std::lock_guard lock(s.m_mutex);
        whole = s.m_wholeFile;
    }
    if (whole || !s.m_channel.playing.load()) {
        m_lastDriftUpdate = now;
        return;
    }
    const double dt = std::chrono::duration<double>(now - m_lastDriftUpdate).count();
    if (dt < kDriftPeriod) {
        return;
    }
    m_lastDriftUpdate = now;
    if (!m_drift.hasTarget()) {
        // The cushion the listener starts with is the one to keep (a thin start's grows).
        m_drift.setTarget(cushion::driftTarget(s.cushionSeconds()));
        m_lastDriftLog = now;
        logLine("%s: keeping %.1f s of cushion", s.m_config.url.c_str(), m_drift.target());
        return;
    }
    const double level = s.cushionSeconds();
    const double ratio = m_drift.update(level, dt);
    // The new speed is reached over the time until the next look, so it only ever glides.
    m_converter->setSpeed(ratio, static_cast<std::size_t>(kDriftPeriod * s.m_config.outRate));
    if (now - m_lastDriftLog >= kDriftLogPeriod) {
        m_lastDriftLog = now;
        logLine("%s: cushion %.2f s (keeping %.1f s), playback rate %.5f", s.m_config.url.c_str(),
                level, m_drift.target(), ratio);
    }
}

void StreamDecoder::restartDecoder(std::optional<StreamFormat> codec, std::uint64_t at) {
    Stream& s = m_stream;
    // Whatever the converter still holds belongs to the old stream.
    m_converter->finish(m_converted);
    if (codec) {
        m_codec = *codec;
    }
    m_decoder = primedAfterJoin(makeDecoder(m_codec));
    m_rateFrom.reset();  // the new stream's rate is its own
    m_rateSeconds = 0;
    s.m_channel.signals.joinFrame = s.m_channel.ring.written() + m_converted.size() / 2;
    logLine("%s: decoding afresh at input byte %llu", s.m_config.url.c_str(),
            static_cast<unsigned long long>(at));
}

void StreamDecoder::onTitle(std::string_view text) {
    m_stream.onDecodedTitle(text);
    // Heard where the audio decoded so far ends, not after the rest of the chunk read.
    promoteMarks(false);
}

void StreamDecoder::onPcm(const float* samples, std::size_t frames, int rate, int channels) {
    Stream& s = m_stream;
    VELORA_ASSERT_ROLE(s.m_decoderRole);
    // The first, or a change (a codec switch counts from its first sound on).
    if (rate != s.m_rate.load() || channels != s.m_channels.load() || m_codec != s.m_codec.load()) {
        {
            std::lock_guard lock(s.m_mutex);
            s.m_channels = channels;
            s.m_rate = rate;
            s.m_codec = m_codec;
        }
        s.m_changed.notify_all();
        s.notifyDue();
    }
    s.m_decodedFrames += frames;
    if (!m_rateFrom) {
        m_rateFrom = s.m_ring.consumed();
    } else if (rate > 0) {
        m_rateSeconds += static_cast<double>(frames) / rate;
    }
    if (!m_converter->convert(samples, frames, rate, channels, m_converted)) {
        m_convertFailed = true;
    }
}

bool StreamDecoder::pushPcm() {
    Stream& s = m_stream;
    VELORA_ASSERT_ROLE(s.m_decoderRole);
    std::size_t offset = 0;
    const std::size_t frames = m_converted.size() / 2;
    while (offset < frames) {
        offset += s.m_channel.ring.write(m_converted.data() + offset * 2, frames - offset);
        if (offset < frames) {
            // The ring is full: the device frees room at its own pace.
            const std::size_t missing = std::min(frames - offset, s.m_channel.ring.capacity() / 4);
            const auto room = std::chrono::milliseconds(
                missing * 1000 / static_cast<std::size_t>(s.m_config.outRate) + 1);
            std::unique_lock lock(s.m_mutex);
            if (s.m_changed.wait_for(lock, room, [&] { return s.m_stop.load(); })) {
                return false;
            }
        }
    }
    if (!m_pushed && frames > 0) {
        // The stream's creation waits for the first audio to play.
        m_pushed = true;
        // Taken once: the creating thread tests the fill under the lock before it waits.
        std::unique_lock lock(s.m_mutex);
        lock.unlock();
        s.m_changed.notify_all();
    }
    m_converted.clear();
    return true;
}

void StreamDecoder::measureRate() {
    if (m_wholeFile || m_rateSeconds < (m_rateMeasured ? kRateSeconds : kFirstRateSeconds)) {
        return;
    }
    const std::uint64_t consumed = m_stream.m_ring.consumed();
    const double bits = static_cast<double>(consumed - *m_rateFrom) * 8.0;
    // Bounded far above any stream, so no arithmetic on it can overflow.
    m_stream.onMeasuredRate(static_cast<int>(std::min(bits / m_rateSeconds, 1e8)));
    m_rateFrom = consumed;
    m_rateSeconds = 0;
    m_rateMeasured = true;
}

void StreamDecoder::promoteMarks(bool all) {
    Stream& s = m_stream;
    const std::uint64_t consumed = s.m_ring.consumed();
    const std::uint64_t frame = s.m_channel.ring.written() + m_converted.size() / 2;
    bool sooner = false;
    {
        std::lock_guard lock(s.m_mutex);
        const std::optional<std::uint64_t> before = s.m_titles.nextHeardFrame();
        s.m_titles.decodedUpTo(consumed, frame, all);
        const std::optional<std::uint64_t> after = s.m_titles.nextHeardFrame();
        sooner = after && (!before || *after < *before);
    }
    if (sooner) {
        s.notifyDue();  // a text on its way to the listener: the dispatch thread plans for it
    }
}

}  // namespace velora::audio
