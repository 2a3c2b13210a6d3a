// Quarter turns against copying the same bytes once: RotateBitmap on a
// 4096 x 4096 picture (32- and 24-bit, result in a new image) next to
// CopySlot into a new image (the same allocation, a plain copy) and a bare
// memcpy into memory already touched.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/image_store.h"
#include "core/turns.h"

namespace {

using namespace glimra;

constexpr std::int64_t kSide = 4096;

// Leaves the picture in SLOT_BASE, where the benchmarks look it up themselves; each must call this
// before its loop.
ImageNumber Source(int depth) {
    const ImageNumber n = CreateSlot(SLOT_BASE, kSide, kSide, depth, NO_BACKGROUND);
    Image* image = SlotImage(n == NO_IMAGE ? SLOT_BASE : n);
    // Keeps bits 24 to 31 of the product, so neighbouring bytes differ widely: i = 1 gives 158, i
    // = 2 gives 60. Writing every byte also touches the source memory before timing starts.
    for (std::size_t i = 0; i < image->bytes; ++i) image->pixels[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    return SLOT_BASE;
}

// The first argument is the angle, the second the source depth.
void BM_RotateBitmap(benchmark::State& state) {
    Source(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        const ImageNumber turned = RotateBitmap(SlotBitmap(SLOT_BASE), state.range(0));
        benchmark::DoNotOptimize(turned);
        state.PauseTiming();
        // Each pass makes a new image, 64 MiB at 32 bits, so it is freed before the next one, with
        // the clock stopped to keep that out of the figure.
        FreeSlot(turned);
        state.ResumeTiming();
    }
    // Reads the source's size, so it has to come before FreeAllSlots.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(SlotBitmap(SLOT_BASE)->bytes));
    FreeAllSlots();
}
// Wall-clock time, so that work done on other threads would count too.
BENCHMARK(BM_RotateBitmap)->Args({90, 32})->Args({270, 32})->Args({180, 32})->Args({90, 24})
    ->Unit(benchmark::kMillisecond)->UseRealTime();

// Sets no byte count, so it reports time per pass but no throughput.
void BM_MirrorBitmap(benchmark::State& state) {
    Source(32);
    for (auto _ : state) {
        const ImageNumber mirrored = MirrorBitmap(SlotBitmap(SLOT_BASE));
        benchmark::DoNotOptimize(mirrored);
        state.PauseTiming();
        FreeSlot(mirrored);
        state.ResumeTiming();
    }
    FreeAllSlots();
}
BENCHMARK(BM_MirrorBitmap)->Unit(benchmark::kMillisecond)->UseRealTime();

// The only argument is the depth.
void BM_CopySlotNew(benchmark::State& state) {
    Source(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const ImageNumber copy = CopySlot(SLOT_BASE, NEW_IMAGE);
        benchmark::DoNotOptimize(copy);
        state.PauseTiming();
        FreeSlot(copy);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(SlotBitmap(SLOT_BASE)->bytes));
    FreeAllSlots();
}
BENCHMARK(BM_CopySlotNew)->Arg(32)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MemcpyTouched(benchmark::State& state) {
    Source(32);
    const Image* source = SlotBitmap(SLOT_BASE);
    // Filling the target with ones touches its pages here, so the copies below do not pay for
    // first use.
    std::vector<std::uint8_t> target(source->bytes, 1);
    for (auto _ : state) {
        std::memcpy(target.data(), source->pixels, source->bytes);
        benchmark::ClobberMemory();
    }
    // The source pointer belongs to the store and is still read here, so the slots are freed last.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source->bytes));
    FreeAllSlots();
}
BENCHMARK(BM_MemcpyTouched)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
