// libFuzzer target for the DDS reader: classification, then decoding, on
// bytes in memory exactly as the loaders hand them over.
#include <cstddef>
#include <cstdint>

#include "core/image_store.h"
#include "formats/dds.h"
#include "fuzz/read_promise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace glimra;
    const DdsBytes file(data, size);
    DdsInfo info;
    if (ClassifyDdsHeader(file, info) == DDS_UNKNOWN && ClassifyDdsTexture(file, info) == DDS_UNKNOWN) return 0;
    // Pictures the store would make but that take long to fill (up to 1 GiB)
    // run the same code as small ones; leave them out to keep the runs fast.
    // Sizes above the store's caps still go through, to be refused.
    const std::int64_t pixels = std::int64_t{info.width} * info.height;
    if (info.width > 0 && info.height > 0 && info.width <= MAX_IMAGE_SIDE && info.height <= MAX_IMAGE_SIDE &&
        pixels > (std::int64_t{1} << 22))
        return 0;
    Picture picture;
    const ReadResult result = ReadDdsPicture(file, picture);
    CheckReadPromise(result, picture);
    if (result == ReadResult::Done &&
        ((picture.image.depth != 32 && picture.image.depth != 24) || picture.image.width != info.width || picture.image.height != info.height))
        __builtin_trap();
    return 0;
}
