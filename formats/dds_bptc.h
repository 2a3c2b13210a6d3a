// The two block formats of Direct3D 11: BC7 (eight modes of 8-bit colour
// and alpha) and BC6H (fourteen modes of half-float colour), one 16-byte
// block to sixteen pixels at a time.
#pragma once

#include <cstdint>

namespace glimra {

// Sixteen pixels, row-major, each blue | green << 8 | red << 16 | alpha << 24.
// A block of the reserved mode (first byte 0) is transparent black.
void DecodeBc7Block(const std::uint8_t* block, std::uint32_t out[16]);

// The same for BC6H, unsigned or signed: each half-float channel clamped to
// 0..1, scaled to 255 and rounded; alpha 255. A reserved mode is black.
void DecodeBc6hBlock(const std::uint8_t* block, std::uint32_t out[16], bool isSigned);

}  // namespace glimra
