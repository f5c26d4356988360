// The Q15 colour conversions and the luma of the makeup module as inline
// functions, for the row kernels that walk the image through row pointers
// (QFM_PixelYCbCrToRGB, QFM_PixelRGBToYCbCr and QFM_Luma are these).
#ifndef LUMVI_QFM_PIXEL_H
#define LUMVI_QFM_PIXEL_H

#include <cstdint>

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

}  // namespace qfm

#endif
