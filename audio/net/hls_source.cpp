#include "audio/net/hls_source.h"

#include <algorithm>

#include "audio/base/log.h"
#include "audio/base/stream_error.h"
#include "audio/format/format_probe.h"
#include "audio/format/id3_frames.h"
#include "audio/net/hls_playlist.h"
#include "audio/net/playlist_reader.h"

namespace velora::audio {

namespace {

using Clock = std::chrono::steady_clock;

std::exception_ptr formatError(const char* what) {
    return std::make_exception_ptr(StreamError(Error::Format, what));
}

}  // namespace

std::exception_ptr HlsSource::fetch(const std::string& url, std::size_t most, std::string& body) {
    // Two target durations: the link above waits as long before it calls the source
    // stalled, and the cushion holds more than that.
    const auto patience = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(2 * m_targetSeconds));
    const auto started = Clock::now();
    std::exception_ptr error;
    for (int attempt = 0; attempt < kTries || Clock::now() - started < patience; ++attempt) {
        if (attempt > 0 && !m_io.pause(kRetryPause)) {
            return nullptr;
        }
        error = m_io.fetch(url, most, body);
        if (!error) {
            return nullptr;
        }
        logLine("HLS: %s failed (try %d)", url.c_str(), attempt + 1);
    }
    return error;
}

std::exception_ptr HlsSource::play(std::string url, std::string text) {
    if (hls::isMaster(text)) {
        const auto variant = hls::chooseVariant(hls::variants(text, url));
        if (!variant) {
            return formatError("HLS master playlist without variants");
        }
        logLine("HLS: %s chosen (%ld bit/s)", variant->url.c_str(), variant->bandwidth);
        m_bandwidth = variant->bandwidth;
        url = variant->url;
        if (const auto e = fetch(url, playlist::kMaxBytes, text)) {
            return e;
        }
    }
    std::optional<std::uint64_t> next;  // the sequence number of the next segment to play
    for (;;) {
        const auto loaded = Clock::now();
        const auto media = hls::mediaPlaylist(text, url);
        if (!media) {
            return formatError("not an HLS media playlist");
        }
        if (media->encrypted) {
            logLine("HLS: %s has encrypted segments: not played", url.c_str());
            return formatError("encrypted HLS segments");
        }
        m_targetSeconds = media->targetSeconds;
        const auto& segments = media->segments;
        if (!next && !segments.empty()) {
            // Live: the last segment at least three target durations from the end (or the
            // first one listed), so the cushion fills at once and bridges a server's
            // hiccup; a finished list from its start.
            std::size_t start = segments.size() - 1;
            double ahead = segments[start].seconds;
            while (!media->ended && start > 0 && ahead < 3 * media->targetSeconds) {
                ahead += segments[--start].seconds;
            }
            next = segments[media->ended ? 0 : start].sequence;
        }
        bool added = false;
        for (const hls::Segment& segment : segments) {
            if (next && segment.sequence < *next) {
                continue;
            }
            std::string body;
            if (const auto e = fetch(segment.url, kMaxSegmentBytes, body); e || body.empty()) {
                logLine("HLS: segment %s skipped", segment.url.c_str());
            } else if (!playSegment(body, segment.seconds)) {
                return nullptr;  // stopping
            }
            next = segment.sequence + 1;
            added = true;
        }
        if (media->ended) {
            return nullptr;
        }
        // Reload after the target duration; half of it when the playlist had nothing new.
        const auto period = std::chrono::milliseconds(
            static_cast<long>(media->targetSeconds * (added ? 1000 : 500)));
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - loaded);
        if (waited < period && !m_io.pause(period - waited)) {
            return nullptr;
        }
        if (const auto e = fetch(url, playlist::kMaxBytes, text)) {
            return e;
        }
    }
}

bool HlsSource::playSegment(const std::string& body, double seconds) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body.data()),
                                              body.size());
    m_audio.clear();
    m_marks.clear();
    bool aac = false;
    if (TsDemuxer::looksLikeTs(bytes)) {
        TsDemuxer demuxer;
        demuxer.feed(bytes, *this);
        demuxer.flush(*this);
        aac = demuxer.audio() == TsDemuxer::Audio::Aac;
    } else {
        // Packed audio: an ID3 tag (with the segment's time and maybe its title), then
        // ADTS or MPEG frames.
        const std::size_t tag = std::min(id3v2Size(bytes), bytes.size());
        if (tag > 0) {
            onId3(bytes.first(tag));
        }
        onAudio(bytes.subspan(tag));
        aac = parseAdtsHeader(bytes.subspan(tag)).has_value();
    }
    if (m_audio.empty()) {
        return true;
    }
    const StreamFormat codec = aac ? StreamFormat::Aac : StreamFormat::Mpeg;
    if (m_codec && *m_codec != codec) {
        logLine("HLS: the codec switches to %s", aac ? "AAC" : "MPEG audio");
        m_io.format(m_written, codec);
    }
    m_codec = codec;
    if (!m_headSent) {
        long bitrate = m_bandwidth;
        if (bitrate <= 0 && seconds > 0) {
            // Bounded: a duration far too short for its bytes would not fit a long.
            bitrate =
                static_cast<long>(std::min(static_cast<double>(m_audio.size()) * 8 / seconds, 1e9));
        }
        ResponseHead head;
        head.status = 200;
        head.icyBitrate = static_cast<int>(bitrate / 1000);
        head.burstSeconds = m_targetSeconds;
        head.lines = {"HTTP/1.1 200 OK",
                      std::string("Content-Type: ") + (aac ? "audio/aac" : "audio/mpeg"),
                      "icy-br:" + std::to_string(head.icyBitrate)};
        m_io.head(head);
        m_headSent = true;
    }
    for (const Mark& mark : m_marks) {
        m_io.metadata(mark.offset, mark.text);
    }
    m_written += m_audio.size();
    return m_io.write(m_audio);
}

void HlsSource::onAudio(std::span<const std::uint8_t> bytes) {
    m_audio.insert(m_audio.end(), bytes.begin(), bytes.end());
}

void HlsSource::onId3(std::span<const std::uint8_t> tag) {
    if (auto text = id3TitleText(tag)) {
        m_marks.push_back(Mark{m_written + m_audio.size(), std::move(*text)});
    }
}

}  // namespace velora::audio
