/*
 * Deblemish internals: the spot analysis kernels on work-size planes, the
 * patch-healing engine and its solver, the blemish repair and the blemish
 * detection of one face. The public entry QDB_Deblemish is in qfs_skin.h.
 *
 * Work planes are 8-bit with a row pitch in bytes; the gradient plane is
 * unsigned 16-bit with a pitch in samples. Point lists are int32 (x, y) pairs.
 */
#ifndef LUMVI_QDB_DEBLEMISH_H
#define LUMVI_QDB_DEBLEMISH_H

#include <stdint.h>

#include "retouch/internal/qfs_skin_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    QDB_ERR_NOOUTPUT = -100,   /* null output image */
    QDB_ERR_NULL = -200,       /* null healing engine or image record */
    QDB_ERR_SOURCESIZE = -103, /* healing source smaller than the region */
    QDB_ERR_OUTSIDE = -701,    /* an eye or nose rhombus leaves the work area */
    QDB_ERR_NORUNS = -1201     /* a healing region (or its reduced level) has no masked pixel */
};

/* Map values of the detection. */
enum { QDB_BLEMISH = 100, QDB_EXCLUDED = 0, QDB_NEUTRAL = 255 };

/* Roundness of a box: index 20 * shorter side / longer side, Q16. */
extern const int32_t kQdbRoundness[21];

/* ---- spot candidate analysis ---- */
void QDB_CentralRegion(int32_t w, int32_t h, int32_t orientation, QRECT* out);
int32_t QDB_EdgeMaps(QMEM_HANDLE mem, const uint8_t* luma, int32_t lumaPitch, const uint8_t* skin, int32_t skinPitch,
                     uint8_t* texture, int32_t texturePitch, uint8_t* edges, int32_t edgePitch, uint16_t* gradient,
                     int32_t gradientPitch, int32_t w, int32_t h);
/* The same with the suppression's vector pass (1) or its plain loop (0). */
int32_t QDB_EdgeMapsWith(QMEM_HANDLE mem, const uint8_t* luma, int32_t lumaPitch, const uint8_t* skin,
                         int32_t skinPitch, uint8_t* texture, int32_t texturePitch, uint8_t* edges, int32_t edgePitch,
                         uint16_t* gradient, int32_t gradientPitch, int32_t w, int32_t h, int32_t vector);
int32_t QDB_DilateValue(QMEM_HANDLE mem, uint8_t* plane, int32_t pitch, int32_t w, int32_t h, int32_t kw, int32_t kh,
                        int32_t value);
/* Breadth-first walk from (seedX, seedY); box (relative to the seed,
 * inclusive) may be null. The walked pixels are points[0 .. count-1]. */
void QDB_WalkRegion(uint8_t* plane, int32_t pitch, int32_t w, int32_t h, int32_t* points, int32_t capacity,
                    int32_t* count, int32_t find, int32_t mark, QRECT* box, int32_t seedX, int32_t seedY);
void QDB_DropSpotEdges(uint8_t* edges, int32_t pitch, int32_t w, int32_t h, int32_t* points, int32_t capacity,
                       int32_t find, int32_t mark, int32_t minCount, int32_t scoreBase, int32_t orientation);
int32_t QDB_MarkWhere(QMEM_HANDLE mem, uint8_t* target, int32_t targetPitch, const uint8_t* source, int32_t sourcePitch,
                      int32_t value, int32_t x0, int32_t y0, int32_t w, int32_t h);
int32_t QDB_MatchSpotTemplates(QMEM_HANDLE mem, const uint8_t* luma, int32_t lumaPitch, int32_t w, int32_t h,
                               uint8_t* texture, int32_t texturePitch, uint8_t* response, int32_t responsePitch,
                               int32_t sMin, int32_t sMax, int32_t sStep);
void QDB_MatchTemplate(const uint16_t* sums, const int32_t* squares, int32_t integralWidth, int32_t w, int32_t rows,
                       const uint8_t* tmpl, int32_t tw, int32_t th, uint8_t* texture, int32_t texturePitch,
                       uint8_t* response, int32_t responsePitch);
int32_t QDB_GrowPeaks(QMEM_HANDLE mem, uint8_t* map, int32_t pitch, int32_t w, int32_t h, int32_t* points,
                      int32_t capacity, int32_t peak, int32_t floor, int32_t fraction, int32_t fill);
/* The same with the peak search's vector pass (1) or its plain loop (0). */
int32_t QDB_GrowPeaksWith(QMEM_HANDLE mem, uint8_t* map, int32_t pitch, int32_t w, int32_t h, int32_t* points,
                          int32_t capacity, int32_t peak, int32_t floor, int32_t fraction, int32_t fill,
                          int32_t vector);
void QDB_KeepSpotBlobs(uint8_t* map, int32_t pitch, int32_t w, int32_t h, int32_t* points, int32_t capacity,
                       int32_t find, int32_t mark, int32_t maxCount, int32_t score, int32_t orientation);
void QDB_DropOffSkinBlobs(uint8_t* map, int32_t pitch, int32_t w, int32_t h, const uint8_t* skin, int32_t skinPitch,
                          int32_t regionW, int32_t regionH, int32_t x0, int32_t y0, int32_t* points, int32_t capacity,
                          int32_t skinValue, int32_t find, int32_t mark, int32_t percent);

/* ---- patch healing solver ---- */
typedef struct {
    int16_t* runs; /* start, end (exclusive), row or column: 3 per run */
    int32_t count;
} QDB_RUNLIST;

typedef struct {
    QDB_RUNLIST coarseH, coarseV; /* with one level, the region's own runs */
    QDB_RUNLIST fineH, fineV;     /* residual runs (two levels only) */
    QIMG_MASK coarse;
    QIMG_MASK residual;
    QIMG_MASK blocks;
    int32_t fx, fy;
    const QIMG_MASK* region;
    int32_t levels;   /* 1 or 2 */
    int32_t len, cnt; /* coarse grid steps */
} QDB_HEALLEVELS;

/* 65 <= v <= 192 counts as masked. */
static inline int32_t QDB_IsMasked(uint8_t v)
{
    return ((v + 63) & 0x80) != 0;
}

int32_t QDB_ExtractChannel(const QIMG_IMAGE* view, QIMG_PLANE* plane, int32_t c);
int32_t QDB_InsertChannel(QIMG_IMAGE* view, const QIMG_PLANE* plane, int32_t c);
/* Work-plane borders of a format: G0 columns and G1 rows around the region. */
void QDB_WorkBorders(uint32_t code, int32_t* g0, int32_t* g1);
int32_t QDB_FillWorkPlane(const QIMG_IMAGE* dst, int32_t x, int32_t y, const QIMG_IMAGE* source,
                          const QIMG_MASK* region, QIMG_PLANE* work, int32_t c);
int32_t QDB_WriteWorkPlane(QIMG_IMAGE* dst, int32_t x, int32_t y, const QIMG_PLANE* work, int32_t c);
int32_t QDB_BuildLevels(QMEM_HANDLE mem, QDB_HEALLEVELS* levels, const QIMG_MASK* region, int32_t fx, int32_t fy);
void QDB_FreeLevels(QMEM_HANDLE mem, QDB_HEALLEVELS* levels);
/* v: the work plane's view with a one-pixel border around the region. */
int32_t QDB_SolveRegion(QMEM_HANDLE mem, QIMG_PLANE* v, const QDB_HEALLEVELS* levels);
/* Run solve on a plane whose (1, 1) is the runs' (0, 0). */
int32_t QDB_SolveRuns(QMEM_HANDLE mem, uint8_t* plane, int32_t pitch, const QDB_RUNLIST* h, const QDB_RUNLIST* v);

/* ---- patch-healing engine and blemish repair ---- */
typedef struct {
    uint8_t* pu8Data;
    int32_t i32Pitch;
    int32_t i32Width;
    int32_t i32Height;
} QDB_WORKMAP;

typedef struct {
    QMEM_HANDLE hMem;
    QIMG_IMAGE stMask;
    QIMG_IMAGE stSource;
    QIMG_MASK stRegion;
    int32_t i32Mode;
    int32_t i32FactorX;
    int32_t i32FactorY;
    QDB_HEALLEVELS stLevels;
} QDB_HEALER;

int32_t QDB_HealFormatFromCode(uint32_t code);
uint32_t QDB_HealCodeFromFormat(int32_t fmt);
/* Ownership: *out is the caller's, released by QDB_HealDestroy. */
int32_t QDB_HealCreate(QMEM_HANDLE mem, int32_t mode, QDB_HEALER** out);
int32_t QDB_HealSetMask(QDB_HEALER* e, const QIMG_IMAGE* mask);
int32_t QDB_HealSetSource(QDB_HEALER* e, const QIMG_IMAGE* source);
int32_t QDB_HealProcess(QDB_HEALER* e, const QIMG_IMAGE* dst, int32_t x, int32_t y, QIMG_IMAGE* out, int32_t reserved1,
                        int32_t reserved2);
void QDB_HealDestroy(QDB_HEALER* e);
int32_t QDB_DilateInto(QMEM_HANDLE mem, uint8_t* plane, int32_t pitch, int32_t w, int32_t h, int32_t kw, int32_t kh,
                       int32_t value);
int32_t QDB_RepairBlemishes(QMEM_HANDLE mem, QIMG_IMAGE* face, const QDB_WORKMAP* map, const uint16_t* gradient,
                            int32_t gradientPitch);

/* ---- detection ---- */
typedef struct {
    uint8_t* pu8Map;
    int32_t i32MapPitch;
    uint16_t* pu16Gradient;
    int32_t i32GradientPitch;
    int32_t i32ScaleQ16;
    QRECT rcWork;
    int32_t i32WorkWidth; /* work size of the map */
    int32_t i32WorkHeight;
} QDB_BLEMISHMAP;

/* 16-entry deblemish key set from a 95- or 16-point set; -1302 otherwise. */
int32_t QDB_MakeKeySet(const QFS_KEYPOINTS* face, QPOINT out[16]);
int32_t QDB_Orientation(const QFS_KEYPOINTS* keys);
/* Clears the columns x of a row (0 <= x < w) with x * a > c. */
void QDB_ClearPastLine(uint8_t* row, int32_t w, int64_t a, int64_t c);
/* Sets the nose zone (between the inner eye corners p1, p2 and the nose pn) to 128. */
void QDB_NoseZone(uint8_t* map, int32_t pitch, int32_t w, int32_t h, QPOINT p1, QPOINT p2, QPOINT pn);
void QDB_WorkRect(const QRECT* face, int32_t imageW, int32_t imageH, int32_t s, QRECT* out);
int32_t QDB_WorkScale(const QRECT* face);
void QDB_RhombusCorners(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t h, QPOINT* a, QPOINT* b);
void QDB_DrawLine(uint8_t* m, int32_t pitch, int32_t w, int32_t h, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                  int32_t value);
void QDB_FillPolygon(uint8_t* m, int32_t pitch, int32_t w, int32_t h, const QPOINT* pts, int32_t n, int32_t value);
void QDB_FillEllipse(uint8_t* m, int32_t pitch, int32_t w, int32_t h, const QPOINT q[4], int32_t value);
int32_t QDB_DetectBlemishes(QMEM_HANDLE mem, const QIMG_IMAGE* src, const QIMG_MASK* faceSkinMask,
                            const QRECT* faceBoxes, QFS_KEYPOINTS* keySets, int32_t faceCount, QDB_BLEMISHMAP* out);
/* Frees the buffers of a blemish map. */
void QDB_FreeBlemishMap(QMEM_HANDLE mem, QDB_BLEMISHMAP* map);
int32_t QDB_DeblemishFace(QMEM_HANDLE mem, const QIMG_IMAGE* src, const QRECT* faceBox, const QIMG_MASK* faceSkinMask,
                          QIMG_IMAGE* dst, QFS_KEYPOINTS* keySet16, int32_t faceCount);

#ifdef __cplusplus
}
#endif

#endif
