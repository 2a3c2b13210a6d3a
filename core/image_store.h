// The process-wide image store: numbered images ("slots"), the drawing
// surface opened on one of them, and the content-sniffing standard loader.
//
// Memory layout of every bitmap image (what the picture area and the turns
// read, and what decoders write straight into):
//   24-bit: blue, green, red per pixel, rows padded to a multiple of 4 bytes;
//   32-bit: blue, green, red, alpha per pixel, rows of exactly width * 4 bytes;
//   rows bottom-up: the first row in memory is the bottom row of the picture.
//
// Single-threaded: used only from the thread that runs the event loop. The
// pictures it holds are made anywhere (see core/picture.h) and handed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/picture.h"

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

// Drawing modes.
constexpr std::int64_t DRAW_DEFAULT = 0;
constexpr std::int64_t DRAW_ALPHA_CHANNEL = 8;
constexpr std::int64_t DRAW_ALL_CHANNELS = 256;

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

// Puts a picture at the number (NEW_IMAGE: a fresh one), releasing what was
// there. A shared picture stays shared with its other holders (the decoded-
// picture cache) until someone draws on the slot: the slot then gets its own
// copy first, so the other holders never see a change.
ImageNumber PutSlotPicture(ImageNumber number, Picture&& picture);
ImageNumber PutSlotPicture(ImageNumber number, std::shared_ptr<const Picture> picture);

// The slot rule of every loader built on a reader: a decoded picture goes
// in, a failed decode leaves the number empty, and bytes that were not the
// reader's (or no bytes at all) leave it as it was. The number filled, or
// NO_IMAGE.
ImageNumber PlaceReadResult(ImageNumber number, ReadResult result, Picture&& picture);

// Frees every image: the store is empty afterwards (shutdown and tests).
void FreeAllSlots();

// --- Loader access ----------------------------------------------------------
// Writing straight into an image's memory instead of going through a drawing
// surface per pixel. Null when the number holds no image.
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

}  // namespace glimra
