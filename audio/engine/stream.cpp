#include "audio/engine/stream.h"

#include <algorithm>
#include <cstdlib>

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
// Length of the output's fades (rebuffering, joins).
constexpr std::size_t kFadeMilliseconds = 8;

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
      m_ring(cushion::startBytes(cushion::kDefaultBitrate)),
      m_channel(static_cast<std::size_t>(m_config.outRate) * 2,
                static_cast<std::size_t>(m_config.outRate) * kFadeMilliseconds / 1000),
      m_startBytes(cushion::startBytes(cushion::kDefaultBitrate)) {}

Stream::~Stream() {
    requestStop();
    join();
}

void Stream::requestStop() {
    {
        // Under the lock: a thread between its check of m_stop and its wait cannot miss it.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_ring.cancel();
    if (m_link) {
        m_link->stop();
    }
    m_changed.notify_all();
}

void Stream::join() {
    if (m_link) {
        m_link->join();
    }
    if (m_decoderThread.joinable()) {
        m_decoderThread.join();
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
    m_ring.setCapacity(
        whole ? static_cast<std::size_t>(std::min(*head.contentLength, kMaxWholeFileRing))
              : cushion::capacityBytes(bitrate));
    m_startBytes = cushion::startBytes(bitrate);
    {
        std::lock_guard lock(m_mutex);
        m_head = head;
        m_icyTags = std::move(tags);
        m_wholeFile = whole;
        m_haveHead = true;
    }
    m_changed.notify_all();
}

void Stream::onMetadata(std::uint64_t audioOffset, std::string_view text) {
    VELORA_ASSERT_ROLE(m_link->threadRole());
    std::lock_guard lock(m_mutex);
    m_latestMeta.assign(text);
    m_haveMeta = true;
    m_titles.arrived(audioOffset, text);
}

void Stream::onDecodedTitle(std::string_view text) {
    VELORA_ASSERT_ROLE(m_decoderRole);
    std::lock_guard lock(m_mutex);
    m_latestMeta.assign(text);
    m_haveMeta = true;
    m_titles.arrived(m_ring.consumed(), text);
}

void Stream::onMeasuredRate(int bitrate) {
    VELORA_ASSERT_ROLE(m_decoderRole);
    if (bitrate <= 0) {
        return;
    }
    const long long before = m_bitrate.load();
    if (std::llabs(bitrate - before) * 10 > before) {
        logLine("%s: measured %d bit/s (was taken as %lld)", m_config.url.c_str(), bitrate, before);
    }
    m_bitrate = bitrate;
    m_link->setRate(bitrate);
}

void Stream::onJoin(std::uint64_t offset) {
    VELORA_ASSERT_ROLE(m_link->threadRole());
    std::lock_guard lock(m_mutex);
    m_joins.push_back(Join{offset, std::nullopt});
}

void Stream::onFormatChange(std::uint64_t offset, StreamFormat format) {
    VELORA_ASSERT_ROLE(m_link->threadRole());
    std::lock_guard lock(m_mutex);
    m_joins.push_back(Join{offset, format});
}

bool Stream::cushionSpent() const {
    // Starved, and the decoder waits for more than the ring holds: nothing left to play.
    return m_channel.signals.starved.load() && m_ring.fill() < decodeChunk();
}

std::size_t Stream::decodeChunk() const {
    // About 1/8 s of input: small enough to stop at metadata boundaries promptly (and, at
    // the smallest bit rates, to start promptly), large enough that a trickling server
    // does not multiply decoder calls.
    return std::clamp<std::size_t>(static_cast<std::size_t>(m_bitrate.load() / 64), 128, 8192);
}

Error Stream::open(StreamFormat format, const DownloadCallback& onDownload) {
    // The creating thread: never one of the stream's own.
    VELORA_ASSERT_NOT_ROLE(m_decoderRole);
    const auto deadline = Clock::now() + kOpenTimeout;
    m_format = format;
    m_codec = format;
    if (++m_opens == 1) {
        m_link = std::make_unique<StreamLink>(
            StreamLink::Options{m_config.url, m_config.userAgent, m_config.extraCaFile, format},
            m_ring, static_cast<StreamLink::Listener&>(*this));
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
            std::lock_guard lock(m_mutex);
            return m_haveHead || m_ring.closed() || m_stop;
        };
        while (!headOrEnd() && Clock::now() < deadline) {
            m_ring.waitForFill(1, deadline);
        }
        std::unique_lock lock(m_mutex);
        if (!m_haveHead) {
            lock.unlock();
            const Error e = errorCodeOf(m_ring.error());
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
        return e == Error::Format && !m_ring.error() ? e : fail(e);
    }
    std::unique_ptr<Decoder> decoder = makeDecoder(m_format);
    if (!decoder) {
        return fail(Error::Internal);
    }
    m_decoding = std::make_unique<StreamDecoder>(*this, std::move(decoder));
    m_decoderThread = std::thread([this] { m_decoding->run(); });
    {
        // Until the first decoded audio is there to play (not only its format known), so
        // the start's wait counts it at once.
        std::unique_lock lock(m_mutex);
        m_changed.wait_until(lock, deadline, [&] {
            return (m_rate.load() > 0 && m_channel.ring.fill() > 0) || m_decodeDone.load() ||
                   m_stop.load();
        });
    }
    if (m_rate.load() == 0) {
        const Error e = errorCodeOf(m_ring.error());
        return fail(e == Error::None ? Error::Format : e);
    }
    bool live = false;
    {
        std::lock_guard lock(m_mutex);
        // A body without a length is live when the server says it broadcasts (icy-*
        // headers); anything else ends when its connection does (an advert sent chunked).
        live = !m_wholeFile && !m_icyTags.empty();
    }
    if (live) {
        m_link->keepAlive(m_bitrate);
    }
    const int prebuffer = std::clamp(m_config.prebufferPercent, 0, 100);
    if (prebuffer > 0) {
        while (Clock::now() < deadline && !m_ring.closed() && !m_stop) {
            const std::size_t end = filePosition(FilePosition::End);
            const std::size_t want =
                (std::max<std::size_t>(end, 1) * static_cast<std::size_t>(prebuffer) + 99) / 100;
            // Woken when that much has arrived, the ring is full, the input ended or the
            // stream stops.
            const std::size_t fill = m_ring.waitForFill(want, deadline);
            if (fill >= want || fill == m_ring.capacity()) {
                break;
            }
        }
    }
    logLine("opened %s: %d Hz, %d channels, %d bit/s", m_config.url.c_str(), m_rate.load(),
            m_channels.load(), m_bitrate.load());
    return Error::None;
}

bool Stream::mayHandOff() const {
    return m_opens == 1 && !m_ring.error() && !m_stop;
}

Error Stream::detectFormat(StreamFormat format, Clock::time_point deadline) {
    const FormatDetection found =
        audio::detectFormat(m_ring, format, deadline, m_stop, m_config.url);
    if (found.error != Error::None) {
        return found.error;
    }
    if (found.format != format) {
        // Ogg is never asked for: whatever was, the stream plays as what it is.
        m_format = found.format;
        m_codec = found.format;
        m_link->setFormat(found.format);
    }
    bool whole = false;
    int declared = 0;
    {
        std::lock_guard lock(m_mutex);
        whole = m_wholeFile;
        m_bitrate = cushion::bitrate(m_head.icyBitrate, found.bitrate);
        declared = m_head.icyBitrate > 0 ? cushion::declared(m_head.icyBitrate) : 0;
    }
    if (!whole) {
        m_ring.setCapacity(cushion::capacityBytes(std::max(m_bitrate.load(), declared)));
        m_startBytes = cushion::startBytes(m_bitrate);
    }
    return Error::None;
}

double Stream::cushionSeconds() const {
    return static_cast<double>(m_ring.fill()) * 8.0 / std::max(m_bitrate.load(), 1) +
           static_cast<double>(m_channel.ring.fill()) / m_config.outRate;
}

void Stream::setPlaying(bool playing) {
    {
        std::lock_guard lock(m_mutex);
        m_channel.playing = playing;
    }
    m_changed.notify_all();
    notifyDue();
}

void Stream::notifyDue() const {
    if (m_config.onDue) {
        m_config.onDue();
    }
}

std::chrono::milliseconds Stream::timeUntilDue(std::chrono::milliseconds longest) const {
    const std::uint64_t played = m_channel.ring.read();
    std::lock_guard lock(m_mutex);
    if (!m_channel.playing.load()) {
        return longest;
    }
    std::optional<std::uint64_t> next = m_titles.nextHeardFrame();
    if (m_decodeDone.load()) {
        // The end is due once the device has played what the ring holds.
        next = std::min(next.value_or(m_channel.ring.written()), m_channel.ring.written());
    }
    if (!next) {
        return longest;
    }
    const std::uint64_t at = *next + 1;
    const std::uint64_t frames = at > played ? at - played : 0;
    const auto ms =
        std::chrono::milliseconds(frames * 1000 / static_cast<std::uint64_t>(m_config.outRate));
    return std::min(ms, longest);
}

Stream::Due Stream::collectDue() {
    Due due;
    const std::uint64_t played = m_channel.ring.read();
    const bool drained = m_decodeDone.load() && m_channel.ring.fill() == 0;
    std::lock_guard lock(m_mutex);
    due.metadata = m_titles.heardBy(played);
    const ChannelInfo format{m_rate.load(), m_channels.load(), m_codec.load()};
    if (m_formatSeen.sampleRate != 0 &&
        (format.sampleRate != m_formatSeen.sampleRate || format.channels != m_formatSeen.channels ||
         format.format != m_formatSeen.format)) {
        due.format = format;
    }
    m_formatSeen = format;
    if (!m_endReported && drained && m_channel.playing.load()) {
        m_endReported = true;
        due.ended = true;
    }
    return due;
}

std::uint64_t Stream::bytesPerFrame() const {
    return static_cast<std::uint64_t>(m_channels.load()) * 2;
}

std::uint32_t Stream::filePosition(FilePosition which) const {
    switch (which) {
        case FilePosition::Current: {
            // Where the audio heard next lies in the input: decoded audio not yet played
            // counts as buffered, as the bytes it came from. A container that delivers
            // seconds in one piece (an Ogg page) is decoded whole as it arrives, and a
            // start that counted only undecoded bytes would wait for the next piece.
            const std::uint64_t consumed = m_ring.consumed();
            const auto decoded =
                cushion::bytesFor(static_cast<double>(m_channel.ring.fill()) / m_config.outRate,
                                  std::max(m_bitrate.load(), 1));
            return static_cast<std::uint32_t>(consumed -
                                              std::min<std::uint64_t>(consumed, decoded));
        }
        case FilePosition::Download:
            return static_cast<std::uint32_t>(m_ring.written());
        case FilePosition::End: {
            // Once the input has ended nothing more will arrive: a fill threshold could
            // never be reached (a short file, a dropped connection), so say "no end to
            // wait for" and let the caller play what there is.
            if (m_ring.closed()) {
                return kNoFilePosition;
            }
            std::lock_guard lock(m_mutex);
            if (m_wholeFile) {
                // The start waits for a share of this; a live server that claims a huge
                // length must not hold it longer than a live stream's start would.
                return static_cast<std::uint32_t>(std::min<std::uint64_t>(
                    *m_head.contentLength, cushion::startBytes(cushion::bitrate(0, m_bitrate))));
            }
            break;
        }
    }
    // The start size, not the capacity: the buffering wait keeps its meaning and timing
    // while the ring fills on far beyond it.
    return static_cast<std::uint32_t>(m_startBytes.load());
}

std::uint32_t Stream::waitForDownload(std::uint32_t known, std::chrono::milliseconds most) const {
    // The stream stopping cancels the ring, which ends the wait as well.
    const std::uint64_t written = m_ring.waitForWritten(known, Clock::now() + most);
    return static_cast<std::uint32_t>(written);
}

std::optional<std::string> Stream::icyTags() const {
    std::lock_guard lock(m_mutex);
    return m_icyTags.empty() ? std::nullopt : std::optional(m_icyTags);
}

std::optional<std::string> Stream::metaTag() const {
    std::lock_guard lock(m_mutex);
    return m_haveMeta ? std::optional(m_latestMeta) : std::nullopt;
}

ChannelInfo Stream::info() const {
    std::lock_guard lock(m_mutex);
    return ChannelInfo{m_rate.load(), m_channels.load(), m_codec.load()};
}

std::uint64_t Stream::position() const {
    const std::uint64_t rate = static_cast<std::uint64_t>(m_rate.load());
    if (rate == 0) {
        return 0;
    }
    const std::uint64_t decoded = m_decodedFrames.load();
    if (m_decodeDone.load() && m_channel.ring.fill() == 0) {
        return decoded * bytesPerFrame();
    }
    std::uint64_t frames =
        m_channel.ring.read() * rate / static_cast<std::uint64_t>(m_config.outRate);
    if (decoded > 0) {
        frames = std::min(frames, decoded - 1);
    }
    return frames * bytesPerFrame();
}

std::uint64_t Stream::length() const {
    std::uint64_t total = 0;
    bool whole = false;
    {
        std::lock_guard lock(m_mutex);
        whole = m_wholeFile;
        total = whole ? *m_head.contentLength : 0;
    }
    const std::uint64_t decoded = m_decodedFrames.load();
    if (!whole) {
        // However it was delivered, a stream whose input ended has a length once all of
        // it has been played: exactly its position.
        const bool over = m_decodeDone.load() && m_channel.ring.fill() == 0;
        return over ? decoded * bytesPerFrame() : kNoLength;
    }
    if (m_decodeDone.load()) {
        return decoded * bytesPerFrame();
    }
    // Estimate from the bytes decoded so far; always above anything position() can say
    // before the end.
    const std::uint64_t consumed = m_ring.consumed();
    const std::uint64_t estimate = consumed > 0 ? decoded * total / consumed : 0;
    return std::max(estimate, decoded + 1) * bytesPerFrame();
}

}  // namespace velora::audio
