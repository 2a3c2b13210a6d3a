// The program's one movie object: libmpv playing a file inside an FLTK
// gadget.
//
// Embedding: two child X windows of ours sit over the host gadget. The clip
// window has the gadget's rectangle, so X clips the video to the gadget; the
// video window inside it is the video area, and mpv renders into it through
// `wid` (vo gpu, falling back to x11 where there is no usable GL). mpv then
// keeps its own timing on its own threads; the event loop never waits for it.
//
// The mpv context is created on the first play, so a session that never
// opens a movie pays nothing for it, and ended when the movie is freed, so
// that a picture after a movie gets its memory back; a movie replacing a
// movie keeps it. mpv's on-screen controls, key and mouse
// bindings are off so that the viewer's shortcuts keep working over a movie.
#pragma once

#include <cstdint>
#include <string>

class Fl_Widget;
class Fl_Window;
class Fl_Widget_Tracker;
struct mpv_handle;

namespace glimra {

class MpvMovie {
public:
    struct Options {
        // mpv's "vo" list. x11 draws without GL (virtual displays). The GL
        // outputs (gpu...) are left out where the display offers no
        // hardware GL.
        std::string videoOutput = "gpu,x11";
        // GL through EGL only. Where GLX cannot give mpv a context (virtual
        // displays), its failed probe breaks mpv's X connection, and Xlib
        // hands that to the process-wide I/O error handler, which ends the
        // program; EGL fails cleanly and mpv falls back to x11.
        std::string gpuContext = "x11egl";
        // mpv's "ao" list; empty: mpv's own choice, which plays silently
        // when there is no audio device.
        std::string audioOutput;
    };

    MpvMovie();
    explicit MpvMovie(Options options);
    ~MpvMovie();
    MpvMovie(const MpvMovie&) = delete;
    MpvMovie& operator=(const MpvMovie&) = delete;

    // Opens path for playback, stopping and releasing any movie loaded
    // before. False when the file cannot be opened; then no movie is loaded.
    // After a success the video area is the movie's own size at 0, 0.
    bool Load(const std::string& path);

    // True from a successful Load until Free, a replacing Load, or the
    // player's report that the file cannot be played.
    bool IsLoaded() const { return loaded_; }

    // The video is stretched to this rectangle, relative to the host gadget's
    // top-left corner. An empty rectangle shows nothing.
    void SetVideoArea(int x, int y, int width, int height);

    // Puts the video over host (clipped to it), shows it and starts it from
    // the beginning after a load. Nothing happens without a loaded movie.
    void PlayInHost(Fl_Widget* host);

    // The host gadget moved or changed size: the video follows it.
    void HostMoved();

    // Stops playback and releases the movie; its video disappears at once.
    // The mpv context ends with it; the next play creates a new one.
    void Free();

    // Ends the player for good (shutdown): frees the movie, destroys the mpv
    // context and the child windows. Safe to call more than once.
    void Shutdown();

    // For tests: whether the mpv context exists yet.
    bool PlayerCreated() const { return mpv_ != nullptr; }

private:
    bool EnsurePlayer(Fl_Window* parent);
    void Stop();
    void EndPlayer();
    void PlaceWindows();
    void ApplyScaling();
    void SetProperty(const char* name, const char* value);
    void Unload();
    void HideVideo();
    void DrainEvents();
    static void OnWakeupPipe(int fd, void* self);
    static void OnMpvWakeup(void* self);

    Options options_;
    mpv_handle* mpv_ = nullptr;
    Fl_Window* clip_ = nullptr;
    Fl_Window* video_ = nullptr;
    Fl_Widget* host_ = nullptr;
    Fl_Widget_Tracker* clipTracker_ = nullptr;
    bool clipMapped_ = false;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;

    bool loaded_ = false;
    bool started_ = false;      // loadfile issued for the loaded movie
    std::string path_;
    bool ownSize_ = true;       // video area is the movie's own size at 0, 0
    int areaX_ = 0, areaY_ = 0, areaW_ = 0, areaH_ = 0;

    // mpv reports start and end of files asynchronously; these tell the end
    // of our current file apart from the ends of files it replaced.
    int pendingStarts_ = 0;
    long long currentEntry_ = -1;
    std::uint64_t loadSequence_ = 0;
};

}  // namespace glimra
