// Small image layer of the key-point locator: pool-backed 8-bit, 16-bit,
// 32-bit and float images and the operations the locator needs on them
// (nearest resize, box and Gaussian smoothing, erosion, corner response,
// integral images, thresholds).
#ifndef LUMVI_QFP_LOCIMG_H
#define LUMVI_QFP_LOCIMG_H

#include <stdint.h>

#include "detect/internal/qfd_mem.h"
#include "qmem.h"

// The locator's images are the detector's image headers; each image made
// here is one 32-byte aligned pool block holding header and pixels.
typedef QFD_IMAGE QFP_LIMAGE;

// Bytes per sample of an image.
inline int32_t qfpElem(const QFP_LIMAGE* img)
{
    return (int32_t)((img->depth & 0xFF) / 8);
}
// A header over caller pixels (8-bit samples).
inline QFP_LIMAGE qfpView(int32_t width, int32_t height, int32_t channels, int32_t rowBytes, uint8_t* data)
{
    return QFP_LIMAGE{QFD_IMAGE_MARK, width, height, QFD_DEPTH_8U, channels, rowBytes, data};
}

// All images start cleared. elem 1: 8-bit, 2: signed 16-bit, 4: 32-bit (float
// or integer). Null when the pool runs out.
// Ownership: images from qfpNewImage, qfpCopyRect and qfpIntegral are the caller's, freed with qfpFreeImage.
QFP_LIMAGE* qfpNewImage(QMEM_HANDLE mem, int32_t width, int32_t height, int32_t channels, int32_t elem);
void qfpFreeImage(QMEM_HANDLE mem, QFP_LIMAGE** img);

inline uint8_t* qfpRow(const QFP_LIMAGE* img, int32_t y)
{
    return img->data + (int64_t)y * img->rowBytes;
}
inline float* qfpRowF(const QFP_LIMAGE* img, int32_t y)
{
    return reinterpret_cast<float*>(qfpRow(img, y));
}
inline int16_t* qfpRow16(const QFP_LIMAGE* img, int32_t y)
{
    return reinterpret_cast<int16_t*>(qfpRow(img, y));
}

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
