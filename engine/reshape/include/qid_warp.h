/*
 * Point-pair image warp: warps a source picture into a destination so that
 * given source points land on given destination points, blending through
 * an 8-bit mask carried in the source's plane 1. The mapping from a
 * destination pixel to its source position is a radial-basis model fitted
 * to the point pairs (reshape/internal/qid_internal.h), evaluated on a coarse grid and
 * interpolated in fixed point; four horizontal bands run on a task pool.
 *
 * Codes: QID_OK, QID_BAD_ARG (bad argument or format), QID_NO_MEMORY.
 */
#ifndef LUMVI_QID_WARP_H
#define LUMVI_QID_WARP_H

#include <stdint.h>

#include "qmem.h"
#include "qsvl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { QID_OK = 0, QID_BAD_ARG = 2, QID_NO_MEMORY = 4 };

typedef struct QID_WARP* QID_HANDLE;

/* Diagnostic lines of a warp call (start, box found, bands set up, end,
 * per band); none are produced unless a sink is set on the handle. */
typedef void (*QID_LOGFN)(void* ctx, const char* line);

/* *out receives a handle owned by the caller until QID_ReleaseWarp. */
int32_t QID_CreateWarp(QMEM_HANDLE mem, QID_HANDLE* out);
/* Frees the handle and what it keeps; sets *h to null. */
void QID_ReleaseWarp(QID_HANDLE* h);
/* Rotation in degrees of the picture the warp is used on (90 and 270 are
 * treated specially when the warped box is found, any other value as
 * upright). */
void QID_SetRotation(QID_HANDLE h, int32_t degrees);
void QID_SetLog(QID_HANDLE h, QID_LOGFN fn, void* ctx);
/* Grid step and warped box (left, top, right, bottom) of the last call. */
int32_t QID_GetStep(QID_HANDLE h);
void QID_GetBox(QID_HANDLE h, QRECT* box);

/* src: plane 0 the picture, plane 1 an 8-bit mask of the same size (pitch 1
 * its pitch); formats 0x201, 0x204 (3 bytes), 0x302, 0x304, 0x305 (4 bytes),
 * 0x501 (Y0 Cb Y1 Cr) and 0x701 (one byte). dst: the same format. When no
 * point moves, outCopy receives src with plane 0 replaced by a copy that the
 * handle owns (until the next such call or the release) and dst is left
 * alone. origin receives the top-left of the warped box. */
int32_t QID_Warp2(QID_HANDLE h, const QSVL_OFFSCREEN* src, QSVL_OFFSCREEN* outCopy, QSVL_OFFSCREEN* dst,
                  int32_t origin[2], const QPOINT* srcPts, const QPOINT* dstPts, int32_t n);

#ifdef __cplusplus
}
#endif

#endif
