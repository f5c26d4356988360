// Point-pair warp internals shared by the warp's files, the hair engine and
// the tests: the radial-basis model and the moving-least-squares mapping the
// warp is built on, and the task pool's worker count (0, the default, is one
// worker per online processor; the bands are fixed, so the result does not
// depend on it).
#pragma once

#include <stdint.h>

#include "qid_warp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Displacement of the source pixel (x, y) under the affine moving-least-
 * squares mapping of srcPts onto dstPts; (0, 0) when the points are too
 * few or all on one line. */
void QID_MapPoint(const QPOINT* srcPts, const QPOINT* dstPts, int32_t n, int32_t x, int32_t y, float out[2]);
// QID_MapPoint at four points, the same results to the bit.
void QID_MapPoint4(const QPOINT* srcPts, const QPOINT* dstPts, int32_t n, const int32_t x[4], const int32_t y[4],
                   float out[4][2]);

/* Radial-basis model: maps centres (destination points) onto values
 * (source points) exactly, with an anisotropic multiquadric surface plus an
 * affine part in between. */
typedef struct QID_RBF QID_RBF;
/* QID_OK; QID_BAD_ARG for null arguments, n < 1, or centres that are
 * repeated or all on one line (no model can be fitted); QID_NO_MEMORY. *out is owned by the
 * caller until QID_FreeRBF. */
int32_t QID_BuildRBF(QID_RBF** out, const QPOINT* values, const QPOINT* centres, int32_t n);
void QID_FreeRBF(QID_RBF* holder);
/* Source position of p in Q11 (x 2048, truncated toward zero). */
void QID_EvalNode(const QID_RBF* holder, QPOINT p, QPOINT* out);
/* Source position of p in pixels. */
void QID_EvalFloat(const QID_RBF* holder, int32_t x, int32_t y, float out[2]);

void QID_SetWorkerCount(QID_HANDLE h, uint32_t n);

#ifdef __cplusplus
}
#endif
