// AVIF and HEIC/HEIF through libheif (AV1 and HEVC decoders as Debian builds
// it), opened on first use. The primary image is shown with the file's own
// crop, rotation and mirror applied; Exif orientation is left alone, as for
// JPEG. Colour is the 8-bit RGB that libheif makes of the coded YCbCr; an
// embedded ICC profile is not applied (libheif does not do it).
#include <libheif/heif.h>

#include <cstring>
#include <string>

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
    decltype(&::heif_decoding_options_alloc) optionsAlloc = nullptr;
    decltype(&::heif_decoding_options_free) optionsFree = nullptr;
    decltype(&::heif_decode_image) decode = nullptr;
    decltype(&::heif_image_release) releaseImage = nullptr;
    decltype(&::heif_image_get_width) imageWidth = nullptr;
    decltype(&::heif_image_get_height) imageHeight = nullptr;
    decltype(&::heif_image_get_plane_readonly) plane = nullptr;
    bool complete = false;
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
                     GLIMRA_BIND(library, heif_decoding_options_alloc, a.optionsAlloc) &&
                     GLIMRA_BIND(library, heif_decoding_options_free, a.optionsFree) &&
                     GLIMRA_BIND(library, heif_decode_image, a.decode) &&
                     GLIMRA_BIND(library, heif_image_release, a.releaseImage) &&
                     GLIMRA_BIND(library, heif_image_get_width, a.imageWidth) &&
                     GLIMRA_BIND(library, heif_image_get_height, a.imageHeight) &&
                     GLIMRA_BIND(library, heif_image_get_plane_readonly, a.plane);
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

ReadResult Decode(ByteSpan bytes, Picture& picture) {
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
    if (!Succeeded(api.decode(s.handle, &s.image, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, s.options)))
        return ReadResult::Failed;
    const int width = api.imageWidth(s.image, heif_channel_interleaved);
    const int height = api.imageHeight(s.image, heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* plane = api.plane(s.image, heif_channel_interleaved, &stride);
    const int channels = alpha ? 4 : 3;
    if (!plane || width < 1 || height < 1 || stride < width * channels) return ReadResult::Failed;
    if (!picture.Make(width, height, alpha ? 32 : 24, alpha ? TRANSPARENT : NO_BACKGROUND)) return ReadResult::Failed;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = plane + static_cast<std::size_t>(y) * stride;
        std::uint8_t* out = picture.image.Row(y);
        if (alpha) {
            for (int x = 0; x < width; ++x, in += 4, out += 4) out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3];
        } else {
            for (int x = 0; x < width; ++x, in += 3, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
        }
    }
    return ReadResult::Done;
}

ReadResult ReadFamily(Family family, ByteSpan bytes, Picture& picture) {
    if (FamilyOf(bytes) != family) return ReadResult::NotMine;
    const ReadResult result = Decode(bytes, picture);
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
