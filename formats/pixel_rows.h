// Row writers shared by the readers that produce pixels one at a time (the
// bitmap and TGA readers): a pixel comes as one B, G, R, A word and goes into
// a 24- or 32-bit row.
#pragma once

#include <cstdint>
#include <cstring>

namespace glimra {

template <int Out>
inline void PutPixel(std::uint8_t* out, std::uint32_t bgra) {
    if constexpr (Out == 4) {
        std::memcpy(out, &bgra, 4);  // little-endian: B, G, R, A
    } else {
        out[0] = static_cast<std::uint8_t>(bgra);
        out[1] = static_cast<std::uint8_t>(bgra >> 8);
        out[2] = static_cast<std::uint8_t>(bgra >> 16);
    }
}

// Writes width pixels left to right, pixel(x) giving each as B, G, R, A. In a
// 24-bit row each pixel is one 4-byte store whose spare byte the next pixel
// overwrites; the last one goes byte by byte so nothing lands past the row.
template <int Out, typename Pixel>
inline void WriteRow(std::uint8_t* out, std::int64_t width, const Pixel& pixel) {
    std::int64_t x = 0;
    for (const std::int64_t wide = Out == 4 ? width : width - 1; x < wide; ++x, out += Out) {
        const std::uint32_t bgra = pixel(x);
        std::memcpy(out, &bgra, 4);
    }
    if (x < width) PutPixel<Out>(out, pixel(x));
}

}  // namespace glimra
