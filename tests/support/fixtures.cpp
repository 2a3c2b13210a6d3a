/*
 * Encodes raw samples as PNG, JPEG and TIFF files and returns each file's bytes in a vector. PNG
 * and JPEG are built through in-memory destinations, while TIFF goes through a temporary file that
 * is read back and deleted. EncodeJpeg feeds its pixel array through the row callback of
 * EncodeJpegRows, and both TIFF entry points share WriteTiff. Pixel rows are tightly packed, top
 * row first, and the array lengths are not checked against the dimensions, so callers must supply
 * enough data. A libpng error or a temporary file that cannot be created gives an empty vector.
 */
#include "tests/support/fixtures.h"

#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace glimra::test {

namespace {
// libpng hands over output in pieces of varying length; the io pointer registered with
// png_set_write_fn is the vector that collects them.
void AppendToVector(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
void NoFlush(png_structp) {}

// The size comes from seeking to the end, so the file must be seekable. A short read yields an
// empty vector rather than partial data.
std::vector<std::uint8_t> ReadBackFile(std::FILE* file) {
    std::vector<std::uint8_t> bytes;
    std::fseek(file, 0, SEEK_END);
    bytes.resize(static_cast<std::size_t>(std::ftell(file)));
    std::rewind(file);
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
    return bytes;
}
}  // namespace

std::vector<std::uint8_t> EncodePng(int width, int height, int colourType, int bitDepth,
                                    const std::vector<std::uint8_t>& pixels, bool interlaced,
                                    const std::vector<std::uint8_t>& palette,
                                    const std::vector<std::uint8_t>& transparency,
                                    const std::vector<std::uint8_t>& icc) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Errors raised by the libpng calls below jump back here, so a half-written image is dropped
    // and the caller gets an empty vector.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendToVector, NoFlush);
    png_set_IHDR(png, info, width, height, bitDepth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Three bytes make one palette entry, so 12 bytes give 4 colours.
    if (!palette.empty())
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(palette.data()), static_cast<int>(palette.size() / 3));
    if (!transparency.empty()) {
        if (colourType == PNG_COLOR_TYPE_PALETTE) {
            png_set_tRNS(png, info, transparency.data(), static_cast<int>(transparency.size()), nullptr);
        } else {
            // Without a palette, tRNS names a single transparent colour instead of a list of
            // alphas. One byte sets the grey key; three or more also set red, green and blue, so
            // {10, 20, 30} marks that RGB colour. Keys are limited to 0 to 255 even at 16 bits.
            png_color_16 colour{};
            colour.gray = transparency[0];
            if (transparency.size() >= 3) colour.red = transparency[0], colour.green = transparency[1], colour.blue = transparency[2];
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
    }
    if (!icc.empty()) {
        // libpng checks a profile it writes; damaged ones are written raw.
        png_set_benign_errors(png, 1);
        // Must precede png_set_iCCP, since the profile is checked inside that call.
        png_set_option(png, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
        png_set_iCCP(png, info, "icc", 0, icc.data(), static_cast<png_uint_32>(icc.size()));
    }
    png_write_info(png, info);
    // Rows start on byte boundaries: 5 grey pixels at 2 bits need 10 bits, so rowBytes is 2. At 16
    // bits, samples must already be big-endian, as no byte swap is requested.
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(height);
    for (int y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(pixels.data() + y * rowBytes);
    // Takes full-size rows even when interlaced, because libpng makes the Adam7 passes itself.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<std::uint8_t> EncodeJpegRows(int width, int height, int channels, int quality,
                                         const std::function<void(int, std::uint8_t*)>& fill,
                                         const std::vector<JpegMarker>& markers) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = channels;
    cinfo.in_color_space = channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // Defaults depend on in_color_space, so that is set first; the quality call then replaces the
    // default quantisation tables.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg accepts extra markers only after compression has started and before the first
    // scanline.
    for (const JpegMarker& marker : markers)
        jpeg_write_marker(&cinfo, marker.code, marker.bytes.data(), static_cast<unsigned>(marker.bytes.size()));
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * channels);
    while (cinfo.next_scanline < cinfo.image_height) {
        // One row buffer is reused, so fill must write all width * channels bytes or values from
        // the previous row remain.
        fill(static_cast<int>(cinfo.next_scanline), row.data());
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&cinfo, &line, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The buffer and size are final only after jpeg_finish_compress. The library allocated the
    // buffer, and destroying cinfo does not release it, hence the separate free.
    std::vector<std::uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

std::vector<std::uint8_t> EncodeJpeg(int width, int height, int channels,
                                     const std::vector<std::uint8_t>& pixels, int quality) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
    return EncodeJpegRows(width, height, channels, quality, [&](int y, std::uint8_t* row) {
        std::memcpy(row, pixels.data() + y * rowBytes, rowBytes);
    });
}

namespace {

// rows: top row first, bits per sample 8 or 16, samples interleaved.
std::vector<std::uint8_t> WriteTiff(int width, int height, int bits, int samples, int photometric, int extraSample,
                                    const std::uint8_t* rows) {
    // mkstemp overwrites the X characters in place, so name later serves to reopen and remove the
    // file.
    char name[] = "/tmp/glimra-tiff-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return {};
    TIFF* tiff = TIFFFdOpen(fd, name, "w");
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, photometric);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Two rows per strip makes taller images multi-strip: height 5 gives strips of 2, 2 and 1
    // rows.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 2);
    const int colours = photometric == PHOTOMETRIC_RGB ? 3 : 1;
    // Declares one sample beyond the colour channels, such as the fourth in RGB data or the second
    // in grey.
    if (samples > colours) {
        std::uint16_t kind = static_cast<std::uint16_t>(extraSample);
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    const std::size_t rowBytes = static_cast<std::size_t>(width) * samples * (bits / 8);
    for (int y = 0; y < height; ++y) TIFFWriteScanline(tiff, const_cast<std::uint8_t*>(rows + y * rowBytes), y, 0);
    // Closing writes the remaining data and directory and also closes fd, so it must come before
    // the read back.
    TIFFClose(tiff);
    std::vector<std::uint8_t> out;
    if (std::FILE* file = std::fopen(name, "rb")) {
        out = ReadBackFile(file);
        std::fclose(file);
    }
    std::remove(name);
    return out;
}

}  // namespace

std::vector<std::uint8_t> EncodeTiff(int width, int height, int samples, const std::vector<std::uint8_t>& pixels,
                                     int extraSample) {
    return WriteTiff(width, height, 8, samples, PHOTOMETRIC_RGB, extraSample, pixels.data());
}

std::vector<std::uint8_t> EncodeTiff16(int width, int height, int samples, int photometric,
                                       const std::vector<std::uint16_t>& pixels, int extraSample) {
    // Samples pass through in the machine's byte order, which libtiff uses by default when
    // writing.
    return WriteTiff(width, height, 16, samples, photometric, extraSample,
                     reinterpret_cast<const std::uint8_t*>(pixels.data()));
}

}  // namespace glimra::test
