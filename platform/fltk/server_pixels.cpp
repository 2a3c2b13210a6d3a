#include "platform/fltk/server_pixels.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

namespace glimra {

namespace {

// Shared memory is tried once per run; a refusal keeps the socket for good.
bool g_sharedRefused = false;

bool g_attachFailed = false;
int NoteAttachFailure(Display*, XErrorEvent*) {
    g_attachFailed = true;
    return 0;
}

// The server attaches the segment itself: one on another machine (or one
// that forbids it) answers with an error.
bool Attach(Display* display, XShmSegmentInfo& info) {
    XSync(display, False);
    g_attachFailed = false;
    auto* previous = XSetErrorHandler(NoteAttachFailure);
    const Bool sent = XShmAttach(display, &info);
    XSync(display, False);
    XSetErrorHandler(previous);
    return sent && !g_attachFailed;
}

}  // namespace

ServerPixels::~ServerPixels() { DropShared(); }

bool ServerPixels::MakeShared(std::size_t bytes) {
    if (g_sharedRefused || !XShmQueryExtension(display_)) {
        g_sharedRefused = true;
        return false;
    }
    XShmSegmentInfo info{};
    info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (info.shmid < 0) return false;
    void* address = shmat(info.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(info.shmid, IPC_RMID, nullptr);
        return false;
    }
    info.shmaddr = static_cast<char*>(address);
    // Writable for the server too: Reserve has it touch the pages.
    info.readOnly = False;
    const bool attached = Attach(display_, info);
    // Marked for removal at once: it goes when both sides have let go, even
    // if this process dies first.
    shmctl(info.shmid, IPC_RMID, nullptr);
    if (!attached) {
        shmdt(address);
        g_sharedRefused = true;
        return false;
    }
    shared_ = info;
    sharedBytes_ = bytes;
    return true;
}

void ServerPixels::DropShared() {
    if (!shared_.shmaddr) return;
    XShmDetach(display_, &shared_);
    XSync(display_, False);
    shmdt(shared_.shmaddr);
    if (rows_ == reinterpret_cast<std::uint32_t*>(shared_.shmaddr)) rows_ = nullptr;
    shared_ = {};
    sharedBytes_ = 0;
    outstanding_ = false;
}

void ServerPixels::WaitForServer() {
    if (outstanding_) XSync(display_, False);
    outstanding_ = false;
}

XImage* ServerPixels::SharedImage(int width, int height) {
    XImage* image = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &shared_,
                                    static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (image) image->data = shared_.shmaddr;
    return image;
}

void ServerPixels::Use(Display* display, Visual* visual, int depth) {
    if (display == display_ && visual == visual_ && depth == depth_) return;
    WaitForServer();
    DropShared();
    rows_ = nullptr;
    display_ = display;
    visual_ = visual;
    depth_ = depth;
}

void ServerPixels::Reserve(int width, int height) {
    if (!display_ || width <= 0 || height <= 0) return;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (shared_.shmaddr && bytes <= sharedBytes_) return;
    WaitForServer();
    DropShared();
    if (!MakeShared(bytes)) return;
    // Our side: written once, so that every page is mapped writable (the
    // kernel's populate call leaves shared pages to a fault at first write).
    std::memset(shared_.shmaddr, 0, bytes);
    // The server's side: it writes every row of the segment, from its root
    // window (always there, as large as any room reserved here).
    const int screen = DefaultScreen(display_);
    if (width <= DisplayWidth(display_, screen) && height <= DisplayHeight(display_, screen) &&
        depth_ == DefaultDepth(display_, screen)) {
        if (XImage* image = SharedImage(width, height)) {
            XShmGetImage(display_, RootWindow(display_, screen), image, 0, 0, AllPlanes);
            image->data = nullptr;
            XDestroyImage(image);
        }
    }
}

std::uint32_t* ServerPixels::Prepare(int width, int height) {
    rows_ = nullptr;
    if (!display_ || width <= 0 || height <= 0) return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    width_ = width;
    height_ = height;
    // The server may still be reading the rows put last.
    WaitForServer();
    if (shared_.shmaddr && bytes > sharedBytes_) DropShared();
    if (shared_.shmaddr || MakeShared(bytes)) {
        local_ = {};
        rows_ = reinterpret_cast<std::uint32_t*>(shared_.shmaddr);
    } else {
        local_.resize(bytes / 4);
        rows_ = local_.data();
    }
    return rows_;
}

bool ServerPixels::Shared() const { return rows_ && rows_ == reinterpret_cast<std::uint32_t*>(shared_.shmaddr); }

void ServerPixels::PutOn(Drawable drawable, GC gc, int x, int y, int width, int height) {
    if (!Shared() || width <= 0 || height <= 0) return;
    XImage* image = SharedImage(width_, height_);
    if (!image) return;
    XShmPutImage(display_, drawable, gc, image, 0, 0, x, y, static_cast<unsigned>(std::min(width, width_)),
                 static_cast<unsigned>(std::min(height, height_)), False);
    outstanding_ = true;
    image->data = nullptr;
    XDestroyImage(image);
}

Pixmap ServerPixels::Send() {
    if (!rows_) return 0;
    const auto w = static_cast<unsigned>(width_), h = static_cast<unsigned>(height_);
    const Pixmap pixmap = XCreatePixmap(display_, RootWindow(display_, DefaultScreen(display_)), w, h,
                                        static_cast<unsigned>(depth_));
    if (!pixmap) return 0;
    // Pixmaps of one depth share one context.
    static GC gc = XCreateGC(display_, pixmap, 0, nullptr);
    if (Shared()) {
        PutOn(pixmap, gc, 0, 0, width_, height_);
        return pixmap;
    }
    XImage* image = XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr, w, h, 32,
                                 width_ * 4);
    if (!image) return pixmap;
    image->data = reinterpret_cast<char*>(rows_);
    XPutImage(display_, pixmap, gc, image, 0, 0, 0, 0, w, h);
    image->data = nullptr;  // ours, not Xlib's
    XDestroyImage(image);
    return pixmap;
}

}  // namespace glimra
