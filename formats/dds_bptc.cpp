#include "formats/dds_bptc.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <bit>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <utility>

namespace glimra {

namespace {

// The block as one little-endian 128-bit number, read from its low end up.
class BlockBits {
public:
    explicit BlockBits(const std::uint8_t* block) {
        for (int i = 7; i >= 0; --i) {
            low_ = low_ << 8 | block[i];
            high_ = high_ << 8 | block[8 + i];
        }
    }
    // The next count bits (count up to 32), lowest first.
    std::uint32_t Take(int count) {
        if (count == 0) return 0;
        std::uint64_t v;
        if (next_ >= 64)
            v = high_ >> (next_ - 64);
        else if (next_ == 0)
            v = low_;
        else
            v = low_ >> next_ | high_ << (64 - next_);
        next_ += count;
        return static_cast<std::uint32_t>(v & ((std::uint64_t{1} << count) - 1));
    }
    void Skip(int count) { next_ += count; }

private:
    std::uint64_t low_ = 0, high_ = 0;
    int next_ = 0;
};

// Which subset each pixel belongs to: two-subset partitions one bit per
// pixel, three-subset ones two bits per pixel, pixel 0 lowest.
constexpr std::uint16_t kPartitions2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80,
    0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8, 0xFF00, 0xFFF0, 0xF000,
    0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE,
    0x088C, 0x3110, 0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C,
    0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696, 0xA55A,
    0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660,
    0x0272, 0x04E4, 0x4E40, 0x2720, 0xC936, 0x936C, 0x39C6, 0x639C,
    0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};
constexpr std::uint32_t kPartitions3[64] = {
    0xAA685050, 0x6A5A5040, 0x5A5A4200, 0x5450A0A8, 0xA5A50000, 0xA0A05050,
    0x5555A0A0, 0x5A5A5050, 0xAA550000, 0xAA555500, 0xAAAA5500, 0x90909090,
    0x94949494, 0xA4A4A4A4, 0xA9A59450, 0x2A0A4250, 0xA5945040, 0x0A425054,
    0xA5A5A500, 0x55A0A0A0, 0xA8A85454, 0x6A6A4040, 0xA4A45000, 0x1A1A0500,
    0x0050A4A4, 0xAAA59090, 0x14696914, 0x69691400, 0xA08585A0, 0xAA821414,
    0x50A4A450, 0x6A5A0200, 0xA9A58000, 0x5090A0A8, 0xA8A09050, 0x24242424,
    0x00AA5500, 0x24924924, 0x24499224, 0x50A50A50, 0x500AA550, 0xAAAA4444,
    0x66660000, 0xA5A0A5A0, 0x50A050A0, 0x69286928, 0x44AAAA44, 0x66666600,
    0xAA444444, 0x54A854A8, 0x95809580, 0x96969600, 0xA85454A8, 0x80959580,
    0xAA141414, 0x96960000, 0xAAAA1414, 0xA05050A0, 0xA0A5A5A0, 0x96000000,
    0x40804080, 0xA9A8A9A8, 0xAAAAAA44, 0x2A4A5254,
};

// The pixel whose index is stored a bit short, for the second subset of a
// two-subset partition and for the second and third of a three-subset one
// (the first subset's is always pixel 0).
constexpr std::uint8_t kAnchor2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
    15, 2, 8, 2, 2, 8, 8, 15, 2, 8, 2, 2, 8, 8, 2, 2,
    15, 15, 6, 8, 2, 8, 15, 15, 2, 8, 2, 2, 2, 15, 15, 6,
    6, 2, 6, 8, 15, 15, 2, 2, 15, 15, 15, 15, 15, 2, 2, 15,
};
constexpr std::uint8_t kAnchor3Second[64] = {
    3, 3, 15, 15, 8, 3, 15, 15, 8, 8, 6, 6, 6, 5, 3, 3,
    3, 3, 8, 15, 3, 3, 6, 10, 5, 8, 8, 6, 8, 5, 15, 15,
    8, 15, 3, 5, 6, 10, 8, 15, 15, 3, 15, 5, 15, 15, 15, 15,
    3, 15, 5, 5, 5, 8, 5, 10, 5, 10, 8, 13, 15, 12, 3, 3,
};
constexpr std::uint8_t kAnchor3Third[64] = {
    15, 8, 8, 3, 15, 15, 3, 8, 15, 15, 15, 15, 15, 15, 15, 8,
    15, 8, 15, 3, 15, 8, 15, 8, 3, 15, 6, 10, 15, 15, 10, 8,
    15, 3, 15, 10, 10, 8, 9, 10, 6, 15, 8, 15, 3, 6, 6, 8,
    15, 3, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3, 15, 15, 8,
};

// Interpolation weights out of 64 for 2-, 3- and 4-bit indices.
constexpr std::uint8_t kWeights2[4] = {0, 21, 43, 64};
constexpr std::uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr std::uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

constexpr const std::uint8_t* WeightsFor(int bits) {
    return bits == 2 ? kWeights2 : bits == 3 ? kWeights3 : kWeights4;
}

// Each pixel's subset in a block of subsets subsets and the given partition.
inline int SubsetOf(int subsets, std::uint32_t partition, int pixel) {
    if (subsets == 2) return kPartitions2[partition] >> pixel & 1;
    if (subsets == 3) return static_cast<int>(kPartitions3[partition] >> (2 * pixel) & 3);
    return 0;
}

// Whether pixel's index is stored one bit short.
inline bool IsAnchor(int subsets, std::uint32_t partition, int pixel) {
    if (pixel == 0) return true;
    if (subsets == 2) return pixel == kAnchor2[partition];
    if (subsets == 3) return pixel == kAnchor3Second[partition] || pixel == kAnchor3Third[partition];
    return false;
}

// Reads sixteen indices of bits bits each, the anchors' a bit short.
inline void TakeIndices(BlockBits& bits, int count, int subsets, std::uint32_t partition, std::uint8_t index[16]) {
    for (int p = 0; p < 16; ++p)
        index[p] = static_cast<std::uint8_t>(bits.Take(count - (IsAnchor(subsets, partition, p) ? 1 : 0)));
}

// --- BC7 -------------------------------------------------------------------------

struct Bc7Mode {
    std::uint8_t subsets, partitionBits, rotationBits, selectionBits, colourBits, alphaBits, endpointPBits,
        sharedPBits, indexBits, secondIndexBits;
};
constexpr Bc7Mode kBc7Modes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
};

static_assert(std::endian::native == std::endian::little, "blocks are read as little-endian words");

// Every mode is decoded by its own instance of one template, so that field
// widths, loop counts and the subset count are constants: the generic
// decoder spent most of its time deciding what the mode already says.
//
// The block is one 128-bit number taken from its low end up.
__extension__ using Bits128 = unsigned __int128;

class BlockStream {
public:
    explicit BlockStream(const std::uint8_t* block) {
        std::uint64_t low, high;
        std::memcpy(&low, block, 8);
        std::memcpy(&high, block + 8, 8);
        bits_ = Bits128{high} << 64 | low;
    }
    template <int Count>
    std::uint64_t Take() {
        static_assert(Count >= 0 && Count < 64);
        if constexpr (Count == 0) {
            return 0;
        } else {
            const std::uint64_t value = static_cast<std::uint64_t>(bits_) & ((std::uint64_t{1} << Count) - 1);
            bits_ >>= Count;
            return value;
        }
    }
    // The low 64 bits of what is left.
    std::uint64_t Rest() const { return static_cast<std::uint64_t>(bits_); }

private:
    Bits128 bits_;
};

// Endpoints and pixels are held as four 16-bit lanes of a 64-bit word:
// blue, green, red, alpha from the low end, the order of a pixel word's
// bytes. Channels stay below 256 and their weighted sums below 65536, so
// whole words can be shifted, multiplied and added at once.
constexpr std::uint64_t kLaneOnes = 0x0001000100010001u;
constexpr std::uint64_t kLaneBytes = 0x00FF00FF00FF00FFu;
constexpr int kAlphaLane = 48;
// The lane of red, green and blue (the order endpoints are stored in).
constexpr int kColourLane[3] = {32, 16, 0};

// Each lane's value of Bits bits widened to 8 by repeating its top bits
// below it; what a lane's shift brings in from the lane above is masked off.
template <int Bits>
constexpr std::uint64_t WidenLanes(std::uint64_t lanes) {
    const std::uint64_t high = lanes << (8 - Bits);
    return (high | high >> Bits) & kLaneBytes;
}

template <int Bits>
constexpr std::uint64_t WidenValue(std::uint64_t value) {
    const std::uint64_t high = value << (8 - Bits);
    return (high | high >> Bits) & 0xFF;
}

// The interpolation of every lane, (e0 * (64 - w) + e1 * w + 32) / 64, is
// taken as base + delta * w with base = e0 * 64 + 32 and delta = e1 - e0:
// the same integer, which the word holds exactly because every lane of it
// ends between 0 and 65535, however lanes of delta borrow from each other.
// The division by 64 is left to StoreLanes.
struct Ends {
    std::uint64_t base, delta;
};
inline Ends EndsOf(std::uint64_t e0, std::uint64_t e1) { return {e0 * 64 + 32 * kLaneOnes, e1 - e0}; }

// Sixteen pixels' lanes divided by 64 and stored as pixel words.
inline void StoreLanes(const std::uint64_t lanes[16], std::uint32_t out[16]) {
#if defined(__SSE2__)
    for (int p = 0; p < 16; p += 4) {
        const __m128i low = _mm_srli_epi16(_mm_set_epi64x(static_cast<long long>(lanes[p + 1]),
                                                          static_cast<long long>(lanes[p])), 6);
        const __m128i high = _mm_srli_epi16(_mm_set_epi64x(static_cast<long long>(lanes[p + 3]),
                                                           static_cast<long long>(lanes[p + 2])), 6);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + p), _mm_packus_epi16(low, high));
    }
#else
    for (int p = 0; p < 16; ++p) {
        std::uint64_t v = lanes[p] >> 6 & kLaneBytes;
        v = (v | v >> 8) & 0x0000FFFF0000FFFFu;
        out[p] = static_cast<std::uint32_t>(v | v >> 16);
    }
#endif
}

// Indices stored one bit short (the anchors') widened to Bits bits: a zero
// is put in as the top bit of the index that begins at bit (expanded)
// pixel * Bits. Anchors are widened lowest pixel first.
template <int Bits>
inline std::uint64_t WidenAnchor(std::uint64_t indices, unsigned pixel) {
    const unsigned at = pixel * Bits + (Bits - 1);
    const std::uint64_t low = (std::uint64_t{1} << at) - 1;
    return (indices & low) | (indices & ~low) << 1;
}

constexpr bool ThirdSubsetAnchorsDiffer() {
    for (int i = 0; i < 64; ++i)
        if (kAnchor3Second[i] == kAnchor3Third[i] || kAnchor3Second[i] == 0 || kAnchor3Third[i] == 0) return false;
    for (int i = 0; i < 64; ++i)
        if (kAnchor2[i] == 0) return false;
    return true;
}
static_assert(ThirdSubsetAnchorsDiffer(), "each anchor is its own pixel, none of them pixel 0");

template <int M>
void DecodeBc7Mode(const std::uint8_t* block, std::uint32_t out[16]) {
    constexpr Bc7Mode mode = kBc7Modes[M];
    constexpr int ends = mode.subsets * 2;
    constexpr bool pBits = mode.endpointPBits || mode.sharedPBits;
    constexpr int colourBits = mode.colourBits + (pBits ? 1 : 0);
    constexpr int alphaBits = mode.alphaBits ? mode.alphaBits + (pBits ? 1 : 0) : 0;
    constexpr int indexBits = mode.indexBits;

    BlockStream bits(block);
    bits.Take<M + 1>();
    const auto partition = static_cast<unsigned>(bits.Take<mode.partitionBits>());
    const auto rotation = static_cast<unsigned>(bits.Take<mode.rotationBits>());
    const bool swapped = bits.Take<mode.selectionBits>() != 0;

    std::uint64_t end[ends] = {};
#pragma GCC unroll 4
    for (int c = 0; c < 3; ++c)
#pragma GCC unroll 6
        for (int e = 0; e < ends; ++e) end[e] |= bits.Take<mode.colourBits>() << kColourLane[c];
    if constexpr (mode.alphaBits > 0)
#pragma GCC unroll 6
        for (int e = 0; e < ends; ++e) end[e] |= bits.Take<mode.alphaBits>() << kAlphaLane;
    if constexpr (mode.endpointPBits > 0) {
#pragma GCC unroll 6
        for (int e = 0; e < ends; ++e) end[e] = end[e] << 1 | bits.Take<1>() * kLaneOnes;
    } else if constexpr (mode.sharedPBits > 0) {
        for (int s = 0; s < mode.subsets; ++s) {
            const std::uint64_t p = bits.Take<1>() * kLaneOnes;
            end[2 * s] = end[2 * s] << 1 | p;
            end[2 * s + 1] = end[2 * s + 1] << 1 | p;
        }
    }
    for (int e = 0; e < ends; ++e) {
        const std::uint64_t alpha = end[e] >> kAlphaLane;
        end[e] = WidenLanes<colourBits>(end[e]) & ~(std::uint64_t{0xFFFF} << kAlphaLane);
        if constexpr (alphaBits > 0)
            end[e] |= WidenValue<alphaBits>(alpha) << kAlphaLane;
        else
            end[e] |= std::uint64_t{255} << kAlphaLane;
    }

    if constexpr (mode.secondIndexBits == 0) {
        // One set of indices, after the endpoints up to the block's end: at
        // most 63 bits, 64 once its anchors are widened.
        std::uint64_t index = WidenAnchor<indexBits>(bits.Rest(), 0);
        if constexpr (mode.subsets == 2) {
            index = WidenAnchor<indexBits>(index, kAnchor2[partition]);
        } else if constexpr (mode.subsets == 3) {
            const unsigned second = kAnchor3Second[partition], third = kAnchor3Third[partition];
            index = WidenAnchor<indexBits>(index, second < third ? second : third);
            index = WidenAnchor<indexBits>(index, second < third ? third : second);
        }
        const std::uint8_t* weights = WeightsFor(indexBits);
        std::uint32_t subsetBits = mode.subsets == 2   ? kPartitions2[partition]
                                   : mode.subsets == 3 ? kPartitions3[partition]
                                                       : 0;
        Ends ends[mode.subsets];
        for (int s = 0; s < mode.subsets; ++s) ends[s] = EndsOf(end[2 * s], end[2 * s + 1]);
        std::uint64_t lanes[16];
#pragma GCC unroll 16
        for (int p = 0; p < 16; ++p) {
            constexpr unsigned subsetWidth = mode.subsets == 1 ? 0 : mode.subsets == 2 ? 1 : 2;
            const unsigned s = subsetBits & ((1u << subsetWidth) - 1);
            subsetBits >>= subsetWidth;
            const std::uint32_t w = weights[index & ((1u << indexBits) - 1)];
            index >>= indexBits;
            lanes[p] = ends[s].base + ends[s].delta * w;
        }
        StoreLanes(lanes, out);
    } else {
        // Two sets, one subset: the colour takes the secondary indices when
        // the selection bit says so, the alpha the other set; a rotation
        // swaps the alpha with one colour channel once both are mixed, which
        // is the same as swapping the endpoints' lanes and giving that
        // channel's lane the alpha's weights.
        constexpr int secondBits = mode.secondIndexBits;
        const std::uint64_t primary = WidenAnchor<indexBits>(bits.Take<16 * indexBits - 1>(), 0);
        const std::uint64_t secondary = WidenAnchor<secondBits>(bits.Rest(), 0);
        std::uint64_t e0 = end[0], e1 = end[1];
        std::uint64_t alphaLanes = std::uint64_t{0xFFFF} << kAlphaLane;
        if (rotation) {
            const int lane = kColourLane[rotation - 1];
            const auto swapLanes = [lane](std::uint64_t v) {
                const std::uint64_t a = v >> kAlphaLane & 0xFFFF, c = v >> lane & 0xFFFF;
                v &= ~(std::uint64_t{0xFFFF} << kAlphaLane | std::uint64_t{0xFFFF} << lane);
                return v | c << kAlphaLane | a << lane;
            };
            e0 = swapLanes(e0);
            e1 = swapLanes(e1);
            alphaLanes = std::uint64_t{0xFFFF} << lane;
        }
        // The lanes mixed by the colour weights and the one mixed by the
        // alpha weights, each difference taken within its own lanes.
        const std::uint64_t base = EndsOf(e0, e1).base;
        const std::uint64_t colourDelta = (e1 & ~alphaLanes) - (e0 & ~alphaLanes);
        const std::uint64_t alphaDelta = (e1 & alphaLanes) - (e0 & alphaLanes);
        const auto mix = [&]<int ColourBits, int AlphaBits>(std::uint64_t colourIndex, std::uint64_t alphaIndex) {
            const std::uint8_t* colourWeights = WeightsFor(ColourBits);
            const std::uint8_t* alphaWeights = WeightsFor(AlphaBits);
            std::uint64_t lanes[16];
#pragma GCC unroll 16
            for (int p = 0; p < 16; ++p) {
                const std::uint32_t cw = colourWeights[colourIndex & ((1u << ColourBits) - 1)];
                const std::uint32_t aw = alphaWeights[alphaIndex & ((1u << AlphaBits) - 1)];
                colourIndex >>= ColourBits;
                alphaIndex >>= AlphaBits;
                lanes[p] = base + colourDelta * cw + alphaDelta * aw;
            }
            StoreLanes(lanes, out);
        };
        if (swapped)
            mix.template operator()<secondBits, indexBits>(secondary, primary);
        else
            mix.template operator()<indexBits, secondBits>(primary, secondary);
    }
}

}  // namespace

void DecodeBc7Block(const std::uint8_t* block, std::uint32_t out[16]) {
    switch (std::countr_zero(block[0] | 0x100u)) {
        case 0: return DecodeBc7Mode<0>(block, out);
        case 1: return DecodeBc7Mode<1>(block, out);
        case 2: return DecodeBc7Mode<2>(block, out);
        case 3: return DecodeBc7Mode<3>(block, out);
        case 4: return DecodeBc7Mode<4>(block, out);
        case 5: return DecodeBc7Mode<5>(block, out);
        case 6: return DecodeBc7Mode<6>(block, out);
        case 7: return DecodeBc7Mode<7>(block, out);
        default: std::memset(out, 0, 16 * sizeof out[0]);
    }
}

// --- BC6H ------------------------------------------------------------------------

namespace {

// Where the header bits of a mode go: runs of block bits, each into one of
// r0 g0 b0 r1 g1 b1 r2 g2 b2 r3 g3 b3 (0 to 11) from a given bit up, or down
// when reversed. Written as the format's field lists (lowest block bit
// first; v[a:b] fills bits b up to a, or b down to a when a < b) after the
// mode bits, and turned into the table at compile time.
struct Bc6hRun {
    std::uint8_t value = 0, low = 0, count = 0;
    bool reversed = false;
};
struct Bc6hLayout {
    std::uint8_t runs = 0, bits = 0;
    Bc6hRun run[32] = {};
};

constexpr int ParseNumber(std::string_view text, std::size_t& at) {
    int n = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') n = n * 10 + (text[at++] - '0');
    return n;
}

constexpr Bc6hLayout ParseLayout(std::string_view text) {
    Bc6hLayout layout;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ',' || text[at] == ' ') {
            ++at;
            continue;
        }
        const char channel = text[at];
        Bc6hRun& run = layout.run[layout.runs++];
        run.value = static_cast<std::uint8_t>((channel == 'r' ? 0 : channel == 'g' ? 1 : 2) + 3 * (text[at + 1] - '0'));
        at += 3;  // "r0["
        const int from = ParseNumber(text, at);
        int to = from;
        if (text[at] == ':') {
            ++at;
            to = ParseNumber(text, at);
        }
        ++at;  // "]"
        run.reversed = from < to;
        run.low = static_cast<std::uint8_t>(run.reversed ? from : to);
        run.count = static_cast<std::uint8_t>((run.reversed ? to - from : from - to) + 1);
        layout.bits = static_cast<std::uint8_t>(layout.bits + run.count);
    }
    return layout;
}

// The low count bits of field in the opposite order.
constexpr std::uint32_t Reversed(std::uint32_t field, int count) {
    std::uint32_t out = 0;
    for (int i = 0; i < count; ++i) out |= (field >> i & 1) << (count - 1 - i);
    return out;
}

struct Bc6hMode {
    std::uint8_t number;
    bool transformed;
    std::uint8_t partitionBits, endpointBits, delta[3];
    Bc6hLayout layout;
};

constexpr Bc6hMode kBc6hModes[] = {
    {0, true, 5, 10, {5, 5, 5},
     ParseLayout("g2[4],b2[4],b3[4],r0[9:0],g0[9:0],b0[9:0],r1[4:0],g3[4],g2[3:0],g1[4:0],b3[0],g3[3:0],b1[4:0],"
                 "b3[1],b2[3:0],r2[4:0],b3[2],r3[4:0],b3[3]")},
    {1, true, 5, 7, {6, 6, 6},
     ParseLayout("g2[5],g3[4],g3[5],r0[6:0],b3[0],b3[1],b2[4],g0[6:0],b2[5],b3[2],g2[4],b0[6:0],b3[3],b3[5],b3[4],"
                 "r1[5:0],g2[3:0],g1[5:0],g3[3:0],b1[5:0],b2[3:0],r2[5:0],r3[5:0]")},
    {2, true, 5, 11, {5, 4, 4},
     ParseLayout("r0[9:0],g0[9:0],b0[9:0],r1[4:0],r0[10],g2[3:0],g1[3:0],g0[10],b3[0],g3[3:0],b1[3:0],b0[10],"
                 "b3[1],b2[3:0],r2[4:0],b3[2],r3[4:0],b3[3]")},
    {6, true, 5, 11, {4, 5, 4},
     ParseLayout("r0[9:0],g0[9:0],b0[9:0],r1[3:0],r0[10],g3[4],g2[3:0],g1[4:0],g0[10],g3[3:0],b1[3:0],b0[10],"
                 "b3[1],b2[3:0],r2[3:0],b3[0],b3[2],r3[3:0],g2[4],b3[3]")},
    {10, true, 5, 11, {4, 4, 5},
     ParseLayout("r0[9:0],g0[9:0],b0[9:0],r1[3:0],r0[10],b2[4],g2[3:0],g1[3:0],g0[10],b3[0],g3[3:0],b1[4:0],"
                 "b0[10],b2[3:0],r2[3:0],b3[1],b3[2],r3[3:0],b3[4],b3[3]")},
    {14, true, 5, 9, {5, 5, 5},
     ParseLayout("r0[8:0],b2[4],g0[8:0],g2[4],b0[8:0],b3[4],r1[4:0],g3[4],g2[3:0],g1[4:0],b3[0],g3[3:0],b1[4:0],"
                 "b3[1],b2[3:0],r2[4:0],b3[2],r3[4:0],b3[3]")},
    {18, true, 5, 8, {6, 5, 5},
     ParseLayout("r0[7:0],g3[4],b2[4],g0[7:0],b3[2],g2[4],b0[7:0],b3[3],b3[4],r1[5:0],g2[3:0],g1[4:0],b3[0],"
                 "g3[3:0],b1[4:0],b3[1],b2[3:0],r2[5:0],r3[5:0]")},
    {22, true, 5, 8, {5, 6, 5},
     ParseLayout("r0[7:0],b3[0],b2[4],g0[7:0],g2[5],g2[4],b0[7:0],g3[5],b3[4],r1[4:0],g3[4],g2[3:0],g1[5:0],"
                 "g3[3:0],b1[4:0],b3[1],b2[3:0],r2[4:0],b3[2],r3[4:0],b3[3]")},
    {26, true, 5, 8, {5, 5, 6},
     ParseLayout("r0[7:0],b3[1],b2[4],g0[7:0],b2[5],g2[4],b0[7:0],b3[5],b3[4],r1[4:0],g3[4],g2[3:0],g1[4:0],"
                 "b3[0],g3[3:0],b1[5:0],b2[3:0],r2[4:0],b3[2],r3[4:0],b3[3]")},
    {30, false, 5, 6, {6, 6, 6},
     ParseLayout("r0[5:0],g3[4],b3[0],b3[1],b2[4],g0[5:0],g2[5],b2[5],b3[2],g2[4],b0[5:0],g3[5],b3[3],b3[5],"
                 "b3[4],r1[5:0],g2[3:0],g1[5:0],g3[3:0],b1[5:0],b2[3:0],r2[5:0],r3[5:0]")},
    {3, false, 0, 10, {10, 10, 10}, ParseLayout("r0[9:0],g0[9:0],b0[9:0],r1[9:0],g1[9:0],b1[9:0]")},
    {7, true, 0, 11, {9, 9, 9},
     ParseLayout("r0[9:0],g0[9:0],b0[9:0],r1[8:0],r0[10],g1[8:0],g0[10],b1[8:0],b0[10]")},
    {11, true, 0, 12, {8, 8, 8},
     ParseLayout("r0[9:0],g0[9:0],b0[9:0],r1[7:0],r0[10:11],g1[7:0],g0[10:11],b1[7:0],b0[10:11]")},
    {15, true, 0, 16, {4, 4, 4},
     ParseLayout("r0[9:0],g0[9:0],b0[9:0],r1[3:0],r0[10:15],g1[3:0],g0[10:15],b1[3:0],b0[10:15]")},
};

// Every mode's header fills 77 bits (two subsets, then 5 partition bits) or
// 60 (one subset) after its mode bits.
constexpr bool LayoutsAreWhole() {
    for (const Bc6hMode& mode : kBc6hModes) {
        const int modeBits = mode.number < 2 ? 2 : 5;
        if (modeBits + mode.layout.bits + mode.partitionBits != (mode.partitionBits ? 82 : 65)) return false;
    }
    return true;
}
static_assert(LayoutsAreWhole());

inline std::int32_t SignExtend(std::int32_t value, int bits) {
    const std::uint32_t shift = 32 - static_cast<std::uint32_t>(bits);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << shift) >> shift;
}

inline std::int32_t Unquantize(std::int32_t x, int bits, bool isSigned) {
    if (!isSigned) {
        if (bits >= 15 || x == 0) return x;
        if (x == (1 << bits) - 1) return 0xFFFF;
        return ((x << 15) + 0x4000) >> (bits - 1);
    }
    if (bits >= 16) return x;
    const bool negative = x < 0;
    if (negative) x = -x;
    std::int32_t unq;
    if (x == 0)
        unq = 0;
    else if (x >= (1 << (bits - 1)) - 1)
        unq = 0x7FFF;
    else
        unq = ((x << 15) + 0x4000) >> (bits - 1);
    return negative ? -unq : unq;
}

// A half's bits to the shown byte: clamped to 0..1, scaled, rounded (half
// up). Below 1 a normal half is (1024 + mantissa) / 2^(25 - exponent); the
// product with 255 is exact in integers. Subnormals are all below 1/510.
inline std::uint32_t HalfToByte(std::uint32_t half) {
    if (half & 0x8000) return 0;
    if (half >= 0x3C00) return 255;  // 1.0 and above (no NaN comes out of a block)
    const std::uint32_t exponent = half >> 10;
    if (exponent == 0) return 0;
    const std::uint32_t shift = 25 - exponent;
    return (((half & 1023) | 1024) * 255 + (1u << (shift - 1))) >> shift;
}

// The final step from an interpolated value to a half's bits.
inline std::uint32_t FinishHalf(std::int32_t value, bool isSigned) {
    if (!isSigned) return static_cast<std::uint32_t>(value * 31 >> 6);
    if (value < 0) return static_cast<std::uint32_t>((-value * 31) >> 5) | 0x8000;
    return static_cast<std::uint32_t>(value * 31 >> 5);
}

}  // namespace

void DecodeBc6hBlock(const std::uint8_t* block, std::uint32_t out[16], bool isSigned) {
    const std::uint32_t low = block[0] & 3;
    const std::uint32_t number = low < 2 ? low : block[0] & 31u;
    const Bc6hMode* mode = nullptr;
    for (const Bc6hMode& m : kBc6hModes)
        if (m.number == number) mode = &m;
    if (!mode) {  // reserved
        for (int p = 0; p < 16; ++p) out[p] = 0xFF000000u;
        return;
    }
    BlockBits bits(block);
    bits.Skip(number < 2 ? 2 : 5);
    std::int32_t value[12] = {};
    for (int i = 0; i < mode->layout.runs; ++i) {
        const Bc6hRun& run = mode->layout.run[i];
        std::uint32_t field = bits.Take(run.count);
        if (run.reversed) field = Reversed(field, run.count);
        value[run.value] |= static_cast<std::int32_t>(field << run.low);
    }
    const std::uint32_t partition = bits.Take(mode->partitionBits);
    const int subsets = mode->partitionBits ? 2 : 1;
    const int ends = subsets * 2;
    const int epb = mode->endpointBits;
    // value[e * 3 + c]: endpoint e (subset e / 2), channel c (red, green, blue).
    for (int c = 0; c < 3; ++c) {
        if (isSigned) value[c] = SignExtend(value[c], epb);
        for (int e = 1; e < ends; ++e) {
            std::int32_t& v = value[e * 3 + c];
            if (mode->transformed) {
                v = SignExtend(v, mode->delta[c]);
                v = (value[c] + v) & ((1 << epb) - 1);
                if (isSigned) v = SignExtend(v, epb);
            } else if (isSigned) {
                v = SignExtend(v, epb);
            }
        }
        for (int e = 0; e < ends; ++e) value[e * 3 + c] = Unquantize(value[e * 3 + c], epb, isSigned);
    }
    std::uint8_t index[16];
    TakeIndices(bits, subsets == 2 ? 3 : 4, subsets, partition, index);
    const std::uint8_t* weights = subsets == 2 ? kWeights3 : kWeights4;
    for (int p = 0; p < 16; ++p) {
        const int s = SubsetOf(subsets, partition, p);
        const std::int32_t w = weights[index[p]];
        std::uint32_t channel[3];
        for (int c = 0; c < 3; ++c) {
            const std::int32_t e0 = value[(2 * s) * 3 + c], e1 = value[(2 * s + 1) * 3 + c];
            channel[c] = HalfToByte(FinishHalf((e0 * (64 - w) + e1 * w + 32) >> 6, isSigned));
        }
        out[p] = channel[2] | channel[1] << 8 | channel[0] << 16 | 0xFF000000u;
    }
}

}  // namespace glimra
