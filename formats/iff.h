// Amiga IFF pictures (ILBM and PBM).
#pragma once
#include <cstdint>
#include <string>
#include "core/image_store.h"
namespace glimra {
std::int64_t LoadIffPicture(ImageNumber slot, const std::string& path);
}  // namespace glimra
