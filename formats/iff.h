// Amiga IFF pictures: FORM ILBM (1 to 8 bit planes through a palette, with
// extra-half-brite and hold-and-modify, or 24 planes of true colour) and
// FORM PBM (chunky, one palette index or three RGB bytes per pixel).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "core/picture.h"

namespace glimra {

// The BMHD fields the decoder uses, and the plane row size derived from them.
struct IffBitmapHeader {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int planes = 0;
    int masking = 0;      // 1: a mask plane row follows the colour planes of every row
    int compression = 0;  // 1: ByteRun1; anything else: stored as is
    std::int64_t rowBytes = 0;  // one plane row, padded to a multiple of 16 pixels
};

// The pixel data a converter reads: a stored body, or a ByteRun1 body that
// the converter unpacks row by row as it goes (one stream through the whole
// body, exactly as if unpacked whole into a zero-filled buffer first).
// Rows past the end of a stored body are left untouched: decoding stops
// where its data ends. Rows past the end of a packed body read as zeros.
struct IffPixelData {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    bool packed = false;
};

// ByteRun1 as a stream: Read hands out the next bytes of the unpacked data,
// zeros once the body is used up. A literal run cut by the end of the body
// gives the bytes that are there; a repeat run without its byte ends the body.
class ByteRun1Stream {
public:
    ByteRun1Stream(const std::uint8_t* body, std::size_t size) : body_(body), size_(size) {}
    void Read(std::uint8_t* out, std::size_t count);

private:
    const std::uint8_t* body_;
    std::size_t size_;
    std::size_t p_ = 0;
    std::size_t literal_ = 0;  // bytes of a literal run still to copy from body_ + p_
    std::size_t repeat_ = 0;   // copies of value_ still to write
    std::uint8_t value_ = 0;
};

// The palette: entries 0 to 256 are the picture's; the entries above stay
// black, so that a pixel value past 256 (planar data of 9 or more planes)
// shows black instead of reading outside the table.
constexpr int IFF_PALETTE_ENTRIES = 257;
constexpr int IFF_PALETTE_TABLE = 1024;
struct IffPalette {
    RgbColour entry[IFF_PALETTE_TABLE] = {};
};

// Bytes one picture row takes in the body (the distance between rows), and
// the bytes of it the converter actually reads.
std::int64_t IffRowStride(const IffBitmapHeader& header, bool pbm);
std::int64_t IffRowNeeded(const IffBitmapHeader& header, bool pbm);

struct IffUnpackBuffer {
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, Free> bytes;
    std::size_t size = 0;
};

// Unpacks a ByteRun1 body as one stream (runs are not cut at row ends) into
// a zero-filled buffer of outputSize bytes, or of fewer when the body cannot
// produce that many (each body byte yields at most 64). A run that would
// write past the buffer is cut. No bytes when memory runs out.
IffUnpackBuffer UnpackByteRun1(const std::uint8_t* body, std::size_t bodySize, std::size_t outputSize);

// The converters write every pixel of the picture into target (24-bit, the
// header's width and height), rows from the top.
void ConvertIlbmPlanar(const IffBitmapHeader& header, const IffPixelData& data, std::uint32_t camg,
                       std::int64_t cmapSize, const IffPalette& palette, Image& target);
void ConvertIlbmDeep(const IffBitmapHeader& header, const IffPixelData& data, Image& target);
void ConvertPbm8(const IffBitmapHeader& header, const IffPixelData& data, const IffPalette& palette,
                 Image& target);
void ConvertPbm24(const IffBitmapHeader& header, const IffPixelData& data, Image& target);

// The reader: checks the FORM header, walks the chunks in file order and
// builds a 24-bit picture. NotMine when no picture can be built from the
// chunks, Failed when the picture cannot be made.
// Whether ReadIffPicture could take a file, by its first 12 bytes and its
// size (see StandardMayTake).
bool IffMayTake(ByteSpan head, std::uint64_t fileSize);
ReadResult ReadIffPicture(ByteSpan file, Picture& picture);

}  // namespace glimra
