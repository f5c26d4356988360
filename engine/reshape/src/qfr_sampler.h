// Pixel samplers shared by the reshape warps: Q15 source positions,
// truncating bilinear interpolation, chroma pairs of packed Y0 Cb Y1 Cr.
#pragma once

#include <stdint.h>

struct QFR_SRC {
    const uint8_t* p;
    int32_t pitch;
    int32_t w, h;
};

// Packed 4:2:2, field-warp rule: near the edge the nearest pixel; elsewhere
// bilinear luma and chroma that follows the upper row (at most 1 below).
// Writes the luma of destination pixel `d` (2 bytes per pixel); when
// `chroma` is set, also the pair's Cb and Cr (d is the odd pixel's luma).
inline void QFR_SampleYuyv(const QFR_SRC& s, int64_t sx, int64_t sy, uint8_t* d, bool chroma)
{
    const int64_t ix = sx >> 15, iy = sy >> 15;
    if (ix < 1 || ix >= s.w - 1 || iy < 1 || iy >= s.h - 1) {
        int64_t nx = (sx + 16384) >> 15, ny = (sy + 16384) >> 15;
        nx = nx < 0 ? 0 : (nx > s.w - 1 ? s.w - 1 : nx);
        ny = ny < 0 ? 0 : (ny > s.h - 1 ? s.h - 1 : ny);
        const uint8_t* q = s.p + ny * s.pitch;
        d[0] = q[nx * 2];
        if (chroma) {
            const uint8_t* pair = q + (nx & ~1) * 2;
            d[-1] = pair[1];
            d[1] = pair[3];
        }
        return;
    }
    const int64_t fx = sx & 32767, fy = sy & 32767;
    const uint8_t* r0 = s.p + iy * s.pitch;
    const uint8_t* r1 = r0 + s.pitch;
    const int64_t a = (int64_t)r0[ix * 2] * (32768 - fx) + (int64_t)r0[ix * 2 + 2] * fx;
    const int64_t b = (int64_t)r1[ix * 2] * (32768 - fx) + (int64_t)r1[ix * 2 + 2] * fx;
    d[0] = (uint8_t)((a * (32768 - fy) + b * fy) >> 30);
    if (chroma) {
        const int64_t c = (ix & ~1) * 2;
        const int64_t cb = r0[c + 1], cr = r0[c + 3];
        d[-1] = (uint8_t)(cb + (((int64_t)r1[c + 1] - cb) * fy >> 30));
        d[1] = (uint8_t)(cr + (((int64_t)r1[c + 3] - cr) * fy >> 30));
    }
}

// Three bytes per pixel with pixel centres at +0.5: nearest within one
// pixel of the edge (when inside), bilinear elsewhere; a position outside
// the image leaves the destination alone.
inline void QFR_Sample24(const QFR_SRC& s, int64_t sx, int64_t sy, uint8_t* d)
{
    if (sx < 0 || sy < 0 || sx >= ((int64_t)s.w << 15) || sy >= ((int64_t)s.h << 15)) return;
    const int64_t cx = sx - 16384, cy = sy - 16384;
    const int64_t ix = cx >> 15, iy = cy >> 15;
    if (ix < 0 || iy < 0 || ix + 1 >= s.w || iy + 1 >= s.h) {
        const uint8_t* q = s.p + (sy >> 15) * s.pitch + (sx >> 15) * 3;
        d[0] = q[0];
        d[1] = q[1];
        d[2] = q[2];
        return;
    }
    const int64_t fx = cx & 32767, fy = cy & 32767;
    const uint8_t* r0 = s.p + iy * s.pitch + ix * 3;
    const uint8_t* r1 = r0 + s.pitch;
    for (int k = 0; k < 3; ++k) {
        const int64_t v = ((int64_t)r0[k] * (32768 - fx) + (int64_t)r0[k + 3] * fx) * (32768 - fy) +
                          ((int64_t)r1[k] * (32768 - fx) + (int64_t)r1[k + 3] * fx) * fy;
        d[k] = (uint8_t)(v >> 30);
    }
}

// Plain bilinear between floor and floor + 1 (no half-pixel offset), the
// lens rule; the caller keeps floor + 1 inside the source.
inline uint8_t QFR_Bilinear(const uint8_t* r0, const uint8_t* r1, int32_t step, int64_t fx, int64_t fy)
{
    const int64_t a = (int64_t)r0[0] * (32768 - fx) + (int64_t)r0[step] * fx;
    const int64_t b = (int64_t)r1[0] * (32768 - fx) + (int64_t)r1[step] * fx;
    return (uint8_t)((a * (32768 - fy) + b * fy) >> 30);
}
