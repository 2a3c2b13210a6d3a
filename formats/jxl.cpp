// JPEG XL through libjxl, opened on first use. Of an animation the first
// frame, composed onto the canvas. The codestream's own orientation field is
// applied like HEIF's rotation (libjxl's default); Exif is left alone. Colour:
// libjxl's 8-bit output, which it makes sRGB itself for pictures coded in its
// internal colour space; pictures kept in their own colour space are
// converted from the profile libjxl reports for its output.
#include <jxl/decode.h>
#include <jxl/thread_parallel_runner.h>

#include <cstring>
#include <vector>

#include "core/colour_profile.h"
#include "core/library_on_demand.h"
#include "core/read_why.h"
#include "formats/standard_readers.h"

namespace glimra {

namespace {

// Decodes the first frame of a JPEG XL file with functions bound at run time. Jxl() loads the two
// libraries once and fills this table, which may be called through only when complete is true.
// Decode feeds the whole file to a decoder owned by a Session and answers its events in turn: the
// basic info sizes the picture, the colour event settles the output's profile, PutPixels receives
// the pixels, and the finished frame is converted to the target colours. ReadJxlPicture checks the
// signature first and clears the picture when decoding fails.
struct JxlApi {
    decltype(&::JxlDecoderCreate) create = nullptr;
    decltype(&::JxlDecoderDestroy) destroy = nullptr;
    decltype(&::JxlDecoderSubscribeEvents) subscribe = nullptr;
    decltype(&::JxlDecoderSetParallelRunner) setRunner = nullptr;
    decltype(&::JxlDecoderSetUnpremultiplyAlpha) setUnpremultiply = nullptr;
    decltype(&::JxlDecoderSetInput) setInput = nullptr;
    decltype(&::JxlDecoderCloseInput) closeInput = nullptr;
    decltype(&::JxlDecoderProcessInput) process = nullptr;
    decltype(&::JxlDecoderGetBasicInfo) basicInfo = nullptr;
    decltype(&::JxlDecoderSetImageOutCallback) setOutCallback = nullptr;
    decltype(&::JxlThreadParallelRunner) runner = nullptr;
    decltype(&::JxlThreadParallelRunnerCreate) runnerCreate = nullptr;
    decltype(&::JxlThreadParallelRunnerDestroy) runnerDestroy = nullptr;
    decltype(&::JxlThreadParallelRunnerDefaultNumWorkerThreads) runnerThreads = nullptr;
    decltype(&::JxlDecoderSetPreferredColorProfile) setPreferredColours = nullptr;
    decltype(&::JxlDecoderGetColorAsEncodedProfile) encodedColours = nullptr;
    decltype(&::JxlDecoderGetICCProfileSize) profileSize = nullptr;
    decltype(&::JxlDecoderGetColorAsICCProfile) profile = nullptr;
    bool complete = false;
};

// The table is built on the first call, and the language makes other threads wait until it is
// ready. A failed load is kept as well: later calls get the same incomplete table and do not try
// again.
const JxlApi& Jxl() {
    static const JxlApi api = [] {
        JxlApi a;
        void* library = OpenLibrary("libjxl.so.0.7");
        void* threads = OpenLibrary("libjxl_threads.so.0.7");
        // The chain stops at the first function that cannot be bound, leaving the pointers after
        // it null. That is why Decode tests complete before it calls anything.
        a.complete = GLIMRA_BIND(library, JxlDecoderCreate, a.create) && GLIMRA_BIND(library, JxlDecoderDestroy, a.destroy) &&
                     GLIMRA_BIND(library, JxlDecoderSubscribeEvents, a.subscribe) &&
                     GLIMRA_BIND(library, JxlDecoderSetParallelRunner, a.setRunner) &&
                     GLIMRA_BIND(library, JxlDecoderSetUnpremultiplyAlpha, a.setUnpremultiply) &&
                     GLIMRA_BIND(library, JxlDecoderSetInput, a.setInput) &&
                     GLIMRA_BIND(library, JxlDecoderCloseInput, a.closeInput) &&
                     GLIMRA_BIND(library, JxlDecoderProcessInput, a.process) &&
                     GLIMRA_BIND(library, JxlDecoderGetBasicInfo, a.basicInfo) &&
                     GLIMRA_BIND(library, JxlDecoderSetImageOutCallback, a.setOutCallback) &&
                     GLIMRA_BIND(threads, JxlThreadParallelRunner, a.runner) &&
                     GLIMRA_BIND(threads, JxlThreadParallelRunnerCreate, a.runnerCreate) &&
                     GLIMRA_BIND(threads, JxlThreadParallelRunnerDestroy, a.runnerDestroy) &&
                     GLIMRA_BIND(threads, JxlThreadParallelRunnerDefaultNumWorkerThreads, a.runnerThreads) &&
                     GLIMRA_BIND(library, JxlDecoderSetPreferredColorProfile, a.setPreferredColours) &&
                     GLIMRA_BIND(library, JxlDecoderGetColorAsEncodedProfile, a.encodedColours) &&
                     GLIMRA_BIND(library, JxlDecoderGetICCProfileSize, a.profileSize) &&
                     GLIMRA_BIND(library, JxlDecoderGetColorAsICCProfile, a.profile);
        return a;
    }();
    return api;
}

bool IsJxl(ByteSpan bytes) {
    static constexpr std::uint8_t kContainer[] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0x0A) return true;
    return bytes.size() >= sizeof kContainer && std::memcmp(bytes.data(), kContainer, sizeof kContainer) == 0;
}

// Owns the decoder and the thread runner, so that each early return in Decode frees whatever had
// been created. The decoder goes first, because it was given the runner to work with. The
// destructor calls through api, so a Session may hold objects only from a complete table.
struct Session {
    const JxlApi& api;
    JxlDecoder* decoder = nullptr;
    void* runner = nullptr;
    ~Session() {
        if (decoder) api.destroy(decoder);
        if (runner) api.runnerDestroy(runner);
    }
};

// libjxl hands over runs of RGB(A) pixels of one picture row, from several
// threads at once; each run lands in its own place of the picture.
void PutPixels(void* opaque, std::size_t x, std::size_t y, std::size_t count, const void* pixels) {
    // opaque is the Picture that Decode registered with the callback. Its depth tells the layout
    // of the incoming pixels too, since Decode derives both from the same alpha flag.
    const Image& image = static_cast<Picture*>(opaque)->image;
    const auto* in = static_cast<const std::uint8_t*>(pixels);
    if (image.depth == 32) {
        std::uint8_t* out = image.Row(static_cast<std::int64_t>(y)) + x * 4;
        for (std::size_t i = 0; i < count; ++i, in += 4, out += 4)
            out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3];
    } else {
        std::uint8_t* out = image.Row(static_cast<std::int64_t>(y)) + x * 3;
        // Exactly three bytes are written for each pixel. A quicker 4-byte store would spill into
        // the next pixel, which another thread may be writing at that moment.
        for (std::size_t i = 0; i < count; ++i, in += 3, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
    }
}

// At the colour event: sRGB asked for (libjxl can give it only for pictures
// coded in its internal colour space), then the colours libjxl will really
// output. icc is left empty for sRGB, and holds the output's profile
// otherwise.
void OutputColours(const JxlApi& api, JxlDecoder* decoder, bool grey, std::vector<std::uint8_t>& icc) {
    JxlColorEncoding srgb{};
    srgb.color_space = grey ? JXL_COLOR_SPACE_GRAY : JXL_COLOR_SPACE_RGB;
    srgb.white_point = JXL_WHITE_POINT_D65;
    srgb.primaries = JXL_PRIMARIES_SRGB;
    srgb.transfer_function = JXL_TRANSFER_FUNCTION_SRGB;
    srgb.rendering_intent = JXL_RENDERING_INTENT_PERCEPTUAL;
    // The result is not checked, because a refusal is no error here: the query below finds out
    // which colours will really come.
    api.setPreferredColours(decoder, &srgb);
    JxlColorEncoding output{};
    // This query also fails when the colours cannot be described by such an encoding; the ICC
    // profile is then asked for instead.
    if (api.encodedColours(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &output) == JXL_DEC_SUCCESS &&
        output.white_point == JXL_WHITE_POINT_D65 && output.primaries == JXL_PRIMARIES_SRGB &&
        output.transfer_function == JXL_TRANSFER_FUNCTION_SRGB)
        return;
    std::size_t size = 0;
    // Without a profile icc stays empty, so the caller treats the picture just as it does an sRGB
    // one.
    if (api.profileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS || size == 0)
        return;
    icc.resize(size);
    // The buffer already has its full size here, so on failure it is emptied, or its zeros would
    // pass for a profile.
    if (api.profile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(), size) != JXL_DEC_SUCCESS) icc.clear();
}

ReadResult Decode(ByteSpan bytes, Picture& picture) {
    const JxlApi& api = Jxl();
    if (!api.complete) return ReadResult::Failed;
    // Created only after the table is known to be complete, as its destructor needs the destroy
    // functions.
    Session s{api};
    s.decoder = api.create(nullptr);
    s.runner = api.runnerCreate(nullptr, api.runnerThreads());
    if (!s.decoder || !s.runner) return ReadResult::Failed;
    // The events wanted and the runner have to be set before the first call of process. The
    // requests for an output buffer and for more input arrive without being subscribed to.
    if (api.subscribe(s.decoder, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
        api.setRunner(s.decoder, api.runner, s.runner) != JXL_DEC_SUCCESS ||
        api.setUnpremultiply(s.decoder, JXL_TRUE) != JXL_DEC_SUCCESS ||
        api.setInput(s.decoder, bytes.data(), bytes.size()) != JXL_DEC_SUCCESS)
        return ReadResult::Failed;
    // The whole file has been handed over, so the decoder need not expect more.
    api.closeInput(s.decoder);
    // Three or four channels are asked for even when the picture is grey, so PutPixels has just
    // two layouts to handle. The count is corrected at the basic info, before the format is passed
    // on.
    JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    bool grey = false;
    std::vector<std::uint8_t> icc;
    // A break below leaves the switch and asks for the next event; the loop itself ends only by a
    // return.
    for (;;) {
        switch (api.process(s.decoder)) {
            case JXL_DEC_BASIC_INFO: {
                JxlBasicInfo info;
                if (api.basicInfo(s.decoder, &info) != JXL_DEC_SUCCESS) return ReadResult::Failed;
                // Orientations 5 to 8 turn the picture a quarter.
                const bool turned = info.orientation >= JXL_ORIENT_TRANSPOSE;
                const std::int64_t width = turned ? info.ysize : info.xsize;
                const std::int64_t height = turned ? info.xsize : info.ysize;
                const bool alpha = info.alpha_bits != 0;
                grey = info.num_color_channels == 1;
                // This must agree with the depth given to Make: PutPixels steps through its input
                // by the picture's depth, so three channels in a 32-bit picture would make it read
                // past the run.
                format.num_channels = alpha ? 4 : 3;
                // The header's size, refused before any frame is decoded.
                if (!FileCanHold(width, height, bytes.size()) ||
                    !picture.Make(width, height, alpha ? 32 : 24, alpha ? TRANSPARENT : NO_BACKGROUND))
                    return ReadResult::Failed;
                break;
            }
            // The basic info comes before this event, so grey is already known. The pixels come
            // after it, so the colours asked for can still take effect.
            case JXL_DEC_COLOR_ENCODING:
                OutputColours(api, s.decoder, grey, icc);
                break;
            case JXL_DEC_NEED_IMAGE_OUT_BUFFER:
                // PutPixels writes straight into the picture's rows, so they must exist by now,
                // and the picture must stay in place until the frame is complete.
                if (picture.Empty() || api.setOutCallback(s.decoder, &format, PutPixels, &picture) != JXL_DEC_SUCCESS)
                    return ReadResult::Failed;
                break;
            // Returning at the first full image is what limits an animation to its first frame.
            // The callbacks for it are finished, so the colours can be converted in place.
            case JXL_DEC_FULL_IMAGE:
                if (picture.Empty()) return ReadResult::Failed;
                ToTargetColours(picture, {{icc.data(), icc.size()}, grey});
                return ReadResult::Done;
            // No more bytes will follow, so a request for them means that the file ends too early.
            case JXL_DEC_NEED_MORE_INPUT:
                NoteReadFault(ReadFault::Truncated);
                return ReadResult::Failed;
            default:  // an error, or the end without a frame
                NoteReadFault(ReadFault::Damaged, "JPEG XL: its codestream");
                return ReadResult::Failed;
        }
    }
}

}  // namespace

bool JxlMayTake(ByteSpan head, std::uint64_t) { return IsJxl(head); }

ReadResult ReadJxlPicture(ByteSpan bytes, Picture& picture) {
    if (!IsJxl(bytes)) return ReadResult::NotMine;
    const ReadResult result = Decode(bytes, picture);
    // Decode may fail after Make, with some of the pixels written; the caller then gets an empty
    // picture. With NotMine the picture is left untouched.
    if (result != ReadResult::Done) picture = Picture();
    return result;
}

}  // namespace glimra
