/*
 * Hair engine: puts a hairstyle model (hair image, 8-bit hair mask, contour,
 * anchors, colour templates) onto one face of a photo. QHair_Segment places
 * the model's anchors on the face and fits its contour; QHair_Recolor gives
 * the hair a colour template's colour; QHair_AdjustFull / QHair_AdjustFromTo
 * draw the hair onto a copy of the photo, also after the user drags contour
 * points.
 *
 * Codes: QHAIR_OK, QHAIR_BAD_ARG (bad argument or unsupported format),
 * QHAIR_NOT_FOUND, QHAIR_NO_MEMORY.
 */
#ifndef LUMVI_QHAIR_H
#define LUMVI_QHAIR_H

#include <stdint.h>

#include "qmem.h"
#include "qsvl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { QHAIR_OK = 0, QHAIR_BAD_ARG = 2, QHAIR_NOT_FOUND = 3, QHAIR_NO_MEMORY = 4 };

#define QHAIR_MAX_POINTS 100
#define QHAIR_NO_RECOLOUR 0xFFFFFF
/* Bytes of one colour template in the blob: key, hue, 3 x 256 float32. */
#define QHAIR_TEMPLATE_BYTES 3080

/* The face list: only the first face is used (its orientation code 1..12
 * and its first 95 outline points). */
typedef struct {
    QRECT* rects;
    int32_t* orientations;
    int32_t count;
    QPOINT* points;
    int32_t pointCount; /* at least 95 */
} QHAIR_FACES;

/* A hairstyle model; every array stays the caller's and is copied. The
 * contour is chain 1 (points 0..a), chain 2 (a+1..b) and a fixed tail, with
 * a, b the first two chain-bound values. */
typedef struct {
    QHAIR_FACES* faces;
    const uint8_t* colourTemplates; /* the colour-template blob */
    int32_t spanA;                  /* carried, not used */
    int32_t spanB;                  /* carried, not used */
    int32_t contourCount;           /* N, 3..100 */
    int32_t boundCount;             /* int32 values in chainBounds, at least 2 */
    int32_t* chainBounds;
    QPOINT* contour;
    int32_t anchorCount; /* 7 or 8 */
    QPOINT* anchors;
    int32_t colourTemplatesLength; /* bytes of the blob */
} QHAIR_MODEL;

/* Photo positions of the model's eight anchors (written by QHair_Segment). */
typedef struct {
    QPOINT slot[8];
} QHAIR_ANCHORS;

typedef struct QHAIR_CONTEXT QHAIR_CONTEXT;

/* A parsed hair parameter file (little-endian: C, span A, span B, A, I,
 * then C contour points, A anchors and I chain-bound entries of 8 bytes,
 * read as 2 x I int32 values). */
typedef struct {
    int32_t contourCount;
    int32_t spanA, spanB;
    int32_t anchorCount;
    int32_t boundEntries;
    QPOINT contour[QHAIR_MAX_POINTS];
    QPOINT anchors[QHAIR_MAX_POINTS];
    int32_t bounds[2 * QHAIR_MAX_POINTS];
} QHAIR_PARAMS;

/* 0, or 2 when a count is negative or above 100, or the data is shorter
 * than its counts say (nothing is read past `length`). */
int32_t QHair_ParseParameterFile(const uint8_t* data, int32_t length, QHAIR_PARAMS* out);
/* 0 when the blob holds n >= 1 whole templates within `length` bytes with
 * finite, non-decreasing histograms in 0..1; else 2. */
int32_t QHair_CheckTemplates(const uint8_t* blob, int32_t length);

/* *out receives a context owned by the caller until QHair_Release. */
int32_t QHair_Create(QMEM_HANDLE mem, QHAIR_CONTEXT** out, int32_t width, int32_t height);
void QHair_Reset(QHAIR_CONTEXT* ctx);
void QHair_Release(QHAIR_CONTEXT** p);

/* photo: packed Y0 Cb Y1 Cr (0x501). hairImage: 0x201, 0x302, 0x305 or
 * 0x501; hairMask 0x701 of the hair image's size. contourOut receives N
 * points, centreOut the centre of outline points 39, 57, 75 and 81. */
int32_t QHair_Segment(QHAIR_CONTEXT* ctx, QMEM_HANDLE pool, const QSVL_OFFSCREEN* image,
                      const QSVL_OFFSCREEN* hairImage, const QSVL_OFFSCREEN* hairMask, const QHAIR_MODEL* model,
                      QHAIR_ANCHORS* anchors, QPOINT* contourOut, QPOINT* centreOut);

/* key: a template key, or 0xFFFFFF for the hair image's own colours. */
int32_t QHair_Recolor(QHAIR_CONTEXT* ctx, int32_t key);

/* Draws the hair onto `out` (a copy of the photo made first; format 0x201,
 * 0x302, 0x305 or 0x501 with the photo's size and pitch) after taking the
 * N `points` as the whole contour (fromTo 0) or one drag step from `from`
 * to `to` (fromTo != 0; mode 1 starts a drag, 2 continues it; dragOut
 * receives the contour after the step). */
int32_t QHair_Adjust(QHAIR_CONTEXT* ctx, QSVL_OFFSCREEN* out, const void* unused, const QPOINT* points,
                     const QPOINT* from, const QPOINT* to, QPOINT* dragOut, int32_t fromTo, int32_t unused2,
                     int32_t mode);
int32_t QHair_AdjustFull(QHAIR_CONTEXT* ctx, QSVL_OFFSCREEN* out, const void* unused, const QPOINT* points);
int32_t QHair_AdjustFromTo(QHAIR_CONTEXT* ctx, QSVL_OFFSCREEN* out, const QPOINT* from, const QPOINT* to,
                           QPOINT* dragOut, int32_t unused, int32_t mode);

/* Read access for callers and tests. */
int32_t QHair_GetRoll(const QHAIR_CONTEXT* ctx);
/* The working copy of the hair image (what is drawn); owned by the context,
 * valid until its next set-up, reset or release. */
const QSVL_OFFSCREEN* QHair_GetWorkImage(const QHAIR_CONTEXT* ctx);

/* The engine object's hair work object: two lists of six plane records and
 * two single plane records (kinds 1, 2 and 4 own their pixel buffers). */
typedef struct {
    int32_t kind;
    int32_t width;
    int32_t height;
    uint8_t* pixels;
} QHAIR_PLANE;
typedef struct {
    int32_t kind;
    int32_t width;
    int32_t height;
    int32_t pitch;
    uint8_t* pixels;
} QHAIR_LISTPLANE;
typedef struct {
    QMEM_HANDLE mem;
    QHAIR_LISTPLANE** list1; /* six pointers into one block of six records */
    QHAIR_LISTPLANE** list2;
    QHAIR_PLANE* single1;
    QHAIR_PLANE* single2;
} QHAIR_WORK;
void QHair_FreeWorkObject(QHAIR_WORK* work);
void QHair_ReleasePlane(QMEM_HANDLE mem, QHAIR_PLANE* plane);

#ifdef __cplusplus
}
#endif

#endif
