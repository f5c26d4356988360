/*
 * Iris machinery shared by the iris sources and tests: the iris frame and its
 * transforms, the eye regions and soft iris masks cached in the engine, the
 * circle search, the mask shaping and the catch-light steps.
 */
#ifndef LUMVI_QFM_IRIS_STEPS_H
#define LUMVI_QFM_IRIS_STEPS_H

#include <stdint.h>

#include "qfm_iris.h"
#include "qfm_makeup.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Eye-line rotation and search scale, all Q16. */
typedef struct {
    int32_t i32Sin;
    int32_t i32Cos;
    int32_t i32Scale;    /* at most 65536 */
    int32_t i32InvScale; /* 1 / scale */
} QFM_IRISGEOMETRY;

/* One eye resampled into the iris frame: 0x00RRGGBB words, rows of exactly
   width words, and an optional eye-mask plane of pitch (width + 3) & ~3. */
typedef struct {
    QRECT rect;
    uint32_t* pu32Pixels;
    uint8_t* pu8EyeMask;
} QFM_IRISREGION;

/* One soft iris mask (255 fully iris), pitch (width + 3) & ~3, frame rect. */
typedef struct {
    int32_t i32ColorBased;
    uint8_t* pu8Mask;
    QRECT rect;
} QFM_IRISMASK;

/* ---- caches and frame ---------------------------------------------------------- */
/* Borrowed: out1/out2 receive the engine's mask plane and rect, valid until its
   iris masks are dropped (new image, new eye boxes, other circles). */
int32_t QFM_EnsureIrisMasks(QFM_ENGINE* e, QFM_IRISMASK* out1, QFM_IRISMASK* out2);
int32_t QFM_IrisSurroundLuma(const QSVL_OFFSCREEN* image, const QFM_IRISMASK* masks, const QFM_IRISGEOMETRY* g);
void QFM_FreeIrisRegions(QMEM_HANDLE hMem, QFM_IRISREGION* regions);
void QFM_FreeIrisMasks(QMEM_HANDLE hMem, QFM_IRISMASK* masks);
/* The engine's current geometry (for callers and tests). */
int32_t QFM_GetIrisGeometry(const QFM_ENGINE* e, QFM_IRISGEOMETRY* out);

QPOINT QFM_ToIrisFrame(int32_t x, int32_t y, const QFM_IRISGEOMETRY* g);
QPOINT QFM_FromIrisFrame(int32_t x, int32_t y, const QFM_IRISGEOMETRY* g);
QRECT QFM_IrisFrameBoxToImage(const QRECT* r, const QFM_IRISGEOMETRY* g);
QRECT QFM_ImageBoxToIrisFrame(const QRECT* r, const QFM_IRISGEOMETRY* g);

/* ---- eye-region kernels -------------------------------------------------------- */
/* kernels: 0 the best this processor runs (AVX2, eight words at a time), 1 the
   plain loops (for tests: the same words). */
/* In place: 2 * pairs words Y << 16 | Cb << 8 | Cr to 0x00RRGGBB, each pair of
   neighbours on their mean chroma. */
/* The image points of the n frame points (x0 + i, y) by the fast sampling
   form (its reciprocal of the scale), x into px[i] and y into py[i]. */
void QFM_IrisRowPointsWith(const QFM_IRISGEOMETRY* g, int32_t x0, int32_t y, int32_t n, int32_t* px, int32_t* py,
                           int32_t kernels);
void QFM_IrisPairsToRgbWith(uint32_t* words, int32_t pairs, int32_t kernels);
/* The exact frame map along a row, its column and row products taken once:
   px[i] = (colCos[i] - rowSin + 32768) >> 16, py[i] = (colSin[i] + rowCos +
   32768) >> 16, each as 32 bits. */
void QFM_IrisColumnPointsWith(const int64_t* colCos, const int64_t* colSin, int64_t rowSin, int64_t rowCos, int32_t n,
                              int32_t* px, int32_t* py, int32_t kernels);
/* Y << 16 | Cb << 8 | Cr of the n points (px[i], py[i]) of a packed (YUYV)
   plane of the given pitch, every point inside it and the plane below 2^31
   bytes. */
void QFM_IrisReadPackedWith(const uint8_t* plane, int32_t pitch, const int32_t* px, const int32_t* py, int32_t n,
                            uint32_t* out, int32_t kernels);
/* In place: each channel c of n 0x00RRGGBB words stretched so that low[c]
   becomes 0 and high[c] (> low[c]) 255, clamped. */
void QFM_IrisStretchWith(uint32_t* words, int64_t n, const int32_t low[3], const int32_t high[3], int32_t kernels);
/* The raw masks' two scores of n stretched region pixels (0x00RRGGBB) with
   their image samples (Y << 16 | Cb << 8 | Cr): the dark score into dark[i],
   the colour score into colour[i]. */
void QFM_IrisPixelScoresWith(const uint32_t* rgb, const uint32_t* ycc, int32_t n, uint8_t* dark, uint8_t* colour,
                             int32_t kernels);
/* Of the n frame points (x0 + i, y) whose mask byte mask[i] is set: how many
   into counts[0], how many whose sample of a packed (YUYV) plane of the given
   pitch (by the fast sampling form) reads as skin into counts[1]; every point
   of the row inside the plane, the plane below 2^31 bytes. */
void QFM_IrisSkinRowWith(const QFM_IRISGEOMETRY* g, int32_t x0, int32_t y, int32_t n, const uint8_t* plane,
                         int32_t pitch, const uint8_t* mask, int32_t counts[2], int32_t kernels);

/* The lumas (QFM_Luma) of n region pixels (0x00RRGGBB, n < 2^23) into out;
   returns their sum. */
int32_t QFM_IrisLumaRowWith(const uint32_t* rgb, int32_t n, uint8_t* out, int32_t kernels);

/* ---- circle search and mask shaping -------------------------------------------- */
/* The circle search's first step alone: the strength plane (low bit set where
   the pixel voted) and the vote plane of a region, both of pitch
   QFM_IrisPitch(width), into the caller's planes. kernels as above. */
int32_t QFM_IrisCastVotesWith(QMEM_HANDLE hMem, const QFM_IRISREGION* region, int32_t rMin, int32_t rMax,
                              uint8_t* strength, uint8_t* votes, int32_t kernels);
/* Adds `add` (0..255, saturating) to every byte of the vote line from (x1, y1) to
   (x2, y2), both ends included, one byte per row or column of the longer
   direction, in a plane of the given pitch (the line inside it). kernels: 0 the
   shallow lines sixteen columns at a time (never past a row's pitch; one of at
   most sixteen columns in a window of 32 from its column rounded down to 16
   with AVX2), 1 byte by byte. */
/* The circle search's ring strength around (cx, cy) of a strength plane (width
   x height, pitch; low bit set where the pixel voted) for every radius rMin <= r
   < rMax into hist[r - rMin]: each pixel of the ring adds
   (rMax + 7r/8) a value (8 where it voted, else 4) / rMax, r the integer root
   of its squared distance. roots: the integer roots of 0 .. rMax^2 (rMax^2 + 1
   entries) or null. kernels: 0 eight pixels at a time with AVX2 where the
   processor has it (and roots are given, rMax <= 256, 0 <= value < 2^19), 1 the
   plain loop. */
void QFM_IrisRingVotesWith(const uint8_t* strength, int32_t pitch, int32_t width, int32_t height, int32_t rMin,
                           int32_t rMax, int32_t cx, int32_t cy, int64_t value, const int16_t* roots, int64_t* hist,
                           int32_t kernels);
void QFM_IrisVoteLineWith(uint8_t* votes, int32_t pitch, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t add,
                          int32_t kernels);
/* In place: each vote of a plane (width x height, pitch) the floor of the mean
   of the 2 x 2 window ending at it (zero outside the plane), as QFM_BoxMean
   with a window of 2; planes under two columns or rows unchanged. kernels: 0
   sixteen columns at a time with AVX2 where the processor has it, 1 the plain
   loop. */
void QFM_IrisVoteMeanWith(uint8_t* votes, int32_t pitch, int32_t width, int32_t height, int32_t kernels);
int32_t QFM_FindIrisCircles(QMEM_HANDLE hMem, const QFM_IRISREGION regions[2], QFM_IRISCIRCLE out[2]);
int32_t QFM_FindIrisCircle(QMEM_HANDLE hMem, const QFM_IRISREGION* region, int32_t rMin, int32_t rMax,
                           QFM_IRISCIRCLE* out);
/* The same search with a kernel set: 0 the best this processor runs (the
   gradients sixteen or eight pixels at a time, the vote lines sixteen columns
   at a time, the rings eight pixels at a time), 1 the plain loops (for tests:
   the same circle). */
int32_t QFM_FindIrisCircleWith(QMEM_HANDLE hMem, const QFM_IRISREGION* region, int32_t rMin, int32_t rMax,
                               QFM_IRISCIRCLE* out, int32_t kernels);
/* The columns of row y within [left, right] that may hold a point inside the
   closed outline p of n points (as QFM_PolygonInsideRow tests it): from the
   row's first crossing of an edge to its last, a column to spare each side.
   0 where the row crosses no edge (none of it lies inside). */
int32_t QFM_OutlineRowSpan(const QPOINT* p, int32_t n, int32_t y, int32_t left, int32_t right, int32_t* from,
                           int32_t* to);
int32_t QFM_RecentreIrisMasks(QMEM_HANDLE hMem, QFM_IRISMASK masks[2], QFM_IRISCIRCLE circles[2]);
int32_t QFM_ShapeIrisMasks(QMEM_HANDLE hMem, const QFM_IRISCIRCLE circles[2], QFM_IRISMASK masks[2]);
/* stats: t0, up, down, b0, total, a */
void QFM_IrisMaskStats(int32_t stats[6], const QFM_IRISMASK* mask);
void QFM_FadeUpperLid(QFM_IRISMASK* mask, int32_t a, int32_t t, int32_t c);
void QFM_FadeLowerLid(QFM_IRISMASK* mask, int32_t t, int32_t e, int32_t c);
/* The lid fades' cap: every pixel of a plane (width x height, pitch) whose
   squared distance from (width / 2, height) (fromBottom) or (width / 2, 0) has
   an integer root rho above keep is lowered to (top - rho) 255 / div, at least
   0 (div > 0). kernels: 0 eight pixels at a time with AVX2 where the processor
   has it, 1 the plain loop. */
void QFM_IrisLidCapWith(uint8_t* pixels, int32_t pitch, int32_t width, int32_t height, int32_t fromBottom, int32_t keep,
                        int32_t top, int32_t div, int32_t kernels);

/* ---- catch-light steps --------------------------------------------------------------- */
/* positions: x1, y1, x2, y2 in the iris frame, or null for the engine's own search */
int32_t QFM_DrawCatchLights(QMEM_HANDLE hMem, QSVL_OFFSCREEN* image, QFM_IRISMASK* masks, const QFM_IRISGEOMETRY* g,
                            const int32_t* positions, const QFM_MODEL* shape, int32_t doubledLevel);
QPOINT QFM_FindIrisHighlight(const QSVL_OFFSCREEN* image, const QFM_IRISMASK* mask, const QFM_IRISGEOMETRY* g);
void QFM_AlignCatchLightPositions(const QFM_IRISMASK masks[2], int32_t positions[4]);
int32_t QFM_CountIrisWindow(const uint8_t* pixels, const QRECT* rect, int32_t x, int32_t y, int32_t w, int32_t h);

#ifdef __cplusplus
}
#endif

#endif
