#include "formats/dds.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "core/byte_order.h"
#include "core/read_why.h"
#include "formats/dds_bptc.h"

namespace glimra {

namespace {

// Palette entries and converted pixels are built as one 32-bit word whose
// bytes, stored little-endian, are blue, green, red, alpha: the image layout.
static_assert(std::endian::native == std::endian::little, "pixel words are stored little-endian");

constexpr std::uint32_t kMagic = 0x20534444;  // "DDS "
constexpr std::uint32_t kFourCcDxt1 = 0x31545844;
constexpr std::uint32_t kFourCcDxt3 = 0x33545844;
constexpr std::uint32_t kFourCcDxt5 = 0x35545844;
// colour0 0x0000 and colour1 0x0001: the block that marks a DXT1 file as one
// with 1-bit alpha. Nothing else does, not even other blocks whose colour0 is
// not above colour1.
constexpr std::uint32_t kDxt1AlphaMarker = 0x00010000;

constexpr std::uint32_t kAlphaMask = 0xFF000000u;
constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;
constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFFu;

constexpr std::size_t kHeaderSizeOffset = 4;
constexpr std::size_t kHeightOffset = 12;
constexpr std::size_t kWidthOffset = 16;
constexpr std::size_t kFlagsOffset = 80;
constexpr std::size_t kFourCcOffset = 84;
constexpr std::size_t kBitCountOffset = 88;
constexpr std::size_t kGreenMaskOffset = 96;

std::int32_t HeaderField(DdsBytes file, std::size_t offset) {
    return static_cast<std::int32_t>(LoadLe32(file.data() + offset));
}

constexpr std::uint32_t Pixel(std::uint32_t blue, std::uint32_t green, std::uint32_t red, std::uint32_t alpha) {
    return blue | green << 8 | red << 16 | alpha << 24;
}

inline void Put(std::uint8_t* p, std::uint32_t pixel) { std::memcpy(p, &pixel, 4); }

// --- DXT palettes -------------------------------------------------------------

// 5- and 6-bit block colours scale by 255 and truncate (not bit replication:
// the uncompressed converters widen differently).
template <int Bits>
constexpr auto ScaleTable() {
    constexpr int top = (1 << Bits) - 1;
    struct Table {
        std::uint8_t value[top + 1];
    } table{};
    for (int n = 0; n <= top; ++n) table.value[n] = static_cast<std::uint8_t>(n * 255 / top);
    return table;
}
constexpr auto kScale5 = ScaleTable<5>();
constexpr auto kScale6 = ScaleTable<6>();

struct Rgb {
    std::uint32_t blue, green, red;
};

inline Rgb Expand565(std::uint32_t c) {
    return {kScale5.value[c & 31], kScale6.value[c >> 5 & 63], kScale5.value[c >> 11 & 31]};
}

// Two thirds of one end plus one third of the other, each truncated alone.
inline std::uint32_t TwoThirds(std::uint32_t near, std::uint32_t far) { return 2 * near / 3 + far / 3; }

inline std::uint32_t BuildPalette(const std::uint8_t* colourBlock, ColourPalette& palette, bool oneBitAlpha) {
    const std::uint32_t c0 = LoadLe16(colourBlock), c1 = LoadLe16(colourBlock + 2);
    const Rgb e0 = Expand565(c0), e1 = Expand565(c1);
    palette.entry[0] = Pixel(e0.blue, e0.green, e0.red, 255);
    palette.entry[1] = Pixel(e1.blue, e1.green, e1.red, 255);
    if (!oneBitAlpha || c0 > c1) {
        palette.entry[2] = Pixel(TwoThirds(e0.blue, e1.blue), TwoThirds(e0.green, e1.green),
                                 TwoThirds(e0.red, e1.red), 255);
        palette.entry[3] = Pixel(TwoThirds(e1.blue, e0.blue), TwoThirds(e1.green, e0.green),
                                 TwoThirds(e1.red, e0.red), 255);
    } else {
        palette.entry[2] = Pixel((e0.blue + e1.blue) / 2, (e0.green + e1.green) / 2, (e0.red + e1.red) / 2, 255);
        palette.entry[3] = 0;  // transparent black
    }
    return LoadLe32(colourBlock + 4);
}

// The eight alpha levels of a DXT5 block; returns its 48-bit index field
// (three bits per pixel number).
inline std::uint64_t AlphaLevels(const std::uint8_t* alphaBlock, std::uint32_t level[8]) {
    const std::uint32_t a0 = alphaBlock[0], a1 = alphaBlock[1];
    level[0] = a0;
    level[1] = a1;
    if (a0 > a1) {
        for (std::uint32_t k = 2; k < 8; ++k) level[k] = ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    } else {
        for (std::uint32_t k = 2; k < 6; ++k) level[k] = ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
        level[6] = 0;
        level[7] = 255;
    }
    return LoadLe16(alphaBlock + 2) | std::uint64_t{LoadLe32(alphaBlock + 4)} << 16;
}

// --- Block kernels: one block in, sixteen pixels (row-major) out --------------

void Dxt1Block(const std::uint8_t* block, std::uint32_t out[16]) {
    ColourPalette palette;
    std::uint32_t indices = BuildColourPalette(block, palette);
    for (int p = 0; p < 16; ++p, indices >>= 2) out[p] = palette.entry[indices & 3];
}

void Dxt1AlphaBlock(const std::uint8_t* block, std::uint32_t out[16]) {
    ColourPalette palette;
    std::uint32_t indices = BuildColourPaletteAlpha(block, palette);
    for (int p = 0; p < 16; ++p, indices >>= 2) out[p] = palette.entry[indices & 3];
}

void Dxt3Block(const std::uint8_t* block, std::uint32_t out[16]) {
    std::uint64_t alphas = LoadLe32(block) | std::uint64_t{LoadLe32(block + 4)} << 32;
    ColourPalette palette;
    std::uint32_t indices = BuildColourPalette(block + 8, palette);
    for (int p = 0; p < 16; ++p, indices >>= 2, alphas >>= 4)
        out[p] = (palette.entry[indices & 3] & ~kAlphaMask) | static_cast<std::uint32_t>(alphas & 15) * 17 << 24;
}

// The levels are looked up per pixel straight from the index field: going
// through BuildAlphaLevels's sixteen bytes costs about a tenth more time.
void Dxt5Block(const std::uint8_t* block, std::uint32_t out[16]) {
    std::uint32_t level[8];
    std::uint64_t alphaIndices = AlphaLevels(block, level);
    ColourPalette palette;
    std::uint32_t indices = BuildColourPalette(block + 8, palette);
    for (int p = 0; p < 16; ++p, indices >>= 2, alphaIndices >>= 3)
        out[p] = (palette.entry[indices & 3] & ~kAlphaMask) | level[alphaIndices & 7] << 24;
}

// --- The same kernels with byte shuffles -------------------------------------------

// A palette lookup is one byte shuffle per row of four pixels: the row's
// byte of 2-bit indices picks the shuffle that moves each pixel's palette
// word into place. The pixels are stored as whole rows, so that the
// walk's copies of them read what was just written in one piece.
using BlockKernel = void (*)(const std::uint8_t*, std::uint32_t*);

#if defined(__x86_64__)

struct RowShuffles {
    alignas(16) std::uint8_t control[256][16];
};
constexpr RowShuffles MakeRowShuffles() {
    RowShuffles table{};
    for (int n = 0; n < 256; ++n)
        for (int pixel = 0; pixel < 4; ++pixel)
            for (int byte = 0; byte < 4; ++byte)
                table.control[n][pixel * 4 + byte] = static_cast<std::uint8_t>((n >> (2 * pixel) & 3) * 4 + byte);
    return table;
}
constexpr RowShuffles kRowShuffles = MakeRowShuffles();

std::atomic<bool> gByteShufflesAllowed{true};

bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has && gByteShufflesAllowed.load(std::memory_order_relaxed);
}

// The palette built from registers: a load of the words just stored one by
// one would wait for the stores.
__attribute__((target("ssse3"))) inline __m128i PaletteWords(const ColourPalette& palette) {
    return _mm_setr_epi32(static_cast<int>(palette.entry[0]), static_cast<int>(palette.entry[1]),
                          static_cast<int>(palette.entry[2]), static_cast<int>(palette.entry[3]));
}

// The four-colour palette in 16-bit lanes: the thirds of TwoThirds by a
// multiplication by 2^16 / 3 rounded up, exact up to 510.
__attribute__((target("ssse3"))) inline __m128i FourColourPalette(const std::uint8_t* colourBlock) {
    const Rgb e0 = Expand565(LoadLe16(colourBlock)), e1 = Expand565(LoadLe16(colourBlock + 2));
    const __m128i ends = _mm_setr_epi16(static_cast<short>(e0.blue), static_cast<short>(e0.green),
                                        static_cast<short>(e0.red), 255, static_cast<short>(e1.blue),
                                        static_cast<short>(e1.green), static_cast<short>(e1.red), 255);
    const __m128i swapped = _mm_shuffle_epi32(ends, _MM_SHUFFLE(1, 0, 3, 2));
    const __m128i third = _mm_set1_epi16(21846);
    const __m128i mixed =
        _mm_add_epi16(_mm_mulhi_epu16(_mm_add_epi16(ends, ends), third), _mm_mulhi_epu16(swapped, third));
    return _mm_packus_epi16(ends, mixed);
}

template <bool OneBitAlpha>
__attribute__((target("ssse3"))) void ColourBlockSsse3(const std::uint8_t* block, std::uint32_t out[16]) {
    __m128i entries;
    if (OneBitAlpha && LoadLe16(block) <= LoadLe16(block + 2)) {
        ColourPalette palette;
        BuildPalette(block, palette, true);
        entries = PaletteWords(palette);
    } else {
        entries = FourColourPalette(block);
    }
    const std::uint32_t indices = LoadLe32(block + 4);
    for (int r = 0; r < 4; ++r) {
        const __m128i control = _mm_load_si128(reinterpret_cast<const __m128i*>(kRowShuffles.control[indices >> (8 * r) & 255]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * r), _mm_shuffle_epi8(entries, control));
    }
}

// Eight 3-bit fields (24 bits) to the low 3 bits of eight bytes.
inline std::uint64_t SpreadThreeBitFields(std::uint64_t x) {
    x = (x | x << 20) & 0x00000FFF00000FFFu;
    x = (x | x << 10) & 0x003F003F003F003Fu;
    return (x | x << 5) & 0x0707070707070707u;
}

// DXT5: the colour as DXT1 with the palette's alpha cleared; the alpha
// levels are looked up by a second shuffle whose control has each pixel's
// 3-bit index in its alpha byte and 0x80 (a zero) everywhere else.
// The eight alpha levels of AlphaLevels as bytes, all from one formula in
// 16-bit lanes: (wa * a0 + wb * a1 + bias) / d, the division by 7 or 5 a
// multiplication by 2^16 / d rounded up, exact for every sum a level can
// have. The six-level kind's 0 and 255 come from its bias alone.
struct AlphaFormula {
    alignas(16) std::uint16_t wa[8], wb[8], bias[8], reciprocal[8];
};
constexpr AlphaFormula kAlphaFormulas[2] = {
    {{7, 0, 6, 5, 4, 3, 2, 1}, {0, 7, 1, 2, 3, 4, 5, 6}, {3, 3, 3, 3, 3, 3, 3, 3},
     {9363, 9363, 9363, 9363, 9363, 9363, 9363, 9363}},
    {{5, 0, 4, 3, 2, 1, 0, 0}, {0, 5, 1, 2, 3, 4, 0, 0}, {2, 2, 2, 2, 2, 2, 0, 255 * 5 + 2},
     {13108, 13108, 13108, 13108, 13108, 13108, 13108, 13108}},
};

__attribute__((target("ssse3"))) inline __m128i AlphaLevelBytes(const std::uint8_t* alphaBlock) {
    const std::uint32_t a0 = alphaBlock[0], a1 = alphaBlock[1];
    const AlphaFormula& f = kAlphaFormulas[a0 > a1 ? 0 : 1];
    const auto lanes = [](const std::uint16_t* v) { return _mm_load_si128(reinterpret_cast<const __m128i*>(v)); };
    const __m128i sum = _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(_mm_set1_epi16(static_cast<short>(a0)), lanes(f.wa)),
                      _mm_mullo_epi16(_mm_set1_epi16(static_cast<short>(a1)), lanes(f.wb))),
        lanes(f.bias));
    const __m128i levels = _mm_mulhi_epu16(sum, lanes(f.reciprocal));
    return _mm_packus_epi16(levels, levels);
}

__attribute__((target("ssse3"))) void Dxt5BlockSsse3(const std::uint8_t* block, std::uint32_t out[16]) {
    const std::uint64_t alphaIndices = LoadLe16(block + 2) | std::uint64_t{LoadLe32(block + 4)} << 16;
    const __m128i levelBytes = AlphaLevelBytes(block);
    const __m128i pixelIndices =
        _mm_set_epi64x(static_cast<long long>(SpreadThreeBitFields(alphaIndices >> 24)),
                       static_cast<long long>(SpreadThreeBitFields(alphaIndices & 0xFFFFFF)));
    const __m128i notAlpha = _mm_set1_epi32(0x00808080);
    const std::uint32_t indices = LoadLe32(block + 12);
    const __m128i entries = _mm_and_si128(FourColourPalette(block + 8), _mm_set1_epi32(0x00FFFFFF));
    for (int r = 0; r < 4; ++r) {
        const __m128i control = _mm_load_si128(reinterpret_cast<const __m128i*>(kRowShuffles.control[indices >> (8 * r) & 255]));
        // Pixel 4r + i's index into byte 4i + 3.
        const __m128i toAlphaBytes = _mm_setr_epi8(-128, -128, -128, static_cast<char>(4 * r), -128, -128, -128,
                                                   static_cast<char>(4 * r + 1), -128, -128, -128,
                                                   static_cast<char>(4 * r + 2), -128, -128, -128,
                                                   static_cast<char>(4 * r + 3));
        const __m128i alphaControl = _mm_or_si128(_mm_shuffle_epi8(pixelIndices, toAlphaBytes), notAlpha);
        const __m128i row = _mm_or_si128(_mm_shuffle_epi8(entries, control), _mm_shuffle_epi8(levelBytes, alphaControl));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * r), row);
    }
}

constexpr BlockKernel kDxt1Fast = ColourBlockSsse3<false>;
constexpr BlockKernel kDxt1AlphaFast = ColourBlockSsse3<true>;
constexpr BlockKernel kDxt5Fast = Dxt5BlockSsse3;

#else

std::atomic<bool> gByteShufflesAllowed{true};
bool HasSsse3() { return false; }
constexpr BlockKernel kDxt1Fast = nullptr;
constexpr BlockKernel kDxt1AlphaFast = nullptr;
constexpr BlockKernel kDxt5Fast = nullptr;

#endif

// --- Walking the picture --------------------------------------------------------

// What a walk wrote: every pixel of the rows above bandTop and, in rows
// bandTop to bandEnd - 1, every pixel left of bandLeft. It wrote nothing else.
struct Coverage {
    std::int64_t bandTop, bandLeft, bandEnd;
};

Coverage Everything(const Image& image) { return {image.height, 0, image.height}; }

std::size_t StoredUnits(DdsBytes file, std::size_t unitBytes, std::size_t offset) {
    return file.size() > offset ? (file.size() - offset) / unitBytes : 0;
}

// One pixel word into a 24-bit (blue, green, red) or 32-bit row.
template <int Bytes>
inline void Store(std::uint8_t* p, std::uint32_t pixel) {
    std::memcpy(p, &pixel, Bytes);
}

// Blocks follow each other from the data offset, top block row first, left to
// right. A side that is not a multiple of 4 still has its last, partial
// block stored (as every encoder writes it); those blocks are clipped to the
// picture. Only blocks wholly inside the file are decoded. A walk covers the
// block rows (or pixel rows) firstRow to endRow - 1 only, and returns
// Everything when it wrote all of them.
template <std::size_t BlockBytes, void (*DecodeBlock)(const std::uint8_t*, std::uint32_t*), int PixelBytes = 4>
Coverage WalkBlocks(DdsBytes file, const Image& image, std::size_t offset, std::int64_t firstRow, std::int64_t endRow) {
    const std::int64_t width = image.width, height = image.height;
    const std::int64_t across = (width + 3) / 4;
    const std::size_t stored = StoredUnits(file, BlockBytes, offset);
    std::size_t decoded = static_cast<std::size_t>(firstRow * across);
    std::uint32_t pixels[16];
    // Whole blocks (every block but the last of a row whose width is not a
    // multiple of 4) are copied with fixed-size copies, which the compiler
    // turns into moves: a copy of a run-time size is a library call.
    const std::int64_t wholeAcross = width / 4;
    for (std::int64_t by = firstRow; by < endRow; ++by) {
        const std::int64_t top = by * 4;
        const int rows = static_cast<int>(std::min<std::int64_t>(4, height - top));
        std::uint8_t* row[4];
        for (int r = 0; r < rows; ++r) row[r] = image.Row(top + r);
        // The blocks of this row that lie wholly inside the file.
        const std::int64_t present =
            decoded >= stored ? 0 : static_cast<std::int64_t>(std::min<std::size_t>(across, stored - decoded));
        const std::uint8_t* source = present ? file.data() + offset + decoded * BlockBytes : nullptr;
        std::int64_t bx = 0;
        if (PixelBytes == 4 && rows == 4) {
            const std::int64_t whole = std::min(present, wholeAcross);
            for (; bx < whole; ++bx, source += BlockBytes) {
                DecodeBlock(source, pixels);
                for (int r = 0; r < 4; ++r) std::memcpy(row[r] + bx * 16, pixels + r * 4, 16);
            }
        }
        for (; bx < present; ++bx, source += BlockBytes) {
            DecodeBlock(source, pixels);
            const std::int64_t left = bx * 4;
            const int columns = static_cast<int>(std::min<std::int64_t>(4, width - left));
            if constexpr (PixelBytes == 4) {
                for (int r = 0; r < rows; ++r)
                    std::memcpy(row[r] + left * 4, pixels + r * 4, static_cast<std::size_t>(columns) * 4);
            } else {
                for (int r = 0; r < rows; ++r)
                    for (int c = 0; c < columns; ++c)
                        Store<PixelBytes>(row[r] + (left + c) * PixelBytes, pixels[r * 4 + c]);
            }
        }
        decoded += static_cast<std::size_t>(present);
        if (present < across) return {top, present * 4, top + rows};
    }
    return Everything(image);
}

// Rows are packed top row first, Bpp bytes per pixel, without padding; the
// pitch field of the header plays no part. Only pixels whose bytes lie wholly
// inside the file are converted.
template <std::size_t Bpp, void (*ConvertRow)(const std::uint8_t*, std::uint8_t*, std::size_t)>
Coverage WalkRows(DdsBytes file, const Image& image, std::size_t offset, std::int64_t firstRow, std::int64_t endRow) {
    const std::int64_t width = image.width;
    const auto stored = static_cast<std::int64_t>(StoredUnits(file, Bpp, offset));
    const std::int64_t wholeRows = std::min(endRow, stored / width);
    if (wholeRows < firstRow) return {firstRow, 0, firstRow + 1};
    const std::size_t rowBytes = static_cast<std::size_t>(width) * Bpp;
    const std::uint8_t* source = file.data() + offset + static_cast<std::size_t>(firstRow) * rowBytes;
    for (std::int64_t y = firstRow; y < wholeRows; ++y, source += rowBytes)
        ConvertRow(source, image.Row(y), static_cast<std::size_t>(width));
    if (wholeRows == endRow) return Everything(image);
    const std::int64_t rest = stored - wholeRows * width;  // below width
    ConvertRow(source, image.Row(wholeRows), static_cast<std::size_t>(rest));
    return {wholeRows, rest, wholeRows + 1};
}

// --- Row converters ------------------------------------------------------------

// Bit replication widens the short channels to 8 bits.
constexpr std::uint32_t Widen5(std::uint32_t n) { return n << 3 | n >> 2; }
constexpr std::uint32_t Widen6(std::uint32_t n) { return n << 2 | n >> 4; }

void RowA8(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    for (std::size_t x = 0; x < count; ++x) Put(out + x * 4, 0x00FFFFFFu | std::uint32_t{in[x]} << 24);
}
void RowL8(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    for (std::size_t x = 0; x < count; ++x) Put(out + x * 4, in[x] * 0x01010101u);
}
void RowA8L8(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    for (std::size_t x = 0; x < count; ++x)
        Put(out + x * 4, in[x * 2] * 0x010101u | std::uint32_t{in[x * 2 + 1]} << 24);
}
// Stored blue, green, red, alpha: already the image's own byte order.
void RowA8R8G8B8(const std::uint8_t* in, std::uint8_t* out, std::size_t count) { std::memcpy(out, in, count * 4); }
void RowX8R8G8B8(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    for (std::size_t x = 0; x < count; ++x) Put(out + x * 4, LoadLe32(in + x * 4) | kOpaqueBlack);
}
void RowR8G8B8(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    for (std::size_t x = 0; x < count; ++x, in += 3) Put(out + x * 4, Pixel(in[0], in[1], in[2], 255));
}
void RowR5G6B5(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    for (std::size_t x = 0; x < count; ++x) {
        const std::uint32_t v = LoadLe16(in + x * 2);
        Put(out + x * 4, Pixel(Widen5(v & 31), Widen6(v >> 5 & 63), Widen5(v >> 11), 255));
    }
}
void RowX1R5G5B5(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    for (std::size_t x = 0; x < count; ++x) {
        const std::uint32_t v = LoadLe16(in + x * 2);
        Put(out + x * 4, Pixel(Widen5(v & 31), Widen5(v >> 5 & 31), Widen5(v >> 10 & 31), 255));
    }
}
void RowA1R5G5B5(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    for (std::size_t x = 0; x < count; ++x) {
        const std::uint32_t v = LoadLe16(in + x * 2);
        Put(out + x * 4, Pixel(Widen5(v & 31), Widen5(v >> 5 & 31), Widen5(v >> 10 & 31), v & 0x8000 ? 255 : 0));
    }
}
void RowA4R4G4B4(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    for (std::size_t x = 0; x < count; ++x) {
        const std::uint32_t v = LoadLe16(in + x * 2);
        Put(out + x * 4, Pixel((v & 15) * 17, (v >> 4 & 15) * 17, (v >> 8 & 15) * 17, (v >> 12) * 17));
    }
}

// --- Formats ---------------------------------------------------------------------

// Writes pixel into every pixel a walk left alone.
template <int PixelBytes>
void FillUnwritten(const Image& image, Coverage covered, std::uint32_t pixel) {
    for (std::int64_t y = covered.bandTop; y < image.height; ++y) {
        const std::int64_t left = y < covered.bandEnd ? covered.bandLeft : 0;
        std::uint8_t* p = image.Row(y) + left * PixelBytes;
        for (std::int64_t x = left; x < image.width; ++x, p += PixelBytes) Store<PixelBytes>(p, pixel);
    }
}

// True when the file's header names the picture size that image has.
bool HeaderMatches(DdsBytes file, const Image& image) {
    return file.size() >= DDS_DATA_OFFSET && HeaderField(file, kWidthOffset) == image.width &&
           HeaderField(file, kHeightOffset) == image.height;
}

using Walk = Coverage (*)(DdsBytes, const Image&, std::size_t, std::int64_t, std::int64_t);

// The walk over rows 0 to units - 1 split into threads bands of whole rows,
// each band written by one thread (the first by the calling one): the bands
// write disjoint rows and only read the file. What was written is what the
// first band left unfinished says, the bands above it being whole.
Coverage WalkInBands(Walk walk, DdsBytes file, const Image& image, std::size_t offset, std::int64_t units,
                     int threads) {
    const std::int64_t bands = std::clamp<std::int64_t>(threads, 1, units);
    if (bands == 1) return walk(file, image, offset, 0, units);
    std::vector<Coverage> covered(static_cast<std::size_t>(bands));
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(bands - 1));
    const auto band = [&](std::int64_t b) {
        covered[static_cast<std::size_t>(b)] = walk(file, image, offset, units * b / bands, units * (b + 1) / bands);
    };
    for (std::int64_t b = 1; b < bands; ++b) {
        try {
            helpers.emplace_back(band, b);
        } catch (const std::system_error&) {
            band(b);  // no thread to be had: this one does the band
        }
    }
    band(0);
    for (std::thread& helper : helpers) helper.join();
    for (const Coverage& c : covered)
        if (c.bandTop < image.height) return c;
    return Everything(image);
}

// A format's walk over the file, then the format's own fill of every pixel
// it could not reach: opaque black as a fresh picture is, or opaque white
// for the alpha-only and luminance pictures. UnitRows: the pixel rows one
// walk row spans (4 for blocks).
template <Walk W, std::uint32_t Unwritten, int Depth = 32, int UnitRows = 1>
void Decode(DdsBytes file, const Image& target, std::size_t offset = DDS_DATA_OFFSET, int threads = 1) {
    if (target.depth != Depth || !target.pixels || target.width <= 0 || target.height <= 0) return;
    Coverage covered{0, 0, 0};
    if (HeaderMatches(file, target))
        covered = WalkInBands(W, file, target, offset, (target.height + UnitRows - 1) / UnitRows, threads);
    FillUnwritten<Depth / 8>(target, covered, Unwritten);
}

// Fast: the same kernel with byte shuffles, taken where the processor has them.
template <std::size_t BlockBytes, BlockKernel Kernel, int Depth = 32, BlockKernel Fast = nullptr>
void Blocks(DdsBytes file, const Image& target, std::size_t offset, int threads) {
    if constexpr (Fast != nullptr) {
        if (HasSsse3()) {
            Decode<WalkBlocks<BlockBytes, Fast, Depth / 8>, kOpaqueBlack, Depth, 4>(file, target, offset, threads);
            return;
        }
    }
    Decode<WalkBlocks<BlockBytes, Kernel, Depth / 8>, kOpaqueBlack, Depth, 4>(file, target, offset, threads);
}

template <std::size_t Bpp, void (*ConvertRow)(const std::uint8_t*, std::uint8_t*, std::size_t),
          std::uint32_t Unwritten = kOpaqueBlack, int Depth = 32>
void PixelRows(DdsBytes file, const Image& target, std::size_t offset, int threads) {
    Decode<WalkRows<Bpp, ConvertRow>, Unwritten, Depth>(file, target, offset, threads);
}

// Whether any of the first (height / 4) x (width / 4) eight-byte blocks from
// headerSize + 4 on begins with the marker word. The quotients truncate, so
// the scan can cover fewer blocks than a picture whose sides are not
// multiples of 4 stores. Only blocks whose first word lies in the file count.
bool HasDxt1AlphaMarker(DdsBytes file, std::int32_t headerSize, std::int32_t width, std::int32_t height) {
    const std::int64_t count = std::int64_t{height / 4} * (width / 4);
    const std::int64_t start = std::int64_t{headerSize} + 4;
    const auto size = static_cast<std::int64_t>(file.size());
    if (count <= 0 || start > size - 4) return false;
    const std::int64_t first = start >= 0 ? 0 : (-start + 7) / 8;
    const std::int64_t end = std::min(count, (size - 4 - start) / 8 + 1);
    // Branch-free runs of blocks, so that the compiler can compare several
    // words at once; the scan then costs little more than reading the file.
    constexpr std::int64_t kRun = 64;
    auto isMarker = [&](std::int64_t k) { return LoadLe32(file.data() + (start + 8 * k)) == kDxt1AlphaMarker; };
    std::int64_t k = first;
    for (; k + kRun <= end; k += kRun) {
        bool found = false;
        for (std::int64_t i = k; i < k + kRun; ++i) found |= isMarker(i);
        if (found) return true;
    }
    for (; k < end; ++k)
        if (isMarker(k)) return true;
    return false;
}


// --- Texture block kernels ---------------------------------------------------------

// Signed channels: v = stored / 127 in -1..1 (the byte -128 counts as -1)
// shows as round((v + 1) / 2 * 255). n is the stored value times divisor,
// so that interpolated levels round once, from their exact value.
constexpr std::uint32_t SignedToByte(std::int32_t n, std::int32_t divisor) {
    return static_cast<std::uint32_t>((510 * (n + 127 * divisor) + 254 * divisor) / (508 * divisor));
}

// The eight levels of a signed BC4 block as shown bytes; returns the 48-bit
// index field. The mode is chosen by the endpoints as stored, -128 included.
inline std::uint64_t SignedLevels(const std::uint8_t* block, std::uint32_t level[8]) {
    const std::int32_t s0 = static_cast<std::int8_t>(block[0]), s1 = static_cast<std::int8_t>(block[1]);
    const std::int32_t r0 = std::max(s0, -127), r1 = std::max(s1, -127);
    level[0] = SignedToByte(r0, 1);
    level[1] = SignedToByte(r1, 1);
    if (s0 > s1) {
        for (std::int32_t k = 2; k < 8; ++k) level[k] = SignedToByte((8 - k) * r0 + (k - 1) * r1, 7);
    } else {
        for (std::int32_t k = 2; k < 6; ++k) level[k] = SignedToByte((6 - k) * r0 + (k - 1) * r1, 5);
        level[6] = 0;
        level[7] = 255;
    }
    return LoadLe16(block + 2) | std::uint64_t{LoadLe32(block + 4)} << 16;
}

template <bool Signed>
inline std::uint64_t Bc4Levels(const std::uint8_t* block, std::uint32_t level[8]) {
    if constexpr (Signed)
        return SignedLevels(block, level);
    else
        return AlphaLevels(block, level);
}

template <bool Signed>
void Bc4Block(const std::uint8_t* block, std::uint32_t out[16]) {
    std::uint32_t level[8];
    std::uint64_t indices = Bc4Levels<Signed>(block, level);
    for (int p = 0; p < 16; ++p, indices >>= 3) out[p] = level[indices & 7] * 0x010101u | kOpaqueBlack;
}

// Red and green as stored; the missing blue is 0, shown as 128 when signed.
template <bool Signed>
void Bc5Block(const std::uint8_t* block, std::uint32_t out[16]) {
    std::uint32_t red[8], green[8];
    std::uint64_t redIndices = Bc4Levels<Signed>(block, red);
    std::uint64_t greenIndices = Bc4Levels<Signed>(block + 8, green);
    const std::uint32_t blue = Signed ? 128 : 0;
    for (int p = 0; p < 16; ++p, redIndices >>= 3, greenIndices >>= 3)
        out[p] = Pixel(blue, green[greenIndices & 7], red[redIndices & 7], 255);
}

// DXT2 and DXT4 store colours multiplied by alpha; they are shown divided
// back, as DXT3 and DXT5 pictures are. A transparent pixel has no colour.
inline void Unpremultiply(std::uint32_t out[16]) {
    for (int p = 0; p < 16; ++p) {
        const std::uint32_t alpha = out[p] >> 24;
        if (alpha == 255) continue;
        if (alpha == 0) {
            out[p] = 0;
            continue;
        }
        auto divide = [alpha](std::uint32_t c) { return std::min<std::uint32_t>(255, (c * 255 + alpha / 2) / alpha); };
        out[p] = Pixel(divide(out[p] & 255), divide(out[p] >> 8 & 255), divide(out[p] >> 16 & 255), alpha);
    }
}

void Dxt2Block(const std::uint8_t* block, std::uint32_t out[16]) {
    Dxt3Block(block, out);
    Unpremultiply(out);
}

void Dxt4Block(const std::uint8_t* block, std::uint32_t out[16]) {
    Dxt5Block(block, out);
    Unpremultiply(out);
}

template <bool Signed>
void Bc6hBlock(const std::uint8_t* block, std::uint32_t out[16]) {
    DecodeBc6hBlock(block, out, Signed);
}

// --- Texture pixel converters ---------------------------------------------------

// Stored values are widened with rounding, as float conversion would.
template <int Bits>
constexpr std::uint32_t Unorm(std::uint32_t n) {
    constexpr std::uint32_t top = (1u << Bits) - 1;
    return static_cast<std::uint32_t>((std::uint64_t{n} * 255 + top / 2) / top);
}

// Values clamped to 0..1, then scaled and rounded; no tone mapping. NaN is 0.
inline std::uint32_t FloatToByte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<std::uint32_t>(v * 255.0f + 0.5f);
}

// A small float without sign: ExpBits exponent bits (bias 15, as halves have)
// over MantBits mantissa bits.
template <int MantBits>
inline float SmallFloat(std::uint32_t exponent, std::uint32_t mantissa) {
    constexpr float scale = 1.0f / (1 << MantBits);
    if (exponent == 0) return std::ldexp(static_cast<float>(mantissa) * scale, -14);
    if (exponent == 31) return mantissa ? std::numeric_limits<float>::quiet_NaN() : INFINITY;
    return std::ldexp(1.0f + static_cast<float>(mantissa) * scale, static_cast<int>(exponent) - 15);
}

inline float Half(std::uint32_t h) {
    const float magnitude = SmallFloat<10>(h >> 10 & 31, h & 1023);
    return h & 0x8000 ? -magnitude : magnitude;
}

inline std::uint32_t HalfByte(const std::uint8_t* p) { return FloatToByte(Half(LoadLe16(p))); }
inline std::uint32_t FloatByte(const std::uint8_t* p) { return FloatToByte(std::bit_cast<float>(LoadLe32(p))); }
inline std::uint32_t Unorm16Byte(const std::uint8_t* p) { return Unorm<16>(LoadLe16(p)); }

std::uint32_t PxR8G8B8A8(const std::uint8_t* p) { return Pixel(p[2], p[1], p[0], p[3]); }
std::uint32_t PxB8G8R8X8(const std::uint8_t* p) { return Pixel(p[0], p[1], p[2], 255); }
std::uint32_t PxR10G10B10A2(const std::uint8_t* p) {
    const std::uint32_t v = LoadLe32(p);
    return Pixel(Unorm<10>(v >> 20 & 1023), Unorm<10>(v >> 10 & 1023), Unorm<10>(v & 1023), (v >> 30) * 85);
}
std::uint32_t PxB5G6R5(const std::uint8_t* p) {
    const std::uint32_t v = LoadLe16(p);
    return Pixel(Unorm<5>(v & 31), Unorm<6>(v >> 5 & 63), Unorm<5>(v >> 11), 255);
}
std::uint32_t PxB5G5R5A1(const std::uint8_t* p) {
    const std::uint32_t v = LoadLe16(p);
    return Pixel(Unorm<5>(v & 31), Unorm<5>(v >> 5 & 31), Unorm<5>(v >> 10 & 31), v >> 15 ? 255 : 0);
}
std::uint32_t PxB4G4R4A4(const std::uint8_t* p) {
    const std::uint32_t v = LoadLe16(p);
    return Pixel((v & 15) * 17, (v >> 4 & 15) * 17, (v >> 8 & 15) * 17, (v >> 12) * 17);
}
// One channel shows as grey, two as red and green over blue 0.
std::uint32_t PxR8(const std::uint8_t* p) { return p[0] * 0x010101u | kOpaqueBlack; }
std::uint32_t PxR8G8(const std::uint8_t* p) { return Pixel(0, p[1], p[0], 255); }
std::uint32_t PxA8(const std::uint8_t* p) { return 0x00FFFFFFu | std::uint32_t{p[0]} << 24; }
template <std::uint32_t (*Channel)(const std::uint8_t*)>
std::uint32_t PxGrey(const std::uint8_t* p) {
    return Channel(p) * 0x010101u | kOpaqueBlack;
}
template <std::uint32_t (*Channel)(const std::uint8_t*), int Size>
std::uint32_t PxRedGreen(const std::uint8_t* p) {
    return Pixel(0, Channel(p + Size), Channel(p), 255);
}
template <std::uint32_t (*Channel)(const std::uint8_t*), int Size>
std::uint32_t PxRgba(const std::uint8_t* p) {
    return Pixel(Channel(p + 2 * Size), Channel(p + Size), Channel(p), Channel(p + 3 * Size));
}
std::uint32_t PxR11G11B10(const std::uint8_t* p) {
    const std::uint32_t v = LoadLe32(p);
    return Pixel(FloatToByte(SmallFloat<5>(v >> 27, v >> 22 & 31)), FloatToByte(SmallFloat<6>(v >> 17 & 31, v >> 11 & 63)),
                 FloatToByte(SmallFloat<6>(v >> 6 & 31, v & 63)), 255);
}
std::uint32_t PxR9G9B9E5(const std::uint8_t* p) {
    const std::uint32_t v = LoadLe32(p);
    const float scale = std::ldexp(1.0f, static_cast<int>(v >> 27) - 24);
    return Pixel(FloatToByte(static_cast<float>(v >> 18 & 511) * scale),
                 FloatToByte(static_cast<float>(v >> 9 & 511) * scale), FloatToByte(static_cast<float>(v & 511) * scale),
                 255);
}

template <std::size_t Bpp, std::uint32_t (*Convert)(const std::uint8_t*), int PixelBytes>
void RowOf(const std::uint8_t* in, std::uint8_t* out, std::size_t count) {
    for (std::size_t x = 0; x < count; ++x) Store<PixelBytes>(out + x * PixelBytes, Convert(in + x * Bpp));
}

// --- Texture formats ----------------------------------------------------------------

using TextureDecoder = void (*)(DdsBytes, const Image&, std::size_t offset, int threads);

struct TextureFormat {
    std::uint32_t dxgi;  // or DDS_DXT2 / DDS_DXT4 less DDS_DXGI
    int depth;
    TextureDecoder decode;
};

constexpr TextureDecoder Bgra = PixelRows<4, RowA8R8G8B8>;

template <std::size_t Bpp, std::uint32_t (*Convert)(const std::uint8_t*), int Depth, std::uint32_t Unwritten = kOpaqueBlack>
void Rows(DdsBytes file, const Image& target, std::size_t offset, int threads) {
    PixelRows<Bpp, RowOf<Bpp, Convert, Depth / 8>, Unwritten, Depth>(file, target, offset, threads);
}

constexpr TextureFormat kTextureFormats[] = {
    {2, 32, Rows<16, PxRgba<FloatByte, 4>, 32>},         // R32G32B32A32_FLOAT
    {10, 32, Rows<8, PxRgba<HalfByte, 2>, 32>},          // R16G16B16A16_FLOAT
    {11, 32, Rows<8, PxRgba<Unorm16Byte, 2>, 32>},       // R16G16B16A16_UNORM
    {16, 24, Rows<8, PxRedGreen<FloatByte, 4>, 24>},     // R32G32_FLOAT
    {23, 32, Rows<4, PxR10G10B10A2, 32>},                // R10G10B10A2_TYPELESS
    {24, 32, Rows<4, PxR10G10B10A2, 32>},                // R10G10B10A2_UNORM
    {26, 24, Rows<4, PxR11G11B10, 24>},                  // R11G11B10_FLOAT
    {27, 32, Rows<4, PxR8G8B8A8, 32>},                   // R8G8B8A8_TYPELESS
    {28, 32, Rows<4, PxR8G8B8A8, 32>},                   // R8G8B8A8_UNORM
    {29, 32, Rows<4, PxR8G8B8A8, 32>},                   // R8G8B8A8_UNORM_SRGB
    {34, 24, Rows<4, PxRedGreen<HalfByte, 2>, 24>},      // R16G16_FLOAT
    {35, 24, Rows<4, PxRedGreen<Unorm16Byte, 2>, 24>},   // R16G16_UNORM
    {41, 24, Rows<4, PxGrey<FloatByte>, 24>},            // R32_FLOAT
    {49, 24, Rows<2, PxR8G8, 24>},                       // R8G8_UNORM
    {54, 24, Rows<2, PxGrey<HalfByte>, 24>},             // R16_FLOAT
    {56, 24, Rows<2, PxGrey<Unorm16Byte>, 24>},          // R16_UNORM
    {61, 24, Rows<1, PxR8, 24>},                         // R8_UNORM
    {65, 32, Rows<1, PxA8, 32, kOpaqueWhite>},           // A8_UNORM
    {67, 24, Rows<4, PxR9G9B9E5, 24>},                   // R9G9B9E5_SHAREDEXP
    {70, 32, Blocks<8, Dxt1AlphaBlock, 32, kDxt1AlphaFast>}, // BC1_TYPELESS
    {71, 32, Blocks<8, Dxt1AlphaBlock, 32, kDxt1AlphaFast>}, // BC1_UNORM
    {72, 32, Blocks<8, Dxt1AlphaBlock, 32, kDxt1AlphaFast>}, // BC1_UNORM_SRGB
    {73, 32, Blocks<16, Dxt3Block, 32>},                 // BC2_TYPELESS
    {74, 32, Blocks<16, Dxt3Block, 32>},                 // BC2_UNORM
    {75, 32, Blocks<16, Dxt3Block, 32>},                 // BC2_UNORM_SRGB
    {76, 32, Blocks<16, Dxt5Block, 32, kDxt5Fast>}, // BC3_TYPELESS
    {77, 32, Blocks<16, Dxt5Block, 32, kDxt5Fast>}, // BC3_UNORM
    {78, 32, Blocks<16, Dxt5Block, 32, kDxt5Fast>}, // BC3_UNORM_SRGB
    {79, 24, Blocks<8, Bc4Block<false>, 24>},            // BC4_TYPELESS
    {80, 24, Blocks<8, Bc4Block<false>, 24>},            // BC4_UNORM
    {81, 24, Blocks<8, Bc4Block<true>, 24>},             // BC4_SNORM
    {82, 24, Blocks<16, Bc5Block<false>, 24>},           // BC5_TYPELESS
    {83, 24, Blocks<16, Bc5Block<false>, 24>},           // BC5_UNORM
    {84, 24, Blocks<16, Bc5Block<true>, 24>},            // BC5_SNORM
    {85, 24, Rows<2, PxB5G6R5, 24>},                     // B5G6R5_UNORM
    {86, 32, Rows<2, PxB5G5R5A1, 32>},                   // B5G5R5A1_UNORM
    {87, 32, Bgra},                                      // B8G8R8A8_UNORM
    {88, 24, Rows<4, PxB8G8R8X8, 24>},                   // B8G8R8X8_UNORM
    {90, 32, Bgra},                                      // B8G8R8A8_TYPELESS
    {91, 32, Bgra},                                      // B8G8R8A8_UNORM_SRGB
    {92, 24, Rows<4, PxB8G8R8X8, 24>},                   // B8G8R8X8_TYPELESS
    {93, 24, Rows<4, PxB8G8R8X8, 24>},                   // B8G8R8X8_UNORM_SRGB
    {95, 24, Blocks<16, Bc6hBlock<false>, 24>},          // BC6H_UF16
    {96, 24, Blocks<16, Bc6hBlock<true>, 24>},           // BC6H_SF16
    {97, 32, Blocks<16, DecodeBc7Block, 32>},            // BC7_TYPELESS
    {98, 32, Blocks<16, DecodeBc7Block, 32>},            // BC7_UNORM
    {99, 32, Blocks<16, DecodeBc7Block, 32>},            // BC7_UNORM_SRGB
    {115, 32, Rows<2, PxB4G4R4A4, 32>},                  // B4G4R4A4_UNORM
    {DDS_DXT2 - DDS_DXGI, 32, Blocks<16, Dxt2Block, 32>},
    {DDS_DXT4 - DDS_DXGI, 32, Blocks<16, Dxt4Block, 32>},
};

const TextureFormat* TextureFormatFor(DdsFormat format) {
    for (const TextureFormat& texture : kTextureFormats)
        if (static_cast<DdsFormat>(texture.dxgi) + DDS_DXGI == format) return &texture;
    return nullptr;
}

// The DXGI formats that the legacy FourCCs name; the float ones are Direct3D 9
// format numbers in the FourCC field.
constexpr std::pair<std::uint32_t, std::uint32_t> kFourCcTextures[] = {
    {0x31495441, 80},  // ATI1
    {0x55344342, 80},  // BC4U
    {0x53344342, 81},  // BC4S
    {0x32495441, 83},  // ATI2
    {0x55354342, 83},  // BC5U
    {0x53354342, 84},  // BC5S
    {0x32545844, DDS_DXT2 - DDS_DXGI},
    {0x34545844, DDS_DXT4 - DDS_DXGI},
    {111, 54},  // R16F
    {112, 34},  // G16R16F
    {113, 10},  // A16B16G16R16F
    {114, 41},  // R32F
    {115, 16},  // G32R32F
    {116, 2},   // A32B32G32R32F
};

}  // namespace

// --- The entry -------------------------------------------------------------------

bool DdsMayTake(DdsBytes head, std::uint64_t fileSize) {
    // Six cube faces, each with its whole chain of smaller copies (a third
    // more), of 2^28 pixels of 16 bytes (the widest pixel a DDS header can
    // describe), after the headers: a file can hold all that beside the one
    // picture read from it.
    constexpr std::uint64_t kLargestFile = std::uint64_t(MAX_IMAGE_PIXELS) * 16 * 4 / 3 * 6 + 1024;
    if (head.size() < DDS_DATA_OFFSET || fileSize < DDS_DATA_OFFSET || LoadLe32(head.data()) != kMagic) return false;
    if (fileSize > kLargestFile) {
        NoteReadFault(ReadFault::TooLarge, "a file of " + std::to_string(fileSize) + " bytes");
        return false;
    }
    return true;
}

namespace {

// The converter's words for a DDS kind that is not read.
void NoteUnreadKind(DdsBytes file) {
    const std::uint32_t flags = static_cast<std::uint32_t>(HeaderField(file, kFlagsOffset));
    std::string kind;
    if (flags & 0x4) {
        char fourCc[5] = {};
        std::memcpy(fourCc, file.data() + kFourCcOffset, 4);
        for (int i = 0; i < 4; ++i)
            if (fourCc[i] < 0x20 || fourCc[i] > 0x7E) fourCc[i] = '?';
        kind = std::string(fourCc) == "DX10" ? "DX10 header" : "FourCC " + std::string(fourCc);
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "pixel format flags 0x%X, %d bits", flags,
                      static_cast<int>(HeaderField(file, kBitCountOffset)));
        kind = text;
    }
    NoteReadFault(ReadFault::Unsupported, "DDS: " + kind);
}

}  // namespace

ReadResult ReadDdsPicture(DdsBytes file, Picture& picture) {
    DdsInfo info;
    if (ClassifyDdsHeader(file, info) == DDS_UNKNOWN && ClassifyDdsTexture(file, info) == DDS_UNKNOWN) {
        if (file.size() >= DDS_DATA_OFFSET && LoadLe32(file.data()) == kMagic) NoteUnreadKind(file);
        return ReadResult::NotMine;
    }
    return RenderDds(file, info, picture);
}

DdsFormat ClassifyDdsHeader(DdsBytes file, DdsInfo& info) {
    if (file.size() < DDS_DATA_OFFSET || LoadLe32(file.data()) != kMagic) return DDS_UNKNOWN;
    const std::int32_t width = HeaderField(file, kWidthOffset), height = HeaderField(file, kHeightOffset);
    const std::int32_t bits = HeaderField(file, kBitCountOffset);
    const std::int32_t greenMask = HeaderField(file, kGreenMaskOffset);
    DdsFormat format = DDS_UNKNOWN;
    // The flags word is compared whole: a known value with any further bit set
    // is not recognised.
    switch (HeaderField(file, kFlagsOffset)) {
        case 0x2:
            if (bits == 8) format = DDS_A8;
            break;
        case 0x20000:
            if (bits == 8) format = DDS_L8;
            break;
        case 0x20001:
            if (bits == 16) format = DDS_A8L8;
            break;
        case 0x4:
            // Compressed: the FourCC decides, the bit count plays no part.
            switch (LoadLe32(file.data() + kFourCcOffset)) {
                case kFourCcDxt1:
                    format = HasDxt1AlphaMarker(file, HeaderField(file, kHeaderSizeOffset), width, height)
                                 ? DDS_DXT1A
                                 : DDS_DXT1;
                    break;
                case kFourCcDxt3:
                    format = DDS_DXT3;
                    break;
                case kFourCcDxt5:
                    format = DDS_DXT5;
                    break;
                default:
                    break;
            }
            break;
        case 0x41:
            if (bits == 32) format = DDS_A8R8G8B8;
            if (bits == 24) format = DDS_R8G8B8;
            if (bits == 16) format = greenMask == 0xF0 ? DDS_A4R4G4B4 : DDS_A1R5G5B5;
            break;
        case 0x40:
            if (bits == 32) format = DDS_X8R8G8B8;
            if (bits == 24) format = DDS_R8G8B8;
            if (bits == 16) format = greenMask == 0x3E0 ? DDS_X1R5G5B5 : DDS_R5G6B5;
            break;
        default:
            break;
    }
    if (format == DDS_UNKNOWN) return DDS_UNKNOWN;
    info = {format, width, height};
    return format;
}

DdsFormat ClassifyDdsTexture(DdsBytes file, DdsInfo& info) {
    constexpr std::uint32_t kFourCcDx10 = 0x30315844;
    if (file.size() < DDS_DATA_OFFSET || LoadLe32(file.data()) != kMagic) return DDS_UNKNOWN;
    if (!(HeaderField(file, kFlagsOffset) & 0x4)) return DDS_UNKNOWN;
    const std::uint32_t fourCc = LoadLe32(file.data() + kFourCcOffset);
    std::uint32_t dxgi = 0;
    std::size_t offset = DDS_DATA_OFFSET;
    if (fourCc == kFourCcDx10) {
        // dxgiFormat, resourceDimension (2, 3, 4: one-, two- or
        // three-dimensional), misc flags, array size, misc flags 2. The
        // first slice or face comes first, its top mipmap first of all.
        if (file.size() < DDS_DX10_DATA_OFFSET) return DDS_UNKNOWN;
        const std::uint32_t dimension = LoadLe32(file.data() + 132);
        const std::uint32_t arraySize = LoadLe32(file.data() + 140);
        if (dimension < 2 || dimension > 4 || arraySize == 0) return DDS_UNKNOWN;
        dxgi = LoadLe32(file.data() + DDS_DATA_OFFSET);
        if (dxgi == 0 || dxgi >= static_cast<std::uint32_t>(DDS_DXGI)) return DDS_UNKNOWN;
        offset = DDS_DX10_DATA_OFFSET;
    } else {
        for (const auto& [code, format] : kFourCcTextures)
            if (code == fourCc) dxgi = format;
    }
    const DdsFormat format = static_cast<DdsFormat>(dxgi) + DDS_DXGI;
    if (dxgi == 0 || !TextureFormatFor(format)) return DDS_UNKNOWN;
    info = {format, HeaderField(file, kWidthOffset), HeaderField(file, kHeightOffset), offset};
    return format;
}

namespace {

constexpr std::pair<DdsFormat, TextureDecoder> kDecoders[] = {
    {DDS_DXT1, Blocks<8, Dxt1Block, 32, kDxt1Fast>},
    {DDS_DXT1A, Blocks<8, Dxt1AlphaBlock, 32, kDxt1AlphaFast>},
    {DDS_DXT3, Blocks<16, Dxt3Block>},
    {DDS_DXT5, Blocks<16, Dxt5Block, 32, kDxt5Fast>},
    {DDS_A8, PixelRows<1, RowA8, kOpaqueWhite>},
    {DDS_L8, PixelRows<1, RowL8, kOpaqueWhite>},
    {DDS_A8L8, PixelRows<2, RowA8L8>},
    {DDS_A8R8G8B8, PixelRows<4, RowA8R8G8B8>},
    {DDS_X8R8G8B8, PixelRows<4, RowX8R8G8B8>},
    {DDS_R8G8B8, PixelRows<3, RowR8G8B8>},
    {DDS_R5G6B5, PixelRows<2, RowR5G6B5>},
    {DDS_X1R5G5B5, PixelRows<2, RowX1R5G5B5>},
    {DDS_A1R5G5B5, PixelRows<2, RowA1R5G5B5>},
    {DDS_A4R4G4B4, PixelRows<2, RowA4R4G4B4>},
};

TextureDecoder DecoderFor(DdsFormat format) {
    for (const auto& [code, decoder] : kDecoders)
        if (code == format) return decoder;
    return nullptr;
}

// Below this many pixels a decode takes less time than starting threads.
constexpr std::int64_t kThreadedPixels = 512 * 512;
constexpr unsigned kMostThreads = 16;

}  // namespace

ReadResult RenderDds(DdsBytes file, const DdsInfo& info, Picture& picture) {
    int threads = 1;
    if (std::int64_t{info.width} * info.height >= kThreadedPixels)
        threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads));
    return RenderDdsInThreads(file, info, picture, threads);
}

ReadResult RenderDdsInThreads(DdsBytes file, const DdsInfo& info, Picture& picture, int threads) {
    if (info.width <= 0 || info.height <= 0) return ReadResult::NotMine;
    int depth = 32;
    TextureDecoder decode = DecoderFor(info.format);
    if (const TextureFormat* texture = TextureFormatFor(info.format)) {
        depth = texture->depth;
        decode = texture->decode;
    }
    if (!decode) return ReadResult::NotMine;
    // Fresh transparent memory costs nothing to make; the decoder writes
    // every pixel exactly once, so the picture ends up as if made opaque
    // black first.
    if (!picture.Make(info.width, info.height, depth, TRANSPARENT)) return ReadResult::Failed;
    decode(file, picture.image, info.dataOffset, threads);
    return ReadResult::Done;
}

bool AllowDdsByteShuffles(bool allowed) { return gByteShufflesAllowed.exchange(allowed); }

std::uint32_t BuildColourPalette(const std::uint8_t* colourBlock, ColourPalette& palette) {
    return BuildPalette(colourBlock, palette, false);
}

std::uint32_t BuildColourPaletteAlpha(const std::uint8_t* colourBlock, ColourPalette& palette) {
    return BuildPalette(colourBlock, palette, true);
}

void BuildAlphaLevels(const std::uint8_t* alphaBlock, std::uint8_t alpha[16]) {
    std::uint32_t level[8];
    std::uint64_t indices = AlphaLevels(alphaBlock, level);
    for (int p = 0; p < 16; ++p, indices >>= 3) alpha[p] = static_cast<std::uint8_t>(level[indices & 7]);
}

void DecodeDxt1(DdsBytes file, const Image& target) {
    Blocks<8, Dxt1Block, 32, kDxt1Fast>(file, target, DDS_DATA_OFFSET, 1);
}
void DecodeDxt1Alpha(DdsBytes file, const Image& target) {
    Blocks<8, Dxt1AlphaBlock, 32, kDxt1AlphaFast>(file, target, DDS_DATA_OFFSET, 1);
}
void DecodeDxt3(DdsBytes file, const Image& target) { Blocks<16, Dxt3Block>(file, target, DDS_DATA_OFFSET, 1); }
void DecodeDxt5(DdsBytes file, const Image& target) {
    Blocks<16, Dxt5Block, 32, kDxt5Fast>(file, target, DDS_DATA_OFFSET, 1);
}
void ConvertA8(DdsBytes file, const Image& target) {
    PixelRows<1, RowA8, kOpaqueWhite>(file, target, DDS_DATA_OFFSET, 1);
}
void ConvertL8(DdsBytes file, const Image& target) {
    PixelRows<1, RowL8, kOpaqueWhite>(file, target, DDS_DATA_OFFSET, 1);
}
void ConvertA8L8(DdsBytes file, const Image& target) { PixelRows<2, RowA8L8>(file, target, DDS_DATA_OFFSET, 1); }
void ConvertA8R8G8B8(DdsBytes file, const Image& target) {
    PixelRows<4, RowA8R8G8B8>(file, target, DDS_DATA_OFFSET, 1);
}
void ConvertX8R8G8B8(DdsBytes file, const Image& target) {
    PixelRows<4, RowX8R8G8B8>(file, target, DDS_DATA_OFFSET, 1);
}
void ConvertR8G8B8(DdsBytes file, const Image& target) { PixelRows<3, RowR8G8B8>(file, target, DDS_DATA_OFFSET, 1); }
void ConvertR5G6B5(DdsBytes file, const Image& target) { PixelRows<2, RowR5G6B5>(file, target, DDS_DATA_OFFSET, 1); }
void ConvertX1R5G5B5(DdsBytes file, const Image& target) {
    PixelRows<2, RowX1R5G5B5>(file, target, DDS_DATA_OFFSET, 1);
}
void ConvertA1R5G5B5(DdsBytes file, const Image& target) {
    PixelRows<2, RowA1R5G5B5>(file, target, DDS_DATA_OFFSET, 1);
}
void ConvertA4R4G4B4(DdsBytes file, const Image& target) {
    PixelRows<2, RowA4R4G4B4>(file, target, DDS_DATA_OFFSET, 1);
}

}  // namespace glimra
