/*
 * Sizes and places the current picture, in the window or in full screen, and keeps the info line
 * and title in step with it. UpdateInfoLine must run before LayoutView: it stores the size of
 * SLOT_VIEW in sourceWidth and sourceHeight, from which the layout computes the shown size before
 * resizing the slot. LayoutView also decides between picture and movie, starting or releasing
 * playback. ZoomPan works apart from this path: it moves the gadget, reloads the file and resizes
 * the slot on its own.
 */
#include "shell/view_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/file_access.h"
#include "core/file_list.h"
#include "core/image_store.h"
#include "core/load_dispatch.h"
#include "core/text.h"
#include "core/view_state.h"
#include "platform/platform.h"
#include "shell/movie.h"

namespace glimra {

namespace {

// Nearest integer, ties to even (the default rounding mode).
std::int64_t RoundEven(double value) { return static_cast<std::int64_t>(std::nearbyint(value)); }

// The side that follows the picture's proportions. A strip (4000 x 1, or
// 1 x 4000) would round to no pixel at all and vanish: it keeps one.
std::int64_t DependentSide(double value) { return std::max<std::int64_t>(1, RoundEven(value)); }

void MoveImageGadget(Platform* platform, std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    if (platform) platform->SetGadgetBox(GADGET_IMAGE, {x, y, width, height});
}

void LayoutFullScreen(Platform* platform) {
    ViewState& view = View();
    const double divisor = FULL_SCREEN_DIVISOR;
    // The longer side fills the display's matching side and the other follows the ratio, which
    // here is shorter to longer. A square picture takes both branches, and the second one, based
    // on desktopHeight, decides.
    if (view.sourceWidth >= view.sourceHeight) {
        view.aspectRatio = static_cast<float>(view.sourceHeight) / static_cast<float>(view.sourceWidth);
        view.shownWidth = view.desktopWidth;
        view.shownHeight = DependentSide(static_cast<double>(view.aspectRatio) / divisor * static_cast<double>(view.desktopWidth));
        ResizeSlot(SLOT_VIEW, view.shownWidth, view.shownHeight);
    }
    if (view.sourceWidth <= view.sourceHeight) {
        view.aspectRatio = static_cast<float>(view.sourceWidth) / static_cast<float>(view.sourceHeight);
        view.shownHeight = view.desktopHeight;
        view.shownWidth = DependentSide(static_cast<double>(view.aspectRatio) / divisor * static_cast<double>(view.desktopHeight));
        ResizeSlot(SLOT_VIEW, view.shownWidth, view.shownHeight);
    }
    // About half of the space left over goes on each side; a picture larger than the display gets
    // a negative position.
    const std::int64_t x = (view.desktopWidth - SlotWidth(SLOT_VIEW)) / 2;
    const std::int64_t y = (view.desktopHeight - SlotHeight(SLOT_VIEW)) / 2;
    MoveImageGadget(platform, x, y, view.shownWidth, view.shownHeight);
}

void LayoutWindowed(Platform* platform) {
    ViewState& view = View();
    // Both steps scale to the area's height; a square picture takes both, the
    // second being a resize to the same size.
    for (int step = 0; step < 2; ++step) {
        const bool applies = step == 0 ? view.sourceWidth >= view.sourceHeight : view.sourceWidth <= view.sourceHeight;
        if (!applies) continue;
        // The ratio is width to height in both steps, unlike in full screen. An area 600 high and
        // a 1500 x 1000 source give 1.5 and a shown width of 900.
        view.aspectRatio = static_cast<float>(view.sourceWidth) / static_cast<float>(view.sourceHeight);
        view.shownHeight = view.areaHeight;
        view.shownWidth = DependentSide(static_cast<double>(view.areaHeight) * static_cast<double>(view.aspectRatio));
        ResizeSlot(SLOT_VIEW, view.shownWidth, view.shownHeight);
    }
    const WindowGeometry window = platform ? platform->GetWindowGeometry() : WindowGeometry{};
    const std::int64_t x = (window.width - view.shownWidth) / 2;
    MoveImageGadget(platform, x, AREA_TOP, view.shownWidth, view.shownHeight);
    // The window's width is fitted once, then left alone, so that a width the user drags is not
    // undone by the next layout. Opening through the requester and switching modes set the field
    // back to 0.
    if (view.widthAdjusted == 0) {
        if (platform && window.width != view.shownWidth) {
            WindowGeometry fitted = window;
            fitted.width = view.shownWidth;
            platform->SetWindowGeometry(fitted);
        }
        view.widthAdjusted = 1;
    }
}

}  // namespace

// Ko counts 1000 bytes: 800, 600, 24 and 123456 give "( 800 X 600 : 24->123.46 Ko )".
std::string InfoLineText(std::int64_t width, std::int64_t height, std::int64_t depth, std::int64_t fileBytes) {
    const float kilo = static_cast<float>(fileBytes) / 1000.0f;
    char text[160];
    std::snprintf(text, sizeof text, "( %lld X %lld : %lld->%.2f Ko )", static_cast<long long>(width),
                  static_cast<long long>(height), static_cast<long long>(depth), static_cast<double>(kilo));
    return text;
}

std::string WindowTitleOf(const std::string& path) { return "Glimra_View  " + DisplayText(FileNameOf(path)); }

void ShowSlot(std::int64_t number) {
    if (Platform* platform = CurrentPlatform()) platform->SetGadgetImage(GADGET_IMAGE, SlotBitmap(number));
}

void ReportLoadFailure() {
    if (Platform* platform = CurrentPlatform()) platform->ShowMessage("erreur", "probleme de chargement d'une image");
}

// The loading code reaches the window through these two callbacks; Shutdown replaces them with
// empty ones.
void ConnectLoadView() { SetLoadView({ShowSlot, ReportLoadFailure}); }

void UpdateInfoLine() {
    ViewState& view = View();
    const FileEntry* entry = Files().Current();
    Platform* platform = CurrentPlatform();
    if (!SlotExists(SLOT_VIEW)) {
        // A picture file that did not load: its name and size, no picture.
        // A movie keeps the line as it was.
        if (!platform || !entry || Files().entries.empty() || IsMovieExtension(ExtensionOf(entry->key))) return;
        platform->SetGadgetText(GADGET_INFO, InfoLineText(0, 0, 0, FileSizeOf(entry->path)));
        platform->SetWindowTitle(WindowTitleOf(entry->key));
        return;
    }
    const std::int64_t bytes = entry ? FileSizeOf(entry->path) : -1;
    if (platform)
        platform->SetGadgetText(GADGET_INFO,
                                InfoLineText(SlotWidth(SLOT_VIEW), SlotHeight(SLOT_VIEW), SlotDepth(SLOT_VIEW), bytes));
    view.sourceWidth = SlotWidth(SLOT_VIEW);
    view.sourceHeight = SlotHeight(SLOT_VIEW);
    if (platform && entry) platform->SetWindowTitle(WindowTitleOf(entry->key));
}

// Returns 1 when the current file is a movie and playback takes over, otherwise 0.
int LayoutView() {
    Platform* platform = CurrentPlatform();
    // The sizes are divisors in the layout, so zero must not get through.
    if (SlotExists(SLOT_VIEW) && View().sourceWidth > 0 && View().sourceHeight > 0) {
        if (View().fullScreen == 1) {
            LayoutFullScreen(platform);
        } else {
            LayoutWindowed(platform);
        }
        ShowSlot(SLOT_VIEW);
    }
    // The movie part: a movie file hands over to the movie playback; any
    // other file releases a movie still loaded, after its picture is shown.
    if (const FileEntry* entry = Files().Current(); entry && !Files().entries.empty()) {
        if (IsMovieExtension(ExtensionOf(entry->key))) {
            PlayMovieFile();
            // Returning here skips the release below, which would free the movie just started.
            return 1;
        }
    }
    if (MovieLoaded()) FreeMovie();
    return 0;
}

void ZoomPan(int mode) {
    if (!SlotExists(SLOT_VIEW)) return;
    ViewState& view = View();
    Platform* platform = CurrentPlatform();
    // Each call starts from the slot's present size, so zoom steps add up.
    view.zoomWidth = static_cast<float>(SlotWidth(SLOT_VIEW));
    view.zoomHeight = static_cast<float>(SlotHeight(SLOT_VIEW));
    view.zoomX = (static_cast<float>(view.desktopWidth) - view.zoomWidth) / 2.0f;
    view.zoomY = (static_cast<float>(view.desktopHeight) - view.zoomHeight) / 2.0f;
    // Zooming leaves the pan offset out, so it centres the picture again.
    if (mode == PAN) {
        view.zoomX += static_cast<float>(view.panX);
        view.zoomY += static_cast<float>(view.panY);
    }
    if (platform) {
        GadgetBox box = platform->GetGadgetBox(GADGET_IMAGE);
        box.x = RoundEven(view.zoomX);
        box.y = RoundEven(view.zoomY);
        platform->SetGadgetBox(GADGET_IMAGE, box);
    }
    if (mode == ZOOM_IN) {
        view.zoomWidth += ZOOM_STEP;
        view.zoomHeight += ZOOM_STEP;
    } else if (mode == ZOOM_OUT) {
        view.zoomWidth -= ZOOM_STEP;
        view.zoomHeight -= ZOOM_STEP;
    }
    // Zooming out a small picture can bring a side to zero or below; it then becomes 1.
    if (view.zoomWidth <= 0) view.zoomWidth = 1;
    if (view.zoomHeight <= 0) view.zoomHeight = 1;
    // Reloading brings back the file's own pixels, so the new size is scaled from those and not
    // from an earlier scaled result. The target size was computed above because the load replaces
    // SLOT_VIEW.
    LoadCurrentFile();
    // A file gone since it was shown leaves the empty area.
    if (!SlotExists(SLOT_VIEW)) return;
    ResizeSlot(SLOT_VIEW, RoundEven(view.zoomWidth), RoundEven(view.zoomHeight));
    ShowSlot(SLOT_VIEW);
}

}  // namespace glimra
