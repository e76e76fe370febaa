/*
 * Sorts a body into a playlist Kind and turns a playlist's text into stream addresses. kindOf
 * looks first for a marker at the start of the body, after a byte order mark and white space. It
 * answers Undecided while the bytes so far could still grow into a marker, and uses the
 * Content-Type only when no marker matches and the bytes do not look like audio. entries cuts the
 * text to kMaxBytes and hands it to a parser for its kind, which resolves each address against the
 * base and keeps at most kMaxEntries.
 */
#include "audio/net/playlist_reader.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "audio/base/ascii.h"
#include "audio/base/text_lines.h"
#include "audio/format/format_probe.h"

namespace velora::audio::playlist {

namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && startsWithNoCase(a, b);
}

// The text after a UTF-8 byte order mark and leading white space.
std::string_view bodyStart(std::string_view text) {
    text = withoutByteOrderMark(text);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    return text;
}

bool httpAddress(std::string_view s) {
    return startsWithNoCase(s, "http://") || startsWithNoCase(s, "https://");
}

// Markers a body may begin with, and the kind each means.
struct Marker {
    std::string_view text;
    Kind kind;
};
// The first marker the text starts with wins, and each marker is also checked as a possible prefix
// of a short, unfinished body.
constexpr Marker kMarkers[] = {
    {"[playlist]", Kind::Pls}, {"#EXTM3U", Kind::M3u}, {"http://", Kind::M3u},
    {"https://", Kind::M3u},   {"<?xml", Kind::Xspf},  {"<playlist", Kind::Xspf},
};

Kind fromContentType(std::string_view type) {
    // Parameters are cut off before comparing, so "Audio/X-MpegURL; charset=utf-8" gives M3u.
    type = trimSpace(type.substr(0, type.find(';')));
    for (const std::string_view pls :
         {"audio/x-scpls", "audio/scpls", "application/pls+xml", "application/pls"}) {
        if (equalsNoCase(type, pls)) {
            return Kind::Pls;
        }
    }
    for (const std::string_view m3u :
         {"audio/x-mpegurl", "audio/mpegurl", "application/x-mpegurl",
          "application/vnd.apple.mpegurl", "application/mpegurl", "audio/x-mpequrl"}) {
        if (equalsNoCase(type, m3u)) {
            return Kind::M3u;
        }
    }
    return equalsNoCase(type, "application/xspf+xml") ? Kind::Xspf : Kind::None;
}

// Bytes no playlist holds and every compressed stream soon does: a playlist is text.
bool controlByte(std::uint8_t b) {
    return (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != '\v') || b == 0x7F;
}

// Whether a body's first bytes are plainly audio: an ID3v2 tag, an Ogg page, an MPEG or
// ADTS frame header, or binary bytes anywhere (a live server's burst starts wherever its
// buffer does, not on a frame).
bool looksLikeAudio(std::span<const std::uint8_t> first) {
    const std::string_view text(reinterpret_cast<const char*>(first.data()), first.size());
    return text.starts_with("ID3") || text.starts_with("OggS") || parseMpegHeader(first) ||
           parseAdtsHeader(first) || std::any_of(first.begin(), first.end(), controlByte);
}

bool hasHlsTags(std::string_view text) {
    bool found = false;
    // Only a tag at the start of a line counts.
    forEachLine(text,
                [&](std::string_view line) { found = found || startsWithNoCase(line, "#EXT-X-"); });
    return found;
}

std::string decodeEntities(std::string_view s) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    while (!s.empty()) {
        bool replaced = false;
        // Only these five named entities are decoded; any other '&', numeric references included,
        // is copied as it stands.
        if (s.front() == '&') {
            for (const auto& [name, c] : kEntities) {
                if (s.substr(0, name.size()) == name) {
                    out.push_back(c);
                    s.remove_prefix(name.size());
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            out.push_back(s.front());
            s.remove_prefix(1);
        }
    }
    return out;
}

std::vector<std::string> plsEntries(std::string_view text, std::string_view base) {
    std::multimap<unsigned long, std::string> numbered;
    forEachLine(text, [&](std::string_view line) {
        const std::size_t eq = line.find('=');
        // The key is matched without regard to case, so File1= and FILE1= both count; a line
        // without '=' is skipped.
        if (eq == std::string_view::npos || !startsWithNoCase(line, "file")) {
            return;
        }
        // The number between "file" and "=": "File12 = x" gives "12". Allowing at most six digits
        // keeps stoul far from overflow.
        const std::string_view key = trimSpace(line.substr(4, eq - 4));
        if (key.empty() || key.size() > 6 ||
            !std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return;
        }
        // The multimap orders entries by number, so File2 listed before File1 still comes second,
        // and keeps both entries of a repeated number in the order they were read.
        if (numbered.size() < kMaxEntries) {
            numbered.emplace(std::stoul(std::string(key)),
                             resolve(base, trimSpace(line.substr(eq + 1))));
        }
    });
    std::vector<std::string> out;
    for (auto& [index, url] : numbered) {
        out.push_back(std::move(url));
    }
    return out;
}

std::vector<std::string> m3uEntries(std::string_view text, std::string_view base) {
    std::vector<std::string> out;
    forEachLine(text, [&](std::string_view line) {
        // Every non-empty line not starting with '#' counts as an address; #EXTINF and other
        // comment lines are skipped.
        if (!line.empty() && line.front() != '#' && out.size() < kMaxEntries) {
            out.push_back(resolve(base, line));
        }
    });
    return out;
}

std::vector<std::string> xspfEntries(std::string_view text, std::string_view base) {
    std::vector<std::string> out;
    constexpr std::string_view kOpen = "<location>";
    constexpr std::string_view kClose = "</location>";
    for (std::size_t at = text.find(kOpen);
         at != std::string_view::npos && out.size() < kMaxEntries; at = text.find(kOpen, at)) {
        at += kOpen.size();
        const std::size_t end = text.find(kClose, at);
        if (end == std::string_view::npos) {
            break;
        }
        // Entities are decoded before trimming and resolving, so "a?x=1&amp;y=2" becomes
        // "a?x=1&y=2".
        out.push_back(resolve(base, trimSpace(decodeEntities(text.substr(at, end - at)))));
        at = end + kClose.size();
    }
    return out;
}

}  // namespace

Kind kindOf(std::string_view contentType, std::span<const std::uint8_t> first, bool complete) {
    const std::string_view text =
        bodyStart({reinterpret_cast<const char*>(first.data()), first.size()});
    for (const Marker& m : kMarkers) {
        if (startsWithNoCase(text, m.text)) {
            // "<?xml ..." with "<playlist" among the bytes so far is Xspf; without it the body
            // stays Undecided until kSniffBytes or the end, and then the content type decides.
            if (m.kind == Kind::Xspf && m.text == "<?xml") {
                // Any XML document starts so; an XSPF names its root early on.
                if (text.find("<playlist") != std::string_view::npos) {
                    return Kind::Xspf;
                }
                return complete || text.size() >= kSniffBytes ? fromContentType(contentType)
                                                              : Kind::Undecided;
            }
            if (m.kind == Kind::M3u && text.find("#EXT-X-") != std::string_view::npos) {
                return Kind::Hls;
            }
            return m.kind;
        }
        // A body that so far reads "#EXT" may still become "#EXTM3U", so more bytes are needed; an
        // empty, unfinished body is Undecided as well.
        if (!complete && text.size() < m.text.size() && startsWithNoCase(m.text, text)) {
            return Kind::Undecided;
        }
    }
    // With no marker found, the body is a playlist only when the content type names one and the
    // bytes do not look like audio.
    const Kind byType = fromContentType(contentType);
    if (byType == Kind::None || looksLikeAudio(first)) {
        return Kind::None;  // a stream sent with a playlist's type plays as the stream it is
    }
    if (!complete && first.size() < kSniffBytes) {
        // Enough to tell text from audio; an HLS playlist shows its tags within its first
        // lines.
        return Kind::Undecided;
    }
    return byType;
}

std::vector<std::string> entries(Kind kind, std::string_view text, std::string_view baseUrl,
                                 bool* hls) {
    if (hls) {
        *hls = false;
    }
    text = text.substr(0, kMaxBytes);
    std::vector<std::string> found;
    switch (kind) {
        case Kind::Pls:
            found = plsEntries(text, baseUrl);
            break;
        case Kind::M3u:
            // A .m3u whose HLS tags lay beyond what kindOf looked at is reported through hls and
            // gives no entries.
            if (hasHlsTags(text)) {
                if (hls) {
                    *hls = true;
                }
                return {};
            }
            found = m3uEntries(text, baseUrl);
            break;
        case Kind::Xspf:
            found = xspfEntries(text, baseUrl);
            break;
        case Kind::Hls:
            if (hls) {
                *hls = true;
            }
            return {};
        case Kind::None:
        case Kind::Undecided:
            return {};
    }
    // resolve gives "" for other schemes and for bases it cannot use, and such entries are dropped
    // here.
    std::erase_if(found, [](const std::string& url) { return url.empty(); });
    return found;
}

std::string resolve(std::string_view base, std::string_view ref) {
    if (ref.empty()) {
        return {};
    }
    const std::size_t colon = ref.find(':');
    const std::size_t firstSpecial = ref.find_first_of("/?#");
    if (colon != std::string_view::npos && colon < firstSpecial) {
        return httpAddress(ref) ? std::string(ref) : std::string();  // a scheme of its own
    }
    const std::size_t schemeEnd = base.find("://");
    if (schemeEnd == std::string_view::npos || !httpAddress(base)) {
        return {};
    }
    if (ref.substr(0, 2) == "//") {
        return std::string(base.substr(0, schemeEnd + 1)) + std::string(ref);
    }
    // The origin is the scheme and host, up to the first '/' after "://", or the whole base when
    // it has no path.
    const std::size_t pathStart = base.find('/', schemeEnd + 3);
    const std::string_view origin = base.substr(0, pathStart);
    if (ref.front() == '/') {
        return std::string(origin) + std::string(ref);
    }
    std::string_view path =
        pathStart == std::string_view::npos ? std::string_view("/") : base.substr(pathStart);
    path = path.substr(0, path.find_first_of("?#"));
    path = path.substr(0, path.rfind('/') + 1);
    return std::string(origin) + std::string(path) + std::string(ref);
}

}  // namespace velora::audio::playlist
