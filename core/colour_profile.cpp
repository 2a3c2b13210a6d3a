// Colour conversion with Little CMS, opened on first use: the converter and
// the viewer start without it, and pictures without a profile never need it.
//
// A conversion is worked out once per profile (and target) and kept: lcms2
// builds the transform, and a picture's conversion is then one pass over its
// memory. For the usual camera and phone profiles (matrix and curves on both
// sides: Adobe RGB, Display P3, ProPhoto) that pass is a table kernel of our
// own rather than lcms2's per-pixel pipeline, which costs as much as the JPEG
// decode itself on a 24-megapixel photo; the kernel is checked against
// lcms2's own results on a grid of colours before it is used, and lcms2
// converts whenever the two differ by more than a level.
#include "core/colour_profile.h"

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/cicp.h"
#include "core/library_on_demand.h"

namespace glimra {

namespace {

// --- lcms2 ---------------------------------------------------------------------

struct LcmsApi {
    decltype(&::cmsCreateContext) createContext = nullptr;
    decltype(&::cmsSetLogErrorHandlerTHR) setLogger = nullptr;
    decltype(&::cmsOpenProfileFromMemTHR) openProfile = nullptr;
    decltype(&::cmsCloseProfile) closeProfile = nullptr;
    decltype(&::cmsCreate_sRGBProfileTHR) createSrgb = nullptr;
    decltype(&::cmsCreateRGBProfileTHR) createRgb = nullptr;
    decltype(&::cmsBuildParametricToneCurve) parametricCurve = nullptr;
    decltype(&::cmsFreeToneCurve) freeCurve = nullptr;
    decltype(&::cmsReverseToneCurve) reverseCurve = nullptr;
    decltype(&::cmsEvalToneCurveFloat) evalCurve = nullptr;
    decltype(&::cmsCreateTransformTHR) createTransform = nullptr;
    decltype(&::cmsDeleteTransform) deleteTransform = nullptr;
    decltype(&::cmsDoTransform) transform = nullptr;
    decltype(&::cmsDoTransformLineStride) transformLines = nullptr;
    decltype(&::cmsGetColorSpace) colourSpace = nullptr;
    decltype(&::cmsGetDeviceClass) deviceClass = nullptr;
    decltype(&::cmsIsMatrixShaper) isMatrixShaper = nullptr;
    decltype(&::cmsIsCLUT) isClut = nullptr;
    decltype(&::cmsReadTag) readTag = nullptr;
    cmsContext context = nullptr;
    bool complete = false;
};

// A hostile profile can declare tables of hundreds of megabytes that lcms2
// would set aside (and clear) before finding the data missing; no real
// profile has a single table near this.
constexpr cmsUInt32Number kLcmsLargestAllocation = 64u << 20;

void* LcmsMalloc(cmsContext, cmsUInt32Number size) { return size > kLcmsLargestAllocation ? nullptr : std::malloc(size); }
void LcmsFree(cmsContext, void* pointer) { std::free(pointer); }
void* LcmsRealloc(cmsContext, void* pointer, cmsUInt32Number size) {
    return size > kLcmsLargestAllocation ? nullptr : std::realloc(pointer, size);
}
void QuietLcms(cmsContext, cmsUInt32Number, const char*) {}

const LcmsApi& Lcms() {
    static cmsPluginMemHandler memory = {
        {cmsPluginMagicNumber, 2000, cmsPluginMemHandlerSig, nullptr}, LcmsMalloc, LcmsFree, LcmsRealloc,
        nullptr, nullptr, nullptr};
    // Never destroyed: kept conversions release their transforms through it
    // until the very end of the program.
    static const LcmsApi& api = *new LcmsApi([] {
        LcmsApi a;
        void* library = OpenLibrary("liblcms2.so.2");
#define GLIMRA_LCMS(field, name) GLIMRA_BIND(library, name, a.field)
        a.complete = GLIMRA_LCMS(createContext, cmsCreateContext) && GLIMRA_LCMS(setLogger, cmsSetLogErrorHandlerTHR) &&
                     GLIMRA_LCMS(openProfile, cmsOpenProfileFromMemTHR) && GLIMRA_LCMS(closeProfile, cmsCloseProfile) &&
                     GLIMRA_LCMS(createSrgb, cmsCreate_sRGBProfileTHR) && GLIMRA_LCMS(createRgb, cmsCreateRGBProfileTHR) &&
                     GLIMRA_LCMS(parametricCurve, cmsBuildParametricToneCurve) &&
                     GLIMRA_LCMS(freeCurve, cmsFreeToneCurve) && GLIMRA_LCMS(reverseCurve, cmsReverseToneCurve) &&
                     GLIMRA_LCMS(evalCurve, cmsEvalToneCurveFloat) &&
                     GLIMRA_LCMS(createTransform, cmsCreateTransformTHR) &&
                     GLIMRA_LCMS(deleteTransform, cmsDeleteTransform) && GLIMRA_LCMS(transform, cmsDoTransform) &&
                     GLIMRA_LCMS(transformLines, cmsDoTransformLineStride) &&
                     GLIMRA_LCMS(colourSpace, cmsGetColorSpace) && GLIMRA_LCMS(deviceClass, cmsGetDeviceClass) &&
                     GLIMRA_LCMS(isMatrixShaper, cmsIsMatrixShaper) && GLIMRA_LCMS(isClut, cmsIsCLUT) &&
                     GLIMRA_LCMS(readTag, cmsReadTag);
#undef GLIMRA_LCMS
        if (a.complete) {
            a.context = a.createContext(&memory, nullptr);
            a.complete = a.context != nullptr;
        }
        if (a.complete) a.setLogger(a.context, QuietLcms);
        return a;
    }());
    return api;
}

struct ProfileHandle {
    const LcmsApi& api;
    cmsHPROFILE profile = nullptr;
    ~ProfileHandle() {
        if (profile) api.closeProfile(profile);
    }
};

// --- sRGB recognised without lcms2 ----------------------------------------------

std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
double S15Fixed16(const std::uint8_t* p) { return static_cast<std::int32_t>(Be32(p)) / 65536.0; }
constexpr std::uint32_t Tag(const char (&name)[5]) {
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16 |
           std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint8_t(name[3]);
}

double SrgbEncode(double linear) {
    return linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

// A tone curve tag that is sRGB's: a table whose entries lie within half a
// level of it once encoded, or sRGB's own parametric function.
bool SrgbCurve(const std::uint8_t* tag, std::size_t size) {
    if (size < 12) return false;
    if (Be32(tag) == Tag("curv")) {
        const std::size_t count = Be32(tag + 8);
        if (count < 2 || count > (size - 12) / 2) return false;
        const std::size_t step = std::max<std::size_t>(1, count / 64);
        for (std::size_t i = 0; i < count; i += step) {
            const double linear = (tag[12 + 2 * i] << 8 | tag[13 + 2 * i]) / 65535.0;
            const double wanted = static_cast<double>(i) / static_cast<double>(count - 1);
            if (std::fabs(SrgbEncode(linear) - wanted) * 255 > 0.5) return false;
        }
        return true;
    }
    if (Be32(tag) == Tag("para")) {
        const int type = tag[8] << 8 | tag[9];
        if ((type != 3 && type != 4) || size < 12 + (type == 3 ? 20u : 28u)) return false;
        static constexpr double kSrgb[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045, 0, 0};
        for (int i = 0; i < (type == 3 ? 5 : 7); ++i)
            if (std::fabs(S15Fixed16(tag + 12 + 4 * i) - kSrgb[i]) > 0.002) return false;
        return true;
    }
    return false;
}

// Whether the profile is plainly sRGB: RGB over XYZ with sRGB's colorants
// and curves and no tables that would be used instead. Read straight from
// the bytes, so that the many photos tagged sRGB cost no library and no
// transform. A profile this does not recognise still gets lcms2's verdict.
bool LooksLikeSrgb(ByteSpan icc) {
    if (icc.size() < 132) return false;
    const std::uint8_t* data = icc.data();
    const std::size_t size = std::min<std::size_t>(icc.size(), Be32(data));
    if (size < 132 || Be32(data + 16) != Tag("RGB ") || Be32(data + 20) != Tag("XYZ ")) return false;
    const std::size_t tags = Be32(data + 128);
    if (tags > (size - 132) / 12) return false;
    static constexpr std::uint32_t kColorants[3] = {Tag("rXYZ"), Tag("gXYZ"), Tag("bXYZ")};
    static constexpr std::uint32_t kCurves[3] = {Tag("rTRC"), Tag("gTRC"), Tag("bTRC")};
    // sRGB's colorants adapted to the D50 of the profile connection space.
    static constexpr double kSrgbColorants[3][3] = {
        {0.4360747, 0.2225045, 0.0139322}, {0.3850649, 0.7168786, 0.0971045}, {0.1430804, 0.0606169, 0.7141733}};
    int found = 0;
    for (std::size_t t = 0; t < tags; ++t) {
        const std::uint8_t* entry = data + 132 + 12 * t;
        const std::uint32_t signature = Be32(entry);
        const std::size_t offset = Be32(entry + 4), length = Be32(entry + 8);
        if (offset > size || length > size - offset) return false;
        const std::uint8_t* tag = data + offset;
        for (std::uint32_t table : {Tag("A2B0"), Tag("A2B1"), Tag("A2B2"), Tag("D2B0")})
            if (signature == table) return false;
        for (int c = 0; c < 3; ++c) {
            if (signature == kColorants[c]) {
                if (length < 20 || Be32(tag) != Tag("XYZ ")) return false;
                for (int i = 0; i < 3; ++i)
                    if (std::fabs(S15Fixed16(tag + 8 + 4 * i) - kSrgbColorants[c][i]) > 0.002) return false;
                found |= 1 << c;
            } else if (signature == kCurves[c]) {
                if (!SrgbCurve(tag, length)) return false;
                found |= 8 << c;
            }
        }
    }
    return found == 63;
}

// --- CICP ------------------------------------------------------------------------

// The decoding function of a CICP transfer characteristic as an lcms2
// parametric curve (type 1: a power; type 4: sRGB-like with a linear toe).
// The video transfers (BT.709, BT.601, BT.2020) are their OETF inverted, as
// colour-managed browsers show them. False for HDR and logarithmic ones.
bool CicpTransfer(int code, int& type, std::array<double, 5>& params) {
    switch (code) {
        case 2:
        case 13: type = 4, params = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}; return true;
        case 1:
        case 6:
        case 11:
        case 12:
        case 14:
        case 15: type = 4, params = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081}; return true;
        case 7: type = 4, params = {1 / 0.45, 1 / 1.1115, 0.1115 / 1.1115, 1 / 4.0, 0.0913}; return true;
        case 4: type = 1, params = {2.2}; return true;
        case 5: type = 1, params = {2.8}; return true;
        case 8: type = 1, params = {1.0}; return true;
        default: return false;
    }
}

bool CicpIsSrgb(int primaries, int transfer) {
    return (primaries == 1 || primaries == 2) && (transfer == 2 || transfer == 13);
}

cmsHPROFILE CicpProfile(const LcmsApi& api, int primariesCode, int transferCode) {
    Primaries p;
    int type = 0;
    std::array<double, 5> params{};
    if (!CicpPrimaries(primariesCode == 2 ? 1 : primariesCode, p) || !CicpTransfer(transferCode, type, params))
        return nullptr;
    const cmsCIExyY white = {p.white[0], p.white[1], 1.0};
    const cmsCIExyYTRIPLE triple = {{p.red[0], p.red[1], 1.0}, {p.green[0], p.green[1], 1.0}, {p.blue[0], p.blue[1], 1.0}};
    cmsToneCurve* curve = api.parametricCurve(api.context, type, params.data());
    if (!curve) return nullptr;
    cmsToneCurve* curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = api.createRgb(api.context, &white, &triple, curves);
    api.freeCurve(curve);
    return profile;
}

// --- Conversions ---------------------------------------------------------------

// Steps of linear light in the kernel's output tables: fine enough that the
// darkest sRGB levels (12.92 levels per 1/255 of light) stay within a
// fraction of a level.
constexpr int kLinearSteps = 8192;
constexpr int kFraction = 8;  // fixed-point bits below a step

struct Conversion {
    enum class Kind { Identity, Unusable, Shaper, Grey, Lcms } kind = Kind::Unusable;
    // Shaper: the share of each input level in the three output channels, in
    // steps of linear light (red, green, blue and a spare lane, so that one
    // load fetches all three), and each output channel's encoding of those
    // steps; channels with the same curve share one table, which keeps the
    // kernel's tables in the first-level cache.
    struct alignas(16) Shares {
        std::int32_t out[4];
    };
    std::array<std::array<Shares, 256>, 3> contribution{};  // [red, green, blue input][level]
    std::array<std::array<std::uint8_t, kLinearSteps>, 3> encode{};
    std::array<const std::uint8_t*, 3> encodeOf{};  // red, green, blue output
    // Grey: each grey level's colour, blue, green, red.
    std::array<std::array<std::uint8_t, 3>, 256> grey{};
    // Lcms: lcms2's transforms for the picture's two layouts.
    cmsHTRANSFORM bgr = nullptr, bgra = nullptr;

    ~Conversion() {
        if (bgr) Lcms().deleteTransform(bgr);
        if (bgra) Lcms().deleteTransform(bgra);
    }
};

// The colours the kernel and lcms2 are compared on, red, green, blue: a
// 17-step cube and every level of each primary and of grey.
std::vector<std::uint8_t> SampleColours() {
    std::vector<std::uint8_t> rgb;
    for (int r = 0; r <= 16; ++r)
        for (int g = 0; g <= 16; ++g)
            for (int b = 0; b <= 16; ++b)
                rgb.insert(rgb.end(), {std::uint8_t(std::min(255, r * 16)), std::uint8_t(std::min(255, g * 16)),
                                       std::uint8_t(std::min(255, b * 16))});
    for (int v = 0; v < 256; ++v) {
        const auto l = static_cast<std::uint8_t>(v);
        rgb.insert(rgb.end(), {l, 0, 0, 0, l, 0, 0, 0, l, l, l, l});
    }
    return rgb;
}

int LargestDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int largest = 0;
    for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(int{a[i]} - int{b[i]}));
    return largest;
}

template <int Bytes>
void ShaperRows(const Conversion& c, std::uint8_t* row, std::size_t stride, std::int64_t width, std::int64_t rows) {
    const auto& k = c.contribution;
    const std::uint8_t* encodeRed = c.encodeOf[0];
    const std::uint8_t* encodeGreen = c.encodeOf[1];
    const std::uint8_t* encodeBlue = c.encodeOf[2];
    constexpr std::int32_t kLast = kLinearSteps - 1;
#if defined(__SSE2__)
    const __m128i round = _mm_set1_epi32(1 << (kFraction - 1));
    const __m128i low = _mm_setzero_si128(), high = _mm_set1_epi16(kLast);
#endif
    for (std::int64_t y = 0; y < rows; ++y, row += stride) {
        std::uint8_t* p = row;
        for (std::int64_t x = 0; x < width; ++x, p += Bytes) {
            const unsigned b = p[0], g = p[1], r = p[2];
#if defined(__SSE2__)
            // The sums stay far inside 16 bits: the widest gamut's shares
            // add up to a few times the scale.
            __m128i sum = _mm_add_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(k[0][r].out)),
                                        _mm_load_si128(reinterpret_cast<const __m128i*>(k[1][g].out)));
            sum = _mm_add_epi32(sum, _mm_load_si128(reinterpret_cast<const __m128i*>(k[2][b].out)));
            sum = _mm_srai_epi32(_mm_add_epi32(sum, round), kFraction);
            sum = _mm_packs_epi32(sum, sum);
            sum = _mm_min_epi16(_mm_max_epi16(sum, low), high);
            const auto redGreen = static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
            p[2] = encodeRed[redGreen & 0xFFFF];
            p[1] = encodeGreen[redGreen >> 16];
            p[0] = encodeBlue[_mm_extract_epi16(sum, 2)];
#else
            std::int32_t out[3];
            for (int i = 0; i < 3; ++i)
                out[i] = std::clamp((k[0][r].out[i] + k[1][g].out[i] + k[2][b].out[i] + (1 << (kFraction - 1))) >> kFraction,
                                    0, kLast);
            p[2] = encodeRed[out[0]];
            p[1] = encodeGreen[out[1]];
            p[0] = encodeBlue[out[2]];
#endif
        }
    }
}

void ShaperSamples(const Conversion& c, const std::vector<std::uint8_t>& rgb, std::vector<std::uint8_t>& out) {
    std::vector<std::uint8_t> bgr(rgb.size());
    for (std::size_t i = 0; i < rgb.size(); i += 3) bgr[i] = rgb[i + 2], bgr[i + 1] = rgb[i + 1], bgr[i + 2] = rgb[i];
    ShaperRows<3>(c, bgr.data(), bgr.size(), static_cast<std::int64_t>(bgr.size() / 3), 1);
    out.resize(rgb.size());
    for (std::size_t i = 0; i < rgb.size(); i += 3) out[i] = bgr[i + 2], out[i + 1] = bgr[i + 1], out[i + 2] = bgr[i];
}

bool Invert(const double m[3][3], double out[3][3]) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (std::fabs(det) < 1e-9) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            out[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
        }
    return true;
}

// The kernel's tables from the two profiles' colorants and curves: source
// curves, source matrix, the target's inverse matrix, the target's curves
// inverted. False when either profile is not that simple.
bool BuildShaper(const LcmsApi& api, cmsHPROFILE source, cmsHPROFILE target, Conversion& c) {
    for (cmsHPROFILE p : {source, target})
        if (!api.isMatrixShaper(p) || api.isClut(p, INTENT_PERCEPTUAL, p == source ? LCMS_USED_AS_INPUT : LCMS_USED_AS_OUTPUT))
            return false;
    static constexpr cmsTagSignature kColorants[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    static constexpr cmsTagSignature kCurves[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    double from[3][3], to[3][3], toInverse[3][3];
    const cmsToneCurve* sourceCurves[3];
    const cmsToneCurve* targetCurves[3];
    for (int i = 0; i < 3; ++i) {
        const auto* s = static_cast<const cmsCIEXYZ*>(api.readTag(source, kColorants[i]));
        const auto* t = static_cast<const cmsCIEXYZ*>(api.readTag(target, kColorants[i]));
        sourceCurves[i] = static_cast<const cmsToneCurve*>(api.readTag(source, kCurves[i]));
        targetCurves[i] = static_cast<const cmsToneCurve*>(api.readTag(target, kCurves[i]));
        if (!s || !t || !sourceCurves[i] || !targetCurves[i]) return false;
        from[0][i] = s->X, from[1][i] = s->Y, from[2][i] = s->Z;
        to[0][i] = t->X, to[1][i] = t->Y, to[2][i] = t->Z;
    }
    if (!Invert(to, toInverse)) return false;
    double m[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) m[i][j] += toInverse[i][k] * from[k][j];
    // A matrix this far from sRGB's (no real gamut comes near) could carry
    // the kernel's sums out of its 16-bit lanes: lcms2 converts instead.
    for (const auto& row : m)
        if (std::fabs(row[0]) + std::fabs(row[1]) + std::fabs(row[2]) > 3.5) return false;
    constexpr double kScale = double(kLinearSteps - 1) * (1 << kFraction);
    for (int in = 0; in < 3; ++in)
        for (int level = 0; level < 256; ++level) {
            const double linear = std::clamp<double>(api.evalCurve(sourceCurves[in], static_cast<float>(level / 255.0)), 0, 1);
            for (int out = 0; out < 3; ++out)
                c.contribution[in][level].out[out] = static_cast<std::int32_t>(std::lround(m[out][in] * linear * kScale));
        }
    for (int out = 0; out < 3; ++out) {
        cmsToneCurve* inverse = api.reverseCurve(targetCurves[out]);
        if (!inverse) return false;
        for (int step = 0; step < kLinearSteps; ++step) {
            const double v = api.evalCurve(inverse, static_cast<float>(step / double(kLinearSteps - 1)));
            c.encode[out][step] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
        }
        api.freeCurve(inverse);
        c.encodeOf[out] = c.encode[out].data();
        for (int earlier = 0; earlier < out; ++earlier)
            if (c.encode[earlier] == c.encode[out]) c.encodeOf[out] = c.encodeOf[earlier];
    }
    return true;
}

std::shared_ptr<Conversion> Build(const LcmsApi& api, cmsHPROFILE source, cmsHPROFILE target, bool greyPicture) {
    auto c = std::make_shared<Conversion>();
    // A hostile profile's header holds any number, not only the enumerators.
    const std::uint32_t space = api.colourSpace(source);
    const std::uint32_t kind = api.deviceClass(source);
    if (kind == cmsSigLinkClass || kind == cmsSigAbstractClass || kind == cmsSigNamedColorClass) return c;
    if (space == cmsSigGrayData) {
        if (!greyPicture) return c;
        cmsHTRANSFORM t = api.createTransform(api.context, source, TYPE_GRAY_8, target, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
        if (!t) return c;
        std::uint8_t levels[256], rgb[256 * 3];
        for (int v = 0; v < 256; ++v) levels[v] = static_cast<std::uint8_t>(v);
        api.transform(t, levels, rgb, 256);
        api.deleteTransform(t);
        bool same = true;
        for (int v = 0; v < 256; ++v) {
            c->grey[v] = {rgb[3 * v + 2], rgb[3 * v + 1], rgb[3 * v]};
            for (int i = 0; i < 3; ++i) same = same && std::abs(int{rgb[3 * v + i]} - v) <= 1;
        }
        c->kind = same ? Conversion::Kind::Identity : Conversion::Kind::Grey;
        return c;
    }
    if (space != cmsSigRgbData) return c;
    cmsHTRANSFORM rgb = api.createTransform(api.context, source, TYPE_RGB_8, target, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    if (!rgb) return c;
    const std::vector<std::uint8_t> samples = SampleColours();
    std::vector<std::uint8_t> wanted(samples.size());
    api.transform(rgb, samples.data(), wanted.data(), static_cast<cmsUInt32Number>(samples.size() / 3));
    api.deleteTransform(rgb);
    if (LargestDifference(samples, wanted) <= 1) {
        c->kind = Conversion::Kind::Identity;
        return c;
    }
    if (BuildShaper(api, source, target, *c)) {
        std::vector<std::uint8_t> made;
        ShaperSamples(*c, samples, made);
        if (LargestDifference(made, wanted) <= 1) {
            c->kind = Conversion::Kind::Shaper;
            return c;
        }
    }
    c->bgr = api.createTransform(api.context, source, TYPE_BGR_8, target, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
    c->bgra = api.createTransform(api.context, source, TYPE_BGRA_8, target, TYPE_BGRA_8, INTENT_PERCEPTUAL, 0);
    if (c->bgr && c->bgra) c->kind = Conversion::Kind::Lcms;
    return c;
}

// --- The target and the cache ------------------------------------------------------

std::mutex g_mutex;
std::atomic<bool> g_targetIsSrgb{true};
std::shared_ptr<const std::vector<std::uint8_t>> g_target;  // the display profile, when not sRGB

struct CacheEntry {
    std::uint64_t hash;
    std::vector<std::uint8_t> key;
    std::shared_ptr<const Conversion> conversion;
};
std::vector<CacheEntry> g_cache;  // the most recently used last
constexpr std::size_t kCacheEntries = 16;

// Beyond any real profile (the largest carry big tables of a few megabytes).
constexpr std::size_t kLargestProfile = std::size_t{16} << 20;

std::uint64_t Hash(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (std::uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

cmsHPROFILE OpenTarget(const LcmsApi& api, const std::vector<std::uint8_t>* target) {
    if (!target) return api.createSrgb(api.context);
    return api.openProfile(api.context, target->data(), static_cast<cmsUInt32Number>(target->size()));
}

// The key's first byte tells what follows: 'I' an ICC profile of a colour
// picture, 'G' one of a grey picture, 'C' CICP primaries and transfer, 'S'
// nothing (sRGB into a display profile).
std::shared_ptr<const Conversion> MakeConversion(const std::vector<std::uint8_t>& key,
                                                 const std::vector<std::uint8_t>* target) {
    const LcmsApi& api = Lcms();
    if (!api.complete) return std::make_shared<Conversion>();
    ProfileHandle source{api}, goal{api};
    if (key[0] == 'I' || key[0] == 'G') {
        source.profile = api.openProfile(api.context, key.data() + 1, static_cast<cmsUInt32Number>(key.size() - 1));
    } else if (key[0] == 'C') {
        source.profile = CicpProfile(api, key[1], key[2]);
    } else {
        source.profile = api.createSrgb(api.context);
    }
    goal.profile = OpenTarget(api, target);
    if (!source.profile || !goal.profile) return std::make_shared<Conversion>();
    return Build(api, source.profile, goal.profile, key[0] == 'G');
}

std::shared_ptr<const Conversion> FindConversion(std::vector<std::uint8_t> key) {
    const std::uint64_t hash = Hash(key);
    std::shared_ptr<const std::vector<std::uint8_t>> target;
    {
        std::lock_guard lock(g_mutex);
        for (auto it = g_cache.begin(); it != g_cache.end(); ++it) {
            if (it->hash != hash || it->key != key) continue;
            std::rotate(it, it + 1, g_cache.end());
            return g_cache.back().conversion;
        }
        target = g_target;
    }
    // Worked out unlocked: two threads may both do it for a new profile,
    // which costs a little once and never blocks the other readers.
    std::shared_ptr<const Conversion> made = MakeConversion(key, target.get());
    std::lock_guard lock(g_mutex);
    if (g_target != target) return made;  // the target changed meanwhile: not kept
    if (g_cache.size() >= kCacheEntries) g_cache.erase(g_cache.begin());
    g_cache.push_back({hash, std::move(key), made});
    return made;
}

// --- Applying ------------------------------------------------------------------

void ConvertRows(const Conversion& c, const Image& image, std::int64_t first, std::int64_t count) {
    // Rows first to first + count - 1 in picture order are contiguous in
    // memory from the lowest of them.
    std::uint8_t* low = image.Row(first + count - 1);
    const std::int64_t width = image.width;
    switch (c.kind) {
        case Conversion::Kind::Shaper:
            if (image.depth == 32) {
                ShaperRows<4>(c, low, image.stride, width, count);
            } else {
                ShaperRows<3>(c, low, image.stride, width, count);
            }
            break;
        case Conversion::Kind::Grey: {
            const int bytes = image.depth / 8;
            for (std::int64_t y = 0; y < count; ++y) {
                std::uint8_t* p = low + static_cast<std::size_t>(y) * image.stride;
                for (std::int64_t x = 0; x < width; ++x, p += bytes) std::memcpy(p, c.grey[p[1]].data(), 3);
            }
            break;
        }
        case Conversion::Kind::Lcms:
            Lcms().transformLines(image.depth == 32 ? c.bgra : c.bgr, low, low, static_cast<cmsUInt32Number>(width),
                                  static_cast<cmsUInt32Number>(count), static_cast<cmsUInt32Number>(image.stride),
                                  static_cast<cmsUInt32Number>(image.stride), 0, 0);
            break;
        default: break;
    }
}

// Large pictures are converted in two bands at once: the second core would
// otherwise wait for the picture.
constexpr std::int64_t kBandedPixels = std::int64_t{1} << 20;

void Apply(const Conversion& c, const Image& image) {
    const std::int64_t half = image.height / 2;
    if (image.width * image.height >= kBandedPixels && half > 0 && std::thread::hardware_concurrency() > 1) {
        try {
            std::thread helper([&] { ConvertRows(c, image, half, image.height - half); });
            ConvertRows(c, image, 0, half);
            helper.join();
            return;
        } catch (const std::system_error&) {
            // No thread to be had: all of it here.
        }
    }
    ConvertRows(c, image, 0, image.height);
}

}  // namespace

namespace {

// The conversion a picture of this depth and these colours needs; null, with
// the outcome, when it needs none or none can be had.
std::shared_ptr<const Conversion> ConversionFor(const Image& image, const PictureColours& colours,
                                                ColourOutcome& outcome) {
    outcome = ColourOutcome::Untouched;
    if (!image.pixels || (image.depth != 24 && image.depth != 32)) return nullptr;
    const bool srgbTarget = g_targetIsSrgb.load(std::memory_order_acquire);
    std::vector<std::uint8_t> key;
    if (!colours.icc.empty()) {
        // A profile is as long as its header says; a shorter one has lost
        // part of itself (lcms2 would read what is left), a longer one
        // carries padding.
        outcome = ColourOutcome::Unusable;
        if (colours.icc.size() < 132 || colours.icc.size() > kLargestProfile) return nullptr;
        const std::size_t declared = Be32(colours.icc.data());
        if (declared < 132 || declared > colours.icc.size()) return nullptr;
        outcome = ColourOutcome::Untouched;
        const ByteSpan icc = colours.icc.first(declared);
        if (srgbTarget && LooksLikeSrgb(icc)) return nullptr;
        key.reserve(icc.size() + 1);
        key.push_back(colours.grey ? 'G' : 'I');
        key.insert(key.end(), icc.begin(), icc.end());
    } else if (colours.cicpPrimaries != 0 || colours.cicpTransfer != 0) {
        const int primaries = colours.cicpPrimaries == 0 ? 2 : colours.cicpPrimaries;
        const int transfer = colours.cicpTransfer == 0 ? 2 : colours.cicpTransfer;
        if (CicpIsSrgb(primaries, transfer)) {
            if (srgbTarget) return nullptr;
            key = {'S'};
        } else {
            Primaries p;
            int type = 0;
            std::array<double, 5> params{};
            if (primaries > 255 || transfer > 255 || !CicpPrimaries(primaries, p) ||
                !CicpTransfer(transfer, type, params)) {
                outcome = ColourOutcome::Unusable;
                return nullptr;
            }
            key = {'C', static_cast<std::uint8_t>(primaries), static_cast<std::uint8_t>(transfer)};
        }
    } else {
        if (srgbTarget) return nullptr;
        key = {'S'};
    }
    std::shared_ptr<const Conversion> c = FindConversion(std::move(key));
    switch (c->kind) {
        case Conversion::Kind::Identity: return nullptr;
        case Conversion::Kind::Unusable: outcome = ColourOutcome::Unusable; return nullptr;
        default: outcome = ColourOutcome::Converted; return c;
    }
}

}  // namespace

ColourOutcome ToTargetColours(Picture& picture, const PictureColours& colours) {
    ColourOutcome outcome;
    if (const auto c = ConversionFor(picture.image, colours, outcome)) Apply(*c, picture.image);
    return outcome;
}

// The helper converts the rows decoded so far, top first, while the reader
// goes on with the rows below: the conversion then costs little more than
// its last band.
struct ColourBands::State {
    std::shared_ptr<const Conversion> conversion;
    Image image;
    std::mutex mutex;
    std::condition_variable changed;
    std::int64_t decoded = 0;  // rows the reader has finished
    bool finished = false;     // no more rows will come
    std::thread helper;

    void Run() {
        std::int64_t done = 0;
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return decoded > done || finished; });
            const std::int64_t ready = decoded;
            if (ready <= done) return;  // finished, all that came is converted
            lock.unlock();
            ConvertRows(*conversion, image, done, ready - done);
            done = ready;
            lock.lock();
        }
    }
};

ColourBands::ColourBands() = default;
ColourBands::~ColourBands() { Finish(); }

ColourOutcome ColourBands::Begin(Picture& picture, const PictureColours& colours) {
    ColourOutcome outcome;
    auto c = ConversionFor(picture.image, colours, outcome);
    if (!c) return outcome;
    state_ = std::make_unique<State>();
    state_->conversion = std::move(c);
    state_->image = picture.image;
    if (picture.image.width * picture.image.height >= kBandedPixels && std::thread::hardware_concurrency() > 1) {
        try {
            state_->helper = std::thread([state = state_.get()] { state->Run(); });
        } catch (const std::system_error&) {
            // No thread to be had: Finish converts the whole picture.
        }
    }
    return outcome;
}

void ColourBands::Decoded(std::int64_t rows) {
    if (!state_ || !state_->helper.joinable()) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->decoded = std::min(rows, state_->image.height);
    }
    state_->changed.notify_one();
}

void ColourBands::Finish(bool complete) {
    if (!state_) return;
    if (state_->helper.joinable()) {
        {
            std::lock_guard lock(state_->mutex);
            if (complete) state_->decoded = state_->image.height;
            state_->finished = true;
        }
        state_->changed.notify_one();
        state_->helper.join();
    } else if (complete) {
        Apply(*state_->conversion, state_->image);
    }
    state_.reset();
}

bool SetTargetColourProfile(ByteSpan icc) {
    std::shared_ptr<const std::vector<std::uint8_t>> target;
    if (!icc.empty()) {
        if (icc.size() < 132 || icc.size() > kLargestProfile) return false;
        const std::size_t declared = Be32(icc.data());
        if (declared < 132 || declared > icc.size()) return false;
        icc = icc.first(declared);
        const LcmsApi& api = Lcms();
        if (!api.complete) return false;
        auto bytes = std::make_shared<const std::vector<std::uint8_t>>(icc.begin(), icc.end());
        ProfileHandle display{api}, srgb{api};
        display.profile = OpenTarget(api, bytes.get());
        if (!display.profile || api.colourSpace(display.profile) != cmsSigRgbData) return false;
        srgb.profile = api.createSrgb(api.context);
        if (!srgb.profile) return false;
        const std::shared_ptr<Conversion> check = Build(api, srgb.profile, display.profile, false);
        if (check->kind == Conversion::Kind::Unusable) return false;
        if (check->kind != Conversion::Kind::Identity) target = std::move(bytes);
    }
    std::lock_guard lock(g_mutex);
    g_target = std::move(target);
    g_cache.clear();
    g_targetIsSrgb.store(g_target == nullptr, std::memory_order_release);
    return true;
}

bool TargetIsSrgb() { return g_targetIsSrgb.load(std::memory_order_acquire); }

}  // namespace glimra
