#include "core/pixel_memory.h"

#ifndef _WIN32
#include <sys/mman.h>
#endif

#include <cstdlib>

namespace glimra {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this a plain zeroed allocation is cheaper than a mapping.
constexpr std::size_t kMapThreshold = std::size_t{1} << 20;
}  // namespace

PixelMemory& PixelMemory::operator=(PixelMemory&& other) noexcept {
    if (this != &other) {
        Release();
        data_ = other.data_;
        mapping_ = other.mapping_;
        mappingSize_ = other.mappingSize_;
        other.data_ = nullptr;
        other.mapping_ = nullptr;
        other.mappingSize_ = 0;
    }
    return *this;
}

bool PixelMemory::Allocate(std::size_t bytes) {
    Release();
    if (bytes == 0) return false;
    // Windows hands large zeroed blocks straight from fresh pages.
#ifndef _WIN32
    if (bytes < kMapThreshold)
#endif
    {
        data_ = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
        return data_ != nullptr;
    }
#ifndef _WIN32
    // Over-map by one huge page so that an aligned start can be picked, then
    // give the unused head and tail back.
    const std::size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    const std::size_t total = rounded + kHugePage;
    void* base = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return false;
    const auto start = reinterpret_cast<std::uintptr_t>(base);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::size_t head = aligned - start;
    const std::size_t tail = total - head - rounded;
    if (head) munmap(base, head);
    if (tail) munmap(reinterpret_cast<void*>(aligned + rounded), tail);
    mapping_ = reinterpret_cast<void*>(aligned);
    mappingSize_ = rounded;
    madvise(mapping_, mappingSize_, MADV_HUGEPAGE);
    data_ = static_cast<std::uint8_t*>(mapping_);
    return true;
#endif
}

void PixelMemory::Release() {
#ifndef _WIN32
    if (mapping_) {
        munmap(mapping_, mappingSize_);
        data_ = nullptr;
    }
#endif
    std::free(data_);
    data_ = nullptr;
    mapping_ = nullptr;
    mappingSize_ = 0;
}

}  // namespace glimra
