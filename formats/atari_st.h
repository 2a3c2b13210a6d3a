// Atari ST screens: Degas, Degas Elite and NEOchrome.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/picture.h"

namespace glimra {

// The readers: a Degas / Degas Elite or a NEOchrome file to a 24-bit picture
// of the size its resolution code names; a short file reads as if its
// missing bytes were 0. NotMine when the resolution code is none of the
// three.
ReadResult ReadDegasPicture(ByteSpan file, Picture& picture);
ReadResult ReadNeochromePicture(ByteSpan file, Picture& picture);

// The loader: the file at path to a picture. NotMine when it is missing or
// empty; a file that is there but cannot be read decodes as all zeros. The
// NEOchrome layout is chosen by the "neo" extension, every other extension
// is read as Degas / Degas Elite.
ReadResult LoadAtariPicture(const std::string& path, Picture& picture);

// Level (0-255) of one 4-bit palette field. Fields 0-7 are the ST's eight
// levels, field x 36. Fields 8-15 carry the STE's extra bit, which is the
// low bit of a 4-bit level: level4 = (field & 7) << 1 | field >> 3, and the
// level is 18 x level4 capped at 255 (so 0-7 still give field x 36).
std::uint8_t AtariLevel(unsigned field);

// PackBits decompression of a Degas Elite body into a 32,000-byte screen,
// laying each plane's bytes into their interleaved places. Input past size
// ends the decompression; writes past the screen are dropped. Exposed for
// tests and benchmarks.
constexpr std::size_t ATARI_SCREEN_BYTES = 32000;
void UnpackDegasElite(const std::uint8_t* data, std::size_t size, int resolution,
                      std::uint8_t* screen);

}  // namespace glimra
