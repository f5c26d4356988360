/*
 * Locator image operations on the detector's work memory: cleared aligned
 * blocks, arena reset, image copies, thresholds and min/max search.
 */
#ifndef LUMVI_QFP_IMAGE_H
#define LUMVI_QFP_IMAGE_H

#include <stdint.h>

#include "detect/internal/qfd_mem.h"
#include "qsvl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    int32_t width, height;
} QFP_SIZE;

/* As QFD_AlignedAlloc, the block cleared to zero. */
/* Ownership: the caller gives the block back with QFD_AlignedFree on the same pool. */
void* QFP_AlignedAllocZeroed(int32_t size, QMEM_HANDLE pool);
/* The arena hands its memory out again from its start; null is a no-op. */
void QFP_ResetArena(QFD_ARENA* arena);
/* Frees an image made as one aligned pool block and clears the pointer. */
void QFP_ReleaseImage(QFD_IMAGE** image, QMEM_HANDLE pool);
/* Cleared image (header and pixels in one aligned block of the arena). */
QFD_IMAGE* QFP_CreateImage(int32_t width, int32_t height, uint32_t depth, int32_t channels, QFD_ARENA* arena);
/* Copy of a rectangle {left, top, right, bottom} (exclusive right and bottom),
 * clipped to the image; null when empty or out of memory. */
/* Lives in the arena: given back when it is reset, never on its own. */
QFD_IMAGE* QFP_CopyRect(const QFD_IMAGE* image, QRECT rect, QFD_ARENA* arena);
/* Copies destination-height rows of destination-width bytes of the 8-bit
 * source from column x, row y (clipped to the source). */
void QFP_CopyWindow(const QFD_IMAGE* src, QFD_IMAGE* dst, int32_t x, int32_t y);
/* dst = max where src > level, else 0 (8-bit images of one size). */
void QFP_ThresholdAbove(const QFD_IMAGE* src, QFD_IMAGE* dst, int32_t level, int32_t max);
/* Minimum and maximum of a float image over rect (null: whole image); the first
 * position of each in row order. Every output is optional. */
void QFP_MinMaxLoc(const QFD_IMAGE* image, const QRECT* rect, float* minValue, float* maxValue, QPOINT* maxPos,
                   QPOINT* minPos);
void QFP_MakeSize(QFP_SIZE* out, int32_t width, int32_t height);
void QFP_MakePoint(QPOINT* out, int32_t x, int32_t y);

#ifdef __cplusplus
}
#endif

#endif
