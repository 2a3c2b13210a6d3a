// What a HEIF/AVIF file says of its primary image beyond what libheif 1.15
// hands out: the item's type, and its crop, quarter turns and mirror in the
// order the file lists them, so that a reader decoding the coded picture
// itself can place it as the file means.
#pragma once

#include <cstdint>
#include <vector>

#include "core/picture.h"

namespace glimra {

struct HeifTransform {
    enum class Kind { Crop, Turn, Mirror } kind;
    int turns = 0;        // Turn: quarter turns anticlockwise (irot)
    bool leftRight = false;  // Mirror: true exchanges left and right, false top and bottom (imir)
    // Crop (clap): width, height, horizontal and vertical offset, each a
    // numerator and a denominator.
    std::int64_t clap[8] = {};
};

struct HeifPrimary {
    bool found = false;  // a primary item whose type was read
    std::uint32_t type = 0;  // its type, as a big-endian four-character code ('av01', 'grid')
    std::vector<HeifTransform> transforms;
};

constexpr std::uint32_t FourCc(const char (&code)[5]) {
    return std::uint32_t{static_cast<std::uint8_t>(code[0])} << 24 |
           std::uint32_t{static_cast<std::uint8_t>(code[1])} << 16 |
           std::uint32_t{static_cast<std::uint8_t>(code[2])} << 8 | static_cast<std::uint8_t>(code[3]);
}

// Reads the top-level meta box; everything is checked against the bytes.
HeifPrimary ReadHeifPrimary(ByteSpan file);

// The rectangle a clean aperture keeps of a width x height picture, worked
// as libheif works it; false when it keeps nothing or its numbers are void.
struct CropRect {
    std::int64_t left, top, width, height;
};
bool ClapRect(const HeifTransform& crop, std::int64_t width, std::int64_t height, CropRect& rect);

}  // namespace glimra
