/*
 * Makeup engine, the entries the application calls: one engine per face
 * (points, model slots, levels and colours), the model data blob, the masks
 * of face parts other modules cut out (lips, eyes, eyebrows) and the makeup
 * renderers. The drawing machinery they share with sibling modules and tests
 * lives in makeup/internal/.
 *
 * Every entry returns an int32 code, 0 for success (see the QFM_ERR_* list).
 * Engine colours are packed red | green << 8 | blue << 16.
 */
#ifndef LUMVI_QFM_MAKEUP_H
#define LUMVI_QFM_MAKEUP_H

#include <stdint.h>

#include "qmem.h"
#include "qsvl_types.h"
#include "qthr.h"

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

/* ---- records ---------------------------------------------------------------- */
typedef struct {
    uint8_t* pu8Data; /* pixel at (rcMask.left, rcMask.top) */
    int32_t i32Pitch;
    QRECT rcMask; /* right and bottom exclusive */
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

/* ---- engine ------------------------------------------------------------------ */
/* Owned by the caller: *out is released with QFM_ReleaseEngine. */
int32_t QFM_InitialEngine(QMEM_HANDLE hMem, QFM_ENGINE** out);
int32_t QFM_SetInputImage(QFM_ENGINE* e, const QSVL_OFFSCREEN* image);
int32_t QFM_SetInputFaceOutline(QFM_ENGINE* e, const QPOINT* points, int32_t count);
int32_t QFM_SetLipKeyPts(QFM_ENGINE* e, const QFM_POINTLIST* first, const QFM_POINTLIST* second, int32_t mode);
int32_t QFM_SetModelData(QFM_ENGINE* e, const uint8_t* blob, int32_t length);
/* Borrowed: static read-only memory, valid for the life of the program (the
 * built-in "makeup_basic" blob, the default models of every kind). */
int32_t QFM_GetBasicModelData(const uint8_t** data, int32_t* length);
int32_t QFM_EnableAdaptiveLipMask(QFM_ENGINE* e, int32_t on);
/* Workers the renderers cut their rows over (null: the caller's thread
 * only); borrowed, it must outlive the engine's feature calls. The result is
 * the same for every pool. */
int32_t QFM_SetThreadPool(QFM_ENGINE* e, QTHR_POOL* pool);
void QFM_ReleaseEngine(QFM_ENGINE* e);
const QFF_VERSION* QFM_GetVersion(void);

/* Read-only views for callers and tests. */
int32_t QFM_GetLipMode(const QFM_ENGINE* e);
/* Borrowed: a copy of the slot whose planes and anchors belong to the blob or
 * the caller's model, valid while that memory is. */
int32_t QFM_GetModel(const QFM_ENGINE* e, int32_t kind, QFM_MODEL* out);
/* Stores a model in the slot of its kind after checking the record (known
 * format, size, pitches of at least a row, planes, anchors inside the
 * model); a refused record (QFM_ERR_MODEL_PLANE, QFM_ERR_POINTCOUNT) leaves
 * the slot unchanged. */
int32_t QFM_SetModel(QFM_ENGINE* e, int32_t kind, const QFM_MODEL* model);
int32_t QFM_GetColors(const QFM_ENGINE* e, int32_t kind, int32_t colors[4], int32_t* count);

/* ---- face-part masks -------------------------------------------------------------- */
/* Borrowed: the engine's cached masks, valid until that eye's points or the
 * eye-region model change, a 16-point outline is given or the engine is
 * released; never free them. */
int32_t QFM_GetEyeMasks(QFM_ENGINE* e, QFM_MASK* eye1, QFM_MASK* eye2);
/* Borrowed: out->pu8Data is the engine's cached plain lip mask, valid until the
 * lip points, the lip mode or the lip-shape model change, or the engine is
 * released; never free it. */
int32_t QFM_GetLipMask(QFM_ENGINE* e, QFM_MASK* out);
/* Borrowed: the engine's rendering lip mask, valid until the lip points, the
 * lip mode, the adaptive flag or the lip-shape model change, or the engine is
 * released; never free it. */
int32_t QFM_GetAdaptiveLipMask(QFM_ENGINE* e, QFM_MASK* out);
/* Borrowed: the engine's lip curves, valid until the lip points or mode change
 * or the engine is released; never free them. */
int32_t QFM_GetLipCurves(QFM_ENGINE* e, QFM_POINTLIST* outer, QFM_POINTLIST* inner);
/* Borrowed: the engine's lists, valid until the next call or the engine's
 * release; never free them. */
int32_t QFM_GetEyebrowCurves(QFM_ENGINE* e, QFM_POINTLIST* brow1, QFM_POINTLIST* brow2);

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

int32_t QFM_SetEyebrowIntensity(QFM_ENGINE* e, int32_t level);
int32_t QFM_SetEyebrowThickness(QFM_ENGINE* e, int32_t weight);
int32_t QFM_SetEyeBrowColor(QFM_ENGINE* e, int32_t color);
int32_t QFM_SetEyeBrowModel(QFM_ENGINE* e, const QFM_MODEL* model);
int32_t QFM_Eyebrow(QFM_ENGINE* e, QSVL_OFFSCREEN* img);
#ifdef __cplusplus
}
#endif

#endif
