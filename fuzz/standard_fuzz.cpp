// Feeds arbitrary bytes to the content-sniffing standard loader (icon, BMP,
// JPEG, PNG, TGA, TIFF, JPEG 2000) and checks the store's promise: a picture
// of a sane shape in the target, or nothing there at all.
#include <cstddef>
#include <cstdint>

#include "core/image_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace glimra;
    CreateSlot(SLOT_VIEW, 2, 2);
    const ImageNumber made = LoadStandardPictureFromMemory(SLOT_VIEW, data, size);
    const Image* image = SlotImage(SLOT_VIEW);
    if (made == NO_IMAGE) {
        if (image) __builtin_trap();
    } else {
        if (made != SLOT_VIEW || !image || image->width < 1 || image->height < 1) __builtin_trap();
        if (image->depth != 24 && image->depth != 32) __builtin_trap();
        // Touch the first and last pixel rows: they must be the image's own memory.
        volatile std::uint8_t sink = image->Row(0)[0] ^ image->Row(image->height - 1)[image->stride - 1];
        (void)sink;
    }
    FreeAllSlots();
    return 0;
}
