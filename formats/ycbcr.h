// Coded YCbCr samples (as AV1 decoders give them: 8 to 12 bits, 4:4:4, 4:2:2,
// 4:2:0 or grey) into 8-bit R, G and B planes. Chroma is upsampled
// bilinearly from centred samples and the matrix is worked in single
// precision, each pixel in the same operations whatever the compiler
// vectorises, so that every build of the program gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glimra {

struct YcbcrPlanes {
    // Y, Cb, Cr; samples deeper than 8 bits are 16-bit words. Grey pictures
    // have no chroma planes.
    const void* planes[3] = {};
    std::ptrdiff_t strides[3] = {};  // bytes
    int width = 0, height = 0;       // of the luma plane
    int depth = 8;                   // 8 to 12
    int chromaShiftX = 0, chromaShiftY = 0;  // 4:2:0: 1 and 1; 4:2:2: 1 and 0
    bool grey = false;
};

struct RgbPlanes {
    // R, G, B: where each row's first sample goes; a null one is not wanted.
    std::uint8_t* planes[3] = {};
    std::ptrdiff_t strides[3] = {};  // bytes from a row to the next (negative for bottom-up memory)
    // Bytes from a sample to the next along a row: 1 for planes, 3 or 4 for
    // interleaved pixels (the three pointers then lie within one row).
    int step = 1;
    // 0: bytes. Otherwise 16-bit words holding each level shifted up by this
    // many bits (planes only), for a consumer that wants the coded depth.
    int wordShift = 0;
};

// The conversion for one depth, range and CICP matrix (ISO/IEC 23091-2;
// primaries only serve matrix 12, derived from them). Unknown matrices are
// taken as BT.601, which is what a picture without a colour box means.
class YcbcrToRgb {
public:
    YcbcrToRgb(int depth, bool fullRange, int matrixCoefficients, int colourPrimaries);

    // Rows [first, end) of the picture; any rows may be converted on any
    // thread, several at once, and give what a whole conversion gives.
    void Rows(const YcbcrPlanes& in, const RgbPlanes& out, int first, int end) const;

private:
    // Per output channel, the weights of Y', Cb' and Cr' (samples made
    // 0..255 and -127.5..127.5 by the scales and zeros below).
    float luma_[3] = {}, blue_[3] = {}, red_[3] = {};
    float lumaScale_ = 1, lumaZero_ = 0;    // Y' = (Y - zero) * scale
    float chromaScale_ = 1, chromaZero_ = 0;
};

}  // namespace glimra
