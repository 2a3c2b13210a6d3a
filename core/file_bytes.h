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

#include "core/picture.h"
#include "core/pixel_memory.h"

namespace glimra {

// The first bytes of a file are enough to tell whether any reader wants it.
constexpr std::size_t FILE_HEAD_BYTES = 4096;

// Whether the rest of a file is worth reading, from its first bytes (the
// whole file, or its first FILE_HEAD_BYTES) and its whole size.
using HeadCheck = bool (*)(ByteSpan head, std::uint64_t fileSize);

class FileBytes {
public:
    // Null data when the file cannot be opened, is not a regular file, is
    // empty, or no buffer can be had for it. At most limit bytes are read, so
    // a format with a known largest size cannot be made to hold a huge file.
    // With a wanted check, the head is read first and the rest only when the
    // check takes it: a large file no reader wants costs a few KiB.
    explicit FileBytes(const std::string& path, std::size_t limit = SIZE_MAX, HeadCheck wanted = nullptr);

    const std::uint8_t* data() const { return size_ ? memory_.data() : nullptr; }
    std::uint8_t* data() { return size_ ? memory_.data() : nullptr; }
    std::size_t size() const { return size_; }
    // True when the file was opened as a regular file and every byte of it
    // read (an empty file included): what the standard loader needs to know
    // before it lets go of the picture it is replacing.
    bool complete() const { return complete_; }
    // True when the file was a readable regular file whose head the wanted
    // check turned down: nothing is held, and the rest was never read.
    bool declined() const { return declined_; }

private:
    PixelMemory memory_;
    std::size_t size_ = 0;
    bool complete_ = false;
    bool declined_ = false;
};

}  // namespace glimra
