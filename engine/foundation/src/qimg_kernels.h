/* Row kernels of the hub conversions with a vector form (see
 * qimg_convert_simd.cpp). Each converts a prefix of a row and returns how
 * much it converted; the portable converters do the rest. */
#ifndef LUMVI_QIMG_KERNELS_H
#define LUMVI_QIMG_KERNELS_H

#include <stdint.h>

#include "foundation/internal/qimg_convert.h"

namespace qimg {

struct Kernels {
    /* n B, G, R pixels to Y, Cb, Cr bytes; returns the pixels done. */
    int32_t (*bgrToYcc)(const uint8_t* bgr, uint8_t* ycc, int32_t n);
    /* `pairs` pixel pairs of two rows sharing one row of chroma pairs
     * (Cb, Cr; Cr, Cb when crFirst); y1 may be null (last row); returns the pairs done. */
    int32_t (*nv12ToBgr)(const uint8_t* y0, const uint8_t* y1, const uint8_t* chroma, bool crFirst, uint8_t* d0,
                         uint8_t* d1, int32_t pairs);
};

/* The kernels of QIMG_KERNELS_PORTABLE (none), QIMG_KERNELS_BEST (the CPU's)
 * or QIMG_KERNELS_NO_AVX2 (the CPU's below AVX2). */
Kernels kernelsFor(int32_t choice);

}  // namespace qimg

#endif
