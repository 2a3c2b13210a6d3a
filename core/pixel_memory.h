// Zeroed pixel memory for one image. Large pictures are page-fault bound, not
// decode bound: their memory is mapped 2 MiB-aligned and advised for
// transparent huge pages, which makes the first touch of a 64 MiB picture
// some thirty times cheaper than with 4 KiB pages.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glimra {

class PixelMemory {
public:
    PixelMemory() = default;
    ~PixelMemory() { Release(); }
    PixelMemory(PixelMemory&& other) noexcept { *this = static_cast<PixelMemory&&>(other); }
    PixelMemory& operator=(PixelMemory&& other) noexcept;
    PixelMemory(const PixelMemory&) = delete;
    PixelMemory& operator=(const PixelMemory&) = delete;

    // Zeroed memory of at least bytes (bytes > 0); false when it cannot be had.
    bool Allocate(std::size_t bytes);
    std::uint8_t* data() const { return data_; }

private:
    void Release();
    std::uint8_t* data_ = nullptr;
    void* mapping_ = nullptr;      // the whole mapping, when mapped
    std::size_t mappingSize_ = 0;
};

}  // namespace glimra
