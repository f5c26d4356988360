/*
 * Skin module internals shared by its feature files and their tests: the
 * context's and the soften-engine record's layouts, and the steps of the
 * skin mask and of every feature. The entry points are in qfs_skin.h.
 */
#ifndef LUMVI_QFS_SKIN_INTERNAL_H
#define LUMVI_QFS_SKIN_INTERNAL_H

#include <stdint.h>

#include "qfs_skin.h"
#include "qimg.h"
#include "qthr.h"
#include "retouch/internal/qfs_segment.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    QPOINT points[95];
    int32_t i32Count;
} QFS_FACEPOINTS;

struct QSS_ENGINE {
    QMEM_HANDLE hMem;
    int32_t i32Value;
    int32_t i32SubMode;
    int32_t i32Level0;
    int32_t i32Level1;
    int32_t i32Chroma;
    int32_t i32Changed;
    QIMG_PYRAMID* pImagePyr;
    QIMG_PYRAMID* pDetailPyr;
    int32_t i32PyrCount;
};

struct QFS_CONTEXT {
    QMEM_HANDLE hMemory;
    QFM_ENGINE* hMakeup;
    QFS_SEGMENTER* hSegmenter;
    uint32_t u32Flags;
    QIMG_IMAGE stImage;
    int32_t i32FaceCount;
    int32_t* pi32Angle;
    QRECT* prcFace;
    QFS_KEYPOINTS* pKeyPoints;
    int32_t* pi32ColorModel;
    QIMG_MASK stSkinMask;
    int32_t i32MaskScale;
    int32_t i32DePouchLevel;
    int32_t i32TeethLevel;
    int32_t i32BrightLevel;
    int32_t i32EyeLevel;
    uint32_t u32SoftenMode;
    int32_t i32SoftenLevel;
    int32_t i32MendLevel;
    QSS_ENGINE* hSoften;
    int32_t i32FoundationLevel;
    uint32_t u32FoundationColor;
    int32_t i32ShineLevel;
    int32_t i32ShineArea;
    // The least window (pixels) of a shine highlight or an under-eye pouch
    // whose treatment runs its rows in bands on pThreads, and the least
    // soften level (samples) whose block matching runs its strips there:
    // smaller ones cost more in hand-offs than the bands save. Tests lower
    // it to run every window and level in bands.
    int32_t i32BandWindowPixels;
    QTHR_POOL* pThreads;  // the engine's workers for bands of rows, or null (borrowed)
};

/* ---- soften-engine record ---- */
/* The setters return the value they replace, or QSS_ERR_NOENGINE for a null record. */
enum { QSS_ERR_NOENGINE = -1 };
/* *out is owned by the caller (the context) and freed with QSS_ReleaseEngine. */
int32_t QSS_CreateEngine(QMEM_HANDLE hMem, int32_t value, QSS_ENGINE** out);
int32_t QSS_SetEngineMode(QSS_ENGINE* e, int32_t subMode, int32_t chroma);
int32_t QSS_SetEngineLevel(QSS_ENGINE* e, int32_t level, int32_t slot);
void QSS_ReleaseEngine(QSS_ENGINE* e);

/* ---- brightening and foundation, mend ---- */
int32_t QFS_ComplexionGains(int32_t bright, int32_t foundation, int32_t* A, int32_t* D);
int32_t QFS_ComplexionKernel(QMEM_HANDLE hMem, const QIMG_IMAGE* src, QIMG_IMAGE* dst, const QIMG_MASK* mask, int32_t c,
                             int32_t A, int32_t D, uint32_t colour, QTHR_POOL* pool);
/* QFS_ComplexionKernel with a kernel set: 0 the best this processor runs, 1
 * without the AVX-512BW word kernel, 2 the plain pair loop, 3 the AVX2 word
 * kernel (for tests and measurements). */
int32_t QFS_ComplexionKernelWith(QMEM_HANDLE hMem, const QIMG_IMAGE* src, QIMG_IMAGE* dst, const QIMG_MASK* mask,
                                 int32_t c, int32_t A, int32_t D, uint32_t colour, QTHR_POOL* pool, int32_t kernels);
int32_t QFS_ApplyComplexion(QFS_CONTEXT* ctx, const QIMG_IMAGE* src, QIMG_IMAGE* dst);
/* Ownership: *out (256 entries) is taken from hMem; the caller frees it. */
int32_t QSM_MakeCurve(QMEM_HANDLE hMem, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t** out);
int32_t QSM_MendKernel(QMEM_HANDLE hMem, uint8_t* first, int32_t pitch, const QIMG_MASK* mask, const QRECT* win,
                       int32_t c, int32_t level, QTHR_POOL* pool);
/* QSM_MendKernel with a kernel set: 0 the best this processor runs, 1 without
 * the AVX-512BW word kernel, 2 the plain pair loop, 3 the AVX2 word kernel
 * (for tests and measurements). */
int32_t QSM_MendKernelWith(QMEM_HANDLE hMem, uint8_t* first, int32_t pitch, const QIMG_MASK* mask, const QRECT* win,
                           int32_t c, int32_t level, QTHR_POOL* pool, int32_t kernels);
int32_t QSM_MendWindow(QMEM_HANDLE hMem, const QIMG_IMAGE* src, QIMG_IMAGE* dst, const QIMG_MASK* mask, int32_t c,
                       int32_t level, QTHR_POOL* pool);
int32_t QSM_ApplyMend(QFS_CONTEXT* ctx, const QIMG_IMAGE* src, QIMG_IMAGE* dst);
/* ---- under-eye de-pouch ---- */
/* pool: workers for bands of rows (null: this thread; the same bytes), for
 * pouch windows of bandPixels pixels or more. */
int32_t QDP_DePouchFace(QMEM_HANDLE hMem, QIMG_IMAGE* dst, const QPOINT corners[4], int32_t level, QTHR_POOL* pool,
                        int32_t bandPixels);
void QDP_PouchBox(QRECT* out, const QPOINT poly[4], int32_t width, int32_t height, int32_t margin);
int32_t QDP_PouchWorker(QMEM_HANDLE hMem, QIMG_IMAGE* dst, int32_t level, const QRECT* rect, const QPOINT poly[4],
                        int32_t firstEye, QTHR_POOL* pool);
void QDP_WarpTemplateTriangle(const QIMG_MASK* tmpl, const QPOINT src[3], const QPOINT dst[3], QIMG_MASK* mask);
int32_t QDP_ToneLowPass(QMEM_HANDLE hMem, QIMG_BPLANE* plane, int32_t level, const QIMG_MASK* mask, int32_t isLuma);
int32_t QDP_DropTinySpots(QMEM_HANDLE hMem, QIMG_MASK* spots);
/* The built-in 120 x 95 pouch template (255 inside, 0 outside). */
/* Static table, never freed. */
const uint8_t* QDP_PouchTemplate(void);
/* ---- eye brightening ---- */
/* pool: workers for bands of rows (null: this thread; the same bytes). */
int32_t QEB_BrightenFaceEyes(QMEM_HANDLE hMem, const QIMG_IMAGE* src, const QRECT* face, int32_t code,
                             const QPOINT* centres, int32_t level, QIMG_IMAGE* dst, QTHR_POOL* pool);
int32_t QEB_FindEyeBoxes(const QRECT* rect, int32_t code, const QPOINT* centres, QRECT* first, QRECT* second);
int32_t QEB_BuildEyeMasks(QMEM_HANDLE hMem, const QIMG_IMAGE* src, const QRECT* rect, int32_t scale, const QRECT* first,
                          const QRECT* second, QIMG_MASK* firstMask, QIMG_MASK* secondMask);
int32_t QEB_ExtractEyeMask(QMEM_HANDLE hMem, const QIMG_IMAGE* small, const uint8_t* skin, int32_t skinStride,
                           const QRECT* box, QIMG_MASK* mask, int32_t scale);
int32_t QEB_FillComponent(uint8_t* map, int32_t stride, int32_t w, int32_t h, QPOINT start, int16_t* queue,
                          int32_t capacity, int32_t* count, QPOINT* centroid);
void QEB_ClearMaskBorder(QIMG_MASK* mask);
void QEB_CropView(QIMG_IMAGE* view, const QRECT* rect);
int32_t QEB_FaceScale(const QRECT* rect, int32_t limit);
int32_t QEB_BoostDetail(QMEM_HANDLE hMem, QIMG_IMAGE* view, int32_t level, const QIMG_MASK* mask, int32_t scale,
                        QTHR_POOL* pool);

/* ---- context ---- */
/* Fills and returns out; its planes are borrowed from in. */
QIMG_IMAGE* QFS_ToInternalImage(QIMG_IMAGE* out, const QFS_IMAGE* in);

/* ---- skin mask ---- */
int32_t QFS_DetectSkinRegions(QMEM_HANDLE hMem, QFS_SEGMENTER* seg, const QIMG_IMAGE* image, const QRECT* faces,
                              int32_t count, const int32_t* angles, const QFS_FACEPOINTS* points, int32_t scaleX,
                              int32_t scaleY, QIMG_MASK* mask, int32_t segment);
int32_t QFS_CutFaceParts(QFM_ENGINE* makeup, const QFS_KEYPOINTS* sets, const QFS_FACEPOINTS* points, int32_t count,
                         QIMG_MASK* mask, int32_t scale);
void QFS_DrawMaskLine(QIMG_MASK* mask, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t divisor, int32_t value);
int32_t QFS_ColorModelSize(void);
int32_t QFS_SplatColorModel(uint32_t colour, int32_t* bins, int32_t weight);
int32_t QFS_ApplyColorModel(QMEM_HANDLE hMem, const QIMG_IMAGE* image, const QIMG_MASK* faceMask, int32_t* model,
                            QIMG_MASK* mask, int32_t scaleX, int32_t scaleY);
int32_t QFS_RemoveSmallBlobs(QMEM_HANDLE hMem, QIMG_MASK* mask);

/* ---- deblemish, shine removal, teeth whitening ---- */
/* Maps both records; -102 when their sizes differ, -101 when their formats do. */
int32_t QFS_MapImagePair(const QFS_IMAGE* src, const QFS_IMAGE* dst, QIMG_IMAGE* in, QIMG_IMAGE* out);
/* Each face's skin regions: with one face the context's mask itself; with
 * several, the regions touching the face's ellipse, moved out of a working
 * copy (first face first). */
typedef struct {
    QIMG_MASK stCopy;
    QIMG_MASK stFace;
} QFS_FACEREGIONS;
int32_t QFS_BeginFaceRegions(const QFS_CONTEXT* ctx, QFS_FACEREGIONS* fr);
/* Null when face i has no region of its own (it is skipped). */
/* Borrowed from the context or fr, valid until the next call or QFS_EndFaceRegions. */
const QIMG_MASK* QFS_FaceRegion(const QFS_CONTEXT* ctx, QFS_FACEREGIONS* fr, int32_t i);
void QFS_EndFaceRegions(const QFS_CONTEXT* ctx, QFS_FACEREGIONS* fr);

#ifdef __cplusplus
}
#endif

#endif
