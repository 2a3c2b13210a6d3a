// JPEG 2000 through OpenJPEG, as a raw codestream or in a JP2 box file.
#include <openjpeg.h>

#include <algorithm>
#include <cstring>

#include "core/read_why.h"
#include "formats/standard_readers.h"

namespace glimra {

namespace {

// Turns a JPEG 2000 file held in memory into a 24- or 32-bit picture. ReadJpeg2000Picture picks
// the codec by the signature and lets OpenJPEG pull bytes through StreamRead, StreamSkip and
// StreamSeek, which share one MemoryStream as their position. The header is read first, so that
// the size can be judged before the samples are decoded. Fill then brings the components to 8 bits
// with To8 and writes them blue first.
struct MemoryStream {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

OPJ_SIZE_T StreamRead(void* out, OPJ_SIZE_T count, void* user) {
    auto* stream = static_cast<MemoryStream*>(user);
    // pos never passes size: reads and skips are cut to what is left and a seek past the end is
    // refused, so this subtraction cannot wrap.
    const std::size_t left = stream->size - stream->pos;
    // OpenJPEG takes -1, not 0, as the end of the stream.
    if (left == 0) return static_cast<OPJ_SIZE_T>(-1);
    const std::size_t n = std::min<std::size_t>(count, left);
    std::memcpy(out, stream->data + stream->pos, n);
    stream->pos += n;
    return n;
}

OPJ_OFF_T StreamSkip(OPJ_OFF_T count, void* user) {
    auto* stream = static_cast<MemoryStream*>(user);
    if (count < 0) {
        // A step back stops at the start, and the distance really moved is returned: from pos 10 a
        // count of -25 leaves pos at 0 and returns -10.
        const auto back = std::min<std::size_t>(static_cast<std::size_t>(-count), stream->pos);
        stream->pos -= back;
        return -static_cast<OPJ_OFF_T>(back);
    }
    const auto forward = std::min<std::size_t>(static_cast<std::size_t>(count), stream->size - stream->pos);
    stream->pos += forward;
    return static_cast<OPJ_OFF_T>(forward);
}

OPJ_BOOL StreamSeek(OPJ_OFF_T where, void* user) {
    auto* stream = static_cast<MemoryStream*>(user);
    // A seek to exactly size is allowed; the next StreamRead then reports the end.
    if (where < 0 || static_cast<std::uint64_t>(where) > stream->size) return OPJ_FALSE;
    stream->pos = static_cast<std::size_t>(where);
    return OPJ_TRUE;
}

void Quiet(const char*, void*) {}

// Scales one component sample to 8 bits.
inline std::uint8_t To8(const opj_image_comp_t& comp, std::int32_t value) {
    // Signed samples are centred on zero, so half the range is added: at 8 bits -128 becomes 0 and
    // 127 becomes 255.
    if (comp.sgnd) value += 1 << (comp.prec - 1);
    if (value < 0) value = 0;
    const std::uint32_t maximum = (comp.prec >= 31 ? 0x7FFFFFFFu : (1u << comp.prec) - 1u);
    if (static_cast<std::uint32_t>(value) > maximum) value = static_cast<std::int32_t>(maximum);
    if (comp.prec == 8) return static_cast<std::uint8_t>(value);
    // Multiplied in 64 bits, since a sample may have up to 31. The division rounds down: at 12
    // bits 2048 gives 2048 * 255 / 4095 = 127, and 4095 gives 255.
    return static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) * 255 / maximum);
}

bool Fill(const opj_image_t& picture, Image& image) {
    const int components = std::min<int>(picture.numcomps, 4);
    const bool colour = components >= 3;
    const bool alpha = image.depth == 32;
    // Two components are grey and alpha, four are colour and alpha; a fifth and later ones are
    // ignored.
    const int alphaIndex = colour ? 3 : 1;
    const int bpp = image.depth / 8;
    // Checked ahead of the pixel loop, which divides by dx and dy and calls To8, which shifts by
    // prec - 1.
    for (int c = 0; c < components; ++c) {
        const opj_image_comp_t& comp = picture.comps[c];
        if (!comp.data || comp.dx == 0 || comp.dy == 0 || comp.prec == 0 || comp.prec > 31) return false;
    }
    for (std::int64_t y = 0; y < image.height; ++y) {
        std::uint8_t* out = image.Row(y);
        for (std::int64_t x = 0; x < image.width; ++x, out += bpp) {
            std::uint8_t v[4] = {0, 0, 0, 255};
            for (int c = 0; c < components; ++c) {
                const opj_image_comp_t& comp = picture.comps[c];
                // Subsampled components are spread over the pixels they cover.
                const std::int64_t cx = std::min<std::int64_t>(x / comp.dx, comp.w - 1);
                // The clamp matters when the picture does not start on a sampling boundary: with
                // y0 = 1, y1 = 6 and dy = 2 a component has 2 rows, yet y = 4 gives row 2, which
                // is cut to 1.
                const std::int64_t cy = std::min<std::int64_t>(y / comp.dy, comp.h - 1);
                if (cx < 0 || cy < 0) return false;
                v[c] = To8(comp, comp.data[cy * comp.w + cx]);
            }
            if (colour) {
                out[0] = v[2], out[1] = v[1], out[2] = v[0];
            } else {
                out[0] = out[1] = out[2] = v[0];
            }
            if (alpha) out[3] = v[alphaIndex];
        }
    }
    return true;
}


constexpr std::uint8_t kJp2[] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', 0x0D, 0x0A, 0x87, 0x0A};
constexpr std::uint8_t kCodestream[] = {0xFF, 0x4F, 0xFF, 0x51};

bool Starts(ByteSpan bytes, const std::uint8_t* signature, std::size_t length) {
    return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
}

}  // namespace

bool Jpeg2000MayTake(ByteSpan head, std::uint64_t) {
    return Starts(head, kJp2, sizeof kJp2) || Starts(head, kCodestream, sizeof kCodestream);
}

ReadResult ReadJpeg2000Picture(ByteSpan bytes, Picture& picture) {
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    if (!Jpeg2000MayTake(bytes, size)) return ReadResult::NotMine;
    const OPJ_CODEC_FORMAT format = Starts(bytes, kJp2, sizeof kJp2) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K;

    MemoryStream source{data, size, 0};
    opj_stream_t* stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    opj_codec_t* codec = opj_create_decompress(format);
    if (!stream || !codec) {
        if (stream) opj_stream_destroy(stream);
        if (codec) opj_destroy_codec(codec);
        return ReadResult::Failed;
    }
    // source lives in this function's frame, so the stream gets no function to free it; it has to
    // outlast the stream.
    opj_stream_set_user_data(stream, &source, nullptr);
    opj_stream_set_user_data_length(stream, size);
    opj_stream_set_read_function(stream, StreamRead);
    opj_stream_set_skip_function(stream, StreamSkip);
    opj_stream_set_seek_function(stream, StreamSeek);
    opj_set_error_handler(codec, Quiet, nullptr);
    opj_set_warning_handler(codec, Quiet, nullptr);
    opj_set_info_handler(codec, Quiet, nullptr);

    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    opj_image_t* decoded = nullptr;
    ReadResult result = ReadResult::Failed;
    if (opj_setup_decoder(codec, &parameters) && opj_read_header(stream, codec, &decoded) && decoded) {
        // x1 and y1 lie just past the picture's area. Widening before the subtraction makes a
        // reversed area negative instead of a huge unsigned size.
        const std::int64_t width = static_cast<std::int64_t>(decoded->x1) - decoded->x0;
        const std::int64_t height = static_cast<std::int64_t>(decoded->y1) - decoded->y0;
        // Refuse sizes the store would refuse before OpenJPEG allocates for them.
        // OpenJPEG keeps every sample as a 32-bit value, twice over while it
        // decodes: eight times the memory of a picture's pixel.
        const bool sizeOk = ClaimedSizeAllowed(width, height) && FileCanHold(width, height, size, 8) &&
                            decoded->numcomps >= 1;
        if (sizeOk && opj_decode(codec, stream, decoded) && opj_end_decompress(codec, stream)) {
            const bool alpha = decoded->numcomps == 2 || decoded->numcomps >= 4;
            if (picture.Make(width, height, alpha ? 32 : 24, alpha ? TRANSPARENT : NO_BACKGROUND) &&
                Fill(*decoded, picture.image))
                result = ReadResult::Done;
        }
    }
    if (result != ReadResult::Done) NoteReadFault(ReadFault::Damaged, "JPEG 2000: its codestream");
    if (decoded) opj_image_destroy(decoded);
    opj_destroy_codec(codec);
    opj_stream_destroy(stream);
    // Fill may have stopped after Make, so a failed read hands back an empty picture.
    if (result != ReadResult::Done) picture = Picture();
    return result;
}

}  // namespace glimra
