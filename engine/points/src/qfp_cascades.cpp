// Nose and mouth search of the key-point locator on the packed Haar cascades.
// The built-in packed models are optional (see engine/points/CMakeLists.txt);
// without them every search reports no hit and the locator takes its
// geometric fallbacks.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "points/internal/qfp_haar.h"
#include "points/internal/qfp_locate_internal.h"

// Looks for the nose and the mouth below an eye pair in a face crop. Each search derives a
// rectangle from the two eye points, cuts it out, scales it to a fixed width, runs a Haar cascade
// on it and maps the best box back into crop pixels. The two searches are independent: either
// model may be null, which leaves its count at 0. Results go into the shared point array, whose
// entries 0 and 7 must be filled in beforehand.
extern "C" const unsigned char* const qfp_nose_cascade;
extern "C" const unsigned int qfp_nose_cascade_size;
extern "C" const unsigned char* const qfp_mouth_cascade;
extern "C" const unsigned int qfp_mouth_cascade_size;

namespace {

inline int32_t roundHalfUp(double v)
{
    return (int32_t)(v + 0.5);
}

// Copies a crop rectangle and resizes it nearest-neighbour to the given width.
QFP_LIMAGE* region(QMEM_HANDLE mem, const QFP_LIMAGE* crop, QRECT r, int32_t width, double* f, QPOINT* origin)
{
    // Corners are inclusive, hence width - 1. A rectangle wholly outside the crop ends up inverted
    // or empty and is refused below.
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, crop->width - 1);
    r.bottom = std::min(r.bottom, crop->height - 1);
    if (r.right <= r.left || r.bottom <= r.top) return nullptr;
    *origin = {r.left, r.top};
    *f = (r.right - r.left + 1) / (double)width;
    // f is crop pixels per scaled pixel and serves both axes, so proportions stay: a 72 x 100 cut
    // at width 36 gives f = 2 and a 36 x 50 image.
    const int32_t rw = (int32_t)((r.right - r.left + 1) / *f + 0.5), rh = (int32_t)((r.bottom - r.top + 1) / *f + 0.5);
    QFP_LIMAGE* part = qfpCopyRect(mem, crop, r.left, r.top, r.right, r.bottom);
    QFP_LIMAGE* out = part ? qfpNewImage(mem, rw, rh, 1, 1) : nullptr;
    if (out) qfpResizeNearest(part, out);
    qfpFreeImage(mem, &part);
    return out;
}

// Up to two hits ordered by neighbour count; negative count for second-chance windows.
int32_t detectBest(QMEM_HANDLE mem, const QFP_LIMAGE* img, QFP_HAARCASCADE* c, QRECT boxes[2], int32_t mode)
{
    QCV_STORAGE* st = QCV_CreateStorage(mem, 0);
    if (!st) return 0;
    const double step = mode == 1 ? 1.5 : (mode >= 2 && mode <= 4 ? 1.3 : 1.2);
    int32_t found = 0;
    QCV_SEQ* seq = QFP_DetectObjects(mem, img->data, img->width, img->height, img->rowBytes, c, st, step, mode, &found);
    int32_t kept = 0;
    QFP_HAARHIT best[2];
    if (seq) {
        for (int32_t i = 0; i < seq->total; ++i) {
            const auto* h = static_cast<const QFP_HAARHIT*>(QCV_GetSeqElem(seq, i));
            if (mode == 0) {
                if (kept == 0 || h->score > best[0].score) best[0] = *h, kept = 1;
            } else if (kept == 0 || h->neighbours > best[0].neighbours) {
                // The old best moves down to second place. Neighbour counts 5, 9, 7 end as 9 and
                // 7; on a tie the earlier hit stays.
                if (kept) best[1] = best[0];
                best[0] = *h;
                kept = std::min(kept + 1, 2);
            } else if (kept == 1 || h->neighbours > best[1].neighbours) {
                best[1] = *h;
                kept = 2;
            }
        }
    }
    for (int32_t i = 0; i < kept; ++i)
        boxes[i] = {best[i].x, best[i].y, best[i].x + best[i].width, best[i].y + best[i].height};
    QCV_ReleaseStorage(&st);
    // The sign carries the detector's found flag, so callers test for != 0 to accept both kinds of
    // hit; 0 means no box at all.
    return found ? kept : -kept;
}

// Entries 0 and 7 span the eye line; D is its length cut to whole pixels and m its midpoint.
void eyeGeometry(const QPOINT* p, int32_t* dx, int32_t* dy, int32_t* D, QPOINT* m)
{
    *dx = p[7].x - p[0].x;
    *dy = p[7].y - p[0].y;
    *D = (int32_t)sqrt((double)*dx * *dx + (double)*dy * *dy);
    *m = {(p[0].x + p[7].x) / 2, (p[0].y + p[7].y) / 2};
}

int32_t findNose(QMEM_HANDLE mem, QFP_HAARCASCADE* c, const QFP_LIMAGE* crop, QPOINT* p)
{
    int32_t dx, dy, D;
    QPOINT m;
    eyeGeometry(p, &dx, &dy, &D, &m);
    // The eye line's angle from the vertical: level eyes give 90 degrees, and the test avoids
    // dividing by zero.
    const double a = dy == 0 ? M_PI / 2 : atan(fabs((double)dx) / fabs((double)dy));
    // Picks the side to which "down the face" leans: with entry 7 higher than entry 0 (dy < 0) the
    // nose lies towards +x.
    const double s = dy < 0 ? 1.0 : -1.0;
    const int32_t Ax = roundHalfUp(m.x + s * cos(a) * 0.2 * D), Bx = roundHalfUp(m.x + s * cos(a) * 1.1 * D);
    const int32_t Ay = roundHalfUp(m.y + sin(a) * 0.2 * D), By = roundHalfUp(m.y + sin(a) * 1.1 * D);
    // The band runs 0.2 to 1.1 D below the eyes and half of D to either side. Level eyes with D =
    // 100 and middle (100, 80) give x 50 to 150, y 100 to 190.
    QRECT r{roundHalfUp(std::min(Ax, Bx) - sin(a) * D * 0.5), roundHalfUp(Ay - cos(a) * D * 0.5),
            roundHalfUp(std::max(Ax, Bx) + sin(a) * D * 0.5), roundHalfUp(By + cos(a) * D * 0.5)};
    double f = 1;
    QPOINT o{0, 0};
    QFP_LIMAGE* img = region(mem, crop, r, 36, &f, &o);
    // An empty rectangle or a failed allocation counts as no hit, not as an error.
    if (!img) return 0;
    QRECT boxes[2];
    const int32_t n = detectBest(mem, img, c, boxes, 2);
    if (n != 0) {
        // Only the strongest box is used. Without a hit, entries 15 to 17 keep what the caller had
        // in them.
        const QRECT& b = boxes[0];
        // The half pixel aims at the middle of a scaled pixel: box 10 to 20 with f = 2 and origin
        // 50 gives 81.
        p[15] = {(int32_t)(((b.left + b.right) / 2.0 + 0.5) * f + o.x),
                 (int32_t)(((b.top + b.bottom) / 2.0 + 0.5) * f + o.y)};
        p[16] = {(int32_t)(b.left * f + o.x), p[15].y};
        p[17] = {(int32_t)(b.right * f + o.x), p[15].y};
        p[15].y = std::min(p[15].y, crop->height - 1);
        p[16].x = std::max(p[16].x, 0);
        p[17].x = std::min(p[17].x, crop->width - 1);
    }
    qfpFreeImage(mem, &img);
    return n;
}

int32_t findMouth(QMEM_HANDLE mem, QFP_HAARCASCADE* c, const QFP_LIMAGE* crop, QPOINT* p, int32_t e, QRECT* box)
{
    int32_t dx, dy, D;
    QPOINT m;
    eyeGeometry(p, &dx, &dy, &D, &m);
    const int32_t cw = crop->width, ch = crop->height, w = ch - e;
    // The halving is an integer division. For ch = 200 and e = 40, w is 160, q 21, a 129 and r 16,
    // so the rectangle reaches at least row 166 even when the eyes are close together.
    const int32_t q = roundHalfUp(roundHalfUp(w * 0.3) / 2 * 0.875), a = roundHalfUp(w * 0.806),
                  r = roundHalfUp(w * 0.1);
    QRECT rc{cw * 3 / 20, m.y + D / 2, cw * 17 / 20, std::max(m.y + D * 18 / 10, a + q + r)};
    // Eyes set low or far apart would leave too thin a strip, so the search starts at half height
    // instead.
    if (rc.top >= ch * 75 / 100) rc.top = ch / 2;
    if (rc.bottom >= ch) rc.bottom = ch - 1;
    double f = 1;
    QPOINT o{0, 0};
    QFP_LIMAGE* img = region(mem, crop, rc, 54, &f, &o);
    if (!img) return 0;
    QRECT boxes[2];
    const int32_t n = detectBest(mem, img, c, boxes, 3);
    if (n != 0) {
        const QRECT& b = boxes[0];
        p[18] = {(int32_t)(((b.left + b.right) / 2.0 + 0.5) * f + o.x),
                 (int32_t)(((b.top + b.bottom) / 2.0 + 0.5) * f + o.y)};
        *box = {(int32_t)(b.left * f + o.x), (int32_t)(b.top * f + o.y), (int32_t)(b.right * f + o.x),
                (int32_t)(b.bottom * f + o.y)};
    }
    qfpFreeImage(mem, &img);
    return n;
}

}  // namespace

// Both counts follow detectBest's sign convention. mouthBox is written only on a mouth hit, so
// check mouthCount before reading it.
int32_t qfpFindNoseAndMouth(QMEM_HANDLE mem, const QFP_LIMAGE* crop, QPOINT* p, int32_t e, int32_t* noseCount,
                            int32_t* mouthCount, QRECT* mouthBox)
{
    *noseCount = 0;
    *mouthCount = 0;
    if (qfp_nose_cascade) {
        QFP_HAARCASCADE* c = QFP_LoadHaarCascade(mem, qfp_nose_cascade, (int32_t)qfp_nose_cascade_size);
        if (!c) return QFACE_NO_MEMORY;
        *noseCount = findNose(mem, c, crop, p);
        QFP_ReleaseHaarCascade(&c, mem);
    }
    if (qfp_mouth_cascade) {
        QFP_HAARCASCADE* c = QFP_LoadHaarCascade(mem, qfp_mouth_cascade, (int32_t)qfp_mouth_cascade_size);
        if (!c) return QFACE_NO_MEMORY;
        *mouthCount = findMouth(mem, c, crop, p, e, mouthBox);
        QFP_ReleaseHaarCascade(&c, mem);
    }
    return QFACE_OK;
}
