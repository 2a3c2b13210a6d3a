// The process-wide image store: numbered images ("slots"), the drawing
// surface opened on one of them, and the content-sniffing standard loader.
//
// Memory layout of every bitmap image (what the picture area and the turns
// read, and what decoders write straight into):
//   24-bit: blue, green, red per pixel, rows padded to a multiple of 4 bytes;
//   32-bit: blue, green, red, alpha per pixel, rows of exactly width * 4 bytes;
//   rows bottom-up: the first row in memory is the bottom row of the picture.
//
// Single-threaded: used only from the thread that runs the event loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace glimra {

using ImageNumber = std::int64_t;

// Fixed slot numbers.
constexpr ImageNumber SLOT_LOADING = 0;
constexpr ImageNumber SLOT_BLANK = 1;
constexpr ImageNumber SLOT_WAIT_LEFT = 2;
constexpr ImageNumber SLOT_WAIT_RIGHT = 3;
constexpr ImageNumber SLOT_VIEW = 9;
constexpr ImageNumber SLOT_BASE = 10;

// As a target: "give me a fresh number". As a result: the operation failed.
constexpr ImageNumber NEW_IMAGE = -1;
constexpr ImageNumber NO_IMAGE = INT64_MIN;

// red | green << 8 | blue << 16; with alpha in the top byte it is 0xAABBGGRR.
using RgbColour = std::uint32_t;

constexpr RgbColour MakeRgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return red | green << 8 | blue << 16;
}

// CreateSlot backgrounds besides a colour.
constexpr std::int64_t NO_BACKGROUND = -2;
constexpr std::int64_t TRANSPARENT = -1;

// Drawing modes.
constexpr std::int64_t DRAW_DEFAULT = 0;
constexpr std::int64_t DRAW_ALPHA_CHANNEL = 8;
constexpr std::int64_t DRAW_ALL_CHANNELS = 256;

// The store refuses images above these before allocating anything, so a
// forged header can never make it exhaust memory. ResizeSlot, whose sizes
// come from a picture already held, is bound by the pixel count only.
constexpr std::int64_t MAX_IMAGE_PIXELS = std::int64_t{1} << 28;
constexpr std::int64_t MAX_IMAGE_SIDE = std::int64_t{1} << 18;

// One image. The handle that SlotBitmap returns points at this; it stays
// valid until the slot is freed or replaced.
struct Image {
    std::int64_t width = 0;
    std::int64_t height = 0;
    int depth = 0;            // 24 or 32 bits per pixel of the pixel memory
    bool icon = false;        // an icon image: 32-bit BGRA memory, read-only for the store's users
    int iconColourDepth = 0;  // for an icon: the bit depth of its colour picture
    std::size_t stride = 0;   // bytes per row in memory
    std::uint8_t* pixels = nullptr;  // bottom row first
    std::size_t bytes = 0;

    // Address of picture row y (0 = top row).
    std::uint8_t* Row(std::int64_t y) const {
        return pixels + static_cast<std::size_t>(height - 1 - y) * stride;
    }
    // Signed distance in bytes from picture row y to row y + 1.
    std::ptrdiff_t Pitch() const { return -static_cast<std::ptrdiff_t>(stride); }
};

using BitmapHandle = const Image*;

// --- Store operations -------------------------------------------------------

// Releases what the number holds, then makes a width x height image.
// depth below 24 counts as 24; anything above 24 makes a 32-bit image.
// background: NO_BACKGROUND (black; opaque for 32-bit), TRANSPARENT (every
// byte 0) or an RgbColour (alpha 255 on 32-bit).
ImageNumber CreateSlot(ImageNumber number, std::int64_t width, std::int64_t height,
                       std::int64_t depth = 24, std::int64_t background = NO_BACKGROUND);
ImageNumber CopySlot(ImageNumber source, ImageNumber target);
ImageNumber GrabSlot(ImageNumber source, ImageNumber target, std::int64_t x, std::int64_t y,
                     std::int64_t width, std::int64_t height);
void ResizeSlot(ImageNumber number, std::int64_t width, std::int64_t height);
void FreeSlot(ImageNumber number);
bool SlotExists(ImageNumber number);
std::int64_t SlotWidth(ImageNumber number);
std::int64_t SlotHeight(ImageNumber number);
std::int64_t SlotDepth(ImageNumber number);
BitmapHandle SlotBitmap(ImageNumber number);

// Reads the whole file and decodes it by content (icon, BMP, JPEG, PNG, TGA,
// TIFF, JPEG 2000). NO_IMAGE on failure; the target then holds no image,
// except when the file could not be read at all (the target is untouched).
ImageNumber LoadStandardPicture(ImageNumber number, const std::string& path);
// The same on bytes already in memory (the file was readable).
ImageNumber LoadStandardPictureFromMemory(ImageNumber number, const std::uint8_t* data,
                                          std::size_t size);

// Frees every image: the store is empty afterwards (shutdown and tests).
void FreeAllSlots();

// --- Loader access ----------------------------------------------------------
// Decoders write straight into the image's memory instead of going through a
// drawing surface per pixel. Null when the number holds no image.
Image* SlotImage(ImageNumber number);

// Makes an icon image of width x height with zeroed 32-bit BGRA memory that
// the icon reader fills (alpha already resolved from the mask where the icon
// has no alpha channel). Same replacing rules as CreateSlot.
ImageNumber CreateIconSlot(ImageNumber number, std::int64_t width, std::int64_t height,
                           int colourDepth);

// --- Drawing surface ----------------------------------------------------------
// At most one surface is open at a time; coordinates are picture coordinates
// with (0, 0) the top-left pixel.

bool BeginDrawing(ImageNumber number);  // false on an empty number or an icon
void EndDrawing();
void SetDrawMode(std::int64_t mode);
void PlotPixel(std::int64_t x, std::int64_t y, std::uint32_t colour);  // outside: ignored
void FillBox(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
             std::uint32_t colour);
// One line of text in the default sans font; in DRAW_DEFAULT the cell behind
// the text is painted black.
void DrawLabel(std::int64_t x, std::int64_t y, const std::string& text, std::uint32_t colour);
void DrawPicture(BitmapHandle picture, std::int64_t x, std::int64_t y);
// Raw memory of the open 32-bit image (null for a 24-bit one or when closed).
std::uint8_t* PixelBuffer();
// The image the open surface draws on (null when none is open), for decoders
// that write whole rows into PixelBuffer and must know its size.
const Image* SurfaceImage();

}  // namespace glimra
