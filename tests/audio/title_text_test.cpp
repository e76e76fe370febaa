// Titles of the stream's own data: control characters dropped, cut on a character
// boundary, marked as no ICY text.

#include "audio/format/title_text.h"

#include <gtest/gtest.h>

#include <string>

#include "audio/stream_engine.h"

namespace velora::audio {
namespace {

TEST(TitleText, ControlCharactersGoAndCutsKeepCharactersWhole) {
    struct Case {
        std::string text;
        std::size_t most;
        std::string prefix;
    };
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    const Case cuts[] = {
        {"abc", 10, "abc"},
        {"abc" + euro, 5, "abc"},
        {"abc" + euro, 6, "abc" + euro},
        {"ab" + euro + euro, 6, "ab" + euro},
        {"\xF0\x9F\x98\x80x", 3, ""},  // a four-byte character does not fit
        // No UTF-8 (a run of continuation bytes): cut where asked.
        {"\x80\x80\x80\x80\x80\x80", 4, "\x80\x80\x80\x80"},
    };
    for (const Case& c : cuts) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(utf8Prefix(c.text, c.most), c.prefix);
    }
    EXPECT_EQ(withoutControls("A\tB\r\nC\x1B[0m\x7F"
                              "D\xC2\x85"
                              "E\xC2\xA0"
                              "F"),
              "ABC[0mDE\xC2\xA0"
              "F");
    const std::string text = titleText("Band;\n'Song'" + std::string(2000, 'x'));
    ASSERT_EQ(text.size(), 1 + kMaxTitleBytes);
    EXPECT_EQ(text[0], kTitleTextMark);
    EXPECT_EQ(text.substr(1, 12), "Band;'Song'x");
}

TEST(TitleText, BlankTitles) {
    const std::string mark(1, kTitleTextMark);
    for (const std::string& blank :
         {std::string("StreamTitle='';"), std::string("StreamTitle='';StreamUrl='x';"),
          std::string("StreamUrl='x';"), mark}) {
        EXPECT_TRUE(blankTitle(blank)) << blank;
    }
    for (const std::string& named :
         {std::string("StreamTitle='A';"), std::string("StreamTitle=''';"), mark + "A"}) {
        EXPECT_FALSE(blankTitle(named)) << named;
    }
}

}  // namespace
}  // namespace velora::audio
