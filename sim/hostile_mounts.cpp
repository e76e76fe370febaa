#include "sim/hostile_mounts.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "sim/audio_mounts.h"
#include "sim/ogg_mounts.h"

namespace velora::sim {

namespace {

using namespace std::chrono_literals;

// 64 KB sent up front, before any stalling; it also counts toward the MP3 drop point in
// mp3ThenOgg.
constexpr std::size_t kBurst = 64 * 1024;

const char* const kHead =
    "HTTP/1.0 200 OK\r\nServer: Icecast 2.4.4\r\nContent-Type: audio/mpeg\r\nicy-br:128\r\n"
    "icy-name:Diraz Velora Hostile\r\nicy-pub:1\r\n\r\n";

// Which sessions (query strings) have been seen: the first connection of each is told.
class SeenSessions {
public:
    // Returns true only for the first call with a given query, because insert's second member
    // reports whether the key was new. The lock makes concurrent first connections of one session
    // see a single true between them.
    bool first(const std::string& query) {
        std::lock_guard lock(m_mutex);
        return m_seen.insert(query).second;
    }

private:
    std::mutex m_mutex;
    std::set<std::string> m_seen;
};

// The first `size` bytes of `fixture`'s loop, round and round.
std::string looped(std::size_t size, const AudioFixture& fixture = toneMp3()) {
    // Each pass appends at most what is still missing, so the result is exactly `size` bytes. For
    // example, a 10 000-byte loop and a size of 65 536 take six whole passes plus 5 536 bytes of a
    // seventh.
    const std::string_view loop = fixture.bytes;
    std::string out;
    while (out.size() < size) {
        out.append(loop.substr(0, size - out.size()));
    }
    return out;
}

// Holds the connection open and silent until the listener leaves or the server stops.
void hold(Connection& conn) {
    // The loop ends once waitForPeerClose reports true or the server is stopping. Each wait is
    // bounded to 1 s, so a stop is noticed within about a second.
    while (!conn.stopping() && !conn.waitForPeerClose(1s)) {
    }
}

void trickle(const HttpRequest& request, Connection& conn, SeenSessions& sessions) {
    conn.closeAfterHandler();
    // Short-circuit order matters here. Every connection gets the head, sessions.first is asked
    // only after the head went out, and only a session's first connection gets the burst. Any
    // failed send ends the handler.
    if (!conn.send(kHead) || (sessions.first(request.query) && !conn.send(looped(kBurst)))) {
        return;
    }
    const std::string_view loop = toneMp3().bytes;
    // `at` is local, so every connection, including the first one after its burst, trickles from
    // the fixture's first byte, one byte per 10 s wait, wrapping with `at % loop.size()`.
    for (std::size_t at = 0; !conn.stopping() && !conn.waitForPeerClose(10s); ++at) {
        if (!conn.send(loop.substr(at % loop.size(), 1))) {
            return;
        }
    }
}

void frozen(Connection& conn) {
    conn.closeAfterHandler();
    // The sweep: no stretch of it repeats within the burst, so a reconnect can only splice
    // on at its end.
    if (conn.send(kHead) && conn.send(looped(kBurst, chirpMp3()))) {
        hold(conn);
    }
}

// A connection whose head says icy-br:`value` instead of the mount's own.
class DeclaredRate final : public Connection {
public:
    DeclaredRate(Connection& inner, std::string value)
        : m_inner(inner), m_value(std::move(value)) {}

    // Only the first send is treated as the head; every later send passes through unchanged.
    bool send(std::string_view bytes) override {
        if (m_headDone) {
            return m_inner.send(bytes);
        }
        m_headDone = true;
        std::string head(bytes);
        const std::size_t at = head.find("icy-br:");
        if (at != std::string::npos) {
            // The replaced span runs from the key to the next CRLF. With value "320",
            // "icy-br:128\r\n" becomes "icy-br:320\r\n".
            head.replace(at, head.find("\r\n", at) - at, "icy-br:" + m_value);
        }
        return m_inner.send(head);
    }
    // Everything except send is forwarded untouched, so a respond() answer keeps its own headers.
    bool respond(const Response& response) override { return m_inner.respond(response); }
    bool stopping() const override { return m_inner.stopping(); }
    bool sleepFor(std::chrono::milliseconds d) override { return m_inner.sleepFor(d); }
    bool waitForPeerClose(std::chrono::milliseconds d) override {
        return m_inner.waitForPeerClose(d);
    }
    void closeAfterHandler() override { m_inner.closeAfterHandler(); }

private:
    Connection& m_inner;
    std::string m_value;
    bool m_headDone = false;
};

// The live MP3 that several routes here start from: Icecast style, the tone fixture and one fixed
// title.
AudioMount liveMp3() {
    AudioMount m;
    m.style = AudioMount::Style::Icecast;
    m.fixture = toneMp3();
    m.name = "Diraz Velora Hostile";
    m.titles = {"Hostile - Live"};
    return m;
}

// The pages of an Ogg chain that carry audio: every header page (the beginning of each
// logical stream, and the pages before its first audio granule) left out.
std::string headlessPages(std::string_view ogg) {
    std::string out;
    for (std::size_t at = 0; at + 27 <= ogg.size();) {
        const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(ogg[at + i]); };
        // Page length follows the Ogg page header: 27 fixed bytes, then byte 26 lacing values,
        // then a body whose size is their sum. For example, lacing values 255, 255 and 10 give 27
        // + 3 + 520 = 550 bytes. Summing stops at the data's end.
        std::size_t length = 27 + byte(26);
        for (std::size_t i = 0; i < byte(26) && at + 27 + i < ogg.size(); ++i) {
            length += byte(27 + i);
        }
        std::uint64_t granule = 0;
        // The granule position is bytes 6 to 13, little-endian, assembled by shifting in from
        // index 13 down to index 6.
        for (int i = 7; i >= 0; --i) {
            granule = granule << 8 | byte(6 + static_cast<std::size_t>(i));
        }
        // Flag 0x02 in byte 5 marks a beginning-of-stream page. Those pages and every page with
        // granule 0 are dropped; the rest are copied whole.
        const bool begins = (byte(5) & 0x02) != 0;
        if (!begins && granule != 0) {
            out.append(ogg.substr(at, length));
        }
        at += length;
    }
    return out;
}

// Live MP3 on the session's first connection, dropped after 6 s; Ogg Vorbis on every
// later one (encoded when first asked for), with or without its headers.
Handler mp3ThenOgg(bool headless) {
    // State is shared by every connection through the captured shared_ptr. The headless Ogg
    // fixture is built from headlessBytes, so both are kept together in it.
    struct State {
        SeenSessions sessions;
        Handler mp3;
        std::once_flag once;
        std::string headlessBytes;
        Handler ogg;
    };
    auto state = std::make_shared<State>();
    AudioMount mp3 = liveMp3();
    // Drop point in bytes: the 64 KB burst plus 6 s at 16 000 bytes per second (128 kbit/s), that
    // is 65 536 + 96 000 = 161 536.
    mp3.dropAfter = kBurst + 6 * 16000;
    state->mp3 = audioMountHandler(mp3);
    return [state, headless](const HttpRequest& request, Connection& conn) {
        if (state->sessions.first(request.query)) {
            state->mp3(request, conn);
            return;
        }
        // The Vorbis chain is fetched and the handler built on the first later connection only;
        // concurrent callers wait for it. First connections never reach this.
        std::call_once(state->once, [&] {
            const OggChain& chain = vorbisChain();
            AudioMount ogg;
            ogg.style = AudioMount::Style::Icecast;
            ogg.name = "Diraz Velora Hostile Ogg";
            ogg.metaInterval = 0;
            if (headless) {
                state->headlessBytes = headlessPages(chain.bytes);
                ogg.fixture = {state->headlessBytes, chain.seconds, "audio/ogg", 96};
            } else {
                ogg.fixture = {chain.bytes, chain.seconds, "audio/ogg", 96};
                // songStarts are offsets into the full chain's bytes, which do not line up with
                // the shorter headless bytes, so the headless mount gets none.
                ogg.startPoints = chain.songStarts;
            }
            state->ogg = audioMountHandler(std::move(ogg));
        });
        state->ogg(request, conn);
    };
}

void addList(Server& server, const std::string& path, const char* type,
             std::string (*body)(const std::string& origin)) {
    // The origin comes from the request's Host header, so list entries point back at whatever
    // address the client used.
    server.route(path, [type, body](const HttpRequest& request, Connection& conn) {
        conn.respond(Response::text(body("http://" + request.header("Host")), type));
    });
}

}  // namespace

void addHostileMounts(Server& server) {
    auto trickleSessions = std::make_shared<SeenSessions>();
    // One SeenSessions, shared by every /hostile/trickle connection and by no other route.
    server.route("/hostile/trickle", [trickleSessions](const HttpRequest& r, Connection& c) {
        trickle(r, c, *trickleSessions);
    });
    server.route("/hostile/frozen", [](const HttpRequest&, Connection& c) { frozen(c); });
    server.route("/hostile/silent", [](const HttpRequest&, Connection& c) {
        c.closeAfterHandler();
        hold(c);
    });

    server.route("/hostile/icy-br",
                 [live = audioMountHandler(liveMp3())](const HttpRequest& r, Connection& c) {
                     // The value is percent-decoded; when it is absent the head carries an empty
                     // icy-br. The wrapper lives only for this call, and all of live's sends go
                     // through it.
                     DeclaredRate declared(c, percentDecode(r.queryValue("value").value_or("")));
                     live(r, declared);
                 });
    for (const auto& [path, type] : {std::pair{"/hostile/as-m3u", "audio/x-mpegurl"},
                                     std::pair{"/hostile/as-pls", "audio/x-scpls"}}) {
        AudioMount m = liveMp3();
        // Only the declared Content-Type changes; the body is the same live MP3.
        m.fixture.contentType = type;
        addAudioMount(server, path, m);
    }

    addList(server, "/hostile/bom.m3u", "audio/x-mpegurl",
            [](const std::string& origin) { return "\xEF\xBB\xBF" + origin + "/stream/pop\n"; });
    addList(server, "/hostile/silent-mirrors.pls", "audio/x-scpls", [](const std::string& origin) {
        std::string list = "[playlist]\n";
        for (int i = 1; i <= 3; ++i) {
            list += "File" + std::to_string(i) + "=" + origin +
                    "/hostile/silent?mirror=" + std::to_string(i) + "\n";
        }
        return list + "File4=" + origin + "/stream/pop\n";
    });
    addList(server, "/hostile/refused-99.m3u", "audio/x-mpegurl", [](const std::string& origin) {
        std::string list = "#EXTM3U\n";
        for (int i = 0; i < 99; ++i) {
            // All 99 entries name port 1 on the loopback address. Only the final entry points at
            // this server's own origin.
            list += "http://127.0.0.1:1/closed/" + std::to_string(i) + "\n";
        }
        return list + origin + "/stream/pop\n";
    });

    server.route("/hostile/mp3-then-ogg", mp3ThenOgg(false));
    server.route("/hostile/mp3-then-headless-ogg", mp3ThenOgg(true));
}

}  // namespace velora::sim
