/*
 * Hit grouping and face matching: pairs of similar window hits become
 * candidates, candidates confirm or correct the tracked faces, and the
 * rest become new faces in the chosen order while slots are free.
 */
#include <stdlib.h>
#include <string.h>

#include "track/internal/qft_internal.h"

namespace {

// In a candidate the group field holds the height, so this is width times height. PairNewest also
// uses that field as a pairing label on raw hits; a hit needs a height there before it comes here,
// as AddNewFaces arranges.
int32_t Area(const QFT_HIT* c)
{
    return c->size * c->group;
}

// Right and bottom are inclusive: left 10 with size 20 gives right 29. A width taken back from
// such a box needs the + 1 seen throughout.
QRECT CandBox(const QFT_HIT* c)
{
    QRECT r = {c->left, c->top, c->left + c->size - 1, c->top + c->group - 1};
    return r;
}

void CandCentre(const QFT_HIT* c, int32_t* x, int32_t* y)
{
    *x = c->left + (c->size >> 1);
    *y = c->top + (c->group >> 1);
}

int32_t Inside(int32_t x, int32_t y, const QRECT* r)
{
    return x >= r->left && x <= r->right && y >= r->top && y <= r->bottom;
}

int64_t Intersection(const QRECT* a, const QRECT* b)
{
    int32_t l = a->left > b->left ? a->left : b->left;
    int32_t t = a->top > b->top ? a->top : b->top;
    int32_t r = a->right < b->right ? a->right : b->right;
    int32_t bt = a->bottom < b->bottom ? a->bottom : b->bottom;
    // Both comparisons are strict, so boxes sharing a single column or row count as apart: spans
    // 0..9 and 9..18 give l = r = 9 and a result of 0.
    if (!(t < bt && l < r)) return 0;
    return (int64_t)(r - l + 1) * (bt - t + 1);
}

/* Takes every untaken candidate whose centre lies in box. */
void TakeInside(QFT_HITLIST* cands, uint8_t* taken, const QRECT* box)
{
    // Entries are only flagged, not removed, so the indices in taken keep matching the list until
    // the caller has handled every face.
    for (int32_t k = 0; k < cands->total; ++k) {
        if (taken[k]) continue;
        int32_t x, y;
        CandCentre(QFT_HitAt(cands, k), &x, &y);
        if (Inside(x, y, box)) taken[k] = 1;
    }
}

/* The best candidate inside a face box (all inside are taken), or -1. */
int32_t BestInside(QFT_HITLIST* cands, uint8_t* taken, const QFT_FACE* f)
{
    QRECT box = {f->left, f->top, f->right, f->bottom};
    double w = (double)(f->right - f->left + 1);
    int32_t best = -1, bestValue = 0;
    for (int32_t k = 0; k < cands->total; ++k) {
        if (taken[k]) continue;
        const QFT_HIT* c = QFT_HitAt(cands, k);
        int32_t x, y;
        CandCentre(c, &x, &y);
        if (!Inside(x, y, &box)) continue;
        // Taken before it is valued: a candidate that loses, or whose value is not positive, is
        // still used up by this face and cannot start a new one, even when the result is -1.
        taken[k] = 1;
        double s = (double)c->size;
        // r compares areas, and the score shrinks with its square. Equal sides give r = 0 and the
        // full score; a side 1.5 times the face's gives r = 1.25 and about 69% of it; twice the
        // side gives r = 3 and a negative value, which can't win. A very small candidate still
        // keeps about 80%.
        double r = s * s / (w * w) - 1.0;
        int32_t value = (int32_t)((double)c->score * (1.0 - r * r / 5.0));
        // Strictly greater, so the earlier candidate wins a tie.
        if (value > 0 && (best < 0 || value > bestValue)) {
            best = k;
            bestValue = value;
        }
    }
    return best;
}

/* Updates a face from its matched candidate. */
void MatchFace(QFT_FACE* f, const QFT_HIT* c, int32_t turn)
{
    f->colourTrack = 0;
    // A non-zero status makes the face loops treat it as settled: it then only takes hits around
    // itself and isn't matched again.
    f->status = 1;
    f->age++;
    f->view = c->view;
    // The second match decides whether the face is shown. It needs a candidate of more than one
    // hit, or in turn 1 one smaller than 25. Otherwise age drops back to 1, so the next match runs
    // the same test again.
    if (f->age == 2) {
        f->sizeVel = f->cxVel = f->cyVel = 0;
        if ((turn == 1 && (c->hits > 1 || c->size < 25)) || (turn != 1 && c->hits > 1)) f->shown = 1;
        if (!f->shown) f->age = 1;
    }
    // Called while the face still holds its old box; the new box is written only afterwards.
    QFT_ShiftHistory(f);
    f->left = c->left;
    f->top = c->top;
    f->right = c->left + c->size - 1;
    f->bottom = c->top + c->group - 1;
}

/* Exclusion box of a matched candidate, extended by size / div. */
QRECT CandExclusion(const QFT_HIT* c, int32_t turn, int32_t div)
{
    QRECT r = CandBox(c);
    // With size 30 and div 3, e is 10. In turn 1 the bottom becomes top + 40 for a square
    // candidate, where its own last row is top + 29. Turn 3 widens to both sides, and other turns
    // keep the plain box.
    int32_t e = c->size / div;
    switch (turn) {
    case 1:
        r.bottom = c->top + c->group + e;
        break;
    case 2:
        r.right = c->left + c->size + e;
        break;
    case 3:
        r.left = c->left - e;
        r.right = c->left + c->size + e;
        break;
    default:
        break;
    }
    return r;
}

// Equivalence test for QCV_SeqPartition: two candidates belong together when their areas are of
// similar order and they share more than half of the smaller one.
int32_t LabelPredicate(const void* pa, const void* pb, void*)
{
    const QFT_HIT* a = (const QFT_HIT*)pa;
    const QFT_HIT* b = (const QFT_HIT*)pb;
    int32_t aa = Area(a), ab = Area(b);
    int32_t big = aa > ab ? aa : ab, small = aa > ab ? ab : aa;
    // Guards the division below; an empty candidate joins no other.
    if (small <= 0) return 0;
    // Integer division puts the limit at exactly five times: areas 400 and 1999 give 4 and may
    // join, 400 and 2000 give 5 and may not.
    if (big / small >= 5) return 0;
    QRECT ra = CandBox(a), rb = CandBox(b);
    return 2 * Intersection(&ra, &rb) > small;
}

/* Labels the candidates, keeps one per label and drops the ones inside a
 * much larger kept one. keep[k] receives 1 for the kept candidates. */
int32_t Reduce(QFT_HITLIST* list, QFT_FRAMELISTS* lists, int32_t turn, uint8_t* keep)
{
    const int32_t n = list->total;
    // An empty list succeeds without touching keep. A result of -1 also leaves keep unwritten, so
    // callers must not read it then.
    if (n == 0) return 0;
    // One block serves two arrays: n labels, then the chosen index per label. There can't be more
    // labels than candidates, so n entries are enough for the second.
    int32_t* labels = (int32_t*)QFT_FrameAlloc(lists, n * (int32_t)sizeof(int32_t) * 2);
    if (!labels) return -1;
    int32_t* chosen = labels + n;
    int32_t classes = QCV_SeqPartition(list, lists->storage, labels, LabelPredicate, nullptr);
    if (classes < 0) {
        lists->failed = 1;
        return -1;
    }
    for (int32_t c = 0; c < classes; ++c) chosen[c] = -1;
    for (int32_t k = 0; k < n; ++k) {
        int32_t c = labels[k];
        const QFT_HIT* h = QFT_HitAt(list, k);
        if (chosen[c] < 0) {
            chosen[c] = k;
            continue;
        }
        const QFT_HIT* kept = QFT_HitAt(list, chosen[c]);
        // More hits win first. On equal hits the higher score wins, except in turn 1, where a
        // later candidate smaller than 25 replaces the kept one whatever its score.
        if (h->hits > kept->hits || (h->hits == kept->hits && ((turn == 1 && h->size < 25) || h->score > kept->score)))
            chosen[c] = k;
    }
    for (int32_t k = 0; k < n; ++k) keep[k] = 0;
    for (int32_t c = 0; c < classes; ++c) keep[chosen[c]] = 1;
    // Clearing keep while looping doesn't change the outcome. If a lies in b and b was dropped for
    // lying in a larger c, then a lies in c as well and is dropped by it.
    for (int32_t k = 0; k < n; ++k) {
        if (!keep[k]) continue;
        const QFT_HIT* a = QFT_HitAt(list, k);
        for (int32_t j = 0; j < n; ++j) {
            if (j == k || !keep[j]) continue;
            const QFT_HIT* b = QFT_HitAt(list, j);
            // The larger one must have more than four times the area and enclose the smaller
            // strictly on all four sides; a shared edge keeps both.
            if (Area(b) > 4 * Area(a) && a->left > b->left && a->top > b->top &&
                a->left + a->size < b->left + b->size && a->top + a->group < b->top + b->group) {
                keep[k] = 0;
                break;
            }
        }
    }
    return 0;
}

/* Picks an eligible candidate by the order mode; -1 when none. */
int32_t PickByOrder(const QFT_HITLIST* list, const uint8_t* eligible, const QFT_CONTEXT* ctx)
{
    // Only looks: the caller has to clear the returned entry in eligible, or the next call would
    // return it again.
    int32_t best = -1, bestValue = 0;
    for (int32_t k = 0; k < list->total; ++k) {
        if (!eligible[k]) continue;
        const QFT_HIT* c = QFT_HitAt(list, k);
        int32_t value;
        switch (ctx->orderMode) {
        case 1:
        case 3:
            // Negated so that the nearest candidate has the largest value. Mode 2 prefers the
            // largest and the remaining modes the best score.
            value = -QFT_CandidateDistance(ctx, c);
            break;
        case 2:
            value = c->size;
            break;
        default:
            value = c->score;
            break;
        }
        // The test on best lets the first eligible candidate in even with a negative value, which
        // distances produce. Ties stay with the earlier one.
        if (best < 0 || value > bestValue) {
            best = k;
            bestValue = value;
        }
    }
    return best;
}

}  // namespace

// Works on raw hits as squares of side size and reads no group field, since that holds a label
// there.
int32_t QFT_SimilarHits(const QFT_HIT* a, const QFT_HIT* b)
{
    int32_t big = a->size > b->size ? a->size : b->size;
    int32_t small = a->size > b->size ? b->size : a->size;
    int32_t ax = a->left + a->size / 2, ay = a->top + a->size / 2;
    int32_t bx = b->left + b->size / 2, by = b->top + b->size / 2;
    // Centres may differ by a quarter of the larger side on each axis, and the larger side must
    // stay below 1.5 times the smaller. Sides 20 and 29 pass with offsets up to 7; 20 and 30 fail.
    int32_t q = big / 4;
    if (abs(ax - bx) > q || abs(ay - by) > q) return 0;
    return big < ((small * 3) >> 1);
}

// Returns two independent bits: 2 when the shared area is more than half of either box, 1 when one
// box has at least five times the area of the other. A small box inside a huge one gives 3.
int32_t QFT_BoxOverlap(const QRECT* a, const QRECT* b)
{
    int64_t aa = (int64_t)(a->right - a->left + 1) * (a->bottom - a->top + 1);
    int64_t ab = (int64_t)(b->right - b->left + 1) * (b->bottom - b->top + 1);
    int64_t inter = Intersection(a, b);
    int32_t code = 0;
    if (2 * inter > aa || 2 * inter > ab) code |= 2;
    int64_t big = aa > ab ? aa : ab, small = aa > ab ? ab : aa;
    if (small > 0 && big / small > 4) code |= 1;
    return code;
}

/* Pairs the newest hit of the list with an older similar one. Returns 1
 * with the candidate in cand, else 0. */
static int32_t PairNewest(QFT_HITLIST* hits, QFT_CONTEXT* ctx, QFT_HIT* cand)
{
    const int32_t n = hits->total;
    QFT_HIT* h = QFT_HitAt(hits, n - 1);
    // A hit without a partner gets a fresh label, which marks it as still free to pair with a
    // later hit.
    if (n < 2) {
        h->group = ctx->groupCounter++;
        return 0;
    }
    // Searched from newest to oldest, stopping at the first similar hit, even if that one has
    // already been paired.
    QFT_HIT* a = nullptr;
    for (int32_t k = n - 2; k >= 0; --k)
        if (QFT_SimilarHits(QFT_HitAt(hits, k), h)) {
            a = QFT_HitAt(hits, k);
            break;
        }
    if (!a) {
        h->group = ctx->groupCounter++;
        return 0;
    }
    h->group = a->group;
    // The label -1 means used up. A new hit similar to a used one inherits -1 and yields no second
    // candidate for the same spot.
    if (h->group == -1) return 0;
    a->group = -1;
    h->group = -1;
    cand->score = a->score > h->score ? a->score : h->score;
    if (a->view == h->view) {
        cand->view = a->view;
    } else if (a->view == 0 || h->view == 0) {
        const QFT_HIT* z = a->view == 0 ? a : h;
        const QFT_HIT* o = a->view == 0 ? h : a;
        // View 0 is preferred over a non-zero view unless the other hit scores at least 30 more:
        // 80 against 100 keeps view 0, 80 against 110 takes the other. Two different non-zero
        // views go by score, and the older hit wins a tie.
        cand->view = o->score < z->score + 30 ? 0 : o->view;
    } else {
        cand->view = h->score > a->score ? h->view : a->view;
    }
    // Average rounded to nearest, halves up: 10 and 13 give (46 + 2) >> 2 = 12.
    cand->left = ((a->left + h->left) * 2 + 2) >> 2;
    cand->top = ((a->top + h->top) * 2 + 2) >> 2;
    cand->size = ((a->size + h->size) * 2 + 2) >> 2;
    // From here on group is the height of a square candidate and no longer a label.
    cand->group = cand->size;
    cand->hits = 2;
    return 1;
}

// Handles the newest hit alone, so it belongs after each hit added. Returns 1 once the face list
// is full and no unconfirmed face was left without a match in this call; returns 0 otherwise,
// including when no pair formed or memory ran out.
int32_t QFT_GroupHits(QMEM_HANDLE pool, QFT_FRAMELISTS* lists, QFT_CONTEXT* ctx, QFT_FACESTATE* fs, QFT_FACERES* result,
                      QFT_FACES_CALLBACK onFaces, void* onFacesUser, int32_t* added)
{
    if (added) *added = 0;
    QFT_HIT cand;
    if (lists->hits->total == 0 || !PairNewest(lists->hits, ctx, &cand)) return 0;

    /* close the candidate's area in the skip mask */
    {
        int32_t x, y, s;
        QFT_MapToScan(cand.left + cand.size / 2, cand.top + cand.size / 2, cand.size, ctx, &x, &y, &s);
        // The margin is about 15% of the side, and the mask has half the scan resolution. For s =
        // 40, m is 5 and side is 25 mask cells; with x = 60 they start at column 17.
        int32_t m = (s * 307) >> 11;
        int32_t side = (s + 2 * m) >> 1;
        int32_t c0 = (x - s / 2 - m) >> 1, r0 = (y - s / 2 - m) >> 1;
        if (c0 < 0) c0 = 0;
        if (r0 < 0) r0 = 0;
        QFT_PLANE* mask = &ctx->maskImage;
        // Computed after the lower clamp, so an area at the left or top edge is moved inwards at
        // full side, not cut. Only the far edges are cut.
        int32_t c1 = c0 + side, r1 = r0 + side;
        if (c1 > mask->width) c1 = mask->width;
        if (r1 > mask->height) r1 = mask->height;
        for (int32_t r = r0; r < r1; ++r)
            if (c1 > c0) memset(mask->data + (size_t)r * mask->pitch + c0, 0, (size_t)(c1 - c0));
    }
    if (!QFT_Push(lists, lists->cands, &cand)) return 0;
    QCV_ClearSeq(lists->newCands);
    // May still hold candidates left over from earlier calls; they get another chance below
    // together with the new one.
    QFT_HITLIST* cands = lists->cands;
    uint8_t* taken = (uint8_t*)QFT_FrameAlloc(lists, cands->total + 8);
    if (!taken) return 0;
    memset(taken, 0, (size_t)cands->total);

    int32_t updated = 0, allMatched = 1;
    const int32_t turn = ctx->turn;
    for (int32_t i = 0; i < fs->count; ++i) {
        QFT_FACE* f = &fs->faces[i];
        int32_t w = f->right - f->left + 1;
        // A face already confirmed changes no more, but it absorbs candidates in its box
        // lengthened by a third of its width, so that they don't become faces of their own.
        if (f->status) {
            QRECT ex = {f->left, f->top, f->right, f->bottom};
            if (turn == 1)
                ex.bottom += w / 3;
            else if (turn == 2)
                ex.right += w / 3;
            else if (turn == 3)
                ex.left += w / 3;
            TakeInside(cands, taken, &ex);
            continue;
        }
        int32_t k = BestInside(cands, taken, f);
        if (k < 0) {
            allMatched = 0;
            continue;
        }
        const QFT_HIT* c = QFT_HitAt(cands, k);
        MatchFace(f, c, turn);
        updated = 1;
        // Taken around the candidate, not the old face box, to absorb further candidates beside
        // the position just adopted.
        QRECT ex = CandExclusion(c, turn, 3);
        TakeInside(cands, taken, &ex);
    }
    for (int32_t k = 0; k < cands->total; ++k)
        if (!taken[k]) QFT_Push(lists, lists->newCands, QFT_HitAt(cands, k));
    // The untaken ones have been copied to newCands, so the list can be emptied here and refilled
    // below with whatever doesn't become a face.
    QCV_ClearSeq(cands);

    QFT_HITLIST* nc = lists->newCands;
    if (fs->count >= ctx->maxFaces) {
        QFT_Append(lists, cands, nc);
    } else if (nc->total > 0) {
        // Holds keep for the first nc->total bytes and eligible behind it.
        uint8_t* keep = (uint8_t*)QFT_FrameAlloc(lists, 2 * nc->total + 8);
        if (keep && Reduce(nc, lists, turn, keep) == 0) {
            uint8_t* eligible = keep + nc->total;
            for (int32_t k = 0; k < nc->total; ++k) {
                const QFT_HIT* c = QFT_HitAt(nc, k);
                // In turn 1 a single hit is enough up to size 24; elsewhere a candidate needs at
                // least two hits.
                int32_t ok = turn == 1 ? !(c->hits < 2 && c->size > 24) : c->hits > 1;
                eligible[k] = keep[k] && ok;
            }
            while (fs->count < ctx->maxFaces) {
                int32_t k = PickByOrder(nc, eligible, ctx);
                if (k < 0) break;
                eligible[k] = 0;
                // The value 2 marks a candidate turned into a face. The loop below returns all
                // others to the list, including those Reduce dropped.
                keep[k] = 2;
                QFT_NewFaceFromCandidate(&fs->faces[fs->count], QFT_HitAt(nc, k));
                fs->count++;
                updated = 1;
                if (added) *added = 1;
            }
            for (int32_t k = 0; k < nc->total; ++k)
                if (keep[k] != 2) QFT_Push(lists, cands, QFT_HitAt(nc, k));
        } else {
            QFT_Append(lists, cands, nc);
        }
    }
    // Fires at most once until faceCallbackDone is reset, and the results are refreshed first so
    // that the callback sees the new boxes.
    if (updated && onFaces && !ctx->faceCallbackDone) {
        QFT_UpdateResults(result, fs, ctx);
        ctx->faceCallbackDone = 1;
        onFaces(result, onFacesUser);
    }
    return (allMatched && fs->count >= ctx->maxFaces) ? 1 : 0;
}

/* A candidate much larger or smaller than the face (area ratio above 2)
 * keeps its centre and takes the face's side, moved back inside the frame. */
static void FitCandidateToFace(QFT_HIT* cand, const QFT_FACE* f, int32_t w, const QFT_CONTEXT* ctx)
{
    QFT_HIT c = *cand;
    int64_t s2 = (int64_t)c.size * c.size, w2 = (int64_t)w * w;
    // Compares areas doubled in 64 bits to avoid a division. For a face 40 wide, sides 29 to 56
    // are kept; 28 (1568 < 1600) and 57 (3200 < 3249) are replaced by 40.
    if (2 * s2 < w2 || 2 * w2 < s2) {
        int32_t side = f->right + 1 - f->left;
        int32_t cx, cy;
        CandCentre(&c, &cx, &cy);
        c.left = cx - (side >> 1);
        c.top = cy - (side >> 1);
        c.size = c.group = side;
        if (c.left < 0) c.left = 0;
        if (c.top < 0) c.top = 0;
        if (c.left + side - 1 > ctx->frameW - 1) c.left = ctx->frameW - side;
        if (c.top + side - 1 > ctx->frameH - 1) c.top = ctx->frameH - side;
    }
    *cand = c;
}

/* Each tracked face takes the singles of its neighbourhood: faces already
 * confirmed take those inside their box lengthened towards the chin, shown
 * faces move to their best single, the others follow their colours. */
static void FollowTrackedFaces(QFT_HITLIST* singles, uint8_t* taken, QFT_FACESTATE* fs, QFT_CONTEXT* ctx)
{
    const int32_t turn = ctx->turn;
    for (int32_t i = 0; i < fs->count; ++i) {
        QFT_FACE* f = &fs->faces[i];
        int32_t w = f->right - f->left + 1;
        if (f->status) {
            QRECT ex = {f->left, f->top, f->right, f->bottom};
            if (turn == 1)
                ex.bottom += w / 3;
            else if (turn == 2)
                ex.right += w / 3;
            else if (turn == 3)
                ex.left += w / 3;
            else
                ex.top -= w / 3;
            TakeInside(singles, taken, &ex);
            continue;
        }
        // Faces not yet shown skip the search and go straight to colour following, which also
        // catches a shown face without a usable single.
        int32_t k = f->shown ? BestInside(singles, taken, f) : -1;
        if (k >= 0) {
            // A copy, because fitting changes the box and the list entry has to stay as it was
            // found.
            QFT_HIT c = *QFT_HitAt(singles, k);
            FitCandidateToFace(&c, f, w, ctx);
            MatchFace(f, &c, turn);
            QRECT ex = CandExclusion(&c, turn, 2);
            TakeInside(singles, taken, &ex);
            continue;
        }
        if (QFT_ColourFollow(fs, ctx, i)) {
            // Read after the colour step, so that singles are taken at the box the face has now.
            QRECT nb = {f->left, f->top, f->right, f->bottom};
            TakeInside(singles, taken, &nb);
        }
    }
}

/* Whether the candidate box cb (area ca) covers more than half of a face or
 * the face more than half of it; a colour-tracked face so covered moves to it. */
static int32_t OverlapsFace(QFT_FACESTATE* fs, const QRECT* cb, int64_t ca)
{
    for (int32_t i = 0; i < fs->count; ++i) {
        QFT_FACE* f = &fs->faces[i];
        QRECT fb = {f->left, f->top, f->right, f->bottom};
        int64_t fa = (int64_t)(f->right - f->left + 1) * (f->bottom - f->top + 1);
        int64_t in2 = 2 * Intersection(cb, &fb);
        // Either area is enough: a 20x20 candidate wholly inside a 60x60 face has 800 > 400 and
        // counts as covered, though it fills only a ninth of the face. The first such face ends
        // the search, so at most one face moves.
        if (in2 > ca || in2 > fa) {
            if (f->colourTrack != 0) {
                f->left = cb->left;
                f->top = cb->top;
                f->right = cb->right;
                f->bottom = cb->bottom;
            }
            return 1;
        }
    }
    return 0;
}

/* New faces from the n singles no face took: reduced to candidates, the
 * eligible ones picked in order until the face list is full; candidates not
 * made faces go to the frame's candidate list. */
static void AddNewFaces(QFT_FRAMELISTS* lists, QFT_HITLIST* singles, const uint8_t* taken, int32_t n, QFT_FACESTATE* fs,
                        QFT_CONTEXT* ctx, int32_t turn)
{
    QCV_ClearSeq(lists->newCands);
    for (int32_t k = 0; k < n; ++k)
        if (!taken[k]) {
            QFT_HIT c = *QFT_HitAt(singles, k);
            // Gives the copy a height, which Area and CandBox read from group.
            c.group = c.size;
            QFT_Push(lists, lists->newCands, &c);
        }
    QFT_HITLIST* nc = lists->newCands;
    const int32_t m = nc->total;
    if (m == 0) return;
    uint8_t* keep = (uint8_t*)QFT_FrameAlloc(lists, 2 * m + 8);
    if (!keep || Reduce(nc, lists, turn, keep) != 0) return;
    uint8_t* eligible = keep + m;
    for (int32_t k = 0; k < m; ++k) {
        const QFT_HIT* c = QFT_HitAt(nc, k);
        // A lone hit can still start a face if it scores 116 or more.
        eligible[k] = keep[k] && (c->hits >= 2 || c->score >= 116);
    }
    while (fs->count < ctx->maxFaces) {
        int32_t k = PickByOrder(nc, eligible, ctx);
        if (k < 0) break;
        eligible[k] = 0;
        keep[k] = 2;
        const QFT_HIT* c = QFT_HitAt(nc, k);
        QRECT cb = CandBox(c);
        int64_t ca = (int64_t)c->size * c->group;
        // The candidate keeps its mark 2, so it neither fills a slot nor returns to the candidate
        // list. Its eligible flag is already cleared, which lets the loop end.
        if (OverlapsFace(fs, &cb, ca)) continue;
        QFT_FACE* f = &fs->faces[fs->count];
        QFT_NewFaceFromCandidate(f, c);
        f->dark = ctx->enhanced ? 1 : 0;
        fs->count++;
    }
    for (int32_t k = 0; k < m; ++k)
        if (keep[k] != 2) QFT_Push(lists, lists->cands, QFT_HitAt(nc, k));
}

// The order matters: tracked faces take their singles first, the list is then compacted, and only
// what is left may open new faces. With no singles at all the faces are still followed by colour.
void QFT_MatchFaces(QMEM_HANDLE pool, QFT_FRAMELISTS* lists, QFT_FACESTATE* fs, QFT_CONTEXT* ctx)
{
    QFT_HITLIST* singles = lists->hits;
    const int32_t n = singles->total;
    uint8_t* taken = (uint8_t*)QFT_FrameAlloc(lists, 3 * n + 8);
    if (!taken) return;
    memset(taken, 0, (size_t)n);
    const int32_t turn = ctx->turn;
    FollowTrackedFaces(singles, taken, fs, ctx);
    /* taken singles are consumed */
    for (int32_t k = 0; k < n; ++k)
        if (taken[k]) QFT_HitAt(singles, k)->group = -1;
    // Runs before the slot test, which must see the count as it stands after compaction.
    QFT_CompactFaces(fs, ctx);
    if (fs->count >= ctx->maxFaces) return;
    AddNewFaces(lists, singles, taken, n, fs, ctx, turn);
}
