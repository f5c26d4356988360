// Sample photos for the detector tests, read from the Debian python3-skimage
// data folder: a minimal PNG reader (8-bit grey or RGB, not interlaced) and the
// .npy array of face crops.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct RgbImage {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb; // R, G, B per pixel
    bool empty() const { return w == 0; }
};

inline std::string skimageData(const char* name)
{
    const char* dirs[] = {"/usr/lib/python3/dist-packages/skimage/data/",
                          "/usr/lib/python3/dist-packages/skimage/data/../data/"};
    for (const char* d : dirs) {
        std::string p = std::string(d) + name;
        if (FILE* f = std::fopen(p.c_str(), "rb")) {
            std::fclose(f);
            return p;
        }
    }
    return {};
}

inline std::vector<uint8_t> readFile(const std::string& path)
{
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return data;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        data.insert(data.end(), buf, buf + n);
    std::fclose(f);
    return data;
}

inline RgbImage readPng(const std::string& path)
{
    RgbImage img;
    const std::vector<uint8_t> d = readFile(path);
    if (d.size() < 33 || std::memcmp(d.data(), "\x89PNG\r\n\x1a\n", 8) != 0)
        return img;
    auto be32 = [&](size_t o) { return uint32_t(d[o]) << 24 | uint32_t(d[o + 1]) << 16 | uint32_t(d[o + 2]) << 8 | d[o + 3]; };
    const int w = int(be32(16)), h = int(be32(20));
    const int depth = d[24], type = d[25], interlace = d[28];
    if (depth != 8 || (type != 0 && type != 2) || interlace != 0 || w <= 0 || h <= 0 || w > 10000 || h > 10000)
        return img;
    const int ch = type == 2 ? 3 : 1;
    std::vector<uint8_t> z;
    for (size_t o = 8; o + 8 <= d.size();) {
        const uint32_t len = be32(o);
        if (o + 12 + len > d.size())
            return img;
        if (std::memcmp(&d[o + 4], "IDAT", 4) == 0)
            z.insert(z.end(), d.begin() + long(o + 8), d.begin() + long(o + 8 + len));
        o += 12 + len;
    }
    const size_t stride = size_t(w) * ch;
    std::vector<uint8_t> raw((stride + 1) * h);
    uLongf rawLen = uLongf(raw.size());
    if (uncompress(raw.data(), &rawLen, z.data(), uLong(z.size())) != Z_OK || rawLen != raw.size())
        return img;
    std::vector<uint8_t> px(stride * h);
    for (int y = 0; y < h; ++y) {
        const uint8_t filter = raw[y * (stride + 1)];
        const uint8_t* in = &raw[y * (stride + 1) + 1];
        uint8_t* out = &px[y * stride];
        const uint8_t* up = y ? &px[(y - 1) * stride] : nullptr;
        for (size_t i = 0; i < stride; ++i) {
            const int a = i >= size_t(ch) ? out[i - ch] : 0, b = up ? up[i] : 0, c = (up && i >= size_t(ch)) ? up[i - ch] : 0;
            int v = in[i];
            switch (filter) {
            case 1: v += a; break;
            case 2: v += b; break;
            case 3: v += (a + b) / 2; break;
            case 4: {
                const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
                v += (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                break;
            }
            default: break;
            }
            out[i] = uint8_t(v);
        }
    }
    img.w = w;
    img.h = h;
    img.rgb.resize(size_t(w) * h * 3);
    for (size_t i = 0; i < size_t(w) * h; ++i)
        for (int k = 0; k < 3; ++k)
            img.rgb[i * 3 + k] = ch == 3 ? px[i * 3 + k] : px[i];
    return img;
}

// The 200 25 x 25 crops of lfw_subset.npy (faces first, then non-faces), values 0..1.
inline std::vector<std::vector<uint8_t>> readLfwSubset()
{
    std::vector<std::vector<uint8_t>> crops;
    const std::vector<uint8_t> d = readFile(skimageData("lfw_subset.npy"));
    if (d.size() < 16 || std::memcmp(d.data(), "\x93NUMPY", 6) != 0)
        return crops;
    const size_t hl = d[8] | (size_t(d[9]) << 8);
    const std::string header(d.begin() + 10, d.begin() + 10 + long(hl));
    if (header.find("'<f8'") == std::string::npos || header.find("(200, 25, 25)") == std::string::npos)
        return crops;
    const size_t base = 10 + hl;
    if (d.size() < base + 200 * 625 * 8)
        return crops;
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
