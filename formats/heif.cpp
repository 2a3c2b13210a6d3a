// HEIC/HEIF and AVIF through libheif, opened on first use. The primary image
// is shown with the file's own crop, rotation and mirror applied; Exif
// orientation is not applied on top of them, as the file's own boxes take its
// place. Colour is 8-bit RGB, converted from the colr box's ICC profile or
// CICP primaries and transfer.
//
// HEVC is decoded by the libde265 that libheif is built with. AV1 is decoded
// by a decoder of our own that libheif is given: dav1d on every core with a
// single frame in flight (libheif 1.15's own runs dav1d with frame threading,
// pointless for one picture, and copies every plane twice more), the samples
// made 8-bit RGB by our conversion in bands on every core. Every build of the
// program, whatever system it runs on, gives the same pixels for an AVIF.
#include <dav1d/dav1d.h>
#include <libheif/heif.h>
#include <libheif/heif_plugin.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/colour_profile.h"
#include "core/library_on_demand.h"
#include "core/pixel_memory.h"
#include "core/read_why.h"
#include "core/turns.h"
#include "formats/heif_boxes.h"
#include "formats/standard_readers.h"
#include "formats/ycbcr.h"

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
    decltype(&::heif_image_get_bits_per_pixel_range) planeBits = nullptr;
    bool complete = false;
    // The colour description; without it pictures are taken as sRGB.
    decltype(&::heif_image_handle_get_raw_color_profile_size) profileSize = nullptr;
    decltype(&::heif_image_handle_get_raw_color_profile) profile = nullptr;
    decltype(&::heif_image_handle_get_nclx_color_profile) nclx = nullptr;
    decltype(&::heif_nclx_color_profile_free) freeNclx = nullptr;
    bool colours = false;
    // What our AV1 decoder needs of libheif: the images it hands over.
    decltype(&::heif_register_decoder_plugin) registerDecoder = nullptr;
    decltype(&::heif_image_create) imageCreate = nullptr;
    decltype(&::heif_image_add_plane) addPlane = nullptr;
    decltype(&::heif_image_get_plane) writablePlane = nullptr;
    bool ownAv1 = false;  // our AV1 decoder is registered
};

struct Dav1dApi {
    decltype(&::dav1d_default_settings) defaultSettings = nullptr;
    decltype(&::dav1d_open) open = nullptr;
    decltype(&::dav1d_send_data) sendData = nullptr;
    decltype(&::dav1d_get_picture) getPicture = nullptr;
    decltype(&::dav1d_picture_unref) pictureUnref = nullptr;
    decltype(&::dav1d_close) close = nullptr;
    decltype(&::dav1d_data_wrap) dataWrap = nullptr;
    decltype(&::dav1d_data_unref) dataUnref = nullptr;
    bool complete = false;
};

const Dav1dApi& Dav1d() {
    static const Dav1dApi api = [] {
        Dav1dApi a;
        void* library = OpenLibrary("libdav1d.so.6");
        a.complete = GLIMRA_BIND(library, dav1d_default_settings, a.defaultSettings) &&
                     GLIMRA_BIND(library, dav1d_open, a.open) && GLIMRA_BIND(library, dav1d_send_data, a.sendData) &&
                     GLIMRA_BIND(library, dav1d_get_picture, a.getPicture) &&
                     GLIMRA_BIND(library, dav1d_picture_unref, a.pictureUnref) &&
                     GLIMRA_BIND(library, dav1d_close, a.close) && GLIMRA_BIND(library, dav1d_data_wrap, a.dataWrap) &&
                     GLIMRA_BIND(library, dav1d_data_unref, a.dataUnref);
        return a;
    }();
    return api;
}

const heif_decoder_plugin& OwnAv1Decoder();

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
                     GLIMRA_BIND(library, heif_image_get_plane_readonly, a.plane) &&
                     GLIMRA_BIND(library, heif_image_get_bits_per_pixel_range, a.planeBits);
        a.colours = GLIMRA_BIND(library, heif_image_handle_get_raw_color_profile_size, a.profileSize) &&
                    GLIMRA_BIND(library, heif_image_handle_get_raw_color_profile, a.profile) &&
                    GLIMRA_BIND(library, heif_image_handle_get_nclx_color_profile, a.nclx) &&
                    GLIMRA_BIND(library, heif_nclx_color_profile_free, a.freeNclx);
        if (a.complete) a.complete = a.init(nullptr).code == heif_error_Ok;
        a.ownAv1 = a.complete && Dav1d().complete &&
                   GLIMRA_BIND(library, heif_register_decoder_plugin, a.registerDecoder) &&
                   GLIMRA_BIND(library, heif_image_create, a.imageCreate) &&
                   GLIMRA_BIND(library, heif_image_add_plane, a.addPlane) &&
                   GLIMRA_BIND(library, heif_image_get_plane, a.writablePlane);
        if (a.ownAv1) a.ownAv1 = a.registerDecoder(&OwnAv1Decoder()).code == heif_error_Ok;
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

// The colr box's nclx description, when the file has one. libheif hands
// out its copy even when it also reports an error (values it does not
// know), so that copy is freed whatever it says.
bool FileNclx(const HeifApi& api, const heif_image_handle* handle, heif_color_profile_nclx& out) {
    heif_color_profile_nclx* nclx = nullptr;
    if (!api.colours) return false;
    const bool ok = api.nclx(handle, &nclx).code == heif_error_Ok && nclx;
    if (ok) out = *nclx;
    if (nclx) api.freeNclx(nclx);
    return ok;
}

// The ICC profile of the colr box when there is one, else its nclx
// primaries and transfer (the matrix has already served the conversion).
void ToTargetColoursOfHeif(const HeifApi& api, const heif_image_handle* handle, bool grey, Picture& picture) {
    const std::size_t size = api.colours ? api.profileSize(handle) : 0;
    if (size > 0) {
        std::vector<std::uint8_t> icc(size);
        if (api.profile(handle, icc.data()).code == heif_error_Ok) {
            PictureColours colours;
            colours.icc = {icc.data(), icc.size()};
            colours.grey = grey;
            ToTargetColours(picture, colours);
            return;
        }
    }
    heif_color_profile_nclx nclx;
    if (FileNclx(api, handle, nclx)) {
        PictureColours colours;
        colours.cicpPrimaries = nclx.color_primaries;
        colours.cicpTransfer = nclx.transfer_characteristics;
        ToTargetColours(picture, colours);
        return;
    }
    ToTargetColours(picture, {});
}

// Pictures this large are converted on every core.
constexpr std::int64_t kThreadedPixels = std::int64_t{1} << 20;

unsigned Cores() { return std::clamp(std::thread::hardware_concurrency(), 1u, 64u); }

// Runs rows(first, end) over [0, rows) in bands on every core for large
// pictures, on the calling thread alone for small ones.
template <class Rows>
void InBands(std::int64_t pixels, int rows, const Rows& convert) {
    constexpr int kBandRows = 64;
    const int bands = (rows + kBandRows - 1) / kBandRows;
    const int threads = pixels >= kThreadedPixels ? static_cast<int>(std::min<unsigned>(Cores(), bands)) : 1;
    const auto work = [&](int from) {
        for (int band = from; band < bands; band += threads)
            convert(band * kBandRows, std::min(rows, (band + 1) * kBandRows));
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t) helpers.emplace_back(work, t);
    work(0);
    for (std::thread& helper : helpers) helper.join();
}

// --- Our AV1 decoder, given to libheif -------------------------------------------

// What the reader tells the decoder on its own thread: the file's colour
// description, which takes precedence over the AV1 stream's own (as in every
// AVIF reader), and, back, whether the picture is grey. Only while one is set
// does the decoder offer itself, so libheif's own serves everything else.
//
// With a picture to fill (a single coded image, not a grid), the decoder
// converts straight into it, colour first and then alpha, and hands libheif
// a 1 x 1 stand-in: the file's crop, turns and mirror are then the reader's
// to apply. Otherwise libheif is given whole planes.
struct Av1Job {
    bool fileCicp = false;
    int matrix = 2, primaries = 2;
    bool fullRange = true;
    Picture* picture = nullptr;
    bool alpha = false;  // the picture is to have alpha (32-bit)
    bool grey = false;
    bool decodedOne = false;  // the first image decoded is the colour one, alpha comes after
    std::size_t fileBytes = 0;
};
thread_local Av1Job* tAv1Job = nullptr;

constexpr int kOwnAv1Priority = 1000;  // above libheif's dav1d (150) and libaom (100)

heif_error Av1Error(heif_error_code code, const char* message) {
    return {code, heif_suberror_Unspecified, message};
}

struct Av1Stream {
    std::vector<std::uint8_t> bytes;
};

int Av1Supports(heif_compression_format format) {
    return format == heif_compression_AV1 && tAv1Job ? kOwnAv1Priority : 0;
}

heif_error Av1New(void** decoder) {
    *decoder = new (std::nothrow) Av1Stream;
    return *decoder ? Av1Error(heif_error_Ok, "") : Av1Error(heif_error_Memory_allocation_error, "AV1: no memory");
}

void Av1Free(void* decoder) { delete static_cast<Av1Stream*>(decoder); }

void Av1Strict(void*, int) {}

heif_error Av1Push(void* decoder, const void* data, std::size_t size) {
    auto& stream = *static_cast<Av1Stream*>(decoder);
    try {
        stream.bytes.insert(stream.bytes.end(), static_cast<const std::uint8_t*>(data),
                            static_cast<const std::uint8_t*>(data) + size);
    } catch (const std::bad_alloc&) {
        return Av1Error(heif_error_Memory_allocation_error, "AV1: no memory");
    }
    return Av1Error(heif_error_Ok, "");
}

// Converts a decoded image into the job's picture: the colour one makes the
// picture, an alpha one of its size fills its alpha (one of another size is
// ignored: the picture stays opaque).
template <class Convert>
heif_error Av1IntoPicture(Av1Job& job, bool colour, int width, int height, const Convert& convert) {
    Picture& picture = *job.picture;
    if (colour && !picture.Make(width, height, job.alpha ? 32 : 24, job.alpha ? TRANSPARENT : NO_BACKGROUND))
        return Av1Error(heif_error_Memory_allocation_error, "AV1: no memory for the picture");
    Image& image = picture.image;
    if (picture.Empty()) return Av1Error(heif_error_Decoder_plugin_error, "AV1: alpha without colour");
    const bool fits = image.width == width && image.height == height;
    if (!colour && (image.depth != 32 || !fits)) {
        if (image.depth == 32)
            for (std::int64_t y = 0; y < image.height; ++y)
                for (std::int64_t x = 0; x < image.width; ++x) image.Row(y)[4 * x + 3] = 255;
        return Av1Error(heif_error_Ok, "");
    }
    // Rows top first in bottom-up memory: a negative stride.
    std::uint8_t* const top = image.Row(0);
    const std::ptrdiff_t down = image.Pitch();
    RgbPlanes rgb;
    rgb.step = static_cast<int>(image.depth / 8);
    if (colour) {
        rgb.planes[0] = top + 2, rgb.planes[1] = top + 1, rgb.planes[2] = top;  // BGR(A)
    } else {
        rgb.planes[0] = top + 3;  // alpha, coded grey: its R is its level
    }
    for (std::ptrdiff_t& stride : rgb.strides) stride = down;
    convert(rgb);
    return Av1Error(heif_error_Ok, "");
}

// dav1d's pictures in our pixel memory: a 4096² picture's planes are tens
// of megabytes that dav1d's own allocator maps in 4 KiB pages, and their
// first touch (a page fault each) costs as much as a good part of the
// decode; ours are advised for huge pages. Laid out as dav1d's own: sides
// padded to 128 pixels, strides a multiple of 64 bytes and not of 1024
// (rows of such strides fight for the same cache sets).
int Av1AllocatePicture(Dav1dPicture* picture, void*) {
    const Dav1dPictureParameters& p = picture->p;
    const bool grey = p.layout == DAV1D_PIXEL_LAYOUT_I400;
    const int shiftX = p.layout == DAV1D_PIXEL_LAYOUT_I420 || p.layout == DAV1D_PIXEL_LAYOUT_I422;
    const int shiftY = p.layout == DAV1D_PIXEL_LAYOUT_I420;
    const std::ptrdiff_t sample = p.bpc > 8 ? 2 : 1;
    const std::ptrdiff_t width = (std::ptrdiff_t{p.w} + 127) & ~std::ptrdiff_t{127};
    const std::ptrdiff_t height = (std::ptrdiff_t{p.h} + 127) & ~std::ptrdiff_t{127};
    std::ptrdiff_t lumaStride = width * sample;
    std::ptrdiff_t chromaStride = grey ? 0 : lumaStride >> shiftX;
    if (lumaStride % 1024 == 0) lumaStride += DAV1D_PICTURE_ALIGNMENT;
    if (chromaStride % 1024 == 0 && chromaStride) chromaStride += DAV1D_PICTURE_ALIGNMENT;
    const std::size_t luma = static_cast<std::size_t>(lumaStride * height);
    const std::size_t chroma = static_cast<std::size_t>(chromaStride * (height >> shiftY));
    auto* memory = new (std::nothrow) PixelMemory;
    if (!memory || !memory->Allocate(luma + 2 * chroma + 2 * DAV1D_PICTURE_ALIGNMENT)) {
        delete memory;
        return DAV1D_ERR(ENOMEM);
    }
    const auto at = reinterpret_cast<std::uintptr_t>(memory->data());
    auto* first = memory->data() + ((DAV1D_PICTURE_ALIGNMENT - at % DAV1D_PICTURE_ALIGNMENT) % DAV1D_PICTURE_ALIGNMENT);
    picture->data[0] = first;
    picture->data[1] = grey ? nullptr : first + luma;
    picture->data[2] = grey ? nullptr : first + luma + chroma;
    picture->stride[0] = lumaStride;
    picture->stride[1] = chromaStride;
    picture->allocator_data = memory;
    return 0;
}

void Av1ReleasePicture(Dav1dPicture* picture, void*) { delete static_cast<PixelMemory*>(picture->allocator_data); }

// The bytes stay ours: libheif keeps them until it frees the decoder.
void KeepBytes(const std::uint8_t*, void*) {}

heif_error Av1Decode(void* decoder, heif_image** out) {
    *out = nullptr;
    const Dav1dApi& dav1d = Dav1d();
    const HeifApi& heif = Heif();
    auto& stream = *static_cast<Av1Stream*>(decoder);
    Dav1dSettings settings;
    dav1d.defaultSettings(&settings);
    settings.n_threads = static_cast<int>(Cores());
    settings.max_frame_delay = 1;
    settings.all_layers = 0;  // the highest spatial layer alone
    settings.allocator = {nullptr, Av1AllocatePicture, Av1ReleasePicture};
    // The stream's own size claim (which the container's does not bind) is
    // bounded before dav1d sets memory aside for it: by the store's limit
    // and by what the file's bytes can stand for (the rule of FileCanHold).
    std::int64_t mostPixels = MAX_IMAGE_PIXELS;
    if (tAv1Job) {
        const std::uint64_t bytes = std::min<std::uint64_t>(tAv1Job->fileBytes, MAX_IMAGE_PIXELS);
        mostPixels = std::min<std::int64_t>(
            mostPixels, std::max<std::int64_t>(FREE_PICTURE_PIXELS, static_cast<std::int64_t>(bytes + 1) * PIXELS_PER_FILE_BYTE));
    }
    settings.frame_size_limit = static_cast<unsigned>(std::min<std::int64_t>(mostPixels, UINT_MAX));
    Dav1dContext* context = nullptr;
    if (dav1d.open(&context, &settings) != 0) return Av1Error(heif_error_Decoder_plugin_error, "AV1: dav1d failed");
    Dav1dData data{};
    Dav1dPicture frame{};
    bool decoded = false;
    if (dav1d.dataWrap(&data, stream.bytes.data(), stream.bytes.size(), KeepBytes, nullptr) == 0) {
        // Everything is sent, then the picture drained: one more try once
        // nothing is left to send, as dav1d may still be finishing it.
        for (bool drained = false;;) {
            if (data.sz > 0) {
                const int sent = dav1d.sendData(context, &data);
                if (sent < 0 && sent != DAV1D_ERR(EAGAIN)) break;
            }
            const int got = dav1d.getPicture(context, &frame);
            if (got == 0) {
                decoded = true;
                break;
            }
            if (got != DAV1D_ERR(EAGAIN) || (data.sz == 0 && drained)) break;
            drained = data.sz == 0;
        }
        if (data.sz > 0) dav1d.dataUnref(&data);
    }
    heif_error result = Av1Error(heif_error_Decoder_plugin_error, "AV1: the stream holds no picture");
    const Dav1dPictureParameters& p = frame.p;
    if (decoded && p.w > 0 && p.h > 0 && (p.bpc == 8 || p.bpc == 10 || p.bpc == 12) && frame.seq_hdr &&
        PictureSizeAllowed(p.w, p.h)) {
        YcbcrPlanes in;
        in.width = p.w, in.height = p.h, in.depth = p.bpc;
        in.grey = p.layout == DAV1D_PIXEL_LAYOUT_I400;
        in.chromaShiftX = p.layout == DAV1D_PIXEL_LAYOUT_I420 || p.layout == DAV1D_PIXEL_LAYOUT_I422;
        in.chromaShiftY = p.layout == DAV1D_PIXEL_LAYOUT_I420;
        for (int plane = 0; plane < (in.grey ? 1 : 3); ++plane) {
            in.planes[plane] = frame.data[plane];
            in.strides[plane] = frame.stride[plane == 0 ? 0 : 1];
        }
        Av1Job* const job = tAv1Job;
        // The first image is the colour one (its alpha, if any, comes after;
        // so do a grid's other tiles): the file's colour box describes it
        // rather than the stream's own description, as every AVIF reader
        // takes it. Alpha has its stream's.
        const bool colour = !(job && job->decodedOne);
        const bool described = job && job->fileCicp && (colour || (!job->picture && !in.grey));
        const YcbcrToRgb conversion(p.bpc, described ? job->fullRange : frame.seq_hdr->color_range != 0,
                                    described ? job->matrix : static_cast<int>(frame.seq_hdr->mtrx),
                                    described ? job->primaries : static_cast<int>(frame.seq_hdr->pri));
        if (job && !job->decodedOne) job->grey = in.grey, job->decodedOne = true;
        const bool intoPicture = job && job->picture;
        const auto convert = [&](const RgbPlanes& rgb) {
            InBands(std::int64_t{p.w} * p.h, p.h, [&](int first, int end) { conversion.Rows(in, rgb, first, end); });
        };
        if (intoPicture) result = Av1IntoPicture(*job, colour, p.w, p.h, convert);
        // libheif wants the planes at the depth the file declares; deeper
        // ones carry our levels shifted up, which the reader shifts back.
        const int width = intoPicture ? 1 : p.w, height = intoPicture ? 1 : p.h;
        heif_image* image = nullptr;
        if (result.code == heif_error_Ok || !intoPicture)
            result = heif.imageCreate(width, height, heif_colorspace_RGB, heif_chroma_444, &image);
        RgbPlanes rgb;
        rgb.wordShift = p.bpc - 8;
        const heif_channel channels[] = {heif_channel_R, heif_channel_G, heif_channel_B};
        for (int c = 0; c < 3 && result.code == heif_error_Ok; ++c) {
            result = heif.addPlane(image, channels[c], width, height, p.bpc);
            int stride = 0;
            if (result.code == heif_error_Ok) rgb.planes[c] = heif.writablePlane(image, channels[c], &stride);
            rgb.strides[c] = stride;
            if (result.code == heif_error_Ok && (!rgb.planes[c] || stride < width * (p.bpc > 8 ? 2 : 1)))
                result = Av1Error(heif_error_Memory_allocation_error, "AV1: no memory");
        }
        if (result.code == heif_error_Ok) {
            if (!intoPicture) convert(rgb);
            *out = image;
        } else if (image) {
            heif.releaseImage(image);
        }
    }
    if (decoded) dav1d.pictureUnref(&frame);
    dav1d.close(&context);
    return result;
}

const char* Av1Name() { return "Glimra View's dav1d"; }

const heif_decoder_plugin& OwnAv1Decoder() {
    static const heif_decoder_plugin plugin = [] {
        heif_decoder_plugin p{};
        p.plugin_api_version = 3;
        p.get_plugin_name = Av1Name;
        p.does_support_format = Av1Supports;
        p.new_decoder = Av1New;
        p.free_decoder = Av1Free;
        p.push_data = Av1Push;
        p.decode_image = Av1Decode;
        p.set_strict_decoding = Av1Strict;
        p.id_name = "glimra-dav1d";
        return p;
    }();
    return plugin;
}

// --- The reader -----------------------------------------------------------------

// Applies the file's crop, quarter turns and mirror, in the order the file
// lists them, to the coded picture. A crop that keeps nothing is ignored.
// False when memory for a cropped copy cannot be had.
bool PlaceAsTheFileSays(const HeifPrimary& primary, Picture& picture) {
    for (const HeifTransform& t : primary.transforms) {
        Image& image = picture.image;
        switch (t.kind) {
            case HeifTransform::Kind::Crop: {
                CropRect keep;
                if (!ClapRect(t, image.width, image.height, keep) ||
                    (keep.width == image.width && keep.height == image.height))
                    break;
                Picture cropped;
                if (!cropped.Make(keep.width, keep.height, image.depth, TRANSPARENT)) return false;
                const std::size_t pixel = static_cast<std::size_t>(image.depth / 8);
                for (std::int64_t y = 0; y < keep.height; ++y)
                    std::memcpy(cropped.image.Row(y), image.Row(keep.top + y) + keep.left * pixel,
                                static_cast<std::size_t>(keep.width) * pixel);
                picture = std::move(cropped);
                break;
            }
            case HeifTransform::Kind::Turn: {
                // Quarter turns anticlockwise as orientations: 8, 3 and 6.
                // (without memory for a turned copy, the picture stays as coded)
                static constexpr int kOrientation[] = {1, 8, 3, 6};
                OrientPicture(picture, kOrientation[t.turns & 3]);
                break;
            }
            case HeifTransform::Kind::Mirror: OrientPicture(picture, t.leftRight ? 2 : 4); break;
        }
    }
    return true;
}

ReadResult Decode(Family family, ByteSpan bytes, Picture& picture) {
    const HeifApi& api = Heif();
    if (!api.complete) return ReadResult::Failed;
    Session s{api};
    s.context = api.contextAlloc();
    if (!s.context) return ReadResult::Failed;
    // The store refuses what is too large, so libheif's own side limit is
    // raised to match rather than refusing first.
    api.setSizeLimit(s.context, static_cast<int>(MAX_IMAGE_SIDE));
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

    // AV1 goes to our decoder, with the colr box's matrix when there is one;
    // a single coded image straight into the picture.
    Av1Job job;
    job.fileBytes = bytes.size();
    const bool ownAv1 = family == Family::Avif && api.ownAv1;
    HeifPrimary primary;
    if (ownAv1) {
        primary = ReadHeifPrimary(bytes);
        if (primary.found && primary.type == FourCc("av01")) {
            job.picture = &picture, job.alpha = alpha;
            s.options->ignore_transformations = 1;  // ours to apply
        }
        heif_color_profile_nclx nclx;
        if (FileNclx(api, s.handle, nclx)) {
            job.fileCicp = true, job.matrix = nclx.matrix_coefficients, job.primaries = nclx.color_primaries;
            job.fullRange = nclx.full_range_flag != 0;
        }
    }
    struct JobOnThisThread {
        JobOnThisThread(Av1Job* job) { tAv1Job = job; }
        ~JobOnThisThread() { tAv1Job = nullptr; }
    };
    // 8-bit pictures come as planes of R, G and B, interleaved here on every
    // core: AV1 ones from our decoder; a grid's HEVC tiles converted to
    // those on libheif's tile threads (phones write 512 x 512 ones).
    bool planar = ownAv1 || api.handleLumaBits(s.handle) == 8;
    const auto decode = [&](bool own) {
        const JobOnThisThread onThisThread(own ? &job : nullptr);
        // Our decoder hears from the reader on this thread, so AV1 grid tiles
        // are decoded here, each on every core by dav1d.
        api.setDecodingThreads(s.context, own ? 0 : static_cast<int>(Cores()));
        const heif_chroma chroma = planar  ? heif_chroma_444
                                   : alpha ? heif_chroma_interleaved_RGBA
                                           : heif_chroma_interleaved_RGB;
        return api.decode(s.handle, &s.image, heif_colorspace_RGB, chroma, s.options);
    };
    heif_error decoded = decode(ownAv1);
    // A grid of deeper than 8-bit tiles wants its tiles at their own depth:
    // libheif's decoder and conversion then serve.
    if (ownAv1 && decoded.subcode == heif_suberror_Wrong_tile_image_pixel_depth) {
        planar = api.handleLumaBits(s.handle) == 8;
        decoded = decode(false);
    }
    if (!Succeeded(decoded)) return ReadResult::Failed;
    if (job.picture) {
        if (picture.Empty()) return ReadResult::Failed;
        if (!PlaceAsTheFileSays(primary, picture)) {
            NoteReadFault(ReadFault::NoMemory);
            return ReadResult::Failed;
        }
        ToTargetColoursOfHeif(api, s.handle, job.grey, picture);
        return ReadResult::Done;
    }
    const heif_channel first = planar ? heif_channel_R : heif_channel_interleaved;
    const int width = api.imageWidth(s.image, first);
    const int height = api.imageHeight(s.image, first);
    const int channels = alpha ? 4 : 3;
    const heif_channel names[] = {heif_channel_B, heif_channel_G, heif_channel_R, heif_channel_Alpha};
    const std::uint8_t* planes[4] = {};
    int strides[4] = {};
    // Planes from our AV1 decoder at a depth above 8 bits hold its 8-bit
    // levels shifted up by the difference.
    int shifts[4] = {};
    bool words = false;
    for (int c = 0; c < (planar ? channels : 1); ++c) {
        planes[c] = api.plane(s.image, planar ? names[c] : first, &strides[c]);
        const int bits = planar ? api.planeBits(s.image, names[c]) : 8;
        if (bits < 8 || bits > 16) return ReadResult::Failed;
        shifts[c] = bits - 8;
        words = words || bits > 8;
        if (!planes[c] || strides[c] < width * (planar ? (bits > 8 ? 2 : 1) : channels)) return ReadResult::Failed;
        if (planar && (api.imageWidth(s.image, names[c]) != width || api.imageHeight(s.image, names[c]) != height))
            return ReadResult::Failed;
    }
    if (width < 1 || height < 1) return ReadResult::Failed;
    if (!picture.Make(width, height, alpha ? 32 : 24, alpha ? TRANSPARENT : NO_BACKGROUND)) return ReadResult::Failed;
    InBands(std::int64_t{width} * height, height, [&](int from, int to) {
        for (int y = from; y < to; ++y) {
            std::uint8_t* out = picture.image.Row(y);
            const std::size_t at = static_cast<std::size_t>(y);
            if (planar && words) {
                // (alpha may be coded at another depth than colour)
                const std::uint8_t* in[4];
                for (int c = 0; c < channels; ++c) in[c] = planes[c] + at * strides[c];
                for (int x = 0; x < width; ++x)
                    for (int c = 0; c < channels; ++c) {
                        std::uint16_t word;
                        if (shifts[c]) std::memcpy(&word, in[c] + 2 * x, 2);
                        *out++ = shifts[c] ? static_cast<std::uint8_t>(word >> shifts[c]) : in[c][x];
                    }
            } else if (planar) {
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
    });
    ToTargetColoursOfHeif(api, s.handle, job.grey, picture);
    return ReadResult::Done;
}

ReadResult ReadFamily(Family family, ByteSpan bytes, Picture& picture) {
    if (FamilyOf(bytes) != family) return ReadResult::NotMine;
    const ReadResult result = Decode(family, bytes, picture);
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
