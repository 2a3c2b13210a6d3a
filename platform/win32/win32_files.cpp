// The decoded-picture cache's view of files and memory on Windows.
#include "core/picture_cache.h"

#include <algorithm>

#include "platform/win32/wide_text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace glimra {

namespace {

// FILETIME counts 100 ns steps.
std::int64_t Nanoseconds(LARGE_INTEGER time) { return time.QuadPart * 100; }

}  // namespace

bool IdentifyFile(const std::string& path, int group, FileKey& key) {
    // Asking for attributes alone, with every kind of sharing allowed, lets a file be identified
    // while another program is writing to it.
    HANDLE file = CreateFileW(Utf16(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION identity{};
    FILE_BASIC_INFO times{};
    wchar_t resolved[32768];
    // On success the length excludes the terminator. When the buffer is too small it is the size
    // needed, which the test against 32768 refuses.
    const DWORD resolvedLength = GetFinalPathNameByHandleW(file, resolved, 32768, FILE_NAME_NORMALIZED);
    const bool ok = GetFileInformationByHandle(file, &identity) &&
                    GetFileInformationByHandleEx(file, FileBasicInfo, &times, sizeof times) &&
                    !(identity.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && resolvedLength > 0 &&
                    resolvedLength < 32768;
    CloseHandle(file);
    if (!ok) return false;
    // The clock is read after the file's times and in the same units, so seenNs can be compared
    // with modifiedNs and changedNs.
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    LARGE_INTEGER seen{};
    seen.LowPart = now.dwLowDateTime;
    seen.HighPart = static_cast<LONG>(now.dwHighDateTime);
    key.resolvedPath = Utf8(std::wstring(resolved, resolvedLength));
    key.group = group;
    key.device = identity.dwVolumeSerialNumber;
    // High half 1 and low half 2 give 0x100000002.
    key.inode = std::uint64_t{identity.nFileIndexHigh} << 32 | identity.nFileIndexLow;
    key.size = static_cast<std::int64_t>(std::uint64_t{identity.nFileSizeHigh} << 32 | identity.nFileSizeLow);
    key.modifiedNs = Nanoseconds(times.LastWriteTime);
    key.changedNs = Nanoseconds(times.ChangeTime);
    key.seenNs = Nanoseconds(seen);
    return true;
}

std::size_t DefaultCacheBound() {
    const std::size_t gib = std::size_t{1} << 30;
    MEMORYSTATUSEX memory{};
    // The call fails unless the structure's size is filled in first.
    memory.dwLength = sizeof memory;
    if (!GlobalMemoryStatusEx(&memory) || memory.ullTotalPhys == 0) return gib / 8;
    // 4 GiB of memory gives 512 MiB, 32 GiB stops at 1 GiB; when the query fails the bound is 128
    // MiB.
    return std::min(static_cast<std::size_t>(memory.ullTotalPhys / 8), gib);
}

}  // namespace glimra
