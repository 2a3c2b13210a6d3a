// Start-up from the settings file, its clamps, the placeholders, and the
// settings file written at resizes and at exit.
#include <cstdint>
#include <filesystem>

#include "tests/support/shell_fixture.h"

namespace glimra::test {
namespace {

// Leading white space and one sign are accepted, then digits up to the first other character; a
// line with no number there, such as "--5", gives 0.
TEST(SettingsLine, ParsesAsASignedDecimal) {
    const struct {
        const char* line;
        std::int64_t value;
    } cases[] = {
        {"449", 449},
        {" -12abc", -12},
        {"\t+7", 7},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"12 34", 12},
        {"--5", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"99999999999999999999", INT64_MAX},   // saturates instead of overflowing
        {"-99999999999999999999", INT64_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseSettingsLine(c.line), c.value) << '"' << c.line << '"';
}

// Adds nothing to ShellTest; it gives these tests a suite name of their own.
class StartUpTest : public ShellTest {};

TEST_F(StartUpTest, GeometryPlaceholdersAndCreditFromTheFile) {
    // The area is the file's width - 42 by its height - 78, and the credit sits at width - 50,
    // height - 20: 1000 x 500 gives 958 x 422 and (950, 480). Too small a side falls back to 320
    // or 200, as height 350 does although 350 - 78 = 272. A side that reaches the display's 1920
    // or 1080 opens 50 below the display's and moves the window to (10, 10), yet area and credit
    // still follow the file: 1920 opens 1870 wide with an area of 1878.
    const struct {
        const char* name;
        const char* file;  // null: no settings file
        WindowGeometry opened;
        std::int64_t areaWidth, areaHeight, creditX, creditY;
    } cases[] = {
        {"missing", nullptr, {449, 44, 320, 200}, 320, 200, 270, 180},
        {"1000x500", "100\r\n50\r\n1000\r\n500\r\n", {100, 50, 1000, 500}, 958, 422, 950, 480},
        {"height 350", "5\r\n6\r\n700\r\n350\r\n", {5, 6, 700, 350}, 658, 200, 650, 330},
        {"display wide", "300\r\n200\r\n1920\r\n600\r\n", {10, 10, 1870, 600}, 1878, 522, 1870, 580},
        {"display sized", "0\r\n0\r\n1920\r\n1080\r\n", {10, 10, 1870, 1030}, 1878, 1002, 1870, 1060},
        {"display high only", "300\r\n200\r\n800\r\n1200\r\n", {10, 10, 800, 1030}, 758, 1122, 750, 1180},
        {"garbage", "abc\r\n -12xyz\r\n\r\n", {0, -12, 0, 0}, 320, 200, -50, -20},
        {"leftovers", "1\n2\n600\n400\n9999\n9999\n", {1, 2, 600, 400}, 558, 322, 550, 380},
        {"CR only", "7\r8\r900\r700\r", {7, 8, 900, 700}, 858, 622, 850, 680},
        {"empty", "", {449, 44, 320, 200}, 320, 200, 270, 180},
        {"off screen", "-3000\r\n5000\r\n600\r\n400\r\n", {-3000, 5000, 600, 400}, 558, 322, 550, 380},
        // The sizes' margins taken off a bounded value (the sanitizer build
        // catches an overflow).
        {"most negative", "0\r\n0\r\n-9223372036854775808\r\n-9223372036854775808\r\n", {0, 0, INT64_MIN, INT64_MIN},
         320, 200, -FAR_OFF - 50, -FAR_OFF - 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one test, so each clears the slots, the view and the platform itself. A
        // fresh platform has no profile folder from the last one, and it must be set before Start
        // looks for the settings.
        FreeAllSlots();
        View() = ViewState{};
        platform = HeadlessPlatform{};
        platform.profileFolder = home.path().string();
        // A file left by an earlier case would otherwise be read by a case that has none.
        std::filesystem::remove(SettingsFile());
        if (c.file) WriteSettings(c.file);
        Start();
        // openedWith is the request itself; the window's bounds and the move onto a display change
        // platform.geometry afterwards.
        EXPECT_EQ(platform.openedWith.x, c.opened.x);
        EXPECT_EQ(platform.openedWith.y, c.opened.y);
        EXPECT_EQ(platform.openedWith.width, c.opened.width);
        EXPECT_EQ(platform.openedWith.height, c.opened.height);
        EXPECT_EQ(View().areaWidth, c.areaWidth);
        EXPECT_EQ(View().areaHeight, c.areaHeight);
        for (ImageNumber slot : {SLOT_LOADING, SLOT_BLANK, SLOT_WAIT_LEFT, SLOT_WAIT_RIGHT}) {
            EXPECT_EQ(SlotWidth(slot), c.areaWidth);
            EXPECT_EQ(SlotHeight(slot), c.areaHeight);
            EXPECT_EQ(SlotDepth(slot), 32);
        }
        // Lines without a number count as 0, so the garbage file puts the credit at (-50, -20)
        // while its area falls back to 320 x 200.
        EXPECT_EQ(Box(GADGET_CREDIT).x, c.creditX);
        EXPECT_EQ(Box(GADGET_CREDIT).y, c.creditY);
        // The file is not created by the start-up.
        if (!c.file) {
            // Start leaves the first Resized event in the queue, so the save that comes with
            // handling it has not happened yet.
            EXPECT_FALSE(std::filesystem::exists(SettingsFile()));
        }
        Shutdown();
    }
}

// Without a file the request is 320 x 200. The minimum of 481 x 141 widens it to 481 and leaves
// the height of 200 alone; the maximum is the display's size.
TEST_F(StartUpTest, WindowBoundsGrowASmallWindowAtOnce) {
    Start();
    EXPECT_EQ(platform.geometry.width, 481);
    EXPECT_EQ(platform.geometry.height, 200);
    EXPECT_EQ(platform.minWidth, 481);
    EXPECT_EQ(platform.minHeight, 141);
    EXPECT_EQ(platform.maxWidth, 1920);
    EXPECT_EQ(platform.maxHeight, 1080);
    // The growth queues one Resized event, which Start does not handle; a test that needs its
    // effects has to run the queue.
    ASSERT_EQ(platform.events.size(), 1u);
    EXPECT_EQ(platform.events.front().type, EventType::Resized);
}

TEST_F(StartUpTest, SettingsFolderIsTreatedAsMissing) {
    // The path exists but cannot be read as text, so its existence alone must not count as having
    // settings.
    std::filesystem::create_directory(SettingsFile());
    Start();
    EXPECT_EQ(platform.openedWith.x, 449);
    EXPECT_EQ(platform.openedWith.width, 320);
}

TEST_F(StartUpTest, PlaceholdersAreBlackWithGreenText) {
    Start();
    // The blank one is opaque black everywhere.
    for (std::int64_t y = 0; y < SlotHeight(SLOT_BLANK); y += 7)
        for (std::int64_t x = 0; x < SlotWidth(SLOT_BLANK); x += 7) ASSERT_EQ(PixelArgb(SLOT_BLANK, x, y), 0xFF000000u);
    // The others carry green text from x = 50, y = areaHeight / 3 downwards, and nothing above it.
    for (ImageNumber slot : {SLOT_LOADING, SLOT_WAIT_LEFT, SLOT_WAIT_RIGHT}) {
        int green = 0, other = 0;
        for (std::int64_t y = 0; y < SlotHeight(slot); ++y)
            for (std::int64_t x = 0; x < SlotWidth(slot); ++x) {
                const std::uint32_t p = PixelArgb(slot, x, y);
                if (p == 0xFF000000u) continue;
                // The mask leaves out the green byte: with alpha FF and red and blue 0, any shade
                // of green counts, so a softened glyph edge such as 0xFF008000 passes. 200 / 3 is
                // 66 in whole numbers, for the 200 high area of a start without a file.
                if ((p & 0xFFFF00FFu) == 0xFF000000u && x >= 50 && y >= 200 / 3) {
                    ++green;
                } else {
                    ++other;
                }
            }
        // A floor of 50 pixels proves that text was drawn without tying the test to the exact
        // shapes of a font.
        EXPECT_GT(green, 50) << slot;
        EXPECT_EQ(other, 0) << slot;
    }
}

TEST_F(StartUpTest, EscapeWritesTheSettingsFileByteForByte) {
    Start();
    // 27 is Escape. The press takes effect in RunQueued, which also handles the Resized event left
    // by Start.
    platform.PressKey(27);
    RunQueued();
    Shutdown();
    // The bounds grew the 320 x 200 request to 481 x 200.
    EXPECT_EQ(ReadSettings(), "449\r\n44\r\n481\r\n200\r\n");
}

TEST_F(StartUpTest, WritingOverwritesWithoutTruncating) {
    WriteSettings("100\r\n100\r\n1000\r\n800\r\nOLD TAIL");
    Start();
    // Setting the field directly queues no event, so SaveSettings alone has to pick up the new
    // geometry.
    platform.geometry = {5, 6, 700, 500};
    SaveSettings();
    // The new text takes 3 + 3 + 5 + 5 = 16 bytes, as many as the first three old lines (5 + 5 +
    // 6), so the old fourth line and the tail stay behind it.
    EXPECT_EQ(ReadSettings(), "5\r\n6\r\n700\r\n500\r\n800\r\nOLD TAIL");
    // And the tail does not disturb the next start.
    Shutdown();
    View() = ViewState{};
    Start();
    // The size comes from lines three and four; the left-over 800 is now the fifth line and is
    // ignored.
    EXPECT_EQ(platform.openedWith.width, 700);
    EXPECT_EQ(platform.openedWith.height, 500);
}

TEST_F(StartUpTest, QuittingInFullScreenReopensInsideTheDisplay) {
    const std::string picture = Picture("a.png", 8, 6);
    Start({picture});
    // Handling the first Resized event saves 449, 44, 481 and 200 in 19 bytes. The full-screen
    // text written later takes 18, which leaves one line feed over.
    Drain();
    // 13 is Return, which enters full screen when a picture is listed; Escape then quits from
    // there, while the window covers the display.
    platform.PressKey(13);
    platform.PressKey(27);
    RunQueued();
    Shutdown();
    // The older, longer text's last byte stays behind the fourth line.
    EXPECT_EQ(ReadSettings(), "0\r\n0\r\n1920\r\n1080\r\n\n");
    View() = ViewState{};
    platform = HeadlessPlatform{};
    platform.profileFolder = home.path().string();
    Start();
    EXPECT_EQ(platform.openedWith.x, 10);
    EXPECT_EQ(platform.openedWith.y, 10);
    EXPECT_EQ(platform.openedWith.width, 1870);
    EXPECT_EQ(platform.openedWith.height, 1030);
}

TEST_F(StartUpTest, ClosingWhileMinimisedStoresTheLastNormalGeometry) {
    WriteSettings("100\r\n120\r\n800\r\n600\r\n");
    Start();
    // A move without a change of size. This place, not the one read from the file, must survive
    // the minimising.
    platform.SetWindowGeometry({130, 140, 800, 600});
    platform.Minimise(true);
    platform.ClickClose();
    RunQueued();
    Shutdown();
    // Old and new text are both 20 bytes long, so no tail is left here.
    EXPECT_EQ(ReadSettings(), "130\r\n140\r\n800\r\n600\r\n");
}

TEST_F(StartUpTest, UnwritableSettingsFileStillUpdatesTheGeometry) {
    // Neither folder exists, and opening a file for writing does not create folders, so the save
    // fails.
    platform.profileFolder = (home.path() / "no" / "such").string();
    Start();
    platform.geometry = {1, 2, 600, 300};
    SaveSettings();
    EXPECT_EQ(View().savedGeometry.width, 600);
    EXPECT_FALSE(std::filesystem::exists(home.path() / "no"));
}

TEST_F(StartUpTest, CommandLinePathIsOpenedAndEmptyOneIsNot) {
    const std::string picture = Picture("shot one.png", 4, 3);
    Start({picture});
    // The count is of the pictures in the opened file's folder, here this one alone.
    EXPECT_EQ(View().fileCount, 1);
    EXPECT_EQ(platform.title, "Glimra_View  shot one.png");
    Shutdown();
    View() = ViewState{};
    platform = HeadlessPlatform{};
    platform.profileFolder = home.path().string();
    // An empty path counts as no path: no folder is listed and the title stays bare.
    Start({""});
    EXPECT_EQ(View().fileCount, 0);
    EXPECT_EQ(platform.title, "Glimra_View");
}

// A window the user cannot reach is lost to them: where its title bar and
// buttons would not lie wholly on the displays, the whole window is brought
// onto the primary one. Every place where they can be seen stays as stored.
TEST(ReachableWindow, MovedOnlyWhenTheTitleBarAndButtonsAreOffTheDisplays) {
    // Left, top, right, bottom. An 800 x 600 window measures 802 x 625 with them, so the furthest
    // position that fits on 1920 x 1080 is x = 1118, y = 455.
    const FrameBorders frame{1, 20, 1, 5};  // openbox's
    const GadgetBox full{0, 0, 1920, 1080};
    // lowRight starts at y = 300, so a title bar at (2000, 100) lies above it and on no display,
    // although its x is within that monitor's span.
    const GadgetBox right{1920, 0, 1920, 1080}, lowRight{1920, 300, 1280, 1024};
    // Each axis moves only if it has to. The "->" button ends 475 into the client area, so at x =
    // 1500 it reaches 1500 + 1 + 475 = 1976, past 1920: x becomes 1118 and y stays 100. A window
    // larger than the display goes to (0, 0), which keeps its title bar in view.
    const struct {
        const char* what;
        WindowGeometry stored;
        std::vector<GadgetBox> displays;
        std::int64_t x, y;
    } cases[] = {
        {"inside", {100, 50, 800, 600}, {full}, 100, 50},
        {"right part off, buttons on", {1000, 100, 1000, 600}, {full}, 1000, 100},
        {"bottom off, title bar on", {100, 900, 800, 600}, {full}, 100, 900},
        {"past the bottom-right", {3000, 2000, 800, 600}, {full}, 1118, 455},
        {"a monitor since disconnected", {-5000, -5000, 800, 600}, {full}, 0, 0},
        {"'->' past the right edge", {1500, 100, 800, 600}, {full}, 1118, 100},
        {"title bar past the bottom", {100, 1050, 800, 600}, {full}, 100, 455},
        {"title bar above the top", {100, -3, 800, 600}, {full}, 100, 0},
        {"left edge off", {-2, 100, 800, 600}, {full}, 0, 100},
        {"on the second monitor", {2500, 100, 800, 600}, {full, right}, 2500, 100},
        {"across both monitors", {1700, 100, 800, 600}, {full, right}, 1700, 100},
        {"where the lower monitor is not", {2000, 100, 800, 600}, {full, lowRight}, 1118, 100},
        {"larger than the display", {-100, -100, 2500, 1500}, {full}, 0, 0},
        {"800 x 600 display, after full screen", {450, 64, 400, 300}, {{0, 0, 800, 600}}, 398, 64},
        {"saturated settings", {INT64_MAX, INT64_MIN, 800, 600}, {full}, 1118, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const WindowGeometry moved = ReachableGeometry(c.stored, frame, c.displays);
        EXPECT_EQ(moved.x, c.x);
        EXPECT_EQ(moved.y, c.y);
        EXPECT_EQ(moved.width, c.stored.width);
        EXPECT_EQ(moved.height, c.stored.height);
    }
}

TEST_F(StartUpTest, AWindowStoredOffTheDisplayIsBroughtBack) {
    platform.frame = {1, 20, 1, 5};
    WriteSettings("3000\r\n2000\r\n800\r\n600\r\n");
    Start();
    EXPECT_EQ(platform.openedWith.x, 3000);  // the frame is known once it is open
    EXPECT_EQ(platform.geometry.x, 1118);
    EXPECT_EQ(platform.geometry.y, 455);
    // The saved geometry follows the move, so it no longer holds the unreachable place.
    EXPECT_EQ(View().savedGeometry.x, 1118);
    EXPECT_EQ(View().savedGeometry.y, 455);

    // Leaving full screen for a place that has become unreachable.
    Shutdown();
    View() = ViewState{};
    platform = HeadlessPlatform{};
    platform.profileFolder = home.path().string();
    platform.desktopWidth = 800;
    platform.desktopHeight = 600;
    // 500 is above the minimum width of 481, so the bounds leave alone the size that the expected
    // position rests on.
    WriteSettings("100\r\n64\r\n500\r\n300\r\n");
    Start({Picture("a.png", 8, 6)});
    Drain();
    platform.PressKey(13);
    Drain();
    ASSERT_EQ(View().fullScreen, 1);
    // Set by hand to a place this display cannot show: 450 + 475 = 925 is past 800. The new
    // platform's frame adds nothing, so x becomes 800 - 500 = 300, and y = 64 already fits.
    View().savedGeometry = {450, 64, 500, 300};
    platform.PressKey(13);
    Drain();
    EXPECT_EQ(platform.geometry.x, 300);
    EXPECT_EQ(platform.geometry.y, 64);
}

TEST_F(StartUpTest, NoWindowMeansExitCodeOne) {
    platform.failOpen = true;
    // RunViewer has to return before it makes any gadget, as there is no window to hold one.
    EXPECT_EQ(RunViewer(platform, {}), 1);
    EXPECT_TRUE(platform.gadgets.empty());
}

}  // namespace
}  // namespace glimra::test
