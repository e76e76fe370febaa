#pragma once

// HLS playlists: a master playlist's variants and a media playlist's segments, read the
// way a live radio stream needs them. Bounded like every playlist (playlist_reader.h):
// at most kMaxVariants variants and kMaxSegments segments are taken.
//
// Pure functions; no state, no threads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velora::audio::hls {

inline constexpr std::size_t kMaxVariants = 100;
inline constexpr std::size_t kMaxSegments = 1000;
// The variant chosen: the highest bandwidth not above this, else the lowest.
inline constexpr long kPreferredBandwidth = 192000;

struct Variant {
    std::string url;
    long bandwidth = 0;  // bit/s, 0 when not given
};

struct Segment {
    std::string url;
    double seconds = 0;
    std::uint64_t sequence = 0;
    bool discontinuity = false;  // a new format (an encoder restart) starts here
};

struct MediaPlaylist {
    double targetSeconds = 0;
    std::vector<Segment> segments;
    bool ended = false;      // #EXT-X-ENDLIST: nothing more will be added
    bool encrypted = false;  // #EXT-X-KEY with a method other than NONE
};

bool isMaster(std::string_view text);
std::vector<Variant> variants(std::string_view text, std::string_view baseUrl);
// nullopt when none can be chosen.
std::optional<Variant> chooseVariant(const std::vector<Variant>& variants);
// nullopt when the text is no media playlist.
std::optional<MediaPlaylist> mediaPlaylist(std::string_view text, std::string_view baseUrl);

}  // namespace velora::audio::hls
