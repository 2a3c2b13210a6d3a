// The NV12 to BGRA conversion of the Windows movie player (frames the
// Source Reader gives as NV12): the BT.601 colours of the test movies, and
// the planes' layout (chroma shared by 2 x 2 pixels, strides wider than the
// picture, an odd width).
#include "platform/win32/nv12.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace glimra {
namespace {

struct Yuv {
    std::uint8_t y, u, v;
    std::uint32_t bgra;  // what it shows, within 2 per channel
};

// Studio-range BT.601 codes of full colours (as ffmpeg writes them).
const Yuv kColours[] = {
    {16, 128, 128, 0xFF000000u},   // black
    {235, 128, 128, 0xFFFFFFFFu},  // white
    {81, 90, 240, 0xFFFF0000u},    // red
    {145, 54, 34, 0xFF00FF00u},    // green
    {41, 240, 110, 0xFF0000FFu},   // blue
    {210, 16, 146, 0xFFFFFF00u},   // yellow
};

::testing::AssertionResult Near(std::uint32_t got, std::uint32_t wanted) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = static_cast<int>(got >> shift & 0xFF), b = static_cast<int>(wanted >> shift & 0xFF);
        if (std::abs(a - b) > 2)
            return ::testing::AssertionFailure() << std::hex << "got 0x" << got << ", wanted about 0x" << wanted;
    }
    return ::testing::AssertionSuccess();
}

TEST(Nv12Test, Bt601ColoursOfTheTestMovies) {
    for (const Yuv& c : kColours) {
        const std::uint8_t luma[2] = {c.y, c.y};
        const std::uint8_t chroma[2] = {c.u, c.v};
        std::uint32_t out[2] = {};
        Nv12ToBgra(luma, 2, chroma, 2, 2, 1, out);
        EXPECT_TRUE(Near(out[0], c.bgra)) << "Y " << int(c.y) << " U " << int(c.u) << " V " << int(c.v);
        EXPECT_EQ(out[0], out[1]);
    }
}

// A 5 x 3 picture, each 2 x 2 block its own colour: the chroma pair of a
// block serves its four pixels, the last odd column and row share the pair
// of their block, and the padding at the rows' ends is never read as
// picture.
TEST(Nv12Test, ChromaServesTwoByTwoBlocksAcrossStrides) {
    const int width = 5, height = 3;
    const long lumaStride = 8, chromaStride = 10;
    // Blocks: (0,0) red, (1,0) green, (2,0) blue; (0,1) yellow, (1,1) white, (2,1) black.
    const Yuv* blocks[2][3] = {{&kColours[2], &kColours[3], &kColours[4]}, {&kColours[5], &kColours[1], &kColours[0]}};
    std::vector<std::uint8_t> luma(lumaStride * height, 0xEE), chroma(chromaStride * 2, 0xEE);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) luma[y * lumaStride + x] = blocks[y / 2][x / 2]->y;
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 3; ++bx) {
            chroma[by * chromaStride + bx * 2] = blocks[by][bx]->u;
            chroma[by * chromaStride + bx * 2 + 1] = blocks[by][bx]->v;
        }
    std::vector<std::uint32_t> out(width * height, 0);
    Nv12ToBgra(luma.data(), lumaStride, chroma.data(), chromaStride, width, height, out.data());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            EXPECT_TRUE(Near(out[y * width + x], blocks[y / 2][x / 2]->bgra)) << "pixel " << x << ", " << y;
}

}  // namespace
}  // namespace glimra
