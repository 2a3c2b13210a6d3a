#include "app/png_writer.h"

#include <immintrin.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csetjmp>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace glimra {

namespace {

// From this many bytes of output on, a PAM is converted on every core.
constexpr std::size_t kThreadedPamBytes = std::size_t{4} << 20;
constexpr unsigned kMostPamThreads = 16;

void ConvertRowScalar(const std::uint8_t* in, int bpp, std::int64_t count, bool alpha, std::uint8_t* out) {
    for (std::int64_t x = 0; x < count; ++x, in += bpp) {
        *out++ = in[2];
        *out++ = in[1];
        *out++ = in[0];
        if (alpha) *out++ = bpp == 4 ? in[3] : 255;
    }
}

// PAM rows are the hot loop of every whole-process benchmark: four pixels
// per byte shuffle where the processor has one.
__attribute__((target("ssse3"))) void ConvertRowToRgbaSsse3(const std::uint8_t* in, int bpp, std::int64_t count,
                                                            std::uint8_t* out) {
    const __m128i order = bpp == 3 ? _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1)
                                   : _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m128i opaque = _mm_set1_epi32(bpp == 3 ? static_cast<int>(0xFF000000u) : 0);
    std::int64_t x = 0;
    // Each step loads 16 bytes: stop while that stays inside the row.
    for (; (x + 4) * bpp + (bpp == 3 ? 4 : 0) <= count * bpp; x += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x * bpp));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x * 4), _mm_or_si128(_mm_shuffle_epi8(pixels, order), opaque));
    }
    ConvertRowScalar(in + x * bpp, bpp, count - x, true, out + x * 4);
}

// One picture row in the output's byte order (RGB or RGBA).
void ConvertRow(const Image& image, std::int64_t y, bool alpha, std::uint8_t* out) {
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    const int bpp = image.depth / 8;
    if (alpha && ssse3) {
        ConvertRowToRgbaSsse3(image.Row(y), bpp, image.width, out);
    } else {
        ConvertRowScalar(image.Row(y), bpp, image.width, alpha, out);
    }
}

bool WriteRows(png_structp png, png_infop info, const Image& image, std::FILE* out,
               std::vector<std::uint8_t>& row) {
    if (setjmp(png_jmpbuf(png))) return false;
    const bool alpha = image.depth == 32;
    png_init_io(png, out);
    // Speed matters more than size for a conversion tool's output.
    png_set_compression_level(png, 3);
    png_set_filter(png, 0, PNG_FILTER_SUB);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 alpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (std::int64_t y = 0; y < image.height; ++y) {
        ConvertRow(image, y, alpha, row.data());
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    return true;
}

}  // namespace

bool WritePng(const Image& image, std::FILE* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(image.width) * 4);
    const bool ok = info && WriteRows(png, info, image, out, row);
    png_destroy_write_struct(&png, &info);
    return ok && std::fflush(out) == 0;
}

bool WritePam(const Image& image, std::FILE* out) {
    std::fprintf(out, "P7\nWIDTH %lld\nHEIGHT %lld\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
                 static_cast<long long>(image.width), static_cast<long long>(image.height));
    // Rows are converted in batches so that the output goes out in large
    // writes, from buffers small enough to stay in cache and left
    // uninitialised (every byte is converted before it is written).
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    const std::int64_t batch = std::max<std::int64_t>(1, (1 << 17) / static_cast<std::int64_t>(rowBytes));
    const std::int64_t batches = (image.height + batch - 1) / batch;
    // The conversion reads the whole picture once, after a decode has pushed
    // most of it out of the caches: on a big picture that costs as much as a
    // decode on every core, so the batches are converted on every core too,
    // and written in turn.
    const int workers = rowBytes * static_cast<std::size_t>(image.height) >= kThreadedPamBytes
                            ? static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, kMostPamThreads))
                            : 1;
    // Each worker takes the next batch not yet taken and writes it when the
    // batch before it has been written; a batch once taken is always passed
    // on, so that none waits for ever, even after a write error.
    std::atomic<std::int64_t> next{0};
    std::int64_t turn = 0;  // the batch to be written next; guarded by mutex
    bool failed = false;    // guarded by mutex
    std::mutex mutex;
    std::condition_variable written;
    const auto work = [&] {
        const std::unique_ptr<std::uint8_t[]> buffer(
            new std::uint8_t[rowBytes * static_cast<std::size_t>(std::min(batch, image.height))]);
        for (;;) {
            const std::int64_t b = next.fetch_add(1);
            if (b >= batches) return;
            const std::int64_t y = b * batch, rows = std::min(batch, image.height - y);
            for (std::int64_t r = 0; r < rows; ++r) ConvertRow(image, y + r, true, buffer.get() + r * rowBytes);
            std::unique_lock<std::mutex> lock(mutex);
            written.wait(lock, [&] { return turn == b; });
            if (!failed &&
                std::fwrite(buffer.get(), rowBytes, static_cast<std::size_t>(rows), out) != static_cast<std::size_t>(rows))
                failed = true;
            turn = b + 1;
            lock.unlock();
            written.notify_all();
        }
    };
    std::vector<std::thread> helpers;
    for (int k = 1; k < workers; ++k) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // those already there do the work
        }
    }
    work();
    for (std::thread& helper : helpers) helper.join();
    return !failed && std::fflush(out) == 0;
}

}  // namespace glimra
