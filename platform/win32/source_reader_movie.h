// Movies through Media Foundation's Source Reader, for the files DirectShow
// cannot open: a thread of ours opens the file and reads the video frames,
// asked as RGB32 (or NV12, turned into RGB here), a few ahead; our own timer
// shows each at its sample time in a FrameWindow. Video only: the sound is
// not played. mfplat.dll and mfreadwrite.dll are loaded on first use, so
// that a Windows without them (the "N" editions) still runs the viewer; its
// movies of this road then stay black.
//
// The program's thread never waits on Media Foundation without a bound: a
// file whose opening or reading does not come back (Wine's GStreamer can
// hang on a broken file) counts as one that cannot be played, and its
// thread is left to end by itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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
    bool IsLoaded() const override { return static_cast<bool>(shared_); }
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
    // Between the program's thread and the movie's own.
    struct Shared;

private:
    void Advance();

    std::shared_ptr<Shared> shared_;
    // A thread that did not come back still runs inside Media Foundation,
    // which must then stay loaded.
    bool abandoned_ = false;
    int areaX_ = 0, areaY_ = 0, areaWidth_ = 0, areaHeight_ = 0;
    FrameWindow window_;
    Frame shown_;
    bool started_ = false;
    std::int64_t origin_ = 0;  // the clock's time at sample time 0, in 100 ns
};

}  // namespace glimra
