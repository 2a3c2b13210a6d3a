#include "formats/atari_st.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/file_access.h"
#include "core/file_bytes.h"
#include "core/read_why.h"
#include "core/text.h"

namespace glimra {

namespace {

// One ST screen mode. Every mode's screen is exactly 32,000 bytes:
// height x lineBytes, and width x height x planes / 8.
struct Resolution {
    int planes;
    int width;
    int height;
    int lineBytes;
    int skip;  // bytes stepped over after each 2-byte plane word: 2 x (planes - 1)
};

constexpr Resolution kResolutions[3] = {
    {4, 320, 200, 160, 6},
    {2, 640, 200, 160, 2},
    {1, 640, 400, 80, 0},
};

constexpr std::size_t kDegasPalette = 2;
constexpr std::size_t kDegasData = 34;
constexpr std::size_t kNeoPalette = 4;
constexpr std::size_t kNeoData = 128;

// No screen needs more: even written as one-byte literals a packed screen
// is about 33 KB. Bytes past this are treated as missing, so a huge file
// under one of these names cannot make the viewer hold gigabytes.
constexpr std::size_t kMaxRead = std::size_t{1} << 20;

// Byte i of the file, with everything past its end reading as 0: a short
// file behaves as if its missing bytes were zero.
struct FileView {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t At(std::size_t i) const { return i < size ? data[i] : 0; }
    unsigned Word(std::size_t i) const { return unsigned{At(i)} << 8 | At(i + 1); }
};

// Spread[b]: byte lane i (i = 0 the leftmost pixel) holds bit 7 - i of b, so
// that or-ing the shifted spreads of the planes gives eight colour indices at
// once.
constexpr std::array<std::uint64_t, 256> MakeSpread() {
    std::array<std::uint64_t, 256> table{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned i = 0; i < 8; ++i)
            table[b] |= std::uint64_t{(b >> (7 - i)) & 1u} << (8 * i);
    return table;
}
constexpr std::array<std::uint64_t, 256> kSpread = MakeSpread();

// Palette entries as the bytes of a 24-bit pixel: blue, green, red.
using Palette = std::array<std::array<std::uint8_t, 3>, 16>;

Palette ReadPalette(const FileView& file, std::size_t offset) {
    Palette palette{};
    for (std::size_t i = 0; i < 16; ++i) {
        const unsigned word = file.Word(offset + 2 * i);
        palette[i] = {AtariLevel(word & 15), AtariLevel(word >> 4 & 15), AtariLevel(word >> 8 & 15)};
    }
    // Whatever the file holds, the second entry shows black.
    palette[1] = {0, 0, 0};
    return palette;
}

// Eight pixels whose plane bytes are given, planes 1 to planes.
template <int Planes>
inline std::uint8_t* PlotEight(std::uint8_t* out, const std::uint8_t* planeBytes, const Palette& palette) {
    std::uint64_t lanes = kSpread[planeBytes[0]];
    if constexpr (Planes > 1) lanes |= kSpread[planeBytes[2]] << 1;
    if constexpr (Planes > 2) lanes |= kSpread[planeBytes[4]] << 2 | kSpread[planeBytes[6]] << 3;
    for (int i = 0; i < 8; ++i, lanes >>= 8) {
        const auto& colour = palette[lanes & 15];
        out[0] = colour[0], out[1] = colour[1], out[2] = colour[2];
        out += 3;
    }
    return out;
}

template <int Planes>
void PlotScreen(const std::uint8_t* screen, const Resolution& mode, const Palette& palette, Image& image) {
    const int groups = mode.width / 16;
    for (int y = 0; y < mode.height; ++y) {
        const std::uint8_t* group = screen + static_cast<std::size_t>(y) * mode.lineBytes;
        std::uint8_t* out = image.Row(y);
        for (int g = 0; g < groups; ++g, group += 2 * Planes) {
            out = PlotEight<Planes>(out, group, palette);      // bits 15-8 of each word
            out = PlotEight<Planes>(out, group + 1, palette);  // bits 7-0
        }
    }
}

// One plane: every screen byte is eight pixels of two colours, so the 24
// output bytes of each of the 256 byte values are made once per picture.
void PlotMonochrome(const std::uint8_t* screen, const Resolution& mode, const Palette& palette, Image& image) {
    std::array<std::array<std::uint8_t, 24>, 256> expanded;
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned i = 0; i < 8; ++i) {
            const auto& colour = palette[(b >> (7 - i)) & 1];
            std::memcpy(&expanded[b][i * 3], colour.data(), 3);
        }
    const int lineBytes = mode.lineBytes;
    for (int y = 0; y < mode.height; ++y) {
        const std::uint8_t* in = screen + static_cast<std::size_t>(y) * lineBytes;
        std::uint8_t* out = image.Row(y);
        for (int i = 0; i < lineBytes; ++i, out += 24) std::memcpy(out, expanded[in[i]].data(), 24);
    }
}

}  // namespace

std::uint8_t AtariLevel(unsigned field) {
    field &= 15;
    const unsigned level4 = (field & 7) << 1 | field >> 3;
    const unsigned level = level4 * 18;
    return static_cast<std::uint8_t>(level > 255 ? 255 : level);
}

void UnpackDegasElite(const std::uint8_t* data, std::size_t size, int resolution, std::uint8_t* screen) {
    if (resolution < 0 || resolution > 2) return;
    const Resolution& mode = kResolutions[resolution];
    const std::size_t lineBytes = static_cast<std::size_t>(mode.lineBytes);
    const std::size_t skip = static_cast<std::size_t>(mode.skip);
    std::size_t in = 0;
    for (int y = 0; y < mode.height; ++y) {
        const std::size_t base = static_cast<std::size_t>(y) * lineBytes;
        std::size_t o = 0;
        // Each byte goes to its interleaved place; a run that overshoots its
        // plane's part of the line keeps stepping into the following line's
        // area, and past the screen's end it writes nothing.
        auto put = [&](std::uint8_t value) {
            if (base + o < ATARI_SCREEN_BYTES) screen[base + o] = value;
            ++o;
            if ((o & 1) == 0) o += skip;
        };
        for (int plane = 0; plane < mode.planes;) {
            if (in >= size) return;
            const unsigned control = data[in++];
            if (control < 128) {
                for (unsigned n = control + 1; n > 0; --n) {
                    if (in >= size) return;
                    put(data[in++]);
                }
            } else if (control > 128) {
                if (in >= size) return;
                const std::uint8_t value = data[in++];
                for (unsigned n = 257 - control; n > 0; --n) put(value);
            }
            // Only whole runs end a plane: the next one starts 2 bytes after
            // where this one started when it ended exactly on its part's end.
            if (o >= lineBytes) {
                o = o - lineBytes + 2;
                ++plane;
            }
        }
    }
}

namespace {

ReadResult ReadAtari(ByteSpan bytes, bool neochrome, Picture& picture) {
    const FileView file{bytes.data(), bytes.data() ? bytes.size() : 0};
    bool compressed;
    unsigned resolution;
    std::size_t paletteAt, dataAt;
    if (neochrome) {
        compressed = false;
        resolution = file.Word(2);
        paletteAt = kNeoPalette, dataAt = kNeoData;
    } else {
        compressed = file.At(0) != 0;
        resolution = file.At(1);
        paletteAt = kDegasPalette, dataAt = kDegasData;
    }
    if (resolution > 2) {
        NoteReadFault(ReadFault::Unsupported, "Atari ST: resolution " + std::to_string(resolution));
        return ReadResult::NotMine;
    }
    const Resolution& mode = kResolutions[resolution];
    const Palette palette = ReadPalette(file, paletteAt);

    // The screen either lies whole in the file, or is rebuilt into a
    // zero-filled buffer: unpacked, or the part of a short file that exists.
    std::array<std::uint8_t, ATARI_SCREEN_BYTES> buffer;
    const std::uint8_t* screen;
    const std::size_t body = file.size > dataAt ? file.size - dataAt : 0;
    const std::uint8_t* bodyData = body > 0 ? file.data + dataAt : nullptr;
    if (compressed) {
        buffer.fill(0);
        UnpackDegasElite(bodyData, body, static_cast<int>(resolution), buffer.data());
        screen = buffer.data();
    } else if (body >= ATARI_SCREEN_BYTES) {
        screen = bodyData;
    } else {
        buffer.fill(0);
        if (body > 0) std::memcpy(buffer.data(), bodyData, body);
        screen = buffer.data();
    }

    if (!picture.Make(mode.width, mode.height, 24)) return ReadResult::Failed;
    Image& image = picture.image;
    switch (mode.planes) {
        case 4: PlotScreen<4>(screen, mode, palette, image); break;
        case 2: PlotScreen<2>(screen, mode, palette, image); break;
        default: PlotMonochrome(screen, mode, palette, image); break;
    }
    return ReadResult::Done;
}

}  // namespace

ReadResult ReadDegasPicture(ByteSpan file, Picture& picture) { return ReadAtari(file, false, picture); }
ReadResult ReadNeochromePicture(ByteSpan file, Picture& picture) { return ReadAtari(file, true, picture); }

ReadResult LoadAtariPicture(const std::string& path, Picture& picture) {
    FileFacts facts;
    if (!FactsOf(path, facts) || facts.size <= 0) return ReadResult::NotMine;
    const bool neochrome = LowerCase(ExtensionOf(path)) == "neo";
    // A file that is there but cannot be read decodes as all zeros: a black
    // low-resolution picture.
    const FileBytes bytes(path, kMaxRead);
    return ReadAtari({bytes.data(), bytes.size()}, neochrome, picture);
}

}  // namespace glimra
