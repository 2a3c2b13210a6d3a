// Animated GIFs on Windows: WIC's GIF decoder gives the frames and their
// metadata, every frame is composed here onto the logical screen (position,
// transparency, disposal), and a timer of ours steps through them with the
// delays the file gives. Played once, the last frame stays. The frames are
// painted into a child window of the host gadget, stretched to the video
// area; the timer runs in the program's own event loop, so the shortcuts
// keep working while a GIF plays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/frame_window.h"
#include "platform/win32/movie_road.h"

namespace glimra {

class GifMovie : public MovieRoad {
public:
    GifMovie() = default;
    ~GifMovie() override { Free(); }
    GifMovie(const GifMovie&) = delete;
    GifMovie& operator=(const GifMovie&) = delete;

    // Decodes every frame of a GIF file. False, with nothing loaded, when
    // the file is not a GIF WIC can read.
    bool Load(const std::string& path) override;
    bool IsLoaded() const override { return !frames_.empty(); }
    void SetArea(int x, int y, int width, int height) override;
    // Shows the first frame over host and starts the timer.
    void Play(HWND host) override;
    void Free() override;

    // True when the file's first bytes are a GIF signature: such a file
    // stays on this road even when WIC cannot read it, since the other
    // roads ignore the frame delays.
    static bool IsGifFile(const std::string& path);

private:
    struct Frame {
        std::vector<std::uint32_t> pixels;  // BGRA, top row first
        unsigned delayMs = 0;
    };
    // Fills frames_ and the screen's size; may throw std::bad_alloc.
    void LoadFrames(const std::string& path);
    void Step();

    std::vector<Frame> frames_;
    int width_ = 0, height_ = 0;
    int areaX_ = 0, areaY_ = 0, areaWidth_ = 0, areaHeight_ = 0;
    std::size_t current_ = 0;
    FrameWindow window_;
};

}  // namespace glimra
