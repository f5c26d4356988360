// Drawing of the deblemish exclusion zones into a work-size mask: rhombus
// corners on a segment, lines, filled polygons and the ellipse of a
// quadrilateral. Every write is clipped to the mask.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "retouch/internal/qdb_deblemish.h"

namespace {

// The range test comes before the pointer is formed, so callers may pass coordinates far outside
// the mask and the write is simply dropped. The row offset is widened to intptr_t before the
// multiplication, and only the low byte of v is stored.
inline void Set(uint8_t* m, int32_t pitch, int32_t w, int32_t h, int32_t x, int32_t y, int32_t v)
{
    if (x >= 0 && y >= 0 && x < w && y < h) m[(intptr_t)y * pitch + x] = (uint8_t)v;
}

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

extern "C" {

// Returns the two points at distance h from the segment's midpoint, on the perpendicular through
// it. Vertical and horizontal segments are handled apart, since k would divide by zero for the
// first and q for the second. Identical end points take the vertical case and give corners left
// and right of the point.
void QDB_RhombusCorners(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t h, QPOINT* a, QPOINT* b)
{
    const int32_t mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
    if (x0 == x1) {
        *a = {mx - h, my};
        *b = {mx + h, my};
        return;
    }
    if (y0 == y1) {
        *a = {mx, my - h};
        *b = {mx, my + h};
        return;
    }
    const float k = (float)(y0 - y1) / (float)(x0 - x1);
    const float c1 = (float)my - k * (float)mx;
    const float q = -1.0f / k;
    const float c2 = (float)my - q * (float)mx;
    // A line parallel to the segment at distance h is shifted by h * sqrt(k * k + 1) in y. Each
    // corner is where such a shifted line meets the perpendicular. For (0,0)-(10,10) with h = 5,
    // dm is about 7.07, which gives a = (1, 8) and b = (9, 2).
    const float dm = (float)h * (float)std::sqrt((double)k * k + 1.0);
    a->x = (int32_t)(0.5f - (c2 - c1 - dm) / (q - k));
    a->y = (int32_t)((float)a->x * k + c1 + dm + 0.5f);
    b->x = (int32_t)(0.5f - (c2 - c1 + dm) / (q - k));
    b->y = (int32_t)((float)b->x * k + c1 - dm + 0.5f);
}

void QDB_DrawLine(uint8_t* m, int32_t pitch, int32_t w, int32_t h, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                  int32_t value)
{
    if (w < 1 || h < 1) return;
    if (x0 == x1) {
        if (x0 < 0 || x0 >= w) return;
        const int32_t a = Clamp(y0 < y1 ? y0 : y1, 0, h - 1), b = Clamp(y0 < y1 ? y1 : y0, 0, h - 1);
        for (int32_t y = a; y <= b; ++y) Set(m, pitch, w, h, x0, y, value);
        return;
    }
    if (y0 == y1) {
        if (y0 < 0 || y0 >= h) return;
        const int32_t a = Clamp(x0 < x1 ? x0 : x1, 0, w - 1), b = Clamp(x0 < x1 ? x1 : x0, 0, w - 1);
        for (int32_t x = a; x <= b; ++x) Set(m, pitch, w, h, x, y0, value);
        return;
    }
    const float k = (float)(y0 - y1) / (float)(x0 - x1);
    const float v = (float)y0 - (float)x0 * k;
    // Flat lines step over x and steep ones over y, so neighbouring pixels touch without gaps; a
    // slope of exactly 1 or -1 goes to the second branch, where k cannot be zero. From (0,0) to
    // (4,2), k is 0.5 and the rows are 0, 0, 1, 1, 2.
    if (k > -1.0f && k < 1.0f) {
        const int32_t a = Clamp(x0 < x1 ? x0 : x1, 0, w - 1), b = Clamp(x0 < x1 ? x1 : x0, 0, w - 1);
        for (int32_t x = a; x <= b; ++x) Set(m, pitch, w, h, x, (int32_t)(v + k * (float)x), value);
    } else {
        const int32_t a = Clamp(y0 < y1 ? y0 : y1, 0, h - 1), b = Clamp(y0 < y1 ? y1 : y0, 0, h - 1);
        for (int32_t y = a; y <= b; ++y) Set(m, pitch, w, h, (int32_t)(((float)y - v) / k), y, value);
    }
}

// Draws the closed outline, then fills each row of the bounding box from its leftmost to its
// rightmost pixel equal to value. The value must fit a byte, or the comparison never matches.
// Shapes should be convex along rows, because gaps between the two outermost pixels are filled as
// well.
void QDB_FillPolygon(uint8_t* m, int32_t pitch, int32_t w, int32_t h, const QPOINT* pts, int32_t n, int32_t value)
{
    if (n < 1 || w < 1 || h < 1) return;
    if (n == 1) {
        Set(m, pitch, w, h, pts[0].x, pts[0].y, value);
        return;
    }
    if (n == 2) {
        QDB_DrawLine(m, pitch, w, h, pts[0].x, pts[0].y, pts[1].x, pts[1].y, value);
        return;
    }
    QDB_DrawLine(m, pitch, w, h, pts[n - 1].x, pts[n - 1].y, pts[0].x, pts[0].y, value);
    for (int32_t i = 1; i < n; ++i) QDB_DrawLine(m, pitch, w, h, pts[i].x, pts[i].y, pts[i - 1].x, pts[i - 1].y, value);
    int32_t l = pts[0].x, r = pts[0].x, t = pts[0].y, b = pts[0].y;
    for (int32_t i = 1; i < n; ++i) {
        if (pts[i].x < l) l = pts[i].x;
        if (pts[i].x > r) r = pts[i].x;
        if (pts[i].y < t) t = pts[i].y;
        if (pts[i].y > b) b = pts[i].y;
    }
    // The box is clipped to the mask: a polygon reaching outside fills only
    // its inside part.
    l = Clamp(l, 0, w - 1);
    r = Clamp(r, 0, w - 1);
    t = Clamp(t, 0, h - 1);
    b = Clamp(b, 0, h - 1);
    for (int32_t y = t; y <= b; ++y) {
        uint8_t* row = m + (intptr_t)y * pitch;
        int32_t first = -1, last = -1;
        for (int32_t x = l; x <= r; ++x)
            if (row[x] == value) {
                first = x;
                break;
            }
        if (first < 0) continue;
        for (int32_t x = r; x >= l; --x)
            if (row[x] == value) {
                last = x;
                break;
            }
        for (int32_t x = first; x <= last; ++x) row[x] = (uint8_t)value;
    }
}

// The diagonals q[0]-q[2] and q[1]-q[3] serve as the axes. The longer one gives the centre and
// carries the foci, and a pixel belongs to the ellipse when its distances to both foci add up to
// at most the long axis. Half axes 5 and 3 put the foci 4 from the centre, with a limit of 10.
void QDB_FillEllipse(uint8_t* m, int32_t pitch, int32_t w, int32_t h, const QPOINT q[4], int32_t value)
{
    auto dist2 = [](const QPOINT& a, const QPOINT& b) {
        return (float)((int64_t)(a.x - b.x) * (a.x - b.x) + (int64_t)(a.y - b.y) * (a.y - b.y));
    };
    const int32_t a = (int32_t)(QImg_Sqrt(dist2(q[0], q[2])) / 2.0f);
    const int32_t b = (int32_t)(QImg_Sqrt(dist2(q[1], q[3])) / 2.0f);
    if (a == b) {
        const int32_t cx = (q[0].x + q[2].x) / 2, cy = (q[0].y + q[2].y) / 2;
        for (int32_t y = cy - a; y <= cy + a; ++y)
            for (int32_t x = cx - a; x <= cx + a; ++x) {
                const int64_t dx = x - cx, dy = y - cy;
                if (dx * dx + dy * dy < (int64_t)a * a) Set(m, pitch, w, h, x, y, value);
            }
    }
    QPOINT c, p0, p1;
    int32_t f, big;
    if (a > b) {
        c = {(q[0].x + q[2].x) / 2, (q[0].y + q[2].y) / 2};
        f = (int32_t)QImg_Sqrt((float)((int64_t)a * a - (int64_t)b * b));
        big = a;
        p0 = q[0];
        p1 = q[2];
    } else {
        c = {(q[1].x + q[3].x) / 2, (q[1].y + q[3].y) / 2};
        f = (int32_t)QImg_Sqrt((float)((int64_t)b * b - (int64_t)a * a));
        big = b;
        p0 = q[1];
        p1 = q[3];
    }
    // Both focus formulas divide by big, so a quadrilateral that shrinks to a point must leave
    // here.
    if (big < 1) return;
    const QPOINT f1 = {c.x + (int32_t)((int64_t)f * (p0.x - c.x) / big),
                       c.y + (int32_t)((int64_t)f * (p0.y - c.y) / big)};
    const QPOINT f2 = {c.x + (int32_t)((int64_t)f * (p1.x - c.x) / big),
                       c.y + (int32_t)((int64_t)f * (p1.y - c.y) / big)};
    // The box is half-open and already cut to the mask, which is why the loop below can write
    // directly without Set.
    const int32_t x0 = c.x - big < 0 ? 0 : c.x - big, x1 = c.x + big > w ? w : c.x + big;
    const int32_t y0 = c.y - big < 0 ? 0 : c.y - big, y1 = c.y + big > h ? h : c.y + big;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            const float d1 = QImg_Sqrt((float)((x - f1.x) * (x - f1.x) + (y - f1.y) * (y - f1.y)));
            const float d2 = QImg_Sqrt((float)((x - f2.x) * (x - f2.x) + (y - f2.y) * (y - f2.y)));
            if (d1 + d2 <= (float)(2 * big)) m[(intptr_t)y * pitch + x] = (uint8_t)value;
        }
}

}  // extern "C"
