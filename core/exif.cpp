// One tag of one directory is all a viewer needs of EXIF, so it is read here
// rather than through a general EXIF library: those parse every directory
// and the makers' private notes (where most of their published faults lie),
// allocate for each, and would have to be built for Windows as well.
#include "core/exif.h"

#include <cstring>

#include "core/byte_order.h"

namespace glimra {

namespace {

constexpr std::uint16_t kOrientationTag = 0x0112;
constexpr std::uint16_t kTypeShort = 3;
constexpr std::size_t kEntryBytes = 12;

bool StartsWith(ByteSpan bytes, const char* text, std::size_t length) {
    return bytes.size() >= length && std::memcmp(bytes.data(), text, length) == 0;
}

}  // namespace

int ExifOrientation(ByteSpan exif) {
    if (StartsWith(exif, "Exif\0\0", 6)) exif = exif.subspan(6);
    const std::uint8_t* data = exif.data();
    const std::size_t size = exif.size();
    if (size < 8) return ORIENTATION_AS_STORED;
    bool little;
    if (std::memcmp(data, "II*\0", 4) == 0) {
        little = true;
    } else if (std::memcmp(data, "MM\0*", 4) == 0) {
        little = false;
    } else {
        return ORIENTATION_AS_STORED;
    }
    const auto u16 = [little](const std::uint8_t* p) { return little ? LoadLe16(p) : LoadBe16(p); };
    const auto u32 = [little](const std::uint8_t* p) { return little ? LoadLe32(p) : LoadBe32(p); };
    // The directory and every entry it claims must lie inside the block.
    const std::uint32_t directory = u32(data + 4);
    if (directory < 8 || directory > size - 2) return ORIENTATION_AS_STORED;
    const std::size_t count = u16(data + directory);
    if (count > (size - directory - 2) / kEntryBytes) return ORIENTATION_AS_STORED;
    const std::uint8_t* entry = data + directory + 2;
    for (std::size_t i = 0; i < count; ++i, entry += kEntryBytes) {
        if (u16(entry) != kOrientationTag) continue;
        // A SHORT fits in the entry's own value field, first in it.
        if (u16(entry + 2) != kTypeShort || u32(entry + 4) != 1) return ORIENTATION_AS_STORED;
        const int value = u16(entry + 8);
        return value >= 1 && value <= 8 ? value : ORIENTATION_AS_STORED;
    }
    return ORIENTATION_AS_STORED;
}

int JpegExifOrientation(ByteSpan file) {
    const std::uint8_t* data = file.data();
    const std::size_t size = file.size();
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return ORIENTATION_AS_STORED;
    std::size_t pos = 2;
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF) return ORIENTATION_AS_STORED;
        const std::uint8_t marker = data[pos + 1];
        if (marker == 0xFF) {  // fill byte before a marker
            ++pos;
            continue;
        }
        // The scan's data, or the end: EXIF comes before either.
        if (marker == 0xDA || marker == 0xD9) return ORIENTATION_AS_STORED;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // markers without a length
            pos += 2;
            continue;
        }
        const std::size_t length = LoadBe16(data + pos + 2);
        if (length < 2 || length > size - pos - 2) return ORIENTATION_AS_STORED;
        const ByteSpan segment = file.subspan(pos + 4, length - 2);
        if (marker == 0xE1 && StartsWith(segment, "Exif\0\0", 6)) return ExifOrientation(segment);
        pos += 2 + length;
    }
    return ORIENTATION_AS_STORED;
}

int PngExifOrientation(ByteSpan file) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return ORIENTATION_AS_STORED;
    // Length, type, data, CRC. Writers put eXIf before the picture data, but
    // it may stand after it too: the walk goes on to IEND, chunk by chunk.
    std::size_t pos = 8;
    while (file.size() - pos >= 12) {
        const std::size_t length = LoadBe32(file.data() + pos);
        const std::uint8_t* type = file.data() + pos + 4;
        if (length > file.size() - pos - 12) return ORIENTATION_AS_STORED;
        if (std::memcmp(type, "eXIf", 4) == 0) return ExifOrientation(file.subspan(pos + 8, length));
        if (std::memcmp(type, "IEND", 4) == 0) break;
        pos += 12 + length;
    }
    return ORIENTATION_AS_STORED;
}

int WebpExifOrientation(ByteSpan file) {
    // RIFF, its size, WEBP, then chunks (type, little-endian size, data
    // padded to an even length); only the extended format has metadata.
    if (file.size() < 20 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WEBPVP8X", 8) != 0)
        return ORIENTATION_AS_STORED;
    const std::uint64_t riffEnd = std::uint64_t{LoadLe32(file.data() + 4)} + 8;
    const std::size_t end = riffEnd < file.size() ? static_cast<std::size_t>(riffEnd) : file.size();
    std::size_t pos = 12;
    while (pos <= end && end - pos >= 8) {
        const std::size_t length = LoadLe32(file.data() + pos + 4);
        if (length > end - pos - 8) return ORIENTATION_AS_STORED;
        if (std::memcmp(file.data() + pos, "EXIF", 4) == 0) return ExifOrientation(file.subspan(pos + 8, length));
        pos += 8 + length + (length & 1);
    }
    return ORIENTATION_AS_STORED;
}

}  // namespace glimra
