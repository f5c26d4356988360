// Regions of the field-warp features and the nose shading: the region
// rectangles by kind, the point and line moves of each feature type, and
// the nose polygons.
#include <cstring>

#include "reshape/internal/qfr_internal.h"

namespace {

// Turns the anchor points of a region set into rectangles with lists of point and line moves,
// chosen by feature type. QFR_BuildTypeRegions first derives the scales D, d3 and strength, then
// computes each rectangle through KindRect or NoseRegion and records the region and its moves
// through Builder. Moves go to the region made last, so NewRegion has to come before Point or
// Line. A failure can leave a partly filled set, which QFR_FreeRegions releases along with
// complete ones.
int32_t Min(int32_t a, int32_t b)
{
    return a < b ? a : b;
}
int32_t Max(int32_t a, int32_t b)
{
    return a > b ? a : b;
}

// Holds the set being filled and the region that receives new moves; region is null until
// NewRegion succeeds, and Point and Line use it unchecked.
struct Builder {
    QMEM_HANDLE mem;
    QFR_REGIONSET* set;
    QFR_REGION* region = nullptr;

    bool NewRegion(const QRECT& r)
    {
        QFR_REGION* g = (QFR_REGION*)QMem_Alloc(mem, (int32_t)sizeof(QFR_REGION));
        if (!g) return false;
        // Zeroing ends the next, points and lines chains, which the tail walk here and
        // QFR_FreeRegions rely on.
        std::memset(g, 0, sizeof *g);
        g->rect = r;
        // Regions are appended, so the set keeps creation order, unlike the moves, which are
        // pushed at the head.
        QFR_REGION** tail = &set->head;
        while (*tail) tail = &(*tail)->next;
        *tail = g;
        region = g;
        return true;
    }
    // Returns false when the move could not be allocated.
    bool Point(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        QFR_PMOVE* m = (QFR_PMOVE*)QMem_Alloc(mem, (int32_t)sizeof(QFR_PMOVE));
        if (!m) return false;
        *m = QFR_PMOVE{x0, y0, x1, y1, region->points};
        region->points = m;
        return true;
    }
    bool Line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3, int32_t y3)
    {
        QFR_LMOVE* m = (QFR_LMOVE*)QMem_Alloc(mem, (int32_t)sizeof(QFR_LMOVE));
        if (!m) return false;
        *m = QFR_LMOVE{x0, y0, x1, y1, x2, y2, x3, y3, region->lines};
        region->lines = m;
        return true;
    }
};

void Spread(const QPOINT* const* p, int n, int32_t& minX, int32_t& maxX, int32_t& minY, int32_t& maxY)
{
    minX = maxX = p[0]->x;
    minY = maxY = p[0]->y;
    for (int i = 1; i < n; ++i) {
        minX = Min(minX, p[i]->x);
        maxX = Max(maxX, p[i]->x);
        minY = Min(minY, p[i]->y);
        maxY = Max(maxY, p[i]->y);
    }
}

// Clamps a raw rectangle into the work rectangle W (edges made even).
QRECT ClampToWork(const QRECT& raw, const QRECT& W)
{
    QRECT r;
    // Left and top round up and right and bottom round down, so the result stays inside both
    // rectangles: 13..41 becomes 14..40. Even x edges also keep the pixel pairs of 4:2:2 whole.
    r.left = (Max(raw.left, W.left) + 1) & ~1;
    r.top = (Max(raw.top, W.top) + 1) & ~1;
    // An inverted raw rectangle becomes one unit wide, and the even rounding then leaves it with
    // no width: from 13 both edges become 14.
    int32_t right = raw.right < raw.left ? raw.left + 1 : raw.right;
    r.right = Min(right, W.right) & ~1;
    int32_t bottom = raw.bottom < raw.top ? raw.top + 1 : raw.bottom;
    r.bottom = Min(bottom, W.bottom) & ~1;
    return r;
}

// W is taken by reference because kinds 6 and 7 widen it. Kind 3 grows the box of its anchors by
// half its width on each side and by d3 above and below; any kind other than 3, 5 and 6 is handled
// as 7.
QRECT KindRect(int kind, const QPOINT* a, QRECT& W, int32_t d3)
{
    QRECT raw{};
    int32_t minX, maxX, minY, maxY;
    if (kind == 3) {
        const QPOINT* g[4] = {&a[2], &a[3], &a[10], &a[11]};
        Spread(g, 4, minX, maxX, minY, maxY);
        const int32_t half = (maxX - minX + 1) >> 1;
        raw = {minX - half, minY - d3, maxX + half, maxY + d3};
    } else if (kind == 5) {
        const QPOINT* g[4] = {&a[12], &a[13], &a[14], &a[15]};
        Spread(g, 4, minX, maxX, minY, maxY);
        const int32_t half = (maxX - minX + 1) / 2;
        // The mean height between the pairs 12/13 and 14/15, used as the margin above and below;
        // the bottom also stops at the middle of anchors 2 and 3.
        const int32_t t = (a[14].y + a[15].y - a[12].y - a[13].y) / 2;
        raw = {minX - half, minY - t, maxX + half, Min(maxY + t, (a[2].y + a[3].y + 1) / 2)};
    } else if (kind == 6) {
        const QPOINT* g[3] = {&a[2], &a[16], &a[14]};
        Spread(g, 3, minX, maxX, minY, maxY);
        const int32_t q = (maxX - minX + 1) / 4;
        raw.left = minX - q;
        // The rounded mean x of anchors 12 to 15 caps the right edge here and bounds the left edge
        // of kind 7, keeping the two raw rectangles on their own sides of it.
        raw.right = Min(maxX + q, (a[12].x + a[13].x + a[14].x + a[15].x + 2) / 4);
        raw.top = Max(a[16].y + minY - a[2].y, (a[0].y + a[6].y) / 2);
        raw.bottom = Min(a[2].y, maxY + (a[2].y - a[16].y) / 3);
    } else {
        const QPOINT* g[3] = {&a[3], &a[17], &a[15]};
        Spread(g, 3, minX, maxX, minY, maxY);
        const int32_t q = (maxX - minX + 1) / 4;
        raw.left = Max(minX - q, (a[12].x + a[13].x + a[14].x + a[15].x + 2) / 4);
        raw.right = maxX + q;
        raw.top = Max(a[17].y + minY - a[3].y, (a[1].y + a[7].y) / 2);
        raw.bottom = Min(a[3].y, maxY + (a[3].y - a[17].y) / 3);
    }
    // The work rectangle grows to take in the raw one before the clamp, so these two kinds are not
    // cut by it. The change stays in the caller's set and applies to later regions.
    if (kind == 6 || kind == 7) {
        W.left = Min(W.left, raw.left);
        W.top = Min(W.top, raw.top);
        W.right = Max(W.right, raw.right);
        W.bottom = Max(W.bottom, raw.bottom);
    }
    return ClampToWork(raw, W);
}

// Records the region with exactly 24 points, the number QFR_NoseShade requires before it draws.
int32_t NoseRegion(Builder& b, const QPOINT* a, const QRECT& W)
{
    // Half the distance between anchors 14 and 15 is the margin around the box, and it is never
    // negative.
    int32_t half = (a[15].x - a[14].x) / 2;
    if (half <= 0) half = 0;
    const int32_t rawLeft = Min(a[6].x, a[14].x) - half, rawTop = Min(a[5].y, a[9].y) - half;
    QRECT r;
    r.left = (Max(rawLeft, W.left) + 1) & ~1;
    r.top = (Max(rawTop, W.top) + 1) & ~1;
    int32_t right = Max(a[7].x, a[15].x) + half;
    if (right < rawLeft) right = rawLeft + 1;
    r.right = Min(right, W.right) & ~1;
    // The margin below may not reach past anchor 10.
    int32_t bottom = Min(Max(a[14].y, a[15].y) + half, a[10].y);
    if (bottom < rawTop) bottom = rawTop + 1;
    r.bottom = Min(bottom, W.bottom) & ~1;
    if (!b.NewRegion(r)) return QFR_NO_MEMORY;

    // For anchors 12 and 13 that are 64 apart, n is 8 and q7 is 28, so the bridge between 12.x +
    // 28 and 13.x - 28 is 8 wide.
    const int32_t n = (a[13].x - a[12].x) / 8, q7 = (7 * (a[13].x - a[12].x)) / 16;
    // The bridge ends this far above anchors 14 and 15, a fifth of the height from anchor 12 to
    // 14.
    int32_t l5 = (a[14].y - a[12].y) / 5;
    if (l5 <= 0) l5 = 0;
    const int32_t e = a[23].x - a[20].x;
    const QPOINT side2[9] = {{(a[8].x - a[9].x) / 3 + a[9].x, (3 * a[9].y + a[7].y) / 4},
                             {(3 * a[23].x + a[9].x) / 4, (a[7].y + a[9].y) / 2},
                             {a[23].x - e / 8, a[23].y},
                             {(a[23].x + a[13].x) / 2 - n, (a[13].y + a[23].y) / 2},
                             {a[13].x - n, a[13].y},
                             {a[13].x, (3 * a[13].y + a[15].y) / 4},
                             {(a[15].x + a[13].x) / 2, (a[15].y + a[13].y) / 2},
                             {(3 * a[13].x + a[23].x) / 4, (3 * a[13].y + a[23].y) / 4},
                             {a[13].x + e / 12, (15 * a[23].y + a[13].y) / 16}};
    const QPOINT side1[9] = {{a[5].x - (a[6].x - a[4].x) / 3, (3 * a[5].y + a[6].y) / 4},
                             {a[12].x - e / 12, (15 * a[20].y + a[12].y) / 16},
                             {(3 * a[12].x + a[20].x) / 4, (3 * a[12].y + a[20].y) / 4},
                             {(a[14].x + a[12].x) / 2, (a[14].y + a[12].y) / 2},
                             {a[12].x, (3 * a[12].y + a[14].y) / 4},
                             {a[12].x + n, a[12].y},
                             {n + (a[12].x + a[20].x) / 2, (a[12].y + a[20].y) / 2},
                             {a[20].x + e / 8, a[20].y},
                             {(3 * a[20].x + a[5].x) / 4, (a[6].y + a[5].y) / 2}};
    const QPOINT bridge[6] = {
        {(a[20].x + a[23].x) / 2 - 1, a[20].y}, {a[12].x + q7, a[12].y}, {a[12].x + q7, a[14].y - l5},
        {a[13].x - q7, a[15].y - l5},           {a[13].x - q7, a[13].y}, {(a[20].x + a[23].x) / 2 + 1, a[23].y}};
    // Pushed at the head: made second-eye side, first-eye side, bridge, so
    // that the list reads bridge (from its last vertex) first.
    for (const QPOINT& v : side2)
        if (!b.Point(v.x, v.y, v.x, v.y)) return QFR_NO_MEMORY;
    for (const QPOINT& v : side1)
        if (!b.Point(v.x, v.y, v.x, v.y)) return QFR_NO_MEMORY;
    for (const QPOINT& v : bridge)
        if (!b.Point(v.x, v.y, v.x, v.y)) return QFR_NO_MEMORY;
    return QFR_OK;
}

}  // namespace

// Adds to the regions already in o->set and does not clear them. QFR_NO_REGIONS marks a type
// without regions here, while a degenerate mouth returns QFR_OK with nothing added for a smile.
int32_t QFR_BuildTypeRegions(QFR_OBJECT* o, int32_t type, int32_t mouthDegenerate)
{
    QFR_REGIONSET& s = o->set;
    QPOINT* a = s.anchors;
    s.D = ((a[2].y + a[3].y + 1) >> 1) - ((a[0].y + a[1].y + 1) >> 1);
    // About 0.3 of D, rounded to nearest: a D of 200 gives 1982384 >> 15 = 60.
    s.d3 = (s.D * 9830 + 16384) >> 15;
    // The two arguments stand in the ratio intensity / 50.
    s.strength = (int32_t)QFR_DivQ15((int64_t)(2 * o->intensity) << 15, (int64_t)50 << 16);
    Builder b{o->mem, &s};
    // A move that cannot be allocated would change the warp silently, so it
    // fails the region set like a region record does.
    switch (type) {
    case QFR_TYPE_SMILE: {
        if (mouthDegenerate) return QFR_OK;
        // A sixth of d3 scaled by strength, where 32768 counts as one. With d3 = 60 and strength
        // 32768, the rounded third is 20 and o5 is 10.
        const int32_t o5 = (int32_t)((((((int64_t)s.d3 * 10922 * s.strength) >> 15) + 16384) >> 15) / 2);
        if (!b.NewRegion(KindRect(3, a, s.work, s.d3))) return QFR_NO_MEMORY;
        if (!b.Point(a[2].x, a[2].y, a[2].x - o5, a[2].y - o5) || !b.Point(a[3].x, a[3].y, a[3].x + o5, a[3].y - o5) ||
            !b.Point(a[10].x, a[10].y, a[10].x, a[10].y) || !b.Point(a[11].x, a[11].y, a[11].x, a[11].y))
            return QFR_NO_MEMORY;
        return QFR_OK;
    }
    case QFR_TYPE_MOUTHSIDE: {
        // A sixteenth of the distance between anchors 14 and 15, scaled by strength and rounded.
        // With 80 and 32768 it gives k1 = 5 and m = 7.
        const int32_t k1 = (int32_t)(((((int64_t)Max(1, a[15].x - a[14].x) * s.strength + 8) >> 4) + 16384) >> 15);
        const int32_t m = 3 * k1 / 2;
        int32_t sum = a[14].y + a[15].y - a[12].y - a[13].y;
        // sum is twice the mean height between the two pairs, so a sixth of it is a third of that
        // height: 60 gives 10. Zero or negative heights give no lift.
        const int32_t k2 = sum < 1 ? 0 : sum / 6;
        if (!b.NewRegion(KindRect(5, a, s.work, s.d3))) return QFR_NO_MEMORY;
        if (!b.Point(a[12].x - m, a[12].y, a[12].x - k1, a[12].y) ||
            !b.Point(a[14].x - 2 * k1, a[14].y - k2, a[14].x - k1, a[14].y - k2) ||
            !b.Point(a[13].x + m, a[13].y, a[13].x + k1, a[13].y) ||
            !b.Point(a[15].x + 2 * k1, a[15].y - k2, a[15].x + k1, a[15].y - k2))
            return QFR_NO_MEMORY;
        return QFR_OK;
    }
    case QFR_TYPE_CHEEK: {
        const int64_t ds = (int64_t)s.D * s.strength;
        // At a strength of 32768 this is D / 20, so a D of 200 gives 10. The floor of 1 keeps the
        // line moving at small strengths.
        const int32_t C = ds < 655360 ? 1 : (int32_t)(ds / 655360);
        // First cheek.
        const int32_t Yc = (a[12].y + a[14].y) / 2;
        const int32_t keep16 = a[16].y;
        // KindRect reads the height of anchor 16 from the array, so the midpoint is lent to it for
        // this one call and the real value is put back before anything else uses the anchors.
        a[16].y = Yc;
        const QRECT r1 = KindRect(6, a, s.work, s.d3);
        a[16].y = keep16;
        // The line sits a third of the way from Yc to anchor 2 and spans the middle half of the
        // width; the points an eighth in from each end move half as far.
        const int32_t w = a[14].x - a[16].x, ym = Yc + (a[2].y - Yc) / 3;
        if (!b.NewRegion(r1)) return QFR_NO_MEMORY;
        if (!b.Line(a[16].x + w / 4, ym, a[16].x + 3 * w / 4, ym, a[16].x + w / 4, ym - C, a[16].x + 3 * w / 4,
                    ym - C) ||
            !b.Point(a[16].x + w / 8, Yc, a[16].x + w / 8, Yc - C / 2) ||
            !b.Point(a[14].x - w / 8, Yc, a[14].x - w / 8, Yc - C / 2))
            return QFR_NO_MEMORY;
        // Second cheek, mirrored.
        const int32_t Yc2 = (a[13].y + a[15].y) / 2;
        const int32_t keep17 = a[17].y;
        a[17].y = Yc2;
        // The work rectangle may already have been widened by the first cheek, but r1 is not
        // clamped again after this call widens it.
        const QRECT r2 = KindRect(7, a, s.work, s.d3);
        a[17].y = keep17;
        const int32_t w2 = a[17].x - a[15].x, ym2 = Yc2 + (a[3].y - Yc2) / 3;
        if (!b.NewRegion(r2)) return QFR_NO_MEMORY;
        if (!b.Line(a[17].x - w2 / 4, ym2, a[17].x - 3 * w2 / 4, ym2, a[17].x - w2 / 4, ym2 - C, a[17].x - 3 * w2 / 4,
                    ym2 - C) ||
            !b.Point(a[17].x - w2 / 8, Yc2, a[17].x - w2 / 8, Yc2 - C / 2) ||
            !b.Point(a[15].x + w2 / 8, Yc2, a[15].x + w2 / 8, Yc2 - C / 2))
            return QFR_NO_MEMORY;
        return QFR_OK;
    }
    case QFR_TYPE_NOSE:
        return NoseRegion(b, a, s.work);
    default:
        return QFR_NO_REGIONS;
    }
}

// Each next pointer is read before its record is freed. Clearing head at the end makes a second
// call on the same set do nothing.
void QFR_FreeRegions(QMEM_HANDLE mem, QFR_REGIONSET* set)
{
    QFR_REGION* r = set->head;
    while (r) {
        QFR_REGION* next = r->next;
        for (QFR_PMOVE* p = r->points; p;) {
            QFR_PMOVE* n = p->next;
            QMem_Free(mem, p);
            p = n;
        }
        for (QFR_LMOVE* l = r->lines; l;) {
            QFR_LMOVE* n = l->next;
            QMem_Free(mem, l);
            l = n;
        }
        QMem_Free(mem, r);
        r = next;
    }
    set->head = nullptr;
}
