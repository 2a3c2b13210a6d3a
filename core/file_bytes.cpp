#include "core/file_bytes.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_access.h"

namespace glimra {

FileBytes::FileBytes(const std::string& path, std::size_t limit) {
    const int fd = OpenForReading(path);
    if (fd < 0) return;
    struct stat info {};
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) {
        complete_ = true;
    } else if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        const auto size = std::min(static_cast<std::size_t>(info.st_size), limit);
        if (memory_.Allocate(size)) {
            std::uint8_t* buffer = memory_.data();
            std::size_t done = 0;
            while (done < size) {
                const ssize_t got = read(fd, buffer + done, size - done);
                if (got <= 0) break;
                done += static_cast<std::size_t>(got);
            }
            size_ = size;
            complete_ = done == size;
        }
    }
    close(fd);
}

}  // namespace glimra
