// Bitmap headers of every generation (OS/2 core and 2.x, Windows 3 to 5) and
// their pixel layouts: 1/2/4/8-bit colour tables, RLE4/RLE8, 16/24/32-bit
// with default or explicit channel masks. Rows are decoded straight into the
// image's own memory; a stored bottom-up picture lands row for row in the
// store's bottom-up layout, so 24-bit pictures copy as one block.
#include "formats/dib.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "formats/pixel_rows.h"
#include "core/byte_order.h"

namespace glimra::dib {

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

// One channel of a masked pixel: where it sits and how to widen it to 8 bits.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0;
    int drop = 0;  // low bits dropped when the channel is wider than 8 bits
    std::uint8_t scale[256] = {};

    explicit Channel(std::uint32_t m) : mask(m) {
        if (!mask) return;
        shift = std::countr_zero(mask);
        int bits = std::bit_width(mask >> shift);
        if (bits > 8) drop = bits - 8, bits = 8;
        const unsigned top = (1u << bits) - 1;
        for (unsigned v = 0; v <= top; ++v) scale[v] = static_cast<std::uint8_t>((v * 255 + top / 2) / top);
    }
    std::uint32_t Get(std::uint32_t pixel) const { return scale[((pixel & mask) >> shift) >> drop & 255]; }
};

// 0xAARRGGBB for a masked pixel value.
struct MaskedPixel {
    Channel red, green, blue, alpha;
    bool hasAlpha;
    MaskedPixel(const Format& f) : red(f.masks[0]), green(f.masks[1]), blue(f.masks[2]), alpha(f.masks[3]),
                                   hasAlpha(f.hasAlpha && f.masks[3]) {}
    std::uint32_t operator()(std::uint32_t p) const {
        return (hasAlpha ? alpha.Get(p) << 24 : kOpaque) | red.Get(p) << 16 | green.Get(p) << 8 | blue.Get(p);
    }
};

template <int Out>
void IndexedRow(const std::uint8_t* src, std::int64_t width, int bits, const std::uint32_t* palette,
                std::uint8_t* out) {
    if (bits == 8) {
        WriteRow<Out>(out, width, [&](std::int64_t x) { return palette[src[x]]; });
        return;
    }
    const int perByte = 8 / bits;
    const unsigned valueMask = (1u << bits) - 1;
    for (std::int64_t x = 0; x < width; ++x, out += Out) {
        const int shift = 8 - bits - static_cast<int>(x % perByte) * bits;
        PutPixel<Out>(out, palette[src[x / perByte] >> shift & valueMask]);
    }
}

template <int Out>
void Rgb24Row(const std::uint8_t* src, std::int64_t width, std::uint8_t* out) {
    if constexpr (Out == 3) {
        std::memcpy(out, src, static_cast<std::size_t>(width) * 3);
    } else {
        for (std::int64_t x = 0; x < width; ++x, src += 3, out += 4)
            out[0] = src[0], out[1] = src[1], out[2] = src[2], out[3] = 255;
    }
}

class RowTarget {
public:
    RowTarget(Image& image, bool topDown) : image_(image), topDown_(topDown) {}
    // Memory of stored row r (0 = the first row in the data).
    std::uint8_t* operator()(std::int64_t r) const {
        return topDown_ ? image_.Row(r) : image_.pixels + static_cast<std::size_t>(r) * image_.stride;
    }

private:
    Image& image_;
    bool topDown_;
};

template <int Out>
bool DecodeUncompressed(const Format& f, std::int64_t height, const std::uint8_t* pixels, std::size_t size,
                        Image& image, bool alphaFromFourthByte) {
    const std::size_t rowBytes = RowBytes(f.width, f.bitCount);
    const std::size_t lastRow = (static_cast<std::size_t>(f.width) * f.bitCount + 7) / 8;
    // The last row may go without its padding.
    if (size < rowBytes * static_cast<std::size_t>(height - 1) + lastRow) return false;
    const RowTarget row(image, f.topDown);
    const std::int64_t width = f.width;

    if (f.bitCount <= 8) {
        for (std::int64_t r = 0; r < height; ++r)
            IndexedRow<Out>(pixels + r * rowBytes, width, f.bitCount, f.palette, row(r));
        return true;
    }
    if (f.bitCount == 24) {
        if (Out == 3 && !f.topDown && rowBytes == image.stride) {
            std::memcpy(image.pixels, pixels, rowBytes * static_cast<std::size_t>(height - 1) + lastRow);
            return true;
        }
        for (std::int64_t r = 0; r < height; ++r) Rgb24Row<Out>(pixels + r * rowBytes, width, row(r));
        return true;
    }
    if (f.bitCount == 16) {
        // Every 16-bit value maps through one table.
        std::vector<std::uint32_t> table(65536);
        const MaskedPixel convert(f);
        for (std::uint32_t v = 0; v < 65536; ++v) table[v] = convert(v);
        for (std::int64_t r = 0; r < height; ++r) {
            const std::uint8_t* src = pixels + r * rowBytes;
            std::uint8_t* out = row(r);
            WriteRow<Out>(out, width, [&](std::int64_t x) { return table[LoadLe16(src + x * 2)]; });
        }
        return true;
    }
    // 32 bits per pixel.
    const bool plain = f.masks[0] == 0xFF0000 && f.masks[1] == 0xFF00 && f.masks[2] == 0xFF;
    const bool keepFourth = alphaFromFourthByte || (f.hasAlpha && f.masks[3] == 0xFF000000u);
    if (plain && (keepFourth || !f.hasAlpha)) {
        for (std::int64_t r = 0; r < height; ++r) {
            const std::uint8_t* src = pixels + r * rowBytes;
            std::uint8_t* out = row(r);
            if (Out == 4 && keepFourth) {
                std::memcpy(out, src, static_cast<std::size_t>(width) * 4);
            } else {
                for (std::int64_t x = 0; x < width; ++x, src += 4, out += Out) {
                    out[0] = src[0], out[1] = src[1], out[2] = src[2];
                    if constexpr (Out == 4) out[3] = 255;
                }
            }
        }
        return true;
    }
    const MaskedPixel convert(f);
    for (std::int64_t r = 0; r < height; ++r) {
        const std::uint8_t* src = pixels + r * rowBytes;
        std::uint8_t* out = row(r);
        WriteRow<Out>(out, width, [&](std::int64_t x) { return convert(LoadLe32(src + x * 4)); });
    }
    return true;
}

// RLE8 / RLE4. Pixels the data never reaches stay as the image was made
// (black). A packet cut short by the end of the data fails the picture; a
// missing end-of-picture mark does not.
template <int Out>
bool DecodeRle(const Format& f, std::int64_t height, const std::uint8_t* data, std::size_t size, Image& image) {
    const bool four = f.compression == kRle4;
    const std::int64_t width = f.width;
    std::int64_t x = 0, y = 0;
    std::size_t pos = 0;
    auto put = [&](std::int64_t at, unsigned index) {
        PutPixel<Out>(image.pixels + static_cast<std::size_t>(y) * image.stride + at * Out, f.palette[index & 255]);
    };
    while (y < height) {
        if (size - pos < 2) return pos == size;
        const unsigned count = data[pos], value = data[pos + 1];
        pos += 2;
        if (count > 0) {  // a run of one index (RLE4: two alternating indices)
            const std::int64_t end = std::min<std::int64_t>(x + count, width);
            for (std::int64_t i = x; i < end; ++i) put(i, four ? ((i - x) & 1 ? value & 15 : value >> 4) : value);
            x += count;
        } else if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of picture
            return true;
        } else if (value == 2) {  // move right and up
            if (size - pos < 2) return false;
            x += data[pos];
            y += data[pos + 1];
            pos += 2;
        } else {  // literal indices, padded to a 16-bit boundary
            const std::size_t bytes = four ? (value + 1) / 2 : value;
            const std::size_t padded = (bytes + 1) & ~std::size_t{1};
            if (size - pos < bytes) return false;
            const std::int64_t end = std::min<std::int64_t>(x + value, width);
            for (std::int64_t i = x; i < end; ++i) {
                const std::int64_t k = i - x;
                put(i, four ? (k & 1 ? data[pos + k / 2] & 15 : data[pos + k / 2] >> 4) : data[pos + k]);
            }
            x += value;
            pos += std::min(padded, size - pos);
        }
    }
    return true;
}

}  // namespace

std::size_t RowBytes(std::int64_t width, int bitCount) {
    return (static_cast<std::size_t>(width) * bitCount + 31) / 32 * 4;
}

bool ParseHeader(const std::uint8_t* data, std::size_t available, Format& f) {
    if (available < 12) return false;
    const std::uint32_t headerSize = LoadLe32(data);
    if (headerSize > available) return false;
    std::size_t paletteEntry = 4;
    std::uint32_t coloursUsed = 0;
    bool os2 = false;
    if (headerSize == 12) {  // OS/2 1.x core header: 16-bit sizes, 3-byte colour entries
        f.width = LoadLe16(data + 4);
        f.height = LoadLe16(data + 6);
        f.topDown = false;
        f.bitCount = LoadLe16(data + 10);
        f.compression = kRgb;
        paletteEntry = 3;
    } else if (headerSize >= 16 && headerSize <= 1024) {
        os2 = headerSize < 40 || headerSize == 64;
        const auto width = static_cast<std::int32_t>(LoadLe32(data + 4));
        const auto height = static_cast<std::int32_t>(LoadLe32(data + 8));
        f.width = width;
        f.topDown = height < 0;
        f.height = f.topDown ? -std::int64_t{height} : height;
        f.bitCount = LoadLe16(data + 14);
        f.compression = headerSize >= 20 ? LoadLe32(data + 16) : kRgb;
        coloursUsed = headerSize >= 36 ? LoadLe32(data + 32) : 0;
    } else {
        return false;
    }
    if (f.width <= 0 || f.height <= 0 || f.width > MAX_IMAGE_SIDE || f.height > 2 * MAX_IMAGE_SIDE) return false;

    std::size_t tableStart = headerSize;
    switch (f.compression) {
        case kRgb:
            if (f.bitCount != 1 && f.bitCount != 2 && f.bitCount != 4 && f.bitCount != 8 && f.bitCount != 16 &&
                f.bitCount != 24 && f.bitCount != 32)
                return false;
            if (f.bitCount == 16) f.masks[0] = 0x7C00, f.masks[1] = 0x03E0, f.masks[2] = 0x001F;
            if (f.bitCount == 32) f.masks[0] = 0xFF0000, f.masks[1] = 0xFF00, f.masks[2] = 0xFF;
            break;
        case kRle8:
        case kRle4:
            if (f.bitCount != (f.compression == kRle8 ? 8 : 4) || f.topDown) return false;
            break;
        case kBitfields:
        case kAlphaBitfields: {
            // OS/2 2.x uses 3 for Huffman-coded bilevel pictures, which nothing writes any more.
            if (os2 || (f.bitCount != 16 && f.bitCount != 32)) return false;
            // A 52-byte header holds three masks; 56 and up hold four.
            const std::size_t maskCount =
                headerSize >= 56 || (f.compression == kAlphaBitfields && headerSize != 52) ? 4 : 3;
            // A Windows 3 header is followed by the masks; later headers hold them.
            if (headerSize == 40) tableStart += maskCount * 4;
            if (available < 40 + maskCount * 4) return false;
            for (std::size_t i = 0; i < maskCount; ++i) f.masks[i] = LoadLe32(data + 40 + i * 4);
            f.hasAlpha = f.masks[3] != 0;
            break;
        }
        default:  // embedded JPEG/PNG, OS/2 RLE24, CMYK variants
            return false;
    }

    std::uint32_t entries = 0;
    if (f.bitCount <= 8) {
        const std::uint32_t most = 1u << f.bitCount;
        entries = coloursUsed && coloursUsed < most ? coloursUsed : most;
        // Entries beyond the data stay black.
        for (std::uint32_t i = 0; i < 256; ++i) f.palette[i] = kOpaque;
        for (std::uint32_t i = 0; i < entries; ++i) {
            const std::size_t at = tableStart + i * paletteEntry;
            if (at + 3 > available) break;
            f.palette[i] = kOpaque | std::uint32_t{data[at + 2]} << 16 | std::uint32_t{data[at + 1]} << 8 | data[at];
        }
    } else if (coloursUsed <= 65536) {
        entries = coloursUsed;  // an optional table for display on palette hardware
    }
    f.headerBytes = tableStart + std::size_t{entries} * paletteEntry;
    return true;
}

bool DecodePixels(const Format& f, std::int64_t height, const std::uint8_t* pixels, std::size_t size, Image& image,
                  bool alphaFromFourthByte) {
    if (image.width != f.width || image.height != height || height <= 0) return false;
    if (f.compression == kRle8 || f.compression == kRle4)
        return image.depth == 32 ? DecodeRle<4>(f, height, pixels, size, image)
                                 : DecodeRle<3>(f, height, pixels, size, image);
    return image.depth == 32 ? DecodeUncompressed<4>(f, height, pixels, size, image, alphaFromFourthByte)
                             : DecodeUncompressed<3>(f, height, pixels, size, image, alphaFromFourthByte);
}

}  // namespace glimra::dib
