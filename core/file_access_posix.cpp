#include "core/file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>

#include "core/text.h"

namespace glimra {

namespace {

std::int64_t Nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec; }

void Fill(const struct stat& info, FileFacts& facts) {
    facts.regular = S_ISREG(info.st_mode);
    facts.device = info.st_dev;
    facts.index = info.st_ino;
    facts.size = info.st_size;
    facts.modifiedNs = Nanoseconds(info.st_mtim);
    facts.changedNs = Nanoseconds(info.st_ctim);
}

// Gives the finished file its name without taking the name from anything that
// appeared there meanwhile. renameat2 is refused by some file systems; a
// hard link fails just as atomically on a taken name.
bool RenameWithoutReplacing(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return false;
    if (link(from, to) != 0) return false;
    unlink(from);
    return true;
}

}  // namespace

int OpenForReading(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); }

int OpenForOverwriting(const std::string& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644); }

bool FactsOf(const std::string& path, FileFacts& facts, std::string* resolved) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    if (resolved) {
        char real[PATH_MAX];
        if (!realpath(path.c_str(), real)) return false;
        *resolved = real;
    }
    Fill(info, facts);
    return true;
}

bool FactsOfOpenFile(int fd, FileFacts& facts) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return false;
    Fill(info, facts);
    return true;
}

std::int64_t FileSizeOf(const std::string& path) {
    FileFacts facts;
    if (!FactsOf(path, facts)) return -1;
    return facts.regular ? facts.size : 0;
}

bool NameTaken(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

std::string NameKey(const std::string& path) { return path; }

std::int64_t FileClockNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return Nanoseconds(now);
}

void SetBinaryStandardOutput() {}

bool FileReplacement::Open(const std::string& destination, bool replace) {
    Abandon();
    destination_ = destination;
    replace_ = replace;
    replacing_ = false;
    struct stat there {};
    const bool taken = lstat(destination.c_str(), &there) == 0;
    if (taken && !replace) {
        errno = EEXIST;
        return false;
    }
    if (taken && S_ISLNK(there.st_mode)) {
        // The file behind the link is replaced; a link to nothing or to
        // something else is written through as it always was.
        char real[PATH_MAX];
        if (stat(destination.c_str(), &there) == 0 && S_ISREG(there.st_mode) && realpath(destination.c_str(), real)) {
            destination_ = real;
        } else {
            there.st_mode = 0;
        }
    }
    const bool empty = taken && S_ISREG(there.st_mode) && there.st_size == 0;
    if (taken && (!S_ISREG(there.st_mode) || empty)) {
        const int fd = open(destination_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) return false;
        if (empty) emptied_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        stream_ = fdopen(fd, "wb");
        if (!stream_) {
            const int error = errno;
            close(fd);
            Abandon();
            errno = error;
        }
        return stream_ != nullptr;
    }

    // A new name in the same folder each try: the rename must not cross
    // file systems, and O_EXCL never opens another program's file.
    static std::atomic<unsigned> counter{0};
    const std::string folder = FolderOf(destination_);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, ".glimra-%ld-%u-%lx.tmp", static_cast<long>(getpid()), counter++,
                      static_cast<unsigned long>(FileClockNow() & 0xFFFFFF));
        temporary_ = folder + name;
        // 0666 before the umask, as for any new file of the user's.
        fd = open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        temporary_.clear();
        return false;
    }
    if (taken) {
        // The replacement keeps the old file's owner where it can, and its
        // permissions (after the owner: chown clears set-id bits).
        replacing_ = true;
        if (there.st_uid != geteuid() || there.st_gid != getegid()) {
            // Refused unless we may give files away: then it stays the writer's.
            [[maybe_unused]] const int given = fchown(fd, there.st_uid, there.st_gid);
        }
        fchmod(fd, there.st_mode & 0777);
    }
    stream_ = fdopen(fd, "wb");
    if (!stream_) {
        const int error = errno;
        close(fd);
        Abandon();
        errno = error;
        return false;
    }
    return true;
}

bool FileReplacement::Commit() {
    if (!stream_) {
        errno = EBADF;
        return false;
    }
    bool ok = std::fflush(stream_) == 0;
    // The old content is only let go once the new one is on the disk.
    if (ok && replacing_) ok = fsync(fileno(stream_)) == 0;
    int error = errno;
    if (std::fclose(stream_) != 0 && ok) {
        ok = false;
        error = errno;
    }
    stream_ = nullptr;
    if (ok && !temporary_.empty()) {
        ok = replace_ ? rename(temporary_.c_str(), destination_.c_str()) == 0
                      : RenameWithoutReplacing(temporary_.c_str(), destination_.c_str());
        error = errno;
    }
    if (ok) {
        temporary_.clear();
        if (emptied_ >= 0) close(emptied_);
        emptied_ = -1;
    }
    Abandon();
    errno = error;
    return ok;
}

void FileReplacement::Abandon() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
    if (emptied_ >= 0) {
        [[maybe_unused]] const int emptied = ftruncate(emptied_, 0);
        close(emptied_);
    }
    emptied_ = -1;
}

}  // namespace glimra
