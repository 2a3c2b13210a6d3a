/*
 * Runs the viewer's main window, its child gadgets, its dialogs and its movies on the Win32 API.
 * Both window procedures find the one shared Impl through the window's user data and turn messages
 * into events on a queue; WaitEvent pumps the thread's messages and hands the events out one per
 * call. OpenWindow has to succeed before gadgets can be added, and CloseWindow takes the movie,
 * the window and the gadgets down in that order. Still pictures are copied into a bitmap that the
 * picture gadget paints, while a movie shows in a child window inside its host gadget.
 */
#include "platform/win32/win32_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "core/colour_profile.h"
#include "platform/event_queue.h"
#include "platform/gadget_fit.h"
#include "platform/win32/direct_show_movie.h"
#include "platform/win32/gif_movie.h"
#include "platform/win32/source_reader_movie.h"
#include "platform/win32/wide_text.h"

// After the picture headers: GDI's TRANSPARENT macro would replace their
// picture background of that name.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <commdlg.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

namespace glimra {

namespace {

constexpr wchar_t kMainClass[] = L"GlimraViewWindow";
constexpr wchar_t kPictureClass[] = L"GlimraViewPicture";


// Red sits in the low byte, as in a COLORREF: 0x0000FF is pure red. Bits above the low 24 are
// dropped.
COLORREF ToColorRef(RgbColour colour) { return RGB(colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF); }

// The part of the shown picture that the window can ever show, in a DIB
// section of its own: a picture zoomed far past the screen costs no more
// than the screen. The slot's rows may change or go while the gadget shows
// them (a message box paints during a load), so they are copied.
struct ShownPicture {
    // Null while width and height are set means that the picture lies wholly outside the window;
    // WM_PAINT then fills the gadget with black.
    HBITMAP bitmap = nullptr;
    PicturePart part;  // where the copy lies in the picture
    int width = 0, height = 0;  // the whole picture, the gadget's size

    void Release() {
        if (bitmap) DeleteObject(bitmap);
        bitmap = nullptr;
        part = {};
        width = height = 0;
    }
    // False when the picture cannot be shown at all; a picture wholly
    // outside the window is shown as nothing.
    bool CopyOf(const Image& image, const PicturePart& visible) {
        // The old copy goes first, so every false return leaves the gadget with nothing to show.
        Release();
        // The INT_MAX limits make the two casts below exact.
        if (image.width <= 0 || image.height <= 0 || !image.pixels || image.width > INT_MAX || image.height > INT_MAX)
            return false;
        width = static_cast<int>(image.width);
        height = static_cast<int>(image.height);
        if (visible.Empty()) return true;
        // Any depth other than 32 is read as 3 bytes a pixel, so the image's rows must be laid out
        // that way.
        const int bytesPerPixel = image.depth == 32 ? 4 : 3;
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = static_cast<LONG>(visible.width);
        info.bmiHeader.biHeight = -static_cast<LONG>(visible.height);  // rows from the top
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = static_cast<WORD>(bytesPerPixel * 8);
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bitmap) {
            width = height = 0;
            return false;
        }
        const std::size_t rowBytes = static_cast<std::size_t>(visible.width) * bytesPerPixel;
        // DIB rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes take 15 bytes, and the
        // next row starts at 16. The source rows are found through Row, so their own stride may
        // differ.
        const std::size_t dibStride = (rowBytes + 3) & ~std::size_t{3};
        auto* out = static_cast<std::uint8_t*>(bits);
        for (std::int64_t y = 0; y < visible.height; ++y, out += dibStride)
            std::memcpy(out, image.Row(visible.top + y) + visible.left * bytesPerPixel, rowBytes);
        part = visible;
        return true;
    }
};

// One child control with what is needed to size and colour it. The background brush belongs to the
// gadget and is deleted by CloseWindow or ~Impl.
struct Gadget {
    HWND hwnd = nullptr;
    // The box as last set by the program or by a picture's size; GetGadgetBox answers from here
    // without asking the control.
    GadgetBox box;
    bool label = false;
    COLORREF textColour = 0;
    HBRUSH background = nullptr;
    HFONT font = nullptr;  // a label's fitted font, owned by the platform's font list
};

}  // namespace

struct Win32Platform::Impl {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    HWND window = nullptr;
    EventQueue events;
    // The key down being translated, for the shortcut it becomes.
    unsigned key = 0;
    bool repeat = false;
    // Keyed by the gadget's number, which is also the child window's id, so WM_COMMAND can name
    // the gadget directly.
    std::map<int, Gadget> gadgets;
    std::vector<ACCEL> shortcuts;
    HACCEL accelerators = nullptr;
    // Limits on the client area, not on the outer window; OuterSize adds the frame when Windows
    // asks for them.
    ClientBounds bounds;
    // The last geometry read while the window was visible and not minimised. GetWindowGeometry
    // falls back on it the rest of the time.
    WindowGeometry lastNormal;
    // The client size last seen by WM_SIZE or OpenWindow; a message that repeats it queues no
    // resize.
    int knownWidth = 0, knownHeight = 0;
    bool minimised = false;
    HBRUSH windowBrush = CreateSolidBrush(RGB(0, 0, 0));
    std::map<int, HFONT> fonts;  // by pixel height
    ShownPicture picture;
    // The ways of playing a movie, and the one that holds the loaded movie.
    GifMovie gif;
    DirectShowMovie directShow;
    SourceReaderMovie sourceReader;
    // Null when no movie is loaded. Otherwise it points at one of the three members above, so it
    // must not be deleted.
    MovieRoad* movie = nullptr;
    // Common dialogs, the GIF decoder and DirectShow want COM in a
    // single-threaded apartment on the window's thread.
    bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));

    // The members' own destructors run after this body, which is too late for COM objects: the
    // movie and Media Foundation have to be released here, before CoUninitialize.
    ~Impl() {
        FreeMovie();
        sourceReader.Release();
        picture.Release();
        for (auto& [gadget, g] : gadgets)
            if (g.background) DeleteObject(g.background);
        // ~Win32Platform has already closed the window, so no control still uses these fonts.
        for (auto& [size, font] : fonts) DeleteObject(font);
        if (accelerators) DestroyAcceleratorTable(accelerators);
        DeleteObject(windowBrush);
        if (com) CoUninitialize();
    }

    void Push(Event event) { events.Push(std::move(event)); }
    void QueueResized() { events.PushResized(); }

    // Creates a size at its first use and keeps it until ~Impl, so callers must not delete the
    // font they get. The negative height asks for a character height in pixels rather than a cell
    // height that includes internal leading.
    HFONT Font(int pixels) {
        HFONT& font = fonts[pixels];
        if (!font)
            font = CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                               CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Shell Dlg 2");
        return font;
    }

    // Lets FitLabelSize try sizes against the text's measured width, then gives the control the
    // chosen font. The gadget's hwnd and box must be set before the call. Each candidate font is
    // taken out of the DC again before the next is measured.
    void FitLabel(Gadget& g, const std::wstring& text) {
        HDC dc = GetDC(g.hwnd);
        const int size = FitLabelSize(g.box.width, [&](int candidate) {
            HGDIOBJ old = SelectObject(dc, Font(candidate));
            SIZE extent{};
            GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
            SelectObject(dc, old);
            return extent.cx;
        });
        ReleaseDC(g.hwnd, dc);
        g.font = Font(size);
        SendMessageW(g.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(g.font), TRUE);
    }

    // The outer size for a client size under the window's current style.
    SIZE OuterSize(int clientWidth, int clientHeight) const {
        // The rectangle grows outwards from the client area. With borders of 8 pixels and a top of
        // 31, a client of 800 x 600 becomes {-8, -31, 808, 608}, so the result is 816 x 639.
        RECT r{0, 0, clientWidth, clientHeight};
        const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
        const DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
        AdjustWindowRectEx(&r, style, FALSE, exStyle);
        return {r.right - r.left, r.bottom - r.top};
    }


    // Does nothing without a movie, so callers need not check first. The pointer is cleared
    // because IsMovieLoaded and LoadMovie's result depend on it.
    void FreeMovie() {
        if (movie) movie->Free();
        movie = nullptr;
    }
    bool LoadMovie(const std::string& path);

    LRESULT MainMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT PictureMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};

namespace {

// Null until WM_NCCREATE has stored the pointer. Windows sends a top-level window WM_GETMINMAXINFO
// before that, and such early messages go to DefWindowProcW.
Win32Platform::Impl* ImplOf(HWND hwnd) {
    return reinterpret_cast<Win32Platform::Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

LRESULT CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        // Stored before CreateWindowExW returns, because messages sent during creation already
        // reach MainMessage, which uses this handle.
        static_cast<Win32Platform::Impl*>(create->lpCreateParams)->window = hwnd;
    }
    if (Win32Platform::Impl* impl = ImplOf(hwnd)) return impl->MainMessage(message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Passes hwnd along, unlike MainProc, since Impl::window is the main window and not the gadget.
LRESULT CALLBACK PictureProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    if (Win32Platform::Impl* impl = ImplOf(hwnd)) return impl->PictureMessage(hwnd, message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

bool RegisterClasses(HINSTANCE instance) {
    // The static makes the registration run once in the process; a window opened later reuses the
    // result, a failure included.
    static const bool registered = [instance] {
        // Neither class gets a background brush: MainMessage fills the background itself, and
        // PictureMessage leaves it to WM_PAINT.
        WNDCLASSEXW main{};
        main.cbSize = sizeof main;
        main.lpfnWndProc = MainProc;
        main.hInstance = instance;
        main.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        // The program's icon (resource 1) at the sizes the caption and the
        // task bar show.
        main.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                   GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
        main.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                                     GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
        main.lpszClassName = kMainClass;
        WNDCLASSEXW picture{};
        picture.cbSize = sizeof picture;
        picture.lpfnWndProc = PictureProc;
        picture.hInstance = instance;
        picture.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        picture.lpszClassName = kPictureClass;
        return RegisterClassExW(&main) != 0 && RegisterClassExW(&picture) != 0;
    }();
    return registered;
}

}  // namespace

LRESULT Win32Platform::Impl::MainMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            // Returning 0 keeps DefWindowProcW from destroying the window. It stays open until the
            // program acts on the event and calls CloseWindow.
            Push({EventType::Close, 0, 0, {}});
            return 0;
        case WM_COMMAND:
            // A null lParam with a high word of 1 marks an accelerator. Its event travels with the
            // key and repeat flag that WaitEvent noted just before translating the message.
            if (lParam == 0 && HIWORD(wParam) == 1) {
                events.PushKey({EventType::Menu, LOWORD(wParam), 0, {}}, key, repeat);
            } else if (lParam != 0 && HIWORD(wParam) == BN_CLICKED) {
                Push({EventType::Gadget, LOWORD(wParam), 0, {}});
                // Keys go to the window, never to a button that would take
                // Return or Space for itself.
                SetFocus(window);
            }
            return 0;
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            // The bounds are client sizes and Windows wants outer ones, so the frame of the
            // current style is added at each query.
            const SIZE least = OuterSize(ClampInt(bounds.minWidth), ClampInt(bounds.minHeight));
            const SIZE most = OuterSize(ClampInt(bounds.maxWidth), ClampInt(bounds.maxHeight));
            info->ptMinTrackSize = {least.cx, least.cy};
            info->ptMaxTrackSize = {most.cx, most.cy};
            return 0;
        }
        case WM_SIZE:
            // A minimised window reports a client size of 0 x 0. Returning here keeps that out of
            // knownWidth and knownHeight.
            if (wParam == SIZE_MINIMIZED) {
                minimised = true;
                return 0;
            }
            if (minimised) {
                minimised = false;
                // Coming back from the minimised state queues a resize even when the size is the
                // same as before.
                QueueResized();
            }
            if (LOWORD(lParam) != knownWidth || HIWORD(lParam) != knownHeight) {
                knownWidth = LOWORD(lParam);
                knownHeight = HIWORD(lParam);
                QueueResized();
            }
            return 0;
        case WM_ERASEBKGND: {
            RECT r;
            GetClientRect(window, &r);
            // WS_CLIPCHILDREN, set by OpenWindow and SetWindowStyle, keeps this fill off the
            // visible gadgets.
            FillRect(reinterpret_cast<HDC>(wParam), &r, windowBrush);
            return 1;
        }
        // Windows asks here for a static control's colours. The returned brush fills the control,
        // while the background colour goes behind the letters, so both have to match; the gadget
        // stores just the brush, and its colour is read back from it.
        case WM_CTLCOLORSTATIC: {
            const HWND control = reinterpret_cast<HWND>(lParam);
            for (auto& [id, g] : gadgets)
                if (g.hwnd == control && g.label) {
                    HDC dc = reinterpret_cast<HDC>(wParam);
                    SetTextColor(dc, g.textColour);
                    LOGBRUSH brush{};
                    GetObjectW(g.background, sizeof brush, &brush);
                    SetBkColor(dc, brush.lbColor);
                    return reinterpret_cast<LRESULT>(g.background);
                }
            break;
        }
        default:
            break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT Win32Platform::Impl::PictureMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND:
            // Claims the erasing as done. WM_PAINT covers the whole client area itself, and a
            // separate erase would flicker.
            return 1;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(hwnd, &paint);
            RECT client;
            GetClientRect(hwnd, &client);
            if (picture.bitmap) {
                // The gadget has the size of the whole picture, so a part's place in the picture
                // is also its place in the client area: a copy that starts at column 300 is drawn
                // at x = 300.
                const auto left = static_cast<int>(picture.part.left), top = static_cast<int>(picture.part.top);
                const auto width = static_cast<int>(picture.part.width), height = static_cast<int>(picture.part.height);
                HDC memory = CreateCompatibleDC(dc);
                HGDIOBJ old = SelectObject(memory, picture.bitmap);
                BitBlt(dc, left, top, width, height, memory, 0, 0, SRCCOPY);
                // The bitmap has to leave the DC, since one that is still selected cannot be
                // deleted by ShownPicture::Release.
                SelectObject(memory, old);
                DeleteDC(memory);
                // With the picture's rectangle cut out of the clip region, the black fill below
                // touches just the rest, and no pixel is painted twice.
                ExcludeClipRect(dc, left, top, left + width, top + height);
            }
            FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
            EndPaint(hwnd, &paint);
            return 0;
        }
        case WM_DROPFILES: {
            const auto drop = reinterpret_cast<HDROP>(wParam);
            // The index 0xFFFFFFFF asks for the number of files dropped.
            const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
            std::string paths;
            for (UINT i = 0; i < count; ++i) {
                const UINT length = DragQueryFileW(drop, i, nullptr, 0);
                // The length excludes the terminator, which the call still writes: "a.gif" gives
                // 5, needs 6 characters, and is cut back to 5 below.
                std::wstring name(length + 1, L'\0');
                DragQueryFileW(drop, i, name.data(), length + 1);
                name.resize(length);
                // A line break cannot occur in a Windows file name, so it separates the paths
                // without ambiguity.
                if (!paths.empty()) paths += '\n';
                paths += Utf8(name);
            }
            // Frees the drop's memory, so the names must have been copied out by now.
            DragFinish(drop);
            // WM_DROPFILES carries no action: a file drop counts as the
            // link drop the viewer takes.
            if (!paths.empty()) Push({EventType::Drop, GADGET_IMAGE, DROP_LINK, DroppedPaths(paths)});
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// ---------------------------------------------------------------------------

Win32Platform::Win32Platform() : impl_(std::make_unique<Impl>()) {}

// Reads the screen's ICC profile file whole and hands its bytes to SetTargetColourProfile. When
// there is no profile, or its file cannot be opened, the target is left as it was.
void Win32Platform::UseMonitorColourProfile() {
    HDC screen = GetDC(nullptr);
    if (!screen) return;
    wchar_t path[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    const BOOL found = GetICMProfileW(screen, &length, path);
    ReleaseDC(nullptr, screen);
    if (!found) return;
    std::FILE* file = _wfopen(path, L"rb");
    if (!file) return;
    // Any real profile is far below this.
    constexpr std::size_t kLongest = std::size_t{16} << 20;
    std::vector<std::uint8_t> bytes;
    std::uint8_t block[65536];
    // The size is tested before each read, so a huge file ends the loop at most one block past the
    // limit; the test after the loop then drops it rather than passing on a truncated profile.
    for (std::size_t got; bytes.size() <= kLongest && (got = std::fread(block, 1, sizeof block, file)) > 0;)
        bytes.insert(bytes.end(), block, block + got);
    std::fclose(file);
    if (bytes.size() <= kLongest) SetTargetColourProfile({bytes.data(), bytes.size()});
}

// Closes the window while Impl is still whole, because destroying it sends messages that reach
// Impl through the window procedures.
Win32Platform::~Win32Platform() { CloseWindow(); }

std::string Win32Platform::ProfileFolder() {
    wchar_t* folder = nullptr;
    std::string result;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &folder))) result = Utf8(folder);
    // Called after a failure too; freeing a null pointer does nothing.
    CoTaskMemFree(folder);
    return result;
}

// These metrics cover the primary monitor, not the whole desktop of several monitors.
void Win32Platform::DesktopSize(std::int64_t& width, std::int64_t& height) {
    width = GetSystemMetrics(SM_CXSCREEN);
    height = GetSystemMetrics(SM_CYSCREEN);
}

// Lists the monitors with the primary one first, whatever order Windows gives them in. The boxes
// are in desktop coordinates, so a monitor to the left of the primary has a negative x.
std::vector<GadgetBox> Win32Platform::Displays() {
    std::vector<GadgetBox> displays;
    EnumDisplayMonitors(
        nullptr, nullptr,
        [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
            auto* list = reinterpret_cast<std::vector<GadgetBox>*>(data);
            MONITORINFO info{};
            info.cbSize = sizeof info;
            // TRUE goes on to the next monitor; FALSE would end the enumeration.
            if (!GetMonitorInfoW(monitor, &info)) return TRUE;
            const RECT& r = info.rcMonitor;
            const GadgetBox box{r.left, r.top, r.right - r.left, r.bottom - r.top};
            if (info.dwFlags & MONITORINFOF_PRIMARY) {
                // Enumerated as B, primary, C, the list ends up as primary, B, C.
                list->insert(list->begin(), box);
            } else {
                list->push_back(box);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&displays));
    // Callers get at least one box, even when no monitor could be read.
    if (displays.empty()) {
        std::int64_t w = 0, h = 0;
        DesktopSize(w, h);
        displays.push_back({0, 0, w, h});
    }
    return displays;
}

FrameBorders Win32Platform::WindowFrame() {
    Impl& impl = *impl_;
    // A minimised or hidden window has no meaningful frame to measure, so all four borders are
    // returned as zero.
    if (!impl.window || IsIconic(impl.window) || !IsWindowVisible(impl.window)) return {};
    RECT frame, client;
    POINT origin{0, 0};
    GetWindowRect(impl.window, &frame);
    GetClientRect(impl.window, &client);
    ClientToScreen(impl.window, &origin);
    // With the frame from 100 to 916 and a client 800 wide starting at 108, the left border is 108
    // - 100 = 8 and the right one 916 - 908 = 8.
    return {origin.x - frame.left, origin.y - frame.top, frame.right - (origin.x + client.right),
            frame.bottom - (origin.y + client.bottom)};
}

void Win32Platform::Sleep(int milliseconds) {
    // The pause after a step holds the loop, not the picture: paint first.
    if (impl_->window) UpdateWindow(impl_->window);
    ::Sleep(static_cast<DWORD>(std::max(0, milliseconds)));
}

// Takes the position of the outer corner but the size of the client area, the same mix that
// GetWindowGeometry returns. Fails when a window is already open.
bool Win32Platform::OpenWindow(const std::string& title, const WindowGeometry& g, std::uint64_t style) {
    Impl& impl = *impl_;
    if (impl.window || !RegisterClasses(impl.instance)) return false;
    // WS_VISIBLE is taken out so that the window appears at ShowWindow below, after the event
    // queue has been reset.
    const DWORD word = (static_cast<DWORD>(style) & ~WS_VISIBLE) | WS_CLIPCHILDREN;
    RECT r{0, 0, std::max(1, ClampInt(g.width)), std::max(1, ClampInt(g.height))};
    AdjustWindowRectEx(&r, word, FALSE, 0);
    CreateWindowExW(0, kMainClass, Utf16(title).c_str(), word, ClampInt(g.x), ClampInt(g.y), r.right - r.left,
                    r.bottom - r.top, nullptr, nullptr, impl.instance, &impl);
    if (!impl.window) return false;
    // The sizes Windows reports while it creates the window are the ones
    // asked for: no resize of the user's or the program's.
    impl.events = EventQueue();
    RECT client;
    GetClientRect(impl.window, &client);
    // Noted before ShowWindow, so that a WM_SIZE with this same size queues no resize.
    impl.knownWidth = client.right;
    impl.knownHeight = client.bottom;
    ShowWindow(impl.window, SW_SHOWNORMAL);
    UpdateWindow(impl.window);
    SetForegroundWindow(impl.window);
    SetFocus(impl.window);
    impl.lastNormal = GetWindowGeometry();
    return true;
}

// A second call returns at once, since the first one clears the handle. Fonts, shortcuts and the
// window's brush stay in Impl until it is destroyed.
void Win32Platform::CloseWindow() {
    Impl& impl = *impl_;
    if (!impl.window) return;
    // The movie's window lives inside ours: it goes first.
    impl.FreeMovie();
    DestroyWindow(impl.window);  // and its gadgets
    impl.window = nullptr;
    // The label brushes go after the window, because a label may ask for its brush through
    // WM_CTLCOLORSTATIC as long as it exists.
    for (auto& [id, g] : impl.gadgets)
        if (g.background) DeleteObject(g.background);
    impl.gadgets.clear();
    impl.picture.Release();
}

std::uint64_t Win32Platform::WindowStyle() {
    if (!impl_->window) return 0;
    // The cast to DWORD keeps the upper 32 bits zero; a style with its top bit set, such as
    // WS_POPUP, would otherwise be sign-extended.
    return static_cast<DWORD>(GetWindowLongPtrW(impl_->window, GWL_STYLE));
}

void Win32Platform::SetWindowStyle(std::uint64_t style) {
    Impl& impl = *impl_;
    if (!impl.window) return;
    // The client size stays what it was; the frame follows the new style.
    RECT client;
    GetClientRect(impl.window, &client);
    SetWindowLongPtrW(impl.window, GWL_STYLE, static_cast<LONG_PTR>(static_cast<DWORD>(style) | WS_CLIPCHILDREN));
    // OuterSize reads the style from the window, so it has to come after the new style is stored.
    const SIZE outer = impl.OuterSize(client.right, client.bottom);
    // SWP_FRAMECHANGED makes Windows work out the frame again; without it the old one would stay
    // in effect. The outer corner does not move.
    SetWindowPos(impl.window, nullptr, 0, 0, outer.cx, outer.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

WindowGeometry Win32Platform::GetWindowGeometry() {
    Impl& impl = *impl_;
    if (!impl.window) return {};
    // Windows parks a minimised window far off the screen, so its real rectangle would be useless
    // as a position to restore.
    if (impl.minimised || IsIconic(impl.window) || !IsWindowVisible(impl.window)) return impl.lastNormal;
    RECT frame, client;
    GetWindowRect(impl.window, &frame);
    GetClientRect(impl.window, &client);
    // Position of the outer frame, size of the client area: SetWindowGeometry takes the same form,
    // so the result can be passed straight back.
    impl.lastNormal = {frame.left, frame.top, client.right, client.bottom};
    return impl.lastNormal;
}

void Win32Platform::SetWindowGeometry(const WindowGeometry& g) {
    Impl& impl = *impl_;
    if (!impl.window) return;
    // The client size goes through the bounds before the frame is added, so the limits apply to
    // calls by the program as they do to dragging by the user.
    const SIZE outer = impl.OuterSize(impl.bounds.Width(g.width), impl.bounds.Height(g.height));
    SetWindowPos(impl.window, nullptr, ClampInt(g.x), ClampInt(g.y), outer.cx, outer.cy,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void Win32Platform::SetClientBounds(std::int64_t minWidth, std::int64_t minHeight, std::int64_t maxWidth,
                                    std::int64_t maxHeight) {
    Impl& impl = *impl_;
    // Stored even without a window; WM_GETMINMAXINFO reads them once there is one.
    impl.bounds.Set(minWidth, minHeight, maxWidth, maxHeight);
    if (!impl.window) return;
    // Applied at once: a window smaller than the minimum grows to it.
    const WindowGeometry now = GetWindowGeometry();
    if (!impl.bounds.Hold(now)) SetWindowGeometry(now);
}

void Win32Platform::SetWindowTitle(const std::string& title) {
    if (impl_->window) SetWindowTextW(impl_->window, Utf16(title).c_str());
}

void Win32Platform::SetWindowColour(RgbColour colour) {
    Impl& impl = *impl_;
    DeleteObject(impl.windowBrush);
    impl.windowBrush = CreateSolidBrush(ToColorRef(colour));
    // TRUE asks for an erase, and it is WM_ERASEBKGND that paints with the new brush.
    if (impl.window) InvalidateRect(impl.window, nullptr, TRUE);
}

void Win32Platform::AddButton(int gadget, const GadgetBox& b, const std::string& text) {
    Impl& impl = *impl_;
    if (!impl.window) return;
    Gadget& g = impl.gadgets[gadget];
    g.box = b;
    // The gadget's number is passed as the child's id, in the parameter that would otherwise hold
    // a menu; a click brings it back in the low word of WM_COMMAND's wParam.
    g.hwnd = CreateWindowExW(0, L"BUTTON", Utf16(text).c_str(), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, ClampInt(b.x),
                             ClampInt(b.y), ClampInt(b.width), ClampInt(b.height), impl.window,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(gadget)), impl.instance, nullptr);
    SendMessageW(g.hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(impl.Font(13)), TRUE);
}

void Win32Platform::AddLabel(int gadget, const GadgetBox& b, const std::string& text, RgbColour textColour,
                             RgbColour background) {
    Impl& impl = *impl_;
    if (!impl.window) return;
    Gadget& g = impl.gadgets[gadget];
    g.box = b;
    g.label = true;
    g.textColour = ToColorRef(textColour);
    // Made before the control, which asks for it through WM_CTLCOLORSTATIC each time it paints.
    g.background = CreateSolidBrush(ToColorRef(background));
    const std::wstring wide = Utf16(text);
    // SS_NOPREFIX shows an ampersand as it is; otherwise "A&B.png" would appear as AB.png with the
    // B underlined.
    g.hwnd = CreateWindowExW(0, L"STATIC", wide.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                             ClampInt(b.x), ClampInt(b.y), ClampInt(b.width), ClampInt(b.height), impl.window,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(gadget)), impl.instance, nullptr);
    impl.FitLabel(g, wide);
}

void Win32Platform::AddImageGadget(int gadget, const GadgetBox& b) {
    Impl& impl = *impl_;
    if (!impl.window) return;
    Gadget& g = impl.gadgets[gadget];
    g.box = b;
    // Passing &impl is what lets PictureProc find the platform. WS_CLIPCHILDREN keeps the gadget's
    // own painting off a movie window inside it, and WS_CLIPSIBLINGS off gadgets that lie over it.
    g.hwnd = CreateWindowExW(0, kPictureClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                             ClampInt(b.x),
                             ClampInt(b.y), ClampInt(b.width), ClampInt(b.height), impl.window,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(gadget)), impl.instance, &impl);
}

void Win32Platform::SetGadgetText(int gadget, const std::string& text) {
    auto it = impl_->gadgets.find(gadget);
    if (it == impl_->gadgets.end()) return;
    const std::wstring wide = Utf16(text);
    SetWindowTextW(it->second.hwnd, wide.c_str());
    // The font depends on the text's width, so a new text needs a new fit.
    if (it->second.label) impl_->FitLabel(it->second, wide);
    InvalidateRect(it->second.hwnd, nullptr, TRUE);
}

// Moves and resizes a gadget, with negative sizes taken as 0. A label's font is not fitted again
// here, and a shown picture is not copied again.
void Win32Platform::SetGadgetBox(int gadget, const GadgetBox& b) {
    auto it = impl_->gadgets.find(gadget);
    if (it == impl_->gadgets.end()) return;
    GadgetBox box = b;
    box.width = std::max<std::int64_t>(0, box.width);
    box.height = std::max<std::int64_t>(0, box.height);
    it->second.box = box;
    SetWindowPos(it->second.hwnd, nullptr, ClampInt(box.x), ClampInt(box.y), ClampInt(box.width),
                 ClampInt(box.height), SWP_NOZORDER | SWP_NOACTIVATE);
    // The parent is repainted as well, since the gadget may have uncovered some of it.
    if (impl_->window) InvalidateRect(impl_->window, nullptr, TRUE);
}

GadgetBox Win32Platform::GetGadgetBox(int gadget) {
    auto it = impl_->gadgets.find(gadget);
    return it == impl_->gadgets.end() ? GadgetBox{} : it->second.box;
}

void Win32Platform::ShowGadget(int gadget, bool shown) {
    auto it = impl_->gadgets.find(gadget);
    if (it == impl_->gadgets.end()) return;
    // SW_SHOWNA shows the gadget without activating it, so the keyboard focus stays where it was.
    ShowWindow(it->second.hwnd, shown ? SW_SHOWNA : SW_HIDE);
    if (impl_->window) InvalidateRect(impl_->window, nullptr, TRUE);
}

// Shows a picture in the image gadget and gives the gadget the picture's size; a null image or a
// failed copy clears it and leaves the size alone. The copied part depends on the gadget's
// position, so a move has to come before this call.
void Win32Platform::SetGadgetImage(int gadget, BitmapHandle image) {
    Impl& impl = *impl_;
    auto it = impl.gadgets.find(gadget);
    if (it == impl.gadgets.end() || gadget != GADGET_IMAGE) return;
    Gadget& g = it->second;
    // Only what the largest client area the window can have shows, from
    // where the gadget now stands.
    RECT client{};
    if (impl.window) GetClientRect(impl.window, &client);
    // On a screen 1920 wide, a window of 800 still gets a copy cut at 1920, so widening it up to
    // the screen's edge needs no new copy.
    const std::int64_t clipWidth = std::max<std::int64_t>(client.right, GetSystemMetrics(SM_CXSCREEN));
    const std::int64_t clipHeight = std::max<std::int64_t>(client.bottom, GetSystemMetrics(SM_CYSCREEN));
    if (image && impl.picture.CopyOf(*image, VisiblePart(image->width, image->height, g.box.x, g.box.y,
                                                         clipWidth, clipHeight))) {
        g.box.width = image->width;
        g.box.height = image->height;
        SetWindowPos(g.hwnd, nullptr, 0, 0, impl.picture.width, impl.picture.height,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        impl.picture.Release();
    }
    // No erase is needed here, as WM_PAINT covers the gadget; the parent is erased below, since a
    // smaller picture uncovers part of it.
    InvalidateRect(g.hwnd, nullptr, FALSE);
    if (impl.window) InvalidateRect(impl.window, nullptr, TRUE);
}

void Win32Platform::AddShortcut(int virtualKey, int command) {
    Impl& impl = *impl_;
    // Without FSHIFT, FCONTROL or FALT a key fires only while none of them
    // is held.
    impl.shortcuts.push_back({FVIRTKEY, static_cast<WORD>(virtualKey), static_cast<WORD>(command)});
    // An accelerator table cannot be extended in place, so it is built again from the full list at
    // each addition.
    if (impl.accelerators) DestroyAcceleratorTable(impl.accelerators);
    impl.accelerators = CreateAcceleratorTableW(impl.shortcuts.data(), static_cast<int>(impl.shortcuts.size()));
}

void Win32Platform::EnableDrop(int gadget) {
    auto it = impl_->gadgets.find(gadget);
    // Limited to the image gadget because PictureMessage is the procedure that handles
    // WM_DROPFILES.
    if (it != impl_->gadgets.end() && gadget == GADGET_IMAGE) DragAcceptFiles(it->second.hwnd, TRUE);
}

// Returns one event, or a default Event when none is queued after the messages have been handled.
// Waiting, painting, movie timers and shortcuts all run from here.
Event Win32Platform::WaitEvent(int timeoutMilliseconds) {
    Impl& impl = *impl_;
    if (impl.events.Empty()) {
        // Waits only when no event is left over from an earlier call. MWMO_INPUTAVAILABLE also
        // wakes it for messages that were seen before but not removed from the queue, which would
        // otherwise sit until the timeout.
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::max(0, timeoutMilliseconds)), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    } else if (impl.window) {
        // Paint what the last handler showed before the next one runs.
        UpdateWindow(impl.window);
    }
    MSG msg;
    // Every pending message is handled before a single event is taken; further events stay queued
    // for the next calls.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            impl.Push({EventType::Close, 0, 0, {}});
            break;
        }
        // Noted before the translation below, which sends WM_COMMAND straight to MainMessage,
        // where key and repeat are read.
        if (msg.message == WM_KEYDOWN) {
            impl.key = static_cast<unsigned>(msg.wParam);
            impl.repeat = (msg.lParam >> 30 & 1) != 0;  // the key was already down: auto-repeat
        }
        // A translated key must not be dispatched as well, or it would act twice.
        if (impl.window && impl.accelerators && TranslateAcceleratorW(impl.window, impl.accelerators, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // Gives the queue a way to ask whether a key is down at this moment: the top bit of
    // GetAsyncKeyState's result.
    const std::optional<Event> event =
        impl.events.Pop([](unsigned key) { return (GetAsyncKeyState(static_cast<int>(key)) & 0x8000) != 0; });
    return event.value_or(Event{});
}

void Win32Platform::PostClose() { impl_->Push({EventType::Close, 0, 0, {}}); }
void Win32Platform::PostResized() { impl_->QueueResized(); }

std::string Win32Platform::OpenFileRequester(const std::string& title, const std::string& startPath,
                                             const std::string& patterns) {
    // One entry named after its own patterns, the way Windows shows a list.
    std::wstring filter = Utf16(patterns);
    filter.push_back(L'\0');
    filter += Utf16(patterns);
    // The filter is a list of name and pattern pairs closed by an empty string. For "*.png" it
    // reads *.png, null, *.png, null, and the terminator of c_str() supplies the closing null.
    filter.push_back(L'\0');
    const std::wstring wideTitle = Utf16(title), start = Utf16(startPath);
    // Starts with a null character, so no file name is filled in beforehand.
    std::vector<wchar_t> chosen(32768, L'\0');
    OPENFILENAMEW request{};
    request.lStructSize = sizeof request;
    request.hwndOwner = impl_->window;
    request.lpstrFilter = filter.c_str();
    request.nFilterIndex = 1;
    request.lpstrFile = chosen.data();
    request.nMaxFile = static_cast<DWORD>(chosen.size());
    request.lpstrInitialDir = start.c_str();
    request.lpstrTitle = wideTitle.c_str();
    request.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER;
    // False on cancel as well as on an error; both give an empty path.
    if (!GetOpenFileNameW(&request)) return {};
    return Utf8(chosen.data());
}

namespace {

// MessageBoxW opens in the middle of the screen; the viewer's boxes open in
// the middle of its window, where the user is looking: the box is moved when
// it is first activated, before it is drawn.
HWND g_boxOwner = nullptr;
// Set from ShowMessage until the first activation of the box, which removes the hook.
HHOOK g_boxHook = nullptr;

LRESULT CALLBACK CentreBoxOnOwner(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE && g_boxHook) {
        const HWND box = reinterpret_cast<HWND>(wParam);
        RECT owner{}, own{};
        // With the owner hidden or minimised the box stays where Windows put it.
        if (g_boxOwner && IsWindowVisible(g_boxOwner) && !IsIconic(g_boxOwner) && GetWindowRect(g_boxOwner, &owner) &&
            GetWindowRect(box, &own)) {
            const LONG width = own.right - own.left, height = own.bottom - own.top;
            // An owner from 100 to 900 and a box 300 wide give 100 + (800 - 300) / 2 = 350 for the
            // left edge.
            SetWindowPos(box, nullptr, owner.left + (owner.right - owner.left - width) / 2,
                         owner.top + (owner.bottom - owner.top - height) / 2, 0, 0,
                         SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        // Unhooked at the first activation, so a box the user has moved does not jump back when it
        // is activated again.
        UnhookWindowsHookEx(g_boxHook);
        g_boxHook = nullptr;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

void Win32Platform::ShowMessage(const std::string& title, const std::string& text) {
    g_boxOwner = impl_->window;
    // The hook covers this thread alone, the one on which MessageBoxW creates the box.
    g_boxHook = SetWindowsHookExW(WH_CBT, CentreBoxOnOwner, nullptr, GetCurrentThreadId());
    // MessageBoxW runs a message loop of its own until the box is closed. The window procedures
    // keep working meanwhile, and the events they push wait for the next WaitEvent.
    MessageBoxW(impl_->window, Utf16(text).c_str(), Utf16(title).c_str(), MB_OK);
    // Still set if no activation took place, for instance when the box could not be created.
    if (g_boxHook) UnhookWindowsHookEx(g_boxHook);
    g_boxHook = nullptr;
}

// A GIF plays from WIC's frames, with its own delays; any other movie by
// DirectShow, which plays the sound too, and what DirectShow cannot open, or
// opens without a picture, by the Source Reader.
bool Win32Platform::Impl::LoadMovie(const std::string& path) {
    FreeMovie();
    // Opening can take a second: meanwhile the area shows its black, not
    // the last frame of the movie before.
    if (window) UpdateWindow(window);
    if (GifMovie::IsGifFile(path)) {
        if (gif.Load(path)) movie = &gif;
        // A GIF that WIC cannot read ends here with false; the other roads are not tried.
        return movie != nullptr;
    }
    if (directShow.Load(path)) {
        movie = &directShow;
        if (directShow.HasVideo()) return true;
        // Sound only: the Source Reader may still find the picture, which
        // matters more in a picture viewer than the sound.
        if (!sourceReader.Load(path)) return true;
        // DirectShow is let go only after the Source Reader has opened the file, so a failure
        // there still leaves the sound to play.
        directShow.Free();
        movie = &sourceReader;
        return true;
    }
    if (sourceReader.Load(path)) movie = &sourceReader;
    return movie != nullptr;
}

bool Win32Platform::LoadMovie(const std::string& path) { return impl_->LoadMovie(path); }
bool Win32Platform::IsMovieLoaded() { return impl_->movie && impl_->movie->IsLoaded(); }

void Win32Platform::SetMovieArea(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    // A load sets the area to the video's own size, so this has to be called after LoadMovie to
    // have an effect.
    if (impl_->movie) impl_->movie->SetArea(ClampInt(x), ClampInt(y), ClampInt(width), ClampInt(height));
}

void Win32Platform::PlayMovie(int hostGadget) {
    auto it = impl_->gadgets.find(hostGadget);
    // Does nothing for an unknown gadget or without a loaded movie.
    if (it != impl_->gadgets.end() && impl_->movie) impl_->movie->Play(it->second.hwnd);
}

void Win32Platform::FreeMovie() { impl_->FreeMovie(); }

// Goes further than FreeMovie by shutting Media Foundation down, unless a movie's thread failed to
// stop in time. A later LoadMovie that needs it starts it again.
void Win32Platform::ReleaseMoviePlayer() {
    impl_->FreeMovie();
    impl_->sourceReader.Release();
}

}  // namespace glimra
