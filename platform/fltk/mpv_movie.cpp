#include "platform/fltk/mpv_movie.h"

#include <FL/Fl.H>
#include <FL/Fl_Widget.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>
#include <fcntl.h>
#include <malloc.h>
#include <mpv/client.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <filesystem>

#include "core/file_access.h"

namespace glimra {

namespace {

// X keeps window sizes and positions in 16 bits.
constexpr int X_LIMIT = 32767;

int ClampSide(int v) { return std::clamp(v, 0, X_LIMIT); }
int ClampPos(int v) { return std::clamp(v, -X_LIMIT, X_LIMIT); }

// A plain black child window. Drops land on the window under the pointer, so
// while the video covers the gadget they are handed on to the gadget.
class BlackWindow : public Fl_Window {
public:
    BlackWindow(int x, int y, int w, int h) : Fl_Window(x, y, w, h) {
        box(FL_FLAT_BOX);
        color(FL_BLACK);
        end();
    }
    Fl_Widget* dropTarget = nullptr;

    int handle(int event) override {
        switch (event) {
        case FL_DND_ENTER:
        case FL_DND_DRAG:
        case FL_DND_LEAVE:
        case FL_DND_RELEASE:
        case FL_PASTE:
            if (dropTarget) return dropTarget->handle(event);
            return 0;
        case FL_PUSH:
        case FL_RELEASE:
        case FL_FOCUS:
            return 0;  // never take the keyboard away from the main window
        default:
            return Fl_Window::handle(event);
        }
    }
};

// Whether the display can give a hardware driver a GL context: Mesa's
// drivers need DRI3 or DRI2, NVIDIA's its own NV-GLX. Without any (virtual
// displays, forwarded X), mpv's GL probe can only end on a software
// renderer, which it refuses after loading it: Mesa with LLVM, whose 60 MB
// stay mapped for good, and up to 200 ms more before each file shows.
bool DirectRendering() {
    int opcode = 0, event = 0, error = 0;
    for (const char* name : {"DRI3", "DRI2", "NV-GLX"})
        if (XQueryExtension(fl_display, name, &opcode, &event, &error)) return true;
    return false;
}

// The outputs of mpv's "vo" list worth trying on this display: the GL ones
// only where GL can be had in hardware, unless nothing else is left.
std::string UsableOutputs(const std::string& outputs) {
    if (DirectRendering()) return outputs;
    std::string kept;
    std::size_t start = 0;
    while (start <= outputs.size()) {
        const std::size_t end = std::min(outputs.find(',', start), outputs.size());
        const std::string output = outputs.substr(start, end - start);
        if (!output.empty() && output.rfind("gpu", 0) != 0) kept += (kept.empty() ? "" : ",") + output;
        start = end + 1;
    }
    return kept.empty() ? outputs : kept;
}

// glibc raises its trim and mmap thresholds each time a large block is
// freed, up to 32 MB and 64 MB, and keeps freed memory below them for reuse;
// a player's frame pools then stay with the process after the player ends.
// Fixed thresholds (glibc's starting values) let freed memory go back.
void KeepHeapReturnable() {
    static const bool set = [] {
        mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        return true;
    }();
    (void)set;
}

void SetOption(mpv_handle* mpv, const char* name, const char* value) {
    mpv_set_option_string(mpv, name, value);
}

}  // namespace

MpvMovie::MpvMovie() : MpvMovie(Options{}) {}

MpvMovie::MpvMovie(Options options) : options_(std::move(options)) {}

MpvMovie::~MpvMovie() { Shutdown(); }

bool MpvMovie::Load(const std::string& path) {
    // The next movie reuses the running player; with no movie it ends.
    Stop();
    // Only what is cheap to know at once is checked here; a file the player
    // turns out not to understand is reported by mpv later and unloads then.
    FileFacts facts;
    const int fd = path.empty() || !FactsOf(path, facts) || !facts.regular ? -1 : OpenForReading(path);
    if (fd < 0) {
        EndPlayer();
        return false;
    }
    ::close(fd);

    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    // An absolute path can never be mistaken for a URL or an mpv protocol.
    path_ = ec ? path : absolute.string();
    loaded_ = true;
    started_ = false;
    ownSize_ = true;
    areaX_ = areaY_ = areaW_ = areaH_ = 0;
    return true;
}

void MpvMovie::SetVideoArea(int x, int y, int width, int height) {
    if (!loaded_) return;
    ownSize_ = false;
    areaX_ = ClampPos(x);
    areaY_ = ClampPos(y);
    areaW_ = ClampSide(width);
    areaH_ = ClampSide(height);
    if (mpv_) ApplyScaling();
    if (started_) PlaceWindows();
}

void MpvMovie::PlayInHost(Fl_Widget* host) {
    if (!loaded_ || !host) return;
    Fl_Window* parent = host->as_window() ? host->as_window() : host->window();
    if (!parent || !EnsurePlayer(parent)) return;
    host_ = host;
    // Either window may be the one under the pointer when a drop arrives.
    static_cast<BlackWindow*>(clip_)->dropTarget = host;
    static_cast<BlackWindow*>(video_)->dropTarget = host;

    if (!started_) {
        // Everything goes to mpv asynchronously, in order: its core may be
        // busy setting up a video output, and the event loop must not wait.
        // The VO reads the window id when it starts; our window may have been
        // made anew since the last file (the main window shown again).
        std::int64_t wid = static_cast<std::int64_t>(fl_xid(video_));
        mpv_set_property_async(mpv_, 0, "wid", MPV_FORMAT_INT64, &wid);
        // Own size: mpv shows the video unscaled at the top-left corner of a
        // video window as large as the gadget, which is the movie's own size
        // clipped to the gadget without waiting for the file to be probed.
        ApplyScaling();
        SetProperty("pause", "no");
        const char* command[] = {"loadfile", path_.c_str(), "replace", nullptr};
        ++loadSequence_;
        if (mpv_command_async(mpv_, loadSequence_, command) < 0) {
            loaded_ = false;
            HideVideo();
            return;
        }
        ++pendingStarts_;
        started_ = true;
    } else {
        SetProperty("pause", "no");
    }
    PlaceWindows();
}

void MpvMovie::SetProperty(const char* name, const char* value) {
    mpv_set_property_async(mpv_, 0, name, MPV_FORMAT_STRING, &value);
}

void MpvMovie::ApplyScaling() {
    // mpv aligns an unscaled video only while it keeps the aspect; a
    // stretched one fills its window edge to edge.
    SetProperty("keepaspect", ownSize_ ? "yes" : "no");
    SetProperty("video-unscaled", ownSize_ ? "yes" : "no");
}

void MpvMovie::HostMoved() {
    if (loaded_ && started_) PlaceWindows();
}

void MpvMovie::Free() {
    Stop();
    EndPlayer();
}

void MpvMovie::Stop() {
    if (mpv_ && started_) {
        const char* command[] = {"stop", nullptr};
        mpv_command_async(mpv_, 0, command);
    }
    loaded_ = false;
    started_ = false;
    path_.clear();
    ownSize_ = true;
    HideVideo();
}

// The player lives only while a movie is loaded. A stopped player still
// holds its decoders' frame pools, its video output and the heap its threads
// used, some 150 MB after one HD movie, and more with every movie after it;
// so it ends with its movie, and the heap it freed goes back to the system.
// The next movie starts a fresh one (10-20 ms, against 10-45 ms to end it).
void MpvMovie::EndPlayer() {
    if (!mpv_) return;
    mpv_set_wakeup_callback(mpv_, nullptr, nullptr);
    // Destroys mpv's own child window before ours go away.
    mpv_terminate_destroy(mpv_);
    mpv_ = nullptr;
    pendingStarts_ = 0;
    currentEntry_ = -1;
    malloc_trim(0);
}

void MpvMovie::Shutdown() {
    Free();
    if (wakeRead_ >= 0) {
        Fl::remove_fd(wakeRead_);
        ::close(wakeRead_);
        ::close(wakeWrite_);
        wakeRead_ = wakeWrite_ = -1;
    }
    // The main window deletes its children; ours may be gone already.
    if (clipTracker_ && !clipTracker_->deleted()) delete clip_;
    delete clipTracker_;
    clipTracker_ = nullptr;
    clip_ = video_ = nullptr;
    host_ = nullptr;
}

bool MpvMovie::EnsurePlayer(Fl_Window* parent) {
    if (clipTracker_ && clipTracker_->deleted()) {
        // The window that held our windows is gone: mpv must not keep
        // drawing into a window id that no longer exists.
        delete clipTracker_;
        clipTracker_ = nullptr;
        clip_ = video_ = nullptr;
        EndPlayer();
    }
    if (clip_ && clip_->parent() != parent) {
        clip_->parent()->remove(clip_);
        parent->add(clip_);
    }
    if (!clip_) {
        Fl_Group* saved = Fl_Group::current();
        Fl_Group::current(nullptr);
        auto* clip = new BlackWindow(0, 0, 1, 1);
        clip->begin();
        video_ = new BlackWindow(0, 0, 1, 1);
        clip->end();
        Fl_Group::current(saved);
        clip_ = clip;
        clipTracker_ = new Fl_Widget_Tracker(clip_);
        parent->add(clip_);
    }
    if (parent->shown() && !clip_->shown()) {
        clip_->show();
        video_->show();
        XUnmapWindow(fl_display, fl_xid(clip_));
        clipMapped_ = false;
    }
    if (!clip_->shown()) return false;  // no X window to play in yet
    XSync(fl_display, False);

    if (mpv_) return true;
    KeepHeapReturnable();
    mpv_ = mpv_create();
    if (!mpv_) return false;
    SetOption(mpv_, "config", "no");
    SetOption(mpv_, "terminal", "no");
    SetOption(mpv_, "load-scripts", "no");
    SetOption(mpv_, "osc", "no");
    SetOption(mpv_, "ytdl", "no");
    SetOption(mpv_, "osd-level", "0");
    SetOption(mpv_, "input-default-bindings", "no");
    SetOption(mpv_, "input-vo-keyboard", "no");
    SetOption(mpv_, "input-cursor", "no");
    SetOption(mpv_, "input-media-keys", "no");
    SetOption(mpv_, "cursor-autohide", "no");
    SetOption(mpv_, "vo", UsableOutputs(options_.videoOutput).c_str());
    if (!options_.gpuContext.empty()) SetOption(mpv_, "gpu-context", options_.gpuContext.c_str());
    if (!options_.audioOutput.empty()) SetOption(mpv_, "ao", options_.audioOutput.c_str());
    SetOption(mpv_, "hwdec", "no");
    SetOption(mpv_, "keepaspect", "no");
    SetOption(mpv_, "video-align-x", "-1");
    SetOption(mpv_, "video-align-y", "-1");
    SetOption(mpv_, "audio-display", "no");
    SetOption(mpv_, "sub-auto", "no");
    // Local files need no cache, and the movie never seeks back: the
    // demuxer reads a little ahead and keeps nothing behind.
    SetOption(mpv_, "cache", "no");
    SetOption(mpv_, "demuxer-max-bytes", "32MiB");
    SetOption(mpv_, "demuxer-max-back-bytes", "0");
    // Plays once and stays on its last frame: no looping, no end handling.
    SetOption(mpv_, "keep-open", "yes");
    SetOption(mpv_, "loop-file", "no");
    SetOption(mpv_, "loop-playlist", "no");
    SetOption(mpv_, "force-window", "no");
    SetOption(mpv_, "idle", "yes");
    std::int64_t wid = static_cast<std::int64_t>(fl_xid(video_));
    mpv_set_option(mpv_, "wid", MPV_FORMAT_INT64, &wid);
    if (mpv_initialize(mpv_) < 0) {
        mpv_terminate_destroy(mpv_);
        mpv_ = nullptr;
        return false;
    }

    int fds[2];
    if (wakeRead_ < 0 && ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
        Fl::add_fd(wakeRead_, FL_READ, &MpvMovie::OnWakeupPipe, this);
    }
    if (wakeRead_ >= 0) mpv_set_wakeup_callback(mpv_, &MpvMovie::OnMpvWakeup, this);
    return true;
}

void MpvMovie::PlaceWindows() {
    if (!clip_ || !host_ || !clip_->shown()) return;
    const bool hostIsWindow = host_->as_window() != nullptr;
    const int hx = hostIsWindow ? 0 : ClampPos(host_->x());
    const int hy = hostIsWindow ? 0 : ClampPos(host_->y());
    const int hw = ClampSide(host_->w());
    const int hh = ClampSide(host_->h());
    if (hw <= 0 || hh <= 0) {
        HideVideo();
        return;
    }
    clip_->resize(hx, hy, hw, hh);
    if (ownSize_) {
        video_->resize(0, 0, hw, hh);
    } else if (areaW_ > 0 && areaH_ > 0) {
        video_->resize(areaX_, areaY_, areaW_, areaH_);
    } else {
        video_->resize(0, 0, 1, 1);  // nothing to show: a 1 x 1 black dot
    }
    if (!clipMapped_) {
        XMapRaised(fl_display, fl_xid(clip_));
        clipMapped_ = true;
    }
    XFlush(fl_display);
}

void MpvMovie::HideVideo() {
    if (clip_ && clipMapped_ && clip_->shown() && !(clipTracker_ && clipTracker_->deleted())) {
        XUnmapWindow(fl_display, fl_xid(clip_));
        XFlush(fl_display);
    }
    clipMapped_ = false;
}

void MpvMovie::Unload() {
    loaded_ = false;
    started_ = false;
    path_.clear();
    HideVideo();
}

void MpvMovie::DrainEvents() {
    while (mpv_) {
        mpv_event* event = mpv_wait_event(mpv_, 0);
        if (!event || event->event_id == MPV_EVENT_NONE) break;
        if (event->event_id == MPV_EVENT_SHUTDOWN) break;
        if (event->event_id == MPV_EVENT_COMMAND_REPLY && event->error < 0 &&
            event->reply_userdata != 0) {
            // A loadfile mpv refused: no file will start for it.
            if (pendingStarts_ > 0) --pendingStarts_;
            if (event->reply_userdata == loadSequence_ && loaded_ && started_) Unload();
        } else if (event->event_id == MPV_EVENT_START_FILE && event->data) {
            const auto* start = static_cast<const mpv_event_start_file*>(event->data);
            if (pendingStarts_ > 0) --pendingStarts_;
            currentEntry_ = start->playlist_entry_id;
        } else if (event->event_id == MPV_EVENT_END_FILE && event->data) {
            const auto* end = static_cast<const mpv_event_end_file*>(event->data);
            // Only the end of the file we started last counts: the ends of
            // the files it replaced arrive late and mean nothing now.
            if (end->reason == MPV_END_FILE_REASON_ERROR && pendingStarts_ == 0 &&
                end->playlist_entry_id == currentEntry_ && loaded_ && started_) {
                Unload();
            }
        }
    }
    // A player left without a movie (mpv refused the file) ends too.
    if (!loaded_) EndPlayer();
}

void MpvMovie::OnWakeupPipe(int fd, void* self) {
    char buffer[64];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
    static_cast<MpvMovie*>(self)->DrainEvents();
}

void MpvMovie::OnMpvWakeup(void* self) {
    // Any thread of mpv's: only wake the event loop up.
    const char byte = 1;
    const int fd = static_cast<MpvMovie*>(self)->wakeWrite_;
    if (fd >= 0) {
        [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
    }
}

}  // namespace glimra
