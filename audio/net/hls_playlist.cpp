#include "audio/net/hls_playlist.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "audio/base/text_lines.h"
#include "audio/net/playlist_reader.h"

namespace velora::audio::hls {

namespace {

// The lines of a playlist, as far as a playlist may go.
template <typename F>
void forEachPlaylistLine(std::string_view text, F&& f) {
    forEachLine(text.substr(0, playlist::kMaxBytes), std::forward<F>(f));
}

bool starts(std::string_view line, std::string_view tag) {
    return line.substr(0, tag.size()) == tag;
}

template <typename T>
std::optional<T> number(std::string_view s) {
    T v{};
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
        if (key == name) {
            return value;
        }
    }
    return {};
}

}  // namespace

bool isMaster(std::string_view text) {
    bool master = false;
    forEachPlaylistLine(text, [&](std::string_view line) {
        master = master || starts(line, "#EXT-X-STREAM-INF:");
    });
    return master;
}

std::vector<Variant> variants(std::string_view text, std::string_view baseUrl) {
    std::vector<Variant> out;
    long pending = -1;  // the bandwidth of the next address line; -1: no variant pending
    forEachPlaylistLine(text, [&](std::string_view line) {
        if (starts(line, "#EXT-X-STREAM-INF:")) {
            pending =
                std::max(0L, number<long>(attribute(line.substr(18), "BANDWIDTH")).value_or(0));
        } else if (!line.empty() && line.front() != '#' && pending >= 0) {
            std::string url = playlist::resolve(baseUrl, line);
            if (!url.empty() && out.size() < kMaxVariants) {
                out.push_back(Variant{std::move(url), pending});
            }
            pending = -1;
        }
    });
    return out;
}

std::optional<Variant> chooseVariant(const std::vector<Variant>& variants) {
    const Variant* best = nullptr;
    for (const Variant& v : variants) {
        if (v.bandwidth <= kPreferredBandwidth && (!best || v.bandwidth > best->bandwidth)) {
            best = &v;
        }
    }
    if (!best) {
        for (const Variant& v : variants) {
            if (!best || v.bandwidth < best->bandwidth) {
                best = &v;
            }
        }
    }
    return best ? std::optional(*best) : std::nullopt;
}

std::optional<MediaPlaylist> mediaPlaylist(std::string_view text, std::string_view baseUrl) {
    MediaPlaylist out;
    bool media = false;
    std::uint64_t sequence = 0;
    double duration = -1;  // of the next address line; -1: no segment pending
    bool discontinuity = false;
    forEachPlaylistLine(text, [&](std::string_view line) {
        if (starts(line, "#EXT-X-TARGETDURATION:")) {
            out.targetSeconds = seconds(line.substr(22)).value_or(0);
            media = true;
        } else if (starts(line, "#EXT-X-MEDIA-SEQUENCE:")) {
            sequence = number<std::uint64_t>(line.substr(22)).value_or(0);
        } else if (starts(line, "#EXTINF:")) {
            duration = std::max(0.0, seconds(line.substr(8)).value_or(0));
        } else if (starts(line, "#EXT-X-DISCONTINUITY") && line.size() == 20) {
            discontinuity = true;
        } else if (starts(line, "#EXT-X-ENDLIST")) {
            out.ended = true;
        } else if (starts(line, "#EXT-X-KEY:")) {
            const std::string_view method = attribute(line.substr(11), "METHOD");
            out.encrypted = out.encrypted || (method != "NONE" && !method.empty());
        } else if (!line.empty() && line.front() != '#' && duration >= 0) {
            std::string url = playlist::resolve(baseUrl, line);
            if (!url.empty() && out.segments.size() < kMaxSegments) {
                out.segments.push_back(Segment{std::move(url), duration, sequence, discontinuity});
            }
            ++sequence;
            duration = -1;
            discontinuity = false;
        }
    });
    if (!media) {
        return std::nullopt;
    }
    out.targetSeconds = std::clamp(out.targetSeconds, 1.0, 60.0);
    return out;
}

}  // namespace velora::audio::hls
