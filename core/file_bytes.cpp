#include "core/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace glimra {

namespace {
constexpr std::size_t kLargeFile = std::size_t{1} << 20;
}  // namespace

void FileBytes::Free::operator()(std::uint8_t* p) const { std::free(p); }

FileBytes::FileBytes(const std::string& path) {
    // Non-blocking so that a FIFO under a picture's name cannot hang the open.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        std::uint8_t* buffer = nullptr;
        if (size >= kLargeFile) {
            if (mapped_.Allocate(size)) buffer = mapped_.data();
        } else {
            buffer = static_cast<std::uint8_t*>(std::malloc(size));
            data_.reset(buffer);
        }
        if (buffer) {
            std::size_t done = 0;
            while (done < size) {
                const ssize_t got = read(fd, buffer + done, size - done);
                if (got <= 0) break;
                done += static_cast<std::size_t>(got);
            }
            std::memset(buffer + done, 0, size - done);
            size_ = size;
        }
    }
    close(fd);
}

}  // namespace glimra
