#pragma once

// Playlists a station address may answer with instead of a stream: .pls ("[playlist]",
// FileN=), .m3u/.m3u8 (an address per line, "#" lines are comments) and XSPF
// (<location> of each track). What kind a body is comes from its first bytes when they
// say (servers often send a playlist as text/plain or even audio/mpeg), else from its
// content type. An HLS media or master playlist is an .m3u8 with "#EXT-X-" tags: it is
// recognised, not read as a list of streams.
//
// Bounds: a playlist is read up to kMaxBytes; at most kMaxEntries addresses are taken
// from it, each resolved against the playlist's own address, http and https only.
//
// Pure functions; no state, no threads.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velora::audio::playlist {

inline constexpr std::size_t kMaxBytes = 64 * 1024;
inline constexpr std::size_t kMaxEntries = 100;
// Playlists naming playlists: the station's address is depth 0, what its playlist names
// is depth 1; nothing deeper than this is followed.
inline constexpr int kMaxDepth = 3;
// Enough of a body's first bytes to tell a playlist from a stream.
inline constexpr std::size_t kSniffBytes = 64;

enum class Kind {
    None,       // not a playlist: a stream (or something no one plays)
    Undecided,  // the bytes so far begin like a playlist marker; more are needed
    Pls,
    M3u,  // also a bare list of addresses
    Xspf,
    Hls,
};

// `contentType` is the Content-Type header's value (parameters allowed, any case),
// `first` the body's first bytes; `complete` says no more will come.
Kind kindOf(std::string_view contentType, std::span<const std::uint8_t> first, bool complete);

// The stream addresses a playlist of `kind` names, in playing order. A .m3u that turns
// out to carry HLS tags gives none and sets `hls`.
std::vector<std::string> entries(Kind kind, std::string_view text, std::string_view baseUrl,
                                 bool* hls = nullptr);

// `ref` made absolute against `base` (an absolute http(s) address); "" when `ref` names
// another scheme.
std::string resolve(std::string_view base, std::string_view ref);

}  // namespace velora::audio::playlist
