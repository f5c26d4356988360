// Grouping of window hits into candidates, matching candidates to face slots,
// and the face ordering modes.
#include <cstdlib>
#include <cstring>

#include "detect/internal/qfd_internal.h"

namespace {

inline QFD_HIT* at(const QCV_SEQ* q, int32_t i)
{
    return static_cast<QFD_HIT*>(QCV_GetSeqElem(q, i));
}

int32_t samePredicate(const void* a, const void* b, void*)
{
    return QFD_SameFace(static_cast<const QFD_HIT*>(a), static_cast<const QFD_HIT*>(b));
}

int64_t area(const QFD_HIT& h)
{
    return int64_t(h.w) * h.h;
}

int64_t intersection(const QFD_HIT& a, const QFD_HIT& b)
{
    const int32_t x0 = a.x > b.x ? a.x : b.x, x1 = (a.x + a.w < b.x + b.w) ? a.x + a.w : b.x + b.w;
    const int32_t y0 = a.y > b.y ? a.y : b.y, y1 = (a.y + a.h < b.y + b.h) ? a.y + a.h : b.y + b.h;
    if (x1 - x0 <= 0 || y1 - y0 <= 0) return 0;
    return int64_t(x1 - x0) * (y1 - y0);
}

int32_t* flags(QMEM_HANDLE pool, int32_t n)
{
    auto* f = static_cast<int32_t*>(QFD_AlignedAlloc((n > 0 ? n : 1) * 4, pool));
    if (f) std::memset(f, 0, size_t(n > 0 ? n : 1) * 4);
    return f;
}

void freeFlags(QMEM_HANDLE pool, int32_t* f)
{
    void* p = f;
    QFD_AlignedFree(&p, pool);
}

// Labels of the overlap clustering (matching and final filling); returns the label count.
int32_t cluster(const QCV_SEQ* list, int32_t* labels, int32_t factor)
{
    const int32_t n = list->total;
    for (int32_t i = 0; i < n; ++i) labels[i] = 0;
    int32_t L = 0;
    for (int32_t k = 0; k < n; ++k) {
        if (labels[k]) continue;
        labels[k] = ++L;
        bool changed = true;
        while (changed) {
            changed = false;
            for (int32_t a = 0; a < n; ++a) {
                if (labels[a] != L) continue;
                const QFD_HIT& A = *at(list, a);
                for (int32_t b = 0; b < n; ++b) {
                    if (labels[b]) continue;
                    const QFD_HIT& B = *at(list, b);
                    const int64_t aa = area(A), ab = area(B);
                    const int64_t big = aa > ab ? aa : ab, small = aa > ab ? ab : aa;
                    if (small <= 0 || big / small >= 5) continue;
                    const int64_t in = intersection(A, B);
                    if (factor * in > 3 * aa || factor * in > 3 * ab) {
                        labels[b] = L;
                        changed = true;
                    }
                }
            }
        }
    }
    return L;
}

// Best member of each label appended to out.
void bestPerLabel(const QCV_SEQ* list, const int32_t* labels, int32_t L, int32_t turn, QCV_SEQ* out)
{
    for (int32_t lab = 1; lab <= L; ++lab) {
        const QFD_HIT* best = nullptr;
        for (int32_t i = 0; i < list->total; ++i) {
            if (labels[i] != lab) continue;
            const QFD_HIT* h = at(list, i);
            if (!best || h->count > best->count) {
                best = h;
            } else if (h->count == best->count) {
                if (h->w < 25 && turn == 1)
                    best = h;
                else if (h->score > best->score)
                    best = h;
            }
        }
        if (best) QCV_SeqPush(out, best);
    }
}

// Entries of `in` not nested in a much larger one, appended to out. Nested
// means inside the larger box, its bottom edge included: a vertical extent of
// top + width + height would also drop a separate face below a large one.
void nestedDrop(const QCV_SEQ* in, QCV_SEQ* out)
{
    for (int32_t k = 0; k < in->total; ++k) {
        const QFD_HIT& K = *at(in, k);
        bool nested = false;
        for (int32_t m = 0; m < in->total && !nested; ++m) {
            if (m == k) continue;
            const QFD_HIT& M = *at(in, m);
            nested = area(M) > 4 * area(K) && M.x < K.x && M.y < K.y && K.x + K.w < M.x + M.w && K.y + K.h < M.y + M.h;
        }
        if (!nested) QCV_SeqPush(out, &K);
    }
}

// Index of the entry the order mode takes next among eligible ones, -1 when none.
int32_t chooseNext(const QCV_SEQ* list, const int32_t* eligible, const QFD_DETECTOR* d)
{
    int32_t best = -1;
    int64_t bestKey = 0;
    for (int32_t i = 0; i < list->total; ++i) {
        if (!eligible[i]) continue;
        const QFD_HIT& h = *at(list, i);
        int64_t key;
        if (d->orderMode == 1)
            key = -(int64_t(std::abs(h.x + (h.w >> 1) - (d->workWidth >> 1))) +
                    std::abs(h.y + (h.w >> 1) - (d->workHeight >> 1)));
        else if (d->orderMode == 2)
            key = h.w;
        else
            key = h.score;
        if (best < 0 || key > bestKey) {
            best = i;
            bestKey = key;
        }
    }
    return best;
}

// Windows of the confirmation trials a candidate taken without the pair
// confirmation must pass (see QFD_MatchCandidates).
// Calibrated on training photos only, training faces pasted three to a
// mosaic beside three training background pictures (most faces then come
// after the quarter turn is fixed), in all four quarter turns: no face was
// lost with any floor up to 16, and every floor from 2 to 16 removed the
// same background candidates (3 of 5 false faces), which passed none or one
// window; the floor is the lowest of these.
constexpr int32_t kTakenSupport = 2;

void takeFace(QFD_FACELIST* faces, const QFD_HIT& h)
{
    const int32_t i = faces->count;
    faces->state[i] = 1;
    faces->rects[i][0] = h.x;
    faces->rects[i][1] = h.y;
    faces->rects[i][2] = h.x + h.w - 1;
    faces->rects[i][3] = h.y + h.h - 1;
    faces->view[i] = h.view;
    faces->verified[i] = 0;
    faces->count = i + 1;
}

}  // namespace

// Region of a face that absorbs candidates and hits: the box enlarged by w / 20
// on one side by quarter turn.
static void faceRegion(const QFD_FACELIST* faces, int32_t i, int32_t turn, int32_t r[4])
{
    r[0] = faces->rects[i][0];
    r[1] = faces->rects[i][1];
    r[2] = faces->rects[i][2];
    r[3] = faces->rects[i][3];
    const int32_t e = (r[2] - r[0] + 1) / 20;
    if (turn == 1)
        r[3] += e;
    else if (turn == 2)
        r[2] += e;
    else if (turn == 3)
        r[0] += e;
}

static bool inRegion(const int32_t r[4], const QFD_HIT& h)
{
    const int32_t cx = h.x + (h.w >> 1), cy = h.y + (h.h >> 1);
    return cx >= r[0] && cx <= r[2] && cy >= r[1] && cy <= r[3];
}

int32_t QFD_SameFace(const QFD_HIT* a, const QFD_HIT* b)
{
    const int32_t ax = a->x + (a->w >> 1), ay = a->y + (a->w >> 1);
    const int32_t bx = b->x + (b->w >> 1), by = b->y + (b->w >> 1);
    const int32_t L = a->w > b->w ? a->w : b->w, S = a->w > b->w ? b->w : a->w;
    const int32_t dd = L >> 2;
    return std::abs(ax - bx) <= dd && std::abs(ay - by) <= dd && L < ((S * 3) >> 1);
}

void QFD_BlankMask(QFD_DETECTOR* d, int32_t x, int32_t y, int32_t w)
{
    QFD_IMAGE* m = d->maskImage;
    const int32_t x0 = x >> 1 > 0 ? x >> 1 : 0, y0 = y >> 1 > 0 ? y >> 1 : 0;
    int32_t side = w >> 1;
    if (side > m->width - 1 - x0) side = m->width - 1 - x0;
    if (side > m->height - 1 - y0) side = m->height - 1 - y0;
    if (side < 2) return;
    for (int32_t r = y0; r < y0 + side - 1; ++r) std::memset(m->data + size_t(r) * m->rowBytes + x0, 0, size_t(side));
}

void QFD_GroupHits(QMEM_HANDLE pool, QCV_SEQ* H, QCV_SEQ* C, QFD_DETECTOR* d)
{
    if (!H || !C || H->total == 0) return;
    const int32_t t = d->turn;
    const int32_t lo = 16 * t - 1, hi = 16 * t + 5;
    QCV_SEQ* others = d->others;
    QCV_ClearSeq(others);
    for (int32_t i = 0; i < H->total; ++i) {
        const QFD_HIT* h = at(H, i);
        if (h->view < lo || h->view >= hi) QCV_SeqPush(others, h);
    }
    const int32_t n = H->total;
    int32_t* labels = flags(pool, n);
    if (!labels) return;  // nothing grouped: the hits stay as they are
    const int32_t classes = QCV_SeqPartition(H, d->storage, labels, samePredicate, nullptr);
    if (classes < 0) {
        freeFlags(pool, labels);
        return;
    }
    struct Acc {
        int32_t score, view, count;
        int64_t sx, sy, sw;
        int32_t single;  // index of the only member
    };
    auto* acc = static_cast<Acc*>(QCV_StorageAlloc(d->storage, classes * int32_t(sizeof(Acc))));
    if (!acc) {
        freeFlags(pool, labels);
        return;
    }
    std::memset(acc, 0, sizeof(Acc) * size_t(classes));
    for (int32_t i = 0; i < n; ++i) {
        QFD_HIT* h = at(H, i);
        if (h->view < lo || h->view >= hi) continue;
        Acc& a = acc[labels[i]];
        if (a.count == 0 || h->score > a.score)
            a.score = a.count == 0 ? h->score : (h->score > a.score ? h->score : a.score);
        a.count++;
        a.sx += h->x;
        a.sy += h->y;
        a.sw += h->w;
        if (a.view != lo) a.view = h->view == 16 * t ? lo : h->view;
        a.single = i;
    }
    // The classes' records, then H rebuilt from the single hits.
    auto* singles = static_cast<QFD_HIT*>(QCV_StorageAlloc(d->storage, (classes + 1) * int32_t(sizeof(QFD_HIT))));
    int32_t ns = 0;
    for (int32_t c = 0; c < classes; ++c) {
        const Acc& a = acc[c];
        const int32_t cnt = a.count;
        if (cnt >= 2) {
            QFD_HIT cand;
            cand.score = a.score;
            cand.view = a.view;
            cand.x = int32_t((cnt + 2 * a.sx) / (2 * cnt));
            cand.y = int32_t((cnt + 2 * a.sy) / (2 * cnt));
            cand.w = int32_t((cnt + 2 * a.sw) / (2 * cnt));
            cand.h = cand.w;
            cand.count = cnt;
            QCV_SeqPush(C, &cand);
        } else if (cnt == 1 && singles) {
            QFD_HIT one = *at(H, a.single);
            one.view = a.view;
            singles[ns++] = one;
        }
    }
    QCV_ClearSeq(H);
    for (int32_t i = 0; i < ns; ++i) QCV_SeqPush(H, &singles[i]);
    QCV_SeqAppend(H, others);
    freeFlags(pool, labels);
}

void QFD_MatchCandidates(QFD_FACELIST* faces, QFD_DETECTOR* d, QCV_SEQ* C, QCV_SEQ* others, QMEM_HANDLE pool,
                         QFD_FACERES* results, QFD_FACES_CALLBACK onFaces, void* user)
{
    if (!C || C->total == 0) return;
    QCV_ClearSeq(others);
    const int32_t t = d->turn;
    int32_t* used = flags(pool, C->total);
    if (!used) return;  // candidates stay for the confirmation step to clear
    for (int32_t i = 0; i < faces->count; ++i) {
        int32_t r[4];
        faceRegion(faces, i, t, r);
        for (int32_t k = 0; k < C->total; ++k)
            if (!used[k] && inRegion(r, *at(C, k))) used[k] = 1;
    }
    for (int32_t k = 0; k < C->total; ++k)
        if (!used[k]) QCV_SeqPush(others, at(C, k));
    QCV_ClearSeq(C);
    const int32_t before = faces->count;
    if (faces->count >= d->maxFaces) {
        QCV_SeqAppend(C, others);
    } else if (others->total > 0) {
        int32_t* labels = flags(pool, others->total);
        if (labels) {
            const int32_t L = cluster(others, labels, 5);
            bestPerLabel(others, labels, L, t, C);
            freeFlags(pool, labels);
            QCV_ClearSeq(others);
            nestedDrop(C, others);
            int32_t* eligible = flags(pool, others->total);
            if (eligible) {
                for (int32_t i = 0; i < others->total; ++i) eligible[i] = 1;
                while (faces->count < d->maxFaces) {
                    const int32_t k = chooseNext(others, eligible, d);
                    if (k < 0) break;
                    const QFD_HIT& h = *at(others, k);
                    eligible[k] = 0;
                    // A candidate of three hits or more is taken without the
                    // pair confirmation, but not when its confirmation model
                    // passes fewer than kTakenSupport of the trials' windows
                    // around it: background on which the lookup-table hits
                    // agree but which the stump model takes nowhere near.
                    const bool direct = h.count > 2 && !QFD_TurnUndecided(d);
                    if (direct) {
                        // the head-turned and tilted views' models pass more
                        // background: twice the floor, as they need twice the
                        // support to fix a quarter turn
                        const int32_t floor = h.view - 16 * t <= 0 ? kTakenSupport : 2 * kTakenSupport;
                        const int32_t n = QFD_CandidateSupport(d, &h, floor);
                        if (n >= 0 && n < floor) continue;
                    }
                    const int32_t slot = faces->count;
                    takeFace(faces, h);
                    if (direct) {
                        QFD_BlankMask(d, h.x, h.y, h.w);
                        faces->verified[slot] = 1;
                    }
                }
                QCV_ClearSeq(C);
                for (int32_t i = 0; i < others->total; ++i)
                    if (eligible[i]) QCV_SeqPush(C, at(others, i));
                freeFlags(pool, eligible);
            }
        } else {
            QCV_SeqAppend(C, others);
        }
    }
    freeFlags(pool, used);
    if (faces->count > before && onFaces) {
        // Partial results are scaled exactly like the final ones.
        QFD_ConvertResults(results, faces, d);
        QFD_ScaleResults(results, d);
        d->partialCalls++;
        onFaces(results, user);
    }
}

namespace {

// Without a fixed quarter turn: the hits of turn 1 (views up to 30) are
// grouped and matched alone; when they give candidates the turn counts as
// found (2) and they join the others, otherwise every hit goes back.
void RecoverFirstTurn(QMEM_HANDLE pool, QFD_FACELIST* faces, QFD_DETECTOR* d, QCV_SEQ* hits)
{
    QCV_SEQ* l1 = QCV_CreateSeq(sizeof(QFD_HIT), d->storage);
    QCV_SEQ* l2 = QCV_CreateSeq(sizeof(QFD_HIT), d->storage);
    QCV_SEQ* l3 = QCV_CreateSeq(sizeof(QFD_HIT), d->storage);
    if (l1 && l2 && l3) {
        for (int32_t i = 0; i < hits->total; ++i) {
            const QFD_HIT* h = at(hits, i);
            QCV_SeqPush(h->view <= 30 ? l1 : (h->view <= 46 ? l2 : l3), h);
        }
        QCV_ClearSeq(hits);
        d->turn = 1;
        QFD_GroupHits(pool, l1, d->candidates[1], d);
        QFD_MatchCandidates(faces, d, d->candidates[1], d->others, pool, &d->results, d->onFaces, d->user);
        if (d->candidates[1]->total == 0) {
            QCV_SeqAppend(hits, l1);
            QCV_SeqAppend(hits, l2);
            QCV_SeqAppend(hits, l3);
        } else {
            d->found = 2;
            QCV_SeqAppend(d->others, l1);
        }
    }
}

// The hits of the scan's turn regrouped and matched once more.
void RegroupTurn(QMEM_HANDLE pool, QFD_FACELIST* faces, QFD_DETECTOR* d, QCV_SEQ* hits)
{
    const int32_t t = d->turn;
    QCV_SEQ* scratch = d->faceBoxes;
    QCV_ClearSeq(scratch);
    for (int32_t i = 0; i < hits->total; ++i) {
        const QFD_HIT* h = at(hits, i);
        if (h->view >= 16 * t - 1 && h->view < 16 * t + 15) QCV_SeqPush(scratch, h);
    }
    QFD_GroupHits(pool, scratch, d->candidates[t], d);
    QCV_ClearSeq(hits);
    QCV_SeqAppend(hits, scratch);
    QFD_MatchCandidates(faces, d, d->candidates[t], d->others, pool, &d->results, d->onFaces, d->user);
}

// Hits lying on a face are used up.
void UseHitsOnFaces(const QFD_FACELIST* faces, const QFD_DETECTOR* d, const QCV_SEQ* hits, int32_t* used)
{
    if (!used) return;
    for (int32_t i = 0; i < faces->count; ++i) {
        if (!faces->state[i]) continue;
        int32_t r[4];
        faceRegion(faces, i, d->turn, r);
        for (int32_t k = 0; k < hits->total; ++k)
            if (!used[k] && inRegion(r, *at(hits, k))) used[k] = 1;
    }
}

// Faces moved down into free slots; the count follows the last face.
void CompactFaces(QFD_FACELIST* faces, const QFD_DETECTOR* d)
{
    for (int32_t i = 0; i < d->maxFaces && i < faces->capacity; ++i) {
        if (faces->state[i]) continue;
        int32_t last = -1;
        for (int32_t j = faces->capacity - 1; j > i; --j)
            if (faces->state[j]) {
                last = j;
                break;
            }
        if (last < 0) break;
        faces->state[i] = faces->state[last];
        faces->verified[i] = faces->verified[last];
        faces->view[i] = faces->view[last];
        std::memcpy(faces->rects[i], faces->rects[last], sizeof(faces->rects[i]));
        faces->state[last] = 0;
        faces->verified[last] = 0;
        faces->view[last] = 0;
        std::memset(faces->rects[last], 0, sizeof(faces->rects[last]));
    }
    int32_t count = 0;
    for (int32_t i = 0; i < faces->capacity; ++i)
        if (faces->state[i]) count = i + 1;
    faces->count = count;
}

// Final filling of free slots from the remaining single hits: one best hit
// per cluster, nested ones dropped, the next best above a score of 100 taken
// while slots are free.
void FillFromSingleHits(QMEM_HANDLE pool, QFD_FACELIST* faces, QFD_DETECTOR* d, QCV_SEQ* hits, const int32_t* used)
{
    QCV_SEQ* others = d->others;
    QCV_ClearSeq(others);
    for (int32_t k = 0; k < hits->total; ++k)
        if (!used[k]) QCV_SeqPush(others, at(hits, k));
    if (others->total == 0) {
        QCV_ClearSeq(hits);
    } else {
        int32_t* labels = flags(pool, others->total);
        if (labels) {
            const int32_t L = cluster(others, labels, 4);
            QCV_ClearSeq(hits);
            bestPerLabel(others, labels, L, d->turn, hits);
            freeFlags(pool, labels);
            QCV_ClearSeq(others);
            nestedDrop(hits, others);
            int32_t* eligible = flags(pool, others->total);
            if (eligible) {
                for (int32_t i = 0; i < others->total; ++i) eligible[i] = at(others, i)->score > 100;
                while (faces->count < d->maxFaces) {
                    const int32_t k = chooseNext(others, eligible, d);
                    if (k < 0) break;
                    takeFace(faces, *at(others, k));
                    eligible[k] = 0;
                }
                freeFlags(pool, eligible);
            }
        }
    }
}

}  // namespace

// End of the scan: recovery, last regrouping, confirmation, clean-up, compaction
// and the final filling of free slots from the remaining single hits.
void QFD_FinishScan(QMEM_HANDLE pool, QFD_FACELIST* faces, QFD_DETECTOR* d)
{
    const int32_t mode = d->orientMode;
    QCV_SEQ* hits = d->hits;
    if ((mode == 2 || mode == 8) && d->found == 0)
        RecoverFirstTurn(pool, faces, d, hits);
    else
        RegroupTurn(pool, faces, d, hits);
    QFD_VerifyFaces(pool, faces, d);
    if (d->found == 2) QCV_SeqAppend(hits, d->others);
    int32_t* used = flags(pool, hits->total);
    UseHitsOnFaces(faces, d, hits, used);
    CompactFaces(faces, d);
    // Their score threshold is that of the lookup-table models; single hits
    // of the stump scan are not taken.
    if (faces->count < d->maxFaces && used && !d->scanStump) FillFromSingleHits(pool, faces, d, hits, used);
    freeFlags(pool, used);
}
