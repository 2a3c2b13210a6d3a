// The seam between the viewer and the desktop: everything the core and the
// shell ask of the window toolkit and the system goes through this interface.
// No toolkit type appears here. Implementations: FLTK for the real program
// (platform/fltk/), an in-memory recorder for tests (headless_platform.h).
//
// Window conventions, the same in every implementation:
// - a window geometry is the frame's (outer) top-left position and the
//   client (inner) size, so that a geometry read back reopens the window
//   exactly where it was;
// - the window's look is driven by a Windows-style word (the WS_* bits
//   below): the caption/border bits give the window-manager decorations,
//   the thick frame makes it resizable by the user;
// - client-size bounds are enforced by the implementation itself, not only
//   hinted: a window made smaller than the minimum grows to it at once;
// - every change of the client size (by the user or by the program) raises
//   one window-resized event; a new one replaces one still waiting.
// - texts (titles, labels, messages) are byte strings such as file names;
//   the toolkit is handed them as DisplayText (core/text.h) makes them:
//   valid UTF-8, a stray byte shown as its Latin-1 character.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/image_store.h"
#include "core/view_state.h"

namespace glimra {

// Gadget numbers of the main window.
constexpr int GADGET_LOAD = 4;
constexpr int GADGET_PREV = 5;
constexpr int GADGET_NEXT = 6;
constexpr int GADGET_IMAGE = 7;
constexpr int GADGET_CREDIT = 8;
constexpr int GADGET_INFO = 25;

// Window style bits, with their Windows values.
constexpr std::uint64_t WS_MAXIMIZEBOX = 0x00010000;
constexpr std::uint64_t WS_MINIMIZEBOX = 0x00020000;
constexpr std::uint64_t WS_THICKFRAME = 0x00040000;
constexpr std::uint64_t WS_SYSMENU = 0x00080000;
constexpr std::uint64_t WS_DLGFRAME = 0x00400000;
constexpr std::uint64_t WS_BORDER = 0x00800000;
constexpr std::uint64_t WS_CAPTION = WS_BORDER | WS_DLGFRAME;
constexpr std::uint64_t WS_MAXIMIZE = 0x01000000;
constexpr std::uint64_t WS_VISIBLE = 0x10000000;

// Drop actions a drop event may carry.
constexpr int DROP_COPY = 1;
constexpr int DROP_MOVE = 2;
constexpr int DROP_LINK = 4;

enum class EventType {
    None,     // the wait timed out
    Gadget,   // a button was pressed: id is the gadget
    Menu,     // a keyboard shortcut: id is the command
    Drop,     // files dropped: id is the gadget, action, text the paths joined by LF
    Close,    // the close box, or a posted close request
    Resized,  // the client size changed
};

struct Event {
    EventType type = EventType::None;
    int id = 0;
    int action = 0;
    std::string text;
};

struct GadgetBox {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// The widths of a window frame's borders around the client area; the top
// one holds the title bar.
struct FrameBorders {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
};

// A window-system coordinate or size: the toolkits take ints, our values
// are 64-bit and may be anything a settings file held.
int ClampInt(std::int64_t value);

// The client sizes the main window may take, kept by the platform itself:
// window managers treat the bounds as a hint, or there is none.
struct ClientBounds {
    std::int64_t minWidth = 1, minHeight = 1, maxWidth = 1 << 20, maxHeight = 1 << 20;
    // As asked, with a minimum of at least 1 and a maximum not below it.
    void Set(std::int64_t minimumWidth, std::int64_t minimumHeight, std::int64_t maximumWidth,
             std::int64_t maximumHeight);
    int Width(std::int64_t width) const;
    int Height(std::int64_t height) const;
    bool Hold(const WindowGeometry& geometry) const;
};

class Platform {
public:
    virtual ~Platform() = default;

    // --- System ---------------------------------------------------------------
    // The user's home folder; empty when it cannot be determined.
    virtual std::string ProfileFolder() = 0;
    // Pixel size of the primary display.
    virtual void DesktopSize(std::int64_t& width, std::int64_t& height) = 0;
    // Every display's rectangle in screen pixels, the primary one first.
    virtual std::vector<GadgetBox> Displays() = 0;
    virtual void Sleep(int milliseconds) = 0;

    // --- The main window ------------------------------------------------------
    // Opens the one top-level window, frame at (x, y), client width x height.
    // False when no window can be opened.
    virtual bool OpenWindow(const std::string& title, const WindowGeometry& geometry,
                            std::uint64_t style) = 0;
    virtual void CloseWindow() = 0;
    virtual std::uint64_t WindowStyle() = 0;
    virtual void SetWindowStyle(std::uint64_t style) = 0;
    // Frame position and client size. While the window is minimised: the last
    // geometry seen while it was shown normally.
    virtual WindowGeometry GetWindowGeometry() = 0;
    // Moves the frame to (x, y) and sets the client size, within the bounds.
    virtual void SetWindowGeometry(const WindowGeometry& geometry) = 0;
    // The main window's frame borders as the window manager drew them; all 0
    // without a frame (full screen, no window manager, no window yet).
    virtual FrameBorders WindowFrame() = 0;
    virtual void SetClientBounds(std::int64_t minWidth, std::int64_t minHeight, std::int64_t maxWidth,
                                 std::int64_t maxHeight) = 0;
    virtual void SetWindowTitle(const std::string& title) = 0;
    virtual void SetWindowColour(RgbColour colour) = 0;

    // --- Gadgets (client coordinates) ----------------------------------------
    virtual void AddButton(int gadget, const GadgetBox& box, const std::string& text) = 0;
    virtual void AddLabel(int gadget, const GadgetBox& box, const std::string& text, RgbColour textColour,
                          RgbColour background) = 0;
    virtual void AddImageGadget(int gadget, const GadgetBox& box) = 0;
    virtual void SetGadgetText(int gadget, const std::string& text) = 0;
    virtual void SetGadgetBox(int gadget, const GadgetBox& box) = 0;
    virtual GadgetBox GetGadgetBox(int gadget) = 0;
    virtual void ShowGadget(int gadget, bool shown) = 0;
    // Shows an image in a gadget (null: none). The image gadget then takes
    // exactly the image's size, keeping its top-left corner. The gadget keeps
    // its own copy of what it shows: the slot may change or go afterwards.
    virtual void SetGadgetImage(int gadget, BitmapHandle image) = 0;

    // --- Input ------------------------------------------------------------------
    // A key pressed without Shift, Ctrl or Alt, named by its Windows
    // virtual-key code, becomes a menu event carrying the command.
    virtual void AddShortcut(int virtualKey, int command) = 0;
    // Files dropped on the gadget become drop events.
    virtual void EnableDrop(int gadget) = 0;

    // --- Events -----------------------------------------------------------------
    // Waits up to timeout for one event; EventType::None on time-out.
    virtual Event WaitEvent(int timeoutMilliseconds) = 0;
    virtual void PostClose() = 0;
    virtual void PostResized() = 0;

    // --- Movie player -----------------------------------------------------------
    // The program's one movie object, created on first use. Loading stops and
    // releases the movie loaded before; a failed load leaves none loaded and
    // reports nothing; after a load the video area is the movie's own size at
    // 0, 0 of its host.
    virtual bool LoadMovie(const std::string& path) = 0;
    virtual bool IsMovieLoaded() = 0;
    // The video is stretched to this rectangle, relative to the host gadget's
    // top-left corner.
    virtual void SetMovieArea(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) = 0;
    // Shows the video over the gadget, clipped to it, running from its
    // current position (the start, after a load). Nothing without a movie.
    virtual void PlayMovie(int hostGadget) = 0;
    // Stops and releases the movie; its video disappears.
    virtual void FreeMovie() = 0;
    // Frees any movie, then the player's own services (shutdown).
    virtual void ReleaseMoviePlayer() = 0;

    // --- Dialogs ----------------------------------------------------------------
    // The chosen path, or an empty text on cancel. patterns: "*.a;*.b;...".
    virtual std::string OpenFileRequester(const std::string& title, const std::string& startPath,
                                          const std::string& patterns) = 0;
    // A modal message box with one OK button; returns when it is closed.
    virtual void ShowMessage(const std::string& title, const std::string& text) = 0;
};

// The platform in use; null when there is none (glimra-convert): showing and
// messages then do nothing.
Platform* CurrentPlatform();
void SetCurrentPlatform(Platform* platform);

// A dropped text (file:// URIs or absolute paths, one per line, CR LF or LF)
// as local paths joined by LF: URIs decoded (%20 and UTF-8 escapes), empty
// and comment lines gone. Empty when the drop is not a list of files (any
// other line: selected text, a web address): such a drop does nothing.
std::string DroppedPaths(const std::string& text);

}  // namespace glimra
