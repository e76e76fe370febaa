/*
 * Plays an HLS stream as one continuous body written to m_io. play() leases the session's shared
 * state and either starts from the first playlist or resumes where the state stands. It then
 * loops: load the media playlist, play each segment from the next sequence number on, and time the
 * next reload. Each segment goes through fetchBody (retried, paced by retryPause), unpack
 * (decryption, then fMP4, TS or packed audio into m_audio and m_marks) and write (the head once,
 * codec switches, metadata, audio, the kept tail). A stop sets m_stopping, and every step returns
 * at once, leaving the state to the next lease.
 */
#include "audio/net/hls_source.h"

#include <algorithm>
#include <cmath>

#include "audio/base/log.h"
#include "audio/base/stream_error.h"
#include "audio/format/format_probe.h"
#include "audio/format/id3_frames.h"
#include "audio/format/mp4_boxes.h"
#include "audio/net/hls_crypto.h"

namespace velora::audio {

namespace {

using Clock = HlsSession::Clock;
using namespace std::chrono_literals;

// The longest pause between tries is the target duration, but never less than this.
constexpr auto kLeastRetryCap = 2s;
// Frames that must agree before the codec of a segment's audio is taken from them.
constexpr int kCodecFrames = 2;

std::exception_ptr formatError(const char* what) {
    return std::make_exception_ptr(StreamError(Error::Format, what));
}

Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// The pause before try `failures` + 1 of a request that failed `failures` times in a row:
// kFirstRetry, doubling, never less than half the target duration (the playlist's own
// rate) and never more than the target itself (or kLeastRetryCap), so a server
// that is back is found within one target duration.
Clock::duration retryPause(int failures, double targetSeconds) {
    // The shift is capped at 6, so the pause grows at most 64-fold. With a 6 s target the result
    // stays within 3 to 6 s; with no target read yet (0), it stays within 0 to kLeastRetryCap.
    const auto doubled = HlsSource::kFirstRetry * (1L << std::clamp(failures - 1, 0, 6));
    return std::clamp<Clock::duration>(
        doubled, seconds(targetSeconds / 2),
        std::max<Clock::duration>(seconds(targetSeconds), kLeastRetryCap));
}

// What the frames are, whatever the container claimed (`said`).
StreamFormat codecOf(std::span<const std::uint8_t> audio, StreamFormat said) {
    // AAC is probed before MPEG audio; when neither matches, the container's claim stands.
    for (const StreamFormat f : {StreamFormat::Aac, StreamFormat::Mpeg}) {
        if (probeFormat(f, audio, true, 16 * 1024, kCodecFrames).verdict ==
            ProbeResult::Verdict::Match) {
            return f;
        }
    }
    return said;
}

}  // namespace

std::exception_ptr HlsSource::play(const std::string& url, const hls::PlaylistParser* first) {
    // Blocks while another source holds the state; the result is empty only when m_io.stopping
    // reports a stop.
    std::optional<HlsSession::Lease> lease = m_session.lease(m_io.stopping);
    if (!lease) {
        return nullptr;  // stopping
    }
    State& s = **lease;
    m_io.leased();
    // A stream whose last segment another source already played ends here as well, with no request
    // to the server.
    if (s.finished) {
        m_io.finished();
        return nullptr;
    }
    std::optional<hls::MediaPlaylist> media;
    // A first connection has no media playlist yet and needs the text already fetched. A resuming
    // connection goes on with the state's address and sequence number.
    if (s.mediaUrl.empty()) {
        if (!first) {
            return formatError("no HLS playlist");
        }
        if (const auto e = begin(s, url, *first, media)) {
            return e;
        }
    } else {
        logLine("HLS: going on with %s at segment %llu", s.mediaUrl.c_str(),
                static_cast<unsigned long long>(s.next.value_or(0)));
    }
    for (;;) {
        // After a master playlist, begin() leaves media empty, so the first pass loads the chosen
        // variant here.
        if (!media) {
            if (const auto e = load(s, media); e || m_stopping) {
                return m_stopping ? nullptr : e;
            }
        }
        m_targetSeconds = s.targetSeconds;
        bool added = false;
        if (!playSegments(s, *media, added)) {
            return nullptr;  // stopping
        }
        if (media->ended) {
            logLine("HLS: %s has ended", s.mediaUrl.c_str());
            // Recorded both in the lease's state and in the session flag, so a later lease or a
            // finished() check ends without making a request.
            s.finished = true;
            m_session.setFinished();
            m_io.finished();
            return nullptr;
        }
        // Reloaded after the target duration; half of it when the playlist had nothing new.
        const auto reload = m_loadedAt + seconds(s.targetSeconds * (added ? 1.0 : 0.5));
        // Example: with a 6 s target, new segments put the next request 6 s after the last load,
        // and nothing new puts it 3 s after. The max never brings an already later time forward.
        s.nextPlaylistAt = std::max(s.nextPlaylistAt.value_or(reload), reload);
        media.reset();
    }
}

std::exception_ptr HlsSource::begin(State& s, const std::string& url,
                                    const hls::PlaylistParser& first,
                                    std::optional<hls::MediaPlaylist>& media) {
    if (first.isMaster()) {
        // The ranked order is also the fallback order that load() walks through.
        s.variants = hls::rankVariants(first.variants());
        if (s.variants.empty()) {
            return formatError("HLS master playlist without variants");
        }
        s.variant = 0;
        s.mediaUrl = s.variants.front().url;
        m_bandwidth = s.variants.front().bandwidth;
        logLine("HLS: %s chosen (%ld bit/s) of %zu variants", s.mediaUrl.c_str(), m_bandwidth,
                s.variants.size());
        // From here a reconnect goes on with the variants, at their pace: asking the
        // master again would not be paced by anything.
        m_session.setResumable();
        return nullptr;
    }
    // A media playlist given as the first text is played at once, without fetching it again; its
    // next request waits half the target.
    media = first.media();
    if (!media) {
        return formatError("not an HLS media playlist");
    }
    s.mediaUrl = url;
    s.targetSeconds = media->targetSeconds;
    m_loadedAt = Clock::now();
    s.nextPlaylistAt = m_loadedAt + seconds(s.targetSeconds / 2);
    m_session.setResumable();
    return nullptr;
}

std::exception_ptr HlsSource::load(State& s, std::optional<hls::MediaPlaylist>& media) {
    std::exception_ptr error;
    // There is at least one pass, for a stream without a master. With several variants, each
    // given-up pass moves to the next variant, wrapping round.
    const std::size_t variants = std::max<std::size_t>(1, s.variants.size());
    for (std::size_t v = 0; v < variants; ++v) {
        const auto started = Clock::now();
        for (int attempt = 1;; ++attempt) {
            error = loadOnce(s, media);
            if (!error || m_stopping) {
                return error;
            }
            logLine("HLS: %s failed (try %d)", s.mediaUrl.c_str(), attempt);
            // A playlist is given up only after kTries tries and two target durations. The tries
            // are spaced by the retry time that loadOnce stores in nextPlaylistAt.
            if (attempt >= kTries && Clock::now() - started >= seconds(2 * s.targetSeconds)) {
                break;
            }
        }
        if (s.variants.size() > 1) {
            s.variant = (s.variant + 1) % s.variants.size();
            s.mediaUrl = s.variants[s.variant].url;
            m_bandwidth = s.variants[s.variant].bandwidth;
            s.playlistFailures = 0;  // another address: its first request need not wait
            s.nextPlaylistAt.reset();
            logLine("HLS: falling back to %s (%ld bit/s)", s.mediaUrl.c_str(), m_bandwidth);
        }
    }
    return error;
}

std::exception_ptr HlsSource::loadOnce(State& s, std::optional<hls::MediaPlaylist>& media) {
    // Waits out the pacing set by the last load or failure. A stop during the wait returns nullptr
    // with m_stopping set.
    if (s.nextPlaylistAt && !waitUntil(*s.nextPlaylistAt)) {
        return nullptr;
    }
    // Taken before the request, so the pacing below counts from when the playlist was asked for,
    // not from when the fetch finished.
    const auto asked = Clock::now();
    hls::PlaylistParser parser(s.mediaUrl);
    std::exception_ptr error =
        m_io.fetch(s.mediaUrl, hls::kMaxPlaylistBytes, [&](std::span<const std::uint8_t> bytes) {
            // Parsed as the bytes arrive, so the fetch limit, not the length of the text, bounds
            // memory.
            parser.feed({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        });
    if (m_io.stopping()) {
        m_stopping = true;
        return nullptr;
    }
    parser.finish();
    if (!error) {
        media = parser.media();
        if (!media) {
            error = formatError(parser.isMaster() ? "an HLS master names another master"
                                                  : "not an HLS media playlist");
        }
    }
    if (error) {
        ++s.playlistFailures;
        // Each failure pushes the next request further out with a longer pause; a success below
        // resets the count.
        s.nextPlaylistAt = asked + retryPause(s.playlistFailures, s.targetSeconds);
        return error;
    }
    s.playlistFailures = 0;
    s.targetSeconds = media->targetSeconds;
    s.nextPlaylistAt = asked + seconds(s.targetSeconds / 2);
    m_loadedAt = asked;
    if (!s.variants.empty()) {
        m_bandwidth = s.variants[s.variant].bandwidth;
    }
    m_session.setResumable();
    return nullptr;
}

bool HlsSource::playSegments(State& s, const hls::MediaPlaylist& media, bool& added) {
    const auto& segments = media.segments;
    if (segments.empty()) {
        return true;
    }
    if (s.next) {
        // Far behind where the stream stood: the encoder started its numbering again.
        const std::uint64_t end = segments.back().sequence + 1;
        // Example: next is 5000 and a list of 10 segments ends at 120, so end is 121, which is
        // 4879 behind and more than 13: the numbering has restarted. A gap within size + 3 is
        // taken as a server that is briefly behind, and the code just waits.
        if (hls::isBefore(end, *s.next) && *s.next - end > segments.size() + 3) {
            logLine("HLS: the media sequence went back from %llu to %llu: starting afresh",
                    static_cast<unsigned long long>(*s.next), static_cast<unsigned long long>(end));
            s.next.reset();
        }
    }
    if (!s.next) {
        // Live: the last segment at least three target durations from the end (or the
        // first one listed), so the cushion fills at once and bridges a server's hiccup;
        // an ended list from its start.
        // A duration that is no real one (0, a millionth, far beyond the target) counts as
        // the target, so a lying list starts neither hours back nor at its very end.
        const auto counted = [&](const hls::Segment& segment) {
            const double t = media.targetSeconds;
            return segment.seconds >= t / 10 && segment.seconds <= 2 * t ? segment.seconds : t;
        };
        // Example: with a 6 s target and 6 s segments, the running total goes 6, then 12, then 18,
        // so playback starts three segments from the end.
        std::size_t start = segments.size() - 1;
        double ahead = counted(segments[start]);
        while (!media.ended && start > 0 && ahead < 3 * media.targetSeconds) {
            ahead += counted(segments[--start]);
        }
        s.next = segments[media.ended ? 0 : start].sequence;
    }
    for (const hls::Segment& segment : segments) {
        // Skips segments already played. The comparison is serial, so a number that wrapped past
        // 2^64 still counts as later.
        if (hls::isBefore(segment.sequence, *s.next)) {
            continue;
        }
        std::vector<std::uint8_t> body;
        if (s.held && s.held->sequence == segment.sequence) {
            body = std::move(s.held->body);
            s.held.reset();
            logLine("HLS: segment %s as fetched before the reconnect", segment.url.c_str());
        } else if (segment.partial || segment.key.method == hls::Key::Method::Unsupported) {
            logLine("HLS: segment %s skipped: %s", segment.url.c_str(),
                    segment.partial ? "a part of a file" : "an encryption we do not read");
        } else if (const auto e = fetchBody(s, segment.url, kMaxSegmentBytes, body);
                   e || body.empty() || m_stopping) {
            if (m_stopping) {
                return false;  // the fetch may have been cut short: the next source asks
            }
            logLine("HLS: segment %s skipped", segment.url.c_str());
            body.clear();
        }
        if (!body.empty()) {
            // Kept until written: a stop from here on leaves it to the next source.
            s.held = State::Held{segment.sequence, body};
            StreamFormat codec = StreamFormat::Aac;
            double duration = segment.seconds;
            const bool unpacked = unpack(s, segment, std::move(body), codec, duration);
            // A segment that fails to unpack is dropped: held is cleared and next advances. Only a
            // failed write or a stop returns with the copy still held.
            if (m_stopping || (unpacked && !write(s, codec, duration))) {
                return false;
            }
            s.held.reset();
        }
        s.next = segment.sequence + 1;
        // Set for skipped segments too, so anything new in the list makes the next reload wait the
        // full target.
        added = true;
    }
    return true;
}

std::exception_ptr HlsSource::fetchBody(State& s, const std::string& url, std::size_t most,
                                        std::vector<std::uint8_t>& body) {
    const auto started = Clock::now();
    std::exception_ptr error;
    for (int attempt = 1;; ++attempt) {
        // Cleared on each try, so bytes from an earlier attempt that was cut off are not kept.
        body.clear();
        error = m_io.fetch(url, most, [&](std::span<const std::uint8_t> bytes) {
            body.insert(body.end(), bytes.begin(), bytes.end());
        });
        m_stopping = m_stopping || m_io.stopping();
        if (!error || m_stopping) {
            return m_stopping ? nullptr : error;
        }
        logLine("HLS: %s failed (try %d)", url.c_str(), attempt);
        // Uses the same give-up rule as the playlist, kTries tries and two target durations; until
        // then, each failure waits retryPause(attempt).
        if (attempt >= kTries && Clock::now() - started >= seconds(2 * s.targetSeconds)) {
            return error;
        }
        if (!waitUntil(Clock::now() + retryPause(attempt, s.targetSeconds))) {
            return nullptr;
        }
    }
}

bool HlsSource::unpack(State& s, const hls::Segment& segment, std::vector<std::uint8_t> body,
                       StreamFormat& codec, double& duration) {
    if (segment.key.method == hls::Key::Method::Aes128) {
        // Keys are cached by URL across segments and reconnects. A key is fetched with room for 64
        // bytes and is used only if exactly 16 came.
        auto key = s.keys.find(segment.key.url);
        if (key == s.keys.end()) {
            std::vector<std::uint8_t> fetched;
            if (fetchBody(s, segment.key.url, 64, fetched) || fetched.size() != 16) {
                logLine("HLS: no key from %s", segment.key.url.c_str());
                return false;
            }
            // A full cache is emptied at once rather than trimmed, so keys still in use are
            // fetched again.
            if (s.keys.size() >= HlsSession::kMaxKeys) {
                s.keys.clear();
            }
            hls::Block k{};
            std::copy(fetched.begin(), fetched.end(), k.begin());
            key = s.keys.emplace(segment.key.url, k).first;
        }
        auto plain = hls::decryptAes128(
            key->second, segment.key.iv.value_or(hls::sequenceIv(segment.sequence)), body);
        if (!plain) {
            logLine("HLS: segment %s cannot be decrypted", segment.url.c_str());
            return false;
        }
        body = std::move(*plain);
    }
    // Filled afresh for this segment by the paths below.
    m_audio.clear();
    m_marks.clear();
    if (!segment.initUrl.empty()) {
        if (s.initUrl != segment.initUrl) {
            std::vector<std::uint8_t> init;
            if (fetchBody(s, segment.initUrl, kMaxInitBytes, init)) {
                return false;  // tried again for the next segment
            }
            // Recorded even when the section holds no playable track, so a bad init section is not
            // fetched again for every segment; such segments return false below.
            s.initUrl = segment.initUrl;
            s.init = mp4::readInit(init);
            if (!s.init) {
                logLine("HLS: %s has no sound track we play", segment.initUrl.c_str());
            }
        }
        if (!s.init) {
            return false;
        }
        mp4::Audio audio = mp4::readSegment(*s.init, body);
        m_audio = std::move(audio.bytes);
        codec = s.init->codec == mp4::Track::Codec::Aac ? StreamFormat::Aac : StreamFormat::Mpeg;
        if (audio.seconds > 0) {
            duration = audio.seconds;
        }
        return !m_audio.empty();
    }
    StreamFormat said = StreamFormat::Mpeg;
    if (TsDemuxer::looksLikeTs(body)) {
        TsDemuxer demuxer;
        demuxer.feed(body, *this);
        demuxer.flush(*this);
        said = demuxer.audio() == TsDemuxer::Audio::Aac ? StreamFormat::Aac : StreamFormat::Mpeg;
    } else if (mp4::looksLikeBoxes(body)) {
        logLine("HLS: segment %s is fMP4 without an init section", segment.url.c_str());
        return false;
    } else {
        // Packed audio: an ID3 tag (with the segment's time and maybe its title), then
        // ADTS or MPEG frames.
        const std::span<const std::uint8_t> bytes(body);
        // A tag size larger than the segment is cut down to it, so first() and subspan() stay in
        // range.
        const std::size_t tag = std::min(id3v2Size(bytes), bytes.size());
        if (tag > 0) {
            onId3(bytes.first(tag));
        }
        onAudio(bytes.subspan(tag));
        // This is the container's claim: an ADTS header at the start of the audio means AAC, and
        // anything else means MPEG audio. codecOf below may overrule either.
        said = parseAdtsHeader(bytes.subspan(tag)) ? StreamFormat::Aac : StreamFormat::Mpeg;
    }
    codec = codecOf(m_audio, said);
    return !m_audio.empty();
}

bool HlsSource::write(State& s, StreamFormat codec, double duration) {
    if (m_codec && *m_codec != codec) {
        logLine("HLS: the codec switches to %s", codec == StreamFormat::Aac ? "AAC" : "MPEG audio");
        // Reported at m_written, the body offset where the new codec's bytes begin.
        m_io.format(m_written, codec);
    }
    m_codec = codec;
    if (!m_headSent) {
        // A segment's bytes over its duration, unless the duration is no real one; else
        // the variant's declared bandwidth. Either only seeds the cushion's first guess.
        long bitrate =
            duration >= 0.5
                ? hls::boundedBitrate(static_cast<double>(m_audio.size()) * 8.0 / duration)
                : 0;
        // Example: 240,000 bytes over 10 s give 192,000 bit/s and icy-br 192. A duration under 0.5
        // s, or an estimate of 0, falls back to the variant's bandwidth.
        if (bitrate == 0) {
            bitrate = hls::boundedBitrate(static_cast<double>(m_bandwidth));
        }
        const bool aac = codec == StreamFormat::Aac;
        ResponseHead head;
        head.status = 200;
        head.icyBitrate = static_cast<int>(bitrate / 1000);
        head.burstSeconds = m_targetSeconds;
        head.lines = {"HTTP/1.1 200 OK",
                      std::string("Content-Type: ") + (aac ? "audio/aac" : "audio/mpeg"),
                      "icy-br:" + std::to_string(head.icyBitrate)};
        m_io.head(head);
        m_headSent = true;
        if (!s.tail.empty() && s.tailCodec == codec) {
            // Resuming: the stream's last bytes again, where the link finds the splice.
            if (!m_io.write(s.tail)) {
                m_stopping = true;
                return false;
            }
            // This segment's marks were placed before the tail was counted, so they shift by the
            // tail's length.
            for (Mark& mark : m_marks) {
                mark.offset += s.tail.size();
            }
            m_written += s.tail.size();
        }
    }
    for (const Mark& mark : m_marks) {
        m_io.metadata(mark.offset, mark.text);
    }
    m_written += m_audio.size();
    if (!m_io.write(m_audio)) {
        m_stopping = true;
        return false;
    }
    // The tail only ever holds one codec's bytes, and only the last kTailBytes of them.
    if (s.tailCodec != codec) {
        s.tail.clear();
    }
    s.tailCodec = codec;
    s.tail.insert(s.tail.end(), m_audio.begin(), m_audio.end());
    if (s.tail.size() > HlsSession::kTailBytes) {
        s.tail.erase(s.tail.begin(),
                     s.tail.end() - static_cast<std::ptrdiff_t>(HlsSession::kTailBytes));
    }
    return true;
}

bool HlsSource::waitUntil(Clock::time_point t) {
    const auto now = Clock::now();
    // Rounded up to whole milliseconds so the pause never ends before t; a false result from the
    // pause means a stop.
    if (now < t && !m_io.pause(std::chrono::ceil<std::chrono::milliseconds>(t - now))) {
        m_stopping = true;
        return false;
    }
    return true;
}

void HlsSource::onAudio(std::span<const std::uint8_t> bytes) {
    m_audio.insert(m_audio.end(), bytes.begin(), bytes.end());
}

void HlsSource::onId3(std::span<const std::uint8_t> tag) {
    if (auto text = id3TitleText(tag)) {
        // The mark's offset is where the audio gathered after this tag will begin: the bytes
        // written so far plus this segment's audio before the tag.
        m_marks.push_back(Mark{m_written + m_audio.size(), std::move(*text)});
    }
}

}  // namespace velora::audio
