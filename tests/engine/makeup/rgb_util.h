// RGB test images of the makeup and skin tests: RGB <-> packed 4:2:2 as the
// engine converts, tinting for overlay pictures, polygon tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "test_photos.h"

namespace testimg {

using Rgb = enginetest::RgbImage;

inline int Clamp(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// BT.601 full range, as the engine converts.
inline void ToYCbCr(int r, int g, int b, int& y, int& cb, int& cr)
{
    int s = 9798 * r + 19235 * g + 3736 * b;
    y = Clamp((s + 16384) >> 15);
    cb = Clamp(128 + ((((b * 128 - (s >> 8)) * 18492 >> 7) + 16384) >> 15));
    cr = Clamp(128 + ((((r * 128 - (s >> 8)) * 23372 >> 7) + 16384) >> 15));
}

inline void ToRgb(int y, int cb, int cr, int& r, int& g, int& b)
{
    int t = y * 32768 + 16384;
    r = Clamp((t + 45941 * (cr - 128)) >> 15);
    g = Clamp((t - 11277 * (cb - 128) - 23401 * (cr - 128)) >> 15);
    b = Clamp((t + 58065 * (cb - 128)) >> 15);
}

// The picture with each pixel repeated `zoom` times across and down.
inline Rgb Enlarged(const Rgb& im, int zoom)
{
    Rgb big;
    big.w = im.w * zoom;
    big.h = im.h * zoom;
    big.px.resize((size_t)big.w * big.h * 3);
    for (int y = 0; y < big.h; ++y)
        for (int x = 0; x < big.w; ++x) std::copy_n(im.at(x / zoom, y / zoom), 3, big.at(x, y));
    return big;
}

// Packed Y0 Cb Y1 Cr rows of 2 * w bytes (w even).
inline std::vector<uint8_t> ToYuyv(Rgb& im)
{
    std::vector<uint8_t> out((size_t)im.w * 2 * im.h);
    for (int y = 0; y < im.h; ++y)
        for (int x = 0; x + 1 < im.w; x += 2) {
            int y0, cb0, cr0, y1, cb1, cr1;
            uint8_t* a = im.at(x, y);
            uint8_t* b = im.at(x + 1, y);
            ToYCbCr(a[0], a[1], a[2], y0, cb0, cr0);
            ToYCbCr(b[0], b[1], b[2], y1, cb1, cr1);
            uint8_t* o = &out[(size_t)y * im.w * 2 + 2 * x];
            o[0] = (uint8_t)y0;
            o[1] = (uint8_t)((cb0 + cb1 + 1) >> 1);
            o[2] = (uint8_t)y1;
            o[3] = (uint8_t)((cr0 + cr1 + 1) >> 1);
        }
    return out;
}

inline Rgb FromYuyv(const std::vector<uint8_t>& buf, int w, int h)
{
    Rgb im;
    im.w = w;
    im.h = h;
    im.px.resize((size_t)w * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t* p = &buf[(size_t)y * w * 2 + 4 * (x / 2)];
            int r, g, b;
            ToRgb(p[(x & 1) ? 2 : 0], p[1], p[3], r, g, b);
            uint8_t* o = im.at(x, y);
            o[0] = (uint8_t)r;
            o[1] = (uint8_t)g;
            o[2] = (uint8_t)b;
        }
    return im;
}

// Tints the pixels under a weight (0..255) with a colour.
inline void Tint(Rgb& im, int x, int y, int weight, int r, int g, int b)
{
    if (x < 0 || y < 0 || x >= im.w || y >= im.h) return;
    uint8_t* p = im.at(x, y);
    p[0] = (uint8_t)((p[0] * (255 - weight) + r * weight) / 255);
    p[1] = (uint8_t)((p[1] * (255 - weight) + g * weight) / 255);
    p[2] = (uint8_t)((p[2] * (255 - weight) + b * weight) / 255);
}

// Even-odd test of a point against a polygon.
struct FP {
    double x, y;
};
inline bool InPolygon(const std::vector<FP>& poly, double x, double y)
{
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++)
        if (((poly[i].y > y) != (poly[j].y > y)) &&
            x < (poly[j].x - poly[i].x) * (y - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
            in = !in;
    return in;
}

}  // namespace testimg
