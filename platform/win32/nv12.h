// NV12 frames (a Y plane, then interleaved U, V at half resolution) to the
// BGRA the frame window paints. Plain C++, no Windows header, so that the
// conversion is tested on every build.
#pragma once

#include <cstdint>

namespace glimra {

// Studio-range BT.601, the matrix of standard-definition video. Strides in
// bytes; the luma plane holds height rows, the chroma plane height / 2
// rounded up; out is width * height pixels, top row first, alpha 255.
void Nv12ToBgra(const std::uint8_t* luma, long lumaStride, const std::uint8_t* chroma, long chromaStride, int width,
                int height, std::uint32_t* out);

}  // namespace glimra
