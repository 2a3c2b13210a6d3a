// The sizes both window layers take from the shared fitting rules: the
// information line's font size and the part of a picture a gadget hands to
// the display.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gadget_fit.h"

namespace glimra {
namespace {

TEST(LabelFit, LargestSizeThatFitsFromTwelveDownToEight) {
    // A text 10 pixels wide per font size unit; the label keeps a pixel of
    // margin on each side.
    const auto tenPerSize = [](int size) { return 10 * size; };
    const struct {
        std::int64_t labelWidth;
        int size;
    } cases[] = {
        {500, 12}, {122, 12},  // 120 fits exactly in 122 - 2
        {121, 11}, {112, 11},  // one pixel short of 12
        {100, 9},  {82, 8},    {81, 8},  // too wide even at 8: set at 8
        {0, 8},    {-5, 8},
    };
    for (const auto& c : cases) EXPECT_EQ(FitLabelSize(c.labelWidth, tenPerSize), c.size) << c.labelWidth;
}

TEST(LabelFit, MeasuresFromTheLargestDownAndStopsAtTheFirstFit) {
    std::vector<int> asked;
    const int size = FitLabelSize(100, [&](int s) {
        asked.push_back(s);
        return s <= 10 ? 50.5 : 98.5;  // a toolkit's fractional widths
    });
    EXPECT_EQ(size, 10);
    EXPECT_EQ(asked, (std::vector<int>{12, 11, 10}));
    // The last size is never measured: it is taken when nothing larger fits.
    asked.clear();
    EXPECT_EQ(FitLabelSize(10, [&](int s) {
                  asked.push_back(s);
                  return 1000;
              }),
              8);
    EXPECT_EQ(asked, (std::vector<int>{12, 11, 10, 9}));
}

TEST(VisiblePart, TheRectangleOfThePictureInsideTheHost) {
    const struct {
        const char* what;
        std::int64_t pictureWidth, pictureHeight, x, y, clipWidth, clipHeight;
        PicturePart part;
    } cases[] = {
        {"wholly inside", 100, 50, 10, 20, 800, 600, {0, 0, 100, 50}},
        {"fills the host exactly", 800, 600, 0, 0, 800, 600, {0, 0, 800, 600}},
        {"cut on the right and bottom", 1000, 900, 100, 50, 800, 600, {0, 0, 700, 550}},
        {"zoomed past every side", 5000, 4000, -2000, -1500, 1920, 1080, {2000, 1500, 1920, 1080}},
        {"panned off the left, cut at the top", 300, 300, -100, -250, 800, 600, {100, 250, 200, 50}},
        {"one column and row in view", 10, 10, -9, 599, 800, 600, {9, 0, 1, 1}},
        {"just left of the host", 100, 100, -100, 0, 800, 600, {}},
        {"just right of the host", 100, 100, 800, 0, 800, 600, {}},
        {"just below the host", 100, 100, 0, 600, 800, 600, {}},
        {"empty host", 100, 100, 0, 0, 0, 0, {}},
        {"empty picture", 0, 100, 0, 0, 800, 600, {}},
    };
    for (const auto& c : cases) {
        const PicturePart part = VisiblePart(c.pictureWidth, c.pictureHeight, c.x, c.y, c.clipWidth, c.clipHeight);
        EXPECT_EQ(part.Empty(), c.part.Empty()) << c.what;
        if (c.part.Empty()) continue;
        EXPECT_EQ(part.left, c.part.left) << c.what;
        EXPECT_EQ(part.top, c.part.top) << c.what;
        EXPECT_EQ(part.width, c.part.width) << c.what;
        EXPECT_EQ(part.height, c.part.height) << c.what;
    }
}

}  // namespace
}  // namespace glimra
