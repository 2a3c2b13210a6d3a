// A whole file read into memory for one load. The buffer is pixel memory:
// fresh zero pages, 2 MiB-aligned and advised for huge pages, so that reading
// a large picture file does not cost one page fault per 4 KiB. Bytes a short
// read leaves unread are 0.
// Not a mapping: a file truncated by another program while it is decoded
// must not be able to kill the viewer with SIGBUS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/pixel_memory.h"

namespace glimra {

class FileBytes {
public:
    // Null data when the file cannot be opened, is not a regular file, is
    // empty, or no buffer can be had for it. At most limit bytes are read, so
    // a format with a known largest size cannot be made to hold a huge file.
    explicit FileBytes(const std::string& path, std::size_t limit = SIZE_MAX);

    const std::uint8_t* data() const { return size_ ? memory_.data() : nullptr; }
    std::uint8_t* data() { return size_ ? memory_.data() : nullptr; }
    std::size_t size() const { return size_; }
    // True when the file was opened as a regular file and every byte of it
    // read (an empty file included): what the standard loader needs to know
    // before it lets go of the picture it is replacing.
    bool complete() const { return complete_; }

private:
    PixelMemory memory_;
    std::size_t size_ = 0;
    bool complete_ = false;
};

}  // namespace glimra
