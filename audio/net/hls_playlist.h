#pragma once

// HLS playlists: a master playlist's variants and a media playlist's segments, read the
// way a live radio stream needs them.
//
// Read line by line as the bytes arrive (PlaylistParser), so a station that lists hours
// of rewind costs memory by the entries kept, not by its bytes: the newest kMaxSegments
// segments and the first kMaxVariants variants are kept, a line longer than kMaxLineBytes
// is skipped, and no more than kMaxPlaylistBytes are read (the caller stops there).
// Media sequence numbers are 64-bit and wrap: they are compared modulo 2^64 (isBefore).
//
// Pure values and functions; no threads.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velora::audio::hls {

inline constexpr std::size_t kMaxVariants = 100;
inline constexpr std::size_t kMaxSegments = 2000;
inline constexpr std::size_t kMaxLineBytes = 4096;
inline constexpr std::size_t kMaxPlaylistBytes = 8 * 1024 * 1024;
// The variant chosen: the highest bandwidth not above this, else the lowest.
inline constexpr long kPreferredBandwidth = 192000;

struct Variant {
    std::string url;
    long bandwidth = 0;  // bit/s as declared, 0 when not given (never negative)
};

// How a segment is encrypted (#EXT-X-KEY in effect where it is listed).
struct Key {
    enum class Method { None, Aes128, Unsupported };
    Method method = Method::None;
    std::string url;
    std::optional<std::array<std::uint8_t, 16>> iv;  // else the media sequence number
};

struct Segment {
    std::string url;
    double seconds = 0;
    std::uint64_t sequence = 0;
    bool discontinuity = false;  // a new format (an encoder restart) starts here
    // A part of a file (#EXT-X-BYTERANGE, on it or on its init section): not played.
    bool partial = false;
    Key key;
    std::string initUrl;  // the fMP4 init section (#EXT-X-MAP), empty for none
};

struct MediaPlaylist {
    double targetSeconds = 0;  // within [1, 60]
    std::deque<Segment> segments;
    bool ended = false;  // #EXT-X-ENDLIST: nothing more will be added
};

// Whether sequence number a comes before b (modulo 2^64, as serial numbers).
inline bool isBefore(std::uint64_t a, std::uint64_t b) {
    return static_cast<std::int64_t>(a - b) < 0;
}

class PlaylistParser {
public:
    explicit PlaylistParser(std::string baseUrl) : m_base(std::move(baseUrl)) {}

    // Any chunking.
    void feed(std::string_view bytes);
    // The end of the text: its last line may have no line end.
    void finish();

    bool isMaster() const { return m_master; }
    const std::vector<Variant>& variants() const { return m_variants; }
    // nullopt when the text is no media playlist.
    std::optional<MediaPlaylist> media() const;

private:
    void line(std::string_view line);

    std::string m_base;
    std::string m_line;  // a line split between feeds
    bool m_lineTooLong = false;
    bool m_firstLine = true;  // may begin with a byte order mark
    bool m_master = false;
    std::vector<Variant> m_variants;
    long m_pendingBandwidth = -1;  // of the next address line; -1: no variant pending

    bool m_media = false;
    MediaPlaylist m_playlist;
    std::uint64_t m_sequence = 0;
    double m_duration = -1;  // of the next address line; -1: no segment pending
    bool m_discontinuity = false;
    bool m_byteRange = false;
    Key m_key;
    std::string m_initUrl;
    bool m_initPartial = false;
};

bool isMaster(std::string_view text);
std::vector<Variant> variants(std::string_view text, std::string_view baseUrl);
// The variants in the order they are tried: the chosen one first, then the others by
// how close they are to it (lower ones before higher ones).
std::vector<Variant> rankVariants(std::vector<Variant> variants);
// nullopt when none can be chosen.
std::optional<Variant> chooseVariant(const std::vector<Variant>& variants);
// nullopt when the text is no media playlist.
std::optional<MediaPlaylist> mediaPlaylist(std::string_view text, std::string_view baseUrl);

// A declared bit rate (bit/s) bounded to what an audio stream can have: 8 to 1,000 kbit/s;
// 0 stays 0 (nothing declared).
long boundedBitrate(double bitsPerSecond);

}  // namespace velora::audio::hls
