// The BMP, TGA and icon readers behind LoadStandardPicture: small files built
// here with known pixels, real icons from the sample corpus, and hostile
// input (cut, forged sizes, nonsense fields), which must leave no picture and
// touch nothing outside the buffers (the sanitizer build watches that).
#include <png.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "core/image_store.h"
#include "core/load_dispatch.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_support.h"

// Layouts are written with designated initializers, naming only what differs
// from the default; the members left out take their default on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace glimra::test {
namespace {

using ReadersTest = StoreTest;

// A picture with known pixels, 0xAARRGGBB, top row first.
struct Picture {
    int width = 0, height = 0;
    // Holds width * height values, row after row; At does not check its arguments. In kColours,
    // At(3, 1) is index 1 * 5 + 3 = 8, the red pixel of the second row.
    std::vector<std::uint32_t> argb;
    std::uint32_t At(int x, int y) const { return argb[static_cast<std::size_t>(y) * width + x]; }
};

constexpr std::uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kYellow = 0xFFFFFF00,
                        kCyan = 0xFF00FFFF, kMagenta = 0xFFFF00FF, kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;

// 5 x 3: every row differs and the width leaves row padding in every depth.
const Picture kColours = {5, 3, {kRed, kGreen, kBlue, kYellow, kCyan,  //
                                 kMagenta, kWhite, kBlack, kRed, kBlue,   //
                                 kGreen, kGreen, kYellow, kBlack, kWhite}};
const Picture kTwoTone = {10, 2, {kWhite, kBlack, kBlack, kWhite, kWhite, kWhite, kBlack, kBlack, kBlack, kWhite,
                                  kBlack, kWhite, kWhite, kBlack, kBlack, kBlack, kWhite, kWhite, kWhite, kBlack}};
// Every colour of kColours is in this table; BmpRows and TgaPixel find a pixel's index by
// searching for its exact value, alpha included.
const std::vector<std::uint32_t> kPalette8 = {kBlack, kRed, kGreen, kBlue, kYellow, kCyan, kMagenta, kWhite};

// With keepAlpha off, the wanted alpha is forced to 0xFF, as for a picture stored without alpha.
// Being ASSERTs, the pixel checks stop at the first difference, so a wrong picture gives one
// message and not one per pixel.
void ExpectPicture(ImageNumber slot, const Picture& picture, int depth, bool keepAlpha = false) {
    ASSERT_TRUE(SlotExists(slot));
    ASSERT_EQ(SlotWidth(slot), picture.width);
    ASSERT_EQ(SlotHeight(slot), picture.height);
    EXPECT_EQ(SlotDepth(slot), depth);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t want = keepAlpha ? picture.At(x, y) : picture.At(x, y) | 0xFF000000;
            ASSERT_EQ(PixelArgb(slot, x, y), want) << "pixel " << x << "," << y;
        }
}

void Put16(Bytes& out, unsigned v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
// Low half first, so 0x12345678 becomes 78 56 34 12. A negative int passed in arrives as its two's
// complement, which is how a top-down BMP height of -3 is written.
void Put32(Bytes& out, std::uint32_t v) { Put16(out, v & 0xFFFF), Put16(out, v >> 16); }

// An 8-bit channel scaled into a mask.
std::uint32_t Pack(std::uint32_t channel, std::uint32_t mask) {
    // A missing mask adds nothing. It has to be caught here, since countr_zero(0) is 32 and
    // shifting a 32-bit value by 32 is undefined.
    if (!mask) return 0;
    const int shift = std::countr_zero(mask);
    // The mask moved down to bit 0 is also the channel's largest value. For the mask 0x7E0, shift
    // is 5 and top is 63: channel 255 gives (255 * 63 + 127) / 255 = 63, channel 128 gives 32,
    // each then shifted left by 5. Adding 127 rounds to nearest.
    const std::uint32_t top = mask >> shift;
    return (channel * top + 127) / 255 << shift;
}

std::uint32_t PackMasked(std::uint32_t argb, const std::uint32_t masks[4]) {
    return Pack(argb >> 16 & 255, masks[0]) | Pack(argb >> 8 & 255, masks[1]) | Pack(argb & 255, masks[2]) |
           Pack(argb >> 24, masks[3]);
}

// --- BMP ---------------------------------------------------------------------

struct BmpLayout {
    int headerSize = 40;
    int bits = 24;
    // 0 is plain rows, 1 is RLE8, 2 is RLE4 and 3 is bitfields. BmpRows does not look at it:
    // run-length data is passed to MakeBmp ready-made.
    std::uint32_t compression = 0;
    bool topDown = false;
    std::uint32_t masks[4] = {};  // for 16/32 bits: red, green, blue, alpha
    // 0xAARRGGBB; a colour's position is its index. A picture colour missing here would get the
    // index palette.size(), so a test has to list every colour it uses.
    std::vector<std::uint32_t> palette;
    // Only the red, green and blue masks are then written, as 12 extra bytes that headerSize does
    // not count.
    bool masksAfterHeader = false;  // BITFIELDS with a 40-byte header
};

// Stored rows of picture in layout, each padded to 4 bytes.
Bytes BmpRows(const Picture& picture, const BmpLayout& layout) {
    Bytes out;
    // Rounds the row up to whole 32-bit words. Five pixels at 24 bits: (120 + 31) / 32 * 4 = 16
    // bytes, 15 of them used; ten pixels at 1 bit: 41 / 32 * 4 = 4 bytes.
    const std::size_t rowBytes = (picture.width * layout.bits + 31) / 32 * 4;
    for (int i = 0; i < picture.height; ++i) {
        // BMP rows run from the bottom up unless the layout says otherwise, so for a height of 3
        // the first stored row is y 2.
        const int y = layout.topDown ? i : picture.height - 1 - i;
        Bytes row(rowBytes, 0);
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t p = picture.At(x, y);
            if (layout.bits <= 8) {
                const auto index = static_cast<unsigned>(
                    std::find(layout.palette.begin(), layout.palette.end(), p) - layout.palette.begin());
                const int bitPos = x * layout.bits;
                // The leftmost pixel takes the highest bits of its byte. At 4 bits, x 0 is shifted
                // by 4 and x 1 by 0; at 1 bit, x 9 lands in byte 1 with a shift of 6. Pixels share
                // bytes, hence the OR into a zeroed row.
                row[bitPos / 8] |= static_cast<std::uint8_t>(index << (8 - layout.bits - bitPos % 8));
            } else if (layout.bits == 24) {
                row[x * 3] = p & 255, row[x * 3 + 1] = p >> 8 & 255, row[x * 3 + 2] = p >> 16 & 255;
            } else {
                const std::uint32_t v = PackMasked(p, layout.masks);
                for (int b = 0; b < layout.bits / 8; ++b) row[x * layout.bits / 8 + b] = std::uint8_t(v >> (8 * b));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Takes the pixel bytes as they are to be stored, so run-length data and deliberately short data
// can be wrapped too. The info part is built on its own first, because the file header needs its
// final length for the pixel offset.
Bytes MakeBmp(int width, int height, const BmpLayout& layout, const Bytes& pixels) {
    Bytes info;
    Put32(info, layout.headerSize);
    const bool core = layout.headerSize == 12;
    if (core) {
        Put16(info, width), Put16(info, height), Put16(info, 1), Put16(info, layout.bits);
    } else {
        Put32(info, width), Put32(info, layout.topDown ? -height : height), Put16(info, 1), Put16(info, layout.bits);
        Put32(info, layout.compression);
        Put32(info, pixels.size()), Put32(info, 2835), Put32(info, 2835);
        // The number of colours in use: with 8 entries at 8 bits, a reader has to take 8 from here
        // and not the 256 the depth would allow.
        Put32(info, layout.palette.size()), Put32(info, 0);
        // Fills the header with masks only as far as its size reaches: none at 40 bytes, all four
        // at 56. The resize then pads longer headers with zeros, for example from 56 to 124.
        for (std::uint32_t mask : layout.masks)
            if (info.size() < static_cast<std::size_t>(layout.headerSize)) Put32(info, mask);
        info.resize(layout.headerSize, 0);
        // These masks lie behind the header and push the colour table and the pixels back by 12
        // bytes; the offset below counts them through info.size().
        if (layout.masksAfterHeader)
            for (int i = 0; i < 3; ++i) Put32(info, layout.masks[i]);
    }
    for (std::uint32_t c : layout.palette) {
        info.insert(info.end(), {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16)});
        if (!core) info.push_back(0);
    }
    Bytes out = {'B', 'M'};
    // 14 is the length of the file header itself. A default 5 x 3 picture has its pixels at 14 +
    // 40 = 54 and a file size of 54 + 48 = 102.
    Put32(out, 14 + info.size() + pixels.size());
    Put32(out, 0);
    Put32(out, 14 + info.size());
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

std::uint32_t LoadOffset(const Bytes& bmp) {
    return bmp[10] | bmp[11] << 8 | bmp[12] << 16 | std::uint32_t{bmp[13]} << 24;
}

Bytes MakeBmp(const Picture& picture, const BmpLayout& layout) {
    return MakeBmp(picture.width, picture.height, layout, BmpRows(picture, layout));
}

TEST_F(ReadersTest, BmpLayouts) {
    const std::vector<std::uint32_t> palette2 = {kBlack, kWhite};
    const struct {
        const char* name;
        Picture picture;
        // For 16 and 32 bits, masks tell BmpRows how to pack the pixels. They enter the file only
        // with a longer header or masksAfterHeader, so in the default 5-5-5 and the plain 32-bit
        // case the reader has to know the layout by itself.
        BmpLayout layout;
        // 24 in every case here: colour tables are resolved and narrow channels widened. The
        // colours use only 0 and 255 per channel, so even 5 bits lose nothing: 255 is stored as 31
        // and must read back as 255.
        int depth;
        bool alpha;
    } cases[] = {
        {"24-bit bottom-up", kColours, {}, 24, false},
        {"24-bit top-down", kColours, {.topDown = true}, 24, false},
        {"8-bit colour table", kColours, {.bits = 8, .palette = kPalette8}, 24, false},
        {"4-bit colour table", kColours, {.bits = 4, .palette = kPalette8}, 24, false},
        {"4-bit top-down", kColours, {.bits = 4, .topDown = true, .palette = kPalette8}, 24, false},
        {"2-bit colour table", kTwoTone, {.bits = 2, .palette = {kRed, kBlack, kWhite}}, 24, false},
        {"1-bit colour table", kTwoTone, {.bits = 1, .palette = palette2}, 24, false},
        {"16-bit default 5-5-5", kColours, {.bits = 16, .masks = {0x7C00, 0x3E0, 0x1F}}, 24, false},
        {"16-bit bitfields 5-6-5", kColours,
         {.bits = 16, .compression = 3, .masks = {0xF800, 0x7E0, 0x1F}, .masksAfterHeader = true}, 24, false},
        {"32-bit plain: fourth byte (0) ignored", kColours, {.bits = 32, .masks = {0xFF0000, 0xFF00, 0xFF}},
         24, false},
        {"32-bit bitfields, odd order", kColours,
         {.bits = 32, .compression = 3, .masks = {0xFF, 0xFF00, 0xFF0000}, .masksAfterHeader = true}, 24, false},
        {"OS/2 core header", kColours, {.headerSize = 12, .bits = 8, .palette = kPalette8}, 24, false},
        {"OS/2 2.x header", kColours, {.headerSize = 64, .bits = 4, .palette = kPalette8}, 24, false},
        {"V3 header, 10-bit channels", kColours,
         {.headerSize = 56, .bits = 32, .compression = 3, .masks = {0x3FF00000, 0xFFC00, 0x3FF}}, 24, false},
        {"V5 header, 24-bit", kColours, {.headerSize = 124}, 24, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bmp = MakeBmp(c.picture, c.layout);
        ASSERT_EQ(LoadStandardPictureFromMemory(SLOT_VIEW, bmp.data(), bmp.size()), SLOT_VIEW);
        ExpectPicture(SLOT_VIEW, c.picture, c.depth, c.alpha);
    }
}

TEST_F(ReadersTest, BmpAlphaMasksMakeA32BitPicture) {
    // Three alphas, one in each row: half, none and 0x33. The white pixel at (1, 1) has alpha 0
    // and must keep its colour, which a reader that premultiplies or clears hidden pixels would
    // lose.
    Picture translucent = kColours;
    translucent.argb[0] = 0x80FF0000;
    translucent.argb[6] = 0x00FFFFFF;
    translucent.argb[14] = 0x33000000 | (kYellow & 0xFFFFFF);
    for (int header : {56, 108, 124}) {
        SCOPED_TRACE(header);
        const Bytes bmp = MakeBmp(translucent, {.headerSize = header, .bits = 32, .compression = 3,
                                                .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}});
        ASSERT_EQ(LoadStandardPictureFromMemory(SLOT_VIEW, bmp.data(), bmp.size()), SLOT_VIEW);
        ExpectPicture(SLOT_VIEW, translucent, 32, true);
    }
    // 16-bit 4-4-4-4: alpha scaled like the colours.
    const Bytes argb4444 = MakeBmp(translucent, {.headerSize = 108, .bits = 16, .compression = 3,
                                                 .masks = {0xF00, 0xF0, 0xF, 0xF000}});
    ASSERT_NE(LoadStandardPictureFromMemory(SLOT_VIEW, argb4444.data(), argb4444.size()), NO_IMAGE);
    EXPECT_EQ(SlotDepth(SLOT_VIEW), 32);
    // Alpha 0x80 becomes (128 * 15 + 127) / 255 = 8 in four bits, and 8 * 255 / 15 = 136 is 0x88:
    // the precision lost in the file shows in the expected value.
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), 0x88FF0000u);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 1), 0x00FFFFFFu);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 2, 0), kBlue);
}

TEST_F(ReadersTest, BmpRunLengthEncoding) {
    // 6 x 3, bottom row first. Row 0: a run of 3 index 1, a literal 2,3,1;
    // row 1: a delta of 2 right and 1 up skips the rest of it (black) and
    // lands on row 2 at x 2; then a run of 2 index 3 and the end of picture.
    const Bytes rle8 = {3, 1, 0, 3, 2, 3, 1, 0,  // run, literal (padded)
                        0, 0,                    // end of line
                        0, 2, 2, 1,              // delta
                        2, 3, 0, 1};
    const Bytes rle4 = {3, 0x11, 0, 3, 0x23, 0x10,  // run of 3 (1,1,1); literal 2,3,1 padded to a word
                        0, 0, 0, 2, 2, 1, 2, 0x33, 0, 1};
    // Top row first, whereas the data starts at the bottom, so want[2] is the first coded line.
    // Pixels the data skips, by the delta or by ending early, are expected black.
    const std::uint32_t want[3][6] = {{kBlack, kBlack, kBlue, kBlue, kBlack, kBlack},
                                      {kBlack, kBlack, kBlack, kBlack, kBlack, kBlack},
                                      {kRed, kRed, kRed, kGreen, kBlue, kRed}};
    for (const auto& [compression, bits, data] : {std::tuple{1u, 8, rle8}, std::tuple{2u, 4, rle4}}) {
        SCOPED_TRACE(bits);
        const Bytes bmp =
            MakeBmp(6, 3, {.bits = bits, .compression = compression, .palette = {kBlack, kRed, kGreen, kBlue}}, data);
        ASSERT_EQ(LoadStandardPictureFromMemory(SLOT_VIEW, bmp.data(), bmp.size()), SLOT_VIEW);
        ASSERT_EQ(SlotDepth(SLOT_VIEW), 24);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x) EXPECT_EQ(PixelArgb(SLOT_VIEW, x, y), want[y][x]) << x << "," << y;
    }
    // Runs past the right edge are clipped, not wrapped; a missing end mark is tolerated.
    const Bytes wide = MakeBmp(2, 1, {.bits = 8, .compression = 1, .palette = {kBlack, kRed}}, {200, 1});
    ASSERT_EQ(LoadStandardPictureFromMemory(SLOT_VIEW, wide.data(), wide.size()), SLOT_VIEW);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 0), kRed);
}

TEST_F(ReadersTest, BmpPixelOffsetAndShortColourTables) {
    // A colour table shorter than the bit depth: the used count decides, and
    // indices past it come out black rather than reading outside the table.
    Bytes bmp = MakeBmp(kColours, {.bits = 8, .palette = kPalette8});
    ASSERT_NE(LoadStandardPictureFromMemory(SLOT_VIEW, bmp.data(), bmp.size()), NO_IMAGE);
    ExpectPicture(SLOT_VIEW, kColours, 24);
    // An offset of 0 or beyond the file: the pixels follow the colour table.
    for (std::uint32_t offset : {0u, 0xFFFFFFF0u}) {
        Bytes moved = bmp;
        std::memcpy(moved.data() + 10, &offset, 4);
        ASSERT_NE(LoadStandardPictureFromMemory(SLOT_VIEW, moved.data(), moved.size()), NO_IMAGE) << offset;
        ExpectPicture(SLOT_VIEW, kColours, 24);
    }
    // A gap between the colour table and the pixels: the offset is obeyed.
    Bytes gap = bmp;
    // The new offset is 86 + 6 = 92. Were it ignored, the reader would start in the filler, where
    // 0xEE is index 238 in a table of 8.
    const std::uint32_t offset = LoadOffset(bmp) + 6;
    gap.insert(gap.begin() + LoadOffset(bmp), 6, 0xEE);
    std::memcpy(gap.data() + 10, &offset, 4);
    ASSERT_NE(LoadStandardPictureFromMemory(SLOT_VIEW, gap.data(), gap.size()), NO_IMAGE);
    ExpectPicture(SLOT_VIEW, kColours, 24);
}

// Each case must leave the target empty, whatever it held before.
void ExpectRefused(const Bytes& bytes, const char* name) {
    SCOPED_TRACE(name);
    ASSERT_EQ(CreateSlot(SLOT_VIEW, 4, 4), SLOT_VIEW);
    EXPECT_EQ(LoadStandardPictureFromMemory(SLOT_VIEW, bytes.data(), bytes.size()), NO_IMAGE);
    EXPECT_FALSE(SlotExists(SLOT_VIEW));
}

// Works on its own copy, so the shared sample stays intact and calls can be nested to forge
// several fields. The value is written low byte first; at + 3 must lie inside the bytes.
Bytes With32(Bytes bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
}
Bytes With16(Bytes bytes, std::size_t at, unsigned value) {
    bytes[at] = static_cast<std::uint8_t>(value), bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
    return bytes;
}
Bytes Cut(const Bytes& bytes, std::size_t size) { return Bytes(bytes.begin(), bytes.begin() + size); }

TEST_F(ReadersTest, BmpHostileInput) {
    // The offsets used below: header size at 14, width at 18, height at 22, bits per pixel at 28,
    // compression at 30. The pixel data is 3 rows of 16 bytes.
    const Bytes bmp = MakeBmp(kColours, {});
    // A literal of 5 indices with its padding byte, then the end of picture. Cutting 7 bytes
    // leaves 0, 5, 1: a literal that promises five indices and holds one.
    const Bytes rle =
        MakeBmp(6, 3, {.bits = 8, .compression = 1, .palette = {kBlack, kRed}}, {0, 5, 1, 1, 1, 1, 1, 0, 0, 1});
    const struct {
        const char* name;
        // 0xFFFFFFFB is -5, and 0x80000000 is the one height whose sign cannot be flipped in 32
        // bits. The forged 60000 x 60000 would need 180000 * 60000 bytes, over 10 GB, against 48
        // in the file.
        Bytes bytes;
    } cases[] = {
        {"cut inside the pixels", Cut(bmp, bmp.size() - 8)},
        {"cut inside the header", Cut(bmp, 30)},
        {"magic only", Bytes{'B', 'M'}},
        {"header size 0", With32(bmp, 14, 0)},
        {"header size beyond the file", With32(bmp, 14, 100000)},
        {"width 0", With32(bmp, 18, 0)},
        {"negative width", With32(bmp, 18, 0xFFFFFFFB)},
        {"height 0", With32(bmp, 22, 0)},
        {"height -2^31", With32(bmp, 22, 0x80000000)},
        {"forged size, little data", With32(With32(bmp, 18, 60000), 22, 60000)},
        {"side beyond the store's cap", With32(bmp, 18, 1u << 20)},
        {"7 bits per pixel", With16(bmp, 28, 7)},
        {"0 bits per pixel", With16(bmp, 28, 0)},
        {"embedded JPEG", With32(bmp, 30, 4)},
        {"bitfields on 24 bits", With32(bmp, 30, 3)},
        {"RLE8 on 4 bits", With16(rle, 28, 4)},
        {"RLE stored top-down", With32(rle, 22, static_cast<std::uint32_t>(-3))},
        {"RLE literal cut short", Cut(rle, rle.size() - 7)},
        {"RLE delta cut short", MakeBmp(6, 3, {.bits = 8, .compression = 1, .palette = {kBlack}}, {0, 2, 1})},
    };
    for (const auto& c : cases) ExpectRefused(c.bytes, c.name);
}

// --- TGA ---------------------------------------------------------------------

struct TgaLayout {
    // 1 is colour-mapped, 2 true-colour, 3 grey; 9, 10 and 11 are the same three with run-length
    // packets, so type & 7 gives the plain kind.
    int type = 2;
    int bits = 24;
    int descriptor = 0;              // alpha bits, right-to-left 0x10, top origin 0x20
    std::vector<std::uint32_t> map;  // colour-mapped types, and a map that type 2 skips
    int mapBits = 24;
    int mapFirst = 0;
    std::string id;
};

Bytes TgaPixel(std::uint32_t p, const TgaLayout& layout) {
    const int base = layout.type & 7;
    if (base == 1) {
        // mapFirst is the index that the first map entry stands for. With 300, the last of eight
        // entries is index 307, or 0x133, stored as 0x33, 0x01, which is why that case needs
        // 16-bit pixels.
        const auto index = std::find(layout.map.begin(), layout.map.end(), p) - layout.map.begin() + layout.mapFirst;
        return layout.bits == 8 ? Bytes{std::uint8_t(index)} : Bytes{std::uint8_t(index), std::uint8_t(index >> 8)};
    }
    if (base == 3) return layout.bits == 8 ? Bytes{std::uint8_t(p)} : Bytes{std::uint8_t(p), std::uint8_t(p >> 24)};
    if (layout.bits <= 16) {
        // Keeps the top five bits of each channel and the top bit of alpha. Yellow with alpha 0
        // gives 0x7FE0, opaque yellow 0xFFE0; the attribute bit is thus set for opaque pixels even
        // where the descriptor declares none.
        const unsigned v = (p >> 19 & 31) << 10 | (p >> 11 & 31) << 5 | (p >> 3 & 31) | (p >> 31) << 15;
        return {std::uint8_t(v), std::uint8_t(v >> 8)};
    }
    Bytes out = {std::uint8_t(p), std::uint8_t(p >> 8), std::uint8_t(p >> 16)};
    if (layout.bits == 32) out.push_back(std::uint8_t(p >> 24));
    return out;
}

// Run-length packets over the whole pixel stream, so that they run on from
// one row into the next.
Bytes TgaRle(const std::vector<Bytes>& pixels) {
    Bytes out;
    std::size_t i = 0;
    while (i < pixels.size()) {
        std::size_t same = 1;
        while (i + same < pixels.size() && same < 128 && pixels[i + same] == pixels[i]) ++same;
        if (same >= 2) {
            // The high bit marks a run and the low seven bits hold the count less one: 3 equal
            // pixels give 0x82.
            out.push_back(std::uint8_t(0x80 | (same - 1)));
            out.insert(out.end(), pixels[i].begin(), pixels[i].end());
            i += same;
            continue;
        }
        std::size_t raw = 1;
        while (i + raw < pixels.size() && raw < 128 && pixels[i + raw] != pixels[i + raw - 1]) ++raw;
        // The count above stops on the second of two equal pixels, with the first already taken.
        // For A B C C it reaches 3 and goes back to 2, giving a raw packet A B and then a run of
        // C. At the end of the data nothing is given back.
        if (i + raw < pixels.size() && raw > 1) --raw;  // leave the start of the next run to it
        out.push_back(std::uint8_t(raw - 1));
        for (std::size_t k = 0; k < raw; ++k) out.insert(out.end(), pixels[i + k].begin(), pixels[i + k].end());
        i += raw;
    }
    return out;
}

Bytes MakeTga(const Picture& picture, const TgaLayout& layout) {
    // The header is 18 bytes: id length, map flag and type; map start, length and entry size;
    // origin, width, height; bits and descriptor. Width therefore sits at 12, height at 14 and the
    // depth at 16, which TgaHostileInput relies on.
    Bytes out = {std::uint8_t(layout.id.size()), std::uint8_t(layout.map.empty() ? 0 : 1), std::uint8_t(layout.type)};
    Put16(out, layout.mapFirst), Put16(out, layout.map.size()), out.push_back(std::uint8_t(layout.mapBits));
    Put16(out, 0), Put16(out, 0), Put16(out, picture.width), Put16(out, picture.height);
    out.push_back(std::uint8_t(layout.bits)), out.push_back(std::uint8_t(layout.descriptor));
    out.insert(out.end(), layout.id.begin(), layout.id.end());
    for (std::uint32_t c : layout.map) {
        // A map entry is stored like a true-colour pixel of mapBits, since the other layout
        // members keep their defaults (type 2); 15 bits therefore take two bytes.
        const Bytes entry = TgaPixel(c, {.bits = layout.mapBits});
        out.insert(out.end(), entry.begin(), entry.end());
    }
    std::vector<Bytes> pixels;
    for (int i = 0; i < picture.height; ++i) {
        // The descriptor says where the first stored pixel belongs: without 0x20 the bottom row
        // comes first, and with 0x10 each row runs from right to left. With 0x30, the first one is
        // the top right pixel.
        const int y = layout.descriptor & 0x20 ? i : picture.height - 1 - i;
        for (int k = 0; k < picture.width; ++k) {
            const int x = layout.descriptor & 0x10 ? picture.width - 1 - k : k;
            pixels.push_back(TgaPixel(picture.At(x, y), layout));
        }
    }
    if (layout.type >= 9) {
        const Bytes packed = TgaRle(pixels);
        out.insert(out.end(), packed.begin(), packed.end());
    } else {
        for (const Bytes& p : pixels) out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Grey levels (and alpha) for the grey types.
const Picture kGreys = {4, 3, {0xFF000000, 0xFF101010, 0xFF101010, 0xFF101010,  //
                               0xFF808080, 0xFF808080, 0xFFFFFFFF, 0xFF404040,  //
                               0xFF404040, 0xFF404040, 0xFF404040, 0xFF404040}};

TEST_F(ReadersTest, TgaLayouts) {
    // The changed pixels are the first red, the black at (2, 1) and the blue at (4, 1). The 32-bit
    // map case has to list these exact values, since TgaPixel looks them up with their alpha.
    Picture translucent = kColours;
    translucent.argb[0] = 0x80FF0000;
    translucent.argb[7] = 0x00000000;
    translucent.argb[9] = 0x330000FF;
    Picture oneBitAlpha = kColours;
    oneBitAlpha.argb[3] = 0x00FFFF00;
    Picture greyAlpha = kGreys;
    greyAlpha.argb[1] = 0x20101010;
    const std::vector<std::uint32_t> shuffled = {kWhite, kMagenta, kCyan, kYellow, kBlue, kGreen, kRed, kBlack};
    const struct {
        const char* name;
        Picture picture;
        TgaLayout layout;
        int depth;
        bool alpha;
    } cases[] = {
        {"24-bit, bottom-left origin", kColours, {}, 24, false},
        {"24-bit, top-left origin", kColours, {.descriptor = 0x20}, 24, false},
        {"24-bit, bottom-right origin", kColours, {.descriptor = 0x10}, 24, false},
        {"24-bit, top-right origin", kColours, {.descriptor = 0x30}, 24, false},
        {"24-bit with an image id and an unused map", kColours, {.map = {kRed, kGreen}, .id = "hello"}, 24, false},
        {"32-bit with 8 alpha bits", translucent, {.bits = 32, .descriptor = 0x28}, 32, true},
        {"32-bit without alpha bits: padding", kColours, {.bits = 32}, 24, false},
        {"16-bit, no attribute bit", kColours, {.bits = 16}, 24, false},
        {"15-bit", kColours, {.bits = 15}, 24, false},
        {"16-bit with its attribute bit as alpha", oneBitAlpha, {.bits = 16, .descriptor = 1}, 32, true},
        {"colour-mapped, 24-bit map", kColours, {.type = 1, .bits = 8, .map = shuffled}, 24, false},
        {"colour-mapped, map starting at 3", kColours, {.type = 1, .bits = 8, .map = shuffled, .mapFirst = 3}, 24,
         false},
        {"colour-mapped, 16-bit indices, 15-bit map", kColours,
         {.type = 1, .bits = 16, .map = shuffled, .mapBits = 15, .mapFirst = 300}, 24, false},
        {"colour-mapped, 32-bit map with alpha", translucent,
         {.type = 1, .bits = 8, .descriptor = 8,
          .map = {0x80FF0000, 0, 0x330000FF, kRed, kGreen, kBlue, kYellow, kCyan, kMagenta, kWhite, kBlack},
          .mapBits = 32}, 32, true},
        {"grey 8-bit", kGreys, {.type = 3, .bits = 8}, 24, false},
        {"grey with alpha", greyAlpha, {.type = 3, .bits = 16, .descriptor = 0x28}, 32, true},
        {"RLE 24-bit", kColours, {.type = 10}, 24, false},
        {"RLE 24-bit, top-right origin", kColours, {.type = 10, .descriptor = 0x30}, 24, false},
        {"RLE 32-bit with alpha", translucent, {.type = 10, .bits = 32, .descriptor = 8}, 32, true},
        {"RLE 16-bit", kColours, {.type = 10, .bits = 16}, 24, false},
        {"RLE colour-mapped", kColours, {.type = 9, .bits = 8, .map = shuffled}, 24, false},
        {"RLE grey, runs across rows", kGreys, {.type = 11, .bits = 8}, 24, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes tga = MakeTga(c.picture, c.layout);
        ASSERT_EQ(LoadStandardPictureFromMemory(SLOT_VIEW, tga.data(), tga.size()), SLOT_VIEW);
        ExpectPicture(SLOT_VIEW, c.picture, c.depth, c.alpha);
    }
}

TEST_F(ReadersTest, TgaIndexOutsideTheMapIsBlack) {
    Bytes tga = MakeTga(kColours, {.type = 1, .bits = 8, .map = kPalette8, .mapFirst = 2});
    tga.back() = 200;  // last stored pixel: top row, right end
    ASSERT_EQ(LoadStandardPictureFromMemory(SLOT_VIEW, tga.data(), tga.size()), SLOT_VIEW);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 4, 0), kBlack);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 3, 0), kYellow);
}

TEST_F(ReadersTest, TgaHostileInput) {
    const Bytes tga = MakeTga(kColours, {});
    // Bottom row first, the grey data is packed as 83 40, 81 80, 02 FF 40 00, 82 10. The raw
    // packet starts in the middle row and ends in the top one. The first 4 bytes cover 6 of the 12
    // pixels, and dropping the last byte leaves a run without its value.
    const Bytes rle = MakeTga(kGreys, {.type = 11, .bits = 8});
    const Bytes mapped = MakeTga(kColours, {.type = 1, .bits = 8, .map = kPalette8});
    const struct {
        const char* name;
        // With16 can cover two one-byte fields at once. At 16, 24 | 0x40 << 8 keeps the depth and
        // sets 0x40 in the descriptor; at 1, 0x100 clears the map flag and leaves type 1.
        Bytes bytes;
    } cases[] = {
        {"cut inside the pixels", Cut(tga, tga.size() - 1)},
        {"cut inside the header", Cut(tga, 17)},
        {"cut inside the colour map", Cut(mapped, 20)},
        {"cut inside a packet", Cut(rle, rle.size() - 1)},
        {"RLE data for half the picture", Cut(rle, 18 + 4)},
        {"forged size, little data", With16(With16(tga, 12, 65535), 14, 65535)},
        {"forged RLE size, little data", With16(With16(rle, 12, 65535), 14, 65535)},
        {"width 0", With16(tga, 12, 0)},
        {"type 0 (no picture)", With16(tga, 2, 0)},
        {"type 32 (Huffman)", With16(tga, 2, 32)},
        {"interleaved rows", With16(tga, 16, 24 | 0x40 << 8)},
        {"8 bits on a true-colour type", With16(tga, 16, 8)},
        {"colour-mapped without a map", With16(mapped, 1, 0x100)},
        {"map of 0 entries", With16(mapped, 5, 0)},
        {"map of 17-bit entries", With16(mapped, 7, 17 | 8 << 8)},
        {"empty file", Bytes{}},
    };
    for (const auto& c : cases) ExpectRefused(c.bytes, c.name);
}

// --- Icons -------------------------------------------------------------------

struct IcoPicture {
    Picture picture;  // alpha 0 marks the pixels the mask hides
    int bits = 32;
    std::vector<std::uint32_t> palette;
    bool zeroAlpha = false;  // 32-bit rows with every alpha byte 0: the mask decides
    Bytes png;               // when set, the entry is this PNG file instead
    int dirWidth = -1, dirHeight = -1, dirBits = -1;  // directory values, when they lie
};

Bytes IcoBitmap(const IcoPicture& e) {
    const Picture& p = e.picture;
    Picture colours = p;
    // Below 32 bits the file has no alpha, and the hidden pixels must be made opaque for the
    // search in the palette to find them: 0x00FF0000 becomes kRed. Only 32-bit rows with real
    // alpha keep it.
    for (auto& c : colours.argb) c = e.bits == 32 && !e.zeroAlpha ? c : (c | 0xFF000000);
    if (e.zeroAlpha)
        for (auto& c : colours.argb) c &= 0xFFFFFF;
    BmpLayout layout{.bits = e.bits, .palette = e.palette};
    if (e.bits == 32) {
        const std::uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0xFF000000};
        std::copy(masks, masks + 4, layout.masks);
    }
    for (auto& c : layout.palette) c |= 0xFF000000;
    Bytes out;
    // The height covers the colour rows and the mask rows together, so 3 is written as 6.
    Put32(out, 40), Put32(out, p.width), Put32(out, p.height * 2), Put16(out, 1), Put16(out, e.bits);
    for (int i = 0; i < 6; ++i) Put32(out, i == 4 ? e.palette.size() : 0);
    for (std::uint32_t c : e.palette)
        out.insert(out.end(), {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16), 0});
    const Bytes rows = BmpRows(colours, layout);
    out.insert(out.end(), rows.begin(), rows.end());
    const std::size_t maskRow = (p.width + 31) / 32 * 4;
    // Also bottom up, so the top row's mask is the last thing in the bitmap. A set bit hides a
    // pixel: the hidden (3, 1) of IconPicture puts 0x10 into the middle row.
    for (int y = p.height - 1; y >= 0; --y) {
        Bytes row(maskRow, 0);
        for (int x = 0; x < p.width; ++x)
            if (p.At(x, y) >> 24 == 0) row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

Bytes MakeIco(const std::vector<IcoPicture>& entries, int type = 1) {
    Bytes out = {0, 0};
    Put16(out, type), Put16(out, entries.size());
    std::vector<Bytes> bodies;
    for (const auto& e : entries) bodies.push_back(e.png.empty() ? IcoBitmap(e) : e.png);
    // The bodies follow the 6-byte header and the 16-byte directory entries: with one entry the
    // first body starts at 22. The bodies must be appended in the order in which their offsets are
    // counted here.
    std::size_t offset = 6 + 16 * entries.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        out.push_back(std::uint8_t(e.dirWidth >= 0 ? e.dirWidth : e.picture.width));
        out.push_back(std::uint8_t(e.dirHeight >= 0 ? e.dirHeight : e.picture.height));
        out.push_back(0), out.push_back(0);
        Put16(out, 1), Put16(out, e.dirBits >= 0 ? e.dirBits : e.bits);
        Put32(out, bodies[i].size()), Put32(out, offset);
        offset += bodies[i].size();
    }
    for (const Bytes& body : bodies) out.insert(out.end(), body.begin(), body.end());
    return out;
}

// kColours with two pixels hidden (their colour stays, their alpha is 0) and
// two translucent ones.
Picture IconPicture(bool translucent) {
    Picture p = kColours;
    // Index 0 is (0, 0) and 8 is (3, 1); 3 and 12 below are (3, 0) and (2, 2), both yellow
    // already, so only their alpha changes.
    p.argb[0] &= 0xFFFFFF;
    p.argb[8] &= 0xFFFFFF;
    if (translucent) p.argb[3] = 0x40FFFF00, p.argb[12] = 0xC0FFFF00;
    return p;
}

// Interleaved R, G, B for the PNG encoder.
Bytes RgbBytes(const Picture& picture) {
    Bytes out;
    for (std::uint32_t c : picture.argb)
        out.insert(out.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c)});
    return out;
}

void ExpectIcon(ImageNumber slot, const Picture& picture, int depth) {
    ASSERT_TRUE(SlotExists(slot));
    EXPECT_TRUE(SlotImage(slot)->icon);
    // Icons keep the depth of their file, so an 8-bit icon is checked with depth 8, while its
    // pixels still carry the alpha that the mask gave them.
    ExpectPicture(slot, picture, depth, true);
}

TEST_F(ReadersTest, IconBitmapDepthsAndMasks) {
    const Picture masked = IconPicture(false), translucent = IconPicture(true);
    const struct {
        const char* name;
        IcoPicture entry;
        // In the second case the file's alpha bytes are all 0 and taken literally would hide the
        // whole picture; the mask must give the visible pixels 255.
        Picture want;
    } cases[] = {
        {"32-bit with alpha", {translucent}, translucent},
        {"32-bit, every alpha 0: the mask decides", {masked, 32, {}, true}, masked},
        {"24-bit with mask", {masked, 24}, masked},
        {"8-bit with mask", {masked, 8, kPalette8}, masked},
        {"4-bit with mask", {masked, 4, kPalette8}, masked},
        {"1-bit with mask", {kTwoTone, 1, {kBlack, kWhite}}, kTwoTone},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int type : {1, 2}) {  // icon and cursor
            const Bytes ico = MakeIco({c.entry}, type);
            ASSERT_EQ(LoadStandardPictureFromMemory(SLOT_VIEW, ico.data(), ico.size()), SLOT_VIEW);
            ExpectIcon(SLOT_VIEW, c.want, c.entry.bits);
        }
    }
}

TEST_F(ReadersTest, IconWithPngPictures) {
    Bytes rgba;
    for (std::uint32_t c : IconPicture(true).argb)
        rgba.insert(rgba.end(), {std::uint8_t(c >> 16), std::uint8_t(c >> 8), std::uint8_t(c), std::uint8_t(c >> 24)});
    const Bytes rgb = RgbBytes(kColours);
    const Bytes rgbaIco = MakeIco({{.picture = kColours, .png = EncodePng(5, 3, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba)}});
    ASSERT_EQ(LoadStandardPictureFromMemory(SLOT_VIEW, rgbaIco.data(), rgbaIco.size()), SLOT_VIEW);
    ExpectIcon(SLOT_VIEW, IconPicture(true), 32);
    // The directory says 32, the default of bits, but the PNG has no alpha: the depth of 24 has to
    // come from the PNG itself.
    const Bytes rgbIco = MakeIco({{.picture = kColours, .png = EncodePng(5, 3, PNG_COLOR_TYPE_RGB, 8, rgb)}});
    ASSERT_EQ(LoadStandardPictureFromMemory(NEW_IMAGE, rgbIco.data(), rgbIco.size()) > SLOT_BASE, true);
    const ImageNumber made = LoadStandardPictureFromMemory(SLOT_VIEW, rgbIco.data(), rgbIco.size());
    ASSERT_EQ(made, SLOT_VIEW);
    ExpectIcon(SLOT_VIEW, kColours, 24);
}

TEST_F(ReadersTest, IconKeepsTheDeepestPictureOfTheFirstSize) {
    // The deepest picture in both files that hold it, but 6 x 3 where the first is 5 x 3, so its
    // depth must not count.
    Picture big = {6, 3, std::vector<std::uint32_t>(18, kRed)};
    Picture firstColours = kColours, blue = {5, 3, std::vector<std::uint32_t>(15, kBlue)};
    Picture green = {5, 3, std::vector<std::uint32_t>(15, kGreen)};
    // 5x3 4-bit first; a deeper picture of another size; then 5x3 at 8 and 24
    // bits twice: the first 24-bit one wins. The directory claims nonsense.
    const Bytes ico = MakeIco({{firstColours, 4, kPalette8},
                               {big, 32},
                               {blue, 8, kPalette8},
                               {green, 24, {}, false, {}, 0, 0, 0},
                               {blue, 24}});
    ASSERT_EQ(LoadStandardPictureFromMemory(SLOT_VIEW, ico.data(), ico.size()), SLOT_VIEW);
    // Green's directory entry claims 0 x 0 at 0 bits, so it can win only if size and depth are
    // read from the bitmap header. The second 24-bit picture, blue, comes too late.
    ExpectIcon(SLOT_VIEW, green, 24);
    // A tie with the first picture keeps the first.
    const Bytes tie = MakeIco({{firstColours, 8, kPalette8}, {blue, 8, kPalette8}, {big, 32}});
    ASSERT_EQ(LoadStandardPictureFromMemory(SLOT_VIEW, tie.data(), tie.size()), SLOT_VIEW);
    ExpectIcon(SLOT_VIEW, firstColours, 8);
    // A PNG picture competes by its own depth.
    const Bytes rgb = RgbBytes(kColours);
    const Bytes mixed =
        MakeIco({{blue, 8, kPalette8}, {.picture = kColours, .png = EncodePng(5, 3, PNG_COLOR_TYPE_RGB, 8, rgb)}});
    ASSERT_EQ(LoadStandardPictureFromMemory(SLOT_VIEW, mixed.data(), mixed.size()), SLOT_VIEW);
    ExpectIcon(SLOT_VIEW, kColours, 24);
}

TEST_F(ReadersTest, IconFileBecomesA32BitPictureThroughTheIconLoader) {
    TempDir dir;
    const Bytes ico = MakeIco({{IconPicture(false), 24}});
    LoadIconPicture(dir.Write("masked.ico", ico));
    ASSERT_TRUE(SlotExists(SLOT_VIEW));
    // Unlike LoadStandardPicture, LoadIconPicture hands over an ordinary picture: the icon mark is
    // gone, and the 24-bit colours and their mask have become 32-bit pixels with alpha.
    EXPECT_FALSE(SlotImage(SLOT_VIEW)->icon);
    EXPECT_EQ(SlotDepth(SLOT_VIEW), 32);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0) >> 24, 0u);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 0), kGreen);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 3, 1) >> 24, 0u);
}

TEST_F(ReadersTest, IconHostileInput) {
    const Bytes ico = MakeIco({{IconPicture(false), 24}});
    const Bytes png = MakeIco({{.picture = kColours, .png = EncodePng(5, 3, PNG_COLOR_TYPE_RGB, 8, Bytes(45, 7))}});
    // The bitmap header starts at 22 and the directory entry at 6, with its size field at 14 and
    // its offset field at 18. The bitmap has 40 bytes of header, 48 of colours and 12 of mask, so
    // a size of 50 ends 10 bytes into the colours.
    const std::size_t body = 6 + 16;
    const struct {
        const char* name;
        // A bitmap height of 1 halves to 0 rows. PNG numbers are high byte first while With32
        // writes low byte first, so 0x00FFFFFF becomes a width of 0xFFFFFF00.
        Bytes bytes;
    } cases[] = {
        {"no pictures", With16(ico, 4, 0)},
        {"directory beyond the file", With16(ico, 4, 500)},
        {"picture beyond the file", With32(ico, 18, 1u << 30)},
        {"picture that is neither bitmap nor PNG", With32(ico, body, 0x12345678)},
        {"cut inside the colour rows", Cut(ico, body + 40 + 20)},
        {"directory size cuts the colour rows", With32(ico, 14, 50)},
        {"bitmap height 1: no rows", With32(ico, body + 8, 1)},
        {"forged width, little data", With32(ico, body + 4, 100000)},
        {"run-length bitmap", With32(ico, body + 16, 1)},
        {"cut PNG", Cut(png, png.size() - 20)},
        {"PNG claims a huge size", With32(png, body + 16, 0x00FFFFFF)},
    };
    for (const auto& c : cases) ExpectRefused(c.bytes, c.name);

    // A mask cut short leaves the rows it lacks opaque.
    const Bytes shortMask = Cut(ico, ico.size() - 4);
    // The 4 bytes cut off are one mask row, and the top row's is stored last.
    ASSERT_EQ(LoadStandardPictureFromMemory(SLOT_VIEW, shortMask.data(), shortMask.size()), SLOT_VIEW);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), kRed);          // top row: its mask row is gone
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 3, 1) >> 24, 0u);      // middle row: still masked
}

TEST_F(ReadersTest, RealIconFiles) {
    GLIMRA_REQUIRE_CORPUS();
    // Size and depth of the picture the choosing rule keeps, and the alpha
    // of its top-left pixel (-1: not checked).
    const struct {
        const char* name;
        int width, height, depth, cornerAlpha;
    } files[] = {
        {"ico_3x32bpp_python_pillow.ico", 16, 16, 32, 0},
        {"ico_png256-plus-4x32bpp_pillow.ico", 256, 256, 32, 0},
        {"ico_8bpp_16x16_pillow.ico", 16, 16, 8, 255},
        {"ico_1bpp-mask_16x16_pillow.ico", 16, 16, 1, 0},
        {"ico_1bpp_16x16_bw_pillow.ico", 16, 16, 1, 255},
        {"ico_png-only_16x16_pillow.ico", 16, 16, 32, -1},
        {"ico_24bpp_256x256_pillow.ico", 256, 256, 24, 255},
        {"edge_ico_dir-says-16x32_pillow.ico", 16, 16, 8, 255},
        {"ico_24bpp-andmask_32x32_imagers.ico", 32, 32, 24, 0},
        {"ico_32bpp-alpha_32x32_imagers.ico", 32, 32, 32, 0},
        {"edge_ico_32bpp-conflicting-andmask_16x16_imagers.ico", 16, 16, 32, 0x80},  // alpha beats the mask
        {"ico_png-rgba_32x32_imagers.ico", 32, 32, 32, 0},
        {"ico_png-gray_32x32_imagers.ico", 32, 32, 8, 255},
        {"ico_png-rgb_32x32_imagers.ico", 32, 32, 24, 255},
        {"ico_4bpp-2sizes-bitcount0_imagers.ico", 32, 32, 4, 0},
        {"ico_9entries-4-8-32bpp_imagers.ico", 32, 32, 32, 255},
        {"ico_2x-48x48-8bpp_imagers.ico", 48, 48, 8, 255},
        {"ico_24bpp-v5header_127x64_imagers.ico", 127, 64, 24, -1},
        {"edge_ico_32bpp-truncated-mask_64x64_imagers.ico", 64, 64, 32, 255},
        {"edge_ico_png-bitcount500_imagers.ico", 256, 256, 1, 255},
        {"ico_9entries-4-8-32bpp_grafx2.ico", 48, 48, 32, 255},
    };
    const std::string dir = CorpusDir() + "/ico/";
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        ASSERT_EQ(LoadStandardPicture(SLOT_VIEW, dir + f.name), SLOT_VIEW);
        EXPECT_TRUE(SlotImage(SLOT_VIEW)->icon);
        EXPECT_EQ(SlotWidth(SLOT_VIEW), f.width);
        EXPECT_EQ(SlotHeight(SLOT_VIEW), f.height);
        EXPECT_EQ(SlotDepth(SLOT_VIEW), f.depth);
        if (f.cornerAlpha >= 0) {
            EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0) >> 24, unsigned(f.cornerAlpha));
        }
    }
    // Two pictures of one size and depth: the first one ("Entry 1 Good!" on
    // light green) is kept.
    ASSERT_EQ(LoadStandardPicture(SLOT_VIEW, dir + "ico_2x-48x48-8bpp_imagers.ico"), SLOT_VIEW);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 2, 2), 0xFFC1FFC1u);
    // A directory size too small for the picture it names: refused.
    EXPECT_EQ(LoadStandardPicture(SLOT_VIEW, dir + "neg_ico_bad-image-length_imagers.ico"), NO_IMAGE);
    // Every file cut anywhere either still yields a picture or leaves the
    // target empty, and never reads past the cut (the sanitizers watch that).
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const Bytes bytes = ReadFileBytes(entry.path().string());
        // The step grows with the size: single bytes up to 7, then 9, 11, 13, 15, 18 and so on.
        // Headers are cut nearly everywhere, while the number of loads grows only slowly with the
        // length of the file.
        for (std::size_t size = 0; size < bytes.size(); size += 1 + size / 7) {
            const Bytes cut = Cut(bytes, size);
            const ImageNumber made = LoadStandardPictureFromMemory(SLOT_VIEW, cut.data(), cut.size());
            // Both sides must agree: a failed load that left the picture of an earlier cut in the
            // slot would show up here as a mismatch.
            ASSERT_EQ(made == SLOT_VIEW, SlotExists(SLOT_VIEW)) << entry.path() << " cut at " << size;
        }
    }
}

}  // namespace
}  // namespace glimra::test
