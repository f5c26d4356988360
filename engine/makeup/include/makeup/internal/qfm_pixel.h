// The Q15 colour conversions and the luma of the makeup module as inline
// functions, for the row kernels that walk the image through row pointers
// (QFM_PixelYCbCrToRGB, QFM_PixelRGBToYCbCr and QFM_Luma are these).
#ifndef LUMVI_QFM_PIXEL_H
#define LUMVI_QFM_PIXEL_H

#include <cstdint>

#include "makeup/internal/qfm_draw.h"

namespace qfm {

inline int32_t Clamp8(int32_t v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// The chroma's share of R, G and B in Q15 (the same for both pixels of a pair).
struct ChromaTerms {
    int32_t r, g, b;
};

inline ChromaTerms ChromaOf(int32_t Cb, int32_t Cr)
{
    return ChromaTerms{45941 * (Cr - 128), -11277 * (Cb - 128) - 23401 * (Cr - 128), 58065 * (Cb - 128)};
}

// R, G, B of luma Y under the chroma's terms.
inline void YccToRgb(int32_t Y, const ChromaTerms& k, int32_t c[3])
{
    const int32_t t = Y * 32768 + 16384;
    c[0] = Clamp8((t + k.r) >> 15);
    c[1] = Clamp8((t + k.g) >> 15);
    c[2] = Clamp8((t + k.b) >> 15);
}

inline int32_t LumaOf(int32_t r, int32_t g, int32_t b)
{
    return (9798 * r + 19235 * g + 3736 * b + 16384) >> 15;
}

inline void RgbToYcc(int32_t R, int32_t G, int32_t B, int32_t* Y, int32_t* Cb, int32_t* Cr)
{
    const int32_t S = 9798 * R + 19235 * G + 3736 * B;
    *Y = Clamp8((S + 16384) >> 15);
    *Cb = Clamp8(128 + ((((B * 128 - (S >> 8)) * 18492 >> 7) + 16384) >> 15));
    *Cr = Clamp8(128 + ((((R * 128 - (S >> 8)) * 23372 >> 7) + 16384) >> 15));
}

// (G << 8) / R for every G < R (both 0..255): the quotients the lips'
// redness reads at every pixel, taken once.
struct GreenRedTable {
    uint8_t q[256][256];
    GreenRedTable()
    {
        for (int32_t R = 0; R < 256; ++R)
            for (int32_t G = 0; G < 256; ++G) q[G][R] = (uint8_t)(G < R ? (G << 8) / R : 255);
    }
};

// 256 * G / R of the pixel's R, G, B where G < R, else 255 (QFM_GreenRedRatio).
inline int32_t GreenRedOf(int32_t Y, int32_t Cb, int32_t Cr)
{
    static const GreenRedTable table;
    int32_t c[3];
    YccToRgb(Y, ChromaOf(Cb, Cr), c);
    return table.q[c[1]][c[0]];
}

// QFM_GetPixel with the engine's packed layout read in place.
inline uint32_t PixelAt(const QSVL_OFFSCREEN* img, int32_t x, int32_t y)
{
    if (img->u32PixelArrayFormat != QFM_FMT_YUYV) return QFM_GetPixel(img, x, y);
    const uint8_t* p = img->ppu8Plane[0] + (int64_t)y * img->pi32Pitch[0];
    const uint8_t* q = p + 4 * (x / 2);
    return (uint32_t)(q[3] | q[1] << 8 | p[2 * x] << 16);
}

// The lips' redness of a pixel as PixelAt gives it (Y, Cb, Cr from the high
// byte down): 255 - GreenRedOf, 0 where green is not below red.
inline int32_t RednessOf(uint32_t p)
{
    return 255 - GreenRedOf((int32_t)((p >> 16) & 0xFF), (int32_t)((p >> 8) & 0xFF), (int32_t)(p & 0xFF));
}

// QFM_GetLuma with the engine's packed layout read in place.
inline int32_t LumaAtPixel(const QSVL_OFFSCREEN* img, int32_t x, int32_t y)
{
    if (img->u32PixelArrayFormat != QFM_FMT_YUYV) return (int32_t)(QFM_GetLuma(img, x, y) & 0xFF);
    return img->ppu8Plane[0][(int64_t)y * img->pi32Pitch[0] + 2 * x];
}

}  // namespace qfm

#endif
