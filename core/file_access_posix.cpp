#include "core/file_access.h"
#include "core/file_access_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>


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
        return Adopt(fd);
    }
    const int fd = CreateTemporary();
    if (fd < 0) return false;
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
    return Adopt(fd);
}

namespace file_system {

// 0666 before the umask, as for any new file of the user's.
int CreateNew(const std::string& path) { return open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); }

bool SyncToDisk(int fd) { return fsync(fd) == 0; }

bool Rename(const std::string& from, const std::string& to, bool replace) {
    return replace ? rename(from.c_str(), to.c_str()) == 0 : RenameWithoutReplacing(from.c_str(), to.c_str());
}

void Remove(const std::string& path) { unlink(path.c_str()); }

void Empty(int fd) { [[maybe_unused]] const int emptied = ftruncate(fd, 0); }

void Close(int fd) { close(fd); }

}  // namespace file_system

}  // namespace glimra
