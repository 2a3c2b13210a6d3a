// The PNG reader's direct road (libdeflate and our own unfiltering) against
// libpng's: PNG files built here chunk by chunk, every filter type in every
// kind the direct road takes, and damaged files, for which the reader must
// give exactly what libpng gives (a picture, the same pixels, or none).
#include <libdeflate.h>

#include <cstring>
#include <string>

#include "formats/standard_readers.h"
#include "tests/support/fixtures.h"
#include "tests/support/test_support.h"

namespace glimra::test {
namespace {

// Builds PNG files from samples, through filtering, compression and chunk writing, and decodes
// each by a chosen PngRoad so that the results can be compared. Kind makes the samples,
// FilteredRows and Zlib turn them into the compressed stream, and Encode wraps that in chunks; a
// test can step in between any two of these stages to spoil the data. ExpectLibpngResult then
// holds PngRoad::Any against PngRoad::Libpng, while separate checks on PngRoad::Direct show
// whether that road took the file itself or answered NotMine.
void Put32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length counts the data alone, while the CRC covers the type and the data but not the length,
// hence the start taken after the length is written. The type must have four characters.
void PutChunk(Bytes& out, const char* type, const Bytes& data) {
    Put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Put32(out, libdeflate_crc32(0, out.data() + start, out.size() - start));
}

Bytes Zlib(const Bytes& raw) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(6);
    // The buffer is sized for the worst case first, so the compressor cannot run out of room; the
    // second resize cuts it to the size really written.
    Bytes out(libdeflate_zlib_compress_bound(compressor, raw.size()));
    out.resize(libdeflate_zlib_compress(compressor, raw.data(), raw.size(), out.data(), out.size()));
    libdeflate_free_compressor(compressor);
    return out;
}

// Ties go to a, then b, then c, as PNG requires. For a = 6, b = 12, c = 10, p is 8 and the
// distances are 2, 4 and 2, so a wins over c and the result is 6.
int PaethOf(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// A PNG being built: samples (top row first), the filter of each row, and the
// chunks around the image data, each of which a case may spoil.
struct PngFile {
    // Channels must fit colourType, as Kind sets it. It also serves as the number of bytes per
    // pixel in FilteredRows.
    int width = 0, height = 0, colourType = 2, channels = 3;
    // Must hold width * channels * height bytes without row padding, since FilteredRows walks it
    // by these numbers.
    Bytes samples;
    Bytes palette, transparency;  // PLTE and tRNS data, when not empty
    // These two only go into the header; FilteredRows neither reorders nor widens the samples for
    // them.
    int bitDepth = 8, interlace = 0;

    // Each row filtered by the type (row % 5): all five in every picture.
    Bytes FilteredRows() const {
        // Filters look back one whole pixel, so bpp is in bytes: 3 for RGB, and 6 for 16-bit RGB,
        // where the test sets channels to 6.
        const std::size_t rowBytes = static_cast<std::size_t>(width) * channels, bpp = channels;
        Bytes out;
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* row = samples.data() + y * rowBytes;
            const std::uint8_t* prior = y ? row - rowBytes : nullptr;
            const int filter = y % 5;
            out.push_back(static_cast<std::uint8_t>(filter));
            for (std::size_t i = 0; i < rowBytes; ++i) {
                // Neighbours left of the first pixel or above the first row count as 0. All three
                // are taken from the unfiltered samples, because a decoder has those restored by
                // the time it needs them.
                const int a = i >= bpp ? row[i - bpp] : 0, b = prior ? prior[i] : 0,
                          c = prior && i >= bpp ? prior[i - bpp] : 0;
                // The sum for the average is formed in int, so it can reach 510 without wrapping
                // before it is halved.
                const int predictor = filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2
                                    : filter == 4 ? PaethOf(a, b, c) : 0;
                // The difference is kept modulo 256: a sample of 5 with predictor 250 is stored as
                // 11, and adding 250 gives 5 again.
                out.push_back(static_cast<std::uint8_t>(row[i] - predictor));
            }
        }
        return out;
    }

    // The whole file; the compressed rows cut into IDAT chunks of idatSize.
    Bytes Encode(const Bytes& compressed, std::size_t idatSize = 1 << 30) const {
        Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        Bytes header;
        Put32(header, static_cast<std::uint32_t>(width));
        Put32(header, static_cast<std::uint32_t>(height));
        header.insert(header.end(), {static_cast<std::uint8_t>(bitDepth), static_cast<std::uint8_t>(colourType), 0, 0,
                                     static_cast<std::uint8_t>(interlace)});
        PutChunk(out, "IHDR", header);
        // The value is 45455, a gamma of 1/2.2 in PNG's units of 1/100000.
        PutChunk(out, "gAMA", {0, 0, 0xB1, 0x8F});
        // PLTE has to come before tRNS, and both before the first IDAT.
        if (!palette.empty()) PutChunk(out, "PLTE", palette);
        if (!transparency.empty()) PutChunk(out, "tRNS", transparency);
        // The test for at == 0 gives an empty stream one empty IDAT instead of none.
        for (std::size_t at = 0; at < compressed.size() || at == 0; at += idatSize)
            PutChunk(out, "IDAT", Bytes(compressed.begin() + at,
                                        compressed.begin() + std::min(compressed.size(), at + idatSize)));
        PutChunk(out, "IEND", {});
        return out;
    }
    Bytes Encode(std::size_t idatSize = 1 << 30) const { return Encode(Zlib(FilteredRows()), idatSize); }
};

// Samples with runs of equal values (ties in Paeth's predictor) and noise.
PngFile Kind(int colourType, int width = 37, int height = 23) {
    PngFile png;
    png.width = width, png.height = height, png.colourType = colourType;
    png.channels = colourType == 0 || colourType == 3 ? 1 : colourType == 4 ? 2 : colourType == 2 ? 3 : 4;
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width * png.channels; ++x) {
            // A fixed seed and unsigned wrap-around give the same samples on each run.
            seed = seed * 1103515245 + 12345;
            const std::uint8_t noise = static_cast<std::uint8_t>(seed >> 16);
            // Here x counts bytes, not pixels: at width 37 the first 12 bytes of a row are equal,
            // whatever the number of channels.
            png.samples.push_back(x < width / 3 ? static_cast<std::uint8_t>(y * 7) : noise);
        }
    if (colourType == 3) {
        // Twelve entries: the indexes above them are black.
        for (int i = 0; i < 12; ++i)
            png.palette.insert(png.palette.end(), {static_cast<std::uint8_t>(i * 20), static_cast<std::uint8_t>(255 - i),
                                                   static_cast<std::uint8_t>(i * 7 + 3)});
    }
    return png;
}

struct Decoded {
    ReadResult result;
    Picture picture;
};

// NotMine stands only until the reader has answered.
Decoded Read(PngRoad road, const Bytes& file) {
    Decoded d{ReadResult::NotMine, {}};
    d.result = ReadPngPictureBy(road, {file.data(), file.size()}, d.picture);
    return d;
}

// The reader gives what libpng's road gives, byte for byte.
void ExpectLibpngResult(const Bytes& file, const std::string& what) {
    // A failed ASSERT leaves only this function, so the caller's loop goes on to its next file;
    // the trace names the one that failed.
    SCOPED_TRACE(what);
    const Decoded libpng = Read(PngRoad::Libpng, file), reader = Read(PngRoad::Any, file);
    ASSERT_EQ(reader.result, libpng.result);
    ASSERT_EQ(reader.picture.Empty(), libpng.picture.Empty());
    if (libpng.picture.Empty()) return;
    const Image &a = reader.picture.image, &b = libpng.picture.image;
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    ASSERT_EQ(a.depth, b.depth);
    ASSERT_EQ(a.bytes, b.bytes);
    // The whole stride is compared, so bytes that pad a row must agree too.
    for (std::int64_t y = 0; y < a.height; ++y)
        ASSERT_EQ(std::memcmp(a.Row(y), b.Row(y), a.stride), 0) << "row " << y;
}

TEST(PngDirectRoad, EveryKindAndFilterGivesLibpngsPixels) {
    struct Case {
        const char* what;
        PngFile png;
    };
    PngFile keyedPalette = Kind(3);
    keyedPalette.transparency = {0, 128, 255, 7};  // shorter than the palette: the rest opaque
    PngFile wide = Kind(6, 1031, 9);                // a row longer than any block inside
    std::vector<Case> cases = {{"grey", Kind(0)},         {"grey and alpha", Kind(4)},
                               {"RGB", Kind(2)},          {"RGBA", Kind(6)},
                               {"palette", Kind(3)},      {"palette with alpha", keyedPalette},
                               {"one pixel", Kind(2, 1, 1)}, {"wide RGBA", wide}};
    for (const Case& c : cases) {
        const Bytes file = c.png.Encode();
        SCOPED_TRACE(c.what);
        const Decoded direct = Read(PngRoad::Direct, file);
        // Without this check the comparison below could pass with libpng doing the work on both
        // sides.
        ASSERT_EQ(direct.result, ReadResult::Done) << "the direct road takes it";
        ExpectLibpngResult(file, c.what);
        ExpectLibpngResult(c.png.Encode(7), std::string(c.what) + ", IDAT in chunks of 7 bytes");
        // Tiny chunks split the zlib stream at arbitrary places, and the direct road must still
        // join them itself.
        EXPECT_EQ(Read(PngRoad::Direct, c.png.Encode(7)).result, ReadResult::Done);
    }
    // The samples themselves, not only agreement: an RGB pixel in the noise.
    const PngFile rgb = Kind(2);
    const Decoded d = Read(PngRoad::Direct, rgb.Encode());
    // Pixel 30 of row 10 starts at byte 90 of its row, well past the 12 equal ones. The decoded
    // picture stores blue first, so the channels are read in reverse.
    const std::uint8_t* want = rgb.samples.data() + (10 * rgb.width + 30) * 3;
    const std::uint8_t* got = d.picture.image.Row(10) + 30 * 3;
    EXPECT_EQ((std::vector<int>{got[2], got[1], got[0]}), (std::vector<int>{want[0], want[1], want[2]}));
}

TEST(PngDirectRoad, KindsItLeavesToLibpng) {
    PngFile keyedGrey = Kind(0), keyedRgb = Kind(2), interlaced = Kind(2), deep = Kind(2);
    // The key is a 16-bit sample, here 14, which is the value of the equal bytes in row 2 (2 * 7),
    // so some pixels do match it.
    keyedGrey.transparency = {0, 14};
    keyedRgb.transparency = {0, 1, 0, 2, 0, 3};
    // The rows stay in plain order, not in interlace passes; what matters is only that both roads
    // end alike.
    interlaced.interlace = 1;
    deep.bitDepth = 16, deep.channels = 6;
    // Six bytes per pixel need twice the samples; without the resize FilteredRows would read past
    // their end.
    deep.samples.resize(deep.samples.size() * 2, 77);
    for (const auto& [what, png] : {std::pair{"grey with a colour key", keyedGrey}, {"RGB with a colour key", keyedRgb},
                                    {"interlaced", interlaced}, {"16-bit", deep}}) {
        const Bytes file = png.Encode();
        EXPECT_EQ(Read(PngRoad::Direct, file).result, ReadResult::NotMine) << what;
        ExpectLibpngResult(file, what);
    }
}

TEST(PngDirectRoad, DamagedFilesGiveWhatLibpngGives) {
    const PngFile png = Kind(2);
    const Bytes rows = png.FilteredRows();
    const Bytes good = png.Encode(64);
    // Returns the offset of the chunk's length field, or 0 if there is none. A chunk takes 12
    // bytes besides its data (length, type and CRC), so the walk steps by 12 + length.
    const auto firstIdat = [](const Bytes& file) {
        for (std::size_t at = 8; at + 8 <= file.size();) {
            const std::size_t length = std::size_t{file[at]} << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
            if (std::memcmp(file.data() + at + 4, "IDAT", 4) == 0) return at;
            at += 12 + length;
        }
        return std::size_t{0};
    };
    const std::size_t idat = firstIdat(good);
    ASSERT_GT(idat, 0u);

    std::vector<std::pair<std::string, Bytes>> files;
    // The cuts fall after the length field, after the type, three bytes into the data, later in
    // the first chunk and in the third. IEND takes 12 bytes, so cutting 13 also removes the last
    // byte of the CRC before it.
    for (std::size_t cut : {idat + 4, idat + 8, idat + 11, idat + 30, idat + 200, good.size() - 40, good.size() - 13})
        files.emplace_back("cut at " + std::to_string(cut), Bytes(good.begin(), good.begin() + cut));
    Bytes crc = good;
    crc[idat + 8 + 64] ^= 1;  // in the first chunk's CRC
    files.emplace_back("first IDAT's CRC wrong", crc);
    Bytes data = good;
    data[idat + 8 + 10] ^= 0x55;  // inside the deflate stream, CRC recomputed below
    {
        // With a matching CRC the chunk itself looks intact, so the damage can show only when the
        // stream is decompressed.
        const std::uint32_t sum = libdeflate_crc32(0, data.data() + idat + 4, 4 + 64);
        for (int i = 0; i < 4; ++i) data[idat + 8 + 64 + i] = static_cast<std::uint8_t>(sum >> (24 - 8 * i));
    }
    files.emplace_back("deflate data spoiled", data);
    Bytes compressed = Zlib(rows);
    Bytes adler = compressed;
    // A zlib stream ends with its Adler-32, so only the checksum is wrong and the rows still
    // decompress.
    adler.back() ^= 1;
    files.emplace_back("Adler-32 wrong", png.Encode(adler));
    Bytes trailing = compressed;
    trailing.insert(trailing.end(), {1, 2, 3});
    files.emplace_back("bytes after the deflate stream", png.Encode(trailing));
    // A filtered row is 37 * 3 + 1 = 112 bytes, the filter byte included.
    Bytes shortRows(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(png.width * 3 + 1));
    files.emplace_back("one row short", png.Encode(Zlib(shortRows)));
    Bytes longRows = rows;
    longRows.insert(longRows.end(), rows.begin(), rows.begin() + png.width * 3 + 1);
    files.emplace_back("one row too many", png.Encode(Zlib(longRows)));
    Bytes badFilter = rows;
    // This is the filter byte of row 5, at offset 560; the defined types are 0 to 4.
    badFilter[static_cast<std::size_t>(5 * (png.width * 3 + 1))] = 5;
    files.emplace_back("filter type 5", png.Encode(Zlib(badFilter)));
    Bytes smallWindow = compressed;  // claims a 512-byte window, reaches further back
    smallWindow[0] = 0x18;
    {
        const int level = smallWindow[1] & 0xC0;
        // The two zlib header bytes, read as one big-endian number, must be a multiple of 31, or
        // the header is refused before the window matters. With level bits 0x80: 6144 + 128 = 6272
        // leaves 10, so 21 is added and 6293 = 31 * 203.
        smallWindow[1] = static_cast<std::uint8_t>(level + (31 - (0x18 * 256 + level) % 31) % 31);
    }
    files.emplace_back("a smaller window than the stream uses", png.Encode(smallWindow));
    PngFile huge = png;
    huge.width = huge.height = 1 << 20;
    // The earlier stream is reused because filtering this size would read far beyond the samples.
    files.emplace_back("a size the store refuses", huge.Encode(compressed));
    Bytes split = png.Encode(64);  // IDAT, then a text chunk, then the rest of the IDATs
    {
        // The first IDAT takes 64 data bytes and 12 others, so this is where the second begins.
        // PNG wants IDAT chunks to follow each other directly.
        const std::size_t second = idat + 12 + 64;
        Bytes text;
        PutChunk(text, "tEXt", {'a', 0, 'b'});
        split.insert(split.begin() + static_cast<std::ptrdiff_t>(second), text.begin(), text.end());
    }
    files.emplace_back("a chunk between two IDATs", split);

    for (const auto& [what, file] : files) ExpectLibpngResult(file, what);
    // Where the direct road cannot be sure, it leaves the file to libpng.
    for (const char* what : {"first IDAT's CRC wrong", "Adler-32 wrong", "bytes after the deflate stream",
                             "one row too many", "a smaller window than the stream uses"})
        for (const auto& [name, file] : files)
            if (name == what) {
                // Names are compared as text, so the list above must repeat the names of the cases
                // exactly; one that matches nothing runs no check.
                EXPECT_EQ(Read(PngRoad::Direct, file).result, ReadResult::NotMine) << what;
            }
}

}  // namespace
}  // namespace glimra::test
