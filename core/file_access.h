// How the programs open, identify, measure and write files, on both systems
// (file_access_posix.cpp, file_access_win32.cpp). Names are UTF-8 on both.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace glimra {

// A file descriptor for reading: the open never waits (a FIFO under a
// picture's name cannot hang it), the descriptor is not inherited by child
// programs, and on Windows it reads bytes as they are (binary). -1 with errno
// set when the file cannot be opened.
int OpenForReading(const std::string& path);

// A file descriptor for writing from the first byte without truncating,
// created (mode 0644 before the umask) when missing. -1 with errno set.
int OpenForOverwriting(const std::string& path);

// What a file is. Two names lead to the same file when their device and
// index are equal: the device and inode number on POSIX, the volume serial
// number and file index on Windows (whose C library reports no inodes).
struct FileFacts {
    bool regular = false;
    std::uint64_t device = 0, index = 0;
    std::int64_t size = 0;
    // Nanoseconds, on the clock of FileClockNow.
    std::int64_t modifiedNs = 0, changedNs = 0;
    bool SameFile(const FileFacts& other) const { return device == other.device && index == other.index; }
};

// Facts of the file a name leads to (links followed); resolved, when given,
// receives its absolute path with every link resolved. False when there is
// nothing under the name or it cannot be looked at.
bool FactsOf(const std::string& path, FileFacts& facts, std::string* resolved = nullptr);
bool FactsOfOpenFile(int fd, FileFacts& facts);

// The size of a regular file, 0 for anything else under the name, -1 when
// there is nothing.
std::int64_t FileSizeOf(const std::string& path);

// True when anything at all is under the name, a dangling link included.
bool NameTaken(const std::string& path);

// A key under which two names the file system takes for one are equal:
// Windows' file systems ignore case, Linux's do not.
std::string NameKey(const std::string& path);

// Now, on the clock the file times are given on.
std::int64_t FileClockNow();

// Standard output takes bytes as they are (Windows would write every LF as
// CR LF).
void SetBinaryStandardOutput();

// A file written under a temporary name in its destination's folder and put
// under the destination's name only once it is whole, so that a failed write
// (a full disk) leaves what was there before untouched. A destination that
// is a link to a regular file has the file replaced, the link kept; on POSIX
// one that is neither a regular file nor missing (a pipe, a device, a
// dangling link) is written directly, as nothing there can be kept (Windows
// refuses a folder). An empty file is written in place and emptied again
// when the write fails: whoever made it for us to fill (a thumbnail service)
// may read it through the descriptor it holds.
class FileReplacement {
public:
    FileReplacement() = default;
    ~FileReplacement() { Abandon(); }
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // Opens the file to write to. Without replace, a destination name that is
    // taken fails with EEXIST. False with errno set.
    bool Open(const std::string& destination, bool replace);
    std::FILE* stream() const { return stream_; }
    // Closes the written file and gives it the destination's name: over the
    // file there when replace is set, otherwise only while the name is still
    // free (EEXIST when something has appeared there since). False with
    // errno set, the temporary file removed and the destination as it was.
    bool Commit();
    // Drops what was written; the destination stays as it was.
    void Abandon();

private:
    // A new file under a free temporary name beside the destination; -1
    // with errno set.
    int CreateTemporary();
    // Writes through fd from now on; false (fd closed, errno set) when no
    // stream can be had.
    bool Adopt(int fd);

    std::string destination_, temporary_;
    std::FILE* stream_ = nullptr;
    bool replace_ = false;
    bool replacing_ = false;  // an existing file will be replaced: its data is flushed to disk first
    int emptied_ = -1;        // writing an empty file in place: a descriptor to empty it again with
};

}  // namespace glimra
