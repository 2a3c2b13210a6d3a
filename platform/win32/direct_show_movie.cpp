#include "platform/win32/direct_show_movie.h"

#include <algorithm>

#include "platform/win32/wide_text.h"

namespace glimra {

namespace {

constexpr wchar_t kNoticeClass[] = L"GlimraViewGraphNotices";
constexpr UINT kGraphNotice = WM_APP + 1;

}  // namespace

LRESULT CALLBACK DirectShowMovie::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* movie = reinterpret_cast<DirectShowMovie*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (message == kGraphNotice && movie) {
        movie->OnGraphEvents();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool DirectShowMovie::Load(const std::string& path) {
    Free();
    static const bool registered = [] {
        WNDCLASSEXW type{};
        type.cbSize = sizeof type;
        type.lpfnWndProc = Proc;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = kNoticeClass;
        return RegisterClassExW(&type) != 0;
    }();
    if (!registered) return false;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                graph_.OutVoid()))) {
        graph_.Reset();
        return false;
    }
    // Partly rendered (VFW_S_PARTIAL_RENDER: no audio device, or a stream
    // without a decoder) still plays what could be rendered.
    if (FAILED(graph_->RenderFile(Utf16(path).c_str(), nullptr)) ||
        FAILED(graph_->QueryInterface(IID_IMediaControl, control_.OutVoid())) ||
        FAILED(graph_->QueryInterface(IID_IMediaEventEx, events_.OutVoid()))) {
        Free();
        return false;
    }
    notices_ = CreateWindowExW(0, kNoticeClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                               this);
    if (!notices_ || FAILED(events_->SetNotifyWindow(reinterpret_cast<OAHWND>(notices_), kGraphNotice, 0))) {
        Free();
        return false;
    }
    // A sound-only graph has no video window; it plays all the same.
    ComRef<IBasicVideo> basic;
    if (SUCCEEDED(graph_->QueryInterface(IID_IBasicVideo, basic.OutVoid())) &&
        SUCCEEDED(basic->GetVideoSize(&videoWidth_, &videoHeight_)) && videoWidth_ > 0 && videoHeight_ > 0 &&
        SUCCEEDED(graph_->QueryInterface(IID_IVideoWindow, video_.OutVoid()))) {
        // Shown only once it is a child of the host.
        video_->put_AutoShow(OAFALSE);
    } else {
        video_.Reset();
        videoWidth_ = videoHeight_ = 0;
    }
    areaX_ = areaY_ = 0;
    areaWidth_ = static_cast<int>(videoWidth_);
    areaHeight_ = static_cast<int>(videoHeight_);
    return true;
}

void DirectShowMovie::SetArea(int x, int y, int width, int height) {
    areaX_ = x;
    areaY_ = y;
    areaWidth_ = std::max(0, width);
    areaHeight_ = std::max(0, height);
    if (video_ && shown_) video_->SetWindowPosition(areaX_, areaY_, areaWidth_, areaHeight_);
}

void DirectShowMovie::Play(HWND host) {
    if (!graph_ || !host) return;
    if (video_) {
        video_->put_Owner(reinterpret_cast<OAHWND>(host));
        video_->put_WindowStyle(WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
        video_->SetWindowPosition(areaX_, areaY_, areaWidth_, areaHeight_);
        // Keys and clicks on the video reach our window, whose accelerators
        // turn them into the viewer's commands.
        video_->put_MessageDrain(reinterpret_cast<OAHWND>(GetAncestor(host, GA_ROOT)));
        video_->put_Visible(OATRUE);
        shown_ = true;
    }
    control_->Run();
}

void DirectShowMovie::OnGraphEvents() {
    if (!events_) return;
    long code = 0;
    LONG_PTR first = 0, second = 0;
    while (events_ && events_->GetEvent(&code, &first, &second, 0) == S_OK) {
        events_->FreeEventParams(code, first, second);
        // Paused, not stopped, so that the last frame stays on the screen.
        if (code == EC_COMPLETE && control_) control_->Pause();
    }
}

void DirectShowMovie::Free() {
    if (control_) control_->Stop();
    if (video_) {
        // The video window must not outlive its owner as a child of it.
        if (shown_) {
            video_->put_Visible(OAFALSE);
            video_->put_MessageDrain(0);
        }
        video_->put_Owner(0);
    }
    if (events_) events_->SetNotifyWindow(0, 0, 0);
    video_.Reset();
    events_.Reset();
    control_.Reset();
    graph_.Reset();
    if (notices_) DestroyWindow(notices_);
    notices_ = nullptr;
    shown_ = false;
    videoWidth_ = videoHeight_ = 0;
}

}  // namespace glimra
