// In-process figures for the IFF decoder: decoding the 4096 x 4096 ILBMs
// that bench/rows_iffpcx.sh makes (24 planes, 8 planes ByteRun1, HAM8) from
// memory into SLOT_VIEW. Run bench/side_by_side.py once first, or point
// GLIMRA_BENCH_INPUTS at the folder holding them.
#include "bench/bench_support.h"
#include "core/image_store.h"
#include "formats/iff.h"

namespace {

using namespace glimra;

void DecodeIlbm(benchmark::State& state, const char* name) {
    bench::DecodeLoop(state, bench::BenchInput(name),
                      [](const std::vector<std::uint8_t>& file) { return bench::ReadIntoView(ReadIffPicture, file); });
}

void BM_IlbmDeep24(benchmark::State& state) { DecodeIlbm(state, "deep24.iff"); }
void BM_IlbmPlanes8ByteRun1(benchmark::State& state) { DecodeIlbm(state, "planes8.iff"); }
void BM_IlbmHam8(benchmark::State& state) { DecodeIlbm(state, "ham8.iff"); }
BENCHMARK(BM_IlbmDeep24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IlbmPlanes8ByteRun1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IlbmHam8)->Unit(benchmark::kMillisecond);

}  // namespace
