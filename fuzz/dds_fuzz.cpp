// libFuzzer target for the DDS loader: classification, then decoding into
// SLOT_VIEW, on bytes in memory exactly as LoadDdsPicture does on a file.
#include <cstddef>
#include <cstdint>

#include "core/image_store.h"
#include "core/byte_reader.h"
#include "formats/dds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace glimra;
    const DdsBytes file(data, size);
    DdsInfo info;
    if (ClassifyDdsHeader(file, info) == DDS_UNKNOWN) return 0;
    // Pictures the store would make but that take long to fill (up to 1 GiB)
    // run the same code as small ones; leave them out to keep the runs fast.
    // Sizes above the store's caps still go through, to be refused.
    const std::int64_t pixels = std::int64_t{info.width} * info.height;
    if (info.width > 0 && info.height > 0 && info.width <= MAX_IMAGE_SIDE && info.height <= MAX_IMAGE_SIDE &&
        pixels > (std::int64_t{1} << 22))
        return 0;
    RenderDds(SLOT_VIEW, file, info);
    FreeAllSlots();
    return 0;
}
