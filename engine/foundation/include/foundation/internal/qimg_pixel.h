/*
 * The colour transform of one pixel (full-range BT.601 in Q15), inline for
 * the per-pixel loops of the engine's modules: the same integers as
 * QImg_RGBToYCbCrValue and QImg_YCbCrToRGBValue.
 */
#ifndef LUMVI_QIMG_PIXEL_H
#define LUMVI_QIMG_PIXEL_H

#include <stdint.h>

namespace qimg {

inline int32_t clamp255(int32_t v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

/* Full-range BT.601 in Q15. */
inline int32_t lumaQ15(int32_t r, int32_t g, int32_t b)
{
    return 3736 * b + 19235 * g + 9798 * r;
}

/* Chroma before the +128 offset, in Q15 (not yet rounded). */
inline int32_t cbQ15(int32_t b, int32_t s)
{
    return (b * 2366976 - (s >> 8) * 18492) >> 7;
}

inline int32_t crQ15(int32_t r, int32_t s)
{
    return (r * 2991616 - (s >> 8) * 23372) >> 7;
}

inline void forward(int32_t r, int32_t g, int32_t b, int32_t& y, int32_t& cb, int32_t& cr)
{
    int32_t s = lumaQ15(r, g, b);
    y = clamp255((s + 16384) >> 15);
    cb = clamp255(128 + ((cbQ15(b, s) + 16384) >> 15));
    cr = clamp255(128 + ((crQ15(r, s) + 16384) >> 15));
}

inline void inverse(int32_t y, int32_t cb, int32_t cr, int32_t& r, int32_t& g, int32_t& b)
{
    int32_t yq = y * 32768 + 16384;
    int32_t cbp = cb - 128;
    int32_t crp = cr - 128;
    r = clamp255((yq + 45941 * crp) >> 15);
    g = clamp255((yq - 11277 * cbp - 23401 * crp) >> 15);
    b = clamp255((yq + 58065 * cbp) >> 15);
}

/* R<<16|G<<8|B -> Y<<16|Cb<<8|Cr */
inline uint32_t rgbToYccValue(uint32_t rgb)
{
    int32_t y, cb, cr;
    forward((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF, y, cb, cr);
    return (uint32_t)y << 16 | (uint32_t)cb << 8 | (uint32_t)cr;
}

/* Y<<16|Cb<<8|Cr -> R<<16|G<<8|B */
inline uint32_t yccToRgbValue(uint32_t ycc)
{
    int32_t r, g, b;
    inverse((ycc >> 16) & 0xFF, (ycc >> 8) & 0xFF, ycc & 0xFF, r, g, b);
    return (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
}

}  // namespace qimg

#endif
