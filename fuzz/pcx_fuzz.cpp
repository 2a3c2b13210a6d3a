// libFuzzer target for the PCX decoder: the bytes are decoded as a whole
// file already in memory, as LoadPcxPicture does after its read.
#include <cstddef>
#include <cstdint>

#include "core/image_store.h"
#include "formats/pcx.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    glimra::DecodePcxPicture(data, size);
    glimra::FreeAllSlots();
    return 0;
}
