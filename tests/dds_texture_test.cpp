// DDS texture formats: the DX10 header, the BC formats checked block by block
// against Debian's Pillow on random data, the DXGI uncompressed and float
// conversions, and truncated or forged DX10 headers.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/byte_order.h"
#include "core/read_why.h"
#include "formats/dds.h"
#include "tests/support/test_support.h"

namespace glimra::test {
namespace {

constexpr std::uint32_t FOURCC_DX10 = 0x30315844;

void Set32(Bytes& out, std::size_t offset, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[offset + i] = std::uint8_t(v >> (8 * i));
}

std::uint32_t FourCc(const char* text) {
    return std::uint32_t(std::uint8_t(text[0])) | std::uint32_t(std::uint8_t(text[1])) << 8 |
           std::uint32_t(std::uint8_t(text[2])) << 16 | std::uint32_t(std::uint8_t(text[3])) << 24;
}

// A compressed-format header as encoders write it, then the data.
Bytes LegacyFile(std::uint32_t fourCc, std::int32_t width, std::int32_t height, const Bytes& data,
                 std::size_t dataOffset = 128) {
    Bytes out(dataOffset + data.size(), 0);
    std::copy(data.begin(), data.end(), out.begin() + std::ptrdiff_t(dataOffset));
    Set32(out, 0, 0x20534444);
    Set32(out, 4, 124);
    Set32(out, 8, 0x81007);
    Set32(out, 12, std::uint32_t(height));
    Set32(out, 16, std::uint32_t(width));
    Set32(out, 76, 32);
    Set32(out, 80, 0x4);
    Set32(out, 84, fourCc);
    Set32(out, 108, 0x1000);
    return out;
}

struct Dx10 {
    std::uint32_t dxgi;
    std::uint32_t dimension = 3;  // two-dimensional
    std::uint32_t miscFlag = 0;
    std::uint32_t arraySize = 1;
};

Bytes Dx10File(const Dx10& header, std::int32_t width, std::int32_t height, const Bytes& data) {
    Bytes out = LegacyFile(FOURCC_DX10, width, height, data, 148);
    Set32(out, 128, header.dxgi);
    Set32(out, 132, header.dimension);
    Set32(out, 136, header.miscFlag);
    Set32(out, 140, header.arraySize);
    return out;
}

ReadResult Decode(const Bytes& file) { return ReadIntoSlot(ReadDdsPicture, file); }

constexpr ReadResult DONE = ReadResult::Done, NOT_MINE = ReadResult::NotMine;

std::uint32_t At(std::int64_t x, std::int64_t y) { return PixelArgb(SLOT_VIEW, x, y); }

Bytes RandomBytes(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(count);
    for (auto& byte : out) byte = std::uint8_t(random());
    return out;
}

// Random 16-byte blocks whose first byte is set to cycle through every mode:
// BC7's eight and its reserved first byte 0, or BC6H's fourteen and four
// reserved ones.
Bytes RandomModeBlocks(std::size_t count, std::uint32_t seed, bool bc6h) {
    Bytes out = RandomBytes(count * 16, seed);
    constexpr std::uint8_t kBc6hModes[] = {0, 1, 2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19, 23, 27, 31};
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t& first = out[i * 16];
        if (bc6h) {
            const std::uint8_t mode = kBc6hModes[i % std::size(kBc6hModes)];
            first = mode < 2 ? std::uint8_t((first & ~3u) | mode) : std::uint8_t((first & ~31u) | mode);
        } else {
            const std::size_t mode = i % 9;
            first = mode == 8 ? 0 : std::uint8_t((first << (mode + 1) | 1u << mode) & 0xFF);
        }
    }
    return out;
}

// --- Pillow ---------------------------------------------------------------------

constexpr const char* kPython = "/usr/bin/python3";

bool HavePillow() {
    return std::system((std::string(kPython) + " -c 'import PIL.DdsImagePlugin' >/dev/null 2>&1").c_str()) == 0;
}

// Pillow's picture of file as RGBA bytes, top row first; empty when Pillow
// cannot read it.
Bytes PillowRgba(const Bytes& file) {
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("glimra_dds_texture_" + std::to_string(getpid()) + ".dds"))
                                 .string();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return {};
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    const std::string command = std::string(kPython) +
                                " -c 'import sys; from PIL import Image; "
                                "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(\"RGBA\").tobytes())' '" +
                                path + "' 2>/dev/null";
    Bytes rgba;
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[65536];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) rgba.insert(rgba.end(), buffer, buffer + got);
        if (pclose(pipe) != 0) rgba.clear();
    }
    std::filesystem::remove(path);
    return rgba;
}

// Pillow shows a signed channel s (-128..127) as about 127 + s / 2, but the
// six-level blocks' constant -1 and 1 as 0 and 255; this is the byte either
// stands for under the convention used here, v = s / 127 mapped from -1..1
// onto 0..255.
int FromPillowSigned(int shown) {
    if (shown == 0 || shown == 255) return shown;
    return int(std::lround((2.0 * (shown - 127) / 127 + 1) / 2 * 255));
}

// The largest difference of any channel between the slot's picture and rgba;
// channels set in skip are not compared, the others pass through theirs.
// Pixels of the blocks set in ignored (numbered row by row) are left out.
int LargestDifference(const Bytes& rgba, std::int64_t width, std::int64_t height, const bool skip[4] = nullptr,
                      int (*theirs)(int) = nullptr, const std::vector<bool>& ignored = {}) {
    int largest = 0;
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            const std::size_t block = std::size_t(y / 4 * ((width + 3) / 4) + x / 4);
            if (block < ignored.size() && ignored[block]) continue;
            const std::uint32_t ours = At(x, y);
            const int channel[4] = {int(ours >> 16 & 255), int(ours >> 8 & 255), int(ours & 255), int(ours >> 24)};
            const std::uint8_t* pixel = &rgba[std::size_t((y * width + x) * 4)];
            for (int i = 0; i < 4; ++i)
                if (!skip || !skip[i])
                    largest = std::max(largest, std::abs(channel[i] - (theirs ? theirs(pixel[i]) : pixel[i])));
        }
    return largest;
}

using DdsTextureTest = StoreTest;

// --- Against Pillow ----------------------------------------------------------------

TEST_F(DdsTextureTest, RandomBlocksDecodeAsPillowDecodesThem) {
    if (!HavePillow()) GTEST_SKIP() << "python3-pil not installed (scripts/install-deps.sh test)";
    struct Case {
        const char* what;
        std::uint32_t fourCc;  // FOURCC_DX10: the DXGI format below
        std::uint32_t dxgi;
        std::size_t blockBytes;
        int depth;
        int tolerance;
    };
    // Where Pillow's conventions differ: it truncates the interpolated BC4
    // levels, and BC6H's interpolation and 0..1 to 0..255 scaling, where they
    // are rounded here, as Direct3D does (1 at most); it
    // shows a signed channel at half scale around 127 (63..191), so its bytes
    // are mapped back before comparing (3 at most, from its halving and from
    // not counting -128 as -1), and its missing signed blue is 0 where here
    // it is the signed 0 (128).
    const Case cases[] = {
        {"ATI1 (BC4)", FourCc("ATI1"), 0, 8, 24, 1},
        {"ATI2 (BC5)", FourCc("ATI2"), 0, 16, 24, 1},
        {"BC5_UNORM", FOURCC_DX10, 83, 16, 24, 1},
        {"BC5_TYPELESS", FOURCC_DX10, 82, 16, 24, 1},
        {"BC5_SNORM", FOURCC_DX10, 84, 16, 24, 3},
        {"BC5S", FourCc("BC5S"), 0, 16, 24, 3},
        {"BC7_UNORM", FOURCC_DX10, 98, 16, 32, 0},
        {"BC7_UNORM_SRGB", FOURCC_DX10, 99, 16, 32, 0},
        {"BC6H_UF16", FOURCC_DX10, 95, 16, 24, 1},
        {"BC6H_SF16", FOURCC_DX10, 96, 16, 24, 1},
    };
    const std::int32_t width = 64, height = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool bptc = c.dxgi >= 95 && c.dxgi <= 99;
        const Bytes blocks = bptc ? RandomModeBlocks(16 * 15, c.dxgi, c.dxgi <= 96)
                                  : RandomBytes(std::size_t(16 * 15) * c.blockBytes, c.fourCc ^ c.dxgi);
        const Bytes file = c.fourCc == FOURCC_DX10 ? Dx10File({.dxgi = c.dxgi}, width, height, blocks)
                                                   : LegacyFile(c.fourCc, width, height, blocks);
        ASSERT_EQ(Decode(file), DONE);
        ASSERT_EQ(SlotDepth(SLOT_VIEW), c.depth);
        const Bytes rgba = PillowRgba(file);
        ASSERT_EQ(rgba.size(), std::size_t(width * height * 4)) << "Pillow could not read it";
        const bool signedBlue = c.dxgi == 84 || c.fourCc == FourCc("BC5S");
        const bool skip[4] = {false, false, signedBlue, false};
        // A block of a reserved mode is shown as Direct3D shows it: BC7's
        // transparent black (Pillow's is opaque), BC6H's black. Pillow does
        // not sign-extend signed BC6H endpoints made from e0 plus a delta, so
        // for those modes SignedBc6hEndpointsAreSignExtendedAfterTheDelta
        // stands in.
        std::vector<bool> ignored;
        for (std::size_t i = 0; bptc && i < blocks.size() / 16; ++i) {
            const std::uint8_t first = blocks[i * 16];
            const int bc6hMode = (first & 3) < 2 ? first & 3 : first & 31;
            const bool reserved = c.dxgi >= 97 ? first == 0 : bc6hMode >= 19 && (bc6hMode & 3) == 3;
            ignored.push_back(reserved || (c.dxgi == 96 && bc6hMode != 3 && bc6hMode != 30));
            if (!reserved) continue;
            const std::int64_t x = std::int64_t(i % 16) * 4, y = std::int64_t(i / 16) * 4;
            EXPECT_EQ(At(x, y), c.dxgi >= 97 ? 0u : 0xFF000000u);
            EXPECT_EQ(At(x + 3, y + 3), c.dxgi >= 97 ? 0u : 0xFF000000u);
        }
        EXPECT_LE(LargestDifference(rgba, width, height, skip, signedBlue ? FromPillowSigned : nullptr, ignored),
                  c.tolerance);
        if (signedBlue) {
            EXPECT_EQ(At(0, 0) & 0xFF, 128u);
        }
    }
}

TEST_F(DdsTextureTest, CorpusDx10FileDecodesAsPillowDecodesIt) {
    GLIMRA_REQUIRE_CORPUS();
    if (!HavePillow()) GTEST_SKIP() << "python3-pil not installed (scripts/install-deps.sh test)";
    const Bytes file = ReadFileBytes(CorpusDir() + "/dds/neg_dx10_r8g8b8a8_16x16_pillow.dds");
    ASSERT_EQ(Decode(file), DONE);
    EXPECT_EQ(SlotDepth(SLOT_VIEW), 32);
    const Bytes rgba = PillowRgba(file);
    ASSERT_EQ(rgba.size(), 16u * 16 * 4);
    EXPECT_EQ(LargestDifference(rgba, 16, 16), 0);
}

// Premultiplied colours are divided back by their alpha, so that the pictures
// look as the DXT3 and DXT5 ones made from the same source.
TEST_F(DdsTextureTest, PremultipliedDxt2AndDxt4AreShownDividedBack) {
    // Alpha: DXT3's 4-bit 8 (136) everywhere, DXT5's levels 136 and 0.
    // Colour: colour0 = 0x4208 (red 8, green 16, blue 8: 65, 64, 65 as the
    // DXT palettes truncate), all pixels index 0; one DXT5 pixel transparent.
    Bytes dxt2 = {0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x88, 0x08, 0x42, 0, 0, 0, 0, 0, 0};
    Bytes dxt4 = {136, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x42, 0, 0, 0, 0, 0, 0};
    dxt4[2] = 1;  // pixel 0: index 1, alpha 0
    ASSERT_EQ(Decode(LegacyFile(FourCc("DXT2"), 4, 4, dxt2)), DONE);
    ASSERT_EQ(SlotDepth(SLOT_VIEW), 32);
    // 65 * 255 / 136 = 121.9, 64 * 255 / 136 = 120
    EXPECT_EQ(At(1, 2), 0x887A787Au);
    ASSERT_EQ(Decode(LegacyFile(FourCc("DXT4"), 4, 4, dxt4)), DONE);
    EXPECT_EQ(At(0, 0), 0x00000000u);
    EXPECT_EQ(At(3, 3), 0x887A787Au);
}

// --- Conventions and fixtures -------------------------------------------------------

TEST_F(DdsTextureTest, SignedBc6hEndpointsAreSignExtendedAfterTheDelta) {
    // Mode 7 (11-bit e0, 9-bit deltas): e0 = -1024 in every channel (bit 10
    // alone), deltas 0, so e1 = e0. Pixel 0 takes e0 (index 0), pixel 15 e1
    // (index 15): both negative, shown as 0. Read unsigned, the same bits
    // are 1024 of 2047, the half 1.5: clamped to 255.
    Bytes block(16, 0);
    block[0] = 0x07;
    block[5] = 0x10;   // r0[10], bit 44
    block[6] = 0x40;   // g0[10], bit 54
    block[8] = 0x01;   // b0[10], bit 64
    block[15] = 0xF0;  // pixel 15's index, bits 124..127
    ASSERT_EQ(Decode(Dx10File({.dxgi = 96}, 4, 4, block)), DONE);
    EXPECT_EQ(At(0, 0), 0xFF000000u);
    EXPECT_EQ(At(3, 3), 0xFF000000u);
    ASSERT_EQ(Decode(Dx10File({.dxgi = 95}, 4, 4, block)), DONE);
    EXPECT_EQ(At(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(At(3, 3), 0xFFFFFFFFu);
}

TEST_F(DdsTextureTest, SignedBc4MapsMinusOneToOneOntoTheBytes) {
    // Endpoints -128 and 127: -128 counts as -1, six-level mode (s0 <= s1):
    // levels -1, 1, then -0.6, -0.2, 0.2, 0.6, then -1 and 1.
    Bytes block = {0x80, 0x7F, 0, 0, 0, 0, 0, 0};
    // Pixel k gets index k for k = 0..7 (3 bits each, 24 bits over bytes 2..4).
    std::uint64_t indices = 0;
    for (std::uint64_t k = 0; k < 8; ++k) indices |= k << (3 * k);
    for (int i = 0; i < 6; ++i) block[2 + i] = std::uint8_t(indices >> (8 * i));
    ASSERT_EQ(Decode(LegacyFile(FourCc("BC4S"), 4, 4, block)), DONE);
    ASSERT_EQ(SlotDepth(SLOT_VIEW), 24);
    const std::uint32_t expected[8] = {0, 255, 51, 102, 153, 204, 0, 255};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(At(k % 4, k / 4), 0xFF000000u | expected[k] * 0x010101u) << k;
    // Eight-level mode: endpoints 0 and -127 (s0 > s1); 0 shows as 128 (127.5
    // rounded up), level 2 is -127/7 of 127: round((1 - 1/7) / 2 * 255) = 109.
    block[0] = 0;
    block[1] = 0x81;
    ASSERT_EQ(Decode(Dx10File({.dxgi = 81}, 4, 4, block)), DONE);
    EXPECT_EQ(At(0, 0), 0xFF808080u);
    EXPECT_EQ(At(1, 0), 0xFF000000u);
    EXPECT_EQ(At(2, 0), 0xFF6D6D6Du);
}

TEST_F(DdsTextureTest, UncompressedFormatsConvertAsTheirChannelsSay) {
    struct Case {
        const char* what;
        std::uint32_t dxgi;
        Bytes pixel;
        int depth;
        std::uint32_t argb;
    };
    const Case cases[] = {
        {"R8G8B8A8_UNORM", 28, {0x10, 0x20, 0x30, 0x40}, 32, 0x40102030},
        {"R8G8B8A8_UNORM_SRGB, stored values as they are", 29, {0x10, 0x20, 0x30, 0x40}, 32, 0x40102030},
        {"B8G8R8A8_UNORM", 87, {0x10, 0x20, 0x30, 0x40}, 32, 0x40302010},
        {"B8G8R8X8_UNORM", 88, {0x10, 0x20, 0x30, 0x40}, 24, 0xFF302010},
        {"R10G10B10A2_UNORM", 24, {0xFF, 0x03, 0x00, 0x80}, 32, 0xAAFF0000},
        {"B5G6R5_UNORM", 85, {0x1F, 0x00}, 24, 0xFF0000FF},
        {"B5G6R5_UNORM, low values", 85, {0x01, 0x08}, 24, 0xFF080008},
        {"B5G5R5A1_UNORM", 86, {0x00, 0xFC}, 32, 0xFFFF0000},
        {"B4G4R4A4_UNORM", 115, {0x21, 0x43}, 32, 0x44332211},
        {"R8_UNORM, grey", 61, {0x5A}, 24, 0xFF5A5A5A},
        {"R8G8_UNORM, blue 0", 49, {0x5A, 0xA5}, 24, 0xFF5AA500},
        {"A8_UNORM, white", 65, {0x5A}, 32, 0x5AFFFFFF},
        {"R16_UNORM", 56, {0x00, 0x80}, 24, 0xFF808080},
        {"R16G16_UNORM", 35, {0xFF, 0xFF, 0x00, 0x00}, 24, 0xFFFF0000},
        {"R16G16B16A16_UNORM", 11, {0, 0, 0xFF, 0xFF, 0, 0x40, 0xFF, 0xFF}, 32, 0xFF00FF40},
        {"R16_FLOAT 0.5", 54, {0x00, 0x38}, 24, 0xFF808080},
        {"R16G16_FLOAT, negative and above 1 clamped", 34, {0x00, 0xBC, 0x00, 0x40}, 24, 0xFF00FF00},
        {"R16G16B16A16_FLOAT", 10, {0x00, 0x3C, 0x00, 0x00, 0x00, 0x34, 0x00, 0x3C}, 32, 0xFFFF0040},
        {"R32_FLOAT 0.25", 41, {0x00, 0x00, 0x80, 0x3E}, 24, 0xFF404040},
        {"R32G32B32A32_FLOAT, NaN as 0", 2,
         {0x00, 0x00, 0xC0, 0x7F, 0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F}, 32, 0xFF00FF00},
        // Red 1.0 (exponent 15), green 0.5 (14), blue 0.
        {"R11G11B10_FLOAT", 26, {0xC0, 0x03, 0x1C, 0x00}, 24, 0xFFFF8000},
        // Exponent 16 (scale 2^-8): red 256 is 1.0, green 64 is 0.25.
        {"R9G9B9E5_SHAREDEXP", 67, {0x00, 0x81, 0x00, 0x80}, 24, 0xFFFF4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Decode(Dx10File({.dxgi = c.dxgi}, 1, 1, c.pixel)), DONE);
        EXPECT_EQ(SlotDepth(SLOT_VIEW), c.depth);
        EXPECT_EQ(At(0, 0), c.argb);
    }
}

TEST_F(DdsTextureTest, LegacyFloatNumbersNameTheirDxgiFormats) {
    const Bytes half = {0x00, 0x38, 0x00, 0x3C, 0x00, 0x00, 0x00, 0x3C};  // 0.5, 1, 0, 1
    const Bytes single = {0, 0, 0, 0x3F, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0x80, 0x3F};
    struct Case {
        std::uint32_t number;
        const Bytes& data;
        std::uint32_t argb;
    };
    const Case cases[] = {
        {111, half, 0xFF808080}, {112, half, 0xFF80FF00}, {113, half, 0xFF80FF00},
        {114, single, 0xFF808080}, {115, single, 0xFF80FF00}, {116, single, 0xFF80FF00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        ASSERT_EQ(Decode(LegacyFile(c.number, 1, 1, c.data)), DONE);
        EXPECT_EQ(At(0, 0), c.argb);
    }
}

TEST_F(DdsTextureTest, Dx10BlockFormatsUseTheDxtKernels) {
    // BC1 under the DX10 header always has the 1-bit alpha palette: colour0
    // not above colour1, index 3 is transparent.
    const Bytes bc1 = {0x00, 0x00, 0x1F, 0x00, 0xFF, 0x02, 0x00, 0x00};
    for (std::uint32_t dxgi : {70u, 71u, 72u}) {
        ASSERT_EQ(Decode(Dx10File({.dxgi = dxgi}, 4, 4, bc1)), DONE);
        EXPECT_EQ(At(0, 0), 0x00000000u);
        EXPECT_EQ(At(3, 0), 0x00000000u);
        EXPECT_EQ(At(0, 1), 0xFF00007Fu);
        EXPECT_EQ(At(1, 1), 0xFF000000u);
    }
    Bytes bc3(16, 0);
    bc3[0] = 0x44;  // alpha level 0 everywhere
    bc3[8] = 0x1F;  // colour0 blue
    for (std::uint32_t dxgi : {76u, 77u, 78u}) {
        ASSERT_EQ(Decode(Dx10File({.dxgi = dxgi}, 4, 4, bc3)), DONE);
        EXPECT_EQ(At(2, 2), 0x440000FFu);
    }
}

// --- The DX10 header, damaged and forged ---------------------------------------------

TEST_F(DdsTextureTest, Dx10HeaderPicksTheFirstSliceOrFace) {
    // Two array slices (R8): the first is 0x11, the second 0x22; a cube map
    // stores its faces the same way.
    Bytes data(32, 0x22);
    std::fill(data.begin(), data.begin() + 16, std::uint8_t{0x11});
    for (const Dx10& header : {Dx10{.dxgi = 61, .arraySize = 2}, Dx10{.dxgi = 61, .miscFlag = 0x4},
                               Dx10{.dxgi = 61, .dimension = 4}, Dx10{.dxgi = 61, .dimension = 2}}) {
        ASSERT_EQ(Decode(Dx10File(header, 4, 4, data)), DONE);
        EXPECT_EQ(At(3, 3), 0xFF111111u);
    }
}

TEST_F(DdsTextureTest, ForgedAndUnreadDx10HeadersAreRefused) {
    struct Case {
        const char* what;
        Dx10 header;
    };
    const Case cases[] = {
        {"unknown dimension", {.dxgi = 61, .dimension = 1}},
        {"dimension 5", {.dxgi = 61, .dimension = 5}},
        {"array of 0", {.dxgi = 61, .arraySize = 0}},
        {"DXGI 0", {.dxgi = 0}},
        {"an undecoded DXGI format", {.dxgi = 20}},
        {"a huge DXGI number", {.dxgi = 0xFFFFFFFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TakeReadWhy();
        ASSERT_NE(CreateSlot(SLOT_VIEW, 3, 3, 24), NO_IMAGE);
        EXPECT_EQ(Decode(Dx10File(c.header, 4, 4, Bytes(64, 0x33))), NOT_MINE);
        const ReadWhy why = TakeReadWhy();
        EXPECT_EQ(why.fault, ReadFault::Unsupported);
        EXPECT_EQ(why.detail, "DDS: DX10 header");
    }
    // The 20 bytes of the DX10 header cut short.
    Bytes cut = Dx10File({.dxgi = 61}, 4, 4, {});
    cut.resize(147);
    EXPECT_EQ(Decode(cut), NOT_MINE);
    // A FourCC the reader does not know, and flags without the FourCC bit.
    EXPECT_EQ(Decode(LegacyFile(FourCc("ATI3"), 4, 4, Bytes(16, 0))), NOT_MINE);
    Bytes noFlag = LegacyFile(FourCc("ATI1"), 4, 4, Bytes(8, 0));
    Set32(noFlag, 80, 0x40);
    EXPECT_EQ(Decode(noFlag), NOT_MINE);
}

TEST_F(DdsTextureTest, ForgedSizesAreRefusedBeforeMemoryIsSetAside) {
    for (const auto& [width, height] : {std::pair{0x7FFFFFFF, 0x7FFFFFFF}, std::pair{1 << 20, 1 << 20},
                                        std::pair{-4, 4}, std::pair{4, 0}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        for (std::uint32_t dxgi : {71u, 83u, 2u}) {
            const ReadResult result = Decode(Dx10File({.dxgi = dxgi}, width, height, Bytes(64, 0)));
            EXPECT_NE(result, DONE);
            EXPECT_FALSE(SlotExists(SLOT_VIEW) && SlotWidth(SLOT_VIEW) == width);
        }
    }
}

// Short data: the blocks and pixels the file holds, black for the rest.
TEST_F(DdsTextureTest, EveryCutOfATextureDecodesWhatIsThere) {
    const Bytes blocks = RandomBytes(4 * 16, 7);
    const Bytes whole = Dx10File({.dxgi = 83}, 8, 8, blocks);
    ASSERT_EQ(Decode(whole), DONE);
    std::vector<std::uint32_t> full;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) full.push_back(At(x, y));
    for (std::size_t size = 148; size <= whole.size(); ++size) {
        SCOPED_TRACE(size);
        const Bytes cut(whole.begin(), whole.begin() + std::ptrdiff_t(size));
        ASSERT_EQ(Decode(cut), DONE);
        const std::size_t wholeBlocks = (size - 148) / 16;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const std::size_t block = std::size_t(y / 4 * 2 + x / 4);
                EXPECT_EQ(At(x, y), block < wholeBlocks ? full[std::size_t(y * 8 + x)] : 0xFF000000u);
            }
    }
    // Rows: whole pixels only.
    const Bytes rows = Dx10File({.dxgi = 28}, 2, 2, RandomBytes(16, 9));
    const Bytes cut(rows.begin(), rows.end() - 3);
    ASSERT_EQ(Decode(cut), DONE);
    EXPECT_NE(At(0, 1), 0xFF000000u);
    EXPECT_EQ(At(1, 1), 0xFF000000u);
}

// Big textures are split into bands of rows across threads: every count of
// threads gives the one-thread picture, for whole files and for files cut
// anywhere (inside a band, between bands, before the first block).
TEST_F(DdsTextureTest, ByteShuffleKernelsGiveThePortablePixels) {
    constexpr std::int32_t W = 130, H = 66;  // partial blocks on both sides
    const std::size_t blocks = std::size_t((W + 3) / 4) * ((H + 3) / 4);
    // Random colour blocks: about half have colour0 not above colour1, the
    // three-colour kind of the 1-bit alpha kernels.
    Bytes withMarker = RandomBytes(blocks * 8, 21);
    Set32(withMarker, 8 * 5, 0x00010000);
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"DXT1", LegacyFile(FourCc("DXT1"), W, H, RandomBytes(blocks * 8, 20))},
        {"DXT1 with 1-bit alpha", LegacyFile(FourCc("DXT1"), W, H, withMarker)},
        {"DXT5", LegacyFile(FourCc("DXT5"), W, H, RandomBytes(blocks * 16, 22))},
        {"BC1", Dx10File({.dxgi = 71}, W, H, RandomBytes(blocks * 8, 23))},
        {"BC3", Dx10File({.dxgi = 77}, W, H, RandomBytes(blocks * 16, 24))},
        {"DXT4", LegacyFile(FourCc("DXT4"), W, H, RandomBytes(blocks * 16, 25))},
    };
    const auto pixels = [](const Bytes& file, bool shuffles) {
        const bool before = AllowDdsByteShuffles(shuffles);
        Picture picture;
        DdsInfo info;
        if (ClassifyDdsHeader(file, info) == DDS_UNKNOWN) ClassifyDdsTexture(file, info);
        const ReadResult result = RenderDdsInThreads(file, info, picture, 1);
        AllowDdsByteShuffles(before);
        std::vector<std::uint8_t> out;
        if (result != DONE) return out;
        for (std::int64_t y = 0; y < picture.image.height; ++y)
            out.insert(out.end(), picture.image.Row(y), picture.image.Row(y) + picture.image.width * 4);
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> portable = pixels(c.file, false);
        ASSERT_EQ(portable.size(), std::size_t(W) * H * 4);
        EXPECT_TRUE(portable == pixels(c.file, true));
    }
}

TEST_F(DdsTextureTest, ThreadedDecodeGivesTheOneThreadPicture) {
    constexpr std::int32_t W = 1030, H = 1022;  // partial blocks on both sides
    const std::size_t blocks = std::size_t((W + 3) / 4) * ((H + 3) / 4);
    const std::size_t pixels = std::size_t(W) * H;
    struct Case {
        const char* name;
        Bytes file;
    };
    Bytes legacyBgra = LegacyFile(0, W, H, RandomBytes(pixels * 4, 5));
    Set32(legacyBgra, 80, 0x41);
    Set32(legacyBgra, 88, 32);
    const Case cases[] = {
        {"DXT1", LegacyFile(FourCc("DXT1"), W, H, RandomBytes(blocks * 8, 1))},
        {"DXT5", LegacyFile(FourCc("DXT5"), W, H, RandomBytes(blocks * 16, 2))},
        {"BC4", Dx10File({.dxgi = 80}, W, H, RandomBytes(blocks * 8, 3))},
        {"BC5", Dx10File({.dxgi = 83}, W, H, RandomBytes(blocks * 16, 4))},
        {"BC6H", Dx10File({.dxgi = 96}, W, H, RandomModeBlocks(blocks, 6, true))},
        {"BC7", Dx10File({.dxgi = 98}, W, H, RandomModeBlocks(blocks, 7, false))},
        {"A8R8G8B8", legacyBgra},
        {"B5G6R5", Dx10File({.dxgi = 85}, W, H, RandomBytes(pixels * 2, 8))},
        {"R16G16B16A16_FLOAT", Dx10File({.dxgi = 10}, W, H, RandomBytes(pixels * 8, 9))},
    };
    const auto render = [](const Bytes& file, int threads, Picture& picture) {
        DdsInfo info;
        if (ClassifyDdsHeader(file, info) == DDS_UNKNOWN) {
            ASSERT_NE(ClassifyDdsTexture(file, info), DDS_UNKNOWN);
        }
        ASSERT_EQ(RenderDdsInThreads(file, info, picture, threads), DONE);
    };
    const auto same = [](const Picture& a, const Picture& b) {
        if (a.image.depth != b.image.depth || a.image.width != b.image.width || a.image.height != b.image.height)
            return false;
        const std::size_t rowBytes = std::size_t(a.image.width) * std::size_t(a.image.depth / 8);
        for (std::int64_t y = 0; y < a.image.height; ++y)
            if (std::memcmp(a.image.Row(y), b.image.Row(y), rowBytes) != 0) return false;
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t header = LoadLe32(&c.file[84]) == FOURCC_DX10 ? 148 : 128;
        const std::size_t data = c.file.size() - header;
        for (const std::size_t kept : {data, data - 1, data * 2 / 3 + 5, data / 2, data / 3 - 7, std::size_t{3},
                                       std::size_t{0}}) {
            SCOPED_TRACE(kept);
            const Bytes file(c.file.begin(), c.file.begin() + std::ptrdiff_t(header + kept));
            Picture one;
            render(file, 1, one);
            for (const int threads : {2, 3, 16}) {
                Picture many;
                render(file, threads, many);
                EXPECT_TRUE(same(one, many)) << threads << " threads";
            }
        }
    }
}

}  // namespace
}  // namespace glimra::test
