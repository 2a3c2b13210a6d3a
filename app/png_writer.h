// Writes a slot's picture as PNG or PAM, top row first.
#pragma once

#include <cstdio>

#include "core/image_store.h"

namespace glimra {

// RGBA for a 32-bit image, RGB for a 24-bit one. False on a write error.
bool WritePng(const Image& image, std::FILE* out);
// P7 with TUPLTYPE RGB_ALPHA (alpha 255 for a 24-bit image).
bool WritePam(const Image& image, std::FILE* out);

}  // namespace glimra
