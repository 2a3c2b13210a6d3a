// DirectDraw Surface pictures.
#pragma once
#include <cstdint>
#include <string>
#include "core/image_store.h"
namespace glimra {
// Decodes the DDS file at path into slot (a 32-bit picture). Failures are
// silent; the result is not looked at by the dispatch.
std::int64_t LoadDdsPicture(ImageNumber slot, const std::string& path);
}  // namespace glimra
