// Shared by the in-process benchmarks: the input files bench/rows_*.sh make
// (run bench/side_by_side.py once first, or point GLIMRA_BENCH_INPUTS at the
// folder holding them), and the decode loop that reports megapixels a second.
#pragma once

#include <benchmark/benchmark.h>
#include <cstdio>  // before jpeglib.h, which uses FILE
#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/image_store.h"

namespace glimra::bench {

// An RGB JPEG of quality 90 made in memory, its rows written by
// fill(y, row) (3 bytes a pixel): the photo-sized inputs some benchmarks
// make for themselves.
template <typename Fill>
std::vector<std::uint8_t> EncodeRgbJpeg(int width, int height, Fill fill) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        fill(static_cast<int>(cinfo.next_scanline), row.data());
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::vector<std::uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

inline std::vector<std::uint8_t> BenchInput(const char* name) {
    const char* dir = std::getenv("GLIMRA_BENCH_INPUTS");
    std::ifstream in(std::string(dir ? dir : "build/bench-inputs") + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A reader's picture of file put into SLOT_VIEW, as the load dispatch puts
// it; false for no picture.
inline bool ReadIntoView(ReadResult (*read)(ByteSpan, Picture&), const std::vector<std::uint8_t>& file) {
    Picture picture;
    if (read({file.data(), file.size()}, picture) != ReadResult::Done) return false;
    return PutSlotPicture(SLOT_VIEW, std::move(picture)) != NO_IMAGE;
}

// Runs decode(bytes), which leaves its picture in SLOT_VIEW and returns false
// for no picture, for as long as the state asks.
template <typename Decode>
void DecodeLoop(benchmark::State& state, const std::vector<std::uint8_t>& bytes, Decode decode) {
    if (bytes.empty()) {
        state.SkipWithError("input missing: run bench/side_by_side.py first, or set GLIMRA_BENCH_INPUTS");
        return;
    }
    double pixels = 0;
    for (auto _ : state) {
        if (!decode(bytes)) {
            state.SkipWithError("decode failed");
            break;
        }
        pixels += double(SlotWidth(SLOT_VIEW)) * double(SlotHeight(SLOT_VIEW));
    }
    FreeAllSlots();
    state.counters["MP/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace glimra::bench
