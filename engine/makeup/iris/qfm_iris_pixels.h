// Direct byte access to luma and chroma for the iris kernels: one place that
// knows where each luma-chroma layout keeps a pixel's samples.
#ifndef LUMVI_QFM_IRIS_PIXELS_H
#define LUMVI_QFM_IRIS_PIXELS_H

#include "qfm_iris_internal.h"

// Luma byte of pixel (x, y), or null for layouts read through the generic reader.
inline uint8_t* QFM_IrisLumaAt(const QSVL_OFFSCREEN* img, int32_t x, int32_t y)
{
    uint8_t* row = img->ppu8Plane[0] + (int64_t)y * img->pi32Pitch[0];
    switch (img->u32PixelArrayFormat) {
    case QFM_FMT_YUYV:
        return row + 2 * x;
    case QFM_FMT_YVYU2:
        return row + 4 * (x / 2) + 2 - 2 * (x % 2);
    case QFM_FMT_P422:
    case QFM_FMT_SP422:
    case QFM_FMT_P420:
    case QFM_FMT_NV12:
    case QFM_FMT_NV21:
        return row + x;
    default:
        return nullptr;
    }
}

// Cb and Cr bytes shared by the pixel pair starting at even column x of row y.
inline bool QFM_IrisChromaAt(const QSVL_OFFSCREEN* img, int32_t x, int32_t y, uint8_t** cb, uint8_t** cr)
{
    const int32_t k = x / 2;
    uint8_t* row = img->ppu8Plane[0] + (int64_t)y * img->pi32Pitch[0];
    switch (img->u32PixelArrayFormat) {
    case QFM_FMT_YUYV:
        *cb = row + 4 * k + 1;
        *cr = row + 4 * k + 3;
        return true;
    case QFM_FMT_YVYU2:
        *cr = row + 4 * k + 1;
        *cb = row + 4 * k + 3;
        return true;
    case QFM_FMT_P422:
        *cb = img->ppu8Plane[1] + (int64_t)y * img->pi32Pitch[1] + k;
        *cr = img->ppu8Plane[2] + (int64_t)y * img->pi32Pitch[2] + k;
        return true;
    case QFM_FMT_P420:
        *cb = img->ppu8Plane[1] + (int64_t)(y / 2) * img->pi32Pitch[1] + k;
        *cr = img->ppu8Plane[2] + (int64_t)(y / 2) * img->pi32Pitch[2] + k;
        return true;
    case QFM_FMT_SP422: {
        uint8_t* q = img->ppu8Plane[1] + (int64_t)y * img->pi32Pitch[1];
        *cb = q + 2 * k;
        *cr = q + 2 * k + 1;
        return true;
    }
    case QFM_FMT_NV12:
    case QFM_FMT_NV21: {
        uint8_t* q = img->ppu8Plane[1] + (int64_t)(y / 2) * img->pi32Pitch[1];
        if (img->u32PixelArrayFormat == QFM_FMT_NV12) {
            *cb = q + 2 * k;
            *cr = q + 2 * k + 1;
        } else {
            *cr = q + 2 * k;
            *cb = q + 2 * k + 1;
        }
        return true;
    }
    default:
        return false;
    }
}

inline bool QFM_IrisHalfHeightChroma(uint32_t code)
{
    return code == QFM_FMT_P420 || code == QFM_FMT_NV12 || code == QFM_FMT_NV21;
}

#endif
