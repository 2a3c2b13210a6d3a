// Placeholders until the TGA and icon readers land: they recognise nothing.
#include "core/standard_readers.h"

namespace glimra {

ReadResult ReadIcoPicture(const std::uint8_t*, std::size_t, ImageNumber, ImageNumber&) { return ReadResult::NotMine; }
ReadResult ReadTgaPicture(const std::uint8_t*, std::size_t, ImageNumber, ImageNumber&) { return ReadResult::NotMine; }

}  // namespace glimra
