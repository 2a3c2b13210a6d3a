#include "platform/win32/source_reader_movie.h"

#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <algorithm>

#include "platform/win32/wide_text.h"

namespace glimra {

namespace {

constexpr UINT_PTR kTimer = 1;
constexpr UINT kFrameReady = WM_APP + 1;
// Frames decoded ahead of the one shown.
constexpr std::size_t kAhead = 3;
// The largest frame taken, in pixels (a 256 MB picture).
constexpr std::int64_t kLargestFrame = std::int64_t{64} << 20;
constexpr DWORD kVideo = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);

template <typename T>
T Entry(HMODULE module, const char* name) {
    return module ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// Media Foundation, loaded and started at the first movie that needs it.
struct MediaFoundation {
    HMODULE platform = nullptr, readWrite = nullptr;
    HRESULT(WINAPI* startup)(ULONG, DWORD) = nullptr;
    HRESULT(WINAPI* shutdown)() = nullptr;
    HRESULT(WINAPI* createAttributes)(IMFAttributes**, UINT32) = nullptr;
    HRESULT(WINAPI* createMediaType)(IMFMediaType**) = nullptr;
    HRESULT(WINAPI* createReader)(LPCWSTR, IMFAttributes*, IMFSourceReader**) = nullptr;
    bool tried = false, started = false;

    bool Ready() {
        if (tried) return started;
        tried = true;
        platform = LoadLibraryW(L"mfplat.dll");
        readWrite = LoadLibraryW(L"mfreadwrite.dll");
        startup = Entry<decltype(startup)>(platform, "MFStartup");
        shutdown = Entry<decltype(shutdown)>(platform, "MFShutdown");
        createAttributes = Entry<decltype(createAttributes)>(platform, "MFCreateAttributes");
        createMediaType = Entry<decltype(createMediaType)>(platform, "MFCreateMediaType");
        createReader = Entry<decltype(createReader)>(readWrite, "MFCreateSourceReaderFromURL");
        started = startup && shutdown && createAttributes && createMediaType && createReader &&
                  SUCCEEDED(startup(MF_VERSION, MFSTARTUP_LITE));
        if (!started) Unload();
        return started;
    }
    void Unload() {
        if (started) shutdown();
        started = false;
        tried = false;
        if (readWrite) FreeLibrary(readWrite);
        if (platform) FreeLibrary(platform);
        platform = readWrite = nullptr;
    }
};

MediaFoundation& Mf() {
    static MediaFoundation mf;
    return mf;
}

bool AskFor(IMFSourceReader* reader, const GUID& subtype) {
    ComRef<IMFMediaType> type;
    return SUCCEEDED(Mf().createMediaType(type.Out())) && SUCCEEDED(type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video)) &&
           SUCCEEDED(type->SetGUID(MF_MT_SUBTYPE, subtype)) &&
           SUCCEEDED(reader->SetCurrentMediaType(kVideo, nullptr, type.Get()));
}

// Now, in 100 ns units, as the samples count time.
std::int64_t Now() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<std::int64_t>(static_cast<double>(count.QuadPart) * 1e7 / static_cast<double>(frequency.QuadPart));
}

std::uint8_t Clip(int value) { return static_cast<std::uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

void Nv12ToBgra(const std::uint8_t* luma, long lumaStride, const std::uint8_t* chroma, long chromaStride, int width,
                int height, std::uint32_t* out) {
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* lumaRow = luma + y * lumaStride;
        const std::uint8_t* chromaRow = chroma + (y / 2) * chromaStride;
        std::uint32_t* row = out + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        for (int x = 0; x < width; ++x) {
            const int c = 298 * (lumaRow[x] - 16) + 128;
            const int d = chromaRow[x & ~1] - 128;
            const int e = chromaRow[(x & ~1) + 1] - 128;
            row[x] = 0xFF000000u | static_cast<std::uint32_t>(Clip((c + 409 * e) >> 8)) << 16 |
                     static_cast<std::uint32_t>(Clip((c - 100 * d - 208 * e) >> 8)) << 8 | Clip((c + 516 * d) >> 8);
        }
    }
}

SourceReaderMovie::~SourceReaderMovie() { Free(); }

bool SourceReaderMovie::ReadFormat() {
    ComRef<IMFMediaType> type;
    UINT64 size = 0;
    if (FAILED(reader_->GetCurrentMediaType(kVideo, type.Out())) || FAILED(type->GetUINT64(MF_MT_FRAME_SIZE, &size)))
        return false;
    const int width = static_cast<int>(size >> 32), height = static_cast<int>(size & 0xFFFFFFFF);
    if (width <= 0 || height <= 0 || std::int64_t{width} * height > kLargestFrame) return false;
    frameWidth_ = videoWidth_ = width;
    frameHeight_ = videoHeight_ = height;
    // Decoders give whole macroblocks; the picture is the aperture's part.
    MFVideoArea aperture{};
    if (SUCCEEDED(type->GetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<UINT8*>(&aperture), sizeof aperture,
                                nullptr)) &&
        aperture.OffsetX.value == 0 && aperture.OffsetY.value == 0 && aperture.Area.cx > 0 && aperture.Area.cy > 0) {
        videoWidth_ = std::min<int>(width, aperture.Area.cx);
        videoHeight_ = std::min<int>(height, aperture.Area.cy);
    }
    UINT32 stride = 0;
    stride_ = SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride)) ? static_cast<INT32>(stride)
                                                                         : static_cast<long>(nv12_ ? width : width * 4);
    return std::abs(stride_) >= (nv12_ ? width : width * 4);
}

bool SourceReaderMovie::Load(const std::string& path) {
    Free();
    MediaFoundation& mf = Mf();
    if (!mf.Ready()) return false;
    // Video processing lets the reader turn the decoder's YUV into RGB32.
    ComRef<IMFAttributes> attributes;
    if (SUCCEEDED(mf.createAttributes(attributes.Out(), 1)))
        attributes->SetUINT32(MF_SOURCE_READER_ENABLE_VIDEO_PROCESSING, TRUE);
    if (FAILED(mf.createReader(Utf16(path).c_str(), attributes.Get(), reader_.Out()))) {
        reader_.Reset();
        return false;
    }
    reader_->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
    nv12_ = false;
    if (FAILED(reader_->SetStreamSelection(kVideo, TRUE)) ||
        (!AskFor(reader_.Get(), MFVideoFormat_RGB32) && !(nv12_ = AskFor(reader_.Get(), MFVideoFormat_NV12))) ||
        !ReadFormat()) {
        reader_.Reset();
        return false;
    }
    areaX_ = areaY_ = 0;
    areaWidth_ = videoWidth_;
    areaHeight_ = videoHeight_;
    return true;
}

void SourceReaderMovie::SetArea(int x, int y, int width, int height) {
    areaX_ = x;
    areaY_ = y;
    areaWidth_ = std::max(0, width);
    areaHeight_ = std::max(0, height);
    window_.Move(areaX_, areaY_, areaWidth_, areaHeight_);
}

void SourceReaderMovie::Play(HWND host) {
    if (!reader_ || decoder_.joinable()) return;
    if (!window_.Create(host, areaX_, areaY_, areaWidth_, areaHeight_, [this](UINT message, WPARAM wParam) {
            if (message == kFrameReady || (message == WM_TIMER && wParam == kTimer)) Advance();
        }))
        return;
    notify_ = window_.Handle();
    stop_ = false;
    started_ = false;
    decoder_ = std::thread(&SourceReaderMovie::Decode, this);
}

void SourceReaderMovie::Decode() {
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            room_.wait(lock, [this] { return stop_ || queue_.size() < kAhead; });
            if (stop_) break;
        }
        DWORD flags = 0;
        LONGLONG time = 0;
        ComRef<IMFSample> sample;
        if (FAILED(reader_->ReadSample(kVideo, 0, nullptr, &flags, &time, sample.Out())) ||
            (flags & (MF_SOURCE_READERF_ERROR | MF_SOURCE_READERF_ENDOFSTREAM)))
            break;
        if ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) && !ReadFormat()) break;
        ComRef<IMFMediaBuffer> buffer;
        if (!sample || FAILED(sample->ConvertToContiguousBuffer(buffer.Out()))) continue;

        // The top row and the step to the next one; a 2D buffer knows its
        // own, a plain one has the media type's (negative: bottom-up).
        BYTE* data = nullptr;
        BYTE* top = nullptr;
        LONG pitch = 0;
        DWORD length = 0;
        ComRef<IMF2DBuffer> plane;
        const bool twoD = SUCCEEDED(buffer->QueryInterface(IID_IMF2DBuffer, plane.OutVoid())) &&
                          SUCCEEDED(plane->Lock2D(&top, &pitch));
        if (!twoD) {
            plane.Reset();
            if (FAILED(buffer->Lock(&data, nullptr, &length))) continue;
            pitch = stride_;
        }
        const std::int64_t rows = frameHeight_ + (nv12_ ? (frameHeight_ + 1) / 2 : 0);
        const std::int64_t rowBytes = nv12_ ? frameWidth_ : std::int64_t{frameWidth_} * 4;
        Frame frame;
        if (std::abs(std::int64_t{pitch}) >= rowBytes &&
            (twoD || std::abs(std::int64_t{pitch}) * rows <= static_cast<std::int64_t>(length))) {
            if (!twoD) top = pitch < 0 ? data + (frameHeight_ - 1) * std::int64_t{-pitch} : data;
            frame.width = videoWidth_;
            frame.height = videoHeight_;
            frame.time = time;
            frame.pixels.resize(static_cast<std::size_t>(videoWidth_) * static_cast<std::size_t>(videoHeight_));
            if (nv12_) {
                // The chroma plane follows the luma plane's rows in memory.
                const BYTE* chroma = top + std::int64_t{pitch} * frameHeight_;
                Nv12ToBgra(top, pitch, chroma, std::abs(pitch), videoWidth_, videoHeight_, frame.pixels.data());
            } else {
                for (int y = 0; y < videoHeight_; ++y) {
                    const auto* row = reinterpret_cast<const std::uint32_t*>(top + std::int64_t{pitch} * y);
                    std::uint32_t* out = frame.pixels.data() + static_cast<std::size_t>(y) * videoWidth_;
                    for (int x = 0; x < videoWidth_; ++x) out[x] = row[x] | 0xFF000000u;
                }
            }
        }
        if (twoD) {
            plane->Unlock2D();
        } else {
            buffer->Unlock();
        }
        if (frame.pixels.empty()) continue;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(frame));
        }
        PostMessageW(notify_, kFrameReady, 0, 0);
    }
    if (com) CoUninitialize();
}

void SourceReaderMovie::Advance() {
    const std::int64_t now = Now();
    bool changed = false;
    std::int64_t wait = -1;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        while (!queue_.empty()) {
            Frame& next = queue_.front();
            // The clock starts with the first frame shown.
            if (!started_) {
                origin_ = now - next.time;
                started_ = true;
            }
            if (origin_ + next.time > now) break;
            shown_ = std::move(next);
            queue_.pop_front();
            changed = true;
        }
        if (!queue_.empty()) wait = origin_ + queue_.front().time - now;
    }
    room_.notify_one();
    if (changed) window_.Show(shown_.pixels.data(), shown_.width, shown_.height);
    // With nothing decoded ahead, the decoding thread's next frame wakes us.
    if (wait >= 0) {
        SetTimer(window_.Handle(), kTimer, static_cast<UINT>(std::clamp<std::int64_t>(wait / 10000, 1, 10000)), nullptr);
    } else {
        KillTimer(window_.Handle(), kTimer);
    }
}

void SourceReaderMovie::Free() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    room_.notify_all();
    if (decoder_.joinable()) decoder_.join();
    window_.Destroy();
    notify_ = nullptr;
    reader_.Reset();
    queue_.clear();
    shown_ = Frame{};
    started_ = false;
    stop_ = false;
}

void SourceReaderMovie::Release() {
    Free();
    Mf().Unload();
}

}  // namespace glimra
