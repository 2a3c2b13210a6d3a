/*
 * Shrinks a picture by area averaging, done as two one-dimensional passes. Spans worked out once
 * per axis say which source pixels feed each output pixel and with what weight. The first pass
 * narrows every source row into a float buffer of output width and source height; the second
 * combines rows of that buffer into the final bytes. Colours stay multiplied by alpha in between
 * and are divided by it only at the end.
 */
#include "core/thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace glimra {

namespace {

// Which source pixels make one output pixel along an axis, and how much each
// of them counts: the share of it that the output pixel covers.
struct Span {
    // Source index that weights[0] belongs to; the other weights follow for consecutive pixels.
    std::int64_t first = 0;
    std::vector<float> weights;
};

// Weights of a span add up to about 1. From 5 to 2 the scale is 2.5: the first span starts at 0
// with 0.4, 0.4, 0.2, the second at 2 with 0.2, 0.4, 0.4, sharing pixel 2.
std::vector<Span> AreaSpans(std::int64_t from, std::int64_t to) {
    std::vector<Span> spans(static_cast<std::size_t>(to));
    const double scale = static_cast<double>(from) / static_cast<double>(to);
    for (std::int64_t i = 0; i < to; ++i) {
        // Capping the end at from keeps a rounding error from adding a pixel past the last one.
        const double start = static_cast<double>(i) * scale, end = std::min<double>(from, (i + 1) * scale);
        Span& span = spans[static_cast<std::size_t>(i)];
        span.first = static_cast<std::int64_t>(start);
        for (std::int64_t s = span.first; s < end; ++s) {
            const double cover = std::min<double>(end, s + 1) - std::max<double>(start, s);
            span.weights.push_back(static_cast<float>(cover / scale));
        }
    }
    return spans;
}

}  // namespace

bool ScaleToFit(const Image& from, std::int64_t size, Picture& to) {
    // Cleared before from is read, so from must not be the image inside to.
    to = Picture();
    if (!from.pixels || size < 1) return false;
    const std::int64_t longer = std::max(from.width, from.height);
    if (longer <= size) return to.CopyOf(from);
    // Very long pictures would round to nothing: 4000 by 10 at size 100 gives a height of 0.25,
    // raised to 1.
    const std::int64_t width = std::max<std::int64_t>(1, std::llround(static_cast<double>(from.width) * size / longer));
    const std::int64_t height =
        std::max<std::int64_t>(1, std::llround(static_cast<double>(from.height) * size / longer));
    const bool alpha = from.depth == 32;
    if (!to.Make(width, height, alpha ? 32 : 24, alpha ? TRANSPARENT : NO_BACKGROUND)) return false;

    const std::vector<Span> columns = AreaSpans(from.width, width), rows = AreaSpans(from.height, height);
    const int in = alpha ? 4 : 3;
    // One pass across each source row into premultiplied float pixels, then
    // down the columns.
    std::vector<float> across(static_cast<std::size_t>(from.height * width * 4));
    for (std::int64_t y = 0; y < from.height; ++y) {
        const std::uint8_t* row = from.Row(y);
        float* out = &across[static_cast<std::size_t>(y * width * 4)];
        for (const Span& span : columns) {
            float b = 0, g = 0, r = 0, a = 0;
            const std::uint8_t* p = row + span.first * in;
            for (float w : span.weights) {
                // Weighting by alpha keeps the colour stored in transparent pixels out of the
                // mean.
                const float weight = alpha ? w * p[3] / 255.0f : w;
                b += weight * p[0], g += weight * p[1], r += weight * p[2], a += alpha ? w * p[3] : w * 255;
                p += in;
            }
            *out++ = b, *out++ = g, *out++ = r, *out++ = a;
        }
    }
    for (std::int64_t y = 0; y < height; ++y) {
        const Span& span = rows[static_cast<std::size_t>(y)];
        std::uint8_t* out = to.image.Row(y);
        for (std::int64_t x = 0; x < width; ++x) {
            float b = 0, g = 0, r = 0, a = 0;
            for (std::size_t k = 0; k < span.weights.size(); ++k) {
                // The buffer has one row per source row, so the row span indexes it directly.
                const float* p = &across[static_cast<std::size_t>(((span.first + k) * width + x) * 4)];
                const float w = span.weights[k];
                b += w * p[0], g += w * p[1], r += w * p[2], a += w * p[3];
            }
            // Colours were weighted by alpha; the mean colour divides it out.
            const float unweight = alpha ? (a > 0 ? 255.0f / a : 0.0f) : 1.0f;
            // The cast truncates, so adding 0.5 rounds to nearest.
            const auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
            // Red 200 at alpha 255 averaged equally with a fully transparent pixel gives r 100 and
            // a 127.5; the factor 2 restores red 200, and alpha becomes 128.
            out[0] = byte(b * unweight), out[1] = byte(g * unweight), out[2] = byte(r * unweight);
            if (alpha) out[3] = byte(a);
            out += in;
        }
    }
    return true;
}

}  // namespace glimra
