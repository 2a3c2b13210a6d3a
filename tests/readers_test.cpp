// The readers as functions from bytes to a picture: they keep no state of
// their own, so two threads decoding different files at once each get what a
// lone decode gives.
#include <png.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/load_dispatch.h"
#include "core/text.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_support.h"

namespace glimra::test {
namespace {

struct Decoded {
    ReadResult result = ReadResult::NotMine;
    std::int64_t width = 0, height = 0;
    int depth = 0;
    Bytes pixels;
    bool operator==(const Decoded&) const = default;
};

Decoded Decode(const std::string& path) {
    Picture picture;
    Decoded out;
    out.result = DecodeFileForGroup(GroupOfExtension(LowerCase(ExtensionOf(path))), path, picture);
    if (out.result == ReadResult::Done) {
        const Image& image = picture.image;
        out.width = image.width, out.height = image.height, out.depth = image.depth;
        out.pixels.assign(image.pixels, image.pixels + image.bytes);
    }
    return out;
}

// Smooth gradients, so that the codecs have real work to do.
Bytes Gradient(int width, int height, int channels) {
    Bytes pixels(static_cast<std::size_t>(width) * height * channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                pixels[(static_cast<std::size_t>(y) * width + x) * channels + c] =
                    static_cast<std::uint8_t>((x * (c + 1) + y * (3 - c)) & 255);
    return pixels;
}

TEST(Readers, TwoThreadsAtOnceGiveTheSingleThreadPixels) {
    TempDir dir;
    const std::string fuzz = std::string(GLIMRA_SOURCE_DIR) + "/fuzz/corpus/";
    // Under a name the dispatch reads (the content decides for the standard group).
    auto as = [&](const std::string& name, const std::string& file) { return dir.Write(name, ReadFileBytes(file)); };
    // One file of every reader: ours, the bitmap family and the libraries.
    std::vector<std::string> files = {
        dir.Write("big.jpg", EncodeJpeg(640, 480, 3, Gradient(640, 480, 3), 90)),
        dir.Write("big.png", EncodePng(600, 400, PNG_COLOR_TYPE_RGB_ALPHA, 8, Gradient(600, 400, 4), true)),
        dir.Write("big.tiff", EncodeTiff(500, 300, 3, Gradient(500, 300, 3))),
        as("jpeg2000.png", fuzz + "standard/tiny.jp2"),
        fuzz + "standard/rle8.bmp",
        fuzz + "standard/mapped_rle.tga",
        fuzz + "standard/two_bitmaps.ico",
        fuzz + "dds/dxt5_8x4.dds",
        fuzz + "dds/a8r8g8b8_3x3.dds",
        fuzz + "iff/ham8.iff",
        fuzz + "iff/pbm24.iff",
        fuzz + "pcx/runs.pcx",
        as("elite.pc1", fuzz + "atari_st/elite_res0.pc"),
        fuzz + "atari_st/neo_res1.neo",
    };
    std::vector<Decoded> alone;
    for (const std::string& file : files) {
        alone.push_back(Decode(file));
        ASSERT_EQ(alone.back().result, ReadResult::Done) << file;
    }

    // Each thread takes every other file, many rounds, offset so that
    // different readers overlap as well as the same one.
    std::atomic<int> mismatches{0};
    auto run = [&](std::size_t first) {
        for (int round = 0; round < 6; ++round)
            for (std::size_t i = first; i < files.size(); i += 2)
                if (!(Decode(files[i]) == alone[i])) ++mismatches;
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace glimra::test
