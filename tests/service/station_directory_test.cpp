/*
 * Checks how readDirectoryAnswer reads the directory server's text answer. The first line holds
 * the version, the second the download address, and each following group of eight lines is one
 * station record. Field one of a record is its name. It also checks how invalid or flooding input
 * is bounded, and how directoryRequestUrl builds the query.
 */
#include <gtest/gtest.h>

#include "service/cp1254.h"
#include "service/directory_handshake.h"

namespace velora {
namespace {

// Builds an answer with the version line, the address line, eight lines per station named
// s{station}f{field}, and then some extra lines.
QByteArray answerWith(int stations, int extraLines, const char* eol = "\r\n") {
    QByteArray body = QByteArray("1003") + eol + "http://get/new" + eol;
    for (int i = 0; i < stations; ++i) {
        for (int k = 0; k < 8; ++k) {
            body += "s" + QByteArray::number(i) + "f" + QByteArray::number(k) + eol;
        }
    }
    for (int i = 0; i < extraLines; ++i) {
        body += QByteArray("extra") + eol;
    }
    return body;
}

TEST(DirectoryAnswer, StationsAndLines) {
    struct Case {
        const char* what;
        QByteArray body;
        int stations;
        qsizetype lines;
        QString firstName;
    };
    // lineCount leaves out the version and address lines, so eighteen lines give 16. stationCount
    // is the remaining lines divided by eight, rounded down, so 21 lines give 2 stations. Broken
    // UTF-8 anywhere empties the whole answer, and "__" splits one line into two.
    const Case cases[] = {
        {"two records", answerWith(2, 0), 2, 16, "s0f1"},
        {"five lines belong to no station", answerWith(2, 5), 2, 21, "s0f1"},
        {"lone LF line ends", answerWith(2, 0, "\n"), 2, 16, "s0f1"},
        {"lone CR line ends", answerWith(1, 0, "\r"), 1, 8, "s0f1"},
        {"two lines only stay in the list", "1003\r\nhttp://x\r\n", 0, 2, ""},
        {"empty body", "", 0, 0, ""},
        {"a four-byte character is one character the code page lacks",
         "1003\r\nd\r\n0\r\nPop \xF0\x9F\x8E\xB5 FM\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n", 1, 8,
         "Pop ? FM"},
        {"a cut four-byte sequence empties everything", answerWith(1, 0) + "\xF0\x9F\x98", 0, 0,
         ""},
        {"a cut sequence empties everything", answerWith(1, 0) + "\xC3", 0, 0, ""},
        {"a bad trail byte empties everything", "1003\r\nx\r\n\xC3(" + answerWith(1, 0), 0, 0, ""},
        {"\"__\" splits a name", "1\r\nd\r\n0\r\nA__B\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n", 1, 9,
         "A"},
    };
    for (const Case& c : cases) {
        const service::DirectoryAnswer a = service::readDirectoryAnswer(c.body, "1003");
        EXPECT_EQ(a.directory.stationCount(), c.stations) << c.what;
        EXPECT_EQ(a.directory.lineCount(), c.lines) << c.what;
        EXPECT_EQ(a.stationNames.value(0), c.firstName) << c.what;
        EXPECT_FALSE(a.updateOffered) << c.what;
    }
}

// The fields from the second line of a record onward are name, stream, advert, page, link A, link
// B and cover art mode. A station or line past either end reads as empty.
TEST(DirectoryAnswer, FieldsDecodeTurkishAndReadPastTheEndAsEmpty) {
    const QByteArray body =
        "1003\r\nd\r\n0\r\nDiraz Türkü ĞŞİ\r\nhttp://s\r\n\r\np\r\nA\r\nB\r\ng\r\n";
    const service::DirectoryAnswer a = service::readDirectoryAnswer(body, "1003");
    ASSERT_EQ(a.stationNames, QStringList{QStringLiteral("Diraz Türkü ĞŞİ")});
    const service::StationRecord s = a.directory.station(0);
    EXPECT_EQ(s.name, QStringLiteral("Diraz Türkü ĞŞİ"));
    EXPECT_EQ(s.streamUrl, "http://s");
    EXPECT_EQ(s.advertUrl, "");
    EXPECT_EQ(s.pageUrl, "p");
    EXPECT_EQ(s.linkA, "A");
    EXPECT_EQ(s.linkB, "B");
    EXPECT_EQ(s.coverArtMode, "g");
    EXPECT_EQ(a.directory.station(5).streamUrl, "");
    EXPECT_EQ(a.directory.line(-1), "");
    // Three underscores read as a break followed by "_".
    EXPECT_EQ(service::readDirectoryAnswer("1\r\nd\r\nx___y\r\n", "1003").directory.line(1), "_y");
}

// A 5000-byte line comes back cut to 4096 bytes.
TEST(DirectoryAnswer, LongLinesAreReadBackCut) {
    const QByteArray body = "1003\r\nd\r\n" + QByteArray(5000, 'x') + "\r\n";
    EXPECT_EQ(service::readDirectoryAnswer(body, "1003").directory.line(0).size(), 4096);
}

TEST(DirectoryAnswer, HostileAnswersAreBoundedToWhatAListCanBe) {
    // 31 MB of line breaks must not become four million empty stations.
    const service::DirectoryAnswer flood =
        service::readDirectoryAnswer(QByteArray(31 << 20, '\n'), "1003");
    // The flood is capped at kMaxLines - 2 lines and kMaxDirectoryStations stations.
    EXPECT_EQ(flood.directory.lineCount(), service::StationDirectory::kMaxLines - 2);
    EXPECT_EQ(flood.directory.stationCount(), service::kMaxDirectoryStations);

    // Real stations before a flood of two-byte letters stay: the answer is cut after its
    // last line break within the bound, never inside a letter (which would empty it all).
    const QByteArray flooded =
        answerWith(3, 0) + QByteArray("\xC5\x9E").repeated(service::kMaxDirectoryBytes) + "\r\n";
    const service::DirectoryAnswer cut = service::readDirectoryAnswer(flooded, "1003");
    EXPECT_EQ(cut.directory.stationCount(), 3);
    EXPECT_EQ(cut.stationNames.value(2), "s2f1");
}

// An update is offered only when the first line reads as a whole integer above the current
// version. "$3EC" is hexadecimal for 1004, while the trailing blank in "1004 " makes it no
// integer. The download address is read either way.
TEST(DirectoryAnswer, VersionCheck) {
    struct Case {
        QByteArray first;
        bool offered;
    };
    const Case cases[] = {{"1004", true},   {"1003", false}, {"999", false}, {"", false},
                          {"1004 ", false}, {"$3EC", true},  {"abc", false}};
    for (const Case& c : cases) {
        const service::DirectoryAnswer a =
            service::readDirectoryAnswer(c.first + "\r\nhttp://get/new\r\n", "1003");
        EXPECT_EQ(a.updateOffered, c.offered) << c.first.toStdString();
        EXPECT_EQ(a.downloadAddress, "http://get/new");
    }
}

TEST(DirectoryRequest, QueryInOrderUnescaped) {
    // The query keeps the order i, mac, v, rid, escapes nothing, and writes a negative rid as is.
    const service::DirectoryQuery q{"dir.example:8080", "velora", "1003", -3, "0A-1B-2C-3D-4E-5F"};
    EXPECT_EQ(service::directoryRequestUrl(q),
              "http://dir.example:8080/xml.aspx?i=velora&mac=0A-1B-2C-3D-4E-5F&v=1003&rid=-3");
}

}  // namespace
}  // namespace velora
