// The child window in which the movies we decode ourselves (GIF frames,
// Source Reader frames) are painted: one BGRA picture, top row first,
// stretched without filtering to the window's rectangle. Clicks and drops
// fall through to the picture gadget beneath. Its messages other than
// painting (the owner's timers and posted messages) go to the owner's
// handler, on the program's own thread.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdint>
#include <functional>

namespace glimra {

class FrameWindow {
public:
    using Handler = std::function<void(UINT message, WPARAM wParam)>;

    FrameWindow() = default;
    ~FrameWindow() { Destroy(); }
    FrameWindow(const FrameWindow&) = delete;
    FrameWindow& operator=(const FrameWindow&) = delete;

    // A new window inside host (any earlier one goes); false when none can
    // be made. WM_TIMER and messages from WM_APP up go to handler.
    bool Create(HWND host, int x, int y, int width, int height, Handler handler);
    void Move(int x, int y, int width, int height);
    // The picture to paint from now on; the pixels must stay alive until
    // the next Show or Destroy.
    void Show(const std::uint32_t* pixels, int width, int height);
    HWND Handle() const { return window_; }
    void Destroy();

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Paint(HDC dc);

    HWND window_ = nullptr;
    Handler handler_;
    const std::uint32_t* pixels_ = nullptr;
    int width_ = 0, height_ = 0;
};

}  // namespace glimra
