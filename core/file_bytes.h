// A whole file read into memory for one load, without first zeroing a buffer
// that the read overwrites anyway. Bytes a short read leaves unread are 0.
// Not a mapping: a file truncated by another program while it is decoded
// must not be able to kill the viewer with SIGBUS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/pixel_memory.h"

namespace glimra {

class FileBytes {
public:
    // Null data when the file cannot be opened, is not a regular file, is
    // empty, or no buffer can be had for it.
    explicit FileBytes(const std::string& path);

    const std::uint8_t* data() const { return data_ ? data_.get() : mapped_.data(); }
    std::uint8_t* data() { return data_ ? data_.get() : mapped_.data(); }
    std::size_t size() const { return size_; }

private:
    struct Free {
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t, Free> data_;
    // Large files go to huge-page memory: a read into 4 KiB pages costs a
    // page fault per 4 KiB, more than the copy itself.
    PixelMemory mapped_;
    std::size_t size_ = 0;
};

}  // namespace glimra
