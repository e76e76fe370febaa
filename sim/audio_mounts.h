#pragma once
// Audio stream mounts of the simulator: Shoutcast-style ("ICY 200 OK") and Icecast-style
// ("HTTP/1.0 200 OK" with icy-* headers) live mounts that loop an encoded tone, with ICY
// metadata whose title changes on a schedule, a finite advert with Content-Length, and
// mounts that misbehave.
//
// Each mount plays its own tone (440 Hz MP3, 660 Hz mono MP3, 550 Hz AAC, 880 Hz advert),
// so a test can tell from the sound which stream played.
//
// Pacing: each live mount runs one timeline, shared by every listener, that starts when
// the first listener arrives (with burstBytes already played, so the first listener gets
// a whole burst). Each connection gets the last burstBytes of the timeline at once, then
// real time at the fixture's byte rate, ICY metadata inserted per connection. So a
// reconnecting listener is sent, again, the audio bytes it already had: what a real live
// server does. Impairment profiles (impairment.h) shape each connection.
// Titles follow the timeline (audio bytes / byte rate), not wall-clock time, so the
// point of a title change in the audio is known exactly: title k starts with the first
// metadata block at or after k × titleSeconds of the timeline.
//
// Threads: the handlers run on the server's connection threads and return soon after the
// server stops.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "sim/impairment.h"
#include "sim/server.h"

namespace velora::sim {

struct AudioFixture {
    std::string_view bytes;
    double seconds = 0;  // duration of the whole fixture
    const char* contentType = "audio/mpeg";
    int bitrateKbps = 0;
    double byteRate() const { return static_cast<double>(bytes.size()) / seconds; }
};

// The committed encoded fixtures, built into the program.
AudioFixture toneMp3();      // 440 Hz, 44100 Hz stereo, 128 kbps, 3 s loop
AudioFixture toneMonoMp3();  // 660 Hz, 22050 Hz mono, 64 kbps, 3 s loop
AudioFixture toneAac();      // 550 Hz, 48000 Hz stereo AAC-LC (ADTS), 96 kbps, 3 s loop
AudioFixture advertMp3();    // 880 Hz, 2 s, with an ID3v2 tag; played once
// A sweep 300 → 800 → 300 Hz, 44100 Hz stereo, 128 kbps, 8 s loop: no two moments of the
// loop sound alike, so a repeated or missing stretch of audio shows.
AudioFixture chirpMp3();

inline constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

struct AudioMount {
    enum class Style { Shoutcast, Icecast, File };
    Style style = Style::Shoutcast;
    AudioFixture fixture;
    std::string name = "Diraz Velora";
    int status = 200;                    // anything else: the status line with no body
    std::uint32_t metaInterval = 16000;  // sent only when the client asks; 0 = never
    std::vector<std::string> titles;     // empty: no titles
    double titleSeconds = 20;
    bool rawTitles = false;  // titles are whole metadata texts, sent byte for byte
    std::size_t burstBytes = 64 * 1024;
    bool trickle = false;  // the real-time part in packets of a millisecond of audio
    // Faults, counted in audio bytes sent.
    std::size_t dropAfter = kNever;            // close the connection
    std::size_t stallAfter = kNever;           // keep it open and send nothing more
    std::size_t badMetaAfter = kNever;         // a length byte that announces audio as metadata
    bool garbage = false;                      // pseudo-random bytes instead of the fixture
    Impairment impairment;                     // live mounts; a request's query may override it
    Framing framing = Framing::ContentLength;  // File mounts: how the body's end is told
    // Live mounts: when not empty, sent as the icy-metaint value in place of metaInterval,
    // and no metadata is inserted (a header no stream could use).
    std::string metaIntervalText;
    // Live mounts: bytes sent once at network speed after the head, before the audio (an
    // ID3v2 tag some servers put in front of a stream).
    std::string preamble;
    // Live mounts: offsets into the fixture where a listener can start decoding, rising
    // from 0 (an Ogg chain's logical streams); a connection starts at the one at or before
    // where its burst would. Empty: anywhere.
    std::vector<std::size_t> startPoints;
    // Live MPEG audio mounts: each pass through the fixture is numbered (numberedPass in
    // audio_frames.h), so no two passes are alike byte for byte and a reconnect can only
    // be spliced where the stream really goes on.
    bool numberedPasses = false;
};

// The handler addAudioMount() routes (for a mount whose fixture is made on first use).
Handler audioMountHandler(AudioMount mount);

void addAudioMount(Server& server, const std::string& path, AudioMount mount);

// How the three stations of the demo pace their titles and whether they break off
// (velora-sim's --title-seconds and --drop-every, for long runs such as the soak).
struct DemoPacing {
    double titleSeconds = 20;
    double dropEverySeconds = 0;  // 0: never; else close after this much audio
};

// The demo's mounts: /stream/pop (Shoutcast MP3), /stream/pop-drops (the same, dropping
// its listeners every two minutes), /stream/turku (Icecast mono MP3, silent for 12 s every five
// minutes), /stream/caz (Icecast AAC), /advert/spot.mp3 (finite), /advert/chunked.mp3 and
// /advert/close.mp3 (the same without a length), /stream/pop-noburst, /stream/pop-trickle,
// /stream/chirp and /stream/chirp-noburst (the sweep, Icecast-style), and the faults /fault/refuse,
// /fault/garbage, /fault/stall, /fault/drop, /fault/badmeta, the format changes of
// format_change_mounts.h, the odd headers of odd_header_mounts.h, the hostile servers of
// hostile_mounts.h, the playlists of
// playlist_mounts.h, the Ogg chains of ogg_mounts.h and the HLS streams of hls_mounts.h.
void addAudioMounts(Server& server, const DemoPacing& pacing = {});

}  // namespace velora::sim
