/*
 * Kernel choices of the image library, for tests and benchmarks: the hub
 * conversions with the portable converters only, or with the vector kernels
 * of this CPU (the default of QImg_ConvertImage). Both write the same bytes.
 */
#ifndef LUMVI_QIMG_CONVERT_H
#define LUMVI_QIMG_CONVERT_H

#include <stdint.h>

#include "qimg.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QIMG_KERNELS_PORTABLE 0
#define QIMG_KERNELS_BEST 1
/* The kernels a CPU without AVX2 runs (SSSE3 where present, else portable). */
#define QIMG_KERNELS_NO_AVX2 2
/* The AVX2 kernels alone; AVX-512BW without VBMI (AVX2 where it has no form). */
#define QIMG_KERNELS_AVX2 3
#define QIMG_KERNELS_AVX512 4
/* Added to a vector choice: stores past the caches on every row that allows
 * them, where a kernel has such a form (the best kernels use them for targets
 * of 16 MiB and more). */
#define QIMG_KERNELS_STREAM 8

/* QImg_ConvertImage with the kernels chosen (same codes). */
int32_t QImg_ConvertImageWith(const QIMG_IMAGE* src, QIMG_IMAGE* dst, int32_t kernels);
/* 1 when this CPU runs a vector form of a conversion kernel. */
int32_t QImg_VectorKernelsAvailable(void);

/* The box filter's kernels (the same bytes): the portable loops, the same
 * loops compiled for AVX2 and for AVX-512BW. QImg_BoxFilter runs the best
 * this CPU has; QImg_BoxFilterWith runs the one asked for (the best this CPU
 * has when it lacks that one, or for -1). */
#define QIMG_BOX_KERNELS_PLAIN 0
#define QIMG_BOX_KERNELS_AVX2 1
#define QIMG_BOX_KERNELS_AVX512 2
int32_t QImg_BoxFilterWith(QMEM_HANDLE handle, const void* src, int32_t srcPitch, uint32_t srcType, void* dst,
                           int32_t dstPitch, uint32_t dstType, int32_t width, int32_t height, int32_t window,
                           int32_t kernels);

/* The pyramids' row kernels (the same bytes): the portable loops, AVX2 and
 * AVX-512BW. The pyramid calls of qimg.h run the best this CPU has; these
 * run the set asked for (the best this CPU has when it lacks that one, or
 * for -1). */
#define QIMG_PYR_KERNELS_PLAIN 0
#define QIMG_PYR_KERNELS_AVX2 1
#define QIMG_PYR_KERNELS_AVX512 2
int32_t QImg_PyrDecomposePlaneWith(QMEM_HANDLE handle, QIMG_PYRPLANE* plane, QIMG_SRCLEVEL* sources, QTHR_POOL* pool,
                                   int32_t kernels);
/* The same from level `from` on (the finer levels' decomposition done). */
int32_t QImg_PyrDecomposePlaneFrom(QMEM_HANDLE handle, QIMG_PYRPLANE* plane, QIMG_SRCLEVEL* sources, int32_t from,
                                   QTHR_POOL* pool, int32_t kernels);
/* Level l's step of the decomposition (level l + 1 and detail l) cut into
 * n parts by coarse rows, for runners that take the parts at once, each
 * with scratch of its own: QImg_PyrDecomposeLevelPart for every part k of
 * n (in any order, at once), then, once all are done, QImg_PyrDecomposeLevelJoin
 * on one runner (the rows below and above the picture mirrored, the detail
 * rows that read two parts' coarse rows, the detail's borders). The bytes
 * of the step in QImg_PyrDecomposePlane (no source levels). Scratch bytes a
 * runner: QImg_PyrDecomposePartBytes, 0 where the level cannot be cut (its
 * detail shares the level's block, or no such step). */
int32_t QImg_PyrDecomposePartBytes(const QIMG_PYRPLANE* plane, int32_t l);
void QImg_PyrDecomposeLevelPart(QIMG_PYRPLANE* plane, int32_t l, int32_t k, int32_t n, uint8_t* scratch);
void QImg_PyrDecomposeLevelJoin(QIMG_PYRPLANE* plane, int32_t l, int32_t n, uint8_t* scratch);
int32_t QImg_PyrCollapsePlaneWith(QMEM_HANDLE handle, QIMG_PYRPLANE* plane, QTHR_POOL* pool, int32_t kernels);
int32_t QImg_PyrExpandLevelIntoWith(QMEM_HANDLE handle, QIMG_BPLANE* target, const QIMG_BPLANE* detail,
                                    const QIMG_BPLANE* coarse, QTHR_POOL* pool, int32_t kernels);
int32_t QImg_PyrExpandLevelIntoScaledWith(QMEM_HANDLE handle, QIMG_BPLANE* target, const QIMG_BPLANE* detail,
                                          const QIMG_BPLANE* coarse, int32_t gain, QTHR_POOL* pool, int32_t kernels);
int32_t QImg_PyrStoreImageWith(QIMG_PYRAMID* p, QIMG_IMAGE* image, int32_t load, QIMG_TILE* const tiles[3],
                               QTHR_POOL* pool, int32_t kernels);
void QImg_PyrTransferPlanesWith(QIMG_BPLANE* base[3], QIMG_TILE* tiles[3], const QIMG_IMAGE* image, int32_t load,
                                QTHR_POOL* pool, int32_t kernels);

#ifdef __cplusplus
}
#endif

#endif
