// HEIC/HEIF through libheif (HEVC decoder as Debian builds it) and AVIF
// through libavif (dav1d), each opened on first use. The primary image is
// shown with the file's own crop, rotation and mirror applied; Exif
// orientation is not applied on top of them, as the file's own boxes take its
// place. Colour is the 8-bit RGB that the library makes of the coded YCbCr,
// converted from the colr box's ICC profile or CICP primaries and transfer.
//
// AVIF goes through libavif rather than libheif because libheif 1.15 runs
// dav1d with frame threading (pointless for one picture, and its coefficient
// buffers are cleared for every frame) and copies every plane twice more:
// libavif decodes in a quarter of the time. Built without it (the Windows
// programs: Debian's libavif source cannot be fetched to cross-compile it),
// AVIF takes libheif's road with dav1d like HEIC's.
#if defined(GLIMRA_LIBAVIF)
#include <avif/avif.h>
#endif
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/colour_profile.h"
#include "core/library_on_demand.h"
#include "core/read_why.h"
#include "formats/standard_readers.h"

namespace glimra {

namespace {

struct HeifApi {
    decltype(&::heif_init) init = nullptr;
    decltype(&::heif_context_alloc) contextAlloc = nullptr;
    decltype(&::heif_context_free) contextFree = nullptr;
    decltype(&::heif_context_set_maximum_image_size_limit) setSizeLimit = nullptr;
    decltype(&::heif_context_read_from_memory_without_copy) readFromMemory = nullptr;
    decltype(&::heif_context_get_primary_image_handle) primaryHandle = nullptr;
    decltype(&::heif_image_handle_release) releaseHandle = nullptr;
    decltype(&::heif_image_handle_get_width) handleWidth = nullptr;
    decltype(&::heif_image_handle_get_height) handleHeight = nullptr;
    decltype(&::heif_image_handle_has_alpha_channel) handleHasAlpha = nullptr;
    decltype(&::heif_image_handle_get_luma_bits_per_pixel) handleLumaBits = nullptr;
    decltype(&::heif_context_set_max_decoding_threads) setDecodingThreads = nullptr;
    decltype(&::heif_decoding_options_alloc) optionsAlloc = nullptr;
    decltype(&::heif_decoding_options_free) optionsFree = nullptr;
    decltype(&::heif_decode_image) decode = nullptr;
    decltype(&::heif_image_release) releaseImage = nullptr;
    decltype(&::heif_image_get_width) imageWidth = nullptr;
    decltype(&::heif_image_get_height) imageHeight = nullptr;
    decltype(&::heif_image_get_plane_readonly) plane = nullptr;
    bool complete = false;
    // The colour description; without it pictures are taken as sRGB.
    decltype(&::heif_image_handle_get_raw_color_profile_size) profileSize = nullptr;
    decltype(&::heif_image_handle_get_raw_color_profile) profile = nullptr;
    decltype(&::heif_image_handle_get_nclx_color_profile) nclx = nullptr;
    decltype(&::heif_nclx_color_profile_free) freeNclx = nullptr;
    bool colours = false;
};

const HeifApi& Heif() {
    static const HeifApi api = [] {
        HeifApi a;
        void* library = OpenLibrary("libheif.so.1");
        a.complete = GLIMRA_BIND(library, heif_init, a.init) && GLIMRA_BIND(library, heif_context_alloc, a.contextAlloc) &&
                     GLIMRA_BIND(library, heif_context_free, a.contextFree) &&
                     GLIMRA_BIND(library, heif_context_set_maximum_image_size_limit, a.setSizeLimit) &&
                     GLIMRA_BIND(library, heif_context_read_from_memory_without_copy, a.readFromMemory) &&
                     GLIMRA_BIND(library, heif_context_get_primary_image_handle, a.primaryHandle) &&
                     GLIMRA_BIND(library, heif_image_handle_release, a.releaseHandle) &&
                     GLIMRA_BIND(library, heif_image_handle_get_width, a.handleWidth) &&
                     GLIMRA_BIND(library, heif_image_handle_get_height, a.handleHeight) &&
                     GLIMRA_BIND(library, heif_image_handle_has_alpha_channel, a.handleHasAlpha) &&
                     GLIMRA_BIND(library, heif_image_handle_get_luma_bits_per_pixel, a.handleLumaBits) &&
                     GLIMRA_BIND(library, heif_context_set_max_decoding_threads, a.setDecodingThreads) &&
                     GLIMRA_BIND(library, heif_decoding_options_alloc, a.optionsAlloc) &&
                     GLIMRA_BIND(library, heif_decoding_options_free, a.optionsFree) &&
                     GLIMRA_BIND(library, heif_decode_image, a.decode) &&
                     GLIMRA_BIND(library, heif_image_release, a.releaseImage) &&
                     GLIMRA_BIND(library, heif_image_get_width, a.imageWidth) &&
                     GLIMRA_BIND(library, heif_image_get_height, a.imageHeight) &&
                     GLIMRA_BIND(library, heif_image_get_plane_readonly, a.plane);
        a.colours = GLIMRA_BIND(library, heif_image_handle_get_raw_color_profile_size, a.profileSize) &&
                    GLIMRA_BIND(library, heif_image_handle_get_raw_color_profile, a.profile) &&
                    GLIMRA_BIND(library, heif_image_handle_get_nclx_color_profile, a.nclx) &&
                    GLIMRA_BIND(library, heif_nclx_color_profile_free, a.freeNclx);
        if (a.complete) a.complete = a.init(nullptr).code == heif_error_Ok;
        return a;
    }();
    return api;
}

bool IsBrand(const std::uint8_t* brand, const char* name) { return std::memcmp(brand, name, 4) == 0; }

enum class Family { None, Avif, Heic };

// The family by the brands of the leading ftyp box: AVIF when any brand is
// an AV1 one, HEIF for the HEVC and the generic image brands.
Family FamilyOf(ByteSpan bytes) {
    const std::uint8_t* data = bytes.data();
    if (bytes.size() < 16 || std::memcmp(data + 4, "ftyp", 4) != 0) return Family::None;
    const std::size_t boxSize = std::size_t{data[0]} << 24 | std::size_t{data[1]} << 16 | data[2] << 8 | data[3];
    const std::size_t end = boxSize < 16 || boxSize > bytes.size() ? 16 : boxSize;
    bool heif = false;
    // The major brand at 8, the minor version at 12, compatible brands after.
    for (std::size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {
        const std::uint8_t* brand = data + at;
        if (IsBrand(brand, "avif") || IsBrand(brand, "avis")) return Family::Avif;
        for (const char* name : {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"})
            heif = heif || IsBrand(brand, name);
    }
    return heif ? Family::Heic : Family::None;
}

// Everything libheif hands out, released on every way out.
struct Session {
    const HeifApi& api;
    heif_context* context = nullptr;
    heif_image_handle* handle = nullptr;
    heif_decoding_options* options = nullptr;
    heif_image* image = nullptr;
    ~Session() {
        if (image) api.releaseImage(image);
        if (options) api.optionsFree(options);
        if (handle) api.releaseHandle(handle);
        if (context) api.contextFree(context);
    }
};

// True for success; otherwise libheif's own words are noted.
bool Succeeded(const heif_error& error) {
    if (error.code == heif_error_Ok) return true;
    const std::string text = std::string("HEIF: ") + (error.message ? error.message : "");
    if (error.code == heif_error_Unsupported_feature || error.code == heif_error_Unsupported_filetype) {
        NoteReadFault(ReadFault::Unsupported, text);
    } else if (error.code == heif_error_Memory_allocation_error) {
        NoteReadFault(ReadFault::NoMemory);
    } else {
        NoteReadFault(ReadFault::Damaged, text);
    }
    return false;
}

// The ICC profile of the colr box when there is one, else its nclx
// primaries and transfer (the matrix has already served libheif).
void ToTargetColoursOfHeif(const HeifApi& api, const heif_image_handle* handle, Picture& picture) {
    const std::size_t size = api.colours ? api.profileSize(handle) : 0;
    if (size > 0) {
        std::vector<std::uint8_t> icc(size);
        if (api.profile(handle, icc.data()).code == heif_error_Ok) {
            ToTargetColours(picture, {{icc.data(), icc.size()}});
            return;
        }
    }
    heif_color_profile_nclx* nclx = nullptr;
    if (api.colours && api.nclx(handle, &nclx).code == heif_error_Ok && nclx) {
        PictureColours colours;
        colours.cicpPrimaries = nclx->color_primaries;
        colours.cicpTransfer = nclx->transfer_characteristics;
        api.freeNclx(nclx);
        ToTargetColours(picture, colours);
        return;
    }
    ToTargetColours(picture, {});
}

// Pictures this large are converted on every core.
constexpr std::int64_t kThreadedPixels = std::int64_t{1} << 20;

unsigned Cores() { return std::clamp(std::thread::hardware_concurrency(), 1u, 64u); }

ReadResult Decode(ByteSpan bytes, Picture& picture) {
    const HeifApi& api = Heif();
    if (!api.complete) return ReadResult::Failed;
    Session s{api};
    s.context = api.contextAlloc();
    if (!s.context) return ReadResult::Failed;
    // The store refuses what is too large, so libheif's own side limit is
    // raised to match rather than refusing first.
    api.setSizeLimit(s.context, static_cast<int>(MAX_IMAGE_SIDE));
    // A grid's tiles (phones write 512 x 512 ones) are decoded one a core.
    api.setDecodingThreads(s.context, static_cast<int>(Cores()));
    if (!Succeeded(api.readFromMemory(s.context, bytes.data(), bytes.size(), nullptr)) ||
        !Succeeded(api.primaryHandle(s.context, &s.handle)))
        return ReadResult::Failed;
    // The size the header declares, refused before anything is decoded.
    const int claimedWidth = api.handleWidth(s.handle), claimedHeight = api.handleHeight(s.handle);
    if (!ClaimedSizeAllowed(claimedWidth, claimedHeight) || !FileCanHold(claimedWidth, claimedHeight, bytes.size()))
        return ReadResult::Failed;
    const bool alpha = api.handleHasAlpha(s.handle) != 0;
    s.options = api.optionsAlloc();
    if (!s.options) return ReadResult::Failed;
    s.options->ignore_transformations = 0;
    s.options->convert_hdr_to_8bit = 1;
    s.options->strict_decoding = 1;  // a cut file is refused, not shown in part
    // 8-bit pictures come as planes of R, G and B: a grid's tiles are
    // converted to those on libheif's tile threads, and the planes are
    // interleaved here on every core instead of by libheif on one.
    const bool planar = api.handleLumaBits(s.handle) == 8;
    const heif_chroma chroma = planar  ? heif_chroma_444
                               : alpha ? heif_chroma_interleaved_RGBA
                                       : heif_chroma_interleaved_RGB;
    if (!Succeeded(api.decode(s.handle, &s.image, heif_colorspace_RGB, chroma, s.options))) return ReadResult::Failed;
    const heif_channel first = planar ? heif_channel_R : heif_channel_interleaved;
    const int width = api.imageWidth(s.image, first);
    const int height = api.imageHeight(s.image, first);
    const int channels = alpha ? 4 : 3;
    const heif_channel names[] = {heif_channel_B, heif_channel_G, heif_channel_R, heif_channel_Alpha};
    const std::uint8_t* planes[4] = {};
    int strides[4] = {};
    for (int c = 0; c < (planar ? channels : 1); ++c) {
        planes[c] = api.plane(s.image, planar ? names[c] : first, &strides[c]);
        if (!planes[c] || strides[c] < width * (planar ? 1 : channels)) return ReadResult::Failed;
        if (planar && (api.imageWidth(s.image, names[c]) != width || api.imageHeight(s.image, names[c]) != height))
            return ReadResult::Failed;
    }
    if (width < 1 || height < 1) return ReadResult::Failed;
    if (!picture.Make(width, height, alpha ? 32 : 24, alpha ? TRANSPARENT : NO_BACKGROUND)) return ReadResult::Failed;
    const auto rows = [&](int from, int step) {
        for (int y = from; y < height; y += step) {
            std::uint8_t* out = picture.image.Row(y);
            const std::size_t at = static_cast<std::size_t>(y);
            if (planar) {
                const std::uint8_t* in[4];
                for (int c = 0; c < channels; ++c) in[c] = planes[c] + at * strides[c];
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < channels; ++c) *out++ = in[c][x];
            } else {
                const std::uint8_t* in = planes[0] + at * strides[0];
                for (int x = 0; x < width; ++x, in += channels, out += channels) {
                    out[0] = in[2], out[1] = in[1], out[2] = in[0];
                    if (alpha) out[3] = in[3];
                }
            }
        }
    };
    const unsigned threads = std::int64_t{width} * height >= kThreadedPixels ? Cores() : 1;
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(rows, static_cast<int>(t), static_cast<int>(threads));
    rows(0, static_cast<int>(threads));
    for (std::thread& helper : helpers) helper.join();
    ToTargetColoursOfHeif(api, s.handle, picture);
    return ReadResult::Done;
}

#if defined(GLIMRA_LIBAVIF)
// --- AVIF through libavif ---

struct AvifApi {
    decltype(&::avifDecoderCreate) decoderCreate = nullptr;
    decltype(&::avifDecoderDestroy) decoderDestroy = nullptr;
    decltype(&::avifDecoderSetIOMemory) setIOMemory = nullptr;
    decltype(&::avifDecoderParse) parse = nullptr;
    decltype(&::avifDecoderNextImage) nextImage = nullptr;
    decltype(&::avifResultToString) resultText = nullptr;
    decltype(&::avifImageCreateEmpty) imageCreateEmpty = nullptr;
    decltype(&::avifImageDestroy) imageDestroy = nullptr;
    decltype(&::avifImageSetViewRect) setViewRect = nullptr;
    decltype(&::avifRGBImageSetDefaults) rgbDefaults = nullptr;
    decltype(&::avifImageYUVToRGB) yuvToRgb = nullptr;
    decltype(&::avifCropRectConvertCleanApertureBox) clapToCrop = nullptr;
    bool complete = false;
};

const AvifApi& Avif() {
    static const AvifApi api = [] {
        AvifApi a;
        void* library = OpenLibrary("libavif.so.15");
        a.complete = GLIMRA_BIND(library, avifDecoderCreate, a.decoderCreate) &&
                     GLIMRA_BIND(library, avifDecoderDestroy, a.decoderDestroy) &&
                     GLIMRA_BIND(library, avifDecoderSetIOMemory, a.setIOMemory) &&
                     GLIMRA_BIND(library, avifDecoderParse, a.parse) && GLIMRA_BIND(library, avifDecoderNextImage, a.nextImage) &&
                     GLIMRA_BIND(library, avifResultToString, a.resultText) &&
                     GLIMRA_BIND(library, avifImageCreateEmpty, a.imageCreateEmpty) &&
                     GLIMRA_BIND(library, avifImageDestroy, a.imageDestroy) &&
                     GLIMRA_BIND(library, avifImageSetViewRect, a.setViewRect) &&
                     GLIMRA_BIND(library, avifRGBImageSetDefaults, a.rgbDefaults) &&
                     GLIMRA_BIND(library, avifImageYUVToRGB, a.yuvToRgb) &&
                     GLIMRA_BIND(library, avifCropRectConvertCleanApertureBox, a.clapToCrop);
        return a;
    }();
    return api;
}

bool AvifSucceeded(const AvifApi& api, avifResult result) {
    if (result == AVIF_RESULT_OK) return true;
    const std::string text = std::string("AVIF: ") + api.resultText(result);
    if (result == AVIF_RESULT_NOT_IMPLEMENTED || result == AVIF_RESULT_NO_CODEC_AVAILABLE) {
        NoteReadFault(ReadFault::Unsupported, text);
    } else if (result == AVIF_RESULT_OUT_OF_MEMORY) {
        NoteReadFault(ReadFault::NoMemory);
    } else {
        NoteReadFault(ReadFault::Damaged, text);
    }
    return false;
}

// Where each decoded pixel goes in the picture: picture (X, Y) as an affine
// function of the cropped image's (x, y), for the file's rotation and mirror.
struct Placement {
    std::int64_t x0 = 0, xByX = 1, xByY = 0;
    std::int64_t y0 = 0, yByX = 0, yByY = 1;
    std::int64_t width = 0, height = 0;  // of the picture

    // irot: quarter turns anticlockwise; then imir: mode 0 exchanges top
    // and bottom, mode 1 left and right.
    static Placement For(std::int64_t width, std::int64_t height, int quarterTurns, int mirror) {
        Placement p;
        switch (quarterTurns & 3) {
            case 1: p = {0, 0, 1, width - 1, -1, 0, height, width}; break;
            case 2: p = {width - 1, -1, 0, height - 1, 0, -1, width, height}; break;
            case 3: p = {height - 1, 0, -1, 0, 1, 0, height, width}; break;
            default: p = {0, 1, 0, 0, 0, 1, width, height}; break;
        }
        if (mirror == 0) p.y0 = p.height - 1 - p.y0, p.yByX = -p.yByX, p.yByY = -p.yByY;
        if (mirror == 1) p.x0 = p.width - 1 - p.x0, p.xByX = -p.xByX, p.xByY = -p.xByY;
        return p;
    }
};

// Converts rows [first, last) of the coded image to 8-bit BGR(A) through
// libavif (libyuv where it has the case) in bands: each band is a view of
// the coded image with two rows more at either end, so that the chroma
// upsampling at its edges sees the same neighbours as in the whole picture,
// converted into a small buffer that stays in cache and copied from there
// into the picture rows, turned as placed.
bool ConvertBands(const AvifApi& api, const avifImage& coded, const avifCropRect& crop, const Placement& place,
                  bool alpha, Image& out, int band, int bands, int step) {
    constexpr std::int64_t kBandRows = 64, kMargin = 2;
    const int bytes = alpha ? 4 : 3;
    const std::int64_t codedHeight = coded.height;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(coded.width) * bytes * (kBandRows + 2 * kMargin + 2));
    avifImage* view = api.imageCreateEmpty();
    if (!view) return false;
    bool ok = true;
    // In picture memory (bottom-up), the byte offsets of one step along x
    // and along y of the cropped image.
    const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(out.stride);
    const std::ptrdiff_t alongX = place.xByX * bytes - place.yByX * stride;
    const std::ptrdiff_t alongY = place.xByY * bytes - place.yByY * stride;
    std::uint8_t* const origin = out.pixels + (out.height - 1 - place.y0) * stride + place.x0 * bytes;
    for (int b = band; ok && b < bands; b += step) {
        const std::int64_t from = crop.y + b * kBandRows;
        const std::int64_t to = std::min<std::int64_t>(from + kBandRows, crop.y + crop.height);
        // An even first row: views of 4:2:0 pictures start on a chroma row
        // (hence one row more than the margins in the buffer).
        const std::int64_t viewFrom = std::max<std::int64_t>(0, from - kMargin) & ~std::int64_t{1};
        const std::int64_t viewTo = std::min(codedHeight, to + kMargin);
        const avifCropRect rect{0, static_cast<std::uint32_t>(viewFrom), coded.width,
                                static_cast<std::uint32_t>(viewTo - viewFrom)};
        avifRGBImage rgb;
        if (api.setViewRect(view, &coded, &rect) != AVIF_RESULT_OK) {
            ok = false;
            break;
        }
        api.rgbDefaults(&rgb, view);
        rgb.depth = 8;
        rgb.format = alpha ? AVIF_RGB_FORMAT_BGRA : AVIF_RGB_FORMAT_BGR;
        rgb.pixels = buffer.data();
        rgb.rowBytes = coded.width * bytes;
        if (api.yuvToRgb(view, &rgb) != AVIF_RESULT_OK) {
            ok = false;
            break;
        }
        for (std::int64_t y = from; y < to; ++y) {
            const std::uint8_t* in = buffer.data() + (y - viewFrom) * rgb.rowBytes + crop.x * bytes;
            std::uint8_t* at = origin + (y - crop.y) * alongY;
            if (alongX == bytes) {
                std::memcpy(at, in, static_cast<std::size_t>(crop.width) * bytes);
            } else {
                for (std::uint32_t x = 0; x < crop.width; ++x, in += bytes, at += alongX) std::memcpy(at, in, bytes);
            }
        }
    }
    api.imageDestroy(view);
    return ok;
}

ReadResult DecodeAvif(ByteSpan bytes, Picture& picture) {
    const AvifApi& api = Avif();
    if (!api.complete) return ReadResult::Failed;
    struct Decoder {
        const AvifApi& api;
        avifDecoder* decoder;
        ~Decoder() {
            if (decoder) api.decoderDestroy(decoder);
        }
    } d{api, api.decoderCreate()};
    if (!d.decoder) return ReadResult::Failed;
    avifDecoder& decoder = *d.decoder;
    const unsigned cores = Cores();
    decoder.maxThreads = static_cast<int>(cores);
    // Our own size checks decide (the store's limits), and files that
    // other readers take (no pixi box, a clean aperture libavif finds odd)
    // are read rather than refused.
    decoder.imageDimensionLimit = 0;
    decoder.strictFlags = AVIF_STRICT_DISABLED;
    decoder.ignoreXMP = AVIF_TRUE;
    if (!AvifSucceeded(api, api.setIOMemory(d.decoder, bytes.data(), bytes.size())) ||
        !AvifSucceeded(api, api.parse(d.decoder)))
        return ReadResult::Failed;
    // The size the container declares, refused before anything is decoded.
    const std::int64_t claimedWidth = decoder.image->width, claimedHeight = decoder.image->height;
    if (!ClaimedSizeAllowed(claimedWidth, claimedHeight) || !FileCanHold(claimedWidth, claimedHeight, bytes.size()))
        return ReadResult::Failed;
    if (!AvifSucceeded(api, api.nextImage(d.decoder))) return ReadResult::Failed;
    const avifImage& coded = *decoder.image;
    const bool alpha = coded.alphaPlane != nullptr;
    if (coded.width < 1 || coded.height < 1 || !coded.yuvPlanes[AVIF_CHAN_Y] ||
        !ClaimedSizeAllowed(coded.width, coded.height))
        return ReadResult::Failed;

    avifCropRect crop{0, 0, coded.width, coded.height};
    if (coded.transformFlags & AVIF_TRANSFORM_CLAP) {
        avifCropRect clap;
        avifDiagnostics why;  // libavif writes its reason here, unasked
        // A clean aperture that does not fit the picture is ignored.
        if (api.clapToCrop(&clap, &coded.clap, coded.width, coded.height, coded.yuvFormat, &why) &&
            clap.width > 0 && clap.height > 0)
            crop = clap;
    }
    const Placement place =
        Placement::For(crop.width, crop.height, coded.transformFlags & AVIF_TRANSFORM_IROT ? coded.irot.angle : 0,
                       coded.transformFlags & AVIF_TRANSFORM_IMIR ? coded.imir.mode : -1);
    if (!picture.Make(place.width, place.height, alpha ? 32 : 24, alpha ? TRANSPARENT : NO_BACKGROUND))
        return ReadResult::Failed;

    const int bands = static_cast<int>((crop.height + 63) / 64);
    const int threads =
        std::int64_t{crop.width} * crop.height >= kThreadedPixels ? static_cast<int>(std::min<unsigned>(cores, bands)) : 1;
    std::vector<char> done(threads, 0);
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back([&, t] { done[t] = ConvertBands(api, coded, crop, place, alpha, picture.image, t, bands, threads); });
    done[0] = ConvertBands(api, coded, crop, place, alpha, picture.image, 0, bands, threads);
    for (std::thread& helper : helpers) helper.join();
    if (std::find(done.begin(), done.end(), 0) != done.end()) {
        NoteReadFault(ReadFault::Damaged, "AVIF: colour conversion failed");
        return ReadResult::Failed;
    }
    // The colr box's ICC profile when there is one, else its nclx
    // primaries and transfer (the matrix has already served the conversion).
    PictureColours colours;
    if (coded.icc.size > 0) {
        colours.icc = ByteSpan{coded.icc.data, coded.icc.size};
        colours.grey = coded.yuvFormat == AVIF_PIXEL_FORMAT_YUV400;
    } else {
        colours.cicpPrimaries = coded.colorPrimaries;
        colours.cicpTransfer = coded.transferCharacteristics;
    }
    ToTargetColours(picture, colours);
    return ReadResult::Done;
}

#endif  // GLIMRA_LIBAVIF

ReadResult ReadFamily(Family family, ByteSpan bytes, Picture& picture) {
    if (FamilyOf(bytes) != family) return ReadResult::NotMine;
#if defined(GLIMRA_LIBAVIF)
    const ReadResult result = family == Family::Avif ? DecodeAvif(bytes, picture) : Decode(bytes, picture);
#else
    const ReadResult result = Decode(bytes, picture);
#endif
    if (result != ReadResult::Done) picture = Picture();
    return result;
}

}  // namespace

// A leading ftyp box longer than the head may name its brand further on.
bool HeifFamilyMayTake(ByteSpan head, std::uint64_t fileSize) {
    if (FamilyOf(head) != Family::None) return true;
    if (head.size() < 16 || head.size() >= fileSize || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
    const std::size_t boxSize = std::size_t{head[0]} << 24 | std::size_t{head[1]} << 16 | head[2] << 8 | head[3];
    return boxSize > head.size();
}

ReadResult ReadAvifPicture(ByteSpan bytes, Picture& picture) { return ReadFamily(Family::Avif, bytes, picture); }

ReadResult ReadHeifPicture(ByteSpan bytes, Picture& picture) { return ReadFamily(Family::Heic, bytes, picture); }

}  // namespace glimra
