// The extensions the viewer lists and the reader group of each. The table is
// made at configure time from data/extensions.txt, which the desktop entry,
// the AppStream metadata and the Windows installer are made from too.
#pragma once

#include <cstddef>
#include <iterator>

namespace glimra {

// What the dispatch does with a lower-cased extension.
enum class LoadGroup { None, Movie, Icon, Iff, Pcx, Dds, Standard, Atari };

struct ExtensionRow {
    const char* extension;
    LoadGroup group;
};

inline constexpr ExtensionRow EXTENSION_TABLE[] = {
#include "extension_table.inc"
};
inline constexpr std::size_t EXTENSION_COUNT = std::size(EXTENSION_TABLE);

}  // namespace glimra
