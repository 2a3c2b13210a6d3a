// The HEIF/AVIF box reader on arbitrary bytes: the primary item's type and
// transforms, and every crop it finds worked out against picture sizes the
// input also gives, which must lie inside the picture. The AVIF reader
// reaches the same functions through the standard target, but only behind a
// file libheif accepts; here the fuzzer walks the boxes directly.
#include <cstddef>
#include <cstdint>

#include "formats/heif_boxes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace glimra;
    const HeifPrimary primary = ReadHeifPrimary({data, size});
    if (!primary.found && (primary.type != 0 || !primary.transforms.empty())) __builtin_trap();
    const std::int64_t width = size > 0 ? 1 + data[size - 1] * 37 : 1;
    const std::int64_t height = size > 1 ? 1 + data[size - 2] * 29 : 1;
    for (const HeifTransform& t : primary.transforms) {
        if (t.kind != HeifTransform::Kind::Crop) continue;
        CropRect rect;
        if (!ClapRect(t, width, height, rect)) continue;
        if (rect.left < 0 || rect.top < 0 || rect.width < 1 || rect.height < 1 || rect.left + rect.width > width ||
            rect.top + rect.height > height)
            __builtin_trap();
    }
    return 0;
}
