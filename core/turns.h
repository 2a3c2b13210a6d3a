// Quarter turns and mirrors of a picture: each routine reads a slot's bitmap
// and returns the number of a new image holding the rearranged pixels (same
// depth, alpha kept), or NO_IMAGE (no bitmap, an empty or icon picture, no
// memory for the result).
//
// Element (r, c) is row r counted from the bottom and column c from the
// left, as the bottom-up pixel memory holds it; in picture terms (x, y) with
// y = 0 at the top:
//   RotateBitmap 90   (x, y) -> (H-1-y, x)        quarter turn clockwise
//   RotateBitmap 180  (x, y) -> (W-1-x, H-1-y)
//   RotateBitmap 270  (x, y) -> (y, W-1-x)        quarter turn counter-clockwise
//   MirrorBitmap      (x, y) -> (W-1-x, y)
//   FlipBitmap        (x, y) -> (x, H-1-y)
#pragma once

#include <cstdint>

#include "core/image_store.h"

namespace glimra {

// angle 90, 180 or 270; anything else gives NO_IMAGE.
ImageNumber RotateBitmap(BitmapHandle bitmap, std::int64_t angle);
ImageNumber MirrorBitmap(BitmapHandle bitmap);
ImageNumber FlipBitmap(BitmapHandle bitmap);

}  // namespace glimra
