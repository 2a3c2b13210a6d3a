// Feeds arbitrary bytes to the content-sniffing standard reader (icon, BMP,
// JPEG, PNG, TGA, TIFF, JPEG 2000, WebP, AVIF, HEIF, JPEG XL) and checks its
// promise: a picture of a sane shape that owns its memory, or an empty picture.
// The PNG reader's own road must give what libpng's gives, byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/standard_readers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace glimra;
    Picture picture;
    const ReadResult result = ReadStandardPicture({data, size}, picture);
    const Image& image = picture.image;
    if (result != ReadResult::Done) {
        if (!picture.Empty()) __builtin_trap();
    } else {
        if (picture.Empty() || image.width < 1 || image.height < 1) __builtin_trap();
        if (image.depth != 24 && image.depth != 32) __builtin_trap();
        if (image.bytes != image.stride * static_cast<std::size_t>(image.height)) __builtin_trap();
        // Touch the first and last pixel rows: they must be the picture's own memory.
        volatile std::uint8_t sink = image.Row(0)[0] ^ image.Row(image.height - 1)[image.stride - 1];
        (void)sink;
    }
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
