// BMP files: a 14-byte file header ("BM", the offset of the pixels) before a
// bitmap header of any generation. Pictures whose masks carry alpha become
// 32-bit images; everything else, 32-bit BI_RGB included (its fourth byte is
// padding by definition and often left 0), becomes 24-bit.
#include "formats/dib.h"
#include "formats/standard_readers.h"
#include "core/byte_order.h"
#include "core/read_why.h"

namespace glimra {

namespace {
constexpr std::size_t kFileHeader = 14;
}  // namespace

bool BmpMayTake(ByteSpan head, std::uint64_t) {
    return head.size() >= kFileHeader + 12 && head[0] == 'B' && head[1] == 'M';
}

ReadResult ReadBmpPicture(ByteSpan bytes, Picture& picture) {
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    if (!BmpMayTake(bytes, size)) return ReadResult::NotMine;
    dib::Format format;
    if (!dib::ParseHeader(data + kFileHeader, size - kFileHeader, format)) {
        NoteReadFault(ReadFault::Unsupported, "BMP: this kind of bitmap header");
        return ReadResult::Failed;
    }

    // The file header's offset decides where the pixels are; writers that
    // leave it 0 or point it outside the file get the place after the colours.
    const std::size_t headerEnd = kFileHeader + LoadLe32(data + kFileHeader);
    std::size_t offset = LoadLe32(data + 10);
    if (offset < headerEnd || offset >= size) offset = kFileHeader + format.headerBytes;
    if (offset >= size) {
        NoteReadFault(ReadFault::Truncated);
        return ReadResult::Failed;
    }
    const std::size_t available = size - offset;

    // Uncompressed data must all be there before memory is asked for.
    const bool rle = format.compression == dib::kRle8 || format.compression == dib::kRle4;
    if (!rle) {
        const std::size_t rowBytes = dib::RowBytes(format.width, format.bitCount);
        if (available / rowBytes < static_cast<std::size_t>(format.height) - 1) {
            NoteReadFault(ReadFault::Truncated);
            return ReadResult::Failed;
        }
    }
    const bool alpha = format.hasAlpha;
    if (!picture.Make(format.width, format.height, alpha ? 32 : 24, alpha ? TRANSPARENT : NO_BACKGROUND))
        return ReadResult::Failed;
    if (!dib::DecodePixels(format, format.height, data + offset, available, picture.image, false)) {
        NoteReadFault(ReadFault::Damaged, "BMP: pixel data");
        picture = Picture();
        return ReadResult::Failed;
    }
    return ReadResult::Done;
}

}  // namespace glimra
