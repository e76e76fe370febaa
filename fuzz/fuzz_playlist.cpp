// The playlist reader over any bytes: recognition under every content type it knows,
// the entries of each kind, and HLS master and media playlists. Entries must be bounded
// in number and all be http(s) addresses, whatever the playlist says.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "audio/net/hls_playlist.h"
#include "audio/net/playlist_reader.h"

using namespace velora::audio;

namespace {

bool httpAddress(std::string_view s) {
    const auto startsNoCase = [&](std::string_view prefix) {
        if (s.size() < prefix.size()) {
            return false;
        }
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            if ((s[i] | 0x20) != prefix[i] && s[i] != prefix[i]) {
                return false;
            }
        }
        return true;
    };
    return startsNoCase("http://") || startsNoCase("https://");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* type : {"", "audio/mpeg", "audio/x-scpls", "audio/x-mpegurl",
                             "application/xspf+xml", "application/vnd.apple.mpegurl"}) {
        if (playlist::kindOf(type, bytes, true) == playlist::Kind::Undecided) {
            std::abort();  // no more data will come: it must decide
        }
        playlist::kindOf(type, bytes, false);
    }
    for (const playlist::Kind kind :
         {playlist::Kind::Pls, playlist::Kind::M3u, playlist::Kind::Xspf, playlist::Kind::Hls}) {
        bool hls = false;
        const auto entries = playlist::entries(kind, text, "http://base.example/a/b.pls", &hls);
        if (entries.size() > playlist::kMaxEntries || (hls && !entries.empty())) {
            std::abort();
        }
        for (const std::string& entry : entries) {
            if (!httpAddress(entry)) {
                std::abort();
            }
        }
    }
    // HLS: variants, the choice among them, segments.
    hls::isMaster(text);
    const auto variants = hls::variants(text, "http://base.example/live/master.m3u8");
    if (variants.size() > hls::kMaxVariants) {
        std::abort();
    }
    if (const auto chosen = hls::chooseVariant(variants); chosen && !httpAddress(chosen->url)) {
        std::abort();
    }
    // Read as it arrives, in pieces of any size, the parser keeps what a whole read keeps.
    hls::PlaylistParser pieces("http://base.example/live/a.m3u8");
    const std::size_t piece = text.empty() ? 1 : static_cast<unsigned char>(text[0]) % 7 + 1;
    for (std::size_t at = 0; at < text.size(); at += piece) {
        pieces.feed(text.substr(at, piece));
    }
    pieces.finish();
    const auto whole = hls::mediaPlaylist(text, "http://base.example/live/a.m3u8");
    const auto read = pieces.media();
    if (whole.has_value() != read.has_value() ||
        (whole && (whole->segments.size() != read->segments.size() || whole->ended != read->ended ||
                   (!whole->segments.empty() &&
                    whole->segments.back().sequence != read->segments.back().sequence)))) {
        std::abort();
    }
    if (const auto media = whole) {
        // Written so that NaN fails too: the durations time the reloads.
        if (media->segments.size() > hls::kMaxSegments ||
            !(media->targetSeconds >= 1 && media->targetSeconds <= 60)) {
            std::abort();
        }
        for (const hls::Segment& segment : media->segments) {
            if (!httpAddress(segment.url) || !std::isfinite(segment.seconds) ||
                segment.seconds < 0 ||
                (segment.key.method == hls::Key::Method::Aes128 && !httpAddress(segment.key.url)) ||
                (!segment.initUrl.empty() && !segment.partial && !httpAddress(segment.initUrl))) {
                std::abort();
            }
        }
    }
    // The input as a base address, resolving a relative and an absolute reference.
    const std::string base(text.substr(0, 2048));
    for (const char* ref : {"x/y", "/z", "//h/p", "http://a/"}) {
        const std::string resolved = playlist::resolve(base, ref);
        if (!resolved.empty() && !httpAddress(resolved)) {
            std::abort();
        }
    }
    return 0;
}
