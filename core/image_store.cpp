/*
 * Keeps the program's pictures under numbers and draws into one of them at a time. Slots hold
 * shared pointers, so copying a slot or putting in a cached picture costs no pixels; Writable
 * makes a private copy when a shared picture is about to be changed. Functions that fill a given
 * number free it first, which also closes a drawing surface open on it. Drawing runs from
 * BeginDrawing to EndDrawing, and the calls between them write through the one global surface,
 * doing nothing when none is open. The store and the surface are process-wide and have no locking.
 */
#include "core/image_store.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "core/file_bytes.h"
#include "core/pixel_memory.h"
#include "formats/standard_readers.h"
#include "core/text_renderer.h"

namespace glimra {

namespace {

// A slot's picture may be shared with the decoded-picture cache (and with
// other slots after CopySlot): it is never written while shared.
using Shared = std::shared_ptr<Picture>;

class Store {
public:
    std::map<ImageNumber, Shared> images;
    ImageNumber nextFresh = 11;  // numbers 0-10 are the fixed ones

    // Skips numbers that callers chose themselves. The counter only moves forward, so a freed
    // number is not handed out again until FreeAllSlots resets it.
    ImageNumber FreshNumber() {
        while (images.count(nextFresh) || nextFresh <= SLOT_BASE) ++nextFresh;
        return nextFresh++;
    }
};

Store& TheStore() {
    static Store store;
    return store;
}

const Image* Find(ImageNumber number) {
    auto& images = TheStore().images;
    auto it = images.find(number);
    return it == images.end() ? nullptr : &it->second->image;
}

// Gives the slot's own pointer, so that a caller can put another picture in its place. Map nodes
// do not move, so it stays valid until this number is erased.
Shared* FindShared(ImageNumber number) {
    auto& images = TheStore().images;
    auto it = images.find(number);
    return it == images.end() ? nullptr : &it->second;
}

// Replaces whatever the number holds but leaves the drawing surface alone, so callers with a given
// number run FreeSlot first.
ImageNumber Register(ImageNumber number, Shared picture) {
    if (number == NEW_IMAGE) number = TheStore().FreshNumber();
    TheStore().images[number] = std::move(picture);
    return number;
}

ImageNumber Register(ImageNumber number, Picture&& picture) {
    return Register(number, std::make_shared<Picture>(std::move(picture)));
}

bool ValidTarget(ImageNumber number) { return number == NEW_IMAGE || number >= 0; }

// The slot's own picture, copied first when it is shared: what is about to be
// written must not show through any other holder. Null when the number holds
// no image or the copy cannot be had.
Image* Writable(ImageNumber number) {
    Shared* shared = FindShared(number);
    if (!shared) return nullptr;
    // With the slot and the cache both holding the picture the count is 2: the slot gets a copy
    // and the cache keeps the old pixels. A sole owner is written in place.
    if (shared->use_count() > 1) {
        Picture copy;
        if (!copy.CopyOf((*shared)->image)) return nullptr;
        *shared = std::make_shared<Picture>(std::move(copy));
    }
    return &(*shared)->image;
}

// --- The drawing surface --------------------------------------------------

struct Surface {
    // Does not keep the picture alive, so FreeSlot and FreeAllSlots clear it before they let
    // pictures go.
    Image* image = nullptr;
    std::int64_t mode = DRAW_DEFAULT;
};
Surface g_surface;

// Writes one pixel at memory address p of the open image, as the mode says.
inline void WritePixel(std::uint8_t* p, std::uint32_t colour, int depth, std::int64_t mode) {
    // Colours carry red in the lowest byte and alpha in the highest, while pixels lie in memory as
    // blue, green, red, alpha. 0xFF0000FF, opaque red, is stored as 00 00 FF, then FF where alpha
    // is written.
    const auto red = static_cast<std::uint8_t>(colour);
    const auto green = static_cast<std::uint8_t>(colour >> 8);
    const auto blue = static_cast<std::uint8_t>(colour >> 16);
    const auto alpha = static_cast<std::uint8_t>(colour >> 24);
    if (mode == DRAW_ALPHA_CHANNEL) {
        if (depth == 32) p[3] = alpha;
        return;
    }
    p[0] = blue;
    p[1] = green;
    p[2] = red;
    // Other modes leave the stored alpha as it was. Nothing is blended in any mode.
    if (mode == DRAW_ALL_CHANNELS && depth == 32) p[3] = alpha;
}

}  // namespace

ImageNumber CreateSlot(ImageNumber number, std::int64_t width, std::int64_t height,
                       std::int64_t depth, std::int64_t background) {
    if (!ValidTarget(number)) return NO_IMAGE;
    // Freed before the new picture is made, so a failed create leaves the number empty.
    if (number != NEW_IMAGE) FreeSlot(number);
    Picture picture;
    if (!picture.Make(width, height, depth, background)) return NO_IMAGE;
    return Register(number, std::move(picture));
}

ImageNumber CreateIconSlot(ImageNumber number, std::int64_t width, std::int64_t height, int colourDepth) {
    if (!ValidTarget(number)) return NO_IMAGE;
    if (number != NEW_IMAGE) FreeSlot(number);
    Picture picture;
    if (!picture.MakeIcon(width, height, colourDepth)) return NO_IMAGE;
    return Register(number, std::move(picture));
}

ImageNumber PutSlotPicture(ImageNumber number, Picture&& picture) {
    // Refused before anything is freed: an empty picture leaves the target's old one in place.
    if (!ValidTarget(number) || picture.Empty()) return NO_IMAGE;
    if (number != NEW_IMAGE) FreeSlot(number);
    return Register(number, std::move(picture));
}

ImageNumber PutSlotPicture(ImageNumber number, std::shared_ptr<const Picture> picture) {
    if (!ValidTarget(number) || !picture || picture->Empty()) return NO_IMAGE;
    // The parameter holds its own reference, so the picture survives even if this slot was holding
    // it too.
    if (number != NEW_IMAGE) FreeSlot(number);
    // Written only through Writable, which copies while anyone else holds it.
    return Register(number, std::const_pointer_cast<Picture>(std::move(picture)));
}

ImageNumber PlaceReadResult(ImageNumber number, ReadResult result, Picture&& picture) {
    if (result == ReadResult::Done) return PutSlotPicture(number, std::move(picture));
    // Any result besides Done and Failed keeps the slot's old picture.
    if (result == ReadResult::Failed && number != NEW_IMAGE) FreeSlot(number);
    return NO_IMAGE;
}

ImageNumber CopySlot(ImageNumber source, ImageNumber target) {
    Shared* from = FindShared(source);
    if (!from || !ValidTarget(target)) return NO_IMAGE;
    // Going on would free the slot and so close a drawing surface open on it.
    if (source == target) return target;
    // The copy shares the pixels until one of the two is written.
    Shared keep = *from;
    if (target != NEW_IMAGE) FreeSlot(target);
    return Register(target, std::move(keep));
}

ImageNumber GrabSlot(ImageNumber source, ImageNumber target, std::int64_t x, std::int64_t y,
                     std::int64_t width, std::int64_t height) {
    const Image* found = Find(source);
    if (!found || !ValidTarget(target) || found->icon) return NO_IMAGE;
    Picture grab;
    if (!grab.Make(width, height, found->depth, TRANSPARENT)) return NO_IMAGE;
    const Image& src = *found;
    Image& dst = grab.image;
    const std::size_t bpp = src.depth / 8;
    // Pixels outside the source stay black (transparent for 32-bit).
    const std::int64_t x0 = std::max<std::int64_t>(x, 0);
    // With a source 100 wide, x -10 and width 50, x0 is 0 and x1 is 40: 40 columns are copied,
    // starting at target column 10.
    const std::int64_t x1 = std::min(x + width, src.width);
    // The x0 < x1 test also keeps a negative width from becoming a huge byte count in memcpy.
    for (std::int64_t row = 0; row < height && x0 < x1; ++row) {
        const std::int64_t sy = y + row;
        if (sy < 0 || sy >= src.height) continue;
        std::memcpy(dst.Row(row) + (x0 - x) * bpp, src.Row(sy) + x0 * bpp,
                    static_cast<std::size_t>(x1 - x0) * bpp);
    }
    // Freed only once the grab is complete, so source and target may be the same number, which
    // crops the slot in place.
    if (target != NEW_IMAGE) FreeSlot(target);
    return Register(target, std::move(grab));
}

void ResizeSlot(ImageNumber number, std::int64_t width, std::int64_t height) {
    Shared* shared = FindShared(number);
    if (!shared || (*shared)->image.icon) return;
    const Image& src = (*shared)->image;
    if (src.width == width && src.height == height) return;
    Picture resized;
    // When the new size cannot be had the slot is emptied rather than left at its old size.
    if (!resized.Make(width, height, src.depth, TRANSPARENT, SizeFrom::Scaling)) {
        FreeSlot(number);
        return;
    }
    Image& dst = resized.image;
    // Source column of every target column, computed once.
    std::vector<std::uint32_t> column(static_cast<std::size_t>(width));
    // Nearest source column, rounded down: 10 columns shrunk to 4 take 0, 2, 5 and 7, and 2
    // enlarged to 4 take 0, 0, 1, 1. The result stays below src.width.
    for (std::int64_t x = 0; x < width; ++x)
        column[x] = static_cast<std::uint32_t>(x * src.width / width);
    const std::uint8_t* lastSource = nullptr;
    std::uint8_t* lastTarget = nullptr;
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* in = src.Row(y * src.height / height);
        std::uint8_t* out = dst.Row(y);
        // Source rows never go backwards, so comparing with the last one finds every repeat.
        if (in == lastSource) {  // enlarging repeats whole rows
            std::memcpy(out, lastTarget, dst.stride);
            continue;
        }
        if (src.depth == 32) {
            const auto* in32 = reinterpret_cast<const std::uint32_t*>(in);
            auto* out32 = reinterpret_cast<std::uint32_t*>(out);
            for (std::int64_t x = 0; x < width; ++x) out32[x] = in32[column[x]];
        } else {
            for (std::int64_t x = 0; x < width; ++x) {
                const std::uint8_t* p = in + column[x] * 3;
                out[x * 3] = p[0];
                out[x * 3 + 1] = p[1];
                out[x * 3 + 2] = p[2];
            }
        }
        lastSource = in;
        lastTarget = out;
    }
    // A new picture in place of the old, which other holders may keep.
    *shared = std::make_shared<Picture>(std::move(resized));
}

void FreeSlot(ImageNumber number) {
    // Compared by picture, before the erase below may destroy it. Other holders keep the picture
    // alive.
    if (g_surface.image && Find(number) == g_surface.image) g_surface.image = nullptr;
    TheStore().images.erase(number);
}

void FreeAllSlots() {
    g_surface.image = nullptr;
    TheStore().images.clear();
    TheStore().nextFresh = 11;
}

bool SlotExists(ImageNumber number) { return Find(number) != nullptr; }

std::int64_t SlotWidth(ImageNumber number) {
    const Image* image = Find(number);
    return image ? image->width : 0;
}

std::int64_t SlotHeight(ImageNumber number) {
    const Image* image = Find(number);
    return image ? image->height : 0;
}

std::int64_t SlotDepth(ImageNumber number) {
    const Image* image = Find(number);
    if (!image) return 0;
    // An icon reports the colour depth it was made with, not the depth its pixels are stored in.
    return image->icon ? image->iconColourDepth : image->depth;
}

// The handle owns nothing: it is good only while some holder keeps the picture, and SlotImage,
// BeginDrawing or ResizeSlot may give the slot another one.
BitmapHandle SlotBitmap(ImageNumber number) { return Find(number); }

Image* SlotImage(ImageNumber number) { return Writable(number); }

ImageNumber LoadStandardPicture(ImageNumber number, const std::string& path) {
    const FileBytes file(path, SIZE_MAX, StandardMayTake);
    // A file whose head no reader wants goes as a whole one would.
    if (file.declined()) return LoadStandardPictureFromMemory(number, nullptr, 0);
    // A file that cannot be opened or read to its end leaves the slot's old picture in place,
    // unlike one that was read but not recognised.
    if (!file.complete()) return NO_IMAGE;
    // An empty file was read whole: no reader takes it, and the target goes.
    return LoadStandardPictureFromMemory(number, file.data(), file.size());
}

ImageNumber LoadStandardPictureFromMemory(ImageNumber number, const std::uint8_t* data, std::size_t size) {
    if (!ValidTarget(number)) return NO_IMAGE;
    // The old picture goes before decoding starts, so data that no reader can decode leaves the
    // number empty.
    if (number != NEW_IMAGE) FreeSlot(number);
    if (size == 0 || !data) return NO_IMAGE;
    Picture picture;
    if (ReadStandardPicture({data, size}, picture) != ReadResult::Done) return NO_IMAGE;
    return Register(number, std::move(picture));
}

// --- Drawing surface ----------------------------------------------------------

bool BeginDrawing(ImageNumber number) {
    const Image* found = Find(number);
    if (!found || found->icon) return false;
    // Any copy is made here, once, so the drawing calls can write straight to the pixels.
    Image* image = Writable(number);
    if (!image) return false;
    g_surface.image = image;
    // Each session starts in the default mode, so SetDrawMode has to come after BeginDrawing.
    g_surface.mode = DRAW_DEFAULT;
    return true;
}

void EndDrawing() { g_surface.image = nullptr; }

void SetDrawMode(std::int64_t mode) { g_surface.mode = mode; }

void PlotPixel(std::int64_t x, std::int64_t y, std::uint32_t colour) {
    Image* image = g_surface.image;
    if (!image || x < 0 || y < 0 || x >= image->width || y >= image->height) return;
    WritePixel(image->Row(y) + x * (image->depth / 8), colour, image->depth, g_surface.mode);
}

void FillBox(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height, std::uint32_t colour) {
    Image* image = g_surface.image;
    if (!image || width <= 0 || height <= 0) return;
    // Clipped to the image: x -5 and width 20 fill columns 0 to 14. A box wholly outside gives x1
    // <= x0 or y1 <= y0, and nothing is written.
    const std::int64_t x0 = std::max<std::int64_t>(x, 0), x1 = std::min(x + width, image->width);
    const std::int64_t y0 = std::max<std::int64_t>(y, 0), y1 = std::min(y + height, image->height);
    const int bpp = image->depth / 8;
    for (std::int64_t row = y0; row < y1; ++row) {
        std::uint8_t* p = image->Row(row) + x0 * bpp;
        for (std::int64_t col = x0; col < x1; ++col, p += bpp) WritePixel(p, colour, image->depth, g_surface.mode);
    }
}

void DrawLabel(std::int64_t x, std::int64_t y, const std::string& text, std::uint32_t colour) {
    Image* image = g_surface.image;
    if (!image) return;
    RenderTextLine(*image, x, y, text, colour, g_surface.mode);
}

void DrawPicture(BitmapHandle picture, std::int64_t x, std::int64_t y) {
    Image* target = g_surface.image;
    if (!target || !picture || picture == target) return;
    const std::int64_t x0 = std::max<std::int64_t>(x, 0), x1 = std::min(x + picture->width, target->width);
    const std::int64_t y0 = std::max<std::int64_t>(y, 0), y1 = std::min(y + picture->height, target->height);
    const int inBpp = picture->depth / 8, outBpp = target->depth / 8;
    const std::int64_t mode = g_surface.mode;
    for (std::int64_t row = y0; row < y1; ++row) {
        // Skips what was clipped off: a picture placed at x -10 is read from its column 10 into
        // target column 0.
        const std::uint8_t* in = picture->Row(row - y) + (x0 - x) * inBpp;
        std::uint8_t* out = target->Row(row) + x0 * outBpp;
        for (std::int64_t col = x0; col < x1; ++col, in += inBpp, out += outBpp) {
            // A picture without an alpha channel counts as fully opaque.
            const std::uint32_t alpha = inBpp == 4 ? in[3] : 255;
            // An icon with transparent parts draws only its opaque pixels unless
            // every channel is asked for.
            if (picture->icon && mode != DRAW_ALL_CHANNELS && alpha == 0) continue;
            // Turns the blue, green, red bytes in memory back into the colour order WritePixel
            // expects, red lowest.
            const std::uint32_t colour = alpha << 24 | std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
            WritePixel(out, colour, target->depth, mode);
        }
    }
}

std::uint8_t* PixelBuffer() {
    Image* image = g_surface.image;
    // Null unless the open image is 32-bit, so callers can count on four bytes a pixel.
    return image && image->depth == 32 ? image->pixels : nullptr;
}

}  // namespace glimra
