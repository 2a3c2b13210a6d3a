// In-process figures for the PCX decoder: decoding the 4000 x 3000
// 256-colour PCX that bench/rows_iffpcx.sh makes, from memory into
// SLOT_VIEW. Run bench/side_by_side.py once first, or point
// GLIMRA_BENCH_INPUTS at the folder holding it.
#include "bench/bench_support.h"
#include "core/image_store.h"
#include "formats/pcx.h"

namespace {

using namespace glimra;

void BM_Pcx256(benchmark::State& state) {
    bench::DecodeLoop(state, bench::BenchInput("picture.pcx"),
                      [](const std::vector<std::uint8_t>& file) { return bench::ReadIntoView(ReadPcxPicture, file); });
}
BENCHMARK(BM_Pcx256)->Unit(benchmark::kMillisecond);

}  // namespace
