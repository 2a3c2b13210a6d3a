// Quarter turns and mirrors: the pixel routines on small pictures of both
// depths, and the R, L, H and V commands with rotationAngle and SLOT_BASE.
#include <random>

#include "core/turns.h"
#include "shell/turn_commands.h"
#include "tests/support/shell_fixture.h"

namespace glimra::test {
namespace {

// A picture whose pixel (x, y) has colour x * 40 + y + 1 (alpha 100 + x on
// 32-bit pictures), so that every pixel can be found again.
ImageNumber Labelled(std::int64_t w, std::int64_t h, int depth, ImageNumber slot = NEW_IMAGE) {
    const ImageNumber n = CreateSlot(slot, w, h, depth, NO_BACKGROUND);
    Image* image = SlotImage(n);
    const int bytes = depth == 32 ? 4 : 3;
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            std::uint8_t* p = image->Row(y) + x * bytes;
            // The label wraps on wide pictures: x = 7, y = 0 gives 281, stored as 25. The next two
            // bytes hold y and x themselves, which keeps the pixels apart up to 256 x 256.
            p[0] = static_cast<std::uint8_t>(x * 40 + y + 1);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = static_cast<std::uint8_t>(x);
            if (bytes == 4) p[3] = static_cast<std::uint8_t>(100 + x);
        }
    return n == NO_IMAGE ? NO_IMAGE : (slot == NEW_IMAGE ? n : slot);
}

// These tests work on image slots alone and do not start the window.
class TurnRoutineTest : public StoreTest {};

TEST_F(TurnRoutineTest, ThreeByTwoCases) {
    // Source, top row a b c, bottom row d e f; results as rows top to bottom.
    const char source[2][4] = {"abc", "def"};
    const struct {
        const char* name;
        // MirrorBitmap and FlipBitmap have this signature already; RotateBitmap also needs an
        // angle, which a lambda without captures supplies.
        ImageNumber (*run)(BitmapHandle);
        std::vector<std::string> rows;
    } cases[] = {
        {"right", [](BitmapHandle b) { return RotateBitmap(b, 90); }, {"da", "eb", "fc"}},
        {"half", [](BitmapHandle b) { return RotateBitmap(b, 180); }, {"fed", "cba"}},
        {"left", [](BitmapHandle b) { return RotateBitmap(b, 270); }, {"cf", "be", "ad"}},
        {"mirror", MirrorBitmap, {"cba", "fed"}},
        {"flip", FlipBitmap, {"def", "abc"}},
    };
    for (int depth : {24, 32}) {
        const ImageNumber picture = Labelled(3, 2, depth);
        // Name each source pixel by its letter.
        auto letterAt = [&](ImageNumber n, std::int64_t x, std::int64_t y) {
            // Looks for the source pixel with the same colour and alpha. The six labels differ, so
            // at most one matches; '?' equals no expected letter and makes the comparison fail.
            for (int sy = 0; sy < 2; ++sy)
                for (int sx = 0; sx < 3; ++sx)
                    if (PixelArgb(n, x, y) == PixelArgb(picture, sx, sy)) return source[sy][sx];
            return '?';
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << " depth " << depth);
            // The routine must leave the source as it was, since letterAt and the next case still
            // read it; the result is a slot of its own, freed below.
            const ImageNumber result = c.run(SlotBitmap(picture));
            ASSERT_NE(result, NO_IMAGE);
            EXPECT_EQ(SlotDepth(result), depth);
            // A quarter turn swaps the sides, so 3 x 2 becomes 2 x 3. A wrong size stops the test
            // before pixels outside the result are read.
            ASSERT_EQ(SlotHeight(result), static_cast<std::int64_t>(c.rows.size()));
            ASSERT_EQ(SlotWidth(result), static_cast<std::int64_t>(c.rows[0].size()));
            for (std::size_t y = 0; y < c.rows.size(); ++y)
                for (std::size_t x = 0; x < c.rows[y].size(); ++x)
                    EXPECT_EQ(letterAt(result, x, y), c.rows[y][x]) << x << "," << y;
            FreeSlot(result);
        }
        FreeSlot(picture);
    }
}

TEST_F(TurnRoutineTest, LargeOddPicturesMatchTheRules) {
    // Sizes that cut tiles and 24-bit row padding at odd places.
    for (int depth : {24, 32})
        for (auto [w, h] : {std::pair{71, 37}, std::pair{33, 65}, std::pair{130, 67}, std::pair{1, 50}, std::pair{50, 1}}) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " depth " << depth);
            // Rows of 24-bit pixels are padded to a multiple of 4 bytes. At width 71, 213 bytes
            // take 216; turned, the picture is 37 wide and 111 bytes take 112, so source and
            // result need separate row lengths.
            const ImageNumber picture = Labelled(w, h, depth);
            const ImageNumber right = RotateBitmap(SlotBitmap(picture), 90);
            const ImageNumber left = RotateBitmap(SlotBitmap(picture), 270);
            const ImageNumber half = RotateBitmap(SlotBitmap(picture), 180);
            // Mismatches are counted, so a broken routine gives one failure for each size instead
            // of thousands.
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const std::uint32_t p = PixelArgb(picture, x, y);
                    // Turned right, row y becomes column h - 1 - y. In the 71 x 37 picture, source
                    // (0, 0) goes to (36, 0) turned right, to (0, 70) turned left and to (70, 36)
                    // turned by half.
                    wrong += PixelArgb(right, h - 1 - y, x) != p;
                    wrong += PixelArgb(left, y, w - 1 - x) != p;
                    wrong += PixelArgb(half, w - 1 - x, h - 1 - y) != p;
                }
            EXPECT_EQ(wrong, 0);
        }
}

TEST_F(TurnRoutineTest, NothingToTurnGivesNoImage) {
    const ImageNumber picture = Labelled(4, 3, 24);
    EXPECT_EQ(RotateBitmap(SlotBitmap(picture), 45), NO_IMAGE);
    // 0 and 360 give no image rather than a plain copy, so a caller has to use the source itself
    // for an unturned view.
    EXPECT_EQ(RotateBitmap(SlotBitmap(picture), 0), NO_IMAGE);
    EXPECT_EQ(RotateBitmap(SlotBitmap(picture), 360), NO_IMAGE);
    EXPECT_EQ(RotateBitmap(nullptr, 90), NO_IMAGE);
    EXPECT_EQ(MirrorBitmap(nullptr), NO_IMAGE);
    // A slot filled as an icon is refused as well, by turns and by flips.
    const ImageNumber icon = CreateIconSlot(NEW_IMAGE, 4, 4, 32);
    EXPECT_EQ(RotateBitmap(SlotBitmap(icon), 90), NO_IMAGE);
    EXPECT_EQ(FlipBitmap(SlotBitmap(icon)), NO_IMAGE);
}

class TurnCommandTest : public ShellTest {
protected:
    // A 3 x 2 picture, opened; the area height makes the turned (2 x 3) and
    // unturned pictures show 1:1 where the test needs it.
    void Open(std::int64_t areaHeight) {
        Start({Picture("t.png", 3, 2)});
        Drain();
        // Set after Drain, because handling the queued Resized event computes areaHeight afresh
        // and would overwrite it. The next turn or mirror scales its picture to this height.
        View().areaHeight = areaHeight;
    }
};

TEST_F(TurnCommandTest, AngleSequences) {
    Open(3);
    const struct {
        // 82 is R and 76 is L. The presses form one sequence, each starting from the angle the
        // last one left: 270 + 90 wraps to 0, and 0 - 90 wraps to 270.
        int key;
        std::int64_t angle;
    } presses[] = {{82, 90}, {82, 180}, {82, 270}, {82, 0}, {76, 270}, {76, 180}, {76, 90}, {76, 0}};
    for (const auto& press : presses) {
        platform.PressKey(press.key);
        Drain();
        EXPECT_EQ(View().rotationAngle, press.angle);
    }
}

TEST_F(TurnCommandTest, TurnShowsThePlaceholderThenTheTurnedPicture) {
    Open(3);
    // platform.shown is a running record, so this count is the index of the first image the turn
    // puts up.
    const std::size_t before = platform.shown.size();
    TurnRight();
    ASSERT_GE(platform.shown.size(), before + 2);
    EXPECT_EQ(platform.shown[before].image, SlotBitmap(SLOT_WAIT_RIGHT));
    EXPECT_EQ(platform.shown.back().image, SlotBitmap(SLOT_VIEW));
    // At an area height of 3 the turned picture is not scaled, so its pixels can be compared
    // exactly.
    ASSERT_EQ(SlotWidth(SLOT_VIEW), 2);
    ASSERT_EQ(SlotHeight(SLOT_VIEW), 3);
    // Rows d a / e b / f c.
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), Expected(0, 1));
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 0), Expected(0, 0));
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 2), Expected(2, 1));
    EXPECT_EQ(platform.FindGadget(GADGET_INFO)->text.substr(0, 12), "( 2 X 3 : 24");
    // From 90 the first left turn goes to 0 and the second to 270. Turns start from SLOT_BASE, so
    // the scaled view in between leaves no trace in the pixels.
    TurnLeft();
    TurnLeft();
    EXPECT_EQ(platform.shown[platform.shown.size() - 2].image, SlotBitmap(SLOT_WAIT_LEFT));
    // Counter-clockwise: rows c f / b e / a d.
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), Expected(2, 0));
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 2), Expected(0, 1));
}

TEST_F(TurnCommandTest, MirrorReplacesTheBaseAndKeepsTheAngle) {
    Open(3);
    TurnRight();
    MirrorLeftRight();
    // The mirror changes the unturned base and leaves the angle for the next turn to build on.
    EXPECT_EQ(View().rotationAngle, 90);
    // SLOT_BASE holds the mirrored picture, unturned and unscaled.
    ASSERT_EQ(SlotWidth(SLOT_BASE), 3);
    EXPECT_EQ(PixelArgb(SLOT_BASE, 0, 0), Expected(2, 0));
    EXPECT_EQ(PixelArgb(SLOT_BASE, 2, 1), Expected(0, 1));
    // Turning right again shows the mirrored picture turned 180.
    View().areaHeight = 2;
    // The half-turned picture is 2 high, like the area now. The mirrored rows c b a and f e d read
    // d e f and a b c after 180 degrees, so d, source (0, 1), is at the top left.
    TurnRight();
    EXPECT_EQ(View().rotationAngle, 180);
    ASSERT_EQ(SlotWidth(SLOT_VIEW), 3);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), Expected(0, 1));
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 2, 1), Expected(2, 0));
}

TEST_F(TurnCommandTest, MirroringTwiceGivesThePictureBack) {
    Open(2);
    for (auto mirror : {MirrorLeftRight, FlipTopBottom}) {
        mirror();
        // A command that did nothing would pass the comparison after the second call; this catches
        // it.
        EXPECT_NE(PixelArgb(SLOT_BASE, 0, 0), Expected(0, 0));
        mirror();
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                EXPECT_EQ(PixelArgb(SLOT_BASE, x, y), Expected(x, y));
                EXPECT_EQ(PixelArgb(SLOT_VIEW, x, y), Expected(x, y));
            }
    }
}

TEST_F(TurnCommandTest, WithoutAPictureTurnsStepAndMirrorsDoNothing) {
    Start();
    TurnRight();
    // The angle steps although there is nothing to turn, and the placeholder stays on show because
    // no picture follows it.
    EXPECT_EQ(View().rotationAngle, 90);
    EXPECT_EQ(platform.shown.back().image, SlotBitmap(SLOT_WAIT_RIGHT));
    EXPECT_FALSE(SlotExists(SLOT_VIEW));
    // Counted after the turn, so an equal count below means that the mirrors showed nothing, not
    // even a placeholder.
    const std::size_t before = platform.shown.size();
    MirrorLeftRight();
    FlipTopBottom();
    EXPECT_EQ(platform.shown.size(), before);
    EXPECT_FALSE(SlotExists(SLOT_VIEW));
    EXPECT_FALSE(SlotExists(SLOT_BASE));
}

TEST_F(TurnCommandTest, AlphaAndDepthSurvive) {
    Start();
    Labelled(5, 4, 32, SLOT_VIEW);
    // The picture is made in the slot without loading a file. Turns read SLOT_BASE, so it has to
    // be copied there first.
    CopySlot(SLOT_VIEW, SLOT_BASE);
    const std::uint32_t corner = PixelArgb(SLOT_BASE, 4, 0);
    // The 5 x 4 picture is 5 high once turned, so this height avoids scaling, which could blend
    // the alpha values.
    View().areaHeight = 5;
    TurnRight();
    EXPECT_EQ(SlotDepth(SLOT_VIEW), 32);
    // By the rule for right turns, (4, 0) goes to (4 - 1 - 0, 4) = (3, 4). Its alpha is 100 + 4 =
    // 104, which shows that the fourth byte travels with the colour.
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 3, 4), corner);
    EXPECT_EQ(corner >> 24, 104u);
}

}  // namespace
}  // namespace glimra::test
