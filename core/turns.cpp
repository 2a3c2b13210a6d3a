#include "core/turns.h"

#include <algorithm>
#include <cstring>

namespace glimra {

namespace {

// The pixel array of a bitmap, as the turns see it: element (r, c) with r
// counted from the bottom row. The store's memory is already bottom-up, so
// reading and writing the array is addressing the image's own rows; no
// intermediate copy is made.
struct PixelArray {
    std::uint8_t* base;
    std::size_t stride;
    std::int64_t width;
    std::int64_t height;

    std::uint8_t* Row(std::int64_t r) const { return base + static_cast<std::size_t>(r) * stride; }
};

PixelArray ArrayOf(const Image& image) {
    return {image.pixels, image.stride, image.width, image.height};
}

template <int Bytes>
inline void MovePixel(std::uint8_t* to, const std::uint8_t* from) {
    std::memcpy(to, from, Bytes);
}

// Quarter turns move pixels in square tiles so that both the rows read and
// the columns written stay in cache.
constexpr std::int64_t kTile = 32;

template <int Bytes, bool Clockwise>
void QuarterTurn(const PixelArray& source, const PixelArray& target) {
    const std::int64_t w = source.width, h = source.height;
    for (std::int64_t r0 = 0; r0 < h; r0 += kTile) {
        const std::int64_t r1 = std::min(r0 + kTile, h);
        for (std::int64_t c0 = 0; c0 < w; c0 += kTile) {
            const std::int64_t c1 = std::min(c0 + kTile, w);
            for (std::int64_t r = r0; r < r1; ++r) {
                const std::uint8_t* from = source.Row(r) + c0 * Bytes;
                // 90: (r, c) -> (W-1-c, r); 270: (r, c) -> (c, H-1-r).
                const std::int64_t column = Clockwise ? r : h - 1 - r;
                for (std::int64_t c = c0; c < c1; ++c, from += Bytes) {
                    const std::int64_t row = Clockwise ? w - 1 - c : c;
                    MovePixel<Bytes>(target.Row(row) + column * Bytes, from);
                }
            }
        }
    }
}

template <int Bytes>
void ReverseRow(std::uint8_t* to, const std::uint8_t* from, std::int64_t width) {
    const std::uint8_t* p = from + (width - 1) * Bytes;
    for (std::int64_t c = 0; c < width; ++c, to += Bytes, p -= Bytes) MovePixel<Bytes>(to, p);
}

template <int Bytes>
void HalfTurn(const PixelArray& source, const PixelArray& target) {
    for (std::int64_t r = 0; r < source.height; ++r)
        ReverseRow<Bytes>(target.Row(source.height - 1 - r), source.Row(r), source.width);
}

template <int Bytes>
void Mirror(const PixelArray& source, const PixelArray& target) {
    for (std::int64_t r = 0; r < source.height; ++r) ReverseRow<Bytes>(target.Row(r), source.Row(r), source.width);
}

void Flip(const PixelArray& source, const PixelArray& target, std::size_t rowBytes) {
    for (std::int64_t r = 0; r < source.height; ++r)
        std::memcpy(target.Row(source.height - 1 - r), source.Row(r), rowBytes);
}

enum class Rule { Turn90, Turn180, Turn270, Mirror, Flip };

template <int Bytes>
void Rearrange(Rule rule, const PixelArray& source, const PixelArray& target) {
    switch (rule) {
        case Rule::Turn90: QuarterTurn<Bytes, true>(source, target); break;
        case Rule::Turn270: QuarterTurn<Bytes, false>(source, target); break;
        case Rule::Turn180: HalfTurn<Bytes>(source, target); break;
        case Rule::Mirror: Mirror<Bytes>(source, target); break;
        case Rule::Flip: Flip(source, target, static_cast<std::size_t>(source.width) * Bytes); break;
    }
}

ImageNumber Run(BitmapHandle bitmap, Rule rule) {
    // An icon's picture cannot be read back; an empty one has nothing to move.
    if (!bitmap || bitmap->icon || bitmap->width <= 0 || bitmap->height <= 0 || !bitmap->pixels) return NO_IMAGE;
    const bool quarter = rule == Rule::Turn90 || rule == Rule::Turn270;
    const std::int64_t width = quarter ? bitmap->height : bitmap->width;
    const std::int64_t height = quarter ? bitmap->width : bitmap->height;
    // Fresh memory is zero, so nothing is filled before every pixel is written.
    const ImageNumber result = CreateSlot(NEW_IMAGE, width, height, bitmap->depth, TRANSPARENT);
    if (result == NO_IMAGE) return NO_IMAGE;
    const Image* made = SlotImage(result);
    const PixelArray source = ArrayOf(*bitmap);
    const PixelArray target = ArrayOf(*made);
    if (bitmap->depth == 32) {
        Rearrange<4>(rule, source, target);
    } else {
        Rearrange<3>(rule, source, target);
    }
    return result;
}

}  // namespace

ImageNumber RotateBitmap(BitmapHandle bitmap, std::int64_t angle) {
    switch (angle) {
        case 90: return Run(bitmap, Rule::Turn90);
        case 180: return Run(bitmap, Rule::Turn180);
        case 270: return Run(bitmap, Rule::Turn270);
        default: return NO_IMAGE;
    }
}

ImageNumber MirrorBitmap(BitmapHandle bitmap) { return Run(bitmap, Rule::Mirror); }
ImageNumber FlipBitmap(BitmapHandle bitmap) { return Run(bitmap, Rule::Flip); }

}  // namespace glimra
