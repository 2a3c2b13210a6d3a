/*
 * Rotates and mirrors the shown picture. A command starts from a fresh copy of SLOT_BASE in
 * SLOT_VIEW, so repeated turns do not build on each other's results; Turn and Mirror then refresh
 * the info line before the layout, which needs the new size.
 */
#include "shell/turn_commands.h"

#include "core/image_store.h"
#include "core/load_dispatch.h"
#include "core/turns.h"
#include "core/view_state.h"
#include "shell/view_layout.h"

namespace glimra {

namespace {

void RestartFromBase() {
    if (SlotExists(SLOT_BASE)) CopySlot(SLOT_BASE, SLOT_VIEW);
}

// Puts a routine's result into SLOT_VIEW (and frees it).
void TakeResult(ImageNumber result) {
    if (result == NO_IMAGE) return;
    CopySlot(result, SLOT_VIEW);
    FreeSlot(result);
}

void Turn(std::int64_t delta, ImageNumber placeholder) {
    ViewState& view = View();
    RestartFromBase();
    ShowSlot(placeholder);
    view.rotationAngle += delta;
    // A left turn from 0 gives -90 and so 270; a right turn from 270 gives 360 and so 0, where the
    // base copy is used unrotated.
    if (view.rotationAngle < 0) view.rotationAngle += 360;
    if (view.rotationAngle >= 360) view.rotationAngle = 0;
    if (view.rotationAngle == 0) {
        RestartFromBase();
    } else {
        TakeResult(RotateBitmap(SlotBitmap(SLOT_VIEW), view.rotationAngle));
    }
    UpdateInfoLine();
    LayoutView();
}

void Mirror(ImageNumber (*routine)(BitmapHandle)) {
    RestartFromBase();
    const ImageNumber result = routine(SlotBitmap(SLOT_VIEW));
    if (result != NO_IMAGE) {
        CopySlot(result, SLOT_VIEW);
        // The base takes the mirrored picture too, so later turns start from it.
        if (SlotExists(SLOT_BASE)) CopySlot(result, SLOT_BASE);
        FreeSlot(result);
    }
    UpdateInfoLine();
    LayoutView();
}

}  // namespace

void TurnRight() { Turn(90, SLOT_WAIT_RIGHT); }
void TurnLeft() { Turn(-90, SLOT_WAIT_LEFT); }
void MirrorLeftRight() { Mirror(MirrorBitmap); }
void FlipTopBottom() { Mirror(FlipBitmap); }

}  // namespace glimra
