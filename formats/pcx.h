// 256-colour PCX pictures: one 8-bit plane, run-length encoded, the palette
// in the last 768 bytes of the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/picture.h"

namespace glimra {

// The reader: a whole PCX file to a 24-bit picture. NotMine when the header
// is not a 256-colour one or names no picture, Failed when the picture
// cannot be made.
// Whether ReadPcxPicture could take a file, by its 128-byte header and its
// size (see StandardMayTake).
bool PcxMayTake(ByteSpan head, std::uint64_t fileSize);
ReadResult ReadPcxPicture(ByteSpan file, Picture& picture);

}  // namespace glimra
