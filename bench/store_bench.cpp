// In-process figures for the store and the library readers: nearest-pixel
// resizing, and decoding 4096 x 4096 JPEG, PNG and TIFF from memory (the
// files bench/rows_library.sh makes; run bench/side_by_side.py once first,
// or point GLIMRA_BENCH_INPUTS at them).
#include "bench/bench_support.h"
#include "core/image_store.h"

namespace {

using namespace glimra;

void BM_ResizeSlot(benchmark::State& state) {
    const std::int64_t from = state.range(0), to = state.range(1);
    for (auto _ : state) {
        state.PauseTiming();
        CreateSlot(SLOT_VIEW, from, from, state.range(2));
        state.ResumeTiming();
        ResizeSlot(SLOT_VIEW, to, to * 3 / 4);
        benchmark::DoNotOptimize(SlotBitmap(SLOT_VIEW));
    }
    FreeAllSlots();
    state.counters["MP/s"] = benchmark::Counter(double(to) * (to * 3 / 4) * state.iterations() / 1e6,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ResizeSlot)->Args({4096, 1000, 24})->Args({4096, 1000, 32})->Args({1000, 1920, 32})
    ->Unit(benchmark::kMillisecond);

void Decode(benchmark::State& state, const char* name) {
    bench::DecodeLoop(state, bench::BenchInput(name), [](const std::vector<std::uint8_t>& bytes) {
        return LoadStandardPictureFromMemory(SLOT_VIEW, bytes.data(), bytes.size()) != NO_IMAGE;
    });
}
void BM_DecodeJpeg(benchmark::State& state) { Decode(state, "photo.jpg"); }
void BM_DecodePng(benchmark::State& state) { Decode(state, "photo.png"); }
void BM_DecodeTiff(benchmark::State& state) { Decode(state, "photo.tiff"); }
BENCHMARK(BM_DecodeJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTiff)->Unit(benchmark::kMillisecond);

}  // namespace
