/*
 * Checks whether an animation's screen can be held in memory and cuts a frame's rectangle down to
 * that screen. Both work in 64 bits, so large header values do not overflow.
 */
#include "platform/win32/gif_frame.h"

#include <algorithm>

#include "core/picture.h"

namespace glimra {

// The sides are checked before they are multiplied. A 1000 x 500 screen, if within the store's
// limits, needs 2,000,000 of the given bytes.
bool GifScreenFits(std::int64_t width, std::int64_t height, std::size_t bytes) {
    if (width <= 0 || height <= 0 || width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE) return false;
    const std::int64_t pixels = width * height;
    return pixels <= MAX_IMAGE_PIXELS && static_cast<std::uint64_t>(pixels) * 4 <= bytes;
}

GifFramePart VisiblePart(std::int64_t left, std::int64_t top, std::int64_t width, std::int64_t height,
                         int screenWidth, int screenHeight) {
    // Intersects frame and screen: left 90, width 20 on a screen 100 wide gives x0 = 90, x1 = 100,
    // so 10 columns.
    const std::int64_t x0 = std::max<std::int64_t>(left, 0), y0 = std::max<std::int64_t>(top, 0);
    const std::int64_t x1 = std::min<std::int64_t>(left + std::max<std::int64_t>(width, 0), screenWidth);
    const std::int64_t y1 = std::min<std::int64_t>(top + std::max<std::int64_t>(height, 0), screenHeight);
    GifFramePart part;
    if (x1 <= x0 || y1 <= y0) return part;
    part.frameX = static_cast<unsigned>(x0 - left);
    part.frameY = static_cast<unsigned>(y0 - top);
    part.screenX = static_cast<int>(x0);
    part.screenY = static_cast<int>(y0);
    part.width = static_cast<unsigned>(x1 - x0);
    part.height = static_cast<unsigned>(y1 - y0);
    return part;
}

}  // namespace glimra
