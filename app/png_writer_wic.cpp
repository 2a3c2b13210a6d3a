// PNG output on Windows, encoded by the Windows Imaging Component: RGBA for
// a 32-bit image, RGB for a 24-bit one, as the libpng writer does on Linux.
#include "app/png_writer.h"

#define WIN32_LEAN_AND_MEAN
#include <objidl.h>
#include <wincodec.h>

namespace glimra {

namespace {

// WritePng has the whole PNG built in a memory stream and copies it to the stdio file only once
// Encode has succeeded, so a failed encoding writes nothing. Encode keeps its COM objects in
// Released, which lets go of them on every return path, before WritePng leaves COM.
template <typename T>
struct Released {
    T* p = nullptr;
    ~Released() {
        if (p) p->Release();
    }
};

bool Encode(const Image& image, IStream* stream) {
    Released<IWICImagingFactory> factory;
    Released<IWICBitmapEncoder> encoder;
    Released<IWICBitmapFrameEncode> frame;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(&factory.p))) ||
        FAILED(factory.p->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder.p)) ||
        FAILED(encoder.p->Initialize(stream, WICBitmapEncoderNoCache)) ||
        FAILED(encoder.p->CreateNewFrame(&frame.p, nullptr)) || FAILED(frame.p->Initialize(nullptr)) ||
        FAILED(frame.p->SetSize(static_cast<UINT>(image.width), static_cast<UINT>(image.height))))
        return false;
    const bool alpha = image.depth == 32;
    WICPixelFormatGUID format = alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
    // SetPixelFormat may swap the format for the nearest one the encoder supports and still
    // succeed. The rows go in unconverted, so any other format would misread their bytes.
    if (FAILED(frame.p->SetPixelFormat(&format)) ||
        format != (alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR))
        return false;
    for (std::int64_t y = 0; y < image.height; ++y) {
        if (FAILED(frame.p->WritePixels(1, static_cast<UINT>(image.stride), static_cast<UINT>(image.stride),
                                        image.Row(y))))
            return false;
    }
    return SUCCEEDED(frame.p->Commit()) && SUCCEEDED(encoder.p->Commit());
}

}  // namespace

bool WritePng(const Image& image, std::FILE* out) {
    // This fails when the thread is already in another apartment mode; only a successful call may
    // be paired with CoUninitialize.
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    bool ok = false;
    IStream* stream = nullptr;
    // TRUE ties the memory block to the stream: Release frees it, so the bytes are written out
    // first.
    if (SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) {
        HGLOBAL memory = nullptr;
        STATSTG status{};
        if (Encode(image, stream) && SUCCEEDED(GetHGlobalFromStream(stream, &memory)) &&
            SUCCEEDED(stream->Stat(&status, STATFLAG_NONAME))) {
            // The block may be larger than the PNG in it, so the length comes from the stream.
            const auto size = static_cast<std::size_t>(status.cbSize.QuadPart);
            if (const void* bytes = GlobalLock(memory)) {
                ok = std::fwrite(bytes, 1, size, out) == size && std::fflush(out) == 0;
                GlobalUnlock(memory);
            }
        }
        stream->Release();
    }
    if (com) CoUninitialize();
    return ok;
}

}  // namespace glimra
