// In-process figures for the Atari ST decoder: one screen from memory
// (header, unpacking where compressed, plotting into a picture). The inputs
// are made here, so the benchmark needs no files.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/image_store.h"
#include "formats/atari_st.h"

namespace {

using namespace glimra;
using Bytes = std::vector<std::uint8_t>;

// A busy screen: every pixel differs from its neighbours in some plane, and
// about a third of the bytes repeat so that packing has runs to find.
Bytes Screen() {
    Bytes screen(ATARI_SCREEN_BYTES);
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        state = state * 1103515245u + 12345u;
        screen[i] = (i / 8) % 3 == 0 ? 0x00 : static_cast<std::uint8_t>(state >> 16);
    }
    return screen;
}

void PackBits(const Bytes& in, Bytes& out) {
    std::size_t i = 0;
    while (i < in.size()) {
        std::size_t run = 1;
        while (i + run < in.size() && run < 128 && in[i + run] == in[i]) ++run;
        if (run >= 3) {
            out.insert(out.end(), {static_cast<std::uint8_t>(257 - run), in[i]});
            i += run;
            continue;
        }
        std::size_t n = 0;
        while (i + n < in.size() && n < 128 &&
               !(i + n + 2 < in.size() && in[i + n] == in[i + n + 1] && in[i + n] == in[i + n + 2]))
            ++n;
        out.push_back(static_cast<std::uint8_t>(n - 1));
        out.insert(out.end(), in.begin() + i, in.begin() + i + n);
        i += n;
    }
}

Bytes File(int resolution, bool compressed) {
    const int planes[] = {4, 2, 1}, heights[] = {200, 200, 400};
    const int lineBytes = 32000 / heights[resolution], p = planes[resolution];
    Bytes file = {static_cast<std::uint8_t>(compressed ? 0x80 : 0), static_cast<std::uint8_t>(resolution)};
    for (int i = 0; i < 16; ++i) file.insert(file.end(), {static_cast<std::uint8_t>(i & 7), static_cast<std::uint8_t>(i * 17)});
    const Bytes screen = Screen();
    if (!compressed) {
        file.insert(file.end(), screen.begin(), screen.end());
        return file;
    }
    for (int y = 0; y < heights[resolution]; ++y)
        for (int plane = 0; plane < p; ++plane) {
            Bytes part;
            for (int at = plane * 2; at < lineBytes; at += 2 * p)
                part.insert(part.end(), {screen[y * lineBytes + at], screen[y * lineBytes + at + 1]});
            PackBits(part, file);
        }
    return file;
}

void BM_AtariDecode(benchmark::State& state) {
    const Bytes file = File(static_cast<int>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        Picture picture;
        if (ReadDegasPicture({file.data(), file.size()}, picture) != ReadResult::Done) {
            state.SkipWithError("not decoded");
            break;
        }
        benchmark::DoNotOptimize(picture.image.pixels);
    }
    state.SetLabel(state.range(1) ? "packed" : "plain");
}
// PI1, PC1, PI3 and the other two packed modes.
BENCHMARK(BM_AtariDecode)->Args({0, 0})->Args({0, 1})->Args({2, 0})->Args({1, 1})->Args({2, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
