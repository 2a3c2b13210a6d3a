#include "core/turns.h"

#include <algorithm>
#include <cstring>

#include <emmintrin.h>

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

// Quarter turns go tile by tile through a small contiguous scratch block:
// the tile's rows are read whole, turned into the block, and the block's rows
// are written whole. Writing a column straight into the target instead would
// touch one cache line per pixel at a power-of-two stride, where the lines
// all compete for the same few cache sets.
constexpr std::int64_t kTile = 64;

// The four rearrangements that exchange width and height, in array terms:
//   BottomRowLeft: source row r becomes target column r, else column H-1-r;
//   LeftColumnTop: source column c becomes target row W-1-c, else row c.
// Quarter turn clockwise: both; counter-clockwise: neither; the transpose
// (x, y) -> (y, x) LeftColumnTop alone; the other diagonal BottomRowLeft alone.
template <int Bytes, bool BottomRowLeft, bool LeftColumnTop>
void QuarterTurn(const PixelArray& source, const PixelArray& target) {
    const std::int64_t w = source.width, h = source.height;
    // Block rows of 3-byte pixels get one pixel of slack for the spilled byte.
    constexpr std::int64_t stride = Bytes == 3 ? (kTile + 1) * 3 : kTile * Bytes;
    alignas(64) std::uint8_t block[kTile * stride];
    for (std::int64_t r0 = 0; r0 < h; r0 += kTile) {
        const std::int64_t r1 = std::min(r0 + kTile, h);
        const std::int64_t rows = r1 - r0;
        for (std::int64_t c0 = 0; c0 < w; c0 += kTile) {
            const std::int64_t c1 = std::min(c0 + kTile, w);
            // Block row k holds source column c0 + k, in target order.
            std::int64_t r = r0;
            if constexpr (Bytes == 4) {
                // Four rows at a time, four-by-four pixel transposes in registers.
                const std::int64_t c4 = c0 + (c1 - c0) / 4 * 4;
                for (; r + 4 <= r1; r += 4) {
                    for (std::int64_t c = c0; c < c4; c += 4) {
                        __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source.Row(r) + c * 4));
                        __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source.Row(r + 1) + c * 4));
                        __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source.Row(r + 2) + c * 4));
                        __m128i a3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source.Row(r + 3) + c * 4));
                        const __m128i t0 = _mm_unpacklo_epi32(a0, a1), t1 = _mm_unpacklo_epi32(a2, a3);
                        const __m128i t2 = _mm_unpackhi_epi32(a0, a1), t3 = _mm_unpackhi_epi32(a2, a3);
                        __m128i col[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                                          _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
                        const std::int64_t at = BottomRowLeft ? r - r0 : r1 - 4 - r;
                        for (int j = 0; j < 4; ++j) {
                            if (!BottomRowLeft) col[j] = _mm_shuffle_epi32(col[j], 0x1B);
                            _mm_storeu_si128(reinterpret_cast<__m128i*>(block + (c - c0 + j) * stride + at * 4), col[j]);
                        }
                    }
                    for (std::int64_t i = r; i < r + 4; ++i) {
                        const std::uint8_t* from = source.Row(i) + c4 * 4;
                        std::uint8_t* to = block + (c4 - c0) * stride + (BottomRowLeft ? i - r0 : r1 - 1 - i) * 4;
                        for (std::int64_t c = c4; c < c1; ++c, from += 4, to += stride) MovePixel<4>(to, from);
                    }
                }
            }
            if constexpr (Bytes == 3) {
                // Whole 32-bit moves: each spills one byte into the next
                // block position, which is written after it (rows are taken
                // in the order that makes the position grow). The picture's
                // last column moves 3 bytes, so nothing is read past a row.
                const std::int64_t cWhole = std::min(c1, w - 1);
                for (std::int64_t i = 0; i < rows; ++i) {
                    const std::int64_t row = BottomRowLeft ? r0 + i : r1 - 1 - i;
                    const std::uint8_t* from = source.Row(row) + c0 * 3;
                    std::uint8_t* to = block + i * 3;
                    std::int64_t c = c0;
                    for (; c < cWhole; ++c, from += 3, to += stride) std::memcpy(to, from, 4);
                    for (; c < c1; ++c, from += 3, to += stride) MovePixel<3>(to, from);
                }
                r = r1;
            }
            for (; r < r1; ++r) {
                const std::uint8_t* from = source.Row(r) + c0 * Bytes;
                const std::int64_t at = BottomRowLeft ? r - r0 : r1 - 1 - r;
                std::uint8_t* to = block + at * Bytes;
                for (std::int64_t c = c0; c < c1; ++c, from += Bytes, to += stride) MovePixel<Bytes>(to, from);
            }
            // 90: (r, c) -> (W-1-c, r); 270: (r, c) -> (c, H-1-r).
            const std::int64_t column = BottomRowLeft ? r0 : h - r1;
            for (std::int64_t c = c0; c < c1; ++c) {
                const std::int64_t row = LeftColumnTop ? w - 1 - c : c;
                std::memcpy(target.Row(row) + column * Bytes, block + (c - c0) * stride,
                            static_cast<std::size_t>(rows) * Bytes);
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

enum class Rule { Turn90, Turn180, Turn270, Mirror, Flip, Transpose, Transverse };

template <int Bytes>
void Rearrange(Rule rule, const PixelArray& source, const PixelArray& target) {
    switch (rule) {
        case Rule::Turn90: QuarterTurn<Bytes, true, true>(source, target); break;
        case Rule::Turn270: QuarterTurn<Bytes, false, false>(source, target); break;
        case Rule::Transpose: QuarterTurn<Bytes, false, true>(source, target); break;
        case Rule::Transverse: QuarterTurn<Bytes, true, false>(source, target); break;
        case Rule::Turn180: HalfTurn<Bytes>(source, target); break;
        case Rule::Mirror: Mirror<Bytes>(source, target); break;
        case Rule::Flip: Flip(source, target, static_cast<std::size_t>(source.width) * Bytes); break;
    }
}

ImageNumber Run(BitmapHandle bitmap, Rule rule) {
    // An icon's picture cannot be read back; an empty one has nothing to move.
    if (!bitmap || bitmap->icon || bitmap->width <= 0 || bitmap->height <= 0 || !bitmap->pixels) return NO_IMAGE;
    const bool quarter = rule == Rule::Turn90 || rule == Rule::Turn270;  // the slot commands' rules only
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

// In place, for the rearrangements that keep the size: no second picture.
template <int Bytes>
void SwapReversed(std::uint8_t* a, std::uint8_t* b, std::int64_t width) {
    std::uint8_t* q = b + (width - 1) * Bytes;
    for (std::int64_t c = 0; c < width; ++c, a += Bytes, q -= Bytes) {
        std::uint8_t held[Bytes];
        MovePixel<Bytes>(held, a);
        MovePixel<Bytes>(a, q);
        MovePixel<Bytes>(q, held);
    }
}

template <int Bytes>
void MirrorInPlace(const PixelArray& array) {
    for (std::int64_t r = 0; r < array.height; ++r) {
        std::uint8_t* row = array.Row(r);
        SwapReversed<Bytes>(row, row + (array.width + 1) / 2 * Bytes, array.width / 2);
    }
}

template <int Bytes>
void HalfTurnInPlace(const PixelArray& array) {
    for (std::int64_t r = 0; r < array.height / 2; ++r)
        SwapReversed<Bytes>(array.Row(r), array.Row(array.height - 1 - r), array.width);
    if (array.height % 2) {
        std::uint8_t* middle = array.Row(array.height / 2);
        SwapReversed<Bytes>(middle, middle + (array.width + 1) / 2 * Bytes, array.width / 2);
    }
}

void FlipInPlace(const PixelArray& array, std::size_t rowBytes) {
    for (std::int64_t r = 0; r < array.height / 2; ++r)
        std::swap_ranges(array.Row(r), array.Row(r) + rowBytes, array.Row(array.height - 1 - r));
}

}  // namespace

void OrientPicture(Picture& picture, int orientation) {
    const Image& image = picture.image;
    if (picture.Empty() || image.icon || orientation < 2 || orientation > 8) return;
    const PixelArray array = ArrayOf(image);
    const bool wide = image.depth == 32;
    if (orientation <= 4) {
        if (orientation == 2) {
            wide ? MirrorInPlace<4>(array) : MirrorInPlace<3>(array);
        } else if (orientation == 3) {
            wide ? HalfTurnInPlace<4>(array) : HalfTurnInPlace<3>(array);
        } else {
            FlipInPlace(array, static_cast<std::size_t>(image.width) * (wide ? 4 : 3));
        }
        return;
    }
    // 5: transpose; 6: a quarter turn clockwise; 7: the other diagonal; 8:
    // a quarter turn counter-clockwise. Fresh memory is zero, so the new
    // picture costs no fill before every pixel is written.
    static constexpr Rule kRules[] = {Rule::Transpose, Rule::Turn90, Rule::Transverse, Rule::Turn270};
    const Rule rule = kRules[orientation - 5];
    Picture turned;
    if (!turned.Make(image.height, image.width, image.depth, wide ? TRANSPARENT : NO_BACKGROUND)) return;
    const PixelArray target = ArrayOf(turned.image);
    wide ? Rearrange<4>(rule, array, target) : Rearrange<3>(rule, array, target);
    picture = static_cast<Picture&&>(turned);
}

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
