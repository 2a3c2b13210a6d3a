// How the picture in SLOT_VIEW is scaled and placed (windowed: fitted to the
// picture area's height; full screen: stretched across the display, zoomed
// and panned), and the information line and title of the current file.
#pragma once

#include <cstdint>
#include <string>

namespace glimra {

constexpr std::int64_t AREA_LEFT = 20;
constexpr std::int64_t AREA_TOP = 55;
constexpr std::int64_t AREA_MARGIN_X = 42;
constexpr std::int64_t AREA_MARGIN_Y = 78;
constexpr float FULL_SCREEN_DIVISOR = 1.2f;
constexpr float ZOOM_STEP = 50.0f;
constexpr std::int64_t PAN_STEP = 50;

constexpr int ZOOM_OUT = 0;
constexpr int ZOOM_IN = 1;
constexpr int PAN = 2;

// "( W X H : D->S Ko )", S = fileBytes / 1000 as a 32-bit float, two decimals.
std::string InfoLineText(std::int64_t width, std::int64_t height, std::int64_t depth, std::int64_t fileBytes);

// "Glimra_View  " and the file's name as the list holds it (lower-cased),
// shown as valid UTF-8.
std::string WindowTitleOf(const std::string& path);

// Shows a slot in the picture area (its bitmap handed to GADGET_IMAGE).
void ShowSlot(std::int64_t number);
// The message box of a picture file that cannot be read.
void ReportLoadFailure();
// Hands the two above to the load dispatch.
void ConnectLoadView();

void UpdateInfoLine();
// Returns 1 when the movie part took over, 0 otherwise.
int LayoutView();
void ZoomPan(int mode);

}  // namespace glimra
