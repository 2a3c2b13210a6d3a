// Feeds arbitrary bytes to the Atari ST readers in both header layouts, and
// to the Degas Elite unpacker they use in every resolution.
#include <array>
#include <cstddef>
#include <cstdint>

#include "formats/atari_st.h"
#include "fuzz/read_promise.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace glimra;
    for (auto* read : {ReadDegasPicture, ReadNeochromePicture}) {
        Picture picture;
        const ReadResult result = read({data, size}, picture);
        CheckReadPromise(result, picture);
        if (result == ReadResult::Done && (picture.image.depth != 24 || (picture.image.width != 320 &&
                                                                         picture.image.width != 640)))
            __builtin_trap();
    }
    static std::array<std::uint8_t, ATARI_SCREEN_BYTES> screen;
    for (int resolution = 0; resolution < 3; ++resolution)
        UnpackDegasElite(data, size, resolution, screen.data());
    return 0;
}
