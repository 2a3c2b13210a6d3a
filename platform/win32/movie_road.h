// One way of playing a file in the picture gadget on Windows. The platform
// tries them in turn (WIC's GIF frames, DirectShow, Media Foundation's
// Source Reader) and keeps the first that opens the file.
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

namespace glimra {

class MovieRoad {
public:
    virtual ~MovieRoad() = default;
    // Opens a file (UTF-8 path). False, with nothing loaded, when this road
    // cannot play it. After a load the area is the video's own size at 0, 0.
    virtual bool Load(const std::string& path) = 0;
    virtual bool IsLoaded() const = 0;
    // The rectangle the video is stretched to, relative to the host.
    virtual void SetArea(int x, int y, int width, int height) = 0;
    // Shows the video as a child of host, clipped to it, and starts it.
    // Played once: the last frame stays.
    virtual void Play(HWND host) = 0;
    // Stops playback and releases everything; the video disappears.
    virtual void Free() = 0;
};

}  // namespace glimra
