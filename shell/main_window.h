// The main window: its gadgets and shortcuts, the event loop and the
// handlers it dispatches to, and the switch between windowed and full-screen
// mode.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace glimra {

constexpr int CMD_PREV = 11;
constexpr int CMD_NEXT = 12;
constexpr int CMD_FULLSCREEN = 13;
constexpr int CMD_QUIT = 14;
constexpr int CMD_ROTATE_RIGHT = 15;
constexpr int CMD_ROTATE_LEFT = 16;
constexpr int CMD_ZOOM_IN = 17;
constexpr int CMD_ZOOM_OUT = 18;
constexpr int CMD_PAN_X_PLUS = 19;
constexpr int CMD_PAN_X_MINUS = 20;
constexpr int CMD_PAN_Y_PLUS = 21;
constexpr int CMD_PAN_Y_MINUS = 22;
constexpr int CMD_MIRROR = 23;
constexpr int CMD_FLIP = 24;

constexpr std::uint64_t MAIN_WINDOW_STYLE = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX;
constexpr std::int64_t MIN_CLIENT_WIDTH = 481;
constexpr std::int64_t MIN_CLIENT_HEIGHT = 141;
constexpr int EVENT_WAIT_MS = 12;
constexpr int STEP_PAUSE_MS = 100;

struct Shortcut {
    int virtualKey;
    int command;
};
// In the order they are registered.
inline constexpr std::array<Shortcut, 14> SHORTCUTS = {{
    {37, CMD_PREV},         {39, CMD_NEXT},         {13, CMD_FULLSCREEN},   {27, CMD_QUIT},
    {82, CMD_ROTATE_RIGHT}, {76, CMD_ROTATE_LEFT},  {107, CMD_ZOOM_IN},     {109, CMD_ZOOM_OUT},
    {100, CMD_PAN_X_PLUS},  {102, CMD_PAN_X_MINUS}, {104, CMD_PAN_Y_PLUS},  {98, CMD_PAN_Y_MINUS},
    {86, CMD_FLIP},         {72, CMD_MIRROR},
}};

inline constexpr const char* REQUESTER_TITLE = "Ouvrir une image";
#ifdef _WIN32
inline constexpr const char* REQUESTER_START = "c:\\";
#else
inline constexpr const char* REQUESTER_START = "/";
#endif
// "*.gif;*.avi;...": one pattern per listed extension, in the list's order.
std::string RequesterPatterns();

// The buttons along the top of the client area; "->" is the right-most.
constexpr GadgetBox LOAD_BUTTON_BOX{20, 25, 100, 25};
constexpr GadgetBox PREV_BUTTON_BOX{295, 15, 80, 35};
constexpr GadgetBox NEXT_BUTTON_BOX{395, 15, 80, 35};

// Settings files may hold any 64-bit value; what lies this far out is on no
// display, and sums with values bounded by it stay far from overflowing.
inline constexpr std::int64_t FAR_OFF = std::int64_t{1} << 40;

// False when the window cannot be opened (nothing else is created then).
bool OpenMainWindow();
// The window at geometry (frame position, client size) with these frame
// borders, unless its title bar from the left edge past the buttons, and the
// buttons, would not lie wholly on the displays: then moved so that the
// whole window lies on the primary display (the first), as far as it fits.
WindowGeometry ReachableGeometry(const WindowGeometry& geometry, const FrameBorders& frame,
                                 const std::vector<GadgetBox>& displays);
// Moves the main window as ReachableGeometry says, when it says so; the
// moved geometry becomes savedGeometry.
void KeepWindowReachable();
void OpenPath(const std::string& path);
void ToggleFullScreen();
void SetFullScreenStyle(bool entering);
void OnWindowResized();
void OnFilesDropped(const std::string& text);
void RunCommand(int command);
// One event as the loop dispatches it; false on a close request.
bool DispatchEvent(const Event& event);
// Until a close request.
void RunEventLoop();

}  // namespace glimra
