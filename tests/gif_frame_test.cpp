// The Windows GIF player's bounds: a frame whose header claims far more than
// its screen is fetched only where it lies on the screen, and a screen the
// store could not hold is not played at all.
#include "platform/win32/gif_frame.h"

#include <gtest/gtest.h>

#include "core/picture.h"

namespace glimra {
namespace {

TEST(GifFrameTest, OnlyThePartOnTheScreenIsFetched) {
    const struct {
        const char* what;
        std::int64_t left, top, width, height;
        GifFramePart part;  // frameX, frameY, screenX, screenY, width, height
    } cases[] = {
        {"inside", 2, 3, 4, 5, {0, 0, 2, 3, 4, 5}},
        {"the whole screen", 0, 0, 100, 80, {0, 0, 0, 0, 100, 80}},
        {"a frame claiming 65535 x 65535", 0, 0, 65535, 65535, {0, 0, 0, 0, 100, 80}},
        {"past the right and bottom edges", 90, 70, 65535, 65535, {0, 0, 90, 70, 10, 10}},
        {"beyond the screen", 100, 0, 10, 10, {}},
        {"below the screen", 0, 65535, 65535, 65535, {}},
        {"empty", 5, 5, 0, 7, {}},
        // Never asked of a GIF reader, whose positions are unsigned, but the
        // part stays on the screen all the same.
        {"before the left and top edges", -3, -4, 10, 10, {3, 4, 0, 0, 7, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const GifFramePart part = VisiblePart(c.left, c.top, c.width, c.height, 100, 80);
        EXPECT_EQ(part.Empty(), c.part.Empty());
        if (c.part.Empty()) continue;
        EXPECT_EQ(part.frameX, c.part.frameX);
        EXPECT_EQ(part.frameY, c.part.frameY);
        EXPECT_EQ(part.screenX, c.part.screenX);
        EXPECT_EQ(part.screenY, c.part.screenY);
        EXPECT_EQ(part.width, c.part.width);
        EXPECT_EQ(part.height, c.part.height);
    }
    EXPECT_TRUE(VisiblePart(0, 0, 65535, 65535, 0, 0).Empty());
}

TEST(GifFrameTest, TheScreenFitsTheStoreAndTheMemoryBound) {
    constexpr std::size_t kBound = std::size_t{256} << 20;
    const struct {
        const char* what;
        std::int64_t width, height;
        std::size_t bytes;
        bool fits;
    } cases[] = {
        {"small", 320, 200, kBound, true},
        {"exactly the bound", 8192, 8192, kBound, true},
        {"one row over the bound", 8192, 8193, kBound, false},
        {"65535 x 65535", 65535, 65535, SIZE_MAX, false},
        {"a side over the store's", MAX_IMAGE_SIDE + 1, 1, SIZE_MAX, false},
        {"the store's largest", MAX_IMAGE_SIDE, MAX_IMAGE_PIXELS / MAX_IMAGE_SIDE, SIZE_MAX, true},
        {"over the store's pixels", MAX_IMAGE_SIDE, MAX_IMAGE_PIXELS / MAX_IMAGE_SIDE + 1, SIZE_MAX, false},
        {"no width", 0, 10, kBound, false},
        {"no room left", 1, 1, 3, false},
    };
    for (const auto& c : cases) EXPECT_EQ(GifScreenFits(c.width, c.height, c.bytes), c.fits) << c.what;
}

}  // namespace
}  // namespace glimra
