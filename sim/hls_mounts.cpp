#include "sim/hls_mounts.h"

#include <openssl/evp.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include "sim/audio_mounts.h"
#include "sim/hls_hostile_mounts.h"
#include "sim/hls_rendition.h"
#include "sim/impairment.h"

namespace velora::sim {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kSendChunk = 4096;

// What all requests to one rendition share: the clock of its playlist (the first
// listener finds three segments) and the impairment sessions.
struct RenditionState {
    // The newest segment by now.
    std::uint64_t current(double segmentSeconds) {
        std::lock_guard lock(mutex);
        const auto now = Clock::now();
        if (!origin) {
            origin = now;
        }
        return 3 + static_cast<std::uint64_t>(std::chrono::duration<double>(now - *origin).count() /
                                              segmentSeconds);
    }
    // Whether the drop `index` of the session `query` still has to cut a transfer (and
    // this caller is the one to do it).
    bool claimDrop(const std::string& query, long index) {
        std::lock_guard lock(mutex);
        long& last = lastDrop.try_emplace(query, -1).first->second;
        if (index <= last) {
            return false;
        }
        last = index;
        return true;
    }

    // How many of `most` bytes the session `query` may send now under a cap of `rate`
    // bytes/s: the session's connections share one allowance (a link's capacity), which
    // the cap refills up to 4 KB.
    std::size_t capped(const std::string& query, double rate, std::size_t most) {
        std::lock_guard lock(mutex);
        const auto now = Clock::now();
        auto [it, fresh] = allowances.try_emplace(query, Allowance{kCapBurst, now});
        Allowance& a = it->second;
        if (!fresh) {
            a.bytes = std::min(kCapBurst,
                               a.bytes + std::chrono::duration<double>(now - a.at).count() * rate);
            a.at = now;
        }
        const auto n = std::min(most, static_cast<std::size_t>(a.bytes));
        a.bytes -= static_cast<double>(n);
        return n;
    }

    struct Allowance {
        double bytes;
        Clock::time_point at;
    };
    static constexpr double kCapBurst = 4096;

    std::mutex mutex;
    std::optional<Clock::time_point> origin;
    std::map<std::string, long> lastDrop;
    std::map<std::string, Allowance> allowances;
    Sessions sessions;
};

// One request under the session's impairment profile.
class Impaired {
public:
    Impaired(const Impairment& mount, const HttpRequest& request, RenditionState& state)
        : m_profile(mount.with(request)),
          m_request(request),
          m_state(state),
          m_session(state.sessions.startOf(request.query)) {}

    double now() const { return std::chrono::duration<double>(Clock::now() - m_session).count(); }

    // Whether the server answers at all (it is neither away nor restarting).
    bool answers() const {
        const double t = now();
        return !m_profile.away(t) && !m_profile.restarting(t);
    }

    // Waits out a pause and the jitter's next tick; false when the server stops.
    bool hold(Connection& conn) const {
        for (double t = now(); m_profile.heldUntil(t) > t; t = now()) {
            if (!conn.sleepFor(10ms)) {
                return false;
            }
        }
        if (m_profile.jitterMs > 0) {
            const double wait = m_profile.tick(now()) + m_profile.jitterMs / 1000 - now();
            return conn.sleepFor(std::chrono::milliseconds(static_cast<long>(wait * 1000)));
        }
        return true;
    }

    // The drop due at session time t that has not cut a transfer yet, if any.
    bool dropDue(double t) const {
        if (m_profile.dropAt < 0 || t < m_profile.dropAt) {
            return false;
        }
        const double since = t - m_profile.dropAt;
        const long index = m_profile.dropEvery > 0
                               ? static_cast<long>(std::floor(since / m_profile.dropEvery))
                               : 0;
        return m_state.claimDrop(m_request.query, index);
    }

    // Sends a segment's answer the way the profile lets it through.
    void sendSegment(Connection& conn, const std::string& body, const char* type,
                     double seconds) const {
        const double connected = now();
        conn.send("HTTP/1.1 200 OK\r\nContent-Type: " + std::string(type) + "\r\nContent-Length: " +
                  std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
        const double byteRate = static_cast<double>(body.size()) / seconds;
        std::size_t cutAt = dropDue(connected) ? body.size() / 2 : body.size();
        const bool restartAhead = m_profile.restartAt >= connected;
        std::size_t sent = 0;
        while (sent < cutAt && !conn.stopping()) {
            const double t = now();
            if ((restartAhead && t >= m_profile.restartAt) ||
                (cutAt == body.size() && dropDue(t))) {
                return;  // cut where the transfer stands
            }
            if (m_profile.heldUntil(t) > t) {
                conn.sleepFor(10ms);
                continue;
            }
            std::size_t n = std::min(cutAt - sent, kSendChunk);
            if (m_profile.cap > 0) {
                n = m_state.capped(m_request.query, byteRate * m_profile.cap, n);
            }
            if (n == 0) {
                conn.sleepFor(10ms);
                continue;
            }
            if (!conn.send(std::string_view(body).substr(sent, n))) {
                return;
            }
            sent += n;
        }
    }

private:
    Impairment m_profile;
    const HttpRequest& m_request;
    RenditionState& m_state;
    Clock::time_point m_session;
};

// The key of /hls/secret: bytes 0 to 15.
std::string secretKey() {
    std::string key(16, '\0');
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<char>(i);
    }
    return key;
}

// AES-128-CBC as HLS encrypts a segment without an IV in its key tag: the IV is the
// segment's media sequence number.
std::string encrypted(const std::string& plain, std::uint64_t sequence) {
    unsigned char iv[16] = {};
    for (int i = 15; i >= 8; --i, sequence >>= 8) {
        iv[i] = static_cast<unsigned char>(sequence);
    }
    const std::string key = secretKey();
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    std::string out(plain.size() + 16, '\0');
    int n = 0;
    int last = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.data()), iv);
    EVP_EncryptUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                      static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(ctx.get(), o + n, &last);
    out.resize(static_cast<std::size_t>(n + last));
    return out;
}

std::string querySuffix(const HttpRequest& request) {
    return request.query.empty() ? "" : "?" + request.query;
}

void addRendition(Server& server, const std::string& folder, std::shared_ptr<const HlsRendition> r,
                  bool encrypted) {
    auto state = std::make_shared<RenditionState>();
    const Impairment none;
    server.route(folder + "/media.m3u8", [=](const HttpRequest& request, Connection& conn) {
        const Impaired impaired(none, request, *state);
        if (!impaired.answers()) {
            conn.closeAfterHandler();
            return;  // closed unanswered
        }
        if (!impaired.hold(conn)) {
            return;
        }
        std::string text = r->playlist(state->current(r->meanSeconds()), querySuffix(request));
        if (encrypted) {
            text.insert(text.find("#EXTINF"), "#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\"\n");
        }
        conn.respond(Response::text(text, "application/vnd.apple.mpegurl"));
    });
    server.routePrefix(folder + "/seg-", [=](const HttpRequest& request, Connection& conn) {
        const std::uint64_t n =
            std::strtoull(request.path.substr(folder.size() + 5).c_str(), nullptr, 10);
        const std::uint64_t last = state->current(r->meanSeconds());
        if (n > last || n + 2 * r->window() < last) {
            conn.respond(Response::error(404, "Not Found"));  // not made yet, or long gone
            return;
        }
        conn.closeAfterHandler();
        const Impaired impaired(none, request, *state);
        if (!impaired.answers() || !impaired.hold(conn)) {
            return;
        }
        impaired.sendSegment(conn, encrypted ? sim::encrypted(r->segment(n), n) : r->segment(n),
                             r->contentType(), r->seconds(n));
    });
    if (encrypted) {
        server.route(folder + "/key.bin", [](const HttpRequest&, Connection& conn) {
            conn.respond(Response::text(secretKey(), "application/octet-stream"));
        });
    }
}

HlsRendition::Title toneTitle(std::uint64_t sequence) {
    return {"Hls Sanatci", "Parca " + std::to_string(sequence / 2)};
}

HlsRendition::Title sweepTitle(std::uint64_t sequence) {
    return {"Sweep", "Part " + std::to_string(sequence / 2 + 1)};
}

constexpr std::uint64_t kWindow = 4;  // segments listed

std::shared_ptr<const HlsRendition> tone(const AudioFixture& fixture, bool transport) {
    return std::make_shared<const HlsRendition>(std::vector{fixture}, 1, transport, toneTitle,
                                                kWindow);
}

}  // namespace

std::string hlsTitle(std::uint64_t sequence) {
    const HlsRendition::Title t = toneTitle(sequence);
    return t.artist + " - " + t.song;
}

std::string hlsAacSegment(std::uint64_t sequence) {
    return tone(toneAac(), true)->segment(sequence);
}

void addHlsMounts(Server& server) {
    addRendition(server, "/hls/aac", tone(toneAac(), true), false);
    addRendition(server, "/hls/hi", tone(toneAac(), true), false);  // claims 320 kbit/s
    addRendition(server, "/hls/adts", tone(toneAac(), false), false);
    addRendition(server, "/hls/mp3", tone(toneMp3(), true), false);
    addRendition(server, "/hls/secret", tone(toneAac(), true), true);
    // The sweep's loop in four segments, listed for 16 s: a pause of a few seconds leaves
    // what was made meanwhile listed. A listener's start (three segments) holds less than
    // a loop, so no audio the listener had shows up again elsewhere in a new start.
    auto sweep = std::make_shared<HlsRendition>(std::vector{chirpMp3()}, 4, true, sweepTitle, 8);
    sweep->markLoops();
    addRendition(server, "/hls/chirp", sweep, false);
    addRendition(server, "/hls/switch",
                 std::make_shared<const HlsRendition>(std::vector{toneMp3(), toneAac()}, 1, true,
                                                      toneTitle, kWindow),
                 false);
    server.route("/hls/master.m3u8", [](const HttpRequest& request, Connection& conn) {
        const std::string q = querySuffix(request);
        conn.respond(
            Response::text("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=320000,CODECS=\"mp4a.40.2\"\n"
                           "hi/media.m3u8" +
                               q +
                               "\n#EXT-X-STREAM-INF:BANDWIDTH=48000,CODECS=\"mp4a.40.5\"\n"
                               "adts/media.m3u8" +
                               q +
                               "\n#EXT-X-STREAM-INF:BANDWIDTH=96000,CODECS=\"mp4a.40.2\"\n"
                               "aac/media.m3u8" +
                               q + "\n",
                           "application/vnd.apple.mpegurl"));
    });
    addHlsHostileMounts(server);
    server.route("/hls/encrypted.m3u8", [](const HttpRequest&, Connection& conn) {
        conn.respond(
            Response::text("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=96000\nsecret/media.m3u8\n",
                           "application/vnd.apple.mpegurl"));
    });
}

}  // namespace velora::sim
