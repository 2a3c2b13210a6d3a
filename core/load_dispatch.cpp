#include "core/load_dispatch.h"

#include <cstring>
#include <memory>
#include <utility>

#include "core/colour_profile.h"
#include "core/file_bytes.h"
#include "core/file_list.h"
#include "core/picture_cache.h"
#include "core/read_ahead.h"
#include "core/read_why.h"
#include "core/image_store.h"
#include "core/text.h"
#include "core/view_state.h"
#include "formats/atari_st.h"
#include "formats/dds.h"
#include "formats/iff.h"
#include "formats/pcx.h"
#include "formats/standard_readers.h"

namespace glimra {

namespace {

// The black picture the Atari loader starts from, sized by the extension.
// The Atari loader's black picture, of the screen size the extension names,
// is made before the file is read: it stays when the file is not read.
std::pair<std::int64_t, std::int64_t> AtariScreenSize(const std::string& extension) {
    if (extension == "pi2" || extension == "pc2") return {640, 200};
    if (extension == "pi3" || extension == "pc3") return {640, 400};
    return {320, 200};
}

void PrepareAtariPicture(const std::string& extension) {
    const auto [width, height] = AtariScreenSize(extension);
    CreateSlot(SLOT_VIEW, width, height, 24);
}

LoadView g_loadView;

void Show(std::int64_t slot) {
    if (g_loadView.showSlot) g_loadView.showSlot(slot);
}

// The whole file through one reader; NotMine when it cannot be read, or
// when its head already shows that the reader would not take it.
ReadResult ReadWhole(const std::string& path, HeadCheck wanted, ReadResult (*reader)(ByteSpan, Picture&),
                     Picture& picture) {
    const FileBytes file(path, SIZE_MAX, wanted);
    if (!file.complete() && !file.declined()) NoteReadFault(ReadFault::Unreadable);
    if (!file.data()) return ReadResult::NotMine;
    return reader({file.data(), file.size()}, picture);
}

// The standard road reads the file whole, an empty one included, which no
// reader takes: only a file that cannot be read leaves the picture shown.
// A file whose head no reader wants fails as a whole one would.
ReadResult ReadStandardFile(const std::string& path, Picture& picture) {
    const FileBytes file(path, SIZE_MAX, StandardMayTake);
    if (file.declined()) return ReadResult::Failed;
    if (!file.complete()) {
        NoteReadFault(ReadFault::Unreadable);
        return ReadResult::NotMine;
    }
    return ReadStandardPicture({file.data(), file.size()}, picture);
}

// The icon loader's picture: the standard decode redrawn, every channel, into
// a 32-bit bitmap (a picture without alpha becomes opaque).
ReadResult ReadIconFile(const std::string& path, Picture& picture) {
    Picture decoded;
    if (ReadWhole(path, StandardMayTake, ReadStandardPicture, decoded) != ReadResult::Done) return ReadResult::NotMine;
    const Image& from = decoded.image;
    if (!picture.Make(from.width, from.height, 32, TRANSPARENT)) return ReadResult::Failed;
    for (std::int64_t y = 0; y < from.height; ++y) {
        const std::uint8_t* in = from.Row(y);
        std::uint8_t* out = picture.image.Row(y);
        if (from.depth == 32) {
            std::memcpy(out, in, static_cast<std::size_t>(from.width) * 4);
            continue;
        }
        for (std::int64_t x = 0; x < from.width; ++x, in += 3, out += 4)
            out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 255;
    }
    return ReadResult::Done;
}

// Puts what the group's loader decoded into SLOT_VIEW, with the slot rules
// and the rotation reset of that loader; true when the ending is the short
// one.
bool ApplyLoad(LoadGroup group, const std::string& extension, ReadResult result,
               std::shared_ptr<const Picture> picture) {
    if (group == LoadGroup::Movie || group == LoadGroup::None) return false;
    if (group == LoadGroup::Atari) {
        PrepareAtariPicture(extension);
        FreeSlot(SLOT_BASE);  // the Atari loader's scratch canvas, left empty
    }
    if (result == ReadResult::Done) {
        PutSlotPicture(SLOT_VIEW, std::move(picture));
    } else if (result == ReadResult::Failed) {
        FreeSlot(SLOT_VIEW);
    }
    if (group != LoadGroup::Standard || result == ReadResult::Done) View().rotationAngle = 0;
    return group == LoadGroup::Iff || group == LoadGroup::Pcx || group == LoadGroup::Dds;
}

ReadResult DecodeByGroup(LoadGroup group, const std::string& path, Picture& picture) {
    switch (group) {
        case LoadGroup::Icon: return ReadIconFile(path, picture);
        case LoadGroup::Iff: return LoadIffPicture(path, picture);
        case LoadGroup::Pcx: return LoadPcxPicture(path, picture);
        case LoadGroup::Dds: return LoadDdsPicture(path, picture);
        case LoadGroup::Standard: return ReadStandardFile(path, picture);
        case LoadGroup::Atari: return LoadAtariPicture(path, picture);
        case LoadGroup::Movie:
        case LoadGroup::None: break;
    }
    return ReadResult::NotMine;
}

struct Decoded {
    ReadResult result = ReadResult::NotMine;
    std::shared_ptr<const Picture> picture;
};

Decoded Decode(LoadGroup group, const std::string& path) {
    Picture picture;
    const ReadResult result = DecodeFileForGroup(group, path, picture);
    if (result != ReadResult::Done) return {result, nullptr};
    return {result, std::make_shared<const Picture>(std::move(picture))};
}

// The picture of an unchanged file comes from the cache; a fresh decode goes
// into it. A file that cannot be looked at takes the decode road, and with
// it the loader's own failure rules.
Decoded DecodeThroughCache(LoadGroup group, const std::string& path) {
    FileKey key;
    if (!IdentifyFile(path, static_cast<int>(group), key)) return Decode(group, path);
    // Read ahead already: one decode of it is enough.
    PictureReadAhead().WaitFor(key);
    if (auto cached = DecodedPictures().Find(key)) return {ReadResult::Done, std::move(cached)};
    if (auto made = PictureReadAhead().TakeHandedOver(key)) return {ReadResult::Done, std::move(made)};
    DecodedPictures().MakeRoomForNext();
    Decoded decoded = Decode(group, path);
    if (decoded.result == ReadResult::Done) DecodedPictures().Insert(key, decoded.picture);
    return decoded;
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
    for (const ExtensionRow& row : EXTENSION_TABLE)
        if (lowerExtension == row.extension) return row.group;
    return LoadGroup::None;
}

bool IsMovieExtension(const std::string& lowerExtension) {
    return GroupOfExtension(lowerExtension) == LoadGroup::Movie;
}

ReadResult LoadIffPicture(const std::string& path, Picture& picture) {
    return ReadWhole(path, IffMayTake, ReadIffPicture, picture);
}

ReadResult LoadPcxPicture(const std::string& path, Picture& picture) {
    return ReadWhole(path, PcxMayTake, ReadPcxPicture, picture);
}

ReadResult LoadDdsPicture(const std::string& path, Picture& picture) {
    return ReadWhole(path, DdsMayTake, ReadDdsPicture, picture);
}

ReadResult DecodeFileForGroup(LoadGroup group, const std::string& path, Picture& picture) {
    TakeReadWhy();  // a reason left by an earlier read on this thread is not this one's
    const ReadResult result = DecodeByGroup(group, path, picture);
    if (result == ReadResult::NotMine) NoteReadFault(ReadFault::NotThisFormat);
    // The standard readers give their pictures the target's colours; the
    // older formats know no colour space and are taken as sRGB.
    const bool ownColours = group == LoadGroup::Standard || group == LoadGroup::Icon;
    if (result == ReadResult::Done && !ownColours) ToTargetColours(picture, {});
    return result;
}

void SetLoadView(LoadView view) { g_loadView = view; }

void LoadCurrentFile() {
    const FileEntry* entry = Files().Current();
    bool standardFailed = false;
    if (View().fileCount != 0 && entry) {
        NoteCurrentFileLoaded();
        const std::string extension = LowerCase(ExtensionOf(entry->key));
        const LoadGroup group = GroupOfExtension(extension);
        if (group == LoadGroup::Movie) return;
        Show(SLOT_LOADING);
        // Every file access goes through the name as the file system spells it.
        Decoded decoded = DecodeThroughCache(group, entry->path);
        const bool failed = decoded.result != ReadResult::Done;
        const bool shortEnding = ApplyLoad(group, extension, decoded.result, std::move(decoded.picture));
        // A file that does not load leaves the picture area empty: whatever
        // SLOT_VIEW held belongs to another file, and would be shown under
        // this one's name. The Atari loader's black picture is its own result.
        if (failed && group != LoadGroup::Atari) {
            FreeSlot(SLOT_VIEW);
            standardFailed = group == LoadGroup::Standard;
        } else if (shortEnding) {
            CopySlot(SLOT_VIEW, SLOT_BASE);
            return;
        }
    }
    FullEnding();
    Show(SLOT_BLANK);
    if (standardFailed && g_loadView.reportFailure) g_loadView.reportFailure();
}

void LoadPathAsDispatch(const std::string& path) {
    const std::string extension = LowerCase(ExtensionOf(path));
    const LoadGroup group = GroupOfExtension(extension);
    if (group == LoadGroup::Movie || group == LoadGroup::None) return;
    Decoded decoded = Decode(group, path);
    ApplyLoad(group, extension, decoded.result, std::move(decoded.picture));
}

bool DecodePathAsDispatch(const std::string& path, Picture& picture) {
    const std::string extension = LowerCase(ExtensionOf(path));
    const LoadGroup group = GroupOfExtension(extension);
    if (group == LoadGroup::Movie || group == LoadGroup::None) return false;
    const ReadResult result = DecodeFileForGroup(group, path, picture);
    if (result == ReadResult::Done) return true;
    picture = Picture();
    if (group != LoadGroup::Atari || result != ReadResult::NotMine) return false;
    const auto [width, height] = AtariScreenSize(extension);
    return picture.Make(width, height, 24);
}

void LoadIconPicture(const std::string& path) {
    Picture picture;
    const ReadResult result = ReadIconFile(path, picture);
    PlaceReadResult(SLOT_VIEW, result, std::move(picture));
}

}  // namespace glimra
