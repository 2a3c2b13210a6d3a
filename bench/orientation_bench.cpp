// What putting a photo the right way up costs: a 24-megapixel (6000 x 4000)
// JPEG as a phone writes it, decoded from memory without EXIF and with
// orientation 3 (turned in place), 6 and 8 (a turned copy); and the turns
// alone on a decoded picture of that size, 24- and 32-bit. The JPEG is made
// here (quality 90 of a smooth generated picture with some noise).
#include <benchmark/benchmark.h>


#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/bench_support.h"
#include "core/turns.h"
#include "formats/standard_readers.h"

namespace {

using namespace glimra;
using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 6000, kHeight = 4000;

const Bytes& PlainJpeg() {
    static const Bytes jpeg = [] {
        unsigned noise = 12345;
        return bench::EncodeRgbJpeg(kWidth, kHeight, [&](int y, std::uint8_t* row) {
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c) {
                    noise = noise * 1103515245u + 12345u;
                    row[x * 3 + c] = static_cast<std::uint8_t>((x * (c + 1) / 24 + y * (3 - c) / 16 + (noise >> 28)) & 255);
                }
        });
    }();
    return jpeg;
}

// The JPEG with an APP1 EXIF segment after SOI whose first directory holds
// the orientation alone.
Bytes WithOrientation(int orientation) {
    const Bytes& plain = PlainJpeg();
    const std::uint8_t app1[] = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0,  // 2 + 6 + 26 bytes
                                 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                 0x12, 0x01, 3, 0, 1, 0, 0, 0, std::uint8_t(orientation), 0, 0, 0,
                                 0, 0, 0, 0};
    Bytes out(plain.begin(), plain.begin() + 2);
    out.insert(out.end(), app1, app1 + sizeof app1);
    out.insert(out.end(), plain.begin() + 2, plain.end());
    return out;
}

void BM_DecodeJpeg24MP(benchmark::State& state) {
    const int orientation = static_cast<int>(state.range(0));
    const Bytes file = orientation == 1 ? PlainJpeg() : WithOrientation(orientation);
    bench::DecodeLoop(state, file, [](const Bytes& bytes) { return bench::ReadIntoView(ReadJpegPicture, bytes); });
}
BENCHMARK(BM_DecodeJpeg24MP)->Arg(1)->Arg(3)->Arg(6)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The turn alone: a decoded picture is turned back and forth, so every
// iteration starts from a picture of the same shape.
void BM_OrientPicture24MP(benchmark::State& state) {
    const int orientation = static_cast<int>(state.range(0));
    const int depth = static_cast<int>(state.range(1));
    Picture picture;
    if (!picture.Make(kWidth, kHeight, depth)) {
        state.SkipWithError("no memory");
        return;
    }
    std::memset(picture.image.pixels, 0x5A, picture.image.bytes);
    // 6 and 8 undo each other; the others undo themselves.
    const int back = orientation == 6 ? 8 : orientation == 8 ? 6 : orientation;
    bool forth = true;
    for (auto _ : state) {
        OrientPicture(picture, forth ? orientation : back);
        forth = !forth;
        benchmark::DoNotOptimize(picture.image.pixels);
    }
    state.counters["MP/s"] =
        benchmark::Counter(double(kWidth) * kHeight * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OrientPicture24MP)
    ->ArgsProduct({{2, 3, 4, 5, 6, 7, 8}, {24, 32}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
