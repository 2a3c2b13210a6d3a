// Animated GIFs on Windows: WIC's GIF decoder gives the frames and their
// metadata, every frame is composed here onto the logical screen (position,
// transparency, disposal), and a timer of ours steps through them with the
// delays the file gives. Played once, the last frame stays. The frames are
// painted into a child window of the host gadget, stretched to the video
// area; the timer runs in the program's own event loop, so the shortcuts
// keep working while a GIF plays.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace glimra {

class GifMovie {
public:
    GifMovie() = default;
    ~GifMovie() { Free(); }
    GifMovie(const GifMovie&) = delete;
    GifMovie& operator=(const GifMovie&) = delete;

    // Decodes every frame of a GIF file (UTF-8 path). False, with nothing
    // loaded, when the file is not a GIF WIC can read.
    bool Load(const std::string& path);
    bool IsLoaded() const { return !frames_.empty(); }
    int Width() const { return width_; }
    int Height() const { return height_; }
    // The rectangle the frames are stretched to, relative to the host.
    void SetArea(int x, int y, int width, int height);
    // Shows the first frame over host and starts the timer.
    void Play(HWND host);
    void Free();

private:
    struct Frame {
        std::vector<std::uint32_t> pixels;  // BGRA, top row first
        unsigned delayMs = 0;
    };
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Paint(HDC dc);
    void Step();

    std::vector<Frame> frames_;
    int width_ = 0, height_ = 0;
    int areaX_ = 0, areaY_ = 0, areaWidth_ = 0, areaHeight_ = 0;
    std::size_t current_ = 0;
    HWND window_ = nullptr;
};

}  // namespace glimra
