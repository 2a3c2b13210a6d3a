// The Atari ST decoder: Degas, Degas Elite and NEOchrome files made here
// from known colour indices, loaded the way the dispatch loads them, and the
// real-world files of the sample corpus.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <array>
#include <functional>
#include <map>

#include "core/file_list.h"
#include "core/load_dispatch.h"
#include "core/view_state.h"
#include "formats/atari_st.h"
#include "tests/support/test_support.h"

namespace glimra::test {
namespace {

using IndexAt = std::function<unsigned(int x, int y)>;

// The three modes trade planes for pixels, and planes * width * height / 8 is 32,000 bytes in
// each: 4 * 320 * 200 / 8, 2 * 640 * 200 / 8 and 1 * 640 * 400 / 8.
struct Mode {
    int planes, width, height;
};
// Indexed by the resolution code of the file header without a range check, so Screen, Compress,
// Pattern and ExpectPicture take only 0, 1 or 2. Tests of other codes hand a ready-made body to
// Degas or Neo instead.
constexpr Mode kModes[3] = {{4, 320, 200}, {2, 640, 200}, {1, 640, 400}};

// High byte first, as the 68000 stores words; bits above the low 16 are dropped by the casts.
void PutWord(Bytes& out, unsigned word) {
    out.push_back(static_cast<std::uint8_t>(word >> 8));
    out.push_back(static_cast<std::uint8_t>(word));
}

// A 32,000-byte screen: line after line, 16-pixel groups of one word per
// plane, plane 1 (bit 0 of the index) first, bit 15 the leftmost pixel.
Bytes Screen(int resolution, const IndexAt& index) {
    const Mode m = kModes[resolution];
    Bytes screen;
    for (int y = 0; y < m.height; ++y)
        for (int group = 0; group < m.width / 16; ++group)
            for (int plane = 0; plane < m.planes; ++plane) {
                unsigned word = 0;
                // Each pixel gives one bit of its index to each plane's word. Index 5 (binary
                // 0101) at the leftmost pixel of a group sets bit 15 in the words of planes 1 and
                // 3 and leaves planes 2 and 4 clear.
                for (int bit = 0; bit < 16; ++bit)
                    word |= (index(group * 16 + bit, y) >> plane & 1u) << (15 - bit);
                PutWord(screen, word);
            }
    EXPECT_EQ(screen.size(), 32000u);
    return screen;
}

// Plain PackBits: runs of 3 or more equal bytes, literals of up to 128.
void PackBits(const Bytes& in, Bytes& out) {
    std::size_t i = 0;
    while (i < in.size()) {
        // The run is capped at 128, the longest a control byte can express.
        std::size_t run = 1;
        while (i + run < in.size() && run < 128 && in[i + run] == in[i]) ++run;
        if (run >= 3) {
            // A repeat is coded as 257 minus its length: 3 copies give 254 and 128 copies give
            // 129. The no-op value 128 therefore never comes out of this encoder.
            out.push_back(static_cast<std::uint8_t>(257 - run));
            out.push_back(in[i]);
            i += run;
            continue;
        }
        // A literal holds at least one byte: had three equal bytes stood at i, the branch above
        // would have taken them. That keeps literal - 1 from wrapping below zero. Pairs of equal
        // bytes stay inside the literal.
        std::size_t literal = 0;
        while (i + literal < in.size() && literal < 128) {
            const std::size_t at = i + literal;
            // Stops the literal where a run of three begins, so that the next pass codes it as a
            // repeat. The size check comes first, since it guards the two bytes read ahead.
            if (at + 2 < in.size() && in[at] == in[at + 1] && in[at] == in[at + 2]) break;
            ++literal;
        }
        out.push_back(static_cast<std::uint8_t>(literal - 1));
        out.insert(out.end(), in.begin() + i, in.begin() + i + literal);
        i += literal;
    }
}

// Degas Elite body: every line as its planes one after the other, each
// plane's bytes of the line coded on their own.
Bytes Compress(int resolution, const Bytes& screen) {
    const Mode m = kModes[resolution];
    // 160 bytes in low and medium resolution, 80 in high.
    const int lineBytes = 32000 / m.height;
    Bytes out;
    for (int y = 0; y < m.height; ++y)
        for (int plane = 0; plane < m.planes; ++plane) {
            Bytes part;
            // Picks one plane's words out of the interleaved line. In low resolution the second
            // plane (plane = 1) takes bytes 2, 3, 10, 11, 18, 19 and so on, 40 bytes in all; a
            // plane's part of a line is 80 bytes in the other two resolutions.
            for (int at = plane * 2; at < lineBytes; at += 2 * m.planes) {
                part.push_back(screen[y * lineBytes + at]);
                part.push_back(screen[y * lineBytes + at + 1]);
            }
            // Called once per plane and line, so no run crosses from one plane or line into the
            // next.
            PackBits(part, out);
        }
    return out;
}

using PaletteWords = std::array<unsigned, 16>;
// All sixteen colours differ and none is black, so a wrong index shows up as a wrong colour. Entry
// 1 is red here, which makes its black display visible. No field uses the fourth bit, so Shown is
// enough to predict the result.
constexpr PaletteWords kPalette = {0x777, 0x700, 0x070, 0x007, 0x770, 0x707, 0x077, 0x123,
                                   0x321, 0x456, 0x654, 0x765, 0x567, 0x111, 0x222, 0x333};

// Flag byte, resolution byte and 16 palette words make a 34-byte header, with the body straight
// after it. Neither argument is checked, which lets tests write codes that name no resolution.
Bytes Degas(int flag, int resolution, const PaletteWords& palette, const Bytes& body) {
    Bytes out = {static_cast<std::uint8_t>(flag), static_cast<std::uint8_t>(resolution)};
    for (unsigned word : palette) PutWord(out, word);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Unlike Degas, flags and resolution are whole words here, so the palette starts at byte 4 and
// ends at byte 36; filler brings the header to 128 bytes before the screen.
Bytes Neo(unsigned flags, unsigned resolution, const PaletteWords& palette, const Bytes& body) {
    Bytes out;
    PutWord(out, flags);
    PutWord(out, resolution);
    for (unsigned word : palette) PutWord(out, word);
    out.resize(128, 0x5A);  // name, animation words and reserved bytes: never shown
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// 0xAARRGGBB of a palette word as the picture shows it (fields 0-7 only).
std::uint32_t Shown(unsigned word) {
    // A field of 7 gives 7 * 36 = 252 (0xFC), and 0x123 gives 0xFF24486C. The fourth bit of each
    // field is masked off, so this must not be used to predict words that set it.
    return 0xFF000000u | (word >> 8 & 7) * 36 << 16 | (word >> 4 & 7) * 36 << 8 | (word & 7) * 36;
}

// Load writes a file into the test's own folder and runs it through the dispatch; ExpectPicture
// then compares what SLOT_VIEW holds with the index function the file was made from.
class AtariTest : public StoreTest {
protected:
    // Loads as the dispatch does: the extension's black picture first.
    void Load(const std::string& name, const Bytes& bytes) {
        // A 3 x 3 leftover that the load has to remove; without it the check below would also pass
        // if the load never touched the slot.
        CreateSlot(SLOT_BASE, 3, 3, 32);  // must come out empty
        LoadPathAsDispatch(dir.Write(name, bytes));
        EXPECT_FALSE(SlotExists(SLOT_BASE)) << name;
    }
    // Every pixel shows palette[index], entry 1 black.
    void ExpectPicture(int resolution, const IndexAt& index, const PaletteWords& palette) {
        const Mode m = kModes[resolution];
        // A failed ASSERT leaves this helper only, not the calling test. It still stops the pixel
        // loop from running over a picture of another size.
        ASSERT_EQ(SlotWidth(SLOT_VIEW), m.width);
        ASSERT_EQ(SlotHeight(SLOT_VIEW), m.height);
        ASSERT_EQ(SlotDepth(SLOT_VIEW), 24);
        int wrong = 0;
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x) {
                const unsigned i = index(x, y);
                const std::uint32_t want = i == 1 ? 0xFF000000u : Shown(palette[i]);
                // The count goes up on each mismatch, but only the first three are spelled out;
                // the total is checked after the loop.
                if (PixelArgb(SLOT_VIEW, x, y) != want && ++wrong <= 3) {
                    ADD_FAILURE() << "pixel " << x << "," << y << " index " << i << ": " << std::hex
                                  << PixelArgb(SLOT_VIEW, x, y) << " want " << want;
                }
            }
        EXPECT_EQ(wrong, 0);
    }
    TempDir dir;
};

// A pattern that tells every pixel of a 16-pixel group, every plane and
// every line apart.
IndexAt Pattern(int resolution) {
    // As many low bits as there are planes: 15, 3 or 1. This keeps each index within what the
    // resolution can hold. The lambda copies the mask, so it stays valid after this function
    // returns.
    const unsigned mask = (1u << kModes[resolution].planes) - 1;
    return [mask](int x, int y) { return static_cast<unsigned>(x * 7 + y * 3 + (x >> 4) * 5 + x * y) & mask; };
}

// Builds one screen per case, wraps it in the layout under test and expects the same pixels back.
// In the last four cases the name suggests one resolution and the header another, and the
// upper-case extension has to be recognised too.
TEST_F(AtariTest, EveryResolutionInEveryLayoutTakesTheHeadersGeometry) {
    const struct {
        const char* name;
        char layout;  // 'd' Degas, 'c' Degas Elite, 'n' NEOchrome
        int resolution;
    } cases[] = {
        {"a.pi1", 'd', 0}, {"b.pi2", 'd', 1}, {"c.pi3", 'd', 2},
        {"d.pc1", 'c', 0}, {"e.pc2", 'c', 1}, {"f.pc3", 'c', 2},
        {"g.neo", 'n', 0}, {"h.neo", 'n', 1}, {"i.neo", 'n', 2},
        // The header decides, not the extension.
        {"j.pi1", 'd', 2}, {"k.pi2", 'd', 0}, {"l.pc3", 'c', 1}, {"m.PC1", 'c', 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const IndexAt index = Pattern(c.resolution);
        const Bytes screen = Screen(c.resolution, index);
        // Only the Elite layout goes through Compress; the other two carry the screen as it is.
        Bytes file = c.layout == 'n'   ? Neo(0, c.resolution, kPalette, screen)
                     : c.layout == 'c' ? Degas(0x80, c.resolution, kPalette, Compress(c.resolution, screen))
                                       : Degas(0, c.resolution, kPalette, screen);
        Load(c.name, file);
        ExpectPicture(c.resolution, index, kPalette);
    }
}

// A flag of 1 has to start the unpacker just as 0x80 does. The NEOchrome word 0x8000 puts 0x80 in
// the file's first byte, where Degas keeps its flag, yet the body must still be read as a plain
// screen.
TEST_F(AtariTest, CompressionFlagIsAnyNonZeroDegasByteAndNeverNeochrome) {
    const IndexAt index = Pattern(0);
    const Bytes screen = Screen(0, index);
    Load("flag1.pi1", Degas(0x01, 0, kPalette, Compress(0, screen)));
    ExpectPicture(0, index, kPalette);
    Load("flags.neo", Neo(0x8000, 0, kPalette, screen));
    ExpectPicture(0, index, kPalette);
}

// The fourth bit adds a half step of 18 below the 36 of a normal one. Field 0xE is level (6 << 1 |
// 1) = 13, and 13 * 18 = 234 = 0xEA; field 8 is level 1, or 18 = 0x12. Field 0xF is level 15,
// whose 270 has to stop at 255.
TEST_F(AtariTest, PaletteLevelsAndEntryOneBlack) {
    const struct {
        unsigned word;
        std::uint32_t shown;
    } cases[] = {
        {0x0777, 0xFFFCFCFC}, {0x0700, 0xFFFC0000}, {0x0070, 0xFF00FC00}, {0x0007, 0xFF0000FC},
        {0x0000, 0xFF000000}, {0x0123, 0xFF24486C}, {0xF456, 0xFF90B4D8},  // top nibble ignored
        // The STE's fourth bit is the low bit of a 4-bit level; nothing
        // exceeds 255 or spills into the neighbouring channel.
        {0x0F00, 0xFFFF0000}, {0x00F0, 0xFF00FF00}, {0x000F, 0xFF0000FF}, {0x0FFF, 0xFFFFFFFF},
        {0x0800, 0xFF120000}, {0x0E00, 0xFFEA0000}, {0x0F0F, 0xFFFF00FF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        // Picture: index 0 everywhere but index 1 at the top-left pixel;
        // both entries hold the word.
        PaletteWords palette{};
        // With the same word in both entries, a difference between the two pixels can come only
        // from the index.
        palette[0] = palette[1] = c.word;
        Load("p.pi1", Degas(0, 0, palette, Screen(0, [](int x, int y) { return x == 0 && y == 0 ? 1u : 0u; })));
        EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 0), c.shown);
        EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), 0xFF000000u);  // entry 1
    }
    for (unsigned field = 0; field < 8; ++field) EXPECT_EQ(AtariLevel(field), field * 36);
    for (unsigned field = 1; field < 16; ++field) {  // 4-bit levels in order
        // Turns a field into its place in brightness order, then turns the place below back into a
        // field. Field 1 is level 2; level 1 is field 8, so 36 must exceed 18. Starting at 1
        // avoids level 0, from which 1 cannot be taken.
        const unsigned level4 = (field & 7) << 1 | field >> 3, below = level4 - 1;
        EXPECT_GT(AtariLevel(field), AtariLevel((below >> 1) | (below & 1) << 3)) << field;
    }
}

TEST_F(AtariTest, MonochromeShowsOneBlackAndZeroAsEntryZero) {
    PaletteWords palette{};
    palette[0] = 0x0777, palette[1] = 0x0700;
    // Even columns hold index 0 and odd ones index 1. The palette's red in entry 1 must not
    // appear: odd columns are black, right up to the last pixel of the screen.
    Load("m.pi3", Degas(0, 2, palette, Screen(2, [](int x, int) { return unsigned(x & 1); })));
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 5), 0xFFFCFCFCu);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 5), 0xFF000000u);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 639, 399), 0xFF000000u);
}

// PackBits and the interleaved stepping, on the screen buffer itself.
struct Unpacked {
    // Starts zeroed, so Written finds exactly the non-zero bytes the unpacker stored. Zeros it
    // stores cannot be told from places it left alone, which is why the bodies below use mostly
    // non-zero data.
    std::array<std::uint8_t, ATARI_SCREEN_BYTES> screen{};
    Unpacked(int resolution, const Bytes& data) { UnpackDegasElite(data.data(), data.size(), resolution, screen.data()); }
    // The positions holding a non-zero byte, in order.
    std::vector<int> Written() const {
        std::vector<int> at;
        for (std::size_t i = 0; i < screen.size(); ++i)
            if (screen[i]) at.push_back(static_cast<int>(i));
        return at;
    }
};

// One literal of count ascending bytes behind its control byte, count - 1. The count must lie in 1
// to 128, since a control byte of 128 or more is no literal.
Bytes Literal(int count, std::uint8_t first) {
    Bytes out = {static_cast<std::uint8_t>(count - 1)};
    for (int i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(first + i));
    return out;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

TEST(AtariUnpack, ControlBytes) {
    // High resolution: one plane, no interleave, so positions are plain.
    {
        SCOPED_TRACE("128 consumes one byte, writes nothing; 255 writes twice");
        // 128 is passed over alone, 255 repeats 0xAB 257 - 255 = 2 times, and 0 copies the single
        // byte 0xCD.
        const Unpacked u(2, {128, 255, 0xAB, 0, 0xCD});
        EXPECT_EQ(u.Written(), (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(u.screen[1], 0xAB);
        EXPECT_EQ(u.screen[2], 0xCD);
    }
    {
        SCOPED_TRACE("129 writes its byte 128 times; 127 copies 128 literal bytes");
        // 128 bytes overshoot the 80-byte line into the next line's area,
        // which the next line's own data then overwrites from its start.
        const Unpacked u(2, Cat({{129, 0x11}, Literal(128, 1)}));
        // The run fills places 0 to 127, then the second line starts at 80 and its literal covers
        // 80 to 207. Only the first 80 bytes of the run survive, and 208 places are written in
        // all.
        for (int i = 0; i < 80; ++i) ASSERT_EQ(u.screen[i], 0x11) << i;
        for (int i = 0; i < 128; ++i) ASSERT_EQ(u.screen[80 + i], 1 + i) << i;
        EXPECT_EQ(u.Written().size(), 208u);
    }
}

TEST(AtariUnpack, PlaneOffsetsInLowResolution) {
    {
        SCOPED_TRACE("a 40-byte literal fills plane 1 and the next plane starts at o = 2");
        const Unpacked u(0, Cat({Literal(40, 1), Literal(1, 0x77)}));
        // Two bytes make a word and the words of one plane lie 8 bytes apart: byte 3 lands at 1 *
        // 8 + 1 = 9, byte 39 at 19 * 8 + 1 = 153.
        for (int i = 0; i < 40; ++i) ASSERT_EQ(u.screen[(i / 2) * 8 + i % 2], 1 + i) << i;
        EXPECT_EQ(u.screen[2], 0x77);
        EXPECT_EQ(u.Written().size(), 41u);
    }
    {
        SCOPED_TRACE("a run past its plane's part keeps stepping; the next plane starts at o - 160 + 2");
        const Unpacked u(0, Cat({Literal(42, 1), Literal(1, 0x77)}));
        // Byte 40 of the literal, with value 41, lands at 20 * 8 = 160. After 21 words the offset
        // is 168, so the next plane begins at 168 - 160 + 2 = 10 and place 2 stays empty.
        EXPECT_EQ(u.screen[160], 41);  // next line's area, plane 1's places
        EXPECT_EQ(u.screen[161], 42);
        EXPECT_EQ(u.screen[10], 0x77);  // o was 168 after the run
        EXPECT_EQ(u.screen[2], 0);
    }
    {
        SCOPED_TRACE("four planes complete a line; the next line starts at its own base");
        const Unpacked u(0, Cat({Literal(40, 1), Literal(40, 1), Literal(40, 1), Literal(40, 1), Literal(1, 0x99)}));
        // The fourth plane starts at byte 6 of each 8-byte group, and its last byte lands at 19 *
        // 8 + 6 + 1 = 159, the end of the line.
        EXPECT_EQ(u.screen[6], 1);
        EXPECT_EQ(u.screen[159], 40);
        EXPECT_EQ(u.screen[160], 0x99);
        EXPECT_EQ(u.Written().size(), 161u);
    }
    {
        SCOPED_TRACE("medium resolution steps by 2: plane 2 at 2, 3, 6, 7, ...");
        const Unpacked u(1, Cat({Literal(80, 1), Literal(2, 0x55)}));
        // With two planes a group is 4 bytes, so the third literal byte opens the second group at
        // place 4. The 80 bytes complete plane 1, and the next literal goes to plane 2.
        EXPECT_EQ(u.screen[4], 3);
        EXPECT_EQ(u.screen[2], 0x55);
        EXPECT_EQ(u.screen[3], 0x56);
    }
}

TEST(AtariUnpack, HostileBodies) {
    // The last line of a high-resolution screen, reached through 399 lines
    // of 80 zero bytes each; then runs that reach past the screen's end.
    Bytes tail;
    for (int y = 0; y < 399; ++y) tail.insert(tail.end(), {177, 0});  // 257 - 177 = 80 copies
    {
        SCOPED_TRACE("runs past the end of the screen are cut at 32,000 bytes");
        const Unpacked u(2, Cat({tail, {129, 0xEE}, {129, 0xEE}}));
        // The 399 lines before end at 399 * 80 = 31,920, so 80 places are left. The first run of
        // 128 would reach 32,048 and must stop at the end of the array; the second must add
        // nothing.
        for (int i = 31920; i < 32000; ++i) ASSERT_EQ(u.screen[i], 0xEE) << i;
        EXPECT_EQ(u.Written().size(), 80u);
    }
    {
        SCOPED_TRACE("a literal cut short by the end of the file keeps what came");
        // The control byte 9 announces ten bytes but three follow. The third opens plane 1's
        // second word, hence place 8.
        const Unpacked u(0, {9, 1, 2, 3});
        EXPECT_EQ(u.Written(), (std::vector<int>{0, 1, 8}));
    }
    {
        SCOPED_TRACE("a repeat without its byte writes nothing");
        // 200 asks for 57 copies of a byte that is not there.
        const Unpacked u(1, {200});
        EXPECT_TRUE(u.Written().empty());
    }
    {
        SCOPED_TRACE("nothing but no-op control bytes");
        const Unpacked u(0, Bytes(5000, 128));
        EXPECT_TRUE(u.Written().empty());
    }
}

// The size comes from the extension, as no valid header supplies one. The 0xFF bodies would be
// index 15, a grey, if they were decoded. The NEOchrome code 0x100 has a low byte of 0, so it
// looks like low resolution unless the whole word is tested.
TEST_F(AtariTest, NoPictureKeepsTheExtensionsBlackPicture) {
    const struct {
        const char* name;
        Bytes bytes;
        std::int64_t width, height;
    } cases[] = {
        {"empty.pi1", {}, 320, 200},
        {"empty.pc2", {}, 640, 200},
        {"empty.neo", {}, 320, 200},
        {"code3.pi1", Degas(0, 3, kPalette, Bytes(32000, 0xFF)), 320, 200},
        {"code255.pc3", Degas(0x80, 255, kPalette, {}), 640, 400},
        {"code256.neo", Neo(0, 0x100, kPalette, Bytes(32000, 0xFF)), 320, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.name, c.bytes);
        ASSERT_EQ(SlotWidth(SLOT_VIEW), c.width);
        EXPECT_EQ(SlotHeight(SLOT_VIEW), c.height);
        EXPECT_EQ(PixelArgb(SLOT_VIEW, c.width - 1, c.height - 1), 0xFF000000u);
        EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), 0xFF000000u);
    }
}

TEST_F(AtariTest, UnreadableFileGivesBlackLowResolution) {
    // There, with a size, but not a file that can be read.
    std::filesystem::create_directory(dir.path() / "folder.pi3");
    struct stat info {};
    // A folder has a name and, on many file systems, a size, but its contents cannot be read as a
    // file. Where the size is reported as 0 the case cannot be set up.
    if (stat((dir.path() / "folder.pi3").c_str(), &info) != 0 || info.st_size <= 0)
        GTEST_SKIP() << "this file system gives folders no size";
    CreateSlot(SLOT_BASE, 3, 3, 32);
    LoadPathAsDispatch((dir.path() / "folder.pi3").string());
    EXPECT_FALSE(SlotExists(SLOT_BASE));
    // Low resolution in spite of the .pi3 name, unlike the bad headers above, which keep their
    // extension's size.
    ASSERT_EQ(SlotWidth(SLOT_VIEW), 320);
    EXPECT_EQ(SlotHeight(SLOT_VIEW), 200);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 100, 100), 0xFF000000u);
}

TEST_F(AtariTest, TruncatedFilesShowIndexZeroWhereDataIsMissing) {
    const IndexAt index = Pattern(0);
    const Bytes screen = Screen(0, index);
    // Missing lines come out as index 0: entry 0 of the palette, here white.
    const auto topHalfOnly = [&](int x, int y) { return y < 100 ? index(x, y) : 0u; };
    {
        SCOPED_TRACE("uncompressed, half a screen");
        // 16,000 bytes are exactly 100 lines of 160.
        Load("half.pi1", Degas(0, 0, kPalette, Bytes(screen.begin(), screen.begin() + 16000)));
        ExpectPicture(0, topHalfOnly, kPalette);
    }
    {
        SCOPED_TRACE("compressed, half the lines");
        const Bytes packed = Compress(0, screen);
        const Bytes topHalf = Compress(0, Screen(0, topHalfOnly));
        // The first 100 lines of both codings are the same bytes.
        std::size_t same = 0;
        while (same < packed.size() && same < topHalf.size() && packed[same] == topHalf[same]) ++same;
        Load("half.pc1", Degas(0x80, 0, kPalette, Bytes(packed.begin(), packed.begin() + same)));
        EXPECT_EQ(PixelArgb(SLOT_VIEW, 5, 50), index(5, 50) == 1 ? 0xFF000000u : Shown(kPalette[index(5, 50)]));
        EXPECT_EQ(PixelArgb(SLOT_VIEW, 319, 199), Shown(kPalette[0]));
    }
    {
        SCOPED_TRACE("a packed screen behind a megabyte of no-op bytes counts as missing");
        Bytes body(1 << 20, 128);
        // These runs would give 128,000 bytes of 0xFF, four screens of index 15, if unpacking got
        // that far. The expected picture is index 0 throughout.
        for (int i = 0; i < 1000; ++i) body.insert(body.end(), {129, 0xFF});
        Load("padded.pc1", Degas(0x80, 0, kPalette, body));
        ExpectPicture(0, [](int, int) { return 0u; }, kPalette);
    }
    {
        SCOPED_TRACE("header only: the whole screen is index 0");
        Load("header.neo", Neo(0, 0, kPalette, {}));
        ExpectPicture(0, [](int, int) { return 0u; }, kPalette);
    }
    {
        SCOPED_TRACE("cut inside the palette: missing words are black");
        Bytes file = Degas(0, 1, kPalette, {});
        // Both header bytes survive, so the size is still 640 wide. Entry 0 becomes 0x0700 in
        // place of 0x0777, and with no body every pixel but those of a wrong decode shows that
        // red.
        file.resize(3);  // palette word 0 half there: 0x07, 0x00
        Load("cut.pi2", file);
        ASSERT_EQ(SlotWidth(SLOT_VIEW), 640);
        EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), 0xFFFC0000u);
    }
}

TEST_F(AtariTest, FolderScanShowsTheDecodedPictureAndKeepsItsCopy) {
    Files() = FileList{};
    SetStepFollowUp(nullptr);
    for (ImageNumber slot : {SLOT_LOADING, SLOT_BLANK}) CreateSlot(slot, 8, 8, 32);
    const IndexAt index = Pattern(2);
    const std::string path = dir.Write("Screen.PC3", Degas(0x80, 2, kPalette, Compress(2, Screen(2, index))));
    // Set to something other than 0 so that the check after the scan can see it being reset.
    View().rotationAngle = 90;
    ScanFolder(path);
    ExpectPicture(2, index, kPalette);
    // The dispatch copies the decoded picture over the emptied scratch slot.
    ASSERT_EQ(SlotWidth(SLOT_BASE), 640);
    EXPECT_EQ(PixelArgb(SLOT_BASE, 3, 7), PixelArgb(SLOT_VIEW, 3, 7));
    EXPECT_EQ(View().rotationAngle, 0);
    ASSERT_FALSE(platform.shown.empty());
    // The last bitmap handed to the platform has to be the blank slot's, not the decoded
    // picture's.
    EXPECT_EQ(platform.shown.back().image, SlotBitmap(SLOT_BLANK));
}

TEST_F(AtariTest, GlimraConvertWritesTheDecodedScreen) {
    const char* tool = std::getenv("GLIMRA_CONVERT");
    if (!tool) GTEST_SKIP() << "GLIMRA_CONVERT not set (run through ctest)";
    const IndexAt index = Pattern(1);
    const std::string input = dir.Write("screen.pc2", Degas(0x80, 1, kPalette, Compress(1, Screen(1, index))));
    Bytes out;
    std::string command = "'";
    // The quotes keep paths with spaces whole, and the final dash sends the picture to standard
    // output, where the pipe picks it up.
    command.append(tool).append("' '").append(input).append("' -");
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        std::uint8_t chunk[65536];
        for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.insert(out.end(), chunk, chunk + got);
        // Zero means the tool ended normally with status 0. If the pipe could not be opened, out
        // stays empty and the size check below fails.
        EXPECT_EQ(pclose(pipe), 0);
    }
    const std::string header = "P7\nWIDTH 640\nHEIGHT 200\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    ASSERT_EQ(out.size(), header.size() + 640 * 200 * 4);
    EXPECT_EQ(std::string(out.begin(), out.begin() + header.size()), header);
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 640; ++x) {
            const unsigned i = index(x, y);
            const std::uint32_t want = i == 1 ? 0xFF000000u : Shown(kPalette[i]);
            const std::uint8_t* p = out.data() + header.size() + (y * 640 + x) * 4;
            // The tool writes red, green, blue, alpha, so the colour is put together in that order
            // and alpha is checked on its own. Each wrong pixel adds 1 to the count.
            wrong += (0xFF000000u | p[0] << 16 | p[1] << 8 | p[2]) != want || p[3] != 255;
        }
    EXPECT_EQ(wrong, 0);
}

// The sample files other people's tools made.
TEST_F(AtariTest, CorpusFilesDecode) {
    GLIMRA_REQUIRE_CORPUS();
    const std::string atari = CorpusDir() + "/atari/";
    const struct {
        const char* name;
        std::int64_t width, height;
        // Black pixels: netpbm's black ones plus those of the file's colour
        // 1, which is shown black here (both counted with netpbm's
        // converters); -1 where netpbm has no converter.
        int black;
    } cases[] = {
        {"pi1_low_mouse_pillowdegas.pi1", 320, 200, 20524 + 2756},
        {"pi1_low_lowres_onyx.pi1", 320, 200, 3482 + 763},
        {"pc1_low_lowres_onyx.pc1", 320, 200, 3482 + 763},
        {"pc1_low_ammo_pillowdegas.pc1", 320, 200, 4758 + 4291},
        {"neo_low_startrek_pillowdegas.neo", 320, 200, 36829 + 15781},
        {"neo_low_medusa_onyx.neo", 320, 200, 23639 + 260},
        {"pi3_high_hidden_pillowdegas.pi3", 640, 400, 182664},
        {"pi2_medium_valentine_pillowdegas.pi2", 640, 200, -1},
        {"pc2_medium_monroe_pillowdegas.pc2", 640, 200, -1},
        {"pc3_high_clipart_pillowdegas.pc3", 640, 400, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        const Bytes file = ReadFileBytes(atari + name);
        // Also makes the palette reads below stay inside the file: they end at byte 34 for Degas
        // and 36 for NEOchrome.
        ASSERT_GT(file.size(), 128u);
        const std::size_t paletteAt = name.ends_with(".neo") ? 4 : 2;
        CreateSlot(SLOT_BASE, 3, 3, 32);
        LoadPathAsDispatch(atari + name);
        EXPECT_FALSE(SlotExists(SLOT_BASE));
        ASSERT_EQ(SlotWidth(SLOT_VIEW), c.width);
        ASSERT_EQ(SlotHeight(SLOT_VIEW), c.height);
        std::map<std::uint32_t, int> colours;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) ++colours[PixelArgb(SLOT_VIEW, x, y)];
        // Only the header's colours appear, and more than one of them.
        std::map<std::uint32_t, bool> palette;
        for (std::size_t i = 0; i < 16; ++i) {
            const unsigned word = unsigned{file[paletteAt + 2 * i]} << 8 | file[paletteAt + 2 * i + 1];
            // Shown drops the fourth bit of each field, so this comparison holds only for files
            // whose visible colours leave it clear. Any new sample has to meet that.
            palette[i == 1 ? 0xFF000000u : Shown(word)] = true;
        }
        for (const auto& [colour, count] : colours) EXPECT_TRUE(palette.count(colour)) << std::hex << colour;
        // Has to come before the lookup of black below, since operator[] adds an entry for a
        // colour that is not there and would raise the size.
        EXPECT_GT(colours.size(), 1u);
        if (c.black >= 0) {
            EXPECT_EQ(colours[0xFF000000u], c.black);
        }
    }
}

TEST_F(AtariTest, CorpusDegasAndDegasEliteOfOnePictureAgree) {
    GLIMRA_REQUIRE_CORPUS();
    const std::string atari = CorpusDir() + "/atari/";
    LoadPathAsDispatch(atari + "pi1_low_lowres_onyx.pi1");
    const Image plain = *SlotImage(SLOT_VIEW);
    // The pixels are copied out because the next load puts another picture in the same slot.
    const Bytes plainPixels(plain.pixels, plain.pixels + plain.bytes);
    LoadPathAsDispatch(atari + "pc1_low_lowres_onyx.pc1");
    const Image* packed = SlotImage(SLOT_VIEW);
    // std::equal below is given no end for the second picture, so the sizes must match before it
    // runs.
    ASSERT_EQ(packed->bytes, plainPixels.size());
    EXPECT_TRUE(std::equal(plainPixels.begin(), plainPixels.end(), packed->pixels));
}

}  // namespace
}  // namespace glimra::test
