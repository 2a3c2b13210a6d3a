// libFuzzer target for the PCX decoder: the bytes are decoded as a whole
// file already in memory, as LoadPcxPicture does after its read.
#include <cstddef>
#include <cstdint>

#include "core/image_store.h"
#include "formats/pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Pictures up to the store's limit are valid but take a second each to
    // fill; the fuzzer spends its time better on ones up to a million pixels.
    if (size >= 128) {
        const auto width = static_cast<std::int16_t>(data[66] | data[67] << 8);
        const auto height = static_cast<std::int16_t>(data[10] | data[11] << 8) - static_cast<std::int16_t>(data[6] | data[7] << 8) + 1;
        if (static_cast<std::int64_t>(width) * height > (std::int64_t{1} << 20)) return -1;
    }
    glimra::DecodePcxPicture(data, size);
    glimra::FreeAllSlots();
    return 0;
}
