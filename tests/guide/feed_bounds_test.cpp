// What a feed may hold: real feeds pass, hostile shapes are refused by name before the
// DOM parser sees them.
#include "guide/feed_bounds.h"

#include <gtest/gtest.h>

#include <QStringEncoder>

#include "guide/feed_document.h"
#include "sim/guide_feeds.h"
#include "sim/server.h"
#include "support/hostile_inputs.h"

namespace velora::guide {
namespace {

using test::emptySlotsFeed;
using test::manyAttributesFeed;
using test::nestedFeed;

// Re-encodes as little-endian UTF-16 with a byte order mark, so the depth check must read the
// encoding rather than scan the bytes as UTF-8.
QByteArray utf16(const QByteArray& utf8) {
    QStringEncoder encode(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    return encode(QString::fromUtf8(utf8));
}

TEST(FeedBounds, RealFeedsPassAndHostileShapesAreRefused) {
    sim::Server server;
    const sim::GuideFeeds feeds(server);
    // 500 opening tags, far past the 64-level limit, placed where the XML parser treats them as
    // text, so counting them as elements would refuse a valid feed.
    const QByteArray hidden = QByteArray("<a>").repeated(500);
    const struct {
        const char* what;
        QByteArray body;
        const char* refusal;  // nullptr: within bounds
    } cases[] = {
        {"schedule", QByteArray::fromStdString(feeds.scheduleBody()), nullptr},
        {"announcements", QByteArray::fromStdString(feeds.announcementBody()), nullptr},
        {"64 levels", nestedFeed(64), nullptr},
        {"65 levels", nestedFeed(65), "Elements are nested more than 64 deep\r\nLine: 2"},
        {"65 levels in UTF-16", utf16(nestedFeed(65)), "nested more than 64 deep"},
        {"markup in comments, CDATA and the DOCTYPE",
         "<!DOCTYPE r [<!ENTITY e '" + hidden + "'>]><r><!--" + hidden + "--><![CDATA[" + hidden +
             "]]><?pi " + hidden + "?></r>",
         nullptr},
        {"quoted '=', '>' and '/' are not markup", "<r a='x=>y' b=\"=/\"><c/></r>", nullptr},
        {"64 attributes", manyAttributesFeed(64), nullptr},
        {"65 attributes", manyAttributesFeed(65), "An element has more than 64 attributes"},
        {"50,000 nodes", emptySlotsFeed(49'998), nullptr},
        {"50,001 nodes", emptySlotsFeed(49'999), "more than 50000 elements and attributes"},
        {"line of the refusal", "<r>\n\n" + nestedFeed(70).mid(22), "\r\nLine: 3"},
        {"cut short", "<r><a b='", nullptr},  // for the parser to refuse
    };
    // Each case must either pass or be refused with text containing the expected words; the last
    // case, cut off inside an attribute, passes here and is left for the parser to reject.
    for (const auto& c : cases) {
        const std::optional<QString> refusal = feedBeyondBounds(c.body);
        if (c.refusal == nullptr) {
            // gtest streams the message only when the check fails, so refusal is dereferenced only
            // when it holds a value.
            EXPECT_FALSE(refusal) << c.what << ": " << refusal->toStdString();
        } else {
            ASSERT_TRUE(refusal) << c.what;
            EXPECT_TRUE(refusal->contains(QString::fromUtf8(c.refusal))) << refusal->toStdString();
        }
    }
}

TEST(FeedBounds, ParseFeedRefusesBeforeTheParserSeesTheBody) {
    // 150,000 levels would overflow the stack in the DOM parser's recursive node destructor.
    try {
        // The refusal reaches the caller as a FeedError whose text is the same as feedBeyondBounds
        // gives for 65 levels.
        parseFeed(nestedFeed(150'000));
        ADD_FAILURE() << "a nested feed parsed";
    } catch (const FeedError& e) {
        EXPECT_EQ(e.text(), "Elements are nested more than 64 deep\r\nLine: 2");
    }
    // 200,000 attributes on one element are refused the same way.
    EXPECT_THROW(parseFeed(manyAttributesFeed(200'000)), FeedError);
}

}  // namespace
}  // namespace velora::guide
