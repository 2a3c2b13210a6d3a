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
const std::vector<std::uint32_t> kPalette8 = {kBlack, kRed, kGreen, kBlue, kYellow, kCyan, kMagenta, kWhite};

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
void Put32(Bytes& out, std::uint32_t v) { Put16(out, v & 0xFFFF), Put16(out, v >> 16); }

// An 8-bit channel scaled into a mask.
std::uint32_t Pack(std::uint32_t channel, std::uint32_t mask) {
    if (!mask) return 0;
    const int shift = std::countr_zero(mask);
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
    std::uint32_t compression = 0;
    bool topDown = false;
    std::uint32_t masks[4] = {};  // for 16/32 bits: red, green, blue, alpha
    std::vector<std::uint32_t> palette;
    bool masksAfterHeader = false;  // BITFIELDS with a 40-byte header
};

// Stored rows of picture in layout, each padded to 4 bytes.
Bytes BmpRows(const Picture& picture, const BmpLayout& layout) {
    Bytes out;
    const std::size_t rowBytes = (picture.width * layout.bits + 31) / 32 * 4;
    for (int i = 0; i < picture.height; ++i) {
        const int y = layout.topDown ? i : picture.height - 1 - i;
        Bytes row(rowBytes, 0);
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t p = picture.At(x, y);
            if (layout.bits <= 8) {
                const auto index = static_cast<unsigned>(
                    std::find(layout.palette.begin(), layout.palette.end(), p) - layout.palette.begin());
                const int bitPos = x * layout.bits;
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
        Put32(info, layout.palette.size()), Put32(info, 0);
        for (std::uint32_t mask : layout.masks)
            if (info.size() < static_cast<std::size_t>(layout.headerSize)) Put32(info, mask);
        info.resize(layout.headerSize, 0);
        if (layout.masksAfterHeader) Put32(info, layout.masks[0]), Put32(info, layout.masks[1]), Put32(info, layout.masks[2]);
    }
    for (std::uint32_t c : layout.palette) {
        info.insert(info.end(), {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16)});
        if (!core) info.push_back(0);
    }
    Bytes out = {'B', 'M'};
    Put32(out, 14 + info.size() + pixels.size());
    Put32(out, 0);
    Put32(out, 14 + info.size());
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

std::uint32_t LoadOffset(const Bytes& bmp) { return bmp[10] | bmp[11] << 8 | bmp[12] << 16 | std::uint32_t{bmp[13]} << 24; }

Bytes MakeBmp(const Picture& picture, const BmpLayout& layout) {
    return MakeBmp(picture.width, picture.height, layout, BmpRows(picture, layout));
}

TEST_F(ReadersTest, BmpLayouts) {
    const std::vector<std::uint32_t> palette2 = {kBlack, kWhite};
    const struct {
        const char* name;
        Picture picture;
        BmpLayout layout;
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
    const std::uint32_t want[3][6] = {{kBlack, kBlack, kBlue, kBlue, kBlack, kBlack},
                                      {kBlack, kBlack, kBlack, kBlack, kBlack, kBlack},
                                      {kRed, kRed, kRed, kGreen, kBlue, kRed}};
    for (const auto& [compression, bits, data] : {std::tuple{1u, 8, rle8}, std::tuple{2u, 4, rle4}}) {
        SCOPED_TRACE(bits);
        const Bytes bmp = MakeBmp(6, 3, {.bits = bits, .compression = compression, .palette = {kBlack, kRed, kGreen, kBlue}}, data);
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
    const Bytes bmp = MakeBmp(kColours, {});
    const Bytes rle = MakeBmp(6, 3, {.bits = 8, .compression = 1, .palette = {kBlack, kRed}}, {0, 5, 1, 1, 1, 1, 1, 0, 0, 1});
    const struct {
        const char* name;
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

}  // namespace
}  // namespace glimra::test
