// Byte-string helpers for paths and names.
#pragma once

#include <string>
#include <string_view>

namespace glimra {

// Lower-cases ASCII letters only; bytes from 0x80 up are kept, so UTF-8 names
// stay valid.
std::string LowerCase(std::string_view text);

// The text after the last "." when that dot is neither the first character
// nor directly after a "\" or "/", and no space, "\" or "/" follows it; it
// ends at the end or at a double quote. Empty otherwise. Not lower-cased.
std::string ExtensionOf(std::string_view path);

// Everything after the last "\" or "/" (the whole path when it has neither).
std::string FileNameOf(std::string_view path);

}  // namespace glimra
