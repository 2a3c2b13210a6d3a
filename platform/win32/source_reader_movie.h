// Movies through Media Foundation's Source Reader, for the files DirectShow
// cannot open: a thread of ours reads the video frames, asked as RGB32 (or
// NV12, turned into RGB here), a few ahead; our own timer shows each at its
// sample time in a FrameWindow. Video only: the sound is not played.
// mfplat.dll and mfreadwrite.dll are loaded on first use, so that a Windows
// without them (the "N" editions) still runs the viewer; its movies of this
// road then stay black.
#pragma once

// mfreadwrite.h wants mfidl.h's declarations first.
#include <mfidl.h>
#include <mfreadwrite.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win32/com_ref.h"
#include "platform/win32/frame_window.h"
#include "platform/win32/movie_road.h"

namespace glimra {

class SourceReaderMovie : public MovieRoad {
public:
    SourceReaderMovie() = default;
    ~SourceReaderMovie() override;
    SourceReaderMovie(const SourceReaderMovie&) = delete;
    SourceReaderMovie& operator=(const SourceReaderMovie&) = delete;

    bool Load(const std::string& path) override;
    bool IsLoaded() const override { return static_cast<bool>(reader_); }
    void SetArea(int x, int y, int width, int height) override;
    void Play(HWND host) override;
    void Free() override;
    // Frees any movie, then Media Foundation itself (shutdown).
    void Release();

    // One frame, BGRA top row first, and its time from the start.
    struct Frame {
        std::vector<std::uint32_t> pixels;
        int width = 0, height = 0;
        std::int64_t time = 0;  // 100 ns units
    };

private:
    void Decode();
    void Advance();

    bool ReadFormat();

    ComRef<IMFSourceReader> reader_;
    // The reader's output, as the decoding thread reads it.
    bool nv12_ = false;
    int frameWidth_ = 0, frameHeight_ = 0;  // the buffers' rows
    int videoWidth_ = 0, videoHeight_ = 0;  // the part of them shown
    long stride_ = 0;  // of buffers that give none of their own
    int areaX_ = 0, areaY_ = 0, areaWidth_ = 0, areaHeight_ = 0;
    FrameWindow window_;
    HWND notify_ = nullptr;  // the window's handle, for the decoding thread

    // Between the decoding thread and the program's thread.
    std::thread decoder_;
    std::mutex mutex_;
    std::condition_variable room_;
    std::deque<Frame> queue_;
    bool stop_ = false;

    // The program's thread only.
    Frame shown_;
    bool started_ = false;
    std::int64_t origin_ = 0;  // QueryPerformanceCounter time of sample time 0, in 100 ns
};

// NV12 (a Y plane, then interleaved U, V at half resolution) to BGRA with
// the studio-range BT.601 matrix. Both strides in bytes; the planes must
// hold height rows (and height / 2 rounded up for the chroma).
void Nv12ToBgra(const std::uint8_t* luma, long lumaStride, const std::uint8_t* chroma, long chromaStride, int width,
                int height, std::uint32_t* out);

}  // namespace glimra
