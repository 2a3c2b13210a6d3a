// Pictures carrying a colour profile come out in sRGB (or in the display's
// profile when one is set): a profile that swaps red and green embedded in
// each format turns red green; Adobe RGB is compared with Little CMS's own
// tools (jpgicc, tificc); untagged and sRGB-tagged pictures are left bit for
// bit; damaged profiles leave the picture as decoded. The profiles are
// Debian's colord-data ones.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <string>
#include <tuple>
#include <vector>

#include "core/colour_profile.h"
#include "formats/standard_readers.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_support.h"

namespace glimra::test {
namespace {

const std::string kProfiles = "/usr/share/color/icc/colord/";

Bytes Profile(const char* name) { return ReadFileBytes(kProfiles + name); }

#define REQUIRE_PROFILES()                                                                   \
    do {                                                                                     \
        if (Profile("SwappedRedAndGreen.icc").empty())                                       \
            GTEST_SKIP() << "colord-data's profiles missing (scripts/install-deps.sh test)"; \
    } while (0)

struct Rgb {
    int r, g, b;
};

// Top row first, red, green, blue (and alpha when alpha is set).
struct Pixels {
    int width = 0, height = 0;
    bool alpha = false;
    std::vector<std::uint8_t> data;
};

// 16 x 16 blocks of flat colour (whole JPEG blocks, so JPEG keeps them),
// four across, two down.
Pixels Blocks(const std::vector<Rgb>& colours, bool alpha = false) {
    Pixels p{64, 32, alpha, {}};
    const int channels = alpha ? 4 : 3;
    p.data.resize(std::size_t{64} * 32 * channels);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const Rgb& c = colours[(y / 16 * 4 + x / 16) % colours.size()];
            std::uint8_t* out = &p.data[(std::size_t{64} * y + x) * channels];
            out[0] = static_cast<std::uint8_t>(c.r), out[1] = static_cast<std::uint8_t>(c.g),
            out[2] = static_cast<std::uint8_t>(c.b);
            if (alpha) out[3] = static_cast<std::uint8_t>(x * 4);
        }
    return p;
}

const std::vector<Rgb> kEight = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255},   {255, 255, 255},
                                 {0, 0, 0},   {200, 60, 30}, {30, 120, 220}, {128, 128, 128}};

Rgb At(const Picture& picture, int x, int y) {
    const std::uint8_t* p = picture.image.Row(y) + x * (picture.image.depth / 8);
    return {p[2], p[1], p[0]};
}

// --- Encoders with an embedded profile -------------------------------------------

Bytes Png(const Pixels& p, const Bytes& icc, bool grey = false) {
    const int type = grey ? PNG_COLOR_TYPE_GRAY : p.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    const std::size_t channels = grey ? 1 : p.alpha ? 4 : 3, inChannels = p.alpha ? 4 : 3;
    Bytes pixels(static_cast<std::size_t>(p.width) * p.height * channels);
    for (std::size_t i = 0; i < static_cast<std::size_t>(p.width) * p.height; ++i)
        for (std::size_t c = 0; c < channels; ++c) pixels[i * channels + c] = p.data[i * inChannels + c];
    return EncodePng(p.width, p.height, type, 8, pixels, false, {}, {}, icc);
}

// The profile in APP2 segments of at most chunk bytes each, written in
// reverse order when reversed (the segments are numbered).
Bytes Jpeg(const Pixels& p, const Bytes& icc, std::size_t chunk = 65519, bool reversed = false) {
    std::vector<JpegMarker> segments;
    const std::size_t count = (icc.size() + chunk - 1) / chunk;
    for (std::size_t n = 0; n < count; ++n) {
        const std::size_t i = reversed ? count - 1 - n : n;
        const std::size_t length = std::min(chunk, icc.size() - i * chunk);
        Bytes segment = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, std::uint8_t(i + 1), std::uint8_t(count)};
        segment.insert(segment.end(), icc.begin() + i * chunk, icc.begin() + i * chunk + length);
        segments.push_back({JPEG_APP0 + 2, std::move(segment)});
    }
    const std::size_t rowBytes = static_cast<std::size_t>(p.width) * 3;
    return EncodeJpegRows(
        p.width, p.height, 3, 100,
        [&](int y, std::uint8_t* row) { std::memcpy(row, p.data.data() + y * rowBytes, rowBytes); }, segments);
}

Bytes Tiff(const Pixels& p, const Bytes& icc) {
    char name[] = "/tmp/glimra-colour-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return {};
    TIFF* tiff = TIFFFdOpen(fd, name, "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, p.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, p.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 8);
    if (!icc.empty()) TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<std::uint32_t>(icc.size()), icc.data());
    for (int y = 0; y < p.height; ++y)
        TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(p.data.data() + y * p.width * 3), y, 0);
    TIFFClose(tiff);
    Bytes out = ReadFileBytes(name);
    std::remove(name);
    return out;
}

void PutLe32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void PutChunk(Bytes& out, const char* fourcc, const std::uint8_t* data, std::size_t size) {
    out.insert(out.end(), fourcc, fourcc + 4);
    PutLe32(out, static_cast<std::uint32_t>(size));
    out.insert(out.end(), data, data + size);
    if (size & 1) out.push_back(0);
}

// Lossless WebP in the extended layout: VP8X (ICC flag), ICCP, VP8L.
Bytes Webp(const Pixels& p, const Bytes& icc) {
    std::uint8_t* encoded = nullptr;
    const std::size_t size = WebPEncodeLosslessRGB(p.data.data(), p.width, p.height, p.width * 3, &encoded);
    if (size < 20) return {};
    const Bytes simple(encoded, encoded + size);
    WebPFree(encoded);
    Bytes body = {'W', 'E', 'B', 'P'};
    std::uint8_t vp8x[10] = {0x20, 0, 0, 0};
    const std::uint32_t w = p.width - 1, h = p.height - 1;
    for (int i = 0; i < 3; ++i) vp8x[4 + i] = std::uint8_t(w >> (8 * i)), vp8x[7 + i] = std::uint8_t(h >> (8 * i));
    PutChunk(body, "VP8X", vp8x, sizeof vp8x);
    PutChunk(body, "ICCP", icc.data(), icc.size());
    body.insert(body.end(), simple.begin() + 12, simple.end());  // the VP8L chunk as libwebp wrote it
    Bytes out = {'R', 'I', 'F', 'F'};
    PutLe32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Picture Read(ReadResult (*reader)(ByteSpan, Picture&), const Bytes& bytes) {
    Picture picture;
    EXPECT_EQ(reader({bytes.data(), bytes.size()}, picture), ReadResult::Done);
    return picture;
}

void ExpectNear(Rgb got, Rgb want, int tolerance, const std::string& what) {
    EXPECT_NEAR(got.r, want.r, tolerance) << what;
    EXPECT_NEAR(got.g, want.g, tolerance) << what;
    EXPECT_NEAR(got.b, want.b, tolerance) << what;
}

bool SamePixels(const Picture& a, const Picture& b) {
    return a.image.bytes == b.image.bytes && a.image.depth == b.image.depth &&
           std::memcmp(a.image.pixels, b.image.pixels, a.image.bytes) == 0;
}

class ColourTest : public ::testing::Test {
protected:
    void TearDown() override { SetTargetColourProfile({}); }
};

// --- The profile that swaps red and green, in every format -------------------------

struct Format {
    const char* name;
    Bytes (*encode)(const Pixels&, const Bytes&);
    ReadResult (*read)(ByteSpan, Picture&);
    int tolerance;  // JPEG's own loss on flat blocks
};

const Format kFormats[] = {
    {"PNG", [](const Pixels& p, const Bytes& icc) { return Png(p, icc); }, ReadPngPicture, 2},
    {"JPEG", [](const Pixels& p, const Bytes& icc) { return Jpeg(p, icc); }, ReadJpegPicture, 3},
    {"TIFF", Tiff, ReadTiffPicture, 2},
    {"WebP", Webp, ReadWebpPicture, 2},
};

TEST_F(ColourTest, SwappedRedAndGreenProfileTurnsRedGreenInEveryFormat) {
    REQUIRE_PROFILES();
    const Bytes swap = Profile("SwappedRedAndGreen.icc");
    const Pixels pixels = Blocks(kEight);
    for (const Format& f : kFormats) {
        const Picture plain = Read(f.read, f.encode(pixels, {}));
        const Picture tagged = Read(f.read, f.encode(pixels, swap));
        ASSERT_FALSE(tagged.Empty()) << f.name;
        // Untagged, red stays red.
        ExpectNear(At(plain, 8, 8), {255, 0, 0}, f.tolerance, std::string(f.name) + " untagged red");
        for (int i = 0; i < 8; ++i) {
            const Rgb c = kEight[i];
            ExpectNear(At(tagged, i % 4 * 16 + 8, i / 4 * 16 + 8), {c.g, c.r, c.b}, f.tolerance,
                       std::string(f.name) + " colour " + std::to_string(i));
        }
    }
}

TEST_F(ColourTest, JpegProfileSplitOverSegmentsInAnyOrder) {
    REQUIRE_PROFILES();
    const Bytes swap = Profile("SwappedRedAndGreen.icc");
    const Pixels pixels = Blocks(kEight);
    for (bool reversed : {false, true}) {
        const Picture picture = Read(ReadJpegPicture, Jpeg(pixels, swap, 4000, reversed));
        ExpectNear(At(picture, 8, 8), {0, 255, 0}, 3, reversed ? "reversed" : "in order");
    }
}

TEST_F(ColourTest, AlphaIsKept) {
    REQUIRE_PROFILES();
    const Pixels pixels = Blocks(kEight, true);
    const Picture picture = Read(ReadPngPicture, Png(pixels, Profile("SwappedRedAndGreen.icc")));
    ASSERT_EQ(picture.image.depth, 32);
    ExpectNear(At(picture, 8, 8), {0, 255, 0}, 2, "red");
    for (int x = 0; x < 64; x += 9) EXPECT_EQ(picture.image.Row(20)[x * 4 + 3], x * 4) << "alpha at " << x;
}

// Pictures of a million pixels and more are converted in bands on a second
// thread (JPEG: while the rest decodes). Every band must be converted, once.
TEST_F(ColourTest, LargePicturesConvertedInBands) {
    REQUIRE_PROFILES();
    const Bytes swap = Profile("SwappedRedAndGreen.icc");
    Pixels p{1536, 1000, false, {}};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const Rgb c = y < 512 ? Rgb{200, 60, 30} : Rgb{30, 120, 220};  // rows checked away from the edge, which JPEG blends
            p.data.insert(p.data.end(), {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b)});
        }
    for (const Format& f : kFormats) {
        const Picture picture = Read(f.read, f.encode(p, swap));
        ASSERT_FALSE(picture.Empty()) << f.name;
        for (int y : {0, 15, 16, 255, 495}) ExpectNear(At(picture, 700, y), {60, 200, 30}, f.tolerance, f.name);
        for (int y : {528, 543, 777, 998, 999}) ExpectNear(At(picture, 1535, y), {120, 30, 220}, f.tolerance, f.name);
    }
    // A JPEG cut short is still shown as far as it goes, its rows converted.
    const Bytes jpeg = Jpeg(p, swap);
    const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() * 3 / 4));
    Picture picture;
    if (ReadJpegPicture({cut.data(), cut.size()}, picture) == ReadResult::Done)
        ExpectNear(At(picture, 10, 10), {60, 200, 30}, 3, "cut JPEG");
}

// --- Against Little CMS's own tools -----------------------------------------------

// A smooth ramp over the whole cube, with no edges for JPEG to blur.
Pixels Ramp() {
    Pixels p{96, 64, false, {}};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.data.insert(p.data.end(), {std::uint8_t(x * 255 / 95), std::uint8_t(y * 255 / 63),
                                         std::uint8_t((x + y) * 255 / 158)});
    return p;
}

bool HasTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null").c_str()) == 0; }

// The largest difference of any channel of any pixel.
int LargestDifference(const Picture& a, const Picture& b) {
    int largest = 0;
    for (int y = 0; y < a.image.height; ++y)
        for (int x = 0; x < a.image.width; ++x) {
            const Rgb p = At(a, x, y), q = At(b, x, y);
            largest = std::max({largest, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        }
    return largest;
}

TEST_F(ColourTest, AdobeRgbAgreesWithTificcAndJpgicc) {
    REQUIRE_PROFILES();
    if (!HasTool("tificc") || !HasTool("jpgicc")) GTEST_SKIP() << "liblcms2-utils missing (scripts/install-deps.sh test)";
    const Bytes adobe = Profile("AdobeRGB1998.icc");
    TempDir dir;
    const Pixels ramp = Ramp();
    struct Case {
        const char* file;
        Bytes bytes;
        const char* tool;
        ReadResult (*read)(ByteSpan, Picture&);
    };
    const Case cases[] = {
        {"ramp.tif", Tiff(ramp, adobe), "tificc -t0", ReadTiffPicture},
        {"ramp.jpg", Jpeg(ramp, adobe), "jpgicc -t0 -q100", ReadJpegPicture},
    };
    for (const Case& c : cases) {
        const std::string in = dir.Write(c.file, c.bytes), out = (dir.path() / "out").string() + c.file;
        ASSERT_EQ(std::system((std::string(c.tool) + " '" + in + "' '" + out + "' >/dev/null 2>&1").c_str()), 0) << c.tool;
        const Picture ours = Read(c.read, c.bytes);
        const Picture theirs = Read(c.read, ReadFileBytes(out));
        const Picture unconverted = Read(c.read, c.read == ReadTiffPicture ? Tiff(ramp, {}) : Jpeg(ramp, {}));
        ASSERT_EQ(ours.image.width, theirs.image.width);
        // The tool's output is re-encoded: JPEG adds its own small loss.
        EXPECT_LE(LargestDifference(ours, theirs), c.read == ReadTiffPicture ? 1 : 2) << c.tool;
        // And the conversion did something: Adobe RGB's green is far beyond sRGB's.
        EXPECT_GT(LargestDifference(ours, unconverted), 20) << c.tool;
    }
}

// --- AVIF, HEIF and JPEG XL, made by their own encoders ------------------------------

TEST_F(ColourTest, HeifFamilyAndJpegXlFromTheirEncoders) {
    REQUIRE_PROFILES();
    TempDir dir;
    const Pixels red = Blocks({{255, 0, 0}});
    const std::string swapped = dir.Write("swapped.png", Png(red, Profile("SwappedRedAndGreen.icc")));
    const std::string plain = dir.Write("plain.png", Png(red, {}));
    const std::string skin = dir.Write("skin.png", Png(Blocks({{216, 174, 114}}), {}));
    const std::string icc = kProfiles + "SwappedRedAndGreen.icc";
    const struct {
        const char* tool;
        std::string command;  // OUT is the output file
        ReadResult (*read)(ByteSpan, Picture&);
        Rgb want;
        int tolerance;
    } cases[] = {
        // nclx: Display P3 primaries, sRGB transfer, lossless (identity matrix).
        {"avifenc", "avifenc -l --cicp 12/13/0 '" + skin + "' OUT", ReadAvifPicture, {224, 172, 105}, 2},
        {"avifenc", "avifenc -l --icc '" + icc + "' '" + plain + "' OUT", ReadAvifPicture, {0, 255, 0}, 2},
        {"heif-enc", "heif-enc -L '" + swapped + "' -o OUT", ReadHeifPicture, {0, 255, 0}, 3},
        // Lossless keeps the picture in its own colours; lossy has libjxl give sRGB.
        {"cjxl", "cjxl -d 0 '" + swapped + "' OUT", ReadJxlPicture, {0, 255, 0}, 2},
        {"cjxl", "cjxl -d 0.5 '" + swapped + "' OUT", ReadJxlPicture, {0, 255, 0}, 10},
    };
    int n = 0;
    for (const auto& c : cases) {
        if (!HasTool(c.tool)) GTEST_SKIP() << c.tool << " missing (scripts/install-deps.sh test)";
        const std::string out = (dir.path() / ("out" + std::to_string(n++))).string();
        std::string command = c.command;
        command.replace(command.find("OUT"), 3, "'" + out + "'");
        ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
        const Picture picture = Read(c.read, ReadFileBytes(out));
        ASSERT_FALSE(picture.Empty()) << command;
        ExpectNear(At(picture, 8, 8), c.want, c.tolerance, command);
    }
}

// --- Left alone ----------------------------------------------------------------------

TEST_F(ColourTest, UntaggedAndSrgbTaggedPicturesAreUntouched) {
    REQUIRE_PROFILES();
    const Pixels pixels = Blocks(kEight);
    for (const Format& f : kFormats) {
        const Picture plain = Read(f.read, f.encode(pixels, {}));
        const Picture srgb = Read(f.read, f.encode(pixels, Profile("sRGB.icc")));
        EXPECT_TRUE(SamePixels(plain, srgb)) << f.name;
    }
    // lcms2's own sRGB profile, which the quick check does not read, is
    // still found to change nothing.
    cmsHPROFILE own = cmsCreate_sRGBProfile();
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(own, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(own, bytes.data(), &size);
    cmsCloseProfile(own);
    Picture picture = Read(ReadPngPicture, Png(pixels, {}));
    EXPECT_EQ(ToTargetColours(picture, {{bytes.data(), bytes.size()}}), ColourOutcome::Untouched);
}

TEST_F(ColourTest, DamagedProfilesLeaveThePictureAsDecoded) {
    REQUIRE_PROFILES();
    const Bytes good = Profile("AdobeRGB1998.icc");
    auto changed = [&good](std::size_t at, std::vector<std::uint8_t> bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + at);
        return b;
    };
    Bytes garbage(600);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const struct {
        const char* name;
        Bytes profile;
    } cases[] = {
        {"cut after its header", Bytes(good.begin(), good.begin() + 140)},
        {"cut in its tags", Bytes(good.begin(), good.begin() + good.size() / 2)},
        {"its red curve past its end", [&good] {
             Bytes b = good;
             const std::size_t tags = std::size_t{b[128]} << 24 | b[129] << 16 | b[130] << 8 | b[131];
             for (std::size_t t = 0; t < tags && 144 + 12 * t <= b.size(); ++t)
                 if (std::memcmp(&b[132 + 12 * t], "rTRC", 4) == 0) b[136 + 12 * t] = 0x7F;
             return b;
         }()},
        {"size field of 4 GiB", changed(0, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"a million tags", changed(128, {0x00, 0x0F, 0x42, 0x40})},
        {"colour space CMYK", changed(16, {'C', 'M', 'Y', 'K'})},
        {"device link class", changed(12, {'l', 'i', 'n', 'k'})},
        {"garbage", garbage},
        {"one byte", Bytes(1, 0)},
    };
    const Pixels pixels = Blocks(kEight);
    for (const Format& f : kFormats) {
        const Picture plain = Read(f.read, f.encode(pixels, {}));
        for (const auto& c : cases) {
            Picture picture;
            const Bytes file = f.encode(pixels, c.profile);
            ASSERT_EQ(f.read({file.data(), file.size()}, picture), ReadResult::Done) << f.name << ": " << c.name;
            EXPECT_TRUE(SamePixels(plain, picture)) << f.name << ": " << c.name;
        }
    }
}

// --- Grey, CICP, the display's profile ----------------------------------------------

Bytes SavedProfile(cmsHPROFILE profile) {
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    Bytes bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

TEST_F(ColourTest, GreyPictureWithALinearGreyProfile) {
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    const Bytes grey = SavedProfile(cmsCreateGrayProfile(cmsD50_xyY(), linear));
    cmsFreeToneCurve(linear);
    Pixels pixels = Blocks({{0, 0, 0}, {64, 64, 64}, {128, 128, 128}, {255, 255, 255}});
    const Picture picture = Read(ReadPngPicture, Png(pixels, grey, true));
    // Linear light encoded as sRGB: 64/255 → 137, 128/255 → 188.
    ExpectNear(At(picture, 8, 8), {0, 0, 0}, 1, "black");
    ExpectNear(At(picture, 24, 8), {137, 137, 137}, 2, "dark grey");
    ExpectNear(At(picture, 40, 8), {188, 188, 188}, 2, "mid grey");
    ExpectNear(At(picture, 56, 8), {255, 255, 255}, 1, "white");
    // The same profile on a colour picture does not describe it.
    Picture colour = Read(ReadPngPicture, Png(pixels, {}));
    EXPECT_EQ(ToTargetColours(colour, {{grey.data(), grey.size()}}), ColourOutcome::Unusable);
}

Picture Flat(Rgb c) {
    Picture picture;
    picture.Make(3, 2, 24);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            std::uint8_t* p = picture.image.Row(y) + 3 * x;
            p[0] = static_cast<std::uint8_t>(c.b), p[1] = static_cast<std::uint8_t>(c.g), p[2] = static_cast<std::uint8_t>(c.r);
        }
    return picture;
}

TEST_F(ColourTest, CicpPrimariesAndTransfer) {
    // A Display P3 photo's skin tone: stored (216, 174, 114), in sRGB about
    // (224, 172, 105).
    Picture p3 = Flat({216, 174, 114});
    EXPECT_EQ(ToTargetColours(p3, {{}, false, 12, 13}), ColourOutcome::Converted);
    ExpectNear(At(p3, 1, 1), {224, 172, 105}, 2, "P3 skin");
    // sRGB and unspecified are left alone; so is what cannot be shown (PQ).
    for (auto [primaries, transfer, outcome] : {std::tuple{1, 13, ColourOutcome::Untouched},
                                                std::tuple{2, 2, ColourOutcome::Untouched},
                                                std::tuple{1, 2, ColourOutcome::Untouched},
                                                std::tuple{9, 16, ColourOutcome::Unusable},
                                                std::tuple{99, 13, ColourOutcome::Unusable}}) {
        Picture picture = Flat({216, 174, 114});
        EXPECT_EQ(ToTargetColours(picture, {{}, false, primaries, transfer}), outcome) << primaries << "/" << transfer;
        ExpectNear(At(picture, 0, 0), {216, 174, 114}, 0, "left alone");
    }
    // BT.2020 green is far outside sRGB: clipped to sRGB's own green.
    Picture wide = Flat({0, 255, 0});
    EXPECT_EQ(ToTargetColours(wide, {{}, false, 9, 13}), ColourOutcome::Converted);
    ExpectNear(At(wide, 0, 0), {0, 255, 0}, 1, "BT.2020 green");
    // Half of it: linear 0.216 is 0.245 of sRGB's green (BT.2020 to BT.709
    // matrix, 1.1329), the red and blue shares below zero are clipped.
    Picture half = Flat({0, 128, 0});
    EXPECT_EQ(ToTargetColours(half, {{}, false, 9, 13}), ColourOutcome::Converted);
    ExpectNear(At(half, 0, 0), {0, 137, 0}, 1, "half BT.2020 green");
}

TEST_F(ColourTest, DisplayProfileIsTheTarget) {
    REQUIRE_PROFILES();
    const Bytes adobe = Profile("AdobeRGB1998.icc");
    ASSERT_TRUE(SetTargetColourProfile({adobe.data(), adobe.size()}));
    EXPECT_FALSE(TargetIsSrgb());
    // An untagged picture is taken as sRGB and shown in the display's numbers,
    // as lcms2 itself converts it.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE display = cmsOpenProfileFromMem(adobe.data(), static_cast<cmsUInt32Number>(adobe.size()));
    cmsHTRANSFORM reference = cmsCreateTransform(srgb, TYPE_RGB_8, display, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    for (const Rgb& c : kEight) {
        Picture picture = Flat(c);
        const std::uint8_t in[3] = {std::uint8_t(c.r), std::uint8_t(c.g), std::uint8_t(c.b)};
        std::uint8_t want[3];
        cmsDoTransform(reference, in, want, 1);
        ToTargetColours(picture, {});
        ExpectNear(At(picture, 2, 1), {want[0], want[1], want[2]}, 1, "untagged into Adobe RGB");
    }
    cmsDeleteTransform(reference);
    cmsCloseProfile(srgb);
    cmsCloseProfile(display);
    // A picture already in the display's profile is left alone.
    const Pixels pixels = Blocks(kEight);
    Picture same;
    const Bytes file = Png(pixels, adobe);
    ASSERT_EQ(ReadPngPicture({file.data(), file.size()}, same), ReadResult::Done);
    ASSERT_TRUE(SetTargetColourProfile({}));
    const Picture plainSrgb = Read(ReadPngPicture, Png(pixels, {}));
    EXPECT_TRUE(SamePixels(plainSrgb, same));
    // A damaged display profile is refused: sRGB stays the target.
    EXPECT_FALSE(SetTargetColourProfile({adobe.data(), 200}));
    EXPECT_TRUE(TargetIsSrgb());
    // So is one equivalent to sRGB: nothing to convert.
    const Bytes srgbBytes = Profile("sRGB.icc");
    EXPECT_TRUE(SetTargetColourProfile({srgbBytes.data(), srgbBytes.size()}));
    EXPECT_TRUE(TargetIsSrgb());
}

}  // namespace
}  // namespace glimra::test
