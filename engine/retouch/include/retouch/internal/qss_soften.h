/*
 * Internals of the skin soften: the block-matching smoothing kernels that
 * smooth one pyramid level inside the skin, and the region, band and level
 * steps of the soften itself. Shared by qss_kernels.cpp, qss_soften.cpp and
 * their tests.
 */
#ifndef LUMVI_QSS_SOFTEN_H
#define LUMVI_QSS_SOFTEN_H

#include <stdint.h>

#include "qimg.h"
#include "retouch/internal/qfs_skin_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QSS_ERR_FLAGS = -800,     /* flag byte without block matching or reference */
    QSS_ERR_REFERENCE = -1401 /* reference smoothing without a reference table */
};

/* Flag byte of one level. */
enum {
    QSS_FLAG_FLATPULL = 0x01,
    QSS_FLAG_RING = 0x02,
    QSS_FLAG_WALK = 0x04,
    QSS_FLAG_NOSEARCH = 0x08,
    QSS_FLAG_MATCH = 0x10,
    QSS_FLAG_REFERENCE = 0x20
};

/* Weight map in skin-mask resolution: data points at the allocation's first
 * byte; margin (left, top, right, bottom) pixels lie around the inner area.
 * One map pixel covers xStep x yStep level pixels (powers of two). */
typedef struct {
    uint8_t* data;
    int32_t width; /* inner width + left and right margins */
    int32_t height;
    int32_t stride;
    QRECT margin;
    int32_t xStep;
    int32_t yStep;
} QSS_WEIGHTMAP;

typedef struct {
    int32_t blend; /* 256 - strength: 0 replaces by the average, 256 keeps */
    int32_t plane; /* 0 luma, other chroma */
    int32_t level; /* 0 finest */
    int32_t flags;
    const QIMG_BPLANE* guide; /* next coarser image level, or null */
    int32_t refRows;
    const void* refTable;
} QSS_LEVELPARAM;

typedef struct {
    int32_t blend;
    int32_t h;     /* similarity tolerance */
    int32_t block; /* 8 or 4 */
    int32_t flat;  /* flat-block threshold T, 0 off */
    int32_t ring;  /* R1 */
    int32_t walk;  /* R2 */
    const QIMG_BPLANE* guide;
} QSS_MATCHPARAM;

typedef struct {
    int32_t lumaMapGain[6];
    int32_t lumaStrength[6];
    int32_t lumaDetailGain[5];
    int32_t lumaFlags; /* byte k: flags of level k (k = 0..3; levels 4, 5 use byte 3) */
    int32_t chromaMapGain[6];
    int32_t chromaStrength[6];
    int32_t chromaDetailGain[5];
    int32_t chromaFlags;
    void* cache; /* pyramid cache: none */
    int32_t lumaDepth;
    int32_t chromaDepth;
    /* Levels of this many samples or more run their block matching's
     * strips on the workers (0: from the least level on). */
    int32_t stripSamples;
} QSS_SOFTENPARAM;

/* ---- kernels ---- */
int32_t QSS_SmoothLevel(QMEM_HANDLE hMem, const QIMG_BPLANE* src, const QSS_WEIGHTMAP* map, const QSS_LEVELPARAM* lp,
                        QIMG_BPLANE* dst);
/* The same with the block matching on the pool's workers (QSS_BlockMatchPlaneOn). */
int32_t QSS_SmoothLevelOn(QMEM_HANDLE hMem, const QIMG_BPLANE* src, const QSS_WEIGHTMAP* map, const QSS_LEVELPARAM* lp,
                          QIMG_BPLANE* dst, QTHR_POOL* pool);
void QSS_MatchParamFor(const QSS_LEVELPARAM* lp, QSS_MATCHPARAM* mp);
int32_t QSS_BlockMatchPlane(QMEM_HANDLE hMem, QIMG_BPLANE* plane, const QSS_WEIGHTMAP* map, const QSS_MATCHPARAM* mp);
/* Kernel sets of the block matcher and the fade: the best this processor
 * runs, those of a processor without AVX2, or without AVX-512 (the same
 * bytes; for tests). The block matcher's AVX-512 kernel (the walk search)
 * also asks for AVX-512 VBMI. */
enum { QSS_KERNELS_BEST = 0, QSS_KERNELS_NO_AVX2 = 1, QSS_KERNELS_NO_AVX512 = 2 };
int32_t QSS_BlockMatchPlaneWith(QMEM_HANDLE hMem, QIMG_BPLANE* plane, const QSS_WEIGHTMAP* map,
                                const QSS_MATCHPARAM* mp, int32_t kernels);
/* The same with the rows of blocks cut into strips by the plane's height
 * alone, each strip's first blocks reading the rows above it as they were
 * before the matching: the strips run at once on the pool's workers (null:
 * in turn on this thread), the same bytes for every number of workers. May
 * run from a band of the pool (the calling thread takes strips until none
 * is left; workers join as they come free). */
int32_t QSS_BlockMatchPlaneOn(QMEM_HANDLE hMem, QIMG_BPLANE* plane, const QSS_WEIGHTMAP* map, const QSS_MATCHPARAM* mp,
                              int32_t kernels, QTHR_POOL* pool);
/* Calls around the strips of QSS_BlockMatchPlaneHooked (each may be null).
 * ready(ctx, k, n, top, bottom): before strip k of n reads or writes a row,
 * on the runner that takes it; [top, bottom) its sample rows of blocks (the
 * first strip's may start above row 0). With workers the strips' calls come
 * in any order and at once, each strip's body right after its own; on one
 * thread in strip order, strip k's before the tail of strip k - 1 runs.
 * done(ctx, rows): on one thread, after each strip, every inner sample row
 * above `rows` is final (INT32_MAX when the whole plane is).
 * extra, other(ctx, k): jobs of the caller's own (k = 0 .. extra - 1) run
 * as the first bands of the strips' job (with workers; on one thread
 * before the first strip), so that strips waiting on them never wait for a
 * runner; none when the matching stops early (the caller runs them). */
typedef struct {
    void (*ready)(void* ctx, int32_t k, int32_t n, int32_t top, int32_t bottom);
    void (*done)(void* ctx, int32_t rows);
    void* ctx;
    int32_t extra;
    void (*other)(void* ctx, int32_t k);
} QSS_STRIPHOOKS;
/* QSS_BlockMatchPlaneOn with its strips' hooks. */
int32_t QSS_BlockMatchPlaneHooked(QMEM_HANDLE hMem, QIMG_BPLANE* plane, const QSS_WEIGHTMAP* map,
                                  const QSS_MATCHPARAM* mp, int32_t kernels, QTHR_POOL* pool,
                                  const QSS_STRIPHOOKS* hooks);
/* Bytes QSS_BlockMatchPlaneOn keeps of a plane's rows at most (with the
 * pool's workers), for a plane of `stride` bytes a row: room the caller's
 * memory needs beside the matcher's table and work area. */
int32_t QSS_BlockMatchStripBytes(int32_t stride);
/* The strips QSS_BlockMatchPlaneOn cuts a plane of `height` rows of
 * `block` x `block` blocks into: their count (1 .. 16) and each one's first
 * sample row into tops[0 .. count] (tops[count]: the row past the last
 * strip's blocks; the first strip may start above row 0). */
int32_t QSS_BlockMatchStrips(int32_t height, int32_t block, int32_t tops[17]);
/* Ownership: the caller releases the table with QSS_FreeExpWeights. */
uint8_t* QSS_MakeExpWeights(QMEM_HANDLE hMem);
void QSS_FreeExpWeights(QMEM_HANDLE hMem, uint8_t* table);

/* ---- soften steps ---- */
int32_t QSS_SoftenRegions(QFS_CONTEXT* ctx, const QIMG_IMAGE* src, QIMG_IMAGE* dst);
void QSS_SetupSoftenParam(QSS_SOFTENPARAM* p, int32_t depth, int32_t level, int32_t mode);
int32_t QSS_SoftenRegionBands(QMEM_HANDLE hMem, const QIMG_IMAGE* src, const QIMG_MASK* region, int32_t c,
                              const QSS_SOFTENPARAM* p, QIMG_IMAGE* dst, QTHR_POOL* pool);
int32_t QSS_EstimateBandMemory(int32_t width, int32_t height, int32_t depth, int32_t chromaDepth, int32_t c,
                               int32_t lumaFlags, int32_t chromaFlags, uint32_t format);
int32_t QSS_SoftenBand(QMEM_HANDLE hMem, QIMG_IMAGE* dst, const QIMG_IMAGE* src, const QIMG_MASK* band, int32_t c,
                       const QSS_SOFTENPARAM* p, QTHR_POOL* pool);
/* One span of n samples of a softened row faded back to the row as it was
 * (old) by the skin weight mixed from two mask rows read across (t, b: 8.8)
 * by the row's 8-bit fraction fy; with the kernels asked for. */
void QSS_FadeSpanWith(const uint16_t* t, const uint16_t* b, int32_t fy, uint8_t* row, const uint8_t* old, int32_t n,
                      int32_t kernels);
/* A window's plane of pw x ph samples (rows at `rows`) over W x H image
 * pixels from (left, top) faded back to the plane as it was (`was`, pw
 * bytes a row) by the band's skin weight (c image pixels a mask pixel), with
 * the kernels asked for; rows in bands on the pool's workers. 0 or
 * QFS_ERR_NOMEM. */
int32_t QSS_FadePlaneWith(QMEM_HANDLE hMem, uint8_t* rows, int32_t stride, const uint8_t* was, int32_t pw, int32_t ph,
                          const QIMG_MASK* band, int32_t c, int32_t left, int32_t top, int32_t W, int32_t H,
                          int32_t kernels, QTHR_POOL* pool);
/* Brightness weight of a luma sample (1 for dark .. 64 from 143). */
int32_t QSS_BrightnessWeight(int32_t v);

#ifdef __cplusplus
}
#endif

#endif
