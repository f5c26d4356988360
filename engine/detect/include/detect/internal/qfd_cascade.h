/*
 * Cascade core shared by the still detector, the live tracker and the
 * locator: matrix headers, integral images, block-mean planes, window
 * normalisation, the two cascade families (stump and lookup table) with
 * their loaders, per-scale set-up and window tests.
 *
 * Model tables are arrays of little-endian 32-bit words (see docs/MODELS.md
 * for the layout). The loaders check a table against its byte size and
 * refuse (return null) truncated or inconsistent tables, so a table never
 * makes a window test read outside the table or outside the bound images.
 */
#ifndef LUMVI_QFD_CASCADE_H
#define LUMVI_QFD_CASCADE_H

#include <stdint.h>

#include "detect/internal/qfd_mem.h"
#include "qmem.h"
#include "qsvl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- matrix headers and integral images ------------------------------ */

#define QFD_MAT_MARK 0x42420000
#define QFD_MAT_CONTINUOUS 0x200
/* Element depth codes (type bits 0-2); element type = depth + 8 x (channels - 1). */
enum { QFD_8U = 0, QFD_8S = 1, QFD_16S = 2, QFD_32S = 3, QFD_32F = 4, QFD_64F = 5, QFD_64S = 6 };

typedef struct QFD_MAT {
    int32_t type;     /* QFD_MAT_MARK | continuity bit | element type */
    int32_t step;     /* bytes from one row to the next (0 for one row) */
    int32_t refcount; /* always 0 */
    int32_t reserved;
    uint8_t* data; /* first element */
    int32_t rows;
    int32_t cols;
} QFD_MAT;

/* A window position of a lookup-table scan and its normalisation factor. */
typedef struct QFD_CAND {
    int32_t pos;    /* y x 512 + x (still detector) or (y << 8) | x (tracker) */
    int32_t factor; /* 0 for a flat window */
} QFD_CAND;

/* arr is a QFD_MAT or a QFD_IMAGE; tmp is filled for an image. coi may be null. */
/* Borrowed: arr itself or tmp, valid as long as they are. */
QFD_MAT* QFD_GetMat(const void* arr, QFD_MAT* tmp, int32_t* coi);
/* 32-bit integral (and of squares, sqsum may be null) of an 8-bit image. */
void QFD_Integral(const void* src, void* sum, void* sqsum);
/* 16-bit wrapping integral; the squares (optional) modulo 2^32. The buffers must
 * hold height + 1 rows plus one scratch row (see the implementation notes). */
void QFD_Integral16(const uint8_t* src, int32_t srcRowBytes, int16_t* sum16, int32_t sum16RowBytes, int32_t* sqsum,
                    int32_t sqsumRowBytes, int32_t width, int32_t height);
/* As QFD_Integral16, the squares accumulated per column in 64 bits (scratch row of
 * sqsumRowBytes / 4 64-bit accumulators behind the height + 1 rows of squares). */
void QFD_Integral16Sq64(const uint8_t* src, int32_t srcRowBytes, int16_t* sum16, int32_t sum16RowBytes, int32_t* sqsum,
                        int32_t sqsumRowBytes, int32_t width, int32_t height);
/* Plane of 2^level block means from the 16-bit integral of a width x height image. */
void QFD_BlockMeans(QFD_IMAGE* dst, const QFD_IMAGE* sum16, int32_t width, int32_t height, int32_t level);
/* Table square root; -1 for a negative value. */
int32_t QFD_ISqrt(int32_t v);
/* Normalisation factor 2^28 / sqrt(v) for v = N x SS - S x S; 0 when v <= 0. */
int32_t QFD_NormFactor(int64_t v);

/* ---- cascade records -------------------------------------------------- */

typedef struct QFD_STUMPSTAGE {
    int32_t threshold;
    int32_t count;         /* features n */
    int32_t kindCount[11]; /* features of kinds 1..11 */
    int32_t reserved;
    int32_t* rects;            /* three rectangle words per feature, stage order */
    int32_t** offsets[4];      /* per quarter turn: levelCount pointers to offset lists */
    int32_t* params;           /* {offset, slope} per feature */
    const int16_t* votes15;    /* vote tables of the kind-1 and kind-5 features */
    const int16_t* votesOther; /* vote tables of the other features (parent's when chained) */
} QFD_STUMPSTAGE;

typedef struct QFD_STUMPCASCADE {
    int32_t stageCount;
    int32_t levelCount;
    int32_t winW, winH;
    int32_t* area; /* variance-window pixel count per level */
    QFD_STUMPSTAGE* stages;
    QFD_MAT sum, sqsum, third;
    uint8_t* sqCorner[4];
    uint8_t* sumCorner[4];
    uint8_t* thirdCorner[4];
    int32_t slotTotal; /* offset slots of all stages in one level and turn */
    int32_t featureTotal;
    int32_t maxStageCount; /* stages in the table (stageCount may be lowered) */
    int32_t windowReach;   /* largest corner offset of the current variance window */
    int32_t* reach;        /* per turn and level: min x, min y, max x, max y read by the features */
    int32_t* rectBlock;
    int32_t* paramBlock;
    int32_t* slotBlock;
} QFD_STUMPCASCADE;

typedef struct QFD_LUTSTAGE {
    int32_t threshold;
    int32_t count;
    const uint32_t* codes; /* two 16-bit point codes per word */
    int32_t pairCount[4];  /* features with 1, 2, 3, 4 point pairs */
    int32_t* offsetsA[4];  /* per quarter turn: point offsets into plane set A */
    int32_t* offsetsB[4];  /* per quarter turn: packed offsets into plane set B (tracker) */
    const int32_t* params; /* {offset, slope} per feature (parent's when chained) */
    const int16_t* votes;  /* 48 votes per feature (parent's when chained) */
} QFD_LUTSTAGE;

typedef struct QFD_LUTCASCADE {
    int32_t stageCount;
    int32_t levelCount;
    int32_t winW, winH;
    int32_t* area;
    QFD_LUTSTAGE* stages;
    QFD_MAT mat1, sqsum, mat3;
    QFD_IMAGE* planesA[4];
    QFD_IMAGE* planesB[4];
    uint8_t* sqCorner[4];
    uint8_t* mat1Corner[4];
    uint8_t* mat3Corner[4];
    int32_t codeTotal; /* point codes of all stages */
    int32_t maxStageCount;
    int32_t* offsetBlockA;
    int32_t* offsetBlockB;
} QFD_LUTCASCADE;

/* ---- loaders and release ---------------------------------------------- */

/* Loads a stump model table of tableBytes bytes (4-byte aligned, read in place,
 * must outlive the cascade). parent is null or the loaded model this one mirrors.
 * Null when memory runs out or the table is malformed (truncated, counts that do
 * not add up, rectangles outside the window, window other than 20 x 20, chained
 * structure differing from the parent's, levelCount outside 1..8). */
/* Owned by the caller: released with QFD_ReleaseStumpCascade. */
QFD_STUMPCASCADE* QFD_LoadStumpCascade(QMEM_HANDLE pool, const QFD_STUMPCASCADE* parent, const void* table,
                                       int32_t tableBytes, int32_t levelCount);
/* Same for lookup-table models (point codes must name blocks inside the window,
 * levels 0..3). */
/* Owned by the caller: released with QFD_ReleaseLutCascade. */
QFD_LUTCASCADE* QFD_LoadLutCascade(QMEM_HANDLE pool, const QFD_LUTCASCADE* parent, const void* table,
                                   int32_t tableBytes, int32_t levelCount);
/* The same with a result code: QFACE_OK with *out set (owned by the caller,
 * released with QFD_Release*Cascade), QFACE_MODEL for a malformed table,
 * QFACE_NO_MEMORY when the pool runs out (nothing is left behind), QFACE_BAD_ARG
 * for a null out. */
int32_t QFD_OpenStumpCascade(QMEM_HANDLE pool, const QFD_STUMPCASCADE* parent, const void* table, int32_t tableBytes,
                             int32_t levelCount, QFD_STUMPCASCADE** out);
int32_t QFD_OpenLutCascade(QMEM_HANDLE pool, const QFD_LUTCASCADE* parent, const void* table, int32_t tableBytes,
                           int32_t levelCount, QFD_LUTCASCADE** out);
void QFD_ReleaseStumpCascade(QFD_STUMPCASCADE** cascadeVariable, QMEM_HANDLE pool);
void QFD_ReleaseLutCascade(QFD_LUTCASCADE** cascadeVariable, QMEM_HANDLE pool);

/* Vote of one feature value (shared by both families). */
int32_t QFD_FeatureBin(int32_t value, int32_t factor, int32_t offset, int32_t slope);

/* ---- scale levels and set-up ------------------------------------------ */

/* Scale of level i of a cascade with levelCount levels (level 0 the largest). */
double QFD_LevelScale(int32_t levelCount, int32_t level);
/* Binds the 32-bit integral, its squares and a third image and fills the offset
 * lists of every stage, turn and level. 0 ok, 2 an image cannot be read. */
int32_t QFD_SetStumpCascadeImages(QFD_STUMPCASCADE* cascade, const void* sum, const void* sqsum, const void* third);
/* Binds three images and the four block-mean planes (set A); 32-bit offsets. */
int32_t QFD_SetLutCascadeImages(QFD_LUTCASCADE* cascade, const void* mat1, const void* sqsum, const void* mat3,
                                QFD_IMAGE* const planes[4]);
/* Binds three images and two plane sets; packed 16-bit offsets (each set must fit
 * 65536 bytes, else 2). */
int32_t QFD_SetLutCascadeImagesPacked(QFD_LUTCASCADE* cascade, const void* mat1, const void* sqsum, const void* mat3,
                                      QFD_IMAGE* const planesA[4], QFD_IMAGE* const planesB[4]);

/* Upright, scaled group geometry of one stump feature at Q10 scale S (tests and
 * tools): writes up to two rectangles {x, y, w, h} and returns their number
 * (kind 1, 2, 5: the whole and its first part; 3, 4: whole and middle third;
 * 6, 7: A and B; 8, 9, 10, 11: whole and the named part). */
int32_t QFD_StumpGroups(int32_t kind, const int32_t rects[3], int32_t S, int32_t n, int32_t out[4][4]);

/* ---- windows and window tests ----------------------------------------- */

void QFD_SetStumpWindow(QFD_STUMPCASCADE* cascade, double s);
void QFD_SetLutWindow(QFD_LUTCASCADE* cascade, double s);
/* Factors of count candidates (pos = y x 512 + x) at a level (callers pass levelCount - 1). */
void QFD_WindowFactors(const QFD_LUTCASCADE* cascade, int32_t level, QFD_CAND* cands, int32_t count);
/* Same with pos = (y << 8) | x (tracker). */
void QFD_WindowFactorsPacked(const QFD_LUTCASCADE* cascade, int32_t level, QFD_CAND* cands, int32_t count);

/* 1 passed every stage, -i rejected at stage i, 0 flat window or window outside
 * the bound images. Score written on a pass (0 for a flat window). */
int32_t QFD_RunStumpCascade(const QFD_STUMPCASCADE* cascade, int32_t x, int32_t y, int32_t turn, int32_t level,
                            int32_t* score);
/* Still detector: stages first..stageCount-1, 32-bit offsets, plane set A. */
int32_t QFD_RunLutCascadeAt(const QFD_LUTCASCADE* cascade, const QFD_CAND* cand, int32_t turn, int32_t* score,
                            int32_t first);
/* Tracker candidates: packed offsets into set A, pos = (y << 8) | x. */
int32_t QFD_RunLutCascadeCand(const QFD_LUTCASCADE* cascade, const QFD_CAND* cand, int32_t turn, int32_t* score);
/* Tracker single window at (x, y): own factor, packed offsets into set B. */
int32_t QFD_RunLutCascadeWindow(const QFD_LUTCASCADE* cascade, int32_t x, int32_t y, int32_t turn, int32_t* score);

/* Stage sums. Stump: list is the stage's offset list of the turn and level, base
 * the window origin in the 32-bit integral. Lookup table: packed list, base the
 * window origin in plane 0. */
int32_t QFD_StumpStageUp(const QFD_STUMPSTAGE* stage, const int32_t* list, int32_t factor, const int32_t* base);
int32_t QFD_StumpStageLeft(const QFD_STUMPSTAGE* stage, const int32_t* list, int32_t factor, const int32_t* base);
int32_t QFD_StumpStageRight(const QFD_STUMPSTAGE* stage, const int32_t* list, int32_t factor, const int32_t* base);
int32_t QFD_StumpStageDown(const QFD_STUMPSTAGE* stage, const int32_t* list, int32_t factor, const int32_t* base);
int32_t QFD_LutStageSum(const QFD_LUTSTAGE* stage, const int32_t* list, int32_t factor, const uint8_t* base);

#ifdef __cplusplus
}
#endif

#endif
