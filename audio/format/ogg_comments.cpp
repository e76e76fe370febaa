/*
 * Picks the comment header by its leading bytes and steps past that prefix. Reader then consumes
 * the vendor string and each comment front to back, stopping on any length longer than what
 * remains. The first non-empty ARTIST and TITLE values, with keys matched in any case, are cut by
 * utf8Prefix and joined.
 */
#include "audio/format/ogg_comments.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "audio/format/title_text.h"

namespace velora::audio {

namespace {

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}

    std::optional<std::uint32_t> u32() {
        if (m_bytes.size() < 4) {
            return std::nullopt;
        }
        // Only the top byte is widened to 32 bits, so that shift cannot overflow int. The lower
        // bytes fit after promotion; for example, bytes 10 00 00 00 read as 16.
        const std::uint32_t v = m_bytes[0] | (m_bytes[1] << 8) | (m_bytes[2] << 16) |
                                (static_cast<std::uint32_t>(m_bytes[3]) << 24);
        m_bytes = m_bytes.subspan(4);
        return v;
    }
    std::optional<std::string_view> text(std::uint32_t length) {
        if (m_bytes.size() < length) {
            return std::nullopt;
        }
        const std::string_view t(reinterpret_cast<const char*>(m_bytes.data()), length);
        m_bytes = m_bytes.subspan(length);
        return t;
    }

private:
    std::span<const std::uint8_t> m_bytes;
};

bool keyIs(std::string_view comment, std::string_view key) {
    // The key must fill the whole name and be followed at once by '=', so "TITLES=x" does not
    // match TITLE. Only the comment side is uppercased, which is why keys are passed in capitals.
    return comment.size() > key.size() && comment[key.size()] == '=' &&
           std::equal(key.begin(), key.end(), comment.begin(), [](char a, char b) {
               return a == std::toupper(static_cast<unsigned char>(b));
           });
}

}  // namespace

std::optional<std::string> oggCommentTitle(std::span<const std::uint8_t> packet) {
    constexpr std::string_view kVorbis("\x03vorbis", 7);
    constexpr std::string_view kOpus("OpusTags");
    constexpr std::uint8_t kFlacCommentBlock = 4;
    // The prefix is at most 8 bytes. On a shorter packet every comparison below fails unless the
    // FLAC test applies.
    const std::string_view start(reinterpret_cast<const char*>(packet.data()),
                                 std::min<std::size_t>(packet.size(), 8));
    if (start.substr(0, 7) == kVorbis) {
        packet = packet.subspan(7);
    } else if (start == kOpus) {
        packet = packet.subspan(8);
    } else if (packet.size() >= 4 && (packet[0] & 0x7F) == kFlacCommentBlock) {
        packet = packet.subspan(4);  // a FLAC metadata block: its type, then 24 bits of length
    } else {
        return std::nullopt;
    }
    Reader reader(packet);
    const auto vendorLength = reader.u32();
    if (!vendorLength || !reader.text(*vendorLength)) {
        return std::nullopt;
    }
    const auto count = reader.u32();
    if (!count) {
        return std::nullopt;
    }
    std::string artist;
    std::string title;
    // The cap bounds the loop even when count claims billions of comments.
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(*count, kMaxOggComments); ++i) {
        const auto length = reader.u32();
        const auto comment = length ? reader.text(*length) : std::nullopt;
        if (!comment) {
            break;  // a damaged header still gives what came before the damage
        }
        // An empty value such as "ARTIST=" leaves artist empty, so a later ARTIST comment can
        // still fill it. The same holds for TITLE.
        if (keyIs(*comment, "ARTIST") && artist.empty()) {
            artist = utf8Prefix(comment->substr(7), kMaxOggTitle);
        } else if (keyIs(*comment, "TITLE") && title.empty()) {
            title = utf8Prefix(comment->substr(6), kMaxOggTitle);
        }
    }
    if (title.empty()) {
        return std::nullopt;
    }
    return artist.empty() ? title : artist + " - " + title;
}

}  // namespace velora::audio
