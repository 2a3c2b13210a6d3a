// TIFF through libtiff, read from memory. Plain 8-bit RGB(A) strips are
// copied straight into the slot and 16-bit grey and RGB strips rounded into
// it; everything else goes through libtiff's RGBA interface, whose premultiplied result is turned back into straight alpha
// because the store's alpha is straight.
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/colour_profile.h"
#include "core/pixel_memory.h"
#include "core/read_why.h"
#include "core/turns.h"
#include "formats/standard_readers.h"

namespace glimra {

namespace {

struct MemoryFile {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos;
};

tsize_t Read(thandle_t handle, tdata_t out, tsize_t length) {
    auto* file = static_cast<MemoryFile*>(handle);
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(length), file->size - file->pos);
    std::memcpy(out, file->data + file->pos, count);
    file->pos += count;
    return static_cast<tsize_t>(count);
}
tsize_t Write(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t Seek(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    std::uint64_t base = whence == SEEK_CUR ? file->pos : whence == SEEK_END ? file->size : 0;
    const std::uint64_t where = base + offset;
    if (where > file->size) return static_cast<toff_t>(-1);
    file->pos = static_cast<std::size_t>(where);
    return where;
}
int Close(thandle_t) { return 0; }
toff_t Size(thandle_t handle) { return static_cast<MemoryFile*>(handle)->size; }
int Map(thandle_t handle, tdata_t* base, toff_t* size) {
    auto* file = static_cast<MemoryFile*>(handle);
    *base = const_cast<std::uint8_t*>(file->data);
    *size = file->size;
    return 1;
}
void Unmap(thandle_t, tdata_t, toff_t) {}

}  // namespace

bool TiffMayTake(ByteSpan head, std::uint64_t) {
    const std::uint8_t* data = head.data();
    if (head.size() < 8) return false;
    const bool little = data[0] == 'I' && data[1] == 'I' && (data[2] == 42 || data[2] == 43) && data[3] == 0;
    const bool big = data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43);
    return little || big;
}

namespace {

bool HasAlpha(TIFF* tiff) {
    std::uint16_t count = 0;
    std::uint16_t* kinds = nullptr;
    if (!TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds)) return false;
    return count > 0 && (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA);
}

bool UnassociatedAlpha(TIFF* tiff) {
    std::uint16_t count = 0;
    std::uint16_t* kinds = nullptr;
    return TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count > 0 &&
           kinds[0] == EXTRASAMPLE_UNASSALPHA;
}

// What the strip road below reads itself: 8-bit RGB(A), copied exactly, and
// 16-bit grey or RGB (with or without alpha), rounded to the nearest 8-bit
// value; libtiff's RGBA interface keeps only the high byte of 16-bit grey.
struct StripLayout {
    int samples = 0;   // per pixel, as stored
    bool grey = false;
    bool whiteIsZero = false;
    bool premultiplied = false;
};

inline std::uint8_t Sample8(std::uint8_t value) { return value; }
inline std::uint8_t Sample8(std::uint16_t value) {
    return static_cast<std::uint8_t>((std::uint32_t{value} * 255 + 32767) / 65535);
}

template <typename Sample>
void ConvertRow(const Sample* in, std::uint8_t* out, std::int64_t width, int outBpp, const StripLayout& layout) {
    constexpr std::uint32_t kMax = sizeof(Sample) == 1 ? 0xFF : 0xFFFF;
    const int colours = layout.grey ? 1 : 3;
    for (std::int64_t x = 0; x < width; ++x, in += layout.samples, out += outBpp) {
        std::uint32_t c[3];
        for (int i = 0; i < 3; ++i) c[i] = in[layout.grey ? 0 : i];
        if (layout.whiteIsZero)
            for (std::uint32_t& v : c) v = kMax - v;
        if (outBpp == 4) {
            const std::uint32_t alpha = in[colours];
            if (layout.premultiplied && alpha != 0 && alpha != kMax)
                for (std::uint32_t& v : c) v = std::min(kMax, (v * kMax + alpha / 2) / alpha);
            out[3] = Sample8(static_cast<Sample>(alpha));
        }
        out[0] = Sample8(static_cast<Sample>(c[2]));
        out[1] = Sample8(static_cast<Sample>(c[1]));
        out[2] = Sample8(static_cast<Sample>(c[0]));
    }
}

// Working memory of our own beside the picture: a strip larger than this is
// read row by row, and libtiff's RGBA interface fills bands of rows, so that
// a header claiming one strip or tile of the whole picture costs nothing
// before its data is found missing.
constexpr std::size_t kBandBytes = std::size_t{16} << 20;

// The largest single allocation libtiff may make for us (a compressed strip
// or tile, its tables): far above any real file's, far below what a forged
// header could ask for.
constexpr tmsize_t kLibtiffAllocation = tmsize_t{256} << 20;

template <typename Sample>
bool ReadRows(TIFF* tiff, Image& image, const StripLayout& layout) {
    const tmsize_t lineSize = TIFFScanlineSize(tiff);
    const std::size_t rowSamples = static_cast<std::size_t>(image.width) * layout.samples;
    if (lineSize <= 0 || static_cast<std::size_t>(lineSize) < rowSamples * sizeof(Sample)) return false;
    std::vector<Sample> line((static_cast<std::size_t>(lineSize) + sizeof(Sample) - 1) / sizeof(Sample));
    for (std::int64_t y = 0; y < image.height; ++y) {
        if (TIFFReadScanline(tiff, line.data(), static_cast<std::uint32_t>(y), 0) < 0) return false;
        ConvertRow(line.data(), image.Row(y), image.width, image.depth / 8, layout);
    }
    return true;
}

template <typename Sample>
bool ReadStrips(TIFF* tiff, Image& image, const StripLayout& layout) {
    const tmsize_t stripSize = TIFFStripSize(tiff);
    std::uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (stripSize <= 0 || rowsPerStrip == 0) return false;
    if (static_cast<std::size_t>(stripSize) > kBandBytes) return ReadRows<Sample>(tiff, image, layout);
    const std::size_t rowSamples = static_cast<std::size_t>(image.width) * layout.samples;
    const std::size_t rowBytes = rowSamples * sizeof(Sample);
    std::vector<Sample> strip((static_cast<std::size_t>(stripSize) + sizeof(Sample) - 1) / sizeof(Sample));
    const int outBpp = image.depth / 8;
    for (std::int64_t y = 0; y < image.height; y += rowsPerStrip) {
        const tstrip_t index = TIFFComputeStrip(tiff, static_cast<std::uint32_t>(y), 0);
        const tmsize_t got = TIFFReadEncodedStrip(tiff, index, strip.data(), stripSize);
        if (got < 0) return false;
        const std::int64_t rows = std::min<std::int64_t>(rowsPerStrip, image.height - y);
        for (std::int64_t r = 0; r < rows; ++r) {
            if ((static_cast<std::size_t>(r) + 1) * rowBytes > static_cast<std::size_t>(got)) return true;
            ConvertRow(strip.data() + r * rowSamples, image.Row(y + r), image.width, outBpp, layout);
        }
    }
    return true;
}

void PutRgbaRows(const std::uint32_t* raster, std::uint32_t width, std::uint32_t top, std::uint32_t rows,
                 Image& image) {
    const int outBpp = image.depth / 8;
    for (std::uint32_t y = 0; y < rows; ++y) {
        const std::uint32_t* in = raster + static_cast<std::size_t>(y) * width;
        std::uint8_t* out = image.Row(top + y);
        for (std::uint32_t x = 0; x < width; ++x, out += outBpp) {
            const std::uint32_t p = in[x];
            unsigned red = TIFFGetR(p), green = TIFFGetG(p), blue = TIFFGetB(p);
            const unsigned alpha = TIFFGetA(p);
            if (outBpp == 4 && alpha != 0 && alpha != 255) {
                red = std::min(255u, (red * 255 + alpha / 2) / alpha);
                green = std::min(255u, (green * 255 + alpha / 2) / alpha);
                blue = std::min(255u, (blue * 255 + alpha / 2) / alpha);
            }
            out[0] = static_cast<std::uint8_t>(blue);
            out[1] = static_cast<std::uint8_t>(green);
            out[2] = static_cast<std::uint8_t>(red);
            if (outBpp == 4) out[3] = static_cast<std::uint8_t>(alpha);
        }
    }
}

// libtiff's RGBA result is premultiplied whatever the file held. It is
// taken a band of rows at a time, in the file's own row order as the strip
// road reads it: libtiff would apply the flips of the Orientation tag but
// not its transpositions, so the whole of it is applied afterwards, to
// pictures from either road alike.
bool ReadThroughRgba(TIFF* tiff, Image& image) {
    const auto width = static_cast<std::uint32_t>(image.width);
    const auto height = static_cast<std::uint32_t>(image.height);
    char message[1024] = {};
    TIFFRGBAImage reader{};
    if (!TIFFRGBAImageOK(tiff, message) || !TIFFRGBAImageBegin(&reader, tiff, 0, message)) return false;
    reader.req_orientation = reader.orientation;
    // Whole strips or rows of tiles per band, or libtiff would decode a
    // strip again for every band that cuts it. The band's memory is fresh
    // pages that cost nothing until libtiff writes them, which it does only
    // after the data is read: a strip that claims the whole picture and is
    // not there costs nothing.
    std::uint32_t unit = 0;
    if (TIFFIsTiled(tiff)) {
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &unit);
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &unit);
    }
    unit = std::clamp<std::uint32_t>(unit, 1, height);
    const std::size_t unitBytes = std::size_t{width} * 4 * unit;
    const std::uint32_t bandRows = static_cast<std::uint32_t>(
        std::min<std::size_t>(std::size_t{unit} * std::max<std::size_t>(1, kBandBytes / unitBytes), height));
    PixelMemory raster;
    bool ok = raster.Allocate(std::size_t{width} * 4 * bandRows);
    auto* pixels = reinterpret_cast<std::uint32_t*>(raster.data());
    for (std::uint32_t top = 0; ok && top < height; top += bandRows) {
        const std::uint32_t rows = std::min(bandRows, height - top);
        reader.row_offset = static_cast<int>(top);
        reader.col_offset = 0;
        ok = TIFFRGBAImageGet(&reader, pixels, width, rows) != 0;
        if (ok) PutRgbaRows(pixels, width, top, rows, image);
    }
    TIFFRGBAImageEnd(&reader);
    return ok;
}


// What the compressed strips or tiles can decode to at most, for the
// compressions whose output is bounded by their input; 0 when unbounded
// (LZMA, Zstandard and the rarer ones), for which nothing is judged. Each
// bound is loose on purpose: no real file comes near it, but a few bytes
// claiming a huge strip are refused before libtiff or the picture asks for
// its memory. The counts are the file's own, not cut to the file's size,
// so a truncated file keeps what it still holds.
std::uint64_t MostDecodedBytes(TIFF* tiff, std::uint64_t rowBytes) {
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    const std::uint32_t units = TIFFIsTiled(tiff) ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    constexpr std::uint64_t kHuge = std::uint64_t{1} << 62;
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < units && total < kHuge; ++i) {
        const std::uint64_t in = std::min<std::uint64_t>(TIFFGetStrileByteCount(tiff, i), std::uint64_t{1} << 40);
        std::uint64_t out;
        switch (compression) {
        case COMPRESSION_NONE: out = in; break;
        case COMPRESSION_PACKBITS: out = in * 64; break;  // two bytes repeat one 128 times
        case COMPRESSION_DEFLATE:
        case COMPRESSION_ADOBE_DEFLATE: out = in * 1032 + 64; break;  // deflate's own limit
        case COMPRESSION_LZW: {
            // Every code of at least 9 bits adds at most one byte to the
            // longest string so far, and strings stop at 4096 bytes.
            const std::uint64_t codes = in * 8 / 9 + 1;
            out = codes * std::min<std::uint64_t>(codes, 4096);
            break;
        }
        case COMPRESSION_JPEG:
        case COMPRESSION_OJPEG: out = in * 8 * 64 * 2 + 4096; break;  // a bit per block at least
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4: out = (in * 8 + 1) * rowBytes; break;  // a bit per row at least
        default: return 0;
        }
        total += out;
    }
    return total;
}

// False for a file whose strips or tiles cannot hold its claimed size.
bool DataCanHoldPicture(TIFF* tiff, std::uint32_t width, std::uint32_t height, std::uint16_t bits,
                        std::uint16_t samples) {
    const std::uint64_t rowBytes = (std::uint64_t{width} * bits * samples + 7) / 8;
    const std::uint64_t most = MostDecodedBytes(tiff, rowBytes);
    return most == 0 || most >= rowBytes * height;
}

}  // namespace

ReadResult ReadTiffPicture(ByteSpan bytes, Picture& picture) {
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    if (!TiffMayTake(bytes, size)) return ReadResult::NotMine;
    // Process-wide settings: set once, not by two threads at every read.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
    MemoryFile file{data, size, 0};
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return ReadResult::Failed;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kLibtiffAllocation);
    TIFF* tiff = TIFFClientOpenExt("memory", "rm", &file, Read, Write, Seek, Close, Size, Map, Unmap, options);
    TIFFOpenOptionsFree(options);
    if (!tiff) {
        NoteReadFault(ReadFault::Damaged, "TIFF: its directory cannot be read");
        return ReadResult::Failed;
    }

    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
    const bool alpha = HasAlpha(tiff);

    ReadResult result = ReadResult::Failed;
    if (!DataCanHoldPicture(tiff, width, height, bits, samples)) {
        TIFFClose(tiff);
        NoteReadFault(ReadFault::Truncated, std::to_string(size) + " bytes cannot hold " + std::to_string(width) +
                                                " x " + std::to_string(height));
        return ReadResult::Failed;
    } else if (picture.Make(width, height, alpha ? 32 : 24, alpha ? TRANSPARENT : NO_BACKGROUND)) {
        Image& image = picture.image;
        const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
        const bool strips = planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(tiff) &&
                            (photometric == PHOTOMETRIC_RGB || grey) && samples == (grey ? 1 : 3) + (alpha ? 1 : 0);
        const StripLayout layout{samples, grey, photometric == PHOTOMETRIC_MINISWHITE,
                                 alpha && !UnassociatedAlpha(tiff)};
        bool ok;
        if (strips && bits == 16) {
            ok = ReadStrips<std::uint16_t>(tiff, image, layout);
        } else if (strips && bits == 8 && !grey && !layout.premultiplied) {
            ok = ReadStrips<std::uint8_t>(tiff, image, layout);
        } else {
            ok = ReadThroughRgba(tiff, image);
        }
        result = ok ? ReadResult::Done : ReadResult::Failed;
        // The profile is libtiff's until the file is closed. Separated (CMYK)
        // pictures are shown through libtiff's simple ink formula; a CMYK
        // profile does not describe what is left of them.
        std::uint32_t profileSize = 0;
        void* profile = nullptr;
        if (ok && photometric != PHOTOMETRIC_SEPARATED &&
            TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &profileSize, &profile) && profile) {
            ToTargetColours(picture, {{static_cast<const std::uint8_t*>(profile), profileSize}, grey});
        } else if (ok) {
            ToTargetColours(picture, {});
        }
    }
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
    TIFFClose(tiff);
    if (result != ReadResult::Done) NoteReadFault(ReadFault::Damaged, "TIFF: its data cannot be read");
    if (result != ReadResult::Done) picture = Picture();
    if (result == ReadResult::Done) OrientPicture(picture, orientation);
    return result;
}

}  // namespace glimra
