#include "shell/movie.h"

#include "core/file_list.h"
#include "core/image_store.h"
#include "core/load_dispatch.h"
#include "core/text.h"
#include "core/view_state.h"
#include "platform/platform.h"
#include "shell/view_layout.h"

namespace glimra {

void PlayMovieFile() {
    Platform* platform = CurrentPlatform();
    const FileEntry* entry = Files().Current();
    if (!platform || !entry) return;

    platform->SetWindowTitle(WindowTitleOf(entry->key));

    // Blank the picture area. The gadget keeps its own copy of the black
    // picture, so SLOT_VIEW can go at once and holds nothing afterwards.
    const GadgetBox gadget = platform->GetGadgetBox(GADGET_IMAGE);
    if (CreateSlot(SLOT_VIEW, gadget.width, gadget.height, 24) != NO_IMAGE) {
        if (BeginDrawing(SLOT_VIEW)) {
            FillBox(0, 0, gadget.width, gadget.height, MakeRgb(0, 0, 0));
            EndDrawing();
        }
        ShowSlot(SLOT_VIEW);
    }
    FreeSlot(SLOT_VIEW);

    // A file the player cannot open is not reported: the area stays black
    // under the file's name. Disk access goes by the name as it is spelled.
    platform->LoadMovie(entry->path);

    // A GIF keeps its own size at the gadget's corner; any other movie fills
    // the display, or the client size from the picture area's corner (cut
    // off by the window's right and bottom edges).
    if (ExtensionOf(entry->key) != "gif") {
        const ViewState& view = View();
        if (view.fullScreen == 1) {
            platform->SetMovieArea(0, 0, view.desktopWidth, view.desktopHeight);
            platform->SetGadgetBox(GADGET_IMAGE, {0, 0, view.desktopWidth, view.desktopHeight});
        } else {
            const WindowGeometry client = platform->GetWindowGeometry();
            platform->SetMovieArea(0, 0, client.width, client.height);
            platform->SetGadgetBox(GADGET_IMAGE, {AREA_LEFT, AREA_TOP, client.width, client.height});
        }
    }
    platform->PlayMovie(GADGET_IMAGE);
}

bool MovieLoaded() {
    Platform* platform = CurrentPlatform();
    return platform && platform->IsMovieLoaded();
}

void FreeMovie() {
    if (Platform* platform = CurrentPlatform()) platform->FreeMovie();
}

void SetMovieArea(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height) {
    if (Platform* platform = CurrentPlatform()) platform->SetMovieArea(x, y, width, height);
}

void ReleaseMoviePlayer() {
    if (Platform* platform = CurrentPlatform()) platform->ReleaseMoviePlayer();
}

}  // namespace glimra
