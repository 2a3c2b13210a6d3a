#include "core/load_dispatch.h"


#include <new>

#include "core/file_list.h"
#include "core/image_store.h"
#include "core/text.h"
#include "core/view_state.h"
#include "formats/atari_st.h"
#include "formats/dds.h"
#include "formats/iff.h"
#include "formats/pcx.h"
#include "platform/platform.h"

namespace glimra {

namespace {

struct Row {
    const char* extension;
    LoadGroup group;
};

// Tested in this order; the first row that matches decides.
constexpr Row kTable[] = {
    {"gif", LoadGroup::Movie},    {"avi", LoadGroup::Movie},    {"mpg", LoadGroup::Movie},
    {"mp4", LoadGroup::Movie},    {"divx", LoadGroup::Movie},   {"wmv", LoadGroup::Movie},
    {"ico", LoadGroup::Icon},     {"iff", LoadGroup::Iff},      {"pcx", LoadGroup::Pcx},
    {"dds", LoadGroup::Dds},      {"bmp", LoadGroup::Standard}, {"tiff", LoadGroup::Standard},
    {"tga", LoadGroup::Standard}, {"jpg", LoadGroup::Standard}, {"jpeg", LoadGroup::Standard},
    {"png", LoadGroup::Standard}, {"pi1", LoadGroup::Atari},    {"pc1", LoadGroup::Atari},
    {"neo", LoadGroup::Atari},    {"pi2", LoadGroup::Atari},    {"pc2", LoadGroup::Atari},
    {"pi3", LoadGroup::Atari},    {"pc3", LoadGroup::Atari},
};

// The black picture the Atari loader starts from, sized by the extension.
void PrepareAtariPicture(const std::string& extension) {
    std::int64_t width = 320, height = 200;
    if (extension == "pi2" || extension == "pc2") width = 640;
    if (extension == "pi3" || extension == "pc3") width = 640, height = 400;
    CreateSlot(SLOT_VIEW, width, height, 24);
}

void ShowLoadFailure() {
    if (Platform* platform = CurrentPlatform())
        platform->ShowMessage("erreur", "probleme de chargement d'une image");
}

// Runs the loader of the group; true when the ending is the short one.
// reportFailure: raise the standard group's message box.
bool RunLoader(LoadGroup group, const std::string& extension, const std::string& path, bool reportFailure) {
    switch (group) {
        case LoadGroup::Icon:
            LoadIconPicture(path);
            View().rotationAngle = 0;
            return false;
        case LoadGroup::Iff:
            LoadIffPicture(SLOT_VIEW, path);
            View().rotationAngle = 0;
            return true;
        case LoadGroup::Pcx:
            LoadPcxPicture(path);
            View().rotationAngle = 0;
            return true;
        case LoadGroup::Dds:
            LoadDdsPicture(SLOT_VIEW, path);
            View().rotationAngle = 0;
            return true;
        case LoadGroup::Standard:
            if (LoadStandardPicture(SLOT_VIEW, path) == NO_IMAGE) {
                if (reportFailure) ShowLoadFailure();
            } else {
                View().rotationAngle = 0;
            }
            return false;
        case LoadGroup::Atari:
            PrepareAtariPicture(extension);
            LoadAtariPicture(path);
            View().rotationAngle = 0;
            return false;
        case LoadGroup::Movie:
        case LoadGroup::None:
            break;
    }
    return false;
}

void FullEnding() {
    if (SlotExists(SLOT_VIEW)) {
        CopySlot(SLOT_VIEW, SLOT_BASE);
    } else {
        FreeSlot(SLOT_BASE);
    }
}

}  // namespace

LoadGroup GroupOfExtension(const std::string& lowerExtension) {
    for (const Row& row : kTable)
        if (lowerExtension == row.extension) return row.group;
    return LoadGroup::None;
}

bool IsMovieExtension(const std::string& lowerExtension) {
    return GroupOfExtension(lowerExtension) == LoadGroup::Movie;
}

void ShowSlot(std::int64_t number) {
    if (Platform* platform = CurrentPlatform()) platform->SetGadgetImage(GADGET_IMAGE, SlotBitmap(number));
}

void LoadCurrentFile() {
    const FileEntry* entry = Files().Current();
    if (View().fileCount != 0 && entry) {
        const std::string extension = LowerCase(ExtensionOf(entry->path));
        const LoadGroup group = GroupOfExtension(extension);
        if (group == LoadGroup::Movie) return;
        ShowSlot(SLOT_LOADING);
        // Every file access goes through the name as the file system spells it.
        if (RunLoader(group, extension, entry->realPath, true)) {
            CopySlot(SLOT_VIEW, SLOT_BASE);
            return;
        }
    }
    FullEnding();
    ShowSlot(SLOT_BLANK);
}

void LoadPathAsDispatch(const std::string& path) {
    const std::string extension = LowerCase(ExtensionOf(path));
    const LoadGroup group = GroupOfExtension(extension);
    if (group == LoadGroup::Movie || group == LoadGroup::None) return;
    RunLoader(group, extension, path, false);
}

void LoadIconPicture(const std::string& path) {
    const ImageNumber temporary = LoadStandardPicture(NEW_IMAGE, path);
    if (temporary == NO_IMAGE) return;
    if (CreateSlot(SLOT_VIEW, SlotWidth(temporary), SlotHeight(temporary), 32, TRANSPARENT) != NO_IMAGE &&
        BeginDrawing(SLOT_VIEW)) {
        SetDrawMode(DRAW_ALL_CHANNELS);
        DrawPicture(SlotBitmap(temporary), 0, 0);
        EndDrawing();
    }
    FreeSlot(temporary);
}

}  // namespace glimra
