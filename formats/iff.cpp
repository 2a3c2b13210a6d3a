#include "formats/iff.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "core/byte_order.h"
#include "core/read_why.h"

namespace glimra {

namespace {

static_assert(std::endian::native == std::endian::little, "pixel bytes are handled in little-endian order");

// Planar to chunky, eight pixels at a time: byte i of planes holds plane i's
// byte for eight pixels (pixel k at bit 7 - k); the result holds pixel k's
// value in byte k (plane i at bit i). An 8 x 8 bit transpose and a byte swap.
inline std::uint64_t PlanesToPixels(std::uint64_t x) {
    std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    return __builtin_bswap64(x);
}

// Byte g of count plane rows (rowBytes apart) as the input of PlanesToPixels.
inline std::uint64_t GatherPlaneBytes(const std::uint8_t* row, std::int64_t rowBytes, std::int64_t g, int count) {
    std::uint64_t x = 0;
    for (int i = 0; i < count; ++i) x |= std::uint64_t{row[i * rowBytes + g]} << (8 * i);
    return x;
}

bool IdIs(const std::uint8_t* p, const char* id) { return std::memcmp(p, id, 4) == 0; }

// Serves the data of one picture row at a time, never past the data's end.
class RowFeed {
public:
    RowFeed(const IffPixelData& data, std::int64_t stride, std::int64_t needed)
        : data_(data), stride_(static_cast<std::uint64_t>(stride)), needed_(static_cast<std::uint64_t>(needed)),
          stream_(data.bytes, data.size) {
        if (data_.packed) row_.resize(std::max<std::uint64_t>(stride_, 1));
    }

    // Null once a stored body has no complete row left.
    const std::uint8_t* Row(std::int64_t y) {
        if (data_.packed) {
            // The whole stride, mask plane included, so the next row starts right.
            stream_.Read(row_.data(), stride_);
            return row_.data();
        }
        const std::uint64_t offset = static_cast<std::uint64_t>(y) * stride_;
        if (offset + needed_ <= data_.size) return data_.bytes + offset;
        return nullptr;
    }

private:
    const IffPixelData& data_;
    std::uint64_t stride_, needed_;
    ByteRun1Stream stream_;
    std::vector<std::uint8_t> row_;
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

// The pixel values of one row of planar data into lo (8-bit; planes past
// 8 fold into hi: plane 8 as bit 0 and any plane above as bit 1).
void RowValues(const std::uint8_t* row, std::int64_t rowBytes, int planes, std::uint8_t* lo, std::uint8_t* hi) {
    const int low = std::min(planes, 8);
    for (std::int64_t g = 0; g < rowBytes; ++g) {
        const std::uint64_t v = PlanesToPixels(GatherPlaneBytes(row, rowBytes, g, low));
        std::memcpy(lo + g * 8, &v, 8);
    }
    if (planes <= 8) return;
    const std::uint8_t* upper = row + 8 * rowBytes;
    for (std::int64_t g = 0; g < rowBytes; ++g) {
        std::uint64_t x = upper[g];
        std::uint8_t above = 0;
        for (int i = 9; i < planes; ++i) above |= upper[(i - 8) * rowBytes + g];
        x |= std::uint64_t{above} << 8;
        const std::uint64_t v = PlanesToPixels(x);
        std::memcpy(hi + g * 8, &v, 8);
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

void ByteRun1Stream::Read(std::uint8_t* out, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        if (literal_) {
            const std::size_t n = std::min(literal_, count - done);
            std::memcpy(out + done, body_ + p_, n);
            p_ += n, literal_ -= n, done += n;
            continue;
        }
        if (repeat_) {
            const std::size_t n = std::min(repeat_, count - done);
            std::memset(out + done, value_, n);
            repeat_ -= n, done += n;
            continue;
        }
        if (p_ >= size_) break;
        const auto code = static_cast<std::int8_t>(body_[p_]);
        if (code >= 0) {
            const std::size_t n = static_cast<std::size_t>(code) + 1;
            if (size_ - p_ > 128 && count - done >= 128) {
                // Whole run in reach: one fixed-size copy; the bytes past n
                // are overwritten by what follows, or zeroed at the end.
                std::memcpy(out + done, body_ + p_ + 1, 128);
                done += n, p_ += n + 1;
            } else {
                literal_ = std::min(n, size_ - p_ - 1);
                p_ += 1;
            }
        } else if (code != -128) {
            if (p_ + 1 >= size_) {
                p_ = size_;
                break;
            }
            const std::size_t n = static_cast<std::size_t>(1 - code);
            const std::uint8_t value = body_[p_ + 1];
            p_ += 2;
            if (count - done >= 128) {
                std::memset(out + done, value, 128);
                done += n;
            } else {
                repeat_ = n, value_ = value;
            }
        } else {
            p_ += 1;
        }
    }
    // A fast run may have written past done; the body has ended there.
    if (done < count) std::memset(out + done, 0, count - done);
}

IffUnpackBuffer UnpackByteRun1(const std::uint8_t* body, std::size_t bodySize, std::size_t outputSize) {
    IffUnpackBuffer out;
    // A run of two body bytes yields at most 128 bytes: a short body cannot
    // fill more, whatever size the header claims.
    const std::size_t reachable = bodySize > SIZE_MAX / 64 ? SIZE_MAX : bodySize * 64;
    const std::size_t cap = std::min(outputSize, reachable);
    out.bytes.reset(static_cast<std::uint8_t*>(std::malloc(std::max<std::size_t>(cap, 1))));
    if (!out.bytes) return out;
    out.size = cap;
    ByteRun1Stream(body, bodySize).Read(out.bytes.get(), cap);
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

    // Hold-and-modify as one table step per pixel: the colour becomes
    // (colour & keep) | set, both in pixel memory order. Control 0 takes a
    // palette entry, 1 to 3 replace blue, red or green with the level (not
    // stretched: 4 bits give 0, 16, ... 240; 6 bits 0, 4, ... 252), and a
    // control value above 3 leaves the colour as it was.
    std::vector<std::uint32_t> hamKeep, hamSet;
    if (ham) {
        hamKeep.resize(IFF_PALETTE_TABLE), hamSet.resize(IFF_PALETTE_TABLE);
        for (unsigned v = 0; v < IFF_PALETTE_TABLE; ++v) {
            const unsigned value = v & dataMask;
            const auto level = static_cast<std::uint8_t>(value << levelShift);
            Bgrx keep{255, 255, 255, 0}, set{0, 0, 0, 0};
            switch (v >> d) {
                case 0: keep = {0, 0, 0, 0}, set = colours[value]; break;
                case 1: keep.b = 0, set.b = level; break;
                case 2: keep.r = 0, set.r = level; break;
                case 3: keep.g = 0, set.g = level; break;
                default: break;
            }
            std::memcpy(&hamKeep[v], &keep, 4);
            std::memcpy(&hamSet[v], &set, 4);
        }
    }

    std::vector<std::uint8_t> lo(static_cast<std::size_t>(rowBytes) * 8), hi;
    if (planes > 8) hi.resize(lo.size());
    const std::uint8_t* loBytes = lo.data();
    const std::uint8_t* hiBytes = hi.data();

    RowFeed feed(data, IffRowStride(header, false), IffRowNeeded(header, false));
    for (std::int64_t y = 0; y < header.height; ++y) {
        const std::uint8_t* row = feed.Row(y);
        if (!row) break;
        std::uint8_t* out = target.Row(y);
        if (!ham && planes <= 8) {
            // The common case straight from the planes to the pixels.
            const int count = planes;
            for (std::int64_t g = 0, x0 = 0; x0 < width; ++g, x0 += 8) {
                const std::uint64_t v = PlanesToPixels(GatherPlaneBytes(row, rowBytes, g, count));
                const std::int64_t n = std::min<std::int64_t>(8, width - x0);
                for (std::int64_t k = 0; k < n; ++k)
                    PutPixel(out, x0 + k, width, colours[v >> (8 * k) & 0xFF]);
            }
            continue;
        }
        RowValues(row, rowBytes, planes, lo.data(), hi.data());
        if (!ham) {
            for (std::int64_t x = 0; x < width; ++x)
                PutPixel(out, x, width, colours[loBytes[x] | hiBytes[x] << 8]);
        } else {
            // Every row starts from black, not from palette entry 0.
            std::uint32_t c = 0;
            for (std::int64_t x = 0; x < width; ++x) {
                const unsigned v = loBytes[x] | (planes > 8 ? hiBytes[x] << 8 : 0u);
                c = (c & hamKeep[v]) | hamSet[v];
                if (x + 1 < width) {
                    std::memcpy(out + x * 3, &c, 4);
                } else {
                    std::memcpy(out + x * 3, &c, 3);
                }
            }
        }
    }
}

void ConvertIlbmDeep(const IffBitmapHeader& header, const IffPixelData& data, Image& target) {
    const std::int64_t width = header.width, rowBytes = header.rowBytes;
    RowFeed feed(data, IffRowStride(header, false), IffRowNeeded(header, false));
    for (std::int64_t y = 0; y < header.height; ++y) {
        const std::uint8_t* row = feed.Row(y);
        if (!row) break;
        std::uint8_t* out = target.Row(y);
        for (std::int64_t g = 0, x0 = 0; x0 < width; ++g, x0 += 8) {
            const std::uint64_t r = PlanesToPixels(GatherPlaneBytes(row, rowBytes, g, 8));
            const std::uint64_t gr = PlanesToPixels(GatherPlaneBytes(row + 8 * rowBytes, rowBytes, g, 8));
            const std::uint64_t b = PlanesToPixels(GatherPlaneBytes(row + 16 * rowBytes, rowBytes, g, 8));
            std::uint8_t* o = out + x0 * 3;
            const std::int64_t n = std::min<std::int64_t>(8, width - x0);
            for (std::int64_t k = 0; k < n; ++k, o += 3) {
                o[0] = static_cast<std::uint8_t>(b >> (8 * k));
                o[1] = static_cast<std::uint8_t>(gr >> (8 * k));
                o[2] = static_cast<std::uint8_t>(r >> (8 * k));
            }
        }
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

ReadResult BuildPicture(Picture& picture, bool pbm, const IffBitmapHeader& header, const std::uint8_t* body,
                        std::size_t bodySize, std::uint32_t camg, std::int64_t cmapSize,
                        const IffPalette& palette) {
    const IffPixelData data{body, bodySize, header.compression == 1};
    if (!picture.Make(header.width, header.height, 24)) return ReadResult::Failed;
    {
        Image* image = &picture.image;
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
    return ReadResult::Done;
}

}  // namespace

bool IffMayTake(ByteSpan head, std::uint64_t fileSize) {
    // 2^28 pixels of 32 planes and a mask, packing at its worst (129 bytes
    // for 128), and generous room for other chunks.
    constexpr std::uint64_t kLargestFile = std::uint64_t(MAX_IMAGE_PIXELS) * 33 / 8 * 129 / 128 + (64 << 20);
    const std::uint8_t* buffer = head.data();
    if (!buffer || head.size() < 12 || !IdIs(buffer, "FORM")) return false;
    if (!IdIs(buffer + 8, "PBM ") && !IdIs(buffer + 8, "ILBM")) {
        NoteReadFault(ReadFault::Unsupported, "IFF: FORM " + std::string(reinterpret_cast<const char*>(buffer + 8), 4));
        return false;
    }
    const auto formSize = static_cast<std::int32_t>(LoadBe32(buffer + 4));
    if (formSize <= 0 || static_cast<std::uint64_t>(formSize) >= fileSize) return false;
    if (fileSize > kLargestFile) {
        NoteReadFault(ReadFault::TooLarge, "a file of " + std::to_string(fileSize) + " bytes");
        return false;
    }
    return true;
}

ReadResult ReadIffPicture(ByteSpan file, Picture& picture) {
    const std::uint8_t* buffer = file.data();
    const std::size_t length = file.size();
    if (!IffMayTake(file, length)) return ReadResult::NotMine;
    const bool pbm = IdIs(buffer + 8, "PBM ");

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
            if (!haveHeader) {
                NoteReadFault(ReadFault::Damaged, "IFF: BODY before BMHD");
                return ReadResult::NotMine;
            }
            // A packed body is unpacked up to its padded end, as one stream.
            const std::uint64_t bodySize = std::min(header.compression == 1 ? rounded : size, available);
            return BuildPicture(picture, pbm, header, data, static_cast<std::size_t>(bodySize), camg, cmapSize,
                                palette);
        }
        pos += 8 + rounded;
    }
    NoteReadFault(ReadFault::Truncated, "IFF: no BODY");
    return ReadResult::NotMine;
}

}  // namespace glimra
