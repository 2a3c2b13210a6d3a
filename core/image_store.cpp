#include "core/image_store.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "core/file_bytes.h"
#include "core/pixel_memory.h"
#include "core/standard_readers.h"
#include "core/text_renderer.h"

namespace glimra {

namespace {

struct OwnedImage {
    Image image;
    PixelMemory memory;
};

class Store {
public:
    std::map<ImageNumber, std::unique_ptr<OwnedImage>> images;
    ImageNumber nextFresh = 11;  // numbers 0-10 are the fixed ones

    ImageNumber FreshNumber() {
        while (images.count(nextFresh) || nextFresh <= SLOT_BASE) ++nextFresh;
        return nextFresh++;
    }
};

Store& TheStore() {
    static Store store;
    return store;
}

OwnedImage* Find(ImageNumber number) {
    auto& images = TheStore().images;
    auto it = images.find(number);
    return it == images.end() ? nullptr : it->second.get();
}

// A size a file's header claims meets both limits. A size scaled from a
// picture the store already holds meets only the pixel count: a real 4000 x 1
// strip fitted to a window's height is far wider than any header may claim,
// and the pixel count alone still bounds the memory.
enum class SizeFrom { Header, Scaling };

bool SizeAllowed(std::int64_t width, std::int64_t height, SizeFrom from) {
    if (width < 1 || height < 1 || width > MAX_IMAGE_PIXELS || height > MAX_IMAGE_PIXELS) return false;
    if (from == SizeFrom::Header && (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE)) return false;
    return width * height <= MAX_IMAGE_PIXELS;
}

std::size_t StrideFor(std::int64_t width, int depth) {
    const auto w = static_cast<std::size_t>(width);
    return depth == 24 ? (w * 3 + 3) & ~std::size_t{3} : w * 4;
}

// Makes an unregistered image with zeroed memory, or nothing when the size is
// refused or memory cannot be had.
std::unique_ptr<OwnedImage> MakeImage(std::int64_t width, std::int64_t height, int depth,
                                      SizeFrom from = SizeFrom::Header) {
    if (!SizeAllowed(width, height, from)) return nullptr;
    auto owned = std::make_unique<OwnedImage>();
    Image& image = owned->image;
    image.width = width;
    image.height = height;
    image.depth = depth;
    image.stride = StrideFor(width, depth);
    image.bytes = image.stride * static_cast<std::size_t>(height);
    if (!owned->memory.Allocate(image.bytes)) return nullptr;
    image.pixels = owned->memory.data();
    return owned;
}

ImageNumber Register(ImageNumber number, std::unique_ptr<OwnedImage> owned) {
    if (number == NEW_IMAGE) number = TheStore().FreshNumber();
    TheStore().images[number] = std::move(owned);
    return number;
}

bool ValidTarget(ImageNumber number) { return number == NEW_IMAGE || number >= 0; }

// --- The drawing surface --------------------------------------------------

struct Surface {
    Image* image = nullptr;
    std::int64_t mode = DRAW_DEFAULT;
};
Surface g_surface;

// Writes one pixel at memory address p of the open image, as the mode says.
inline void WritePixel(std::uint8_t* p, std::uint32_t colour, int depth, std::int64_t mode) {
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
    if (mode == DRAW_ALL_CHANNELS && depth == 32) p[3] = alpha;
}

}  // namespace

ImageNumber CreateSlot(ImageNumber number, std::int64_t width, std::int64_t height,
                       std::int64_t depth, std::int64_t background) {
    if (!ValidTarget(number)) return NO_IMAGE;
    if (number != NEW_IMAGE) FreeSlot(number);
    const int bits = depth > 24 ? 32 : 24;
    auto owned = MakeImage(width, height, bits);
    if (!owned) return NO_IMAGE;
    Image& image = owned->image;
    // Fresh memory is zero: 24-bit black and 32-bit transparent cost nothing.
    if (bits == 32 && background != TRANSPARENT) {
        const std::uint32_t colour = background == NO_BACKGROUND ? 0 : static_cast<std::uint32_t>(background);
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
        for (std::int64_t y = 1; y < height; ++y)
            std::memcpy(row0 + y * image.stride, row0, image.stride);
    }
    return Register(number, std::move(owned));
}

ImageNumber CreateIconSlot(ImageNumber number, std::int64_t width, std::int64_t height, int colourDepth) {
    if (!ValidTarget(number)) return NO_IMAGE;
    if (number != NEW_IMAGE) FreeSlot(number);
    auto owned = MakeImage(width, height, 32);
    if (!owned) return NO_IMAGE;
    owned->image.icon = true;
    owned->image.iconColourDepth = colourDepth;
    return Register(number, std::move(owned));
}

ImageNumber CopySlot(ImageNumber source, ImageNumber target) {
    const OwnedImage* from = Find(source);
    if (!from || !ValidTarget(target)) return NO_IMAGE;
    if (source == target) return target;
    auto copy = MakeImage(from->image.width, from->image.height, from->image.depth);
    if (target != NEW_IMAGE) FreeSlot(target);
    if (!copy) return NO_IMAGE;
    copy->image.icon = from->image.icon;
    copy->image.iconColourDepth = from->image.iconColourDepth;
    std::memcpy(copy->image.pixels, from->image.pixels, from->image.bytes);
    return Register(target, std::move(copy));
}

ImageNumber GrabSlot(ImageNumber source, ImageNumber target, std::int64_t x, std::int64_t y,
                     std::int64_t width, std::int64_t height) {
    const OwnedImage* from = Find(source);
    if (!from || !ValidTarget(target) || from->image.icon) return NO_IMAGE;
    auto grab = MakeImage(width, height, from->image.depth);
    if (!grab) return NO_IMAGE;
    const Image& src = from->image;
    Image& dst = grab->image;
    const std::size_t bpp = src.depth / 8;
    // Pixels outside the source stay black (transparent for 32-bit).
    const std::int64_t x0 = std::max<std::int64_t>(x, 0);
    const std::int64_t x1 = std::min(x + width, src.width);
    for (std::int64_t row = 0; row < height && x0 < x1; ++row) {
        const std::int64_t sy = y + row;
        if (sy < 0 || sy >= src.height) continue;
        std::memcpy(dst.Row(row) + (x0 - x) * bpp, src.Row(sy) + x0 * bpp,
                    static_cast<std::size_t>(x1 - x0) * bpp);
    }
    if (target != NEW_IMAGE) FreeSlot(target);
    return Register(target, std::move(grab));
}

void ResizeSlot(ImageNumber number, std::int64_t width, std::int64_t height) {
    OwnedImage* owned = Find(number);
    if (!owned || owned->image.icon) return;
    const Image& src = owned->image;
    if (src.width == width && src.height == height) return;
    auto resized = MakeImage(width, height, src.depth, SizeFrom::Scaling);
    if (!resized) {
        FreeSlot(number);
        return;
    }
    Image& dst = resized->image;
    // Source column of every target column, computed once.
    std::vector<std::uint32_t> column(static_cast<std::size_t>(width));
    for (std::int64_t x = 0; x < width; ++x)
        column[x] = static_cast<std::uint32_t>(x * src.width / width);
    const std::uint8_t* lastSource = nullptr;
    std::uint8_t* lastTarget = nullptr;
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* in = src.Row(y * src.height / height);
        std::uint8_t* out = dst.Row(y);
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
    owned->memory = std::move(resized->memory);
    owned->image = resized->image;
}

void FreeSlot(ImageNumber number) {
    if (g_surface.image && Find(number) && &Find(number)->image == g_surface.image) g_surface.image = nullptr;
    TheStore().images.erase(number);
}

void FreeAllSlots() {
    g_surface.image = nullptr;
    TheStore().images.clear();
    TheStore().nextFresh = 11;
}

bool SlotExists(ImageNumber number) { return Find(number) != nullptr; }

std::int64_t SlotWidth(ImageNumber number) {
    const OwnedImage* owned = Find(number);
    return owned ? owned->image.width : 0;
}

std::int64_t SlotHeight(ImageNumber number) {
    const OwnedImage* owned = Find(number);
    return owned ? owned->image.height : 0;
}

std::int64_t SlotDepth(ImageNumber number) {
    const OwnedImage* owned = Find(number);
    if (!owned) return 0;
    return owned->image.icon ? owned->image.iconColourDepth : owned->image.depth;
}

BitmapHandle SlotBitmap(ImageNumber number) {
    const OwnedImage* owned = Find(number);
    return owned ? &owned->image : nullptr;
}

Image* SlotImage(ImageNumber number) {
    OwnedImage* owned = Find(number);
    return owned ? &owned->image : nullptr;
}

ImageNumber LoadStandardPicture(ImageNumber number, const std::string& path) {
    const FileBytes file(path);
    if (!file.complete()) return NO_IMAGE;
    // An empty file was read whole: no reader takes it, and the target goes.
    return LoadStandardPictureFromMemory(number, file.data(), file.size());
}

ImageNumber LoadStandardPictureFromMemory(ImageNumber number, const std::uint8_t* data, std::size_t size) {
    if (!ValidTarget(number)) return NO_IMAGE;
    if (number != NEW_IMAGE) FreeSlot(number);
    if (size == 0 || !data) return NO_IMAGE;
    using Reader = ReadResult (*)(const std::uint8_t*, std::size_t, ImageNumber, ImageNumber&);
    static constexpr Reader readers[] = {ReadIcoPicture, ReadBmpPicture,  ReadJpegPicture,
                                         ReadPngPicture, ReadTgaPicture,  ReadTiffPicture,
                                         ReadJpeg2000Picture};
    for (Reader reader : readers) {
        ImageNumber made = NO_IMAGE;
        switch (reader(data, size, number, made)) {
            case ReadResult::NotMine:
                continue;
            case ReadResult::Failed:
                if (made != NO_IMAGE) FreeSlot(made);
                if (number != NEW_IMAGE) FreeSlot(number);
                return NO_IMAGE;
            case ReadResult::Done:
                return made;
        }
    }
    return NO_IMAGE;
}

// --- Drawing surface ----------------------------------------------------------

bool BeginDrawing(ImageNumber number) {
    OwnedImage* owned = Find(number);
    if (!owned || owned->image.icon) return false;
    g_surface.image = &owned->image;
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
        const std::uint8_t* in = picture->Row(row - y) + (x0 - x) * inBpp;
        std::uint8_t* out = target->Row(row) + x0 * outBpp;
        for (std::int64_t col = x0; col < x1; ++col, in += inBpp, out += outBpp) {
            const std::uint32_t alpha = inBpp == 4 ? in[3] : 255;
            // An icon with transparent parts draws only its opaque pixels unless
            // every channel is asked for.
            if (picture->icon && mode != DRAW_ALL_CHANNELS && alpha == 0) continue;
            const std::uint32_t colour = alpha << 24 | std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
            WritePixel(out, colour, target->depth, mode);
        }
    }
}

std::uint8_t* PixelBuffer() {
    Image* image = g_surface.image;
    return image && image->depth == 32 ? image->pixels : nullptr;
}

const Image* SurfaceImage() { return g_surface.image; }

}  // namespace glimra
