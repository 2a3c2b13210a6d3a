#include "formats/pcx.h"

#include <algorithm>
#include <cstring>

#include "core/byte_order.h"
#include "core/read_why.h"

namespace glimra {

namespace {

constexpr std::size_t kHeaderSize = 128;
constexpr std::size_t kPaletteSize = 768;

// Writes count pixels of one colour from x on; the last pixel of the line
// takes exactly three bytes, since the line may end at the end of its memory.
inline void FillPixels(std::uint8_t* out, std::int64_t x, std::int64_t count, std::int64_t width,
                       std::uint32_t bgrx) {
    std::uint8_t* p = out + x * 3;
    const std::int64_t end = x + count;
    const std::int64_t wide = std::min(end, width - 1);  // pixels that may spill one byte
    for (std::int64_t i = x; i < wide; ++i, p += 3) std::memcpy(p, &bgrx, 4);
    if (end == width) std::memcpy(p, &bgrx, 3);
}

}  // namespace

namespace {

// Width is the stored line length, pad bytes included.
std::int64_t WidthOf(const std::uint8_t* header) { return static_cast<std::int16_t>(LoadLe16(header + 66)); }
std::int64_t HeightOf(const std::uint8_t* header) {
    return static_cast<std::int64_t>(static_cast<std::int16_t>(LoadLe16(header + 10))) -
           static_cast<std::int16_t>(LoadLe16(header + 6)) + 1;
}

}  // namespace

bool PcxMayTake(ByteSpan head, std::uint64_t fileSize) {
    // One plane of 32767 x 32767 bytes, each packed at its worst as two, with
    // the header and palette: no file the reader takes can be larger.
    constexpr std::uint64_t kLargestFile = std::uint64_t{32767} * 32767 * 2 + kHeaderSize + kPaletteSize + 1;
    const std::uint8_t* header = head.data();
    if (!header || head.size() < kHeaderSize || fileSize <= kHeaderSize + kPaletteSize) return false;
    if (header[0] != 10) return false;
    if (header[1] != 5 || header[2] != 1 || header[3] != 8 || header[65] != 1) {
        NoteReadFault(ReadFault::Unsupported, "PCX: version " + std::to_string(header[1]) + ", " +
                                                  std::to_string(header[3]) + " bits, " + std::to_string(header[65]) +
                                                  " planes, encoding " + std::to_string(header[2]));
        return false;
    }
    if (WidthOf(header) < 1 || HeightOf(header) < 1) return false;
    if (fileSize > kLargestFile) {
        NoteReadFault(ReadFault::TooLarge, "a file of " + std::to_string(fileSize) + " bytes");
        return false;
    }
    return true;
}

ReadResult ReadPcxPicture(ByteSpan bytes, Picture& picture) {
    const std::uint8_t* file = bytes.data();
    const std::size_t length = bytes.size();
    if (!PcxMayTake(bytes, length)) return ReadResult::NotMine;
    const std::uint8_t* header = file;
    const std::int64_t width = WidthOf(header);
    const std::int64_t height = HeightOf(header);

    const std::uint8_t* body = file + kHeaderSize;
    const std::size_t bodySize = length - kHeaderSize - kPaletteSize;
    const std::uint8_t* paletteBytes = file + length - kPaletteSize;
    std::uint32_t colours[256];
    for (int i = 0; i < 256; ++i) {
        const std::uint8_t* c = paletteBytes + i * 3;
        // Memory order blue, green, red, spare.
        const std::uint8_t bgrx[4] = {c[2], c[1], c[0], 0};
        std::memcpy(&colours[i], bgrx, 4);
    }

    if (!picture.Make(width, height, 24)) return ReadResult::Failed;
    const Image* image = &picture.image;

    // One source position through the whole body; a run is cut at the end
    // of its line and the next line starts with the following byte. Where
    // the body ends, decoding stops and the rest stays black.
    std::size_t p = 0;
    for (std::int64_t y = 0; y < height && p < bodySize; ++y) {
        std::uint8_t* out = image->Row(y);
        std::int64_t x = 0;
        // All pixels but the line's last may go out as 4-byte stores.
        while (x < width - 1 && p < bodySize) {
            const std::uint8_t b = body[p++];
            if (b < 192) {
                std::memcpy(out + x * 3, &colours[b], 4);
                x += 1;
            } else {
                if (p >= bodySize) break;
                const std::int64_t count = std::min<std::int64_t>(b & 63, width - x);
                FillPixels(out, x, count, width, colours[body[p++]]);
                x += count;
            }
        }
        while (x == width - 1 && p < bodySize) {
            const std::uint8_t b = body[p++];
            if (b < 192) {
                std::memcpy(out + x * 3, &colours[b], 3);
                x += 1;
            } else {
                if (p >= bodySize) break;
                const std::uint8_t v = body[p++];
                if (b & 63) {
                    std::memcpy(out + x * 3, &colours[v], 3);
                    x += 1;
                }
            }
        }
    }
    return ReadResult::Done;
}

}  // namespace glimra
