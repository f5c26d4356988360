/*
 * Makeup drawing machinery shared by the makeup sources, the skin module and
 * tests: internal layout codes, planes, the per-pixel reader and writer,
 * allocation and copies, placement warps, mask filters, lines and fills, the
 * control-point warp and the colour blends.
 */
#ifndef LUMVI_QFM_DRAW_H
#define LUMVI_QFM_DRAW_H

#include <stdint.h>

#include "qfm_makeup.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result of the copies when a plane pointer is missing or plane sizes differ. */
enum { QFM_ERR_PLANE = -1 };

/* ---- internal layout codes ------------------------------------------------ */
enum {
    QFM_FMT_GRAY = 0x10100011,
    QFM_FMT_PLANES2 = 0x10100012,
    QFM_FMT_PLANES3 = 0x10100013,
    QFM_FMT_PLANES4 = 0x10100014,
    QFM_FMT_YUYV = 0x21200013,    /* Y0 Cb Y1 Cr */
    QFM_FMT_YVYU2 = 0x25200013,   /* Y1 Cr Y0 Cb */
    QFM_FMT_UYVY = 0x22200013,    /* Cb Y0 Cr Y1 */
    QFM_FMT_YYUV = 0x24200013,    /* Y0 Y1 Cb Cr */
    QFM_FMT_BLOCK8 = 0x23200013,  /* 8 Y, 4 Cb, 4 Cr */
    QFM_FMT_P422 = 0x30200013,    /* planar, chroma half width */
    QFM_FMT_P420 = 0x50200013,    /* planar, chroma half width and height */
    QFM_FMT_SP422 = 0x36200013,   /* Y + CbCr full height */
    QFM_FMT_NV12 = 0x51200013,    /* Y + CbCr half height */
    QFM_FMT_NV21 = 0x52200013,    /* Y + CrCb half height */
    QFM_FMT_P444 = 0x10200013,    /* three full planes */
    QFM_FMT_YCC24 = 0x00200013,   /* Y Cb Cr bytes */
    QFM_FMT_MODEL24 = 0x00700013, /* colour model images */
    QFM_FMT_RGB24B = 0x00600013,
    QFM_FMT_RGB24C = 0x01600013
};

typedef struct {
    uint8_t* pu8Data;
    int32_t i32Pitch;
    int32_t i32Width;
    int32_t i32Height;
} QFM_PLANE;

/* Callbacks of the region, fill and warp operations. */
typedef int32_t (*QFM_MATCHFN)(uint8_t pixel, uint8_t reference);
typedef uint8_t (*QFM_VALUEFN)(uint8_t pixel);
typedef uint8_t (*QFM_COMBINEFN)(uint8_t oldValue, uint8_t newValue);

int32_t QFM_IsLess(uint8_t pixel, uint8_t reference);
int32_t QFM_IsGreater(uint8_t pixel, uint8_t reference);
uint8_t QFM_Identity(uint8_t pixel);
uint8_t QFM_SubtractFloor(uint8_t oldValue, uint8_t newValue);
uint8_t QFM_Max(uint8_t oldValue, uint8_t newValue);

/* Format codes and point lists. */
int32_t QFM_MapImageFormat(QSVL_OFFSCREEN* out, const QSVL_OFFSCREEN* in);
uint32_t QFM_MapFormatCode(uint32_t code);
int32_t QFM_EqualPoints(const int32_t* a, const QPOINT* b, int32_t n);
int32_t QFM_FreePointList(QMEM_HANDLE hMem, QFM_POINTLIST* list);

/* ---- colour blend through a mask ---------------------------------------------------- */
enum {
    QFM_BLEND_ADAPT = 1,
    QFM_BLEND_LUMASCALE = 2,
    QFM_BLEND_SHIFT = 4,
    QFM_BLEND_MULTIPLY = 0x10,
    QFM_BLEND_SCREEN = 0x20,
    QFM_BLEND_SOFTTINT = 0x30,
    QFM_BLEND_ADD = 0x40,
    QFM_BLEND_DODGE = 0x50
};
void QFM_BlendColorThroughMask(QSVL_OFFSCREEN* image, const QFM_MASK* mask, int32_t color, int32_t weight,
                               int32_t mode);
/* The colour laid on like make-up: each pixel keeps its light against the
   painted area's mask-weighted mean luma (its shading, texture and
   highlights), so that at full weight (256) the area's mean is the colour. */
void QFM_BlendColourKeepingShade(QSVL_OFFSCREEN* image, const QFM_MASK* mask, int32_t color, int32_t weight);
/* hist[l] := the sum of the mask's values above 1 over the pixels of luma l
   (the luma of the pixel's R, G, B) where the mask lies on the image; returns
   the sum over every luma (0 for a missing mask or image). */
int64_t QFM_MaskedLumaHistogram(const QSVL_OFFSCREEN* image, const QFM_MASK* mask, int64_t hist[256]);
/* QFM_BlendColourKeepingShade with the mask's histogram already taken (QFM_MaskedLumaHistogram). */
void QFM_BlendColourKeepingShadeBy(QSVL_OFFSCREEN* image, const QFM_MASK* mask, int32_t color, int32_t weight,
                                   const int64_t hist[256]);
void QFM_BlendMaskRows(QSVL_OFFSCREEN* image, const QFM_MASK* mask, int32_t converted, int32_t weight, int32_t mode);
int64_t QFM_SumMaskedLuma(const uint8_t* mask, int32_t maskPitch, const uint8_t* luma, int32_t lumaPitch, int32_t width,
                          int32_t height, int64_t* sum);

/* ---- drawing primitives -------------------------------------------------------------- */
/* Owned by the caller: img's planes are given back with QFM_FreeImage. */
int32_t QFM_AllocImage(QMEM_HANDLE hMem, QSVL_OFFSCREEN* img, uint32_t code, int32_t width, int32_t height);
int32_t QFM_FreeImage(QMEM_HANDLE hMem, QSVL_OFFSCREEN* img);
int32_t QFM_FillImage(QSVL_OFFSCREEN* img, uint8_t value);
int32_t QFM_CopyImage(const QSVL_OFFSCREEN* src, QSVL_OFFSCREEN* dst);
int32_t QFM_CopyImageRect(const QSVL_OFFSCREEN* src, int32_t sx, int32_t sy, QSVL_OFFSCREEN* dst, int32_t dx,
                          int32_t dy, int32_t width, int32_t height);
uint32_t QFM_GetPixel(const QSVL_OFFSCREEN* img, int32_t x, int32_t y);
void QFM_SetPixel(QSVL_OFFSCREEN* img, int32_t x, int32_t y, uint32_t value);
uint32_t QFM_GetLuma(const QSVL_OFFSCREEN* img, int32_t x, int32_t y);
int32_t QFM_ResizePlane(const uint8_t* src, int32_t srcPitch, int32_t sw, int32_t sh, uint8_t* dst, int32_t dstPitch,
                        int32_t dw, int32_t dh, int32_t mode);
int32_t QFM_ResizeImage(const QSVL_OFFSCREEN* src, QSVL_OFFSCREEN* dst, int32_t mode);
void QFM_CopyRows(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch, int32_t rowBytes, int32_t rows);

uint32_t QFM_PixelYCbCrToRGB(uint32_t ycc);
uint32_t QFM_PixelRGBToYCbCr(uint32_t bgr);
uint32_t QFM_ColorToYCbCr(int32_t color);
int32_t QFM_Luma(int32_t r, int32_t g, int32_t b);
int32_t QFM_GreenRedRatio(int32_t y, int32_t cb, int32_t cr);

/* Owned by the caller: plane->pu8Data is given back with QFM_FreePlane. */
int32_t QFM_AllocPlane(QMEM_HANDLE hMem, QFM_PLANE* plane, int32_t width, int32_t height);
/* Owned by the caller: mask->pu8Data is given back with QFM_FreeMask. */
int32_t QFM_AllocMask(QMEM_HANDLE hMem, QFM_MASK* mask, const QRECT* rect);
void QFM_FreePlane(QMEM_HANDLE hMem, uint8_t** pixels);
int32_t QFM_FreeMask(QMEM_HANDLE hMem, QFM_MASK* mask);
void QFM_FillPlane(QFM_PLANE* plane, uint8_t value);
void QFM_FillMask(QFM_MASK* mask, uint8_t value);
int32_t QFM_CopyPlane(const QFM_PLANE* src, QFM_PLANE* dst);
void QFM_CopyMaskOverlap(const QFM_MASK* src, QFM_MASK* dst);
/* Borrowed: out views the mask's pixels, valid as long as the mask is. */
void QFM_MaskToPlane(QFM_PLANE* out, const QFM_MASK* mask);
/* Borrowed: out views mask's pixels, valid as long as mask is. */
void QFM_ClipMask(QFM_MASK* out, const QFM_MASK* mask, const QRECT* rect);
void QFM_UnionRect(QRECT* out, const QRECT* a, const QRECT* b);
void QFM_IntersectRect(QRECT* out, const QRECT* a, const QRECT* b);
void QFM_GetPlaneExtent(QRECT* out, const QFM_PLANE* plane, uint8_t background);
void QFM_GetMaskExtent(QRECT* out, const QFM_MASK* mask, QFM_MATCHFN match, uint8_t reference);

/* ---- placement ------------------------------------------------------------------------- */
void QFM_AffineFrom3Points(const QPOINT from[3], const QPOINT to[3], float acc[6]);
void QFM_MapPoint(QPOINT* out, const QPOINT* in, const QPOINT from[3], const QPOINT to[3]);
void QFM_MapRectBounds(QRECT* out, const QRECT* in, const QPOINT from[3], const QPOINT to[3]);
void QFM_WarpMask(const QFM_MASK* src, const QPOINT srcTri[3], const QPOINT dstTri[3], QFM_MASK* dst,
                  QFM_COMBINEFN combine);
/* QFM_WarpMask (no combining) over the pixels (x, y) of dst on one side of a
   line: s = side[0] * x + side[1] * y + side[2] above 0 (positive) or at most
   0; the others are left as they are. */
void QFM_WarpMaskSide(const QFM_MASK* src, const QPOINT srcTri[3], const QPOINT dstTri[3], QFM_MASK* dst,
                      const int64_t side[3], int32_t positive);
int32_t QFM_WarpMaskScaled(QMEM_HANDLE hMem, const QFM_MASK* src, const QPOINT srcTri[3], const QPOINT dstTri[3],
                           QFM_MASK* dst, QFM_COMBINEFN combine, int32_t mode);
/* Owned by the caller: out is given back with QFM_FreeMask. */
int32_t QFM_PlaceMask(QMEM_HANDLE hMem, const QFM_MASK* model, const QPOINT anchors[3], const QPOINT face[3],
                      QFM_MASK* out, int32_t mode, uint8_t fill);
void QFM_WarpImage24(const QSVL_OFFSCREEN* src, int32_t sox, int32_t soy, const QPOINT srcTri[3],
                     const QPOINT dstTri[3], QSVL_OFFSCREEN* dst, int32_t dox, int32_t doy);
int32_t QFM_WarpModelImage(QMEM_HANDLE hMem, const QSVL_OFFSCREEN* src, int32_t sox, int32_t soy,
                           const QPOINT srcTri[3], const QPOINT dstTri[3], QSVL_OFFSCREEN* dst, int32_t dox,
                           int32_t doy, QFM_COMBINEFN combine, int32_t mode);
/* Owned by the caller: out is given back with QFM_FreeImage. */
int32_t QFM_PlaceModelImage(QMEM_HANDLE hMem, const QSVL_OFFSCREEN* model, const QRECT* modelRect,
                            const QPOINT anchors[3], const QPOINT face[3], QSVL_OFFSCREEN* out, QRECT* outRect,
                            uint8_t fill, int32_t mode);
/* 1 when the three points span a triangle (non-zero area). */
int32_t QFM_IsProperTriangle(const QPOINT tri[3]);

/* ---- mask filters, lines and fills -------------------------------------------------------- */
int32_t QFM_BoxMean(QMEM_HANDLE hMem, const uint8_t* src, int32_t srcPitch, int32_t srcType, uint8_t* dst,
                    int32_t dstPitch, int32_t dstType, int32_t width, int32_t height, int32_t window);
void QFM_Integral16(const uint8_t* src, int32_t pitch, int32_t type, uint16_t* sums, uint32_t* sqsums, int32_t stride,
                    int32_t width, int32_t height);
int32_t QFM_DilatePlane(QMEM_HANDLE hMem, uint8_t* pixels, int32_t pitch, int32_t width, int32_t height,
                        int32_t radius);
int32_t QFM_CopyDilatePlane(QMEM_HANDLE hMem, const QFM_PLANE* src, QFM_PLANE* dst, int32_t radius);
int32_t QFM_ReplacePlaneValues(QFM_PLANE* plane, QFM_MATCHFN match, uint8_t reference, QFM_VALUEFN value, uint8_t byte);
void QFM_DrawLine(uint8_t* pixels, int32_t pitch, int32_t x0, int32_t y0, int32_t x1, int32_t y1, QFM_VALUEFN value,
                  uint8_t byte);
void QFM_DrawScaledLine(uint8_t* pixels, int32_t pitch, QPOINT p0, QPOINT p1, int32_t scale, uint8_t byte);
void QFM_DrawLineQ15(uint8_t* pixels, int32_t pitch, int32_t width, int32_t height, QPOINT p0, QPOINT p1, uint8_t byte,
                     int32_t halfWidth);
void QFM_DrawRegionHull(QFM_PLANE* plane, QFM_MATCHFN match, uint8_t reference, uint8_t byte);
int32_t QFM_FloodFill(QMEM_HANDLE hMem, const QFM_PLANE* src, QFM_PLANE* dst, int32_t seedX, int32_t seedY,
                      QFM_MATCHFN match, uint8_t reference, QFM_VALUEFN value, uint8_t byte);
int32_t QFM_FloodFillStack(QMEM_HANDLE hMem, const QFM_PLANE* src, QFM_PLANE* dst, const QFM_PLANE* gate, int32_t seedX,
                           int32_t seedY, QFM_MATCHFN match, uint8_t reference, QFM_VALUEFN value, uint8_t byte);
int32_t QFM_FillHoles(QMEM_HANDLE hMem, uint8_t* pixels, int32_t pitch, int32_t width, int32_t height,
                      QFM_MATCHFN match, uint8_t reference, uint8_t byte);

/* ---- control-point warp and colour model blend ---------------------------------------------- */
enum { QFM_WARP_MLS = 0, QFM_WARP_TPS = 3 };
/* Warps `src` (0x00600013, 0x00700013 or 0x10100011) along n point pairs into a
 * new image *dst of the same layout that covers the warped model; *origin is
 * its first pixel in image coordinates. *dst is allocated here and owned by
 * the caller (QFM_FreeImage) on success; on an error nothing stays allocated. */
int32_t QFM_WarpByControlPoints(QMEM_HANDLE hMem, const QSVL_OFFSCREEN* src, QSVL_OFFSCREEN* dst, QPOINT* origin,
                                const QPOINT* srcPts, const QPOINT* dstPts, int32_t n, uint8_t fill, int32_t method);
/* Affine moving-least-squares image of v; phat, qhat hold n (x, y) pairs. */
void QFM_MLSMapPoint(double out[2], const QPOINT* v, const double pstar[2], const double qstar[2], const double* phat,
                     const double* qhat, const double* weights, int32_t n);
/* Draws an 8-bit model through the colour blend, or a three-byte model
 * (bytes B, G, R) by multiplication when mode is 0x10, first pixel at (x, y). */
void QFM_BlendColorModel(QSVL_OFFSCREEN* img, const QSVL_OFFSCREEN* model, int32_t x, int32_t y, int32_t weight,
                         int32_t color, int32_t mode);

#ifdef __cplusplus
}

namespace qfm {

// The colour blends above with their rows cut into bands over `pool` (null:
// this thread only). Bands start on even rows, so the pixels of one chroma
// sample stay in one band: the same bytes for every pool.
void BlendColorThroughMask(QTHR_POOL* pool, QSVL_OFFSCREEN* image, const QFM_MASK* mask, int32_t color, int32_t weight,
                           int32_t mode);
// BlendColorThroughMask with a kernel set: 0 the best this processor runs
// (the packed layout's soft tint eight pairs at a time with AVX2), 1 the
// pair loop (for tests: the same bytes).
void BlendColorThroughMaskWith(QTHR_POOL* pool, QSVL_OFFSCREEN* image, const QFM_MASK* mask, int32_t color,
                               int32_t weight, int32_t mode, int32_t kernels);
void BlendColourKeepingShade(QTHR_POOL* pool, QSVL_OFFSCREEN* image, const QFM_MASK* mask, int32_t color,
                             int32_t weight);
void BlendColourKeepingShadeBy(QTHR_POOL* pool, QSVL_OFFSCREEN* image, const QFM_MASK* mask, int32_t color,
                               int32_t weight, const int64_t hist[256]);
// BlendColourKeepingShadeBy with a kernel set for the packed layout: 0 the
// best this processor runs, 1 the 2 x 2 blocks four pixels at a time, 2 the
// plain pixel loop (for tests: the same bytes).
void BlendColourKeepingShadeWith(QTHR_POOL* pool, QSVL_OFFSCREEN* image, const QFM_MASK* mask, int32_t color,
                                 int32_t weight, const int64_t hist[256], int32_t kernels);
int64_t MaskedLumaHistogram(QTHR_POOL* pool, const QSVL_OFFSCREEN* image, const QFM_MASK* mask, int64_t hist[256]);

// The mask warps and the placement with the target's rows in bands over
// `pool`: the same bytes for every pool.
void WarpMask(QTHR_POOL* pool, const QFM_MASK* src, const QPOINT srcTri[3], const QPOINT dstTri[3], QFM_MASK* dst,
              QFM_COMBINEFN combine);
void WarpMaskSide(QTHR_POOL* pool, const QFM_MASK* src, const QPOINT srcTri[3], const QPOINT dstTri[3], QFM_MASK* dst,
                  const int64_t side[3], int32_t positive);
// The two warps with a kernel set: 0 the best this processor runs (AVX2:
// eight pixels' samples at a time), 1 the plain loop (for tests: the same bytes).
void WarpMaskWith(QTHR_POOL* pool, const QFM_MASK* src, const QPOINT srcTri[3], const QPOINT dstTri[3], QFM_MASK* dst,
                  QFM_COMBINEFN combine, int32_t kernels);
void WarpMaskSideWith(QTHR_POOL* pool, const QFM_MASK* src, const QPOINT srcTri[3], const QPOINT dstTri[3],
                      QFM_MASK* dst, const int64_t side[3], int32_t positive, int32_t kernels);
int32_t WarpMaskScaled(QTHR_POOL* pool, QMEM_HANDLE hMem, const QFM_MASK* src, const QPOINT srcTri[3],
                       const QPOINT dstTri[3], QFM_MASK* dst, QFM_COMBINEFN combine, int32_t mode);
// One warp of WarpMaskWith (kernels 0) taken apart from its rows, for a
// job that runs several warps' rows band by band: each target row is
// written from the source and its own old values alone, so running rows
// [y0, y1) of each warp in turn gives the bytes of the warps run one after
// the other. False when the triangles give no map (the warp writes nothing).
struct MaskWarpRows {
    const QFM_MASK* src = nullptr;
    QFM_MASK* dst = nullptr;
    QFM_COMBINEFN combine = nullptr;
    int64_t A = 0, B = 0, C = 0, D = 0, E = 0, F = 0;
    bool avx2 = false;
};
bool PlanMaskWarp(const QFM_MASK* src, const QPOINT srcTri[3], const QPOINT dstTri[3], QFM_MASK* dst,
                  QFM_COMBINEFN combine, MaskWarpRows* plan);
// The warp's target rows among the image rows [y0, y1).
void RunMaskWarpRows(const MaskWarpRows& plan, int32_t y0, int32_t y1);
int32_t PlaceMask(QTHR_POOL* pool, QMEM_HANDLE hMem, const QFM_MASK* model, const QPOINT anchors[3],
                  const QPOINT face[3], QFM_MASK* out, int32_t mode, uint8_t fill);
// PlaceMask's averaged placement (mode 3) with the art kept on its anchors:
// each block of source pixels (the last in a row or column holding what is
// left) is averaged into one and the blocks are sampled through the map from
// the output to the art, so that the art lands where its anchors put it.
// Mode 3 divides the anchors by the block size on their own and drops what
// lies past the last whole block: up to a block off, the most at the art's
// right and bottom ends.
int32_t PlaceMaskOnAnchors(QTHR_POOL* pool, QMEM_HANDLE hMem, const QFM_MASK* model, const QPOINT anchors[3],
                           const QPOINT face[3], QFM_MASK* out, uint8_t fill);
// The model's blocks of fx x fy pixels averaged into `small` (allocated from
// hMem, block (0, 0) at its origin; the last block in a row or column holds
// what is left), rounded to the nearest.
int32_t BlockMeans(QMEM_HANDLE hMem, const QFM_MASK* model, int32_t fx, int32_t fy, QFM_MASK* small);

// The columns [l, r) of a row of w bytes outside which it holds only zeros
// (l == r == 0: the whole row is zero).
struct Span {
    int32_t l, r;
};
Span NonZeroSpan(const uint8_t* row, int32_t w);

// QFM_BuildCurveMask(outer, inner) into `out` and, where `whole` is not null,
// the mask of the outer curve alone into it (QFM_BuildCurveMask(outer, null)),
// taken from the same fill of the outer curve where the inner curve leaves
// the frame as it is. On an error neither is kept. The curves are filled at
// once and the masks' rows made in bands over `pool` (null: on this thread):
// the same bytes for every pool.
int32_t BuildCurveMasks(QMEM_HANDLE hMem, const QFM_POINTLIST* outer, const QFM_POINTLIST* inner, int32_t s,
                        QFM_MASK* out, QFM_MASK* whole, QTHR_POOL* pool = nullptr);

// Writes into each pixel of m (0..255) the share of its area that lies
// inside the closed curve moved `grow` outwards (points and grow in units of
// 1 / s pixel; pixel (x, y) is the unit square centred on the curve's point
// (x, y)), as exact areas: the curve's own edge, where a mask drawn on whole
// pixels steps. Inside is where the curve winds round (a loop twisted into it
// included). QFM_ERR_NOMEM when the work lists cannot be had
// (m unchanged). The rows are summed in bands over `pool` (null: on this
// thread), each row on its own: the same bytes for every band count.
int32_t CurveCoverage(QMEM_HANDLE hMem, QTHR_POOL* pool, const QFM_POINTLIST* curve, int32_t s, int32_t grow,
                      QFM_MASK* m);

// QFM_BoxMean with bands of rows over `pool` (each band's column sums and,
// in place, the copy of the source taken from hMem beforehand): the same
// bytes for every pool.
int32_t BoxMean(QTHR_POOL* pool, QMEM_HANDLE hMem, const uint8_t* src, int32_t srcPitch, int32_t srcType, uint8_t* dst,
                int32_t dstPitch, int32_t dstType, int32_t width, int32_t height, int32_t c);
// BoxMean with a kernel set: 0 the best this processor runs (AVX2 rows), 1
// the plain loops (for tests: the same bytes).
int32_t BoxMeanWith(QTHR_POOL* pool, QMEM_HANDLE hMem, const uint8_t* src, int32_t srcPitch, int32_t srcType,
                    uint8_t* dst, int32_t dstPitch, int32_t dstType, int32_t width, int32_t height, int32_t c,
                    int32_t kernels);

// QFM_BuildCurveDistanceMap with its rows in bands over `pool`: each pixel
// starts from its left and upper neighbours' points, so a band follows the
// band above it block of columns by block of columns (a wavefront): the same
// maps for every pool.
void BuildCurveDistanceMap(QTHR_POOL* pool, const QPOINT* curve, int32_t n, int32_t x0, int32_t y0, int32_t x1,
                           int32_t y1, int32_t* dist, int32_t* index);
// BuildCurveDistanceMap with a kernel set: 0 the best this processor runs
// (AVX2: eight pixels' searches from their upper neighbours at a time), 1
// the plain loops (for tests: the same maps).
void BuildCurveDistanceMapWith(QTHR_POOL* pool, const QPOINT* curve, int32_t n, int32_t x0, int32_t y0, int32_t x1,
                               int32_t y1, int32_t* dist, int32_t* index, int32_t kernels);

// One row of the eyebrow's weight plane: each pixel's hair share (0..255)
// in `out` becomes its weight, from its signed distance to the brow's
// outline (positive inside), the placed model and the hair's running sums
// around it.
struct BrowWeightRow {
    uint8_t* out;            // the row's `width` pixels
    int32_t width;           // the plane's width (the running sums' rows hold width + 1)
    bool outlined;           // false: no outline (a distance of 0, a grown share of 1)
    const float* dist;       // the distances of pixels dist0 .. dist1 - 1 (at dist0); farther out elsewhere
    int32_t dist0, dist1;    //
    const uint8_t* model;    // the model's values of pixels model0 .. model1 - 1 (at model0); 0 elsewhere
    int32_t model0, model1;  //
    const int32_t* sumsTop;  // the running sums' rows above and below the window around the row
    const int32_t* sumsBottom;
    int32_t rows, k;      // the window's rows, and its reach each side in columns
    double margin, soft;  // the outline's margin and soft edge
};
// Weighs the row: kernels 0 the best this processor runs (AVX2: four pixels
// at a time), 1 the plain loop (for tests: the same bytes).
void WeighBrowRow(const BrowWeightRow& r, int32_t kernels);

}  // namespace qfm
#endif

#endif
