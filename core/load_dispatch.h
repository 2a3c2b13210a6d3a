// The load dispatch: turns the current file of the folder list into a picture
// in SLOT_VIEW (and its copy in SLOT_BASE), choosing the loader by extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/extensions.h"
#include "core/picture.h"

namespace glimra {

LoadGroup GroupOfExtension(const std::string& lowerExtension);
bool IsMovieExtension(const std::string& lowerExtension);

// Decodes the file at path as the group's loader would, without touching the
// store: callable from any thread. Done with the picture the loader would
// put into SLOT_VIEW; Failed when the loader would leave SLOT_VIEW empty;
// NotMine when it would leave SLOT_VIEW as it was (the file could not be
// read, or its content is not the format).
ReadResult DecodeFileForGroup(LoadGroup group, const std::string& path, Picture& picture);

// The loaders of the IFF, PCX and DDS groups: the file at path, read whole,
// through its format's reader (the Atari loader is formats/atari_st.h's).
// NotMine when the file cannot be read.
ReadResult LoadIffPicture(const std::string& path, Picture& picture);
ReadResult LoadPcxPicture(const std::string& path, Picture& picture);
ReadResult LoadDdsPicture(const std::string& path, Picture& picture);

// Runs the loader chosen for the current FileList entry. See the shell for
// what happens next (information line, layout). A file that does not load
// leaves both slots empty (an Atari file its black picture) and the picture
// area showing SLOT_BLANK.
void LoadCurrentFile();

// Where a load shows a slot in the picture area, and how it reports a file
// the standard loader could not read: both belong to the window, so the
// shell sets them at start-up. Unset, a load only fills the slots.
struct LoadView {
    void (*showSlot)(std::int64_t slot) = nullptr;
    void (*reportFailure)() = nullptr;
};
void SetLoadView(LoadView view);

// Runs the loader chosen for one path's extension into SLOT_VIEW, exactly as
// the dispatch would (pre-created pictures, failure rules), without any
// folder list, picture area, message box or copy into SLOT_BASE (only turns
// need that copy). Used by glimra-convert.
void LoadPathAsDispatch(const std::string& path);
// The same without the store, callable from any thread: true with the
// picture LoadPathAsDispatch would leave in an empty SLOT_VIEW, false when
// it would leave it empty.
bool DecodePathAsDispatch(const std::string& path, Picture& picture);

// Fills SLOT_VIEW with a 32-bit bitmap copy of an icon file's picture.
void LoadIconPicture(const std::string& path);

}  // namespace glimra
