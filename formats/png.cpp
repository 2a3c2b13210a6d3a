// PNG through libpng: every colour type and bit depth, tRNS, interlacing.
// Pictures with alpha become 32-bit images, the others 24-bit; libpng's
// transforms deliver the store's byte order so rows are decoded in place.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "formats/standard_readers.h"

namespace glimra {

namespace {

struct MemorySource {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* source = static_cast<MemorySource*>(png_get_io_ptr(png));
    if (length > source->size - source->pos) png_error(png, "truncated");
    std::memcpy(out, source->data + source->pos, length);
    source->pos += length;
}

void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

// No object with a destructor lives in here: errors leave by longjmp.
ReadResult Decode(png_structp png, png_infop info, MemorySource& source, Picture& picture,
                  png_bytep* volatile& rows) {
    if (setjmp(png_jmpbuf(png))) return ReadResult::Failed;
    png_set_read_fn(png, &source, ReadFromMemory);
    // Pictures beyond the store's cap are refused by the store; libpng's own
    // limit is raised to match so that it does not refuse them first.
    png_set_user_limits(png, MAX_IMAGE_SIDE, MAX_IMAGE_SIDE);
    // A text, profile or palette-suggestion chunk may claim up to 2 GiB,
    // which libpng would allocate and clear before finding the file far
    // shorter. Nothing here uses them: they are skipped unread.
    static constexpr png_byte kUnused[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kUnused, 6);
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colourType = png_get_color_type(png, info);
    const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) || png_get_valid(png, info, PNG_INFO_tRNS);

    png_set_expand(png);  // palette → RGB, grey below 8 bits → 8, tRNS → alpha
    png_set_scale_16(png);  // nearest 8-bit value, not the high byte
    if (!(colourType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (!alpha) png_set_strip_alpha(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    if (!picture.Make(width, height, alpha ? 32 : 24, alpha ? TRANSPARENT : NO_BACKGROUND))
        return ReadResult::Failed;
    const Image* image = &picture.image;
    if (png_get_rowbytes(png, info) > image->stride) return ReadResult::Failed;
    rows = static_cast<png_bytep*>(png_malloc(png, sizeof(png_bytep) * height));
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = image->Row(y);
    png_read_image(png, rows);
    return ReadResult::Done;
}

}  // namespace

ReadResult ReadPngPicture(ByteSpan bytes, Picture& picture) {
    if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return ReadResult::NotMine;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!png) return ReadResult::Failed;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return ReadResult::Failed;
    }
    MemorySource source{bytes.data(), bytes.size(), 0};
    png_bytep* volatile rows = nullptr;
    const ReadResult result = Decode(png, info, source, picture, rows);
    if (rows) png_free(png, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    if (result != ReadResult::Done) picture = Picture();
    return result;
}

}  // namespace glimra
