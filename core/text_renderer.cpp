/*
 * Draws one line of text straight into an image's pixel rows, with glyphs that FreeType renders
 * from the font file fontconfig matches to "sans-serif". Both public functions go through one
 * shared font object, built on the first call to either; a null face in it means no font, and then
 * they draw nothing or return 0. Drawing walks the text twice with the same decoding and pen
 * advances, first to measure the cell and then to blend the glyphs. Each load overwrites the
 * face's single glyph slot, so draws must not overlap across threads.
 */
#include "core/text_renderer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <string>

#include "core/text.h"

namespace glimra {

namespace {

// Close to the size of a desktop's default interface font.
constexpr int kPixelSize = 13;

struct Font {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int ascender = 0;
    int height = 0;

    Font() {
        if (FT_Init_FreeType(&library) != 0) return;
        const std::string file = FindSansFont();
        // A null face is the one sign of failure that the functions below test, so it is reset
        // here whatever the failed call left in it.
        if (file.empty() || FT_New_Face(library, file.c_str(), 0, &face) != 0) {
            face = nullptr;
            return;
        }
        FT_Set_Pixel_Sizes(face, 0, kPixelSize);
        // Size metrics exist only once a pixel size is set, and come in 64ths of a pixel: 832 >> 6
        // gives 13.
        ascender = static_cast<int>(face->size->metrics.ascender >> 6);
        height = static_cast<int>(face->size->metrics.height >> 6);
    }
    // The face goes first, because closing the library also destroys the faces still open in it.
    ~Font() {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }

    // The process-wide configuration, which the toolkit's Xft uses too:
    // loading it costs tens of milliseconds of start-up, and a private copy
    // would make the viewer pay that twice before its first picture.
    static std::string FindSansFont() {
        std::string path;
        if (!FcInit()) return path;
        FcConfig* config = nullptr;  // the current one
        if (FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"))) {
            // Matching needs both substitutions done beforehand: the configuration's rules, then
            // defaults for whatever is still unset.
            FcConfigSubstitute(config, pattern, FcMatchPattern);
            FcDefaultSubstitute(pattern);
            FcResult result;
            if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
                FcChar8* file = nullptr;
                // The string belongs to match, so it is copied into path before match is
                // destroyed.
                if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
                    path = reinterpret_cast<const char*>(file);
                FcPatternDestroy(match);
            }
            FcPatternDestroy(pattern);
        }
        return path;
    }
};

// Built once, at first use; a failed load is kept too and not tried again.
Font& TheFont() {
    static Font font;
    return font;
}

}  // namespace

int TextLineHeight() { return TheFont().face ? TheFont().height : 0; }

void RenderTextLine(Image& image, std::int64_t x, std::int64_t y, const std::string& text,
                    std::uint32_t colour, std::int64_t mode) {
    Font& font = TheFont();
    if (!font.face) return;
    const int bpp = image.depth / 8;
    // Red sits in the lowest byte: 0x80FF0000 is pure blue with alpha 128.
    const std::uint8_t red = colour & 0xFF, green = colour >> 8 & 0xFF, blue = colour >> 16 & 0xFF;
    const std::uint8_t alpha = colour >> 24;

    // First pass measures the cell (the line box, widened to every glyph's
    // ink), so that DRAW_DEFAULT can paint it black.
    std::int64_t cellLeft = x, cellTop = y, cellRight = x, cellBottom = y + font.height;
    std::int64_t pen = x;
    for (std::size_t i = 0; i < text.size();) {
        // NextShownCharacter has already moved i on, so a character that fails to load is skipped
        // without advancing the pen.
        if (FT_Load_Char(font.face, NextShownCharacter(text, i), FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot glyph = font.face->glyph;
        // The baseline lies at y + ascender and bitmap_top counts upwards from it: y 10, ascender
        // 12 and bitmap_top 9 put the glyph's top row at 13.
        const std::int64_t left = pen + glyph->bitmap_left, top = y + font.ascender - glyph->bitmap_top;
        cellLeft = std::min(cellLeft, left);
        cellTop = std::min(cellTop, top);
        cellRight = std::max(cellRight, left + static_cast<std::int64_t>(glyph->bitmap.width));
        cellBottom = std::max(cellBottom, top + static_cast<std::int64_t>(glyph->bitmap.rows));
        pen += glyph->advance.x >> 6;
    }
    // A trailing space has no ink, so only the pen position makes the cell cover it.
    cellRight = std::max(cellRight, pen);
    if (mode == DRAW_DEFAULT) {
        for (std::int64_t row = std::max<std::int64_t>(cellTop, 0); row < std::min(cellBottom, image.height); ++row)
            for (std::int64_t col = std::max<std::int64_t>(cellLeft, 0); col < std::min(cellRight, image.width); ++col) {
                std::uint8_t* p = image.Row(row) + col * bpp;
                p[0] = p[1] = p[2] = 0;
            }
    }

    std::int64_t penX = x;
    for (std::size_t i = 0; i < text.size();) {
        if (FT_Load_Char(font.face, NextShownCharacter(text, i), FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot glyph = font.face->glyph;
        const FT_Bitmap& bitmap = glyph->bitmap;
        const std::int64_t left = penX + glyph->bitmap_left;
        const std::int64_t top = y + font.ascender - glyph->bitmap_top;
        for (unsigned r = 0; r < bitmap.rows; ++r) {
            const std::int64_t py = top + r;
            if (py < 0 || py >= image.height) continue;
            // Rows are pitch bytes apart, which need not equal the bitmap's width.
            const unsigned char* coverageRow = bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch;
            for (unsigned c = 0; c < bitmap.width; ++c) {
                const std::int64_t px = left + c;
                const unsigned coverage = coverageRow[c];
                if (px < 0 || px >= image.width || coverage == 0) continue;
                std::uint8_t* p = image.Row(py) + px * bpp;
                if (mode != DRAW_ALPHA_CHANNEL) {
                    // Coverage mixes text colour into what is there: 200 over 100 at coverage 51
                    // gives (200 * 51 + 100 * 204) / 255 = 120.
                    p[0] = static_cast<std::uint8_t>((blue * coverage + p[0] * (255 - coverage)) / 255);
                    p[1] = static_cast<std::uint8_t>((green * coverage + p[1] * (255 - coverage)) / 255);
                    p[2] = static_cast<std::uint8_t>((red * coverage + p[2] * (255 - coverage)) / 255);
                }
                // Alpha is replaced, not blended, so the glyph's edge is cut at half coverage: 127
                // keeps the old alpha, 128 takes the new one.
                if (bpp == 4 && mode != DRAW_DEFAULT && coverage >= 128) p[3] = alpha;
            }
        }
        penX += glyph->advance.x >> 6;
    }
}

}  // namespace glimra
