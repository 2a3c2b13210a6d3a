#include "app/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <vector>

namespace glimra {

namespace {

// One picture row in the output's byte order (RGB or RGBA).
void ConvertRow(const Image& image, std::int64_t y, bool alpha, std::uint8_t* out) {
    const std::uint8_t* in = image.Row(y);
    const int bpp = image.depth / 8;
    for (std::int64_t x = 0; x < image.width; ++x, in += bpp) {
        *out++ = in[2];
        *out++ = in[1];
        *out++ = in[0];
        if (alpha) *out++ = bpp == 4 ? in[3] : 255;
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
    // Rows are converted in batches so that the output goes out in large writes.
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    const std::int64_t batch = std::max<std::int64_t>(1, (1 << 20) / static_cast<std::int64_t>(rowBytes));
    std::vector<std::uint8_t> buffer(rowBytes * static_cast<std::size_t>(std::min(batch, image.height)));
    for (std::int64_t y = 0; y < image.height;) {
        const std::int64_t rows = std::min(batch, image.height - y);
        for (std::int64_t r = 0; r < rows; ++r) ConvertRow(image, y + r, true, buffer.data() + r * rowBytes);
        if (std::fwrite(buffer.data(), rowBytes, static_cast<std::size_t>(rows), out) != static_cast<std::size_t>(rows))
            return false;
        y += rows;
    }
    return std::fflush(out) == 0;
}

}  // namespace glimra
