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
#include "core/picture.h"

namespace glimra {

// Puts a decoded picture the right way up by the orientation its file gives
// (TIFF's and EXIF's Orientation, where row 0 and column 0 of the stored
// picture are shown as):
//   1 top, left: as stored         5 left, top: transposed, (x, y) -> (y, x)
//   2 top, right: MirrorBitmap     6 right, top: RotateBitmap 90
//   3 bottom, right: RotateBitmap 180
//   4 bottom, left: FlipBitmap     7 right, bottom: (x, y) -> (H-1-y, W-1-x)
//                                  8 left, bottom: RotateBitmap 270
// 2 to 4 rearrange the picture's own memory; 5 to 8 make a new picture and
// free the old one. Any other value, an icon or an empty picture is left as
// it is, and so is the picture when no memory for the turned one can be had.
void OrientPicture(Picture& picture, int orientation);

// angle 90, 180 or 270; anything else gives NO_IMAGE.
ImageNumber RotateBitmap(BitmapHandle bitmap, std::int64_t angle);
ImageNumber MirrorBitmap(BitmapHandle bitmap);
ImageNumber FlipBitmap(BitmapHandle bitmap);

}  // namespace glimra
