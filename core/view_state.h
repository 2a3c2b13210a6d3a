// The process-wide view variables shared by the viewer core and the shell.
// Changed only from the event loop's thread.
#pragma once

#include <cstdint>

namespace glimra {

// Frame position and client size of the main window.
struct WindowGeometry {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

struct ViewState {
    std::int64_t fullScreen = 0;
    std::int64_t desktopWidth = 0;
    std::int64_t desktopHeight = 0;
    WindowGeometry savedGeometry;
    std::uint64_t savedStyle = 0;
    std::int64_t widthAdjusted = 0;
    std::int64_t rotationAngle = 0;
    std::int64_t panX = 0;
    std::int64_t panY = 0;
    std::int64_t fileCount = 0;
    std::int64_t creditX = 0;
    std::int64_t creditY = 0;
    std::int64_t areaWidth = 0;
    std::int64_t areaHeight = 0;
    std::int64_t shownWidth = 0;
    std::int64_t shownHeight = 0;
    std::int64_t sourceWidth = 0;
    std::int64_t sourceHeight = 0;
    float aspectRatio = 0.0f;
    float zoomWidth = 0.0f;
    float zoomHeight = 0.0f;
    float zoomX = 0.0f;
    float zoomY = 0.0f;
};

// The one record of the process.
ViewState& View();

}  // namespace glimra
