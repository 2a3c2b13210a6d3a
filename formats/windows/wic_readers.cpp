// The Windows build's JPEG, PNG and TIFF readers: the Windows Imaging
// Component, present in every Windows, decodes them. Each reader first checks
// its own signature, so the content sniffing order is the same as on Linux;
// WIC then picks its codec from the content. (Windows has no JPEG 2000 codec
// of its own: that reader is the Linux one, over OpenJPEG built for Windows.)
#define WIN32_LEAN_AND_MEAN
#include <wincodec.h>
// GDI's background mode, not the picture background of that name.
#undef TRANSPARENT

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "core/read_why.h"
#include "formats/standard_readers.h"
#include "platform/win32/com_ref.h"

namespace glimra {

namespace {

// COM on the calling thread for the length of one decode. Readers run on
// any thread: one that already has COM (in either model) keeps it.
class ComScope {
public:
    ComScope() : owned_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ComScope() {
        if (owned_) CoUninitialize();
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

private:
    bool owned_;
};

// Indexed pictures are expanded here through their palette: Wine's
// converter drops a palette's transparency.
struct Palette {
    int bits = 0;                      // 1, 2, 4 or 8; 0: not indexed
    std::vector<std::uint32_t> argb;   // 0xAARRGGBB
    bool alpha = false;
};

Palette IndexedPalette(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame) {
    Palette palette;
    WICPixelFormatGUID format{};
    if (FAILED(frame->GetPixelFormat(&format))) return palette;
    const struct {
        const GUID* format;
        int bits;
    } kIndexed[] = {{&GUID_WICPixelFormat1bppIndexed, 1},
                    {&GUID_WICPixelFormat2bppIndexed, 2},
                    {&GUID_WICPixelFormat4bppIndexed, 4},
                    {&GUID_WICPixelFormat8bppIndexed, 8}};
    int bits = 0;
    for (const auto& indexed : kIndexed)
        if (format == *indexed.format) bits = indexed.bits;
    ComRef<IWICPalette> colours;
    UINT count = 0;
    if (bits == 0 || FAILED(factory->CreatePalette(colours.Out())) || FAILED(frame->CopyPalette(colours.Get())) ||
        FAILED(colours->GetColorCount(&count)) || count == 0)
        return palette;
    std::vector<WICColor> entries(count);
    if (FAILED(colours->GetColors(count, entries.data(), &count))) return palette;
    palette.bits = bits;
    // Indices past the palette's end show black, as an opaque colour.
    palette.argb.assign(std::size_t{1} << bits, 0xFF000000u);
    for (UINT i = 0; i < count && i < palette.argb.size(); ++i) {
        palette.argb[i] = entries[i];
        palette.alpha = palette.alpha || (entries[i] >> 24) != 0xFF;
    }
    return palette;
}

// Whether a format has an alpha channel of its own.
bool FormatHasAlpha(IWICImagingFactory* factory, IWICBitmapFrameDecode* frame) {
    WICPixelFormatGUID format{};
    ComRef<IWICComponentInfo> info;
    ComRef<IWICPixelFormatInfo2> pixelInfo;
    BOOL transparent = FALSE;
    return SUCCEEDED(frame->GetPixelFormat(&format)) &&
           SUCCEEDED(factory->CreateComponentInfo(format, info.Out())) &&
           SUCCEEDED(info->QueryInterface(IID_IWICPixelFormatInfo2, reinterpret_cast<void**>(pixelInfo.Out()))) &&
           SUCCEEDED(pixelInfo->SupportsTransparency(&transparent)) && transparent;
}

// One band of rows as straight BGRA, top row first.
bool BandAsBgra(IWICBitmapSource* source, const Palette& palette, const WICRect& rect,
                std::vector<std::uint8_t>& packed, std::uint8_t* bgra) {
    const std::size_t width = static_cast<std::size_t>(rect.Width);
    if (palette.bits == 0)
        return SUCCEEDED(source->CopyPixels(&rect, static_cast<UINT>(width * 4),
                                            static_cast<UINT>(width * 4 * rect.Height), bgra));
    const std::size_t stride = (width * palette.bits + 7) / 8;
    packed.resize(stride * static_cast<std::size_t>(rect.Height));
    if (FAILED(source->CopyPixels(&rect, static_cast<UINT>(stride), static_cast<UINT>(packed.size()), packed.data())))
        return false;
    const unsigned mask = (1u << palette.bits) - 1;
    for (INT r = 0; r < rect.Height; ++r) {
        const std::uint8_t* in = packed.data() + static_cast<std::size_t>(r) * stride;
        for (std::size_t x = 0; x < width; ++x, bgra += 4) {
            const std::size_t bit = x * palette.bits;
            const unsigned index = in[bit / 8] >> (8 - palette.bits - bit % 8) & mask;
            const std::uint32_t colour = palette.argb[index];
            bgra[0] = colour & 0xFF;
            bgra[1] = colour >> 8 & 0xFF;
            bgra[2] = colour >> 16 & 0xFF;
            bgra[3] = colour >> 24;
        }
    }
    return true;
}

// Rows are asked for in bands and laid into the picture's bottom-up rows,
// alpha dropped for a 24-bit picture. Straight BGRA is the one conversion
// that every WIC, Wine's too, makes from every format.
bool CopyRows(IWICBitmapSource* source, const Palette& palette, Image& image) {
    constexpr std::int64_t kBand = 64;
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
    std::vector<std::uint8_t> band(rowBytes * static_cast<std::size_t>(std::min(kBand, image.height)));
    std::vector<std::uint8_t> packed;
    for (std::int64_t top = 0; top < image.height; top += kBand) {
        const std::int64_t rows = std::min(kBand, image.height - top);
        const WICRect rect{0, static_cast<INT>(top), static_cast<INT>(image.width), static_cast<INT>(rows)};
        if (!BandAsBgra(source, palette, rect, packed, band.data())) return false;
        for (std::int64_t r = 0; r < rows; ++r) {
            const std::uint8_t* in = band.data() + static_cast<std::size_t>(r) * rowBytes;
            std::uint8_t* out = image.Row(top + r);
            if (image.depth == 32) {
                std::memcpy(out, in, rowBytes);
                continue;
            }
            for (std::int64_t x = 0; x < image.width; ++x, in += 4, out += 3) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            }
        }
    }
    return true;
}

// The size must be one the file can stand for (see FileCanHold): the
// codecs set memory aside for the size a header claims, and some spend no
// bits on a flat area. No real JPEG, PNG or TIFF comes near the bound (one
// bit of a JPEG holds at most 64 pixels, a byte of deflate at most 8256).
ReadResult DecodeWithWic(ByteSpan bytes, Picture& picture) {
    if (bytes.size() > 0xFFFFFFFFu) return ReadResult::Failed;
    ComScope com;
    ComRef<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                reinterpret_cast<void**>(factory.Out()))))
        return ReadResult::Failed;
    ComRef<IWICStream> stream;
    ComRef<IWICBitmapDecoder> decoder;
    ComRef<IWICBitmapFrameDecode> frame;
    if (FAILED(factory->CreateStream(stream.Out())) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()))))
        return ReadResult::Failed;
    const HRESULT opened =
        factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.Out());
    if (opened == WINCODEC_ERR_COMPONENTNOTFOUND) {
        NoteReadFault(ReadFault::Unsupported, "no Windows codec reads it");
        return ReadResult::Failed;
    }
    if (FAILED(opened) || FAILED(decoder->GetFrame(0, frame.Out()))) {
        NoteReadFault(ReadFault::Damaged);
        return ReadResult::Failed;
    }
    UINT width = 0, height = 0;
    if (FAILED(frame->GetSize(&width, &height))) return ReadResult::Failed;

    const Palette palette = IndexedPalette(factory.Get(), frame.Get());
    const bool alpha = palette.bits ? palette.alpha : FormatHasAlpha(factory.Get(), frame.Get());
    ComRef<IWICFormatConverter> converter;
    if (palette.bits == 0 &&
        (FAILED(factory->CreateFormatConverter(converter.Out())) ||
         FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                                      0.0, WICBitmapPaletteTypeCustom))))
        return ReadResult::Failed;
    if (!FileCanHold(width, height, bytes.size()) ||
        !picture.Make(width, height, alpha ? 32 : 24, alpha ? TRANSPARENT : NO_BACKGROUND))
        return ReadResult::Failed;
    IWICBitmapSource* source = palette.bits ? static_cast<IWICBitmapSource*>(frame.Get()) : converter.Get();
    if (!CopyRows(source, palette, picture.image)) {
        picture = Picture();
        return ReadResult::Failed;
    }
    return ReadResult::Done;
}

bool StartsWith(ByteSpan bytes, const char* signature, std::size_t length) {
    return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
}

// True when the leading ftyp box names one of the brands (4 letters each).
bool HasBrand(ByteSpan bytes, std::initializer_list<const char*> brands) {
    if (bytes.size() < 16 || std::memcmp(bytes.data() + 4, "ftyp", 4) != 0) return false;
    const std::uint8_t* d = bytes.data();
    const std::size_t boxSize = std::size_t{d[0]} << 24 | std::size_t{d[1]} << 16 | std::size_t{d[2]} << 8 | d[3];
    const std::size_t end = std::min(bytes.size(), std::max<std::size_t>(boxSize, 16));
    for (std::size_t at = 8; at + 4 <= end; at += 4) {
        if (at == 12) continue;  // the minor version, not a brand
        for (const char* brand : brands)
            if (std::memcmp(d + at, brand, 4) == 0) return true;
    }
    return false;
}

}  // namespace

constexpr const char* kHeifBrands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis", "mif1", "msf1"};

bool JpegMayTake(ByteSpan head, std::uint64_t) { return StartsWith(head, "\xFF\xD8\xFF", 3); }

bool PngMayTake(ByteSpan head, std::uint64_t) { return StartsWith(head, "\x89PNG\r\n\x1A\n", 8); }

bool TiffMayTake(ByteSpan head, std::uint64_t) {
    const bool tiff = StartsWith(head, "II*\0", 4) || StartsWith(head, "II+\0", 4) ||
                      StartsWith(head, "MM\0*", 4) || StartsWith(head, "MM\0+", 4);
    return tiff && head.size() >= 8;
}

bool WebpMayTake(ByteSpan head, std::uint64_t) {
    return StartsWith(head, "RIFF", 4) && head.size() >= 12 && std::memcmp(head.data() + 8, "WEBP", 4) == 0;
}

// A leading ftyp box longer than the head may name its brand further on.
bool HeifFamilyMayTake(ByteSpan head, std::uint64_t fileSize) {
    if (HasBrand(head, {"avif", "avis"})) return true;
    for (const char* brand : kHeifBrands)
        if (HasBrand(head, {brand})) return true;
    if (head.size() < 16 || head.size() >= fileSize || std::memcmp(head.data() + 4, "ftyp", 4) != 0) return false;
    const std::size_t boxSize = std::size_t{head[0]} << 24 | std::size_t{head[1]} << 16 | head[2] << 8 | head[3];
    return boxSize > head.size();
}

bool JxlMayTake(ByteSpan head, std::uint64_t) {
    return StartsWith(head, "\xFF\x0A", 2) || StartsWith(head, "\0\0\0\x0CJXL \r\n\x87\n", 12);
}

ReadResult ReadJpegPicture(ByteSpan bytes, Picture& picture) {
    if (!JpegMayTake(bytes, bytes.size())) return ReadResult::NotMine;
    return DecodeWithWic(bytes, picture);
}

ReadResult ReadPngPicture(ByteSpan bytes, Picture& picture) {
    if (!PngMayTake(bytes, bytes.size())) return ReadResult::NotMine;
    return DecodeWithWic(bytes, picture);
}

ReadResult ReadTiffPicture(ByteSpan bytes, Picture& picture) {
    if (!TiffMayTake(bytes, bytes.size())) return ReadResult::NotMine;
    return DecodeWithWic(bytes, picture);
}

// The newer formats go through the codecs Windows has for them (the WebP,
// HEIF, AVIF and JPEG XL extensions of the Store; built into recent
// versions). Without one the picture is one that cannot be decoded.
ReadResult ReadWebpPicture(ByteSpan bytes, Picture& picture) {
    if (!WebpMayTake(bytes, bytes.size())) return ReadResult::NotMine;
    return DecodeWithWic(bytes, picture);
}

ReadResult ReadAvifPicture(ByteSpan bytes, Picture& picture) {
    if (!HasBrand(bytes, {"avif", "avis"})) return ReadResult::NotMine;
    return DecodeWithWic(bytes, picture);
}

ReadResult ReadHeifPicture(ByteSpan bytes, Picture& picture) {
    for (const char* brand : kHeifBrands)
        if (HasBrand(bytes, {brand})) return DecodeWithWic(bytes, picture);
    return ReadResult::NotMine;
}

ReadResult ReadJxlPicture(ByteSpan bytes, Picture& picture) {
    if (!JxlMayTake(bytes, bytes.size())) return ReadResult::NotMine;
    return DecodeWithWic(bytes, picture);
}

}  // namespace glimra
