/*
 * Parses HLS playlist text incrementally. feed() cuts the bytes into lines and carries a partial
 * line across calls, and line() reads each line. A tag sets pending state, such as a variant's
 * bandwidth, a segment's duration, flags, key or init section, and the next address line turns
 * that state into a Variant or a Segment. The free functions run one parser over a whole text
 * capped at kMaxPlaylistBytes.
 */
#include "audio/net/hls_playlist.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "audio/base/text_lines.h"
#include "audio/net/playlist_reader.h"

namespace velora::audio::hls {

namespace {

bool starts(std::string_view line, std::string_view tag) {
    return line.substr(0, tag.size()) == tag;
}

template <typename T>
std::optional<T> number(std::string_view s) {
    T v{};
    // Reads a leading number and ignores whatever follows it: for "#EXTINF:10.5,Song", the text
    // "10.5,Song" gives 10.5. Empty or non-numeric text, or a value out of the type's range, gives
    // nullopt.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    return ec == std::errc() && end != s.data() ? std::optional(v) : std::nullopt;
}

// A duration in seconds: a finite number (from_chars also reads "inf" and "nan").
std::optional<double> seconds(std::string_view s) {
    const auto v = number<double>(s);
    return v && std::isfinite(*v) ? v : std::nullopt;
}

// The value of `name` in an attribute list (NAME=VALUE,NAME="VALUE"...).
std::string_view attribute(std::string_view list, std::string_view name) {
    while (!list.empty()) {
        const std::size_t eq = list.find('=');
        if (eq == std::string_view::npos) {
            break;
        }
        const std::string_view key = trimSpace(list.substr(0, eq));
        list.remove_prefix(eq + 1);
        std::string_view value;
        // A quoted value runs to the next quote and may hold commas: in URI="k?a=1,b",IV=0x1 the
        // URI is k?a=1,b. Without a closing quote, the value takes the rest of the list.
        if (!list.empty() && list.front() == '"') {
            const std::size_t close = list.find('"', 1);
            value = list.substr(1, close == std::string_view::npos ? list.size() : close - 1);
            list.remove_prefix(close == std::string_view::npos ? list.size() : close + 1);
        } else {
            const std::size_t comma = list.find(',');
            value = list.substr(0, comma);
            list.remove_prefix(comma == std::string_view::npos ? list.size() : comma);
        }
        if (!list.empty() && list.front() == ',') {
            list.remove_prefix(1);
        }
        // Keys are trimmed but values are not. The first matching name wins, and a name absent
        // from the list gives an empty view.
        if (key == name) {
            return value;
        }
    }
    return {};
}

// "0x" and up to 32 hex digits, as a 128-bit big-endian number.
std::optional<std::array<std::uint8_t, 16>> initVector(std::string_view s) {
    if (s.size() < 3 || s.size() > 34 || s[0] != '0' || (s[1] != 'x' && s[1] != 'X')) {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> iv{};
    std::size_t nibble = 0;  // from the right
    for (auto it = s.rbegin(); it != s.rend() - 2; ++it, ++nibble) {
        int v = 0;
        const char c = *it;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        // Digits are placed starting from the last one: in "0xABC", C goes to the low half of byte
        // 15, B to its high half, and A to the low half of byte 14; all other bytes stay zero.
        iv[15 - nibble / 2] |= static_cast<std::uint8_t>(nibble % 2 ? v << 4 : v);
    }
    return iv;
}

}  // namespace

void PlaylistParser::feed(std::string_view bytes) {
    while (!bytes.empty()) {
        // Both CR and LF end a line, so CRLF yields an empty line between them, which line()
        // drops.
        const std::size_t end = bytes.find_first_of("\r\n");
        const std::string_view piece = bytes.substr(0, end);
        if (!m_lineTooLong) {
            // The limit counts the line across all feeds so far; once the line is over it, its
            // bytes are discarded up to the line end.
            if (m_line.size() + piece.size() > kMaxLineBytes) {
                m_lineTooLong = true;  // skipped whole, up to its end
                m_firstLine = false;
                m_line.clear();
            } else {
                m_line.append(piece);
            }
        }
        if (end == std::string_view::npos) {
            return;
        }
        if (!m_lineTooLong) {
            line(trimSpace(m_line));
        }
        m_line.clear();
        m_lineTooLong = false;
        bytes.remove_prefix(end + 1);
    }
}

void PlaylistParser::finish() {
    if (!m_lineTooLong && !m_line.empty()) {
        line(trimSpace(m_line));
    }
    m_line.clear();
    m_lineTooLong = false;
}

void PlaylistParser::line(std::string_view line) {
    if (m_firstLine) {
        // Looked for in the whole line: the mark's bytes may come in different reads.
        m_firstLine = false;
        line = trimSpace(withoutByteOrderMark(line));
    }
    if (line.empty()) {
        return;
    }
    if (line.front() != '#') {
        // For an address line, the pending tag decides what it is: after STREAM-INF it is a
        // variant, after EXTINF a segment, and with neither it is ignored.
        std::string url = playlist::resolve(m_base, line);
        if (m_pendingBandwidth >= 0) {
            if (!url.empty() && m_variants.size() < kMaxVariants) {
                m_variants.push_back(Variant{std::move(url), m_pendingBandwidth});
            }
            m_pendingBandwidth = -1;
        } else if (m_duration >= 0) {
            if (!url.empty()) {
                // The segment takes the key and init section in effect, which persist until the
                // next KEY or MAP tag, along with the per-segment flags gathered since the last
                // address line.
                m_playlist.segments.push_back(Segment{std::move(url), m_duration, m_sequence,
                                                      m_discontinuity, m_byteRange || m_initPartial,
                                                      m_key, m_initUrl});
                if (m_playlist.segments.size() > kMaxSegments) {
                    m_playlist.segments.pop_front();  // the newest are the ones played
                }
            }
            ++m_sequence;  // wraps modulo 2^64 like the numbers it is compared with
            // Reset so that the next address line needs its own EXTINF. An address with an empty
            // URL has still consumed a sequence number above, which keeps later numbers in step
            // with the list.
            m_duration = -1;
            m_discontinuity = false;
            m_byteRange = false;
        }
    } else if (starts(line, "#EXT-X-STREAM-INF:")) {
        m_master = true;
        // A negative or missing BANDWIDTH gives 0, which still marks a variant as pending, because
        // the check is >= 0.
        m_pendingBandwidth =
            std::max(0L, number<long>(attribute(line.substr(18), "BANDWIDTH")).value_or(0));
    } else if (starts(line, "#EXT-X-TARGETDURATION:")) {
        // Only this tag marks the text as a media playlist. An unreadable value stays 0 here and
        // is raised to 1 by media().
        m_playlist.targetSeconds = seconds(line.substr(22)).value_or(0);
        m_media = true;
    } else if (starts(line, "#EXT-X-MEDIA-SEQUENCE:")) {
        m_sequence = number<std::uint64_t>(line.substr(22)).value_or(0);
    } else if (starts(line, "#EXTINF:")) {
        m_duration = std::max(0.0, seconds(line.substr(8)).value_or(0));
    } else if (line == "#EXT-X-DISCONTINUITY") {
        m_discontinuity = true;
    } else if (starts(line, "#EXT-X-BYTERANGE:")) {
        m_byteRange = true;
    } else if (line == "#EXT-X-ENDLIST") {
        m_playlist.ended = true;
    } else if (starts(line, "#EXT-X-KEY:")) {
        const std::string_view list = line.substr(11);
        const std::string_view method = attribute(list, "METHOD");
        // Each KEY tag replaces the one before it. Only METHOD=NONE leaves the key at None; an
        // absent METHOD counts as unsupported.
        m_key = Key{};
        if (method == "AES-128") {
            m_key.method = Key::Method::Aes128;
            m_key.url = playlist::resolve(m_base, attribute(list, "URI"));
            const std::string_view iv = attribute(list, "IV");
            m_key.iv = initVector(iv);
            // An AES-128 key needs a non-empty URI, and an IV, if one is given, must parse. An
            // absent IV leaves iv empty, so the sequence number is used instead.
            if (m_key.url.empty() || (!iv.empty() && !m_key.iv)) {
                m_key.method = Key::Method::Unsupported;
            }
        } else if (method != "NONE") {
            m_key.method = Key::Method::Unsupported;  // SAMPLE-AES and whatever comes
        }
    } else if (starts(line, "#EXT-X-MAP:")) {
        const std::string_view list = line.substr(11);
        m_initUrl = playlist::resolve(m_base, attribute(list, "URI"));
        // A section that is a part of a file, or cannot be fetched, leaves its segments
        // unreadable.
        m_initPartial = !attribute(list, "BYTERANGE").empty() || m_initUrl.empty();
    }
}

std::optional<MediaPlaylist> PlaylistParser::media() const {
    if (!m_media) {
        return std::nullopt;
    }
    MediaPlaylist out = m_playlist;
    // A missing or unreadable target (0) becomes 1 and a huge one becomes 60, so the waits derived
    // from it stay in range.
    out.targetSeconds = std::clamp(out.targetSeconds, 1.0, 60.0);
    return out;
}

bool isMaster(std::string_view text) {
    PlaylistParser parser("");
    parser.feed(text.substr(0, kMaxPlaylistBytes));
    parser.finish();
    return parser.isMaster();
}

std::vector<Variant> variants(std::string_view text, std::string_view baseUrl) {
    PlaylistParser parser{std::string(baseUrl)};
    parser.feed(text.substr(0, kMaxPlaylistBytes));
    parser.finish();
    return parser.variants();
}

std::vector<Variant> rankVariants(std::vector<Variant> variants) {
    // Distance from the preferred rate, a rate above it counting as further than any
    // below: the highest below first, then the lowest above.
    const auto rank = [](const Variant& v) {
        // Example with the preferred rate of 192000: bandwidths 64000, 128000, 256000 and 320000
        // rank as (0,128000), (0,64000), (1,64000) and (1,128000), giving the order 128000, 64000,
        // 256000, 320000. stable_sort keeps equal rates in their listed order.
        return v.bandwidth <= kPreferredBandwidth ? std::pair(0, kPreferredBandwidth - v.bandwidth)
                                                  : std::pair(1, v.bandwidth - kPreferredBandwidth);
    };
    std::stable_sort(variants.begin(), variants.end(),
                     [&](const Variant& a, const Variant& b) { return rank(a) < rank(b); });
    return variants;
}

std::optional<Variant> chooseVariant(const std::vector<Variant>& variants) {
    auto ranked = rankVariants(variants);
    return ranked.empty() ? std::nullopt : std::optional(std::move(ranked.front()));
}

std::optional<MediaPlaylist> mediaPlaylist(std::string_view text, std::string_view baseUrl) {
    PlaylistParser parser{std::string(baseUrl)};
    parser.feed(text.substr(0, kMaxPlaylistBytes));
    parser.finish();
    return parser.media();
}

long boundedBitrate(double bitsPerSecond) {
    if (!(bitsPerSecond > 0)) {
        return 0;  // nothing, or NaN
    }
    // 4000 becomes 8000 and 2,000,000 becomes 1,000,000; the cast drops any fraction.
    return static_cast<long>(std::clamp(bitsPerSecond, 8000.0, 1000000.0));
}

}  // namespace velora::audio::hls
