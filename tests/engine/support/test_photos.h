// Photos for the engine tests and benchmarks: 8-bit RGB images, PNG reading
// and writing, and the sample photos of the Debian python3-skimage package.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace enginetest {

struct RgbImage {
    int w = 0, h = 0;
    std::vector<uint8_t> px;  // R, G, B per pixel, rows of 3 * w bytes
    bool empty() const { return w <= 0 || h <= 0; }
    uint8_t* at(int x, int y) { return &px[(size_t(y) * w + x) * 3]; }
    const uint8_t* at(int x, int y) const { return &px[(size_t(y) * w + x) * 3]; }
};

// Reads any PNG (grey, palette, 16-bit, interlaced, with alpha) as 8-bit RGB.
// On failure `out` is left empty and false returned.
bool ReadPng(const std::string& path, RgbImage& out);
// Writes an 8-bit RGB PNG; false when the image is empty or the file cannot be written.
bool WritePng(const std::string& path, const RgbImage& im);

// The pixels with R and B swapped: rows of B, G, R.
std::vector<uint8_t> ToBgr(const RgbImage& im);

// Full path of a python3-skimage data file ("astronaut.png"), or "" when
// the package is not installed.
std::string SkimageDataPath(const char* name);
// That photo read as RGB, or an empty image.
RgbImage LoadSkimagePhoto(const char* name);

}  // namespace enginetest
