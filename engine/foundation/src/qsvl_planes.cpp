// Plane rows of every format the engine reads, and the one usability rule
// for a caller's planes and pitches.
#include "foundation/internal/qsvl_planes.h"

extern "C" {

// Gives 0 for planar formats as well as unknown ones, because only one-plane layouts have a single
// pixel size; QSVL_PlaneRowBytes handles the planar ones before it asks here.
int32_t QSVL_PixelBytes(uint32_t format)
{
    switch (format) {
    case QSVL_PAF_RGB16_565:
    case QSVL_PAF_RGB16_565R:
    case QSVL_PAF_YUYV:
    case QSVL_PAF_YVYU:
    case QSVL_PAF_UYVY:
    case QSVL_PAF_VYUY:
    case QSVL_PAF_YUYV2:
    case QSVL_PAF_YVYU2:
    case QSVL_PAF_UYVY_INV:
    case QSVL_PAF_UYVY_ALT:
        return 2;
    case QSVL_PAF_BGR24:
    case QSVL_PAF_RGB24:
        return 3;
    case QSVL_PAF_BGRA32:
    case QSVL_PAF_RGB32:
    case QSVL_PAF_RGBA32:
        return 4;
    case QSVL_PAF_GRAY:
        return 1;
    default:
        return 0;
    }
}

// Has three kinds of answer: -1 for a bad plane index, a negative width or an unknown format, 0
// for a plane the format does not have, otherwise the bytes a row needs. NV12 at width 5 has 3
// pairs: 5 bytes in plane 0, 6 in plane 1, 0 in plane 2.
int64_t QSVL_PlaneRowBytes(uint32_t format, int32_t plane, int32_t width)
{
    if (plane < 0 || plane > 3 || width < 0) return -1;
    const int64_t w = width;
    const int64_t pairs = (w + 1) / 2;  // chroma samples across, 2-pixel groups
    switch (format) {
    case QSVL_PAF_I420:
    case QSVL_PAF_I422:
    case QSVL_PAF_YV12:
        return plane == 0 ? w : plane <= 2 ? pairs : 0;
    case QSVL_PAF_I444:
        return plane <= 2 ? w : 0;
    case QSVL_PAF_I420_LUMA:
        return plane == 0 ? w : 0;
    case QSVL_PAF_NV12:
    case QSVL_PAF_NV21:
    case QSVL_PAF_NV16:
        return plane == 0 ? w : plane == 1 ? 2 * pairs : 0;
    default:
        break;
    }
    // One-plane formats; the packed 4:2:2 layouts hold whole pixel pairs.
    const int32_t px = QSVL_PixelBytes(format);
    if (px == 0) return -1;
    if (plane != 0) return 0;
    // An odd width still needs its last pair whole: YUYV at width 5 takes 12 bytes, RGB565 takes
    // 10.
    return px == 2 && format != QSVL_PAF_RGB16_565 && format != QSVL_PAF_RGB16_565R ? 4 * pairs : px * w;
}

// The product is formed in 64 bits, so a large width cannot wrap and pass.
int32_t QSVL_PitchHolds(const QSVL_OFFSCREEN* image, int32_t plane, int32_t width, int32_t pixelBytes)
{
    if (!image || plane < 0 || plane > 3 || !image->ppu8Plane[plane]) return 0;
    return (int64_t)image->pi32Pitch[plane] >= (int64_t)width * pixelBytes ? 1 : 0;
}

int32_t QSVL_PlanesUsable(const QSVL_OFFSCREEN* image, int32_t width)
{
    if (!image || width < 1) return 0;
    for (int32_t p = 0; p < 4; ++p) {
        const int64_t row = QSVL_PlaneRowBytes(image->u32PixelArrayFormat, p, width);
        if (row < 0) return 0;
        // Planes with a row of 0 are skipped, so unused pointers may be null.
        if (row > 0 && (!image->ppu8Plane[p] || image->pi32Pitch[p] < row)) return 0;
    }
    return 1;
}

}  // extern "C"
