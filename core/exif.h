// The orientation a photo's EXIF block gives (tag 0x0112 of its first
// directory), and where JPEG, PNG and WebP files keep that block. Values are
// TIFF's Orientation: 1 the picture as stored, 2 to 8 the other seven ways
// (see OrientPicture in core/turns.h).
//
// Only the first directory's entries are read, each bounds-checked against
// the block: a block that is cut short, points outside itself, claims an
// impossible number of entries or gives a value outside 1 to 8 counts as no
// block at all, and the answer is 1. Nothing is allocated; the cost is a
// walk over the file's headers, never its picture data where the format
// lets the walk stop before it.
#pragma once

#include "core/picture.h"

namespace glimra {

constexpr int ORIENTATION_AS_STORED = 1;

// An EXIF block: TIFF-structured ("II*\0" or "MM\0*", the first directory's
// offset, the directories), optionally after the "Exif\0\0" that JPEG's APP1
// puts in front and that some PNG and WebP writers copy along.
int ExifOrientation(ByteSpan exif);

// The first APP1 segment holding EXIF before the first scan.
int JpegExifOrientation(ByteSpan file);
// The eXIf chunk.
int PngExifOrientation(ByteSpan file);
// The EXIF chunk of an extended (VP8X) file.
int WebpExifOrientation(ByteSpan file);

}  // namespace glimra
