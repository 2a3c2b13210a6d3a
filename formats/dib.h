// Device-independent bitmaps: the header and pixel layout that BMP files and
// the bitmap pictures inside icon files share. The BMP and icon readers parse
// the header here and decode the pixels straight into a slot's rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/picture.h"

namespace glimra::dib {

enum Compression : std::uint32_t {
    kRgb = 0,
    kRle8 = 1,
    kRle4 = 2,
    kBitfields = 3,
    kAlphaBitfields = 6,
};

struct Format {
    std::int64_t width = 0;
    std::int64_t height = 0;  // as stored: an icon's doubled height included
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = kRgb;
    std::uint32_t masks[4] = {};  // red, green, blue, alpha (16 and 32 bits per pixel)
    bool hasAlpha = false;        // the alpha mask selects real alpha
    std::uint32_t palette[256] = {};  // B, G, R, 255 in memory order (little-endian 0xFFRRGGBB)
    std::size_t headerBytes = 0;  // header, masks and colour table: where the pixels start when nothing says otherwise
};

// Parses the header at data (available bytes from there to the end of what
// belongs to the picture). False when it is not a header this reader takes.
bool ParseHeader(const std::uint8_t* data, std::size_t available, Format& format);

// Bytes of one uncompressed stored row.
std::size_t RowBytes(std::int64_t width, int bitCount);

// Decodes height rows of pixels (the first being the bottom row unless the
// format is top-down) into image, which has format.width x height pixels of
// 24 or 32 bits. With alphaFromFourthByte a 32-bit BI_RGB picture keeps its
// fourth byte as alpha; otherwise a 32-bit image gets alpha 255 wherever the
// format carries none. False when the pixel data is cut short or broken.
bool DecodePixels(const Format& format, std::int64_t height, const std::uint8_t* pixels, std::size_t size,
                  Image& image, bool alphaFromFourthByte);

}  // namespace glimra::dib
