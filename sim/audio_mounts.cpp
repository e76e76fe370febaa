/*
 * Serves simulated radio streams for the tests and the demo. Each mount becomes a handler that
 * either sends its fixture as a file or plays it as a live stream on a timeline shared by all its
 * listeners. serveLive places a new listener on that timeline and applies the request's impairment
 * profile: absences, restarts, pauses, drops and pacing. It then sends the head and loops, sending
 * audio in packets with ICY metadata blocks between them when asked. addAudioMounts registers the
 * station and fault mounts, then further mount sets.
 */
#include "sim/audio_mounts.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "sim/audio_fixtures.h"
#include "sim/audio_frames.h"
#include "sim/format_change_mounts.h"
#include "sim/hls_mounts.h"
#include "sim/hostile_mounts.h"
#include "sim/odd_header_mounts.h"
#include "sim/ogg_mounts.h"
#include "sim/ogg_odd_mounts.h"
#include "sim/playlist_mounts.h"

namespace velora::sim {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What all listeners of one mount share: its timeline and its impairment sessions.
struct MountState {
    // Audio bytes the timeline has played by `now`. The timeline starts burstBytes before
    // the first listener arrives, so that listener gets a whole burst too.
    std::uint64_t timelineBytes(Clock::time_point now, std::size_t burstBytes, double byteRate) {
        // The lock lets only the first caller set origin; every later caller reads that same
        // origin.
        std::lock_guard lock(mutex);
        if (!origin) {
            // With burstBytes 64000 at 16000 bytes/s, origin lies 4 s before the first call, which
            // therefore returns 64000.
            origin = now - std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(burstBytes / byteRate));
        }
        return static_cast<std::uint64_t>(
            std::max(0.0, std::chrono::duration<double>(now - *origin).count() * byteRate));
    }

    std::mutex mutex;
    std::optional<Clock::time_point> origin;
    Sessions sessions;
};

std::string_view view(const unsigned char* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

std::string headFor(const AudioMount& m, bool withMeta) {
    const std::string br = std::to_string(m.fixture.bitrateKbps);
    std::string head;
    // A file answers with a full HTTP/1.1 head whose framing header matches how serveFile sends
    // the body.
    if (m.style == AudioMount::Style::File) {
        head = "HTTP/1.1 " + std::to_string(m.status) + (m.status == 200 ? " OK" : " Error") +
               "\r\nContent-Type: " + m.fixture.contentType;
        if (m.framing == Framing::ContentLength) {
            head += "\r\nContent-Length: " + std::to_string(m.fixture.bytes.size());
        } else if (m.framing == Framing::Chunked) {
            head += "\r\nTransfer-Encoding: chunked";
        }
        head += "\r\nConnection: close\r\n\r\n";
        return head;
    }
    // A refused live mount sends only the status line and the blank line.
    if (m.status != 200) {
        return (m.style == AudioMount::Style::Shoutcast ? "ICY " : "HTTP/1.0 ") +
               std::to_string(m.status) + " Refused\r\n\r\n";
    }
    if (m.style == AudioMount::Style::Shoutcast) {
        head = "ICY 200 OK\r\nicy-notice1:<BR>This stream is simulated<BR>\r\nicy-name:" + m.name +
               "\r\nicy-genre:Pop\r\nicy-url:http://example.com/\r\ncontent-type:" +
               m.fixture.contentType + "\r\nicy-pub:1\r\nicy-br:" + br + "\r\n";
    } else {
        head = "HTTP/1.0 200 OK\r\nServer: Icecast 2.4.4\r\nContent-Type: " +
               std::string(m.fixture.contentType) + "\r\nicy-br:" + br + "\r\nicy-name:" + m.name +
               "\r\nicy-description:Simulated\r\nicy-pub:1\r\nCache-Control: no-cache\r\n";
    }
    // Literal metaIntervalText is sent whether or not the listener asked, and then serveLive adds
    // no blocks. A numeric interval is announced only when blocks will follow.
    if (!m.metaIntervalText.empty()) {
        head += "icy-metaint:" + m.metaIntervalText + "\r\n";
    } else if (withMeta && m.metaInterval > 0) {
        head += "icy-metaint:" + std::to_string(m.metaInterval) + "\r\n";
    }
    return head + "\r\n";
}

std::string metadataBlock(const std::string& text) {
    std::string block = text;
    // A 30-byte text pads to 32 with NUL bytes and gets length byte 2. An empty text gives the
    // single 0 byte of an empty block.
    block.resize((block.size() + 15) / 16 * 16, '\0');
    return static_cast<char>(block.size() / 16) + block;
}

void serveFile(const AudioMount& m, Connection& conn) {
    conn.send(headFor(m, false));
    if (m.status != 200) {
        return;
    }
    // dropAfter cuts the body, while the head was built from the whole fixture.
    std::string_view body =
        m.fixture.bytes.substr(0, std::min(m.dropAfter, m.fixture.bytes.size()));
    if (m.framing != Framing::Chunked) {
        conn.send(body);
        return;
    }
    // The body goes in chunks of 4096 bytes with lowercase hex sizes. A failed send stops before
    // the closing zero chunk.
    for (std::size_t at = 0; at < body.size(); at += 4096) {
        const std::string_view piece = body.substr(at, 4096);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        if (!conn.send(size) || !conn.send(piece) || !conn.send("\r\n")) {
            return;
        }
    }
    conn.send("0\r\n\r\n");
}

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

void serveLive(const AudioMount& m, MountState& state, const HttpRequest& request,
               Connection& conn) {
    const Impairment profile = m.impairment.with(request);
    const std::string_view data = m.fixture.bytes;
    // Every profile time is in seconds since the session start that state.sessions gives for the
    // request's query.
    const Clock::time_point session = state.sessions.startOf(request.query);
    const auto sessionTime = [&] { return secondsBetween(session, Clock::now()); };
    const double connectedAt = sessionTime();
    if (profile.away(connectedAt) || profile.restarting(connectedAt)) {
        return;  // the server is away: closed without an answer
    }
    const double byteRate = m.fixture.byteRate();
    // Where the mount's one timeline is as the listener connects; it gets up to the last
    // burstBytes of it at once (held back, like everything, while a pause lasts).
    const std::uint64_t live = state.timelineBytes(Clock::now(), m.burstBytes, byteRate);
    // A restarted server's fresh stream: its audio starts (a third into the loop, not on a
    // frame) where the timeline stood at the restart's end, and it can burst only what it
    // has played since. Titles go on with the timeline.
    const bool fresh = profile.freshSince(connectedAt).has_value();
    std::uint64_t freshStart = 0;
    std::size_t burstBytes = m.burstBytes;
    if (const std::optional<double> since = profile.freshSince(connectedAt)) {
        // Example: a restart 2 s before connecting, at 16000 bytes/s with live at 160000, gives
        // played 32000, freshStart 128000 and a burst of at most 32000.
        const auto played = static_cast<std::uint64_t>((connectedAt - *since) * byteRate);
        freshStart = live > played ? live - played : 0;
        burstBytes = static_cast<std::size_t>(std::min<std::uint64_t>(burstBytes, played));
    }
    // first is where this listener's audio starts on the timeline, never below 0.
    std::uint64_t first = live > burstBytes ? live - burstBytes : 0;
    if (!m.startPoints.empty()) {
        // Back to where a listener can start decoding (the first of startPoints is 0).
        const std::uint64_t loop = first - first % m.fixture.bytes.size();
        const auto next = std::upper_bound(m.startPoints.begin(), m.startPoints.end(),
                                           first % m.fixture.bytes.size());
        first = loop + *std::prev(next);
    }
    // Moving back to a start point can make the burst larger than burstBytes.
    const auto burst = static_cast<double>(live - first);
    // A mount with start points (Ogg) starts afresh at one, as a restarted encoder sends
    // its headers first.
    const std::uint64_t audioShift = m.startPoints.empty()
                                         ? data.size() - freshStart % data.size() + data.size() / 3
                                         : (data.size() - first % data.size()) % data.size();
    const std::vector<AudioFrame> frames =
        m.numberedPasses ? audioFrames(data) : std::vector<AudioFrame>{};
    std::string pass;  // the pass being sent, numbered
    // The largest value matches no pass, so the first byte sent builds one.
    std::uint64_t passNumber = std::numeric_limits<std::uint64_t>::max();
    // The head waits while the profile holds the session, or until its headFrom time.
    while (profile.heldUntil(sessionTime()) > sessionTime() ||
           sessionTime() < profile.headFrom(connectedAt)) {
        if (!conn.sleepFor(10ms)) {
            return;  // a pause holds the answer too
        }
    }
    // Blocks go only to a listener that sent Icy-MetaData: 1, and never when the interval is
    // literal text.
    const bool withMeta =
        request.header("Icy-MetaData") == "1" && m.metaInterval > 0 && m.metaIntervalText.empty();
    // A non-200 head is the whole answer.
    if (!conn.send(headFor(m, withMeta)) || m.status != 200) {
        return;
    }
    if (!m.preamble.empty() && !conn.send(m.preamble)) {
        return;
    }
    while (sessionTime() < profile.bodyFrom(connectedAt)) {
        if (!conn.sleepFor(10ms)) {
            return;
        }
    }
    std::optional<double> dropAt = profile.dropAfter(connectedAt);
    if (profile.restartAt >= 0 && connectedAt < profile.restartAt) {
        // A restart also ends a connection opened before it: with no other drop and restartAt 30,
        // dropAt is 30.
        dropAt = std::min(dropAt.value_or(profile.restartAt), profile.restartAt);
    }
    // A trickle packet holds one millisecond of audio, for example 16 bytes at 16000 bytes/s, and
    // never less than one byte.
    const std::size_t packet =
        m.trickle ? std::max<std::size_t>(1, static_cast<std::size_t>(byteRate / 1000)) : 4096;
    std::uint32_t seed = 12345;  // garbage is the same on every run
    std::string chunk;
    std::size_t sent = 0;  // audio bytes on this connection
    std::string lastTitle;
    bool firstBlock = true;
    while (!conn.stopping()) {
        const double now = sessionTime();
        // Both limits count only the audio bytes on this connection; metadata blocks are not
        // counted.
        if (sent >= m.dropAfter || (dropAt && now >= *dropAt)) {
            return;
        }
        if (sent >= m.stallAfter) {
            // A stall keeps the connection open and silent until sleepFor reports that it is
            // ending.
            while (conn.sleepFor(100ms)) {
            }
            return;
        }
        if (profile.heldUntil(now) > now) {
            conn.sleepFor(10ms);
            continue;
        }
        const double elapsed = std::max(0.0, profile.tick(now) - connectedAt);
        // The allowance grows from the burst at pace times the byte rate: burst 64000, 16000
        // bytes/s, pace 1 and 2 s give 96000. cap limits it to 4096 bytes plus cap times the rate
        // times the elapsed time.
        double allowedBytes = burst + elapsed * byteRate * profile.pace;
        if (profile.cap > 0) {
            allowedBytes = std::min(allowedBytes, 4096 + elapsed * byteRate * profile.cap);
        }
        const auto allowed = static_cast<std::size_t>(allowedBytes);
        if (sent >= allowed) {
            conn.sleepFor(m.trickle ? 1ms : 10ms);
            continue;
        }
        // n also stops at dropAfter and stallAfter, so both limits are met exactly. sent is below
        // each of them here, so neither difference underflows.
        std::size_t n = std::min({allowed - sent, packet, m.dropAfter - sent, m.stallAfter - sent});
        if (withMeta) {
            // No packet crosses an interval end: interval 8000 and sent 7000 allow at most 1000,
            // so a block follows exactly every 8000 audio bytes.
            n = std::min<std::size_t>(n, m.metaInterval - sent % m.metaInterval);
        }
        chunk.clear();
        for (std::size_t i = 0; i < n; ++i) {
            if (m.garbage) {
                seed = seed * 1103515245u + 12345u;
                chunk.push_back(static_cast<char>(seed >> 16));
            } else {
                const std::uint64_t at = first + sent + i;
                // q indexes the endlessly repeated fixture. For fresh audio without start points,
                // audioShift maps freshStart to a third into the loop: size 9000 and freshStart
                // 20000 give a shift of 10000, and 30000 % 9000 = 3000. With start points it maps
                // first to a loop start.
                const std::uint64_t q = fresh ? at + audioShift : at;
                char byte = data[q % data.size()];
                if (!frames.empty()) {
                    // Each new repetition of the fixture rebuilds the numbered copy, so this
                    // happens once per pass.
                    if (q / data.size() != passNumber) {
                        passNumber = q / data.size();
                        pass = numberedPass(data, frames, passNumber);
                    }
                    byte = pass[q % data.size()];
                }
                chunk.push_back(byte);
            }
        }
        if (!conn.send(chunk)) {
            return;
        }
        sent += n;
        if (withMeta && sent % m.metaInterval == 0) {
            // The default block is a single 0 byte, meaning no metadata this time.
            std::string block(1, '\0');
            if (sent >= m.badMetaAfter) {
                // Announce 16 bytes of metadata but send audio in their place.
                block = std::string(1, '\x01') + std::string(data.substr(0, 16));
            } else if (!m.titles.empty()) {
                const double streamSeconds = static_cast<double>(first + sent) / byteRate;
                // Titles follow the timeline position, so every listener hears the same title at
                // the same point. titleSeconds 4 and 10 s give index 2, and the list cycles.
                const auto index = static_cast<std::size_t>(streamSeconds / m.titleSeconds);
                const std::string& title = m.titles[index % m.titles.size()];
                // Shoutcast repeats the title in every block; Icecast sends it once after
                // connecting and again only when it changes.
                if (m.style == AudioMount::Style::Shoutcast || firstBlock || title != lastTitle) {
                    block = metadataBlock(
                        m.rawTitles ? title : "StreamTitle='" + title + "';StreamUrl='';");
                }
                lastTitle = title;
            }
            firstBlock = false;
            if (!conn.send(block)) {
                return;
            }
        }
    }
}

}  // namespace

AudioFixture toneMp3() {
    return {view(fixtures::kTone440, sizeof fixtures::kTone440), 115 * 1152 / 44100.0, "audio/mpeg",
            128};
}
AudioFixture toneMonoMp3() {
    return {view(fixtures::kTone660Mono, sizeof fixtures::kTone660Mono), 115 * 576 / 22050.0,
            "audio/mpeg", 64};
}
AudioFixture toneAac() {
    return {view(fixtures::kTone550Aac, sizeof fixtures::kTone550Aac), 141 * 1024 / 48000.0,
            "audio/aac", 96};
}
AudioFixture chirpMp3() {
    return {view(fixtures::kChirp, sizeof fixtures::kChirp), 306 * 1152 / 44100.0, "audio/mpeg",
            128};
}
AudioFixture advertMp3() {
    return {view(fixtures::kAdvert880, sizeof fixtures::kAdvert880), 2.0, "audio/mpeg", 128};
}

Handler audioMountHandler(AudioMount mount) {
    // One MountState is made per handler, and copies of the handler share it, so every listener of
    // the mount shares one timeline and one set of sessions.
    return [mount = std::move(mount), state = std::make_shared<MountState>()](
               const HttpRequest& request, Connection& conn) {
        conn.closeAfterHandler();
        if (mount.style == AudioMount::Style::File) {
            serveFile(mount, conn);
        } else {
            serveLive(mount, *state, request, conn);
        }
    };
}

void addAudioMount(Server& server, const std::string& path, AudioMount mount) {
    server.route(path, audioMountHandler(std::move(mount)));
}

namespace {
// The stations' mounts as `pacing` wants them.
AudioMount paced(AudioMount mount, const DemoPacing& pacing) {
    mount.titleSeconds = pacing.titleSeconds;
    // A drop period becomes a byte count: 60 s at 16000 bytes/s is 960000 bytes per connection.
    if (pacing.dropEverySeconds > 0) {
        mount.dropAfter =
            static_cast<std::size_t>(pacing.dropEverySeconds * mount.fixture.byteRate());
    }
    return mount;
}
}  // namespace

void addAudioMounts(Server& server, const DemoPacing& pacing) {
    AudioMount pop;
    pop.fixture = toneMp3();
    pop.name = "Diraz Velora Pop";
    pop.titles = {"Ayla Deniz - Yaz Yagmuru", "Kerem Tan - Sahil Yolu", "Nil Ozer - Gece Treni"};
    addAudioMount(server, "/stream/pop", paced(pop, pacing));

    // The demo's Pop station: every listener is dropped every two minutes (the player
    // mends that inside its engine).
    AudioMount drops = pop;
    // This copy of pop is unpaced, so its drops come only from the impairment set here.
    drops.impairment.dropAt = 120;
    drops.impairment.dropEvery = 120;
    addAudioMount(server, "/stream/pop-drops", drops);

    AudioMount chirp;
    chirp.style = AudioMount::Style::Icecast;
    chirp.fixture = chirpMp3();
    chirp.name = "Diraz Velora Sweep";
    // Numbered titles, so that a title heard out of order or twice shows.
    for (int i = 1; i <= 99; ++i) {
        chirp.titles.push_back("Sweep - Part " + std::to_string(i));
    }
    chirp.titleSeconds = 4;
    chirp.numberedPasses = true;
    addAudioMount(server, "/stream/chirp", chirp);
    // addAudioMount takes its mount by value, so changing chirp afterwards leaves the first
    // mount's burst as it was.
    chirp.burstBytes = 0;
    addAudioMount(server, "/stream/chirp-noburst", chirp);

    AudioMount noBurst = pop;
    noBurst.burstBytes = 0;
    addAudioMount(server, "/stream/pop-noburst", noBurst);
    AudioMount trickle = noBurst;
    trickle.trickle = true;
    addAudioMount(server, "/stream/pop-trickle", trickle);

    AudioMount turku;
    turku.style = AudioMount::Style::Icecast;
    turku.fixture = toneMonoMp3();
    turku.name = "Diraz Velora Turku";
    turku.metaInterval = 8000;
    turku.titles = {"Halk Ezgileri - Uzun Hava", "Baglama Saati - Bozlak"};
    // Every five minutes the server goes silent for 12 s with its listeners' connections
    // open, then sends what it owes: the player holds the connection and loses nothing.
    turku.impairment.pauseAt = 300;
    turku.impairment.pauseSeconds = 12;
    turku.impairment.pauseEvery = 300;
    addAudioMount(server, "/stream/turku", paced(turku, pacing));

    AudioMount caz;
    caz.style = AudioMount::Style::Icecast;
    caz.fixture = toneAac();
    caz.name = "Diraz Velora Caz";
    caz.titles = {"Gece Kuarteti - Mavi Saat", "Deniz Trio - Liman"};
    addAudioMount(server, "/stream/caz", paced(caz, pacing));

    AudioMount advert;
    advert.style = AudioMount::Style::File;
    advert.fixture = advertMp3();
    addAudioMount(server, "/advert/spot.mp3", advert);
    // Each framing is registered as its own copy, so the three advert mounts differ only in
    // framing.
    advert.framing = Framing::Chunked;
    addAudioMount(server, "/advert/chunked.mp3", advert);
    advert.framing = Framing::CloseDelimited;
    addAudioMount(server, "/advert/close.mp3", advert);

    AudioMount refuse = pop;
    refuse.status = 403;
    addAudioMount(server, "/fault/refuse", refuse);
    AudioMount garbage = pop;
    garbage.garbage = true;
    // Garbage bytes come from a fixed seed, so they are the same on every connection.
    addAudioMount(server, "/fault/garbage", garbage);
    AudioMount stall = pop;
    // At the fixture's 128 kbps, 16000 bytes is one second of audio, so this mount stalls after
    // three seconds.
    stall.stallAfter = 3 * 16000;
    addAudioMount(server, "/fault/stall", stall);
    AudioMount drop = pop;
    drop.dropAfter = 3 * 16000;
    addAudioMount(server, "/fault/drop", drop);
    AudioMount badMeta = pop;
    // Once 32000 audio bytes have been sent, each metadata block announces 16 bytes but carries
    // fixture bytes instead.
    badMeta.badMetaAfter = 2 * 16000;
    addAudioMount(server, "/fault/badmeta", badMeta);
    addFormatChangeMounts(server);
    addOddHeaderMounts(server);
    addHostileMounts(server);
    addPlaylistMounts(server);
    addOggMounts(server);
    addOggOddMounts(server);
    addHlsMounts(server);
}

}  // namespace velora::sim
