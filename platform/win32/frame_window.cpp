/*
 * Keeps one child window that stretches a caller's 32-bit picture over its client area. Create
 * makes the window and passes it this object's address, Show notes a pointer to the pixels and
 * asks for a repaint, and Proc then has Paint draw them. Timer and application messages go to the
 * stored handler instead. The pixels are not copied, and the object must stay at its address while
 * the window exists.
 */
#include "platform/win32/frame_window.h"

#include <algorithm>

namespace glimra {

namespace {

constexpr wchar_t kClass[] = L"GlimraViewFrames";

}  // namespace

bool FrameWindow::Create(HWND host, int x, int y, int width, int height, Handler handler) {
    // Runs on the first call only; a failed registration is remembered, so later calls return
    // false as well.
    static const bool registered = [] {
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = Proc;
        type.hInstance = GetModuleHandleW(nullptr);
        type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        type.lpszClassName = kClass;
        return RegisterClassExW(&type) != 0;
    }();
    Destroy();
    if (!registered || !host) return false;
    // Stored before the window exists, because CreateWindowExW already sends messages to Proc.
    handler_ = std::move(handler);
    window_ = CreateWindowExW(0, kClass, L"", WS_CHILD | WS_VISIBLE, x, y, std::max(0, width), std::max(0, height),
                              host, nullptr, GetModuleHandleW(nullptr), this);
    return window_ != nullptr;
}

void FrameWindow::Move(int x, int y, int width, int height) {
    if (window_)
        SetWindowPos(window_, nullptr, x, y, std::max(0, width), std::max(0, height), SWP_NOZORDER | SWP_NOACTIVATE);
}

void FrameWindow::Show(const std::uint32_t* pixels, int width, int height) {
    pixels_ = pixels;
    width_ = width;
    height_ = height;
    if (window_) InvalidateRect(window_, nullptr, FALSE);
}

void FrameWindow::Destroy() {
    // Cleared first, so that the forced repaint below takes the black branch of Paint and no
    // longer reads the caller's pixels.
    pixels_ = nullptr;
    width_ = height_ = 0;
    if (window_) {
        // Painted black before it goes: where the system leaves the pixels of
        // a destroyed child on the screen until its parent repaints (Wine on
        // X11 now and then kept a movie's last frame there for seconds), they
        // are then the area's own black.
        RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        GdiFlush();
        DestroyWindow(window_);
    }
    window_ = nullptr;
}

LRESULT CALLBACK FrameWindow::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE carries the pointer given to CreateWindowExW; a message that comes earlier finds
    // null and gets the default handling.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* frames = reinterpret_cast<FrameWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    switch (message) {
        // Reports the background as erased: Paint covers the whole client area, and erasing first
        // would only flicker.
        case WM_ERASEBKGND:
            return 1;
        case WM_PAINT:
            if (frames) {
                PAINTSTRUCT paint;
                HDC dc = BeginPaint(hwnd, &paint);
                frames->Paint(dc);
                EndPaint(hwnd, &paint);
                return 0;
            }
            break;
        case WM_NCHITTEST:
            // Clicks and drops go to the picture gadget beneath.
            return HTTRANSPARENT;
        case WM_NCDESTROY:
            // Cuts the link to the object, so that nothing sent to the dying window can reach it.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            break;
        default:
            if (frames && frames->handler_ && (message == WM_TIMER || message >= WM_APP)) {
                frames->handler_(message, wParam);
                return 0;
            }
            break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void FrameWindow::Paint(HDC dc) {
    RECT client;
    GetClientRect(window_, &client);
    if (!pixels_ || width_ <= 0 || height_ <= 0) {
        // Nothing decoded yet: the black of the area beneath.
        FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        return;
    }
    // Rows of 32-bit pixels need no padding, so they must lie exactly width_ pixels apart in the
    // buffer.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetStretchBltMode(dc, COLORONCOLOR);
    StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, width_, height_, pixels_, &info, DIB_RGB_COLORS,
                  SRCCOPY);
}

}  // namespace glimra
