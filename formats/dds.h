// DirectDraw Surface pictures: the header classification, the DXT1/DXT3/DXT5
// block decoders and the ten uncompressed converters. Only the main picture
// is decoded; its data starts right behind the 128-byte header, and mipmaps,
// cube faces or volume slices stored after it are ignored.
//
// Every decoder works on the whole file in memory and writes 32-bit pixels
// (blue, green, red, alpha; rows bottom-up) straight into a picture: the
// reader's own, or, for the per-format decoders, the image that the open
// drawing surface belongs to. Only bytes inside the file are read:
// pixels whose data lies past the end of the file are left as they were.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/image_store.h"

namespace glimra {

// The whole file as one buffer; the caller owns the bytes.
using DdsBytes = std::span<const std::uint8_t>;

// The program's code for a pixel format: opaque, compared for equality only.
using DdsFormat = std::int32_t;
constexpr DdsFormat DDS_UNKNOWN = 0;
constexpr DdsFormat DDS_A8 = 0x2000806;
constexpr DdsFormat DDS_L8 = 0x1000806;
constexpr DdsFormat DDS_A8L8 = 0x1008806;
constexpr DdsFormat DDS_DXT1 = 0x4156506;
constexpr DdsFormat DDS_DXT1A = 0x4A56506;  // DXT1 with 1-bit alpha
constexpr DdsFormat DDS_DXT3 = 0x4388806;
constexpr DdsFormat DDS_DXT5 = 0x4588806;
constexpr DdsFormat DDS_A8R8G8B8 = 0x1888806;
constexpr DdsFormat DDS_X8R8G8B8 = 0x888806;
constexpr DdsFormat DDS_R8G8B8 = 0x88806;
constexpr DdsFormat DDS_A4R4G4B4 = 0x1444406;
constexpr DdsFormat DDS_A1R5G5B5 = 0x1155506;
constexpr DdsFormat DDS_X1R5G5B5 = 0x155506;
constexpr DdsFormat DDS_R5G6B5 = 0x56506;

// Offset of the pixel data (and of the first block) in every file.
constexpr std::size_t DDS_DATA_OFFSET = 128;

struct DdsInfo {
    DdsFormat format = DDS_UNKNOWN;
    std::int32_t width = 0;   // from offset 16
    std::int32_t height = 0;  // from offset 12
};

// One palette entry per 2-bit index, each a whole pixel as it lies in the
// image's memory: blue | green << 8 | red << 16 | alpha << 24.
struct ColourPalette {
    std::uint32_t entry[4];
};

// The reader: a whole DDS file to a 32-bit picture. NotMine when the header
// is not recognised or names no picture, Failed when the picture cannot be
// made.
// Whether ReadDdsPicture could take a file, by its first bytes and its size
// (see StandardMayTake).
bool DdsMayTake(DdsBytes head, std::uint64_t fileSize);
ReadResult ReadDdsPicture(DdsBytes file, Picture& picture);

// Reads the DDS file at path into slot as a 32-bit picture. Nonzero when an
// image was created in the slot. A file that is not recognised leaves the
// slot as it was; an image the store refuses to make leaves it empty.
std::int64_t LoadDdsPicture(ImageNumber slot, const std::string& path);

// The pixel format of the file in bytes, or DDS_UNKNOWN (then info is left
// untouched). Files shorter than the 128-byte header are never recognised.
DdsFormat ClassifyDdsHeader(DdsBytes file, DdsInfo& info);

// The reader's second half: the info's width x height picture decoded from
// file. NotMine when the info names no picture.
ReadResult RenderDdsPicture(DdsBytes file, const DdsInfo& info, Picture& picture);

// Creates the info's width x height 32-bit picture in slot and decodes file
// into it. Nonzero when the image was created. A width or height of zero or
// below creates nothing and leaves the slot as it was.
std::int64_t RenderDds(ImageNumber slot, DdsBytes file, const DdsInfo& info);

// The colour half of a block (8 bytes: colour0, colour1, index word). Fills
// the four-colour palette (alpha bytes 255) and returns the index word.
std::uint32_t BuildColourPalette(const std::uint8_t* colourBlock, ColourPalette& palette);
// The same with 1-bit alpha: three colours and transparent black when
// colour0 is not above colour1.
std::uint32_t BuildColourPaletteAlpha(const std::uint8_t* colourBlock, ColourPalette& palette);
// The alpha half of a DXT5 block (8 bytes): one alpha value per pixel number
// (row-major within the block).
void BuildAlphaLevels(const std::uint8_t* alphaBlock, std::uint8_t alpha[16]);

// The decoders. Each reads width and height from the file's header and
// writes into the image of the open drawing surface, which must have that
// size (otherwise nothing is written).
void DecodeDxt1(DdsBytes file);
void DecodeDxt1Alpha(DdsBytes file);
void DecodeDxt3(DdsBytes file);
void DecodeDxt5(DdsBytes file);
void ConvertA8(DdsBytes file);
void ConvertL8(DdsBytes file);
void ConvertA8L8(DdsBytes file);
void ConvertA8R8G8B8(DdsBytes file);
void ConvertX8R8G8B8(DdsBytes file);
void ConvertR8G8B8(DdsBytes file);
void ConvertR5G6B5(DdsBytes file);
void ConvertX1R5G5B5(DdsBytes file);
void ConvertA1R5G5B5(DdsBytes file);
void ConvertA4R4G4B4(DdsBytes file);

}  // namespace glimra
