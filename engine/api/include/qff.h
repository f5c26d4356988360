/*
 * Engine API: the one road from the application into the imaging engine.
 *
 *   QFF_Create -> QFF_ResetFaceInImage -> (QFF_LoadParamFromConfig,
 *   QFF_UpdateFaceInfo)* -> QFF_Process -> QFF_Release
 *
 * The caller hands an image and its faces (rectangles, rolls, key points) to
 * an engine handle, sets the features it wants in a QFF_PARAM record (or loads
 * them from a style blob) and renders them onto an output image. Every
 * allocation comes from the memory handle given to QFF_Create.
 *
 * Records are plain structures. QFF_PARAM keeps its int32 words; its model
 * words hold a model slot number + 1 (0 for none), never a pointer, so the
 * record is the same on 32- and 64-bit machines. Engine colours are packed
 * red | green << 8 | blue << 16.
 */
#ifndef LUMVI_QFF_H
#define LUMVI_QFF_H

#include <stdint.h>

#include "qfm_makeup.h"
#include "qmem.h"
#include "qsvl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- result codes ---------------------------------------------------------------------------- */
enum {
    QFF_OK = 0,
    QFF_ERR_NULL = -2,            /* null engine or image, empty image, null input or output */
    QFF_ERR_NULL_ENGINE = -4,     /* QFF_LoadParamFromConfig without an engine */
    QFF_ERR_FORMAT = -101,        /* pixel format that cannot be copied from input to output */
    QFF_ERR_SIZE = -102,          /* input and output differ in width, height, format or pitch */
    QFF_ERR_NOMEM = -201,         /* out of memory */
    QFF_ERR_FACE_RANGE = -903,    /* face range beyond the bound faces */
    QFF_ERR_FEATURE = -1100,      /* QFF_Process ran to the end but a feature failed (QFF_GetFailures) */
    QFF_ERR_NO_MODULE = -1101,    /* a module call this build does not have */
    QFF_ERR_NO_KEYPOINTS = -1200, /* key points required but missing */
    QFF_ERR_NO_KEYGROUPS = -1203, /* key-group update without a key-group table */
    QFF_ERR_STYLE_BLOCK = -1508,  /* a style block could not be parsed */
    QFF_ERR_FIRST_FACE = -1509,   /* one-skin-context mode with a first face other than 0 */
    QFF_ERR_THREADS = -1510       /* a negative thread count */
};

/* ---- features ----------------------------------------------------------------------------------- */
/* The feature ids (eDeblemish .. eEyeLowerLash) stand beside the parameter
 * words in qff/qff_words.h, included below. */

/* Per-face 4-bit status values (bits 4i..4i+3 of a status word belong to face i). */
enum {
    QFF_STATUS_UNDEFINED = 0,
    QFF_STATUS_ENABLE = 1,
    QFF_STATUS_DISABLE = 2,
    QFF_STATUS_INVALID = 3,
    QFF_STATUS_UNSUPPORTED = 4
};

#define QFF_MAX_FACES 8
#define QFF_MODEL_SLOTS 14

/* Word indexes of QFF_PARAM (QFF_W_*), their count (QFF_PARAM_WORDS), their
 * ranges, reset values and scaling, and the feature ids: qff/qff_words.h. */
#include "qff/qff_words.h"

/* The feature parameter record: QFF_PARAM_WORDS int32 words, indexed by QFF_W_*. */
typedef struct {
    int32_t w[QFF_PARAM_WORDS];
} QFF_PARAM;

/* Decodes one encoded model image into a single plane allocated from hMem with QMem_Alloc
 * (the engine frees it with QMem_Free); returns 0 and width, height and bits per pixel
 * (24 or 8), or a non-zero code. */
typedef int32_t (*QFF_DECODEFN)(QMEM_HANDLE hMem, const uint8_t* bytes, int32_t length, uint8_t** plane, int32_t* width,
                                int32_t* height, int32_t* bitsPerPixel);

/* Creation record (copied into the engine). The model data is borrowed: it must outlive
 * the engine. */
typedef struct {
    int32_t i32Reserved0;
    int32_t i32Reserved1;
    const uint8_t* pu8ModelData; /* the makeup module's model file, or null */
    int32_t i32ModelLength;
    QFF_DECODEFN fnDecode; /* decoder of encoded style images, or null */
    int32_t i32Reserved5;
} QFF_INIT;

typedef struct {
    QRECT rects[QFF_MAX_FACES];
    int32_t i32Count;               /* counts above 8 are cut to 8 */
    int32_t i32Roll[QFF_MAX_FACES]; /* degrees, multiples of 30 */
} QFF_FACES;

typedef struct {
    QPOINT* pPoints;
    int32_t i32Count;
} QFF_POINTLIST;

/* Key points per face; the first face's count (95, 16 or 4) chooses the layout. */
typedef struct {
    QFF_POINTLIST face[QFF_MAX_FACES];
} QFF_KEYPOINTS;

/* Eight groups of one face: 0 contour, 1 first brow, 2 second brow, 3 first eye, 4 second
 * eye, 5 nose, 6 outer mouth, 7 inner mouth. All points live in one block owned by the
 * engine (group 0's pointer). */
typedef struct {
    QFF_POINTLIST group[8];
} QFF_KEYGROUPS;

typedef struct {
    int32_t x1, y1, x2, y2, r1, r2;
} QFF_IRIS;

/* groups and iris are borrowed from the engine, valid until the next reset or release. */
typedef struct {
    QFF_KEYGROUPS* pGroups;
    QFF_IRIS* pIris;
    int32_t i32FirstFace;
    int32_t i32FaceCount;
} QFF_FACEINFO;

/* One model image held in an engine slot. stModel is the makeup module's model record
 * (format 0 none, 51 one 24-bit plane, 17..20 one to four 8-bit planes); planes, anchors
 * and blob are owned by the engine. The name is NUL-terminated only when shorter than 32. */
typedef struct {
    QFM_MODEL stModel;
    void* pBlob;
    int32_t i32BlobLength;
    char szName[32];
} QFF_MODEL;

typedef struct QFF_ENGINE QFF_ENGINE;

/* Progress: percent 4..100; a non-zero result stops the run with that value. */
typedef int32_t (*QFF_PROGRESSFN)(int32_t percent, int32_t reserved, void* user);

/* Reset flags. */
enum {
    QFF_RESET_LAYOUT_MASK = 0xF, /* 0 95-point, 1 16-point, 2 none, 3 4-point */
    QFF_RESET_MOUTH7 = 0x10,
    QFF_RESET_NO_INNER_MOUTH = 0x20,
    QFF_RESET_ADAPTIVE_LIP = 0x80,
    QFF_RESET_SOFTEN_MODE0 = 0x100,
    QFF_RESET_SOFTEN_MODE0B = 0x200,
    QFF_RESET_ONE_SKIN_CONTEXT = 0x1000,
    QFF_RESET_SKIN_KEEPSEGMENTER = 0x10000,
    QFF_RESET_SKIN_GRAPHCUT = 0x100000
};

/* ---- entry points ---------------------------------------------------------------------------- */
/* *out is owned by the caller and freed with QFF_Release (also after a -201). */
int32_t QFF_Create(QMEM_HANDLE hMem, const QFF_INIT* init, QFF_ENGINE** out);
int32_t QFF_ResetFaceInImage(QFF_ENGINE* e, const QSVL_OFFSCREEN* image, const QFF_FACES* faces,
                             const QFF_KEYPOINTS* keyPoints, QFF_PARAM* outParam, QFF_FACEINFO* outInfo,
                             uint32_t flags);
int32_t QFF_UpdateFaceInfo(QFF_ENGINE* e, const QSVL_OFFSCREEN* image, const QFF_FACES* faces,
                           const QFF_FACEINFO* update, const QFF_PARAM* newParam, QFF_PARAM* outParam,
                           QFF_FACEINFO* outInfo);
int32_t QFF_LoadParamFromConfig(QFF_ENGINE* e, QFF_PARAM* out, const uint8_t* blob, int32_t length);
int32_t QFF_Process(QFF_ENGINE* e, const QSVL_OFFSCREEN* input, const QFF_PARAM* newParam, const QFF_FACEINFO* faces,
                    QSVL_OFFSCREEN* output, QFF_PROGRESSFN progress, void* user);
int32_t QFF_Release(QFF_ENGINE* e);
/* Threads a QFF_Process call cuts the features' rows over: 1 runs every
 * feature on the caller's thread; 0 (the default) one a processor the caller
 * may run on, at most 4; at most 16. The output is the same bytes for every
 * count. The workers are started by the next QFF_Process and kept until the
 * count changes or the engine is released. */
int32_t QFF_SetThreadCount(QFF_ENGINE* e, int32_t threads);

/* The model behind a model word (slot number + 1), or null for 0 and out-of-range words.
 * Borrowed from the engine, valid until the slot is reloaded or the engine released. */
const QFF_MODEL* QFF_GetModel(const QFF_ENGINE* e, int32_t modelWord);
/* The style name of the last style blob (NUL-terminated); borrowed from the engine. */
const char* QFF_GetStyleName(const QFF_ENGINE* e);

/* One module call that failed during the last QFF_Process (or QFF_ResetFaceInImage /
 * QFF_UpdateFaceInfo for the set-up calls): the pipeline step (1..25, 0 for the set-up of a
 * face), the feature id (0 for set-up), the face, the call's name and its code. */
typedef struct {
    int32_t i32Step;
    int32_t i32Feature;
    int32_t i32Face;
    int32_t i32Code;
    const char* szCall; /* static text */
} QFF_FAILURE;

/* Copies up to max failures of the last call into out (may be null) and returns how many
 * there were. */
int32_t QFF_GetFailures(const QFF_ENGINE* e, QFF_FAILURE* out, int32_t max);

/* Static record, never freed. */
const QFF_VERSION* QFF_GetVersion(void);

/* The row of a parameter word, or null for an index outside 0..QFF_PARAM_WORDS-1.
 * Static data, never freed. */
const QFF_WORD_INFO* QFF_WordInfo(int32_t word);
/* What the renderers get for a caller's value of a word: the word's scaling
 * (foundation at half strength, eye enlargement at 0.6, the shine area at its
 * reset value); other words and indexes outside the table: the value as it is. */
int32_t QFF_ScaleWord(int32_t word, int32_t value);

#ifdef __cplusplus
}
#endif

#endif
