// 256-colour PCX pictures.
#pragma once
#include <cstdint>
#include <string>
namespace glimra {
// Decodes into SLOT_VIEW.
std::int64_t LoadPcxPicture(const std::string& path);
}  // namespace glimra
