// Files through the Windows API itself: UTF-16 names (whatever the code page),
// handles that child programs do not inherit, and the identity the C
// library's stat() lacks. The handles become C runtime descriptors in binary
// mode, so the rest of the program reads and writes them as on POSIX.
#include "core/file_access.h"
#include "core/file_access_system.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "core/text.h"
#include "platform/win32/wide_text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace glimra {

namespace {

// Others may read, write, rename or delete the file while it is open here, much as on POSIX, where
// an open locks nobody out.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// CreateTemporary tries another name only on EEXIST, which CREATE_NEW gives through
// ERROR_FILE_EXISTS and a move onto a taken name through ERROR_ALREADY_EXISTS. A code not listed
// becomes EIO.
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH: return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_WRITE_PROTECT: return EROFS;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY: return ENOMEM;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        default: return EIO;
    }
}

// A C runtime descriptor owning the handle, or -1 (the handle closed).
int Descriptor(HANDLE file, int flags) {
    if (file == INVALID_HANDLE_VALUE) {
        // Read before anything else can change the thread's last error: the callers' temporary
        // UTF-16 name is destroyed only after this function returns.
        errno = ErrnoOf(GetLastError());
        return -1;
    }
    // On success the descriptor owns the handle: _close ends both, and CloseHandle must not be
    // called as well.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags | _O_BINARY);
    if (fd < 0) {
        CloseHandle(file);
        errno = EMFILE;
    }
    return fd;
}

// FILETIME counts 100 ns steps.
std::int64_t Nanoseconds(LARGE_INTEGER time) { return time.QuadPart * 100; }

bool FactsOfHandle(HANDLE file, FileFacts& facts) {
    BY_HANDLE_FILE_INFORMATION identity{};
    FILE_BASIC_INFO times{};
    if (!GetFileInformationByHandle(file, &identity) ||
        !GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times))
        return false;
    // Folders are FILE_TYPE_DISK too, hence the attribute test; pipes and consoles fail the first
    // one.
    facts.regular = GetFileType(file) == FILE_TYPE_DISK && !(identity.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    facts.device = identity.dwVolumeSerialNumber;
    // Widened before the shift, as shifting a 32-bit value by 32 is undefined. High 1 and low 2
    // give 4294967298; the size is joined the same way.
    facts.index = std::uint64_t{identity.nFileIndexHigh} << 32 | identity.nFileIndexLow;
    facts.size = static_cast<std::int64_t>(std::uint64_t{identity.nFileSizeHigh} << 32 | identity.nFileSizeLow);
    facts.modifiedNs = Nanoseconds(times.LastWriteTime);
    facts.changedNs = Nanoseconds(times.ChangeTime);
    return true;
}

}  // namespace

int OpenForReading(const std::string& path) {
    return Descriptor(CreateFileW(Utf16(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr),
                      _O_RDONLY);
}

int OpenForOverwriting(const std::string& path) {
    // OPEN_ALWAYS creates a missing file and keeps the content of an existing one. Without delete
    // sharing nobody can rename or remove the file while it is written.
    return Descriptor(CreateFileW(Utf16(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
                      _O_WRONLY);
}

bool FactsOf(const std::string& path, FileFacts& facts, std::string* resolved) {
    // Backup semantics: folders open too, to be told apart from files.
    HANDLE file = CreateFileW(Utf16(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = FactsOfHandle(file, facts);
    if (ok && resolved) {
        static thread_local wchar_t real[32768];
        const DWORD length = GetFinalPathNameByHandleW(file, real, 32768, FILE_NAME_NORMALIZED);
        // On success the length leaves out the terminator; 32768 or more would be the buffer size
        // needed, with no path to use.
        ok = length > 0 && length < 32768;
        if (ok) *resolved = Utf8(std::wstring(real, length));
    }
    CloseHandle(file);
    return ok;
}

bool FactsOfOpenFile(int fd, FileFacts& facts) {
    // Borrowed: the descriptor still owns the handle, so it is not closed here.
    const auto file = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return file != INVALID_HANDLE_VALUE && FactsOfHandle(file, facts);
}

bool NameTaken(const std::string& path) { return GetFileAttributesW(Utf16(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string NameKey(const std::string& path) { return LowerCase(path); }

std::int64_t FileClockNow() {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    LARGE_INTEGER time{};
    time.LowPart = now.dwLowDateTime;
    time.HighPart = static_cast<LONG>(now.dwHighDateTime);
    return Nanoseconds(time);
}

void SetBinaryStandardOutput() {
    // Flushed first, so that what was buffered earlier still goes out under the old mode.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

bool FileReplacement::Open(const std::string& destination, bool replace) {
    Abandon();
    destination_ = destination;
    replace_ = replace;
    WIN32_FILE_ATTRIBUTE_DATA there{};
    replacing_ = GetFileAttributesExW(Utf16(destination).c_str(), GetFileExInfoStandard, &there) != 0;
    if (replacing_ && (!replace || (there.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))) {
        errno = replace ? EISDIR : EEXIST;
        return false;
    }
    // This path leaves temporary_ empty, which makes Commit skip the rename. The open shares
    // everything because the file's maker may still hold it open.
    if (replacing_ && there.nFileSizeHigh == 0 && there.nFileSizeLow == 0) {
        const int fd = Descriptor(CreateFileW(Utf16(destination).c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                              TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                                  _O_WRONLY);
        if (fd < 0) return false;
        // Commit closes the stream before it knows whether the write succeeded; this duplicate
        // outlives it, so Abandon can still empty the file.
        emptied_ = _dup(fd);
        return Adopt(fd);
    }
    const int fd = CreateTemporary();
    return fd >= 0 && Adopt(fd);
}

namespace file_system {

int CreateNew(const std::string& path) {
    // Shared for reading only, so the file cannot be renamed or deleted while open: Commit and
    // Abandon close the stream before they call Rename or Remove.
    return Descriptor(CreateFileW(Utf16(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr),
                      _O_WRONLY);
}

bool SyncToDisk(int fd) {
    // Covers only what the C runtime has handed to Windows, which is why Commit calls fflush
    // first.
    if (FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd)))) return true;
    errno = ErrnoOf(GetLastError());
    return false;
}

// One step within a volume, the temporary file's folder being the
// destination's.
bool Rename(const std::string& from, const std::string& to, bool replace) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy,
    // which could be seen half done.
    if (MoveFileExW(Utf16(from).c_str(), Utf16(to).c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) return true;
    errno = ErrnoOf(GetLastError());
    return false;
}

void Remove(const std::string& path) { DeleteFileW(Utf16(path).c_str()); }

// Works on the open file, not its name, so others holding that file see it emptied.
void Empty(int fd) { _chsize_s(fd, 0); }

void Close(int fd) { _close(fd); }

}  // namespace file_system

}  // namespace glimra
