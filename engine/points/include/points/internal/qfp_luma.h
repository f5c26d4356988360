// A photo's luma plane read between its pixels, for the checks that sample the
// fitted face on the photo itself after the fit.
#ifndef LUMVI_QFP_LUMA_H
#define LUMVI_QFP_LUMA_H

#include <stddef.h>
#include <stdint.h>

#include <algorithm>

#include "qsvl_types.h"

struct QFP_LUMA {
    const uint8_t* plane;
    int32_t width, height, pitch, step;  // step: bytes from one pixel's luma to the next's
    // Bilinear between the four pixels around (x, y), held inside the picture.
    double at(double x, double y) const
    {
        x = std::clamp(x, 0.0, width - 1.001);
        y = std::clamp(y, 0.0, height - 1.001);
        const int32_t x0 = (int32_t)x, y0 = (int32_t)y;
        const double fx = x - x0, fy = y - y0;
        const uint8_t* r0 = plane + (size_t)y0 * pitch + (size_t)x0 * step;
        const uint8_t* r1 = r0 + pitch;
        return (1 - fy) * ((1 - fx) * r0[0] + fx * r0[step]) + fy * ((1 - fx) * r1[0] + fx * r1[step]);
    }
};

// false for a photo of another format than YUYV or grey, or under 2 x 2 pixels
inline bool QFP_LumaOf(const QSVL_OFFSCREEN* image, QFP_LUMA* luma)
{
    if (!image || !image->ppu8Plane[0] || image->i32Width < 2 || image->i32Height < 2) return false;
    const uint32_t f = image->u32PixelArrayFormat;
    if (f != QSVL_PAF_YUYV && f != QSVL_PAF_GRAY) return false;
    *luma = {image->ppu8Plane[0], image->i32Width, image->i32Height, image->pi32Pitch[0], f == QSVL_PAF_YUYV ? 2 : 1};
    return true;
}

#endif
