// PNG through libpng: every colour type and bit depth, tRNS, interlacing.
// Pictures with alpha become 32-bit images, the others 24-bit; libpng's
// transforms deliver the store's byte order so rows are decoded in place.
// An eXIf chunk's orientation is applied last.
//
// The common kinds (8 bits per sample, not interlaced, no colour key) take a
// faster road once libpng has read the chunks before the image data: the
// image data is inflated whole by libdeflate and its rows unfiltered straight
// from that buffer. Whatever that road does not take exactly as it is (a CRC
// that does not match, data that does not inflate to exactly the rows, a
// filter that does not exist) goes on through libpng from where it stopped,
// so the result is libpng's in every case.
#include <libdeflate.h>
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/colour_profile.h"
#include "core/exif.h"
#include "core/pixel_memory.h"
#include "core/read_why.h"
#include "core/turns.h"
#include "formats/pixel_rows.h"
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

// --- The direct road ---------------------------------------------------------

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The image data: the consecutive IDAT chunks from the one whose header
// libpng has just read (its data starts at pos), each with its CRC checked;
// copied into joined unless there is only one. False when anything is off.
bool GatherImageData(ByteSpan bytes, std::size_t pos, std::unique_ptr<std::uint8_t[]>& joined, ByteSpan& data) {
    if (pos < 8 || pos > bytes.size() || std::memcmp(bytes.data() + pos - 4, "IDAT", 4) != 0) return false;
    const std::size_t first = pos - 8;  // the first chunk's length field
    std::size_t chunk = first, count = 0, total = 0;
    for (;;) {
        const std::size_t length = BigEndian32(bytes.data() + chunk);
        if (length > 0x7FFFFFFF || bytes.size() - chunk < 12 || bytes.size() - chunk - 12 < length) return false;
        const std::uint8_t* type = bytes.data() + chunk + 4;
        if (libdeflate_crc32(0, type, 4 + length) != BigEndian32(type + 4 + length)) return false;
        ++count;
        total += length;
        chunk += 12 + length;
        if (bytes.size() - chunk < 12 || std::memcmp(bytes.data() + chunk + 4, "IDAT", 4) != 0) break;
    }
    if (count == 1) {
        data = {bytes.data() + first + 8, total};
        return true;
    }
    joined.reset(new (std::nothrow) std::uint8_t[total]);  // not cleared: every byte is copied in
    if (!joined) return false;
    std::size_t at = 0;
    for (chunk = first; count > 0; --count) {
        const std::size_t length = BigEndian32(bytes.data() + chunk);
        std::memcpy(joined.get() + at, bytes.data() + chunk + 8, length);
        at += length;
        chunk += 12 + length;
    }
    data = {joined.get(), total};
    return true;
}

// Paeth's predictor, ties going to the left, then to the one above.
inline std::uint8_t Paeth(int left, int up, int upLeft) {
    const int pa = std::abs(up - upLeft), pb = std::abs(left - upLeft), pc = std::abs(left + up - 2 * upLeft);
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(left);
    return static_cast<std::uint8_t>(pb <= pc ? up : upLeft);
}

#if defined(__SSE2__)
// Pixels of 3 or 4 bytes one at a time, their channels side by side: each
// pixel's predictor needs the one just decoded on its left. Reads four bytes
// for each pixel: both rows must be followed by one more byte.
template <int Bytes>
void UnfilterPaethWide(std::uint8_t* row, const std::uint8_t* prior, std::size_t length) {
    const __m128i zero = _mm_setzero_si128();
    const auto bytes = [](const std::uint8_t* p) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(static_cast<int>(v));
    };
    const auto absolute = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    __m128i left = zero, upLeft = zero;
    for (std::size_t i = 0; i < length; i += Bytes) {
        const __m128i up = _mm_unpacklo_epi8(bytes(prior + i), zero);
        __m128i pa = _mm_sub_epi16(up, upLeft), pb = _mm_sub_epi16(left, upLeft);
        __m128i pc = _mm_add_epi16(pa, pb);
        pa = absolute(pa), pb = absolute(pb), pc = absolute(pc);
        const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
        const __m128i isA = _mm_cmpeq_epi16(smallest, pa), isB = _mm_cmpeq_epi16(smallest, pb);
        const __m128i bOrC = _mm_or_si128(_mm_and_si128(isB, up), _mm_andnot_si128(isB, upLeft));
        const __m128i predictor = _mm_or_si128(_mm_and_si128(isA, left), _mm_andnot_si128(isA, bOrC));
        const __m128i sum = _mm_add_epi8(bytes(row + i), _mm_packus_epi16(predictor, predictor));
        const std::uint32_t out = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
        std::memcpy(row + i, &out, Bytes);
        left = _mm_unpacklo_epi8(sum, zero);
        upLeft = up;
    }
}
#endif

// Undoes one row's filter in place; prior is the row above, unfiltered
// (zeros above the first); both are followed by at least one more byte.
// False for a filter type that does not exist.
bool Unfilter(int filter, std::uint8_t* row, const std::uint8_t* prior, std::size_t length, std::size_t bpp) {
    switch (filter) {
        case 0: return true;
        case 1:
            for (std::size_t i = bpp; i < length; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - bpp]);
            return true;
        case 2:
            for (std::size_t i = 0; i < length; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
            return true;
        case 3:
            for (std::size_t i = 0; i < bpp; ++i) row[i] = static_cast<std::uint8_t>(row[i] + (prior[i] >> 1));
            for (std::size_t i = bpp; i < length; ++i)
                row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - bpp] + prior[i]) >> 1));
            return true;
        case 4:
#if defined(__SSE2__)
            if (bpp == 3) return UnfilterPaethWide<3>(row, prior, length), true;
            if (bpp == 4) return UnfilterPaethWide<4>(row, prior, length), true;
#endif
            for (std::size_t i = 0; i < bpp; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prior[i]);
            for (std::size_t i = bpp; i < length; ++i)
                row[i] = static_cast<std::uint8_t>(row[i] + Paeth(row[i - bpp], prior[i], prior[i - bpp]));
            return true;
        default: return false;
    }
}

// One unfiltered row of samples into a picture row, as libpng's transforms
// give it: grey to three equal channels, a palette index to its entry
// (indexes past the palette black; alpha from tRNS, 255 past its end).
void ConvertRow(int colourType, const std::uint8_t* in, std::uint8_t* out, std::int64_t width,
                const std::uint32_t* palette, bool alpha) {
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY:
            WriteRow<3>(out, width, [in](std::int64_t x) { return std::uint32_t{in[x]} * 0x010101u; });
            break;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            WriteRow<4>(out, width, [in](std::int64_t x) {
                return std::uint32_t{in[2 * x]} * 0x010101u | std::uint32_t{in[2 * x + 1]} << 24;
            });
            break;
        case PNG_COLOR_TYPE_RGB:
            WriteRow<3>(out, width, [in](std::int64_t x) {
                const std::uint8_t* p = in + 3 * x;
                return std::uint32_t{p[2]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[0]} << 16;
            });
            break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            for (std::int64_t x = 0; x < width; ++x) {
                std::uint32_t v;
                std::memcpy(&v, in + 4 * x, 4);
                v = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
                std::memcpy(out + 4 * x, &v, 4);
            }
            break;
        case PNG_COLOR_TYPE_PALETTE:
            if (alpha) {
                WriteRow<4>(out, width, [in, palette](std::int64_t x) { return palette[in[x]]; });
            } else {
                WriteRow<3>(out, width, [in, palette](std::int64_t x) { return palette[in[x]]; });
            }
            break;
        default: break;
    }
}

// The direct road, right after png_read_info: Done with the picture, Failed
// when the picture cannot be had (as on libpng's road), NotMine when libpng
// is to go on (nothing has been taken from its source then).
ReadResult DecodeDirect(png_structp png, png_infop info, ByteSpan bytes, std::size_t pos, Picture& picture) {
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colourType = png_get_color_type(png, info);
    const bool keyed = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (png_get_bit_depth(png, info) != 8 || png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        return ReadResult::NotMine;
    // A colour key stays with libpng; a palette's alpha table is simple.
    if (keyed && colourType != PNG_COLOR_TYPE_PALETTE) return ReadResult::NotMine;
    std::size_t channels = 0;
    switch (colourType) {
        case PNG_COLOR_TYPE_GRAY: channels = 1; break;
        case PNG_COLOR_TYPE_GRAY_ALPHA: channels = 2; break;
        case PNG_COLOR_TYPE_RGB: channels = 3; break;
        case PNG_COLOR_TYPE_RGB_ALPHA: channels = 4; break;
        case PNG_COLOR_TYPE_PALETTE: channels = 1; break;
        default: return ReadResult::NotMine;
    }
    std::uint32_t palette[256] = {};
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp entries = nullptr;
        int count = 0;
        if (!png_get_PLTE(png, info, &entries, &count) || !entries) return ReadResult::NotMine;
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        if (keyed) png_get_tRNS(png, info, &alphas, &alphaCount, nullptr);
        for (int i = 0; i < 256; ++i) {
            const std::uint32_t a = alphas && i < alphaCount ? alphas[i] : 255;
            palette[i] = a << 24;
            if (i < count) palette[i] |= std::uint32_t{entries[i].blue} | std::uint32_t{entries[i].green} << 8 |
                                         std::uint32_t{entries[i].red} << 16;
        }
    }
    // The zlib stream's window must be the largest (32 KiB): a stream that
    // claims a smaller one and reaches further back is refused by zlib, and
    // libpng's road is then the one that says what happens.
    std::unique_ptr<std::uint8_t[]> joined;
    ByteSpan data;
    if (!GatherImageData(bytes, pos, joined, data) || data.size() < 2 || (data[0] & 0xF0) != 0x70)
        return ReadResult::NotMine;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * channels;
    const std::uint64_t total = (std::uint64_t{rowBytes} + 1) * height;
    // The store refuses such a picture anyway; libpng's road says so.
    if (!PictureSizeAllowed(width, height) || total > SIZE_MAX) return ReadResult::NotMine;
    PixelMemory rows;  // one byte more: the last row is read past its end
    if (!rows.Allocate(static_cast<std::size_t>(total) + 1)) return ReadResult::NotMine;
    std::uint8_t* filtered = rows.data();
    {
        std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
            libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
        if (!inflater) return ReadResult::NotMine;
        std::size_t read = 0, made = 0;
        if (libdeflate_zlib_decompress_ex(inflater.get(), data.data(), data.size(), filtered,
                                          static_cast<std::size_t>(total), &read, &made) != LIBDEFLATE_SUCCESS ||
            read != data.size() || made != total)
            return ReadResult::NotMine;
    }
    const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) || keyed;
    if (!picture.Make(width, height, alpha ? 32 : 24, alpha ? TRANSPARENT : NO_BACKGROUND)) return ReadResult::Failed;
    // Each row unfiltered in place, the row above being the one just done,
    // and converted while it is still in the cache. A filter type that does
    // not exist leaves the decision to libpng (the caller drops the picture).
    const std::vector<std::uint8_t> zeros(rowBytes + 1);
    const std::uint8_t* prior = zeros.data();
    for (png_uint_32 y = 0; y < height; ++y) {
        std::uint8_t* row = filtered + y * (rowBytes + 1);
        if (!Unfilter(row[0], row + 1, prior, rowBytes, channels)) return ReadResult::NotMine;
        ConvertRow(colourType, row + 1, picture.image.Row(y), width, palette, alpha);
        prior = row + 1;
    }
    return ReadResult::Done;
}

// --- libpng's road ------------------------------------------------------------

// Apart from OnError, so that no string is alive when it jumps.
void NoteError(png_const_charp message) {
    const std::string text = message ? message : "";
    if (text == "truncated" || text == "Not enough image data") {
        NoteReadFault(ReadFault::Truncated);
    } else {
        NoteReadFault(ReadFault::Damaged, "PNG: " + text);
    }
}

void OnError(png_structp png, png_const_charp message) {
    NoteError(message);
    png_longjmp(png, 1);
}
void OnWarning(png_structp, png_const_charp) {}

// No object with a destructor lives in here: errors leave by longjmp.
ReadResult Decode(png_structp png, png_infop info, MemorySource& source, Picture& picture,
                  png_bytep* volatile& rows, PngRoad road) {
    if (setjmp(png_jmpbuf(png))) return ReadResult::Failed;
    png_set_read_fn(png, &source, ReadFromMemory);
    // Pictures beyond the store's cap are refused by the store; libpng's own
    // limit is raised to match so that it does not refuse them first.
    png_set_user_limits(png, MAX_IMAGE_SIDE, MAX_IMAGE_SIDE);
    // No chunk that is read (palette, transparency, gamma, sizes) comes near
    // this; the picture data is streamed, never held as one chunk.
    png_set_chunk_malloc_max(png, 8 << 20);
    // A text or palette-suggestion chunk may claim up to 2 GiB, which libpng
    // would allocate and clear before finding the file far shorter. Nothing
    // here uses them: they are skipped unread. The colour profile is read:
    // libpng inflates it only up to the size its header declares, and
    // refuses one declared above the chunk limit set just above.
    static constexpr png_byte kUnused[] = "tEXt\0zTXt\0iTXt\0sPLT\0eXIf";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kUnused, 5);
    png_read_info(png, info);
    if (road != PngRoad::Libpng) {
        const ReadResult result =
            DecodeDirect(png, info, ByteSpan(source.data, source.size), source.pos, picture);
        if (result != ReadResult::NotMine || road == PngRoad::Direct) return result;
        picture = Picture();
    }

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

bool PngMayTake(ByteSpan head, std::uint64_t) { return head.size() >= 8 && png_sig_cmp(head.data(), 0, 8) == 0; }

ReadResult ReadPngPictureBy(PngRoad road, ByteSpan bytes, Picture& picture) {
    if (!PngMayTake(bytes, bytes.size())) return ReadResult::NotMine;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!png) return ReadResult::Failed;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return ReadResult::Failed;
    }
    MemorySource source{bytes.data(), bytes.size(), 0};
    png_bytep* volatile rows = nullptr;
    const ReadResult result = Decode(png, info, source, picture, rows, road);
    if (rows) png_free(png, rows);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileSize = 0;
    if (result == ReadResult::Done && png_get_iCCP(png, info, &name, &compression, &profile, &profileSize)) {
        // The colour type as stored (libpng's info now holds the expanded one).
        const bool grey = bytes.size() > 25 && !(bytes[25] & PNG_COLOR_MASK_COLOR);
        ToTargetColours(picture, {{profile, profileSize}, grey});
    } else if (result == ReadResult::Done) {
        ToTargetColours(picture, {});
    }
    png_destroy_read_struct(&png, &info, nullptr);
    if (result != ReadResult::Done) picture = Picture();
    if (result == ReadResult::Done) OrientPicture(picture, PngExifOrientation(bytes));
    return result;
}

ReadResult ReadPngPicture(ByteSpan bytes, Picture& picture) { return ReadPngPictureBy(PngRoad::Any, bytes, picture); }

}  // namespace glimra
