// The view layout: the information line, the windowed and full-screen
// sizes and positions, the one-time width fit, zoom and pan.
#include "core/load_dispatch.h"
#include "shell/turn_commands.h"
#include "tests/support/shell_fixture.h"

namespace glimra::test {
namespace {

// The size is counted in thousands of bytes, not 1024s: 123456 gives 123.46 and 1000 gives exactly
// 1.00.
TEST(InfoLine, Text) {
    EXPECT_EQ(InfoLineText(640, 480, 24, 123456), "( 640 X 480 : 24->123.46 Ko )");
    EXPECT_EQ(InfoLineText(1, 2, 32, 5), "( 1 X 2 : 32->0.00 Ko )");  // 0.005f is just below 0.005
    EXPECT_EQ(InfoLineText(1, 2, 32, 6), "( 1 X 2 : 32->0.01 Ko )");
    EXPECT_EQ(InfoLineText(3, 3, 24, 1000), "( 3 X 3 : 24->1.00 Ko )");
}

class LayoutTest : public ShellTest {
protected:
    // A window of the given client size with a picture of w x h in SLOT_VIEW.
    void Prepare(std::int64_t clientWidth, std::int64_t areaHeight, std::int64_t w, std::int64_t h, bool full) {
        // Start from a blank view and a new headless platform, so that nothing shown, panned or
        // queued by an earlier case of the same test reaches this one.
        View() = ViewState{};
        View().desktopWidth = 1920;
        View().desktopHeight = 1080;
        View().areaHeight = areaHeight;
        View().fullScreen = full ? 1 : 0;
        // Marks the one-time width fit as already done; otherwise the layout would change the
        // client width that the case has just chosen.
        View().widthAdjusted = 1;
        platform = HeadlessPlatform{};
        // The client is 78 taller than the picture area, the same margin the width-fit test
        // expects to find again in the window height.
        platform.OpenWindow("t", {0, 0, clientWidth, areaHeight + 78}, 0);
        platform.AddImageGadget(GADGET_IMAGE, {20, 55, 995, 690});
        CreateSlot(SLOT_VIEW, w, h, 24);
        UpdateInfoLine();
    }
};

// Windowed, the height is the area height and the width follows: 640 x 480 in 612 gives 640 * 612
// / 480 = 816, centred at (1000 - 816) / 2 = 92. In full screen a landscape picture takes the
// display width and a square or upright one its height, and the other side is scaled by a further
// 5/6: 640 x 480 gives 1920 x 1440 * 5/6 = 1200, so y is (1080 - 1200) / 2 = -60. Half pixels in a
// position are dropped: (1000 - 459) / 2 is 270.
TEST_F(LayoutTest, SizesAndPositions) {
    const struct {
        bool full;
        std::int64_t clientWidth, areaHeight, w, h;
        GadgetBox expected;
    } cases[] = {
        {false, 1000, 612, 640, 480, {92, 55, 816, 612}},
        {false, 1000, 612, 480, 640, {270, 55, 459, 612}},
        {false, 1000, 612, 300, 300, {194, 55, 612, 612}},
        {false, 600, 612, 640, 480, {-108, 55, 816, 612}},    // wider than the window: overflows both sides
        {false, 1000, 101, 5, 2, {374, 55, 252, 101}},        // 252.5 rounds to even
        {true, 0, 200, 640, 480, {0, -60, 1920, 1200}},
        {true, 0, 200, 1000, 1000, {510, 0, 900, 1080}},
        {true, 0, 200, 1080, 1920, {707, 0, 506, 1080}},
        {true, 0, 200, 1920, 200, {0, 456, 1920, 167}},
        // Strips: 488000 wide is past the side limit a file header may claim,
        // but it is the layout's own size for a real picture; a dependent side
        // that rounds to nothing keeps one pixel.
        {false, 1000, 122, 4000, 1, {-243500, 55, 488000, 122}},
        {false, 1000, 612, 1, 4000, {499, 55, 1, 612}},
        {true, 0, 200, 4000, 1, {0, 539, 1920, 1}},
        {true, 0, 200, 1, 4000, {959, 0, 1, 1080}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.full ? " full" : " windowed"));
        Prepare(c.clientWidth, c.areaHeight, c.w, c.h, c.full);
        EXPECT_EQ(LayoutView(), 0);
        const GadgetBox box = Box(GADGET_IMAGE);
        EXPECT_EQ(box.x, c.expected.x);
        EXPECT_EQ(box.y, c.expected.y);
        EXPECT_EQ(box.width, c.expected.width);
        EXPECT_EQ(box.height, c.expected.height);
        // The slot's own bitmap is scaled to the laid-out size, not just the gadget around it, and
        // that same bitmap is what the gadget is given.
        EXPECT_EQ(SlotWidth(SLOT_VIEW), c.expected.width);
        EXPECT_EQ(SlotHeight(SLOT_VIEW), c.expected.height);
        ASSERT_FALSE(platform.shown.empty());
        EXPECT_EQ(platform.shown.back().image, SlotBitmap(SLOT_VIEW));
        // The source size must survive the scaling of the slot, since the slot no longer tells how
        // large the loaded picture was.
        EXPECT_EQ(View().sourceWidth, c.w);
        EXPECT_EQ(View().shownWidth, c.expected.width);
    }
}

// With the flag cleared, the layout narrows the 1000 wide client to the 816 of the scaled picture,
// sets the flag and leaves a single resize event in the queue.
TEST_F(LayoutTest, WindowWidthIsFittedOnceAfterEachReset) {
    Prepare(1000, 612, 640, 480, false);
    View().widthAdjusted = 0;
    LayoutView();
    EXPECT_EQ(platform.geometry.width, 816);
    EXPECT_EQ(platform.geometry.height, 612 + 78);
    EXPECT_EQ(View().widthAdjusted, 1);
    ASSERT_EQ(platform.events.size(), 1u);
    EXPECT_EQ(platform.events.front().type, EventType::Resized);
    // The next layout (say after the resize) only centres.
    platform.geometry.width = 900;
    // The first layout scaled the slot to 816 x 612, so a fresh 640 x 480 one is made. Its width
    // is 816 again, centred in 900 at (900 - 816) / 2 = 42.
    CreateSlot(SLOT_VIEW, 640, 480, 24);
    LayoutView();
    EXPECT_EQ(platform.geometry.width, 900);
    EXPECT_EQ(Box(GADGET_IMAGE).x, 42);
}

// With the slot freed, neither the layout nor a zoom may show an image, rename the window or move
// the gadget from the x of 20 that Prepare gave it.
TEST_F(LayoutTest, EmptyViewChangesNothing) {
    Prepare(1000, 612, 640, 480, false);
    FreeSlot(SLOT_VIEW);
    platform.SetGadgetText(GADGET_INFO, "before");
    platform.gadgets[GADGET_INFO] = {};
    UpdateInfoLine();
    EXPECT_EQ(LayoutView(), 0);
    EXPECT_TRUE(platform.shown.empty());
    EXPECT_EQ(platform.title, "t");
    ZoomPan(ZOOM_IN);
    EXPECT_EQ(Box(GADGET_IMAGE).x, 20);
}

class ZoomTest : public ShellTest {
protected:
    // Opens the picture windowed first, then switches with key 13, so the zoom tests start from a
    // full-screen layout made by the shell itself.
    void StartFullScreen(int width, int height) {
        Start({Picture("p.png", width, height)});
        Drain();
        platform.PressKey(13);
        Drain();
        ASSERT_EQ(View().fullScreen, 1);
    }
    void Press(int key) {
        platform.PressKey(key);
        Drain();
    }
};

// A zoom step adds 50 to each side but places the box by the size it had before the step. The
// first press therefore keeps the corner at (0, -60), and the second uses 1970 x 1250: (1920 -
// 1970) / 2 = -25 and (1080 - 1250) / 2 = -85.
TEST_F(ZoomTest, ZoomInGrowsRightAndDownThenRecentres) {
    StartFullScreen(640, 480);
    EXPECT_EQ(Box(GADGET_IMAGE).x, 0);
    EXPECT_EQ(Box(GADGET_IMAGE).y, -60);
    Press(107);
    EXPECT_EQ(Box(GADGET_IMAGE).x, 0);
    EXPECT_EQ(Box(GADGET_IMAGE).y, -60);
    EXPECT_EQ(Box(GADGET_IMAGE).width, 1970);
    EXPECT_EQ(Box(GADGET_IMAGE).height, 1250);
    Press(107);
    EXPECT_EQ(Box(GADGET_IMAGE).x, -25);
    EXPECT_EQ(Box(GADGET_IMAGE).y, -85);
    EXPECT_EQ(Box(GADGET_IMAGE).width, 2020);
    EXPECT_EQ(Box(GADGET_IMAGE).height, 1300);
    // The information line still describes the picture as loaded.
    EXPECT_EQ(platform.FindGadget(GADGET_INFO)->text.substr(0, 14), "( 640 X 480 : ");
}

TEST_F(ZoomTest, ZoomOutStopsAtOnePixelPerSide) {
    StartFullScreen(64, 48);
    // Both sides are made smaller than the 50 pixel step, so an unchecked subtraction would go
    // below zero.
    ResizeSlot(SLOT_VIEW, 20, 10);
    Press(109);
    EXPECT_EQ(SlotWidth(SLOT_VIEW), 1);
    EXPECT_EQ(SlotHeight(SLOT_VIEW), 1);
    Press(107);
    EXPECT_EQ(SlotWidth(SLOT_VIEW), 51);
    EXPECT_EQ(SlotHeight(SLOT_VIEW), 51);
}

// The two sides are limited separately, so the ratio is not kept: 120 x 30 loses 50 to become 70
// wide while its height, 30 - 50, stops at 1. Two more presses take the width to 20 and then to 1.
TEST_F(ZoomTest, ALandscapePictureZoomedOutBecomesAStripBeforeItNarrows) {
    StartFullScreen(64, 48);
    ResizeSlot(SLOT_VIEW, 120, 30);
    const struct {
        std::int64_t width, height;
    } steps[] = {{70, 1}, {20, 1}, {1, 1}};
    for (const auto& step : steps) {
        Press(109);
        EXPECT_EQ(SlotWidth(SLOT_VIEW), step.width);
        EXPECT_EQ(SlotHeight(SLOT_VIEW), step.height);
        EXPECT_EQ(Box(GADGET_IMAGE).width, step.width);
    }
}

TEST_F(ZoomTest, PanAccumulatesAndIsNeverReset) {
    // A second file in the folder, so that key 39 below has somewhere to step to.
    Picture("q.png", 640, 480);
    StartFullScreen(640, 480);
    const std::int64_t centred = Box(GADGET_IMAGE).x;
    for (int i = 0; i < 3; ++i) Press(100);
    EXPECT_EQ(View().panX, 150);
    EXPECT_EQ(Box(GADGET_IMAGE).x, centred + 150);
    // One step down and two steps up leave panY at 50 - 100 = -50.
    Press(104);
    Press(98);
    Press(98);
    EXPECT_EQ(View().panY, -50);
    EXPECT_EQ(Box(GADGET_IMAGE).y, -60 - 50);
    Press(39);  // next file: the full-screen layout recentres
    EXPECT_EQ(Box(GADGET_IMAGE).x, centred);
    // The step to the next file centred the box but left panX at 150, so one more press jumps to
    // 200 from the centre rather than 50.
    Press(100);
    EXPECT_EQ(Box(GADGET_IMAGE).x, centred + 200);
    Press(102);
    EXPECT_EQ(View().panX, 150);
}

TEST_F(ZoomTest, ZoomOnATurnedPictureShowsItUnturned) {
    StartFullScreen(8, 6);
    Press(82);
    // Taken after the turn, because the zoom adds its 50 to the sides of the turned picture
    // although it draws the unturned one.
    const std::int64_t w = SlotWidth(SLOT_VIEW), h = SlotHeight(SLOT_VIEW);
    Press(107);
    EXPECT_EQ(SlotWidth(SLOT_VIEW), w + 50);
    EXPECT_EQ(SlotHeight(SLOT_VIEW), h + 50);
    EXPECT_EQ(View().rotationAngle, 0);
    // Unturned: the top-left pixel is the picture's own top-left one.
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), Expected(0, 0));
}

}  // namespace
}  // namespace glimra::test
