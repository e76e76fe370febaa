#pragma once

// An HLS stream played as one stream: the master playlist's variants tried in order
// (hls_playlist.h), the media playlist reloaded as the protocol says (after its target
// duration, half of it when nothing was new), its segments fetched once each, in order,
// from the last one that starts three target durations before a live playlist's end (the
// closest to the live edge the protocol lets a start be; all of that fills the cushion at
// once) or from the first of an ended one, and written as one elementary stream: MPEG-TS
// through TsDemuxer, fMP4 through its init section (mp4_boxes.h), packed ADTS/MP3 after
// their ID3 tag; AES-128 segments decrypted first. The codec is what the frames are, not
// what a table claims. The timed ID3 metadata's titles become metadata marks at the audio
// offset where they appear; a segment in another codec than the one before it (a switch
// at a discontinuity) is announced at its offset, so the decoder starts afresh there.
//
// Where it stands lives in the stream's HlsSession: a source made for a reconnect
// resumes at the next segment, and waits for the playlist's next allowed request, so no
// state (live, ended, failing, a playlist that never grows) asks the server more often
// than the target duration allows: a playlist at most once per half target duration,
// each segment once. A request that fails is tried again with growing pauses (from
// kFirstRetry, doubling, up to the target duration) for two target durations and at
// least kTries times: a short outage loses nothing. A segment that keeps failing is
// skipped; a variant whose playlist keeps failing gives way to the next one; when all
// have failed the source ends with the error (the link above then reconnects while the
// cushion plays, and the new source goes on from here). An ended playlist's last segment
// ends the stream for good: reported through Io::finished, and no connection afterwards
// asks for anything.
//
// The head passed on before the first audio byte is made up: status 200, the audio's
// content type, and icy-br (what the first segment measured, else the variant's
// bandwidth, both bounded to 8-1,000 kbit/s), so the stream counts as live; its
// burstSeconds (the target duration) tells the link that quiet between segments is no
// stall.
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
#include "audio/net/hls_playlist.h"
#include "audio/net/hls_session.h"
#include "audio/net/http_reader.h"

namespace velora::audio {

class HlsSource final : private TsDemuxer::Sink {
public:
    static constexpr int kTries = 3;
    static constexpr auto kFirstRetry = std::chrono::milliseconds(500);
    static constexpr std::size_t kMaxSegmentBytes = 4 * 1024 * 1024;
    static constexpr std::size_t kMaxInitBytes = 256 * 1024;

    using Chunk = std::function<void(std::span<const std::uint8_t>)>;

    struct Io {
        // The body of url, handed to `chunk` as it arrives, at most `most` bytes: null, or
        // why not.
        std::function<std::exception_ptr(const std::string& url, std::size_t most,
                                         const Chunk& chunk)>
            fetch;
        std::function<bool(std::span<const std::uint8_t>)> write;  // false once stopping
        std::function<void(const ResponseHead&)> head;
        std::function<void(std::uint64_t offset, std::string_view text)> metadata;
        std::function<void(std::uint64_t offset, StreamFormat format)> format;
        std::function<bool(std::chrono::milliseconds)> pause;  // false once stopping
        std::function<void()> finished;                        // the stream's own end
        std::function<bool()> stopping;  // a fetch cut short by a stop is no body
        std::function<void()> leased;    // this source now holds the session
    };

    HlsSource(Io io, HlsSession& session) : m_io(std::move(io)), m_session(session) {}

    // Plays the stream whose playlist `first` was read from `url`, or, without one, goes
    // on where the session stands. Returns at the stream's end or on stop (null) or with
    // the error that ended it.
    std::exception_ptr play(const std::string& url, const hls::PlaylistParser* first);

private:
    using State = HlsSession::State;

    std::exception_ptr begin(State& s, const std::string& url, const hls::PlaylistParser& first,
                             std::optional<hls::MediaPlaylist>& media);
    // The playing variant's media playlist (the next variant's when it keeps failing).
    std::exception_ptr load(State& s, std::optional<hls::MediaPlaylist>& media);
    std::exception_ptr loadOnce(State& s, std::optional<hls::MediaPlaylist>& media);
    // Plays the segments after the session's next one; false once stopping.
    bool playSegments(State& s, const hls::MediaPlaylist& media, bool& added);
    // A whole body, tried again as the retry rule says.
    std::exception_ptr fetchBody(State& s, const std::string& url, std::size_t most,
                                 std::vector<std::uint8_t>& body);
    // The segment's audio into m_audio (and its titles into m_marks); false when it has
    // none to give. `codec` is the format of what was put there.
    bool unpack(State& s, const hls::Segment& segment, std::vector<std::uint8_t> body,
                StreamFormat& codec, double& seconds);
    bool write(State& s, StreamFormat codec, double seconds);  // false once stopping
    bool waitUntil(HlsSession::Clock::time_point t);           // false once stopping
    void onAudio(std::span<const std::uint8_t> bytes) override;
    void onId3(std::span<const std::uint8_t> tag) override;

    struct Mark {
        std::uint64_t offset;
        std::string text;
    };

    Io m_io;
    HlsSession& m_session;
    long m_bandwidth = 0;
    double m_targetSeconds = 0;
    bool m_headSent = false;
    bool m_stopping = false;
    HlsSession::Clock::time_point m_loadedAt;  // when the playlist in hand was asked for
    std::optional<StreamFormat> m_codec;       // of the last segment written
    std::uint64_t m_written = 0;               // audio bytes written so far
    std::vector<std::uint8_t> m_audio;         // the segment's audio, before it is written
    std::vector<Mark> m_marks;                 // the segment's titles
};

}  // namespace velora::audio
