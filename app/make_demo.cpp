// glimra-demo FOLDER: writes one small demo picture per format Glimra View
// reads into FOLDER, so that a fresh clone has something to open. Every file
// is encoded here, from one generated picture; nothing is downloaded.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>
#include <tiffio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/png_writer.h"
#include "core/image_store.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The size suits the strictest formats: 320 divides by 8 and 16, so Ilbm and Pi1 fill whole plane
// bytes and words, and 320 x 200 is the one size a low-resolution Degas screen can have.
constexpr int kWidth = 320;
constexpr int kHeight = 200;

struct Rgb {
    std::uint8_t r, g, b;
};

// A colour wheel over a dark blue ground, with a white frame.
Rgb DemoPixel(int x, int y) {
    // The centre is (160, 100). The frame test runs before the radius test, so the frame covers
    // whatever reaches the edge.
    const double cx = x - kWidth / 2.0, cy = y - kHeight / 2.0;
    const double radius = std::sqrt(cx * cx + cy * cy);
    if (x < 4 || y < 4 || x >= kWidth - 4 || y >= kHeight - 4) return {240, 240, 240};
    if (radius > 90) return {static_cast<std::uint8_t>(20 + y / 8), 30, static_cast<std::uint8_t>(90 + y / 3)};
    // The angle is scaled to 0..6, one unit per sixth of the wheel. Straight left of the centre
    // atan2 gives pi and hue is exactly 6, which the % 6 below wraps back to the first row.
    const double hue = (std::atan2(cy, cx) + M_PI) / (2 * M_PI) * 6;
    // Brightness falls from 1.0 at the centre to 0.5 at the rim, where radius is 90.
    const double value = 1.0 - radius / 180;
    const double f = hue - std::floor(hue);
    const double channels[6][3] = {{1, f, 0}, {1 - f, 1, 0}, {0, 1, f}, {0, 1 - f, 1}, {f, 0, 1}, {1, 0, 1 - f}};
    const auto& c = channels[static_cast<int>(hue) % 6];
    return {static_cast<std::uint8_t>(255 * c[0] * value), static_cast<std::uint8_t>(255 * c[1] * value),
            static_cast<std::uint8_t>(255 * c[2] * value)};
}

void Put16Le(Bytes& out, unsigned v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void Put32Le(Bytes& out, std::uint32_t v) { Put16Le(out, v & 0xFFFF), Put16Le(out, v >> 16); }
void Put16Be(Bytes& out, unsigned v) { out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)}); }
void Put32Be(Bytes& out, std::uint32_t v) { Put16Be(out, v >> 16), Put16Be(out, v & 0xFFFF); }
// Copies the characters without the terminating zero, as the four-byte chunk names and magic
// numbers need.
void PutText(Bytes& out, const char* text) { out.insert(out.end(), text, text + std::char_traits<char>::length(text)); }

// The file is closed even after a short write, and a failing fclose counts as failure because
// buffered bytes may reach the disk only then.
bool WriteBytes(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

Bytes Bmp() {
    // BMP rows are padded to a multiple of 4 bytes. At this width 320 * 3 = 960 already is one, so
    // the resize after each row adds nothing; another width would need it.
    const std::uint32_t stride = (kWidth * 3 + 3) & ~3u;
    Bytes out;
    PutText(out, "BM");
    Put32Le(out, 54 + stride * kHeight);
    Put32Le(out, 0);
    Put32Le(out, 54);
    Put32Le(out, 40);
    Put32Le(out, kWidth);
    Put32Le(out, kHeight);
    Put16Le(out, 1);
    Put16Le(out, 24);
    // Compression, image size, two resolutions and two colour counts; an image size of zero is
    // allowed for uncompressed data.
    for (int i = 0; i < 6; ++i) Put32Le(out, 0);
    // A positive height in the header means the bottom row is stored first.
    for (int y = kHeight - 1; y >= 0; --y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgb p = DemoPixel(x, y);
            out.insert(out.end(), {p.b, p.g, p.r});
        }
        out.resize(out.size() + stride - kWidth * 3, 0);
    }
    return out;
}

Bytes Tga() {
    // Type 2 is uncompressed true colour. These 12 bytes, the two sizes, the depth and the
    // descriptor make up the 18-byte header.
    Bytes out = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Put16Le(out, kWidth);
    Put16Le(out, kHeight);
    out.push_back(24);
    out.push_back(0x20);  // top-left origin
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb p = DemoPixel(x, y);
            out.insert(out.end(), {p.b, p.g, p.r});
        }
    return out;
}

bool Jpeg(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    // The size, component count and input colour space must be set before jpeg_set_defaults, which
    // derives its settings from the colour space; the quality comes after it, or the defaults
    // would replace it.
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    Bytes row(kWidth * 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgb p = DemoPixel(x, y);
            row[x * 3] = p.r, row[x * 3 + 1] = p.g, row[x * 3 + 2] = p.b;
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    // Finishing writes the last buffered data through file, so it has to come before fclose.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(file) == 0;
}

bool Tiff(const std::string& path) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    if (!tiff) return false;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    // 200 rows make 13 strips, the last holding only 8 rows.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    Bytes row(kWidth * 3);
    bool ok = true;
    // Rows go out in ascending order, as LZW strips need, and the loop ends at the first row that
    // fails.
    for (int y = 0; y < kHeight && ok; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgb p = DemoPixel(x, y);
            row[x * 3] = p.r, row[x * 3 + 1] = p.g, row[x * 3 + 2] = p.b;
        }
        ok = TIFFWriteScanline(tiff, row.data(), y, 0) >= 0;
    }
    TIFFClose(tiff);
    return ok;
}

// Borrows a slot from the image store, because WritePng takes an Image. Once the slot is made,
// every path reaches FreeSlot, including a failed fopen. WritePng flushes the stream itself, so
// its result already covers buffered data.
bool Png(const std::string& path) {
    using namespace glimra;
    const ImageNumber slot = CreateSlot(NEW_IMAGE, kWidth, kHeight, 32, TRANSPARENT);
    if (slot == NO_IMAGE) return false;
    Image* image = SlotImage(slot);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb p = DemoPixel(x, y);
            std::uint8_t* out = image->Row(y) + x * 4;
            // Slot pixels are stored blue first; WritePng swaps them. The alpha below goes by the
            // red value: ground red is at most 44, so the ground fades from 253 at x = 4 to 98 at
            // x = 315. Wheel pixels with red under 60 fade as well.
            out[0] = p.b, out[1] = p.g, out[2] = p.r;
            // The ground fades out, so the alpha channel shows.
            out[3] = static_cast<std::uint8_t>(255 - (x * 160 / kWidth) * (p.r < 60));
        }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    const bool ok = file && WritePng(*image, file);
    if (file) std::fclose(file);
    FreeSlot(slot);
    return ok;
}

// A 256-colour palette of 6 x 7 x 6 levels; index of the nearest entry.
Rgb PaletteColour(int i) {
    if (i >= 252) return {static_cast<std::uint8_t>(i == 255 ? 240 : 0), 0, 0};
    return {static_cast<std::uint8_t>(i / 42 * 51), static_cast<std::uint8_t>(i / 6 % 7 * 42),
            static_cast<std::uint8_t>(i % 6 * 51)};
}
std::uint8_t PaletteIndex(Rgb p) {
    if (p.r == 240 && p.g == 240 && p.b == 240) return 255;
    // Adding half a step before dividing rounds each channel to its nearest level. The ground
    // pixel (24, 30, 100) gives 0 * 42 + 1 * 6 + 2 = 8, which PaletteColour turns into (0, 42,
    // 102). The largest result here is 5 * 42 + 6 * 6 + 5 = 251.
    return static_cast<std::uint8_t>((p.r + 25) / 51 * 42 + (p.g + 21) / 42 * 6 + (p.b + 25) / 51);
}

Bytes Pcx() {
    Bytes out = {10, 5, 1, 8};
    // The window's corners are inclusive, hence the minus one.
    Put16Le(out, 0), Put16Le(out, 0), Put16Le(out, kWidth - 1), Put16Le(out, kHeight - 1);
    Put16Le(out, 72), Put16Le(out, 72);
    out.resize(out.size() + 48, 0);
    out.push_back(0);
    out.push_back(1);  // one plane
    Put16Le(out, kWidth);
    Put16Le(out, 1);
    out.resize(128, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth;) {
            const std::uint8_t index = PaletteIndex(DemoPixel(x, y));
            int run = 1;
            while (x + run < kWidth && run < 63 && PaletteIndex(DemoPixel(x + run, y)) == index) ++run;
            // A byte with both top bits set is read as a count, so a lone index from 0xC0 up needs
            // a count of one before it: 200 becomes C1 C8. Five pixels of index 8 become C5 08,
            // and a lone 8 stays a single byte.
            if (run > 1 || index >= 0xC0) out.push_back(static_cast<std::uint8_t>(0xC0 | run));
            out.push_back(index);
            x += run;
        }
    // This marker must stand exactly 769 bytes before the end of the file, as readers look for the
    // palette there.
    out.push_back(12);
    for (int i = 0; i < 256; ++i) {
        const Rgb c = PaletteColour(i);
        out.insert(out.end(), {c.r, c.g, c.b});
    }
    return out;
}

Bytes Ilbm() {
    Bytes body;
    // 40 bytes, an even number, as ILBM plane rows must be.
    const int rowBytes = kWidth / 8;
    for (int y = 0; y < kHeight; ++y)
        for (int plane = 0; plane < 8; ++plane)
            for (int byte = 0; byte < rowBytes; ++byte) {
                // Gathers one bit of eight neighbouring indices, the leftmost pixel ending in the
                // top bit. All eight planes of a row are stored before the next row.
                std::uint8_t bits = 0;
                for (int bit = 0; bit < 8; ++bit)
                    bits = static_cast<std::uint8_t>(bits << 1 | (PaletteIndex(DemoPixel(byte * 8 + bit, y)) >> plane & 1));
                body.push_back(bits);
            }
    // The form is built first because its length goes in front of it. That length counts the ILBM
    // name but not the FORM header. Each chunk here has an even size, so no pad bytes are needed.
    Bytes form;
    PutText(form, "ILBM");
    PutText(form, "BMHD");
    Put32Be(form, 20);
    Put16Be(form, kWidth), Put16Be(form, kHeight), Put16Be(form, 0), Put16Be(form, 0);
    // Eight planes, no mask, no compression.
    form.insert(form.end(), {8, 0, 0, 0});
    Put16Be(form, 0);
    form.insert(form.end(), {10, 11});
    Put16Be(form, kWidth), Put16Be(form, kHeight);
    PutText(form, "CMAP");
    Put32Be(form, 768);
    for (int i = 0; i < 256; ++i) {
        const Rgb c = PaletteColour(i);
        form.insert(form.end(), {c.r, c.g, c.b});
    }
    PutText(form, "BODY");
    Put32Be(form, static_cast<std::uint32_t>(body.size()));
    form.insert(form.end(), body.begin(), body.end());
    Bytes out;
    PutText(out, "FORM");
    Put32Be(out, static_cast<std::uint32_t>(form.size()));
    out.insert(out.end(), form.begin(), form.end());
    return out;
}

Bytes Dds() {
    Bytes out;
    PutText(out, "DDS ");
    Put32Le(out, 124);
    Put32Le(out, 0x100F);  // caps, height, width, pitch, pixel format
    Put32Le(out, kHeight);
    Put32Le(out, kWidth);
    Put32Le(out, kWidth * 4);
    Put32Le(out, 0), Put32Le(out, 0);
    for (int i = 0; i < 11; ++i) Put32Le(out, 0);
    Put32Le(out, 32);
    Put32Le(out, 0x41);  // RGB with alpha
    Put32Le(out, 0);
    Put32Le(out, 32);
    // Masks for red, green, blue and alpha. Read as a little-endian number, they put blue in a
    // pixel's first byte, which is why the loop below writes B, G, R, A.
    Put32Le(out, 0x00FF0000), Put32Le(out, 0x0000FF00), Put32Le(out, 0x000000FF), Put32Le(out, 0xFF000000);
    Put32Le(out, 0x1000);
    for (int i = 0; i < 4; ++i) Put32Le(out, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb p = DemoPixel(x, y);
            out.insert(out.end(), {p.b, p.g, p.r, static_cast<std::uint8_t>(x < 16 ? x * 16 : 255)});
        }
    return out;
}

// A Degas low-resolution screen: 16 colours of 3 bits per channel.
Bytes Pi1() {
    Bytes out;
    Put16Be(out, 0);
    // Entry 1 always shows black, so pure red lives in entry 9 instead.
    for (int i = 0; i < 16; ++i) {
        // Bits 0 to 2 switch red, green and blue fully on; bit 3 lifts the channels left off to 3.
        // Entry 10 thus has red 3, green 7, blue 3, stored as 0x373.
        const int r = i & 1 ? 7 : i & 8 ? 3 : 0, g = i & 2 ? 7 : i & 8 ? 3 : 0, b = i & 4 ? 7 : i & 8 ? 3 : 0;
        Put16Be(out, i == 1 ? 0u : i == 9 ? 0x700u : static_cast<unsigned>(r << 8 | g << 4 | b));
    }
    for (int y = 0; y < kHeight; ++y)
        for (int group = 0; group < kWidth / 16; ++group) {
            unsigned planes[4] = {0, 0, 0, 0};
            for (int bit = 0; bit < 16; ++bit) {
                const Rgb p = DemoPixel(group * 16 + bit, y);
                // Builds the index with the same bit meanings as the palette above. The frame's
                // (240, 240, 240) sets all four bits and gets 15, which is white.
                int index = (p.r > 100) | (p.g > 100) << 1 | (p.b > 100) << 2 | (p.r + p.g + p.b > 300) << 3;
                if (index == 1) index = 9;
                // The leftmost pixel of a group goes into bit 15. The four plane words of each 16
                // pixels are stored together, giving 32000 bytes for the screen.
                for (int plane = 0; plane < 4; ++plane) planes[plane] |= (index >> plane & 1u) << (15 - bit);
            }
            for (unsigned word : planes) Put16Be(out, word);
        }
    return out;
}

Bytes Ico() {
    constexpr int size = 32;
    Bytes out = {0, 0, 1, 0, 1, 0, size, size, 0, 0, 1, 0, 32, 0};
    // Header, 32-bit pixels and the one-bit mask at 4 bytes a row: 40 + 4096 + 128 = 4264.
    const std::uint32_t bytes = 40 + size * size * 4 + size * 4;
    Put32Le(out, bytes);
    // The picture starts after the 6-byte directory and its single 16-byte entry.
    Put32Le(out, 22);
    // The height is doubled because an icon's header counts the colour rows and the mask rows
    // together.
    Put32Le(out, 40), Put32Le(out, size), Put32Le(out, size * 2);
    Put16Le(out, 1), Put16Le(out, 32);
    for (int i = 0; i < 6; ++i) Put32Le(out, 0);
    for (int y = size - 1; y >= 0; --y)
        for (int x = 0; x < size; ++x) {
            const double dx = x - 15.5, dy = y - 15.5;
            const bool inside = dx * dx + dy * dy < 15 * 15;
            // Takes every fifth pixel from 80 left of and above the centre, so the icon shows most
            // of the wheel.
            const Rgb p = DemoPixel(kWidth / 2 - 80 + x * 5, kHeight / 2 - 80 + y * 5);
            out.insert(out.end(), {p.b, p.g, p.r, static_cast<std::uint8_t>(inside ? 255 : 0)});
        }
    out.resize(out.size() + size * 4, 0);  // AND mask: all opaque, alpha decides
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: glimra-demo FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::error_code ec;
    // The error is not looked at here: if the folder could not be made, the first picture fails to
    // open and is reported below.
    std::filesystem::create_directories(folder, ec);
    const std::string base = folder + "/demo";
    // The chain stops at the first failure, so later pictures are neither encoded nor written,
    // while those already written stay in the folder.
    const bool ok = Jpeg(base + ".jpg") && Png(base + ".png") && WriteBytes(base + ".bmp", Bmp()) &&
                    WriteBytes(base + ".tga", Tga()) && Tiff(base + ".tiff") && WriteBytes(base + ".pcx", Pcx()) &&
                    WriteBytes(base + ".iff", Ilbm()) && WriteBytes(base + ".dds", Dds()) &&
                    WriteBytes(base + ".pi1", Pi1()) && WriteBytes(base + ".ico", Ico());
    if (!ok) {
        std::fprintf(stderr, "glimra-demo: cannot write the demo pictures into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
