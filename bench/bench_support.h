// Shared by the in-process benchmarks: the input files bench/rows_*.sh make
// (run bench/side_by_side.py once first, or point GLIMRA_BENCH_INPUTS at the
// folder holding them), and the decode loop that reports megapixels a second.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/image_store.h"
#include "tests/support/fixtures.h"

namespace glimra::bench {

// An RGB JPEG of quality 90 made in memory, its rows written by
// fill(y, row) (3 bytes a pixel): the photo-sized inputs some benchmarks
// make for themselves, with the tests' own encoder.
template <typename Fill>
std::vector<std::uint8_t> EncodeRgbJpeg(int width, int height, Fill fill) {
    return test::EncodeJpegRows(width, height, 3, 90, fill);
}

inline std::vector<std::uint8_t> BenchInput(const char* name) {
    const char* dir = std::getenv("GLIMRA_BENCH_INPUTS");
    std::ifstream in(std::string(dir ? dir : "build/bench-inputs") + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A reader's picture of file put into SLOT_VIEW, as the load dispatch puts
// it; false for no picture.
inline bool ReadIntoView(ReadResult (*read)(ByteSpan, Picture&), const std::vector<std::uint8_t>& file) {
    Picture picture;
    if (read({file.data(), file.size()}, picture) != ReadResult::Done) return false;
    return PutSlotPicture(SLOT_VIEW, std::move(picture)) != NO_IMAGE;
}

// Runs decode(bytes), which leaves its picture in SLOT_VIEW and returns false
// for no picture, for as long as the state asks.
template <typename Decode>
void DecodeLoop(benchmark::State& state, const std::vector<std::uint8_t>& bytes, Decode decode) {
    if (bytes.empty()) {
        state.SkipWithError("input missing: run bench/side_by_side.py first, or set GLIMRA_BENCH_INPUTS");
        return;
    }
    double pixels = 0;
    for (auto _ : state) {
        if (!decode(bytes)) {
            state.SkipWithError("decode failed");
            break;
        }
        pixels += double(SlotWidth(SLOT_VIEW)) * double(SlotHeight(SLOT_VIEW));
    }
    FreeAllSlots();
    state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace glimra::bench
