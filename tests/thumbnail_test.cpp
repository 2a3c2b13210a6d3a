// The thumbnail scaler: area averaging with fractional coverage, colours
// weighted by alpha, aspect kept, small pictures left alone.
#include "core/thumbnail.h"

#include <gtest/gtest.h>

namespace glimra {
namespace {

// A width x 1 picture from BGR(A) pixels.
Picture Row(int width, int depth, std::initializer_list<std::uint8_t> pixels) {
    Picture picture;
    EXPECT_TRUE(picture.Make(width, 1, depth));
    std::copy(pixels.begin(), pixels.end(), picture.image.Row(0));
    return picture;
}

TEST(ScaleToFit, EachPixelIsTheMeanOfTheAreaItCovers) {
    // 3 → 2: the middle source pixel is shared half and half.
    const Picture grey = Row(3, 24, {0, 0, 0, 90, 90, 90, 180, 180, 180});
    Picture thumb;
    ASSERT_TRUE(ScaleToFit(grey.image, 2, thumb));
    ASSERT_EQ(thumb.image.width, 2);
    ASSERT_EQ(thumb.image.height, 1);
    EXPECT_EQ(thumb.image.Row(0)[0], 30);   // (0 + 90 / 2) / 1.5
    EXPECT_EQ(thumb.image.Row(0)[3], 150);  // (90 / 2 + 180) / 1.5

    // An invisible red pixel beside an opaque blue one: the mean is half-
    // transparent blue, with no red bleeding in.
    const Picture mixed = Row(2, 32, {0, 0, 255, 0, 255, 0, 0, 255});
    ASSERT_TRUE(ScaleToFit(mixed.image, 1, thumb));
    const std::uint8_t* p = thumb.image.Row(0);
    EXPECT_EQ(thumb.image.depth, 32);
    EXPECT_EQ((std::vector<int>{p[0], p[1], p[2], p[3]}), (std::vector<int>{255, 0, 0, 128}));
}

TEST(ScaleToFit, LongerSideBecomesSizeAndSmallPicturesStay) {
    Picture wide, thumb;
    ASSERT_TRUE(wide.Make(1000, 10, 24, MakeRgb(10, 200, 30)));
    ASSERT_TRUE(ScaleToFit(wide.image, 128, thumb));
    EXPECT_EQ(thumb.image.width, 128);
    EXPECT_EQ(thumb.image.height, 1);
    EXPECT_EQ(thumb.image.Row(0)[127 * 3 + 1], 200);  // a flat colour stays exact

    ASSERT_TRUE(ScaleToFit(Row(2, 24, {1, 2, 3, 4, 5, 6}).image, 128, thumb));
    EXPECT_EQ(thumb.image.width, 2);
    EXPECT_EQ(thumb.image.Row(0)[5], 6);
}

}  // namespace
}  // namespace glimra
