#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <vector>

namespace glimra {

// 32-bit rows on their way to the X server: written by the client when a
// picture is shown, sent when it is first painted, so that a layout which
// shows a picture and then resizes the window (and lays it out again) sends
// only the picture that is painted.
//
// When the server runs on this machine the rows live in memory both sides
// share: they are put straight onto the window at every paint, and no
// server-side copy is made. Fresh pages cost a fault on each side the first
// time they are touched, so the room can be reserved ahead, while the
// program waits for something else.
class ServerPixels {
public:
    ServerPixels() = default;
    ServerPixels(const ServerPixels&) = delete;
    ServerPixels& operator=(const ServerPixels&) = delete;
    ~ServerPixels();

    // The server and the pixel format (a 32-bit visual of depth) the rows
    // are for.
    void Use(Display* display, Visual* visual, int depth);
    // Shared room for width x height pixels, its pages touched on both sides;
    // nothing when the server cannot share memory with us.
    void Reserve(int width, int height);
    // Room for width x height pixels, rows width * 4 bytes apart; null when
    // it cannot be had. What was prepared before is gone.
    std::uint32_t* Prepare(int width, int height);
    // Whether the prepared rows are shared with the server (PutOn), or must
    // be sent into a pixmap (Send).
    bool Shared() const;
    // The prepared rows from (0, 0), width x height of them, onto drawable
    // at (x, y) through gc.
    void PutOn(Drawable drawable, GC gc, int x, int y, int width, int height);
    // A new pixmap holding the prepared rows; 0 when there are none or no
    // pixmap can be made.
    Pixmap Send();

private:
    bool MakeShared(std::size_t bytes);
    void DropShared();
    void WaitForServer();
    XImage* SharedImage(int width, int height);

    Display* display_ = nullptr;
    Visual* visual_ = nullptr;
    int depth_ = 0;
    int width_ = 0, height_ = 0;
    std::uint32_t* rows_ = nullptr;
    std::vector<std::uint32_t> local_;
    // The shared segment, attached by both sides (shmaddr null when there is
    // none); the server may still be reading it while a put is outstanding.
    XShmSegmentInfo shared_{};
    std::size_t sharedBytes_ = 0;
    bool outstanding_ = false;
};

}  // namespace glimra
