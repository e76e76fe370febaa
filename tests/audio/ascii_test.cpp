#include "audio/base/ascii.h"

#include <gtest/gtest.h>

namespace velora::audio {
namespace {

TEST(StartsWithNoCase, AsciiLettersMatchWithoutCaseAndOtherBytesOnlyThemselves) {
    struct Case {
        std::string_view text, prefix;
        bool starts;
    };
    const Case cases[] = {
        {"ICY-name:Pop", "icy-", true},
        {"icy-br:128", "ICY-", true},
        {"HTTPS://host", "https://", true},
        {"icy", "icy-", false},
        {"", "", true},
        // Bytes of 128 and more (a Latin-1 or UTF-8 header) are no letters: "\xC9" is
        // no "\xE9", and neither is an "i".
        {"\xC9\xC7Y-", "\xE9\xE7y-", false},
        {"\xC9\xC7Y-x", "\xC9\xC7y-", true},
        {"\xC9"
         "cy-",
         "icy-", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(startsWithNoCase(c.text, c.prefix), c.starts) << c.text << " / " << c.prefix;
    }
}

}  // namespace
}  // namespace velora::audio
