// Atari ST screens: Degas, Degas Elite and NEOchrome.
#pragma once
#include <cstdint>
#include <string>
namespace glimra {
// Decodes into SLOT_VIEW, using SLOT_BASE as scratch and leaving it empty.
std::int64_t LoadAtariPicture(const std::string& path);
}  // namespace glimra
