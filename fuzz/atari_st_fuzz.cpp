// Feeds arbitrary bytes to the Atari ST decoder in both header layouts, and
// to the Degas Elite unpacker in every resolution.
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/image_store.h"
#include "formats/atari_st.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace glimra;
    for (bool neochrome : {false, true}) {
        CreateSlot(SLOT_VIEW, 320, 200, 24);
        if (DecodeAtariPicture(data, size, neochrome)) {
            const Image* image = SlotImage(SLOT_VIEW);
            if (!image || image->depth != 24 || (image->width != 320 && image->width != 640)) __builtin_trap();
        }
        if (SlotExists(SLOT_BASE)) __builtin_trap();
    }
    static std::array<std::uint8_t, ATARI_SCREEN_BYTES> screen;
    for (int resolution = 0; resolution < 3; ++resolution)
        UnpackDegasElite(data, size, resolution, screen.data());
    FreeAllSlots();
    return 0;
}
