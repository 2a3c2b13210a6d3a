// The decoded-picture cache's bound on Windows: an eighth of the memory, at
// most 1 GiB.
#include "core/picture_cache.h"

#include <algorithm>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace glimra {

std::size_t DefaultCacheBound() {
    const std::size_t gib = std::size_t{1} << 30;
    MEMORYSTATUSEX memory{};
    memory.dwLength = sizeof memory;
    if (!GlobalMemoryStatusEx(&memory) || memory.ullTotalPhys == 0) return gib / 8;
    return std::min(static_cast<std::size_t>(memory.ullTotalPhys / 8), gib);
}

}  // namespace glimra
