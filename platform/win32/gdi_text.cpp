// One line of text for pictures on Windows: GDI draws it, antialiased, white
// on black into a private bitmap, and the grey levels it leaves are the
// coverage with which the colour is laid onto the picture.
#include "core/text_renderer.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "platform/win32/wide_text.h"

// After the picture headers: GDI's TRANSPARENT macro would replace their
// picture background of that name.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace glimra {

namespace {

// Close to the size of the desktop's interface font.
constexpr int kPixelSize = 13;

struct Font {
    HDC dc = nullptr;
    HFONT font = nullptr;
    int ascender = 0;
    int height = 0;
    std::mutex mutex;  // one memory DC, used by one line at a time

    Font() {
        dc = CreateCompatibleDC(nullptr);
        font = CreateFontW(-kPixelSize, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                           CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Shell Dlg 2");
        if (!dc || !font) return;
        SelectObject(dc, font);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        ascender = metrics.tmAscent;
        height = metrics.tmHeight;
    }
    ~Font() {
        if (dc) DeleteDC(dc);
        if (font) DeleteObject(font);
    }
};

Font& TheFont() {
    static Font font;
    return font;
}

}  // namespace

int TextLineHeight() { return TheFont().font ? TheFont().height : 0; }

void RenderTextLine(Image& image, std::int64_t x, std::int64_t y, const std::string& text,
                    std::uint32_t colour, std::int64_t mode) {
    Font& font = TheFont();
    if (!font.font || text.empty()) return;
    const std::wstring wide = Utf16(text);
    std::lock_guard lock(font.mutex);
    SIZE extent{};
    if (!GetTextExtentPoint32W(font.dc, wide.c_str(), static_cast<int>(wide.size()), &extent) || extent.cx <= 0)
        return;
    const int cellWidth = extent.cx, cellHeight = std::max<int>(extent.cy, font.height);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = cellWidth;
    info.bmiHeader.biHeight = -cellHeight;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(font.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return;
    HGDIOBJ old = SelectObject(font.dc, bitmap);
    std::fill_n(static_cast<std::uint32_t*>(bits), static_cast<std::size_t>(cellWidth) * cellHeight, 0u);
    SetTextColor(font.dc, RGB(255, 255, 255));
    SetBkMode(font.dc, TRANSPARENT);
    TextOutW(font.dc, 0, 0, wide.c_str(), static_cast<int>(wide.size()));
    GdiFlush();

    const int bpp = image.depth / 8;
    const std::uint8_t red = colour & 0xFF, green = colour >> 8 & 0xFF, blue = colour >> 16 & 0xFF;
    const std::uint8_t alpha = colour >> 24;
    const auto* cells = static_cast<const std::uint8_t*>(bits);
    for (int r = 0; r < cellHeight; ++r) {
        const std::int64_t py = y + r;
        if (py < 0 || py >= image.height) continue;
        for (int c = 0; c < cellWidth; ++c) {
            const std::int64_t px = x + c;
            if (px < 0 || px >= image.width) continue;
            const std::uint8_t* cell = cells + (static_cast<std::size_t>(r) * cellWidth + c) * 4;
            const unsigned coverage = std::max({cell[0], cell[1], cell[2]});
            std::uint8_t* p = image.Row(py) + px * bpp;
            if (mode == DRAW_DEFAULT) p[0] = p[1] = p[2] = 0;
            if (coverage == 0) continue;
            if (mode != DRAW_ALPHA_CHANNEL) {
                p[0] = static_cast<std::uint8_t>((blue * coverage + p[0] * (255 - coverage)) / 255);
                p[1] = static_cast<std::uint8_t>((green * coverage + p[1] * (255 - coverage)) / 255);
                p[2] = static_cast<std::uint8_t>((red * coverage + p[2] * (255 - coverage)) / 255);
            }
            if (bpp == 4 && mode != DRAW_DEFAULT && coverage >= 128) p[3] = alpha;
        }
    }
    SelectObject(font.dc, old);
    DeleteObject(bitmap);
}

}  // namespace glimra
