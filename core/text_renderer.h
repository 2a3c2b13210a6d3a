// One line of text rendered with FreeType from the default sans font that
// fontconfig finds. Nothing is initialised until the first text is drawn, so
// programs that never draw text never pay for font loading.
#pragma once

#include <cstdint>
#include <string>

#include "core/image_store.h"

namespace glimra {

// Draws text with its cell's top-left corner at (x, y); in DRAW_DEFAULT the
// cell is painted black first. Clipped to the image.
void RenderTextLine(Image& image, std::int64_t x, std::int64_t y, const std::string& text,
                    std::uint32_t colour, std::int64_t mode);

// Height in pixels of one line's cell (0 when no font could be loaded).
int TextLineHeight();

}  // namespace glimra
