// libFuzzer target for the IFF decoder: the bytes are decoded as a whole
// file already in memory, as LoadIffPicture does after its read.
#include <cstddef>
#include <cstdint>

#include "core/image_store.h"
#include "formats/iff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    glimra::DecodeIffForm(glimra::SLOT_VIEW, data, size);
    glimra::FreeAllSlots();
    return 0;
}
