/*
 * Loads a regular file into one buffer, optionally letting a check look at the head first. The
 * constructor does all the work and closes the descriptor before it returns; the flags it leaves
 * tell a file that was read from one that was declined or failed.
 */
#include "core/file_bytes.h"

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "core/file_access.h"

namespace glimra {

namespace {

// Reads until count bytes are in or the file gives no more.
std::size_t ReadFully(int fd, std::uint8_t* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = read(fd, buffer + done, count - done);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

}  // namespace

FileBytes::FileBytes(const std::string& path, std::size_t limit, HeadCheck wanted) {
    const int fd = OpenForReading(path);
    if (fd < 0) return;
    // Sizes from the file-access layer: Windows' fstat reports 32 bits.
    FileFacts facts;
    const bool regular = FactsOfOpenFile(fd, facts) && facts.regular;
    if (regular && facts.size == 0) {
        complete_ = true;
    } else if (regular && facts.size > 0) {
        const auto fileSize = static_cast<std::uint64_t>(facts.size);
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize, limit));
        std::uint8_t head[FILE_HEAD_BYTES];
        std::size_t headBytes = 0;
        bool readable = true;
        if (wanted) {
            const std::size_t headSize = std::min(size, FILE_HEAD_BYTES);
            headBytes = ReadFully(fd, head, headSize);
            // A head shorter than expected is a failed read, not a refusal: declined_ and
            // complete_ both stay false.
            readable = headBytes == headSize;
            declined_ = readable && !wanted({head, headBytes}, fileSize);
        }
        if (readable && !declined_ && memory_.Allocate(size)) {
            std::uint8_t* buffer = memory_.data();
            std::memcpy(buffer, head, headBytes);
            // The descriptor already stands behind the head: of a 10,000-byte file, 4096 bytes are
            // copied from head and 5904 read here. Without a check headBytes is 0.
            const std::size_t done = headBytes + ReadFully(fd, buffer + headBytes, size - headBytes);
            size_ = size;
            complete_ = done == size;
        }
    }
    close(fd);
}

}  // namespace glimra
