/*
 * Makeup engine: per-face state (points, masks, curves, model slots), the
 * model data blob reader, face-part masks, the colour blend through a mask,
 * and the drawing services the renderers build on (planes, masks, pixel
 * reader and writer, placement warps, fixed-point maths, mask filters).
 *
 * Every entry returns an int32 code, 0 for success (see the QFM_ERR_* list).
 * Engine colours are packed red | green << 8 | blue << 16.
 */
#ifndef LUMVI_QFM_MAKEUP_H
#define LUMVI_QFM_MAKEUP_H

#include <stdint.h>

#include "qmem.h"
#include "qsvl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- error codes --------------------------------------------------------- */
enum {
    QFM_ERR_NULL = -2,
    QFM_ERR_LIPMODE = -4,
    QFM_ERR_FORMAT = -101,
    QFM_ERR_SIZE = -102,
    QFM_ERR_NOMEM = -201,
    QFM_ERR_POINTCOUNT = -1202,
    QFM_ERR_NOPOINTS = -1203,
    QFM_ERR_MODEL_FORMAT = -1501,
    QFM_ERR_MODEL_PLANE = -1502,
    QFM_ERR_BLOB = -1503, /* malformed model data blob */
    QFM_ERR_NO_EYEMODEL = -1504,
    QFM_ERR_NO_MODEL = -1506,
    QFM_ERR_VALUECOUNT = -1507
};

/* ---- internal layout codes ------------------------------------------------ */
enum {
    QFM_FMT_GRAY = 0x10100011,
    QFM_FMT_PLANES2 = 0x10100012,
    QFM_FMT_PLANES3 = 0x10100013,
    QFM_FMT_PLANES4 = 0x10100014,
    QFM_FMT_YUYV = 0x21200013,     /* Y0 Cb Y1 Cr */
    QFM_FMT_YVYU2 = 0x25200013,    /* Y1 Cr Y0 Cb */
    QFM_FMT_UYVY = 0x22200013,     /* Cb Y0 Cr Y1 */
    QFM_FMT_YYUV = 0x24200013,     /* Y0 Y1 Cb Cr */
    QFM_FMT_BLOCK8 = 0x23200013,   /* 8 Y, 4 Cb, 4 Cr */
    QFM_FMT_P422 = 0x30200013,     /* planar, chroma half width */
    QFM_FMT_P420 = 0x50200013,     /* planar, chroma half width and height */
    QFM_FMT_SP422 = 0x36200013,    /* Y + CbCr full height */
    QFM_FMT_NV12 = 0x51200013,     /* Y + CbCr half height */
    QFM_FMT_NV21 = 0x52200013,     /* Y + CrCb half height */
    QFM_FMT_P444 = 0x10200013,     /* three full planes */
    QFM_FMT_YCC24 = 0x00200013,    /* Y Cb Cr bytes */
    QFM_FMT_MODEL24 = 0x00700013,  /* colour model images */
    QFM_FMT_RGB24B = 0x00600013,
    QFM_FMT_RGB24C = 0x01600013
};

/* ---- records ---------------------------------------------------------------- */
typedef struct {
    uint8_t* pu8Data;
    int32_t i32Pitch;
    int32_t i32Width;
    int32_t i32Height;
} QFM_PLANE;

typedef struct {
    uint8_t* pu8Data; /* pixel at (rcMask.left, rcMask.top) */
    int32_t i32Pitch;
    QRECT rcMask;     /* right and bottom exclusive */
} QFM_MASK;

typedef struct {
    QPOINT* pPoints;
    int32_t i32Count;
} QFM_POINTLIST;

/* One makeup model; the first eleven words have the layout of QSVL_OFFSCREEN. */
typedef struct {
    uint32_t u32Format;
    int32_t i32Width;
    int32_t i32Height;
    uint8_t* ppu8Plane[4];
    int32_t pi32Pitch[4];
    QPOINT* pAnchors;
    int32_t i32AnchorCount;
} QFM_MODEL;

#ifndef LUMVI_QFF_VERSION_DEFINED
#define LUMVI_QFF_VERSION_DEFINED
typedef struct {
    int32_t i32Codebase;
    int32_t i32Major;
    int32_t i32Minor;
    int32_t i32Build;
    const char* szVersion;
    const char* szBuildDate;
    const char* szNotice;
} QFF_VERSION;
#endif

typedef struct QFM_ENGINE QFM_ENGINE;

/* Model kinds (the slot each model fills). */
enum {
    QFM_KIND_BLUSH = 0,
    QFM_KIND_LENS = 1,
    QFM_KIND_IRIS = 2,
    QFM_KIND_LASH_UP = 3,
    QFM_KIND_LASH_LOW = 4,
    QFM_KIND_LINE_UP = 5,
    QFM_KIND_LINE_LOW = 6,
    QFM_KIND_SHADOW = 7,
    QFM_KIND_GLITTER = 8,
    QFM_KIND_SPARKLE = 9,
    QFM_KIND_LIPSHAPE = 10,
    QFM_KIND_TATTOO = 11,
    QFM_KIND_CATCHLIGHT = 12,
    QFM_KIND_BROW = 13,
    QFM_KIND_EYEREGION = 14,
    QFM_KIND_GLOSS = 15,
    QFM_KIND_COUNT = 16
};

/* Callbacks of the region, fill and warp operations. */
typedef int32_t (*QFM_MATCHFN)(uint8_t pixel, uint8_t reference);
typedef uint8_t (*QFM_VALUEFN)(uint8_t pixel);
typedef uint8_t (*QFM_COMBINEFN)(uint8_t oldValue, uint8_t newValue);

int32_t QFM_IsLess(uint8_t pixel, uint8_t reference);
int32_t QFM_IsGreater(uint8_t pixel, uint8_t reference);
uint8_t QFM_Identity(uint8_t pixel);
uint8_t QFM_SubtractFloor(uint8_t oldValue, uint8_t newValue);
uint8_t QFM_Max(uint8_t oldValue, uint8_t newValue);

/* ---- engine ------------------------------------------------------------------ */
int32_t QFM_InitialEngine(QMEM_HANDLE hMem, QFM_ENGINE** out);
int32_t QFM_SetInputImage(QFM_ENGINE* e, const QSVL_OFFSCREEN* image);
int32_t QFM_SetInputFaceOutline(QFM_ENGINE* e, const QPOINT* points, int32_t count);
int32_t QFM_SetLipKeyPts(QFM_ENGINE* e, const QFM_POINTLIST* first, const QFM_POINTLIST* second,
                         int32_t mode);
int32_t QFM_SetModelData(QFM_ENGINE* e, const uint8_t* blob, int32_t length);
/* The built-in "makeup_basic" blob (the default models of every kind):
 * static read-only memory, valid for the life of the program. */
int32_t QFM_GetBasicModelData(const uint8_t** data, int32_t* length);
int32_t QFM_EnableAdaptiveLipMask(QFM_ENGINE* e, int32_t on);
void QFM_ReleaseEngine(QFM_ENGINE* e);
const QFF_VERSION* QFM_GetVersion(void);
int32_t QFM_MapImageFormat(QSVL_OFFSCREEN* out, const QSVL_OFFSCREEN* in);
uint32_t QFM_MapFormatCode(uint32_t code);
int32_t QFM_EqualPoints(const int32_t* a, const QPOINT* b, int32_t n);
int32_t QFM_FreePointList(QMEM_HANDLE hMem, QFM_POINTLIST* list);

/* Read-only views for callers and tests. */
int32_t QFM_GetLipMode(const QFM_ENGINE* e);
/* A copy of the slot; its planes and anchors are borrowed from the blob or
 * the caller's model, valid while that memory is. */
int32_t QFM_GetModel(const QFM_ENGINE* e, int32_t kind, QFM_MODEL* out);
/* Stores a model in the slot of its kind after checking the record (known
 * format, size, pitches of at least a row, planes, anchors inside the
 * model); a refused record (-1502, -1202) leaves the slot unchanged. */
int32_t QFM_SetModel(QFM_ENGINE* e, int32_t kind, const QFM_MODEL* model);
int32_t QFM_GetColors(const QFM_ENGINE* e, int32_t kind, int32_t colors[4], int32_t* count);

/* ---- face-part masks -------------------------------------------------------------- */
/* Masks borrowed from the engine, valid until that eye's points or the
 * eye-region model change, a 16-point outline is given or the engine is
 * released; never free them. */
int32_t QFM_GetEyeMasks(QFM_ENGINE* e, QFM_MASK* eye1, QFM_MASK* eye2);
/* *out is borrowed from the engine, valid until the lip points, the lip mode or
 * the lip-shape model change, or the engine is released; never free it. */
int32_t QFM_GetLipMask(QFM_ENGINE* e, QFM_MASK* out);
/* Borrowed, valid until the lip points, the lip mode, the adaptive flag or
 * the lip-shape model change, or the engine is released; never free it. */
int32_t QFM_GetAdaptiveLipMask(QFM_ENGINE* e, QFM_MASK* out);
/* Borrowed, valid until the lip points or mode change or the engine is released. */
int32_t QFM_GetLipCurves(QFM_ENGINE* e, QFM_POINTLIST* outer, QFM_POINTLIST* inner);
/* Borrowed, valid until the next call or the engine's release. */
int32_t QFM_GetEyebrowCurves(QFM_ENGINE* e, QFM_POINTLIST* brow1, QFM_POINTLIST* brow2);
int32_t QFM_BuildCurve3(QMEM_HANDLE hMem, const QPOINT* points, int32_t n, QFM_POINTLIST* out);
int32_t QFM_BuildClosedCurve(QMEM_HANDLE hMem, const QPOINT* points, int32_t n, QFM_POINTLIST* out,
                             int32_t scale);
int32_t QFM_CubicSpline(QMEM_HANDLE hMem, const QPOINT* points, int32_t n, QFM_POINTLIST* out,
                        int32_t scale);
int32_t QFM_SolveTangents(QMEM_HANDLE hMem, float* rhs, int32_t n, const float* sub,
                          const float* diag, const float* super);
int32_t QFM_BuildEyeMask(QMEM_HANDLE hMem, const QPOINT eye[4], QFM_MASK* out,
                         const QFM_MODEL* model);
int32_t QFM_BuildMirroredEyeMask(QMEM_HANDLE hMem, const QPOINT eye[4], QFM_MASK* out,
                                 const QFM_MODEL* model);
int32_t QFM_BuildLipMask(QMEM_HANDLE hMem, const QPOINT lips[6], QFM_MASK* out,
                         const QFM_MODEL* model, int32_t fourPoints);
int32_t QFM_BuildCurveMask(QMEM_HANDLE hMem, const QFM_POINTLIST* outer, const QFM_POINTLIST* inner,
                           int32_t scale, QFM_MASK* out);
int32_t QFM_FindLipGapRows(int32_t* rows, const QFM_MASK* model, const QPOINT anchors[6]);
int32_t QFM_CutMaskByLine(QFM_MASK* m, QPOINT p, QPOINT q, const QFM_MASK* keep,
                          int32_t restoreDisc);
int32_t QFM_InvertFromSeed(QMEM_HANDLE hMem, QFM_PLANE* plane, int32_t x, int32_t y);
int32_t QFM_FeatherMask(QMEM_HANDLE hMem, uint8_t* pixels, int32_t pitch, int32_t width,
                        int32_t height, int32_t step, int32_t radius);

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
void QFM_BlendColorThroughMask(QSVL_OFFSCREEN* image, const QFM_MASK* mask, int32_t color,
                               int32_t weight, int32_t mode);
void QFM_BlendMaskRows(QSVL_OFFSCREEN* image, const QFM_MASK* mask, int32_t converted,
                       int32_t weight, int32_t mode);
int64_t QFM_SumMaskedLuma(const uint8_t* mask, int32_t maskPitch, const uint8_t* luma,
                          int32_t lumaPitch, int32_t width, int32_t height, int64_t* sum);

/* ---- drawing primitives -------------------------------------------------------------- */
int32_t QFM_AllocImage(QMEM_HANDLE hMem, QSVL_OFFSCREEN* img, uint32_t code, int32_t width,
                       int32_t height);
int32_t QFM_FreeImage(QMEM_HANDLE hMem, QSVL_OFFSCREEN* img);
int32_t QFM_FillImage(QSVL_OFFSCREEN* img, uint8_t value);
int32_t QFM_CopyImage(const QSVL_OFFSCREEN* src, QSVL_OFFSCREEN* dst);
int32_t QFM_CopyImageRect(const QSVL_OFFSCREEN* src, int32_t sx, int32_t sy, QSVL_OFFSCREEN* dst,
                          int32_t dx, int32_t dy, int32_t width, int32_t height);
uint32_t QFM_GetPixel(const QSVL_OFFSCREEN* img, int32_t x, int32_t y);
void QFM_SetPixel(QSVL_OFFSCREEN* img, int32_t x, int32_t y, uint32_t value);
uint32_t QFM_GetLuma(const QSVL_OFFSCREEN* img, int32_t x, int32_t y);
int32_t QFM_ResizePlane(const uint8_t* src, int32_t srcPitch, int32_t sw, int32_t sh, uint8_t* dst,
                        int32_t dstPitch, int32_t dw, int32_t dh, int32_t mode);
int32_t QFM_ResizeImage(const QSVL_OFFSCREEN* src, QSVL_OFFSCREEN* dst, int32_t mode);
void QFM_CopyRows(uint8_t* dst, int32_t dstPitch, const uint8_t* src, int32_t srcPitch,
                  int32_t rowBytes, int32_t rows);

uint32_t QFM_PixelYCbCrToRGB(uint32_t ycc);
uint32_t QFM_PixelRGBToYCbCr(uint32_t bgr);
uint32_t QFM_ColorToYCbCr(int32_t color);
int32_t QFM_Luma(int32_t r, int32_t g, int32_t b);
int32_t QFM_GreenRedRatio(int32_t y, int32_t cb, int32_t cr);

int32_t QFM_AllocPlane(QMEM_HANDLE hMem, QFM_PLANE* plane, int32_t width, int32_t height);
int32_t QFM_AllocMask(QMEM_HANDLE hMem, QFM_MASK* mask, const QRECT* rect);
void QFM_FreePlane(QMEM_HANDLE hMem, uint8_t** pixels);
int32_t QFM_FreeMask(QMEM_HANDLE hMem, QFM_MASK* mask);
void QFM_FillPlane(QFM_PLANE* plane, uint8_t value);
void QFM_FillMask(QFM_MASK* mask, uint8_t value);
int32_t QFM_CopyPlane(const QFM_PLANE* src, QFM_PLANE* dst);
void QFM_CopyMaskOverlap(const QFM_MASK* src, QFM_MASK* dst);
void QFM_MaskToPlane(QFM_PLANE* out, const QFM_MASK* mask);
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
int32_t QFM_WarpMaskScaled(QMEM_HANDLE hMem, const QFM_MASK* src, const QPOINT srcTri[3],
                           const QPOINT dstTri[3], QFM_MASK* dst, QFM_COMBINEFN combine,
                           int32_t mode);
int32_t QFM_PlaceMask(QMEM_HANDLE hMem, const QFM_MASK* model, const QPOINT anchors[3],
                      const QPOINT face[3], QFM_MASK* out, int32_t mode, uint8_t fill);
void QFM_WarpImage24(const QSVL_OFFSCREEN* src, int32_t sox, int32_t soy, const QPOINT srcTri[3],
                     const QPOINT dstTri[3], QSVL_OFFSCREEN* dst, int32_t dox, int32_t doy);
int32_t QFM_WarpModelImage(QMEM_HANDLE hMem, const QSVL_OFFSCREEN* src, int32_t sox, int32_t soy,
                           const QPOINT srcTri[3], const QPOINT dstTri[3], QSVL_OFFSCREEN* dst,
                           int32_t dox, int32_t doy, QFM_COMBINEFN combine, int32_t mode);
int32_t QFM_PlaceModelImage(QMEM_HANDLE hMem, const QSVL_OFFSCREEN* model, const QRECT* modelRect,
                            const QPOINT anchors[3], const QPOINT face[3], QSVL_OFFSCREEN* out,
                            QRECT* outRect, uint8_t fill, int32_t mode);
/* 1 when the three points span a triangle (non-zero area). */
int32_t QFM_IsProperTriangle(const QPOINT tri[3]);

/* ---- fixed-point maths ----------------------------------------------------------------- */
uint32_t QFM_ISqrt(uint32_t x);
float QFM_Sqrt(float x);
float QFM_Sin(float x);
float QFM_Cos(float x);
float QFM_ACos(float x);
float QFM_ATan(float x);
float QFM_Log(int32_t n);
/* Returns 1 when the inverse was written, 0 for a singular matrix. */
int32_t QFM_InvertMatrix(const float* src, float* dst, int32_t n);

/* ---- mask filters, lines and fills -------------------------------------------------------- */
int32_t QFM_BoxMean(QMEM_HANDLE hMem, const uint8_t* src, int32_t srcPitch, int32_t srcType,
                    uint8_t* dst, int32_t dstPitch, int32_t dstType, int32_t width, int32_t height,
                    int32_t window);
void QFM_Integral16(const uint8_t* src, int32_t pitch, int32_t type, uint16_t* sums,
                    uint32_t* sqsums, int32_t stride, int32_t width, int32_t height);
int32_t QFM_DilatePlane(QMEM_HANDLE hMem, uint8_t* pixels, int32_t pitch, int32_t width,
                        int32_t height, int32_t radius);
int32_t QFM_CopyDilatePlane(QMEM_HANDLE hMem, const QFM_PLANE* src, QFM_PLANE* dst, int32_t radius);
int32_t QFM_ReplacePlaneValues(QFM_PLANE* plane, QFM_MATCHFN match, uint8_t reference,
                               QFM_VALUEFN value, uint8_t byte);
void QFM_DrawLine(uint8_t* pixels, int32_t pitch, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                  QFM_VALUEFN value, uint8_t byte);
void QFM_DrawScaledLine(uint8_t* pixels, int32_t pitch, QPOINT p0, QPOINT p1, int32_t scale,
                        uint8_t byte);
void QFM_DrawLineQ15(uint8_t* pixels, int32_t pitch, int32_t width, int32_t height, QPOINT p0,
                     QPOINT p1, uint8_t byte, int32_t halfWidth);
void QFM_DrawRegionHull(QFM_PLANE* plane, QFM_MATCHFN match, uint8_t reference, uint8_t byte);
int32_t QFM_FloodFill(QMEM_HANDLE hMem, const QFM_PLANE* src, QFM_PLANE* dst, int32_t seedX,
                      int32_t seedY, QFM_MATCHFN match, uint8_t reference, QFM_VALUEFN value,
                      uint8_t byte);
int32_t QFM_FloodFillStack(QMEM_HANDLE hMem, const QFM_PLANE* src, QFM_PLANE* dst,
                           const QFM_PLANE* gate, int32_t seedX, int32_t seedY, QFM_MATCHFN match,
                           uint8_t reference, QFM_VALUEFN value, uint8_t byte);
int32_t QFM_FillHoles(QMEM_HANDLE hMem, uint8_t* pixels, int32_t pitch, int32_t width,
                      int32_t height, QFM_MATCHFN match, uint8_t reference, uint8_t byte);


/* ---- control-point warp and colour model blend ---------------------------------------------- */
enum { QFM_WARP_MLS = 0, QFM_WARP_TPS = 3 };
/* Warps `src` (0x00600013, 0x00700013 or 0x10100011) along n point pairs into a
 * new image *dst of the same layout that covers the warped model; *origin is
 * its first pixel in image coordinates. *dst is allocated here and owned by
 * the caller (QFM_FreeImage) on success; on an error nothing stays allocated. */
int32_t QFM_WarpByControlPoints(QMEM_HANDLE hMem, const QSVL_OFFSCREEN* src, QSVL_OFFSCREEN* dst,
                                QPOINT* origin, const QPOINT* srcPts, const QPOINT* dstPts,
                                int32_t n, uint8_t fill, int32_t method);
/* Affine moving-least-squares image of v; phat, qhat hold n (x, y) pairs. */
void QFM_MLSMapPoint(double out[2], const QPOINT* v, const double pstar[2], const double qstar[2],
                     const double* phat, const double* qhat, const double* weights, int32_t n);
/* Draws an 8-bit model through the colour blend, or a three-byte model
 * (bytes B, G, R) by multiplication when mode is 0x10, first pixel at (x, y). */
void QFM_BlendColorModel(QSVL_OFFSCREEN* img, const QSVL_OFFSCREEN* model, int32_t x, int32_t y,
                         int32_t weight, int32_t color, int32_t mode);

/* ---- renderers ---------------------------------------------------------------------------- */
/* Levels are 0..100 (values outside are clamped before use); colours R | G << 8 | B << 16.
 * Model setters copy the record (its planes and anchors stay the caller's and
 * must outlive the slot) after checking format, size, pitches, planes and
 * anchors; a refused record leaves the slot unchanged. */
int32_t QFM_SetBlushIntensity(QFM_ENGINE* e, int32_t level);
int32_t QFM_SetBlushModel(QFM_ENGINE* e, const QFM_MODEL* model);
int32_t QFM_SetBlushMultiColor(QFM_ENGINE* e, const int32_t* colors, int32_t n);
int32_t QFM_SetBlushMultiIntensity(QFM_ENGINE* e, const int32_t* levels, int32_t n);
int32_t QFM_Blush(QFM_ENGINE* e, QSVL_OFFSCREEN* img);

int32_t QFM_SetEyeLashIntensity(QFM_ENGINE* e, int32_t level);
int32_t QFM_SetEyeLashColor(QFM_ENGINE* e, int32_t color);
int32_t QFM_EnableLowerEyeLash(QFM_ENGINE* e, int32_t on);
int32_t QFM_SetUpperEyeLashModel(QFM_ENGINE* e, const QFM_MODEL* model);
int32_t QFM_SetLowerEyeLashModel(QFM_ENGINE* e, const QFM_MODEL* model);
int32_t QFM_SetEyeLineIntensity(QFM_ENGINE* e, int32_t level);
int32_t QFM_SetEyeLineColor(QFM_ENGINE* e, int32_t color);
int32_t QFM_EnableLowerEyeLine(QFM_ENGINE* e, int32_t on);
int32_t QFM_SetUpperEyeLineModel(QFM_ENGINE* e, const QFM_MODEL* model);
int32_t QFM_SetLowerEyeLineModel(QFM_ENGINE* e, const QFM_MODEL* model);
int32_t QFM_EyeLash(QFM_ENGINE* e, QSVL_OFFSCREEN* img);
int32_t QFM_EyeLine(QFM_ENGINE* e, QSVL_OFFSCREEN* img);

int32_t QFM_SetEyeShadowIntensity(QFM_ENGINE* e, int32_t level);
int32_t QFM_SetEyeGlitterIntensity(QFM_ENGINE* e, int32_t level);
int32_t QFM_SetEyeSparkleModel(QFM_ENGINE* e, const QFM_MODEL* model);
int32_t QFM_SetEyeShadowModel(QFM_ENGINE* e, const QFM_MODEL* model);
int32_t QFM_SetEyeShadowMultiColor(QFM_ENGINE* e, const int32_t* colors, int32_t n);
int32_t QFM_SetEyeSparkleMultiIntensity(QFM_ENGINE* e, const int32_t* levels, int32_t n);
int32_t QFM_SetEyeShadowMultiIntensity(QFM_ENGINE* e, const int32_t* levels, int32_t n);
int32_t QFM_EyeShadow(QFM_ENGINE* e, QSVL_OFFSCREEN* img);

int32_t QFM_SetLipStickIntensity(QFM_ENGINE* e, int32_t level);
int32_t QFM_SetLipGlossIntensity(QFM_ENGINE* e, int32_t level);
int32_t QFM_SetLipSmoothIntensity(QFM_ENGINE* e, int32_t level);
int32_t QFM_SetLipStickColor(QFM_ENGINE* e, int32_t color);
int32_t QFM_SetLipTattoosIntensity(QFM_ENGINE* e, int32_t level);
int32_t QFM_SetLipTattoosModel(QFM_ENGINE* e, const QFM_MODEL* model);
int32_t QFM_LipStick(QFM_ENGINE* e, QSVL_OFFSCREEN* img);
int32_t QFM_LipTattoos(QFM_ENGINE* e, QSVL_OFFSCREEN* img);
/* Lip shape S0..S5 from the engine's lip points (mode 3 uses the lip curves). */
int32_t QFM_BuildLipShape(QFM_ENGINE* e, QPOINT shape[6]);

int32_t QFM_SetEyebrowIntensity(QFM_ENGINE* e, int32_t level);
int32_t QFM_SetEyebrowThickness(QFM_ENGINE* e, int32_t weight);
int32_t QFM_SetEyeBrowColor(QFM_ENGINE* e, int32_t color);
int32_t QFM_SetEyeBrowModel(QFM_ENGINE* e, const QFM_MODEL* model);
int32_t QFM_Eyebrow(QFM_ENGINE* e, QSVL_OFFSCREEN* img);
/* Squared distance to the nearest of n curve points, and that point's index,
 * for every pixel of the inclusive region x0..x1, y0..y1 (row by row). */
void QFM_BuildCurveDistanceMap(const QPOINT* curve, int32_t n, int32_t x0, int32_t y0, int32_t x1,
                               int32_t y1, int32_t* dist, int32_t* index);
int32_t QFM_SmoothMap3x3(QMEM_HANDLE hMem, int32_t* map, int32_t width, int32_t height);

#ifdef __cplusplus
}
#endif

#endif
