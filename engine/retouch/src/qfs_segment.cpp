// Skin segmentation runs: the single-image run (every face cut in its own
// crop and pasted into the mask by maximum) and the run across images, which
// keeps per-face colour models, the previous mask as a prior and a steadiness
// rule.
#include <cstdint>
#include <cstring>

#include "retouch/internal/qfs_segment.h"

namespace {

constexpr int32_t kSlots = 20;

// Memory of one face between frames. A slot is tied to a face by its index in the face list, so
// the list order must stay the same from frame to frame for the history to fit. The slot owns fg,
// bg and prev.
struct Slot {
    int32_t tracked;
    int32_t n;
    // Histogram of n * n * n bins, as is bg; fgCount and bgCount carry the peak fields of the two
    // histograms.
    int32_t* fg;
    int32_t fgCount;
    int32_t* bg;
    int32_t bgCount;
    // Face box in samples of the track mask; null makes the next pass start without a prior.
    QRECT* prev;
};

inline int32_t Clampi(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Tells whether the face's width runs along the image's x axis, which decides if the box width or
// the box height measures the face.
bool Upright(int32_t a)
{
    return a < 46 || (a >= 135 && a <= 225) || a > 314;
}

bool CodeOk(int32_t c)
{
    return c == 16 || c == 32 || c == 33 || c == 48 || c == 49;
}

// The scale must agree in whole numbers on both axes: a 640 x 480 image fits a 160 x 120 mask, 4
// and 4. The pitch must be exactly the width rounded up to 4, so 70 samples need 72. The size test
// comes first because the ratios divide by it.
int32_t CheckMask(const QFS_SEGIMAGE* img, const QFS_SEGMASK* m)
{
    if (m->i32Width < 1 || m->i32Height < 1) return QFS_SEG_MASKFIT;
    if (img->i32Height / m->i32Height != img->i32Width / m->i32Width) return QFS_SEG_MASKFIT;
    if (m->i32Pitch != ((m->i32Width + 3) / 4) * 4) return QFS_SEG_MASKFIT;
    return QFS_SEG_OK;
}

// Frees the plane on every way out of the scope; a failed allocation is fine too, since
// QFS_FreePlane accepts a null plane.
struct PlaneGuard {
    QMEM_HANDLE h;
    QFS_PLANE* p;
    ~PlaneGuard() { QFS_FreePlane(h, &p); }
};

// Writes width bytes per row, so it suits planes with one byte per pixel.
void Fill(QFS_PLANE* p, uint8_t v)
{
    for (int32_t y = 0; y < p->height; ++y) std::memset(p->rows[y], v, (size_t)p->width);
}

// Face record of a face inside its crop.
void FaceRecord(const QRECT& r, int32_t angle, const QFS_POINTSET* ps, const QRECT& E, float s, int32_t cw, int32_t ch,
                QFS_FACEREC* f, QPOINT* pts)
{
    // Shifts by the cut's corner, then divides by the image pixels per crop pixel: left 100 in a
    // cut starting at 60 with s = 2 becomes 20.
    f->left = (int32_t)((float)(r.left - E.left) / s);
    f->top = (int32_t)((float)(r.top - E.top) / s);
    f->right = (int32_t)((float)(r.right - E.left) / s);
    f->bottom = (int32_t)((float)(r.bottom - E.top) / s);
    f->angle = angle;
    f->count = 0;
    f->points = nullptr;
    if (ps && ps->i32Count > 0 && ps->pPoints && pts) {
        for (int32_t i = 0; i < ps->i32Count; ++i) {
            // Adding 0.5 before the cast rounds to the nearest pixel, and the clamp keeps points
            // of a face cut by the image border inside the crop.
            pts[i].x = Clampi((int32_t)((double)((float)(ps->pPoints[i].x - E.left) / s) + 0.5), 0, cw - 1);
            pts[i].y = Clampi((int32_t)((double)((float)(ps->pPoints[i].y - E.top) / s) + 0.5), 0, ch - 1);
        }
        f->count = ps->i32Count;
        // The record borrows pts, so the caller must keep that buffer alive until the segmentation
        // has finished. The box is clamped to the crop on this path; without points it may reach
        // beyond it.
        f->points = pts;
        f->left = Clampi(f->left, 0, cw - 1);
        f->right = Clampi(f->right, 0, cw - 1);
        f->top = Clampi(f->top, 0, ch - 1);
        f->bottom = Clampi(f->bottom, 0, ch - 1);
    }
}

// Measures the face by a point distance chosen from the number of points (95, 16 or 4), otherwise
// by the box side that runs across the face. hasPoints reports which way was used, because the
// caller skips a face with coinciding points but fails on an empty box.
int32_t FaceSize(const QFS_POINTSET* ps, const QRECT& r, int32_t a, bool* hasPoints)
{
    auto dist = [](QPOINT u, QPOINT v) {
        const float dx = (float)(u.x - v.x), dy = (float)(u.y - v.y);
        return QFS_SqrtF(dx * dx + dy * dy);
    };
    *hasPoints = false;
    if (ps && ps->pPoints) {
        const QPOINT* p = ps->pPoints;
        if (ps->i32Count == 95) {
            *hasPoints = true;
            return (int32_t)dist(p[3], p[15]);
        }
        if (ps->i32Count == 16) {
            *hasPoints = true;
            return (int32_t)dist(p[12], p[13]);
        }
        if (ps->i32Count == 4) {
            *hasPoints = true;
            return (int32_t)(1.4 * dist(p[0], p[1]));
        }
    }
    return Upright(a) ? r.right - r.left : r.bottom - r.top;
}

// The inner-face ellipse reaches as far above the eyes as the chin lies below
// them, over the forehead and whatever covers it. Above the line through the
// two brows the inner face is only probable: a fringe of skin-like colour gets
// no source capacity there and stays out unless it joins the face smoothly.
void LowerAboveBrows(QFS_PLANE* T, const QPOINT* p)
{
    // The line runs through the midpoints of points 1, 2 and 5, 6; it can have any slope, so
    // rotated faces need no separate case.
    const QPOINT a = {(p[1].x + p[2].x) / 2, (p[1].y + p[2].y) / 2};
    const QPOINT b = {(p[5].x + p[6].x) / 2, (p[5].y + p[6].y) / 2};
    if (a.x == b.x && a.y == b.y) return;
    // Cross product whose sign names the side of the line. With a = (10,20), b = (30,20) and the
    // chin at (20,60) the chin gets 20 * 40 = 800, while a pixel at y = 15 gets -100 and is
    // lowered.
    auto side = [&](int64_t x, int64_t y) {
        return (int64_t)(b.x - a.x) * (y - a.y) - (int64_t)(b.y - a.y) * (x - a.x);
    };
    const int64_t chin = side(p[14].x, p[14].y);
    // With the chin on the line no side can be called the face, so the plane is left as it is.
    if (chin == 0) return;
    for (int32_t y = 0; y < T->height; ++y)
        for (int32_t x = 0; x < T->width; ++x) {
            // Just the 200 level is lowered, so this must run after the inner ellipse is drawn;
            // pixels at other levels keep their value.
            if (T->rows[y][x] != 200) continue;
            const int64_t sd = side(x, y);
            // Pixels exactly on the line count as above it.
            if ((sd > 0) != (chin > 0) || sd == 0) T->rows[y][x] = 100;
        }
}

}  // namespace

// State that lives across runs. QFS_CreateSegmenter zeroes it, and zero stands for no slots, no
// track mask and no steady mask. The tracked run uses all of it; the single-image run needs hMem
// and owned.
struct QFS_SEGMENTER {
    QMEM_HANDLE hMem;
    // Points to a separately allocated cell holding the data of the last output mask the segmenter
    // allocated. The caller sees the same pointer in its QFS_SEGMASK but must not free it.
    uint8_t** owned;
    // Becomes 1 once a tracked run has reached the choice of output mask, so 0 means that choice
    // is still open.
    int32_t firstRun;
    int32_t callerMask;
    // Set when a face passes the plausibility check. Releasing a single slot leaves it set;
    // ReleaseSlotsImpl clears it.
    int32_t anyTracked;
    Slot slots[kSlots];
    // Merged mask of the last successful tracked frame, source of the next priors.
    QFS_SEGMASK track;
    // Mask last accepted as changed, which SteadyMask repeats while new masks stay close to it.
    QFS_SEGMASK steady;
};

namespace {

void ReleaseSlotImpl(QFS_SEGMENTER* s, int32_t i)
{
    if (i < 0 || i >= kSlots) return;
    Slot& sl = s->slots[i];
    if (sl.fg) QMem_Free(s->hMem, sl.fg);
    if (sl.bg) QMem_Free(s->hMem, sl.bg);
    if (sl.prev) QMem_Free(s->hMem, sl.prev);
    // Zeroing drops the freed pointers, so the slot can be released again or filled afresh.
    std::memset(&sl, 0, sizeof sl);
}

// Forgets the tracking history but keeps the output mask in owned and the choice between caller's
// and own mask, so a mask already handed out stays valid.
void ReleaseSlotsImpl(QFS_SEGMENTER* s)
{
    s->anyTracked = 0;
    for (int32_t i = 0; i < kSlots; ++i) ReleaseSlotImpl(s, i);
    QFS_FreeSegMask(s->hMem, &s->track);
    QFS_FreeSegMask(s->hMem, &s->steady);
}

// Turns a 0/255 mask into a trimap in place by writing 128 in a cross of arm 4 around each contour
// pixel. In a wide block covering columns 10 to 20, the edge pixels mark 6..14 and 16..24, so
// column 15 stays sure face. Sides of 4 or less are refused.
int32_t TrimapFromMaskImpl(QMEM_HANDLE hMem, QFS_PLANE* p)
{
    const int32_t w = p->width, h = p->height;
    if (w <= 4 || h <= 4) return QFS_SEG_BADVALUE;
    // Marks go to a copy, because a 128 written into p would make its neighbours look like contour
    // and the band would spread.
    QFS_PLANE* c = QFS_AllocPlane(hMem, w, h, 8, 1);
    if (!c) return QFS_SEG_NOMEM;
    for (int32_t y = 0; y < h; ++y) std::memcpy(c->rows[y], p->rows[y], (size_t)w);
    auto mark = [&](int32_t x, int32_t y) {
        if (x >= 0 && y >= 0 && x < w && y < h) c->rows[y][x] = 128;
    };
    for (int32_t y = 1; y < h - 1; ++y)
        for (int32_t x = 1; x < w - 1; ++x) {
            if (p->rows[y][x] != 255) continue;
            if (p->rows[y - 1][x] == 255 && p->rows[y + 1][x] == 255 && p->rows[y][x - 1] == 255 &&
                p->rows[y][x + 1] == 255)
                continue;
            for (int32_t k = -4; k <= 4; ++k) {
                mark(x + k, y);
                mark(x, y + k);
            }
        }
    // Border pixels lack a neighbour and are skipped by the contour scan. Where the mask touches
    // an edge, the 5 samples inward from it are made uncertain instead.
    for (int32_t x = 0; x < w; ++x) {
        if (p->rows[0][x] == 255)
            for (int32_t k = 0; k < 5; ++k) mark(x, k);
        if (p->rows[h - 1][x] == 255)
            for (int32_t k = 0; k < 5; ++k) mark(x, h - 1 - k);
    }
    for (int32_t y = 0; y < h; ++y) {
        if (p->rows[y][0] == 255)
            for (int32_t k = 0; k < 5; ++k) mark(k, y);
        if (p->rows[y][w - 1] == 255)
            for (int32_t k = 0; k < 5; ++k) mark(w - 1 - k, y);
    }
    for (int32_t y = 0; y < h; ++y) std::memcpy(p->rows[y], c->rows[y], (size_t)w);
    QFS_FreePlane(hMem, &c);
    return QFS_SEG_OK;
}

// Same contour test as the trimap, but with a free arm length r and value v, and written to a
// separate mask. The band must be at least as large as src. The right and bottom of rc are
// inclusive.
int32_t MarkBandImpl(const QFS_SEGMASK* src, QFS_SEGMASK* band, const QRECT& rc, int32_t r, int32_t v, int32_t mark)
{
    if (!src || !band || !src->pu8Data || !band->pu8Data) return QFS_SEG_NULL;
    const int32_t w = src->i32Width, h = src->i32Height;
    // Leaves at least two valid centres per axis for the clamps below: with r = 4 a width of 10
    // gives columns 4 to 5.
    if (2 * r + 1 >= w || 2 * r + 1 >= h) return QFS_SEG_BADVALUE;
    auto S = [&](int32_t x, int32_t y) { return (int32_t)src->pu8Data[(int64_t)y * src->i32Pitch + x]; };
    // Keeping centres r samples from the edges lets the cross be written without a bounds test;
    // with r of 1 or more the four neighbour reads stay inside too.
    const int32_t x0 = Clampi(rc.left, r, w - 1 - r), x1 = Clampi(rc.right, r, w - 1 - r);
    const int32_t y0 = Clampi(rc.top, r, h - 1 - r), y1 = Clampi(rc.bottom, r, h - 1 - r);
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
            if (S(x, y) != v) continue;
            if (S(x - 1, y) == v && S(x + 1, y) == v && S(x, y - 1) == v && S(x, y + 1) == v) continue;
            for (int32_t k = -r; k <= r; ++k) {
                band->pu8Data[(int64_t)y * band->i32Pitch + x + k] = (uint8_t)mark;
                band->pu8Data[(int64_t)(y + k) * band->i32Pitch + x] = (uint8_t)mark;
            }
        }
    return QFS_SEG_OK;
}

// Segments a crop in one of two ways. With a prior, the trimap comes from that mask and the
// colours from the caller's model; without one, a skin seed gives both, and a model passed in is
// ignored. The caller keeps ownership of prior and model.
int32_t OneFaceTrackedImpl(QMEM_HANDLE hMem, const QFS_SEGIMAGE* crop, const QFS_FACEREC* f, const QFS_PLANE* prior,
                           const QFS_COLORMODEL* model, QFS_PLANE* R)
{
    // Cleared first, so a failure before the cut leaves an empty mask.
    Fill(R, 0);
    const int32_t m = f->count == 95 ? 2 : f->count == 16 ? 1 : 0;
    PlaneGuard tri{hMem, QFS_AllocPlane(hMem, R->width, R->height, 8, 1)};
    if (!tri.p) return QFS_SEG_NOMEM;
    int32_t rc;
    // Bins per channel, 16 for BGR24 and 32 otherwise, the same choice as in UpdateColourModel, so
    // stored and fresh models have the same shape.
    QFS_COLORMODEL own = {crop->i32Code == QFS_SEG_BGR24 ? 16 : 32, 0, 0, nullptr, nullptr};
    if (prior) {
        for (int32_t y = 0; y < R->height; ++y) std::memcpy(tri.p->rows[y], prior->rows[y], (size_t)R->width);
        rc = TrimapFromMaskImpl(hMem, tri.p);
    } else {
        rc = QFS_BuildSkinSeed(crop, f, tri.p);
        if (rc == 0) rc = QFS_BuildColorModel(hMem, crop, tri.p, 255, 0, &own);
        if (rc == 0) model = &own;
    }
    if (rc == 0) rc = QFS_BuildGraphCutBand(hMem, crop, tri.p, model, R);
    if (rc == 0) QFS_FilterBlobs(hMem, R, 2, m, f);
    // Frees the locally built histograms on success and failure alike; with a prior they are still
    // null.
    if (own.fg) QMem_Free(hMem, own.fg);
    if (own.bg) QMem_Free(hMem, own.bg);
    return rc;
}

}  // namespace

extern "C" {

int32_t QFS_CreateSegmenter(QMEM_HANDLE hMem, QFS_SEGMENTER** out)
{
    if (!out) return QFS_SEG_NULL;
    QFS_SEGMENTER* s = (QFS_SEGMENTER*)QMem_Alloc(hMem, (int32_t)sizeof(QFS_SEGMENTER));
    uint8_t** holder = (uint8_t**)QMem_Alloc(hMem, (int32_t)sizeof(uint8_t*));
    *out = nullptr;
    // Frees whichever of the two blocks was obtained; *out is already null by then.
    if (!s || !holder) {
        if (s) QMem_Free(hMem, s);
        if (holder) QMem_Free(hMem, holder);
        return QFS_SEG_NOMEM;
    }
    std::memset(s, 0, sizeof *s);
    *holder = nullptr;
    s->hMem = hMem;
    s->owned = holder;
    *out = s;
    return QFS_SEG_OK;
}

void QFS_ReleaseSlot(QFS_SEGMENTER* s, int32_t i)
{
    if (s) ReleaseSlotImpl(s, i);
}

void QFS_ReleaseSlots(QFS_SEGMENTER* s)
{
    if (s) ReleaseSlotsImpl(s);
}

// Rewrites the plane in place; it must hold 255 for the face.
int32_t QFS_TrimapFromMask(QMEM_HANDLE hMem, QFS_PLANE* plane)
{
    if (!plane) return QFS_SEG_NULL;
    return TrimapFromMaskImpl(hMem, plane);
}

int32_t QFS_MarkBand(const QFS_SEGMASK* src, QFS_SEGMASK* band, const QRECT* rect, int32_t r, int32_t v, int32_t mark)
{
    if (!src || !band || !rect) return QFS_SEG_NULL;
    return MarkBandImpl(src, band, *rect, r, v, mark);
}

int32_t QFS_SegmentOneFaceTracked(QMEM_HANDLE hMem, const QFS_SEGIMAGE* crop, const QFS_FACEREC* face,
                                  const QFS_PLANE* prior, const QFS_COLORMODEL* model, QFS_PLANE* R)
{
    // A prior without colours is refused, since no model is built on that path.
    if (!crop || !face || !R || (prior && !model)) return QFS_SEG_NULL;
    return OneFaceTrackedImpl(hMem, crop, face, prior, model, R);
}

// Also frees the output mask the segmenter allocated, so a caller must be done with that data
// first. The struct goes last because the other frees read hMem from it.
void QFS_ReleaseSegmenter(QFS_SEGMENTER* s)
{
    if (!s) return;
    ReleaseSlotsImpl(s);
    if (s->owned) {
        if (*s->owned) QMem_Free(s->hMem, *s->owned);
        QMem_Free(s->hMem, s->owned);
    }
    QMem_Free(s->hMem, s);
}

// Builds a four-level map in P (255 skin seed, 200 probable face, 100 possible, 0 outside), cuts
// it, then cleans the result. P must have the crop's size, and f must be in crop pixels. The
// guards free both helper planes on the early returns.
int32_t QFS_SegmentOneFace(QMEM_HANDLE hMem, const QFS_SEGIMAGE* crop, const QFS_FACEREC* f, QFS_PLANE* P)
{
    if (!crop || !f || !P) return QFS_SEG_NULL;
    const int32_t w = P->width, h = P->height;
    Fill(P, 0);
    PlaneGuard A{hMem, QFS_AllocPlane(hMem, w, h, 32, 1)};
    PlaneGuard T{hMem, QFS_AllocPlane(hMem, w, h, 8, 1)};
    if (!A.p || !T.p) return QFS_SEG_NOMEM;
    const int32_t m = f->count == 95 ? 2 : f->count == 16 ? 1 : 0;
    int32_t rc = 0;
    if ((f->count == 16 || f->count == 95) && f->points) {
        QPOINT p16[16];
        // The 95-point set is reduced to the 16-point layout, so one construction serves both.
        if (f->count == 95)
            QFS_PointsTo16(f->points, p16, w, h);
        else
            std::memcpy(p16, f->points, sizeof p16);
        int32_t e[6];
        // The wide ellipse and the neck disc are laid down at 100 first, and the tighter ellipse
        // at 200 afterwards. The reverse order would wipe out the probable face.
        rc = QFS_FaceEllipse(p16, e, 0.3f, 0.4f);
        if (rc != 0) return rc;
        QFS_FillEllipse(T.p, e, 100);
        QPOINT nc;
        int32_t nr;
        QFS_NeckDisc(p16, &nc, &nr);
        QFS_FillDisc(T.p, nc, nr, 100);
        rc = QFS_FaceEllipse(p16, e, 0.08f, 0.1f);
        if (rc != 0) return rc;
        QFS_FillEllipse(T.p, e, 200);
        LowerAboveBrows(T.p, p16);
    } else if (f->count == 4 && f->points) {
        // Four points say too little about the outline to exclude background, so the whole crop
        // starts as possible.
        Fill(T.p, 100);
        const QPOINT* p = f->points;
        const QPOINT mm = {(p[2].x + p[3].x) / 2, (p[2].y + p[3].y) / 2};
        const QPOINT d = {mm.x - (p[0].x + p[1].x) / 2, mm.y - (p[0].y + p[1].y) / 2};
        // Three points that define the ellipse. With p0 = (40,40), p1 = (80,40) and the middle of
        // p2 and p3 at (60,80), d is (0,40) and the points are (27,50), (60,128) and (93,50).
        const int32_t e[6] = {p[0].x + d.x / 4 + (p[0].x - p[1].x) / 3,
                              p[0].y + d.y / 4 + (p[0].y - p[1].y) / 3,
                              (int32_t)(mm.x + 1.2 * d.x),
                              (int32_t)(mm.y + 1.2 * d.y),
                              p[1].x + d.x / 4 + (p[1].x - p[0].x) / 3,
                              p[1].y + d.y / 4 + (p[1].y - p[0].y) / 3};
        QFS_FillEllipse(T.p, e, 200);
    } else {
        Fill(T.p, 100);
        const int32_t l = f->left, t = f->top, r = f->right, b = f->bottom, fw = r - l, fh = b - t;
        const int32_t cx = (l + r) / 2, cy = (t + b) / 2, a = f->angle;
        int32_t e[6];
        if (a < 46 || (a >= 136 && a <= 224) || a >= 316) {
            // The sides are drawn in by a tenth of the width, and the low point passes the box by
            // a fifth of its height. A box from (20,10) to (120,130) gives (30,70), (70,154) and
            // (110,70).
            const int32_t v[6] = {l + fw / 10, cy, cx, b + fh / 5, r - fw / 10, cy};
            std::memcpy(e, v, sizeof e);
        } else {
            // The same figure turned by a quarter, with width and height swapping roles.
            const int32_t v[6] = {cx, b - fh / 10, r + fw / 5, cy, cx, t + fh / 10};
            std::memcpy(e, v, sizeof e);
        }
        QFS_FillEllipse(T.p, e, 200);
    }
    // The seed of a BGR crop is built from a YCC copy, while the graph cut below still reads the
    // original crop.
    if (crop->i32Code == QFS_SEG_BGR24) {
        QFS_SEGIMAGE ycc;
        rc = QFS_AllocSegImage(hMem, &ycc, QFS_SEG_YCC24, crop->i32Width, crop->i32Height);
        if (rc != 0) return rc;
        QFS_ConvertSegImage(crop, &ycc);
        rc = QFS_BuildSkinSeed(&ycc, f, P);
        QFS_FreeSegImage(hMem, &ycc);
    } else {
        rc = QFS_BuildSkinSeed(crop, f, P);
    }
    if (rc != 0) return rc;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (P->rows[y][x] != 255) P->rows[y][x] = T.p->rows[y][x];
    // P is both the input map and the result, so the four levels are gone after this call.
    rc = QFS_BuildGraphCut(hMem, crop, P, P);
    if (rc != 0) return rc;
    QFS_SmoothBinary(hMem, P, 2, 1, 100, 130);
    rc = QFS_FilterBlobs(hMem, P, 1, m, f);
    if (rc != 0) return rc;
    // Hole filling works on the 32-bit plane, hence the trip through A and back.
    QFS_PlaneToInt(P, A.p);
    rc = QFS_FillHoles(hMem, A.p, 0);
    if (rc != 0) return rc;
    QFS_IntToPlane(A.p, P);
    if (crop->i32Code == QFS_SEG_YUYV) {
        rc = QFS_RefineFaceDisc(hMem, crop, f, P);
        if (rc != 0) return rc;
    }
    return QFS_CloseMask(hMem, P, 1);
}

// Segments each face in its own crop and pastes it into the mask. An unusable point set falls back
// to the box. An error ends the loop, leaving the faces pasted so far in the mask.
int32_t QFS_SegmentFaces(QFS_SEGMENTER* s, const QFS_SEGIMAGE* img, const QFS_SEGFACES* faces, QFS_SEGMASK* mask)
{
    if (!s || !img || !mask) return QFS_SEG_NULL;
    if (!faces || !faces->prcFace) return QFS_SEG_NULL;
    if (faces->i32Count == 0) return QFS_SEG_NOFACES;
    if (faces->i32Count < 0) return QFS_SEG_NOFACES;
    if (!CodeOk(img->i32Code)) return QFS_SEG_CODE;
    QMEM_HANDLE hMem = s->hMem;
    const int32_t W = img->i32Width, H = img->i32Height;
    if (W < 1 || H < 1 || !img->ppu8Plane[0]) return QFS_SEG_BADVALUE;
    // A mask that already carries data is used as it is, even if an earlier run allocated it.
    // Clearing pu8Data asks for a new one sized to the present faces.
    if (mask->pu8Data) {
        const int32_t rc = CheckMask(img, mask);
        if (rc != 0) return rc;
    } else {
        int32_t maxW = 0;
        for (int32_t i = 0; i < faces->i32Count; ++i) {
            const int32_t w = faces->prcFace[i].right - faces->prcFace[i].left;
            if (w > maxW) maxW = w;
        }
        int32_t mw = W, mh = H;
        if (maxW >= 1) {
            // Scales so that the widest face covers about 70 samples: in a 1280 x 720 image a 140
            // pixel face gives 2 and a 640 x 360 mask. Narrower faces do not enlarge the mask
            // beyond the image.
            float sc = (float)maxW / 70.0f;
            if (sc < 1) sc = 1;
            mw = (int32_t)(W / sc);
            mh = (int32_t)(H / sc);
        }
        // Ends the life of the mask data handed out by an earlier run; copies of that pointer must
        // no longer be used.
        if (*s->owned) QMem_Free(hMem, *s->owned);
        *s->owned = nullptr;
        const int32_t rc = QFS_AllocSegMask(hMem, mask, mw, mh);
        if (rc != 0) return rc;
        *s->owned = mask->pu8Data;
    }
    std::memset(mask->pu8Data, 0, (size_t)mask->i32Pitch * mask->i32Height);
    QFS_SEGFACES fc;
    // Preparation changes the records, so it works on a copy and the caller's faces stay
    // untouched.
    int32_t rc = QFS_CopyFaces(hMem, faces, &fc);
    if (rc != 0) return rc;
    QFS_PrepareFaces(&fc, W, H);
    // Image pixels per mask sample, used to scale the crops and to place them in the mask.
    const float k = (float)W / (float)mask->i32Width;
    for (int32_t i = 0; i < fc.i32Count && rc == 0; ++i) {
        const QFS_POINTSET* ps = fc.pPoints && fc.pPoints[i].i32Count > 0 ? &fc.pPoints[i] : nullptr;
        const int32_t a = fc.pi32Angle[i];
        bool hasPts;
        const int32_t fs = FaceSize(ps, fc.prcFace[i], a, &hasPts);
        // Coinciding points make this one face unusable and it is skipped, whereas a box without
        // size ends the run with an error.
        if (hasPts && fs < 1) continue;
        if (!hasPts && fs < 1) {
            rc = QFS_SEG_NOSIZE;
            break;
        }
        // Drops a point set whose count FaceSize did not recognise, so the record is built from
        // the box.
        if (!hasPts) ps = nullptr;
        QRECT E;
        QFS_FaceCropRect(&fc.prcFace[i], a, W, H, 15, &E);
        float sc;
        QFS_FaceCropScale(&E, fs, a, k, &sc);
        QFS_SEGIMAGE crop;
        rc = QFS_CropFaceImage(hMem, img, &E, &crop, sc);
        if (rc != 0) break;
        if (!crop.ppu8Plane[0] || crop.i32Width < 1 || crop.i32Height < 1) {
            QFS_FreeSegImage(hMem, &crop);
            continue;
        }
        QFS_PLANE* P = QFS_AllocPlane(hMem, crop.i32Width, crop.i32Height, 8, 1);
        QPOINT* pts = ps ? (QPOINT*)QMem_Alloc(hMem, ps->i32Count * 8) : nullptr;
        // The failure is recorded instead of returned, so the frees at the end of the loop body
        // run on this path too.
        if (!P || (ps && !pts)) rc = QFS_SEG_NOMEM;
        if (rc == 0) {
            QFS_FACEREC fr;
            FaceRecord(fc.prcFace[i], a, ps, E, sc, crop.i32Width, crop.i32Height, &fr, pts);
            rc = QFS_SegmentOneFace(hMem, &crop, &fr, P);
        }
        if (rc == 0) {
            if (k == 0)
                rc = QFS_SEG_EMPTY;
            else {
                // The cut in mask samples, truncated: with k = 4 a left edge at 101 lands on 25.
                const QRECT mr = {(int32_t)(E.left / k), (int32_t)(E.top / k), (int32_t)(E.right / k),
                                  (int32_t)(E.bottom / k)};
                QFS_PasteFaceMask(P, &mr, mask);
            }
        }
        QFS_FreeSegImage(hMem, &crop);
        QFS_FreePlane(hMem, &P);
        if (pts) QMem_Free(hMem, pts);
    }
    QFS_FreeFaces(hMem, &fc);
    return rc;
}

}  // extern "C"

// ---- steps of the tracked segmentation ------------------------------------

namespace {

// The image the faces are cut from: the caller's, or a copy decimated to at
// most 640 x 480 pixels (owned when *own is set).
int32_t WorkingImage(QMEM_HANDLE hMem, const QFS_SEGIMAGE* img, QFS_SEGIMAGE* work, bool* own)
{
    const int32_t W = img->i32Width, H = img->i32Height;
    int32_t g = 1;
    if ((int64_t)W * H > 307200) {
        // Finds the smallest whole step that fits: 1920 x 1080 gives 960 x 540 = 518400 at 2,
        // still too many, and 640 x 360 = 230400 at 3.
        g = 2;
        while ((int64_t)(W / g) * (H / g) > 307200) ++g;
    }
    *work = *img;
    *own = false;
    if (g == 1) return 0;
    const int32_t rc = QFS_AllocSegImage(hMem, work, img->i32Code, W / g, H / g);
    if (rc != 0) return rc;
    *own = true;
    QFS_DecimateImage(hMem, img, work, g, g);
    return 0;
}

// The output mask: the caller's (checked on the first run) or one of the
// segmenter's own at about 70 samples per face width; cleared.
int32_t TrackedOutputMask(QFS_SEGMENTER* s, const QFS_SEGIMAGE* img, const QFS_SEGFACES& fc, int32_t ww, int32_t wh,
                          QFS_SEGMASK* mask)
{
    QMEM_HANDLE hMem = s->hMem;
    int32_t rc = 0;
    // The choice between the caller's mask and an own one is made on the first run and kept. The
    // flag is set before the check, so after a refused mask later runs allocate their own.
    if (!s->firstRun) {
        s->firstRun = 1;
        if (mask->pu8Data) {
            rc = CheckMask(img, mask);
            if (rc == 0) s->callerMask = 1;
        }
    }
    // In this mode a new mask is allocated for each frame, as its size follows the widest face.
    // The data pointer from the previous frame becomes invalid here.
    if (rc == 0 && !s->callerMask) {
        int32_t maxW = 0;
        for (int32_t i = 0; i < fc.i32Count; ++i)
            if (fc.prcFace[i].right - fc.prcFace[i].left > maxW) maxW = fc.prcFace[i].right - fc.prcFace[i].left;
        int32_t mw = ww, mh = wh;
        if (maxW >= 1) {
            float sc = (float)maxW / 70.0f;
            if (sc < 1) sc = 1;
            mw = (int32_t)(ww / sc);
            mh = (int32_t)(wh / sc);
        }
        if (*s->owned) QMem_Free(hMem, *s->owned);
        *s->owned = nullptr;
        mask->pu8Data = nullptr;
        rc = QFS_AllocSegMask(hMem, mask, mw, mh);
        *s->owned = mask->pu8Data;
    }
    if (rc == 0 && (mask->i32Width < 1 || mask->i32Height < 1)) rc = QFS_SEG_EMPTY;
    if (rc == 0) std::memset(mask->pu8Data, 0, (size_t)mask->i32Pitch * mask->i32Height);
    return rc;
}

// Everything one face's pass needs besides the segmenter.
struct FacePass {
    QFS_SEGIMAGE crop;  // the face cut from the working image
    QFS_FACEREC face;   // its box in crop pixels
    QRECT E;            // the cut in working pixels
    QRECT M;            // the face box in mask pixels
    float kw;           // working pixels per mask pixel
    int32_t ww;         // working image width
};

// The face segmented from the previous frame's mask: the prior is the track
// mask under the cut, moved two thirds of the way the face moved (capped),
// refined up to three times while the result keeps changing.
int32_t SegmentFromTrack(QMEM_HANDLE hMem, const QFS_SEGMENTER* s, const Slot& sl, const FacePass& fp,
                         const QFS_SEGMASK* mask, QFS_PLANE* R)
{
    const QFS_SEGMASK& T = s->track;
    const int32_t Wt = T.i32Width, Ht = T.i32Height;
    QRECT Et;
    // The cut in track samples. The track mask may differ in size from the present mask, so it has
    // its own scale.
    QFS_MapRect(&fp.E, &Et, Wt, Ht, 0, 0, (float)fp.ww / (float)Wt);
    const float kk = (float)mask->i32Width / (float)Wt;
    // Centre of the present face, brought from mask to track samples so that it can be compared
    // with the box stored in the slot.
    const float ccx = (fp.M.left + fp.M.right) / (2 * kk), ccy = (fp.M.top + fp.M.bottom) / (2 * kk);
    const int32_t pcx = (sl.prev->left + sl.prev->right) / 2, pcy = (sl.prev->top + sl.prev->bottom) / 2;
    const int32_t dx = (int32_t)(ccx - pcx), dy = (int32_t)(ccy - pcy);
    const int32_t qw = R->width;
    // Track samples per crop pixel in 16.16 fixed point: 50 samples over 100 pixels give 32768, so
    // x = 3 reads offset 1. Rows use the same step.
    const int32_t step = (int32_t)(65536.0f * (Et.right - Et.left) / qw);
    // Ten crop pixels expressed in track samples, 5 in the same example.
    const int32_t cap = (int32_t)(10.0f * (Et.right - Et.left) / qw);
    const int32_t sx = (2 * dx) / 3 < cap ? (2 * dx) / 3 : cap, sy = (2 * dy) / 3 < cap ? (2 * dy) / 3 : cap;
    QFS_PLANE* Q = QFS_AllocPlane(hMem, R->width, R->height, 8, 1);
    if (!Q) return QFS_SEG_NOMEM;
    for (int32_t y = 0; y < Q->height; ++y) {
        // Reading from sy rows higher moves the old mask down by sy, following a face that moved
        // down; columns work the same way.
        const int32_t row = Clampi((Et.top - sy) + (int32_t)(((int64_t)y * step) >> 16), 0, Ht - 1);
        for (int32_t x = 0; x < Q->width; ++x) {
            int32_t col = (Et.left - sx) + (int32_t)(((int64_t)x * step) >> 16);
            col = col > Wt - 1 ? Wt - 1 : (col < 0 ? 0 : col);
            // The track mask holds blended values along face edges, so it is made binary again
            // before it serves as a prior.
            Q->rows[y][x] = T.pu8Data[(int64_t)row * T.i32Pitch + col] > 120 ? 255 : 0;
        }
    }
    // Borrows the slot's histograms; OneFaceTrackedImpl does not free a model passed to it.
    const QFS_COLORMODEL model = {sl.n, sl.fgCount, sl.bgCount, sl.fg, sl.bg};
    int32_t rc = 0;
    for (int pass = 0; pass < 3 && rc == 0; ++pass) {
        rc = OneFaceTrackedImpl(hMem, &fp.crop, &fp.face, Q, &model, R);
        if (rc != 0) break;
        int64_t sum = 0, c = 0;
        for (int32_t y = 0; y < R->height; ++y)
            for (int32_t x = 0; x < R->width; ++x) {
                const int32_t d = R->rows[y][x] - Q->rows[y][x];
                sum += d < 0 ? -d : d;
                c += R->rows[y][x] == 255;
                // Copied after the difference is taken, so this result becomes the prior of the
                // next pass.
                Q->rows[y][x] = R->rows[y][x];
            }
        // Stops when the change is at most 30 per face pixel. With 1000 face pixels, 100 flipped
        // ones add 25500 and end the loop; 200 add 51000 and call for another pass.
        if (30 * c >= sum) break;
    }
    QFS_FreePlane(hMem, &Q);
    return rc;
}

// Whether a face's segment is plausible against its box: enough of it inside
// the box, not filling the cut, and not more outside the box (the side below
// the chin excepted) than inside.
bool FaceSegmentPlausible(const QFS_PLANE* R, const QRECT& rec, int32_t a)
{
    const int32_t l = rec.left, t = rec.top, r = rec.right, b = rec.bottom;
    int64_t total = 0, inside = 0, above = 0, below = 0, left = 0, right = 0;
    for (int32_t y = 0; y < R->height; ++y)
        for (int32_t x = 0; x < R->width; ++x) {
            if (R->rows[y][x] != 255) continue;
            ++total;
            // The comparisons are strict, so pixels on the box lines or beyond its corners count
            // in total but in none of the sides.
            const bool hx = l < x && x < r, vy = t < y && y < b;
            if (hx && vy)
                ++inside;
            else if (hx && y < t)
                ++above;
            else if (hx && y > b)
                ++below;
            else if (vy && x < l)
                ++left;
            else if (vy && x > r)
                ++right;
        }
    const int64_t area = (int64_t)(r - l) * (b - t);
    int64_t others = above + below + left + right;
    // Takes out the side where the chin and neck lie for this angle, since skin there is expected.
    if (a < 46 || a > 315)
        others -= below;
    else if (a <= 135)
        others -= right;
    else if (a <= 224)
        others -= above;
    else
        others -= left;
    // For a 100 x 120 box the segment needs at least 2400 pixels, 750 of them inside the box, may
    // cover at most 95 percent of the crop, and may not have more pixels beside the box than in
    // it.
    return !(total < area / 5 || total > (int64_t)(0.95 * R->width * R->height) || inside < area / 16 ||
             others > inside);
}

// The slot's colour model: this frame's face and background histograms plus
// 7/8 of the previous ones.
int32_t UpdateColourModel(QMEM_HANDLE hMem, Slot& sl, const QFS_SEGIMAGE& crop, const QFS_PLANE* R)
{
    const int32_t n = crop.i32Code == QFS_SEG_BGR24 ? 16 : 32;
    QFS_HISTOGRAM fh = {{n, n, n}, 0, nullptr}, bh = fh;
    // The slot is not touched until both new histograms are complete, so a failure leaves the old
    // model usable.
    if (QFS_AllocHistogram(hMem, &fh) != 0 || QFS_AllocHistogram(hMem, &bh) != 0 ||
        QFS_CountHistograms(&crop, R, 255, 0, &fh, &bh) != 0) {
        QFS_FreeHistogram(hMem, &fh);
        QFS_FreeHistogram(hMem, &bh);
        return QFS_SEG_NOMEM;
    }
    // Old counts are added when the bin layout matches; after a change between 16 and 32 bins the
    // model starts again from this frame.
    if (sl.fg && sl.n == n) {
        for (int32_t k = 0; k < n * n * n; ++k) {
            // Old counts fade by an eighth per frame, 800 to 700, while a bin with a constant
            // count settles near eight times that count. A lone old count of 1 drops to 0 at once.
            fh.data[k] += (sl.fg[k] * 7) >> 3;
            bh.data[k] += (sl.bg[k] * 7) >> 3;
        }
        fh.peak += (sl.fgCount * 7) >> 3;
        bh.peak += (sl.bgCount * 7) >> 3;
    }
    if (sl.fg) QMem_Free(hMem, sl.fg);
    if (sl.bg) QMem_Free(hMem, sl.bg);
    // The slot takes over the new arrays, so fh and bh must not be freed after this.
    sl.fg = fh.data;
    sl.bg = bh.data;
    sl.fgCount = fh.peak;
    sl.bgCount = bh.peak;
    sl.n = n;
    return QFS_SEG_OK;
}

// The 4-sample band around the face's segment blended with the track mask.
int32_t BlendBandWithTrack(QMEM_HANDLE hMem, const QFS_SEGMENTER* s, QFS_SEGMASK* F)
{
    QRECT box;
    QFS_ValueBox(F, 255, &box);
    // Widens the box by the band's arm length, because the band reaches 4 samples beyond the
    // segment.
    box.left = box.left - 4 > 0 ? box.left - 4 : 0;
    box.top = box.top - 4 > 0 ? box.top - 4 : 0;
    box.right = box.right + 4 < F->i32Width ? box.right + 4 : F->i32Width;
    box.bottom = box.bottom + 4 < F->i32Height ? box.bottom + 4 : F->i32Height;
    QFS_SEGMASK B;
    int32_t rc = QFS_AllocSegMask(hMem, &B, F->i32Width, F->i32Height);
    if (rc != 0) return rc;
    const int32_t mrc = MarkBandImpl(F, &B, box, 4, 255, 128);
    // A mask too small for the band (9 samples or fewer on a side) is not treated as a failure.
    if (mrc != 0 && mrc != QFS_SEG_BADVALUE) rc = mrc;
    const QFS_SEGMASK& T = s->track;
    // Track samples per sample of F with 12 fractional bits; adding 2048 rounds to the nearest. At
    // half size the ratio is 2048 and x = 3 maps to 2.
    const int32_t sxq = T.i32Width * 4096 / F->i32Width, syq = T.i32Height * 4096 / F->i32Height;
    for (int32_t y = box.top; y < box.bottom && rc == 0; ++y)
        for (int32_t x = box.left; x < box.right; ++x) {
            if (B.pu8Data[(int64_t)y * B.i32Pitch + x] != 128) continue;
            const int32_t ty = (y * syq + 2048) >> 12 < T.i32Height - 1 ? (y * syq + 2048) >> 12 : T.i32Height - 1;
            const int32_t tx = (x * sxq + 2048) >> 12 < T.i32Width - 1 ? (x * sxq + 2048) >> 12 : T.i32Width - 1;
            uint8_t& fv = F->pu8Data[(int64_t)y * F->i32Pitch + x];
            // The new value weighs slightly more than the old. 255 over an old 0 gives 135, and 0
            // over an old 255 gives 118, so the threshold of 120 in SegmentFromTrack follows the
            // new frame. The weights add up to 4095, so 255 over 255 gives 254.
            fv = (uint8_t)((fv * 2184 + T.pu8Data[(int64_t)ty * T.i32Pitch + tx] * 1911) >> 12);
        }
    QFS_FreeSegMask(hMem, &B);
    return rc;
}

// One face: cut, segment (fresh, or from the previous frame when the slot
// tracks it), check, update the slot, and merge into the mask.
int32_t SegmentTrackedFace(QFS_SEGMENTER* s, int32_t i, const QFS_SEGIMAGE& work, const QFS_SEGFACES& fc, float kw,
                           QFS_SEGMASK* mask)
{
    QMEM_HANDLE hMem = s->hMem;
    Slot& sl = s->slots[i];
    const int32_t ww = work.i32Width, wh = work.i32Height;
    const int32_t a = fc.pi32Angle[i];
    const QRECT& fr = fc.prcFace[i];
    const int32_t fs = Upright(a) ? fr.right - fr.left : fr.bottom - fr.top;
    if (fs < 1) return QFS_SEG_NOSIZE;
    // The face gets a mask of its own, so blending its edge cannot alter faces merged earlier.
    QFS_SEGMASK F;
    int32_t rc = QFS_AllocSegMask(hMem, &F, mask->i32Width, mask->i32Height);
    if (rc != 0) return rc;
    // Zeroing leaves the crop without planes until the cut fills it in.
    FacePass fp{};
    fp.kw = kw;
    fp.ww = ww;
    QFS_FaceCropRect(&fr, a, ww, wh, 20, &fp.E);
    float sc;
    QFS_FaceCropScale(&fp.E, fs, a, kw, &sc);
    rc = QFS_CropFaceImage(hMem, &work, &fp.E, &fp.crop, sc);
    if (rc != 0 || !fp.crop.ppu8Plane[0]) {
        // a failed cut ends the frame; an empty one leaves the face out
        QFS_FreeSegMask(hMem, &F);
        QFS_FreeSegImage(hMem, &fp.crop);
        return rc;
    }
    QFS_PLANE* R = QFS_AllocPlane(hMem, fp.crop.i32Width, fp.crop.i32Height, 8, 1);
    if (!R) rc = QFS_SEG_NOMEM;
    QRECT rec;
    QFS_MapRect(&fr, &fp.M, mask->i32Width, mask->i32Height, 0, 0, kw);
    QFS_MapRect(&fr, &rec, fp.crop.i32Width, fp.crop.i32Height, fp.E.left, fp.E.top, sc);
    // Points are not used here: the count of 0 sends the fresh segmentation to its box-based
    // shape.
    fp.face = {rec.left, rec.top, rec.right, rec.bottom, a, 0, nullptr};
    if (rc == 0)
        rc = (!sl.prev || !sl.tracked || !s->track.pu8Data) ? QFS_SegmentOneFace(hMem, &fp.crop, &fp.face, R)
                                                            : SegmentFromTrack(hMem, s, sl, fp, mask, R);
    if (rc == 0) {
        if (!FaceSegmentPlausible(R, rec, a)) {
            // Forgetting the slot makes the next frame start afresh. This frame's segment is still
            // merged below, without the blend, because tracked is now 0.
            ReleaseSlotImpl(s, i);
        } else {
            sl.tracked = 1;
            s->anyTracked = 1;
            rc = UpdateColourModel(hMem, sl, fp.crop, R);
        }
    }
    if (rc == 0) {
        QRECT em;
        QFS_MapRect(&fp.E, &em, mask->i32Width, mask->i32Height, 0, 0, kw);
        QFS_PasteFaceMask(R, &em, &F);
        // Blending comes after the paste, as it works in mask samples, and before the merge, while
        // F still holds this face alone.
        if (sl.tracked && s->track.pu8Data) rc = BlendBandWithTrack(hMem, s, &F);
        if (rc == 0) QFS_MergeMaskMax(&F, mask);
    }
    QFS_FreeSegMask(hMem, &F);
    QFS_FreePlane(hMem, &R);
    QFS_FreeSegImage(hMem, &fp.crop);
    return rc;
}

// After a frame with tracked faces: the mask becomes the track mask and each
// tracked slot remembers its face box in mask pixels; without any, every slot
// is released.
int32_t RememberTrack(QFS_SEGMENTER* s, const QFS_SEGFACES& fc, const QFS_SEGMASK* mask, int32_t ww, int32_t wh)
{
    QMEM_HANDLE hMem = s->hMem;
    if (!s->anyTracked) {
        ReleaseSlotsImpl(s);
        return QFS_SEG_OK;
    }
    // Reallocated for each frame because the output mask may have changed size.
    QFS_FreeSegMask(hMem, &s->track);
    int32_t rc = QFS_AllocSegMask(hMem, &s->track, mask->i32Width, mask->i32Height);
    if (rc == 0)
        for (int32_t y = 0; y < mask->i32Height; ++y)
            std::memcpy(s->track.pu8Data + (int64_t)y * s->track.i32Pitch, mask->pu8Data + (int64_t)y * mask->i32Pitch,
                        (size_t)mask->i32Width);
    // Old boxes go first, for slots beyond the present face count as well, so a face that returns
    // after a gap is segmented afresh instead of from an outdated position.
    for (int32_t j = 0; j < kSlots; ++j)
        if (s->slots[j].prev) {
            QMem_Free(hMem, s->slots[j].prev);
            s->slots[j].prev = nullptr;
        }
    // Mask samples per working pixel with 8 fractional bits: a 160 wide mask for 640 pixels gives
    // 64, so a left edge at 100 is stored as 25.
    const int32_t fx = mask->i32Width * 256 / ww, fy = mask->i32Height * 256 / wh;
    for (int32_t j = 0; j < fc.i32Count && rc == 0; ++j) {
        if (!s->slots[j].tracked) continue;
        QRECT* p = (QRECT*)QMem_Alloc(hMem, (int32_t)sizeof(QRECT));
        if (!p) return QFS_SEG_NOMEM;
        const QRECT& r = fc.prcFace[j];
        *p = QRECT{(r.left * fx) >> 8, (r.top * fy) >> 8, (r.right * fx) >> 8, (r.bottom * fy) >> 8};
        s->slots[j].prev = p;
    }
    return rc;
}

// A mask that barely changed (mean difference below 21 per face sample) is
// replaced by the steady one; otherwise it becomes the steady one.
int32_t SteadyMask(QFS_SEGMENTER* s, QFS_SEGMASK* mask)
{
    QFS_SEGMASK& c = s->steady;
    // On the first frame or after a size change there is nothing to compare, so the mask is stored
    // and goes out unchanged.
    if (!c.pu8Data || c.i32Width != mask->i32Width || c.i32Height != mask->i32Height) {
        QFS_FreeSegMask(s->hMem, &c);
        const int32_t rc = QFS_AllocSegMask(s->hMem, &c, mask->i32Width, mask->i32Height);
        if (rc == 0)
            for (int32_t y = 0; y < mask->i32Height; ++y)
                std::memcpy(c.pu8Data + (int64_t)y * c.i32Pitch, mask->pu8Data + (int64_t)y * mask->i32Pitch,
                            (size_t)mask->i32Width);
        return rc;
    }
    int64_t sum = 0, cnt = 0;
    for (int32_t y = 0; y < mask->i32Height; ++y)
        for (int32_t x = 0; x < mask->i32Width; ++x) {
            const int32_t a = c.pu8Data[(int64_t)y * c.i32Pitch + x],
                          b = mask->pu8Data[(int64_t)y * mask->i32Pitch + x];
            sum += a > b ? a - b : b - a;
            // Counts full 255 samples of the new mask; blended edge samples add to the difference
            // but not to the count.
            cnt += b == 255;
        }
    // Without full samples there is no mean to form, so both masks stay as they are.
    if (cnt > 0) {
        // The division truncates: over 1000 samples a sum of 20999 keeps the steady mask and 21000
        // replaces it. The comparison is with the last accepted mask, not the last frame, so slow
        // drift adds up until it gets through.
        const bool keep = sum / cnt < 21;
        for (int32_t y = 0; y < mask->i32Height; ++y) {
            uint8_t* m = mask->pu8Data + (int64_t)y * mask->i32Pitch;
            uint8_t* cc = c.pu8Data + (int64_t)y * c.i32Pitch;
            if (keep)
                std::memcpy(m, cc, (size_t)mask->i32Width);
            else
                std::memcpy(cc, m, (size_t)mask->i32Width);
        }
    }
    return 0;
}

}  // namespace

extern "C" {

// Runs one frame of a sequence: working image, scaled faces, output mask, the faces in turn, then
// the history for the next frame. It should be called with the same segmenter for consecutive
// images.
int32_t QFS_SegmentFacesTracked(QFS_SEGMENTER* s, const QFS_SEGIMAGE* img, const QFS_SEGFACES* faces, QFS_SEGMASK* mask)
{
    if (!s || !img) return QFS_SEG_NULL;
    // A frame without faces ends the tracking, so faces that come back later start without a
    // prior.
    if (!faces || faces->i32Count < 1) {
        ReleaseSlotsImpl(s);
        return QFS_SEG_NOFACES;
    }
    if (!faces->prcFace || !mask) return QFS_SEG_NULL;
    if (!CodeOk(img->i32Code)) return QFS_SEG_CODE;
    // Each face needs its own slot, and this test keeps the slot index within the array.
    if (faces->i32Count > kSlots) return QFS_SEG_TOOMANY;
    QMEM_HANDLE hMem = s->hMem;
    const int32_t W = img->i32Width, H = img->i32Height;
    if (W < 1 || H < 1 || !img->ppu8Plane[0]) return QFS_SEG_BADVALUE;
    QFS_SEGIMAGE work;
    bool ownWork = false;
    int32_t rc = WorkingImage(hMem, img, &work, &ownWork);
    if (rc != 0) return rc;
    const int32_t ww = work.i32Width, wh = work.i32Height;
    QFS_SEGFACES fc;
    rc = QFS_CopyFacesScaled(hMem, (float)W / (float)ww, (float)H / (float)wh, faces, &fc);
    if (rc != 0) {
        if (ownWork) QFS_FreeSegImage(hMem, &work);
        return rc;
    }
    QFS_PrepareFaces(&fc, ww, wh);
    rc = TrackedOutputMask(s, img, fc, ww, wh, mask);
    // The mask's width can be relied on as a divisor just after success; on failure the value goes
    // unused.
    const float kw = rc == 0 ? (float)ww / (float)mask->i32Width : 1.0f;
    // The first failing face ends the frame and skips both steps below, so the track mask and the
    // stored boxes remain those of the last good frame.
    for (int32_t i = 0; i < fc.i32Count && rc == 0; ++i) rc = SegmentTrackedFace(s, i, work, fc, kw, mask);
    // The track is stored before steadying, so the next priors come from what was segmented in
    // this frame and not from a repeated older mask.
    if (rc == 0) rc = RememberTrack(s, fc, mask, ww, wh);
    if (rc == 0) rc = SteadyMask(s, mask);
    QFS_FreeFaces(hMem, &fc);
    if (ownWork) QFS_FreeSegImage(hMem, &work);
    return rc;
}

}  // extern "C"
