// Placeholder until the icon reader lands: it recognises nothing.
#include "core/standard_readers.h"

namespace glimra {

ReadResult ReadIcoPicture(const std::uint8_t*, std::size_t, ImageNumber, ImageNumber&) { return ReadResult::NotMine; }

}  // namespace glimra
