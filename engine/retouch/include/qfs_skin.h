/*
 * Skin module entry points: the per-face (or all-faces) skin context that
 * every skin retouch feature works on, the skin mask (0 no skin .. 255 full
 * skin) built once per image by graph cut or by colour region growing, and
 * the features themselves. The context's layout and the features' steps are
 * in retouch/internal/qfs_skin_internal.h.
 */
#ifndef LUMVI_QFS_SKIN_H
#define LUMVI_QFS_SKIN_H

#include <stdint.h>

#include "qfm_makeup.h"
#include "qmem.h"
#include "qsvl_types.h"
#include "qthr.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QFS_OK = 0,
    QFS_ERR_NULL = -2,
    QFS_ERR_EYEOUTSIDE = -3, /* eye brightening: an eye centre outside its face rectangle */
    QFS_ERR_FORMAT = -101,
    QFS_ERR_SIZE = -102,
    QFS_ERR_NOMEM = -201,
    QFS_ERR_NOCENTRES = -904, /* eye brightening: no eye centres */
    QFS_ERR_NOFACES = -905,
    QFS_ERR_NOTHING = -1001,
    QFS_ERR_EMPTYRECT = -1003,
    QFS_ERR_NOKEYPOINTS = -1301,
    QFS_ERR_KEYPOINTCOUNT = -1302
};

/* Creation flags. */
enum { QFS_FLAG_ALLFACES = 0x10, QFS_FLAG_KEEPSEGMENTER = 0x10000, QFS_FLAG_GRAPHCUT = 0x100000 };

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

typedef struct QSS_ENGINE QSS_ENGINE;
typedef struct QFS_CONTEXT QFS_CONTEXT;

typedef struct {
    int32_t i32Codebase;
    int32_t i32Major;
    int32_t i32Minor;
    int32_t i32Build;
    const char* szVersion;
    const char* szBuildDate;
    const char* szNotice;
} QFS_VERSION;

/* ---- context ---- */
/* *out is owned by the caller and freed with QFS_Release. */
int32_t QFS_Init(QMEM_HANDLE hMem, uint32_t flags, QFS_CONTEXT** out);
int32_t QFS_SetInputImage(QFS_CONTEXT* ctx, const QFS_IMAGE* image, const QFS_FACEINFO* faces);
void QFS_Release(QFS_CONTEXT* ctx);
/* Workers the features cut their rows over (null: the caller's thread only);
 * borrowed, it must outlive the context's feature calls. The result is the
 * same for every pool. */
int32_t QFS_SetThreadPool(QFS_CONTEXT* ctx, QTHR_POOL* pool);
/* Static record, never freed. */
const QFS_VERSION* QFS_GetVersion(void);

/* ---- skin mask ---- */
int32_t QFS_SkinMaskDetect(QFS_CONTEXT* ctx, QFM_ENGINE* makeup, const QFS_IMAGE* image, QFS_IMAGE* out);

/* ---- skin soften, brightening, foundation and mend, de-pouch, eye
 * brightening. Every feature takes the context, a source and a destination
 * image (the engine API gives the same image twice). Setters store any
 * value; the features clamp levels to the range their formulas hold for. */
int32_t QSS_SetSkinSoftenMode(QFS_CONTEXT* ctx, int32_t flags);  /* previous mode, QFS_ERR_NULL */
int32_t QSS_SetSkinSoftenLevel(QFS_CONTEXT* ctx, int32_t level); /* previous level, QFS_ERR_NULL */
int32_t QSS_SkinSoften(QFS_CONTEXT* ctx, const QFS_IMAGE* src, QFS_IMAGE* dst);
/* Brightening and foundation, mend: in place, src and dst must be the same
 * record (QFS_ERR_NULL otherwise). A level of -1 leaves that level as it is. */
int32_t QFS_SetSkinComplexionLevel(QFS_CONTEXT* ctx, int32_t bright, int32_t foundation);
int32_t QFS_SetSkinComplexionColor(QFS_CONTEXT* ctx, uint32_t colour); /* R | G << 8 | B << 16 */
int32_t QFS_SkinComplexion(QFS_CONTEXT* ctx, const QFS_IMAGE* src, QFS_IMAGE* dst, int32_t reserved);
int32_t QSM_SetSkinMendLevel(QFS_CONTEXT* ctx, int32_t level);
int32_t QSM_SkinMend(QFS_CONTEXT* ctx, const QFS_IMAGE* src, QFS_IMAGE* dst);
/* Under-eye de-pouch at the context's de-pouch level (100, no setter); src
 * is copied into dst first; the last two arguments are not read. */
int32_t QDP_DePouch(QFS_CONTEXT* ctx, const QFS_IMAGE* src, QFS_IMAGE* dst, int32_t unused1, int32_t unused2);
/* Eye brightening: QFS_ERR_EYEOUTSIDE when an eye centre lies outside its face rectangle. */
int32_t QEB_SetEyeBrighteningLevel(QFS_CONTEXT* ctx, int32_t level);
int32_t QEB_Eye_Brightening(QFS_CONTEXT* ctx, const QFS_IMAGE* src, QFS_IMAGE* dst);

/* ---- deblemish, shine removal, teeth whitening ---- */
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
