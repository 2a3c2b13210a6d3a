// The PCX decoder on small hand-built files and on the sample corpus
// (pixels checked against netpbm's pcxtoppm over the columns it shows).
#include <string>
#include <vector>

#include "core/load_dispatch.h"
#include "formats/pcx.h"
#include "tests/support/test_support.h"

namespace glimra::test {
namespace {

// Builds PCX files in memory from a Header, a run-length body and the fixed test palette, has the
// decoder put them into SLOT_VIEW and reads that slot back pixel by pixel. Geometry fills in a
// consistent header, a case then alters a few of its fields, and Pcx turns header and body into
// bytes. The slot is the state the tests share: Mark puts a known picture there before a decode
// that may be refused, and Marked tells whether it was left alone. The corpus test hashes real
// files instead.
void Put16(Bytes& out, int v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }

// The fields are ints so that a case can hold negative or too large values; Pcx narrows them to
// one or two bytes. The defaults are a combination the decoder accepts, so a case changes only
// what it is about.
struct Header {
    int manufacturer = 10, version = 5, encoding = 1, bits = 8, planes = 1;
    int xmin = 0, ymin = 0, xmax = 0, ymax = 0, bytesPerLine = 0;
};

// Entry i of the test palette: red i, green 255 - i, blue i ^ 0x55.
std::uint32_t PaletteArgb(int i) { return 0xFF000000u | i << 16 | (255 - i) << 8 | (i ^ 0x55); }

// The result is 128 header bytes, the body, the marker and 768 palette bytes, so its size is the
// body's plus 897.
Bytes Pcx(const Header& h, const Bytes& body, std::uint8_t marker = 12) {
    Bytes out = {std::uint8_t(h.manufacturer), std::uint8_t(h.version), std::uint8_t(h.encoding), std::uint8_t(h.bits)};
    // Put16 writes the low byte first, and a negative value goes out in two's complement: -7
    // becomes F9 FF.
    Put16(out, h.xmin), Put16(out, h.ymin), Put16(out, h.xmax), Put16(out, h.ymax);
    Put16(out, 72), Put16(out, 72);
    // Sixteen bytes are written so far; filling up to 65 puts the plane count at offset 65 and the
    // bytes per line at 66. The fill is not zero, so a decoder that took colours from here would
    // give pixels that differ from the expected ones.
    out.resize(65, 0x33);  // the 16-colour header palette and the reserved byte are not used
    out.push_back(std::uint8_t(h.planes));
    Put16(out, h.bytesPerLine);
    out.resize(128, 0);
    out.insert(out.end(), body.begin(), body.end());
    out.push_back(marker);
    // Must stay the same formula as PaletteArgb, which the expected pixels are computed with.
    for (int i = 0; i < 256; ++i) out.insert(out.end(), {std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i ^ 0x55)});
    return out;
}

// Bytes per line equals the width, so lines have no padding; a case that wants padding changes
// xmax or bytesPerLine afterwards.
Header Geometry(int width, int height) {
    Header h;
    h.xmax = width - 1, h.ymax = height - 1, h.bytesPerLine = width;
    return h;
}

class PcxTest : public StoreTest {
protected:
    void Mark() { CreateSlot(SLOT_VIEW, 3, 3, 24, MakeRgb(1, 2, 3)); }
    // A refused file must leave the slot as it was, which the width and one pixel are enough to
    // show here.
    bool Marked() { return SlotWidth(SLOT_VIEW) == 3 && PixelArgb(SLOT_VIEW, 0, 0) == 0xFF010203u; }
    ReadResult Decode(const Bytes& file) { return ReadIntoSlot(ReadPcxPicture, file); }
    ReadResult Load(const std::string& path) { return LoadIntoSlot(LoadPcxPicture, path); }
    // Row by row from y = 0, the order in which the expected lists are written.
    std::vector<std::uint32_t> Pixels() {
        std::vector<std::uint32_t> out;
        for (std::int64_t y = 0; y < SlotHeight(SLOT_VIEW); ++y)
            for (std::int64_t x = 0; x < SlotWidth(SLOT_VIEW); ++x) out.push_back(PixelArgb(SLOT_VIEW, x, y));
        return out;
    }
};

TEST_F(PcxTest, AcceptanceAndGeometry) {
    const Bytes body(8, 1);
    // Height is Ymax - Ymin + 1: 10 to 19 gives 10, -7 to -7 gives 1, and 5 to 3 gives -1, which
    // is refused. Width is bytes per line, so an Xmax of 318 still gives 320 columns. The value
    // 0x8000 counts as -32768.
    struct Case {
        const char* what;
        Header header;
        bool made;
        int width = 0, height = 0;
    } cases[] = {
        {"256 colours", Geometry(4, 2), true, 4, 2},
        {"manufacturer 11", [] { Header h = Geometry(4, 2); h.manufacturer = 11; return h; }(), false},
        {"version 4", [] { Header h = Geometry(4, 2); h.version = 4; return h; }(), false},
        {"encoding 0", [] { Header h = Geometry(4, 2); h.encoding = 0; return h; }(), false},
        {"16 colours: 4 planes of 1 bit", [] { Header h = Geometry(4, 2); h.planes = 4, h.bits = 1; return h; }(), false},
        {"24-bit: 3 planes", [] { Header h = Geometry(4, 2); h.planes = 3; return h; }(), false},
        {"4 bits per pixel", [] { Header h = Geometry(4, 2); h.bits = 4; return h; }(), false},
        {"width is bytes per line", [] { Header h = Geometry(320, 2); h.xmax = 318; return h; }(), true, 320, 2},
        {"Ymin not 0", [] { Header h = Geometry(4, 2); h.ymin = 10, h.ymax = 19; return h; }(), true, 4, 10},
        {"bytes per line 0", [] { Header h = Geometry(4, 2); h.bytesPerLine = 0; return h; }(), false},
        {"bytes per line negative", [] { Header h = Geometry(4, 2); h.bytesPerLine = 0x8000; return h; }(), false},
        {"Ymax below Ymin", [] { Header h = Geometry(4, 2); h.ymin = 5, h.ymax = 3; return h; }(), false},
        {"Ymax = Ymin", [] { Header h = Geometry(4, 2); h.ymin = h.ymax = -7; return h; }(), true, 4, 1},
    };
    for (const Case& c : cases) {
        // Set again for each case, because an accepted file replaces the mark.
        Mark();
        const ReadResult result = Decode(Pcx(c.header, body));
        if (c.made) {
            EXPECT_EQ(result, ReadResult::Done) << c.what;
            EXPECT_EQ(SlotWidth(SLOT_VIEW), c.width) << c.what;
            EXPECT_EQ(SlotHeight(SLOT_VIEW), c.height) << c.what;
        } else {
            EXPECT_EQ(result, ReadResult::NotMine) << c.what;
            EXPECT_TRUE(Marked()) << c.what;
        }
    }
}

TEST_F(PcxTest, LengthTest) {
    // 128 + body + 768: a body of one byte is the shortest accepted file.
    const Bytes file897 = Pcx(Geometry(1, 1), {}, 7);
    ASSERT_EQ(file897.size(), 897u);
    Mark();
    EXPECT_EQ(Decode(file897), ReadResult::Done);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), PaletteArgb(7));  // the marker byte is the body
    // One byte less and the header and palette leave no room for a body.
    const Bytes file896(file897.begin(), file897.end() - 1);
    Mark();
    EXPECT_EQ(Decode(file896), ReadResult::NotMine);
    EXPECT_TRUE(Marked());
}

TEST_F(PcxTest, RunsAndLines) {
    const std::uint32_t black = 0xFF000000u;
    const auto p = PaletteArgb;
    // A byte from 0xC0 up holds a run length in its low six bits and the next byte is the colour;
    // a lower byte is one pixel, so 0xBF is entry 191. In the cut run, 0xCA asks for ten pixels of
    // entry 5 after one pixel of a line of four: three are drawn, seven are dropped, and the next
    // line goes on with 0x02.
    struct Case {
        const char* what;
        int width, height;
        Bytes body;
        std::vector<std::uint32_t> expected;
    } cases[] = {
        {"0xC5 0x07 is five pixels of entry 7", 6, 1, {0xC5, 7, 0x01}, {p(7), p(7), p(7), p(7), p(7), p(1)}},
        {"0xC0 plots nothing", 2, 1, {0xC0, 9, 0xBF, 3}, {p(191), p(3)}},
        {"0xC0 at a line's last pixel plots nothing", 2, 2, {0x01, 0xC0, 9, 0x05, 0xC1, 6, 0xC2, 7}, {p(1), p(5), p(6), p(7)}},
        {"a run is cut at the line end", 4, 2, {0x00, 0xCA, 5, 0x02, 0xC1, 9}, {p(0), p(5), p(5), p(5), p(2), p(9), p(12), black}},
        {"one source position for all lines", 3, 2, {0xC6, 4, 0x01, 0x02, 0x03}, {p(4), p(4), p(4), p(1), p(2), p(3)}},
        {"a run of 63", 63, 1, {0xFF, 200}, std::vector<std::uint32_t>(63, p(200))},
        {"body ends: the rest stays black", 3, 2, {0x09, 0xC2}, {p(9), p(12), p(12), black, black, black}},
    };
    // The byte before the palette (12 here) is the body's last byte.
    for (const Case& c : cases) {
        ASSERT_EQ(Decode(Pcx(Geometry(c.width, c.height), c.body)), ReadResult::Done) << c.what;
        // In the last case 0xC2 finds its colour in the marker byte, so two pixels of entry 12
        // follow p(9) before the body is used up.
        EXPECT_EQ(Pixels(), c.expected) << c.what;
    }
}

TEST_F(PcxTest, PaletteComesFromTheLastBytes) {
    // Three stray bytes after the palette: the last 768 bytes are then the
    // palette moved by one entry, whatever the marker byte says.
    Bytes file = Pcx(Geometry(2, 1), {0x00, 0x10}, 0);
    // The palette now starts three bytes later, at the old entry 1, so index 0 shows entry 1 and
    // index 0x10 shows entry 0x11. The marker of 0 does not stop the decode.
    file.insert(file.end(), {1, 2, 3});
    ASSERT_EQ(Decode(file), ReadResult::Done);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), PaletteArgb(1));
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 0), PaletteArgb(0x11));
}

// Every prefix of a file, and geometries far larger than the body: nothing
// is read outside the buffer (the sanitizers watch).
TEST_F(PcxTest, TruncatedAndOversized) {
    Bytes body;
    // Run lengths go through 0 to 63, so prefixes end both between a run's two bytes and after
    // them, with zero-length runs among them.
    for (int i = 0; i < 200; ++i) body.insert(body.end(), {std::uint8_t(0xC0 | (i % 64)), std::uint8_t(i)});
    const Bytes file = Pcx(Geometry(37, 50), body);
    for (std::size_t n = 0; n <= file.size(); ++n) {
        const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
        // The result is ignored on purpose: short prefixes and longer ones may end differently,
        // and only the memory accesses matter here.
        Decode(prefix);
    }
    Header huge = Geometry(1, 1);
    huge.bytesPerLine = 0x7FFF, huge.ymin = -0x8000, huge.ymax = 0x7FFF;  // 32767 x 65536: past the store's limit
    Mark();
    EXPECT_EQ(Decode(Pcx(huge, {0xFF, 1})), ReadResult::Failed);
    // Failed differs from NotMine: the mark is gone as well, and the slot is left without a
    // picture.
    EXPECT_FALSE(SlotExists(SLOT_VIEW));
    // Four lines of 32767 pixels fit. The body is a run of 63 (x = 0 to 62) and the marker byte as
    // one pixel at x = 63; from x = 64 on nothing is drawn.
    huge.ymin = 0, huge.ymax = 3;
    ASSERT_EQ(Decode(Pcx(huge, {0xFF, 1})), ReadResult::Done);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 62, 0), PaletteArgb(1));
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 63, 0), PaletteArgb(12));
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 64, 0), 0xFF000000u);
}

TEST_F(PcxTest, LoadsThroughTheDispatchByExtension) {
    TempDir dir;
    // The mixed-case extension checks that the choice of reader ignores case.
    LoadPathAsDispatch(dir.Write("a.Pcx", Pcx(Geometry(2, 1), {0xC2, 77})));
    ASSERT_TRUE(SlotExists(SLOT_VIEW));
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 0), PaletteArgb(77));
    EXPECT_EQ(Load((dir.path() / "missing.pcx").string()), ReadResult::NotMine);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 0), PaletteArgb(77));  // kept
}

// 64-bit FNV-1a over red, green and blue of each pixel, without alpha. Only the first width
// columns count, because the slot also holds the padding columns that the reference output lacks.
std::uint64_t RgbHash(std::int64_t width) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::int64_t y = 0; y < SlotHeight(SLOT_VIEW); ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            const std::uint32_t p = PixelArgb(SLOT_VIEW, x, y);
            for (int shift : {16, 8, 0}) h = (h ^ (p >> shift & 0xFF)) * 0x100000001b3ull;
        }
    return h;
}

TEST_F(PcxTest, Corpus) {
    GLIMRA_REQUIRE_CORPUS();
    // Hashes of pcxtoppm's output, which crops lines to Xmax - Xmin + 1 columns.
    const struct {
        const char* file;
        // Shown is the number of columns hashed, and width is the slot's, which is bytes per line:
        // 141 of 142 in the first file.
        std::int64_t shown, width, height;
        std::uint64_t hash;
    } cases[] = {
        {"pcx/pcx8_141x99_bpl142_kryptan.pcx", 141, 142, 99, 0xf4717f69cca1def5ull},
        {"pcx/pcx8_27x27_bpl28_zigimg.pcx", 27, 28, 27, 0xe9fb4f6f154661bcull},
        {"pcx/pcx8_320x200_logo_allegro.pcx", 320, 320, 200, 0x062b06868c5ca155ull},
        {"pcx/pcx8_320x200_mysha_allegro.pcx", 320, 320, 200, 0x8877e16518ca440cull},
        {"pcx/pcx8_320x200_onyx.pcx", 320, 320, 200, 0xdf63462d05adb2a1ull},
        {"pcx/pcx8_32x32_kimg.pcx", 32, 32, 32, 0xb4e7668b3485dd53ull},
        {"pcx/pcx8_371x150_bpl371_pillow.pcx", 371, 371, 150, 0x63b17ce546e8786dull},
        {"pcx/pcx8_49x49_bpl50_allegro.pcx", 49, 50, 49, 0x2c0a137c167f6196ull},
        {"pcx/pcx8_601x12_bpl602_grafx2.pcx", 601, 602, 12, 0x15eda370ed344a6dull},
    };
    for (const auto& c : cases) {
        // Emptied first, so that size and hash cannot come from the file before.
        FreeSlot(SLOT_VIEW);
        ASSERT_EQ(Load(CorpusDir() + "/" + c.file), ReadResult::Done) << c.file;
        EXPECT_EQ(SlotWidth(SLOT_VIEW), c.width) << c.file;
        EXPECT_EQ(SlotHeight(SLOT_VIEW), c.height) << c.file;
        EXPECT_EQ(RgbHash(c.shown), c.hash) << c.file;
    }
    // Only the result is checked for this file; there is no reference hash for it.
    EXPECT_EQ(Load(CorpusDir() + "/pcx/pcx8_581x400_bpl584_kimg.pcx"), ReadResult::Done);
    for (const char* refused : {"neg_pcx-4bit_32x32_kimg.pcx", "neg_pcx-4planes-1bit_200x168_kimg.pcx",
                                "neg_pcx-cga-2bit_320x200_kimg.pcx", "neg_pcx-rgba-4planes_63x47_kimg.pcx",
                                "neg_pcx-v3-4planes_3x3_kryptan.pcx", "neg_pcx-v4-3planes_640x350_kimg.pcx",
                                "neg_pcx24_32x32_kimg.pcx", "neg_pcx8-836bytes_88x52_pillow.pcx"})
        EXPECT_EQ(Load(CorpusDir() + "/pcx/" + refused), ReadResult::NotMine) << refused;
}

}  // namespace
}  // namespace glimra::test
