/*
 * Takes the viewer from start to exit and keeps the window geometry in a small text file between
 * runs. RunViewer calls StartUp, then the event loop, then Shutdown. StartUp reads the stored
 * geometry into savedGeometry, derives the picture area from it, builds the waiting pictures and
 * only then opens the window; SaveSettings writes the geometry back, both at shutdown and after a
 * windowed resize. Loading and saving share one format: x, y, width and height as decimal numbers,
 * one to a line.
 */
#include "shell/settings.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "core/file_access.h"
#include "core/file_list.h"
#include "core/image_store.h"
#include "core/read_ahead.h"
#include "platform/platform.h"
#include "shell/main_window.h"
#include "shell/movie.h"
#include "shell/view_layout.h"

namespace glimra {

namespace {

// Lines end at CR, LF or CR LF; a missing line is empty.
std::vector<std::string> FirstLines(const std::string& text, std::size_t count) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (lines.size() < count && at < text.size()) {
        std::size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        // CR LF counts as one line end; stepping past the CR alone would turn the LF into an extra
        // empty line and shift the values after it.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        at = end + 1;
    }
    lines.resize(count);
    return lines;
}

// Only the first four lines matter; a longer file is an older one's tail.
constexpr std::size_t kReadLimit = 4096;

}  // namespace

std::string SettingsPath() {
    Platform* platform = CurrentPlatform();
    std::string folder = platform ? platform->ProfileFolder() : std::string();
    if (folder.empty()) return SETTINGS_FILE_NAME;
    if (folder.back() != '/') folder.push_back('/');
    return folder + SETTINGS_FILE_NAME;
}

std::int64_t ParseSettingsLine(const std::string& line) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    bool negative = false;
    if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
    std::int64_t value = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        const int digit = line[i] - '0';
        // Accumulate towards the sign so that INT64_MIN itself fits; saturate beyond.
        if (negative) {
            // With value at -922337203685477580, digit 8 passes the test and gives exactly
            // INT64_MIN, while digit 9 would go beyond and saturates. Once there, further digits
            // leave the value at the limit.
            if (value < (INT64_MIN + digit) / 10) {
                value = INT64_MIN;
            } else {
                value = value * 10 - digit;
            }
        } else {
            if (value > (INT64_MAX - digit) / 10) {
                value = INT64_MAX;
            } else {
                value = value * 10 + digit;
            }
        }
    }
    return value;
}

void LoadSettings() {
    ViewState& view = View();
    const std::string path = SettingsPath();
    if (FileSizeOf(path) < 1) {
        view.savedGeometry = DEFAULT_GEOMETRY;
        return;
    }
    std::string text;
    const int fd = OpenForReading(path);
    if (fd >= 0) {
        char buffer[kReadLimit];
        std::size_t done = 0;
        while (done < sizeof buffer) {
            // read may deliver less than asked for, so the loop goes on until the buffer is full,
            // the file ends or an error occurs; what has arrived by then is used.
            const ssize_t got = read(fd, buffer + done, sizeof buffer - done);
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
        }
        text.assign(buffer, done);
        close(fd);
    }
    const std::vector<std::string> lines = FirstLines(text, 4);
    view.savedGeometry = {ParseSettingsLine(lines[0]), ParseSettingsLine(lines[1]), ParseSettingsLine(lines[2]),
                          ParseSettingsLine(lines[3])};
}

void SaveSettings() {
    ViewState& view = View();
    if (Platform* platform = CurrentPlatform()) view.savedGeometry = platform->GetWindowGeometry();
    const WindowGeometry& g = view.savedGeometry;
    // Four numbers of at most 20 characters, each with CR LF, need 88 bytes and the terminator, so
    // the text is never cut and length is its true size.
    char text[128];
    const int length = std::snprintf(text, sizeof text, "%lld\r\n%lld\r\n%lld\r\n%lld\r\n", static_cast<long long>(g.x),
                                     static_cast<long long>(g.y), static_cast<long long>(g.width),
                                     static_cast<long long>(g.height));
    // Overwritten from the first byte, never truncated: an older, longer
    // file's tail stays after the fourth line, where reading ignores it.
    const int fd = OpenForOverwriting(SettingsPath());
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < static_cast<std::size_t>(length)) {
        const ssize_t wrote = write(fd, text + done, static_cast<std::size_t>(length) - done);
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
    }
    close(fd);
}

// Turn shows two of these while it works. Their size comes from areaWidth and areaHeight, so
// StartUp sets those first; OnWindowResized does not rebuild them.
void BuildPlaceholders() {
    const ViewState& view = View();
    const struct {
        ImageNumber slot;
        const char* text;
    } placeholders[] = {{SLOT_LOADING, "Wait.. Loading ...."},
                        {SLOT_BLANK, ""},
                        {SLOT_WAIT_LEFT, "Wait.. Left Rotate ...."},
                        {SLOT_WAIT_RIGHT, "Wait.. Right Rotate ...."}};
    for (const auto& placeholder : placeholders) {
        CreateSlot(placeholder.slot, view.areaWidth, view.areaHeight, 32, NO_BACKGROUND);
        if (BeginDrawing(placeholder.slot)) {
            DrawLabel(50, view.areaHeight / 3, placeholder.text, 0x00FF00);
            EndDrawing();
        }
    }
}

bool StartUp(Platform& platform, const std::vector<std::string>& args) {
    // Decoded while the settings, the fonts and the window come up; the
    // first load waits for it.
    if (!args.empty() && !args[0].empty()) ReadAheadStartFile(args[0]);
    // Set before LoadSettings, which asks the current platform for the profile folder.
    SetCurrentPlatform(&platform);
    ConnectLoadView();
    SetStepFollowUp([] {
        UpdateInfoLine();
        LayoutView();
    });
    LoadSettings();
    ViewState& view = View();
    FileList& files = Files();
    files.entries.clear();
    files.current.reset();
    view.fullScreen = 0;
    platform.DesktopSize(view.desktopWidth, view.desktopHeight);
    // Bounded first: the file may hold any value, INT64_MIN included.
    const std::int64_t storedWidth = std::clamp(view.savedGeometry.width, -FAR_OFF, FAR_OFF);
    const std::int64_t storedHeight = std::clamp(view.savedGeometry.height, -FAR_OFF, FAR_OFF);
    view.areaWidth = storedWidth - AREA_MARGIN_X;
    view.areaHeight = storedHeight - AREA_MARGIN_Y;
    view.creditX = storedWidth - 50;
    view.creditY = storedHeight - 20;
    view.widthAdjusted = 0;
    if (view.areaWidth < 320) view.areaWidth = 320;
    if (view.areaHeight < 320) view.areaHeight = 200;
    BuildPlaceholders();
    WindowGeometry& g = view.savedGeometry;
    // On a desktop 1920 wide, a stored width of 1920 or more becomes 1870 and the window starts at
    // 10, 10. A height that is too large is treated alike.
    if (g.width >= view.desktopWidth) {
        g.width = view.desktopWidth - 50;
        g.x = 10;
        g.y = 10;
    }
    if (g.height >= view.desktopHeight) {
        g.height = view.desktopHeight - 50;
        g.x = 10;
        g.y = 10;
    }
    if (!OpenMainWindow()) return false;
    // Only the open window knows its frame, which decides what can be seen.
    KeepWindowReachable();
    // Opened last, because the layout needs the window and its gadgets. An empty argument counts
    // as none.
    if (!args.empty() && !args[0].empty()) OpenPath(args[0]);
    return true;
}

void Shutdown() {
    Platform* platform = CurrentPlatform();
    // Must come before CloseWindow, as the geometry is read from the open window.
    SaveSettings();
    if (platform) platform->CloseWindow();
    ReleaseMoviePlayer();
    StopReadAhead();
    FileList& files = Files();
    files.entries.clear();
    files.current.reset();
    FreeAllSlots();
    // Cleared so that the core code keeps no callbacks into the shell once the window is gone.
    SetStepFollowUp(nullptr);
    SetLoadView({});
}

int RunViewer(Platform& platform, const std::vector<std::string>& args) {
    if (!StartUp(platform, args)) {
        std::fprintf(stderr, "glimra-view: the main window cannot be opened (no display?)\n");
        // Shutdown is not run here, so the settings file stays as it was; the placeholder slots
        // already exist and are freed.
        FreeAllSlots();
        return 1;
    }
    RunEventLoop();
    Shutdown();
    return 0;
}

}  // namespace glimra
