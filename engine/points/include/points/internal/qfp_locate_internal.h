// Internal steps of the key-point locator shared between its source files.
#ifndef LUMVI_QFP_LOCATE_INTERNAL_H
#define LUMVI_QFP_LOCATE_INTERNAL_H

#include "points/internal/qfp_haar.h"
#include "points/internal/qfp_locimg.h"
#include "qfp.h"

// Nose and mouth cascades on the grey crop: sets points 15..17 and 18 and the
// mouth box on hits; counts as the cascade search reports them (0 = none).
int32_t qfpFindNoseAndMouth(QMEM_HANDLE mem, const QFP_LIMAGE* crop, QPOINT* p, int32_t e, int32_t* noseCount,
                            int32_t* mouthCount, QRECT* mouthBox);

// Contour pass: chin and cheek points (12, 13, 14) of the 19 working points
// (image coordinates in and out).
int32_t qfpContourPass(QMEM_HANDLE mem, const uint8_t* plane, int32_t W, int32_t H, int32_t pitch, int32_t format,
                       int32_t bpp, const QRECT& box, int32_t o, QPOINT* p, QFP_PROGRESSCB cb, void* user, int32_t P);

// One axis of the contour crop: crop pixel c holds the image at origin + c * S
// (S in Q16, pixel centres on whole numbers), so both ways round to the
// nearest pixel; truncating would move every point up and left by half a
// pixel on average and a round trip by up to a whole step.
inline int32_t qfpContourToCrop(int32_t v, int32_t origin, int32_t S)
{
    const int64_t d = v > origin ? (int64_t)(v - origin) : 0;
    return (int32_t)(((d << 16) + S / 2) / S);
}
inline int32_t qfpContourToImage(int32_t v, int32_t origin, int32_t S)
{
    return (int32_t)(((int64_t)S * v + 32768) >> 16) + origin;
}

struct QFP_EYECASCADE;
// Eye model loader: null when the pool runs out or the data is truncated or inconsistent.
// Owned by the caller, released with qfpReleaseEyeCascade on the same handle.
QFP_EYECASCADE* qfpLoadEyeCascade(QMEM_HANDLE mem, const uint8_t* model, int32_t size, int32_t ns);
void qfpReleaseEyeCascade(QMEM_HANDLE mem, QFP_EYECASCADE** cascade);
// Grouped eye candidates of an 8-bit image (a minimum of 0 neighbours: the
// window hits, ungrouped); count written, or -1 (no memory).
int32_t qfpDetectEyeCandidates(QMEM_HANDLE mem, const QFP_LIMAGE* img, QFP_EYECASCADE* c, int32_t minNeighbours,
                               QFP_EYEBOX* out, int32_t maxOut);

// Window test results of scale index k (0 = largest factor) at every position
// (1 accepted, 0 flat or rejected by the first stage, -j rejected by stage j);
// 0, or -1 (no memory or no such scale).
int32_t qfpEyeWindowResults(QMEM_HANDLE mem, const QFP_LIMAGE* img, QFP_EYECASCADE* c, int32_t k, int8_t* out);
// The same with the accepted windows' scores (0 elsewhere) when scores is
// not null; allowWide 0 tests one window at a time even where the processor
// could test sixteen (the results are the same).
int32_t qfpEyeWindowScores(QMEM_HANDLE mem, const QFP_LIMAGE* img, QFP_EYECASCADE* c, int32_t k, int8_t* out,
                           int32_t* scores, int32_t allowWide);

// Eye corners from the eye centres in points 0 and 7 of the grey crop: sets
// points 0, 3, 4 and 7 (crop coordinates).
void qfpLocateEyeCorners(QMEM_HANDLE mem, QPOINT* p, const QFP_LIMAGE* crop);

void qfpValleyFilter(const QFP_LIMAGE* src, QFP_LIMAGE* dst, QMEM_HANDLE mem, bool horizontal, int32_t a, int32_t b);
void qfpTwoMeans(const QFP_LIMAGE* img, QPOINT* c1, QPOINT* c2);
void qfpCropRegion(const QFP_LIMAGE* src, QFP_LIMAGE* dst, int32_t x0, int32_t y0, int32_t rw, int32_t rh, bool mirror);

#endif
