// Movie and GIF playback as the shell drives it, against the headless
// platform's movie double: blanking, sizing in each mode, restarts, release
// order, replacement, file names and failures.
#include <filesystem>

#include "core/file_access.h"
#include "core/load_dispatch.h"
#include "shell/movie.h"
#include "tests/support/shell_fixture.h"

namespace glimra::test {
namespace {

using Call = HeadlessPlatform::MovieCall;

// Drives the shell by key presses and window events, then reads back what the platform double
// recorded: the images shown and the calls made to the player, in order.
class MovieTest : public ShellTest {
protected:
    // Content does not matter to the double; the file must exist.
    std::string Movie(const std::string& name) { return pictures.Write(name, std::string("movie bytes")); }

    // Starts with an 800 x 600 client on a 1920 x 1080 display and opens path.
    void StartWith(const std::string& path) {
        // The settings must be on disk before Start for the window to open at this size; the last
        // two values are the client's width and height.
        WriteSettings("100\r\n50\r\n800\r\n600\r\n");
        Start({path});
        Drain();
    }
    void Press(int key) {
        platform.PressKey(key);
        Drain();
    }
    static void ExpectBox(const GadgetBox& box, const GadgetBox& expected) {
        EXPECT_EQ(box.x, expected.x);
        EXPECT_EQ(box.y, expected.y);
        EXPECT_EQ(box.width, expected.width);
        EXPECT_EQ(box.height, expected.height);
    }
    // Lists the player calls from an index on, so a test can look at just those made after a point
    // it noted. If a caller's size() - 3 wraps around because fewer calls were made, the loop does
    // not run and the comparison fails on an empty list instead of reading out of range.
    std::vector<Call::Kind> Kinds(std::size_t from = 0) const {
        std::vector<Call::Kind> kinds;
        for (std::size_t i = from; i < platform.movieCalls.size(); ++i) kinds.push_back(platform.movieCalls[i].kind);
        return kinds;
    }
};

TEST_F(MovieTest, SizedForEachModeAndKind) {
    const struct {
        const char* name;
        bool fullScreen;
        // True when the video is fitted to the gadget, false when it plays at its own size, as the
        // GIF rows do.
        bool stretched;
        GadgetBox gadget;  // {} : where and as large as the blank left it
    } cases[] = {
        {"clip.avi", false, true, {20, 55, 800, 600}},
        {"clip.mpg", false, true, {20, 55, 800, 600}},
        {"clip.wmv", true, true, {0, 0, 1920, 1080}},
        {"clip.mp4", true, true, {0, 0, 1920, 1080}},
        {"clip.divx", false, true, {20, 55, 800, 600}},
        {"anim.gif", false, false, {}},
        {"anim.gif", true, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << (c.fullScreen ? " full screen" : " windowed"));
        // Each case needs a fresh folder, platform and shell. Tearing down first keeps the pairs
        // balanced, since the framework has already called SetUp once and calls TearDown after the
        // last case.
        TearDown();
        SetUp();
        const std::string path = Movie(c.name);
        StartWith(path);
        if (c.fullScreen) Press(13);
        EXPECT_EQ(View().fullScreen, c.fullScreen ? 1 : 0);

        // The blank: a black picture of the gadget's size just before, then
        // SLOT_VIEW is gone again.
        ASSERT_FALSE(platform.shown.empty());
        const auto& blank = platform.shown.back();
        EXPECT_EQ(blank.gadget, GADGET_IMAGE);
        EXPECT_TRUE(blank.black);
        EXPECT_FALSE(SlotExists(SLOT_VIEW));
        EXPECT_EQ(platform.title, std::string("Glimra_View  ") + c.name);

        EXPECT_TRUE(platform.movieLoaded);
        EXPECT_EQ(platform.moviePath, path);
        EXPECT_TRUE(platform.moviePlaying);
        EXPECT_EQ(platform.movieHost, GADGET_IMAGE);
        const GadgetBox box = Box(GADGET_IMAGE);
        if (c.stretched) {
            // Only the last three calls count, because switching to full screen adds calls after
            // those of the windowed start. The area has to be set between load and play, so the
            // first frame already has its final size.
            EXPECT_EQ(Kinds(platform.movieCalls.size() - 3), (std::vector<Call::Kind>{Call::Load, Call::Area, Call::Play}));
            ExpectBox(box, c.gadget);
            EXPECT_FALSE(platform.movieOwnSize);
            // The area is relative to the gadget, hence the origin at 0, 0 even where the gadget
            // itself sits at 20, 55.
            ExpectBox(platform.movieArea, {0, 0, c.gadget.width, c.gadget.height});
        } else {
            // A GIF gets no area call, and its gadget keeps the size of the black picture that
            // blanked it.
            EXPECT_EQ(Kinds(platform.movieCalls.size() - 2), (std::vector<Call::Kind>{Call::Load, Call::Play}));
            EXPECT_TRUE(platform.movieOwnSize);
            EXPECT_EQ(box.width, blank.width);
            EXPECT_EQ(box.height, blank.height);
        }
    }
}

// Calls the steps directly instead of pressing a key, so the value returned by the layout itself
// can be checked. By the end of the picture's layout the movie is no longer loaded.
TEST_F(MovieTest, LayoutReturnsOneForAMovieAndZeroForAPicture) {
    const std::string movie = Movie("a.avi");
    StartWith(movie);
    EXPECT_EQ(LayoutView(), 1);
    ScanFolder(Picture("b.png", 8, 6));
    UpdateInfoLine();
    EXPECT_EQ(LayoutView(), 0);
    EXPECT_FALSE(platform.movieLoaded);
}

TEST_F(MovieTest, WindowResizeRestartsTheMovieAndStretchesItToTheClient) {
    for (const char* name : {"clip.avi", "anim.gif"}) {
        SCOPED_TRACE(name);
        TearDown();
        SetUp();
        const std::string path = Movie(name);
        StartWith(path);
        // Noted before the resize: the index separates the restart's calls from those of the
        // opening, and a GIF's corner depends on where its blank left the gadget.
        const std::size_t before = platform.movieCalls.size();
        const GadgetBox gadgetBefore = Box(GADGET_IMAGE);
        platform.UserResize(900, 700);
        Drain();
        // Loaded afresh (so from the start), played, and the resize's last
        // step stretches the video to the client size, GIF included.
        const auto kinds = Kinds(before);
        ASSERT_FALSE(kinds.empty());
        EXPECT_EQ(kinds.front(), Call::Load);
        EXPECT_EQ(kinds.back(), Call::Area);
        EXPECT_EQ(platform.movieCalls[before].path, path);
        EXPECT_TRUE(platform.movieLoaded);
        // The final area call also ends the GIF's own-size mode, which the opening had set.
        EXPECT_FALSE(platform.movieOwnSize);
        ExpectBox(platform.movieArea, {0, 0, 900, 700});
        // The two kinds differ in the gadget, not in the video area, which is 900 x 700 for both.
        // The GIF's gadget becomes 858 x 622, while the AVI's takes the full client size at its
        // usual corner.
        if (std::string(name) == "anim.gif") {
            // The gadget keeps its corner and takes the new picture-area size.
            ExpectBox(Box(GADGET_IMAGE), {gadgetBefore.x, gadgetBefore.y, 900 - 42, 700 - 78});
        } else {
            ExpectBox(Box(GADGET_IMAGE), {20, 55, 900, 700});
        }
    }
}

TEST_F(MovieTest, PictureAfterAMovieIsShownBeforeTheMovieGoes) {
    const std::string movie = Movie("a.avi");
    const std::string picture = Picture("b.png", 8, 6);
    StartWith(movie);
    ASSERT_TRUE(platform.movieLoaded);
    Press(39);
    ASSERT_EQ(Files().Current()->key, picture);
    EXPECT_FALSE(platform.movieLoaded);
    EXPECT_FALSE(platform.moviePlaying);
    ASSERT_EQ(platform.movieCalls.back().kind, Call::Free);
    // The image handed to the gadget just before the free is the laid-out
    // picture (a later resize shows it again, as any picture).
    const std::size_t before = platform.movieCalls.back().shownBefore;
    // shownBefore is the number of images shown when the call was made, so the entry at
    // shownBefore - 1 is the last one the gadget received before the movie was freed. Freeing
    // first would leave a black picture there.
    ASSERT_GE(before, 1u);
    const auto& picked = platform.shown[before - 1];
    EXPECT_EQ(picked.gadget, GADGET_IMAGE);
    EXPECT_FALSE(picked.black);
    EXPECT_EQ(picked.width, SlotWidth(SLOT_VIEW));
    EXPECT_EQ(picked.height, SlotHeight(SLOT_VIEW));
    EXPECT_EQ(platform.shown.back().image, SlotBitmap(SLOT_VIEW));
    // No layout of another picture frees anything more.
    const std::size_t calls = platform.movieCalls.size();
    // A turn lays the picture out again; with no movie loaded, that must not reach the player.
    Press(82);
    EXPECT_EQ(platform.movieCalls.size(), calls);
}

TEST_F(MovieTest, StepFromAPictureToAMovieBlanksThePictureItLaidOut) {
    const std::string picture = Picture("a.png", 8, 6);
    const std::string movie = Movie("b.mp4");
    StartWith(picture);
    // Read before the step, because the slot no longer exists once the movie has blanked the view.
    const std::int64_t shownWidth = SlotWidth(SLOT_VIEW);
    const std::int64_t shownHeight = SlotHeight(SLOT_VIEW);
    Press(39);
    ASSERT_EQ(Files().Current()->key, movie);
    // The previous picture still described, with the movie's byte count.
    EXPECT_EQ(platform.FindGadget(GADGET_INFO)->text,
              InfoLineText(shownWidth, shownHeight, 24, FileSizeOf(movie)));
    // Two images are expected from the step, in this order: the old picture laid out once more,
    // then a black one of the same size. The check on the count keeps the index below from
    // wrapping.
    ASSERT_GE(platform.shown.size(), 2u);
    const auto& laidOut = platform.shown[platform.shown.size() - 2];
    const auto& blank = platform.shown.back();
    EXPECT_FALSE(laidOut.black);
    EXPECT_TRUE(blank.black);
    EXPECT_EQ(blank.width, laidOut.width);
    EXPECT_EQ(blank.height, laidOut.height);
    EXPECT_FALSE(SlotExists(SLOT_VIEW));
    EXPECT_TRUE(platform.moviePlaying);
}

// The second load replaces the first movie by itself, so no free call stands between them. Going
// from an AVI to a GIF also shows that the area call is left out for the new kind.
TEST_F(MovieTest, NextMovieReplacesThePreviousWithoutAPictureBetween) {
    const std::string first = Movie("a.avi");
    const std::string second = Movie("b.gif");
    StartWith(first);
    const std::size_t shown = platform.shown.size();
    const std::size_t before = platform.movieCalls.size();
    Press(39);
    EXPECT_EQ(Kinds(before), (std::vector<Call::Kind>{Call::Load, Call::Play}));
    EXPECT_EQ(platform.moviePath, second);
    EXPECT_TRUE(platform.moviePlaying);
    for (std::size_t i = shown; i < platform.shown.size(); ++i) EXPECT_TRUE(platform.shown[i].black) << i;
    EXPECT_EQ(platform.title, "Glimra_View  b.gif");
}

// The extension is matched without regard to case, which also decides the sizing: Anim.GiF still
// plays at its own size. The title is in lower case, but the path given to the player is not,
// since a case-sensitive file system would not find it otherwise.
TEST_F(MovieTest, UpperCaseExtensionsPlayUnderTheLowerCaseName) {
    const struct {
        const char* onDisk;
        const char* title;
        bool ownSize;
    } cases[] = {
        {"CLIP.AVI", "Glimra_View  clip.avi", false},
        {"Anim.GiF", "Glimra_View  anim.gif", true},
        {"Film.DivX", "Glimra_View  film.divx", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.onDisk);
        TearDown();
        SetUp();
        const std::string path = Movie(c.onDisk);
        StartWith(path);
        EXPECT_EQ(platform.title, c.title);
        // The player opens the file as the file system spells it.
        EXPECT_TRUE(platform.movieLoaded);
        EXPECT_EQ(platform.moviePath, path);
        EXPECT_EQ(platform.movieOwnSize, c.ownSize);
    }
}

// Covers two ways to fail: the file is gone although the scan listed it, or it is there and the
// player refuses it. A picture is opened first, so its image must be blanked and not left under
// the movie's name.
TEST_F(MovieTest, FileThePlayerCannotOpenStaysBlackUnderItsName) {
    for (const bool vanished : {false, true}) {
        SCOPED_TRACE(vanished ? "deleted after the scan" : "unplayable");
        TearDown();
        SetUp();
        const std::string other = Picture("a.png", 8, 6);
        const std::string movie = Movie("b.avi");
        StartWith(other);
        if (vanished)
            std::filesystem::remove(movie);
        else
            platform.unplayableMovies.insert(movie);
        // Counted before the step, so that the check below proves the failure raises no message.
        const std::size_t messages = platform.messages.size();
        Press(39);
        EXPECT_EQ(platform.title, "Glimra_View  b.avi");
        EXPECT_TRUE(platform.shown.back().black);
        EXPECT_FALSE(SlotExists(SLOT_VIEW));
        EXPECT_FALSE(platform.movieLoaded);
        EXPECT_FALSE(platform.moviePlaying);
        EXPECT_EQ(platform.messages.size(), messages);
        ASSERT_FALSE(platform.movieCalls.empty());
        // The shell still asks for playback after the failed load; the double records the request
        // as not ok.
        EXPECT_EQ(platform.movieCalls.back().kind, Call::Play);
        EXPECT_FALSE(platform.movieCalls.back().ok);
        // Sized all the same, to the client (fitted to the picture before).
        ExpectBox(Box(GADGET_IMAGE), {20, 55, platform.geometry.width, platform.geometry.height});
    }
}

// The movie is still loaded when the shell closes. Release must be the last call recorded, so
// nothing is asked of the player once it has been given up.
TEST_F(MovieTest, ShutdownReleasesThePlayerAfterClosingTheWindow) {
    StartWith(Movie("a.wmv"));
    ASSERT_TRUE(platform.movieLoaded);
    Shutdown();
    EXPECT_FALSE(platform.windowOpen);
    ASSERT_FALSE(platform.movieCalls.empty());
    EXPECT_EQ(platform.movieCalls.back().kind, Call::Release);
    EXPECT_TRUE(platform.moviePlayerReleased);
    EXPECT_FALSE(platform.movieLoaded);
}

}  // namespace
}  // namespace glimra::test
