// An in-memory platform that records every call, so that the core and the
// shell can be driven event by event in tests, without a display. It keeps
// the same window rules as the real one: bounds enforced at once, a
// window-resized event on every client-size change (one waiting at most).
#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace glimra {

class HeadlessPlatform : public Platform {
public:
    struct Shown {
        int gadget;
        BitmapHandle image;
        std::int64_t width;
        std::int64_t height;
        bool black = false;  // every pixel black when it was shown
    };
    // One request to the movie player, in order, with how many images had
    // been shown by then (to tell what came first).
    struct MovieCall {
        enum Kind { Load, Area, Play, Free, Release } kind = Load;
        std::string path;  // Load
        bool ok = false;   // Load: succeeded; Area, Play: a movie was loaded
        GadgetBox area;    // Area
        int gadget = 0;    // Play
        std::size_t shownBefore = 0;
    };
    struct Message {
        std::string title;
        std::string text;
    };
    struct Gadget {
        enum Kind { Button, Label, Image } kind = Button;
        GadgetBox box;
        std::string text;
        RgbColour textColour = 0;
        RgbColour background = 0;
        bool shown = true;
        bool dropTarget = false;
        BitmapHandle image = nullptr;
    };
    struct Request {
        std::string title;
        std::string startPath;
        std::string patterns;
    };

    // --- Platform ---
    std::string ProfileFolder() override { return profileFolder; }
    void DesktopSize(std::int64_t& width, std::int64_t& height) override;
    std::vector<GadgetBox> Displays() override;
    void Sleep(int milliseconds) override { sleeps.push_back(milliseconds); }
    bool OpenWindow(const std::string& title, const WindowGeometry& geometry, std::uint64_t style) override;
    void CloseWindow() override { windowOpen = false; ++windowCloses; }
    std::uint64_t WindowStyle() override { return style; }
    void SetWindowStyle(std::uint64_t newStyle) override;
    WindowGeometry GetWindowGeometry() override;
    void SetWindowGeometry(const WindowGeometry& geometry) override;
    FrameBorders WindowFrame() override { return windowOpen ? frame : FrameBorders{}; }
    void SetClientBounds(std::int64_t minWidth, std::int64_t minHeight, std::int64_t maxWidth,
                         std::int64_t maxHeight) override;
    void SetWindowTitle(const std::string& text) override { title = text; }
    void SetWindowColour(RgbColour colour) override { windowColour = colour; }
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
    bool IsMovieLoaded() override { return movieLoaded; }
    void SetMovieArea(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) override;
    void PlayMovie(int hostGadget) override;
    void FreeMovie() override;
    void ReleaseMoviePlayer() override;

    // --- Driving it from a test ---
    // What the user does: a key (by virtual-key code, as the real platform
    // maps it), a button, a drop, the close box, a border drag, minimising.
    void PressKey(int virtualKey);
    void PressButton(int gadget);
    void DropFiles(int gadget, const std::string& text, int action = DROP_LINK);
    void ClickClose();
    void UserResize(std::int64_t width, std::int64_t height);
    void Minimise(bool minimised);
    const Gadget* FindGadget(int gadget) const;

    // --- What was asked of it ---
    std::string profileFolder;
    std::int64_t desktopWidth = 1920;
    std::int64_t desktopHeight = 1080;
    std::vector<GadgetBox> moreDisplays;  // besides the primary one at 0, 0
    FrameBorders frame;                   // what the window manager would draw
    bool failOpen = false;  // OpenWindow fails, as without a display

    bool windowOpen = false;
    int windowCloses = 0;
    std::string title;
    std::uint64_t style = 0;
    std::vector<std::uint64_t> styles;  // every SetWindowStyle
    WindowGeometry geometry;             // frame position, client size
    WindowGeometry openedWith;           // as OpenWindow was asked
    bool minimised = false;
    std::int64_t minWidth = 0, minHeight = 0, maxWidth = INT64_MAX, maxHeight = INT64_MAX;
    RgbColour windowColour = 0xFFFFFF;
    std::map<int, Gadget> gadgets;
    std::vector<int> gadgetOrder;
    std::vector<std::pair<int, int>> shortcuts;  // virtual key, command
    std::deque<Event> events;
    bool resizedWaiting = false;
    std::vector<int> sleeps;
    std::deque<std::string> requesterAnswers;  // scripted; empty: cancel
    std::vector<Request> requests;
    std::vector<Shown> shown;
    std::vector<Message> messages;

    // The movie double: a load succeeds for an existing regular file that is
    // not listed as unplayable (what the real player cannot open).
    std::set<std::string> unplayableMovies;
    std::vector<MovieCall> movieCalls;
    bool movieLoaded = false;
    std::string moviePath;
    bool movieOwnSize = false;  // the area is still the movie's own size
    GadgetBox movieArea;
    bool moviePlaying = false;
    int movieHost = 0;
    bool moviePlayerReleased = false;

private:
    void ApplyClientSize(std::int64_t width, std::int64_t height);
    void QueueResized();
    WindowGeometry lastNormal_;
};

}  // namespace glimra
