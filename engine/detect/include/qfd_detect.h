/*
 * Still face detector: finds the faces of one photo and reports a box and an
 * in-plane orientation code per face.
 */
#ifndef LUMVI_QFD_DETECT_H
#define LUMVI_QFD_DETECT_H

#include <stdint.h>

#include "qmem.h"
#include "qsvl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QFD_FACERES {
    QRECT* rects;   /* one box per face (caller's pixels) */
    int32_t count;  /* faces written */
    int32_t* codes; /* orientation code per face: 0 none, 1..12 (see docs) */
} QFD_FACERES;

typedef struct QFD_DETECTOR QFD_DETECTOR;
typedef struct QFD_FACELIST QFD_FACELIST;

typedef struct QFD_HANDLE_REC {
    QFD_DETECTOR* detector;
    QFD_FACELIST* faces;
    QFD_FACERES* results; /* the detector's own result record (partial results) */
} QFD_HANDLE_REC;
typedef QFD_HANDLE_REC* QFD_HANDLE;

typedef void (*QFD_FACES_CALLBACK)(QFD_FACERES* partial, void* user);

/* Hit and candidate record of the scan. */
typedef struct QFD_HIT {
    int32_t score;
    int32_t view; /* 16 x turn + sub-view */
    int32_t x, y; /* top-left in working pixels */
    int32_t w, h;
    int32_t count; /* hits behind the record */
} QFD_HIT;

/* QFACE_OK; QFACE_MODEL a built-in model could not be loaded; QFACE_BAD_ARG
 * maxFaces below 1 or sizeFactor outside 2..25 or null arguments;
 * QFACE_NO_MEMORY out of memory. *handleOut is owned by the caller and freed
 * with QFD_Uninit. */
int32_t QFD_Init(QMEM_HANDLE pool, QFD_HANDLE* handleOut, int32_t orientMode, int32_t sizeFactor, int32_t maxFaces);
/* QFACE_OK (count 0 for an aspect ratio beyond 7:1); QFACE_BAD_ARG bad argument
 * or unsupported format; QFACE_NO_MEMORY out of memory. The caller's descriptor is never modified. */
int32_t QFD_DetectFaces(QMEM_HANDLE pool, QFD_HANDLE handle, const QSVL_OFFSCREEN* image, QFD_FACERES* result,
                        QFD_FACES_CALLBACK onFaces, void* user);
/* As QFD_Init with the model tables given by the caller instead of the built-in
 * ones (tools and tests: tables[id] with sizes[id] bytes for each QFD_MODEL_ID,
 * null for an absent model). The tables must outlive the handle. */
int32_t QFD_InitWithTables(QMEM_HANDLE pool, QFD_HANDLE* handleOut, int32_t orientMode, int32_t sizeFactor,
                           int32_t maxFaces, const void* const tables[11], const int32_t sizes[11]);
/* 0, 1, 2 stored; anything else stores 0. */
int32_t QFD_SetOrderMode(QFD_HANDLE handle, int32_t mode);
int32_t QFD_Uninit(QMEM_HANDLE pool, QFD_HANDLE handle);

/* Which cascades the detector runs with (the built-in tables present). */
typedef struct QFD_MODELINFO {
    int32_t scanViews;   /* bit j: sub-view j scanned with a lookup-table model */
    int32_t verifyViews; /* bit j: sub-view j confirmed with a stump model */
    int32_t stumpScan;   /* 1 when the upright view is scanned with the stump model (no lookup table) */
} QFD_MODELINFO;
int32_t QFD_GetModelInfo(QFD_HANDLE handle, QFD_MODELINFO* info);

#ifdef __cplusplus
}
#endif

#endif
