// What the POSIX and the Win32 file layers share.
#include "core/file_access.h"

#include <atomic>
#include <cerrno>

#include "core/file_access_system.h"
#include "core/text.h"

namespace glimra {

std::int64_t FileSizeOf(const std::string& path) {
    FileFacts facts;
    if (!FactsOf(path, facts)) return -1;
    return facts.regular ? facts.size : 0;
}

int FileReplacement::CreateTemporary() {
    // A new name in the destination's folder each try: the rename must not
    // cross file systems, and an exclusive create never opens another
    // program's file.
    static std::atomic<unsigned> counter{0};
    const std::string folder = FolderOf(destination_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, ".glimra-%u-%llx.tmp", counter++,
                      static_cast<unsigned long long>(FileClockNow() & 0xFFFFFFFFFF));
        temporary_ = folder + name;
        const int fd = file_system::CreateNew(temporary_);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    temporary_.clear();
    return -1;
}

bool FileReplacement::Adopt(int fd) {
    stream_ = fdopen(fd, "wb");
    if (stream_) return true;
    const int error = errno ? errno : ENOMEM;
    file_system::Close(fd);
    Abandon();
    errno = error;
    return false;
}

bool FileReplacement::Commit() {
    if (!stream_) {
        errno = EBADF;
        return false;
    }
    bool ok = std::fflush(stream_) == 0;
    // The old content is only let go once the new one is on the disk.
    if (ok && replacing_) ok = file_system::SyncToDisk(fileno(stream_));
    int error = ok ? 0 : errno;
    if (std::fclose(stream_) != 0 && ok) {
        ok = false;
        error = errno;
    }
    stream_ = nullptr;
    if (ok && !temporary_.empty()) {
        ok = file_system::Rename(temporary_, destination_, replace_);
        error = errno;
    }
    if (ok) {
        temporary_.clear();
        if (emptied_ >= 0) file_system::Close(emptied_);
        emptied_ = -1;
    }
    Abandon();
    errno = error;
    return ok;
}

void FileReplacement::Abandon() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) file_system::Remove(temporary_);
    temporary_.clear();
    if (emptied_ >= 0) {
        file_system::Empty(emptied_);
        file_system::Close(emptied_);
    }
    emptied_ = -1;
}

}  // namespace glimra
