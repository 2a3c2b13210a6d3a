// The platform on FLTK 1.3 and X11: one top-level window with absolute
// gadgets, an image gadget painted 1:1 from a server-side copy of the slot's
// pixels, shortcuts by Windows virtual-key codes, file drops, dialogs.
#pragma once

#include <deque>
#include <map>
#include <memory>

#include "platform/platform.h"

namespace glimra {

class FltkPlatform : public Platform {
public:
    FltkPlatform();
    ~FltkPlatform() override;

    // Opens the X display; false (with nothing shown) when there is none.
    // The colour profile the display publishes becomes the pictures' target
    // colours (core/colour_profile.h).
    static bool OpenDisplay();

    std::string ProfileFolder() override;
    void DesktopSize(std::int64_t& width, std::int64_t& height) override;
    std::vector<GadgetBox> Displays() override;
    void Sleep(int milliseconds) override;
    bool OpenWindow(const std::string& title, const WindowGeometry& geometry, std::uint64_t style) override;
    void CloseWindow() override;
    std::uint64_t WindowStyle() override;
    void SetWindowStyle(std::uint64_t style) override;
    WindowGeometry GetWindowGeometry() override;
    void SetWindowGeometry(const WindowGeometry& geometry) override;
    FrameBorders WindowFrame() override;
    void SetClientBounds(std::int64_t minWidth, std::int64_t minHeight, std::int64_t maxWidth,
                         std::int64_t maxHeight) override;
    void SetWindowTitle(const std::string& title) override;
    void SetWindowColour(RgbColour colour) override;
    void AddButton(int gadget, const GadgetBox& box, const std::string& text) override;
    void AddLabel(int gadget, const GadgetBox& box, const std::string& text, RgbColour textColour,
                  RgbColour background) override;
    void AddImageGadget(int gadget, const GadgetBox& box) override;
    void SetGadgetText(int gadget, const std::string& text) override;
    void SetGadgetBox(int gadget, const GadgetBox& box) override;
    GadgetBox GetGadgetBox(int gadget) override;
    void ShowGadget(int gadget, bool shown) override;
    void SetGadgetImage(int gadget, BitmapHandle image) override;
    void AddShortcut(int virtualKey, int command) override;
    void EnableDrop(int gadget) override;
    Event WaitEvent(int timeoutMilliseconds) override;
    void PostClose() override;
    void PostResized() override;
    std::string OpenFileRequester(const std::string& title, const std::string& startPath,
                                  const std::string& patterns) override;
    void ShowMessage(const std::string& title, const std::string& text) override;
    bool LoadMovie(const std::string& path) override;
    bool IsMovieLoaded() override;
    void SetMovieArea(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) override;
    void PlayMovie(int hostGadget) override;
    void FreeMovie() override;
    void ReleaseMoviePlayer() override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace glimra
