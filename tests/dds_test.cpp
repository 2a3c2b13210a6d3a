// DDS pictures: header classification, the DXT palettes and block placement,
// the uncompressed converters with their fills, damaged and forged files, and
// the sample corpus checked against independent decoders.
#include "formats/dds.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/load_dispatch.h"
#include "core/byte_order.h"
#include "tests/support/test_support.h"

namespace glimra::test {
namespace {

// Each value is the four letters read as a little-endian word: Set32 writes 0x31545844 as the
// bytes 44 58 54 31, which spell DXT1.
constexpr std::uint32_t FOURCC_DXT1 = 0x31545844, FOURCC_DXT2 = 0x32545844, FOURCC_DXT3 = 0x33545844,
                        FOURCC_DXT4 = 0x34545844, FOURCC_DXT5 = 0x35545844;

// Appends the low byte first and drops bits above 16, so 0xF800 goes out as 00 F8.
void Put16(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 2; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
void Put32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}
// Overwrites four bytes in place and does not grow the buffer, so offset + 4 must not exceed its
// size. MakeDds meets this by allocating the 128 header bytes first.
void Set32(Bytes& out, std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[offset + i] = std::uint8_t(v >> (8 * i));
}

// The defaults describe a 4 x 4 picture of 32 bits with alpha, which classifies as DDS_A8R8G8B8.
// Tests name just the fields they change, and designated initialisers need them in declaration
// order.
struct Header {
    // 0x40 marks RGB data and 0x1 says that the pixels carry alpha. Other values used below are
    // 0x2 for alpha only, 0x4 for a FourCC and 0x20000 for luminance.
    std::uint32_t flags = 0x41;
    std::uint32_t fourCc = 0;
    std::uint32_t bits = 32;
    std::uint32_t greenMask = 0;
    std::int32_t width = 4;
    std::int32_t height = 4;
    // Counted from offset 4, after the magic, so 124 puts the data at 128. The DXT1 alpha scan
    // takes its starting point from this field, which is why some tests forge it.
    std::uint32_t headerSize = 124;
};

// A 128-byte header as encoders write it (caps, masks and pitch filled in
// plausibly, though the decoder reads none of them), then the data.
Bytes MakeDds(const Header& h, const Bytes& data = {}) {
    // Zero filling settles the header words not set below, and copying the data to offset 128
    // keeps it there even when headerSize is forged.
    Bytes out(128 + data.size(), 0);
    std::copy(data.begin(), data.end(), out.begin() + 128);
    // Stored low byte first this gives 44 44 53 20, the letters DDS and a space.
    Set32(out, 0, 0x20534444);
    Set32(out, 4, h.headerSize);
    Set32(out, 8, 0x100F);
    // Height comes before width in the file. A negative side is stored as two's complement, so -4
    // becomes 0xFFFFFFFC and reaches the reader as a forged size.
    Set32(out, 12, static_cast<std::uint32_t>(h.height));
    Set32(out, 16, static_cast<std::uint32_t>(h.width));
    // Unsigned arithmetic lets a forged width such as 0x7FFFFFFF wrap instead of overflowing a
    // signed type. Compressed pictures pass 0 bits and so get a pitch of 0.
    Set32(out, 20, static_cast<std::uint32_t>(h.width) * (h.bits / 8));
    Set32(out, 76, 32);
    Set32(out, 80, h.flags);
    Set32(out, 84, h.fourCc);
    Set32(out, 88, h.bits);
    Set32(out, 92, 0x00FF0000);
    // The red, blue and alpha masks are the same for all formats here. Green varies because the
    // 16-bit layouts are told apart by it.
    Set32(out, 96, h.greenMask);
    Set32(out, 100, 0x000000FF);
    Set32(out, 104, 0xFF000000);
    Set32(out, 108, 0x1000);
    return out;
}

Bytes Compressed(std::uint32_t fourCc, std::int32_t width, std::int32_t height, const Bytes& blocks) {
    return MakeDds({.flags = 0x4, .fourCc = fourCc, .bits = 0, .width = width, .height = height}, blocks);
}

// One DXT1 colour block: colour0, colour1, index word.
Bytes ColourBlock(std::uint32_t c0, std::uint32_t c1, std::uint32_t indices = 0) {
    Bytes out;
    Put16(out, c0);
    Put16(out, c1);
    // Two bits per pixel, with pixel 0 in the lowest bits. The default of 0 makes the whole block
    // colour0.
    Put32(out, indices);
    return out;
}

// The initialiser list holds copies of the buffers, so a caller may pass the one it assigns the
// result to, as in dxt1 = Join({dxt1, ...}). The total is summed first because the output iterator
// would not survive a reallocation.
Bytes Join(std::initializer_list<Bytes> parts) {
    std::size_t size = 0;
    for (const Bytes& part : parts) size += part.size();
    Bytes out(size);
    auto at = out.begin();
    for (const Bytes& part : parts) at = std::copy(part.begin(), part.end(), at);
    return out;
}

// Returns the format alone. Tests that care what happens to the DdsInfo call ClassifyDdsHeader
// themselves.
DdsFormat Classify(const Bytes& file) {
    DdsInfo info;
    return ClassifyDdsHeader(DdsBytes(file), info);
}

// The reader on bytes in memory, its picture in SLOT_VIEW.
ReadResult Decode(const Bytes& file) { return ReadIntoSlot(ReadDdsPicture, file); }

// The loader on a file, its picture in SLOT_VIEW.
ReadResult Load(const std::string& path) { return LoadIntoSlot(LoadDdsPicture, path); }

constexpr ReadResult DONE = ReadResult::Done, NOT_MINE = ReadResult::NotMine, FAILED = ReadResult::Failed;

// Gives the pixel as 0xAARRGGBB whatever the byte order in the file, so expected values can be
// written as one number.
std::uint32_t At(std::int64_t x, std::int64_t y) { return PixelArgb(SLOT_VIEW, x, y); }

using DdsTest = StoreTest;

// --- Classification ----------------------------------------------------------

TEST_F(DdsTest, ClassifiesByFlagsBitCountFourCcAndGreenMask) {
    struct Case {
        const char* what;
        std::uint32_t flags, fourCc, bits, greenMask;
        DdsFormat expected;
    };
    // The flags must match as a whole: a FourCC with the alpha flag added (0x5) is unknown, and so
    // is RGB with luminance (0x20040). At 16 bits the green mask decides next: 0x7E0 means
    // A1R5G5B5 with the alpha flag but R5G6B5 without it.
    const Case cases[] = {
        {"alpha only", 0x2, 0, 8, 0, DDS_A8},
        {"alpha only, 16 bits", 0x2, 0, 16, 0, DDS_UNKNOWN},
        {"luminance", 0x20000, 0, 8, 0, DDS_L8},
        {"luminance, 16 bits", 0x20000, 0, 16, 0, DDS_UNKNOWN},
        {"luminance with alpha", 0x20001, 0, 16, 0, DDS_A8L8},
        {"luminance with alpha, 8 bits", 0x20001, 0, 8, 0, DDS_UNKNOWN},
        {"DXT1", 0x4, FOURCC_DXT1, 0, 0, DDS_DXT1},
        {"DXT3", 0x4, FOURCC_DXT3, 0, 0, DDS_DXT3},
        {"DXT5, bit count not looked at", 0x4, FOURCC_DXT5, 32, 0, DDS_DXT5},
        {"DXT2 (a texture format)", 0x4, FOURCC_DXT2, 0, 0, DDS_UNKNOWN},
        {"DXT4 (a texture format)", 0x4, FOURCC_DXT4, 0, 0, DDS_UNKNOWN},
        {"FourCC plus alpha flag", 0x5, FOURCC_DXT1, 0, 0, DDS_UNKNOWN},
        {"32 bits with alpha", 0x41, 0, 32, 0xFF00, DDS_A8R8G8B8},
        {"32 bits without alpha", 0x40, 0, 32, 0xFF00, DDS_X8R8G8B8},
        {"24 bits with alpha flag", 0x41, 0, 24, 0xFF00, DDS_R8G8B8},
        {"24 bits", 0x40, 0, 24, 0xFF00, DDS_R8G8B8},
        {"16 bits, alpha, green 0xF0", 0x41, 0, 16, 0xF0, DDS_A4R4G4B4},
        {"16 bits, alpha, green 0x7E0", 0x41, 0, 16, 0x7E0, DDS_A1R5G5B5},
        {"16 bits, alpha, green 0x3E0", 0x41, 0, 16, 0x3E0, DDS_A1R5G5B5},
        {"16 bits, green 0x3E0", 0x40, 0, 16, 0x3E0, DDS_X1R5G5B5},
        {"16 bits, green 0x7E0", 0x40, 0, 16, 0x7E0, DDS_R5G6B5},
        {"16 bits, green 0xF0", 0x40, 0, 16, 0xF0, DDS_R5G6B5},
        {"8 bits with alpha flag", 0x41, 0, 8, 0, DDS_UNKNOWN},
        {"8 bits RGB", 0x40, 0, 8, 0, DDS_UNKNOWN},
        {"RGB plus luminance flag", 0x20040, 0, 8, 0, DDS_UNKNOWN},
        {"palette", 0x20, 0, 8, 0, DDS_UNKNOWN},
        {"no flags", 0x0, 0, 32, 0, DDS_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The 384 data bytes cover 12 x 8 pixels at 32 bits, the largest format in the table.
        // Filling them with 0x11 keeps the marker 00 00 01 00 out, so the DXT1 row stays DDS_DXT1.
        const Bytes file = MakeDds({.flags = c.flags, .fourCc = c.fourCc, .bits = c.bits, .greenMask = c.greenMask,
                                    .width = 12, .height = 8},
                                   Bytes(12 * 8 * 4, 0x11));
        // Values that no successful classification would leave behind, so both a missing write on
        // success and a stray write on refusal show up.
        DdsInfo info{0x7777, -5, -6};
        EXPECT_EQ(ClassifyDdsHeader(DdsBytes(file), info), c.expected);
        if (c.expected == DDS_UNKNOWN) {
            EXPECT_EQ(info.format, 0x7777);  // left untouched
            EXPECT_EQ(info.width, -5);
        } else {
            EXPECT_EQ(info.format, c.expected);
            EXPECT_EQ(info.width, 12);
            EXPECT_EQ(info.height, 8);
        }
    }
}

TEST_F(DdsTest, RefusesShortFilesAndWrongMagic) {
    Bytes file = MakeDds({}, Bytes(64, 0));
    EXPECT_EQ(Classify(file), DDS_A8R8G8B8);
    // The limit is exactly the header: 127 bytes are refused, while 128 bytes with no picture data
    // still classify.
    EXPECT_EQ(Classify(Bytes(file.begin(), file.begin() + 127)), DDS_UNKNOWN);
    EXPECT_EQ(Classify(Bytes(file.begin(), file.begin() + 128)), DDS_A8R8G8B8);
    // Replaces the space that ends the magic, showing that all four bytes count.
    file[3] = '!';
    EXPECT_EQ(Classify(file), DDS_UNKNOWN);
    EXPECT_EQ(Classify({}), DDS_UNKNOWN);
}

TEST_F(DdsTest, Dxt1AlphaScanLooksForOneMarkerWordOnly) {
    // The marker is the byte run 00 00 01 00 at the start of a block, which is colour0 = 0 and
    // colour1 = 1. The index word plays no part in the match.
    const Bytes plain = ColourBlock(0xF800, 0x001F), marker = ColourBlock(0x0000, 0x0001, 0xFFFFFFFF);
    struct Case {
        const char* what;
        std::int32_t width, height;
        std::uint32_t headerSize;
        Bytes blocks;
        DdsFormat expected;
    };
    // The scan covers (width / 4) * (height / 4) blocks with both quotients truncated: 8 x 8 gives
    // four, 2 x 8 gives none and 6 x 6 gives one. Four bytes of a block are enough to find the
    // marker, three are not. A header size that points past the file leaves nothing to scan.
    const Case cases[] = {
        {"no marker", 8, 8, 124, Join({plain, plain, plain, plain}), DDS_DXT1},
        {"marker in the last block", 8, 8, 124, Join({plain, plain, plain, marker}), DDS_DXT1A},
        {"00 00 02 00 is no marker", 8, 8, 124, Join({plain, ColourBlock(0, 2), plain, plain}), DDS_DXT1},
        {"colour0 below colour1 is no marker", 8, 8, 124, Join({ColourBlock(0, 0xFFFF), plain}), DDS_DXT1},
        {"too narrow: nothing scanned", 2, 8, 124, Join({marker, marker}), DDS_DXT1},
        {"too low: nothing scanned", 8, 3, 124, Join({marker, marker}), DDS_DXT1},
        // 6 x 6 stores four blocks but the truncated quotients scan one.
        {"marker past the scanned blocks", 6, 6, 124, Join({plain, marker, marker, marker}), DDS_DXT1},
        {"marker at the end of a cut file", 8, 8, 124, Join({plain, Bytes(marker.begin(), marker.begin() + 4)}),
         DDS_DXT1A},
        {"marker past the end of a cut file", 8, 8, 124, Join({plain, Bytes(marker.begin(), marker.begin() + 3)}),
         DDS_DXT1},
        {"header size far past the file", 8, 8, 0x7FFFFFF0, Join({marker, marker, marker, marker}), DDS_DXT1},
        {"negative header size", 8, 8, 0xFFFFFFF8, Join({plain, plain, plain, plain}), DDS_DXT1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = Compressed(FOURCC_DXT1, c.width, c.height, c.blocks);
        // Compressed has written the usual 124, so the forged size goes in afterwards. The blocks
        // themselves stay at offset 128.
        Set32(file, 4, c.headerSize);
        EXPECT_EQ(Classify(file), c.expected);
    }
    // Header size 120: the scan starts at 124, four bytes before the data.
    Bytes early = Compressed(FOURCC_DXT1, 4, 4, plain);
    // Puts 00 00 01 00 into the last header word. With header size 124 the scan begins at 128 and
    // misses it; with 120 it begins at 124 and its single block starts with the marker.
    Set32(early, 124, 0x00010000);
    EXPECT_EQ(Classify(early), DDS_DXT1);
    Set32(early, 4, 120);
    EXPECT_EQ(Classify(early), DDS_DXT1A);
}

// --- DXT palettes and block placement --------------------------------------------

struct Bgra {
    // Plain ints instead of bytes, so a failed comparison prints numbers and not characters. The
    // field order follows the bytes of a palette entry in memory on a little-endian machine.
    int blue, green, red, alpha;
    bool operator==(const Bgra&) const = default;
};
Bgra Unpack(std::uint32_t entry) {
    return {int(entry & 255), int(entry >> 8 & 255), int(entry >> 16 & 255), int(entry >> 24)};
}
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Bgra.
void PrintTo(const Bgra& c, std::ostream* os) {
    *os << "(b " << c.blue << ", g " << c.green << ", r " << c.red << ", a " << c.alpha << ")";
}

TEST_F(DdsTest, ColourPalettesTruncateEachThirdAlone) {
    struct Case {
        std::uint32_t c0, c1;
        bool oneBitAlpha;
        Bgra expected[4];
    };
    // Blue 16 of 31 widens to 16 * 255 / 31 = 131 and blue 8 to 65, both truncated. Entry 2 is
    // then 262 / 3 + 65 / 3 = 87 + 21 = 108, where dividing the sum would give 109. The halves of
    // the three-colour palette are added first: 0x07E0 twice gives 255, not 127 + 127 = 254.
    const Case cases[] = {
        {0xFFFF, 0x0000, false, {{255, 255, 255, 255}, {0, 0, 0, 255}, {170, 170, 170, 255}, {85, 85, 85, 255}}},
        {0x0010, 0x0008, false, {{131, 0, 0, 255}, {65, 0, 0, 255}, {108, 0, 0, 255}, {86, 0, 0, 255}}},
        {0xF800, 0x001F, false, {{0, 0, 255, 255}, {255, 0, 0, 255}, {85, 0, 170, 255}, {170, 0, 85, 255}}},
        {0x0000, 0xFFFF, false, {{0, 0, 0, 255}, {255, 255, 255, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}}},
        {0x0000, 0xFFFF, true, {{0, 0, 0, 255}, {255, 255, 255, 255}, {127, 127, 127, 255}, {0, 0, 0, 0}}},
        {0x07E0, 0x07E0, true, {{0, 255, 0, 255}, {0, 255, 0, 255}, {0, 255, 0, 255}, {0, 0, 0, 0}}},
        {0xFFFF, 0x0000, true, {{255, 255, 255, 255}, {0, 0, 0, 255}, {170, 170, 170, 255}, {85, 85, 85, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.c0 << " " << c.c1 << (c.oneBitAlpha ? " with alpha" : ""));
        // Byte 0xE4 holds the indices 0, 1, 2, 3 from the low bits up. The builders hand the index
        // word back unchanged, as the check after the call expects.
        const Bytes block = ColourBlock(c.c0, c.c1, 0xE4E4E4E4);
        ColourPalette palette;
        const std::uint32_t indices =
            c.oneBitAlpha ? BuildColourPaletteAlpha(block.data(), palette) : BuildColourPalette(block.data(), palette);
        EXPECT_EQ(indices, 0xE4E4E4E4u);
        for (int i = 0; i < 4; ++i) {
            Bgra entry = Unpack(palette.entry[i]);
            if (!c.oneBitAlpha) entry.alpha = c.expected[i].alpha;  // not part of the four-colour palette
            EXPECT_EQ(entry, c.expected[i]) << "entry " << i;
        }
    }
}

TEST_F(DdsTest, Dxt5AlphaLevelsFollowEachPixelsOwnIndex) {
    struct Case {
        std::uint8_t a0, a1;
        int levels[8];
    };
    // Levels are rounded to nearest, unlike the colours: for 200 and 100, level 2 is (6 * 200 +
    // 100) / 7 = 185.7, giving 186. When a0 is not above a1 there are four steps in fifths, then
    // fixed 0 and 255, so 0 and 255 give 51 at level 2. The equal pair 90, 90 takes that second
    // form too, which its last two levels show.
    const Case cases[] = {
        {255, 0, {255, 0, 219, 182, 146, 109, 73, 36}},
        {0, 255, {0, 255, 51, 102, 153, 204, 0, 255}},
        {200, 100, {200, 100, 186, 171, 157, 143, 129, 114}},
        {90, 90, {90, 90, 90, 90, 90, 90, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.a0) << " " << int(c.a1));
        // Pixel p takes level p mod 8, then the same levels in reverse.
        std::uint64_t field = 0;
        // Sixteen 3-bit indices fill 48 bits with pixel 0 lowest, so some straddle a byte border,
        // such as pixel 2 in bits 6 to 8. Running back down from pixel 8 gives each level to two
        // different positions.
        for (int p = 0; p < 16; ++p) field |= std::uint64_t(p < 8 ? p : 15 - p) << (3 * p);
        std::uint8_t block[8] = {c.a0, c.a1};
        // The field follows the two end values as six bytes, low byte first.
        for (int i = 0; i < 6; ++i) block[2 + i] = std::uint8_t(field >> (8 * i));
        std::uint8_t alpha[16];
        BuildAlphaLevels(block, alpha);
        for (int p = 0; p < 16; ++p) EXPECT_EQ(alpha[p], c.levels[p < 8 ? p : 15 - p]) << "pixel " << p;
    }
}

TEST_F(DdsTest, BlockPixelsRunRowByRowFromTheTopLeft) {
    // Pixel p of the only block takes index p mod 4: white, black, grey 170, grey 85.
    std::uint32_t indices = 0;
    // All four rows come out as the byte 0xE4, so a mix-up of rows and columns would show as
    // stripes in the wrong direction.
    for (int p = 0; p < 16; ++p) indices |= std::uint32_t(p % 4) << (2 * p);
    ASSERT_EQ(Decode(Compressed(FOURCC_DXT1, 4, 4, ColourBlock(0xFFFF, 0x0000, indices))), DONE);
    // Colour0 is above colour1 here, so indices 2 and 3 are the two thirds mixes: 170 is 0xAA and
    // 85 is 0x55.
    const std::uint32_t colours[4] = {0xFFFFFFFF, 0xFF000000, 0xFFAAAAAA, 0xFF555555};
    for (int p = 0; p < 16; ++p) EXPECT_EQ(At(p % 4, p / 4), colours[p % 4]) << "pixel " << p;
}

TEST_F(DdsTest, BlocksOfAnEightByEightPictureFillItsQuadrants) {
    // Solid blocks: red, green, blue, white, in file order.
    const std::uint32_t c565[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    const std::uint32_t argb[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    Bytes dxt1, dxt3, dxt5;
    for (int k = 0; k < 4; ++k) {
        dxt1 = Join({dxt1, ColourBlock(c565[k], 0)});
        // DXT3: block k has alpha nibble 5k (0, 5, 10, 15): alpha 0, 85, 170, 255.
        Bytes alpha3(8, std::uint8_t(5 * k * 17));
        dxt3 = Join({dxt3, alpha3, ColourBlock(c565[k], 0)});
        // DXT5: a0 = 40k + 10, every pixel index 0.
        Bytes alpha5 = {std::uint8_t(40 * k + 10), 0, 0, 0, 0, 0, 0, 0};
        dxt5 = Join({dxt5, alpha5, ColourBlock(c565[k], 0)});
    }
    // Top-left pixel of each block in file order: left to right, then down.
    const int corner[4][2] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}};
    struct Case {
        const char* what;
        Bytes file;
        int alpha[4];
    };
    const Case cases[] = {
        {"DXT1", Compressed(FOURCC_DXT1, 8, 8, dxt1), {255, 255, 255, 255}},
        {"DXT3", Compressed(FOURCC_DXT3, 8, 8, dxt3), {0, 85, 170, 255}},
        {"DXT5", Compressed(FOURCC_DXT5, 8, 8, dxt5), {10, 50, 90, 130}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Decode(c.file), DONE);
        for (int k = 0; k < 4; ++k)
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    // Colour must survive whatever the alpha is: the DXT3 red block has alpha 0
                    // and still reads 0x00FF0000, so nothing is premultiplied or cleared.
                    const std::uint32_t expected = (argb[k] & 0xFFFFFF) | std::uint32_t(c.alpha[k]) << 24;
                    ASSERT_EQ(At(corner[k][0] + x, corner[k][1] + y), expected) << "block " << k;
                }
    }
}

TEST_F(DdsTest, AlphaModesOfTheBlockDecoders) {
    // The same colour block, indices 2 then 3 then 0 then 1 along the top row.
    const Bytes block = ColourBlock(0x0000, 0xFFFF, 0x4E);
    // Classified DXT1 (no marker): four opaque colours.
    ASSERT_EQ(Decode(Compressed(FOURCC_DXT1, 4, 4, block)), DONE);
    // Colour0 is below colour1, yet the four-colour palette applies because the file has no
    // marker. Index 2 is two thirds black and one third white, 85 or 0x55, and index 3 is the
    // reverse, 170 or 0xAA.
    EXPECT_EQ(At(0, 0), 0xFF555555u);
    EXPECT_EQ(At(1, 0), 0xFFAAAAAAu);
    // With a marker block elsewhere: three colours and transparent black.
    ASSERT_EQ(Decode(Compressed(FOURCC_DXT1, 8, 4, Join({block, ColourBlock(0, 1, 0xFFFFFFFF)}))), DONE);
    // The same block now reads differently although its bytes did not change: one marker block
    // switches the whole picture to the alpha decoder. Index 2 becomes the average, 255 / 2 = 127
    // or 0x7F, and index 3 becomes transparent black.
    EXPECT_EQ(At(0, 0), 0xFF7F7F7Fu);
    EXPECT_EQ(At(1, 0), 0x00000000u);
    EXPECT_EQ(At(2, 0), 0xFF000000u);
    EXPECT_EQ(At(3, 0), 0xFFFFFFFFu);
    EXPECT_EQ(At(4, 0), 0x00000000u);  // the marker block: all index 3

    // DXT3 nibbles 15, 8, 0 on the first three pixels.
    ASSERT_EQ(Decode(Compressed(FOURCC_DXT3, 4, 4, Join({{0x8F, 0x00, 0, 0, 0, 0, 0, 0}, ColourBlock(0xFFFF, 0)}))), DONE);
    // The low nibble comes first: byte 0x8F gives pixel 0 the value 15 and pixel 1 the value 8. A
    // nibble is widened by repeating it, so 8 becomes 0x88.
    EXPECT_EQ(At(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(At(1, 0), 0x88FFFFFFu);
    EXPECT_EQ(At(2, 0), 0x00FFFFFFu);

    // DXT5: pixels 0 and 1 share colour index 0 but take alpha levels 0 and 1.
    ASSERT_EQ(Decode(Compressed(FOURCC_DXT5, 4, 4, Join({{200, 100, 0x08, 0, 0, 0, 0, 0}, ColourBlock(0xF800, 0)}))), DONE);
    // Index byte 0x08 is 001 000 in binary, so pixel 0 has level 0 (200, 0xC8) and pixel 1 has
    // level 1 (100, 0x64).
    EXPECT_EQ(At(0, 0), 0xC8FF0000u);
    EXPECT_EQ(At(1, 0), 0x64FF0000u);
}

TEST_F(DdsTest, PartialEdgeBlocksAreClippedToThePicture) {
    // 6 x 5: two blocks across, two down, stored as whole blocks.
    const std::uint32_t c565[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    Bytes blocks;
    // The sides round up to whole blocks, (6 + 3) / 4 = 2 and (5 + 3) / 4 = 2, so four blocks are
    // stored though three of them are partly outside the picture.
    for (std::uint32_t c : c565) blocks = Join({blocks, ColourBlock(c, 0)});
    ASSERT_EQ(Decode(Compressed(FOURCC_DXT1, 6, 5, blocks)), DONE);
    EXPECT_EQ(SlotWidth(SLOT_VIEW), 6);
    EXPECT_EQ(SlotHeight(SLOT_VIEW), 5);
    // The probes sit on both sides of the block borders: (3, 3) ends block 0, (4, 0) starts block
    // 1, (0, 4) starts block 2, and (5, 4) is the last visible pixel of block 3.
    EXPECT_EQ(At(3, 3), 0xFFFF0000u);
    EXPECT_EQ(At(4, 0), 0xFF00FF00u);
    EXPECT_EQ(At(5, 3), 0xFF00FF00u);
    EXPECT_EQ(At(0, 4), 0xFF0000FFu);
    EXPECT_EQ(At(5, 4), 0xFFFFFFFFu);

    // 2 x 2: one block; its pixels 0, 1, 4, 5 show.
    ASSERT_EQ(Decode(Compressed(FOURCC_DXT5, 2, 2, Join({{0, 255, 0x00, 0x80, 0, 0, 0, 0}, ColourBlock(0xFFFF, 0)}))), DONE);
    EXPECT_EQ(At(0, 0), 0x00FFFFFFu);
    EXPECT_EQ(At(1, 0), 0x00FFFFFFu);
    EXPECT_EQ(At(0, 1), 0x00FFFFFFu);
    // Pixel 5 has its index in bits 15 to 17. The second index byte 0x80 sets bit 15, so it takes
    // level 1, which is a1 = 255. The block's rows are four pixels wide even though two columns
    // show, which is why (1, 1) is pixel 5.
    EXPECT_EQ(At(1, 1), 0xFFFFFFFFu);  // pixel 5: level 1
}

// --- Uncompressed converters -----------------------------------------------------

struct RawCase {
    const char* what;
    std::uint32_t flags, bits, greenMask;
    Bytes pixel;           // one pixel's bytes
    std::uint32_t argb;    // what it decodes to
    // Opaque white for A8 and L8, opaque black for the other formats.
    std::uint32_t unread;  // what a pixel past the end of the file shows
};

// Pixel bytes are low byte first. R5G6B5 middle is 0x8410: red and blue 16 become 16 << 3 | 16 >>
// 2 = 0x84, and green 32 becomes 32 << 2 | 32 >> 4 = 0x82. L8 copies its luminance into alpha as
// well. The decoder test pairs its converters with these rows by position, so a row added or moved
// here needs the same change there.
const RawCase kRawCases[] = {
    {"A8", 0x2, 8, 0, {0x80}, 0x80FFFFFF, 0xFFFFFFFF},
    {"L8", 0x20000, 8, 0, {0x40}, 0x40404040, 0xFFFFFFFF},
    {"A8L8", 0x20001, 16, 0, {0x20, 0xC0}, 0xC0202020, 0xFF000000},
    {"A8R8G8B8", 0x41, 32, 0xFF00, {0x10, 0x20, 0x30, 0x40}, 0x40302010, 0xFF000000},
    {"X8R8G8B8", 0x40, 32, 0xFF00, {0x10, 0x20, 0x30, 0x00}, 0xFF302010, 0xFF000000},
    {"R8G8B8", 0x40, 24, 0xFF00, {0x10, 0x20, 0x30}, 0xFF302010, 0xFF000000},
    {"R5G6B5 red", 0x40, 16, 0x7E0, {0x00, 0xF8}, 0xFFFF0000, 0xFF000000},
    {"R5G6B5 green", 0x40, 16, 0x7E0, {0xE0, 0x07}, 0xFF00FF00, 0xFF000000},
    {"R5G6B5 blue", 0x40, 16, 0x7E0, {0x1F, 0x00}, 0xFF0000FF, 0xFF000000},
    {"R5G6B5 middle", 0x40, 16, 0x7E0, {0x10, 0x84}, 0xFF848284, 0xFF000000},
    {"X1R5G5B5 top bit", 0x40, 16, 0x3E0, {0x00, 0x80}, 0xFF000000, 0xFF000000},
    {"X1R5G5B5 white", 0x40, 16, 0x3E0, {0xFF, 0x7F}, 0xFFFFFFFF, 0xFF000000},
    {"A1R5G5B5 opaque black", 0x41, 16, 0x3E0, {0x00, 0x80}, 0xFF000000, 0xFF000000},
    {"A1R5G5B5 clear white", 0x41, 16, 0x3E0, {0xFF, 0x7F}, 0x00FFFFFF, 0xFF000000},
    {"A1R5G5B5 clear red", 0x41, 16, 0x3E0, {0x00, 0x7C}, 0x00FF0000, 0xFF000000},
    {"A4R4G4B4", 0x41, 16, 0xF0, {0x21, 0x84}, 0x88442211, 0xFF000000},
};

TEST_F(DdsTest, ConvertersWidenChannelsAndFillWhatTheFileLacks) {
    for (const RawCase& c : kRawCases) {
        SCOPED_TRACE(c.what);
        // 3 x 1: pixel 0 whole, pixel 1 one byte short, pixel 2 absent.
        Bytes data = c.pixel;
        // For the 8-bit formats this adds nothing, so pixels 1 and 2 are both absent. For wider
        // formats it leaves a partial pixel, which must show the fill and not a mix of read and
        // missing bytes.
        data.insert(data.end(), c.pixel.begin(), c.pixel.end() - 1);
        const Bytes file = MakeDds({.flags = c.flags, .bits = c.bits, .greenMask = c.greenMask, .width = 3, .height = 1},
                                   data);
        ASSERT_EQ(Decode(file), DONE);
        EXPECT_EQ(At(0, 0), c.argb);
        EXPECT_EQ(At(1, 0), c.unread);
        EXPECT_EQ(At(2, 0), c.unread);
    }
}

TEST_F(DdsTest, EachFormatsDecoderIsWhatTheReaderRuns) {
    // Each decoder called by itself on a picture of the header's size writes
    // every pixel the reader's picture has: the file is cut inside the second
    // row. On a target of another size it writes only its fill.
    using Decoder = void (*)(DdsBytes, const Image&);
    struct Case {
        Decoder decode;
        Bytes file;
    };
    // Sixteen bytes that serve as both DXT3 and DXT5 block: eight of alpha, then eight of colour.
    // Three of the four blocks an 8 x 8 picture needs are supplied below, so the bottom-right
    // quadrant comes from the fill.
    const Bytes block16 = Join({{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0}, ColourBlock(0x1234, 0xFEDC, 0x1B1B)});
    const Bytes marker = ColourBlock(0x0000, 0x0001, 0x12345678);
    std::vector<Case> cases = {
        {DecodeDxt1, Compressed(FOURCC_DXT1, 8, 8,
                                Join({ColourBlock(0x1234, 0x4321, 0x9876), ColourBlock(0, 2, 0x1234567), ColourBlock(0xFFFF, 1, 0x55)}))},
        {DecodeDxt3, Compressed(FOURCC_DXT3, 8, 8, Join({block16, block16, block16}))},
        {DecodeDxt5, Compressed(FOURCC_DXT5, 8, 8, Join({block16, block16, block16}))},
    };
    // In step with kRawCases by index, hence the repeated entries. The static_assert catches a
    // difference in length but not in order.
    const Decoder converters[] = {ConvertA8, ConvertL8, ConvertA8L8, ConvertA8R8G8B8, ConvertX8R8G8B8, ConvertR8G8B8,
                                  ConvertR5G6B5, ConvertR5G6B5, ConvertR5G6B5, ConvertR5G6B5, ConvertX1R5G5B5,
                                  ConvertX1R5G5B5, ConvertA1R5G5B5, ConvertA1R5G5B5, ConvertA1R5G5B5,
                                  ConvertA4R4G4B4};
    static_assert(std::size(converters) == std::size(kRawCases));
    for (std::size_t i = 0; i < std::size(kRawCases); ++i) {
        const RawCase& c = kRawCases[i];
        Bytes data;
        // Four of the nine pixels of a 3 x 3 picture, so the data ends after the first pixel of
        // the second row. The extra byte 0x5A is a broken pixel for wider formats and a whole
        // fifth one for the 8-bit formats.
        for (int n = 0; n < 4; ++n) data.insert(data.end(), c.pixel.begin(), c.pixel.end());
        data.push_back(0x5A);
        cases.push_back({converters[i], MakeDds({.flags = c.flags, .bits = c.bits, .greenMask = c.greenMask,
                                                 .width = 3, .height = 3},
                                                data)});
    }
    // The DXT1 with a marker block goes through the 1-bit alpha decoder.
    cases.push_back({DecodeDxt1Alpha, Compressed(FOURCC_DXT1, 8, 8, Join({marker, ColourBlock(0x1234, 0x4321, 7)}))});
    // The first and last cases guard the set-up: if either classified differently, the reader
    // would run another decoder than the one listed and the comparison would mean nothing.
    ASSERT_EQ(Classify(cases.front().file), DDS_DXT1);
    ASSERT_EQ(Classify(cases.back().file), DDS_DXT1A);

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i);
        const Bytes& file = cases[i].file;
        ASSERT_EQ(Decode(file), DONE);
        const std::int64_t width = SlotWidth(SLOT_VIEW), height = SlotHeight(SLOT_VIEW);
        // The reader's pixels are copied out as values, to be compared with what the decoder
        // writes when called directly.
        std::vector<std::uint32_t> expected;
        for (std::int64_t y = 0; y < height; ++y)
            for (std::int64_t x = 0; x < width; ++x) expected.push_back(At(x, y));
        // Memory of another picture's leftovers: every byte must be written.
        Picture alone;
        // Prefilled with a colour that differs from both fills, so a pixel the decoder skips keeps
        // it and fails the comparison.
        ASSERT_TRUE(alone.Make(width, height, 32, MakeRgb(1, 2, 3)));
        cases[i].decode(DdsBytes(file), alone.image);
        // PixelArgb reads from slots, so the picture is moved into SLOT_BASE for inspection.
        // SLOT_VIEW keeps the reader's result.
        ASSERT_NE(PutSlotPicture(SLOT_BASE, std::move(alone)), NO_IMAGE);
        for (std::int64_t y = 0; y < height; ++y)
            for (std::int64_t x = 0; x < width; ++x)
                ASSERT_EQ(PixelArgb(SLOT_BASE, x, y), expected[y * width + x]) << x << "," << y;

        Picture other;
        // One column too wide for the header. The decoder must notice the mismatch and leave one
        // uniform fill, which the loop below checks up to and including the added column.
        ASSERT_TRUE(other.Make(width + 1, height, 32, MakeRgb(1, 2, 3)));
        cases[i].decode(DdsBytes(file), other.image);
        ASSERT_NE(PutSlotPicture(SLOT_BASE, std::move(other)), NO_IMAGE);
        const std::uint32_t fill = PixelArgb(SLOT_BASE, 0, 0);
        EXPECT_TRUE(fill == 0xFF000000u || fill == 0xFFFFFFFFu) << std::hex << fill;
        for (std::int64_t y = 0; y < height; ++y)
            for (std::int64_t x = 0; x <= width; ++x) ASSERT_EQ(PixelArgb(SLOT_BASE, x, y), fill) << x << "," << y;
    }
}

TEST_F(DdsTest, RawRowsArePackedTopRowFirst) {
    // 3 x 2 at 24 bits: rows of 9 bytes, no padding to a multiple of 4.
    Bytes data;
    // Byte i has the value i + 1, so a wrong offset can be read off the result. Pixel (0, 1)
    // starts at byte 9 and reads 0A 0B 0C; rows padded to 12 bytes would make it start with 0D.
    for (int i = 0; i < 18; ++i) data.push_back(std::uint8_t(i + 1));
    ASSERT_EQ(Decode(MakeDds({.flags = 0x40, .bits = 24, .width = 3, .height = 2}, data)), DONE);
    EXPECT_EQ(At(0, 0), 0xFF030201u);
    EXPECT_EQ(At(2, 0), 0xFF090807u);
    EXPECT_EQ(At(0, 1), 0xFF0C0B0Au);
    EXPECT_EQ(At(2, 1), 0xFF121110u);
    // The pitch field is never consulted.
    Bytes file = MakeDds({.flags = 0x40, .bits = 24, .width = 3, .height = 2}, data);
    // Replaces the true row size, 9, with the padded one. A reader that trusted it would shift the
    // second row by three bytes.
    Set32(file, 20, 12);
    ASSERT_EQ(Decode(file), DONE);
    EXPECT_EQ(At(0, 1), 0xFF0C0B0Au);
}

// --- Damaged and forged files ------------------------------------------------------

TEST_F(DdsTest, EveryCutOfAFileDecodesWhatIsThere) {
    Bytes dxt5;
    for (int k = 0; k < 6; ++k)
        dxt5 = Join({dxt5, {std::uint8_t(k * 40), 7, 1, 2, 3, 4, 5, 6}, ColourBlock(0xF81F + k, k, 0xA5A5A5A5)});
    // The data lengths are exact: 10 x 7 is 3 x 2 DXT5 blocks, 9 x 9 is 3 x 3 DXT1 blocks of 8
    // bytes, and 5 x 3 at 16 bits is 30 bytes. One byte less therefore always costs the last block
    // or pixel.
    const Bytes files[] = {
        Compressed(FOURCC_DXT5, 10, 7, dxt5),
        Compressed(FOURCC_DXT1, 9, 9, Bytes(9 * 8, 0x3C)),
        MakeDds({.flags = 0x40, .bits = 16, .greenMask = 0x7E0, .width = 5, .height = 3}, Bytes(30, 0xA7)),
    };
    for (const Bytes& whole : files) {
        // Reads the low byte of each size field, which is enough because these sides are all below
        // 256.
        const std::int32_t width = static_cast<std::int32_t>(whole[16]), height = static_cast<std::int32_t>(whole[12]);
        for (std::size_t size = 0; size <= whole.size(); ++size) {
            SCOPED_TRACE(testing::Message() << width << "x" << height << " cut at " << size);
            // A fresh 24-bit slot for each length. A decoded picture is 32 bits deep, so the depth
            // tells whether the slot was replaced.
            CreateSlot(SLOT_VIEW, 1, 1, 24);
            const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
            if (size < 128) {
                EXPECT_EQ(Decode(cut), NOT_MINE);
                EXPECT_EQ(SlotDepth(SLOT_VIEW), 24);  // untouched
                continue;
            }
            ASSERT_EQ(Decode(cut), DONE);
            ASSERT_EQ(SlotWidth(SLOT_VIEW), width);
            ASSERT_EQ(SlotHeight(SLOT_VIEW), height);
            // The bottom-right pixel is decoded only from the whole file.
            if (size < whole.size()) EXPECT_EQ(At(width - 1, height - 1), 0xFF000000u);
            else EXPECT_NE(At(width - 1, height - 1), 0xFF000000u);
        }
    }
}

TEST_F(DdsTest, ForgedSizesNeverReachTheStoreOrAreRefusedByIt) {
    struct Case {
        std::int32_t width, height;
        bool slotKept;  // the previous picture is still there
    };
    // Sides of zero or less are turned away as NotMine before the store is touched. Oversized ones
    // pass as valid headers and fail when the slot is created, which leaves it empty. The pair -8
    // by -8 has a positive product, so each side has to be tested by itself.
    const Case cases[] = {
        {0, 4, true},
        {4, 0, true},
        {-4, 4, true},
        {-8, -8, true},
        {std::int32_t(MAX_IMAGE_SIDE) + 1, 1, false},
        {0x7FFFFFFF, 0x7FFFFFFF, false},
        {1, 16777217, false},
    };
    for (const Case& c : cases) {
        // The 0 stands for an uncompressed 24-bit picture, so block and raw formats meet the same
        // sizes.
        for (std::uint32_t fourCc : {FOURCC_DXT1, FOURCC_DXT5, 0u}) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " fourcc " << fourCc);
            // Made anew for each combination, because a refusal by the store has emptied the slot
            // of the round before.
            ASSERT_NE(CreateSlot(SLOT_VIEW, 2, 2, 24), NO_IMAGE);
            const Bytes file = fourCc ? Compressed(fourCc, c.width, c.height, Bytes(64, 0))
                                      : MakeDds({.flags = 0x40, .bits = 24, .width = c.width, .height = c.height},
                                                Bytes(3, 0x20));
            EXPECT_EQ(Decode(file), c.slotKept ? NOT_MINE : FAILED);
            EXPECT_EQ(SlotExists(SLOT_VIEW), c.slotKept);
        }
    }
}

// --- The loader through files, and the dispatch ----------------------------------------

TEST_F(DdsTest, LoaderReadsFilesAndLeavesTheSlotAloneOnFailure) {
    TempDir dir;
    // Four data bytes for a 4 x 4 picture: pixel (0, 0) is 0x04030201 and the other fifteen show
    // the fill.
    const std::string good = dir.Write("good.dds", MakeDds({}, {1, 2, 3, 4}));
    const std::string bad = dir.Write("bad.dds", MakeDds({.flags = 0x5}, {1, 2, 3, 4}));

    // Comes first while the slot is still empty, to show that a failed load creates nothing. The
    // later failures show that an existing picture survives.
    EXPECT_EQ(Load((dir.path() / "missing.dds").string()), NOT_MINE);
    EXPECT_FALSE(SlotExists(SLOT_VIEW));
    EXPECT_EQ(Load(good), DONE);
    EXPECT_EQ(SlotDepth(SLOT_VIEW), 32);
    EXPECT_EQ(At(0, 0), 0x04030201u);
    EXPECT_EQ(At(3, 3), 0xFF000000u);
    EXPECT_EQ(Load(bad), NOT_MINE);
    EXPECT_EQ(At(0, 0), 0x04030201u);  // the previous picture stays
    EXPECT_EQ(Load(dir.Write("empty.dds", Bytes{})), NOT_MINE);
    // The path of a directory, which can exist without being readable as a file.
    EXPECT_EQ(Load(dir.path().string()), NOT_MINE);
    EXPECT_EQ(At(0, 0), 0x04030201u);

    // A file of several MiB (read into page-aligned memory), cut short.
    Bytes pixels(std::size_t{1024} * 700 * 4);
    // The row number i / 4096 is needed because 4096 * 7 is a multiple of 256: without it all rows
    // would hold the same bytes and a row read from the wrong place would go unnoticed.
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::uint8_t(i * 7 + i / 4096);
    const std::size_t rowBytes = 1024 * 4;
    // The header claims 800 rows and the data holds 700, so rows 700 to 799 must come from the
    // fill.
    Bytes large = MakeDds({.width = 1024, .height = 800}, pixels);
    EXPECT_EQ(Load(dir.Write("large.dds", large)), DONE);
    // The first two rows, one in the middle and the last one stored, each at its last column,
    // where an error in row length shows.
    for (std::int64_t y : {0, 1, 350, 699}) {
        const std::size_t at = static_cast<std::size_t>(y) * rowBytes + 1023 * 4;
        EXPECT_EQ(At(1023, y), LoadLe32(&pixels[at])) << "row " << y;
    }
    EXPECT_EQ(At(0, 700), 0xFF000000u);
    EXPECT_EQ(At(1023, 799), 0xFF000000u);

    // Emptied first, so the pixel checked below can come only from the dispatch. The capital
    // extension shows that the choice of loader ignores case.
    FreeSlot(SLOT_VIEW);
    const std::string upper = dir.Write("PIC.DDS", MakeDds({.flags = 0x2, .bits = 8, .width = 1, .height = 1}, {9}));
    LoadPathAsDispatch(upper);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), 0x09FFFFFFu);
}

TEST_F(DdsTest, ConvertToolWritesTheDecodedPicture) {
    // Skipping instead of failing lets the test binary run by hand, without the variable that
    // names the tool.
    const char* tool = std::getenv("GLIMRA_CONVERT");
    if (!tool) GTEST_SKIP() << "GLIMRA_CONVERT not set (run through ctest)";
    TempDir dir;
    // 2 x 1 A4R4G4B4: 0x8421, then 0xF0F0.
    const std::string input =
        dir.Write("pic.dds", MakeDds({.bits = 16, .greenMask = 0xF0, .width = 2, .height = 1}, {0x21, 0x84, 0xF0, 0xF0}));
    // Single quotes carry spaces in either path through the shell. A quote character inside a path
    // would end them early.
    std::string command = "'";
    command.append(tool).append("' '").append(input).append("' -");
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
    // The pipe is drained before pclose, which waits for the tool and returns its exit status, so
    // a crash after correct output still fails.
    ASSERT_EQ(pclose(pipe), 0);
    const std::string header = "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    // The length 8 is given because the pixel bytes contain zeros, where a plain C string would
    // stop. 0x8421 becomes 44 22 11 with alpha 88, and 0xF0F0 is opaque green, both in RGBA order.
    EXPECT_EQ(out, header + std::string("\x44\x22\x11\x88\x00\xFF\x00\xFF", 8));
}

// --- The sample corpus -------------------------------------------------------------------

// Top row first, RGBA, 8 bits per channel, of the first picture in the file.
bool ImageMagickRgba(const std::string& path, Bytes& out) {
    // The suffix [0] selects the first image, so further images in a file do not lengthen the
    // output. Messages go to /dev/null and failure is judged by exit status and output alone.
    const std::string command = "convert '" + path + "[0]' -depth 8 rgba:- 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return false;
    out.clear();
    char buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.insert(out.end(), buffer, buffer + got);
    // pclose stands first so that it runs whatever was read. A zero exit status without output
    // still counts as failure.
    return pclose(pipe) == 0 && !out.empty();
}

bool HaveImageMagick() { return std::system("convert -version >/dev/null 2>&1") == 0; }

// The per-channel difference to tolerate against another decoder, or -1 to
// skip a channel (or a pixel) that the two decoders define differently.
struct Tolerance {
    int colour, alpha;
};

// Colour0 is above colour1: both decoders use the four-colour palette.
bool FourColourBlock(const Bytes& file, std::int64_t x, std::int64_t y, std::int64_t width) {
    // Holds for DXT1 alone, with 8-byte blocks behind a 128-byte header. In a picture 6 wide,
    // pixel (5, 4) is in block 1 * 2 + 1 = 3, at offset 152. The file must contain that block,
    // since its length is not tested here.
    const std::size_t offset = 128 + static_cast<std::size_t>(((y / 4) * ((width + 3) / 4) + x / 4) * 8);
    return LoadLe16(file.data() + offset) > LoadLe16(file.data() + offset + 2);
}

// Compares the picture now in SLOT_VIEW with RGBA bytes, so the caller has to load the file first.
// A failed ASSERT leaves this function but not the test that called it.
void ExpectClose(const std::string& name, const Bytes& file, const Bytes& rgba, Tolerance tolerance) {
    const std::int64_t width = SlotWidth(SLOT_VIEW), height = SlotHeight(SLOT_VIEW);
    ASSERT_EQ(rgba.size(), static_cast<std::size_t>(width * height * 4)) << name;
    const bool dxt1 = name.starts_with("dxt1");
    std::int64_t compared = 0;
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            // A DXT1 file without the marker block is decoded with four
            // colours throughout; others use three colours and transparency
            // where colour0 is not above colour1.
            if (dxt1 && !FourColourBlock(file, x, y, width)) continue;
            const std::uint32_t ours = At(x, y);
            const std::uint8_t* theirs = &rgba[static_cast<std::size_t>((y * width + x) * 4)];
            // Rearranged from 0xAARRGGBB into the R, G, B, A order of the reference bytes, so
            // index 3 is alpha and takes the other limit.
            const int channel[4] = {int(ours >> 16 & 255), int(ours >> 8 & 255), int(ours & 255), int(ours >> 24)};
            for (int i = 0; i < 4; ++i) {
                const int limit = i < 3 ? tolerance.colour : tolerance.alpha;
                if (limit < 0) continue;
                const int diff = std::abs(channel[i] - theirs[i]);
                ASSERT_LE(diff, limit) << name << " pixel " << x << "," << y << " channel " << i;
            }
            ++compared;
        }
    // Without this a DXT1 file whose blocks were all skipped would pass with nothing compared.
    EXPECT_GT(compared, 0) << name << ": no pixel compared";
}

TEST_F(DdsTest, CorpusFilesDecodeAsOtherDecodersSeeThem) {
    GLIMRA_REQUIRE_CORPUS();
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick convert not installed (scripts/install-deps.sh test)";
    const std::filesystem::path dir = std::filesystem::path(CorpusDir()) / "dds";
    // Where our reading differs from ImageMagick's by design: the DXT palettes
    // truncate, 5- and 6-bit channels are bit-replicated here and rounded there,
    // and luminance doubles as alpha here.
    struct Rule {
        const char* prefix;
        Tolerance tolerance;
    };
    // Matched from the start of the file name, first hit wins. No entry is a prefix of another, so
    // their order does not matter. L8 skips alpha because luminance is stored there here.
    const Rule rules[] = {
        {"dxt1", {2, 0}},     {"dxt3", {2, 0}},     {"dxt5", {2, 1}},      {"r5g6b5", {1, 0}},
        {"a1r5g5b5", {1, 0}}, {"l8", {0, -1}},      {"a4r4g4b4", {0, 0}},  {"a8r8g8b8", {0, 0}},
        {"x8r8g8b8", {0, 0}}, {"r8g8b8", {0, 0}},   {"edge_a8b8g8r8", {0, 0}}, {"edge_x8b8g8r8", {0, 0}},
        {"edge_a8r8g8b8-abgrmasks", {0, 0}},         {"edge_r8g8b8_1x1", {0, 0}},
    };
    // Formats ImageMagick does not read, checked against the picture the
    // file's source project keeps beside it, or by the fixture tests alone.
    const std::pair<const char*, Tolerance> references[] = {
        {"x1r5g5b5_128x128_pillow", {1, 0}},
        {"a8l8_128x128_pillow", {0, 0}},
    };
    int decoded = 0, refused = 0, checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".dds") continue;
        const std::string name = entry.path().stem().string(), path = entry.path().string();
        SCOPED_TRACE(name);
        const Bytes file = ReadFileBytes(path);
        // The 3 x 3 slot at 24 bits is what a refused file must leave in place. After a successful
        // load, the size and depth checks show that it was replaced.
        ASSERT_NE(CreateSlot(SLOT_VIEW, 3, 3, 24), NO_IMAGE);
        const ReadResult result = Load(path);
        // Refused when the corpus was gathered; the texture formats have
        // been read since (and are checked in dds_texture_test).
        const bool texture = name.starts_with("neg_dxt2") || name.starts_with("neg_dxt4") ||
                             name.starts_with("neg_dx10");
        // Names with 16777217 have a side too large for the store, so they end as Failed, while
        // the neg_ files are not recognised at all.
        if (!texture && (name.starts_with("neg_") || name.find("16777217") != std::string::npos)) {
            EXPECT_EQ(result, name.starts_with("neg_") ? NOT_MINE : FAILED);
            // Unrecognised: the slot keeps its picture; too large for the store: empty.
            EXPECT_EQ(SlotExists(SLOT_VIEW), name.starts_with("neg_"));
            ++refused;
            continue;
        }
        ASSERT_EQ(result, DONE);
        // Width is at offset 16 and height at 12 of the header, read here directly so that the
        // check does not depend on the classifier.
        ASSERT_EQ(SlotWidth(SLOT_VIEW), std::int64_t{LoadLe32(file.data() + 16)});
        ASSERT_EQ(SlotHeight(SLOT_VIEW), std::int64_t{LoadLe32(file.data() + 12)});
        ASSERT_EQ(SlotDepth(SLOT_VIEW), 32);
        ++decoded;
        for (const Rule& rule : rules) {
            if (!name.starts_with(rule.prefix)) continue;
            Bytes rgba;
            ASSERT_TRUE(ImageMagickRgba(path, rgba)) << "ImageMagick could not read " << name;
            ExpectClose(name, file, rgba, rule.tolerance);
            ++checked;
            break;
        }
        for (const auto& [reference, tolerance] : references) {
            // The whole name must match, unlike the prefixes above, because the reference picture
            // is found by that same name.
            if (name != reference) continue;
            Bytes rgba;
            ASSERT_TRUE(ImageMagickRgba((dir / "ref" / (name + ".png")).string(), rgba));
            ExpectClose(name, file, rgba, tolerance);
            ++checked;
        }
    }
    // Lower bounds, so files can be added to the corpus freely, while an empty or half-fetched one
    // cannot pass unnoticed.
    EXPECT_GE(decoded, 30);
    EXPECT_GE(refused, 8);
    EXPECT_GE(checked, 25);
}

}  // namespace
}  // namespace glimra::test
