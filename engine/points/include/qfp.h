/*
 * Facial feature points: the key-point locator (up to 16 points per face box)
 * and the 95-point face outline fit.
 *
 * Every call runs on the caller's thread and takes all of its memory from the
 * caller's memory handle (qmem.h); nothing survives a call.
 */
#ifndef LUMVI_QFP_H
#define LUMVI_QFP_H

#include <stdint.h>

#include "qmem.h"
#include "qsvl_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Number of points of the face outline and of the full key-point set. */
#define QFP_OUTLINE_POINTS 95
#define QFP_KEY_POINTS 16

/* Size in bytes of the outline model file ("outline.dat"). */
#define QFP_OUTLINE_MODEL_SIZE 1268480
/* Size of the work area that holds the outline fit's working image. */
#define QFP_WORK_AREA_SIZE 2560000

/* The caller's pool holder: its first field is the memory handle. */
typedef struct {
    QMEM_HANDLE hMem;
} QFP_MEMHOLDER;

/* ---- Outline road ---------------------------------------------------- */

/* The working image of the outline fit (always packed 4:2:2, 0x501). */
typedef struct {
    uint32_t u32Format;
    uint8_t* pu8Plane;
    int32_t i32Width;
    int32_t i32Height;
    int32_t i32Pitch;
} QFP_CROPIMAGE;

/* Face box inside the working image. */
typedef struct {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
} QFP_CROPBOX;

/* Undoes the rotation chosen for the working image around (cx, cy). */
typedef struct {
    int32_t m00, m01, cx;
    int32_t m10, m11, cy;
} QFP_CROPXFORM;

/* Where the working image was cut from the caller's image. */
typedef struct {
    int32_t x0;
    int32_t y0;
    int32_t srcSide;
    int32_t dstWidth;
} QFP_CROPINFO;

/*
 * Places the 95 outline points of one face whose box is known.
 * holder: first field the memory handle. model: the bytes of the outline
 * model file, modelSize of them (QFP_OUTLINE_MODEL_SIZE needed).
 * seeds: 95 (x, y) int32 pairs of the face-outline service (scaled form),
 * unscaled in place when seedFlag is 1; they start the searches. With
 * seedFlag 0 (no reply) the searches start from the key-point construction.
 * out: room for 95 points.
 * Returns QFACE_OK, QFACE_BAD_ARG (bad argument, short model, unsupported
 * format, empty or degenerate box), QFACE_NO_MEMORY, QFACE_MISSING, or the
 * key-point locator's code when it fails. On failure out holds (0, 0)s.
 */
int32_t QFP_FitOutline(void* holder, QSVL_OFFSCREEN image, int32_t left, int32_t top, int32_t right, int32_t bottom,
                       const uint8_t* model, int32_t modelSize, int32_t* seeds, int32_t seedFlag, QPOINT* out);
/* QFP_FitOutline that also gives the trained eye searches' score of the
 * outline kept (*eyeScore, may be null; 0 for seed points or a file without
 * trained eye searches): the sum over both eyes' twelve points of the best
 * window score of the finest level, the mean of the fit's two looks. With the
 * shipped tables, of the held-out faces whose fit scored 80,000 or more 9 in
 * 10 had eyes and lips within 6 % of the eye distance, of those below 40,000
 * none; the score tells two fits of one face apart better than two faces. */
int32_t QFP_FitOutlineScored(void* holder, QSVL_OFFSCREEN image, int32_t left, int32_t top, int32_t right,
                             int32_t bottom, const uint8_t* model, int32_t modelSize, int32_t* seeds, int32_t seedFlag,
                             QPOINT* out, int64_t* eyeScore);

/* Cuts the face into the working image (work->pu8Plane must point at a
 * QFP_WORK_AREA_SIZE area). 0; 2 no memory, bad format, empty cut or a cut
 * that does not fit the work area; 5 unknown rotation type. */
int32_t QFP_CropFace(QMEM_HANDLE hMem, const QSVL_OFFSCREEN* image, QFP_CROPIMAGE* work, int32_t type, int32_t left,
                     int32_t top, int32_t width, int32_t height, QFP_CROPBOX* box, QFP_CROPXFORM* xform,
                     QFP_CROPINFO* info);

/* Quarter and half turns of the working image about the box centre; xform
 * receives the mapping back. Codes of the three turns: */
enum {
    QFP_ROTATE_OK = 0,     /* turned */
    QFP_ROTATE_COPIED = 1, /* no xform: the image copied unturned */
    QFP_ROTATE_NULL = -1,  /* a null image or plane */
    QFP_ROTATE_SIZE = -2   /* the two images differ in size or pitch */
};
int32_t QFP_RotateCropCW(const QFP_CROPIMAGE* src, QFP_CROPIMAGE* dst, int32_t left, int32_t top, int32_t width,
                         int32_t height, QFP_CROPXFORM* xform);
int32_t QFP_RotateCropCCW(const QFP_CROPIMAGE* src, QFP_CROPIMAGE* dst, int32_t left, int32_t top, int32_t width,
                          int32_t height, QFP_CROPXFORM* xform);
int32_t QFP_RotateCropHalf(const QFP_CROPIMAGE* src, QFP_CROPIMAGE* dst, int32_t left, int32_t top, int32_t width,
                           int32_t height, QFP_CROPXFORM* xform);
void QFP_UnrotatePoints(const QPOINT* in, QPOINT* out, const QFP_CROPXFORM* xform);

/* ---- Seeding ---------------------------------------------------------- */

int32_t QFP_SeedKeyPoints(QMEM_HANDLE hMem, const QFP_CROPIMAGE* image, int32_t left, int32_t top, int32_t width,
                          int32_t height, QPOINT* out16);
/* The key points looked for twice: in the box and in the crop's mirror image
 * (the locator's searches run left to right and do not find a face and its
 * mirror image alike). Each look is checked (QFP_CheckKeyPoints); a point
 * that both looks keep is their average, a point that one look replaces is
 * the other look's. The result is not checked again. Without memory for the
 * mirror image (or for a crop of odd width) the one look's points, unchecked,
 * as QFP_SeedKeyPoints gives them. */
int32_t QFP_SeedKeyPointsBothWays(QMEM_HANDLE hMem, const QFP_CROPIMAGE* image, int32_t left, int32_t top,
                                  int32_t width, int32_t height, QPOINT* out16);
void QFP_DefaultShape(const QFP_CROPBOX* box, int32_t points[95][2]);
void QFP_InitShapeFromKeyPoints(int32_t shape[95][2], int32_t left, int32_t top, int32_t width, int32_t height,
                                const QPOINT* keys16);
void QFP_MergeSeedPoints(int32_t shape[95][2], int32_t left, int32_t top, int32_t width, int32_t height,
                         const QPOINT* keys16, int32_t seeds[95][2]);
/* Whether QFP_MergeSeedPoints reads the key points for these seeds (as the
 * service sent them): only when the first seed is the default shape's first
 * point; otherwise the seeds are the shape and the key points go unused. */
int32_t QFP_SeedsUseKeyPoints(int32_t left, int32_t top, int32_t width, int32_t height, const int32_t seeds[95][2]);
/* Key points that no face can have are put where the average face has them:
 * eyes outside the upper half of the box or not side by side, a mouth not
 * below the eyes, brows not above their eye, a nose not between eyes and
 * mouth, a chin not below the mouth, cheeks not beside it. The eyes are
 * checked against the box, the others against the eyes. Returns the
 * QFP_KEYS_* bits of the groups replaced (0: all kept). */
enum { QFP_KEYS_EYES = 1, QFP_KEYS_MOUTH = 2, QFP_KEYS_BROWS = 4, QFP_KEYS_NOSE = 8, QFP_KEYS_CONTOUR = 16 };
int32_t QFP_CheckKeyPoints(QPOINT* keys16, int32_t left, int32_t top, int32_t width, int32_t height);
/* A mouth found right under the nose over a band of teeth (a moustache taken
 * for the mouth above an open mouth) is put where the average face has it
 * under the eyes, unless the found mouth is red (lips: a smile close under
 * the nose). Returns 1 when the mouth was moved. */
int32_t QFP_MouthOverTeeth(const QFP_CROPIMAGE* image, QPOINT* keys16);
/* The face's box from its key points: the key-point locator runs in the
 * given box (cut padded with the image's edge pixels when padded is set),
 * the key points are checked (QFP_CheckKeyPoints), and *keyBox becomes the
 * square in which the average face's eyes and mouth sit where the found ones
 * are: eye middles 0.395 of its side apart at 0.31 of its height, the mouth
 * corners 0.465 of its side below them (the box the outline fit asks for).
 * keys16 (may be null) receives the checked key points in the image.
 * QFACE_OK; QFACE_MISSING when the eyes or the mouth failed the checks
 * (*keyBox untouched); QFACE_BAD_ARG, QFACE_NO_MEMORY, or the locator's code. */
int32_t QFP_KeyPointBox(QMEM_HANDLE hMem, const QSVL_OFFSCREEN* image, int32_t left, int32_t top, int32_t right,
                        int32_t bottom, int32_t padded, QRECT* keyBox, QPOINT* keys16);
/* The eye line read from the picture around an outline's eyes (points 39-62
 * of `outline`, in the picture's pixels): through each eye's middle (the
 * midpoint of its corners) a band of rows across the outline's eye line, from
 * above the brow to the cheek under the lower lid, each row the mean along
 * the line over half the eye distance; the right eye's band is slid across
 * the line onto the left one's. *turn receives the degrees to add to the
 * outline's eye line (clockwise, as the picture's y points down) for the
 * slide that matches best, *match the bands' normalised correlation there
 * (1: alike). The outline's searches and shape models keep a fit nearly
 * level on its canvas whatever the head's roll; the bands are read off the
 * picture. Reads luma of QSVL_PAF_YUYV and QSVL_PAF_GRAY pictures.
 * QFACE_OK; QFACE_BAD_ARG (null argument, other format, picture under 2 x 2);
 * QFACE_MISSING: the eyes under 8 pixels apart, both eyes behind dark lenses
 * (dark over the eye and under the lower lid against the cheek below), a flat
 * left band, or the best slide at the end of its range (a turn of about 20
 * degrees or more). */
int32_t QFP_EyeLineTurn(const QSVL_OFFSCREEN* image, const QPOINT* outline, double* turn, double* match);

/* The eyes of a fitted outline (image pixels) widened and narrowed along
 * their line for a head turned aside: the nose's middle (points 63-74) lies
 * beside the eyes' middle towards the far eye; the near eye widens and the
 * far one narrows about their own middles by that offset's share of the eye
 * distance (at most 0.3). Nothing moves across the line. Returns the largest
 * move in pixels (0: nothing moved, a null outline or eyes under 8 pixels
 * apart). */
int32_t QFP_EyeWidthsForYaw(QPOINT* outline);

/* Each eye corner of a fitted outline (39, 45, 51, 57) moved along the eye
 * line part way towards the checked key points' corner of that eye (keys16
 * 0, 3, 4, 7, the same pixels), the eye's other points stretched with it:
 * only the distance past a dead zone counts, a key corner far off moves
 * nothing, and nothing moves when the fitted eyes lie much closer or further
 * apart than the key points' eyes. Returns the largest move in pixels (0:
 * nothing moved). */
int32_t QFP_EyeCornersTowardKeys(QPOINT* outline, const QPOINT* keys16);

/* Each eye of a fitted outline (points 39-50, 51-62, image pixels) moved
 * across the eye line part way to the height of the eye cascade's box found
 * about it, on a crop levelled on the outline's eye line at the fit's scale
 * (a box too far along or across the line, or none, moves nothing). Reads
 * luma of QSVL_PAF_YUYV and QSVL_PAF_GRAY pictures; the working memory comes
 * from hMem. Returns the largest move in pixels (0: nothing moved, a bad
 * argument, eyes under 12 pixels apart or no memory). */
int32_t QFP_EyeHeightsByCascade(QMEM_HANDLE hMem, const QSVL_OFFSCREEN* image, QPOINT* outline);

/* The 190 divisors of the service's seed coordinates (x of 0..94, then y). */
/* Static table, never freed. */
const int32_t* QFP_SeedDivisors(void);

/* ---- Key-point locator ------------------------------------------------ */

typedef struct {
    int32_t width;
    int32_t height;
    int32_t format;
    int32_t pitch;
    uint8_t* plane;
} QFP_KEYIMAGE;

typedef struct {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
    int32_t orientation; /* direction of the chin: 1 +y, 2 +x, 3 -x, 4 -y */
    QPOINT* points;      /* as many as the mode returns */
    int32_t mode;        /* 1..8 */
} QFP_KEYREQUEST;

/* Progress: percent, 0, user value; non-zero cancels (QFACE_CANCELLED). */
typedef int (*QFP_PROGRESSCB)(int percent, int zero, void* user);

int32_t QFP_LocateKeyPoints(QMEM_HANDLE hMem, const QFP_KEYIMAGE* image, const QFP_KEYREQUEST* request,
                            QFP_PROGRESSCB callback, void* user);

/* Number of points the mode returns (0 for an unknown mode). */
int32_t QFP_KeyPointCount(int32_t mode);

/* ---- Eye-pair detector ------------------------------------------------ */

typedef struct {
    int32_t x, y, width, height;
} QFP_EYEBOX;

typedef struct {
    QFP_EYEBOX box[2];
    int32_t count; /* boxes found, 0..2 */
} QFP_EYEPAIR;

typedef struct {
    const QRECT* faces;          /* face boxes */
    const int32_t* orientations; /* one code 1..12 per face */
    int32_t count;               /* 1..15 */
} QFP_EYEREQUEST;

typedef struct {
    QFP_EYEPAIR* pairs; /* per face, owned by the detector */
    int32_t* flags;     /* 1 when the face has two boxes */
    int32_t count;      /* faces processed */
    int32_t found;      /* faces with two boxes */
} QFP_EYERESULT;

typedef struct QFP_EYEDETECTOR QFP_EYEDETECTOR;

/* QFACE_OK; QFACE_BAD_ARG null out or an unusable built-in eye model; QFACE_NO_MEMORY. */
/* *out is owned by the caller and freed with QFP_ReleaseEyeDetector. */
int32_t QFP_CreateEyeDetector(QMEM_HANDLE hMem, QFP_EYEDETECTOR** out);
/* QFACE_OK; QFACE_BAD_ARG bad argument (nothing written); QFACE_NO_MEMORY. */
int32_t QFP_DetectEyePair(QFP_EYEDETECTOR* detector, QSVL_OFFSCREEN image, const QFP_EYEREQUEST* request,
                          QFP_EYERESULT* result);
/* QFACE_OK; QFACE_BAD_ARG for a null detector. */
int32_t QFP_ReleaseEyeDetector(QFP_EYEDETECTOR* detector);

#ifdef __cplusplus
}
#endif

#endif
