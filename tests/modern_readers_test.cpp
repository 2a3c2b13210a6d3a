// WebP, AVIF, HEIF and JPEG XL: the small files of the standard fuzz corpus
// (made with cwebp, img2webp, avifenc, heif-enc and cjxl from one 16 x 16
// picture of four 8 x 8 squares), decoded by content whatever the name, and
// hostile copies of them (cut short, forged sizes) that must give no picture.
#include <jxl/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/file_list.h"
#include "core/text.h"
#include "core/load_dispatch.h"
#include "core/view_state.h"
#include "formats/heif_boxes.h"
#include "formats/standard_readers.h"
#include "tests/support/test_support.h"

namespace glimra::test {
namespace {

using ModernReadersTest = StoreTest;

Bytes Seed(const std::string& name) {
    return ReadFileBytes(std::string(GLIMRA_SOURCE_DIR) + "/fuzz/corpus/standard/" + name);
}

// The squares, 0xAARRGGBB: red, green / blue, white; the alpha files make
// the green square half transparent and the white one a quarter opaque.
std::uint32_t Expected(int x, int y, bool alpha) {
    // One table: g++ 12's sanitizer build picks the wrong element from a
    // conditional between two arrays.
    static constexpr std::uint32_t kSquares[2][2][2] = {{{0xFFFF0000, 0xFF00FF00}, {0xFF0000FF, 0xFFFFFFFF}},
                                                        {{0xFFFF0000, 0x8000FF00}, {0xFF0000FF, 0x40FFFFFF}}};
    return kSquares[alpha ? 1 : 0][y / 8][x / 8];
}

std::uint32_t ArgbAt(const Image& image, int x, int y) {
    const std::uint8_t* p = image.Row(y) + x * (image.depth / 8);
    const std::uint32_t a = image.depth == 32 ? p[3] : 255;
    return a << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

bool Near(std::uint32_t got, std::uint32_t want, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int g = got >> shift & 255, w = want >> shift & 255;
        if (std::abs(g - w) > tolerance) return false;
    }
    return true;
}

const struct Case {
    const char* file;
    bool alpha;
    int tolerance;  // per channel; lossy files are checked away from the square edges
} kCases[] = {
    {"quad_lossless.webp", false, 0}, {"quad_lossy.webp", false, 24}, {"quad_alpha.webp", true, 0},
    {"quad_alpha_lossy.webp", true, 24}, {"anim.webp", false, 0},     {"quad.avif", false, 24},
    {"quad_alpha.avif", true, 24},      {"quad.heic", false, 24},      {"quad_alpha.heic", true, 24},
    {"quad_10bit.avif", false, 24},     {"quad_12bit.avif", false, 24},
    {"quad_lossless.jxl", false, 0},    {"quad_lossy.jxl", false, 56}, {"quad_alpha.jxl", true, 0},
    {"anim.jxl", true, 0},  // from a GIF, whose transparency index gives it alpha; all opaque
};

TEST_F(ModernReadersTest, EachFormatDecodesItsPixelsWithAlphaOnlyWhereThereIsSome) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.file);
        const Bytes bytes = Seed(c.file);
        ASSERT_FALSE(bytes.empty());
        Picture picture;
        ASSERT_EQ(ReadStandardPicture({bytes.data(), bytes.size()}, picture), ReadResult::Done);
        const Image& image = picture.image;
        ASSERT_EQ(image.width, 16);
        ASSERT_EQ(image.height, 16);
        EXPECT_EQ(image.depth, c.alpha ? 32 : 24);
        // Animations: the first frame is the squares, the second is black.
        const bool anim = std::string(c.file).rfind("anim", 0) == 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const bool edge = x % 8 < 2 || x % 8 > 5 || y % 8 < 2 || y % 8 > 5;
                if (c.tolerance && edge) continue;
                const std::uint32_t want = Expected(x, y, c.alpha && !anim);
                ASSERT_TRUE(Near(ArgbAt(image, x, y), want, c.tolerance))
                    << std::hex << ArgbAt(image, x, y) << " for " << want << " at " << std::dec << x << "," << y;
            }
    }
}

// AVIF's coded colours in every coding avifenc writes (4:4:4, 4:2:2, 4:2:0,
// grey; 8 to 12 bits; full and limited range; the BT.601, BT.709, BT.2020,
// chromaticity-derived, identity and YCgCo matrices), on an odd-sized
// picture so that the chroma edges are met. Deeper samples take libavif's
// floating-point conversion in avifdec, an independent reference; 8-bit
// grey is checked against the source, as avifdec's road for it leaves
// limited range unexpanded.
TEST_F(ModernReadersTest, AvifColoursInEveryCodingMatchAReference) {
    for (const char* tool : {"avifenc", "avifdec", "convert"})
        if (std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0)
            GTEST_SKIP() << tool << " missing (scripts/install-deps.sh test)";
    TempDir dir;
    const std::string source = (dir.path() / "source.png").string();
    ASSERT_EQ(std::system(("convert -size 37x23 -seed 3 plasma:fractal '" + source + "'").c_str()), 0);
    const struct {
        const char* options;  // avifenc's: chroma, depth, range, primaries/transfer/matrix
        bool againstSource;
        int tolerance;
    } cases[] = {
        {"-y 444 -d 10 -r full --cicp 1/13/6", false, 1},    {"-y 444 -d 10 -r limited --cicp 1/13/1", false, 1},
        {"-y 422 -d 10 -r limited --cicp 1/13/9", false, 1}, {"-y 420 -d 10 -r full --cicp 1/13/12", false, 1},
        {"-y 420 -d 10 -r limited --cicp 1/13/6", false, 1}, {"-y 420 -d 10 -r full --cicp 1/13/8", false, 1},
        {"-y 444 -d 10 -r limited --cicp 1/13/0", false, 1}, {"-y 420 -d 12 -r limited --cicp 1/13/1", false, 1},
        {"-y 400 -d 12 -r limited --cicp 1/13/6", false, 1}, {"-y 400 -d 8 -r limited --cicp 1/13/6", true, 3},
    };
    auto readPng = [](const std::string& path) {
        const Bytes bytes = ReadFileBytes(path);
        Picture picture;
        EXPECT_EQ(ReadPngPicture({bytes.data(), bytes.size()}, picture), ReadResult::Done) << path;
        return picture;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string coded = (dir.path() / "coded.avif").string(), reference = (dir.path() / "ref.png").string();
        ASSERT_EQ(std::system(("avifenc -s 10 --min 0 --max 2 " + std::string(c.options) + " '" + source + "' '" +
                               coded + "' >/dev/null 2>&1").c_str()), 0);
        ASSERT_EQ(std::system(("avifdec --depth 8 '" + coded + "' '" + reference + "' >/dev/null 2>&1").c_str()), 0);
        const Bytes bytes = ReadFileBytes(coded);
        Picture ours;
        ASSERT_EQ(ReadAvifPicture({bytes.data(), bytes.size()}, ours), ReadResult::Done);
        const Picture want = readPng(c.againstSource ? source : reference);
        ASSERT_EQ(ours.image.width, 37);
        ASSERT_EQ(ours.image.height, 23);
        ASSERT_EQ(want.image.width, 37);
        const bool grey = std::strstr(c.options, "-y 400") != nullptr;
        int worst = 0;
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x) {
                const std::uint32_t a = ArgbAt(ours.image, x, y), b = ArgbAt(want.image, x, y);
                for (int shift = 0; shift < 24; shift += 8) {
                    int expected = b >> shift & 255;
                    if (grey && c.againstSource) {  // the source's BT.601 luma
                        expected = static_cast<int>(0.299 * (b >> 16 & 255) + 0.587 * (b >> 8 & 255) +
                                                    0.114 * (b & 255) + 0.5);
                    }
                    worst = std::max(worst, std::abs(static_cast<int>(a >> shift & 255) - expected));
                }
            }
        EXPECT_LE(worst, c.tolerance);
    }
}

// AVIF's own crop (clap), quarter turns anticlockwise (irot) and mirror
// (imir: 0 exchanges top and bottom, 1 left and right), in that order, on
// lossless files (avifenc -l) of a 24 x 16 picture of six 8 x 8 squares.
TEST_F(ModernReadersTest, AvifCropTurnAndMirrorPlaceEveryPixel) {
    // 0xAARRGGBB: red, green, blue / white, black, yellow.
    static constexpr std::uint32_t kSix[2][3] = {{0xFFFF0000, 0xFF00FF00, 0xFF0000FF},
                                                 {0xFFFFFFFF, 0xFF000000, 0xFFFFFF00}};
    const struct {
        const char* file;
        int cropX, cropWidth;  // the crop keeps every row
        int quarterTurns, mirror;  // mirror -1: none
    } cases[] = {{"turn_r1.avif", 0, 24, 1, -1},
                 {"turn_r3_m0.avif", 0, 24, 3, 0},
                 {"turn_m1.avif", 0, 24, 0, 1},
                 {"turn_crop_r2.avif", 8, 16, 2, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes bytes = Seed(c.file);
        Picture picture;
        ASSERT_EQ(ReadStandardPicture({bytes.data(), bytes.size()}, picture), ReadResult::Done);
        // Each source pixel is carried, one quarter turn at a time, to where
        // the picture must show it.
        int width = c.cropWidth, height = 16;
        if (c.quarterTurns % 2) std::swap(width, height);
        ASSERT_EQ(picture.image.width, width);
        ASSERT_EQ(picture.image.height, height);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < c.cropWidth; ++x) {
                int px = x, py = y, w = c.cropWidth, h = 16;
                for (int turn = 0; turn < c.quarterTurns; ++turn) {
                    const int turned = px;
                    px = py, py = w - 1 - turned;
                    std::swap(w, h);
                }
                if (c.mirror == 0) py = h - 1 - py;
                if (c.mirror == 1) px = w - 1 - px;
                const std::uint32_t want = kSix[y / 8][(c.cropX + x) / 8];
                ASSERT_EQ(ArgbAt(picture.image, px, py), want) << "source " << x << "," << y;
            }
    }
}

// The clean aperture's rectangle as libheif works it out (the left edge
// rounded down, the others to the nearest), clamped to the picture.
TEST(HeifClap, RectangleIsWorkedOutAsLibheifDoes) {
    const struct {
        std::int64_t clap[8];  // width, height, horizontal and vertical offset: numerator, denominator
        std::int64_t width, height;
        bool kept;
        CropRect want;
    } cases[] = {
        {{16, 1, 16, 1, 0, 1, 0, 1}, 24, 16, true, {4, 0, 16, 16}},     // centred
        {{16, 1, 8, 1, -4, 1, 2, 1}, 24, 16, true, {0, 6, 16, 8}},      // moved left and down
        {{2, 1, 2, 1, 0, 1, 0, 1}, 5, 5, true, {1, 2, 2, 2}},           // halves: down across, nearest along
        {{30, 1, 20, 1, 0, 1, 0, 1}, 24, 16, true, {0, 0, 24, 16}},     // wider than the picture
        {{33, 2, 16, 1, 1, 2, 0, 1}, 24, 16, true, {4, 0, 17, 16}},     // fractions
        {{16, 1, 16, 1, 0, 0, 0, 1}, 24, 16, false, {}},                // no denominator
        {{16, 1, 16, 1, 100, 1, 0, 1}, 24, 16, false, {}},              // beside the picture
        {{0x7fffffff, 1, 16, 1, 0, 1, 0, 1}, 24, 16, true, {0, 0, 24, 16}},            // huge numbers
        {{0x7fffffff, 1, 16, 1, -0x7fffffff, 1, 0, 1}, 24, 16, false, {}},              // far to the left
    };
    for (const auto& c : cases) {
        HeifTransform crop{};
        crop.kind = HeifTransform::Kind::Crop;
        std::copy(std::begin(c.clap), std::end(c.clap), crop.clap);
        CropRect rect{};
        ASSERT_EQ(ClapRect(crop, c.width, c.height, rect), c.kept) << c.clap[0] << "/" << c.clap[1];
        if (!c.kept) continue;
        EXPECT_EQ(rect.left, c.want.left) << c.clap[0];
        EXPECT_EQ(rect.top, c.want.top) << c.clap[0];
        EXPECT_EQ(rect.width, c.want.width) << c.clap[0];
        EXPECT_EQ(rect.height, c.want.height) << c.clap[0];
    }
}

// The viewer's road: the extension picks the standard group, the content the
// reader, so a WebP named .jpg and a HEIC named .png open like the others.
TEST_F(ModernReadersTest, FolderOfNewFormatsIsSteppedThroughWithoutSkipping) {
    TempDir dir;
    const char* names[][2] = {{"a.webp", "quad_lossy.webp"}, {"b.avif", "quad.avif"}, {"c.heic", "quad.heic"},
                              {"d.heif", "quad_alpha.heic"}, {"e.jxl", "quad_lossy.jxl"},
                              {"f.jpg", "quad_lossless.webp"}, {"g.png", "quad.heic"}, {"notes.txt", "anim.jxl"}};
    for (const auto& name : names) dir.Write(name[0], Seed(name[1]));
    ScanFolder((dir.path() / "a.webp").string());
    ASSERT_EQ(View().fileCount, 7);
    for (int step = 0; step < 7; ++step) {
        const std::string name = FileNameOf(Files().Current()->key);
        SCOPED_TRACE(name);
        ASSERT_TRUE(SlotExists(SLOT_VIEW));
        EXPECT_EQ(SlotWidth(SLOT_VIEW), 16);
        EXPECT_TRUE(Near(PixelArgb(SLOT_VIEW, 3, 11), 0xFF0000FF, 24)) << std::hex << PixelArgb(SLOT_VIEW, 3, 11);
        StepNext();
    }
    EXPECT_TRUE(platform.messages.empty());
    for (const char* extension : {"webp", "avif", "heic", "heif", "jxl"}) {
        EXPECT_EQ(GroupOfExtension(extension), LoadGroup::Standard) << extension;
        EXPECT_TRUE(IsListedExtension(extension)) << extension;
    }
}

// Bits written least significant first, as JPEG XL's headers are.
struct BitWriter {
    Bytes bytes;
    std::size_t count = 0;
    void Put(std::uint64_t value, int bits) {
        for (int i = 0; i < bits; ++i, ++count) {
            if (count % 8 == 0) bytes.push_back(0);
            bytes.back() |= static_cast<std::uint8_t>((value >> i & 1) << (count % 8));
        }
    }
};

// The 16 x 16 codestream with its small size header (1 + 5 + 3 bits) replaced
// by one that declares width x height. The rest moves by a number of bits
// that is no whole byte, so the frames behind no longer line up: the file is
// good only as far as its headers, which is all a size check may read.
Bytes JxlWithSize(const Bytes& small, std::uint32_t width, std::uint32_t height) {
    BitWriter out;
    out.Put(0xFF, 8), out.Put(0x0A, 8);
    out.Put(0, 1);                          // not small
    out.Put(3, 2), out.Put(height - 1, 30);  // ysize, 30-bit form
    out.Put(0, 3);                          // no ratio: xsize follows
    out.Put(3, 2), out.Put(width - 1, 30);
    for (std::size_t bit = 16 + 9; bit < small.size() * 8; ++bit) out.Put(small[bit / 8] >> (bit % 8) & 1, 1);
    return out.bytes;
}

// The first frame of an animation is what libwebp's own animation decoder
// shows first, byte for byte: anim.webp (a whole-canvas frame, opaque) and
// anim_offset.webp (made with cwebp and webpmux: a 12 x 9 lossless frame,
// half-transparent red with an opaque blue corner, at 6,8 on a 40 x 30
// canvas whose background colour is white, then a green frame).
TEST_F(ModernReadersTest, FirstFrameOfAnAnimationIsLibwebpsFirstCanvas) {
    for (const char* file : {"anim.webp", "anim_offset.webp"}) {
        SCOPED_TRACE(file);
        const Bytes bytes = Seed(file);
        Picture picture;
        ASSERT_EQ(ReadWebpPicture(ByteSpan(bytes.data(), bytes.size()), picture), ReadResult::Done);

        const WebPData data{bytes.data(), bytes.size()};
        WebPAnimDecoderOptions options;
        ASSERT_TRUE(WebPAnimDecoderOptionsInit(&options));
        options.color_mode = MODE_BGRA;
        WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
        ASSERT_NE(decoder, nullptr);
        WebPAnimInfo info;
        std::uint8_t* canvas = nullptr;
        int timestamp = 0;
        ASSERT_TRUE(WebPAnimDecoderGetInfo(decoder, &info));
        ASSERT_TRUE(WebPAnimDecoderGetNext(decoder, &canvas, &timestamp));
        const Image& image = picture.image;
        ASSERT_EQ(image.width, info.canvas_width);
        ASSERT_EQ(image.height, info.canvas_height);
        int differing = 0, translucent = 0;
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const std::uint8_t* p = canvas + (static_cast<std::size_t>(y) * info.canvas_width + x) * 4;
                std::uint32_t want = std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | p[1] << 8 | p[0];
                if (image.depth == 24) want |= 0xFF000000;
                differing += ArgbAt(image, x, y) != want;
                translucent += p[3] > 0 && p[3] < 255;
            }
        }
        WebPAnimDecoderDelete(decoder);
        EXPECT_EQ(differing, 0);
        if (std::string(file) == "anim_offset.webp") {
            EXPECT_EQ(image.depth, 32);
            EXPECT_EQ(translucent, 12 * 9 - 6 * 5);  // the red part of the frame
            EXPECT_EQ(ArgbAt(image, 0, 0), 0u) << "the canvas outside the frame is transparent";
            EXPECT_EQ(ArgbAt(image, 6, 8), 0xFF0000FFu) << "the frame's opaque blue corner at its offset";
        }
    }
}

// Every forged size lies beyond the store's cap; each file must be refused
// from its header, before a picture of that size is asked for (the sanitizer
// build would report an allocation of many gigabytes).
TEST_F(ModernReadersTest, ForgedSizesAreRefusedFromTheHeader) {
    std::vector<std::pair<std::string, Bytes>> forged;

    // WebP: the extended header's canvas, 24 bits per side less one.
    for (const char* file : {"anim.webp", "quad_alpha_lossy.webp"}) {
        Bytes bytes = Seed(file);
        ASSERT_EQ(std::memcmp(bytes.data() + 12, "VP8X", 4), 0) << file;
        std::fill(bytes.begin() + 24, bytes.begin() + 30, 0xFF);
        forged.emplace_back(file, bytes);
    }
    // HEIF and AVIF: every image spatial extent (ispe) property.
    for (const char* file : {"quad.heic", "quad_alpha.avif"}) {
        for (std::uint32_t side : {20000u, 0x7FFFFFFFu}) {
            Bytes bytes = Seed(file);
            int found = 0;
            for (std::size_t at = 0; at + 16 <= bytes.size(); ++at) {
                if (std::memcmp(bytes.data() + at, "ispe", 4) != 0) continue;
                for (int i = 0; i < 8; ++i) bytes[at + 8 + i] = static_cast<std::uint8_t>(side >> (24 - 8 * (i % 4)));
                ++found;
            }
            ASSERT_GT(found, 0) << file;
            forged.emplace_back(std::string(file) + " " + std::to_string(side), bytes);
        }
    }
    // JPEG XL: the size header. libjxl itself must read the forged size, or
    // the rewrite would be what the reader refuses.
    const Bytes jxl = Seed("quad_lossless.jxl");
    for (const auto& [width, height] : {std::pair{30000u, 30000u}, std::pair{1u << 30, 1u}}) {
        const Bytes bytes = JxlWithSize(jxl, width, height);
        JxlDecoder* decoder = JxlDecoderCreate(nullptr);
        JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO);
        JxlDecoderSetInput(decoder, bytes.data(), bytes.size());
        JxlDecoderCloseInput(decoder);
        JxlBasicInfo info{};
        EXPECT_EQ(JxlDecoderProcessInput(decoder), JXL_DEC_BASIC_INFO);
        EXPECT_EQ(JxlDecoderGetBasicInfo(decoder, &info), JXL_DEC_SUCCESS);
        JxlDecoderDestroy(decoder);
        EXPECT_EQ(info.xsize, width);
        EXPECT_EQ(info.ysize, height);
        forged.emplace_back("jxl " + std::to_string(width) + "x" + std::to_string(height), bytes);
    }

    for (const auto& [name, bytes] : forged) {
        SCOPED_TRACE(name);
        Picture picture;
        EXPECT_EQ(ReadStandardPicture({bytes.data(), bytes.size()}, picture), ReadResult::Failed);
        EXPECT_TRUE(picture.Empty());
    }
}

// Sizes within the store's limits (16000 x 16000) that a few hundred bytes
// claim, one file per library road (fuzz seeds): each is refused before the
// library or the reader sets memory aside for it (with room for the memory:
// a tight cap would only make the allocations fail), and nothing gives way
// when memory is short (a tight cap).
TEST_F(ModernReadersTest, ForgedSizesWithinTheLimitsCostNoMemory) {
    struct Case {
        std::string name;
        Bytes bytes;
    };
    std::vector<Case> cases;
    for (const char* name : {"forged_progressive_16000.jpg", "forged_progressive_20000.jpg",
                             "forged_sequential_16000.jpg", "forged_strip_16000.tiff", "forged_tile_16000.tiff",
                             "forged_lzw_16000.tiff", "forged_direct_16000.png", "forged_libpng_16000.png",
                             "forged_interlaced_16000.png",
                             "forged_lossy_16000.webp", "forged_lossless_16000.webp", "forged_16000.j2k",
                             "forged_16000.heic", "forged_16000.avif"}) {
        cases.push_back({name, Seed(name)});
        ASSERT_FALSE(cases.back().bytes.empty()) << name;
    }
    cases.push_back({"jxl 16000 x 16000", JxlWithSize(Seed("quad_lossless.jxl"), 16000, 16000)});
    for (const std::uint64_t cap : {std::uint64_t{256} << 20, std::uint64_t{8} << 30}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + ", address space " + std::to_string(cap >> 20) + " MiB");
            const ChildRun run = RunInChild(
                [](const void* context) {
                    const Bytes& bytes = static_cast<const Case*>(context)->bytes;
                    Picture picture;
                    const ReadResult result = ReadStandardPicture({bytes.data(), bytes.size()}, picture);
                    return result == ReadResult::Failed && picture.Empty() ? 0 : 1;
                },
                &c, cap);
            EXPECT_EQ(run.status, 0);
            EXPECT_LT(run.growthKib, 64 * 1024);
        }
    }
}

// A cut still picture gives nothing. Of a cut animation only its first
// frame is wanted: the reader may refuse the file or show that frame whole,
// never part of it.
TEST_F(ModernReadersTest, CutFilesGiveNoPartOfAPicture) {
    for (const Case& c : kCases) {
        const Bytes bytes = Seed(c.file);
        const bool anim = std::string(c.file).rfind("anim", 0) == 0;
        for (std::size_t keep : {std::size_t{12}, bytes.size() / 3, bytes.size() / 2, bytes.size() * 3 / 4,
                                 bytes.size() - 8}) {
            SCOPED_TRACE(std::string(c.file) + " cut to " + std::to_string(keep));
            Picture picture;
            const ReadResult result = ReadStandardPicture({bytes.data(), keep}, picture);
            if (anim && result == ReadResult::Done) {
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x) ASSERT_EQ(ArgbAt(picture.image, x, y), Expected(x, y, false));
                continue;
            }
            EXPECT_EQ(result, ReadResult::Failed);
            EXPECT_TRUE(picture.Empty());
        }
    }
    // A cut file through the viewer's road: the standard group's message box.
    TempDir dir;
    const Bytes heic = Seed("quad.heic");
    LoadPathAsDispatch(dir.Write("cut.heic", Bytes(heic.begin(), heic.begin() + heic.size() / 2)));
    EXPECT_FALSE(SlotExists(SLOT_VIEW));
}

}  // namespace
}  // namespace glimra::test
