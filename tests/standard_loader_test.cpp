// LoadStandardPicture: recognition by content, the library readers' results
// (depth, alpha, byte order, orientation) and their failures.
#include <png.h>
#include <tiffio.h>

#include "core/image_store.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_support.h"

namespace glimra::test {
namespace {

using StandardLoaderTest = StoreTest;

// A 3 x 2 RGB picture with distinct corners.
const Bytes kRgb = {255, 0, 0, 0, 255, 0, 0, 0, 255,  //
                    255, 255, 0, 0, 255, 255, 255, 0, 255};
// The colours of kRgb as PixelArgb reports them, 0xAARRGGBB, indexed [y][x]. The source has no
// alpha, so each value carries 0xFF on top.
const std::uint32_t kRgbArgb[2][3] = {{0xFFFF0000, 0xFF00FF00, 0xFF0000FF},
                                      {0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF}};

// The size checks are ASSERTs and come first, since the loop below reads up to (2, 1). An ASSERT
// in a void helper leaves only the helper: the calling test goes on with its next file.
void ExpectRgbPicture(ImageNumber slot) {
    ASSERT_EQ(SlotWidth(slot), 3);
    ASSERT_EQ(SlotHeight(slot), 2);
    EXPECT_EQ(SlotDepth(slot), 24);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelArgb(slot, x, y), kRgbArgb[y][x]) << x << "," << y;
}

TEST_F(StandardLoaderTest, DecodesByContentWhateverTheName) {
    TempDir dir;
    const struct {
        const char* name;
        Bytes bytes;
    } files[] = {
        {"plain.png", EncodePng(3, 2, PNG_COLOR_TYPE_RGB, 8, kRgb)},
        {"png-inside.bmp", EncodePng(3, 2, PNG_COLOR_TYPE_RGB, 8, kRgb)},
        {"png-inside.jpg", EncodePng(3, 2, PNG_COLOR_TYPE_RGB, 8, kRgb)},
        {"interlaced.png", EncodePng(3, 2, PNG_COLOR_TYPE_RGB, 8, kRgb, true)},
        {"tiff-inside.tga", EncodeTiff(3, 2, 3, kRgb)},
    };
    // The files go into one slot after another and hold the same pixels, so a load that failed and
    // left the previous picture in place would still pass the pixel checks. The returned number is
    // what tells the two apart.
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        EXPECT_EQ(LoadStandardPicture(SLOT_VIEW, dir.Write(file.name, file.bytes)), SLOT_VIEW);
        ExpectRgbPicture(SLOT_VIEW);
    }
}

TEST_F(StandardLoaderTest, PngColourTypesAndTransparency) {
    // 16-bit samples become the nearest 8-bit value, not their high byte:
    // 0x12FF -> 0x13, 0xFF00 -> 0xFE, 0x0081 -> 0x01, 0x6EFF -> 0x6F.
    const Bytes grey16 = {0x12, 0xFF, 0xFF, 0x00};
    // PNG stores 16-bit samples high byte first, so the bytes 0x12, 0xFF are the sample 0x12FF.
    // Dividing by 257 gives 4863 / 257 = 18.9, hence 0x13 where the high byte alone would be 0x12.
    const Bytes greyPng = EncodePng(2, 1, PNG_COLOR_TYPE_GRAY, 16, grey16);
    ASSERT_NE(LoadStandardPictureFromMemory(SLOT_VIEW, greyPng.data(), greyPng.size()), NO_IMAGE);
    EXPECT_EQ(SlotDepth(SLOT_VIEW), 24);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), 0xFF131313u);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 0), 0xFFFEFEFEu);
    // Samples in the order R, G, B, A; the result puts alpha first. 0x0081 is 129 / 257 = 0.502
    // and just rounds up to 1, and alpha is rounded the same way: 0x6EFF / 257 = 110.6, so 0x6F.
    const Bytes rgba16 = {0x00, 0x81, 0x12, 0xFF, 0xFF, 0x00, 0x6E, 0xFF};
    const Bytes rgbaPng = EncodePng(1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, rgba16);
    ASSERT_NE(LoadStandardPictureFromMemory(SLOT_VIEW, rgbaPng.data(), rgbaPng.size()), NO_IMAGE);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), 0x6F0113FEu);

    // Palette with tRNS: a 32-bit picture with straight alpha.
    const Bytes palette = {10, 20, 30, 40, 50, 60};
    const Bytes indices = {0x40};  // 2-bit indices: 1, 0
    // The last argument holds one alpha per palette entry. The first pixel has index 1, so it is
    // 40, 50, 60 with alpha 128, or 0x8028323C. The second has index 0 and alpha 0, and its colour
    // 10, 20, 30 must still be there in 0x000A141E.
    const Bytes withAlpha = EncodePng(2, 1, PNG_COLOR_TYPE_PALETTE, 2, indices, false, palette, {0, 128});
    ASSERT_NE(LoadStandardPictureFromMemory(SLOT_VIEW, withAlpha.data(), withAlpha.size()), NO_IMAGE);
    EXPECT_EQ(SlotDepth(SLOT_VIEW), 32);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), 0x8028323Cu);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 0), 0x000A141Eu);

    // RGBA 8-bit.
    const Bytes rgba = {1, 2, 3, 4, 250, 251, 252, 253};
    const Bytes png = EncodePng(1, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, rgba);
    ASSERT_NE(LoadStandardPictureFromMemory(SLOT_VIEW, png.data(), png.size()), NO_IMAGE);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), 0x04010203u);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 1), 0xFDFAFBFCu);
}

TEST_F(StandardLoaderTest, JpegDecodesIntoBgrRows) {
    Bytes pixels;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool left = x < 8, top = y < 8;
            pixels.push_back(left ? 250 : 5);
            pixels.push_back(top ? 250 : 5);
            pixels.push_back(5);
        }
    const Bytes jpeg = EncodeJpeg(16, 16, 3, pixels, 100);
    ASSERT_EQ(LoadStandardPictureFromMemory(NEW_IMAGE, jpeg.data(), jpeg.size()) > SLOT_BASE, true);
    const ImageNumber slot = LoadStandardPictureFromMemory(SLOT_VIEW, jpeg.data(), jpeg.size());
    ASSERT_EQ(slot, SLOT_VIEW);
    EXPECT_EQ(SlotDepth(SLOT_VIEW), 24);
    // JPEG is lossy, so each channel may be off by up to 6: for 250, 244 passes and 243 does not.
    // The casts to int come before the subtraction because an unsigned difference below zero would
    // wrap to a huge number.
    auto near = [](std::uint32_t argb, int r, int g, int b) {
        return std::abs(int(argb >> 16 & 255) - r) <= 6 && std::abs(int(argb >> 8 & 255) - g) <= 6 &&
               std::abs(int(argb & 255) - b) <= 6;
    };
    // The sample points lie at 2 and 13, well away from the borders between columns and rows 7 and
    // 8, where the coding can blend neighbouring colours.
    EXPECT_TRUE(near(PixelArgb(SLOT_VIEW, 2, 2), 250, 250, 5));    // top left: yellow
    EXPECT_TRUE(near(PixelArgb(SLOT_VIEW, 13, 2), 5, 250, 5));     // top right: green
    EXPECT_TRUE(near(PixelArgb(SLOT_VIEW, 2, 13), 250, 5, 5));     // bottom left: red
    EXPECT_TRUE(near(PixelArgb(SLOT_VIEW, 13, 13), 5, 5, 5));      // bottom right: black

    // A single-component file: the one grey value must come back in all three channels.
    const Bytes grey = EncodeJpeg(8, 8, 1, Bytes(64, 200), 100);
    ASSERT_NE(LoadStandardPictureFromMemory(SLOT_VIEW, grey.data(), grey.size()), NO_IMAGE);
    EXPECT_TRUE(near(PixelArgb(SLOT_VIEW, 4, 4), 200, 200, 200));
}

TEST_F(StandardLoaderTest, TiffKeepsAlphaStraight) {
    // Unassociated alpha is copied as it stands; associated alpha is divided out.
    const Bytes pixels = {200, 100, 50, 128, 10, 20, 30, 255};
    const Bytes unassociated = EncodeTiff(2, 1, 4, pixels, EXTRASAMPLE_UNASSALPHA);
    ASSERT_NE(LoadStandardPictureFromMemory(SLOT_VIEW, unassociated.data(), unassociated.size()), NO_IMAGE);
    EXPECT_EQ(SlotDepth(SLOT_VIEW), 32);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), 0x80C86432u);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 0), 0xFF0A141Eu);

    // The first pixel of the picture above, multiplied by its alpha: 200 * 128 / 255 is about 100.
    // Dividing back gives 199.2, 99.6 and 49.8, so the colours get a tolerance of 2 while alpha,
    // which is not divided, must be exact.
    const Bytes premultiplied = {100, 50, 25, 128, 10, 20, 30, 255};
    const Bytes associated = EncodeTiff(2, 1, 4, premultiplied, EXTRASAMPLE_ASSOCALPHA);
    ASSERT_NE(LoadStandardPictureFromMemory(SLOT_VIEW, associated.data(), associated.size()), NO_IMAGE);
    const std::uint32_t p = PixelArgb(SLOT_VIEW, 0, 0);
    EXPECT_EQ(p >> 24, 128u);
    EXPECT_NEAR(int(p >> 16 & 255), 199, 2);
    EXPECT_NEAR(int(p >> 8 & 255), 100, 2);
    EXPECT_NEAR(int(p & 255), 50, 2);
}

TEST_F(StandardLoaderTest, Tiff16BitSamplesRoundToTheNearest8BitValue) {
    // 0x12FF -> 0x13, 0xFF00 -> 0xFE, 0x0081 -> 0x01, 0x6EFF -> 0x6F.
    const struct {
        const char* what;
        int samples, photometric, extra;
        // Two pixels of samples, interleaved. For white-is-zero the values are inverted first:
        // 0xFFFF - 0xED00 = 0x12FF, so the result equals that of the plain grey case.
        std::vector<std::uint16_t> pixels;
        // Expected pixels at x 0 and 1. In the associated case, 0x4000 / 0x8000 is one half and
        // gives 0x80; the second pixel has alpha 0, which cannot be divided by, and must come out
        // as all zeros.
        std::uint32_t first, second;
    } cases[] = {
        {"grey", 1, PHOTOMETRIC_MINISBLACK, 0, {0x12FF, 0xFF00}, 0xFF131313u, 0xFFFEFEFEu},
        {"white is zero", 1, PHOTOMETRIC_MINISWHITE, 0, {0xED00, 0x00FF}, 0xFF131313u, 0xFFFEFEFEu},
        {"grey and alpha", 2, PHOTOMETRIC_MINISBLACK, EXTRASAMPLE_UNASSALPHA, {0x12FF, 0x6EFF, 0xFF00, 0xFFFF},
         0x6F131313u, 0xFFFEFEFEu},
        {"RGB", 3, PHOTOMETRIC_RGB, 0, {0x0081, 0x12FF, 0xFF00, 0xFFFF, 0, 0x00FF}, 0xFF0113FEu, 0xFFFF0001u},
        {"RGBA", 4, PHOTOMETRIC_RGB, EXTRASAMPLE_UNASSALPHA,
         {0x0081, 0x12FF, 0xFF00, 0x6EFF, 0xFFFF, 0, 0x00FF, 0xFFFF}, 0x6F0113FEu, 0xFFFF0001u},
        // Premultiplied: half-covered 0x8000 of 0x8000 is full colour.
        {"RGBA associated", 4, PHOTOMETRIC_RGB, EXTRASAMPLE_ASSOCALPHA,
         {0x8000, 0x4000, 0, 0x8000, 0, 0, 0, 0}, 0x80FF8000u, 0x00000000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes tiff = EncodeTiff16(2, 1, c.samples, c.photometric, c.pixels, c.extra);
        ASSERT_NE(LoadStandardPictureFromMemory(SLOT_VIEW, tiff.data(), tiff.size()), NO_IMAGE);
        // Two samples are grey with alpha and four are RGB with alpha, so these make a 32-bit
        // picture; one and three make a 24-bit one.
        EXPECT_EQ(SlotDepth(SLOT_VIEW), c.samples == 2 || c.samples == 4 ? 32 : 24);
        EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), c.first);
        EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 0), c.second);
    }
}

TEST_F(StandardLoaderTest, Jpeg2000CodestreamAndJp2) {
    for (const char* name : {"tiny.jp2", "tiny.j2k"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = ReadFileBytes(std::string(GLIMRA_SOURCE_DIR "/tests/data/") + name);
        ASSERT_FALSE(bytes.empty());
        ASSERT_NE(LoadStandardPictureFromMemory(SLOT_VIEW, bytes.data(), bytes.size()), NO_IMAGE);
        EXPECT_EQ(SlotWidth(SLOT_VIEW), 6);
        EXPECT_EQ(SlotHeight(SLOT_VIEW), 4);
        EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), 0xFFC80A14u);
        EXPECT_EQ(PixelArgb(SLOT_VIEW, 5, 3), 0xFF0AC81Eu);
        EXPECT_EQ(PixelArgb(SLOT_VIEW, 3, 1), 0xFF0000FFu);
    }
}

TEST_F(StandardLoaderTest, BrokenContentEmptiesTheTarget) {
    const Bytes png = EncodePng(3, 2, PNG_COLOR_TYPE_RGB, 8, kRgb);
    const Bytes jpeg = EncodeJpeg(16, 16, 1, Bytes(256, 9));
    const Bytes tiff = EncodeTiff(3, 2, 3, kRgb);
    const Bytes j2k = ReadFileBytes(GLIMRA_SOURCE_DIR "/tests/data/tiny.j2k");
    Bytes forgedPng = png;
    // The width follows the 8-byte signature, the chunk length and the chunk name, so it starts at
    // byte 16, high byte first. The new value is 0x7F000003, or 2130706435 pixels.
    forgedPng[16] = 0x7F;  // width 2^31-ish
    const Bytes cases[] = {
        Bytes(png.begin(), png.begin() + 40),        // cut inside the data
        Bytes(jpeg.begin(), jpeg.begin() + 20),      // cut inside the headers
        Bytes(tiff.begin(), tiff.begin() + 12),      // header without directory
        Bytes(j2k.begin(), j2k.begin() + 30),        // codestream cut in its header
        forgedPng,
        Bytes{'h', 'e', 'l', 'l', 'o'},              // nobody's format
        Bytes{0xFF, 0xD8, 0xFF},                     // a JPEG magic and nothing else
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        // A picture goes in before each case, since the case before has emptied the slot. Without
        // it the check below would pass even if the loader left its target alone.
        ASSERT_NE(CreateSlot(SLOT_VIEW, 4, 4), NO_IMAGE);
        EXPECT_EQ(LoadStandardPictureFromMemory(SLOT_VIEW, cases[i].data(), cases[i].size()), NO_IMAGE);
        EXPECT_FALSE(SlotExists(SLOT_VIEW));
    }
    // NEW_IMAGE failures leave nothing behind.
    EXPECT_EQ(LoadStandardPictureFromMemory(NEW_IMAGE, cases[0].data(), cases[0].size()), NO_IMAGE);
    // SLOT_VIEW was emptied by the last case of the loop, so the scan needs no exception for it.
    for (ImageNumber n = 0; n < 40; ++n) EXPECT_FALSE(SlotExists(n));
}

TEST_F(StandardLoaderTest, UnreadableFileKeepsTheTargetAnEmptyOneDoesNot) {
    TempDir dir;
    // This one picture has to survive both failed loads below, the missing file and the folder,
    // before the empty file removes it.
    ASSERT_NE(CreateSlot(SLOT_VIEW, 4, 4), NO_IMAGE);
    EXPECT_EQ(LoadStandardPicture(SLOT_VIEW, (dir.path() / "missing.png").string()), NO_IMAGE);
    EXPECT_TRUE(SlotExists(SLOT_VIEW));
    EXPECT_EQ(LoadStandardPicture(SLOT_VIEW, dir.path().string()), NO_IMAGE);  // a folder
    EXPECT_TRUE(SlotExists(SLOT_VIEW));
    // An empty file is read completely: no reader takes it, the target goes.
    EXPECT_EQ(LoadStandardPicture(SLOT_VIEW, dir.Write("empty.png", Bytes{})), NO_IMAGE);
    EXPECT_FALSE(SlotExists(SLOT_VIEW));
}

}  // namespace
}  // namespace glimra::test
