// Text crosses into Windows as UTF-16 and comes back as UTF-8: inside the
// program every text and file name is UTF-8.
#pragma once

#include <string>

namespace glimra {

std::wstring Utf16(const std::string& utf8);
std::string Utf8(const std::wstring& utf16);
std::string Utf8(const wchar_t* utf16);

}  // namespace glimra
