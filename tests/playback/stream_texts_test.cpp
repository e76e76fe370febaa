/*
 * Checks how metadata and header texts from a stream become display data. ParseStreamTitle and
 * metadataTitle pull the title from a metadata text, scanIcyHeaders turns a NUL-separated header
 * block into status reports, and bitRateLabel makes the label for a bit-rate report.
 */
#include "playback/stream_texts.h"

#include <gtest/gtest.h>

namespace velora::playback {
namespace {

TEST(StreamTexts, TitleOfAMetadataText) {
    struct Case {
        const char* text;
        std::optional<QByteArray> title;
    };
    // The title is the text from after "StreamTitle='" up to the first ";", minus its last
    // character, so "AB;C" gives "A" and "it's';" gives "it's". If there is no ";" after the
    // title, or the first ";" comes before it, the title is empty. With no StreamTitle at all, or
    // a null text, there is no title.
    const Case cases[] = {
        {"StreamTitle='Artist - Song';StreamUrl='';", QByteArray("Artist - Song")},
        {"StreamTitle='AB;C';", QByteArray("A")},
        {"StreamTitle='A;B';", QByteArray("")},
        {"StreamUrl='x';StreamTitle='T';", QByteArray("")},
        {"StreamUrl='x';", std::nullopt},
        {"StreamTitle='no end", QByteArray("")},
        {"StreamTitle='it's';", QByteArray("it's")},
        {nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseStreamTitle(c.text), c.title) << (c.text ? c.text : "null");
    }
}

// A leading \x01 byte marks text that is returned whole, without the ICY cut. The mark alone gives
// an empty title.
TEST(StreamTexts, TitleOfTheStreamsOwnDataIsShownWhole) {
    // What ICY's rule would cut at its first ";" comes through whole with the mark.
    EXPECT_EQ(metadataTitle("\x01Inj';StreamTitle='Injected - A;B"),
              QByteArray("Inj';StreamTitle='Injected - A;B"));
    EXPECT_EQ(metadataTitle("\x01"), QByteArray(""));
    // Without it, the ICY rule as ever.
    EXPECT_EQ(metadataTitle("StreamTitle='AB;C';"), QByteArray("A"));
    EXPECT_EQ(metadataTitle(nullptr), std::nullopt);
}

TEST(StreamTexts, IcyHeaderScan) {
    // The block is NUL-separated lines ending with an empty one. Only the first name line and the
    // bit-rate line produce reports; the second name and the genre produce none.
    const char block[] = "icy-name: Diraz Pop\0ICY-NAME:Loud\0icy-br:128\0icy-genre:Pop\0\0";
    const QList<PlayerStatus> reports = scanIcyHeaders(block);
    ASSERT_EQ(reports.size(), 2);
    EXPECT_EQ(reports[0].code, STATUS_STATION_NAME);
    EXPECT_EQ(reports[0].text, " Diraz Pop");  // the blank in front is kept
    EXPECT_EQ(reports[1].code, STATUS_BITRATE);
    // The bit-rate value comes back with a "BitRate: " prefix, the form bitRateLabel reads below.
    EXPECT_EQ(reports[1].text, "BitRate: 128");
    EXPECT_TRUE(scanIcyHeaders(nullptr).isEmpty());
}

TEST(StreamTexts, BitRateLabel) {
    EXPECT_EQ(bitRateLabel("BitRate: 128"), QString("128 KBit"));
    EXPECT_EQ(bitRateLabel("BitRate:  128"), QString("128 KBit"));
    // Blanks after the colon are skipped and at most four digits are kept, so 12345 becomes 1234.
    EXPECT_EQ(bitRateLabel("BitRate: 12345"), QString("1234 KBit"));
    EXPECT_EQ(bitRateLabel("ICY 200 OK"), std::nullopt);
    EXPECT_EQ(bitRateLabel(""), std::nullopt);
}

}  // namespace
}  // namespace velora::playback
