// libFuzzer target for the IFF reader: the bytes are a whole file already in
// memory, as the loader hands it over.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "formats/iff.h"
#include "fuzz/read_promise.h"

// Pictures up to the store's limit are valid but take a second each to
// fill; the fuzzer spends its time better on small ones, so inputs whose
// first BMHD names more than a million pixels are skipped.
static bool Oversized(const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i + 12 <= size; ++i)
        if (std::memcmp(data + i, "BMHD", 4) == 0) {
            const std::uint64_t width = data[i + 8] << 8 | data[i + 9], height = data[i + 10] << 8 | data[i + 11];
            return width * height > (std::uint64_t{1} << 20);
        }
    return false;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (Oversized(data, size)) return -1;
    glimra::Picture picture;
    const glimra::ReadResult result = glimra::ReadIffPicture({data, size}, picture);
    glimra::CheckReadPromise(result, picture);
    if (result == glimra::ReadResult::Done && picture.image.depth != 24) __builtin_trap();
    return 0;
}
