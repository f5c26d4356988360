/*
 * Fixed-point Haar cascade detector of the key-point locator: packed
 * cascades (nose and mouth models), Q20 deviation, Q31 feature thresholds,
 * Q40 votes and stage thresholds, a two-pass multi-scale scan with grouping
 * and merging of the hits.
 *
 * Packed cascade (little endian): uint32 M, uint8 stage count S, uint8
 * window width W, uint8 window height H; per stage int32 classifier count C,
 * int64 threshold (Q40); per classifier int64 left and right votes (Q40),
 * int8 left and right index, int32 threshold (Q31), uint8 tilted flag, uint8
 * rectangle count R (2 or 3), R x {int8 weight, uint8 x, y, width, height}.
 */
#ifndef LUMVI_QFP_HAAR_H
#define LUMVI_QFP_HAAR_H

#include <stdint.h>

#include "detect/internal/qcv.h"
#include "qmem.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QFP_HAARCASCADE QFP_HAARCASCADE;

typedef struct {
    int64_t score;
    int32_t x, y, width, height;
    int32_t neighbours;
} QFP_HAARHIT;

/* Null when the pool cannot supply the cascade, or when the packed data is
 * shorter than its records or inconsistent (a truncated cascade never loads). */
/* Owned by the caller: released with QFP_ReleaseHaarCascade. */
QFP_HAARCASCADE* QFP_LoadHaarCascade(QMEM_HANDLE pool, const uint8_t* packed, int32_t size);
/* Clears *cascade and gives the block back; null pointers are accepted. */
void QFP_ReleaseHaarCascade(QFP_HAARCASCADE** cascade, QMEM_HANDLE pool);
int32_t QFP_HaarStageCount(const QFP_HAARCASCADE* cascade);

/* Scans an 8-bit image (rows pitch bytes apart). Mode 2 returns the windows
 * of the deepest stage reached when nothing passes; mode 3 does not. found is
 * 1 for real detections. Null when the image is at most W + 2 wide or H + 2
 * high, or when memory runs out before the scan. */
/* Borrowed: lives in storage, valid until it is released. */
QCV_SEQ* QFP_DetectObjects(QMEM_HANDLE pool, const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch,
                           QFP_HAARCASCADE* cascade, QCV_STORAGE* storage, double scaleStep, int32_t mode,
                           int32_t* found);

int32_t QFP_HaarRectsSimilar(const QFP_HAARHIT* a, const QFP_HAARHIT* b);
int32_t QFP_HaarCompsClose(const QFP_HAARHIT* a, const QFP_HAARHIT* b);

uint32_t QFP_ISqrt64(uint32_t low, uint32_t high);
int32_t QFP_ISqrt32(uint32_t v);

#ifdef __cplusplus
}
#endif

#endif
