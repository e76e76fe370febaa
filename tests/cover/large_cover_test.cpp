/*
 * Checks how a large cover is sized and made: `fittedCoverSize` scales a picture down into a 512
 * square, keeping its proportions and never enlarging it, and `largeCover` resamples a decoded
 * picture to that size in RGB without changing the source.
 */
#include "cover/large_cover.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velora::cover {
namespace {

TEST(LargeCover, FitsIntoTheSquareKeepingProportionsAndNeverEnlarges) {
    struct Case {
        int width, height;
        CoverSize fitted;
    };
    // Examples: 1000x500 is scaled by 512/1000 to 512x256, and 300x200 stays as it is. 4000x1
    // gives 512x1, so the height does not fall to zero. A negative width is taken as 0.
    const Case cases[] = {{1000, 1000, {512, 512}}, {1000, 500, {512, 256}},
                          {500, 1000, {256, 512}},  {300, 200, {300, 200}},
                          {512, 512, {512, 512}},   {4000, 1, {512, 1}},
                          {0, 10, {0, 10}},         {-5, 10, {0, 10}}};
    for (const Case& c : cases) {
        EXPECT_EQ(fittedCoverSize(c.width, c.height), c.fitted) << c.width << "x" << c.height;
    }
}

TEST(LargeCover, IsTheDecodedPictureResampledInRgb) {
    Raster grey(1024, 768, PixelFormat::Gray8);
    for (int y = 0; y < grey.height(); ++y) {
        std::fill_n(grey.row(y), grey.width(), static_cast<std::uint8_t>(y < 384 ? 40 : 220));
    }
    // 1024x768 is halved to 512x384. Row 10 comes from the dark top half and row 370 from the
    // light bottom half, and grey is copied into all three channels.
    const std::optional<Raster> large = largeCover(grey);
    ASSERT_TRUE(large);
    EXPECT_EQ(large->width(), 512);
    EXPECT_EQ(large->height(), 384);
    EXPECT_EQ(large->format(), PixelFormat::Rgb24);
    EXPECT_EQ(large->row(10)[0], 40);  // dark top, light bottom, as the source
    EXPECT_EQ(large->row(370)[3], 220);
    EXPECT_EQ(grey.format(), PixelFormat::Gray8);  // the decoded picture is left alone
    // An empty raster gives no cover.
    EXPECT_FALSE(largeCover(Raster(0, 0)));
}

}  // namespace
}  // namespace velora::cover
