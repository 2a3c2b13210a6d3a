// The image store: slots, replacement and failure rules, the drawing surface
// and its modes, nearest-pixel resizing.
#include <cstring>

#include "core/image_store.h"
#include "core/text_renderer.h"
#include "tests/support/test_support.h"

namespace glimra::test {
namespace {

using ImageStoreTest = StoreTest;

TEST_F(ImageStoreTest, CreateFillsAsTheBackgroundSays) {
    // The background is given as red, green, blue, but expected lists bytes in memory order:
    // MakeRgb(10, 20, 30) must come back as 30, 20, 10.
    struct Case {
        std::int64_t depth;
        std::int64_t background;
        std::uint8_t expected[4];  // b, g, r, a (a unused for 24-bit)
    };
    const Case cases[] = {
        {24, NO_BACKGROUND, {0, 0, 0, 0}},
        {24, MakeRgb(10, 20, 30), {30, 20, 10, 0}},
        {16, MakeRgb(1, 2, 3), {3, 2, 1, 0}},  // below 24 counts as 24
        {32, NO_BACKGROUND, {0, 0, 0, 255}},
        {32, TRANSPARENT, {0, 0, 0, 0}},
        {32, MakeRgb(10, 20, 30), {30, 20, 10, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth " << c.depth << " background " << c.background);
        ASSERT_EQ(CreateSlot(SLOT_VIEW, 5, 3, c.depth, c.background), SLOT_VIEW);
        const Image* image = SlotImage(SLOT_VIEW);
        // Depth 16 gives 3 bytes per pixel here, matching the store's rule that lower depths
        // become 24.
        const int bpp = c.depth > 24 ? 4 : 3;
        EXPECT_EQ(image->depth, bpp * 8);
        // Five 24-bit pixels take 15 bytes, padded to 16; five 32-bit pixels take exactly 20.
        EXPECT_EQ(image->stride, bpp == 3 ? 16u : 20u);  // 24-bit rows padded to 4 bytes
        for (std::int64_t y = 0; y < 3; ++y)
            for (std::int64_t x = 0; x < 5; ++x)
                ASSERT_EQ(std::memcmp(image->Row(y) + x * bpp, c.expected, bpp), 0) << x << "," << y;
    }
}

TEST_F(ImageStoreTest, RowsAreBottomUp) {
    ASSERT_EQ(CreateSlot(SLOT_VIEW, 4, 3, 32), SLOT_VIEW);
    ASSERT_TRUE(BeginDrawing(SLOT_VIEW));
    SetDrawMode(DRAW_ALL_CHANNELS);
    // Drawing colours hold alpha, blue, green, red from the high byte down, so 0x80332211 lands in
    // memory as 33 22 11 80.
    PlotPixel(0, 0, 0x80332211);
    std::uint8_t* raw = PixelBuffer();
    EndDrawing();
    const std::size_t top = (3 - 1) * 4 * 4;  // the top row is stored last
    EXPECT_EQ(raw[top + 0], 0x33);
    EXPECT_EQ(raw[top + 1], 0x22);
    EXPECT_EQ(raw[top + 2], 0x11);
    EXPECT_EQ(raw[top + 3], 0x80);
    // The first stored byte belongs to the bottom row, which must still be zero after a write at y
    // = 0.
    EXPECT_EQ(raw[0], 0);
}

TEST_F(ImageStoreTest, DrawModesWriteTheirChannels) {
    struct Case {
        std::int64_t mode;
        // Drawing takes 0xAABBGGRR while PixelArgb answers 0xAARRGGBB, so red and blue trade
        // places between this column and the next.
        std::uint32_t colour;
        std::uint32_t expected;  // 0xAARRGGBB of a pixel that started 0x40102030
    };
    const Case cases[] = {
        {DRAW_DEFAULT, 0xFFAABBCC, 0x40CCBBAA},
        {DRAW_ALPHA_CHANNEL, 0xFF000000, 0xFF102030},
        {DRAW_ALL_CHANNELS, 0xFFFFFFFF, 0xFFFFFFFF},
        {DRAW_ALL_CHANNELS, 0x00010203, 0x00030201},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_NE(CreateSlot(SLOT_VIEW, 3, 2, 32, TRANSPARENT), NO_IMAGE);
        ASSERT_TRUE(BeginDrawing(SLOT_VIEW));
        // The starting colour needs every channel: the picture begins with alpha 0, and a
        // default-mode fill would leave it there instead of setting 0x40. Here 0x40302010 reads
        // back as 0x40102030.
        SetDrawMode(DRAW_ALL_CHANNELS);
        FillBox(0, 0, 3, 2, 0x40302010);
        SetDrawMode(c.mode);
        // In default mode 0xFFAABBCC changes the three colours and leaves alpha at 0x40, giving
        // 0x40CCBBAA.
        FillBox(0, 0, 3, 2, c.colour);
        EndDrawing();
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelArgb(SLOT_VIEW, x, y), c.expected);
    }
    // On a 24-bit image the alpha mode writes nothing and all-channels acts as default.
    ASSERT_NE(CreateSlot(SLOT_VIEW, 2, 2, 24, MakeRgb(1, 2, 3)), NO_IMAGE);
    ASSERT_TRUE(BeginDrawing(SLOT_VIEW));
    SetDrawMode(DRAW_ALPHA_CHANNEL);
    FillBox(0, 0, 2, 2, 0xFFFFFFFF);
    // With no alpha channel to write, the surface offers no buffer in this mode, so code that
    // writes through PixelBuffer must check for null.
    EXPECT_EQ(PixelBuffer(), nullptr);
    // Changing the mode makes the same open surface writable again, without a new BeginDrawing.
    SetDrawMode(DRAW_ALL_CHANNELS);
    PlotPixel(1, 1, 0x00445566);
    EndDrawing();
    // PixelArgb reports alpha 255 for 24-bit pixels, although none is stored.
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), 0xFF010203u);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 1), 0xFF665544u);
}

TEST_F(ImageStoreTest, SurfaceReopensInDefaultModeAndClipsOutsideWrites) {
    ASSERT_NE(CreateSlot(SLOT_VIEW, 4, 4, 32), NO_IMAGE);
    ASSERT_TRUE(BeginDrawing(SLOT_VIEW));
    SetDrawMode(DRAW_ALL_CHANNELS);
    EndDrawing();
    // The mode set before EndDrawing must not carry over. If it did, the fills below, whose
    // colours have alpha 0, would clear the alpha byte.
    ASSERT_TRUE(BeginDrawing(SLOT_VIEW));
    PlotPixel(-1, 0, 0x00FFFFFF);
    PlotPixel(4, 0, 0x00FFFFFF);
    PlotPixel(0, 4, 0x00FFFFFF);
    FillBox(2, 2, 10, 10, 0x000000FF);  // default mode: alpha byte keeps 255
    // Starting at -5 with a size of 6, the box covers -5 to 0 on both axes, so (0,0) is the one
    // pixel it reaches inside the picture.
    FillBox(-5, -5, 6, 6, 0x0000FF00);
    EndDrawing();
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 3, 3), 0xFFFF0000u);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), 0xFF00FF00u);
    // Neither box covers (1,1) or (0,3), so both keep the opaque black of a new 32-bit picture.
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 1), 0xFF000000u);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 3), 0xFF000000u);
}

TEST_F(ImageStoreTest, ReplacementAndFailureRules) {
    ASSERT_NE(CreateSlot(SLOT_BASE, 2, 2, 24, MakeRgb(9, 9, 9)), NO_IMAGE);
    // Copying from an empty number leaves the target's picture alone.
    EXPECT_EQ(CopySlot(SLOT_VIEW, SLOT_BASE), NO_IMAGE);
    EXPECT_EQ(SlotWidth(SLOT_BASE), 2);
    // A grab of width 0 fails and keeps the target.
    EXPECT_EQ(GrabSlot(SLOT_BASE, SLOT_BASE, 0, 0, 0, 1), NO_IMAGE);
    EXPECT_TRUE(SlotExists(SLOT_BASE));
    // A size the store cannot make empties the number it was asked for.
    ASSERT_NE(CreateSlot(SLOT_VIEW, 2, 2), NO_IMAGE);
    // The last pair asks for 2^29 pixels, twice the 2^14 by 2^14 picture accepted further down.
    const std::int64_t refused[][2] = {{0, 5}, {5, 0}, {-3, 5}, {MAX_IMAGE_SIDE + 1, 1}, {1 << 15, 1 << 14}};
    for (const auto& size : refused) {
        EXPECT_EQ(CreateSlot(SLOT_VIEW, size[0], size[1]), NO_IMAGE);
        EXPECT_FALSE(SlotExists(SLOT_VIEW));
        EXPECT_EQ(SlotWidth(SLOT_VIEW), 0);
        EXPECT_EQ(SlotDepth(SLOT_VIEW), 0);
        EXPECT_EQ(SlotBitmap(SLOT_VIEW), nullptr);
        // Refill the slot so that the next refused size again has a picture to remove.
        ASSERT_NE(CreateSlot(SLOT_VIEW, 2, 2), NO_IMAGE);
    }
    // The largest allowed picture is made (lazily: nothing is touched).
    EXPECT_EQ(CreateSlot(NEW_IMAGE, 1 << 14, 1 << 14, 24) != NO_IMAGE, true);
    FreeSlot(SLOT_WAIT_LEFT);  // freeing an empty number is harmless
    EXPECT_FALSE(SlotExists(SLOT_WAIT_LEFT));
}

TEST_F(ImageStoreTest, NewNumbersAvoidFixedAndUsedOnes) {
    ASSERT_NE(CreateSlot(11, 1, 1), NO_IMAGE);
    std::vector<ImageNumber> made;
    for (int i = 0; i < 5; ++i) made.push_back(CreateSlot(NEW_IMAGE, 1, 1));
    for (std::size_t i = 0; i < made.size(); ++i) {
        // The pictures stay held, so each new number must differ from 11 and from those handed out
        // before it.
        EXPECT_GT(made[i], 11);
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(made[i], made[j]);
    }
    // CreateSlot returns either a slot number or NO_IMAGE; if a real slot shared that value,
    // success would look like failure.
    EXPECT_NE(NO_IMAGE, SLOT_LOADING);
    EXPECT_EQ(CreateSlot(-7, 1, 1), NO_IMAGE);
}

TEST_F(ImageStoreTest, CopyAndGrabKeepDepthAndPixels) {
    ASSERT_NE(CreateSlot(SLOT_VIEW, 3, 3, 32, TRANSPARENT), NO_IMAGE);
    ASSERT_TRUE(BeginDrawing(SLOT_VIEW));
    SetDrawMode(DRAW_ALL_CHANNELS);
    PlotPixel(1, 1, 0x7F0000FF);
    PlotPixel(2, 2, 0xFF00FF00);
    EndDrawing();
    ASSERT_EQ(CopySlot(SLOT_VIEW, SLOT_BASE), SLOT_BASE);
    EXPECT_EQ(SlotDepth(SLOT_BASE), 32);
    EXPECT_EQ(PixelArgb(SLOT_BASE, 1, 1), 0x7FFF0000u);
    // The grab starts at (1,1), so source (1,1) becomes (0,0) and (2,2) becomes (1,1), while the
    // untouched (2,1) becomes (1,0).
    const ImageNumber grab = GrabSlot(SLOT_VIEW, NEW_IMAGE, 1, 1, 2, 2);
    ASSERT_NE(grab, NO_IMAGE);
    EXPECT_EQ(SlotWidth(grab), 2);
    EXPECT_EQ(PixelArgb(grab, 0, 0), 0x7FFF0000u);
    EXPECT_EQ(PixelArgb(grab, 1, 1), 0xFF00FF00u);
    EXPECT_EQ(PixelArgb(grab, 1, 0), 0u);
}

TEST_F(ImageStoreTest, ResizeTakesWholeNearestPixels) {
    ASSERT_NE(CreateSlot(SLOT_VIEW, 2, 1, 24), NO_IMAGE);
    ASSERT_TRUE(BeginDrawing(SLOT_VIEW));
    PlotPixel(0, 0, MakeRgb(255, 0, 0));
    PlotPixel(1, 0, MakeRgb(0, 0, 255));
    EndDrawing();
    ResizeSlot(SLOT_VIEW, 4, 1);
    ASSERT_EQ(SlotWidth(SLOT_VIEW), 4);
    // Going from 2 to 4 columns uses each source pixel twice, with no blended colour at the
    // border.
    const std::uint32_t widened[] = {0xFFFF0000, 0xFFFF0000, 0xFF0000FF, 0xFF0000FF};
    for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelArgb(SLOT_VIEW, x, 0), widened[x]);

    ASSERT_NE(CreateSlot(SLOT_VIEW, 4, 1, 32), NO_IMAGE);
    const std::uint32_t colours[] = {0x11000001, 0x22000002, 0x33000003, 0x44000004};
    ASSERT_TRUE(BeginDrawing(SLOT_VIEW));
    SetDrawMode(DRAW_ALL_CHANNELS);
    for (int x = 0; x < 4; ++x) PlotPixel(x, 0, colours[x]);
    EndDrawing();
    // Halving the width keeps columns 0 and 2, and the single row is repeated three times. Colour
    // 0x33000003 has red 3, hence 0x33030000 below.
    ResizeSlot(SLOT_VIEW, 2, 3);
    ASSERT_EQ(SlotHeight(SLOT_VIEW), 3);
    for (int y = 0; y < 3; ++y) {
        // Two of the four pixels, unchanged: no averaging, alpha kept.
        EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, y), 0x11010000u);
        EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, y), 0x33030000u);
    }
    ResizeSlot(SLOT_VIEW, 0, 3);  // a size that cannot be made empties the slot
    EXPECT_FALSE(SlotExists(SLOT_VIEW));

    // Scaling a held picture is bound by the pixel count, not by the side
    // limit that file headers meet.
    ASSERT_NE(CreateSlot(SLOT_VIEW, 4, 1, 24), NO_IMAGE);
    ResizeSlot(SLOT_VIEW, MAX_IMAGE_SIDE * 2, 1);
    EXPECT_EQ(SlotWidth(SLOT_VIEW), MAX_IMAGE_SIDE * 2);
    // Two rows of half the limit plus one exceed the pixel limit by one or two pixels, depending
    // on the rounding of the division.
    ResizeSlot(SLOT_VIEW, MAX_IMAGE_PIXELS / 2 + 1, 2);
    EXPECT_FALSE(SlotExists(SLOT_VIEW));
}

TEST_F(ImageStoreTest, IconImagesAreReadOnly) {
    const ImageNumber icon = CreateIconSlot(NEW_IMAGE, 2, 2, 4);
    ASSERT_NE(icon, NO_IMAGE);
    // Icons refuse BeginDrawing, so the test writes their bytes directly. Row counts from the top,
    // and each pixel takes four bytes in b, g, r, a order even though the reported depth is 4.
    Image* image = SlotImage(icon);
    ASSERT_TRUE(image->icon);
    image->Row(0)[3] = 255;  // (0,0) opaque black, the rest transparent
    image->Row(1)[4 + 2] = 200;
    image->Row(1)[4 + 3] = 255;  // (1,1) opaque red
    EXPECT_EQ(SlotDepth(icon), 4);
    EXPECT_FALSE(BeginDrawing(icon));
    // Resizing an icon leaves it as it was, unlike an impossible size on an ordinary picture,
    // which empties the slot.
    ResizeSlot(icon, 8, 8);
    EXPECT_EQ(SlotWidth(icon), 2);
    ASSERT_EQ(CopySlot(icon, SLOT_BASE), SLOT_BASE);
    EXPECT_TRUE(SlotImage(SLOT_BASE)->icon);

    // Drawn with every channel, the icon brings its own alpha.
    ASSERT_NE(CreateSlot(SLOT_VIEW, 2, 2, 32, MakeRgb(0, 0, 255)), NO_IMAGE);
    ASSERT_TRUE(BeginDrawing(SLOT_VIEW));
    SetDrawMode(DRAW_ALL_CHANNELS);
    // The icon replaces pixels rather than blending: its transparent pixel at (1,0) turns opaque
    // blue into 0x00000000. Red 200 at (1,1) appears as 0xC8.
    DrawPicture(SlotBitmap(icon), 0, 0);
    EndDrawing();
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), 0xFF000000u);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 0), 0x00000000u);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 1), 0xFFC80000u);
}

TEST_F(ImageStoreTest, DrawPictureOf24BitGivesOpaqueAlpha) {
    ASSERT_NE(CreateSlot(SLOT_BASE, 2, 1, 24, MakeRgb(1, 2, 3)), NO_IMAGE);
    ASSERT_NE(CreateSlot(SLOT_VIEW, 3, 2, 32, TRANSPARENT), NO_IMAGE);
    ASSERT_TRUE(BeginDrawing(SLOT_VIEW));
    SetDrawMode(DRAW_ALL_CHANNELS);
    // The source is two pixels wide and starts in the last column, so just its first pixel lands,
    // with alpha 255 supplied because the source has none.
    DrawPicture(SlotBitmap(SLOT_BASE), 2, 1);  // partly outside: clipped
    EndDrawing();
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 2, 1), 0xFF010203u);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 1), 0u);
}

TEST_F(ImageStoreTest, DrawLabelWritesGreenTextOnABlackCell) {
    if (TextLineHeight() == 0) GTEST_SKIP() << "no sans font installed (fonts-dejavu-core)";
    ASSERT_NE(CreateSlot(SLOT_VIEW, 120, 30, 32, MakeRgb(255, 255, 255)), NO_IMAGE);
    ASSERT_TRUE(BeginDrawing(SLOT_VIEW));
    DrawLabel(2, 2, "Wait.. Loading ....", MakeRgb(0, 255, 0));
    EndDrawing();
    int green = 0, black = 0, other = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x) {
            // The mask removes the green byte, so a partly covered edge such as 0xFF008000 passes
            // as a shade of green. Any red or blue, or a changed alpha, counts as other, except in
            // the untouched white.
            const std::uint32_t p = PixelArgb(SLOT_VIEW, x, y);
            if (p == 0xFF00FF00u) ++green;
            else if (p == 0xFF000000u) ++black;
            else if (p != 0xFFFFFFFFu && (p & 0xFFFF00FFu) != 0xFF000000u) ++other;
        }
    EXPECT_GT(green, 20);  // fully covered glyph pixels
    EXPECT_GT(black, 100);  // the cell behind the text
    EXPECT_EQ(other, 0);    // only shades of green on black
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 119, 29), 0xFFFFFFFFu);  // outside the cell
}

}  // namespace
}  // namespace glimra::test
