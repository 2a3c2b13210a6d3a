#include "platform/win32/source_reader_movie.h"

// mfreadwrite.h wants mfidl.h's declarations first.
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/win32/com_ref.h"
#include "platform/win32/nv12.h"
#include "platform/win32/wide_text.h"

namespace glimra {

namespace {

constexpr UINT_PTR kTimer = 1;
constexpr UINT kFrameReady = WM_APP + 1;
// Frames decoded ahead of the one shown.
constexpr std::size_t kAhead = 3;
// How long the program waits for a file to open, and for a movie's thread
// to stop.
constexpr auto kOpenWait = std::chrono::seconds(5);
constexpr auto kStopWait = std::chrono::seconds(2);
// The largest frame taken, in pixels (a 256 MB picture).
constexpr std::int64_t kLargestFrame = std::int64_t{64} << 20;
constexpr DWORD kVideo = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);

template <typename T>
T Entry(HMODULE module, const char* name) {
    return module ? reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// Media Foundation, loaded and started at the first movie that needs it,
// and kept loaded.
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
        return started;
    }
    // Shut down, not unloaded: a movie's thread may still be on its way
    // out of the DLLs' code.
    void Shutdown() {
        if (started) shutdown();
        started = false;
        tried = false;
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

}  // namespace

struct SourceReaderMovie::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    enum class State { Opening, Opened, Failed } state = State::Opening;
    int width = 0, height = 0;  // the video's, once opened
    bool play = false, stop = false, finished = false;
    HWND notify = nullptr;  // told of each frame decoded
    std::deque<Frame> queue;
};

namespace {

// The reader and its output, on the movie's own thread only.
struct Reader {
    ComRef<IMFSourceReader> reader;
    bool nv12 = false;
    int frameWidth = 0, frameHeight = 0;  // the buffers' rows
    int videoWidth = 0, videoHeight = 0;  // the part of them shown
    long stride = 0;                      // of buffers that give none of their own

    bool Open(const std::wstring& path) {
        // Video processing lets the reader turn the decoder's YUV into RGB32.
        ComRef<IMFAttributes> attributes;
        if (SUCCEEDED(Mf().createAttributes(attributes.Out(), 1)))
            attributes->SetUINT32(MF_SOURCE_READER_ENABLE_VIDEO_PROCESSING, TRUE);
        if (FAILED(Mf().createReader(path.c_str(), attributes.Get(), reader.Out()))) return false;
        reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
        return SUCCEEDED(reader->SetStreamSelection(kVideo, TRUE)) &&
               (AskFor(reader.Get(), MFVideoFormat_RGB32) || (nv12 = AskFor(reader.Get(), MFVideoFormat_NV12))) &&
               ReadFormat();
    }

    bool ReadFormat() {
        ComRef<IMFMediaType> type;
        UINT64 size = 0;
        if (FAILED(reader->GetCurrentMediaType(kVideo, type.Out())) || FAILED(type->GetUINT64(MF_MT_FRAME_SIZE, &size)))
            return false;
        const int width = static_cast<int>(size >> 32), height = static_cast<int>(size & 0xFFFFFFFF);
        if (width <= 0 || height <= 0 || std::int64_t{width} * height > kLargestFrame) return false;
        frameWidth = videoWidth = width;
        frameHeight = videoHeight = height;
        // Decoders give whole macroblocks; the picture is the aperture's part.
        MFVideoArea aperture{};
        if (SUCCEEDED(type->GetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<UINT8*>(&aperture),
                                    sizeof aperture, nullptr)) &&
            aperture.OffsetX.value == 0 && aperture.OffsetY.value == 0 && aperture.Area.cx > 0 && aperture.Area.cy > 0) {
            videoWidth = std::min<int>(width, aperture.Area.cx);
            videoHeight = std::min<int>(height, aperture.Area.cy);
        }
        UINT32 given = 0;
        stride = SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &given)) ? static_cast<INT32>(given)
                                                                          : static_cast<long>(nv12 ? width : width * 4);
        return std::abs(stride) >= (nv12 ? (width + 1) / 2 * 2 : width * 4);
    }

    // The sample's picture; empty when its buffer is not what the media
    // type promised.
    SourceReaderMovie::Frame Picture(IMFSample* sample) const {
        SourceReaderMovie::Frame frame;
        ComRef<IMFMediaBuffer> buffer;
        if (FAILED(sample->ConvertToContiguousBuffer(buffer.Out()))) return frame;
        // The top row and the step to the next one; a 2D buffer knows its
        // own, a plain one has the media type's (negative: bottom-up).
        BYTE* data = nullptr;
        BYTE* top = nullptr;
        LONG pitch = 0;
        DWORD length = 0;
        ComRef<IMF2DBuffer> plane;
        const bool twoD =
            SUCCEEDED(buffer->QueryInterface(IID_IMF2DBuffer, plane.OutVoid())) && SUCCEEDED(plane->Lock2D(&top, &pitch));
        if (!twoD) {
            plane.Reset();
            if (FAILED(buffer->Lock(&data, nullptr, &length))) return frame;
            pitch = stride;
        }
        const std::int64_t rows = frameHeight + (nv12 ? (frameHeight + 1) / 2 : 0);
        // An NV12 row holds a U, V pair for every two pixels, rounded up.
        const std::int64_t rowBytes = nv12 ? (std::int64_t{frameWidth} + 1) / 2 * 2 : std::int64_t{frameWidth} * 4;
        if (std::abs(std::int64_t{pitch}) >= rowBytes &&
            (twoD || std::abs(std::int64_t{pitch}) * rows <= static_cast<std::int64_t>(length))) {
            if (!twoD) top = pitch < 0 ? data + (frameHeight - 1) * std::int64_t{-pitch} : data;
            frame.width = videoWidth;
            frame.height = videoHeight;
            frame.pixels.resize(static_cast<std::size_t>(videoWidth) * static_cast<std::size_t>(videoHeight));
            if (nv12) {
                // The chroma plane follows the luma plane's rows in memory.
                Nv12ToBgra(top, pitch, top + std::int64_t{pitch} * frameHeight, pitch, videoWidth, videoHeight,
                           frame.pixels.data());
            } else {
                for (int y = 0; y < videoHeight; ++y) {
                    const auto* row = reinterpret_cast<const std::uint32_t*>(top + std::int64_t{pitch} * y);
                    std::uint32_t* out = frame.pixels.data() + static_cast<std::size_t>(y) * videoWidth;
                    for (int x = 0; x < videoWidth; ++x) out[x] = row[x] | 0xFF000000u;
                }
            }
        }
        if (twoD) {
            plane->Unlock2D();
        } else {
            buffer->Unlock();
        }
        return frame;
    }
};

// The movie's own thread: opens the file, says how that went, waits for
// the play (or the end), then reads frames a few ahead of the one shown
// until the end of the stream or the stop.
void Run(std::shared_ptr<SourceReaderMovie::Shared> shared, std::wstring path) {
    using State = SourceReaderMovie::Shared::State;
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    Reader reader;
    const bool opened = reader.Open(path);
    bool play = false;
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        shared->state = opened ? State::Opened : State::Failed;
        shared->width = reader.videoWidth;
        shared->height = reader.videoHeight;
        shared->changed.notify_all();
        if (opened) shared->changed.wait(lock, [&] { return shared->play || shared->stop; });
        play = opened && !shared->stop;
    }
    while (play) {
        DWORD flags = 0;
        LONGLONG time = 0;
        ComRef<IMFSample> sample;
        if (FAILED(reader.reader->ReadSample(kVideo, 0, nullptr, &flags, &time, sample.Out())) ||
            (flags & (MF_SOURCE_READERF_ERROR | MF_SOURCE_READERF_ENDOFSTREAM)))
            break;
        if ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) && !reader.ReadFormat()) break;
        if (!sample) continue;
        SourceReaderMovie::Frame frame = reader.Picture(sample.Get());
        if (frame.pixels.empty()) continue;
        frame.time = time;
        std::unique_lock<std::mutex> lock(shared->mutex);
        shared->queue.push_back(std::move(frame));
        PostMessageW(shared->notify, kFrameReady, 0, 0);
        shared->changed.wait(lock, [&] { return shared->stop || shared->queue.size() < kAhead; });
        play = !shared->stop;
    }
    // Media Foundation's objects go before the program may unload it.
    reader.reader.Reset();
    if (com) CoUninitialize();
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->finished = true;
    shared->changed.notify_all();
}

}  // namespace

SourceReaderMovie::~SourceReaderMovie() { Free(); }

bool SourceReaderMovie::Load(const std::string& path) {
    Free();
    if (!Mf().Ready()) return false;
    auto shared = std::make_shared<Shared>();
    std::thread(Run, shared, Utf16(path)).detach();
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (!shared->changed.wait_for(lock, kOpenWait, [&] { return shared->state != Shared::State::Opening; })) {
        shared->stop = true;
        abandoned_ = true;
        return false;
    }
    if (shared->state != Shared::State::Opened) return false;
    areaX_ = areaY_ = 0;
    areaWidth_ = shared->width;
    areaHeight_ = shared->height;
    shared_ = std::move(shared);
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
    if (!shared_ || window_.Handle()) return;
    if (!window_.Create(host, areaX_, areaY_, areaWidth_, areaHeight_, [this](UINT message, WPARAM wParam) {
            if (message == kFrameReady || (message == WM_TIMER && wParam == kTimer)) Advance();
        }))
        return;
    started_ = false;
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->notify = window_.Handle();
    shared_->play = true;
    shared_->changed.notify_all();
}

void SourceReaderMovie::Advance() {
    if (!shared_) return;
    const std::int64_t now = Now();
    bool changed = false;
    std::int64_t wait = -1;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        std::deque<Frame>& queue = shared_->queue;
        while (!queue.empty()) {
            Frame& next = queue.front();
            // The clock starts with the first frame shown.
            if (!started_) {
                origin_ = now - next.time;
                started_ = true;
            }
            if (origin_ + next.time > now) break;
            shown_ = std::move(next);
            queue.pop_front();
            changed = true;
        }
        if (!queue.empty()) wait = origin_ + queue.front().time - now;
        shared_->changed.notify_all();
    }
    if (changed) window_.Show(shown_.pixels.data(), shown_.width, shown_.height);
    // With nothing decoded ahead, the thread's next frame wakes us.
    if (wait >= 0) {
        SetTimer(window_.Handle(), kTimer, static_cast<UINT>(std::clamp<std::int64_t>(wait / 10000, 1, 10000)), nullptr);
    } else {
        KillTimer(window_.Handle(), kTimer);
    }
}

void SourceReaderMovie::Free() {
    window_.Destroy();
    if (shared_) {
        std::unique_lock<std::mutex> lock(shared_->mutex);
        shared_->stop = true;
        shared_->notify = nullptr;
        shared_->changed.notify_all();
        if (!shared_->changed.wait_for(lock, kStopWait, [this] { return shared_->finished; })) abandoned_ = true;
    }
    shared_.reset();
    shown_ = Frame{};
    started_ = false;
}

void SourceReaderMovie::Release() {
    Free();
    if (!abandoned_) Mf().Shutdown();
}

}  // namespace glimra
