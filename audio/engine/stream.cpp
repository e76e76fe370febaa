#include "audio/engine/stream.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "audio/base/ascii.h"
#include "audio/base/log.h"
#include "audio/base/stream_error.h"
#include "audio/format/format_detection.h"

namespace velora::audio {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long creation may take: connect (5 s) plus a stall (5 s) plus slack.
constexpr auto kOpenTimeout = 12s;

}  // namespace

Error errorCodeOf(const std::exception_ptr& error) {
    if (!error) {
        return Error::None;
    }
    try {
        std::rethrow_exception(error);
    } catch (const StreamError& e) {
        return e.code();
    } catch (...) {
        return Error::Internal;
    }
}

Stream::Stream(Config config)
    : m_config(std::move(config)),
      m_state(m_config.url, m_config.outRate, m_config.onDue),
      m_startBytes(cushion::startBytes(cushion::kDefaultBitrate)) {}

Stream::~Stream() {
    requestStop();
    join();
}

void Stream::requestStop() {
    {
        // Under the lock: a thread between its check of m_state.stop and its wait cannot miss it.
        std::lock_guard lock(m_state.mutex);
        m_state.stop = true;
    }
    m_state.ring.cancel();
    if (m_link) {
        m_link->stop();
    }
    m_state.changed.notify_all();
    m_state.channel.wake.ring();
}

void Stream::join() {
    if (m_link) {
        m_link->join();
    }
    if (m_decoder) {
        m_decoder->join();
    }
}

void Stream::onHead(const ResponseHead& head) {
    VELORA_ASSERT_ROLE(m_link->threadRole());
    std::string tags;
    for (const std::string& line : head.lines) {
        if (startsWithNoCase(line, "icy-")) {
            tags.append(line).push_back('\0');
        }
    }
    if (!tags.empty()) {
        tags.push_back('\0');
    }
    const bool whole = head.contentLength && *head.contentLength > 0 &&
                       *head.contentLength <= kMaxWholeFile && head.status / 100 == 2;
    // Before the first body byte: the ring can still change size freely. A Content-Length
    // is a server's claim, not memory it may take: a "whole file" beyond 1 MB streams
    // through a ring of that size; the reader waits for room.
    constexpr std::uint64_t kMaxWholeFileRing = 1024 * 1024;
    const int bitrate = cushion::bitrate(head.icyBitrate, 0);
    m_state.ring.setCapacity(
        whole ? static_cast<std::size_t>(std::min(*head.contentLength, kMaxWholeFileRing))
              : cushion::capacityBytes(bitrate));
    m_startBytes = cushion::startBytes(bitrate);
    {
        std::lock_guard lock(m_state.mutex);
        m_head = head;
        m_icyTags = std::move(tags);
        m_state.wholeFile = whole;
        m_haveHead = true;
    }
    m_state.changed.notify_all();
}

void Stream::onMetadata(std::uint64_t audioOffset, std::string_view text) {
    VELORA_ASSERT_ROLE(m_link->threadRole());
    m_shift.title(audioOffset, text);
}

std::size_t Stream::onAudio(std::span<const std::uint8_t> bytes) {
    VELORA_ASSERT_ROLE(m_link->threadRole());
    return m_shift.write(bytes);
}

void Stream::onReconnected() {
    VELORA_ASSERT_ROLE(m_link->threadRole());
    m_state.reconnected = true;
    // A starved decoder waits for the input to reach its threshold, which this lowers.
    m_state.ring.wakeFillWait();
}

void Stream::onJoin(std::uint64_t offset) {
    VELORA_ASSERT_ROLE(m_link->threadRole());
    m_shift.join(offset, std::nullopt);
}

void Stream::onFormatChange(std::uint64_t offset, StreamFormat format) {
    VELORA_ASSERT_ROLE(m_link->threadRole());
    m_shift.join(offset, format);
}

bool Stream::cushionSpent() const {
    // Starved, and the decoder waits for more than the ring holds: nothing left to play.
    return m_state.channel.signals.starved.load() && m_state.ring.fill() < m_state.decodeChunk();
}

Error Stream::open(StreamFormat format, const DownloadCallback& onDownload) {
    // The creating thread: never one of the stream's own.
    VELORA_ASSERT_NOT_ROLE(m_state.decoderRole);
    const auto deadline = Clock::now() + kOpenTimeout;
    m_format = format;
    m_state.codec = format;
    if (++m_opens == 1) {
        m_link = std::make_unique<StreamLink>(
            StreamLink::Options{m_config.url, m_config.userAgent, m_config.extraCaFile, format,
                                m_config.io},
            m_state.ring, static_cast<StreamLink::Listener&>(*this));
        m_link->start();
    } else {
        m_link->setFormat(format);  // a connection handed over from the other format's try
    }

    const auto fail = [this](Error code) {
        requestStop();
        join();
        return code;
    };

    std::string texts;
    int status = 0;
    {
        // The head comes before the first body byte, and a connection that fails closes
        // the ring: the ring's first byte, its end or cancel() wakes this wait.
        const auto headOrEnd = [&] {
            std::lock_guard lock(m_state.mutex);
            return m_haveHead || m_state.ring.closed() || m_state.stop;
        };
        while (!headOrEnd() && Clock::now() < deadline) {
            m_state.ring.waitForFill(1, deadline);
        }
        std::unique_lock lock(m_state.mutex);
        if (!m_haveHead) {
            lock.unlock();
            const Error e = errorCodeOf(m_state.ring.error());
            return fail(e == Error::None ? Error::Timeout : e);
        }
        for (const std::string& line : m_head.lines) {
            texts.append(line).push_back('\0');
        }
        texts.push_back('\0');
        status = m_head.status;
    }
    if (onDownload) {
        onDownload(texts.c_str(), 0);
    }
    if (status / 100 != 2) {
        return fail(Error::Refused);
    }
    if (const Error e = detectFormat(format, deadline); e != Error::None) {
        // Data of another format: keep the connection for a creation of that format.
        return e == Error::Format && !m_state.ring.error() ? e : fail(e);
    }
    std::unique_ptr<Decoder> decoder = makeDecoder(m_format);
    if (!decoder) {
        return fail(Error::Internal);
    }
    m_state.topUp = [this] { m_shift.topUp(); };
    m_decoder = std::make_unique<StreamDecoder>(m_state, std::move(decoder), m_format,
                                                [this](int bitrate) { m_link->setRate(bitrate); });
    m_decoder->start();
    {
        std::unique_lock lock(m_state.mutex);
        m_state.changed.wait_until(lock, deadline, [&] {
            return m_state.rate.load() > 0 || m_state.decodeDone.load() || m_state.stop.load();
        });
    }
    if (m_state.rate.load() == 0) {
        const Error e = errorCodeOf(m_state.ring.error());
        return fail(e == Error::None ? Error::Format : e);
    }
    bool live = false;
    {
        std::lock_guard lock(m_state.mutex);
        // A body without a length is live when the server says it broadcasts (icy-*
        // headers); anything else ends when its connection does (an advert sent chunked).
        live = !m_state.wholeFile && !m_icyTags.empty();
    }
    m_state.channel.live = live;  // before the engine attaches the channel
    if (live) {
        m_link->keepAlive(m_state.bitrate);
        m_shift.start(m_config.shiftFolder, m_config.shiftSeconds, m_format,
                      m_state.bitrate.load());
    }
    const int prebuffer = std::clamp(m_config.prebufferPercent, 0, 100);
    if (prebuffer > 0) {
        while (Clock::now() < deadline && !m_state.ring.closed() && !m_state.stop) {
            const std::size_t end = filePosition(FilePosition::End);
            const std::size_t want =
                (std::max<std::size_t>(end, 1) * static_cast<std::size_t>(prebuffer) + 99) / 100;
            // Woken when that much has arrived, the ring is full, the input ended or the
            // stream stops.
            const std::size_t fill = m_state.ring.waitForFill(want, deadline);
            if (fill >= want || fill == m_state.ring.capacity()) {
                break;
            }
        }
    }
    logLine("opened %s: %d Hz, %d channels, %d bit/s", m_config.url.c_str(), m_state.rate.load(),
            m_state.channels.load(), m_state.bitrate.load());
    return Error::None;
}

bool Stream::mayHandOff() const {
    return m_opens == 1 && !m_state.ring.error() && !m_state.stop;
}

Error Stream::detectFormat(StreamFormat format, Clock::time_point deadline) {
    const FormatDetection found =
        audio::detectFormat(m_state.ring, format, deadline, m_state.stop, m_config.url);
    if (found.error != Error::None) {
        return found.error;
    }
    if (found.format != format) {
        // Ogg is never asked for: whatever was, the stream plays as what it is.
        m_format = found.format;
        m_state.codec = found.format;
        m_link->setFormat(found.format);
    }
    bool whole = false;
    int declared = 0;
    {
        std::lock_guard lock(m_state.mutex);
        whole = m_state.wholeFile;
        m_state.bitrate = cushion::bitrate(m_head.icyBitrate, found.bitrate);
        declared = m_head.icyBitrate > 0 ? cushion::declared(m_head.icyBitrate) : 0;
    }
    if (!whole) {
        m_state.ring.setCapacity(
            cushion::capacityBytes(std::max(m_state.bitrate.load(), declared)));
        m_startBytes = cushion::startBytes(m_state.bitrate);
    }
    return Error::None;
}

void Stream::assertDispatch() const {
    if (m_config.dispatchRole) {
        VELORA_ASSERT_ROLE(*m_config.dispatchRole);
    }
}

void Stream::setPlaying(bool playing) {
    if (playing) {
        releaseHold();
    }
    m_state.channel.playing = playing;
    m_state.channel.wake.ring();  // the decoder keeps more ahead while playing
    m_state.notifyDue();
}

bool Stream::armDue() {
    assertDispatch();
    std::optional<std::uint64_t> frame;
    {
        std::lock_guard lock(m_state.mutex);
        if (m_state.channel.playing.load()) {
            // A text at frame F is heard once F itself has been played.
            if (const auto next = m_state.titles.nextHeardFrame()) {
                frame = *next + 1;
            }
            if (m_state.decodeDone.load() && !m_endReported) {
                // The end, once the device has played what the ring holds (told once).
                const std::uint64_t end = m_state.channel.ring.written();
                frame = frame ? std::min(*frame, end) : end;
            }
        }
    }
    m_state.channel.dueAt.store(frame.value_or(MixerChannel::kNever), std::memory_order_release);
    return frame && m_state.channel.ring.read() >= *frame;
}

Stream::Due Stream::collectDue() {
    assertDispatch();
    Due due;
    const std::uint64_t played = m_state.channel.ring.read();
    const bool drained = m_state.decodeDone.load() && m_state.channel.ring.fill() == 0;
    std::lock_guard lock(m_state.mutex);
    due.metadata = m_state.titles.heardBy(played);
    const ChannelInfo format = m_state.format();
    if (m_formatSeen.sampleRate != 0 &&
        (format.sampleRate != m_formatSeen.sampleRate || format.channels != m_formatSeen.channels ||
         format.format != m_formatSeen.format)) {
        due.format = format;
    }
    m_formatSeen = format;
    if (!m_endReported && drained && m_state.channel.playing.load()) {
        m_endReported = true;
        due.ended = true;
    }
    return due;
}

std::uint32_t Stream::filePosition(FilePosition which) const {
    switch (which) {
        case FilePosition::Current: {
            // Less the bytes the decoded audio a start may count stands for: the buffered
            // count is then in seconds of audio, whatever part is decoded.
            const std::uint64_t consumed = m_state.ring.consumed();
            return static_cast<std::uint32_t>(consumed -
                                              std::min<std::uint64_t>(consumed, startCredit()));
        }
        case FilePosition::Download:
            return static_cast<std::uint32_t>(m_state.ring.written());
        case FilePosition::End: {
            // Once the input has ended nothing more will arrive: a fill threshold could
            // never be reached (a short file, a dropped connection), so say "no end to
            // wait for" and let the caller play what there is.
            if (m_state.ring.closed()) {
                return kNoFilePosition;
            }
            std::lock_guard lock(m_state.mutex);
            if (m_state.wholeFile) {
                // The start waits for a share of this; a live server that claims a huge
                // length must not hold it longer than a live stream's start would.
                return static_cast<std::uint32_t>(std::min<std::uint64_t>(
                    *m_head.contentLength,
                    cushion::startBytes(cushion::bitrate(0, m_state.bitrate))));
            }
            break;
        }
    }
    // The start size, not the capacity: the buffering wait keeps its meaning and timing
    // while the ring fills on far beyond it.
    return static_cast<std::uint32_t>(m_startBytes.load());
}

double Stream::decodedSeconds() const {
    return static_cast<double>(m_state.channel.ring.fill()) / m_config.outRate;
}

double Stream::secondsUntilNextPiece() const {
    return std::chrono::duration<double>(m_state.nextPieceDue.load() - Clock::now()).count();
}

std::uint64_t Stream::startCredit() const {
    if (m_state.channel.playing.load()) {
        return 0;  // what is buffered while playing is the input's, as it always was
    }
    const double decoded = decodedSeconds();
    if (!cushion::outlastsNextPiece(decoded, secondsUntilNextPiece())) {
        return 0;
    }
    return cushion::bytesFor(decoded, std::max(m_state.bitrate.load(), 1));
}

std::uint32_t Stream::waitForDownload(std::uint32_t known, std::chrono::milliseconds most) const {
    auto deadline = Clock::now() + most;
    const double decoded = decodedSeconds();
    if (!m_state.channel.playing.load() && decoded > 0 &&
        !cushion::outlastsNextPiece(decoded, secondsUntilNextPiece())) {
        // Decoded audio that a start may count once the next piece is near enough: the
        // waiter looks again then, whether or not bytes come.
        const double wait = secondsUntilNextPiece() + cushion::kPieceMargin - decoded;
        deadline = std::min(deadline, Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                         std::chrono::duration<double>(wait)));
    }
    // The stream stopping cancels the ring, which ends the wait as well.
    const std::uint64_t written = m_state.ring.waitForWritten(known, deadline);
    return static_cast<std::uint32_t>(written);
}

void Stream::interruptDownloadWait() {
    m_state.ring.wakeWrittenWaits();
}

std::optional<std::string> Stream::icyTags() const {
    std::lock_guard lock(m_state.mutex);
    return m_icyTags.empty() ? std::nullopt : std::optional(m_icyTags);
}

std::optional<std::string> Stream::metaTag() const {
    std::lock_guard lock(m_state.mutex);
    return m_state.haveLatest ? std::optional(m_state.latest) : std::nullopt;
}

ChannelInfo Stream::info() const {
    std::lock_guard lock(m_state.mutex);
    return m_state.format();
}

std::uint64_t Stream::position() const {
    const std::uint64_t rate = static_cast<std::uint64_t>(m_state.rate.load());
    if (rate == 0) {
        return 0;
    }
    const std::uint64_t decoded = m_state.decodedFrames.load();
    if (m_state.decodeDone.load() && m_state.channel.ring.fill() == 0) {
        return decoded * m_state.bytesPerFrame();
    }
    std::uint64_t frames =
        m_state.channel.ring.read() * rate / static_cast<std::uint64_t>(m_config.outRate);
    if (decoded > 0) {
        frames = std::min(frames, decoded - 1);
    }
    return frames * m_state.bytesPerFrame();
}

std::uint64_t Stream::length() const {
    std::uint64_t total = 0;
    bool whole = false;
    {
        std::lock_guard lock(m_state.mutex);
        whole = m_state.wholeFile;
        total = whole ? *m_head.contentLength : 0;
    }
    const std::uint64_t decoded = m_state.decodedFrames.load();
    if (!whole) {
        // However it was delivered, a stream whose input ended has a length once all of
        // it has been played: exactly its position.
        const bool over = m_state.decodeDone.load() && m_state.channel.ring.fill() == 0;
        return over ? decoded * m_state.bytesPerFrame() : kNoLength;
    }
    if (m_state.decodeDone.load()) {
        return decoded * m_state.bytesPerFrame();
    }
    // Estimate from the bytes decoded so far; always above anything position() can say
    // before the end.
    const std::uint64_t consumed = m_state.ring.consumed();
    const std::uint64_t estimate = consumed > 0 ? decoded * total / consumed : 0;
    return std::max(estimate, decoded + 1) * m_state.bytesPerFrame();
}

bool Stream::pauseShifted() {
    // The owner stops the output once it has faded out; the ring fills and stays full
    // while the link goes on into the store alone.
    if (!m_shift.setPaused(true)) {
        return false;
    }
    ChannelSignals& signals = m_state.channel.signals;
    {
        // A seek's hold, if one is still on, is this pause's now: the decoder must not end it.
        std::lock_guard lock(m_state.mutex);
        m_state.seekHold = false;
        signals.startHold();
    }
    if (!m_state.channel.playing.load()) {
        return true;  // nothing sounding, nothing to fade
    }
    // The fade lasts tens of milliseconds; a device that does not call back (lost,
    // asleep) is not waited for beyond a few of its periods. The callback rings once the
    // fade has played.
    constexpr auto kMostWait = std::chrono::milliseconds(250);
    const auto until = std::chrono::steady_clock::now() + kMostWait;
    for (;;) {
        const std::uint32_t ticket = signals.heldBell.ticket();
        if (signals.held.load() || !signals.heldBell.waitUntil(ticket, until)) {
            break;
        }
    }
    return true;
}

void Stream::releaseHold() {
    // Fades in from the paused frame: the pause's fade-out is heard again under it.
    m_state.channel.signals.endHold();
}

bool Stream::resumeShifted() {
    releaseHold();  // even when the store has gone meanwhile: the channel must sound again
    return m_shift.setPaused(false);
}

bool Stream::seekShifted(std::chrono::microseconds position) {
    ShiftStatus status;
    if (!m_shift.status(status)) {
        return false;
    }
    // What plays now fades out at once and the channel stays silent until the decoder has
    // dropped it (StreamDecoder::applyJoin ends the hold): otherwise a device period that
    // falls before the decoder gets there plays it after the seek. A paused stream is
    // held already and stays so.
    if (!status.paused) {
        std::lock_guard lock(m_state.mutex);
        m_state.seekHold = true;
        m_state.channel.signals.startHold();
    }
    if (m_shift.seek(std::chrono::duration<double>(position).count())) {
        return true;
    }
    std::lock_guard lock(m_state.mutex);
    m_state.endSeekHold();
    return false;
}

bool Stream::shiftStatus(ShiftStatus& status) const {
    return m_shift.status(status);
}

}  // namespace velora::audio
