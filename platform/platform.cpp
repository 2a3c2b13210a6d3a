/*
 * Holds what the window layers can share: the pointer to the current platform, the limits on a
 * window's client size, and the conversion of dropped text into file paths. DroppedPaths splits
 * the text into lines and passes them to LocalPath, which decodes file URIs and accepts absolute
 * paths unchanged.
 */
#include "platform/platform.h"

#include <algorithm>

#include <string_view>

namespace glimra {

namespace {
// Null until SetCurrentPlatform is called; the object is not owned or deleted here.
Platform* g_platform = nullptr;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsAbsolutePath(std::string_view line) {
    if (!line.empty() && line.front() == '/') return true;
#ifdef _WIN32
    // What the shell hands over: "C:\dir\name" (or with "/"), "\\server\share\name".
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // The slash after the colon is required, so a drive-relative name such as "C:name" is refused.
    if (line.size() >= 3 && letter(line[0]) && line[1] == ':' && (line[2] == '\\' || line[2] == '/')) return true;
    if (line.size() >= 2 && line[0] == '\\' && line[1] == '\\') return true;
#endif
    return false;
}

// "file://host/path" or "file:///path" -> "/path" with %XX decoded; an
// absolute path (what some file managers send as plain text) as it stands.
// Anything else (selected text, a web address) is no file: false.
bool LocalPath(std::string_view line, std::string& path) {
    constexpr std::string_view scheme = "file://";
    if (line.size() < scheme.size() || line.substr(0, scheme.size()) != scheme) {
        if (!IsAbsolutePath(line)) return false;
        path = std::string(line);
        return true;
    }
    std::string_view rest = line.substr(scheme.size());
    // The host is skipped without being checked, and a URI with no slash after it has no path and
    // is refused.
    const auto slash = rest.find('/');
    if (slash == std::string_view::npos) return false;
    rest = rest.substr(slash);
    path.clear();
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // Two characters must follow the percent sign. "%20" gives 2 * 16 + 0 = 32, a space; an
        // incomplete or non-hexadecimal sequence is copied literally.
        if (rest[i] == '%' && i + 2 < rest.size()) {
            const int high = HexValue(rest[i + 1]), low = HexValue(rest[i + 2]);
            if (high >= 0 && low >= 0) {
                path.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        path.push_back(rest[i]);
    }
    return true;
}
}  // namespace

// Limits the value before narrowing it, so that the cast cannot overflow: 5000000000 becomes
// 1000000.
int ClampInt(std::int64_t value) { return static_cast<int>(std::clamp<std::int64_t>(value, -1000000, 1000000)); }

void ClientBounds::Set(std::int64_t minimumWidth, std::int64_t minimumHeight, std::int64_t maximumWidth,
                       std::int64_t maximumHeight) {
    // Establishes 1 <= minimum <= maximum, which std::clamp in Width and Height depends on.
    // Minimum 0 with maximum 0 becomes 1 and 1.
    minWidth = std::max<std::int64_t>(1, minimumWidth);
    minHeight = std::max<std::int64_t>(1, minimumHeight);
    maxWidth = std::max(minWidth, maximumWidth);
    maxHeight = std::max(minHeight, maximumHeight);
}

int ClientBounds::Width(std::int64_t width) const { return ClampInt(std::clamp(width, minWidth, maxWidth)); }
int ClientBounds::Height(std::int64_t height) const { return ClampInt(std::clamp(height, minHeight, maxHeight)); }

bool ClientBounds::Hold(const WindowGeometry& g) const {
    return g.width >= minWidth && g.height >= minHeight && g.width <= maxWidth && g.height <= maxHeight;
}

Platform* CurrentPlatform() { return g_platform; }
void SetCurrentPlatform(Platform* platform) { g_platform = platform; }

// Joins the paths with newlines. One line that is not a file makes the whole result empty, even
// after valid paths.
std::string DroppedPaths(const std::string& text) {
    std::string joined, path;
    std::size_t start = 0;
    while (start <= text.size()) {
        // Either character ends a line, so "\r\n" produces an empty line in between, which is
        // skipped.
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        // A URI list may carry comment lines.
        if (!line.empty() && line.front() != '#') {
            if (!LocalPath(line, path)) return {};
            if (!joined.empty()) joined.push_back('\n');
            joined += path;
        }
        // After the last line this is text.size() + 1, which ends the loop.
        start = end + 1;
    }
    return joined;
}

}  // namespace glimra
