// In-process figures for the IFF decoder: decoding the 4096 x 4096 ILBMs
// that bench/rows_iffpcx.sh makes (24 planes, 8 planes ByteRun1, HAM8) from
// memory into SLOT_VIEW. Run bench/side_by_side.py once first, or point
// GLIMRA_BENCH_INPUTS at the folder holding them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/image_store.h"
#include "formats/iff.h"

namespace {

using namespace glimra;

std::vector<std::uint8_t> IffInput(const char* name) {
    const char* dir = std::getenv("GLIMRA_BENCH_INPUTS");
    std::ifstream in(std::string(dir ? dir : "build/bench-inputs") + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void DecodeIlbm(benchmark::State& state, const char* name) {
    const std::vector<std::uint8_t> file = IffInput(name);
    if (file.empty()) {
        state.SkipWithError("input missing: run bench/rows_iffpcx.sh DIR and set GLIMRA_BENCH_INPUTS=DIR");
        return;
    }
    for (auto _ : state) {
        if (DecodeIffForm(SLOT_VIEW, file.data(), file.size()) == 0) {
            state.SkipWithError("no picture");
            break;
        }
        benchmark::DoNotOptimize(SlotBitmap(SLOT_VIEW));
    }
    const double pixels = double(SlotWidth(SLOT_VIEW)) * double(SlotHeight(SLOT_VIEW));
    FreeAllSlots();
    state.counters["MP/s"] = benchmark::Counter(pixels * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_IlbmDeep24(benchmark::State& state) { DecodeIlbm(state, "deep24.iff"); }
void BM_IlbmPlanes8ByteRun1(benchmark::State& state) { DecodeIlbm(state, "planes8.iff"); }
void BM_IlbmHam8(benchmark::State& state) { DecodeIlbm(state, "ham8.iff"); }
BENCHMARK(BM_IlbmDeep24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IlbmPlanes8ByteRun1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IlbmHam8)->Unit(benchmark::kMillisecond);

}  // namespace
