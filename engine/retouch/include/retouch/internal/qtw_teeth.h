/*
 * Teeth whitening internals: the teeth mask of one face at skin-mask
 * resolution (mouth opening, contrast clustering, candidate filters) and the
 * whitening under it at full resolution. The entry and the level setter are
 * in qfs_skin.h.
 */
#ifndef LUMVI_QTW_TEETH_H
#define LUMVI_QTW_TEETH_H

#include <stdint.h>

#include "retouch/internal/qfs_skin_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { QTW_ERR_THINMOUTH = -1 }; /* the mouth region is one row high */

/* Orientation code 1..12 of a roll angle in degrees (taken as unsigned). */
int32_t QTW_OrientationCode(uint32_t angle);
/* Roll angle in degrees from the two mouth corners. */
int32_t QTW_AngleFromCorners(QPOINT p0, QPOINT p1);
/* The face crop of both stages: the rectangle clipped to the image, left
 * aligned for the layout, top and bottom even. crop->width is 0 when empty. */
int32_t QTW_CropFace(const QIMG_IMAGE* img, const QRECT* face, QIMG_IMAGE* crop, int32_t* left, int32_t* top);
/* Luma step gain of a level: level * 23040 / 6400. */
int32_t QTW_Gain(int32_t level);

/* The face's sampled copy is made in bands on the pool's workers (null: the
 * caller's thread). */
int32_t QTW_BuildTeethMask(QMEM_HANDLE mem, const QIMG_IMAGE* src, const QRECT* face, int32_t code,
                           const QIMG_MASK* faceMask, const QPOINT* points, int32_t count, QIMG_MASK* teeth,
                           QTHR_POOL* pool);
int32_t QTW_FindMouthRegion(QMEM_HANDLE mem, const QIMG_PLANE* ratio, const QIMG_MASK* faceMask, int32_t code,
                            const QPOINT* points, int32_t count, QIMG_MASK* mouth);
int32_t QTW_FillSimilar(const QIMG_PLANE* ratio, int16_t seedX, int16_t seedY, QIMG_MASK* mask, int16_t* stack,
                        int32_t stackBytes);
/* entries: n triples (x, y, v*v). */
int32_t QTW_KMeans(QMEM_HANDLE mem, const int32_t* entries, int32_t n, int32_t k, uint8_t* labels, int32_t iterations,
                   int32_t threshold, int32_t* counts);
/* 0x10000011, 0x22000013, 0x23000013 and the 24-bit colour codes have no
 * whitening layout: -101 before any pixel is touched. */
int32_t QTW_WhitenTeeth(QIMG_IMAGE* dst, const QRECT* face, const QIMG_MASK* teeth, int32_t level);
/* The same, with the weight also faded to 0 at the edge of the mouth opening
 * `mouth` (n image points; null for no opening) and beyond, the rows cut
 * into bands on `pool`'s workers (null: this thread; the same bytes). */
int32_t QTW_WhitenTeethInMouth(QIMG_IMAGE* dst, const QRECT* face, const QIMG_MASK* teeth, int32_t level,
                               const QPOINT* mouth, int32_t n, QTHR_POOL* pool);
/* 0..256: 256 inside the polygon, falling to 0 at `feather` pixels outside. */
int32_t QTW_MouthWeight(const QPOINT* poly, int32_t n, int32_t x, int32_t y, int32_t feather);
/* The distance from (x, y) to the nearest edge of a closed outline of at most
 * 16 corners as the teeth growing reads it, from the point's row prepared
 * once: exact under `reach`, past `reach` otherwise; *inside (if not null)
 * true inside the outline (even-odd). */
double QTW_OutlineDistance(const QPOINT* poly, int32_t n, double x, double y, double reach, int32_t* inside);
/* True when the opening's mean height is at least a sixteenth of its width. */
int32_t QTW_MouthIsOpen(const QPOINT* poly, int32_t n);
/* Whitening of one pixel group's values: y (the luma of the test), cb, cr in;
 * step (added to every luma of the group) and a (chroma shift) out; false
 * when the group is left as it is. */
int32_t QTW_WhitenValues(int32_t weight, int32_t gain, int32_t y, int32_t cb, int32_t cr, int32_t* step, int32_t* a);

#ifdef __cplusplus
}
#endif

#endif
