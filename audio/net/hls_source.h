#pragma once

// An HLS live stream played as one stream: the master playlist's variant chosen
// (hls_playlist.h), the media playlist reloaded as the protocol says (after its target
// duration, half of it when nothing was new), its segments fetched in order from the
// last one that starts three target durations before the playlist's end (the closest to
// the live edge the protocol lets a start be; all of that fills the cushion at once),
// demuxed (MPEG-TS through TsDemuxer, or packed ADTS/MP3 after their ID3 tag) and
// written as one elementary stream. The timed ID3 metadata's titles become metadata
// marks at the audio offset where they appear; a segment in another codec than the one
// before it (a switch at a discontinuity) is announced at its offset, so the decoder
// starts afresh in that codec there.
// A playlist or segment that fails is tried again, kRetryPause apart, for two target
// durations (as long as the link above waits before it calls the source stalled) and at
// least kTries times: a short outage loses nothing. A segment that keeps failing is
// skipped; a playlist that keeps failing ends the stream with its error (the link above
// then reconnects while the cushion plays). Encrypted segments are refused.
//
// The head passed on before the first audio byte is made up: status 200, the audio's
// content type, and icy-br (the variant's bandwidth, or what the first segment measured),
// so the stream counts as live; its burstSeconds (the target duration) tells the link
// that quiet between segments is no stall.
//
// Threads: play() runs on the caller's thread (a SourceReader's) and calls only its Io.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/format/format_probe.h"
#include "audio/format/ts_demuxer.h"
#include "audio/net/http_reader.h"

namespace velora::audio {

class HlsSource final : private TsDemuxer::Sink {
public:
    static constexpr int kTries = 3;
    static constexpr auto kRetryPause = std::chrono::milliseconds(500);
    static constexpr std::size_t kMaxSegmentBytes = 4 * 1024 * 1024;

    struct Io {
        // The whole body of url (at most `most` bytes) into body: null, or why not.
        std::function<std::exception_ptr(const std::string& url, std::size_t most,
                                         std::string& body)>
            fetch;
        std::function<bool(std::span<const std::uint8_t>)> write;  // false once stopping
        std::function<void(const ResponseHead&)> head;
        std::function<void(std::uint64_t offset, std::string_view text)> metadata;
        std::function<void(std::uint64_t offset, StreamFormat format)> format;
        std::function<bool(std::chrono::milliseconds)> pause;  // false once stopping
    };

    explicit HlsSource(Io io) : m_io(std::move(io)) {}

    // Plays the stream whose playlist `text` was fetched from `url`; returns at its end or
    // on stop (null) or with the error that ended it.
    std::exception_ptr play(std::string url, std::string text);

private:
    std::exception_ptr fetch(const std::string& url, std::size_t most, std::string& body);
    bool playSegment(const std::string& body, double seconds);  // false once stopping
    void onAudio(std::span<const std::uint8_t> bytes) override;
    void onId3(std::span<const std::uint8_t> tag) override;

    struct Mark {
        std::uint64_t offset;
        std::string text;
    };

    Io m_io;
    long m_bandwidth = 0;
    double m_targetSeconds = 0;
    bool m_headSent = false;
    std::optional<StreamFormat> m_codec;  // of the last segment written
    std::uint64_t m_written = 0;          // audio bytes written so far
    std::vector<std::uint8_t> m_audio;    // the segment's audio, before it is written
    std::vector<Mark> m_marks;            // the segment's titles
};

}  // namespace velora::audio
