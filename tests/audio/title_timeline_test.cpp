// When titles are heard: from the input offset where they arrived, through the frame the
// decoder put them on, to the play position that passes that frame.

#include "audio/format/title_timeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velora::audio {
namespace {

using Texts = std::vector<std::string>;

TEST(TitleTimeline, ATitleIsHeardOnceItsFrameHasPlayed) {
    TitleTimeline t;
    t.arrived(0, "A");
    t.arrived(100, "A");  // the server repeats the current title
    t.arrived(500, "B");
    EXPECT_EQ(t.nextInputOffset(), 0u);
    t.decodedUpTo(0, 10);
    EXPECT_EQ(t.nextInputOffset(), 500u);  // the decoder stops at the next title
    t.decodedUpTo(499, 20);
    EXPECT_EQ(t.nextHeardFrame(), 10u);
    t.decodedUpTo(500, 30);
    EXPECT_EQ(t.nextInputOffset(), std::nullopt);

    EXPECT_EQ(t.heardBy(10), Texts{});  // frame 10 itself has not gone out yet
    EXPECT_EQ(t.heardBy(11), Texts{"A"});
    EXPECT_EQ(t.nextHeardFrame(), 30u);
    EXPECT_EQ(t.heardBy(1000), Texts{"B"});
    EXPECT_EQ(t.nextHeardFrame(), std::nullopt);
}

TEST(TitleTimeline, TheEndOfInputPassesEveryTitleAndATitleReturningIsHeardAgain) {
    TitleTimeline t;
    t.arrived(0, "A");
    t.arrived(10, "B");
    t.arrived(20, "A");
    t.decodedUpTo(0, 5, /*all=*/true);
    EXPECT_EQ(t.heardBy(6), (Texts{"A", "B", "A"}));
}

TEST(TitleTimeline, ATitlePerBlockStaysBoundedAndKeepsTheNewest) {
    TitleTimeline t;
    const std::size_t many = TitleTimeline::kMaxQueued * 4;
    for (std::size_t i = 0; i < many; ++i) {
        t.arrived(i, "t" + std::to_string(i));
    }
    t.decodedUpTo(many, 1);
    for (std::size_t i = 0; i < many; ++i) {  // and again on the heard side
        t.arrived(many + i, "u" + std::to_string(i));
    }
    t.decodedUpTo(2 * many, 2);
    const Texts heard = t.heardBy(3);
    ASSERT_EQ(heard.size(), TitleTimeline::kMaxQueued);
    EXPECT_EQ(heard.front(), "t0");
    EXPECT_EQ(heard.back(), "u" + std::to_string(many - 1));
}

}  // namespace
}  // namespace velora::audio
