// Movies through DirectShow: a filter graph built by RenderFile, which also
// plays the sound where there is an audio device. Its video window becomes
// a child of the host gadget, hands its keys and clicks to our window (so
// the shortcuts keep working over it) and pauses on the last frame when the
// graph reports the end.
#pragma once

#include <dshow.h>

#include "platform/win32/com_ref.h"
#include "platform/win32/movie_road.h"

namespace glimra {

class DirectShowMovie : public MovieRoad {
public:
    DirectShowMovie() = default;
    ~DirectShowMovie() override { Free(); }
    DirectShowMovie(const DirectShowMovie&) = delete;
    DirectShowMovie& operator=(const DirectShowMovie&) = delete;

    bool Load(const std::string& path) override;
    bool IsLoaded() const override { return static_cast<bool>(graph_); }
    // True when the loaded graph renders a picture (not only sound).
    bool HasVideo() const { return videoWidth_ > 0 && videoHeight_ > 0; }
    void SetArea(int x, int y, int width, int height) override;
    void Play(HWND host) override;
    void Free() override;

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void OnGraphEvents();

    ComRef<IGraphBuilder> graph_;
    ComRef<IMediaControl> control_;
    ComRef<IMediaEventEx> events_;
    ComRef<IVideoWindow> video_;
    // A message-only window of ours that receives the graph's notices on
    // the program's thread.
    HWND notices_ = nullptr;
    bool shown_ = false;
    long videoWidth_ = 0, videoHeight_ = 0;
    int areaX_ = 0, areaY_ = 0, areaWidth_ = 0, areaHeight_ = 0;
};

}  // namespace glimra
