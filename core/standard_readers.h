// The readers behind LoadStandardPicture. Each one looks at the content;
// when it is not its format it says so without touching the store, and when
// it is, it decodes into target (CreateSlot / CreateIconSlot on target, which
// may be NEW_IMAGE) and reports the number it filled. A reader that accepted
// the content but failed to decode leaves no image behind it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/image_store.h"

namespace glimra {

enum class ReadResult { NotMine, Failed, Done };

// made receives the filled number on Done.
ReadResult ReadIcoPicture(const std::uint8_t* data, std::size_t size, ImageNumber target, ImageNumber& made);
ReadResult ReadBmpPicture(const std::uint8_t* data, std::size_t size, ImageNumber target, ImageNumber& made);
ReadResult ReadJpegPicture(const std::uint8_t* data, std::size_t size, ImageNumber target, ImageNumber& made);
ReadResult ReadPngPicture(const std::uint8_t* data, std::size_t size, ImageNumber target, ImageNumber& made);
ReadResult ReadTgaPicture(const std::uint8_t* data, std::size_t size, ImageNumber target, ImageNumber& made);
ReadResult ReadTiffPicture(const std::uint8_t* data, std::size_t size, ImageNumber target, ImageNumber& made);
ReadResult ReadJpeg2000Picture(const std::uint8_t* data, std::size_t size, ImageNumber target, ImageNumber& made);

}  // namespace glimra
