// The IFF decoder on small hand-built files (every pixel known) and on the
// sample corpus (pixels checked against netpbm's ilbmtoppm where the two
// must agree: no HAM, no extra-half-brite).
#include <cstring>
#include <string>
#include <vector>

#include "core/load_dispatch.h"
#include "formats/iff.h"
#include "tests/support/test_support.h"

namespace glimra::test {
namespace {

// Big-endian, as IFF stores its numbers. The conversions keep the low 16 bits only: 320 (0x0140)
// goes out as 01 40.
void Put16(Bytes& out, unsigned v) { out.insert(out.end(), {std::uint8_t(v >> 8), std::uint8_t(v)}); }
void Put32(Bytes& out, std::uint32_t v) {
    out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}
// Copies exactly four bytes and no terminator, so an id must be at least four characters long;
// "PBM " needs its trailing space.
void PutId(Bytes& out, const char* id) { out.insert(out.end(), id, id + 4); }

// A chunk with its pad byte; size overrides the stored size field.
Bytes Chunk(const char* id, const Bytes& data, std::int64_t size = -1) {
    // The size is a 64-bit number so that a forged 0xFFFFFFFF stays positive and cannot be taken
    // for the -1 that asks for the true length.
    Bytes out;
    PutId(out, id);
    // The size field leaves out both the 8-byte header and the pad byte: 5 bytes of data are
    // stored with size 5 but take 8 + 5 + 1 = 14 bytes.
    Put32(out, static_cast<std::uint32_t>(size < 0 ? static_cast<std::int64_t>(data.size()) : size));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() & 1) out.push_back(0);
    return out;
}

// Builds the 20 data bytes of a picture header. The parameters name compression before masking
// because tests set it more often, but the file holds masking first. The plane count is one byte,
// so 255 is the largest a test can ask for.
Bytes Bmhd(unsigned width, unsigned height, unsigned planes, unsigned compression = 0, unsigned masking = 0) {
    Bytes d;
    Put16(d, width), Put16(d, height), Put16(d, 0), Put16(d, 0);
    d.insert(d.end(), {std::uint8_t(planes), std::uint8_t(masking), std::uint8_t(compression), 0});
    Put16(d, 0);
    d.insert(d.end(), {1, 1});
    Put16(d, width), Put16(d, height);
    return Chunk("BMHD", d);
}

Bytes Camg(std::uint32_t mode) {
    Bytes d;
    Put32(d, mode);
    return Chunk("CAMG", d);
}

// A colour carries red in its lowest byte, so the three shifts write red, green, blue. An odd
// number of entries gives an odd-sized chunk, which Chunk pads.
Bytes Cmap(const std::vector<RgbColour>& colours) {
    Bytes d;
    for (RgbColour c : colours) d.insert(d.end(), {std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16)});
    return Chunk("CMAP", d);
}

// The chunks must come in already padded, for they are only strung together here. The stored size
// covers the type and the chunks but not the 8 bytes of "FORM" and size, so a well-formed file is
// always 8 longer than its own field says.
Bytes Form(const char* type, const std::vector<Bytes>& chunks) {
    Bytes body;
    PutId(body, type);
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes out;
    PutId(out, "FORM");
    Put32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Interleaved plane rows for pixel values (row-major), padding bits set to 1
// so that a decoder reading past the width shows it. maskRow: append a mask
// plane row of 0x55 after the colour planes of every row.
Bytes Planar(int width, int height, int planes, const std::vector<std::uint32_t>& values, bool maskRow = false) {
    // Plane rows are rounded up to whole 16-bit words: a width of 10 takes 2 bytes, a width of 20
    // takes 4.
    const int rowBytes = (width + 15) / 16 * 2;
    Bytes out;
    for (int y = 0; y < height; ++y) {
        for (int plane = 0; plane < planes; ++plane)
            for (int byte = 0; byte < rowBytes; ++byte) {
                // Bits are shifted in from the right, so the leftmost pixel ends up in the highest
                // bit. Width 3 with plane bits 0, 1, 0 gives 0x5F: 010, then five padding ones.
                std::uint8_t bits = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    const int x = byte * 8 + bit;
                    // The width is tested first, which keeps the index inside the row for padding
                    // bits. The values are 32 bits wide, so a caller may ask for 32 planes at
                    // most; a larger shift is undefined.
                    const bool set = x >= width || (values[y * width + x] >> plane & 1);
                    bits = static_cast<std::uint8_t>(bits << 1 | set);
                }
                out.push_back(bits);
            }
        if (maskRow) out.insert(out.end(), rowBytes, 0x55);
    }
    return out;
}

// ByteRun1 with literal runs only: valid, and as long as the plain data.
Bytes PackLiterals(const Bytes& plain) {
    // A literal run is a code byte n - 1 followed by n bytes, at most 128. The runs ignore where
    // picture rows end: 300 bytes become runs of 128, 128 and 44, with codes 127, 127 and 43.
    Bytes out;
    for (std::size_t i = 0; i < plain.size(); i += 128) {
        const std::size_t n = std::min<std::size_t>(128, plain.size() - i);
        out.push_back(static_cast<std::uint8_t>(n - 1));
        out.insert(out.end(), plain.begin() + i, plain.begin() + i + n);
    }
    return out;
}

// Green falls by one per entry, so the first 256 entries all differ, and none of them is black. A
// wrong index or a pixel that was never drawn therefore shows. Entry 1 is (7, 254, 13).
std::vector<RgbColour> Ramp(int n) {
    std::vector<RgbColour> colours;
    for (int i = 0; i < n; ++i) colours.push_back(MakeRgb(i * 7 % 256, 255 - i % 256, i * 13 % 256));
    return colours;
}

// Swaps red and blue and sets full alpha, to compare a palette colour with what PixelArgb returns:
// MakeRgb(1, 2, 3) is 0x030201 and becomes 0xFF010203.
std::uint32_t Argb(RgbColour c) { return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF); }

constexpr ReadResult DONE = ReadResult::Done;

// Decode feeds the reader bytes from memory, Load goes through a path. The tests then look at
// SLOT_VIEW, and call Mark first where it matters what a failure does to a picture already there.
class IffTest : public StoreTest {
protected:
    ReadResult Decode(const Bytes& file) { return ReadIntoSlot(ReadIffPicture, file); }
    ReadResult Load(const std::string& path) { return LoadIntoSlot(LoadIffPicture, path); }
    // A marker picture, to see whether a failure leaves the slot alone.
    void Mark() { CreateSlot(SLOT_VIEW, 3, 3, 24, MakeRgb(1, 2, 3)); }
    // The width is compared first, so the pixel is read only from a slot that still has the
    // marker's width.
    bool Marked() { return SlotWidth(SLOT_VIEW) == 3 && PixelArgb(SLOT_VIEW, 0, 0) == 0xFF010203u; }
};

// The smallest valid picture, with the chunks a test wants in front of its BODY.
Bytes Tiny(std::vector<Bytes> before, const char* type = "ILBM") {
    // Two bytes are all a 2 x 1 picture needs: one plane row rounded up to a word in an ILBM, or
    // two palette indexes in a PBM.
    before.push_back(Chunk("BODY", Bytes(2, 0x80)));
    return Form(type, before);
}

TEST_F(IffTest, FormHeaderChecks) {
    // This file is 50 bytes long: 12 of FORM header, 28 of BMHD, 10 of BODY. Its length fits in
    // the last byte of the size field, which is why the cases below can clear the other three.
    // Together they pin the accepted FORM sizes to 1 up to the file length less one; the size need
    // not match the real content.
    const Bytes good = Tiny({Bmhd(2, 1, 1)});
    struct Case {
        const char* what;
        Bytes file;
        bool made;
    } cases[] = {
        {"valid ILBM", good, true},
        {"valid PBM", Tiny({Bmhd(2, 1, 8)}, "PBM "), true},
        {"FOR4 magic", [&] { Bytes b = good; b[3] = '4'; return b; }(), false},
        {"ACBM type", [&] { Bytes b = good; std::memcpy(&b[8], "ACBM", 4); return b; }(), false},
        {"PBM without space", [&] { Bytes b = Tiny({Bmhd(2, 1, 8)}, "PBM "); b[11] = 0; return b; }(), false},
        {"FORM size 0", [&] { Bytes b = good; std::memset(&b[4], 0, 4); return b; }(), false},
        {"FORM size negative", [&] { Bytes b = good; b[4] = 0x80; return b; }(), false},
        {"FORM size = length", [&] { Bytes b = good; b[4] = b[5] = b[6] = 0; b[7] = std::uint8_t(b.size()); return b; }(), false},
        {"FORM size = length - 1", [&] { Bytes b = good; b[4] = b[5] = b[6] = 0; b[7] = std::uint8_t(b.size() - 1); return b; }(), true},
        {"FORM size 1", [&] { Bytes b = good; b[4] = b[5] = b[6] = 0; b[7] = 1; return b; }(), true},
        {"eleven bytes", Bytes(good.begin(), good.begin() + 11), false},
        {"no BODY", Form("ILBM", {Bmhd(2, 1, 1)}), false},
        {"BODY before BMHD", Form("ILBM", {Chunk("BODY", Bytes(4, 0)), Bmhd(2, 1, 1)}), false},
        {"BMHD too short", Form("ILBM", {Chunk("BMHD", Bytes(10, 1)), Chunk("BODY", Bytes(4, 0))}), false},
    };
    for (const Case& c : cases) {
        // Marked anew for each case: a refused file must leave the 3 x 3 marker in place, and an
        // accepted one must show a width of 2, which the marker cannot fake.
        Mark();
        EXPECT_EQ(Decode(c.file), c.made ? DONE : ReadResult::NotMine) << c.what;
        if (c.made) {
            EXPECT_EQ(SlotWidth(SLOT_VIEW), 2) << c.what;
        } else {
            EXPECT_TRUE(Marked()) << c.what;
        }
    }
}

// Unlike the refusals above, these files have a sound structure and fail only when the picture is
// made. The answer is then Failed instead of NotMine, and the old picture is gone.
TEST_F(IffTest, PictureThatCannotBeCreatedEmptiesTheSlot) {
    for (const Bytes& file : {Tiny({Bmhd(0, 5, 1)}), Tiny({Bmhd(5, 0, 1)}), Tiny({Bmhd(65535, 65535, 8, 1)})}) {
        Mark();
        EXPECT_EQ(Decode(file), ReadResult::Failed);
        EXPECT_FALSE(SlotExists(SLOT_VIEW));
    }
}

TEST_F(IffTest, ChunksTakeEffectInFileOrder) {
    const RgbColour red = MakeRgb(255, 0, 0), green = MakeRgb(0, 255, 0), blue = MakeRgb(0, 0, 255);
    const Bytes body = Chunk("BODY", Planar(3, 1, 2, {0, 1, 2}));
    // An odd-sized unknown chunk is padded: the BMHD after it is still found.
    const Bytes odd = Chunk("ANNO", {'a', 'b', 'c', 'd', 'e'});
    // 8 bytes of header, 5 of data and 1 of padding. A walk that skipped only 13 would look for
    // the next id one byte early.
    ASSERT_EQ(odd.size(), 14u);
    ASSERT_EQ(Decode(Form("ILBM", {odd, Bmhd(3, 1, 2), Cmap({red, green}), Cmap({blue}), body})), DONE);
    // The later CMAP replaced entry 0 only; a 2-entry CMAP leaves entry 2 black.
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), Argb(blue));
    // Entry 1 still comes from the first CMAP, so a second one overwrites entries without clearing
    // the table.
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 0), Argb(green));
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 2, 0), 0xFF000000u);
    // Chunks after the BODY are never seen.
    ASSERT_EQ(Decode(Form("ILBM", {Bmhd(3, 1, 2), Cmap({red, green}), body, Cmap({blue})})), DONE);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), Argb(red));
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 0), Argb(green));
    // The walk runs past the FORM's end, to the end of the file.
    Bytes late = Form("ILBM", {Bmhd(3, 1, 2), Cmap({red, green})});
    const Bytes rest = body;
    // Form has already written its size, so the appended BODY lies outside what the FORM claims to
    // hold.
    late.insert(late.end(), rest.begin(), rest.end());
    EXPECT_EQ(Decode(late), DONE);
}

// Codes 0 to 127 copy the next code + 1 bytes, 0x81 to 0xFF repeat the next byte 257 - code times,
// and 0x80 does nothing. So 0xFD repeats 257 - 253 = 4 times. Whatever the body does not fill
// stays zero up to the requested size.
TEST(ByteRun1, Codes) {
    struct Case {
        const char* what;
        Bytes body;
        std::size_t outputSize;
        Bytes expected;
    } cases[] = {
        {"literal of 3", {2, 'a', 'b', 'c'}, 4, {'a', 'b', 'c', 0}},
        {"0xFF writes twice", {0xFF, 9}, 3, {9, 9, 0}},
        {"0x81 writes 128 times", {0x81, 7}, 128, Bytes(128, 7)},
        {"0x80 is a no-op", {0x80, 0x00, 5}, 2, {5, 0}},
        {"a run, then a literal", {0xFD, 1, 1, 2, 3}, 6, {1, 1, 1, 1, 2, 3}},
        {"literal past the body is cut", {5, 'x', 'y'}, 4, {'x', 'y', 0, 0}},
        {"run without its byte", {0x00, 4, 0xFE}, 3, {4, 0, 0}},
        {"output is capped", {0x81, 6, 0x81, 8}, 5, {6, 6, 6, 6, 6}},
        {"short body cannot fill a huge output", {0x00, 3}, std::size_t{1} << 40, Bytes(64, 0)},
    };
    for (const Case& c : cases) {
        const IffUnpackBuffer out = UnpackByteRun1(c.body.data(), c.body.size(), c.outputSize);
        ASSERT_TRUE(out.bytes) << c.what;
        // The best a packed body can do is 128 bytes from a two-byte run, or 64 per body byte. The
        // buffer may therefore be capped at 128 bytes for this two-byte body instead of the
        // terabyte asked for, and only the bound and the first byte are checked.
        if (c.outputSize > 1000) {
            EXPECT_LE(out.size, 64 * c.body.size()) << c.what;
            EXPECT_EQ(out.bytes.get()[0], 3) << c.what;
            continue;
        }
        EXPECT_EQ(Bytes(out.bytes.get(), out.bytes.get() + out.size), c.expected) << c.what;
    }
}

// Every plane count from 1 to 8, stored and packed, width 10 (row bytes 2;
// the padding bits are set and must not show).
TEST_F(IffTest, PlanarOneToEightPlanes) {
    const int width = 10, height = 3;
    for (int planes = 1; planes <= 8; ++planes)
        for (int compression : {0, 1}) {
            const int n = 1 << planes;
            std::vector<std::uint32_t> values;
            // 37 is odd, so the 30 pixels use every index for up to 4 planes, and neighbours
            // always differ.
            for (int i = 0; i < width * height; ++i) values.push_back(static_cast<std::uint32_t>(i * 37 % n));
            const Bytes plain = Planar(width, height, planes, values);
            const Bytes file = Form("ILBM", {Bmhd(width, height, planes, compression), Cmap(Ramp(n)),
                                             Chunk("BODY", compression ? PackLiterals(plain) : plain)});
            ASSERT_EQ(Decode(file), DONE) << planes;
            ASSERT_EQ(SlotWidth(SLOT_VIEW), width);
            ASSERT_EQ(SlotHeight(SLOT_VIEW), height);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    ASSERT_EQ(PixelArgb(SLOT_VIEW, x, y), Argb(Ramp(n)[values[y * width + x]]))
                        << planes << " planes, compression " << compression << " at " << x << "," << y;
        }
}

TEST_F(IffTest, ExtraHalfBrite) {
    std::vector<RgbColour> colours = Ramp(64);
    // Odd components show the rounding: (255, 100, 3) halves to (127, 50, 1). Value 40 is entry 8
    // plus 32, so it must show that half and not the colour set on the next line.
    colours[8] = MakeRgb(255, 100, 3);
    colours[40] = MakeRgb(1, 2, 3);  // overridden: the upper half is always halves
    const std::vector<std::uint32_t> values = {8, 40, 63, 31};
    // With 32 entries the upper half is absent from the file, with 64 it is present and ignored;
    // the picture is the same.
    for (int entries : {32, 64}) {
        const std::vector<RgbColour> cmap(colours.begin(), colours.begin() + entries);
        ASSERT_EQ(Decode(Form("ILBM", {Bmhd(4, 1, 6), Camg(0x80), Cmap(cmap), Chunk("BODY", Planar(4, 1, 6, values))})), DONE);
        EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), Argb(colours[8])) << entries;
        EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 0), Argb(MakeRgb(127, 50, 1))) << entries;
        // The mask drops the bit each channel would pass to the one below it. Entry 31 is (217,
        // 224, 147), and its half is (108, 112, 73).
        EXPECT_EQ(PixelArgb(SLOT_VIEW, 2, 0), Argb((colours[31] >> 1) & 0x7F7F7F)) << entries;
    }
    // A CMAP of more than 257 entries fills entries 0 to 256; values above
    // 256 (nine planes) show black; the halving stops at entry 256.
    std::vector<RgbColour> big(300, MakeRgb(200, 200, 200));
    big[256] = MakeRgb(7, 8, 9);
    // Nine planes are the fewest that can express 256, the last entry the table holds, and 257,
    // the first value beyond it.
    const Bytes nine = Chunk("BODY", Planar(3, 1, 9, {256, 257, 511}));
    ASSERT_EQ(Decode(Form("ILBM", {Bmhd(3, 1, 9), Cmap(big), nine})), DONE);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), Argb(MakeRgb(7, 8, 9)));
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 0), 0xFF000000u);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 2, 0), 0xFF000000u);
    // Each entry from 32 on is half of the one 32 below it, so entry 256 is reached from entry 0
    // in 256 / 32 = 8 steps: 200, 100, 50, 25, 12, 6, 3, 1, 0. The colour the CMAP gave entry 256
    // is overwritten on the way.
    ASSERT_EQ(Decode(Form("ILBM", {Bmhd(3, 1, 9), Camg(0x80), Cmap(big), nine})), DONE);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), 0xFF000000u);  // entry 0 halved eight times
}

// The two bits above the data bits choose what a pixel does: 0 takes a palette entry, 1 replaces
// blue, 2 red, 3 green, and the other channels are held from the pixel to the left. With 6 planes
// 0x2F is control 2 with data 15, so red becomes 15 * 16 = 240. With 8 planes six data bits are
// shifted by two, so 63 gives 252. With 5 planes there is one control bit, and 0x1F sets blue.
TEST_F(IffTest, HoldAndModify) {
    const std::vector<RgbColour> colours = Ramp(64);
    struct Case {
        const char* what;
        int planes;
        std::vector<std::uint32_t> row;   // two rows of these values
        std::vector<RgbColour> expected;  // per pixel, both rows
    } cases[] = {
        {"HAM6 modifies black, then keeps", 6, {0x2F, 0x1A, 0x33, 0x05, 0x1F},
         {MakeRgb(240, 0, 0), MakeRgb(240, 0, 160), MakeRgb(240, 48, 160), colours[5], (colours[5] & 0x00FFFF) | 240u << 16}},
        {"HAM8 uses six data bits", 8, {0xFF, 0x7F, 0xBF, 0x3F, 0x01},
         {MakeRgb(0, 252, 0), MakeRgb(0, 252, 252), MakeRgb(252, 252, 252), colours[63], colours[1]}},
        {"HAM with 5 planes", 5, {0x1F, 0x03}, {MakeRgb(0, 0, 240), colours[3]}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> values = c.row;
        // The second row repeats the first and must look the same: the held colour starts from
        // black again on every row instead of carrying over from the end of the row above.
        values.insert(values.end(), c.row.begin(), c.row.end());
        const int w = static_cast<int>(c.row.size());
        // CAMG follows the CMAP here and precedes it in the extra-half-brite test; the decoder has
        // to accept both orders.
        ASSERT_EQ(Decode(Form("ILBM", {Bmhd(w, 2, c.planes), Cmap(colours), Camg(0x800), Chunk("BODY", Planar(w, 2, c.planes, values))})), DONE);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < w; ++x) EXPECT_EQ(PixelArgb(SLOT_VIEW, x, y), Argb(c.expected[x])) << c.what << " x " << x << " y " << y;
    }
}

TEST_F(IffTest, TwentyFourPlanes) {
    // Planes 0-7 red (plane 0 = bit 0), 8-15 green, 16-23 blue.
    const std::vector<std::uint32_t> values = {0x0000FF, 0x563412, 0xFF0000, 0x000180};
    // There is no CMAP, as the planes hold the colour itself. 0x563412 has 0x12 in its red planes,
    // 0x34 in green and 0x56 in blue, and reads back as 123456. 0x000180 sets the last red plane
    // and the first green one, which catches a channel border off by one.
    for (int compression : {0, 1}) {
        const Bytes plain = Planar(4, 1, 24, values);
        ASSERT_EQ(Decode(Form("ILBM", {Bmhd(4, 1, 24, compression), Chunk("BODY", compression ? PackLiterals(plain) : plain)})), DONE);
        EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), 0xFFFF0000u);
        EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 0), 0xFF123456u);
        EXPECT_EQ(PixelArgb(SLOT_VIEW, 2, 0), 0xFF0000FFu);
        EXPECT_EQ(PixelArgb(SLOT_VIEW, 3, 0), 0xFF800100u);
    }
}

TEST_F(IffTest, ChunkyPbm) {
    const std::vector<RgbColour> colours = Ramp(256);
    // Rows are padded to an even number of bytes, before packing as well. The packed case unpacks
    // to 1 2 3 99 99 4 5 6: four bytes per row, so the first 99 is padding, the second is the
    // first pixel of row two, and 6 is padding again. The stored odd-width bodies end without the
    // last pad byte and must still give both rows.
    struct Case {
        const char* what;
        int width, planes, compression;
        Bytes body;
        std::vector<RgbColour> expected;  // row-major, 2 rows
    } cases[] = {
        {"8-bit, even width", 2, 8, 0, {1, 2, 3, 4}, {colours[1], colours[2], colours[3], colours[4]}},
        {"8-bit, odd width skips the pad byte", 3, 8, 0, {1, 2, 3, 99, 4, 5, 6},
         {colours[1], colours[2], colours[3], colours[4], colours[5], colours[6]}},
        {"8-bit packed, odd width", 3, 8, 1, {0x02, 1, 2, 3, 0xFF, 99, 0x01, 4, 5, 0x00, 6},
         {colours[1], colours[2], colours[3], colours[99], colours[4], colours[5]}},
        {"24-bit", 2, 24, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
         {MakeRgb(1, 2, 3), MakeRgb(4, 5, 6), MakeRgb(7, 8, 9), MakeRgb(10, 11, 12)}},
        {"24-bit, odd width skips the pad byte", 1, 24, 0, {1, 2, 3, 0, 4, 5, 6}, {MakeRgb(1, 2, 3), MakeRgb(4, 5, 6)}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Decode(Form("PBM ", {Bmhd(c.width, 2, c.planes, c.compression), Cmap(colours), Chunk("BODY", c.body)})), DONE) << c.what;
        for (int i = 0; i < 2 * c.width; ++i)
            EXPECT_EQ(PixelArgb(SLOT_VIEW, i % c.width, i / c.width), Argb(c.expected[i])) << c.what << " pixel " << i;
    }
}

// A mask plane row follows the colour planes of every row: it is skipped,
// packed or not, so the picture is not sheared.
TEST_F(IffTest, MaskPlaneIsSkipped) {
    // A width of 20 makes plane rows of 4 bytes, so a picture row takes 3 * 4 colour bytes and 4
    // of mask, 16 in all. Stepping by 12 would read the mask as the first plane of the next row.
    const int width = 20, height = 4, planes = 3;
    std::vector<std::uint32_t> values;
    for (int i = 0; i < width * height; ++i) values.push_back(static_cast<std::uint32_t>(i * 5 % 8));
    const Bytes plain = Planar(width, height, planes, values, true);
    for (int compression : {0, 1}) {
        ASSERT_EQ(Decode(Form("ILBM", {Bmhd(width, height, planes, compression, 1), Cmap(Ramp(8)),
                                       Chunk("BODY", compression ? PackLiterals(plain) : plain)})), DONE);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(PixelArgb(SLOT_VIEW, x, y), Argb(Ramp(8)[values[y * width + x]])) << compression << " " << x << "," << y;
    }
}

// Bodies shorter than the picture: a stored one stops at its last complete
// row (the rest stays black); a packed one is a zero-filled buffer, so the
// missing rows show palette entry 0.
TEST_F(IffTest, ShortBodies) {
    const int width = 16, height = 4;
    // Entry 0 is deliberately not black, so a row drawn with index 0 can be told from a row never
    // drawn.
    std::vector<RgbColour> colours = {MakeRgb(10, 20, 30), MakeRgb(200, 0, 0)};
    const Bytes plain = Planar(width, height, 1, std::vector<std::uint32_t>(width * height, 1));
    // A row is 2 bytes here. The fifth byte is half of the third row, which must not be drawn even
    // in part.
    const Bytes stored(plain.begin(), plain.begin() + 5);        // two rows and a half
    // Code 0x01 copies two bytes, then 0xFF acts as a code and repeats the last 0xFF twice: 4
    // bytes, two rows.
    const Bytes packed = {0x01, 0xFF, 0xFF, 0xFF, 0xFF};  // two rows only
    ASSERT_EQ(Decode(Form("ILBM", {Bmhd(width, height, 1, 0), Cmap(colours), Chunk("BODY", stored)})), DONE);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 15, 1), Argb(colours[1]));
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 2), 0xFF000000u);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 15, 3), 0xFF000000u);
    ASSERT_EQ(Decode(Form("ILBM", {Bmhd(width, height, 1, 1), Cmap(colours), Chunk("BODY", packed)})), DONE);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 15, 1), Argb(colours[1]));
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 2), Argb(colours[0]));
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 15, 3), Argb(colours[0]));
}

// Many planes: values above 256 show black; nothing reads past the body.
TEST_F(IffTest, PlaneCountsBeyondTheTable) {
    // 24 is left out because it means direct colour. 255 is the most the header byte can hold.
    for (int planes : {9, 23, 25, 48, 64, 65, 255}) {
        std::vector<std::uint32_t> values = {0, 1, 3};
        // Planar shifts 32-bit values, so it may be asked for 32 planes at most; the resize below
        // adds the remaining planes as zero rows, 2 bytes each for this width.
        const Bytes plain = Planar(3, 1, std::min(planes, 32), values);
        Bytes body = plain;
        body.resize(static_cast<std::size_t>(planes) * 2, 0);  // planes above 31 are empty
        ASSERT_EQ(Decode(Form("ILBM", {Bmhd(3, 1, planes), Cmap({MakeRgb(9, 9, 9), MakeRgb(1, 1, 1), 0, MakeRgb(3, 3, 3)}), Chunk("BODY", body)})), DONE) << planes;
        EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), Argb(MakeRgb(9, 9, 9))) << planes;
        EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 0), Argb(MakeRgb(1, 1, 1))) << planes;
        EXPECT_EQ(PixelArgb(SLOT_VIEW, 2, 0), Argb(MakeRgb(3, 3, 3))) << planes;
    }
    // Bits in plane 9 and up push the value past the palette: black.
    ASSERT_EQ(Decode(Form("ILBM", {Bmhd(2, 1, 12), Cmap(Ramp(256)), Chunk("BODY", Planar(2, 1, 12, {1 << 9 | 1, 1 << 11 | 2}))})), DONE);
    // The values are 513 and 2050. Their low bytes, 1 and 2, are real palette entries, so a
    // decoder that cut the value to 8 bits would show a colour here.
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), 0xFF000000u);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 0), 0xFF000000u);
}

// Every prefix of a valid file and forged sizes: no crash, no read outside
// the buffer (the sanitizers watch), and a picture only where data allows.
TEST_F(IffTest, TruncatedAndForgedFiles) {
    std::vector<std::uint32_t> values(40 * 3);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint32_t>(i % 32);
    const Bytes plain = Planar(40, 3, 5, values, true);
    for (int compression : {0, 1}) {
        // Mode 0x880 sets the hold-and-modify and extra-half-brite bits together, and 300 colours
        // overfill the table, so the cuts fall into the less usual paths too.
        const Bytes file = Form("ILBM", {Bmhd(40, 3, 5, compression, 1), Camg(0x880), Cmap(Ramp(300)),
                                         Chunk("BODY", compression ? PackLiterals(plain) : plain)});
        for (std::size_t n = 0; n <= file.size(); ++n) {
            // Copied so that the sanitizer sees the exact end of each prefix.
            const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(n));
            // The result is ignored on purpose: where a cut falls decides whether there is a
            // picture, and the test is only that every length from 0 to the whole file is
            // survived.
            Decode(prefix);
        }
    }
    // Chunk sizes past the end of the file, odd and huge.
    for (std::uint32_t size : {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000001u, 1000u, 11u}) {
        // Each file has one chunk that claims more bytes than follow it: here 6 bytes of palette,
        // in the next line a packed run of 2 bytes.
        Bytes file = Form("ILBM", {Bmhd(8, 8, 4, 1), Chunk("CMAP", Bytes(6, 0x40), size)});
        Bytes body = Form("ILBM", {Bmhd(8, 8, 4, 1), Chunk("BODY", {0x81, 0x11}, size)});
        for (Bytes* f : {&file, &body}) {
            // A new vector is allocated for its content alone, while the built one may have spare
            // capacity after it that would hide a read past the end.
            const Bytes copy = *f;
            Decode(copy);
        }
    }
    // A huge picture from a tiny body: the store refuses it before any big allocation.
    Mark();
    EXPECT_EQ(Decode(Tiny({Bmhd(65535, 65535, 255, 1)})), ReadResult::Failed);
    EXPECT_FALSE(SlotExists(SLOT_VIEW));
}

TEST_F(IffTest, LoadsThroughTheDispatchByExtension) {
    TempDir dir;
    // 0x40 is 01 in its top two bits, so the pixels are entries 0 and 1. The second byte only
    // fills the plane row up to a word.
    const Bytes file = Form("ILBM", {Bmhd(2, 1, 1), Cmap({MakeRgb(5, 6, 7), MakeRgb(250, 251, 252)}), Chunk("BODY", {0x40, 0x00})});
    LoadPathAsDispatch(dir.Write("a.IFF", file));
    ASSERT_TRUE(SlotExists(SLOT_VIEW));
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 0, 0), 0xFF050607u);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 0), 0xFFFAFBFCu);
    // A file that cannot be read or is empty counts as NotMine, so it does not clear the picture
    // loaded above.
    EXPECT_EQ(Load((dir.path() / "missing.iff").string()), ReadResult::NotMine);
    EXPECT_EQ(Load(dir.Write("empty.iff", Bytes{})), ReadResult::NotMine);
    EXPECT_EQ(PixelArgb(SLOT_VIEW, 1, 0), 0xFFFAFBFCu);  // kept
}

// A file above a megabyte takes the whole-file read's large-buffer path.
TEST_F(IffTest, LargeFile) {
    // 1024 pixels at 8 planes take 1024 bytes per row, so the body alone is 1,126,400 bytes, above
    // the 1,048,576 of a megabyte.
    const int width = 1024, height = 1100;
    std::vector<std::uint32_t> values(static_cast<std::size_t>(width) * height);
    // The product wraps to 32 bits and its top byte becomes the index, which scatters the colours,
    // so a shifted or repeated block of the file would show at the sampled points.
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint32_t>(i * 2654435761u) >> 24;
    TempDir dir;
    const std::string path = dir.Write("big.iff", Form("ILBM", {Bmhd(width, height, 8), Cmap(Ramp(256)),
                                                                Chunk("BODY", Planar(width, height, 8, values))}));
    ASSERT_EQ(Load(path), ReadResult::Done);
    for (const auto& [x, y] : {std::pair{0, 0}, {1023, 0}, {517, 600}, {0, 1099}, {1023, 1099}})
        EXPECT_EQ(PixelArgb(SLOT_VIEW, x, y), Argb(Ramp(256)[values[static_cast<std::size_t>(y) * width + x]])) << x << "," << y;
}

// FNV-1a over the RGB bytes of the picture's first width columns, row by row.
std::uint64_t RgbHash(ImageNumber slot, std::int64_t width) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::int64_t y = 0; y < SlotHeight(slot); ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            const std::uint32_t p = PixelArgb(slot, x, y);
            // Red, green, blue is the byte order of a PPM's pixels, and alpha is left out because
            // a PPM has none. The multiplication is meant to wrap at 64 bits.
            for (int shift : {16, 8, 0}) h = (h ^ (p >> shift & 0xFF)) * 0x100000001b3ull;
        }
    return h;
}

TEST_F(IffTest, CorpusMatchesNetpbmWhereTheyAgree) {
    GLIMRA_REQUIRE_CORPUS();
    // Hashes of ilbmtoppm's output for these files.
    const struct {
        const char* file;
        std::int64_t width, height;
        std::uint64_t hash;
    } cases[] = {
        {"iff/ham8_131x131_kimg.iff", 131, 131, 0x78a5d8db4e6b6943ull},
        {"iff/ilbm1_131x131_b_kimg.iff", 131, 131, 0x1e187eb9f4a54df4ull},
        {"iff/ilbm1_131x131_kimg.iff", 131, 131, 0x5749ffe2ef56cb48ull},
        {"iff/ilbm24_131x131_kimg.iff", 131, 131, 0x6068094f48f34e28ull},
        {"iff/ilbm24_320x256_onyx.iff", 320, 256, 0xb194c3147bed1c85ull},
        {"iff/ilbm2_256x256_kimg.iff", 256, 256, 0xf0fffb4d5ca1bd00ull},
        {"iff/ilbm3_256x256_kimg.iff", 256, 256, 0xf0fffb4d5ca1bd00ull},
        {"iff/ilbm4-hires-lace_640x512_onyx.iff", 640, 512, 0xba2f41bad56468e5ull},
        {"iff/ilbm4_256x256_kimg.iff", 256, 256, 0x16f46c940514a946ull},
        {"iff/ilbm5-masking2_103x103_pydpainter.iff", 103, 103, 0x32f5872f87f1aca7ull},
        {"iff/ilbm5-uncompressed_320x256_onyx.iff", 320, 256, 0x5f3b7285192723f5ull},
        {"iff/ilbm5_35x35_pydpainter.iff", 35, 35, 0x938da677d7098bd7ull},
        {"iff/ilbm8_131x131_kimg.iff", 131, 131, 0x3a2d626f0595d8ddull},
        {"iff/ilbm8_380x200_byterun1_zigimg.iff", 380, 200, 0x276f0a8e561e87f7ull},
        {"iff/ilbm8_380x200_uncompressed_zigimg.iff", 380, 200, 0x276f0a8e561e87f7ull},
        {"iff/pbm8_112x112_byterun1_kimg.iff", 112, 112, 0x00215819aa7f3858ull},
        {"iff/pbm8_112x112_uncompressed_kimg.iff", 112, 112, 0x00215819aa7f3858ull},
        {"iff/pbm8_380x133_zigimg.iff", 380, 133, 0x822e44133eb76623ull},
        {"iff/ilbm4-hires_640x200_pydpainter.iff", 640, 200, 0xe33c5f25d7c21eb5ull},
        {"iff/ilbm5-masking2_274x28_pydpainter.iff", 274, 28, 0x4e2ba9abf2b8e665ull},
        {"iff/ilbm5_320x200_pydpainter.iff", 320, 200, 0x431cac85bd93f0f3ull},
        {"iff/ilbm5_320x256_onyx.iff", 320, 256, 0x320778729e5b7a09ull},
        {"iff/ilbm8-gray_131x131_kimg.iff", 131, 131, 0xeab1d02f9da7811bull},
    };
    for (const auto& c : cases) {
        // Emptied first, so that the picture of the previous file cannot pass for this one.
        FreeSlot(SLOT_VIEW);
        ASSERT_EQ(Load(CorpusDir() + "/" + c.file), ReadResult::Done) << c.file;
        EXPECT_EQ(SlotWidth(SLOT_VIEW), c.width) << c.file;
        EXPECT_EQ(SlotHeight(SLOT_VIEW), c.height) << c.file;
        // Some files hold one picture in two encodings, such as the 380x200 pair packed and
        // uncompressed, and share a hash. If just one of such a pair fails, look at the unpacking
        // first.
        EXPECT_EQ(RgbHash(SLOT_VIEW, c.width), c.hash) << c.file;
    }
}

TEST_F(IffTest, CorpusOthersDecodeOrAreRefused) {
    GLIMRA_REQUIRE_CORPUS();
    const struct {
        const char* file;
        bool made;
    } cases[] = {
        {"iff/neg_acbm8_112x112_kimg.iff", false},          {"iff/neg_maya-for4_kimg.iff", false},
        {"iff/neg_rgb8form_131x131_kimg.iff", false},       {"iff/edge_ilbm48_131x131_kimg.iff", true},
        {"iff/edge_ilbm4-comp2_320x200_zigimg.iff", true},  {"iff/ham6-lace_320x400_onyx.iff", true},
        {"iff/ehb6-cmap64_320x256_zigimg.iff", true},       {"iff/ham8-lace_640x480_zigimg.iff", true},
        {"iff/ilbm8_199x199_onyx.iff", true},               {"iff/ham6-sham-uncompressed_16x4_dpaintjs.iff", true},
    };
    for (const auto& c : cases) {
        FreeSlot(SLOT_VIEW);
        // Only the outcome is checked here, not the pixels. A refusal must be NotMine, the answer
        // for a file of another kind, and not Failed.
        EXPECT_EQ(Load(CorpusDir() + "/" + c.file), c.made ? ReadResult::Done : ReadResult::NotMine) << c.file;
    }
}

}  // namespace
}  // namespace glimra::test
