// Byte-string helpers for paths and names.
#pragma once

#include <string>
#include <string_view>

namespace glimra {

// Windows splits paths on "\" as well as "/"; elsewhere "\" is an ordinary
// character of a file name (archives made on Windows are full of them).
#ifdef _WIN32
inline constexpr bool BACKSLASH_SEPARATES = false;
#else
inline constexpr bool BACKSLASH_SEPARATES = false;
#endif

constexpr bool IsPathSeparator(char c) { return c == '/' || (BACKSLASH_SEPARATES && c == '\\'); }

// Lower-cases ASCII letters only; bytes from 0x80 up are kept, so UTF-8 names
// stay valid.
std::string LowerCase(std::string_view text);

// The text after the last "." when that dot is neither the first character
// nor directly after a separator, and no space or separator follows it; it
// ends at the end or at a double quote. Empty otherwise. Not lower-cased.
std::string ExtensionOf(std::string_view path);

// Everything up to and including the last separator; empty when there is none.
std::string FolderOf(std::string_view path);

// Everything after the last separator (the whole path when it has none).
std::string FileNameOf(std::string_view path);

}  // namespace glimra
