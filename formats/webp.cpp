// WebP through libwebp: lossy, lossless, alpha; of an animation the first
// frame as the animation shows it. Still pictures are decoded straight into
// the picture's memory: libwebp's flip option writes the top row last, which
// is the store's bottom-up order. An EXIF chunk's orientation is applied
// last.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "core/colour_profile.h"
#include "core/exif.h"
#include "core/read_why.h"
#include "core/turns.h"
#include "formats/standard_readers.h"

namespace glimra {

namespace {

void NoteStatus(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OK: break;
        case VP8_STATUS_NOT_ENOUGH_DATA: NoteReadFault(ReadFault::Truncated); break;
        case VP8_STATUS_UNSUPPORTED_FEATURE: NoteReadFault(ReadFault::Unsupported, "WebP: a feature libwebp lacks"); break;
        case VP8_STATUS_OUT_OF_MEMORY: NoteReadFault(ReadFault::NoMemory); break;
        default: NoteReadFault(ReadFault::Damaged, "WebP: its bitstream"); break;
    }
}

ReadResult ReadStill(ByteSpan bytes, const WebPBitstreamFeatures& features, Picture& picture) {
    const bool alpha = features.has_alpha != 0;
    // The header's size is checked here, before libwebp allocates anything.
    if (!FileCanHold(features.width, features.height, bytes.size()) ||
        !picture.Make(features.width, features.height, alpha ? 32 : 24, alpha ? TRANSPARENT : NO_BACKGROUND))
        return ReadResult::Failed;
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return ReadResult::Failed;
    config.options.flip = 1;
    config.output.colorspace = alpha ? MODE_BGRA : MODE_BGR;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = picture.image.pixels;
    config.output.u.RGBA.stride = static_cast<int>(picture.image.stride);
    config.output.u.RGBA.size = picture.image.bytes;
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    NoteStatus(status);
    return status == VP8_STATUS_OK ? ReadResult::Done : ReadResult::Failed;
}

// The first frame of an animation is a key frame: libwebp's animation
// decoder clears a whole canvas to transparent black and decodes the frame
// into its rectangle, with no blending. The same is done here straight into
// the picture (fresh memory is already clear), which spares a second canvas
// of four bytes a pixel and a copy: a few-byte file may declare a canvas of
// hundreds of millions of pixels.
ReadResult ReadFirstFrame(ByteSpan bytes, const WebPBitstreamFeatures& features, Picture& picture) {
    const WebPData data{bytes.data(), bytes.size()};
    WebPDemuxer* demuxer = WebPDemux(&data);
    if (!demuxer) return ReadResult::Failed;
    const std::int64_t width = WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_WIDTH);
    const std::int64_t height = WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_HEIGHT);
    const bool alpha = features.has_alpha != 0;
    ReadResult result = ReadResult::Failed;
    WebPIterator frame;
    if (WebPDemuxGetFrame(demuxer, 1, &frame)) {
        // The demuxer has checked that the frame lies on the canvas; checked
        // again because the writes below depend on it.
        const bool inside = frame.x_offset >= 0 && frame.y_offset >= 0 && frame.width > 0 && frame.height > 0 &&
                            frame.x_offset + std::int64_t{frame.width} <= width &&
                            frame.y_offset + std::int64_t{frame.height} <= height;
        WebPDecoderConfig config;
        if (inside && FileCanHold(width, height, bytes.size()) && WebPInitDecoderConfig(&config) &&
            picture.Make(width, height, alpha ? 32 : 24, alpha ? TRANSPARENT : NO_BACKGROUND)) {
            const Image& image = picture.image;
            const std::size_t pixelBytes = alpha ? 4 : 3;
            config.options.flip = 1;
            config.output.colorspace = alpha ? MODE_BGRA : MODE_BGR;
            config.output.is_external_memory = 1;
            // Flipped output starts at the lowest row in memory: the frame's last.
            config.output.u.RGBA.rgba = image.Row(frame.y_offset + frame.height - 1) + frame.x_offset * pixelBytes;
            config.output.u.RGBA.stride = static_cast<int>(image.stride);
            config.output.u.RGBA.size = static_cast<std::size_t>(frame.height - 1) * image.stride +
                                        static_cast<std::size_t>(frame.width) * pixelBytes;
            const VP8StatusCode status = WebPDecode(frame.fragment.bytes, frame.fragment.size, &config);
            NoteStatus(status);
            if (status == VP8_STATUS_OK) result = ReadResult::Done;
            WebPFreeDecBuffer(&config.output);
        }
        WebPDemuxReleaseIterator(&frame);
    }
    WebPDemuxDelete(demuxer);
    return result;
}

// The ICCP chunk of an extended file whose VP8X header says it has one,
// converted from; the rest as sRGB.
void ToTargetColoursOfWebp(ByteSpan bytes, Picture& picture) {
    constexpr std::uint8_t kIccFlag = 0x20;
    if (bytes.size() < 21 || std::memcmp(bytes.data() + 12, "VP8X", 4) != 0 || !(bytes[20] & kIccFlag)) {
        ToTargetColours(picture, {});
        return;
    }
    const WebPData data{bytes.data(), bytes.size()};
    WebPDemuxer* demuxer = WebPDemux(&data);
    WebPChunkIterator chunk;
    if (demuxer && WebPDemuxGetChunk(demuxer, "ICCP", 1, &chunk)) {
        ToTargetColours(picture, {{chunk.chunk.bytes, chunk.chunk.size}});
        WebPDemuxReleaseChunkIterator(&chunk);
    } else {
        ToTargetColours(picture, {});
    }
    WebPDemuxDelete(demuxer);
}

}  // namespace

bool WebpMayTake(ByteSpan head, std::uint64_t) {
    return head.size() >= 12 && std::memcmp(head.data(), "RIFF", 4) == 0 && std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

ReadResult ReadWebpPicture(ByteSpan bytes, Picture& picture) {
    const std::uint8_t* data = bytes.data();
    if (!WebpMayTake(bytes, bytes.size())) return ReadResult::NotMine;
    WebPBitstreamFeatures features;
    ReadResult result = ReadResult::Failed;
    const VP8StatusCode status = WebPGetFeatures(data, bytes.size(), &features);
    NoteStatus(status);
    if (status == VP8_STATUS_OK)
        result = features.has_animation ? ReadFirstFrame(bytes, features, picture) : ReadStill(bytes, features, picture);
    if (result != ReadResult::Done) picture = Picture();
    if (result == ReadResult::Done) ToTargetColoursOfWebp(bytes, picture);
    if (result == ReadResult::Done) OrientPicture(picture, WebpExifOrientation(bytes));
    return result;
}

}  // namespace glimra
