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
    /* The same with stores past the caches (null when there is no such
     * form): ycc 64-byte aligned; d0 and d1 16-byte aligned. */
    int32_t (*bgrToYccStream)(const uint8_t* bgr, uint8_t* ycc, int32_t n);
    int32_t (*nv12ToBgrStream)(const uint8_t* y0, const uint8_t* y1, const uint8_t* chroma, bool crFirst, uint8_t* d0,
                               uint8_t* d1, int32_t pairs);
    /* When the streamed forms are used: never, for targets far larger than
     * the caches (kStreamBytes and up), or on every row that allows them. */
    enum Streaming { kNever, kLarge, kAlways } stream;
    static constexpr int64_t kStreamBytes = int64_t(16) << 20;
    bool streams(int64_t targetBytes) const
    {
        return stream == kAlways || (stream == kLarge && targetBytes >= kStreamBytes);
    }
};

/* The kernels of a QIMG_KERNELS_ choice this CPU has (none for
 * QIMG_KERNELS_PORTABLE). */
Kernels kernelsFor(int32_t choice);

/* Orders a conversion's streamed stores before what follows it. */
void endStreams(const Kernels& k);

}  // namespace qimg

#endif
