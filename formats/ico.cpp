// Icon and cursor files: a directory of pictures, each a bitmap (colour
// rows followed by a 1-bit AND mask, in one header of doubled height) or a
// whole PNG file. The picture kept is the deepest among those of the first
// picture's size, the first one winning ties; it becomes an icon image whose
// 32-bit memory already carries the alpha (from the picture's own alpha, or
// else from the mask).
//
// Sizes and depths are taken from each picture's own header, not from the
// directory, which writers often leave wrong (0 bits, sizes that disagree).
#include <algorithm>
#include <cstring>

#include "formats/dib.h"
#include "formats/standard_readers.h"
#include "core/byte_order.h"
#include "core/colour_profile.h"
#include "core/read_why.h"

namespace glimra {

namespace {

constexpr std::size_t kHeader = 6;
constexpr std::size_t kDirEntry = 16;
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct Entry {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    bool png = false;
    std::int64_t width = 0, height = 0;
    int depth = 0;
    bool usable = false;
};

int PngChannels(int colourType) {
    switch (colourType) {
        case 0: return 1;  // grey
        case 2: return 3;  // RGB
        case 3: return 1;  // palette
        case 4: return 2;  // grey + alpha
        case 6: return 4;  // RGBA
        default: return 0;
    }
}

bool LooksLikeBitmapHeader(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return false;
    const std::uint32_t headerSize = LoadLe32(data);
    return headerSize == 12 || headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 ||
           headerSize == 124;
}

// The bytes an entry's directory record gives it, cut at the end of the file.
Entry Describe(const std::uint8_t* file, std::size_t fileSize, const std::uint8_t* record) {
    Entry e;
    const std::size_t offset = LoadLe32(record + 12), bytes = LoadLe32(record + 8);
    if (offset >= fileSize) return e;
    e.data = file + offset;
    e.size = std::min(bytes, fileSize - offset);
    if (e.size >= 26 && std::memcmp(e.data, kPngSignature, 8) == 0) {
        e.png = true;
        e.width = LoadBe32(e.data + 16);
        e.height = LoadBe32(e.data + 20);
        e.depth = e.data[24] * PngChannels(e.data[25]);
    } else if (dib::Format f; LooksLikeBitmapHeader(e.data, e.size) && dib::ParseHeader(e.data, e.size, f)) {
        e.width = f.width;
        e.height = f.height / 2;  // the colour rows and the mask rows
        e.depth = f.bitCount;
    }
    e.usable = e.width > 0 && e.height > 0 && e.depth > 0;
    return e;
}

ReadResult DecodePng(const Entry& e, Picture& picture) {
    Picture decoded;
    if (ReadPngPicture({e.data, e.size}, decoded) != ReadResult::Done) return ReadResult::Failed;
    const Image& source = decoded.image;
    if (picture.MakeIcon(source.width, source.height, e.depth)) {
        const Image& icon = picture.image;
        for (std::int64_t y = 0; y < source.height; ++y) {
            const std::uint8_t* in = source.Row(y);
            std::uint8_t* out = icon.Row(y);
            if (source.depth == 32) {
                std::memcpy(out, in, static_cast<std::size_t>(source.width) * 4);
                continue;
            }
            for (std::int64_t x = 0; x < source.width; ++x, in += 3, out += 4)
                out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 255;
        }
    }
    return picture.Empty() ? ReadResult::Failed : ReadResult::Done;
}

ReadResult DecodeBitmap(const Entry& e, Picture& picture) {
    dib::Format f;
    if (!dib::ParseHeader(e.data, e.size, f) || f.compression == dib::kRle8 || f.compression == dib::kRle4)
        return ReadResult::Failed;
    const std::int64_t width = e.width, height = e.height;
    if (f.headerBytes > e.size) return ReadResult::Failed;
    const std::uint8_t* pixels = e.data + f.headerBytes;
    const std::size_t available = e.size - f.headerBytes;
    const std::size_t colourBytes = dib::RowBytes(width, f.bitCount) * static_cast<std::size_t>(height);
    if (available < colourBytes) return ReadResult::Failed;

    if (!picture.MakeIcon(width, height, e.depth)) return ReadResult::Failed;
    Image& icon = picture.image;
    if (!dib::DecodePixels(f, height, pixels, available, icon, true)) return ReadResult::Failed;

    // A 32-bit picture brings its own alpha, unless every alpha byte is 0:
    // then it was written for systems that use the mask only.
    bool useMask = true;
    if (f.bitCount == 32 && (f.compression == dib::kRgb || f.hasAlpha)) {
        for (std::size_t i = 3; i < icon.bytes && useMask; i += 4) useMask = icon.pixels[i] == 0;
    }
    if (!useMask) return ReadResult::Done;
    // Mask rows the file does not hold leave their pixels opaque.
    const std::size_t maskRow = dib::RowBytes(width, 1);
    const std::uint8_t* mask = pixels + colourBytes;
    const std::size_t maskRows = std::min<std::size_t>((available - colourBytes) / maskRow, height);
    for (std::int64_t r = 0; r < height; ++r) {
        std::uint8_t* out = f.topDown ? icon.Row(r) : icon.pixels + static_cast<std::size_t>(r) * icon.stride;
        const std::uint8_t* bits = static_cast<std::size_t>(r) < maskRows ? mask + r * maskRow : nullptr;
        for (std::int64_t x = 0; x < width; ++x)
            out[x * 4 + 3] = bits && (bits[x >> 3] >> (7 - (x & 7)) & 1) ? 0 : 255;
    }
    return ReadResult::Done;
}

}  // namespace

bool IcoMayTake(ByteSpan head, std::uint64_t fileSize) {
    const std::uint8_t* data = head.data();
    if (head.size() < kHeader + kDirEntry) return false;
    const unsigned reserved = LoadLe16(data), type = LoadLe16(data + 2), count = LoadLe16(data + 4);
    return reserved == 0 && (type == 1 || type == 2) && count != 0 && kHeader + count * kDirEntry <= fileSize;
}

ReadResult ReadIcoPicture(ByteSpan bytes, Picture& picture) {
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    if (!IcoMayTake(bytes, size)) return ReadResult::NotMine;
    const unsigned count = LoadLe16(data + 4);
    const Entry first = Describe(data, size, data + kHeader);
    // The first picture must be a bitmap or a PNG, or this is not an icon file.
    if (!first.data || first.size < 8 ||
        (std::memcmp(first.data, kPngSignature, 8) != 0 && !LooksLikeBitmapHeader(first.data, first.size)))
        return ReadResult::NotMine;
    if (!first.usable) {
        NoteReadFault(ReadFault::Damaged, "icon: its first image");
        return ReadResult::Failed;
    }

    Entry chosen = first;
    for (unsigned i = 1; i < count; ++i) {
        const Entry e = Describe(data, size, data + kHeader + i * kDirEntry);
        if (e.usable && e.width == first.width && e.height == first.height && e.depth > chosen.depth) chosen = e;
    }
    const ReadResult result = chosen.png ? DecodePng(chosen, picture) : DecodeBitmap(chosen, picture);
    if (result != ReadResult::Done) picture = Picture();
    // The PNG reader has already given its picture the target's colours.
    if (result == ReadResult::Done && !chosen.png) ToTargetColours(picture, {});
    return result;
}

}  // namespace glimra
