/*
 * Turns a decoded video picture into packed BGRA pixels with integer arithmetic, pixel by pixel,
 * clamping every colour channel.
 */
#include "platform/win32/nv12.h"

#include <algorithm>
#include <cstddef>

namespace glimra {

namespace {

std::uint32_t Clip(int value) { return static_cast<std::uint32_t>(std::clamp(value, 0, 255)); }

}  // namespace

void Nv12ToBgra(const std::uint8_t* luma, long lumaStride, const std::uint8_t* chroma, long chromaStride, int width,
                int height, std::uint32_t* out) {
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* lumaRow = luma + static_cast<std::ptrdiff_t>(y) * lumaStride;
        // Luma rows 2 and 3 both take chroma row 1.
        const std::uint8_t* chromaRow = chroma + static_cast<std::ptrdiff_t>(y / 2) * chromaStride;
        std::uint32_t* row = out + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) {
            // 8-bit fixed point: 298 = 255 / 219 * 256, and so on.
            const int c = 298 * (lumaRow[x] - 16) + 128;
            // Clearing the low bit finds the pair's U byte: x = 5 reads U at 4, V at 5.
            const int d = chromaRow[x & ~1] - 128;
            const int e = chromaRow[(x & ~1) + 1] - 128;
            // White, Y = 235 with neutral chroma, gives c = 65390, and 65390 >> 8 = 255.
            row[x] = 0xFF000000u | Clip((c + 409 * e) >> 8) << 16 | Clip((c - 100 * d - 208 * e) >> 8) << 8 |
                     Clip((c + 516 * d) >> 8);
        }
    }
}

}  // namespace glimra
