#include "formats/ycbcr.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/cicp.h"

namespace glimra {

namespace {

// The luma weights of red and blue for a CICP matrix; false when the code
// names none (unspecified, reserved, or one derived from the primaries that
// are not known).
bool LumaWeights(int matrix, int primaries, double& kr, double& kb) {
    switch (matrix) {
        case 1: kr = 0.2126, kb = 0.0722; return true;
        case 4: kr = 0.30, kb = 0.11; return true;
        case 5:
        case 6: kr = 0.299, kb = 0.114; return true;
        case 7: kr = 0.212, kb = 0.087; return true;
        case 9:
        case 10: kr = 0.2627, kb = 0.0593; return true;  // constant luminance taken as its non-constant twin
        case 12:
        case 13: {
            // The Y row of the primaries' RGB-to-XYZ matrix.
            Primaries p;
            if (!CicpPrimaries(primaries, p)) return false;
            const double xyz[3][3] = {{p.red[0] / p.red[1], p.green[0] / p.green[1], p.blue[0] / p.blue[1]},
                                      {1, 1, 1},
                                      {(1 - p.red[0] - p.red[1]) / p.red[1], (1 - p.green[0] - p.green[1]) / p.green[1],
                                       (1 - p.blue[0] - p.blue[1]) / p.blue[1]}};
            const double white[3] = {p.white[0] / p.white[1], 1, (1 - p.white[0] - p.white[1]) / p.white[1]};
            // The primaries' strengths S solve xyz * S = white (Cramer's rule).
            auto det = [](const double m[3][3]) {
                return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
            };
            const double whole = det(xyz);
            if (whole == 0) return false;
            double strength[3];
            for (int column = 0; column < 3; ++column) {
                double m[3][3];
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 3; ++c) m[r][c] = c == column ? white[r] : xyz[r][c];
                strength[column] = det(m) / whole;
            }
            kr = strength[0], kb = strength[2];
            return kr > 0 && kb > 0 && kr + kb < 1;
        }
        default: return false;
    }
}

// Rounded to the nearest level, clamped as an integer (every value is far
// inside int's range), which vectorises where a float clamp would not.
inline std::uint8_t ToByte(float v) {
    return static_cast<std::uint8_t>(std::clamp(static_cast<int>(v + 0.5f), 0, 255));
}

// One channel of a row. The restrict qualifiers let the compiler work
// several pixels at once: a byte store could otherwise alias the floats.
void ChannelRow(const float* __restrict l, const float* __restrict cb, const float* __restrict cr, float wl, float wb,
                float wr, std::uint8_t* __restrict out, int width) {
    for (int x = 0; x < width; ++x) out[x] = ToByte(l[x] * wl + cb[x] * wb + cr[x] * wr);
}

void Widen(const std::uint8_t* __restrict in, std::uint16_t* __restrict out, int shift, int width) {
    for (int x = 0; x < width; ++x) out[x] = static_cast<std::uint16_t>(in[x] << shift);
}

void Spread(const std::uint8_t* __restrict in, std::uint8_t* __restrict out, int step, int width) {
    for (int x = 0; x < width; ++x) out[static_cast<std::ptrdiff_t>(x) * step] = in[x];
}

template <class Sample>
const Sample* RowOf(const YcbcrPlanes& in, int plane, int y) {
    return reinterpret_cast<const Sample*>(static_cast<const std::uint8_t*>(in.planes[plane]) +
                                           static_cast<std::ptrdiff_t>(y) * in.strides[plane]);
}

// One chroma plane's samples at the luma positions of row y, as weighted
// sums (weight 1, 4 or 16): the nearer chroma sample counts three times the
// farther one along each subsampled direction, edges repeated.
template <class Sample>
void ChromaSums(const YcbcrPlanes& in, int plane, int y, std::int32_t* columns, std::int32_t* sums) {
    const int chromaWidth = (in.width + in.chromaShiftX) >> in.chromaShiftX;
    const int chromaHeight = (in.height + in.chromaShiftY) >> in.chromaShiftY;
    const Sample* near = RowOf<Sample>(in, plane, std::min(y >> in.chromaShiftY, chromaHeight - 1));
    // Full-width chroma needs no horizontal pass: the vertical one fills sums.
    std::int32_t* const vertical = in.chromaShiftX ? columns : sums;
    if (in.chromaShiftY) {
        const int row = y >> 1;
        const int other = std::clamp(y & 1 ? row + 1 : row - 1, 0, chromaHeight - 1);
        const Sample* far = RowOf<Sample>(in, plane, other);
        for (int x = 0; x < chromaWidth; ++x) vertical[x] = 3 * near[x] + far[x];
    } else {
        for (int x = 0; x < chromaWidth; ++x) vertical[x] = near[x];
    }
    if (in.chromaShiftX) {
        const std::int32_t* c = columns;
        const int last = chromaWidth - 1;
        for (int x = 0; x < in.width; ++x) {
            const int k = x >> 1;
            const int other = std::clamp(x & 1 ? k + 1 : k - 1, 0, last);
            sums[x] = 3 * c[k] + c[other];
        }
    }
}

}  // namespace

YcbcrToRgb::YcbcrToRgb(int depth, bool fullRange, int matrix, int primaries) {
    depth = std::clamp(depth, 8, 16);
    const float top = static_cast<float>((1 << depth) - 1);
    const float unit = static_cast<float>(1 << (depth - 8));
    float lumaRange = top, chromaRange = top;
    lumaZero_ = 0, chromaZero_ = static_cast<float>(1 << (depth - 1));
    if (!fullRange) lumaZero_ = 16 * unit, lumaRange = 219 * unit, chromaZero_ = 128 * unit, chromaRange = 224 * unit;
    // R, G, B as weights of Y', Cb', Cr' (Y' in 0..1, chroma in -0.5..0.5).
    double weights[3][3];
    if (matrix == 0) {
        // GBR: the "chroma" planes are red and blue samples, coded like luma.
        chromaZero_ = lumaZero_, chromaRange = lumaRange;
        const double gbr[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
        std::memcpy(weights, gbr, sizeof weights);
    } else if (matrix == 8) {
        const double ycgco[3][3] = {{1, -1, 1}, {1, 1, 0}, {1, -1, -1}};
        std::memcpy(weights, ycgco, sizeof weights);
    } else {
        double kr = 0.299, kb = 0.114;
        LumaWeights(matrix, primaries, kr, kb);
        const double kg = 1 - kr - kb;
        const double ycbcr[3][3] = {{1, 0, 2 * (1 - kr)},
                                    {1, -2 * (1 - kb) * kb / kg, -2 * (1 - kr) * kr / kg},
                                    {1, 2 * (1 - kb), 0}};
        std::memcpy(weights, ycbcr, sizeof weights);
    }
    lumaScale_ = 255.f / lumaRange;
    chromaScale_ = 255.f / chromaRange;
    for (int c = 0; c < 3; ++c) {
        luma_[c] = static_cast<float>(weights[c][0]);
        blue_[c] = static_cast<float>(weights[c][1]);
        red_[c] = static_cast<float>(weights[c][2]);
    }
}

void YcbcrToRgb::Rows(const YcbcrPlanes& in, const RgbPlanes& out, int first, int end) const {
    first = std::max(first, 0), end = std::min(end, in.height);
    if (in.width < 1 || first >= end) return;
    const int width = in.width;
    const bool deep = in.depth > 8;
    std::vector<std::int32_t> columns(in.grey ? 0 : static_cast<std::size_t>(width) + 1);
    std::vector<std::int32_t> sums(in.grey ? 0 : static_cast<std::size_t>(width));
    std::vector<float> chroma(in.grey ? 0 : static_cast<std::size_t>(width) * 2);
    std::vector<float> luma(static_cast<std::size_t>(width));
    // Samples go to the output through rows of bytes kept in cache when
    // they are not bytes side by side.
    const bool direct = out.wordShift == 0 && out.step == 1 && out.planes[0] && out.planes[1] && out.planes[2];
    std::vector<std::uint8_t> scratch(direct ? 0 : static_cast<std::size_t>(width) * 3);
    const int weight = (in.chromaShiftX ? 4 : 1) * (in.chromaShiftY ? 4 : 1);
    const float chromaScale = chromaScale_ / static_cast<float>(weight);
    const float chromaZero = chromaZero_ * static_cast<float>(weight);
    const float lumaScale = lumaScale_, lumaZero = lumaZero_;
    float* const l = luma.data();
    float* const cb = chroma.data();
    float* const cr = in.grey ? nullptr : cb + width;
    for (int y = first; y < end; ++y) {
        std::uint8_t* rows[3];
        for (int c = 0; c < 3; ++c)
            rows[c] = direct ? out.planes[c] + static_cast<std::ptrdiff_t>(y) * out.strides[c]
                             : scratch.data() + c * width;
        if (deep) {
            const std::uint16_t* s = RowOf<std::uint16_t>(in, 0, y);
            for (int x = 0; x < width; ++x) l[x] = (static_cast<float>(s[x]) - lumaZero) * lumaScale;
        } else {
            const std::uint8_t* s = RowOf<std::uint8_t>(in, 0, y);
            for (int x = 0; x < width; ++x) l[x] = (static_cast<float>(s[x]) - lumaZero) * lumaScale;
        }
        if (in.grey) {
            for (int x = 0; x < width; ++x) rows[0][x] = ToByte(l[x]);
            std::memcpy(rows[1], rows[0], static_cast<std::size_t>(width));
            std::memcpy(rows[2], rows[0], static_cast<std::size_t>(width));
        } else {
            for (int plane = 1; plane <= 2; ++plane) {
                if (deep) {
                    ChromaSums<std::uint16_t>(in, plane, y, columns.data(), sums.data());
                } else {
                    ChromaSums<std::uint8_t>(in, plane, y, columns.data(), sums.data());
                }
                float* const c = plane == 1 ? cb : cr;
                for (int x = 0; x < width; ++x) c[x] = (static_cast<float>(sums[x]) - chromaZero) * chromaScale;
            }
            for (int c = 0; c < 3; ++c) ChannelRow(l, cb, cr, luma_[c], blue_[c], red_[c], rows[c], width);
        }
        if (direct) continue;
        for (int c = 0; c < 3; ++c) {
            if (!out.planes[c]) continue;
            std::uint8_t* const row = out.planes[c] + static_cast<std::ptrdiff_t>(y) * out.strides[c];
            if (out.wordShift) {
                Widen(rows[c], reinterpret_cast<std::uint16_t*>(row), out.wordShift, width);
            } else {
                Spread(rows[c], row, out.step, width);
            }
        }
    }
}

}  // namespace glimra
