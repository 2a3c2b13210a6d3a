// How the window layers fit text and pictures into their gadgets, the same
// on every toolkit: each layer measures with its own fonts and paints with
// its own calls, and asks these for the sizes.
#pragma once

#include <algorithm>
#include <cstdint>

namespace glimra {

// A label's text is set in the largest size from 12 down to 8 that fits its
// width (less a pixel of margin on each side), so that the information line
// stays whole; a text too wide even at 8 is set at 8 and cut by the label.
constexpr int LABEL_SIZE_LARGEST = 12, LABEL_SIZE_SMALLEST = 8;

// textWidth(size): the width the label's text takes at that font size.
template <typename TextWidth>
int FitLabelSize(std::int64_t labelWidth, TextWidth&& textWidth) {
    int size = LABEL_SIZE_LARGEST;
    for (; size > LABEL_SIZE_SMALLEST; --size)
        if (textWidth(size) <= labelWidth - 2) break;
    return size;
}

// A rectangle of a picture, in the picture's pixels from its top-left corner.
struct PicturePart {
    std::int64_t left = 0, top = 0, width = 0, height = 0;
    bool Empty() const { return width <= 0 || height <= 0; }
};

// The part of a pictureWidth x pictureHeight picture that can be seen when
// its top-left corner stands at (x, y) of a host whose client area is
// clipWidth x clipHeight: the only rows a picture gadget needs to hand to
// the display. Empty when the picture lies wholly outside.
inline PicturePart VisiblePart(std::int64_t pictureWidth, std::int64_t pictureHeight, std::int64_t x,
                               std::int64_t y, std::int64_t clipWidth, std::int64_t clipHeight) {
    const std::int64_t left = std::max<std::int64_t>(0, -x), top = std::max<std::int64_t>(0, -y);
    const std::int64_t right = std::min(pictureWidth, clipWidth - x);
    const std::int64_t bottom = std::min(pictureHeight, clipHeight - y);
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

}  // namespace glimra
