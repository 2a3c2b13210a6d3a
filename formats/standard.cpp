#include "formats/standard_readers.h"

#include <string>

#include "core/colour_profile.h"
#include "core/read_why.h"

namespace glimra {

bool StandardMayTake(ByteSpan head, std::uint64_t fileSize) {
    // The largest file a picture the store can hold could come from: every
    // pixel as four 32-bit samples (the widest any of these libraries
    // decodes), stored raw, plus room for what files carry besides the
    // picture (Exif, ICC, XMP, previews, a TIFF's further pages). PNG and
    // TIFF may be larger than their raw pixels (stored zlib blocks, filter
    // bytes, strip padding); those costs are tiny beside the margin.
    constexpr std::uint64_t kLargestFile = std::uint64_t(MAX_IMAGE_PIXELS) * 16 + (std::uint64_t{256} << 20);
    if (fileSize > kLargestFile) {
        NoteReadFault(ReadFault::TooLarge, "a file of " + std::to_string(fileSize) + " bytes");
        return false;
    }
    using Test = bool (*)(ByteSpan, std::uint64_t);
    static constexpr Test tests[] = {IcoMayTake,      BmpMayTake,   JpegMayTake,       PngMayTake,
                                     TgaMayTake,      TiffMayTake,  Jpeg2000MayTake,   WebpMayTake,
                                     HeifFamilyMayTake, JxlMayTake};
    for (Test test : tests)
        if (test(head, fileSize)) return true;
    NoteReadFault(ReadFault::NotThisFormat);
    return false;
}

ReadResult ReadStandardPicture(ByteSpan bytes, Picture& picture) {
    using Reader = ReadResult (*)(ByteSpan, Picture&);
    // Whether the reader gives its picture the target's colours itself (from
    // the file's colour description); the others' pictures are taken as sRGB.
    struct Entry {
        Reader read;
        bool ownColours;
    };
    static constexpr Entry readers[] = {{ReadIcoPicture, true},       {ReadBmpPicture, false},
                                        {ReadJpegPicture, true},      {ReadPngPicture, true},
                                        {ReadTgaPicture, false},      {ReadTiffPicture, true},
                                        {ReadJpeg2000Picture, false}, {ReadWebpPicture, true},
                                        {ReadAvifPicture, true},      {ReadHeifPicture, true},
                                        {ReadJxlPicture, true}};
    for (const Entry& reader : readers) {
        const ReadResult result = reader.read(bytes, picture);
        if (result == ReadResult::NotMine) continue;
        if (result == ReadResult::Failed) picture = Picture();
        if (result == ReadResult::Done && !reader.ownColours) ToTargetColours(picture, {});
        return result;
    }
    NoteReadFault(ReadFault::NotThisFormat);
    return ReadResult::Failed;
}

}  // namespace glimra
