// DirectDraw Surface pictures: the header classification, the DXT1/DXT3/DXT5
// block decoders and the ten uncompressed converters, then the texture
// formats games write (the DX10 header's DXGI formats, BC4 to BC7, BC6H).
// Only the main picture is decoded; its data starts right behind the
// 128-byte header (148 with the DX10 header), and mipmaps, array slices,
// cube faces or volume slices stored after it are ignored.
//
// Every decoder works on the whole file in memory and writes 32-bit pixels
// (blue, green, red, alpha; rows bottom-up), or 24-bit ones for the texture
// formats without alpha, straight into the picture being made. Only bytes inside the file are read: pixels whose data lies past the
// end of the file take the format's fill (opaque black, or opaque white for
// the alpha-only and luminance pictures).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/picture.h"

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

// The texture formats a game writes: a DXGI format number (from the DX10
// header, or the legacy FourCC that stands for it) plus DDS_DXGI, and the
// premultiplied DXT2 and DXT4.
constexpr DdsFormat DDS_DXGI = 0x10000000;
constexpr DdsFormat DDS_DXT2 = 0x20000002;
constexpr DdsFormat DDS_DXT4 = 0x20000004;

// Offset of the pixel data (and of the first block) in every file without
// the DX10 header; files with it hold their data 20 bytes further on.
constexpr std::size_t DDS_DATA_OFFSET = 128;
constexpr std::size_t DDS_DX10_DATA_OFFSET = 148;

struct DdsInfo {
    DdsFormat format = DDS_UNKNOWN;
    std::int32_t width = 0;   // from offset 16
    std::int32_t height = 0;  // from offset 12
    std::size_t dataOffset = DDS_DATA_OFFSET;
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

// The pixel format of the file in bytes, or DDS_UNKNOWN (then info is left
// untouched). Files shorter than the 128-byte header are never recognised.
DdsFormat ClassifyDdsHeader(DdsBytes file, DdsInfo& info);

// The formats ClassifyDdsHeader leaves unrecognised that the reader still
// decodes: the DX10 header's DXGI formats (the first array slice or cube
// face, top mipmap), the FourCCs ATI1, BC4U, BC4S, ATI2, BC5U, BC5S, DXT2,
// DXT4 and the Direct3D 9 float format numbers. DDS_UNKNOWN (info left
// untouched) for anything else.
DdsFormat ClassifyDdsTexture(DdsBytes file, DdsInfo& info);

// The reader's second half: makes the info's width x height picture and
// runs the format's decoder on file into it. NotMine when the info names no
// picture or no format.
// A picture of 512 x 512 pixels or more is decoded on every core.
ReadResult RenderDds(DdsBytes file, const DdsInfo& info, Picture& picture);
// The same on threads threads (1: the calling thread alone), whatever the
// size; the pixels are the same for every count.
ReadResult RenderDdsInThreads(DdsBytes file, const DdsInfo& info, Picture& picture, int threads);

// Whether DXT1 and DXT5 blocks may be decoded with byte shuffles where the
// processor has them (the default); off, the portable kernels run, as on a
// processor without them. Returns the previous setting. Both give the same
// pixels: tests compare them.
bool AllowDdsByteShuffles(bool allowed);

// The colour half of a block (8 bytes: colour0, colour1, index word). Fills
// the four-colour palette (alpha bytes 255) and returns the index word.
std::uint32_t BuildColourPalette(const std::uint8_t* colourBlock, ColourPalette& palette);
// The same with 1-bit alpha: three colours and transparent black when
// colour0 is not above colour1.
std::uint32_t BuildColourPaletteAlpha(const std::uint8_t* colourBlock, ColourPalette& palette);
// The alpha half of a DXT5 block (8 bytes): one alpha value per pixel number
// (row-major within the block).
void BuildAlphaLevels(const std::uint8_t* alphaBlock, std::uint8_t alpha[16]);

// The decoders, one per format. Each writes every pixel of target, a
// 32-bit picture of the size the file's header names: the pixels the file
// holds, the format's fill for the rest. A target of another size or depth
// gets only the fill, or nothing.
void DecodeDxt1(DdsBytes file, const Image& target);
void DecodeDxt1Alpha(DdsBytes file, const Image& target);
void DecodeDxt3(DdsBytes file, const Image& target);
void DecodeDxt5(DdsBytes file, const Image& target);
void ConvertA8(DdsBytes file, const Image& target);
void ConvertL8(DdsBytes file, const Image& target);
void ConvertA8L8(DdsBytes file, const Image& target);
void ConvertA8R8G8B8(DdsBytes file, const Image& target);
void ConvertX8R8G8B8(DdsBytes file, const Image& target);
void ConvertR8G8B8(DdsBytes file, const Image& target);
void ConvertR5G6B5(DdsBytes file, const Image& target);
void ConvertX1R5G5B5(DdsBytes file, const Image& target);
void ConvertA1R5G5B5(DdsBytes file, const Image& target);
void ConvertA4R4G4B4(DdsBytes file, const Image& target);

}  // namespace glimra
