// Feeds arbitrary bytes to the content-sniffing standard reader (icon, BMP,
// JPEG, PNG, TGA, TIFF, JPEG 2000, WebP, AVIF, HEIF, JPEG XL) and checks its
// promise: a picture of a sane shape that owns its memory, or an empty picture.
// The PNG reader's own road must give what libpng's gives, byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/standard_readers.h"
#include "fuzz/read_promise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace glimra;
    Picture picture;
    CheckReadPromise(ReadStandardPicture({data, size}, picture), picture);
    Picture direct, libpng;
    const ReadResult a = ReadPngPictureBy(PngRoad::Any, {data, size}, direct);
    const ReadResult b = ReadPngPictureBy(PngRoad::Libpng, {data, size}, libpng);
    if (a != b || direct.image.bytes != libpng.image.bytes || direct.image.width != libpng.image.width ||
        direct.image.depth != libpng.image.depth)
        __builtin_trap();
    if (a == ReadResult::Done && std::memcmp(direct.image.pixels, libpng.image.pixels, direct.image.bytes) != 0)
        __builtin_trap();
    return 0;
}
