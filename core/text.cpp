#include "core/text.h"

#include <algorithm>

namespace glimra {

namespace {

// Length of the folder part: one past the last separator, 0 when none.
std::size_t FolderLength(std::string_view path) {
    const auto last = std::find_if(path.rbegin(), path.rend(), IsPathSeparator);
    return static_cast<std::size_t>(path.rend() - last);
}

}  // namespace

std::string LowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string ExtensionOf(std::string_view path) {
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    if (IsPathSeparator(path[dot - 1])) return {};
    std::string_view rest = path.substr(dot + 1);
    if (std::any_of(rest.begin(), rest.end(), [](char c) { return c == ' ' || IsPathSeparator(c); })) return {};
    return std::string(rest.substr(0, rest.find('"')));
}

std::string FolderOf(std::string_view path) { return std::string(path.substr(0, FolderLength(path))); }

std::string FileNameOf(std::string_view path) { return std::string(path.substr(FolderLength(path))); }

}  // namespace glimra
