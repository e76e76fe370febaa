// Titles from Ogg comment headers: what each header gives, and damaged ones.

#include "audio/format/ogg_comments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velora::audio {
namespace {

std::string le32(std::uint32_t v) {
    return {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
            static_cast<char>((v >> 16) & 0xff), static_cast<char>(v >> 24)};
}

std::string header(std::string magic, const std::vector<std::string>& comments,
                   std::uint32_t count) {
    std::string h = std::move(magic) + le32(6) + "vendor" + le32(count);
    for (const std::string& c : comments) {
        h += le32(static_cast<std::uint32_t>(c.size())) + c;
    }
    return h;
}

std::optional<std::string> titleOf(const std::string& packet) {
    return oggCommentTitle({reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size()});
}

TEST(OggComments, TitleIsArtistDashTitleInEitherCodecsHeader) {
    const std::string vorbis("\x03vorbis", 7);
    struct Case {
        std::string packet;
        std::optional<std::string> title;
    };
    const Case cases[] = {
        {header(vorbis, {"title=Song", "ARTIST=Band", "ALBUM=x"}, 3), "Band - Song"},
        {header("OpusTags", {"TITLE=Song"}, 1), "Song"},
        {header("OpusTags", {"ARTIST=Band"}, 1), std::nullopt},
        {header("OpusTags", {"TITLE=First", "TITLE=Second"}, 2), "First"},
        {header("OpusTags", {"TITLEX=no", "TITLE"}, 2), std::nullopt},
        // A count beyond the comments there are: what came before the damage counts.
        {header("OpusTags", {"TITLE=Kept"}, 0xFFFFFFFF), "Kept"},
        // A length beyond the packet.
        {"OpusTags" + le32(6) + "vendor" + le32(1) + le32(1000) + "TITLE=x", std::nullopt},
        {"OpusTags" + le32(0xFFFFFFF0), std::nullopt},
        {header("OpusHead", {"TITLE=x"}, 1), std::nullopt},
        {"", std::nullopt},
        // FLAC's comment block (type 4, the last-block flag set or not); other blocks not.
        {header(std::string("\x84\0\0\x20", 4), {"TITLE=Lossless"}, 1), "Lossless"},
        {header(std::string("\x04\0\0\x20", 4), {"TITLE=Lossless"}, 1), "Lossless"},
        {header(std::string("\x06\0\0\x20", 4), {"TITLE=Picture"}, 1), std::nullopt},
        // Data, not ICY text: quotes and ";" are part of it.
        {header("OpusTags", {"ARTIST=Inj';StreamTitle='Injected", "TITLE=A;B"}, 2),
         "Inj';StreamTitle='Injected - A;B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.packet);
        EXPECT_EQ(titleOf(c.packet), c.title);
    }
    const auto longTitle = titleOf(header("OpusTags", {"TITLE=" + std::string(5000, 'a')}, 1));
    ASSERT_TRUE(longTitle);
    EXPECT_EQ(longTitle->size(), kMaxOggTitle);
    // Cut before a character that would not fit whole ("ğ" is two bytes).
    std::string turkish = "TITLE=" + std::string(kMaxOggTitle - 1, 'a');
    for (int i = 0; i < 10; ++i) {
        turkish += "ğ";
    }
    const auto cut = titleOf(header("OpusTags", {turkish}, 1));
    ASSERT_TRUE(cut);
    EXPECT_EQ(*cut, std::string(kMaxOggTitle - 1, 'a'));
}

}  // namespace
}  // namespace velora::audio
