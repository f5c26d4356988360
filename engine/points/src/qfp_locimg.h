// Small image layer of the key-point locator: pool-backed 8-bit, 16-bit,
// 32-bit and float images and the operations the locator needs on them
// (nearest resize, box and Gaussian smoothing, erosion, corner response,
// integral images, thresholds).
#ifndef LUMVI_QFP_LOCIMG_H
#define LUMVI_QFP_LOCIMG_H

#include <stdint.h>

#include "qmem.h"

struct QFP_LIMAGE {
    int32_t width;
    int32_t height;
    int32_t channels;  // bytes per pixel for 8-bit images; 1 for the others
    int32_t elem;      // element size in bytes: 1, 2 or 4
    int32_t stride;    // bytes per row
    uint8_t* data;
};

// All images start cleared. Null when the pool runs out.
QFP_LIMAGE* qfpNewImage(QMEM_HANDLE mem, int32_t width, int32_t height, int32_t channels, int32_t elem);
void qfpFreeImage(QMEM_HANDLE mem, QFP_LIMAGE** img);

inline uint8_t* qfpRow(const QFP_LIMAGE* img, int32_t y) { return img->data + (int64_t)y * img->stride; }
inline float* qfpRowF(const QFP_LIMAGE* img, int32_t y) { return reinterpret_cast<float*>(qfpRow(img, y)); }
inline int16_t* qfpRow16(const QFP_LIMAGE* img, int32_t y) { return reinterpret_cast<int16_t*>(qfpRow(img, y)); }

// Copy of a rectangle (inclusive edges) of an 8-bit image; null when the rectangle is empty.
QFP_LIMAGE* qfpCopyRect(QMEM_HANDLE mem, const QFP_LIMAGE* src, int32_t left, int32_t top, int32_t right,
                        int32_t bottom);
// Nearest-neighbour resize of 8-bit images of equal channel count.
void qfpResizeNearest(const QFP_LIMAGE* src, QFP_LIMAGE* dst);
// n x n normalised box blur in place, borders replicated. 0 or -1 (no memory).
int32_t qfpBoxBlur(QMEM_HANDLE mem, QFP_LIMAGE* img, int32_t n);
// 3 x 3 Gaussian (1/4, 1/2, 1/4) of a float image in place, borders reflected.
int32_t qfpGauss3(QMEM_HANDLE mem, QFP_LIMAGE* img);
// Erosion with a 1-column by 3-row element in place.
int32_t qfpErodeVertical3(QMEM_HANDLE mem, QFP_LIMAGE* img);
// Minimal-eigenvalue corner response (3 x 3 Sobel, 3 x 3 block) into a float image.
int32_t qfpCornerMinEigen(QMEM_HANDLE mem, const QFP_LIMAGE* src, QFP_LIMAGE* dst);
// Integral image (width + 1) x (height + 1) int32 of an 8-bit one-channel image.
QFP_LIMAGE* qfpIntegral(QMEM_HANDLE mem, const QFP_LIMAGE* src);

#endif
