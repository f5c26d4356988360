// Confirmation of new faces by the stump cascade of their sub-view on a
// normalised 50 x 50 patch.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "detect/internal/qfd_internal.h"

namespace {

constexpr int32_t kPatch = 50;
constexpr int32_t kCoarseStep = 2;  // rows and columns between a lean probe's windows

struct Trial {
    int32_t level, ws, step;
};
constexpr Trial kTrials[5] = {{2, 29, 1024}, {1, 35, 1536}, {3, 24, 1024}, {0, 41, 1536}, {4, 20, 1024}};

inline QFD_HIT* at(const QCV_SEQ* q, int32_t i)
{
    return static_cast<QFD_HIT*>(QCV_GetSeqElem(q, i));
}

// While the scan of every quarter turn has not fixed one, a confirmed face
// decides the turn of the whole photo and drops the other turns' faces. The
// first pair of agreeing windows is then not enough: a face seen upside down
// (or turned a quarter the wrong way) often gets a pair too, but only a few
// windows, where the face in its own turn gets dozens.
constexpr int32_t kTurnSupport = 8;
// The head-turned and tilted views need twice that: their confirmation
// models pass more windows of background (8 to 14 on the face-free photos
// measured, a row of shoes, gravel), where their faces in their own turn got
// 15 and more. For the same reason only an upright-view face answers as the
// best weakly confirmed one when no turn gets fixed.
constexpr int32_t kSideTurnSupport = 2 * kTurnSupport;

// The confirmation model of a face slot's view in quarter turn t (none for a
// view without one).
QFD_STUMPCASCADE* confirmModel(QFD_DETECTOR* d, int32_t view, int32_t t)
{
    const int32_t sub = view - 16 * t;
    if (sub == -1 || sub == 0) return d->stump[0];
    if (sub >= 1 && sub <= 4) return d->stump[sub];
    return nullptr;
}

// The patch of a face box of side w centred at (cx, cy) and its integral
// images; returns the working pixels per patch pixel.
float preparePatch(QFD_DETECTOR* d, int32_t cx, int32_t cy, int32_t w)
{
    float z = float(w) / 29.0f;
    if (z < 1.0f) z = 1.0f;
    QFD_ResamplePatch(d->patchImage->data, d->patchImage->rowBytes, d->workImage->data, d->workImage->rowBytes,
                      d->workWidth, d->workHeight, kPatch, kPatch, z, cx, cy);
    QFD_Integral(d->patchImage, d->patchSums, d->patchSquares);
    return z;
}

// Top-left corners [start, end) of a trial's windows: around the patch centre.
void trialRange(int32_t ws, int32_t* start, int32_t* end)
{
    const int32_t c0 = kPatch / 2;
    *start = c0 + 1 - (ws >> 2) - (ws >> 1);
    if (*start < 0) *start = 0;
    *end = c0 + (ws >> 2) - (ws >> 1);
    if (*end > kPatch - ws) *end = kPatch - ws;
}

// Windows of the confirmation trials that pass c in turn t, counted up to
// `enough`. `coarse`, when given, counts besides those of the first trial's
// windows (the face's own size) on every kCoarseStep-th row and column.
int32_t support(QFD_STUMPCASCADE* c, int32_t t, int32_t enough = INT32_MAX, int32_t* coarse = nullptr)
{
    int32_t n = 0;
    for (const Trial& tr : kTrials) {
        int32_t start, end;
        trialRange(tr.ws, &start, &end);
        QFD_SetStumpWindow(c, QFD_LevelScale(c->levelCount, tr.level));
        for (int32_t yq = start * 1024; yq < end * 1024; yq += tr.step)
            for (int32_t xq = start * 1024; xq < end * 1024; xq += tr.step) {
                int32_t score = 0;
                const int32_t x = (xq + 512) >> 10, y = (yq + 512) >> 10;
                if (QFD_RunStumpCascade(c, x, y, t, tr.level, &score) < 1) continue;
                if (coarse && &tr == kTrials && ((x - start) % kCoarseStep) == 0 && ((y - start) % kCoarseStep) == 0)
                    ++*coarse;
                if (++n >= enough) return n;
            }
    }
    return n;
}

// The first trial's windows on every kCoarseStep-th row and column that
// pass c in turn t, counted up to `enough` (a quarter of the windows of the
// face's own size).
int32_t coarseSupport(QFD_STUMPCASCADE* c, int32_t t, int32_t enough)
{
    const Trial& tr = kTrials[0];
    int32_t start, end, n = 0;
    trialRange(tr.ws, &start, &end);
    QFD_SetStumpWindow(c, QFD_LevelScale(c->levelCount, tr.level));
    for (int32_t y = start; y < end; y += kCoarseStep)
        for (int32_t x = start; x < end; x += kCoarseStep) {
            int32_t score = 0;
            if (QFD_RunStumpCascade(c, x, y, t, tr.level, &score) >= 1 && ++n >= enough) return n;
        }
    return n;
}

// The face box of a confirmed pair: squared, inside the image.
void pairBox(const QFD_DETECTOR* d, const QFD_HIT& merged, int32_t* box)
{
    const int32_t s = merged.w & ~1;
    box[0] = merged.x < 0 ? 0 : merged.x;
    box[1] = merged.y < 0 ? 0 : merged.y;
    box[2] = merged.x + s > d->imageWidth - 1 ? d->imageWidth - 1 : merged.x + s;
    box[3] = merged.y + s > d->imageHeight - 1 ? d->imageHeight - 1 : merged.y + s;
}

}  // namespace

void QFD_ResamplePatch(uint8_t* patch, int32_t prb, const uint8_t* work, int32_t wrb, int32_t ww, int32_t wh,
                       int32_t pw, int32_t ph, float z, int32_t cx, int32_t cy)
{
    const int32_t A = int32_t(z * 1024), B = int32_t(1024 / z);
    const int32_t half = (A * pw + 512) >> 11;
    int32_t x0 = 0, y0 = 0, x1 = pw, y1 = ph;
    if (cx - half < 0) x0 = (((B * (1 - cx + half) + 512) >> 10) + 3) & ~3;
    if (cy - half < 0) y0 = (B * (1 - cy + half) + 512) >> 10;
    if (cx + half > ww - 1) x1 = pw - ((B * (1 - ww + cx + half) + 512) >> 10);
    if (cy + half > wh - 1) y1 = ph - ((B * (1 - wh + cy + half) + 512) >> 10);
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > pw) x1 = pw;
    if (y1 > ph) y1 = ph;
    // Pixels outside the working image stay cleared.
    for (int32_t y = 0; y < ph; ++y) std::memset(patch + size_t(y) * prb, 0, size_t(pw));
    const int32_t ox = cx - ((A * (pw >> 1) + 512) >> 10), oy = cy - ((A * (ph >> 1) + 512) >> 10);
    auto clampC = [ww](int32_t c) { return c < 0 ? 0 : (c > ww - 1 ? ww - 1 : c); };
    auto clampR = [wh](int32_t r) { return r < 0 ? 0 : (r > wh - 1 ? wh - 1 : r); };
    for (int32_t y = y0; y < y1; ++y) {
        const int32_t v = y * A + (A >> 1) - 512;
        const int32_t row = oy + (v >> 10), fy = v & 1023;
        const uint8_t* r0 = work + size_t(clampR(row)) * wrb;
        const uint8_t* r1 = work + size_t(clampR(row + 1)) * wrb;
        uint8_t* out = patch + size_t(y) * prb;
        for (int32_t x = x0; x < x1; ++x) {
            const int32_t u = x * A + (A >> 1) - 512;
            const int32_t col = ox + (u >> 10), fx = u & 1023;
            const int32_t c0 = clampC(col), c1 = clampC(col + 1);
            const int32_t top = r0[c0] * 1024 + fx * (r0[c1] - r0[c0]);
            const int32_t bot = r1[c0] * 1024 + fx * (r1[c1] - r1[c0]);
            out[x] = uint8_t((top * 1024 + fy * (bot - top)) >> 20);
        }
    }
}

int32_t QFD_MergeVerifyHit(QCV_SEQ* list, QFD_DETECTOR* d, QFD_HIT* hit)
{
    QFD_HIT* N = at(list, -1);
    if (!N) return 0;
    if (list->total > 1) {
        for (int32_t i = list->total - 2; i >= 0; --i) {
            QFD_HIT* E = at(list, i);
            if (!QFD_SameFace(E, N)) continue;
            N->h = E->h;
            if (E->h == -1) return 0;
            E->h = -1;
            N->h = -1;
            hit->score = E->score > N->score ? E->score : N->score;
            hit->view = E->view;
            hit->x = ((E->x + N->x) * 2 + 2) >> 2;
            hit->y = ((E->y + N->y) * 2 + 2) >> 2;
            hit->w = ((E->w + N->w) * 2 + 2) >> 2;
            hit->h = hit->w;
            hit->count = 2;
            return 1;
        }
    }
    N->h = d->mergeTag++;
    return 0;
}

void QFD_VerifyFaces(QMEM_HANDLE pool, QFD_FACELIST* faces, QFD_DETECTOR* d)
{
    (void)pool;
    const int32_t turn = d->turn;
    QCV_SEQ* scratch = d->candidates[turn];
    QCV_ClearSeq(scratch);
    for (int32_t i = 0; i < faces->count; ++i) {
        if (!faces->state[i] || faces->verified[i]) continue;
        int32_t* box = faces->rects[i];
        const int32_t cx = (box[0] + box[2] + 1) >> 1, cy = (box[1] + box[3] + 1) >> 1;
        const int32_t w = box[2] - box[0] + 1;
        const int32_t sub = faces->view[i] - 16 * turn;
        QFD_STUMPCASCADE* c = confirmModel(d, faces->view[i], turn);
        faces->verified[i] = 1;
        if (!c) continue;  // no verifier for this view: the scan's decision stands
        const int32_t savedStages = c->stageCount;
        const int32_t k = int32_t(preparePatch(d, cx, cy, w) * 1024);
        d->mergeTag = 1;
        bool accepted = false;
        QFD_HIT merged{};
        for (const Trial& tr : kTrials) {
            const int32_t ws = tr.ws;
            int32_t start, end;
            trialRange(ws, &start, &end);
            QFD_SetStumpWindow(c, QFD_LevelScale(c->levelCount, tr.level));
            for (int32_t yq = start * 1024; yq < end * 1024 && !accepted; yq += tr.step) {
                const int32_t y = (yq + 512) >> 10;
                for (int32_t xq = start * 1024; xq < end * 1024; xq += tr.step) {
                    const int32_t x = (xq + 512) >> 10;
                    int32_t score = 0;
                    if (QFD_RunStumpCascade(c, x, y, turn, tr.level, &score) < 1) continue;
                    int32_t X = cx + ((k * (x - 25) + 512) >> 10);
                    int32_t Y = cy + ((k * (y - 25) + 512) >> 10);
                    int32_t size = (ws * k + 512) >> 10;
                    if (X < 0) X = 0;
                    if (Y < 0) Y = 0;
                    if (size > d->workWidth - 1 - X) size = d->workWidth - 1 - X;
                    if (size > d->workHeight - 1 - Y) size = d->workHeight - 1 - Y;
                    QFD_HIT h = {score, faces->view[i], X, Y, size, 0, 1};
                    if (!QCV_SeqPush(scratch, &h)) continue;
                    if (QFD_MergeVerifyHit(scratch, d, &merged)) {
                        accepted = true;
                        break;
                    }
                }
            }
            if (accepted) break;
        }
        if (accepted && QFD_TurnUndecided(d)) {
            const bool upright = sub <= 0;
            int32_t coarse = 0;
            const int32_t n = support(c, turn, INT32_MAX, upright ? &coarse : nullptr);
            if (upright && n >= kTurnSupport && n > d->fixCount) {
                d->fixCount = n;
                d->fixSupport = coarse;
                d->fixBox[0] = cx;
                d->fixBox[1] = cy;
                d->fixBox[2] = w;
            }
            if (n < (upright ? kTurnSupport : kSideTurnSupport)) {
                accepted = false;
                if (upright && n > d->reserveSupport) {
                    d->reserveSupport = n;
                    d->reserveView = faces->view[i];
                    pairBox(d, merged, d->reserveBox);
                }
            }
        }
        c->stageCount = savedStages;
        if (accepted) {
            QFD_BlankMask(d, merged.x, merged.y, merged.w);
            pairBox(d, merged, box);
        } else {
            faces->state[i] = 0;
            box[0] = box[1] = box[2] = box[3] = 0;
        }
        QCV_ClearSeq(scratch);
    }
}

int32_t QFD_CandidateSupport(QFD_DETECTOR* d, const QFD_HIT* h, int32_t enough)
{
    QFD_STUMPCASCADE* c = confirmModel(d, h->view, d->turn);
    if (!c) return -1;
    const int32_t savedStages = c->stageCount;
    preparePatch(d, h->x + (h->w >> 1), h->y + (h->w >> 1), h->w);
    const int32_t n = support(c, d->turn, enough);
    c->stageCount = savedStages;
    return n;
}

int32_t QFD_FirstTrialSupport(QFD_DETECTOR* d, int32_t cx, int32_t cy, int32_t w, int32_t turn, int32_t enough)
{
    QFD_STUMPCASCADE* c = d->stump[0];
    if (!c) return -1;
    const int32_t savedStages = c->stageCount;
    preparePatch(d, cx, cy, w);
    const Trial& tr = kTrials[0];
    int32_t start, end, n = 0;
    trialRange(tr.ws, &start, &end);
    QFD_SetStumpWindow(c, QFD_LevelScale(c->levelCount, tr.level));
    for (int32_t y = start; y < end && n < enough; ++y)
        for (int32_t x = start; x < end; ++x) {
            int32_t score = 0;
            if (QFD_RunStumpCascade(c, x, y, turn, tr.level, &score) >= 1 && ++n >= enough) break;
        }
    c->stageCount = savedStages;
    return n;
}

namespace {
// The patch of preparePatch, each pixel sampled at its place turned by
// `degrees` about the face's middle (bilinear; pixels outside the working
// image cleared), and its integral images.
void prepareTurnedPatch(QFD_DETECTOR* d, int32_t cx, int32_t cy, int32_t w, double degrees)
{
    const double z = std::max(1.0, w / 29.0), rad = degrees * 3.14159265358979323846 / 180.0;
    const double cs = std::cos(rad) * z, sn = std::sin(rad) * z;
    const uint8_t* work = d->workImage->data;
    const int32_t wrb = d->workImage->rowBytes, ww = d->workWidth, wh = d->workHeight;
    for (int32_t y = 0; y < kPatch; ++y) {
        uint8_t* out = d->patchImage->data + size_t(y) * d->patchImage->rowBytes;
        const double v = y + 0.5 - kPatch / 2;
        for (int32_t x = 0; x < kPatch; ++x) {
            const double u = x + 0.5 - kPatch / 2;
            // y grows downwards: a counter-clockwise turn on screen
            const double fx = cx + cs * u + sn * v - 0.5, fy = cy - sn * u + cs * v - 0.5;
            if (fx < 0 || fy < 0 || fx > ww - 1.001 || fy > wh - 1.001) {
                out[x] = 0;
                continue;
            }
            const int32_t x0 = int32_t(fx), y0 = int32_t(fy);
            const int32_t ax = int32_t((fx - x0) * 1024), ay = int32_t((fy - y0) * 1024);
            const uint8_t* r0 = work + size_t(y0) * wrb + x0;
            const uint8_t* r1 = r0 + wrb;
            const int32_t top = r0[0] * 1024 + ax * (r0[1] - r0[0]), bot = r1[0] * 1024 + ax * (r1[1] - r1[0]);
            out[x] = uint8_t((top * 1024 + ay * (bot - top)) >> 20);
        }
    }
    QFD_Integral(d->patchImage, d->patchSums, d->patchSquares);
}
}  // namespace

int32_t QFD_TurnedSupport(QFD_DETECTOR* d, int32_t cx, int32_t cy, int32_t w, double degrees, int32_t enough)
{
    QFD_STUMPCASCADE* c = d->stump[0];
    if (!c) return -1;
    prepareTurnedPatch(d, cx, cy, w, degrees);
    const int32_t savedStages = c->stageCount;
    const int32_t n = coarseSupport(c, d->turn, enough);
    c->stageCount = savedStages;
    return n;
}

int32_t QFD_TurnedTrialSupport(QFD_DETECTOR* d, int32_t cx, int32_t cy, int32_t w, double degrees, int32_t turn,
                               int32_t enough)
{
    QFD_STUMPCASCADE* c = d->stump[0];
    if (!c) return -1;
    prepareTurnedPatch(d, cx, cy, w, degrees);
    const int32_t savedStages = c->stageCount;
    const int32_t n = support(c, turn, enough);
    c->stageCount = savedStages;
    return n;
}
