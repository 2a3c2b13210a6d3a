// The readers of the standard formats, and the content sniffing that picks
// one of them. Each reader looks at the bytes; when they are not its format
// it says so and makes nothing, and when they are, it decodes them into
// picture. A reader that accepted the content but failed leaves picture
// empty. Every reader may run on any thread, several at once.
#pragma once

#include <cstdint>

#include "core/picture.h"

namespace glimra {


// Whether a reader could take a file, judged by its first bytes (head: the
// whole file, or at least its first FILE_HEAD_BYTES) and its whole size:
// false only for a file the reader would turn down as not its format. Each
// reader starts with the same test on the whole file, so a file is read
// whole only when some reader may want it.
bool IcoMayTake(ByteSpan head, std::uint64_t fileSize);
bool BmpMayTake(ByteSpan head, std::uint64_t fileSize);
bool JpegMayTake(ByteSpan head, std::uint64_t fileSize);
bool PngMayTake(ByteSpan head, std::uint64_t fileSize);
bool TgaMayTake(ByteSpan head, std::uint64_t fileSize);
bool TiffMayTake(ByteSpan head, std::uint64_t fileSize);
bool Jpeg2000MayTake(ByteSpan head, std::uint64_t fileSize);
bool WebpMayTake(ByteSpan head, std::uint64_t fileSize);
bool HeifFamilyMayTake(ByteSpan head, std::uint64_t fileSize);  // AVIF and HEIF
bool JxlMayTake(ByteSpan head, std::uint64_t fileSize);
// Any of the above, for a file no larger than a standard picture can be.
bool StandardMayTake(ByteSpan head, std::uint64_t fileSize);

ReadResult ReadIcoPicture(ByteSpan bytes, Picture& picture);
ReadResult ReadBmpPicture(ByteSpan bytes, Picture& picture);
ReadResult ReadJpegPicture(ByteSpan bytes, Picture& picture);
ReadResult ReadPngPicture(ByteSpan bytes, Picture& picture);
// The PNG reader takes a faster road of its own for the common kinds of PNG
// (8 bits per sample, not interlaced, no colour key), with libpng's results.
// Any: that road where it can, libpng's otherwise (ReadPngPicture); Libpng:
// libpng's alone; Direct: the faster road alone, NotMine where it does not go.
enum class PngRoad { Any, Libpng, Direct };
ReadResult ReadPngPictureBy(PngRoad road, ByteSpan bytes, Picture& picture);
ReadResult ReadTgaPicture(ByteSpan bytes, Picture& picture);
ReadResult ReadTiffPicture(ByteSpan bytes, Picture& picture);
ReadResult ReadJpeg2000Picture(ByteSpan bytes, Picture& picture);
ReadResult ReadWebpPicture(ByteSpan bytes, Picture& picture);
ReadResult ReadAvifPicture(ByteSpan bytes, Picture& picture);
ReadResult ReadHeifPicture(ByteSpan bytes, Picture& picture);
ReadResult ReadJxlPicture(ByteSpan bytes, Picture& picture);

// Tries icon, BMP, JPEG, PNG, TGA, TIFF, JPEG 2000, WebP, AVIF, HEIF, JPEG XL
// in this order; the first reader that takes the content decides. Failed when none takes it.
ReadResult ReadStandardPicture(ByteSpan bytes, Picture& picture);

}  // namespace glimra
