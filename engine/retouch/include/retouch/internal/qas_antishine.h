/*
 * Shine removal internals: candidate marking at skin-mask resolution, the
 * recursive split of large candidate areas, the highlight tests and the
 * pyramid treatment of one highlight. The entry and its setters are in
 * qfs_skin.h.
 */
#ifndef LUMVI_QAS_ANTISHINE_H
#define LUMVI_QAS_ANTISHINE_H

#include <stdint.h>

#include "retouch/internal/qfs_skin_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Luma at mask resolution: sample of mask pixel (x, y) at
 * data[(y - y0) * pitch + x - x0]. */
typedef struct {
    uint8_t* data;
    int32_t pitch;
    int32_t x0;
    int32_t y0;
} QAS_LUMA;

int32_t QAS_NextLabel(int32_t v);
/* Over the mask's box: below `value` -> 0, others -> value; returns the count of value. */
int32_t QAS_BinarizeMask(QIMG_MASK* mask, int32_t value);
/* Mean of the luma samples above 100 under mask `value` (0 when none). */
int32_t QAS_MeanBrightLuma(const QAS_LUMA* luma, const QIMG_MASK* mask, int32_t value);
void QAS_MarkBrighter(const QAS_LUMA* luma, QIMG_MASK* mask, int32_t value, int32_t newValue, int32_t threshold);
int32_t QAS_AddBrightHoles(QMEM_HANDLE mem, QIMG_MASK* mask, const QAS_LUMA* luma, int32_t value, int32_t threshold);
/* region: the face window; neighbours outside it are border contacts. */
int32_t QAS_IsEnclosedBySkin(const QIMG_MASK* mask, const QRECT* region, int32_t skin, int32_t value);
int32_t QAS_IsSmoothHighlight(const QIMG_MASK* mask, int32_t value, const QAS_LUMA* luma);
/* Ramps the chroma plane (the window's chroma) along the runs of `value` in
 * the mask's box, bands of mask rows on `pool`'s workers (null: this thread;
 * the same bytes). */
void QAS_FillChromaRuns(QIMG_PLANE* chroma, const QIMG_MASK* mask, int32_t value, int32_t strength, QTHR_POOL* pool);
/* windowArea: the face window's size in mask pixels (the split limit's base);
 * pool: the engine's workers for bands of rows, or null. */
/* The change of a rebuilt plane (against was, plane->width a row) faded by
 * the feathered weight of the soft mask (ww x wh, perX x perY plane samples
 * a mask pixel); kernels: 0 the best this processor runs, 1 those of a
 * processor without AVX2, 2 the plain loop. */
void QAS_FadeByFeatherWith(QMEM_HANDLE mem, const QIMG_PLANE* plane, const uint8_t* was, const uint8_t* soft,
                           int32_t ww, int32_t wh, int32_t perX, int32_t perY, int32_t kernels);
/* The mean luma of each 1 << s square block of a packed Y0 Cb Y1 Cr view
 * into luma (ww x wh; 0 where a block lies outside the view): with the byte
 * sums of the vector instructions, or a sample at a time; kernels: 0 the
 * best this processor runs, 1 those of a processor without AVX2, 2 the
 * plain loop. */
void QAS_SampleYuyvLumaWith(const QIMG_IMAGE* view, int32_t s, int32_t ww, int32_t wh, uint8_t* luma, int32_t kernels);
int32_t QAS_ProcessShineRegions(QMEM_HANDLE mem, QIMG_IMAGE* image, const QAS_LUMA* luma, QIMG_MASK* mask, int32_t s,
                                int32_t b, int32_t ref, int32_t area, int32_t strength, int32_t chromaStrength,
                                int32_t level, int32_t windowArea, QTHR_POOL* pool, int32_t bandPixels);
/* keys: the face's key-point set (95 or 16 points give the mouth and eyes
 * that are never treated; other counts, or null, none). pool: the engine's
 * workers for bands of rows, or null (the same bytes either way); a
 * highlight's window of fewer than bandPixels pixels is treated on this
 * thread alone. */
int32_t QAS_RemoveFaceShine(QMEM_HANDLE mem, QIMG_IMAGE* image, const QIMG_MASK* region, int32_t level, int32_t area,
                            const QPOINT* keys, int32_t keyCount, QTHR_POOL* pool, int32_t bandPixels);

#ifdef __cplusplus
}
#endif

#endif
