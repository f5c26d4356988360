/*
 * Live face tracker: follows faces through a stream of camera frames.
 *
 * The camera creates one tracker on its first frame (QFT_Init), calls
 * QFT_Process once per preview frame and reads the boxes back from its
 * QFT_FACERES record; QFT_Uninit releases everything. All memory comes from
 * the caller's memory handle; one engine is used by one thread at a time.
 */
#ifndef LUMVI_QFT_H
#define LUMVI_QFT_H

#include <stdint.h>

#include "qmem.h"
#include "qsvl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The caller's result record. */
typedef struct __tag_QFT_FACERES {
    QRECT* rcFace;       /* max-faces rectangles, allocated by QFT_Init */
    int32_t nFace;       /* valid entries after the last call */
    int32_t lfaceOrient; /* quarter turn of the last returned faces (1..4) */
} QFT_FACERES;

/* Opaque engine handle. */
typedef struct __tag_QFT_ENGINE QFT_ENGINE;

/* Partial-result callback: called on a detection frame when faces appear. */
typedef int32_t (*QFT_FACES_CALLBACK)(QFT_FACERES* result, void* user);
/* Cancel poll: a non-zero answer stops the re-detection of this frame. */
typedef int32_t (*QFT_POLL_CALLBACK)(void* unused, void* user);

/* Result codes: 0 success, 1 model load failure (init) or a new face
 * without a free colour-model slot (process), 2 bad argument, unsupported
 * format or a frame that does not match the tracker, 4 out of memory. */

int32_t QFT_Init(QMEM_HANDLE pool, const QSVL_OFFSCREEN* image, QFT_FACERES* result, QFT_ENGINE** engineOut,
                 int32_t mode, int32_t sizeFactor, int32_t maxFaces);

int32_t QFT_Process(QMEM_HANDLE pool, QFT_ENGINE* engine, const QSVL_OFFSCREEN* image, QFT_FACERES* result,
                    int32_t hint, QFT_FACES_CALLBACK onFaces, void* onFacesUser, QFT_POLL_CALLBACK onPoll,
                    void* onPollUser);

/* Frees the engine and the rectangle list it handed out and sets both pointers to null. */
int32_t QFT_Uninit(QMEM_HANDLE pool, QFT_ENGINE** engineRef, QRECT** rectsRef);

int32_t QFT_SetOrderMode(QFT_ENGINE* engine, int32_t mode);
int32_t QFT_SetDetectInterval(QFT_ENGINE* engine, int32_t n);
int32_t QFT_SetSmoothLevel(QFT_ENGINE* engine, int32_t level);

/* Creation with caller-supplied lookup-table cascade tables and their byte
 * sizes, in view order (the third and fifth mirror the second and fourth;
 * a null table leaves that view out, the first is required). QFT_Init uses
 * the built-in tables. Meant for tools and tests. */
int32_t QFT_InitWithModels(QMEM_HANDLE pool, const QSVL_OFFSCREEN* image, QFT_FACERES* result, QFT_ENGINE** engineOut,
                           int32_t mode, int32_t sizeFactor, int32_t maxFaces, const void* const tables[5],
                           const int32_t tableBytes[5]);

#ifdef __cplusplus
}
#endif

#endif
