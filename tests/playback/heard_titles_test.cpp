// The titles heard lately: what counts as a new one, and how many are kept.
#include "playback/heard_titles.h"

#include <gtest/gtest.h>

namespace velora {
namespace {

using playback::HeardTitles;

TEST(HeardTitlesTest, KeepsTheLastTenNewTitlesNewestFirst) {
    struct Case {
        const char* name;
        QStringList heard;     // one a minute
        QStringList expected;  // newest first
        int newestBegan;       // the minute the newest began to be heard
    };
    QStringList twelve;
    for (int i = 1; i <= 12; ++i) {
        twelve.append(QString::number(i));
    }
    const Case cases[] = {
        {"one", {"A"}, {"A"}, 0},
        {"the empty title between runs is none", {"", "A", "", ""}, {"A"}, 1},
        {"the same title again (a restart) is no new one", {"A", "", "A"}, {"A"}, 0},
        {"a title heard again after another counts anew", {"A", "B", "A"}, {"A", "B", "A"}, 2},
        {"only ten are kept", twelve, {"12", "11", "10", "9", "8", "7", "6", "5", "4", "3"}, 11},
    };
    const QDateTime start(QDate(2024, 6, 3), QTime(14, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeardTitles titles;
        int minute = 0;
        for (const QString& title : c.heard) {
            titles.heard(title, start.addSecs(60 * minute++));
        }
        QStringList kept;
        for (const HeardTitles::Entry& entry : titles.entries()) {
            kept.append(entry.title);
        }
        EXPECT_EQ(kept, c.expected);
        EXPECT_EQ(titles.entries().front().began, start.addSecs(60 * c.newestBegan));
    }
}

}  // namespace
}  // namespace velora
