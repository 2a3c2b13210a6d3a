// A decoded picture that owns its pixels, in the layout the image store
// keeps and the picture area shows:
//   24-bit: blue, green, red per pixel, rows padded to a multiple of 4 bytes;
//   32-bit: blue, green, red, alpha per pixel, rows of exactly width * 4 bytes;
//   rows bottom-up: the first row in memory is the bottom row of the picture.
// Readers make pictures on any thread; only the store (one thread) gives
// them numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "core/pixel_memory.h"

namespace glimra {

// red | green << 8 | blue << 16; with alpha in the top byte it is 0xAABBGGRR.
using RgbColour = std::uint32_t;

constexpr RgbColour MakeRgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
    return red | green << 8 | blue << 16;
}

// Backgrounds of a new picture besides a colour.
constexpr std::int64_t NO_BACKGROUND = -2;
constexpr std::int64_t TRANSPARENT = -1;

// Pictures above these are refused before anything is allocated, so a
// forged header can never make a reader exhaust memory. A size scaled from a
// picture already held is bound by the pixel count only: a real 4000 x 1
// strip fitted to a window's height is far wider than any header may claim,
// and the pixel count alone still bounds the memory.
constexpr std::int64_t MAX_IMAGE_PIXELS = std::int64_t{1} << 28;
constexpr std::int64_t MAX_IMAGE_SIDE = std::int64_t{1} << 18;
enum class SizeFrom { Header, Scaling };

// The description of one picture's memory. The handle that SlotBitmap
// returns points at one of these.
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

// The bytes a reader is given: a whole file in memory.
using ByteSpan = std::span<const std::uint8_t>;

// What a reader says of the bytes it was given: not its format (nothing
// made), its format but not decodable (nothing kept), or a picture.
enum class ReadResult { NotMine, Failed, Done };

class Picture {
public:
    Picture() = default;
    Picture(Picture&& other) noexcept { *this = static_cast<Picture&&>(other); }
    Picture& operator=(Picture&& other) noexcept {
        if (this != &other) {
            memory_ = static_cast<PixelMemory&&>(other.memory_);
            image = other.image;
            other.image = Image{};
        }
        return *this;
    }

    // A width x height picture of depth 24 (any depth up to 24) or 32, every
    // pixel the background: NO_BACKGROUND is black (opaque for 32-bit),
    // TRANSPARENT every byte 0, a colour gets alpha 255. False, leaving the
    // picture empty, when the size is refused or memory cannot be had.
    bool Make(std::int64_t width, std::int64_t height, std::int64_t depth = 24,
              std::int64_t background = NO_BACKGROUND, SizeFrom from = SizeFrom::Header);
    // An icon picture: zeroed 32-bit memory the icon reader fills.
    bool MakeIcon(std::int64_t width, std::int64_t height, int colourDepth);
    // An exact copy of image (icon flag, depth and every byte).
    bool CopyOf(const Image& image);

    bool Empty() const { return image.pixels == nullptr; }

    Image image;

private:
    bool Allocate(std::int64_t width, std::int64_t height, int depth, SizeFrom from = SizeFrom::Header);
    PixelMemory memory_;
};

bool PictureSizeAllowed(std::int64_t width, std::int64_t height, SizeFrom from = SizeFrom::Header);
// PictureSizeAllowed for a size a file's header claims, noting the refusal
// (with the size) as the reason the read fails.
bool ClaimedSizeAllowed(std::int64_t width, std::int64_t height);
// Whether a file of fileBytes can stand for the size it claims. Some codings
// spend no bits at all on a flat area (lossless WebP, JPEG XL, HEIF and
// AVIF, JPEG 2000), so a few bytes may claim any size and have it decoded,
// or make the library set aside memory for it before the data is found
// missing. Up to freePixels any file may (a blank 4K screenshot is a few
// hundred bytes of lossless WebP); beyond, a file must carry a byte for
// every PIXELS_PER_FILE_BYTE pixels: only pictures of one flat colour come
// near, and a 16000 x 16000 size in a few hundred bytes is refused. A
// refusal is noted. A library that spends more memory a pixel than the
// picture's own gives a larger costFactor: both bounds shrink by it.
constexpr std::int64_t FREE_PICTURE_PIXELS = std::int64_t{1} << 24;
constexpr std::int64_t PIXELS_PER_FILE_BYTE = std::int64_t{1} << 16;
bool FileCanHold(std::int64_t width, std::int64_t height, std::size_t fileBytes, std::int64_t costFactor = 1);

}  // namespace glimra
