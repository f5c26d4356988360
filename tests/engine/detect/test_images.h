// Sample data for the detector tests from the Debian python3-skimage package:
// its photos (through the shared engine-test support) and the .npy array of
// face crops.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "test_photos.h"

using enginetest::RgbImage;

inline std::vector<uint8_t> readFile(const std::string& path)
{
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

// The 200 25 x 25 crops of lfw_subset.npy (faces first, then non-faces), values 0..1.
inline std::vector<std::vector<uint8_t>> readLfwSubset()
{
    std::vector<std::vector<uint8_t>> crops;
    const std::vector<uint8_t> d = readFile(enginetest::SkimageDataPath("lfw_subset.npy"));
    if (d.size() < 16 || std::memcmp(d.data(), "\x93NUMPY", 6) != 0) return crops;
    const size_t hl = d[8] | (size_t(d[9]) << 8);
    const std::string header(d.begin() + 10, d.begin() + 10 + long(hl));
    if (header.find("'<f8'") == std::string::npos || header.find("(200, 25, 25)") == std::string::npos) return crops;
    const size_t base = 10 + hl;
    if (d.size() < base + 200 * 625 * 8) return crops;
    for (int k = 0; k < 200; ++k) {
        std::vector<uint8_t> c(625);
        for (int i = 0; i < 625; ++i) {
            double v;
            std::memcpy(&v, &d[base + (size_t(k) * 625 + i) * 8], 8);
            c[i] = uint8_t(v <= 0 ? 0 : v >= 1 ? 255 : int(v * 255 + 0.5));
        }
        crops.push_back(std::move(c));
    }
    return crops;
}
