// Encoders for test fixtures, so that the tests make their own small files
// with known pixels instead of shipping binaries.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace glimra::test {

// Pixels are given top row first, channels interleaved as named; icc, when
// given, is embedded (iCCP) as it is, damaged or not.
std::vector<std::uint8_t> EncodePng(int width, int height, int colourType, int bitDepth,
                                    const std::vector<std::uint8_t>& pixels, bool interlaced = false,
                                    const std::vector<std::uint8_t>& palette = {},
                                    const std::vector<std::uint8_t>& transparency = {},
                                    const std::vector<std::uint8_t>& icc = {});
// RGB or grey (channels 3 or 1), baseline.
std::vector<std::uint8_t> EncodeJpeg(int width, int height, int channels,
                                     const std::vector<std::uint8_t>& pixels, int quality = 100);
// The same with each row written by fill(y, row) (width * channels bytes),
// for pictures too large to hold twice, and markers (code: JPEG_APP0 + n,
// ...) written in order before the first row.
struct JpegMarker {
    int code;
    std::vector<std::uint8_t> bytes;
};
std::vector<std::uint8_t> EncodeJpegRows(int width, int height, int channels, int quality,
                                         const std::function<void(int, std::uint8_t*)>& fill,
                                         const std::vector<JpegMarker>& markers = {});
// 8-bit RGB (samples 3) or RGBA (samples 4); extraSample is the libtiff
// EXTRASAMPLE_* value for the fourth sample.
std::vector<std::uint8_t> EncodeTiff(int width, int height, int samples,
                                     const std::vector<std::uint8_t>& pixels, int extraSample = 2);
// 16-bit samples in the machine's order: grey (PHOTOMETRIC_MINISBLACK or
// MINISWHITE, samples 1 or 2) or RGB (samples 3 or 4).
std::vector<std::uint8_t> EncodeTiff16(int width, int height, int samples, int photometric,
                                       const std::vector<std::uint16_t>& pixels, int extraSample = 2);

}  // namespace glimra::test
