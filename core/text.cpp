#include "core/text.h"

namespace glimra {

std::string LowerCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string ExtensionOf(std::string_view path) {
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    if (path[dot - 1] == '\\' || path[dot - 1] == '/') return {};
    std::string_view rest = path.substr(dot + 1);
    if (rest.find_first_of(" \\/") != std::string_view::npos) return {};
    return std::string(rest.substr(0, rest.find('"')));
}

std::string FileNameOf(std::string_view path) {
    const auto slash = path.find_last_of("\\/");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace glimra
