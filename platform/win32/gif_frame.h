// Where a GIF frame lands on the animation's logical screen. A frame's own
// size is whatever its header claims (up to 65535 x 65535), so its pixels are
// only ever fetched for the part that lies on the screen, and the screen
// itself must fit the picture store's limits. Plain C++, no Windows header,
// so that it is tested on every build.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glimra {

// True when a screen of width x height can be played: not empty, within the
// store's largest picture, and its frame (4 bytes a pixel) within bytes.
bool GifScreenFits(std::int64_t width, std::int64_t height, std::size_t bytes);

// The part of a frame of width x height placed at (left, top) that lies on a
// screen of screenWidth x screenHeight (all as a GIF holds them, 0 to 65535,
// the screen's non-negative): frameX, frameY in the frame, screenX,
// screenY on the screen, width x height of it (0 x 0 when none does).
struct GifFramePart {
    unsigned frameX = 0, frameY = 0;
    int screenX = 0, screenY = 0;
    unsigned width = 0, height = 0;
    bool Empty() const { return width == 0 || height == 0; }
};
GifFramePart VisiblePart(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height,
                         int screenWidth, int screenHeight);

}  // namespace glimra
