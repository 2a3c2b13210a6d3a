// The EXIF orientation reader on arbitrary bytes, taken as an EXIF block and
// as a JPEG, PNG and WebP file (the walks over their headers), and the
// turning it leads to: a value from 1 to 8 always, and a turned picture of
// the exchanged size that owns its memory. The readers reach the same
// functions through the standard target; here the fuzzer needs no decodable
// picture around the block.
#include <cstddef>
#include <cstdint>

#include "core/exif.h"
#include "core/turns.h"
#include "fuzz/read_promise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace glimra;
    const ByteSpan bytes{data, size};
    const int found[] = {ExifOrientation(bytes), JpegExifOrientation(bytes), PngExifOrientation(bytes),
                         WebpExifOrientation(bytes)};
    for (const int orientation : found)
        if (orientation < 1 || orientation > 8) __builtin_trap();
    // A small picture whose size and depth come from the input, turned by
    // the first value found anywhere.
    int orientation = ORIENTATION_AS_STORED;
    for (const int value : found)
        if (orientation == ORIENTATION_AS_STORED) orientation = value;
    const std::int64_t width = size > 0 ? 1 + data[0] % 97 : 1;
    const std::int64_t height = size > 1 ? 1 + data[1] % 71 : 1;
    Picture picture;
    if (!picture.Make(width, height, size > 2 && (data[2] & 1) ? 32 : 24)) return 0;
    OrientPicture(picture, orientation);
    CheckReadPromise(ReadResult::Done, picture);
    const bool across = orientation >= 5;
    if (picture.image.width != (across ? height : width) || picture.image.height != (across ? width : height))
        __builtin_trap();
    return 0;
}
