// The cost of colour profiles: one 24-megapixel JPEG, encoded here from a
// generated photo-like picture, read untagged, tagged sRGB and tagged Adobe
// RGB (the same coded data, only the APP2 segments differ). The profiles are
// Debian's colord-data ones.
#include <benchmark/benchmark.h>


#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "core/colour_profile.h"
#include "formats/standard_readers.h"

namespace {

using namespace glimra;
using Bytes = std::vector<std::uint8_t>;

constexpr int kWidth = 6000, kHeight = 4000;

// Smooth shading with grain, about the entropy of a camera JPEG.
Bytes EncodePhoto() {
    std::uint32_t seed = 7;
    return bench::EncodeRgbJpeg(kWidth, kHeight, [&](int y, std::uint8_t* row) {
        for (int x = 0; x < kWidth; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int grain = static_cast<int>(seed >> 28) - 8;
            for (int c = 0; c < 3; ++c) {
                const int v = ((x * (c + 2) + y * (4 - c)) >> 5 & 255) + grain;
                row[x * 3 + c] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    });
}

const Bytes& Photo() {
    static const Bytes photo = EncodePhoto();
    return photo;
}

// The photo with the profile in APP2 segments right after SOI.
Bytes Tagged(const char* profileName) {
    std::ifstream in(std::string("/usr/share/color/icc/colord/") + profileName, std::ios::binary);
    const Bytes profile{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const Bytes& photo = Photo();
    if (profile.empty()) return {};
    Bytes out(photo.begin(), photo.begin() + 2);
    constexpr std::size_t kChunk = 65519;
    const std::size_t count = (profile.size() + kChunk - 1) / kChunk;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t length = std::min(kChunk, profile.size() - i * kChunk);
        const std::size_t segment = length + 2 + 14;
        out.insert(out.end(), {0xFF, 0xE2, std::uint8_t(segment >> 8), std::uint8_t(segment)});
        const char* name = "ICC_PROFILE";
        out.insert(out.end(), name, name + 12);
        out.insert(out.end(), {std::uint8_t(i + 1), std::uint8_t(count)});
        out.insert(out.end(), profile.begin() + i * kChunk, profile.begin() + i * kChunk + length);
    }
    out.insert(out.end(), photo.begin() + 2, photo.end());
    return out;
}

void Decode(benchmark::State& state, const Bytes& bytes) {
    bench::DecodeLoop(state, bytes, [](const Bytes& file) { return bench::ReadIntoView(ReadJpegPicture, file); });
}

void BM_Jpeg24MpUntagged(benchmark::State& state) { Decode(state, Photo()); }
void BM_Jpeg24MpSrgbProfile(benchmark::State& state) { Decode(state, Tagged("sRGB.icc")); }
void BM_Jpeg24MpAdobeRgbProfile(benchmark::State& state) { Decode(state, Tagged("AdobeRGB1998.icc")); }
void BM_Jpeg24MpProPhotoProfile(benchmark::State& state) { Decode(state, Tagged("ProPhotoRGB.icc")); }

// The conversion alone, on the decoded picture (in place, again and again).
void BM_Convert24MpAdobeRgb(benchmark::State& state) {
    std::ifstream in("/usr/share/color/icc/colord/AdobeRGB1998.icc", std::ios::binary);
    const Bytes profile{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    Picture picture;
    if (profile.empty() || ReadJpegPicture({Photo().data(), Photo().size()}, picture) != ReadResult::Done) {
        state.SkipWithError("no profile or no picture");
        return;
    }
    for (auto _ : state) ToTargetColours(picture, {{profile.data(), profile.size()}});
    state.counters["MP/s"] = benchmark::Counter(double(kWidth) * kHeight / 1e6 * double(state.iterations()),
                                                benchmark::Counter::kIsRate);
}

}  // namespace

// CPU time of the whole process: the conversion of a large picture runs in
// two bands, one on a second thread.
BENCHMARK(BM_Jpeg24MpUntagged)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Jpeg24MpSrgbProfile)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Jpeg24MpAdobeRgbProfile)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Jpeg24MpProPhotoProfile)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Convert24MpAdobeRgb)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
