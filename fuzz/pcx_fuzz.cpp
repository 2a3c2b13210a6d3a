// libFuzzer target for the PCX reader: the bytes are a whole file already in
// memory, as the loader hands it over.
#include <cstddef>
#include <cstdint>

#include "formats/pcx.h"
#include "fuzz/read_promise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Pictures up to the store's limit are valid but take a second each to
    // fill; the fuzzer spends its time better on ones up to a million pixels.
    if (size >= 128) {
        const auto width = static_cast<std::int16_t>(data[66] | data[67] << 8);
        const auto height = static_cast<std::int16_t>(data[10] | data[11] << 8) - static_cast<std::int16_t>(data[6] | data[7] << 8) + 1;
        if (static_cast<std::int64_t>(width) * height > (std::int64_t{1} << 20)) return -1;
    }
    glimra::Picture picture;
    const glimra::ReadResult result = glimra::ReadPcxPicture({data, size}, picture);
    glimra::CheckReadPromise(result, picture);
    if (result == glimra::ReadResult::Done && picture.image.depth != 24) __builtin_trap();
    return 0;
}
