// WebP through libwebp: lossy, lossless, alpha; of an animation the first
// frame as the animation shows it. Still pictures are decoded straight into
// the picture's memory: libwebp's flip option writes the top row last, which
// is the store's bottom-up order.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>

#include "formats/standard_readers.h"

namespace glimra {

namespace {

ReadResult ReadStill(ByteSpan bytes, const WebPBitstreamFeatures& features, Picture& picture) {
    const bool alpha = features.has_alpha != 0;
    // The header's size is checked here, before libwebp allocates anything.
    if (!picture.Make(features.width, features.height, alpha ? 32 : 24, alpha ? TRANSPARENT : NO_BACKGROUND))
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
    return status == VP8_STATUS_OK ? ReadResult::Done : ReadResult::Failed;
}

ReadResult ReadFirstFrame(ByteSpan bytes, const WebPBitstreamFeatures& features, Picture& picture) {
    const WebPData data{bytes.data(), bytes.size()};
    // The canvas size first: the animation decoder allocates a whole canvas.
    WebPDemuxer* demuxer = WebPDemux(&data);
    if (!demuxer) return ReadResult::Failed;
    const std::int64_t width = WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_WIDTH);
    const std::int64_t height = WebPDemuxGetI(demuxer, WEBP_FF_CANVAS_HEIGHT);
    WebPDemuxDelete(demuxer);
    const bool alpha = features.has_alpha != 0;
    if (!picture.Make(width, height, alpha ? 32 : 24, alpha ? TRANSPARENT : NO_BACKGROUND)) return ReadResult::Failed;

    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return ReadResult::Failed;
    options.color_mode = MODE_BGRA;
    options.use_threads = 0;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder) return ReadResult::Failed;
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    const bool decoded = WebPAnimDecoderGetNext(decoder, &canvas, &timestamp) && canvas;
    if (decoded) {
        const Image& image = picture.image;
        for (std::int64_t y = 0; y < height; ++y) {
            const std::uint8_t* in = canvas + static_cast<std::size_t>(y * width * 4);
            std::uint8_t* out = image.Row(y);
            if (alpha) {
                std::memcpy(out, in, static_cast<std::size_t>(width) * 4);
                continue;
            }
            for (std::int64_t x = 0; x < width; ++x, in += 4, out += 3) out[0] = in[0], out[1] = in[1], out[2] = in[2];
        }
    }
    WebPAnimDecoderDelete(decoder);
    return decoded ? ReadResult::Done : ReadResult::Failed;
}

}  // namespace

ReadResult ReadWebpPicture(ByteSpan bytes, Picture& picture) {
    const std::uint8_t* data = bytes.data();
    if (bytes.size() < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WEBP", 4) != 0)
        return ReadResult::NotMine;
    WebPBitstreamFeatures features;
    ReadResult result = ReadResult::Failed;
    if (WebPGetFeatures(data, bytes.size(), &features) == VP8_STATUS_OK)
        result = features.has_animation ? ReadFirstFrame(bytes, features, picture) : ReadStill(bytes, features, picture);
    if (result != ReadResult::Done) picture = Picture();
    return result;
}

}  // namespace glimra
