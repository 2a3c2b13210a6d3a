#include "platform/win32/gif_movie.h"

#include <propidl.h>
#include <wincodec.h>

#include <algorithm>

#include "platform/win32/wide_text.h"

namespace glimra {

namespace {

constexpr wchar_t kClass[] = L"GlimraViewGif";
constexpr UINT_PTR kTimer = 1;
// The frames together may take this much memory; a longer GIF stops there.
constexpr std::size_t kMemoryBound = std::size_t{256} << 20;

template <typename T>
struct Released {
    T* p = nullptr;
    ~Released() {
        if (p) p->Release();
    }
};

// A number from a metadata query, or fallback when there is none.
unsigned Metadata(IWICMetadataQueryReader* reader, const wchar_t* name, unsigned fallback) {
    if (!reader) return fallback;
    PROPVARIANT value;
    PropVariantInit(&value);
    unsigned result = fallback;
    if (SUCCEEDED(reader->GetMetadataByName(name, &value))) {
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
    Released<IWICImagingFactory> factory;
    Released<IWICBitmapDecoder> decoder;
    Released<IWICMetadataQueryReader> screen;
    GUID container{};
    UINT count = 0;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory.p))) ||
        FAILED(factory.p->CreateDecoderFromFilename(Utf16(path).c_str(), nullptr, GENERIC_READ,
                                                    WICDecodeMetadataCacheOnLoad, &decoder.p)) ||
        FAILED(decoder.p->GetContainerFormat(&container)) || container != GUID_ContainerFormatGif ||
        FAILED(decoder.p->GetFrameCount(&count)) || count == 0)
        return false;
    decoder.p->GetMetadataQueryReader(&screen.p);
    width_ = static_cast<int>(Metadata(screen.p, L"/logscrdesc/Width", 0));
    height_ = static_cast<int>(Metadata(screen.p, L"/logscrdesc/Height", 0));

    std::vector<std::uint32_t> canvas, saved;
    std::size_t memory = 0;
    for (UINT i = 0; i < count; ++i) {
        Released<IWICBitmapFrameDecode> frame;
        Released<IWICMetadataQueryReader> meta;
        Released<IWICPalette> palette;
        UINT w = 0, h = 0;
        WICPixelFormatGUID format{};
        if (FAILED(decoder.p->GetFrame(i, &frame.p)) || FAILED(frame.p->GetSize(&w, &h)) ||
            FAILED(frame.p->GetPixelFormat(&format)) || format != GUID_WICPixelFormat8bppIndexed)
            break;
        frame.p->GetMetadataQueryReader(&meta.p);
        if (i == 0 && (width_ <= 0 || height_ <= 0)) {
            width_ = static_cast<int>(w);
            height_ = static_cast<int>(h);
        }
        if (width_ <= 0 || height_ <= 0 || width_ > 16384 || height_ > 16384) break;
        const std::size_t area = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
        if (memory + area * 4 > kMemoryBound) break;
        if (canvas.empty()) canvas.assign(area, 0xFF000000u);

        const int left = static_cast<int>(Metadata(meta.p, L"/imgdesc/Left", 0));
        const int top = static_cast<int>(Metadata(meta.p, L"/imgdesc/Top", 0));
        const unsigned disposal = Metadata(meta.p, L"/grctlext/Disposal", 0);
        const bool transparency = Metadata(meta.p, L"/grctlext/TransparencyFlag", 0) != 0;
        const unsigned transparent = Metadata(meta.p, L"/grctlext/TransparentColorIndex", 256);
        // Delays under 2/100 s are played at 1/10 s, as browsers and
        // ffmpeg do.
        unsigned delay = Metadata(meta.p, L"/grctlext/Delay", 10);
        if (delay < 2) delay = 10;

        // The palette, then the indices, laid onto the canvas by hand:
        // WIC's own conversion loses the transparent index under Wine.
        std::vector<WICColor> colours(256, 0xFF000000u);
        UINT coloursCount = 0;
        if (FAILED(factory.p->CreatePalette(&palette.p)) || FAILED(frame.p->CopyPalette(palette.p)) ||
            FAILED(palette.p->GetColors(256, colours.data(), &coloursCount)))
            break;
        std::vector<std::uint8_t> indices(static_cast<std::size_t>(w) * h);
        if (w > 0 && h > 0 && FAILED(frame.p->CopyPixels(nullptr, w, static_cast<UINT>(indices.size()), indices.data())))
            break;
        if (disposal == 3) saved = canvas;
        for (UINT y = 0; y < h; ++y) {
            const int cy = top + static_cast<int>(y);
            if (cy < 0 || cy >= height_) continue;
            for (UINT x = 0; x < w; ++x) {
                const int cx = left + static_cast<int>(x);
                const unsigned index = indices[static_cast<std::size_t>(y) * w + x];
                if (cx < 0 || cx >= width_ || (transparency && index == transparent)) continue;
                canvas[static_cast<std::size_t>(cy) * width_ + cx] = colours[index] | 0xFF000000u;
            }
        }
        frames_.push_back({canvas, delay * 10});
        memory += area * 4;
        // What the next frame starts from.
        if (disposal == 2) {
            for (UINT y = 0; y < h; ++y) {
                const int cy = top + static_cast<int>(y);
                if (cy < 0 || cy >= height_) continue;
                for (UINT x = 0; x < w; ++x) {
                    const int cx = left + static_cast<int>(x);
                    if (cx >= 0 && cx < width_) canvas[static_cast<std::size_t>(cy) * width_ + cx] = 0xFF000000u;
                }
            }
        } else if (disposal == 3) {
            canvas.swap(saved);
        }
    }
    if (frames_.empty()) return false;
    areaX_ = areaY_ = 0;
    areaWidth_ = width_;
    areaHeight_ = height_;
    return true;
}

void GifMovie::SetArea(int x, int y, int width, int height) {
    areaX_ = x;
    areaY_ = y;
    areaWidth_ = std::max(0, width);
    areaHeight_ = std::max(0, height);
    if (window_) SetWindowPos(window_, nullptr, areaX_, areaY_, areaWidth_, areaHeight_, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK GifMovie::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* movie = reinterpret_cast<GifMovie*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            if (movie) {
                PAINTSTRUCT paint;
                HDC dc = BeginPaint(hwnd, &paint);
                movie->Paint(dc);
                EndPaint(hwnd, &paint);
                return 0;
            }
            break;
        case WM_TIMER:
            if (movie && wParam == kTimer) {
                movie->Step();
                return 0;
            }
            break;
        case WM_NCHITTEST:
            // Clicks and drops go to the picture gadget beneath.
            return HTTRANSPARENT;
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void GifMovie::Paint(HDC dc) {
    if (current_ >= frames_.size()) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, 0, 0, areaWidth_, areaHeight_, 0, 0, width_, height_, frames_[current_].pixels.data(), &info,
                  DIB_RGB_COLORS, SRCCOPY);
}

void GifMovie::Step() {
    if (current_ + 1 >= frames_.size()) {
        KillTimer(window_, kTimer);
        return;
    }
    ++current_;
    InvalidateRect(window_, nullptr, FALSE);
    // Played once: the last frame stays.
    if (current_ + 1 < frames_.size()) {
        SetTimer(window_, kTimer, frames_[current_].delayMs, nullptr);
    } else {
        KillTimer(window_, kTimer);
    }
}

void GifMovie::Play(HWND host) {
    if (frames_.empty() || !host) return;
    static const bool registered = [] {
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = Proc;
        type.hInstance = GetModuleHandleW(nullptr);
        type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        type.lpszClassName = kClass;
        return RegisterClassExW(&type) != 0;
    }();
    if (!registered) return;
    if (window_) DestroyWindow(window_);
    current_ = 0;
    window_ = CreateWindowExW(0, kClass, L"", WS_CHILD | WS_VISIBLE, areaX_, areaY_, areaWidth_, areaHeight_, host,
                              nullptr, GetModuleHandleW(nullptr), this);
    if (window_ && frames_.size() > 1) SetTimer(window_, kTimer, frames_[0].delayMs, nullptr);
}

void GifMovie::Free() {
    if (window_) {
        KillTimer(window_, kTimer);
        DestroyWindow(window_);
    }
    window_ = nullptr;
    frames_.clear();
    current_ = 0;
    width_ = height_ = 0;
}

}  // namespace glimra
