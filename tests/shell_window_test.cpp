// The main window and its event loop, driven event by event through the
// headless platform: gadgets, shortcuts, full screen, drops, the requester,
// the buttons and resizes.
#include <fstream>
#include <set>

#include "core/load_dispatch.h"
#include "core/turns.h"
#include "platform/event_queue.h"
#include "tests/support/shell_fixture.h"

namespace glimra::test {
namespace {

class WindowTest : public ShellTest {
protected:
    // A window of 1000 x 690 client with a folder of three pictures, the
    // second one opened.
    void OpenFolder() {
        WriteSettings("100\r\n50\r\n1000\r\n690\r\n");
        first = Picture("a.png", 64, 48);
        second = Picture("b.png", 48, 64);
        third = Picture("c.png", 40, 40);
        Start({second});
        Drain();
    }
    void Press(int key) {
        platform.PressKey(key);
        Drain();
    }
    std::string first, second, third;
};

TEST_F(WindowTest, GadgetsShortcutsAndStyle) {
    Start();
    EXPECT_EQ(platform.title, "Glimra_View");
    EXPECT_EQ(platform.windowColour, 0x000000u);
    const struct {
        int id;
        HeadlessPlatform::Gadget::Kind kind;
        GadgetBox box;
        const char* text;
    } gadgets[] = {
        {GADGET_LOAD, HeadlessPlatform::Gadget::Button, {20, 25, 100, 25}, "Load"},
        {GADGET_PREV, HeadlessPlatform::Gadget::Button, {295, 15, 80, 35}, "<-"},
        {GADGET_NEXT, HeadlessPlatform::Gadget::Button, {395, 15, 80, 35}, "->"},
        {GADGET_INFO, HeadlessPlatform::Gadget::Label, {140, 35, 150, 20}, "pas d'images"},
        {GADGET_CREDIT, HeadlessPlatform::Gadget::Label, {270, 180, 60, 20}, "By kesti"},
        {GADGET_IMAGE, HeadlessPlatform::Gadget::Image, {20, 55, 995, 690}, ""},
    };
    ASSERT_EQ(platform.gadgetOrder.size(), std::size(gadgets));
    for (std::size_t i = 0; i < std::size(gadgets); ++i) {
        const auto& want = gadgets[i];
        SCOPED_TRACE(want.id);
        EXPECT_EQ(platform.gadgetOrder[i], want.id);
        const auto* g = platform.FindGadget(want.id);
        EXPECT_EQ(g->kind, want.kind);
        EXPECT_EQ(g->box.x, want.box.x);
        EXPECT_EQ(g->box.y, want.box.y);
        EXPECT_EQ(g->box.width, want.box.width);
        EXPECT_EQ(g->box.height, want.box.height);
        EXPECT_EQ(g->text, want.text);
        EXPECT_EQ(g->dropTarget, want.id == GADGET_IMAGE);
        if (want.kind == HeadlessPlatform::Gadget::Label) {
            EXPECT_EQ(g->textColour, 0x00FF00u);
            EXPECT_EQ(g->background, 0x000000u);
        }
    }
    const std::vector<std::pair<int, int>> shortcuts = {
        {37, 11}, {39, 12}, {13, 13}, {27, 14}, {82, 15}, {76, 16}, {107, 17},
        {109, 18}, {100, 19}, {102, 20}, {104, 21}, {98, 22}, {86, 24}, {72, 23}};
    EXPECT_EQ(platform.shortcuts, shortcuts);
    EXPECT_EQ(View().savedStyle & 0xFFFFFFFFu, 0x00CE0000u | WS_VISIBLE);
}

TEST_F(WindowTest, ArrowsAndButtonsStepWithAPause) {
    OpenFolder();
    EXPECT_EQ(platform.title, "Glimra_View  b.png");
    const struct {
        bool key;
        int code;
        const char* title;
    } steps[] = {
        {true, 39, "Glimra_View  c.png"}, {true, 39, "Glimra_View  a.png"}, {true, 37, "Glimra_View  c.png"},
        {false, GADGET_PREV, "Glimra_View  b.png"}, {false, GADGET_NEXT, "Glimra_View  c.png"},
    };
    for (const auto& step : steps) {
        platform.sleeps.clear();
        View().widthAdjusted = 1;
        if (step.key) {
            platform.PressKey(step.code);
        } else {
            platform.PressButton(step.code);
        }
        Drain();
        EXPECT_EQ(platform.title, step.title);
        EXPECT_EQ(platform.sleeps, std::vector<int>{100});
        EXPECT_EQ(View().widthAdjusted, 1);  // cleared by the step, set again by its layout
    }
}

// A file that does not load is named in the title and the information line
// (its size, no picture) over the empty area, in a window and full screen,
// whether our decoder refused it silently or the standard loader's box came.
TEST_F(WindowTest, StepOntoAFileThatDoesNotLoadShowsTheEmptyArea) {
    OpenFolder();
    pictures.Write("d.dds", "DDS broken, 21 bytes.");
    pictures.Write("e.png", "not a picture");
    for (const bool fullScreen : {false, true}) {
        SCOPED_TRACE(fullScreen ? "full screen" : "window");
        Start({second});
        Drain();
        if (fullScreen) Press(13);
        ASSERT_EQ(View().fullScreen, fullScreen ? 1 : 0);
        Press(39);  // c.png
        platform.messages.clear();
        Press(39);  // d.dds
        EXPECT_EQ(platform.title, "Glimra_View  d.dds");
        EXPECT_EQ(platform.gadgets[GADGET_INFO].text, "( 0 X 0 : 0->0.02 Ko )");
        EXPECT_EQ(platform.gadgets[GADGET_IMAGE].image, SlotBitmap(SLOT_BLANK));
        EXPECT_TRUE(platform.messages.empty());
        Press(39);  // e.png
        EXPECT_EQ(platform.title, "Glimra_View  e.png");
        EXPECT_EQ(platform.gadgets[GADGET_IMAGE].image, SlotBitmap(SLOT_BLANK));
        EXPECT_EQ(platform.messages.size(), 1u);
        Press(39);  // back to a picture
        EXPECT_EQ(platform.title, "Glimra_View  a.png");
        EXPECT_EQ(platform.gadgets[GADGET_IMAGE].image, SlotBitmap(SLOT_VIEW));
        Shutdown();
    }
}

TEST_F(WindowTest, FullScreenOnlyCommandsAreIgnoredInAWindow) {
    OpenFolder();
    const GadgetBox before = Box(GADGET_IMAGE);
    const std::size_t shown = platform.shown.size();
    for (int key : {107, 109, 100, 102, 104, 98}) Press(key);
    EXPECT_EQ(View().panX, 0);
    EXPECT_EQ(View().panY, 0);
    EXPECT_EQ(platform.shown.size(), shown);
    EXPECT_EQ(Box(GADGET_IMAGE).x, before.x);
    EXPECT_EQ(Box(GADGET_IMAGE).width, before.width);
}

TEST_F(WindowTest, ReturnWithAnEmptyListOnlyClearsWidthAdjusted) {
    Start();
    Drain();
    View().widthAdjusted = 1;
    Press(13);
    EXPECT_EQ(View().widthAdjusted, 0);
    EXPECT_EQ(View().fullScreen, 0);
    EXPECT_TRUE(platform.styles.empty());
}

TEST_F(WindowTest, FullScreenEntersAndLeaves) {
    OpenFolder();
    const WindowGeometry saved = View().savedGeometry;
    const std::uint64_t savedStyle = View().savedStyle;
    platform.SetWindowGeometry({saved.x + 30, saved.y + 40, saved.width, saved.height});  // moved only
    Press(13);
    EXPECT_EQ(View().fullScreen, 1);
    EXPECT_EQ(platform.style, savedStyle & ~std::uint64_t{0x00CF0000});
    EXPECT_EQ(platform.geometry.x, 0);
    EXPECT_EQ(platform.geometry.y, 0);
    EXPECT_EQ(platform.geometry.width, 1920);
    EXPECT_EQ(platform.geometry.height, 1080);
    for (int g : {GADGET_LOAD, GADGET_PREV, GADGET_NEXT, GADGET_CREDIT, GADGET_INFO})
        EXPECT_FALSE(platform.FindGadget(g)->shown) << g;
    EXPECT_TRUE(platform.FindGadget(GADGET_IMAGE)->shown);
    // 48 x 64 portrait picture on 1920 x 1080: 0.75 / 1.2 x 1080 = 675 wide.
    EXPECT_EQ(Box(GADGET_IMAGE).x, 622);
    EXPECT_EQ(Box(GADGET_IMAGE).width, 675);
    EXPECT_EQ(Box(GADGET_IMAGE).height, 1080);
    Press(13);
    EXPECT_EQ(View().fullScreen, 0);
    EXPECT_EQ(platform.style, savedStyle & ~WS_MAXIMIZE);
    // Back at the geometry of the last resize handling, not where it was moved.
    EXPECT_EQ(platform.geometry.x, saved.x);
    EXPECT_EQ(platform.geometry.y, saved.y);
    for (int g : {GADGET_LOAD, GADGET_PREV, GADGET_NEXT, GADGET_CREDIT, GADGET_INFO})
        EXPECT_TRUE(platform.FindGadget(g)->shown) << g;
    EXPECT_EQ(Box(GADGET_IMAGE).y, 55);
    EXPECT_EQ(Box(GADGET_IMAGE).height, View().areaHeight);
}

TEST_F(WindowTest, ResizeRelaysOutReloadsAndSaves) {
    OpenFolder();
    View().widthAdjusted = 1;
    Press(82);
    EXPECT_EQ(View().rotationAngle, 90);
    platform.UserResize(800, 600);
    Drain();
    EXPECT_EQ(View().areaWidth, 758);
    EXPECT_EQ(View().areaHeight, 522);
    EXPECT_EQ(Box(GADGET_CREDIT).x, 750);
    EXPECT_EQ(Box(GADGET_CREDIT).y, 580);
    EXPECT_EQ(View().rotationAngle, 0);  // decoded afresh
    // 48 x 64 scaled to the new area height, centred in the 800 wide window.
    EXPECT_EQ(Box(GADGET_IMAGE).width, 392);
    EXPECT_EQ(Box(GADGET_IMAGE).height, 522);
    EXPECT_EQ(Box(GADGET_IMAGE).x, 204);
    EXPECT_EQ(ReadSettings().substr(0, 15), "100\r\n50\r\n800\r\n6");
}

TEST_F(WindowTest, ResizesAreIgnoredInFullScreen) {
    OpenFolder();
    Press(13);
    const std::int64_t area = View().areaHeight;
    platform.UserResize(700, 500);
    Drain();
    EXPECT_EQ(View().areaHeight, area);
}

TEST_F(WindowTest, RequesterLoadsOrIsCancelled) {
    OpenFolder();
    View().widthAdjusted = 1;
    platform.PressButton(GADGET_LOAD);
    Drain();
    ASSERT_EQ(platform.requests.size(), 1u);
    EXPECT_EQ(platform.requests[0].title, "Ouvrir une image");
    EXPECT_EQ(platform.requests[0].startPath, "/");
    // One pattern for each extension of the list the build is made from.
    std::ifstream list(GLIMRA_SOURCE_DIR "/data/extensions.txt");
    std::string line, patterns;
    while (std::getline(list, line)) {
        if (line.empty() || line[0] == '#') continue;
        patterns += (patterns.empty() ? "*." : ";*.") + line.substr(0, line.find_first_of(" \t"));
    }
    EXPECT_NE(patterns.find("*.tif;"), std::string::npos);
    EXPECT_EQ(platform.requests[0].patterns, patterns);
    EXPECT_EQ(View().widthAdjusted, 0);
    EXPECT_EQ(platform.title, "Glimra_View  b.png");
    platform.requesterAnswers.push_back(third);
    platform.PressButton(GADGET_LOAD);
    Drain();
    EXPECT_EQ(platform.title, "Glimra_View  c.png");
    EXPECT_EQ(View().widthAdjusted, 1);
}

// Names as file systems hold them: each is listed with the others of its
// folder, opened under its real spelling and named in the title, whether it
// comes from the requester or from a step.
TEST_F(WindowTest, AwkwardNamesAreListedOpenedAndTitled) {
    const struct {
        const char* name;
        const char* title;
    } cases[] = {
        {"back\\slash.png", "Glimra_View  back\\slash.png"},
        {"a\\b\\c.jpg", "Glimra_View  a\\b\\c.jpg"},
        {"caf\xE9.png", "Glimra_View  caf\xC3\xA9.png"},                 // a Latin-1 name
        {"\xC3\x89T\xC3\x89.PNG", "Glimra_View  \xC3\xA9t\xC3\xA9.png"},  // ÉTÉ.PNG
    };
    Start();
    Picture("plain.png", 2, 2);
    for (std::size_t i = 0; i < std::size(cases); ++i) Picture(cases[i].name, int(i) + 3, 2);
    const std::int64_t count = std::size(cases) + 1;
    std::set<std::string> stepped;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        platform.requesterAnswers.push_back((pictures.path() / cases[i].name).string());
        platform.PressButton(GADGET_LOAD);
        Drain();
        EXPECT_EQ(View().fileCount, count);
        EXPECT_EQ(platform.title, cases[i].title);
        EXPECT_EQ(View().sourceWidth, std::int64_t(i) + 3) << "another file was opened";
        Press(39);
        stepped.insert(platform.title);
    }
    for (int i = 0; i < count; ++i, Press(39)) stepped.insert(platform.title);
    for (const auto& c : cases) EXPECT_EQ(stepped.count(c.title), 1u) << c.title;
    EXPECT_EQ(stepped.count("Glimra_View  plain.png"), 1u);
}

TEST_F(WindowTest, DropOfOneFileOpensItAndKeepsTheScaledCopy) {
    OpenFolder();
    platform.DropFiles(GADGET_IMAGE, first);
    Drain();
    EXPECT_EQ(platform.title, "Glimra_View  a.png");
    EXPECT_TRUE(platform.messages.empty());
    // SLOT_BASE is the picture at its displayed size.
    EXPECT_EQ(SlotWidth(SLOT_BASE), SlotWidth(SLOT_VIEW));
    EXPECT_EQ(SlotHeight(SLOT_BASE), View().areaHeight);
    EXPECT_NE(SlotWidth(SLOT_BASE), 64);
}

// The turn after a drop starts from the copy the drop left, already scaled
// to the area: a big picture turned shows the samples of that copy, not of
// the file.
TEST_F(WindowTest, TurnAfterADropTurnsTheScaledCopy) {
    OpenFolder();
    const std::string big = Picture("d.png", 1200, 900);
    platform.DropFiles(GADGET_IMAGE, big);
    Drain();
    ASSERT_EQ(SlotHeight(SLOT_BASE), View().areaHeight);
    const ImageNumber scaledCopy = CopySlot(SLOT_BASE, NEW_IMAGE);
    Press(82);  // R
    ASSERT_EQ(View().rotationAngle, 90);
    const std::int64_t width = SlotWidth(SLOT_VIEW), height = SlotHeight(SLOT_VIEW);
    auto turnedAndShown = [&](ImageNumber source) {
        const ImageNumber turned = RotateBitmap(SlotBitmap(source), 90);
        ResizeSlot(turned, width, height);
        return turned;
    };
    const ImageNumber fromCopy = turnedAndShown(scaledCopy);
    const ImageNumber fromFile = turnedAndShown(LoadStandardPicture(NEW_IMAGE, big));
    int differentFromFile = 0;
    for (std::int64_t y = 0; y < height; y += 7)
        for (std::int64_t x = 0; x < width; x += 5) {
            ASSERT_EQ(PixelArgb(SLOT_VIEW, x, y), PixelArgb(fromCopy, x, y)) << x << ", " << y;
            differentFromFile += PixelArgb(SLOT_VIEW, x, y) != PixelArgb(fromFile, x, y);
        }
    EXPECT_GT(differentFromFile, 0);
    EXPECT_EQ(SlotHeight(SLOT_BASE), View().areaHeight);  // a turn keeps the base
}

TEST_F(WindowTest, DropOfTwoFilesShowsTheMessage) {
    OpenFolder();
    platform.DropFiles(GADGET_IMAGE, first + "\n" + third);
    Drain();
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].title, "info");
    EXPECT_EQ(platform.messages[0].text, "selectionner au moins une image");
    EXPECT_EQ(platform.shown.back().image, SlotBitmap(SLOT_BLANK));
    EXPECT_FALSE(SlotExists(SLOT_VIEW));
    EXPECT_FALSE(SlotExists(SLOT_BASE));
}

TEST_F(WindowTest, DropsElsewhereOrWithAnotherActionAreIgnored) {
    OpenFolder();
    DispatchEvent({EventType::Drop, GADGET_IMAGE, DROP_COPY, first});
    DispatchEvent({EventType::Drop, GADGET_INFO, DROP_LINK, first});
    EXPECT_EQ(platform.title, "Glimra_View  b.png");
}

TEST(DroppedText, BecomesLocalPathsJoinedByLineFeeds) {
    const struct {
        const char* text;
        const char* paths;
    } cases[] = {
        {"file:///d/a%20b/x.png\nfile:///d/c.png\n", "/d/a b/x.png\n/d/c.png"},
        {"file:///home/%C3%A9t%C3%A9.jpg\r\n", "/home/\xC3\xA9t\xC3\xA9.jpg"},
        {"/plain/path.png", "/plain/path.png"},
        {"file://host/srv/p.png", "/srv/p.png"},
        {"file:///bad%zz%4", "/bad%zz%4"},
        {"# a comment line\r\nfile:///d/c.png\r\n", "/d/c.png"},
        {"\n\n", ""},
        // Not a list of files: nothing at all.
        {"hello", ""},
        {"some selected words", ""},
        {"http://example.org/p.png", ""},
        {"file:///d/c.png\nhttps://example.org/p.png", ""},
        {"relative/p.png", ""},
        {"file://", ""},
        {"file://host-without-path", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DroppedPaths(c.text), c.paths) << c.text;
}

// A held key: its repeats collapse to the newest, and run only while the
// key is down; first presses, other keys and other events always run.
TEST(EventQueue, RepeatsRunOnlyWhileTheirKeyIsHeld) {
    const Event next{EventType::Menu, CMD_NEXT, 0, {}};
    const Event zoom{EventType::Menu, CMD_ZOOM_IN, 0, {}};
    const struct {
        const char* what;
        bool rightHeld;
        std::vector<int> commands;  // what runs, in order (0: a resize)
    } cases[] = {
        {"key still held", true, {CMD_NEXT, CMD_NEXT, 0, CMD_ZOOM_IN}},
        {"key let go", false, {CMD_NEXT, 0, CMD_ZOOM_IN}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EventQueue queue;
        constexpr unsigned kRight = 114, kPlus = 86;
        queue.PushKey(next, kRight, false);  // the press
        queue.PushResized();
        for (int i = 0; i < 5; ++i) queue.PushKey(next, kRight, true);  // piled-up repeats
        queue.PushResized();                                             // replaces the first
        queue.PushKey(zoom, kPlus, true);
        std::vector<int> ran;
        while (auto event = queue.Pop([&](unsigned key) { return key == kPlus || (key == kRight && c.rightHeld); }))
            ran.push_back(event->type == EventType::Resized ? 0 : event->id);
        EXPECT_EQ(ran, c.commands);
        EXPECT_TRUE(queue.Empty());
    }
}

}  // namespace
}  // namespace glimra::test
