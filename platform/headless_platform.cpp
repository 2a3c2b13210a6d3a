/*
 * Keeps a window, its gadgets and a movie player as plain fields that a test can set and read.
 * Calls from the program change those fields and append to logs, while simulated user actions
 * append to the events queue, from which WaitEvent takes the oldest. Requested sizes, whether from
 * the program or from a border drag, pass through ApplyClientSize, which enforces the bounds and
 * lets QueueResized report a change. OpenWindow and Minimise set the geometry directly instead.
 * The movie calls share one log, and loading and releasing both build on FreeMovie.
 */
#include "platform/headless_platform.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace glimra {

void HeadlessPlatform::DesktopSize(std::int64_t& width, std::int64_t& height) {
    width = desktopWidth;
    height = desktopHeight;
}

std::vector<GadgetBox> HeadlessPlatform::Displays() {
    std::vector<GadgetBox> displays{{0, 0, desktopWidth, desktopHeight}};
    displays.insert(displays.end(), moreDisplays.begin(), moreDisplays.end());
    return displays;
}

// With failOpen set, nothing is recorded and the state stays as it was. Otherwise the geometry is
// taken exactly as asked: the client bounds are not applied here and no resized event is queued.
bool HeadlessPlatform::OpenWindow(const std::string& text, const WindowGeometry& wanted, std::uint64_t newStyle) {
    if (failOpen) return false;
    windowOpen = true;
    title = text;
    style = newStyle | WS_VISIBLE;
    openedWith = wanted;
    geometry = wanted;
    lastNormal_ = wanted;
    return true;
}

void HeadlessPlatform::SetWindowStyle(std::uint64_t newStyle) {
    style = newStyle;
    // The log holds only later changes; the style given to OpenWindow is not in it.
    styles.push_back(newStyle);
}

// While minimised, geometry holds the off-screen placeholder, so the last normal placement is
// reported instead.
WindowGeometry HeadlessPlatform::GetWindowGeometry() { return minimised ? lastNormal_ : geometry; }

// Keeps at most one Resized event in the queue. The replacement goes to the back, so it arrives
// after events queued since the earlier one.
void HeadlessPlatform::QueueResized() {
    // A new resized event replaces one still waiting.
    if (resizedWaiting) {
        events.erase(std::remove_if(events.begin(), events.end(),
                                    [](const Event& e) { return e.type == EventType::Resized; }),
                     events.end());
    }
    events.push_back({EventType::Resized, 0, 0, {}});
    resizedWaiting = true;
}

void HeadlessPlatform::ApplyClientSize(std::int64_t width, std::int64_t height) {
    // std::clamp needs its lower limit not to exceed the upper one, so a maximum below the minimum
    // gives way: with minimum 400 and maximum 300 the width becomes 400.
    width = std::clamp(width, minWidth, std::max(minWidth, maxWidth));
    height = std::clamp(height, minHeight, std::max(minHeight, maxHeight));
    const bool changed = width != geometry.width || height != geometry.height;
    geometry.width = width;
    geometry.height = height;
    if (!minimised) lastNormal_ = geometry;
    // The comparison is made after clamping, so a request that the bounds push back to the current
    // size queues nothing. Before the window is open the size is stored silently.
    if (changed && windowOpen) QueueResized();
}

void HeadlessPlatform::SetWindowGeometry(const WindowGeometry& wanted) {
    // The position is set before ApplyClientSize runs, because that call copies the whole geometry
    // into lastNormal_. A move without a size change queues no event.
    geometry.x = wanted.x;
    geometry.y = wanted.y;
    ApplyClientSize(wanted.width, wanted.height);
    if (!minimised) lastNormal_ = geometry;
}

void HeadlessPlatform::SetClientBounds(std::int64_t newMinWidth, std::int64_t newMinHeight,
                                       std::int64_t newMaxWidth, std::int64_t newMaxHeight) {
    minWidth = newMinWidth;
    minHeight = newMinHeight;
    maxWidth = newMaxWidth;
    maxHeight = newMaxHeight;
    // Applying the current size again brings a window outside the new limits into them at once,
    // with a resized event if it changes.
    ApplyClientSize(geometry.width, geometry.height);
}

void HeadlessPlatform::AddButton(int gadget, const GadgetBox& box, const std::string& text) {
    gadgets[gadget] = Gadget{Gadget::Button, box, text};
    // The map is sorted by gadget number, so the order of creation is kept separately. Reusing a
    // number replaces the gadget but lists the number again.
    gadgetOrder.push_back(gadget);
}

void HeadlessPlatform::AddLabel(int gadget, const GadgetBox& box, const std::string& text, RgbColour textColour,
                                RgbColour background) {
    gadgets[gadget] = Gadget{Gadget::Label, box, text, textColour, background};
    gadgetOrder.push_back(gadget);
}

void HeadlessPlatform::AddImageGadget(int gadget, const GadgetBox& box) {
    gadgets[gadget] = Gadget{Gadget::Image, box, {}};
    gadgetOrder.push_back(gadget);
}

void HeadlessPlatform::SetGadgetText(int gadget, const std::string& text) {
    if (auto it = gadgets.find(gadget); it != gadgets.end()) it->second.text = text;
}

// Negative sizes are stored as 0, and an unknown gadget is ignored.
void HeadlessPlatform::SetGadgetBox(int gadget, const GadgetBox& box) {
    if (auto it = gadgets.find(gadget); it != gadgets.end())
        it->second.box = {box.x, box.y, std::max<std::int64_t>(box.width, 0), std::max<std::int64_t>(box.height, 0)};
}

GadgetBox HeadlessPlatform::GetGadgetBox(int gadget) {
    auto it = gadgets.find(gadget);
    return it == gadgets.end() ? GadgetBox{} : it->second.box;
}

void HeadlessPlatform::ShowGadget(int gadget, bool visible) {
    if (auto it = gadgets.find(gadget); it != gadgets.end()) it->second.shown = visible;
}

namespace {

// A missing image or one without pixels does not count as black. Only the first three bytes of a
// pixel are tested, so in a four-byte pixel the last byte has no influence. The scan ends at the
// first pixel that is not black.
bool IsBlack(BitmapHandle image) {
    if (!image || !image->pixels) return false;
    const int bytesPerPixel = image->depth == 24 ? 3 : 4;
    for (std::int64_t y = 0; y < image->height; ++y) {
        const std::uint8_t* p = image->Row(y);
        for (std::int64_t x = 0; x < image->width; ++x, p += bytesPerPixel)
            if (p[0] | p[1] | p[2]) return false;
    }
    return true;
}

}  // namespace

void HeadlessPlatform::SetGadgetImage(int gadget, BitmapHandle image) {
    // Size and blackness are worked out now, so the log entry keeps what was true at this call
    // even if the image changes later. The entry is made for an unknown gadget too.
    shown.push_back({gadget, image, image ? image->width : 0, image ? image->height : 0, IsBlack(image)});
    if (auto it = gadgets.find(gadget); it != gadgets.end()) {
        it->second.image = image;
        // The gadget takes the size of its image; clearing the image with null leaves the box as
        // it was.
        if (image) {
            it->second.box.width = image->width;
            it->second.box.height = image->height;
        }
    }
}

void HeadlessPlatform::AddShortcut(int virtualKey, int command) { shortcuts.emplace_back(virtualKey, command); }

void HeadlessPlatform::EnableDrop(int gadget) {
    if (auto it = gadgets.find(gadget); it != gadgets.end()) it->second.dropTarget = true;
}

// Never blocks, whatever the timeout.
Event HeadlessPlatform::WaitEvent(int) {
    // A script that has run out ends the run as the close box would, so that
    // a test can never wait forever.
    if (events.empty()) return {EventType::Close, 0, 0, {}};
    Event event = events.front();
    events.pop_front();
    // Once the event has been taken, the next size change must queue a new one without searching
    // for an old one.
    if (event.type == EventType::Resized) resizedWaiting = false;
    return event;
}

void HeadlessPlatform::PostClose() { events.push_back({EventType::Close, 0, 0, {}}); }
void HeadlessPlatform::PostResized() { QueueResized(); }

std::string HeadlessPlatform::OpenFileRequester(const std::string& text, const std::string& startPath,
                                                const std::string& patterns) {
    // The request is logged before the answer is looked up, so a cancelled one is recorded too.
    requests.push_back({text, startPath, patterns});
    if (requesterAnswers.empty()) return {};
    std::string answer = requesterAnswers.front();
    requesterAnswers.pop_front();
    return answer;
}

void HeadlessPlatform::ShowMessage(const std::string& text, const std::string& body) {
    messages.push_back({text, body});
}

// The shortcut registered first wins when several share a key; a key without a shortcut does
// nothing.
void HeadlessPlatform::PressKey(int virtualKey) {
    for (const auto& [key, command] : shortcuts)
        if (key == virtualKey) {
            events.push_back({EventType::Menu, command, 0, {}});
            return;
        }
}

void HeadlessPlatform::PressButton(int gadget) { events.push_back({EventType::Gadget, gadget, 0, {}}); }

void HeadlessPlatform::DropFiles(int gadget, const std::string& text, int action) {
    auto it = gadgets.find(gadget);
    // A drop reaches the queue only if EnableDrop was called for an existing gadget.
    if (it == gadgets.end() || !it->second.dropTarget) return;
    events.push_back({EventType::Drop, gadget, action, text});
}

void HeadlessPlatform::ClickClose() { events.push_back({EventType::Close, 0, 0, {}}); }

void HeadlessPlatform::UserResize(std::int64_t width, std::int64_t height) { ApplyClientSize(width, height); }

void HeadlessPlatform::Minimise(bool on) {
    // Minimising twice must not save the placeholder geometry as the normal one, hence the test of
    // the old state.
    if (on && !minimised) lastNormal_ = geometry;
    minimised = on;
    if (on) {
        // What a minimised window reports: far off the screen, no client area.
        geometry = {-32000, -32000, 0, 0};
    } else {
        geometry = lastNormal_;
        // Restoring queues a resized event even though the size equals the one before minimising;
        // minimising itself queues none.
        if (windowOpen) QueueResized();
    }
}

const HeadlessPlatform::Gadget* HeadlessPlatform::FindGadget(int gadget) const {
    auto it = gadgets.find(gadget);
    return it == gadgets.end() ? nullptr : &it->second;
}

bool HeadlessPlatform::LoadMovie(const std::string& path) {
    // FreeMovie appends a log entry, which the lines below turn into the Load entry. The previous
    // movie is therefore gone even when the new load fails.
    FreeMovie();
    movieCalls.back().kind = MovieCall::Load;  // the release is part of the load
    std::error_code ec;
    // With the error code, a failing file query counts as an unsuccessful load instead of
    // throwing.
    const bool ok = std::filesystem::is_regular_file(path, ec) && std::ifstream(path).good() &&
                    !unplayableMovies.count(path);
    movieCalls.back().path = path;
    movieCalls.back().ok = ok;
    movieLoaded = ok;
    moviePath = ok ? path : std::string();
    movieOwnSize = ok;
    movieArea = {};
    return ok;
}

void HeadlessPlatform::SetMovieArea(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    MovieCall call;
    call.kind = MovieCall::Area;
    call.ok = movieLoaded;
    call.area = {x, y, width, height};
    call.shownBefore = shown.size();
    movieCalls.push_back(call);
    // A call without a loaded movie is still logged, with ok false, but leaves the movie state
    // alone.
    if (!movieLoaded) return;
    movieOwnSize = false;
    movieArea = call.area;
}

void HeadlessPlatform::PlayMovie(int hostGadget) {
    MovieCall call;
    call.kind = MovieCall::Play;
    call.ok = movieLoaded;
    call.gadget = hostGadget;
    call.shownBefore = shown.size();
    movieCalls.push_back(call);
    if (!movieLoaded) return;
    moviePlaying = true;
    movieHost = hostGadget;
}

// Logs an entry even when no movie is loaded. LoadMovie and ReleaseMoviePlayer rely on this, since
// they relabel the last entry right after calling it.
void HeadlessPlatform::FreeMovie() {
    MovieCall call;
    call.kind = MovieCall::Free;
    call.shownBefore = shown.size();
    movieCalls.push_back(call);
    movieLoaded = false;
    moviePlaying = false;
    moviePath.clear();
    movieOwnSize = false;
    movieArea = {};
    movieHost = 0;
}

void HeadlessPlatform::ReleaseMoviePlayer() {
    FreeMovie();
    movieCalls.back().kind = MovieCall::Release;
    moviePlayerReleased = true;
}

}  // namespace glimra
