// In-process figures for the DDS decoder on 4096 x 4096 pictures made in
// memory: the whole load after the file read (classification, a fresh image,
// decoding), and the decoder alone writing into an existing picture.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "core/image_store.h"
#include "formats/dds.h"

namespace {

using namespace glimra;

// Each benchmark builds its file with MakeFile before timing starts, then loops over one part of
// the work: header classification plus rendering, the pixel decoder alone, or classification
// alone. LayoutOf supplies the header fields and data size that make a file count as the wanted
// format. All report through SetRate, so their megapixel figures compare directly.
constexpr std::int32_t kSide = 4096;

struct Layout {
    std::uint32_t flags, fourCc, bits, greenMask;
    std::size_t dataBytes;
};

// The data size follows from 16,777,216 pixels: DXT1 packs 4 x 4 pixels into 8 bytes, half a byte
// a pixel, giving 8,388,608 bytes; R5G6B5 at two bytes a pixel gives 33,554,432.
Layout LayoutOf(DdsFormat format) {
    const std::size_t pixels = std::size_t{kSide} * kSide;
    switch (format) {
        case DDS_DXT1: return {0x4, 0x31545844, 0, 0, pixels / 2};
        case DDS_DXT5: return {0x4, 0x35545844, 0, 0, pixels};
        case DDS_A8R8G8B8: return {0x41, 0, 32, 0xFF00, pixels * 4};
        default: return {0x40, 0, 16, 0x7E0, pixels * 2};  // R5G6B5
    }
}

// A file of random pixel data: the block decoders have no data-dependent
// branches worth steering, and no block is the DXT1 alpha marker.
std::vector<std::uint8_t> MakeFile(DdsFormat format) {
    const Layout layout = LayoutOf(format);
    std::vector<std::uint8_t> file(128 + layout.dataBytes);
    auto put = [&](std::size_t offset, std::uint32_t v) { std::memcpy(&file[offset], &v, 4); };
    put(0, 0x20534444), put(4, 124), put(12, kSide), put(16, kSide), put(76, 32);
    put(80, layout.flags), put(84, layout.fourCc), put(88, layout.bits), put(96, layout.greenMask);
    // The fixed seed gives the same pixel data on every run, so figures stay comparable.
    std::mt19937 random(7);
    for (std::size_t i = 128; i + 4 <= file.size(); i += 4) put(i, static_cast<std::uint32_t>(random()));
    // A block starting with the 16-bit words 0 and 1 is changed to start with 1 and 1, which no
    // longer matches the marker.
    if (format == DDS_DXT1)
        for (std::size_t i = 128; i < file.size(); i += 8)
            if (std::memcmp(&file[i], "\0\0\1\0", 4) == 0) file[i] = 1;
    return file;
}

void SetRate(benchmark::State& state) {
    // Call this after the timing loop, when the iteration count is final. kIsRate divides the
    // total by the elapsed time; one iteration adds about 16.8 megapixels.
    state.counters["MP/s"] = benchmark::Counter(double(kSide) * kSide * double(state.iterations()) / 1e6,
                                                benchmark::Counter::kIsRate);
}

void BM_LoadDds(benchmark::State& state, DdsFormat format) {
    const std::vector<std::uint8_t> file = MakeFile(format);
    for (auto _ : state) {
        DdsInfo info;
        // Declared inside the loop so that making the image is part of each timed load.
        Picture picture;
        if (ClassifyDdsHeader(DdsBytes(file), info) != format ||
            RenderDds(DdsBytes(file), info, picture) != ReadResult::Done) {
            state.SkipWithError("not decoded");
            break;
        }
        benchmark::DoNotOptimize(picture.image.pixels);
    }
    SetRate(state);
}

void BM_DecodeDdsIntoPicture(benchmark::State& state, DdsFormat format) {
    const std::vector<std::uint8_t> file = MakeFile(format);
    // The last branch takes any remaining format as R5G6B5, matching the default in LayoutOf.
    void (*decode)(DdsBytes, const Image&) = format == DDS_DXT1 ? DecodeDxt1
                                             : format == DDS_DXT5 ? DecodeDxt5
                                             : format == DDS_A8R8G8B8 ? ConvertA8R8G8B8
                                                                      : ConvertR5G6B5;
    Picture picture;
    picture.Make(kSide, kSide, 32);
    for (auto _ : state) {
        decode(DdsBytes(file), picture.image);
        // Nothing reads the pixels, so this keeps the compiler from treating the stores as
        // unneeded.
        benchmark::ClobberMemory();
    }
    SetRate(state);
}

// The DXT1 alpha-marker scan reads every block once before decoding.
void BM_ClassifyDxt1(benchmark::State& state) {
    const std::vector<std::uint8_t> file = MakeFile(DDS_DXT1);
    for (auto _ : state) {
        DdsInfo info;
        benchmark::DoNotOptimize(ClassifyDdsHeader(DdsBytes(file), info));
    }
    SetRate(state);
}
BENCHMARK(BM_ClassifyDxt1)->Unit(benchmark::kMillisecond);

// The second argument is only the label in the benchmark's name; the third is the format passed
// in.
BENCHMARK_CAPTURE(BM_LoadDds, DXT1, DDS_DXT1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadDds, DXT5, DDS_DXT5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadDds, A8R8G8B8, DDS_A8R8G8B8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadDds, R5G6B5, DDS_R5G6B5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeDdsIntoPicture, DXT1, DDS_DXT1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeDdsIntoPicture, DXT5, DDS_DXT5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeDdsIntoPicture, A8R8G8B8, DDS_A8R8G8B8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeDdsIntoPicture, R5G6B5, DDS_R5G6B5)->Unit(benchmark::kMillisecond);

}  // namespace
