// In-process figures for our own readers: BMP, TGA and icon decoding from
// memory, and the PNG reader's own road against libpng's alone. The
// 4096 x 4096 files come from bench/rows_standard.sh and rows_library.sh (run
// bench/side_by_side.py once first, or point GLIMRA_BENCH_INPUTS at them);
// the other layouts are encoded here from one generated picture.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/image_store.h"
#include "formats/standard_readers.h"

namespace {

using namespace glimra;
using Bytes = std::vector<std::uint8_t>;

// Sides of 4096 make both BMP row sizes, 4096 and 16384 bytes, multiples of four, so MakeBmp needs
// no row padding; another side could break that for 8-bit.
constexpr int kSide = 4096;

Bytes Input(const char* name) { return bench::BenchInput(name); }

// Low byte first, as BMP and TGA store integers: 0x1234 goes out as 34 12. Bits above the
// sixteenth are dropped.
void Put16(Bytes& out, unsigned v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void Put32(Bytes& out, std::uint32_t v) { Put16(out, v & 0xFFFF), Put16(out, v >> 16); }

// A diagonal ramp that wraps at 256: x = 100, y = 50, c = 1 gives (200 + 100) >> 4 = 18. For c = 3
// the y term vanishes, so alpha varies only along x.
std::uint8_t Channel(int x, int y, int c) { return static_cast<std::uint8_t>((x * (c + 1) + y * (3 - c)) >> 4); }

// A bottom-up BMP with a 124-byte header: 8-bit with a grey colour table, or
// 32-bit with alpha masks.
Bytes MakeBmp(int bits) {
    Bytes info;
    Put32(info, 124), Put32(info, kSide), Put32(info, kSide), Put16(info, 1), Put16(info, bits);
    // Compression 3 says that channel masks follow; 0 is plain uncompressed data.
    Put32(info, bits == 32 ? 3 : 0);
    // The masks must start at byte 40 of the header, so the fields before them are filled with
    // zeros; a zero colour count means the full 256-entry table.
    info.resize(40, 0);
    if (bits == 32) Put32(info, 0xFF0000), Put32(info, 0xFF00), Put32(info, 0xFF), Put32(info, 0xFF000000);
    info.resize(124, 0);
    if (bits == 8)
        for (int i = 0; i < 256; ++i) info.insert(info.end(), {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i), 0});
    Bytes out = {'B', 'M'};
    const std::size_t rowBytes = static_cast<std::size_t>(kSide) * bits / 8;
    // The pixel offset counts the 14-byte file header, the info header and any colour table: 14 +
    // 124 + 1024 = 1162 at 8 bits, 138 at 32.
    Put32(out, 14 + info.size() + rowBytes * kSide), Put32(out, 0), Put32(out, 14 + info.size());
    out.insert(out.end(), info.begin(), info.end());
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            if (bits == 8) {
                out.push_back(Channel(x, y, 1));
            } else {
                // Bytes go blue, green, red, alpha, which matches the masks above when read as a
                // little-endian integer.
                out.insert(out.end(), {Channel(x, y, 0), Channel(x, y, 1), Channel(x, y, 2), Channel(x, y, 3)});
            }
        }
    return out;
}

// A raw 16-bit top-left TGA.
Bytes MakeTga16() {
    Bytes out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Completes the 18-byte header; 0x20 sets the top-left origin and declares no alpha bits.
    Put16(out, kSide), Put16(out, kSide), out.push_back(16), out.push_back(0x20);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) Put16(out, (x ^ y) & 0x7FFF);
    return out;
}

// The input is complete before the loop starts, so making or reading it is no part of the
// callback; a decode that yields no image returns false.
void Decode(benchmark::State& state, const Bytes& bytes) {
    bench::DecodeLoop(state, bytes, [](const Bytes& file) {
        return LoadStandardPictureFromMemory(SLOT_VIEW, file.data(), file.size()) != NO_IMAGE;
    });
}

void BM_DecodeBmp24(benchmark::State& state) { Decode(state, Input("photo.bmp")); }
void BM_DecodeBmp8(benchmark::State& state) { Decode(state, MakeBmp(8)); }
void BM_DecodeBmp32Alpha(benchmark::State& state) { Decode(state, MakeBmp(32)); }
void BM_DecodeTga24(benchmark::State& state) { Decode(state, Input("photo.tga")); }
void BM_DecodeTga24Rle(benchmark::State& state) { Decode(state, Input("photo-rle.tga")); }
void BM_DecodeTga16(benchmark::State& state) { Decode(state, MakeTga16()); }
void BM_DecodeIco(benchmark::State& state) { Decode(state, Input("icons.ico")); }
void DecodePng(benchmark::State& state, PngRoad road) {
    bench::DecodeLoop(state, Input("photo.png"), [road](const Bytes& file) {
        Picture picture;
        // Storing the picture is part of the callback as in Decode, so the two roads differ only
        // in the reader.
        if (ReadPngPictureBy(road, {file.data(), file.size()}, picture) != ReadResult::Done) return false;
        return PutSlotPicture(SLOT_VIEW, std::move(picture)) != NO_IMAGE;
    });
}
void BM_DecodePng(benchmark::State& state) { DecodePng(state, PngRoad::Any); }
void BM_DecodePngLibpngAlone(benchmark::State& state) { DecodePng(state, PngRoad::Libpng); }
BENCHMARK(BM_DecodeBmp24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBmp8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBmp32Alpha)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTga24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTga24Rle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTga16)->Unit(benchmark::kMillisecond);
// Reported in microseconds, unlike its neighbours: 0.5 ms shows here as 500.
BENCHMARK(BM_DecodeIco)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePngLibpngAlone)->Unit(benchmark::kMillisecond);

}  // namespace
