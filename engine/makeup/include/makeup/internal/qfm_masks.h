/*
 * Builders behind the face-part masks and the lip and brow shapes: splines,
 * eye and lip masks from points and shape models, curve masks, the lip-gap
 * rows, line cuts, inverting fills and feathering.
 */
#ifndef LUMVI_QFM_MASKS_H
#define LUMVI_QFM_MASKS_H

#include <stdint.h>

#include "makeup/internal/qfm_draw.h"
#include "qfm_makeup.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- mask and curve builders ---------------------------------------------------------- */
/* Owned by the caller: out->pPoints is given back with QFM_FreePointList
 * (likewise QFM_BuildClosedCurve and QFM_CubicSpline). */
int32_t QFM_BuildCurve3(QMEM_HANDLE hMem, const QPOINT* points, int32_t n, QFM_POINTLIST* out);
int32_t QFM_BuildClosedCurve(QMEM_HANDLE hMem, const QPOINT* points, int32_t n, QFM_POINTLIST* out, int32_t scale);
int32_t QFM_CubicSpline(QMEM_HANDLE hMem, const QPOINT* points, int32_t n, QFM_POINTLIST* out, int32_t scale);
int32_t QFM_SolveTangents(QMEM_HANDLE hMem, float* rhs, int32_t n, const float* sub, const float* diag,
                          const float* super);
/* Owned by the caller: out is given back with QFM_FreeMask (likewise the
 * mirrored eye mask, the lip mask and the curve mask builders). */
int32_t QFM_BuildEyeMask(QMEM_HANDLE hMem, const QPOINT eye[4], QFM_MASK* out, const QFM_MODEL* model);
int32_t QFM_BuildMirroredEyeMask(QMEM_HANDLE hMem, const QPOINT eye[4], QFM_MASK* out, const QFM_MODEL* model);
/* The eye mask's upper half (in out) and lower half joined along the line
 * through the corners p[0] and p[2], over the rows and columns of rect (both
 * masks cover it, from its corner): where a lid point lies across that line
 * the halves are combined (or cleared) case by case. */
void QFM_JoinEyeHalves(QFM_MASK* out, const QFM_MASK* lowerHalf, const QRECT* rect, const QPOINT p[4]);
int32_t QFM_BuildLipMask(QMEM_HANDLE hMem, const QPOINT lips[6], QFM_MASK* out, const QFM_MODEL* model,
                         int32_t fourPoints);
int32_t QFM_BuildCurveMask(QMEM_HANDLE hMem, const QFM_POINTLIST* outer, const QFM_POINTLIST* inner, int32_t scale,
                           QFM_MASK* out);
int32_t QFM_FindLipGapRows(int32_t* rows, const QFM_MASK* model, const QPOINT anchors[6]);
int32_t QFM_CutMaskByLine(QFM_MASK* m, QPOINT p, QPOINT q, const QFM_MASK* keep, int32_t restoreDisc);
int32_t QFM_InvertFromSeed(QMEM_HANDLE hMem, QFM_PLANE* plane, int32_t x, int32_t y);
int32_t QFM_FeatherMask(QMEM_HANDLE hMem, uint8_t* pixels, int32_t pitch, int32_t width, int32_t height, int32_t step,
                        int32_t radius);

/* ---- lip and brow shapes of the renderers ------------------------------------------------ */
/* Lip shape S0..S5 from the engine's lip points (mode 3 uses the lip curves). */
int32_t QFM_BuildLipShape(QFM_ENGINE* e, QPOINT shape[6]);
/* Squared distance to the nearest of n curve points, and that point's index,
 * for every pixel of the inclusive region x0..x1, y0..y1 (row by row). */
void QFM_BuildCurveDistanceMap(const QPOINT* curve, int32_t n, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                               int32_t* dist, int32_t* index);
int32_t QFM_SmoothMap3x3(QMEM_HANDLE hMem, int32_t* map, int32_t width, int32_t height);
/* Distance in pixels from (x, y) to the nearest edge of the closed polygon of n
 * points, positive inside and negative outside (soft masks from face outlines). */
double QFM_PolygonInsideDistance(const QPOINT* p, int32_t n, double x, double y);
/* inside[x - x0] = 1 where QFM_PolygonInsideDistance(p, n, x + 0.5, y + 0.5) > 0,
 * else 0, for x0 <= x <= x1: the same answer without the distances. */
void QFM_PolygonInsideRow(const QPOINT* p, int32_t n, int32_t y, int32_t x0, int32_t x1, uint8_t* inside);

#ifdef __cplusplus
}
#endif

#endif
