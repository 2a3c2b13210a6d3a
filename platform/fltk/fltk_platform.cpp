#include "platform/fltk/fltk_platform.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "core/colour_profile.h"
#include "core/text.h"
#include "platform/event_queue.h"
#include "platform/fltk/mpv_movie.h"
#include "platform/fltk/server_pixels.h"
#include "platform/fltk/virtual_keys.h"
#include "platform/gadget_fit.h"

namespace glimra {

namespace {

struct Extents {
    int left = 0, right = 0, top = 0, bottom = 0;
};

Fl_Color ToFlColour(RgbColour colour) {
    return fl_rgb_color(static_cast<uchar>(colour & 0xFF), static_cast<uchar>(colour >> 8 & 0xFF),
                        static_cast<uchar>(colour >> 16 & 0xFF));
}

// The server sends a held key's repeats as presses only (no release
// between them).
bool g_detectableRepeat = false;

// True when the server takes 32-bit pixels in the slots' own byte order
// (blue, green, red, unused): rows then go to the server without conversion.
bool DirectVisual() {
    static const bool direct = [] {
        if (!fl_display || !fl_visual) return false;
        const Visual* v = fl_visual->visual;
        if (fl_visual->c_class != TrueColor || v->red_mask != 0xFF0000 || v->green_mask != 0xFF00 ||
            v->blue_mask != 0xFF || (fl_visual->depth != 24 && fl_visual->depth != 32) ||
            ImageByteOrder(fl_display) != LSBFirst)
            return false;
        int count = 0;
        XPixmapFormatValues* formats = XListPixmapFormats(fl_display, &count);
        bool ok = false;
        for (int i = 0; i < count; ++i)
            if (formats[i].depth == fl_visual->depth) ok = formats[i].bits_per_pixel == 32;
        if (formats) XFree(formats);
        return ok;
    }();
    return direct;
}

// The rows and columns from (left, top) of the picture, width x height, as
// the server's 32-bit pixels.
void CopyRows(const Image& picture, int left, int top, int width, int height, std::uint32_t* to) {
    const int bytes = picture.depth == 32 ? 4 : 3;
    for (int r = 0; r < height; ++r, to += width) {
        const std::uint8_t* from = picture.Row(top + r) + static_cast<std::size_t>(left) * bytes;
        if (bytes == 4) {
            std::memcpy(to, from, static_cast<std::size_t>(width) * 4);
        } else {
            for (int c = 0; c < width; ++c, from += 3)
                to[c] = std::uint32_t{from[0]} | std::uint32_t{from[1]} << 8 | std::uint32_t{from[2]} << 16;
        }
    }
}

// A server-side copy of part of a picture: the rows and columns from (left,
// top) of the picture, width x height.
Fl_Offscreen UploadPicture(ServerPixels& pixels, const Image& picture, int left, int top, int width, int height) {
    if (DirectVisual()) {
        std::uint32_t* rows = pixels.Prepare(width, height);
        if (!rows) return 0;
        CopyRows(picture, left, top, width, height, rows);
        return pixels.Send();
    }
    Fl_Offscreen pixmap = fl_create_offscreen(width, height);
    if (!pixmap) return 0;
    const int bytes = picture.depth == 32 ? 4 : 3;
    // Any other visual: FLTK converts RGB lines for it.
    struct Source {
        const Image* picture;
        int left, top, bytes;
    } source{&picture, left, top, bytes};
    fl_begin_offscreen(pixmap);
    fl_draw_image(
        [](void* data, int x, int y, int w, uchar* out) {
            const auto* s = static_cast<const Source*>(data);
            const std::uint8_t* from = s->picture->Row(s->top + y) + static_cast<std::size_t>(s->left + x) * s->bytes;
            for (int c = 0; c < w; ++c, from += s->bytes, out += 3) {
                out[0] = from[2];
                out[1] = from[1];
                out[2] = from[0];
            }
        },
        &source, 0, 0, width, height, 3);
    fl_end_offscreen();
    return pixmap;
}

}  // namespace

// ---------------------------------------------------------------------------

class MainWindow;
class ImageGadget;

struct FltkPlatform::Impl {
    EventQueue events;
    // Keys seen pressed and not yet released, with the server time of their
    // last press: a press of a key already down is its auto-repeat. Releases
    // are taken from the X events themselves: FLTK hands a key's release
    // only to the widget with its focus, and without one (no window manager
    // gives the window the input focus) it would never come.
    std::map<unsigned, unsigned long> keysDown;
    MainWindow* window = nullptr;
    std::map<int, Fl_Widget*> gadgets;
    std::vector<std::pair<int, int>> shortcuts;
    std::uint64_t style = 0;
    ClientBounds bounds;
    WindowGeometry lastNormal;
    int knownWidth = 0, knownHeight = 0;
    bool iconified = false;
    std::string title;
    // Placeholders live from start-up to exit and never change: their
    // server copies are made once.
    std::map<BitmapHandle, Fl_Offscreen> placeholderPixmaps;
    // The rows of the picture gadget on their way to the server.
    ServerPixels serverPixels;
    ServerPixels& Pixels() {
        serverPixels.Use(fl_display, fl_visual->visual, fl_visual->depth);
        return serverPixels;
    }
    // What a button's callback needs: the platform and the gadget number.
    struct Binding {
        Impl* impl;
        int gadget;
    };
    std::vector<std::unique_ptr<Binding>> bindings;
    MpvMovie movie;

    void Push(Event event) { events.Push(std::move(event)); }
    void QueueResized() { events.PushResized(); }
    void KeyPressed(int command);
    void KeyReleased(const XKeyEvent& release);
    void ApplyWindowHints();
    void RefuseMaximise();
    static int WatchXEvents(void* event, void* data);
    // FLTK 1.3 pins the size hints of a window without a resizable child to
    // the size a program resize gives it; the user could no longer resize.
    void KeepSizeRange();
    Extents FrameExtents() const;
    void ClientSizeChanged(int x, int y, int w, int h);
    bool IsPlaceholder(BitmapHandle image) const {
        for (ImageNumber slot : {SLOT_LOADING, SLOT_BLANK, SLOT_WAIT_LEFT, SLOT_WAIT_RIGHT})
            if (image && SlotBitmap(slot) == image) return true;
        return false;
    }
};

class MainWindow : public Fl_Window {
public:
    MainWindow(FltkPlatform::Impl* impl, int x, int y, int w, int h)
        : Fl_Window(x, y, w, h), impl_(impl) {}

    int handle(int event) override {
        switch (event) {
            case FL_KEYBOARD:
            case FL_SHORTCUT: {
                // Every key stops here: FLTK would otherwise move the focus
                // with the arrows and close the window on Escape.
                if (Fl::event_state() & (FL_SHIFT | FL_CTRL | FL_ALT)) return 1;
                const int key = VirtualKeyOf(static_cast<unsigned>(Fl::event_key()));
                for (const auto& [virtualKey, command] : impl_->shortcuts)
                    if (key != 0 && virtualKey == key) {
                        impl_->KeyPressed(command);
                        break;
                    }
                return 1;
            }
            case FL_KEYUP:
                return 1;
            case FL_HIDE:
                if (shown()) impl_->iconified = true;
                break;
            case FL_SHOW:
                if (impl_->iconified) {
                    impl_->iconified = false;
                    impl_->QueueResized();
                }
                break;
            default:
                break;
        }
        return Fl_Window::handle(event);
    }

    void resize(int x, int y, int w, int h) override {
        Fl_Window::resize(x, y, w, h);
        impl_->ClientSizeChanged(x, y, w, h);
    }

private:
    FltkPlatform::Impl* impl_;
};

// A repeat is a press of a key that is already down (the server is asked
// for detectable auto-repeat, so a held key sends presses only), or, where
// that is not to be had, a press stamped with the time of the key's release
// just before it. A key whose release never reached us (another program's
// window had the keyboard) is taken for a new press once a second has
// passed without a repeat.
void FltkPlatform::Impl::KeyPressed(int command) {
    Event event{EventType::Menu, command, 0, {}};
    if (!fl_xevent || fl_xevent->type != KeyPress) {
        Push(std::move(event));
        return;
    }
    const unsigned code = fl_xevent->xkey.keycode;
    const unsigned long time = fl_xevent->xkey.time;
    const auto down = keysDown.find(code);
    const bool repeat = down != keysDown.end() && time - down->second < 1000;
    keysDown[code] = time;
    events.PushKey(std::move(event), code, repeat);
}

void FltkPlatform::Impl::KeyReleased(const XKeyEvent& release) {
    const unsigned code = release.keycode;
    // Without detectable auto-repeat a held key sends a release and a press
    // with the same time stamp: that release does not end the hold. With it,
    // every release is the key let go, however soon the next press follows.
    if (!g_detectableRepeat && XEventsQueued(fl_display, QueuedAfterReading)) {
        XEvent next;
        XPeekEvent(fl_display, &next);
        if (next.type == KeyPress && next.xkey.keycode == code && next.xkey.time == release.time) return;
    }
    keysDown.erase(code);
}

void FltkPlatform::Impl::ClientSizeChanged(int x, int y, int w, int h) {
    if (!window || (w == knownWidth && h == knownHeight)) return;
    // The bounds are only a hint to the window manager, and there may be
    // none: keep them here.
    const int cw = bounds.Width(w);
    const int ch = bounds.Height(h);
    knownWidth = cw;
    knownHeight = ch;
    if (cw != w || ch != h) {
        window->Fl_Window::resize(x, y, cw, ch);
        KeepSizeRange();
    }
    QueueResized();
}

// Not every window manager lets the Motif hints take the maximise action
// away (openbox keeps it on purpose). A window whose style has no maximise
// box is therefore also put back whenever one maximises it anyway.
void FltkPlatform::Impl::RefuseMaximise() {
    if (!window || !window->shown() || (style & WS_MAXIMIZEBOX)) return;
    static const Atom state = XInternAtom(fl_display, "_NET_WM_STATE", False);
    static const Atom vertical = XInternAtom(fl_display, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    static const Atom horizontal = XInternAtom(fl_display, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool maximised = false;
    if (XGetWindowProperty(fl_display, fl_xid(window), state, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) maximised |= atoms[i] == vertical || atoms[i] == horizontal;
    }
    if (data) XFree(data);
    if (!maximised) return;
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = fl_xid(window);
    request.xclient.message_type = state;
    request.xclient.format = 32;
    request.xclient.data.l[0] = 0;  // remove
    request.xclient.data.l[1] = static_cast<long>(vertical);
    request.xclient.data.l[2] = static_cast<long>(horizontal);
    request.xclient.data.l[3] = 1;  // from an application
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(fl_display);
}

int FltkPlatform::Impl::WatchXEvents(void* event, void* data) {
    auto* impl = static_cast<Impl*>(data);
    const auto* x = static_cast<const XEvent*>(event);
    static const Atom state = XInternAtom(fl_display, "_NET_WM_STATE", False);
    const bool ours = impl->window && impl->window->shown();
    if (x->type == KeyRelease) {
        impl->KeyReleased(x->xkey);
    } else if (x->type == FocusOut && ours && x->xfocus.window == fl_xid(impl->window)) {
        // Releases from now on go to another window: a key pressed again
        // after the focus comes back is a new press.
        impl->keysDown.clear();
    } else if (ours && x->type == PropertyNotify && x->xproperty.window == fl_xid(impl->window) &&
               x->xproperty.atom == state) {
        impl->RefuseMaximise();
    }
    return 0;  // FLTK goes on with the event as usual
}

void FltkPlatform::Impl::KeepSizeRange() {
    window->size_range(ClampInt(bounds.minWidth), ClampInt(bounds.minHeight), ClampInt(bounds.maxWidth),
                       ClampInt(bounds.maxHeight));
    ApplyWindowHints();
}

// The style word's boxes and frame, told to the window manager in the
// Motif hints that every common one reads: a style without the maximise box
// gets no maximise button and no maximise action. FLTK writes its own hints
// whenever it shows the window, changes its border or its size range, so
// ours follow each of those. A borderless (full-screen) window keeps FLTK's.
void FltkPlatform::Impl::ApplyWindowHints() {
    if (!window || !window->shown() || !window->border()) return;
    enum : long {
        kFunctions = 1, kDecorations = 2,
        kFuncResize = 2, kFuncMove = 4, kFuncMinimise = 8, kFuncMaximise = 16, kFuncClose = 32,
        kDecorBorder = 2, kDecorResize = 4, kDecorTitle = 8, kDecorMenu = 16, kDecorMinimise = 32,
        kDecorMaximise = 64,
    };
    long functions = kFuncMove, decorations = 0;
    if (style & WS_THICKFRAME) functions |= kFuncResize, decorations |= kDecorResize;
    if (style & WS_MINIMIZEBOX) functions |= kFuncMinimise, decorations |= kDecorMinimise;
    if (style & WS_MAXIMIZEBOX) functions |= kFuncMaximise, decorations |= kDecorMaximise;
    if (style & WS_SYSMENU) functions |= kFuncClose, decorations |= kDecorMenu;
    if (style & WS_BORDER) decorations |= kDecorBorder;
    if ((style & WS_CAPTION) == WS_CAPTION) decorations |= kDecorTitle;
    long hints[5] = {kFunctions | kDecorations, functions, decorations, 0, 0};
    static const Atom atom = XInternAtom(fl_display, "_MOTIF_WM_HINTS", False);
    XChangeProperty(fl_display, fl_xid(window), atom, atom, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(hints), 5);
}

Extents FltkPlatform::Impl::FrameExtents() const {
    Extents e;
    if (!window || !window->shown() || !window->border()) return e;
    static const Atom atom = XInternAtom(fl_display, "_NET_FRAME_EXTENTS", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(fl_display, fl_xid(window), atom, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data && format == 32 && count == 4) {
        const auto* v = reinterpret_cast<const long*>(data);
        e = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
    }
    if (data) XFree(data);
    return e;
}

// The picture gadget: shows a server-side copy of the last image it was
// given, at its own size, and takes file drops.
class ImageGadget : public Fl_Widget {
public:
    ImageGadget(FltkPlatform::Impl* impl, int x, int y, int w, int h) : Fl_Widget(x, y, w, h), impl_(impl) {
        box(FL_NO_BOX);
    }
    ~ImageGadget() override { Release(); }

    void draw() override {
        if (placeholder_ && !pixmap_) {
            Fl_Offscreen& cached = impl_->placeholderPixmaps[placeholder_];
            if (!cached) cached = UploadPicture(impl_->Pixels(), *placeholder_, 0, 0, pixmapWidth_, pixmapHeight_);
            pixmap_ = cached;
        }
        if (pending_) {
            // Rows the server shares are put straight onto the window at
            // every paint; others go into a pixmap once.
            direct_ = impl_->Pixels().Shared();
            if (!direct_) pixmap_ = impl_->Pixels().Send();
            pending_ = false;
        }
        const bool covered = (pixmap_ || direct_) && offsetX_ == 0 && offsetY_ == 0 && pixmapWidth_ >= w() && pixmapHeight_ >= h();
        if (!covered) fl_rectf(x(), y(), w(), h(), FL_BLACK);
        const int shownWidth = std::min(pixmapWidth_, w() - offsetX_);
        const int shownHeight = std::min(pixmapHeight_, h() - offsetY_);
        if (direct_) {
            impl_->Pixels().PutOn(fl_window, fl_gc, x() + offsetX_, y() + offsetY_, shownWidth, shownHeight);
        } else if (pixmap_) {
            fl_copy_offscreen(x() + offsetX_, y() + offsetY_, shownWidth, shownHeight, pixmap_, 0, 0);
        }
    }

    int handle(int event) override {
        switch (event) {
            case FL_DND_ENTER:
            case FL_DND_DRAG:
            case FL_DND_LEAVE:
            case FL_DND_RELEASE:
                return dropTarget ? 1 : 0;
            case FL_PASTE:
                if (!dropTarget) return 0;
                // FLTK cannot tell which action the source asked for: every
                // drop of files counts as the link drop the viewer takes.
                // Dropped text that names no files is no drop at all.
                if (std::string paths = DroppedPaths(
                        std::string(Fl::event_text(), static_cast<std::size_t>(Fl::event_length())));
                    !paths.empty())
                    impl_->Push({EventType::Drop, GADGET_IMAGE, DROP_LINK, std::move(paths)});
                return 1;
            default:
                return Fl_Widget::handle(event);
        }
    }

    void Show(BitmapHandle picture, int desktopWidth, int desktopHeight) {
        Release();
        if (!picture || picture->width <= 0 || picture->height <= 0 || !picture->pixels) {
            redrawParent();
            return;
        }
        size(static_cast<int>(picture->width), static_cast<int>(picture->height));
        if (impl_->IsPlaceholder(picture)) {
            // Made on the server when first painted: a load shows the
            // loading picture, then the blank one, then the picture, all
            // before the next paint, so most are never drawn at all.
            placeholder_ = picture;
            shared_ = true;
            pixmapWidth_ = w();
            pixmapHeight_ = h();
        } else {
            // Only what can ever be seen: the part inside the largest client
            // area the window can have, from where the gadget now stands.
            const int limitW = std::max(window() ? window()->w() : 0, desktopWidth);
            const int limitH = std::max(window() ? window()->h() : 0, desktopHeight);
            const PicturePart part = VisiblePart(w(), h(), x(), y(), limitW, limitH);
            if (!part.Empty()) {
                const int left = static_cast<int>(part.left), top = static_cast<int>(part.top);
                const int width = static_cast<int>(part.width), height = static_cast<int>(part.height);
                // The server's copy is made when painted: a layout may
                // still replace this picture before then.
                if (!DirectVisual()) {
                    pixmap_ = UploadPicture(impl_->Pixels(), *picture, left, top, width, height);
                } else if (std::uint32_t* rows = impl_->Pixels().Prepare(width, height)) {
                    CopyRows(*picture, left, top, width, height, rows);
                    pending_ = true;
                }
                pixmapWidth_ = width;
                pixmapHeight_ = height;
                offsetX_ = left;
                offsetY_ = top;
            }
        }
        redrawParent();
    }

    void redrawParent() {
        if (window()) window()->redraw();
    }

    bool dropTarget = false;

private:
    void Release() {
        if (pixmap_ && !shared_) fl_delete_offscreen(pixmap_);
        pixmap_ = 0;
        pending_ = direct_ = false;
        placeholder_ = nullptr;
        shared_ = false;
        pixmapWidth_ = pixmapHeight_ = offsetX_ = offsetY_ = 0;
    }

    FltkPlatform::Impl* impl_;
    Fl_Offscreen pixmap_ = 0;
    bool pending_ = false;  // rows prepared, not yet painted
    bool direct_ = false;   // painted from the rows the server shares
    BitmapHandle placeholder_ = nullptr;  // shown, its server copy made when drawn
    bool shared_ = false;
    int pixmapWidth_ = 0, pixmapHeight_ = 0, offsetX_ = 0, offsetY_ = 0;
};

// ---------------------------------------------------------------------------

FltkPlatform::FltkPlatform() : impl_(std::make_unique<Impl>()) {}

FltkPlatform::~FltkPlatform() { CloseWindow(); }

namespace {

// The display's colour profile as colour-managed desktops publish it (the
// "ICC Profiles in X" convention): the bytes of the _ICC_PROFILE property
// of the root window of the default screen. Pictures are then converted to
// it instead of sRGB; without one, or with one that cannot be used, they
// stay sRGB.
void UseDisplayColourProfile(Display* display) {
    const Atom name = XInternAtom(display, "_ICC_PROFILE", True);
    if (name == None) return;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Any real profile is far below this many 32-bit units.
    constexpr long kLongest = (16 << 20) / 4;
    if (XGetWindowProperty(display, RootWindow(display, DefaultScreen(display)), name, 0, kLongest, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data && format == 8 && after == 0)
        SetTargetColourProfile({data, count});
    if (data) XFree(data);
}

}  // namespace

bool FltkPlatform::OpenDisplay() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    UseDisplayColourProfile(display);
    fl_open_display(display);
    Fl::visual(FL_RGB);
    // A held key then sends presses only, no release between them.
    Bool supported = False;
    g_detectableRepeat = XkbSetDetectableAutoRepeat(display, True, &supported) && supported;
    return true;
}

std::string FltkPlatform::ProfileFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return {};
}

void FltkPlatform::DesktopSize(std::int64_t& width, std::int64_t& height) {
    int x = 0, y = 0, w = 0, h = 0;
    Fl::screen_xywh(x, y, w, h, 0);
    width = w;
    height = h;
}

void FltkPlatform::Sleep(int milliseconds) {
    // The pause after a step holds the loop, not the picture: paint first.
    if (impl_->window) Fl::flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {

bool WindowManagerRunning() {
    const Atom check = XInternAtom(fl_display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(fl_display, RootWindow(fl_display, fl_screen), check, 0, 1, False,
                                          XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                       data && count == 1;
    if (data) XFree(data);
    return found;
}

}  // namespace

// The window manager sets the frame's extents some time after the frame
// appears; positions are frame positions, so wait for them (briefly).
static Extents WaitForFrame(const FltkPlatform::Impl& impl) {
    Extents e;
    if (!WindowManagerRunning()) return e;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (std::chrono::steady_clock::now() < deadline) {
        e = impl.FrameExtents();
        if (e.left || e.top || e.right || e.bottom) break;
        Fl::wait(0.01);
    }
    return e;
}

bool FltkPlatform::OpenWindow(const std::string& title, const WindowGeometry& g, std::uint64_t style) {
    if (!fl_display || impl_->window) return false;
    Impl& impl = *impl_;
    impl.title = title;
    auto* window = new MainWindow(&impl, ClampInt(g.x), ClampInt(g.y), std::max(1, ClampInt(g.width)),
                                  std::max(1, ClampInt(g.height)));
    window->end();
    window->copy_label(DisplayText(title).c_str());
    window->color(FL_BLACK);
    // The class taskbars and docks match against the desktop entry's name.
    window->xclass("glimra-view");
    window->callback([](Fl_Widget*, void* data) {
        // The close box.
        static_cast<Impl*>(data)->Push({EventType::Close, 0, 0, {}});
    }, &impl);
    impl.window = window;
    impl.knownWidth = window->w();
    impl.knownHeight = window->h();
    SetWindowStyle(style);
    // Resizable from the first map, so that the frame the window manager
    // draws then (openbox adds a resize handle) is the one it keeps.
    window->size_range(ClampInt(impl.bounds.minWidth), ClampInt(impl.bounds.minHeight),
                       ClampInt(impl.bounds.maxWidth), ClampInt(impl.bounds.maxHeight));
    window->show();
    // Wait for the map, then for the window manager's frame, so that the
    // frame (not the client) lands at the stored position.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(1500);
    while (!window->visible() && Clock::now() < deadline) Fl::wait(0.01);
    if (window->border() && WindowManagerRunning()) {
        const Extents e = WaitForFrame(impl);
        window->resize(ClampInt(g.x) + e.left, ClampInt(g.y) + e.top, window->w(), window->h());
    }
    // While the first picture is still being decoded: room for a picture as
    // large as the window, so that its first paint finds the memory the
    // server shares with us ready on both sides.
    if (DirectVisual()) impl.Pixels().Reserve(window->w(), window->h());
    impl.style = style | WS_VISIBLE;
    impl.ApplyWindowHints();
    // The window manager's changes of the window's state reach us as
    // property changes, which FLTK does not ask for on its own.
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(fl_display, fl_xid(window), &attributes))
        XSelectInput(fl_display, fl_xid(window), attributes.your_event_mask | PropertyChangeMask);
    Fl::add_system_handler(Impl::WatchXEvents, &impl);
    impl.lastNormal = GetWindowGeometry();
    return true;
}

void FltkPlatform::CloseWindow() {
    Impl& impl = *impl_;
    if (!impl.window) return;
    // The movie's windows live inside ours: it goes first.
    impl.movie.Shutdown();
    Fl::remove_system_handler(Impl::WatchXEvents);
    impl.window->hide();
    delete impl.window;  // and its gadgets
    impl.window = nullptr;
    impl.gadgets.clear();
    for (auto& [image, pixmap] : impl.placeholderPixmaps)
        if (pixmap) fl_delete_offscreen(pixmap);
    impl.placeholderPixmaps.clear();
    Fl::flush();
}

std::uint64_t FltkPlatform::WindowStyle() { return impl_->style; }

void FltkPlatform::SetWindowStyle(std::uint64_t style) {
    Impl& impl = *impl_;
    impl.style = style;
    if (!impl.window) return;
    // Caption and border bits: the window manager's decorations.
    const bool framed = (style & WS_CAPTION) != 0;
    const bool wasFramed = impl.window->border() != 0;
    impl.window->border(framed ? 1 : 0);
    impl.ApplyWindowHints();
    if (framed && !wasFramed && impl.window->shown()) WaitForFrame(impl);
}

WindowGeometry FltkPlatform::GetWindowGeometry() {
    Impl& impl = *impl_;
    if (!impl.window) return {};
    if (impl.iconified || !impl.window->visible()) return impl.lastNormal;
    const Extents e = impl.FrameExtents();
    impl.lastNormal = {impl.window->x() - e.left, impl.window->y() - e.top, impl.window->w(), impl.window->h()};
    return impl.lastNormal;
}

void FltkPlatform::SetWindowGeometry(const WindowGeometry& g) {
    Impl& impl = *impl_;
    if (!impl.window) return;
    const int w = impl.bounds.Width(g.width);
    const int h = impl.bounds.Height(g.height);
    const Extents e = impl.FrameExtents();
    impl.window->resize(ClampInt(g.x) + e.left, ClampInt(g.y) + e.top, w, h);
    impl.KeepSizeRange();
}

void FltkPlatform::SetClientBounds(std::int64_t minWidth, std::int64_t minHeight, std::int64_t maxWidth,
                                   std::int64_t maxHeight) {
    Impl& impl = *impl_;
    impl.bounds.Set(minWidth, minHeight, maxWidth, maxHeight);
    if (!impl.window) return;
    impl.KeepSizeRange();
    // Applied at once: a window smaller than the minimum grows to it.
    const WindowGeometry now = GetWindowGeometry();
    if (!impl.bounds.Hold(now)) SetWindowGeometry(now);
}

void FltkPlatform::SetWindowTitle(const std::string& title) {
    impl_->title = title;
    if (impl_->window) impl_->window->copy_label(DisplayText(title).c_str());
}

void FltkPlatform::SetWindowColour(RgbColour colour) {
    if (!impl_->window) return;
    impl_->window->color(ToFlColour(colour));
    impl_->window->redraw();
}

namespace {

void FitLabel(Fl_Widget* label) {
    const char* text = label->label();
    int size = LABEL_SIZE_LARGEST;
    if (text && fl_display)
        size = FitLabelSize(label->w(), [&](int candidate) {
            fl_font(label->labelfont(), candidate);
            return fl_width(text);
        });
    label->labelsize(size);
}

// Every size a label may take is opened now, while the first picture is
// still being decoded: opening one costs a font match, which the first
// information line would otherwise pay after the picture is ready.
void OpenLabelSizes(Fl_Font font) {
    if (!fl_display) return;
    for (int size = LABEL_SIZE_LARGEST; size >= LABEL_SIZE_SMALLEST; --size) fl_font(font, size);
}

}  // namespace

void FltkPlatform::AddButton(int gadget, const GadgetBox& b, const std::string& text) {
    Impl& impl = *impl_;
    if (!impl.window) return;
    auto* button = new Fl_Button(ClampInt(b.x), ClampInt(b.y), ClampInt(b.width), ClampInt(b.height));
    button->copy_label(DisplayText(text).c_str());
    button->clear_visible_focus();
    button->labelsize(13);
    impl.bindings.push_back(std::make_unique<Impl::Binding>(Impl::Binding{&impl, gadget}));
    button->callback([](Fl_Widget*, void* data) {
        const auto* binding = static_cast<const Impl::Binding*>(data);
        binding->impl->Push({EventType::Gadget, binding->gadget, 0, {}});
    }, impl.bindings.back().get());
    impl.window->add(button);
    impl.gadgets[gadget] = button;
    button->redraw();
}

void FltkPlatform::AddLabel(int gadget, const GadgetBox& b, const std::string& text, RgbColour textColour,
                            RgbColour background) {
    Impl& impl = *impl_;
    if (!impl.window) return;
    auto* label = new Fl_Box(ClampInt(b.x), ClampInt(b.y), ClampInt(b.width), ClampInt(b.height));
    label->box(FL_FLAT_BOX);
    label->color(ToFlColour(background));
    label->labelcolor(ToFlColour(textColour));
    label->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    label->copy_label(DisplayText(text).c_str());
    OpenLabelSizes(label->labelfont());
    FitLabel(label);
    impl.window->add(label);
    impl.gadgets[gadget] = label;
    label->redraw();
}

void FltkPlatform::AddImageGadget(int gadget, const GadgetBox& b) {
    Impl& impl = *impl_;
    if (!impl.window) return;
    auto* image = new ImageGadget(&impl, ClampInt(b.x), ClampInt(b.y), ClampInt(b.width), ClampInt(b.height));
    impl.window->add(image);
    impl.gadgets[gadget] = image;
    image->redraw();
}


void FltkPlatform::SetGadgetText(int gadget, const std::string& text) {
    auto it = impl_->gadgets.find(gadget);
    if (it == impl_->gadgets.end()) return;
    it->second->copy_label(DisplayText(text).c_str());
    if (dynamic_cast<Fl_Box*>(it->second)) FitLabel(it->second);
    it->second->redraw();
}

void FltkPlatform::SetGadgetBox(int gadget, const GadgetBox& b) {
    auto it = impl_->gadgets.find(gadget);
    if (it == impl_->gadgets.end()) return;
    it->second->resize(ClampInt(b.x), ClampInt(b.y), std::max(0, ClampInt(b.width)), std::max(0, ClampInt(b.height)));
    if (gadget == GADGET_IMAGE) impl_->movie.HostMoved();
    if (impl_->window) impl_->window->redraw();
}

GadgetBox FltkPlatform::GetGadgetBox(int gadget) {
    auto it = impl_->gadgets.find(gadget);
    if (it == impl_->gadgets.end()) return {};
    const Fl_Widget* w = it->second;
    return {w->x(), w->y(), w->w(), w->h()};
}

void FltkPlatform::ShowGadget(int gadget, bool shown) {
    auto it = impl_->gadgets.find(gadget);
    if (it == impl_->gadgets.end()) return;
    if (shown) {
        it->second->show();
    } else {
        it->second->hide();
    }
    if (impl_->window) impl_->window->redraw();
}

void FltkPlatform::SetGadgetImage(int gadget, BitmapHandle image) {
    auto it = impl_->gadgets.find(gadget);
    if (it == impl_->gadgets.end() || gadget != GADGET_IMAGE) return;
    std::int64_t dw = 0, dh = 0;
    DesktopSize(dw, dh);
    static_cast<ImageGadget*>(it->second)->Show(image, static_cast<int>(dw), static_cast<int>(dh));
}

bool FltkPlatform::LoadMovie(const std::string& path) { return impl_->movie.Load(path); }
bool FltkPlatform::IsMovieLoaded() { return impl_->movie.IsLoaded(); }

void FltkPlatform::SetMovieArea(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    impl_->movie.SetVideoArea(ClampInt(x), ClampInt(y), ClampInt(width), ClampInt(height));
}

void FltkPlatform::PlayMovie(int hostGadget) {
    auto it = impl_->gadgets.find(hostGadget);
    if (it != impl_->gadgets.end()) impl_->movie.PlayInHost(it->second);
}

void FltkPlatform::FreeMovie() { impl_->movie.Free(); }
void FltkPlatform::ReleaseMoviePlayer() { impl_->movie.Shutdown(); }

void FltkPlatform::AddShortcut(int virtualKey, int command) { impl_->shortcuts.emplace_back(virtualKey, command); }

void FltkPlatform::EnableDrop(int gadget) {
    auto it = impl_->gadgets.find(gadget);
    if (it != impl_->gadgets.end() && gadget == GADGET_IMAGE) static_cast<ImageGadget*>(it->second)->dropTarget = true;
}

Event FltkPlatform::WaitEvent(int timeoutMilliseconds) {
    Impl& impl = *impl_;
    if (impl.events.Empty()) {
        Fl::wait(timeoutMilliseconds / 1000.0);
    } else {
        // Paint what the last handler showed before the next one runs: a
        // resize raised by a layout must not hold back the picture it laid
        // out.
        Fl::flush();
    }
    // The server's own word on which keys are down now: their releases may
    // still be on the way to us.
    char keys[32] = {};
    bool queried = false;
    auto held = [&keys, &queried](unsigned code) {
        if (!queried) {
            XQueryKeymap(fl_display, keys);
            queried = true;
        }
        return code < 256 && (keys[code / 8] >> (code % 8) & 1) != 0;
    };
    return impl.events.Pop(held).value_or(Event{});
}

void FltkPlatform::PostClose() { impl_->Push({EventType::Close, 0, 0, {}}); }
void FltkPlatform::PostResized() { impl_->QueueResized(); }

std::string FltkPlatform::OpenFileRequester(const std::string& title, const std::string& startPath,
                                            const std::string& patterns) {
    // "*.bmp;*.jpg" becomes FLTK's "Images\t*.{bmp,jpg}".
    std::string list;
    std::size_t at = 0;
    while (at < patterns.size()) {
        std::size_t end = patterns.find(';', at);
        if (end == std::string::npos) end = patterns.size();
        std::string one = patterns.substr(at, end - at);
        if (one.rfind("*.", 0) == 0) one = one.substr(2);
        if (!one.empty()) {
            // Patterns match regardless of case, as the file systems the
            // viewer's users come from do: "*.jpg" also offers PHOTO.JPG.
            std::string upper = one;
            for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            list += (list.empty() ? "" : ",") + one;
            if (upper != one) list += "," + upper;
        }
        at = end + 1;
    }
    // The chooser shows the pattern itself after the name.
    const std::string filter = "Images\t*.{" + list + "}";
    Fl_Native_File_Chooser chooser;
    chooser.title(DisplayText(title).c_str());
    chooser.type(Fl_Native_File_Chooser::BROWSE_FILE);
    chooser.directory(startPath.c_str());
    chooser.filter(filter.c_str());
    if (chooser.show() != 0 || !chooser.filename()) return {};
    return chooser.filename();
}

std::vector<GadgetBox> FltkPlatform::Displays() {
    std::vector<GadgetBox> displays;
    for (int i = 0; i < Fl::screen_count(); ++i) {
        int x = 0, y = 0, w = 0, h = 0;
        Fl::screen_xywh(x, y, w, h, i);
        displays.push_back({x, y, w, h});
    }
    return displays;
}

FrameBorders FltkPlatform::WindowFrame() {
    const Extents e = impl_->FrameExtents();
    return {e.left, e.top, e.right, e.bottom};
}

// A box of our own rather than fl_message, which opens at the pointer: this
// one is centred on the main window (on the screen before it opens), where
// the user is looking. Return, Escape and the close button end it too.
void FltkPlatform::ShowMessage(const std::string& title, const std::string& text) {
    const std::string shownTitle = DisplayText(title), shownText = DisplayText(text);
    fl_font(FL_HELVETICA, FL_NORMAL_SIZE);
    int textWidth = 0, textHeight = 0;
    fl_measure(shownText.c_str(), textWidth, textHeight, 0);
    const int width = std::max(textWidth + 40, 200), height = textHeight + 75;
    Fl_Window box(width, height, shownTitle.c_str());
    Fl_Box message(20, 15, width - 40, textHeight + 10, shownText.c_str());
    message.labeltype(FL_NORMAL_LABEL);
    Fl_Return_Button ok(width / 2 - 45, height - 40, 90, 25, "OK");
    ok.callback([](Fl_Widget* button, void*) { button->window()->hide(); });
    box.end();
    box.set_modal();
    int x = 0, y = 0, w = 0, h = 0;
    if (impl_->window && impl_->window->shown()) {
        x = impl_->window->x(), y = impl_->window->y(), w = impl_->window->w(), h = impl_->window->h();
    } else {
        Fl::screen_work_area(x, y, w, h);
    }
    box.position(x + (w - width) / 2, y + (h - height) / 2);
    box.show();
    while (box.shown()) Fl::wait();
}

}  // namespace glimra
