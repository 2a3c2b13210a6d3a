// Every reader's promise, checked after each run: a picture of a sane shape
// that owns its memory, or an empty picture.
#pragma once

#include <cstdint>

#include "core/picture.h"

namespace glimra {

inline void CheckReadPromise(ReadResult result, const Picture& picture) {
    const Image& image = picture.image;
    if (result != ReadResult::Done) {
        if (!picture.Empty()) __builtin_trap();
        return;
    }
    if (picture.Empty() || image.width < 1 || image.height < 1) __builtin_trap();
    if (image.depth != 24 && image.depth != 32) __builtin_trap();
    if (image.bytes != image.stride * static_cast<std::size_t>(image.height)) __builtin_trap();
    // Touch the first and last pixel rows: they must be the picture's own memory.
    volatile std::uint8_t sink = image.Row(0)[0] ^ image.Row(image.height - 1)[image.stride - 1];
    (void)sink;
}

}  // namespace glimra
