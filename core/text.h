// Byte-string helpers for paths and names.
#pragma once

#include <string>
#include <string_view>

namespace glimra {

// Windows splits paths on "\" as well as "/"; elsewhere "\" is an ordinary
// character of a file name (archives made on Windows are full of them).
#ifdef _WIN32
inline constexpr bool BACKSLASH_SEPARATES = true;
#else
inline constexpr bool BACKSLASH_SEPARATES = false;
#endif

constexpr bool IsPathSeparator(char c) { return c == '/' || (BACKSLASH_SEPARATES && c == '\\'); }

// Lower-cases whole UTF-8 characters, accented and other non-ASCII capitals
// included ("ÉTÉ.PNG" gives "été.png"); bytes that are not part of a valid
// UTF-8 sequence are kept as they are.
std::string LowerCase(std::string_view text);

// The system's lower case of one character: the C library's Unicode mapping
// on Linux; on Windows the mapping its file system compares names with,
// which the Windows platform layer provides.
char32_t LowerCharacter(char32_t code);

// The text as valid UTF-8, as every text handed to the toolkit must be: each
// byte that is not part of a valid sequence becomes the Latin-1 character it
// would be, which is what a name from an old disk or archive most likely meant.
std::string DisplayText(std::string_view text);

// Length (1 to 4) of the valid UTF-8 sequence that starts at text[at], with
// its code point in code; 0 when none starts there (a stray or truncated
// byte, an overlong form, a surrogate, a value past U+10FFFF).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t& code);

// The character that starts at text[at], as DisplayText shows it (a byte that
// starts no valid sequence stands for its Latin-1 character); at moves past it.
char32_t NextShownCharacter(std::string_view text, std::size_t& at);

// The text after the last "." when that dot is neither the first character
// nor directly after a separator, and no space or separator follows it; it
// ends at the end or at a double quote. Empty otherwise. Not lower-cased.
std::string ExtensionOf(std::string_view path);

// Everything up to and including the last separator; empty when there is none.
std::string FolderOf(std::string_view path);

// Everything after the last separator (the whole path when it has none).
std::string FileNameOf(std::string_view path);

}  // namespace glimra
