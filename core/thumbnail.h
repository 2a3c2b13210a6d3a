// Thumbnails: a picture scaled down to fit a square by area averaging, each
// new pixel the mean of the source area it covers (with alpha, the colours
// weighted by it), so that fine patterns and dithering keep their overall tone.
#pragma once

#include "core/picture.h"

namespace glimra {

// A picture of from's depth whose longer side is size (from's own size when
// it already fits). False, leaving to empty, when memory cannot be had.
bool ScaleToFit(const Image& from, std::int64_t size, Picture& to);

}  // namespace glimra
