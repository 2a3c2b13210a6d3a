/*
 * Converts text between UTF-8 and UTF-16, measuring first and filling second, and lower-cases
 * single code points.
 */
#include "platform/win32/wide_text.h"

#include "core/text.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace glimra {

std::wstring Utf16(const std::string& utf8) {
    // The API fails on a length of 0, so empty text returns early.
    if (utf8.empty()) return {};
    // Without an output buffer the call returns the length needed; the explicit byte count keeps a
    // terminator out of it.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string Utf8(const std::wstring& utf16) {
    if (utf16.empty()) return {};
    const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), narrow.data(), length, nullptr,
                        nullptr);
    return narrow;
}

std::string Utf8(const wchar_t* utf16) { return utf16 ? Utf8(std::wstring(utf16)) : std::string(); }

// Names are lower-cased with the system's own mapping, the one its file
// system compares with.
char32_t LowerCharacter(char32_t code) {
    wchar_t units[2];
    DWORD count = 1;
    if (code < 0x10000) {
        units[0] = static_cast<wchar_t>(code);
    } else {
        // For U+10400 the offset is 0x400, so the units are 0xD801 and 0xDC00.
        units[0] = static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
        units[1] = static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        count = 2;
    }
    CharLowerBuffW(units, count);
    // One unit is the whole character; two are joined again by the reverse of the split above.
    if (count == 1) return units[0];
    return 0x10000 + ((static_cast<char32_t>(units[0]) - 0xD800) << 10) + (static_cast<char32_t>(units[1]) - 0xDC00);
}

}  // namespace glimra
