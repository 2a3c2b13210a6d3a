// Photos the right way up: the eight orientations of EXIF (JPEG APP1, PNG
// eXIf, WebP EXIF), of TIFF's own tag, of JPEG XL's orientation field and of
// the irot and imir boxes of HEIF and AVIF, applied by the readers so that
// the picture, its size on the information line and the turns start from the
// picture as it is meant to be seen. Each case is checked against the
// orientations as TIFF defines them (written out below) and against Pillow's
// ImageOps.exif_transpose; damaged EXIF blocks leave the picture as stored.
#include <jxl/encode.h>
#include <libdeflate.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/exif.h"
#include "core/turns.h"
#include "formats/standard_readers.h"
#include "shell/turn_commands.h"
#include "tests/support/shell_fixture.h"

namespace glimra::test {
namespace {

// --- Orientations as TIFF 6.0 defines them ------------------------------------------

// Where stored pixel (x, y) of a w x h picture is shown.
std::pair<int, int> Shown(int orientation, int x, int y, int w, int h) {
    // Orientations 5 to 8 exchange the coordinates, so their result is h wide and w high. With a 5
    // x 3 picture, orientation 6 puts stored (0, 0) at (2, 0), the top right corner, and stored
    // (4, 2) at (0, 4), the bottom left. Each case maps the stored pixels one to one; 1 and any
    // value outside 2 to 8 leave them in place.
    switch (orientation) {
        case 2: return {w - 1 - x, y};
        case 3: return {w - 1 - x, h - 1 - y};
        case 4: return {x, h - 1 - y};
        case 5: return {y, x};
        case 6: return {h - 1 - y, x};
        case 7: return {h - 1 - y, w - 1 - x};
        case 8: return {y, w - 1 - x};
        default: return {x, y};
    }
}

// --- Pictures ----------------------------------------------------------------------

// RGB bytes, top row first.
struct Rgb {
    int width = 0, height = 0;
    Bytes bytes;
    // Points at the red byte of a pixel; green and blue follow. Rows lie end to end without
    // padding, so pixel (4, 2) of a 5 x 3 picture starts at byte (2 * 5 + 4) * 3 = 42. Nothing
    // checks the range: x and y must lie inside the picture.
    const std::uint8_t* At(int x, int y) const { return &bytes[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// 5 x 3, every pixel its own colour.
Rgb Labelled() {
    Rgb p{5, 3, {}};
    // Red depends on the column alone and green on the row alone, so a wrong pixel tells where it
    // came from. The last pixel (4, 2) is 180, 170, 182: the values never leave a byte.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            p.bytes.insert(p.bytes.end(), {std::uint8_t(40 * x + 20), std::uint8_t(70 * y + 30), std::uint8_t(13 * (x + 5 * y))});
    return p;
}

// 48 x 32 of flat 16 x 16 squares, each its own colour: JPEG keeps them
// apart whatever its chroma subsampling.
Rgb Squares() {
    // The squares are as large as the 16 x 16 block that JPEG codes as a unit when it halves
    // chroma both ways, and they start on its borders. No such block mixes two colours, so nothing
    // bleeds from one square into the next.
    static constexpr std::uint8_t kColours[6][3] = {{230, 30, 30}, {30, 200, 40}, {40, 50, 220},
                                                    {240, 230, 40}, {30, 220, 230}, {200, 40, 210}};
    Rgb p{48, 32, {}};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) {
            // Three squares to a row of the table: pixel (47, 31) gives 1 * 3 + 2 = 5, the last
            // colour.
            const std::uint8_t* c = kColours[(y / 16) * 3 + x / 16];
            p.bytes.insert(p.bytes.end(), c, c + 3);
        }
    return p;
}

// Brings a reader's picture into the tests' plain form. Pixels are stored blue first, three or
// four bytes each by depth, so the bytes are taken in reverse and an alpha byte is dropped. Going
// through Row for each line keeps row padding out of the result.
Rgb RgbOf(const Image& image) {
    Rgb p{static_cast<int>(image.width), static_cast<int>(image.height), {}};
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* q = image.Row(y) + x * (image.depth / 8);
            p.bytes.insert(p.bytes.end(), {q[2], q[1], q[0]});
        }
    return p;
}

// stored shown by orientation, as the reader's picture must be.
Rgb Oriented(const Rgb& stored, int orientation) {
    // The quarter turns and the two diagonal mirrorings exchange width and height: 5 x 3 becomes 3
    // x 5.
    const bool across = orientation >= 5;
    Rgb p{across ? stored.height : stored.width, across ? stored.width : stored.height, {}};
    // Pixels only move, so the byte count stays that of the stored picture whichever way the sides
    // lie.
    p.bytes.resize(stored.bytes.size());
    for (int y = 0; y < stored.height; ++y)
        for (int x = 0; x < stored.width; ++x) {
            // Works forward, from the stored pixel to its shown place. As Shown gives every stored
            // pixel a place of its own, the loop fills the whole result without gaps.
            const auto [sx, sy] = Shown(orientation, x, y, stored.width, stored.height);
            std::memcpy(&p.bytes[(static_cast<std::size_t>(sy) * p.width + sx) * 3], stored.At(x, y), 3);
        }
    return p;
}

// The largest channel difference, or 1000 when the sizes differ.
int Difference(const Rgb& a, const Rgb& b) {
    // 1000 lies above any possible channel difference (255), so a picture of the wrong size also
    // fails the checks that allow a small tolerance.
    if (a.width != b.width || a.height != b.height) return 1000;
    int largest = 0;
    for (std::size_t i = 0; i < a.bytes.size(); ++i) largest = std::max(largest, std::abs(a.bytes[i] - b.bytes[i]));
    return largest;
}

// --- EXIF blocks and their places in files ------------------------------------------

void Put16(Bytes& out, unsigned v, bool big) {
    // The casts keep the low 16 bits only. Tag 0x0112 becomes 01 12 in big-endian order and 12 01
    // in little-endian.
    if (big) out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    else out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
}
void Put32(Bytes& out, std::uint32_t v, bool big) {
    // The halves must change places along with the bytes inside them: 0x12345678 is written 12 34
    // 56 78 when big, 78 56 34 12 when little.
    if (big) Put16(out, v >> 16, true), Put16(out, v & 0xFFFF, true);
    else Put16(out, v & 0xFFFF, false), Put16(out, v >> 16, false);
}
// PNG counts its chunk lengths and CRCs in big-endian order, RIFF its sizes in little-endian,
// whatever order the EXIF block inside them uses.
void PutBe32(Bytes& out, std::uint32_t v) { Put32(out, v, true); }
void PutLe32(Bytes& out, std::uint32_t v) { Put32(out, v, false); }

// A camera's first directory: Make (its text after the directory), the
// orientation, the resolution unit, and no further directory.
Bytes ExifBlock(int orientation, bool big = false) {
    // The block is 56 bytes: an 8 byte header, the entry count (2), three entries of 12, the
    // offset of the next directory (4) and 6 bytes of text. The damage tests below patch it by
    // position, so a change of layout here must be carried over to their offsets.
    Bytes out;
    out.insert(out.end(), big ? std::initializer_list<std::uint8_t>{'M', 'M', 0, 42}
                              : std::initializer_list<std::uint8_t>{'I', 'I', 42, 0});
    // Offset of the first directory, counted from the byte order mark: right after the header.
    Put32(out, 8, big);
    Put16(out, 3, big);
    // Comes to 50, the first byte after the directory. The text takes 6 bytes with its closing
    // zero, too many for the 4 byte value field, so the entry holds this offset instead.
    const std::uint32_t text = 8 + 2 + 3 * 12 + 4;
    Put16(out, 0x010F, big), Put16(out, 2, big), Put32(out, 6, big), Put32(out, text, big);  // Make, ASCII
    // A SHORT sits in the first two bytes of the 4 byte value field in either byte order, so the
    // zeros come after it: 6 is 00 06 00 00 in big-endian and 06 00 00 00 in little-endian.
    // Writing it with Put32 would put it in the wrong half for big-endian. The entries go by
    // rising tag number, as TIFF asks.
    Put16(out, 0x0112, big), Put16(out, 3, big), Put32(out, 1, big), Put16(out, orientation, big), Put16(out, 0, big);
    Put16(out, 0x0128, big), Put16(out, 3, big), Put32(out, 1, big), Put16(out, 2, big), Put16(out, 0, big);
    Put32(out, 0, big);
    out.insert(out.end(), {'C', 'a', 'm', 'r', 'a', 0});
    return out;
}

// Puts the six byte identifier that marks an APP1 segment as EXIF before the block. An empty block
// gives the identifier alone, which one of the damage cases uses.
Bytes ExifPrefixed(const Bytes& block) {
    Bytes out(block.size() + 6);
    std::memcpy(out.data(), "Exif\0\0", 6);
    std::copy(block.begin(), block.end(), out.begin() + 6);
    return out;
}

// An APP segment with data, put right after the SOI marker.
Bytes WithSegment(const Bytes& jpeg, std::uint8_t marker, const Bytes& data) {
    // jpeg must start with the two SOI bytes. The segment's length counts its own two bytes but
    // not the marker: an EXIF block of 56 bytes with its prefix is 62 bytes of data, written as
    // 64. Data must stay within 65533 bytes to fit that field.
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), {0xFF, marker, std::uint8_t((data.size() + 2) >> 8), std::uint8_t(data.size() + 2)});
    out.insert(out.end(), data.begin(), data.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

Bytes JpegWithExif(const Bytes& jpeg, const Bytes& block) { return WithSegment(jpeg, 0xE1, ExifPrefixed(block)); }

Bytes PngWithExif(const Bytes& png, const Bytes& data) {
    // After IHDR (8 + 25 bytes), where writers put it.
    Bytes out(png.begin(), png.begin() + 33);
    // The CRC covers the chunk's type and data but not its length, so it starts four bytes further
    // on.
    const std::size_t start = out.size() + 4;
    PutBe32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), {'e', 'X', 'I', 'f'});
    out.insert(out.end(), data.begin(), data.end());
    // Runs over everything from the type to the end of the data, so it has to come after both and
    // before the rest of the file is appended.
    PutBe32(out, libdeflate_crc32(0, out.data() + start, out.size() - start));
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

// A lossless WebP of rgb in the extended layout: VP8X (with the EXIF flag),
// the picture's VP8L chunk, then the EXIF chunk.
Bytes WebpWithExif(const Rgb& rgb, const Bytes& exif) {
    std::uint8_t* encoded = nullptr;
    const std::size_t size = WebPEncodeLosslessRGB(rgb.bytes.data(), rgb.width, rgb.height, rgb.width * 3, &encoded);
    // libwebp allocated the buffer, so the bytes are copied out and it goes back through WebPFree.
    const Bytes simple(encoded, encoded + size);
    WebPFree(encoded);
    Bytes chunks = {'V', 'P', '8', 'X'};
    // The VP8X payload is 10 bytes: four for the flags and reserved bits, then three each for the
    // width and the height.
    PutLe32(chunks, 10);
    chunks.insert(chunks.end(), {0x08, 0, 0, 0});
    // The canvas sides are stored less one, in 24 bits with the low byte first: 5 x 3 becomes 4
    // and 2.
    for (int side : {rgb.width - 1, rgb.height - 1})
        chunks.insert(chunks.end(), {std::uint8_t(side), std::uint8_t(side >> 8), std::uint8_t(side >> 16)});
    // Skips the simple file's own 12 byte header (RIFF, size, WEBP) and takes its picture chunk
    // whole, header and any padding included.
    chunks.insert(chunks.end(), simple.begin() + 12, simple.end());
    chunks.insert(chunks.end(), {'E', 'X', 'I', 'F'});
    PutLe32(chunks, static_cast<std::uint32_t>(exif.size()));
    chunks.insert(chunks.end(), exif.begin(), exif.end());
    // RIFF chunks start at even offsets. An odd payload gets a zero byte after it, which the chunk
    // size written above leaves out but the RIFF size below counts.
    if (exif.size() % 2) chunks.push_back(0);
    Bytes out = {'R', 'I', 'F', 'F'};
    // The RIFF size covers what follows it: the four letters WEBP and all chunks, not the first 8
    // bytes of the file.
    PutLe32(out, static_cast<std::uint32_t>(chunks.size() + 4));
    out.insert(out.end(), {'W', 'E', 'B', 'P'});
    out.insert(out.end(), chunks.begin(), chunks.end());
    return out;
}

// An 8-bit RGB TIFF with the Orientation tag; premultiplied (associated)
// alpha, all opaque, sends it through libtiff's RGBA interface instead of
// the reader's own strip road.
Bytes TiffWithOrientation(const Rgb& rgb, int orientation, bool throughRgba) {
    char name[] = "/tmp/glimra-orient-XXXXXX";
    const int fd = mkstemp(name);
    // The empty result stops the calling test at its assertion that the file is not empty.
    if (fd < 0) return {};
    TIFF* tiff = TIFFFdOpen(fd, name, "w");
    const int samples = throughRgba ? 4 : 3;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, rgb.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, rgb.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Two rows to a strip split the 5 x 3 picture into a full strip and a last one of a single
    // row, so the strips have to be joined at the right rows.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 2);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    if (throughRgba) {
        const std::uint16_t kind = EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    Bytes row(static_cast<std::size_t>(rgb.width) * samples);
    for (int y = 0; y < rgb.height; ++y) {
        for (int x = 0; x < rgb.width; ++x) {
            std::memcpy(&row[static_cast<std::size_t>(x) * samples], rgb.At(x, y), 3);
            // Opaque alpha leaves premultiplied colours equal to the plain ones, so both kinds of
            // file are expected to give the same pixels.
            if (throughRgba) row[static_cast<std::size_t>(x) * 4 + 3] = 255;
        }
        TIFFWriteScanline(tiff, row.data(), y, 0);
    }
    // Closing writes the directory and closes the descriptor too, so the file is complete only
    // from here on and fd needs no close of its own.
    TIFFClose(tiff);
    Bytes out = ReadFileBytes(name);
    std::remove(name);
    return out;
}

// Runs one reader over a file in memory. A refusal is reported by the expectation, and the test
// goes on with an empty picture, which Difference sets at 1000 against any real one.
Rgb Read(ReadResult (*reader)(ByteSpan, Picture&), const Bytes& file) {
    Picture picture;
    const ReadResult result = reader({file.data(), file.size()}, picture);
    EXPECT_EQ(result, ReadResult::Done);
    return result == ReadResult::Done ? RgbOf(picture.image) : Rgb{};
}

// --- Pillow --------------------------------------------------------------------------

constexpr const char* kPython = "/usr/bin/python3";

// Python ends with status 0 only when the import works, so a system without Python and one without
// Pillow both answer false.
bool HavePillow() {
    return std::system((std::string(kPython) + " -c 'import PIL.ImageOps' >/dev/null 2>&1").c_str()) == 0;
}

// Pillow's pictures of the files the right way up: turned by
// ImageOps.exif_transpose, except TIFF, which Pillow turns by its tag as it
// loads it. Empty pictures for files it cannot read.
std::vector<Rgb> PillowTransposed(const std::vector<Bytes>& files) {
    // Holds the input files and the pictures Pillow writes next to them, so it has to live until
    // the results are read back below.
    TempDir dir;
    // The script stands between single quotes for the shell, so it may use only double quotes
    // itself. Each file has its own try block: one that Pillow refuses leaves no .ppm and does not
    // stop the others.
    std::string command = std::string(kPython) +
                          " -c 'import sys\nfrom PIL import Image, ImageOps\n"
                          "for name in sys.argv[1:]:\n"
                          "    try:\n"
                          "        image = Image.open(name)\n"
                          "        image.load()\n"
                          "        if image.format != \"TIFF\": image = ImageOps.exif_transpose(image)\n"
                          "        image.convert(\"RGB\").save(name + \".ppm\")\n"
                          "    except Exception:\n"
                          "        pass'";
    // The files are named by their index, 0.in, 1.in and so on, which ties each result back to its
    // file.
    for (std::size_t i = 0; i < files.size(); ++i) {
        command += " '";
        command += dir.Write(std::to_string(i) + ".in", files[i]);
        command += "'";
    }
    command += " 2>/dev/null";
    std::system(command.c_str());
    std::vector<Rgb> out;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const Bytes ppm = ReadFileBytes((dir.path() / (std::to_string(i) + ".in.ppm")).string());
        Rgb p;
        int at = 0;
        // The first 32 bytes are enough for the header. They are copied into a string because
        // sscanf needs a closing zero, which the pixels do not provide.
        const std::string head(ppm.begin(), ppm.begin() + std::min<std::size_t>(ppm.size(), 32));
        // %n is not counted in sscanf's result, so 2 means that both sides were read, and at is
        // set only if the 255 matched as well. One byte of white space then parts header and
        // pixels: for 5 x 3, the header up to 255 is 10 bytes, the pixels start at 11 and the file
        // must be 11 + 45 = 56 bytes.
        if (std::sscanf(head.c_str(), "P6 %d %d 255%n", &p.width, &p.height, &at) == 2 &&
            ppm.size() == static_cast<std::size_t>(at) + 1 + std::size_t(p.width) * p.height * 3)
            p.bytes.assign(ppm.begin() + at + 1, ppm.end());
        // Added for every file, read or not, so that the results keep the same indices as the
        // files.
        out.push_back(p);
    }
    return out;
}

// --- The readers ---------------------------------------------------------------------

TEST(Orientation, JpegEightOrientationsInEitherByteOrder) {
    const Rgb squares = Squares();
    const Bytes plain = EncodeJpeg(squares.width, squares.height, 3, squares.bytes, 95);
    // JPEG loses a little, so what is expected comes from decoding the file without EXIF, not from
    // the squares as drawn. That allows the exact comparison below.
    const Rgb stored = Read(ReadJpegPicture, plain);
    std::vector<Bytes> files;
    for (int orientation = 1; orientation <= 8; ++orientation)
        for (bool big : {false, true}) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << (big ? " MM" : " II"));
            files.push_back(JpegWithExif(plain, ExifBlock(orientation, big)));
            EXPECT_EQ(JpegExifOrientation({files.back().data(), files.back().size()}), orientation);
            // The same decoder's pixels, only moved.
            EXPECT_EQ(Difference(Read(ReadJpegPicture, files.back()), Oriented(stored, orientation)), 0);
        }
    // Skipping leaves the test here, after all checks against the TIFF definition have run; only
    // the comparison with Pillow is left out.
    if (!HavePillow()) GTEST_SKIP() << "python3-pil missing: Pillow's turns not compared";
    const std::vector<Rgb> pillow = PillowTransposed(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Each orientation has two files in a row, II and MM: index 5 is orientation 3.
        SCOPED_TRACE(testing::Message() << "orientation " << i / 2 + 1);
        // Another build of libjpeg may round a level apart.
        EXPECT_LE(Difference(Read(ReadJpegPicture, files[i]), pillow[i]), 2);
    }
}

// TIFF is lossless here, so the readers' pictures are compared with the drawn one directly, and
// Pillow's must match exactly too.
TEST(Orientation, TiffEightOrientationsOnBothRoads) {
    const Rgb labelled = Labelled();
    std::vector<Bytes> files;
    for (bool throughRgba : {false, true})
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << (throughRgba ? " RGBA" : " strips"));
            files.push_back(TiffWithOrientation(labelled, orientation, throughRgba));
            ASSERT_FALSE(files.back().empty());
            EXPECT_EQ(Difference(Read(ReadTiffPicture, files.back()), Oriented(labelled, orientation)), 0);
        }
    if (!HavePillow()) GTEST_SKIP() << "python3-pil missing: Pillow's turns not compared";
    const std::vector<Rgb> pillow = PillowTransposed(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        // The first eight files are the strips, the next eight the RGBA road: index 10 is
        // orientation 3 through RGBA.
        SCOPED_TRACE(testing::Message() << "orientation " << i % 8 + 1 << (i >= 8 ? " RGBA" : " strips"));
        EXPECT_EQ(Difference(Read(ReadTiffPicture, files[i]), pillow[i]), 0);
    }
}

TEST(Orientation, PngAndWebpCarryItInTheirOwnChunks) {
    const Rgb labelled = Labelled();
    const Bytes png = EncodePng(labelled.width, labelled.height, PNG_COLOR_TYPE_RGB, 8, labelled.bytes);
    // The cases mix bare blocks with prefixed ones and both byte orders. The odd block is the
    // usual 56 bytes with one more, 57, so that its chunk gets the padding byte.
    const struct {
        const char* name;
        Bytes file;
        ReadResult (*reader)(ByteSpan, Picture&);
        int orientation;
        bool pillowReadsIt;  // Pillow 9.4 takes no "Exif" prefix in PNG
    } cases[] = {
        {"png", PngWithExif(png, ExifBlock(6)), ReadPngPicture, 6, true},
        {"png, Exif prefix", PngWithExif(png, ExifPrefixed(ExifBlock(8, true))), ReadPngPicture, 8, false},
        {"webp", WebpWithExif(labelled, ExifBlock(6)), ReadWebpPicture, 6, true},
        {"webp, Exif prefix", WebpWithExif(labelled, ExifPrefixed(ExifBlock(7, true))), ReadWebpPicture, 7, true},
        {"webp, odd block", WebpWithExif(labelled, [] { Bytes b = ExifBlock(3); b.push_back(0); return b; }()),
         ReadWebpPicture, 3, true},
    };
    std::vector<Bytes> files;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Difference(Read(c.reader, c.file), Oriented(labelled, c.orientation)), 0);
        files.push_back(c.file);
    }
    if (!HavePillow()) GTEST_SKIP() << "python3-pil missing: Pillow's turns not compared";
    const std::vector<Rgb> pillow = PillowTransposed(files);
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        if (cases[i].pillowReadsIt) {
            EXPECT_EQ(Difference(Read(cases[i].reader, files[i]), pillow[i]), 0);
        }
    }
}

TEST(Orientation, TheFirstApp1WithExifDecides) {
    const Rgb squares = Squares();
    const Bytes plain = EncodeJpeg(squares.width, squares.height, 3, squares.bytes, 95);
    const std::string xmp = "http://ns.adobe.com/xap/1.0/";
    // The XMP identifier ends with a zero byte, which the string's range leaves out. This makes an
    // APP1 segment that is not EXIF and has to be passed over.
    Bytes xmpData(xmp.begin(), xmp.end());
    xmpData.push_back(0);
    // Segments are put in front, so the last one added comes first.
    const Bytes afterXmp = WithSegment(JpegWithExif(plain, ExifBlock(6)), 0xE1, xmpData);
    const Bytes twoExif = JpegWithExif(JpegWithExif(plain, ExifBlock(3)), ExifBlock(8));
    const Bytes afterScan = [&] {  // an APP1 past the first scan belongs to no header
        Bytes b = plain;
        // Built on a bare SOI, which is then dropped, so that the segment alone goes in before the
        // final EOI marker.
        const Bytes segment = JpegWithExif({0xFF, 0xD8}, ExifBlock(6));
        b.insert(b.end() - 2, segment.begin() + 2, segment.end());
        return b;
    }();
    EXPECT_EQ(JpegExifOrientation({afterXmp.data(), afterXmp.size()}), 6);
    EXPECT_EQ(JpegExifOrientation({twoExif.data(), twoExif.size()}), 8);
    EXPECT_EQ(JpegExifOrientation({afterScan.data(), afterScan.size()}), 1);
    // 48 x 32 turned by a quarter is 32 wide: the reader takes the orientation found behind the
    // XMP segment, not only the function that looks for it.
    EXPECT_EQ(Read(ReadJpegPicture, afterXmp).width, 32);
}

// JPEG XL, HEIF and AVIF have their own orientation fields, which libjxl and
// libheif apply; written here by the libraries' own encoders.
Bytes JxlWithOrientation(const Rgb& rgb, int orientation) {
    JxlEncoder* encoder = JxlEncoderCreate(nullptr);
    JxlBasicInfo info;
    // Fills every field with its default, so it must come before the fields are set.
    JxlEncoderInitBasicInfo(&info);
    info.xsize = rgb.width, info.ysize = rgb.height;
    info.bits_per_sample = 8, info.num_color_channels = 3;
    // Lossless coding needs the original colour profile kept; without it the pixels would pass
    // through the codec's own colour space and not come back exactly.
    info.uses_original_profile = JXL_TRUE;
    info.orientation = static_cast<JxlOrientation>(orientation);
    JxlColorEncoding colour;
    JxlColorEncodingSetToSRGB(&colour, JXL_FALSE);
    JxlEncoderFrameSettings* settings = JxlEncoderFrameSettingsCreate(encoder, nullptr);
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    Bytes out;
    if (JxlEncoderSetBasicInfo(encoder, &info) == JXL_ENC_SUCCESS &&
        JxlEncoderSetColorEncoding(encoder, &colour) == JXL_ENC_SUCCESS &&
        JxlEncoderSetFrameLossless(settings, JXL_TRUE) == JXL_ENC_SUCCESS &&
        JxlEncoderAddImageFrame(settings, &format, rgb.bytes.data(), rgb.bytes.size()) == JXL_ENC_SUCCESS) {
        // Tells the encoder that no further frame follows; without it the loop below could not
        // bring the file to its end.
        JxlEncoderCloseInput(encoder);
        out.resize(4096);
        std::uint8_t* next = out.data();
        std::size_t left = out.size();
        while (JxlEncoderProcessOutput(encoder, &next, &left) == JXL_ENC_NEED_MORE_OUTPUT) {
            // Growing the vector may move its bytes, so the position is kept as a count and the
            // pointer made anew after the resize.
            const std::size_t used = next - out.data();
            out.resize(out.size() * 2);
            next = out.data() + used, left = out.size() - used;
        }
        // Cuts off the unused end of the buffer. When a step above fails, out stays empty, and the
        // test stops on that.
        out.resize(next - out.data());
    }
    JxlEncoderDestroy(encoder);
    return out;
}

// libheif's write callback, with the Bytes to fill as its user pointer. It appends, so the file
// may come in one piece or several.
heif_error AppendHeif(heif_context*, const void* data, std::size_t size, void* out) {
    auto* bytes = static_cast<Bytes*>(out);
    bytes->insert(bytes->end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    return {heif_error_Ok, heif_suberror_Unspecified, ""};
}

Bytes HeifWithOrientation(const Rgb& rgb, int orientation, heif_compression_format coding = heif_compression_HEVC) {
    Bytes out;
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_image* image = nullptr;
    heif_encoding_options* options = heif_encoding_options_alloc();
    // The chain stops at the first failure with out still empty, which the test takes as a sign
    // that the encoder is not there. The pointers start as null so that the releases below can
    // tell what was made.
    if (heif_context_get_encoder_for_format(context, coding, &encoder).code == heif_error_Ok &&
        heif_image_create(rgb.width, rgb.height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image).code ==
            heif_error_Ok &&
        heif_image_add_plane(image, heif_channel_interleaved, rgb.width, rgb.height, 8).code == heif_error_Ok) {
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        // libheif chooses the stride of its plane, which may be wider than the picture's rows, so
        // they are copied one at a time.
        for (int y = 0; y < rgb.height; ++y) std::memcpy(plane + y * stride, rgb.At(0, y), std::size_t(rgb.width) * 3);
        heif_encoder_set_lossy_quality(encoder, 95);
        options->image_orientation = static_cast<heif_orientation>(orientation);
        heif_writer writer{1, AppendHeif};
        if (heif_context_encode_image(context, image, encoder, options, nullptr).code != heif_error_Ok ||
            heif_context_write(context, &writer, &out).code != heif_error_Ok)
            out.clear();
    }
    heif_encoding_options_free(options);
    if (image) heif_image_release(image);
    if (encoder) heif_encoder_release(encoder);
    heif_context_free(context);
    return out;
}

TEST(Orientation, JpegXlFieldAndHeifAndAvifBoxesTurnTheirPicturesAlike) {
    const Rgb labelled = Labelled();
    const Rgb squares = Squares();
    // Coded with orientation 1, these give the pixels after lossy coding, against which the turned
    // files are compared. The check below skips the whole test, JPEG XL included, if either coder
    // is not there.
    const Bytes heifStored = HeifWithOrientation(squares, 1);
    const Bytes avifStored = HeifWithOrientation(squares, 1, heif_compression_AV1);
    if (heifStored.empty() || avifStored.empty()) GTEST_SKIP() << "libheif has no HEVC or AV1 encoder here";
    const Rgb decodedHeif = Read(ReadHeifPicture, heifStored);
    const Rgb decodedAvif = Read(ReadAvifPicture, avifStored);
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(testing::Message() << "orientation " << orientation);
        const Bytes jxl = JxlWithOrientation(labelled, orientation);
        ASSERT_FALSE(jxl.empty());
        EXPECT_EQ(Difference(Read(ReadJxlPicture, jxl), Oriented(labelled, orientation)), 0);
        // The same coded picture each time; only the boxes differ. They
        // are checked too, against the HEIF text: irot turns counter-
        // clockwise by quarters, imir mode 0 exchanges top and bottom, 1 left
        // and right, irot before imir.
        static constexpr int kBoxes[9][2] = {{}, {-1, -1}, {-1, 1}, {2, -1}, {-1, 0}, {3, 1}, {3, -1}, {3, 0}, {1, -1}};
        const Bytes heif = HeifWithOrientation(squares, orientation);
        // Looks for the four letters of the box type and gives the byte after them, the first of
        // the box's content, or -1 when there is no such box. The table above is indexed by
        // orientation, with its entry 0 unused and -1 for a box that must not be there.
        const auto box = [&](const char* type) {
            const auto at = std::search(heif.begin(), heif.end(), type, type + 4);
            return at == heif.end() || heif.end() - at < 5 ? -1 : int(at[4]);
        };
        // Orientation 5, for example, is irot 3 and imir 1. Three quarters counter-clockwise bring
        // stored (x, y) to (h - 1 - y, x), and exchanging left and right then gives (y, x), as
        // Shown has it.
        EXPECT_EQ(box("irot"), kBoxes[orientation][0]);
        EXPECT_EQ(box("imir"), kBoxes[orientation][1]);
        EXPECT_EQ(Difference(Read(ReadHeifPicture, heif), Oriented(decodedHeif, orientation)), 0);
        // libheif 1.15 stores the AV1 picture of a quarter-turned
        // orientation transposed while its boxes say only irot, which its
        // own reader undoes and ours, like avifdec, reads as the boxes say
        // (our decoder hands libheif no picture to turn); the quarter turns of AVIF are
        // placed pixel by pixel against avifenc's files in the modern
        // readers' test.
        if (orientation <= 4)
            EXPECT_EQ(Difference(Read(ReadAvifPicture, HeifWithOrientation(squares, orientation, heif_compression_AV1)),
                                 Oriented(decodedAvif, orientation)), 0);
    }
}

// --- Damaged EXIF --------------------------------------------------------------------

TEST(Orientation, DamagedExifLeavesThePictureAsStored) {
    const Bytes good = ExifBlock(6);
    // The orientation entry is the second one and starts at byte 22. Inside an entry the type is
    // at 2, the count at 4 and the value at 8, so the value cases write at byte 30. The good block
    // is little-endian, low byte first.
    const std::size_t directory = 8, entry = directory + 2 + 12;  // the orientation entry
    // Overwrites bytes in a copy of the good block without changing its length, so each such case
    // has a single fault.
    const auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + at);
        return b;
    };
    // Every case must read as orientation 1. The cut after the orientation entry keeps 34 bytes,
    // with a whole orientation 6 among them but a directory that promises three entries: it counts
    // for nothing. The directory at the last byte has no room for its two byte count, and 6 in the
    // wrong byte reads as 0x0600, or 1536.
    const struct {
        const char* name;
        Bytes block;
    } cases[] = {
        {"empty", {}},
        {"header only", Bytes(good.begin(), good.begin() + 8)},
        {"cut inside the orientation entry", Bytes(good.begin(), good.begin() + entry + 9)},
        {"cut after the orientation entry, before the others", Bytes(good.begin(), good.begin() + entry + 12)},
        {"byte order mark", with(0, {'I', 'M'})},
        {"not 42", with(2, {43, 0})},
        {"directory past the end", with(4, {0xF0, 0xFF, 0xFF, 0xFF})},
        {"directory inside the header", with(4, {2, 0, 0, 0})},
        {"directory at the last byte", with(4, {std::uint8_t(good.size() - 1), 0, 0, 0})},
        {"65535 entries", with(directory, {0xFF, 0xFF})},
        {"orientation as LONG", with(entry + 2, {4, 0})},
        {"orientation of two values", with(entry + 4, {2, 0, 0, 0})},
        {"orientation of no value", with(entry + 4, {0, 0, 0, 0})},
        {"value 0", with(entry + 8, {0, 0})},
        {"value 9", with(entry + 8, {9, 0})},
        {"value 65535", with(entry + 8, {0xFF, 0xFF})},
        {"value 6 in the wrong byte", with(entry + 8, {0, 6})},
        {"prefix alone", Bytes{'E', 'x', 'i', 'f', 0, 0}},
    };
    const Rgb labelled = Labelled();
    const Bytes png = EncodePng(labelled.width, labelled.height, PNG_COLOR_TYPE_RGB, 8, labelled.bytes);
    const Rgb squares = Squares();
    const Bytes jpeg = EncodeJpeg(squares.width, squares.height, 3, squares.bytes, 95);
    const Rgb storedJpeg = Read(ReadJpegPicture, jpeg);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ExifOrientation({c.block.data(), c.block.size()}), 1);
        // The JPEG gets the identifier put before the block, while PNG and WebP below take the
        // block as it is. The same damage thus passes through both forms, the empty block as an
        // EXIF chunk of length 0.
        EXPECT_EQ(Difference(Read(ReadJpegPicture, JpegWithExif(jpeg, c.block)), storedJpeg), 0);
        EXPECT_EQ(Difference(Read(ReadPngPicture, PngWithExif(png, c.block)), labelled), 0);
        EXPECT_EQ(Difference(Read(ReadWebpPicture, WebpWithExif(labelled, c.block)), labelled), 0);
    }
    // The good block in the same places, so that the cases above fail for their damage alone.
    EXPECT_EQ(Read(ReadPngPicture, PngWithExif(png, good)).width, 3);
    EXPECT_EQ(Read(ReadWebpPicture, WebpWithExif(labelled, good)).width, 3);
}

TEST(Orientation, BrokenContainersAroundTheBlockAreNoOrientation) {
    const Bytes exif = ExifPrefixed(ExifBlock(6));
    // The smallest carrier: SOI, the APP1 segment and EOI, 70 bytes with no picture. The marker is
    // at bytes 2 and 3, its length at 4 and 5, and the cases below rely on these places.
    const Bytes app1 = JpegWithExif({0xFF, 0xD8, 0xFF, 0xD9}, ExifBlock(6));
    auto cut = [](const Bytes& b, std::size_t n) { return Bytes(b.begin(), b.begin() + n); };
    Bytes longSegment = app1;
    // The length goes from 64 to 65, so only the low byte changes. The case below also cuts off
    // the EOI, which puts that one byte past the end of the file.
    longSegment[5] = std::uint8_t(longSegment[5] + 1);  // one byte past the block
    const Bytes noMarker = {0xFF, 0xD8, 0x00, 0xE1, 0x00, 0x10};
    // Besides the cuts, the cases hold what JPEG allows before a marker (extra 0xFF fill bytes), a
    // restart marker, which has no length field to skip by, and a length of 0, too small even for
    // the field's own two bytes.
    const struct {
        const char* name;
        Bytes file;
        int want;
    } jpegCases[] = {
        {"whole", app1, 6},
        {"cut in the block", cut(app1, app1.size() - 20), 1},
        {"segment longer than the file", cut(longSegment, longSegment.size() - 2), 1},
        {"no marker", noMarker, 1},
        {"SOI alone", {0xFF, 0xD8}, 1},
        {"fill bytes before APP1", [&] { Bytes b = app1; b.insert(b.begin() + 2, {0xFF, 0xFF}); return b; }(), 6},
        {"restart marker before APP1", [&] { Bytes b = app1; b.insert(b.begin() + 2, {0xFF, 0xD0}); return b; }(), 6},
        {"length 0", {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x00, 'E', 'x', 'i', 'f', 0, 0}, 1},
    };
    for (const auto& c : jpegCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JpegExifOrientation({c.file.data(), c.file.size()}), c.want);
    }
    const Bytes png = PngWithExif(EncodePng(1, 1, PNG_COLOR_TYPE_GRAY, 8, {0}), exif);
    EXPECT_EQ(PngExifOrientation({png.data(), png.size()}), 6);
    Bytes pngLong = png;
    // The length is big-endian at bytes 33 to 36, so 62 becomes 0x7F3E, or 32574.
    pngLong[33 + 2] = 0x7F;  // eXIf length far past the file
    EXPECT_EQ(PngExifOrientation({pngLong.data(), pngLong.size()}), 1);
    // Ends the file one byte before the end of the block: 33 bytes up to the chunk, 8 for its
    // length and type, then 61 of the 62 bytes.
    EXPECT_EQ(PngExifOrientation({png.data(), 33 + 8 + exif.size() - 1}), 1);
    const Bytes webp = WebpWithExif(Labelled(), exif);
    EXPECT_EQ(WebpExifOrientation({webp.data(), webp.size()}), 6);
    Bytes webpShortRiff = webp;
    webpShortRiff[4] = std::uint8_t(webpShortRiff[4] - 4);  // the RIFF size ends inside the EXIF chunk
    EXPECT_EQ(WebpExifOrientation({webpShortRiff.data(), webpShortRiff.size()}), 1);
    EXPECT_EQ(WebpExifOrientation({webp.data(), webp.size() - 1}), 1);
    Bytes webpHugeChunk = webp;
    // The EXIF chunk is the last in the file and its 62 bytes are even, so no padding follows and
    // its 8 byte header starts this far from the end.
    const std::size_t exifAt = webp.size() - exif.size() - 8;
    // The top byte of the little-endian chunk size: 62 becomes 0xFF00003E, close to the 32-bit
    // limit, where adding an offset in 32 bits could wrap round.
    webpHugeChunk[exifAt + 7] = 0xFF;
    EXPECT_EQ(WebpExifOrientation({webpHugeChunk.data(), webpHugeChunk.size()}), 1);
}

// --- The turning itself ----------------------------------------------------------------

// Sizes that cut the turns' 64-pixel tiles and the 24-bit row padding at
// odd places, in both depths, alpha moved with its pixel.
TEST(Orientation, OrientPictureMovesEveryPixelOnLargeOddPictures) {
    for (int depth : {24, 32})
        for (auto [w, h] : {std::pair{71, 37}, std::pair{33, 130}, std::pair{1, 50}, std::pair{50, 1}, std::pair{1, 1}})
            for (int orientation = 1; orientation <= 8; ++orientation) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << " depth " << depth << " orientation " << orientation);
                Picture picture;
                ASSERT_TRUE(picture.Make(w, h, depth));
                const int bytes = depth / 8;
                // y stays below 4096 and x below 256 in these sizes, so both fit in the low 24
                // bits without overlap and each pixel has its own value even without alpha. The
                // top byte, 0x5A, is the alpha at depth 32: pixel (2, 1) is 0x5A002001.
                auto label = [&](int x, int y) { return std::uint32_t(x) << 12 | std::uint32_t(y) | 0x5A000000u; };
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const std::uint32_t value = label(x, y);  // little-endian: blue first
                        // Copies three or four bytes; at depth 24 the alpha byte is left off.
                        std::memcpy(picture.image.Row(y) + x * bytes, &value, bytes);
                    }
                OrientPicture(picture, orientation);
                const Image& image = picture.image;
                const bool across = orientation >= 5;
                // These have to stop the test on failure: the loop below reads at the places of
                // the expected size, which could lie outside a picture of another shape.
                ASSERT_EQ(image.width, across ? h : w);
                ASSERT_EQ(image.height, across ? w : h);
                ASSERT_EQ(image.depth, depth);
                // Counts the wrong pixels, so that a faulty turn gives one failure and not
                // thousands.
                int wrong = 0;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const auto [sx, sy] = Shown(orientation, x, y, w, h);
                        // Starts at zero because at depth 24 only three bytes are copied in; the
                        // wanted value has its top byte masked off to match.
                        std::uint32_t got = 0;
                        std::memcpy(&got, image.Row(sy) + sx * bytes, bytes);
                        const std::uint32_t want = bytes == 3 ? label(x, y) & 0xFFFFFF : label(x, y);
                        wrong += got != want;
                    }
                EXPECT_EQ(wrong, 0);
            }
}

// --- glimra-convert and the thumbnailer ----------------------------------------------------

std::string RunConvert(const std::string& arguments) {
    // Null when the variable is not set, and a string must not be made from null, so callers check
    // the variable first.
    const char* tool = std::getenv("GLIMRA_CONVERT");
    std::string out;
    if (std::FILE* pipe = popen((std::string(tool) + " " + arguments + " 2>/dev/null").c_str(), "r")) {
        // The output is binary. Appending by count keeps the zero bytes that a C string would end
        // at.
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
        pclose(pipe);
    }
    return out;
}

TEST(Orientation, ConvertAndThumbnailGiveTheOrientedPicture) {
    if (!std::getenv("GLIMRA_CONVERT")) GTEST_SKIP() << "GLIMRA_CONVERT not set (run through ctest)";
    TempDir dir;
    const Rgb labelled = Labelled();
    const std::string input = dir.Write("phone.png", PngWithExif(EncodePng(labelled.width, labelled.height,
                                                                           PNG_COLOR_TYPE_RGB, 8, labelled.bytes),
                                                                 ExifBlock(6)));
    const std::string pam = RunConvert("'" + input + "' -");
    const std::string header = "P7\nWIDTH 3\nHEIGHT 5\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    // Stops the test when the output is shorter than the header, as taking the part after the
    // header would then throw.
    ASSERT_EQ(pam.substr(0, header.size()), header);
    const Rgb turned = Oriented(labelled, 6);
    std::string rgba;
    // The stored picture has no alpha, so each pixel of three bytes is expected with an opaque 255
    // after it.
    for (std::size_t i = 0; i < turned.bytes.size(); i += 3)
        rgba += std::string(turned.bytes.begin() + i, turned.bytes.begin() + i + 3) + '\xFF';
    EXPECT_EQ(pam.substr(header.size()), rgba);
    // A thumbnail larger than the picture is the picture itself, upright.
    const std::string thumbnail = (dir.path() / "thumb.png").string();
    RunConvert("--thumbnail 10 '" + input + "' '" + thumbnail + "'");
    EXPECT_EQ(Difference(Read(ReadPngPicture, ReadFileBytes(thumbnail)), turned), 0);
}

// --- The viewer ------------------------------------------------------------------------

class OrientationShellTest : public ShellTest {};

TEST_F(OrientationShellTest, InformationLineAndTurnsStartFromTheOrientedPicture) {
    const Rgb squares = Squares();
    const Bytes plain = EncodeJpeg(squares.width, squares.height, 3, squares.bytes, 95);
    const Rgb stored = Read(ReadJpegPicture, plain);
    Start({pictures.Write("phone.jpg", JpegWithExif(plain, ExifBlock(6)))});
    Drain();
    ASSERT_EQ(SlotWidth(SLOT_BASE), 32);
    ASSERT_EQ(SlotHeight(SLOT_BASE), 48);
    // The first 14 characters reach as far as the depth; what the line says after that is not
    // compared.
    EXPECT_EQ(platform.FindGadget(GADGET_INFO)->text.substr(0, 14), "( 32 X 48 : 24");
    // A quarter turn to the right from orientation 6 is the stored picture half turned.
    View().areaHeight = 32;  // the turned picture shown 1:1
    TurnRight();
    ASSERT_EQ(SlotWidth(SLOT_VIEW), 48);
    ASSERT_EQ(SlotHeight(SLOT_VIEW), 32);
    // Orientation 6 puts stored (x, y) at (h - 1 - y, x), and a further quarter to the right
    // brings it to (w - 1 - x, h - 1 - y), which is orientation 3. The picture is 48 x 32 again,
    // as checked above.
    const Rgb half = Oriented(stored, 3);
    // Steps of 5 land several times in each of the six 16 x 16 squares, enough to show a wrong
    // turn without reading every pixel.
    for (int y = 0; y < 32; y += 5)
        for (int x = 0; x < 48; x += 5) {
            const std::uint8_t* p = half.At(x, y);
            EXPECT_EQ(PixelArgb(SLOT_VIEW, x, y), 0xFF000000u | p[0] << 16 | p[1] << 8 | p[2]) << x << "," << y;
        }
}

}  // namespace
}  // namespace glimra::test
