/*
 * Pulls a display title out of an ID3v2.3 or 2.4 tag. id3TitleText walks the tag's frames and
 * returns at once any text from "StreamTitle=" on that it finds in a TXXX value or PRIV data.
 * Otherwise it joins the first TPE1 and TIT2 texts as "artist - title" through titleText.
 * decodeText turns each of the four ID3 text encodings into UTF-8 and cuts it with utf8Prefix to
 * kMaxId3Title.
 */
#include "audio/format/id3_frames.h"

#include <algorithm>
#include <string_view>

#include "audio/format/format_probe.h"
#include "audio/format/title_text.h"

namespace velora::audio {

namespace {

// Encodes one code point as UTF-8 in one to four bytes: 0xE9 becomes C3 A9.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// Text of `encoding` up to its terminator (or the end) as UTF-8; `rest` gets what follows
// the terminator.
std::string decodeText(int encoding, std::span<const std::uint8_t> bytes,
                       std::span<const std::uint8_t>* rest = nullptr) {
    std::string out;
    std::size_t i = 0;
    if (encoding == 1 || encoding == 2) {  // UTF-16 with a byte order mark, or big-endian
        bool big = encoding == 2;
        // Encoding 1 reads its byte order mark and skips it; without one the text is read
        // little-endian.
        if (encoding == 1 && bytes.size() >= 2) {
            if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
                big = true;
                i = 2;
            } else if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
                i = 2;
            }
        }
        for (; i + 1 < bytes.size(); i += 2) {
            std::uint32_t u = big ? (bytes[i] << 8 | bytes[i + 1]) : (bytes[i + 1] << 8 | bytes[i]);
            if (u == 0) {
                i += 2;
                break;
            }
            // A high surrogate followed by a low one joins into one code point: D83D DE00 gives
            // 0x1F600, written as four UTF-8 bytes.
            if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
                const std::uint32_t low =
                    big ? (bytes[i + 2] << 8 | bytes[i + 3]) : (bytes[i + 3] << 8 | bytes[i + 2]);
                if (low >= 0xDC00 && low < 0xE000) {
                    u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
                    i += 2;
                }
            }
            if (u >= 0xD800 && u < 0xE000) {
                u = 0xFFFD;  // an unpaired surrogate
            }
            appendUtf8(out, u);
        }
    } else {
        // Encoding 0 and any unknown value are read as ISO-8859-1.
        for (; i < bytes.size(); ++i) {
            if (bytes[i] == 0) {
                ++i;
                break;
            }
            if (encoding == 3) {
                out.push_back(static_cast<char>(bytes[i]));  // UTF-8 as it is
            } else {
                appendUtf8(out, bytes[i]);  // ISO-8859-1
            }
        }
    }
    if (rest != nullptr) {
        *rest = bytes.subspan(std::min(i, bytes.size()));
    }
    out.resize(utf8Prefix(out, kMaxId3Title).size());
    return out;
}

std::optional<std::string> icyTextIn(std::string_view text) {
    const std::size_t at = text.find("StreamTitle=");
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    // The returned text starts at "StreamTitle=" itself, not at its value, and is capped and
    // passed through withoutControls.
    return withoutControls(utf8Prefix(text.substr(at), kMaxId3Title));
}

// Reads four bytes big-endian, seven bits each when syncsafe; callers check that the four bytes
// are there.
std::uint32_t bigEndian(std::span<const std::uint8_t> b, bool syncsafe) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v = syncsafe ? (v << 7) | (b[static_cast<std::size_t>(i)] & 0x7F)
                     : (v << 8) | b[static_cast<std::size_t>(i)];
    }
    return v;
}

}  // namespace

std::optional<std::string> id3TitleText(std::span<const std::uint8_t> tag) {
    const std::size_t size = id3v2Size(tag);
    if (size == 0 || tag.size() < 10) {
        return std::nullopt;
    }
    const int version = tag[3];
    if (version < 3 || version > 4) {
        return std::nullopt;  // ID3v2.2's three-letter frames are not sent by these servers
    }
    // The frames run to the tag's declared end or to the end of the bytes given, whichever comes
    // first, so a cut-short tag still yields its whole frames.
    std::span<const std::uint8_t> frames = tag.subspan(10, std::min(size, tag.size()) - 10);
    if (tag[5] & 0x40) {  // an extended header first
        if (frames.size() < 4) {
            return std::nullopt;
        }
        // An ID3v2.3 extended header size leaves out its own 4-byte size field; a 2.4 one includes
        // it and is syncsafe.
        const std::size_t extended = bigEndian(frames, version == 4) + (version == 3 ? 4 : 0);
        if (extended > frames.size()) {
            return std::nullopt;
        }
        frames = frames.subspan(extended);
    }
    std::string title;
    std::string artist;
    // The walk ends at padding (a zero byte where an ID would start), at fewer than 10 header
    // bytes, at kMaxId3Frames, or at a frame size past the data. Frame sizes are syncsafe in 2.4
    // only.
    for (std::size_t n = 0; n < kMaxId3Frames && frames.size() >= 10 && frames[0] != 0; ++n) {
        const std::string_view id(reinterpret_cast<const char*>(frames.data()), 4);
        const std::size_t length = bigEndian(frames.subspan(4), version == 4);
        if (length > frames.size() - 10) {
            break;
        }
        const auto body = frames.subspan(10, length);
        frames = frames.subspan(10 + length);
        if (body.empty()) {
            continue;
        }
        const int encoding = body[0];
        const auto text = body.subspan(1);
        if (id == "TIT2" && title.empty()) {
            title = decodeText(encoding, text);
        } else if (id == "TPE1" && artist.empty()) {
            artist = decodeText(encoding, text);
        } else if (id == "TXXX") {
            // A TXXX body is a description and then the value, both in the frame's encoding; the
            // description is decoded only to find where the value starts.
            std::span<const std::uint8_t> value;
            decodeText(encoding, text, &value);
            if (auto icy = icyTextIn(decodeText(encoding, value))) {
                return icy;
            }
        } else if (id == "PRIV") {
            // A PRIV body has no encoding byte: it is a zero-terminated owner, then bytes searched
            // as raw text.
            std::span<const std::uint8_t> data;
            decodeText(0, body, &data);  // the owner, then the data
            if (auto icy = icyTextIn(
                    std::string_view(reinterpret_cast<const char*>(data.data()), data.size()))) {
                return icy;
            }
        }
    }
    // Only the first TIT2 and TPE1 count, and an artist without a title gives nothing.
    if (title.empty()) {
        return std::nullopt;
    }
    return titleText(artist.empty() ? title : artist + " - " + title);
}

}  // namespace velora::audio
