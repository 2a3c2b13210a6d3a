// In-process figures for the PCX decoder: decoding the 4000 x 3000
// 256-colour PCX that bench/rows_iffpcx.sh makes, from memory into
// SLOT_VIEW. Run bench/side_by_side.py once first, or point
// GLIMRA_BENCH_INPUTS at the folder holding it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/image_store.h"
#include "formats/pcx.h"

namespace {

using namespace glimra;

void BM_Pcx256(benchmark::State& state) {
    const char* dir = std::getenv("GLIMRA_BENCH_INPUTS");
    std::ifstream in(std::string(dir ? dir : "build/bench-inputs") + "/picture.pcx", std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (file.empty()) {
        state.SkipWithError("input missing: run bench/rows_iffpcx.sh DIR and set GLIMRA_BENCH_INPUTS=DIR");
        return;
    }
    for (auto _ : state) {
        if (DecodePcxPicture(file.data(), file.size()) == 0) {
            state.SkipWithError("no picture");
            break;
        }
        benchmark::DoNotOptimize(SlotBitmap(SLOT_VIEW));
    }
    const double pixels = double(SlotWidth(SLOT_VIEW)) * double(SlotHeight(SLOT_VIEW));
    FreeAllSlots();
    state.counters["MP/s"] = benchmark::Counter(pixels * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Pcx256)->Unit(benchmark::kMillisecond);

}  // namespace
