#include "formats/standard_readers.h"

#include "core/read_why.h"

namespace glimra {

ReadResult ReadStandardPicture(ByteSpan bytes, Picture& picture) {
    using Reader = ReadResult (*)(ByteSpan, Picture&);
    static constexpr Reader readers[] = {ReadIcoPicture,      ReadBmpPicture,  ReadJpegPicture, ReadPngPicture,
                                         ReadTgaPicture,      ReadTiffPicture, ReadJpeg2000Picture,
                                         ReadWebpPicture,     ReadAvifPicture, ReadHeifPicture, ReadJxlPicture};
    for (Reader reader : readers) {
        const ReadResult result = reader(bytes, picture);
        if (result == ReadResult::NotMine) continue;
        if (result == ReadResult::Failed) picture = Picture();
        return result;
    }
    NoteReadFault(ReadFault::NotThisFormat);
    return ReadResult::Failed;
}

}  // namespace glimra
