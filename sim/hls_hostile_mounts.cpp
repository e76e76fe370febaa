/*
 * Registers the awkward HLS endpoints under /hlsx. They share one AAC tone rendition and one copy
 * of it whose PMT labels the audio differently. addSegments serves any segment number that is
 * asked for. playlist() writes a media list from a Listing. addLive fills that Listing from a
 * LiveClock belonging to its route, then lets the route's change lambda bend it. Because each live
 * route has its own clock, each one counts from its own first request.
 */
#include "sim/hls_hostile_mounts.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "sim/audio_mounts.h"
#include "sim/hls_rendition.h"

namespace velora::sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPlaylistType = "application/vnd.apple.mpegurl";

// The newest segment of a live list, by the clock from its first request.
class LiveClock {
public:
    // The origin is set on the first call under the lock, so concurrent first requests agree on
    // it. With kLiveStart 4 and 3 s segments, the first call returns 3 and a call 7 s later
    // returns 3 + 2 = 5.
    std::uint64_t newest(double segmentSeconds) {
        std::lock_guard lock(m_mutex);
        const auto now = Clock::now();
        if (!m_origin) {
            m_origin = now;
        }
        return kLiveStart - 1 +
               static_cast<std::uint64_t>(std::chrono::duration<double>(now - *m_origin).count() /
                                          segmentSeconds);
    }

private:
    std::mutex m_mutex;
    std::optional<Clock::time_point> m_origin;
};

struct Listing {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t numberOffset = 0;  // added to each segment's index to give its number
    std::string folder = "aac";
    std::string extinf;  // each segment's duration as written; empty: the real one
    bool ended = false;
    bool dated = false;
};

std::string playlist(const HlsRendition& r, const Listing& l) {
    // The target duration is fixed at 3. Only the media-sequence line adds numberOffset; the
    // segment URIs keep the raw n. For /hlsx/wrap, first 0 gives 2^64 − 5, and once first reaches
    // 5 the unsigned sum wraps to 0.
    std::string text =
        "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:3\n#EXT-X-MEDIA-SEQUENCE:" +
        std::to_string(l.first + l.numberOffset) + "\n";
    for (std::uint64_t n = l.first; n <= l.last; ++n) {
        if (l.dated) {
            text += "#EXT-X-PROGRAM-DATE-TIME:2026-01-01T00:00:00.000+03:00\n";
        }
        text += "#EXTINF:" + (l.extinf.empty() ? std::to_string(r.seconds(n)) : l.extinf) + ",\n" +
                l.folder + "/seg-" + std::to_string(n) + ".ts\n";
    }
    return l.ended ? text + "#EXT-X-ENDLIST\n" : text;
}

// A live list of `window` segments at most, `change` adjusting each answer's listing.
template <typename Change>
void addLive(Server& server, const std::string& path, std::shared_ptr<const HlsRendition> r,
             std::uint64_t window, Change change) {
    auto clock = std::make_shared<LiveClock>();
    server.route(path, [=](const HttpRequest&, Connection& conn) {
        Listing l;
        l.last = clock->newest(r->meanSeconds());
        // This guards against unsigned underflow. With window 4, last 3 gives first 0 and last 10
        // gives first 7.
        l.first = l.last + 1 >= window ? l.last + 1 - window : 0;
        change(l);
        conn.respond(Response::text(playlist(*r, l), kPlaylistType));
    });
}

void addSegments(Server& server, const std::string& folder, std::shared_ptr<const HlsRendition> r) {
    server.routePrefix(folder + "/seg-", [=](const HttpRequest& request, Connection& conn) {
        // The number follows folder plus "/seg-" (five characters). strtoull stops at ".ts", so
        // "/hlsx/aac/seg-17.ts" gives 17, and text with no digits gives 0.
        const std::uint64_t n =
            std::strtoull(request.path.substr(folder.size() + 5).c_str(), nullptr, 10);
        conn.respond(Response::text(r->segment(n), r->contentType()));
    });
}

// The title changes every two segments: sequences 0 and 1 are "Parca 0", and 2 and 3 are "Parca
// 1".
HlsRendition::Title toneTitle(std::uint64_t sequence) {
    return {"Hls Sanatci", "Parca " + std::to_string(sequence / 2)};
}

}  // namespace

void addHlsHostileMounts(Server& server) {
    const auto tone = std::make_shared<const HlsRendition>(std::vector{toneAac()}, 1, true,
                                                           toneTitle, kLiveStart);
    auto mislabelled =
        std::make_shared<HlsRendition>(std::vector{toneAac()}, 1, true, toneTitle, kLiveStart);
    mislabelled->labelAudio(0x03);  // MPEG-1 audio
    addSegments(server, "/hlsx/aac", tone);
    addSegments(server, "/hlsx/pmt", mislabelled);

    server.route("/hlsx/ended.m3u8", [=](const HttpRequest&, Connection& conn) {
        // Listing fields in order: first 0, last 3, no offset, folder aac, real durations, ended,
        // undated. That is segments 0 to 3.
        conn.respond(
            Response::text(playlist(*tone, {0, 3, 0, "aac", "", true, false}), kPlaylistType));
    });
    server.route("/hlsx/stalled.m3u8", [=](const HttpRequest&, Connection& conn) {
        conn.respond(
            Response::text(playlist(*tone, {0, 3, 0, "aac", "", false, false}), kPlaylistType));
    });
    addLive(server, "/hlsx/window.m3u8", tone, 1500, [](Listing& l) {
        // On the first request, last becomes 3 + 1500 = 1503 and first becomes 4. Recomputing
        // first here overrides the value taken from the unshifted last.
        l.last += 1500;  // hours made before the first listener came
        l.first = l.last - 1499;
        l.dated = true;
    });
    addLive(server, "/hlsx/wrap.m3u8", tone, kLiveStart,
            [](Listing& l) { l.numberOffset = ~std::uint64_t{0} - kLiveStart; });
    addLive(server, "/hlsx/pmt-mpeg.m3u8", mislabelled, kLiveStart,
            [](Listing& l) { l.folder = "pmt"; });
    for (const char* extinf : {"0.000001", "nan"}) {
        addLive(server, std::string("/hlsx/extinf-") + extinf + ".m3u8", tone, kLiveStart,
                [extinf = std::string(extinf)](Listing& l) { l.extinf = extinf; });
    }
    addLive(server, "/hlsx/live.m3u8", tone, kLiveStart, [](Listing&) {});
    // The URIs resolve against /hlsx/. No route is registered for gone.m3u8, while live.m3u8 is
    // the live route registered just above.
    server.route("/hlsx/fallback.m3u8", [](const HttpRequest&, Connection& conn) {
        conn.respond(
            Response::text("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=128000\ngone.m3u8\n"
                           "#EXT-X-STREAM-INF:BANDWIDTH=96000\nlive.m3u8\n",
                           kPlaylistType));
    });
    // The second value exceeds a signed 32-bit integer, and the third is the largest signed 64-bit
    // integer.
    for (const char* bandwidth : {"5000000", "2500000000", "9223372036854775807"}) {
        server.route(std::string("/hlsx/bandwidth-") + bandwidth + ".m3u8",
                     [bandwidth](const HttpRequest&, Connection& conn) {
                         conn.respond(Response::text(std::string("#EXTM3U\n#EXT-X-STREAM-INF:"
                                                                 "BANDWIDTH=") +
                                                         bandwidth + "\nlive.m3u8\n",
                                                     kPlaylistType));
                     });
    }
}

}  // namespace velora::sim
