// Packs 8-bit RGB or BGR pixels as Y0 Cb Y1 Cr rows (2 * w bytes, odd last
// column dropped), with the detector's 10-bit luma weights. Header-only, so
// that the measuring tools in tools/ can use it without the test library.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace enginetest {

inline std::vector<uint8_t> PackYuyv(const uint8_t* px, int w, int h, size_t rowBytes, bool bgr)
{
    std::vector<uint8_t> out((size_t)w * h * 2);
    const int ri = bgr ? 2 : 0, bi = bgr ? 0 : 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x + 1 < w; x += 2) {
            const uint8_t* p = px + (size_t)y * rowBytes + 3 * (size_t)x;
            int Y[2], cb = 0, cr = 0;
            for (int k = 0; k < 2; ++k) {
                int r = p[3 * k + ri], g = p[3 * k + 1], b = p[3 * k + bi];
                Y[k] = (306 * r + 601 * g + 117 * b) >> 10;
                cb += ((-173 * r - 339 * g + 512 * b) >> 10) + 128;
                cr += ((512 * r - 429 * g - 83 * b) >> 10) + 128;
            }
            uint8_t* d = &out[((size_t)y * w + x) * 2];
            d[0] = (uint8_t)Y[0];
            d[1] = (uint8_t)std::clamp(cb / 2, 0, 255);
            d[2] = (uint8_t)Y[1];
            d[3] = (uint8_t)std::clamp(cr / 2, 0, 255);
        }
    return out;
}

}  // namespace enginetest
