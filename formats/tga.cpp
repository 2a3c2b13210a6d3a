// Truevision TGA: colour-mapped (types 1, 9), true-colour (2, 10) and grey
// (3, 11), uncompressed or run-length encoded, with either vertical origin
// and either horizontal direction. TGA has no magic number, so the reader
// accepts only a header whose every field is plausible; it runs after the
// formats that can be told by their first bytes.
//
// 32-bit pixels (and 32-bit colour maps) give a 32-bit picture when the
// descriptor announces alpha bits, 16-bit ones when it announces the one
// attribute bit; otherwise the extra bits are padding and the picture is
// 24-bit.
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "formats/standard_readers.h"
#include "core/read_why.h"
#include "formats/pixel_rows.h"
#include "core/byte_order.h"

namespace glimra {

namespace {

constexpr std::size_t kHeader = 18;
constexpr std::uint32_t kOpaque = 0xFF000000u;

struct Header {
    unsigned idLength, mapType, type;
    unsigned mapFirst, mapLength, mapBits;
    std::int64_t width, height;
    unsigned bits, descriptor;
    unsigned alphaBits() const { return descriptor & 15; }
    bool topOrigin() const { return descriptor & 0x20; }
    bool rightToLeft() const { return descriptor & 0x10; }
    bool rle() const { return type >= 9; }
    unsigned base() const { return type & 7; }  // 1 colour-mapped, 2 true-colour, 3 grey
};

bool ColourBits(unsigned bits) { return bits == 15 || bits == 16 || bits == 24 || bits == 32; }

bool Plausible(const Header& h, std::uint64_t size) {
    if (h.type != 1 && h.type != 2 && h.type != 3 && h.type != 9 && h.type != 10 && h.type != 11) return false;
    if (h.mapType > 1 || h.width == 0 || h.height == 0 || (h.descriptor & 0xC0) || h.alphaBits() > 8) return false;
    if (h.mapType == 1 && (!ColourBits(h.mapBits) || h.mapLength == 0)) return false;
    switch (h.base()) {
        case 1:
            if (h.mapType != 1 || (h.bits != 8 && h.bits != 16)) return false;
            break;
        case 2:
            if (!ColourBits(h.bits)) return false;
            break;
        default:
            if (h.bits != 8 && h.bits != 16) return false;
    }
    const std::size_t mapBytes = h.mapType ? std::size_t{h.mapLength} * ((h.mapBits + 7) / 8) : 0;
    return kHeader + h.idLength + mapBytes <= size;
}

// A 15/16/24/32-bit colour value at p as B, G, R, A in memory order.
inline std::uint32_t Colour(const std::uint8_t* p, unsigned bits, bool alpha) {
    if (bits <= 16) {
        const unsigned v = LoadLe16(p);
        const unsigned b = v & 31, g = v >> 5 & 31, r = v >> 10 & 31;
        const std::uint32_t a = !alpha || (v & 0x8000) ? 255 : 0;
        return a << 24 | (r << 3 | r >> 2) << 16 | (g << 3 | g >> 2) << 8 | (b << 3 | b >> 2);
    }
    const std::uint32_t a = bits == 32 && alpha ? p[3] : 255;
    return a << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}

// Pixel readers: kBytes stored bytes become one B, G, R, A value.
struct Mapped8 {
    static constexpr int kBytes = 1;
    const std::uint32_t* map;
    std::uint32_t operator()(const std::uint8_t* p) const { return map[*p]; }
};
struct Mapped16 {
    static constexpr int kBytes = 2;
    const std::uint32_t* map;
    std::uint32_t operator()(const std::uint8_t* p) const { return map[LoadLe16(p)]; }
};
struct Colour16 {  // through a table of every 16-bit value
    static constexpr int kBytes = 2;
    const std::uint32_t* table;
    std::uint32_t operator()(const std::uint8_t* p) const { return table[LoadLe16(p)]; }
};
struct Colour24 {
    static constexpr int kBytes = 3;
    std::uint32_t operator()(const std::uint8_t* p) const { return Colour(p, 24, false); }
};
struct Colour32 {
    static constexpr int kBytes = 4;
    bool alpha;
    std::uint32_t operator()(const std::uint8_t* p) const { return Colour(p, 32, alpha); }
};
struct Grey8 {
    static constexpr int kBytes = 1;
    std::uint32_t operator()(const std::uint8_t* p) const { return kOpaque | p[0] * 0x010101u; }
};
struct Grey16 {  // grey, then alpha
    static constexpr int kBytes = 2;
    bool alpha;
    std::uint32_t operator()(const std::uint8_t* p) const {
        return (alpha ? std::uint32_t{p[1]} << 24 : kOpaque) | p[0] * 0x010101u;
    }
};

struct Target {
    Image* image;
    bool topOrigin, rightToLeft;
    // Where stored row r starts being written, and the step between pixels.
    std::uint8_t* Row(std::int64_t r) const {
        std::uint8_t* row = topOrigin ? image->Row(r) : image->pixels + static_cast<std::size_t>(r) * image->stride;
        return rightToLeft ? row + (image->width - 1) * (image->depth / 8) : row;
    }
    std::ptrdiff_t Step() const { return rightToLeft ? -(image->depth / 8) : image->depth / 8; }
};

template <int Out, typename Read>
bool DecodeRaw(const Read& read, const std::uint8_t* data, std::size_t size, const Target& target) {
    const std::int64_t width = target.image->width, height = target.image->height;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * Read::kBytes;
    if (size / rowBytes < static_cast<std::size_t>(height)) return false;
    // Stored bytes that already are the store's layout are copied by rows.
    bool copyRows = false;
    if constexpr (std::is_same_v<Read, Colour24> && Out == 3) copyRows = !target.rightToLeft;
    if constexpr (std::is_same_v<Read, Colour32> && Out == 4) copyRows = !target.rightToLeft && read.alpha;
    const std::ptrdiff_t step = target.Step();
    for (std::int64_t r = 0; r < height; ++r) {
        const std::uint8_t* src = data + static_cast<std::size_t>(r) * rowBytes;
        std::uint8_t* out = target.Row(r);
        if (copyRows) {
            std::memcpy(out, src, rowBytes);
            continue;
        }
        if (step > 0) {
            WriteRow<Out>(out, width, [&](std::int64_t x) { return read(src + x * Read::kBytes); });
            continue;
        }
        for (std::int64_t x = 0; x < width; ++x, src += Read::kBytes, out += step) PutPixel<Out>(out, read(src));
    }
    return true;
}

// Packets may run on from one row into the next. Fails when the data ends
// before the last pixel.
template <int Out, typename Read>
bool DecodeRle(const Read& read, const std::uint8_t* data, std::size_t size, const Target& target) {
    const std::int64_t width = target.image->width, height = target.image->height;
    const std::ptrdiff_t step = target.Step();
    constexpr bool sameLayout = std::is_same_v<Read, Colour24> && Out == 3;
    std::size_t pos = 0;
    unsigned left = 0;  // pixels still due from the current packet
    bool run = false;
    std::uint32_t value = 0;
    for (std::int64_t r = 0; r < height; ++r) {
        std::uint8_t* out = target.Row(r);
        std::int64_t x = 0;
        while (x < width) {
            if (left == 0) {
                if (pos >= size) return false;
                const unsigned packet = data[pos++];
                left = (packet & 127) + 1;
                run = packet & 128;
                if (run) {
                    if (size - pos < Read::kBytes) return false;
                    value = read(data + pos);
                    pos += Read::kBytes;
                } else if ((size - pos) / Read::kBytes < left) {
                    return false;
                }
            }
            const unsigned n = static_cast<unsigned>(std::min<std::int64_t>(left, width - x));
            if (run) {
                for (unsigned i = 0; i < n; ++i, out += step) PutPixel<Out>(out, value);
            } else if (sameLayout && step > 0) {
                std::memcpy(out, data + pos, std::size_t{n} * 3);
                out += std::ptrdiff_t{n} * 3;
                pos += std::size_t{n} * 3;
            } else {
                for (unsigned i = 0; i < n; ++i, out += step, pos += Read::kBytes) PutPixel<Out>(out, read(data + pos));
            }
            left -= n;
            x += n;
        }
    }
    return true;
}

template <typename Read>
bool Decode(const Read& read, const Header& h, const std::uint8_t* data, std::size_t size, Image* image) {
    const Target target{image, h.topOrigin(), h.rightToLeft()};
    if (image->depth == 32)
        return h.rle() ? DecodeRle<4>(read, data, size, target) : DecodeRaw<4>(read, data, size, target);
    return h.rle() ? DecodeRle<3>(read, data, size, target) : DecodeRaw<3>(read, data, size, target);
}

Header HeaderOf(const std::uint8_t* data) {
    return Header{data[0], data[1], data[2], LoadLe16(data + 3), LoadLe16(data + 5), data[7],
                  LoadLe16(data + 12), LoadLe16(data + 14), data[16], data[17]};
}

}  // namespace

// TGA has no signature: a header that makes sense for the file's size is
// all there is to go by.
bool TgaMayTake(ByteSpan head, std::uint64_t fileSize) {
    return head.size() >= kHeader && Plausible(HeaderOf(head.data()), fileSize);
}

ReadResult ReadTgaPicture(ByteSpan bytes, Picture& picture) {
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    if (!TgaMayTake(bytes, size)) return ReadResult::NotMine;
    const Header h = HeaderOf(data);

    const std::size_t mapStart = kHeader + h.idLength;
    const unsigned mapEntry = (h.mapBits + 7) / 8;
    const std::size_t pixelStart = mapStart + (h.mapType ? std::size_t{h.mapLength} * mapEntry : 0);
    const std::uint8_t* pixels = data + pixelStart;
    const std::size_t available = size - pixelStart;

    // The data must be able to cover the picture before memory is asked for:
    // a run packet of at most 128 pixels costs at least 1 + pixel bytes.
    const unsigned pixelBytes = (h.bits + 7) / 8;
    const std::size_t count = static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.height);
    if (h.rle() ? count / 128 > available / (1 + pixelBytes) : count > available / pixelBytes) {
        NoteReadFault(ReadFault::Truncated);
        return ReadResult::Failed;
    }

    const unsigned colourBits = h.base() == 1 ? h.mapBits : h.bits;
    const bool alpha = h.base() == 3 ? h.bits == 16 && h.alphaBits() > 0
                                     : (colourBits == 32 && h.alphaBits() > 0) ||
                                           (colourBits == 16 && h.alphaBits() == 1);
    if (!picture.Make(h.width, h.height, alpha ? 32 : 24, alpha ? TRANSPARENT : NO_BACKGROUND))
        return ReadResult::Failed;
    Image* image = &picture.image;

    bool ok = false;
    if (h.base() == 1) {
        // Indices outside the map come out opaque black.
        std::vector<std::uint32_t> map(h.bits == 8 ? 256 : 65536, kOpaque);
        for (std::size_t i = 0; i < h.mapLength && h.mapFirst + i < map.size(); ++i)
            map[h.mapFirst + i] = Colour(data + mapStart + i * mapEntry, h.mapBits, alpha);
        ok = h.bits == 8 ? Decode(Mapped8{map.data()}, h, pixels, available, image)
                         : Decode(Mapped16{map.data()}, h, pixels, available, image);
    } else if (h.base() == 2) {
        switch (h.bits) {
            case 15:
            case 16: {
                std::vector<std::uint32_t> table(65536);
                for (unsigned v = 0; v < 65536; ++v) {
                    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
                    table[v] = Colour(bytes, 16, alpha);
                }
                ok = Decode(Colour16{table.data()}, h, pixels, available, image);
                break;
            }
            case 24: ok = Decode(Colour24{}, h, pixels, available, image); break;
            default: ok = Decode(Colour32{alpha}, h, pixels, available, image); break;
        }
    } else {
        ok = h.bits == 8 ? Decode(Grey8{}, h, pixels, available, image)
                         : Decode(Grey16{alpha}, h, pixels, available, image);
    }
    if (ok) return ReadResult::Done;
    NoteReadFault(ReadFault::Truncated);
    picture = Picture();
    return ReadResult::Failed;
}

}  // namespace glimra
