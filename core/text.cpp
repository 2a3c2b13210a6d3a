#include "core/text.h"

#ifndef _WIN32
#include <locale.h>
#include <wctype.h>
#endif

#include <algorithm>

namespace glimra {

namespace {

// Length of the folder part: one past the last separator, 0 when none.
std::size_t FolderLength(std::string_view path) {
    const auto last = std::find_if(path.rbegin(), path.rend(), IsPathSeparator);
    return static_cast<std::size_t>(path.rend() - last);
}

void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | code >> 6));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | code >> 12));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | code >> 18));
        out.push_back(static_cast<char>(0x80 | (code >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

}  // namespace

#ifndef _WIN32
// The C library's Unicode case mapping, from a locale made for the purpose:
// towlower() follows the process locale, which is "C" (ASCII only) unless
// setlocale is called, and setlocale would also change the decimal point of
// the information line and what the toolkit sees. C.UTF-8 ships with the C
// library itself. Without it non-ASCII letters stay as they are.
char32_t LowerCharacter(char32_t code) {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(code), locale)) : code;
}
#endif

std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    // Lead bytes C0, C1 and F5 up can only start overlong or too-large forms.
    const std::size_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || text.size() - at < length) return 0;
    char32_t value = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) return 0;
        value = value << 6 | (byte(at + k) & 0x3F);
    }
    constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < smallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    code = value;
    return length;
}

std::string LowerCase(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const char c = text[at];
        if (static_cast<unsigned char>(c) < 0x80) {  // most names are ASCII: no decoding
            out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
            ++at;
            continue;
        }
        char32_t code = 0;
        const std::size_t length = Utf8SequenceAt(text, at, code);
        if (length == 0) {
            out.push_back(c);
            ++at;
            continue;
        }
        AppendUtf8(out, LowerCharacter(code));
        at += length;
    }
    return out;
}

char32_t NextShownCharacter(std::string_view text, std::size_t& at) {
    char32_t code = 0;
    const std::size_t length = Utf8SequenceAt(text, at, code);
    if (length == 0) code = static_cast<unsigned char>(text[at]);
    at += length == 0 ? 1 : length;
    return code;
}

std::string DisplayText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) AppendUtf8(out, NextShownCharacter(text, at));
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
