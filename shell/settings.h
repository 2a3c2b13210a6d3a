// The settings file (the window geometry between runs), the placeholder
// slots, and the program's start-up and shutdown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/view_state.h"

namespace glimra {

class Platform;

constexpr const char* SETTINGS_FILE_NAME = "Glimra_viewer.inf";
constexpr WindowGeometry DEFAULT_GEOMETRY{449, 44, 320, 200};

// Profile folder + "/" (when it lacks one) + the file name; the bare name
// when the folder is unknown.
std::string SettingsPath();
// One settings line as a signed decimal: leading spaces and tabs skipped, one
// optional sign, digits up to the first non-digit; no digits gives 0. Digits
// beyond the 64-bit range saturate.
std::int64_t ParseSettingsLine(const std::string& line);

void LoadSettings();
void SaveSettings();
void BuildPlaceholders();

// Start-up (everything up to and including the first picture), the event
// loop, then the shutdown. args: the command-line arguments after the
// program's name. Returns the process exit code: 0, or 1 when the main
// window could not be opened.
int RunViewer(Platform& platform, const std::vector<std::string>& args);

// The start-up steps alone, up to opening the command-line path; false when
// the main window could not be opened. Shutdown() is the matching end.
bool StartUp(Platform& platform, const std::vector<std::string>& args);
void Shutdown();

}  // namespace glimra
