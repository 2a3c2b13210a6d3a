// The seam between the viewer and the desktop: everything the core and the
// shell ask of the window toolkit and the movie player goes through this
// interface. No toolkit type appears here. Implementations: FLTK + libmpv for
// the real program, an in-memory recorder for tests (headless_platform.h).
#pragma once

#include <cstdint>
#include <string>

#include "core/image_store.h"

namespace glimra {

// Gadget numbers of the main window.
constexpr int GADGET_LOAD = 4;
constexpr int GADGET_PREV = 5;
constexpr int GADGET_NEXT = 6;
constexpr int GADGET_IMAGE = 7;
constexpr int GADGET_CREDIT = 8;
constexpr int GADGET_INFO = 25;

class Platform {
public:
    virtual ~Platform() = default;

    // Shows an image in a gadget (null: none). The image gadget then takes
    // exactly the image's size, keeping its top-left corner. The handle stays
    // the caller's; the gadget must not keep reading it after the slot changes
    // without being handed it again.
    virtual void SetGadgetImage(int gadget, BitmapHandle image) = 0;

    // A modal message box with one OK button; returns when it is closed.
    virtual void ShowMessage(const std::string& title, const std::string& text) = 0;
};

// The platform in use; null when there is none (glimra-convert): showing and
// messages then do nothing.
Platform* CurrentPlatform();
void SetCurrentPlatform(Platform* platform);

}  // namespace glimra
