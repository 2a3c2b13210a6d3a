/*
 * Decides whether a picture's dimensions are acceptable and gives a Picture its zeroed pixel
 * memory. Make, MakeIcon and CopyOf all go through Allocate, which checks the size, obtains the
 * memory and only then describes it in image. Refusals are noted through the read_why functions,
 * so a caller sees just false and the reason travels separately.
 */
#include "core/picture.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/read_why.h"

namespace glimra {

namespace {

// Rounds 24-bit rows up to a multiple of 4 bytes: width 5 gives 15 + 3 = 18, masked down to 16.
// 32-bit rows need no padding.
std::size_t StrideFor(std::int64_t width, int depth) {
    const auto w = static_cast<std::size_t>(width);
    return depth == 24 ? (w * 3 + 3) & ~std::size_t{3} : w * 4;
}

}  // namespace

bool PictureSizeAllowed(std::int64_t width, std::int64_t height, SizeFrom from) {
    // Bounding each side first keeps the product below from being formed out of arbitrarily large
    // header values.
    if (width < 1 || height < 1 || width > MAX_IMAGE_PIXELS || height > MAX_IMAGE_PIXELS) return false;
    if (from == SizeFrom::Header && (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)) return false;
    return width * height <= MAX_IMAGE_PIXELS;
}

bool ClaimedSizeAllowed(std::int64_t width, std::int64_t height) {
    if (PictureSizeAllowed(width, height)) return true;
    NoteSizeRefused(ReadFault::TooLarge, width, height);
    return false;
}

bool FileCanHold(std::int64_t width, std::int64_t height, std::size_t fileBytes, std::int64_t costFactor) {
    // Impossible dimensions pass here, so that refusing them stays with the size check and its own
    // reason.
    if (width < 1 || height < 1 || width > MAX_IMAGE_PIXELS || height > MAX_IMAGE_PIXELS) return true;
    const std::int64_t pixels = width * height;
    // costFactor must lie between 1 and PIXELS_PER_FILE_BYTE, or a divisor becomes zero.
    if (pixels <= FREE_PICTURE_PIXELS / costFactor ||
        pixels / (PIXELS_PER_FILE_BYTE / costFactor) <= static_cast<std::int64_t>(fileBytes))
        return true;
    NoteReadFault(ReadFault::Truncated, std::to_string(fileBytes) + " bytes cannot hold " + std::to_string(width) +
                                            " x " + std::to_string(height));
    return false;
}

bool Picture::Allocate(std::int64_t width, std::int64_t height, int depth, SizeFrom from) {
    // Cleared first, so a failure leaves an empty image and no stale pixel pointer.
    image = Image{};
    if (!PictureSizeAllowed(width, height, from)) {
        NoteSizeRefused(ReadFault::TooLarge, width, height);
        return false;
    }
    const std::size_t stride = StrideFor(width, depth);
    const std::size_t bytes = stride * static_cast<std::size_t>(height);
    if (!memory_.Allocate(bytes)) {
        NoteSizeRefused(ReadFault::NoMemory, width, height);
        return false;
    }
    image.width = width;
    image.height = height;
    image.depth = depth;
    image.stride = stride;
    image.bytes = bytes;
    image.pixels = memory_.data();
    return true;
}

bool Picture::Make(std::int64_t width, std::int64_t height, std::int64_t depth, std::int64_t background,
                   SizeFrom from) {
    const int bits = depth > 24 ? 32 : 24;
    if (!Allocate(width, height, bits, from)) return false;
    // Fresh memory is zero: 24-bit black and 32-bit transparent cost nothing.
    if (bits == 32 && background != TRANSPARENT) {
        const std::uint32_t colour = background == NO_BACKGROUND ? 0 : static_cast<std::uint32_t>(background);
        // Swaps red and blue and forces alpha to 255: 0x112233 becomes 0xFF332211, stored
        // little-endian as 11 22 33 FF.
        const std::uint32_t bgra = 0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
        auto* p = reinterpret_cast<std::uint32_t*>(image.pixels);
        std::fill(p, p + image.bytes / 4, bgra);
    } else if (bits == 24 && background != NO_BACKGROUND && background != TRANSPARENT &&
               (background & 0xFFFFFF) != 0) {
        const auto colour = static_cast<std::uint32_t>(background);
        std::uint8_t* row0 = image.pixels;
        for (std::int64_t x = 0; x < width; ++x) {
            row0[x * 3] = static_cast<std::uint8_t>(colour >> 16);
            row0[x * 3 + 1] = static_cast<std::uint8_t>(colour >> 8);
            row0[x * 3 + 2] = static_cast<std::uint8_t>(colour);
        }
        // Copies the finished first row whole, zero padding included.
        for (std::int64_t y = 1; y < height; ++y) std::memcpy(row0 + y * image.stride, row0, image.stride);
    }
    return true;
}

bool Picture::MakeIcon(std::int64_t width, std::int64_t height, int colourDepth) {
    if (!Allocate(width, height, 32)) return false;
    image.icon = true;
    image.iconColourDepth = colourDepth;
    return true;
}

// from must not be this picture's own image, because Allocate resets that before the pixels are
// copied.
bool Picture::CopyOf(const Image& from) {
    if (!Allocate(from.width, from.height, from.depth)) return false;
    image.icon = from.icon;
    image.iconColourDepth = from.iconColourDepth;
    std::memcpy(image.pixels, from.pixels, from.bytes);
    return true;
}

}  // namespace glimra
