/*
 * Opens the viewer's window, waits for events and turns them into actions on the file list, the
 * image slots or the window itself. RunEventLoop passes what it receives to DispatchEvent, which
 * calls a handler directly or goes through RunCommand for shortcuts. The handlers share the state
 * behind View() and Files(), and those that change the picture mostly end in UpdateInfoLine
 * followed by LayoutView. OpenMainWindow has to succeed before the loop starts, and the savedStyle
 * it records is what the full-screen switch works from.
 */
#include "shell/main_window.h"

#include <algorithm>

#include "core/file_list.h"
#include "core/image_store.h"
#include "core/load_dispatch.h"
#include "core/read_ahead.h"
#include "core/view_state.h"
#include "shell/movie.h"
#include "shell/settings.h"
#include "shell/turn_commands.h"
#include "shell/view_layout.h"

namespace glimra {

namespace {

constexpr RgbColour kGreen = 0x00FF00;
constexpr RgbColour kBlack = 0x000000;
constexpr int kControlGadgets[] = {GADGET_LOAD, GADGET_PREV, GADGET_NEXT, GADGET_CREDIT, GADGET_INFO};

// ZoomPan places the picture relative to the desktop size, which matches the window in full
// screen, so RunCommand drops these commands in windowed mode.
bool FullScreenOnly(int command) {
    return command == CMD_ZOOM_IN || command == CMD_ZOOM_OUT || command == CMD_PAN_X_PLUS ||
           command == CMD_PAN_X_MINUS || command == CMD_PAN_Y_PLUS || command == CMD_PAN_Y_MINUS;
}

// Neither the info line nor the layout is refreshed here; StartUp registers a step follow-up that
// does both.
void Step(bool next) {
    if (next) {
        StepNext();
    } else {
        StepPrevious();
    }
    // The pause is the neighbours' head start.
    ReadAheadAfterLoad();
    if (Platform* platform = CurrentPlatform()) platform->Sleep(STEP_PAUSE_MS);
}

void LoadFromRequester() {
    // Zero lets the next windowed layout fit the window's width to the picture once. It is set
    // before the requester opens, so it also holds after a cancelled choice.
    View().widthAdjusted = 0;
    Platform* platform = CurrentPlatform();
    if (!platform) return;
    const std::string path = platform->OpenFileRequester(REQUESTER_TITLE, REQUESTER_START, RequesterPatterns());
    if (path.empty()) return;
    OpenPath(path);
}

}  // namespace

std::string RequesterPatterns() {
    std::string patterns;
    for (const char* extension : LISTED_EXTENSIONS) {
        if (!patterns.empty()) patterns += ';';
        patterns += std::string("*.") + extension;
    }
    return patterns;
}

bool OpenMainWindow() {
    Platform* platform = CurrentPlatform();
    if (!platform) return false;
    ViewState& view = View();
    if (!platform->OpenWindow("Glimra_View", view.savedGeometry, MAIN_WINDOW_STYLE)) return false;
    platform->SetWindowColour(kBlack);
    platform->AddButton(GADGET_LOAD, LOAD_BUTTON_BOX, "Load");
    platform->AddButton(GADGET_PREV, PREV_BUTTON_BOX, "<-");
    platform->AddButton(GADGET_NEXT, NEXT_BUTTON_BOX, "->");
    platform->AddLabel(GADGET_INFO, {140, 35, 150, 20}, "pas d'images", kGreen, kBlack);
    platform->AddLabel(GADGET_CREDIT, {view.creditX, view.creditY, 60, 20}, "By kesti", kGreen, kBlack);
    platform->AddImageGadget(GADGET_IMAGE, {AREA_LEFT, AREA_TOP, 995, 690});
    for (const Shortcut& shortcut : SHORTCUTS) platform->AddShortcut(shortcut.virtualKey, shortcut.command);
    // Read back after the window is open, because SetFullScreenStyle derives both of its styles
    // from this value.
    view.savedStyle = platform->WindowStyle();
    platform->EnableDrop(GADGET_IMAGE);
    // The minimum width of 481 keeps the -> button, which ends at 395 + 80 = 475, inside the
    // client area; the maximum is the desktop size, which full screen needs.
    platform->SetClientBounds(MIN_CLIENT_WIDTH, MIN_CLIENT_HEIGHT, view.desktopWidth, view.desktopHeight);
    return true;
}

namespace {

// Whether every pixel of box lies on one display or another. The displays'
// edges cut the box into cells that each lie wholly on or off every display.
bool OnDisplays(const GadgetBox& box, const std::vector<GadgetBox>& displays) {
    std::vector<std::int64_t> xs{box.x, box.x + box.width}, ys{box.y, box.y + box.height};
    for (const GadgetBox& d : displays) {
        for (std::int64_t x : {d.x, d.x + d.width})
            if (x > box.x && x < box.x + box.width) xs.push_back(x);
        for (std::int64_t y : {d.y, d.y + d.height})
            if (y > box.y && y < box.y + box.height) ys.push_back(y);
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
        for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
            // Two displays sharing an edge give the same cut twice; the empty cell between the two
            // holds no pixel and needs no display.
            if (xs[i] == xs[i + 1] || ys[j] == ys[j + 1]) continue;
            const auto holds = [&](const GadgetBox& d) {
                // Testing the cell's top-left pixel is enough, since no display edge runs through
                // a cell.
                return xs[i] >= d.x && xs[i] < d.x + d.width && ys[j] >= d.y && ys[j] < d.y + d.height;
            };
            if (std::none_of(displays.begin(), displays.end(), holds)) return false;
        }
    }
    return true;
}

}  // namespace

WindowGeometry ReachableGeometry(const WindowGeometry& geometry, const FrameBorders& frame,
                                 const std::vector<GadgetBox>& displays) {
    if (displays.empty()) return geometry;
    const auto bounded = [](std::int64_t v, std::int64_t low) { return std::clamp(v, low, FAR_OFF); };
    WindowGeometry g{bounded(geometry.x, -FAR_OFF), bounded(geometry.y, -FAR_OFF), bounded(geometry.width, 0),
                     bounded(geometry.height, 0)};
    const FrameBorders f{bounded(frame.left, 0), bounded(frame.top, 0), bounded(frame.right, 0),
                         bounded(frame.bottom, 0)};
    const std::int64_t controlsRight = NEXT_BUTTON_BOX.x + NEXT_BUTTON_BOX.width;
    const std::int64_t controlsBottom = NEXT_BUTTON_BOX.y + NEXT_BUTTON_BOX.height;
    // With borders of 8 and 30 and a client size of 1000 x 600 this is 8 + 475 = 483 wide and 30 +
    // 50 = 80 high; the rest of the window may hang off the displays.
    const GadgetBox controls{g.x, g.y, f.left + std::min(g.width, controlsRight), f.top + std::min(g.height, controlsBottom)};
    if (OnDisplays(controls, displays)) return geometry;
    const GadgetBox& primary = displays.front();
    // On a primary display from 0 to 1920, an outer width of 1016 moves x from 1500 to 1920 - 1016
    // = 904; an outer width of 2000 gives -80, which the max raises to 0.
    const std::int64_t outerWidth = f.left + g.width + f.right, outerHeight = f.top + g.height + f.bottom;
    // A window larger than the display keeps its top-left corner on it.
    g.x = std::max(primary.x, std::min(g.x, primary.x + primary.width - outerWidth));
    g.y = std::max(primary.y, std::min(g.y, primary.y + primary.height - outerHeight));
    return {g.x, g.y, geometry.width, geometry.height};
}

void KeepWindowReachable() {
    Platform* platform = CurrentPlatform();
    if (!platform) return;
    const WindowGeometry now = platform->GetWindowGeometry();
    const WindowGeometry reachable = ReachableGeometry(now, platform->WindowFrame(), platform->Displays());
    if (reachable.x == now.x && reachable.y == now.y) return;
    platform->SetWindowGeometry(reachable);
    View().savedGeometry = reachable;
}

// UpdateInfoLine records the size of SLOT_VIEW as the source size, and LayoutView scales from
// that, so the two must keep this order.
void OpenPath(const std::string& path) {
    ScanFolder(path);
    UpdateInfoLine();
    LayoutView();
}

void SetFullScreenStyle(bool entering) {
    Platform* platform = CurrentPlatform();
    if (!platform) return;
    // Both styles start from the one recorded at opening, not from the current one, so repeated
    // switches do not accumulate changes.
    const std::uint64_t saved = View().savedStyle;
    if (entering) {
        platform->SetWindowStyle(saved & ~std::uint64_t{0x00CF0000});
    } else {
        platform->SetWindowStyle(saved & ~WS_MAXIMIZE);
    }
    for (int gadget : kControlGadgets) platform->ShowGadget(gadget, !entering);
}

void ToggleFullScreen() {
    ViewState& view = View();
    view.widthAdjusted = 0;
    if (view.fileCount < 1) return;
    view.fullScreen = view.fullScreen ? 0 : 1;
    Platform* platform = CurrentPlatform();
    if (view.fullScreen) {
        SetFullScreenStyle(true);
        if (platform) platform->SetWindowGeometry({0, 0, view.desktopWidth, view.desktopHeight});
    } else {
        SetFullScreenStyle(false);
        if (platform) platform->SetWindowGeometry(view.savedGeometry);
        KeepWindowReachable();
    }
    if (platform) platform->PostResized();
    // The layout resizes SLOT_VIEW itself, so the picture is loaded anew to scale from the file's
    // own pixels instead of from the other mode's result.
    LoadCurrentFile();
    UpdateInfoLine();
    LayoutView();
}

void OnWindowResized() {
    ViewState& view = View();
    // Returning here also skips SaveSettings, so savedGeometry keeps the windowed position and
    // size for the way back.
    if (view.fullScreen == 1) return;
    Platform* platform = CurrentPlatform();
    if (!platform) return;
    const WindowGeometry window = platform->GetWindowGeometry();
    GadgetBox box = platform->GetGadgetBox(GADGET_IMAGE);
    box.width = window.width - AREA_MARGIN_X;
    box.height = window.height - AREA_MARGIN_Y;
    platform->SetGadgetBox(GADGET_IMAGE, box);
    const GadgetBox actual = platform->GetGadgetBox(GADGET_IMAGE);
    view.areaWidth = actual.width;
    view.areaHeight = actual.height;
    if (!Files().entries.empty()) LoadCurrentFile();
    UpdateInfoLine();
    LayoutView();
    view.creditX = window.width - 50;
    view.creditY = window.height - 20;
    platform->SetGadgetBox(GADGET_CREDIT, {view.creditX, view.creditY, 60, 20});
    // SaveSettings reads the geometry anew, so a width that LayoutView has just fitted is the one
    // stored.
    SaveSettings();
    if (MovieLoaded()) SetMovieArea(0, 0, window.width, window.height);
}

void OnFilesDropped(const std::string& text) {
    // Freed first, so that a drop without pictures leaves no base of the earlier picture for the
    // turns to start from.
    FreeSlot(SLOT_BASE);
    ScanFolder(text);
    if (Files().entries.empty()) {
        if (Platform* platform = CurrentPlatform())
            platform->ShowMessage("info", "selectionner au moins une image");
        return;
    }
    UpdateInfoLine();
    LayoutView();
    // Copied after the layout, so turns and mirrors start from the picture at its laid-out size. A
    // movie leaves no SLOT_VIEW, hence the check.
    if (SlotExists(SLOT_VIEW)) CopySlot(SLOT_VIEW, SLOT_BASE);
}

void RunCommand(int command) {
    ViewState& view = View();
    if (FullScreenOnly(command) && view.fullScreen == 0) return;
    switch (command) {
        case CMD_PREV: Step(false); break;
        case CMD_NEXT: Step(true); break;
        case CMD_FULLSCREEN: ToggleFullScreen(); break;
        case CMD_QUIT:
            if (Platform* platform = CurrentPlatform()) platform->PostClose();
            break;
        case CMD_ROTATE_RIGHT: TurnRight(); break;
        case CMD_ROTATE_LEFT: TurnLeft(); break;
        case CMD_ZOOM_IN: ZoomPan(ZOOM_IN); break;
        case CMD_ZOOM_OUT: ZoomPan(ZOOM_OUT); break;
        // The offset accumulates over key presses, because ZoomPan starts from the centred
        // position and adds the whole of it: three presses from zero give 3 * PAN_STEP.
        case CMD_PAN_X_PLUS: view.panX += PAN_STEP; ZoomPan(PAN); break;
        case CMD_PAN_X_MINUS: view.panX -= PAN_STEP; ZoomPan(PAN); break;
        case CMD_PAN_Y_PLUS: view.panY += PAN_STEP; ZoomPan(PAN); break;
        case CMD_PAN_Y_MINUS: view.panY -= PAN_STEP; ZoomPan(PAN); break;
        case CMD_MIRROR: MirrorLeftRight(); break;
        case CMD_FLIP: FlipTopBottom(); break;
        default: break;
    }
}

bool DispatchEvent(const Event& event) {
    switch (event.type) {
        case EventType::Gadget:
            if (event.id == GADGET_LOAD) LoadFromRequester();
            else if (event.id == GADGET_PREV) Step(false);
            else if (event.id == GADGET_NEXT) Step(true);
            return true;
        case EventType::Menu:
            RunCommand(event.id);
            return true;
        case EventType::Drop:
            if (event.id == GADGET_IMAGE && event.action == DROP_LINK) OnFilesDropped(event.text);
            return true;
        case EventType::Close:
            return false;
        case EventType::Resized:
            OnWindowResized();
            return true;
        case EventType::None:
            return true;
    }
    return true;
}

void RunEventLoop() {
    Platform* platform = CurrentPlatform();
    if (!platform) return;
    for (;;) {
        const Event event = platform->WaitEvent(EVENT_WAIT_MS);
        // What the last handler loaded is on screen by now.
        ReadAheadAfterLoad();
        if (!DispatchEvent(event)) break;
    }
}

}  // namespace glimra
