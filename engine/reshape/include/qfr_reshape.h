/*
 * Face reshape module: one object per feature type changes the shape or the
 * shading of one facial feature of every face in an image.
 *
 *   type 1 slender face, 2 eye enlargement (radial lens warps),
 *   3 smile define, 4 (mouth-side field warp, accepted but unused),
 *   5 cheek lift (field warps), 6 nose highlight (shading).
 *
 * Calling order: QFR_Create, QFR_SetIntensity, QFR_Process (any number of
 * times), QFR_Destroy. Codes: QFR_OK, QFR_BAD_ARG (bad argument or format),
 * QFR_NO_REGIONS (feature type without regions), QFR_NO_MEMORY.
 */
#ifndef LUMVI_QFR_RESHAPE_H
#define LUMVI_QFR_RESHAPE_H

#include <stdint.h>

#include "qmem.h"
#include "qsvl_types.h"
#include "qthr.h"

#ifdef __cplusplus
extern "C" {
#endif

#ifndef LUMVI_QFF_VERSION_DEFINED
#define LUMVI_QFF_VERSION_DEFINED
typedef struct {
    int32_t i32Codebase;
    int32_t i32Major;
    int32_t i32Minor;
    int32_t i32Build;
    const char* szVersion;
    const char* szBuildDate;
    const char* szNotice;
} QFF_VERSION;
#endif

enum { QFR_OK = 0, QFR_BAD_ARG = 2, QFR_NO_REGIONS = 3, QFR_NO_MEMORY = 4 };

enum {
    QFR_TYPE_SLENDER = 1,
    QFR_TYPE_EYE = 2,
    QFR_TYPE_SMILE = 3,
    QFR_TYPE_MOUTHSIDE = 4,
    QFR_TYPE_CHEEK = 5,
    QFR_TYPE_NOSE = 6
};

/* Image layouts: 1 or 2 three bytes per pixel; 3 packed Y0 Cb Y1 Cr
 * (pixel-format code 0x501); 4 packed 0x506 (refused); 5, 6 16-bit 5-6-5
 * (refused). */
typedef struct {
    int32_t width;
    int32_t height;
    int32_t layout;
    int32_t pitch;
    uint8_t* data;
} QFR_IMAGE;

/* Faces: one rectangle per face and 95 outline points per face, one face
 * after another (pointCount = 95 x count). */
typedef struct {
    QRECT* rects;
    int32_t reserved; /* not read */
    int32_t count;
    QPOINT* points;
    int32_t pointCount;
} QFR_FACES;

typedef struct QFR_OBJECT* QFR_HANDLE;

/* Makes an object of one feature type (1..6) on the memory handle (null =
 * heap); intensity starts at 50. *out receives the object, owned by the
 * caller until QFR_Destroy. */
int32_t QFR_Create(QMEM_HANDLE mem, int32_t type, QFR_HANDLE* out);
/* Intensity clamped to 0..100. */
int32_t QFR_SetIntensity(QFR_HANDLE h, int32_t intensity);
/* Workers the warps cut their rows over (null: the caller's thread only);
 * borrowed, it must outlive the object's QFR_Process calls. The result is
 * the same for every pool. */
int32_t QFR_SetThreadPool(QFR_HANDLE h, QTHR_POOL* pool);
/* Warps every face of `faces`. With an output other than the input, the
 * input is first copied into the output and the warps write there; with
 * several faces the output is copied back into the input between faces.
 * Without an output the image is changed in place. */
int32_t QFR_Process(QFR_HANDLE h, QFR_IMAGE* in, const QFR_FACES* faces, QFR_IMAGE* out);
int32_t QFR_Destroy(QFR_HANDLE h);
void QFR_GetVersion(QFF_VERSION* out);

#ifdef __cplusplus
}
#endif

#endif
