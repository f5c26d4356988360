// Stage fits of the whole face (1), both eyes (2) and each eye (3, 4).
#include <math.h>
#include <string.h>

#include <algorithm>

#include "points/internal/qfp_internal.h"

namespace {

int32_t maskOffset(int32_t kind)
{
    switch (kind) {
    case 1:
        return QFP_PARAM_MASK_FACE;
    case 2:
        return QFP_PARAM_MASK_EYES;
    case 3:
        return QFP_PARAM_MASK_LEFT;
    case 4:
        return QFP_PARAM_MASK_RIGHT;
    default:
        return QFP_PARAM_MASK_MOUTH;
    }
}

inline int32_t roundPos(float v)
{
    return (int32_t)(v + 0.5f);
}

// Window positions scored at once along a row.
constexpr int32_t kRowChunk = 64;

// Best-scoring patch in the window; the point moves only for a score above 0,
// and of equal scores the first in row order wins. The row through the point
// is scored first and the others outward from it, so that positions that
// cannot beat the best so far stop early (QFP_ClassifierScoreRowBounded).
// Returns that score (0 when none is above 0).
int32_t searchBest(const QFP_STAGE* st, int32_t l, int32_t p, int32_t h, int32_t off, float ox, float oy)
{
    const QFP_CLASSIFIER* c = st->cls[l][p];
    const int32_t side = st->level[l]->width, P = st->patch;
    float* pt = &st->frame->pts[2 * p];
    const int32_t cx = roundPos(pt[0]), cy = roundPos(pt[1]);
    const int32_t u0 = std::max(0, cx - off - h), u1 = std::min(side - P, cx - off + h);
    const int32_t v0 = std::max(0, cy - off - h), v1 = std::min(side - P, cy - off + h);
    if (u0 > u1 || v0 > v1) return 0;
    int32_t best = 0, bestU = -1, bestV = -1, scores[kRowChunk];
    const int32_t centre = std::clamp(cy - off, v0, v1);
    for (int32_t i = 0, d = 0; i <= v1 - v0; ++i) {
        // the centre row, then the others outward: above, below, further above, ...
        int32_t v;
        do {
            v = centre + ((d & 1) ? -(d + 1) / 2 : d / 2);
            ++d;
        } while (v < v0 || v > v1);
        for (int32_t ub = u0; ub <= u1; ub += kRowChunk) {
            const int32_t ue = std::min(u1, ub + kRowChunk - 1);
            // a row before the best one's wins ties: its equal scores are wanted exact
            const int32_t bound = bestV < 0 || v <= bestV ? best : best + 1;
            QFP_ClassifierScoreRowBounded(c, st->sum[l], st->sq[l], ub, ue, v, P, P, bound, scores);
            for (int32_t u = ub; u <= ue; ++u) {
                const int32_t s = scores[u - ub];
                if (s > best || (s == best && bestV >= 0 && (v < bestV || (v == bestV && u < bestU)))) {
                    best = s;
                    bestU = u;
                    bestV = v;
                }
            }
        }
    }
    if (bestV >= 0) {
        pt[0] = (float)bestU + ox;
        pt[1] = (float)bestV + oy;
    }
    return best;
}

}  // namespace

// Shared with the mouth stage: clusters the filled top-list entries into two
// groups and returns the mean (x, y) of the larger. 0 when the list is empty.
int32_t qfpClusterTopList(QMEM_HANDLE mem, const QFP_TOPLIST* list, int32_t* mx, int32_t* my)
{
    if (list->count <= 0) return 0;
    if (list->count == 1) {
        *mx = list->e[0][1];
        *my = list->e[0][2];
        return 1;
    }
    float pts[20];
    int32_t labels[10];
    for (int32_t i = 0; i < list->count; ++i) {
        pts[2 * i] = (float)list->e[i][1];
        pts[2 * i + 1] = (float)list->e[i][2];
    }
    if (QFP_KMeans(mem, pts, list->count, 2, 2, labels, 10, 1.0f) != 0) {
        *mx = list->e[0][1];
        *my = list->e[0][2];
        return 1;
    }
    int32_t cnt[2] = {0, 0}, sx[2] = {0, 0}, sy[2] = {0, 0};
    for (int32_t i = 0; i < list->count; ++i) {
        int32_t k = labels[i] & 1;
        cnt[k]++;
        sx[k] += list->e[i][1];
        sy[k] += list->e[i][2];
    }
    // clusters ordered by member count, larger first (ties keep the first)
    QFP_TOPLIST order{};
    order.count = 0;
    for (int k = 0; k < 2; ++k) {
        order.e[order.count][0] = cnt[k];
        order.e[order.count][1] = cnt[k] ? sx[k] / cnt[k] : 0;
        order.e[order.count][2] = cnt[k] ? sy[k] / cnt[k] : 0;
        order.count++;
    }
    QFP_TopListSort(&order);
    *mx = order.e[0][1];
    *my = order.e[0][2];
    return 1;
}

namespace {

// Returns the best score of the window.
int32_t searchClustered(QMEM_HANDLE mem, const QFP_STAGE* st, int32_t l, int32_t p)
{
    const QFP_CLASSIFIER* c = st->cls[l][p];
    const int32_t side = st->level[l]->width, P = st->patch;
    float* pt = &st->frame->pts[2 * p];
    const int32_t cx = roundPos(pt[0]), cy = roundPos(pt[1]);
    const int32_t u0 = std::max(0, cx - 10), u1 = std::min(side - P, cx);
    const int32_t v0 = std::max(0, cy - 10), v1 = std::min(side - P, cy);
    QFP_TOPLIST list{};
    int32_t scores[kRowChunk];
    for (int32_t v = v0; v <= v1; ++v)
        for (int32_t ub = u0; ub <= u1; ub += kRowChunk) {
            const int32_t ue = std::min(u1, ub + kRowChunk - 1);
            // a full list takes only scores of at least its last one
            const int32_t bound = list.count >= 10 ? list.e[9][0] : INT32_MIN;
            QFP_ClassifierScoreRowBounded(c, st->sum[l], st->sq[l], ub, ue, v, P, P, bound, scores);
            for (int32_t u = ub; u <= ue; ++u)
                if (scores[u - ub] >= bound) QFP_TopListInsert(&list, scores[u - ub], u + 1, v + 2, 10, 10);
        }
    int32_t mx, my, top = 0;
    for (int32_t i = 0; i < list.count; ++i) top = std::max(top, list.e[i][0]);
    if (qfpClusterTopList(mem, &list, &mx, &my)) {
        pt[0] = (float)(mx + 5);
        pt[1] = (float)(my + 5);
    }
    return top;
}

// The stage's starting shape in st->cur: a second look starts from the
// outline already fitted, the outline stage from the key points (looked for,
// or the service's seeds), the others from the points fitted so far. *done is
// set when the points are final without a search (the key-point construction
// alone, or a stage the search flag leaves out).
int32_t startStageShape(QFP_STAGE* st, QMEM_HANDLE mem, const QFP_CROPIMAGE* image, int32_t left, int32_t top,
                        int32_t width, int32_t height, int32_t points[95][2], int32_t* seeds, int32_t seedFlag,
                        int32_t kind, bool* done)
{
    const int32_t n = st->nPoints;
    if (kind == 1 && seedFlag == QFP_SEARCH_FROM_SHAPE) {
        // a second look: the searches start from an outline already fitted
        for (int32_t i = 0; i < 95; ++i) {
            st->cur->pts[2 * i] = (float)points[i][0];
            st->cur->pts[2 * i + 1] = (float)points[i][1];
        }
    } else if (kind == 1) {
        // The key-point search is the costliest part of the stage; seeds of
        // the service replace its result unless their first point says
        // otherwise.
        QPOINT keys[16] = {};
        if (seedFlag != 1 || !seeds ||
            QFP_SeedsUseKeyPoints(left, top, width, height, reinterpret_cast<const int32_t(*)[2]>(seeds))) {
            // without the service's seeds the key points start every search: looked for both ways
            const int32_t r = seedFlag == 1 ? QFP_SeedKeyPoints(mem, image, left, top, width, height, keys)
                                            : QFP_SeedKeyPointsBothWays(mem, image, left, top, width, height, keys);
            if (r != QFACE_OK) return r;
        }
        int32_t shape[95][2];
        if (seedFlag != 1 || !seeds) {
            if (seedFlag == QFP_SEARCH_FROM_KEYS) {
                const int32_t replaced = QFP_CheckKeyPoints(keys, left, top, width, height);
                QFP_MouthOverTeeth(image, keys);
                memcpy(st->keys, keys, sizeof(st->keys));
                st->keysSeen = (replaced & QFP_KEYS_EYES) ? 0 : 1;
            }
            QFP_InitShapeFromKeyPoints(shape, left, top, width, height, keys);
            if (seedFlag != QFP_SEARCH_FROM_KEYS) {
                memcpy(points, shape, sizeof(shape));
                *done = true;
                return QFACE_OK;
            }
        } else {
            QFP_MergeSeedPoints(shape, left, top, width, height, keys, reinterpret_cast<int32_t(*)[2]>(seeds));
        }
        for (int32_t i = 0; i < 95; ++i) {
            st->cur->pts[2 * i] = (float)shape[i][0];
            st->cur->pts[2 * i + 1] = (float)shape[i][1];
        }
    } else {
        if (seedFlag != 1 && seedFlag != QFP_SEARCH_FROM_KEYS) {
            *done = true;
            return QFACE_OK;
        }
        for (int32_t i = 0; i < n; ++i) {
            st->cur->pts[2 * i] = (float)points[st->first + i][0];
            st->cur->pts[2 * i + 1] = (float)points[st->first + i][1];
        }
    }
    return QFACE_OK;
}

// On the finest level the whole face's mouth points are held within
// kFaceMouthBound of the bounds of its other points (their modes within 0.9
// rather than 2.0 times the square root of their eigenvalues): their searches
// slide onto the teeth or below the lip, and the lip trees start from them,
// which take a mouth near the mean shape to the lips better than one bent by
// its searches (held within 0.3, 0.6, 0.9, 1.2 and 1.6 spreads: eyes and lips
// within 6 % on the hard held-out set 371, 378, 385, 375 and 360 of 705 faces
// as they are, 358, 363, 366, 350 and 363 mirrored). (Held apart on the
// coarser levels too, where the whole outline still moves, the mouth drags the
// eyes: from a box shrunk onto the mouth they were lost.)
constexpr float kFaceMouthBound = 0.45f;
constexpr int32_t kFaceMouthFirst = 75, kFaceMouthPoints = 20;
// Except along the model's first mode, the head turned aside, on a face turned
// by at least kFaceMouthTurn of the mode's bounds: the mouth turns with the
// face there (towards the far cheek, with the nose), where held as close as
// the other modes it stayed where a frontal face has it (kept from 0.75 on the
// hard held-out set: 455 and 439 of 705 faces within 6 % as they are and
// mirrored against 453 and 432; from 0.625, 453 and 443).
// Only in a second look (searchTurnsMouth): the first look's mouth places the
// box and the start of the second look, and a turned one there moved whole
// outlines, the contour of several turned faces off by 10 % of the eye
// distance and more (contour within 10 % on 360 and 366 of 640 and 642 faces
// against 366 and 368); the second look starts from the outline already
// fitted and its turn moves the mouth alone.
constexpr float kFaceMouthTurn = 0.75f;

// Whether the whole face's fit from this start keeps the face's turn for its
// mouth (kFaceMouthTurn): in a second look only.
bool searchTurnsMouth(int32_t seedFlag)
{
    return seedFlag == QFP_SEARCH_FROM_SHAPE;
}

// The stage's searches from its start level down to its end level: the
// image warped into the mean shape's frame at each level, every trained point
// moved to its best response, the shape constrained; the end level's
// responses sum to st->score. turnMouth: the mouth keeps the face's turn (kFaceMouthTurn).
void searchStageLevels(QFP_STAGE* st, QMEM_HANDLE mem, const QFP_GRAYIMAGE* grey, const QFP_FITPARAMS* prm,
                       int32_t kind, bool turnMouth)
{
    const int32_t n = st->nPoints;
    const uint8_t* mask = prm->masks + maskOffset(kind);
    const int32_t start = std::clamp(prm->startLevel, 0, 2), end = std::clamp(prm->endLevel, 0, 2);
    const int32_t range = prm->range;
    st->score = 0;
    for (int32_t l = start; l >= end; --l) {
        QFP_SIMILARITY T;
        QFP_AlignShape(st->cur, st->levelMean[l], nullptr, nullptr, st->frame, &T);
        QFP_WarpByTransform(grey, st->level[l], &T);
        QFP_Integrals(st->level[l], st->sum[l], st->sq[l]);
        for (int32_t p = 0; p < n; ++p) {
            if (!mask[l * n + p] || !st->cls[l][p] || !st->cls[l][p]->trained) continue;
            int32_t best;
            if (kind == 1) {
                int32_t h;
                if (p <= 18)
                    h = (range * 24) >> 5;
                else if (p <= 38)
                    h = range >> 1;
                else if (p <= 74)
                    h = 6;
                else
                    h = range;
                best = searchBest(st, l, p, h, 4, 4.0f, 4.0f);
            } else if (kind == 2) {
                best = searchBest(st, l, p, range >> 1, 5, 5.0f, 5.5f);
            } else {
                best = searchClustered(mem, st, l, p);
            }
            if (l == end) st->score += best;
        }
        QFP_ApplySimilarity(st->frame, st->cur, &T);
        if (!prm->useShape) continue;
        const bool mouthApart = kind == 1 && l == end;
        if (mouthApart) {
            // the mouth constrained apart (st->frame is free until the next level aligns onto it)
            memcpy(st->frame->pts, st->cur->pts, sizeof(float) * 2 * n);
            if (turnMouth)
                QFP_ConstrainKeepingTurn(st->shape[0], st->frame, prm->modes, kFaceMouthBound, kFaceMouthTurn);
            else
                QFP_ConstrainShape(st->shape[0], st->frame, nullptr, nullptr, prm->modes, kFaceMouthBound);
        }
        QFP_ConstrainShape(st->shape[0], st->cur, nullptr, nullptr, prm->modes, 1.0f);
        if (mouthApart)
            memcpy(st->cur->pts + 2 * kFaceMouthFirst, st->frame->pts + 2 * kFaceMouthFirst,
                   sizeof(float) * 2 * kFaceMouthPoints);
    }
}

int32_t fitPointStage(QFP_STAGE* st, QMEM_HANDLE mem, const QFP_CROPIMAGE* image, int32_t left, int32_t top,
                      int32_t width, int32_t height, int32_t points[95][2], const QFP_FITPARAMS* params, int32_t* seeds,
                      int32_t seedFlag, int32_t kind)
{
    if (!st || !image || !points || st->kind != kind) return QFACE_MISSING;
    st->score = 0;  // a stage may serve several fits
    st->keysSeen = 0;
    QFP_GRAYIMAGE* grey = QFP_NewGrayImageUncleared(mem, image->i32Width, image->i32Height);  // QFP_ToGray fills it
    if (!grey) return QFACE_BAD_ARG;
    if (QFP_ToGray(image->pu8Plane, image->u32Format, image->i32Width, image->i32Height, image->i32Pitch, grey)) {
        QMem_Free(mem, grey);
        return QFACE_NO_MEMORY;
    }
    bool done = false;
    const int32_t r = startStageShape(st, mem, image, left, top, width, height, points, seeds, seedFlag, kind, &done);
    if (r != QFACE_OK || done) {
        QMem_Free(mem, grey);
        return r;
    }
    const int32_t n = st->nPoints;
    const QFP_FITPARAMS* prm = params ? params : st->params[0];
    searchStageLevels(st, mem, grey, prm, kind, searchTurnsMouth(seedFlag));
    for (int32_t i = 0; i < n; ++i) {
        points[st->first + i][0] = (int32_t)(st->cur->pts[2 * i] + 0.5f);
        points[st->first + i][1] = (int32_t)(st->cur->pts[2 * i + 1] + 0.5f);
    }
    QMem_Free(mem, grey);
    return QFACE_OK;
}

}  // namespace

extern "C" {

int32_t QFP_FitFaceStage(QFP_STAGE* stage, QMEM_HANDLE hMem, const QFP_CROPIMAGE* image, int32_t left, int32_t top,
                         int32_t width, int32_t height, int32_t points[95][2], const QFP_FITPARAMS* params,
                         int32_t* seeds, int32_t seedFlag)
{
    return fitPointStage(stage, hMem, image, left, top, width, height, points, params, seeds, seedFlag, 1);
}

int32_t QFP_FitEyesStage(QFP_STAGE* stage, QMEM_HANDLE hMem, const QFP_CROPIMAGE* image, int32_t left, int32_t top,
                         int32_t width, int32_t height, int32_t points[95][2], const QFP_FITPARAMS* params,
                         int32_t seedFlag)
{
    return fitPointStage(stage, hMem, image, left, top, width, height, points, params, nullptr, seedFlag, 2);
}

int32_t QFP_FitLeftEyeStage(QFP_STAGE* stage, QMEM_HANDLE hMem, const QFP_CROPIMAGE* image, int32_t left, int32_t top,
                            int32_t width, int32_t height, int32_t points[95][2], const QFP_FITPARAMS* params,
                            int32_t seedFlag)
{
    return fitPointStage(stage, hMem, image, left, top, width, height, points, params, nullptr, seedFlag, 3);
}

int32_t QFP_FitRightEyeStage(QFP_STAGE* stage, QMEM_HANDLE hMem, const QFP_CROPIMAGE* image, int32_t left, int32_t top,
                             int32_t width, int32_t height, int32_t points[95][2], const QFP_FITPARAMS* params,
                             int32_t seedFlag)
{
    return fitPointStage(stage, hMem, image, left, top, width, height, points, params, nullptr, seedFlag, 4);
}

}  // extern "C"
