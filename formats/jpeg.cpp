// JPEG through libjpeg-turbo, decoded straight into the picture's rows,
// then put the right way up by its EXIF orientation.
#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <jpeglib.h>
#include <jerror.h>

#include "core/colour_profile.h"
#include "core/exif.h"
#include "core/read_why.h"
#include "core/turns.h"
#include "formats/standard_readers.h"

namespace glimra {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// Progressive files are read whole before the first row comes out, and each
// scan passes over every block: a forged file of thousands of tiny scans
// would cost minutes. Real files have about ten; libjpeg-turbo's own tools
// use this bound against such files.
constexpr int kMaxScans = 500;

[[noreturn]] void OnError(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    const int code = errors->base.msg_code;
    char text[JMSG_LENGTH_MAX] = {};
    errors->base.format_message(cinfo, text);
    if (code == JERR_INPUT_EOF) {
        NoteReadFault(ReadFault::Truncated);
    } else if (code == JERR_OUT_OF_MEMORY || code == JERR_NO_BACKING_STORE) {
        NoteReadFault(ReadFault::NoMemory);
    } else if (code == JERR_SOF_UNSUPPORTED || code == JERR_ARITH_NOTIMPL || code == JERR_NOT_COMPILED ||
               code == JERR_BAD_PRECISION || code == JERR_CONVERSION_NOTIMPL) {
        NoteReadFault(ReadFault::Unsupported, std::string("JPEG: ") + text);
    } else {
        NoteReadFault(ReadFault::Damaged, std::string("JPEG: ") + text);
    }
    std::longjmp(errors->jump, 1);
}

void CountScans(j_common_ptr common) {
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    if (cinfo->input_scan_number <= kMaxScans) return;
    NoteReadFault(ReadFault::Unsupported, "JPEG: more than " + std::to_string(kMaxScans) + " scans");
    std::longjmp(reinterpret_cast<ErrorManager*>(common->err)->jump, 1);
}

// Whether the file's data can fill the size its header claims. Each 8 x 8
// block of each component costs at least one bit with Huffman coding (its
// DC difference), so a file of n bytes holds at most 8n blocks; arithmetic
// coding can go below a bit, so it gets a wide margin. Without this a few
// hundred bytes claiming 16000 x 16000 make libjpeg set aside a gigabyte of
// coefficients (progressive) or make every row of the picture be written
// (sequential) before the missing data is noticed. A file cut off after
// most of its data still passes; one cut down to a sliver of it does not.
bool DataCanFill(const jpeg_decompress_struct& cinfo, std::size_t fileBytes, std::uint64_t& blocks) {
    blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
        blocks += std::uint64_t{cinfo.comp_info[c].width_in_blocks} * cinfo.comp_info[c].height_in_blocks;
    const std::uint64_t blocksPerBit = cinfo.arith_code ? 64 : 1;
    return blocks <= std::uint64_t{fileBytes} * 8 * blocksPerBit;
}

void Quiet(j_common_ptr, int) {}

// The colour profile of a JPEG: the APP2 "ICC_PROFILE" segments, joined in
// their numbered order by libjpeg (which refuses missing, repeated or
// misnumbered ones). Their data is already part of the file in memory.
struct JpegProfile {
    JOCTET* bytes = nullptr;  // malloc'd by libjpeg
    unsigned int size = 0;
    bool grey = false;
};

// Kept out of the function that calls setjmp so that no object with a
// destructor lives across the jump.
ReadResult Decode(jpeg_decompress_struct& cinfo, ErrorManager& errors, ByteSpan bytes, Picture& picture,
                  JpegProfile& profile, ColourBands& bands) {
    if (setjmp(errors.jump)) return ReadResult::Failed;
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    // The claimed size is judged before jpeg_start_decompress, which sets
    // aside memory for it.
    if (!ClaimedSizeAllowed(cinfo.image_width, cinfo.image_height)) return ReadResult::Failed;
    std::uint64_t blocks = 0;
    if (!DataCanFill(cinfo, bytes.size(), blocks)) {
        NoteReadFault(ReadFault::Truncated, std::to_string(bytes.size()) + " bytes cannot hold " +
                                                std::to_string(cinfo.image_width) + " x " +
                                                std::to_string(cinfo.image_height));
        return ReadResult::Failed;
    }
    // libjpeg's own memory beyond the picture: a progressive file's
    // coefficients (64 two-byte values a block) and its working rows.
    cinfo.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(blocks * 128 + (64 << 20), LONG_MAX));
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
    // CMYK pictures are shown through the simple ink formula below; a CMYK
    // profile does not describe what is left of them. The colours of the
    // rows already decoded are converted while the rest decodes.
    if (!cmyk && jpeg_read_icc_profile(&cinfo, &profile.bytes, &profile.size))
        profile.grey = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    bands.Begin(picture, {{profile.bytes, profile.size}, profile.grey});
    if (!cmyk) {
        // Picture rows go straight to their place in the bottom-up memory.
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW rows[16];
            const JDIMENSION first = cinfo.output_scanline;
            const JDIMENSION count = std::min<JDIMENSION>(16, cinfo.output_height - first);
            for (JDIMENSION i = 0; i < count; ++i) rows[i] = image->Row(first + i);
            jpeg_read_scanlines(&cinfo, rows, count);
            bands.Decoded(cinfo.output_scanline);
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

bool JpegMayTake(ByteSpan head, std::uint64_t) {
    return head.size() >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

ReadResult ReadJpegPicture(ByteSpan bytes, Picture& picture) {
    if (!JpegMayTake(bytes, bytes.size())) return ReadResult::NotMine;
    jpeg_decompress_struct cinfo{};
    ErrorManager errors{};
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.emit_message = Quiet;
    jpeg_create_decompress(&cinfo);
    jpeg_progress_mgr progress{};
    progress.progress_monitor = CountScans;
    cinfo.progress = &progress;
    JpegProfile profile;
    ColourBands bands;
    const ReadResult result = Decode(cinfo, errors, bytes, picture, profile, bands);
    jpeg_destroy_decompress(&cinfo);
    bands.Finish(result == ReadResult::Done);
    if (result != ReadResult::Done) picture = Picture();
    std::free(profile.bytes);
    if (result == ReadResult::Done) OrientPicture(picture, JpegExifOrientation(bytes));
    return result;
}

}  // namespace glimra
