#include "formats/iff.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "core/file_bytes.h"
#include "formats/byte_reader.h"

namespace glimra {

namespace {

// Byte k (in memory order) of kSpread[b] is bit 7 - k of b: one plane byte
// spread over the eight pixels it covers, so a plane row is gathered into
// packed 8-bit accumulators with one table load and one OR per byte.
const std::array<std::uint64_t, 256> kSpread = [] {
    std::array<std::uint64_t, 256> table{};
    for (int b = 0; b < 256; ++b) {
        std::uint8_t bytes[8];
        for (int k = 0; k < 8; ++k) bytes[k] = static_cast<std::uint8_t>(b >> (7 - k) & 1);
        std::memcpy(&table[b], bytes, 8);
    }
    return table;
}();

bool IdIs(const std::uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// Serves the data of one picture row at a time, never past the data's end.
class RowFeed {
public:
    RowFeed(const IffPixelData& data, std::int64_t stride, std::int64_t needed)
        : data_(data), stride_(static_cast<std::uint64_t>(stride)), needed_(static_cast<std::uint64_t>(needed)) {}

    // Null once a stored body has no complete row left.
    const std::uint8_t* Row(std::int64_t y) {
        const std::uint64_t offset = static_cast<std::uint64_t>(y) * stride_;
        if (offset + needed_ <= data_.size) return data_.bytes + offset;
        if (!data_.zeroTail) return nullptr;
        scratch_.assign(needed_, 0);
        if (offset < data_.size) std::memcpy(scratch_.data(), data_.bytes + offset, data_.size - offset);
        return scratch_.data();
    }

private:
    const IffPixelData& data_;
    std::uint64_t stride_, needed_;
    std::vector<std::uint8_t> scratch_;
};

// One pixel as blue, green, red; the fourth byte lets a pixel go out in one
// 4-byte store that the next pixel overwrites.
struct Bgrx {
    std::uint8_t b, g, r, x;
};

Bgrx ToBgrx(RgbColour c) {
    return {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c), 0};
}

// Writes pixel x of a row of width pixels; the last pixel of the row takes
// exactly three bytes, since the row may end at the end of its memory.
inline void PutPixel(std::uint8_t* out, std::int64_t x, std::int64_t width, Bgrx c) {
    if (x + 1 < width) {
        std::memcpy(out + x * 3, &c, 4);
    } else {
        std::memcpy(out + x * 3, &c, 3);
    }
}

// Gathers planes first..last-1 of a row into packed accumulators, plane i
// landing on bit (i - first) + base of each pixel's byte.
void GatherPlanes(const std::uint8_t* row, std::int64_t rowBytes, int first, int last, int base,
                  std::uint64_t* acc, int maxShift) {
    for (int i = first; i < last; ++i) {
        const std::uint8_t* plane = row + static_cast<std::int64_t>(i) * rowBytes;
        const int shift = std::min(i - first + base, maxShift);
        for (std::int64_t g = 0; g < rowBytes; ++g) acc[g] |= kSpread[plane[g]] << shift;
    }
}

}  // namespace

std::int64_t IffRowStride(const IffBitmapHeader& header, bool pbm) {
    if (pbm) {
        const std::int64_t bytes = header.planes == 24 ? header.width * 3 : header.width;
        return bytes + (bytes & 1);  // rows are padded to an even length
    }
    return header.rowBytes * (header.planes + (header.masking == 1 ? 1 : 0));
}

std::int64_t IffRowNeeded(const IffBitmapHeader& header, bool pbm) {
    if (pbm) return header.planes == 24 ? header.width * 3 : header.width;
    return header.rowBytes * header.planes;
}

IffUnpackBuffer UnpackByteRun1(const std::uint8_t* body, std::size_t bodySize, std::size_t outputSize) {
    IffUnpackBuffer out;
    // A run of two body bytes yields at most 128 bytes: a short body cannot
    // fill more, whatever size the header claims.
    const std::size_t reachable = bodySize > SIZE_MAX / 64 ? SIZE_MAX : bodySize * 64;
    const std::size_t cap = std::min(outputSize, reachable);
    out.bytes.reset(static_cast<std::uint8_t*>(std::calloc(std::max<std::size_t>(cap, 1), 1)));
    if (!out.bytes) return out;
    out.size = cap;
    std::uint8_t* o = out.bytes.get();
    std::size_t p = 0, written = 0;
    while (p < bodySize && written < cap) {
        const auto n = static_cast<std::int8_t>(body[p]);
        if (n >= 0) {
            const std::size_t count = std::min<std::size_t>({static_cast<std::size_t>(n) + 1, bodySize - p - 1, cap - written});
            std::memcpy(o + written, body + p + 1, count);
            written += count;
            p += static_cast<std::size_t>(n) + 2;
        } else if (n == -128) {
            p += 1;
        } else {
            if (p + 1 >= bodySize) break;
            const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(1 - n), cap - written);
            std::memset(o + written, body[p + 1], count);
            written += count;
            p += 2;
        }
    }
    return out;
}

void ConvertIlbmPlanar(const IffBitmapHeader& header, const IffPixelData& data, std::uint32_t camg,
                       std::int64_t cmapSize, const IffPalette& source, Image& target) {
    const std::int64_t width = header.width, rowBytes = header.rowBytes;
    const int planes = header.planes;
    IffPalette palette = source;
    if (camg & 0x80) {
        // In ascending order, so that with more than 32 entries the upper
        // ones receive halves of entries already halved.
        const std::int64_t n = cmapSize / 3;
        for (std::int64_t l = 0; l < n && l + 32 < IFF_PALETTE_ENTRIES; ++l)
            palette.entry[l + 32] = (palette.entry[l] >> 1) & 0x7F7F7F;
    }
    Bgrx colours[IFF_PALETTE_TABLE];
    for (int i = 0; i < IFF_PALETTE_TABLE; ++i) colours[i] = ToBgrx(palette.entry[i]);

    const bool ham = camg & 0x800;
    const int d = planes > 6 ? 6 : 4;
    const int levelShift = 8 - d;
    const unsigned dataMask = (1u << d) - 1;

    // Planes 0-7 go to lo; plane 8 to bit 0 of hi and every plane above to
    // bit 1, so a value past 256 stays past 256 (black) and a HAM control
    // value stays above 3, without any shift past 63.
    std::vector<std::uint64_t> lo(static_cast<std::size_t>(rowBytes)), hi;
    if (planes > 8) hi.resize(static_cast<std::size_t>(rowBytes));
    const auto* loBytes = reinterpret_cast<const std::uint8_t*>(lo.data());
    const auto* hiBytes = reinterpret_cast<const std::uint8_t*>(hi.data());

    RowFeed feed(data, IffRowStride(header, false), IffRowNeeded(header, false));
    for (std::int64_t y = 0; y < header.height; ++y) {
        const std::uint8_t* row = feed.Row(y);
        if (!row) break;
        std::fill(lo.begin(), lo.end(), 0);
        GatherPlanes(row, rowBytes, 0, std::min(planes, 8), 0, lo.data(), 7);
        if (planes > 8) {
            std::fill(hi.begin(), hi.end(), 0);
            GatherPlanes(row, rowBytes, 8, planes, 0, hi.data(), 1);
        }
        std::uint8_t* out = target.Row(y);
        if (!ham && planes <= 8) {
            for (std::int64_t x = 0; x < width; ++x) PutPixel(out, x, width, colours[loBytes[x]]);
        } else if (!ham) {
            for (std::int64_t x = 0; x < width; ++x)
                PutPixel(out, x, width, colours[loBytes[x] | hiBytes[x] << 8]);
        } else {
            // Every row starts from black, not from palette entry 0.
            Bgrx c{0, 0, 0, 0};
            for (std::int64_t x = 0; x < width; ++x) {
                const unsigned v = loBytes[x] | (planes > 8 ? hiBytes[x] << 8 : 0u);
                const unsigned value = v & dataMask;
                const auto level = static_cast<std::uint8_t>(value << levelShift);
                switch (v >> d) {
                    case 0: c = colours[value]; break;
                    case 1: c.b = level; break;
                    case 2: c.r = level; break;
                    case 3: c.g = level; break;
                    default: break;
                }
                PutPixel(out, x, width, c);
            }
        }
    }
}

void ConvertIlbmDeep(const IffBitmapHeader& header, const IffPixelData& data, Image& target) {
    const std::int64_t width = header.width, rowBytes = header.rowBytes;
    std::vector<std::uint64_t> red(static_cast<std::size_t>(rowBytes)), green(red.size()), blue(red.size());
    const auto* r = reinterpret_cast<const std::uint8_t*>(red.data());
    const auto* g = reinterpret_cast<const std::uint8_t*>(green.data());
    const auto* b = reinterpret_cast<const std::uint8_t*>(blue.data());
    RowFeed feed(data, IffRowStride(header, false), IffRowNeeded(header, false));
    for (std::int64_t y = 0; y < header.height; ++y) {
        const std::uint8_t* row = feed.Row(y);
        if (!row) break;
        std::fill(red.begin(), red.end(), 0);
        std::fill(green.begin(), green.end(), 0);
        std::fill(blue.begin(), blue.end(), 0);
        GatherPlanes(row, rowBytes, 0, 8, 0, red.data(), 7);
        GatherPlanes(row + 8 * rowBytes, rowBytes, 0, 8, 0, green.data(), 7);
        GatherPlanes(row + 16 * rowBytes, rowBytes, 0, 8, 0, blue.data(), 7);
        std::uint8_t* out = target.Row(y);
        for (std::int64_t x = 0; x < width; ++x) PutPixel(out, x, width, Bgrx{b[x], g[x], r[x], 0});
    }
}

void ConvertPbm8(const IffBitmapHeader& header, const IffPixelData& data, const IffPalette& palette,
                 Image& target) {
    Bgrx colours[256];
    for (int i = 0; i < 256; ++i) colours[i] = ToBgrx(palette.entry[i]);
    const std::int64_t width = header.width;
    RowFeed feed(data, IffRowStride(header, true), IffRowNeeded(header, true));
    for (std::int64_t y = 0; y < header.height; ++y) {
        const std::uint8_t* row = feed.Row(y);
        if (!row) break;
        std::uint8_t* out = target.Row(y);
        for (std::int64_t x = 0; x < width; ++x) PutPixel(out, x, width, colours[row[x]]);
    }
}

void ConvertPbm24(const IffBitmapHeader& header, const IffPixelData& data, Image& target) {
    const std::int64_t width = header.width;
    RowFeed feed(data, IffRowStride(header, true), IffRowNeeded(header, true));
    for (std::int64_t y = 0; y < header.height; ++y) {
        const std::uint8_t* row = feed.Row(y);
        if (!row) break;
        std::uint8_t* out = target.Row(y);
        for (std::int64_t x = 0; x < width; ++x) {
            const std::uint8_t* p = row + x * 3;
            PutPixel(out, x, width, Bgrx{p[2], p[1], p[0], 0});
        }
    }
}

namespace {

std::int64_t BuildPicture(ImageNumber slot, bool pbm, const IffBitmapHeader& header, const std::uint8_t* body,
                          std::size_t bodySize, std::uint32_t camg, std::int64_t cmapSize,
                          const IffPalette& palette) {
    IffPixelData data{body, bodySize, false};
    IffUnpackBuffer unpacked;
    if (header.compression == 1) {
        const std::int64_t stride = IffRowStride(header, pbm);
        const std::int64_t needed = header.height > 0 ? stride * (header.height - 1) + IffRowNeeded(header, pbm) : 0;
        unpacked = UnpackByteRun1(body, bodySize, static_cast<std::size_t>(needed));
        if (!unpacked.bytes) return 0;
        data = {unpacked.bytes.get(), unpacked.size, true};
    }
    const ImageNumber made = CreateSlot(slot, header.width, header.height, 24);
    if (made == NO_IMAGE) return 0;
    if (Image* image = SlotImage(made)) {
        if (!pbm && header.planes == 24) {
            ConvertIlbmDeep(header, data, *image);
        } else if (!pbm) {
            ConvertIlbmPlanar(header, data, camg, cmapSize, palette, *image);
        } else if (header.planes == 24) {
            ConvertPbm24(header, data, *image);
        } else {
            ConvertPbm8(header, data, palette, *image);
        }
    }
    return made;
}

}  // namespace

std::int64_t DecodeIffForm(ImageNumber slot, const std::uint8_t* buffer, std::size_t length) {
    if (!buffer || length < 12 || !IdIs(buffer, "FORM")) return 0;
    const bool pbm = IdIs(buffer + 8, "PBM ");
    if (!pbm && !IdIs(buffer + 8, "ILBM")) return 0;
    const auto formSize = static_cast<std::int32_t>(LoadBe32(buffer + 4));
    if (formSize <= 0 || static_cast<std::uint64_t>(formSize) >= length) return 0;

    IffPalette palette;
    IffBitmapHeader header;
    bool haveHeader = false;
    std::uint32_t camg = 0;
    std::int64_t cmapSize = 0;

    // The walk runs to the end of the file, not of the FORM. Chunk data is
    // taken only as far as the file holds it.
    std::uint64_t pos = 12;
    while (pos + 8 <= length) {
        const std::uint8_t* chunk = buffer + pos;
        const std::uint64_t size = LoadBe32(chunk + 4);
        const std::uint64_t rounded = size + (size & 1);
        const std::uint64_t available = length - (pos + 8);
        const std::uint8_t* data = chunk + 8;
        const std::uint64_t have = std::min(size, available);
        if (IdIs(chunk, "BMHD")) {
            // Fields up to the compression byte (offset 10) must be there.
            if (have >= 11) {
                header.width = LoadBe16(data);
                header.height = LoadBe16(data + 2);
                header.planes = data[8];
                header.masking = data[9];
                header.compression = data[10];
                header.rowBytes = ((header.width + 15) >> 4) * 2;
                haveHeader = true;
            }
        } else if (IdIs(chunk, "CAMG")) {
            if (have >= 4) camg = LoadBe32(data);
        } else if (IdIs(chunk, "CMAP")) {
            const std::uint64_t n = std::min<std::uint64_t>(have / 3, IFF_PALETTE_ENTRIES);
            for (std::uint64_t i = 0; i < n; ++i)
                palette.entry[i] = MakeRgb(data[i * 3], data[i * 3 + 1], data[i * 3 + 2]);
            cmapSize = static_cast<std::int64_t>(n * 3);
        } else if (IdIs(chunk, "BODY")) {
            if (!haveHeader) return 0;
            // A packed body is unpacked up to its padded end, as one stream.
            const std::uint64_t bodySize = std::min(header.compression == 1 ? rounded : size, available);
            return BuildPicture(slot, pbm, header, data, static_cast<std::size_t>(bodySize), camg, cmapSize, palette);
        }
        pos += 8 + rounded;
    }
    return 0;
}

std::int64_t LoadIffPicture(ImageNumber slot, const std::string& path) {
    const FileBytes file(path);
    if (!file.data()) return 0;
    return DecodeIffForm(slot, file.data(), file.size());
}

}  // namespace glimra
