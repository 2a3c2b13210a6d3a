// The colour primaries of ISO/IEC 23091-2 (CICP), as HEIF/AVIF nclx boxes and
// AV1 sequence headers give them: what the colour conversion turns into a
// profile, and what a chromaticity-derived YCbCr matrix is worked out from.
#pragma once

#include <initializer_list>

namespace glimra {

struct Primaries {
    double red[2], green[2], blue[2], white[2];  // CIE 1931 x, y
};

// False for codes not given by chromaticities (unspecified, reserved, XYZ).
inline bool CicpPrimaries(int code, Primaries& p) {
    constexpr double kD65[2] = {0.3127, 0.3290};
    auto set = [&p](std::initializer_list<double> v) {
        const double* x = v.begin();
        p = {{x[0], x[1]}, {x[2], x[3]}, {x[4], x[5]}, {x[6], x[7]}};
        return true;
    };
    switch (code) {
        case 1:
        case 2: return set({0.64, 0.33, 0.30, 0.60, 0.15, 0.06, kD65[0], kD65[1]});
        case 4: return set({0.67, 0.33, 0.21, 0.71, 0.14, 0.08, 0.310, 0.316});
        case 5: return set({0.64, 0.33, 0.29, 0.60, 0.15, 0.06, kD65[0], kD65[1]});
        case 6:
        case 7: return set({0.630, 0.340, 0.310, 0.595, 0.155, 0.070, kD65[0], kD65[1]});
        case 8: return set({0.681, 0.319, 0.243, 0.692, 0.145, 0.049, 0.310, 0.316});
        case 9: return set({0.708, 0.292, 0.170, 0.797, 0.131, 0.046, kD65[0], kD65[1]});
        case 11: return set({0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.314, 0.351});
        case 12: return set({0.680, 0.320, 0.265, 0.690, 0.150, 0.060, kD65[0], kD65[1]});
        case 22: return set({0.630, 0.340, 0.295, 0.605, 0.155, 0.077, kD65[0], kD65[1]});
        default: return false;
    }
}

}  // namespace glimra
