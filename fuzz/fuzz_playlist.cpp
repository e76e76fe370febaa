// The playlist reader over any bytes: recognition under every content type it knows,
// and the entries of each kind. Entries must be bounded in number and all be http(s)
// addresses, whatever the playlist says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "audio/playlist_reader.h"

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
