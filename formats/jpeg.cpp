// JPEG through libjpeg-turbo, decoded straight into the picture's rows.
#include <algorithm>
#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "formats/standard_readers.h"

namespace glimra {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    std::longjmp(errors->jump, 1);
}

void Quiet(j_common_ptr, int) {}

// Kept out of the function that calls setjmp so that no object with a
// destructor lives across the jump.
ReadResult Decode(jpeg_decompress_struct& cinfo, ErrorManager& errors, ByteSpan bytes, Picture& picture) {
    if (setjmp(errors.jump)) return ReadResult::Failed;
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    // The store's own byte order; CMYK pictures are converted by hand below.
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGR;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    if (!picture.Make(cinfo.output_width, cinfo.output_height, 24)) {
        jpeg_abort_decompress(&cinfo);
        return ReadResult::Failed;
    }
    const Image* image = &picture.image;
    if (!cmyk) {
        // Picture rows go straight to their place in the bottom-up memory.
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW rows[16];
            const JDIMENSION first = cinfo.output_scanline;
            const JDIMENSION count = std::min<JDIMENSION>(16, cinfo.output_height - first);
            for (JDIMENSION i = 0; i < count; ++i) rows[i] = image->Row(first + i);
            jpeg_read_scanlines(&cinfo, rows, count);
        }
    } else {
        // Owned by the decompressor, so an error jump cannot leak it.
        JSAMPARRAY lines = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                      cinfo.output_width * 4, 1);
        std::uint8_t* line = lines[0];
        while (cinfo.output_scanline < cinfo.output_height) {
            std::uint8_t* out = image->Row(cinfo.output_scanline);
            JSAMPROW row = line;
            jpeg_read_scanlines(&cinfo, &row, 1);
            // Adobe's CMYK JPEGs store inverted ink values.
            const bool inverted = cinfo.saw_Adobe_marker;
            for (JDIMENSION x = 0; x < cinfo.output_width; ++x) {
                unsigned c = line[x * 4], m = line[x * 4 + 1], yy = line[x * 4 + 2], k = line[x * 4 + 3];
                if (!inverted) c = 255 - c, m = 255 - m, yy = 255 - yy, k = 255 - k;
                out[x * 3] = static_cast<std::uint8_t>(yy * k / 255);
                out[x * 3 + 1] = static_cast<std::uint8_t>(m * k / 255);
                out[x * 3 + 2] = static_cast<std::uint8_t>(c * k / 255);
            }
        }
    }
    jpeg_finish_decompress(&cinfo);
    return ReadResult::Done;
}

}  // namespace

ReadResult ReadJpegPicture(ByteSpan bytes, Picture& picture) {
    const std::uint8_t* data = bytes.data();
    if (bytes.size() < 3 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF) return ReadResult::NotMine;
    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.emit_message = Quiet;
    jpeg_create_decompress(&cinfo);
    const ReadResult result = Decode(cinfo, errors, bytes, picture);
    jpeg_destroy_decompress(&cinfo);
    if (result != ReadResult::Done) picture = Picture();
    return result;
}

}  // namespace glimra
