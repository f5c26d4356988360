/*
 * Skin module: the per-face (or all-faces) skin context that every skin
 * retouch feature works on, its soften-engine record, and the skin mask
 * (0 no skin .. 255 full skin) built once per image by graph cut or by
 * colour region growing, with eyes, brows and lips cut out.
 */
#ifndef LUMVI_QFS_SKIN_H
#define LUMVI_QFS_SKIN_H

#include <stdint.h>

#include "qfm_makeup.h"
#include "qfs_segment.h"
#include "qimg.h"
#include "qmem.h"
#include "qsvl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QFS_ERR_NULL = -2,
    QFS_ERR_FORMAT = -101,
    QFS_ERR_SIZE = -102,
    QFS_ERR_NOMEM = -201,
    QFS_ERR_NOFACES = -905,
    QFS_ERR_NOTHING = -1001,
    QFS_ERR_EMPTYRECT = -1003,
    QFS_ERR_NOKEYPOINTS = -1301,
    QFS_ERR_KEYPOINTCOUNT = -1302
};

/* Creation flags. */
enum {
    QFS_FLAG_ALLFACES = 0x10,
    QFS_FLAG_KEEPSEGMENTER = 0x10000,
    QFS_FLAG_GRAPHCUT = 0x100000
};

/* The caller's image: the skin format enumeration 0..15 in i32Format. Packed
 * formats and the single plane use pi32Pitch[0] and ppu8Plane[0]. */
typedef struct {
    int32_t i32Width;
    int32_t i32Height;
    int32_t i32Format;
    int32_t pi32Pitch[4];
    uint8_t* ppu8Plane[4];
} QFS_IMAGE;

typedef struct {
    QPOINT* pPoints;
    int32_t i32Count; /* 4, 16, 24 or 95 */
} QFS_KEYPOINTS;

typedef struct {
    QRECT* prcFace;
    int32_t* pi32Angle;
    QFS_KEYPOINTS* pKeyPoints;
    int32_t i32Count;
    QFM_ENGINE* hMakeup;
} QFS_FACEINFO;

typedef struct {
    QPOINT points[95];
    int32_t i32Count;
} QFS_FACEPOINTS;

typedef struct {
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
} QSS_ENGINE;

typedef struct {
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
} QFS_CONTEXT;

typedef struct {
    int32_t i32Codebase;
    int32_t i32Major;
    int32_t i32Minor;
    int32_t i32Build;
    const char* szVersion;
    const char* szBuildDate;
    const char* szNotice;
} QFS_VERSION;

/* ---- soften-engine record ---- */
int32_t QSS_CreateEngine(QMEM_HANDLE hMem, int32_t value, QSS_ENGINE** out);
int32_t QSS_SetEngineMode(QSS_ENGINE* e, int32_t subMode, int32_t chroma);
int32_t QSS_SetEngineLevel(QSS_ENGINE* e, int32_t level, int32_t slot);
void QSS_ReleaseEngine(QSS_ENGINE* e);

/* ---- skin soften, brightening, foundation and mend, de-pouch, eye
 * brightening. Every feature takes the context, a source and a destination
 * image (the engine API gives the same image twice). Setters store any
 * value; the features clamp levels to the range their formulas hold for. */
int32_t QSS_SetSkinSoftenMode(QFS_CONTEXT* ctx, int32_t flags); /* previous mode, -2 */
int32_t QSS_SetSkinSoftenLevel(QFS_CONTEXT* ctx, int32_t level); /* previous level, -2 */
int32_t QSS_SkinSoften(QFS_CONTEXT* ctx, const QFS_IMAGE* src, QFS_IMAGE* dst);
/* Brightening and foundation, mend: in place, src and dst must be the same
 * record (-2 otherwise). A level of -1 leaves that level as it is. */
int32_t QFS_SetSkinComplexionLevel(QFS_CONTEXT* ctx, int32_t bright, int32_t foundation);
int32_t QFS_SetSkinComplexionColor(QFS_CONTEXT* ctx, uint32_t colour); /* R | G << 8 | B << 16 */
int32_t QFS_SkinComplexion(QFS_CONTEXT* ctx, const QFS_IMAGE* src, QFS_IMAGE* dst, int32_t reserved);
int32_t QSM_SetSkinMendLevel(QFS_CONTEXT* ctx, int32_t level);
int32_t QSM_SkinMend(QFS_CONTEXT* ctx, const QFS_IMAGE* src, QFS_IMAGE* dst);
/* Internals shared with the tests. */
int32_t QFS_ComplexionGains(int32_t bright, int32_t foundation, int32_t* A, int32_t* D);
int32_t QFS_ComplexionKernel(QMEM_HANDLE hMem, const QIMG_IMAGE* src, QIMG_IMAGE* dst, const QIMG_MASK* mask,
                             int32_t c, int32_t A, int32_t D, uint32_t colour);
int32_t QFS_ApplyComplexion(QFS_CONTEXT* ctx, const QIMG_IMAGE* src, QIMG_IMAGE* dst);
/* Ownership: *out (256 entries) is taken from hMem; the caller frees it. */
int32_t QSM_MakeCurve(QMEM_HANDLE hMem, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t** out);
int32_t QSM_MendKernel(QMEM_HANDLE hMem, uint8_t* first, int32_t pitch, const QIMG_MASK* mask, const QRECT* win,
                       int32_t c, int32_t level);
int32_t QSM_MendWindow(QMEM_HANDLE hMem, const QIMG_IMAGE* src, QIMG_IMAGE* dst, const QIMG_MASK* mask, int32_t c,
                       int32_t level);
int32_t QSM_ApplyMend(QFS_CONTEXT* ctx, const QIMG_IMAGE* src, QIMG_IMAGE* dst);
/* Under-eye de-pouch at the context's de-pouch level (100, no setter); src
 * is copied into dst first; the last two arguments are not read. */
int32_t QDP_DePouch(QFS_CONTEXT* ctx, const QFS_IMAGE* src, QFS_IMAGE* dst, int32_t unused1, int32_t unused2);
int32_t QDP_DePouchFace(QMEM_HANDLE hMem, QIMG_IMAGE* dst, const QPOINT corners[4], int32_t level);
void QDP_PouchBox(QRECT* out, const QPOINT poly[4], int32_t width, int32_t height, int32_t margin);
int32_t QDP_PouchWorker(QMEM_HANDLE hMem, QIMG_IMAGE* dst, int32_t level, const QRECT* rect, const QPOINT poly[4],
                        int32_t firstEye);
void QDP_WarpTemplateTriangle(const QIMG_MASK* tmpl, const QPOINT src[3], const QPOINT dst[3], QIMG_MASK* mask);
int32_t QDP_ToneLowPass(QMEM_HANDLE hMem, QIMG_BPLANE* plane, int32_t level, const QIMG_MASK* mask, int32_t isLuma);
int32_t QDP_DropTinySpots(QMEM_HANDLE hMem, QIMG_MASK* spots);
/* The built-in 120 x 95 pouch template (255 inside, 0 outside). */
const uint8_t* QDP_PouchTemplate(void);
/* Eye brightening: -3 when an eye centre lies outside its face rectangle. */
int32_t QEB_SetEyeBrighteningLevel(QFS_CONTEXT* ctx, int32_t level);
int32_t QEB_Eye_Brightening(QFS_CONTEXT* ctx, const QFS_IMAGE* src, QFS_IMAGE* dst);
int32_t QEB_BrightenFaceEyes(QMEM_HANDLE hMem, const QIMG_IMAGE* src, const QRECT* face, int32_t code,
                             const QPOINT* centres, int32_t level, QIMG_IMAGE* dst);
int32_t QEB_FindEyeBoxes(const QRECT* rect, int32_t code, const QPOINT* centres, QRECT* first, QRECT* second);
int32_t QEB_BuildEyeMasks(QMEM_HANDLE hMem, const QIMG_IMAGE* src, const QRECT* rect, int32_t scale,
                          const QRECT* first, const QRECT* second, QIMG_MASK* firstMask, QIMG_MASK* secondMask);
int32_t QEB_ExtractEyeMask(QMEM_HANDLE hMem, const QIMG_IMAGE* small, const uint8_t* skin, int32_t skinStride,
                           const QRECT* box, QIMG_MASK* mask, int32_t scale);
int32_t QEB_FillComponent(uint8_t* map, int32_t stride, int32_t w, int32_t h, QPOINT start, int16_t* queue,
                          int32_t capacity, int32_t* count, QPOINT* centroid);
void QEB_ClearMaskBorder(QIMG_MASK* mask);
void QEB_CropView(QIMG_IMAGE* view, const QRECT* rect);
int32_t QEB_FaceScale(const QRECT* rect, int32_t limit);
int32_t QEB_BoostDetail(QMEM_HANDLE hMem, QIMG_IMAGE* view, int32_t level, const QIMG_MASK* mask, int32_t scale);

/* ---- context ---- */
int32_t QFS_Init(QMEM_HANDLE hMem, uint32_t flags, QFS_CONTEXT** out);
int32_t QFS_SetInputImage(QFS_CONTEXT* ctx, const QFS_IMAGE* image, const QFS_FACEINFO* faces);
void QFS_Release(QFS_CONTEXT* ctx);
const QFS_VERSION* QFS_GetVersion(void);
QIMG_IMAGE* QFS_ToInternalImage(QIMG_IMAGE* out, const QFS_IMAGE* in);

/* ---- skin mask ---- */
int32_t QFS_SkinMaskDetect(QFS_CONTEXT* ctx, QFM_ENGINE* makeup, const QFS_IMAGE* image, QFS_IMAGE* out);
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
const QIMG_MASK* QFS_FaceRegion(const QFS_CONTEXT* ctx, QFS_FACEREGIONS* fr, int32_t i);
void QFS_EndFaceRegions(const QFS_CONTEXT* ctx, QFS_FACEREGIONS* fr);
/* Removes small dark blemishes from every face; src and dst are the same
 * image in the engine's use. reserved1, reserved2 are not used. */
int32_t QDB_Deblemish(QFS_CONTEXT* ctx, const QFS_IMAGE* src, QFS_IMAGE* dst, int32_t reserved1, int32_t reserved2);
int32_t QAS_SetAntishineLevel(QFS_CONTEXT* ctx, int32_t level);
int32_t QAS_SetAntishineArea(QFS_CONTEXT* ctx, int32_t area);
int32_t QAS_Antishine(QFS_CONTEXT* ctx, const QFS_IMAGE* src, QFS_IMAGE* dst);
int32_t QTW_SetTeethWhiteningLevel(QFS_CONTEXT* ctx, int32_t level);
int32_t QTW_Teeth_Whitening(QFS_CONTEXT* ctx, const QFS_IMAGE* src, QFS_IMAGE* dst);

#ifdef __cplusplus
}
#endif

#endif
