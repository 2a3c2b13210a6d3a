// The calls in which the POSIX and the Win32 file layers differ beneath
// FileReplacement (file_access.cpp); each layer defines them. errno is set
// on failure.
#pragma once

#include <string>

namespace glimra::file_system {

// Creates a file that must not exist yet, for writing; -1 (EEXIST when the
// name is taken) otherwise.
int CreateNew(const std::string& path);
// The file's data on the disk.
bool SyncToDisk(int fd);
// Gives from the name to, over a file there when replace is set, otherwise
// only while to is free (EEXIST).
bool Rename(const std::string& from, const std::string& to, bool replace);
void Remove(const std::string& path);
// Truncates to nothing.
void Empty(int fd);
void Close(int fd);

}  // namespace glimra::file_system
