/*
 * Plane checks of the image descriptor shared by the engine modules: the
 * bytes of one row of each plane of a format, and one rule for the planes and
 * pitches of a caller's image (a pitch of 0 is never taken as packed rows).
 */
#ifndef LUMVI_QSVL_PLANES_H
#define LUMVI_QSVL_PLANES_H

#include <stdint.h>

#include "qsvl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of one row of plane `plane` (0..3) of a `width`-pixel image of the
 * format: 0 for a plane the format does not have, -1 for a format the engine
 * does not read. Chroma planes of odd widths hold (width + 1) / 2 samples. */
int64_t QSVL_PlaneRowBytes(uint32_t format, int32_t plane, int32_t width);

/* Bytes per pixel of the one-plane formats: 2 for the 16-bit layouts and the
 * packed 4:2:2 layouts (a pair of pixels shares 4 bytes), 3, 4, and 1 for
 * grey; 0 for planar, semi-planar and unknown formats. */
int32_t QSVL_PixelBytes(uint32_t format);

/* 1 when plane `plane` (0..3) of the image is present and its pitch holds
 * `width` pixels of `pixelBytes` bytes each (compared in 64 bits); 0
 * otherwise. */
int32_t QSVL_PitchHolds(const QSVL_OFFSCREEN* image, int32_t plane, int32_t width, int32_t pixelBytes);

/* 1 when every plane the image's format has is present and its pitch is at
 * least its row for `width` columns (the columns the caller reads); 0 for an
 * unknown format, a missing plane or a short (including 0) pitch. */
int32_t QSVL_PlanesUsable(const QSVL_OFFSCREEN* image, int32_t width);

#ifdef __cplusplus
}
#endif

#endif
