/*
 * Checks the text helpers: form encoding for URLs, non-overlapping replacement, strict integer
 * reading with hexadecimal forms, and the cp1254 code page. That includes the decoder that chooses
 * between UTF-8 and the code page.
 */
#include "service/text_rules.h"

#include <gtest/gtest.h>

#include "service/cp1254.h"

namespace velora {
namespace {

TEST(UrlFormEncode, EscapesEachByteClass) {
    struct Case {
        QByteArray in;
        QByteArray out;
    };
    // A blank becomes "+", and letters, digits and *@._-$!'() pass unchanged. Every other byte,
    // "~" included, becomes % with two upper-case hex digits.
    const Case cases[] = {
        {"a&b=c d", "a%26b%3Dc+d"},
        {"~", "%7E"},
        {"*@._-$!'()", "*@._-$!'()"},
        {"", ""},
        {"Zarudev Oziver-Diraz Velora", "Zarudev+Oziver-Diraz+Velora"},
        {service::cp1254::encode(QStringLiteral("Güzel şarkı")), "G%FCzel+%FEark%FD"},
        {"Merhaba\r\nSelam", "Merhaba%0D%0ASelam"},
        {"a+b@c.com", "a%2Bb@c.com"},
        {QByteArray("ab\0cd", 5), "ab"},  // a NUL byte ends the input
        {"\x01\x7f\xff\"#%,/:;<>?[\\]^`{|}",
         "%01%7F%FF%22%23%25%2C%2F%3A%3B%3C%3E%3F%5B%5C%5D%5E%60%7B%7C%7D"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(service::UrlFormEncode(c.in), c.out) << c.in.toStdString();
    }
}

TEST(ReplaceAll, ScansLeftToRightWithoutOverlap) {
    // After a match the scan goes on past it, so "___" gives one break followed by "_". An empty
    // pattern leaves the text unchanged.
    EXPECT_EQ(service::ReplaceAll("a___b", "__", "\r\n"), QByteArray("a\r\n_b"));
    EXPECT_EQ(service::ReplaceAll("aaaa", "aa", "a"),
              QByteArray("aa"));  // inserted text not rescanned
    EXPECT_EQ(service::ReplaceAll("abc", "x", "y"), QByteArray("abc"));
    EXPECT_EQ(service::ReplaceAll("", "x", "y"), QByteArray(""));
    EXPECT_EQ(service::ReplaceAll("abc", "", "y"), QByteArray("abc"));
}

TEST(ReadInteger, AcceptsOnlyWholeIntegers) {
    struct Case {
        QByteArray text;
        int32_t value;
    };
    // Leading blanks and a sign are accepted, and "0x" or "$" mark hexadecimal. Hex is read as 32
    // unsigned bits, so "$FFFFFFFF" is -1 but nine hex digits fail. An out-of-range decimal,
    // trailing text or a lone prefix gives the default.
    const Case cases[] = {
        {"3", 3},
        {"  -2", -2},
        {"+7", 7},
        {"0x1F", 31},
        {"$10", 16},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", 99},
        {"1004 ", 99},
        {"", 99},
        {"abc", 99},
        {"12abc", 99},
        {"0x", 99},
        {"$", 99},
        {"-", 99},
        {"1.5", 99},
        {"$1FFFFFFFF", 99},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(service::readInteger(c.text, 99), c.value) << c.text.toStdString();
    }
}

TEST(Cp1254, EveryByteRoundTripsAndMissingCharactersFallBack) {
    QByteArray all;
    for (int b = 0; b < 256; ++b) {
        all.append(static_cast<char>(b));
    }
    // Decoding all 256 bytes and encoding them again must give every byte back.
    EXPECT_EQ(service::cp1254::encode(service::cp1254::decode(all)), all);
    EXPECT_EQ(service::cp1254::decode("\xD0\xDD\xDE\xF0\xFD\xFE"), QStringLiteral("ĞİŞğış"));
    // A letter the code page lacks becomes its base letter; an unknown character "?".
    EXPECT_EQ(service::cp1254::encode(QStringLiteral("ā ł – 日")), QByteArray("a l \x96 ?"));
}

TEST(Cp1254, ServerTextIsUtf8OnlyWhenItHoldsValidMultiByteSequences) {
    struct Case {
        QByteArray bytes;
        QString text;
    };
    // Text is read as UTF-8 only when it holds valid multi-byte sequences; otherwise it is decoded
    // with the code page. Plain ASCII reads the same either way.
    const Case cases[] = {
        {"\xC5\x9E"
         "ark\xC4\xB1 - \xC3\x96zg\xC3\xBCr",
         QStringLiteral("Şarkı - Özgür")},
        {"\xDE\x61rk\xFD - \xD6zg\xFCr", QStringLiteral("Şarkı - Özgür")},  // code page
        {"Plain ASCII 'title'", QStringLiteral("Plain ASCII 'title'")},
        // Valid both ways ("Ã¼" in the code page): UTF-8 wins.
        {"\xC3\xBC", QStringLiteral("ü")},
        // A letter beyond the code page survives as UTF-8.
        {"\xE6\x97\xA5", QStringLiteral("日")},
        // Broken UTF-8 (cut short, overlong, a lone continuation byte): the code page.
        {"\xC5\x9E"
         "ark\xC4",
         service::cp1254::decode("\xC5\x9E"
                                 "ark\xC4")},
        {"\xC0\xAF", service::cp1254::decode("\xC0\xAF")},
        {"\xBC x", QStringLiteral("¼ x")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(service::cp1254::decodeUtf8OrCodePage(c.bytes), c.text)
            << c.bytes.toHex().toStdString();
    }
}

}  // namespace
}  // namespace velora
