/*
 * Plays a GIF from whole screens composed in advance. Load decodes each frame onto a running
 * canvas and stores a copy of it with its delay; Play then opens a child window, shows the first
 * copy and starts a timer, and each tick has Step show the next until the last one stays. The
 * window paints straight from the stored frames, so these must not change or go while it may still
 * paint them.
 */
#include "platform/win32/gif_movie.h"

#include <io.h>
#include <propidl.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdio>
#include <new>

#include "core/file_access.h"
#include "platform/win32/com_ref.h"
#include "platform/win32/gif_frame.h"
#include "platform/win32/wide_text.h"

namespace glimra {

namespace {

// The handler set in Play checks for this number before it calls Step.
constexpr UINT_PTR kTimer = 1;
// The frames together may take this much memory; a longer GIF stops there.
constexpr std::size_t kMemoryBound = std::size_t{256} << 20;

// A number from a metadata query, or fallback when there is none.
unsigned Metadata(IWICMetadataQueryReader* reader, const wchar_t* name, unsigned fallback) {
    if (!reader) return fallback;
    PROPVARIANT value;
    PropVariantInit(&value);
    unsigned result = fallback;
    if (SUCCEEDED(reader->GetMetadataByName(name, &value))) {
        // Only these types are read as numbers; a value of another type leaves the fallback in
        // place.
        switch (value.vt) {
            case VT_UI1: result = value.bVal; break;
            case VT_UI2: result = value.uiVal; break;
            case VT_UI4: result = value.ulVal; break;
            case VT_BOOL: result = value.boolVal ? 1 : 0; break;
            default: break;
        }
    }
    PropVariantClear(&value);
    return result;
}

}  // namespace

bool GifMovie::Load(const std::string& path) {
    Free();
    // No exception may leave the player: a GIF for which memory runs out
    // plays the frames decoded until then, or is not played.
    try {
        LoadFrames(path);
    } catch (const std::bad_alloc&) {
    }
    // LoadFrames may have set the screen size before it gave up, so Free clears that too.
    if (frames_.empty()) {
        Free();
        return false;
    }
    areaX_ = areaY_ = 0;
    areaWidth_ = width_;
    areaHeight_ = height_;
    return true;
}

void GifMovie::LoadFrames(const std::string& path) {
    ComRef<IWICImagingFactory> factory;
    ComRef<IWICBitmapDecoder> decoder;
    ComRef<IWICMetadataQueryReader> screen;
    GUID container{};
    UINT count = 0;
    // The decoder is chosen by WIC and may be one for another picture format, hence the check of
    // the container. Returning here leaves no frames, which Load reports as failure.
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                factory.OutVoid())) ||
        FAILED(factory->CreateDecoderFromFilename(Utf16(path).c_str(), nullptr, GENERIC_READ,
                                                    WICDecodeMetadataCacheOnLoad, decoder.Out())) ||
        FAILED(decoder->GetContainerFormat(&container)) || container != GUID_ContainerFormatGif ||
        FAILED(decoder->GetFrameCount(&count)) || count == 0)
        return;
    // The result can be ignored: without a reader Metadata returns 0 for both sides, and the first
    // frame's size is used below.
    decoder->GetMetadataQueryReader(screen.Out());
    width_ = static_cast<int>(Metadata(screen.Get(), L"/logscrdesc/Width", 0));
    height_ = static_cast<int>(Metadata(screen.Get(), L"/logscrdesc/Height", 0));

    std::vector<std::uint32_t> canvas, saved;
    std::vector<std::uint8_t> indices;
    std::size_t memory = 0;
    for (UINT i = 0; i < count; ++i) {
        ComRef<IWICBitmapFrameDecode> frame;
        ComRef<IWICMetadataQueryReader> meta;
        ComRef<IWICPalette> palette;
        UINT w = 0, h = 0;
        WICPixelFormatGUID format{};
        // A failure here or further down ends the loop but keeps the frames already stored, so a
        // damaged GIF plays up to that point.
        if (FAILED(decoder->GetFrame(i, frame.Out())) || FAILED(frame->GetSize(&w, &h)) ||
            FAILED(frame->GetPixelFormat(&format)) || format != GUID_WICPixelFormat8bppIndexed)
            break;
        frame->GetMetadataQueryReader(meta.Out());
        if (i == 0 && (width_ <= 0 || height_ <= 0)) {
            width_ = static_cast<int>(std::min<UINT>(w, 65535));
            height_ = static_cast<int>(std::min<UINT>(h, 65535));
        }
        // Every frame is a whole screen in memory; a frame's own size only
        // decides which part of the screen it paints.
        if (!GifScreenFits(width_, height_, kMemoryBound - memory)) break;
        const std::size_t area = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        if (canvas.empty()) canvas.assign(area, 0xFF000000u);

        const int left = static_cast<int>(Metadata(meta.Get(), L"/imgdesc/Left", 0));
        const int top = static_cast<int>(Metadata(meta.Get(), L"/imgdesc/Top", 0));
        const unsigned disposal = Metadata(meta.Get(), L"/grctlext/Disposal", 0);
        const bool transparency = Metadata(meta.Get(), L"/grctlext/TransparencyFlag", 0) != 0;
        // The fallback 256 lies outside the range of a one-byte index, so it matches no pixel.
        const unsigned transparent = Metadata(meta.Get(), L"/grctlext/TransparentColorIndex", 256);
        // Delays under 2/100 s are played at 1/10 s, as browsers and
        // ffmpeg do.
        unsigned delay = Metadata(meta.Get(), L"/grctlext/Delay", 10);
        // Delays count in 1/100 s and are stored in milliseconds: 5 becomes 50, while 0 is raised
        // to 10 and becomes 100.
        if (delay < 2) delay = 10;

        // The palette, then the indices of the part on the screen, laid onto
        // the canvas by hand: WIC's own conversion loses the transparent
        // index under Wine.
        std::vector<WICColor> colours(256, 0xFF000000u);
        UINT coloursCount = 0;
        if (FAILED(factory->CreatePalette(palette.Out())) || FAILED(frame->CopyPalette(palette.Get())) ||
            FAILED(palette->GetColors(256, colours.data(), &coloursCount)))
            break;
        const GifFramePart part = VisiblePart(left, top, w, h, width_, height_);
        // One byte a pixel without padding, so part.width is also the stride. A frame wholly off
        // the screen copies nothing but is still stored and keeps its delay.
        indices.assign(std::size_t{part.width} * part.height, 0);
        if (!part.Empty()) {
            const WICRect rect{static_cast<INT>(part.frameX), static_cast<INT>(part.frameY),
                               static_cast<INT>(part.width), static_cast<INT>(part.height)};
            if (FAILED(frame->CopyPixels(&rect, part.width, static_cast<UINT>(indices.size()), indices.data()))) break;
        }
        // Disposal 3 brings back what was there before this frame, so the canvas is copied before
        // painting.
        if (disposal == 3) saved = canvas;
        for (unsigned y = 0; y < part.height; ++y) {
            std::uint32_t* row = canvas.data() + static_cast<std::size_t>(part.screenY + static_cast<int>(y)) * width_ +
                                 part.screenX;
            const std::uint8_t* source = indices.data() + std::size_t{y} * part.width;
            for (unsigned x = 0; x < part.width; ++x)
                if (!transparency || source[x] != transparent) row[x] = colours[source[x]] | 0xFF000000u;
        }
        frames_.push_back({canvas, delay * 10});
        memory += area * 4;
        // What the next frame starts from.
        if (disposal == 2) {
            for (unsigned y = 0; y < part.height; ++y)
                std::fill_n(canvas.data() + static_cast<std::size_t>(part.screenY + static_cast<int>(y)) * width_ +
                                part.screenX,
                            part.width, 0xFF000000u);
        } else if (disposal == 3) {
            // The painted canvas ends up in saved, which the next frame with disposal 3
            // overwrites.
            canvas.swap(saved);
        }
    }
}

void GifMovie::SetArea(int x, int y, int width, int height) {
    areaX_ = x;
    areaY_ = y;
    areaWidth_ = std::max(0, width);
    areaHeight_ = std::max(0, height);
    // Without a window this does nothing; Play creates it later with the stored area.
    window_.Move(areaX_, areaY_, areaWidth_, areaHeight_);
}

void GifMovie::Step() {
    // A window timer keeps repeating, so it is stopped here and set again below with the new
    // frame's own delay.
    KillTimer(window_.Handle(), kTimer);
    if (current_ + 1 >= frames_.size()) return;
    ++current_;
    window_.Show(frames_[current_].pixels.data(), width_, height_);
    // Played once: the last frame stays.
    if (current_ + 1 < frames_.size()) SetTimer(window_.Handle(), kTimer, frames_[current_].delayMs, nullptr);
}

void GifMovie::Play(HWND host) {
    if (frames_.empty()) return;
    // Each call starts again at the first frame, in a new window.
    current_ = 0;
    try {
        if (!window_.Create(host, areaX_, areaY_, areaWidth_, areaHeight_, [this](UINT message, WPARAM wParam) {
                if (message == WM_TIMER && wParam == kTimer) Step();
            }))
            return;
    } catch (const std::bad_alloc&) {
        return;
    }
    window_.Show(frames_[0].pixels.data(), width_, height_);
    if (frames_.size() > 1) SetTimer(window_.Handle(), kTimer, frames_[0].delayMs, nullptr);
}

void GifMovie::Free() {
    // The window goes first, because it holds a pointer into frames_.
    window_.Destroy();
    frames_.clear();
    current_ = 0;
    width_ = height_ = 0;
}

bool GifMovie::IsGifFile(const std::string& path) {
    const int fd = OpenForReading(path);
    if (fd < 0) return false;
    char signature[4] = {};
    // Both GIF87a and GIF89a begin with these four bytes; a file shorter than that is no GIF.
    const bool gif = _read(fd, signature, 4) == 4 && std::equal(signature, signature + 4, "GIF8");
    _close(fd);
    return gif;
}

}  // namespace glimra
