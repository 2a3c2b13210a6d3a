// The platform on the Win32 API, no toolkit: one top-level window whose
// style word is the real GWL_STYLE, child-window gadgets (buttons, coloured
// static labels, a picture gadget painting its own DIB section copy of a
// slot), shortcuts through an accelerator table on virtual keys, file drops
// by WM_DROPFILES, the common dialogs. Texts are UTF-8 inside the program
// and UTF-16 at every Windows call.
#pragma once

#include <memory>

#include "platform/platform.h"

namespace glimra {

class Win32Platform : public Platform {
public:
    Win32Platform();
    ~Win32Platform() override;

    // Makes the primary monitor's colour profile (the one Windows' colour
    // management assigns it) the pictures' target colours
    // (core/colour_profile.h); without one they stay sRGB. Called once at
    // start, before any picture is read.
    static void UseMonitorColourProfile();

    std::string ProfileFolder() override;
    void DesktopSize(std::int64_t& width, std::int64_t& height) override;
    std::vector<GadgetBox> Displays() override;
    FrameBorders WindowFrame() override;
    void Sleep(int milliseconds) override;
    bool OpenWindow(const std::string& title, const WindowGeometry& geometry, std::uint64_t style) override;
    void CloseWindow() override;
    std::uint64_t WindowStyle() override;
    void SetWindowStyle(std::uint64_t style) override;
    WindowGeometry GetWindowGeometry() override;
    void SetWindowGeometry(const WindowGeometry& geometry) override;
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
