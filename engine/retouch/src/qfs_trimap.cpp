// Face trimap and certain-skin seed: ellipses and a neck disc drawn from the
// face points (or its rectangle), a seed grown from the face's own colours,
// and the colour statistics of masked pixels.
#include <cstdint>
#include <cstring>

#include "retouch/internal/qfs_segment.h"

namespace {

// Turns face points into shapes, paints shapes into byte planes and builds a mask of likely skin
// pixels. An ellipse travels as six integers holding three points: one axis end, the tip of the
// other axis, the opposite axis end. QFS_BuildSkinSeed clears the plane, paints a first shape,
// drops pixels whose colour is off, then adds matching pixels from two neighbouring boxes. The
// plane carries the state between these steps: 255 marks a seed pixel and QFS_ColorStats measures
// just those, so the limits of each colour step depend on what the step before left.
inline int32_t Clampi(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Sums in 64 bits and caps at the largest uint32_t, so a long distance cannot wrap round to a
// short one: dx = 70000, dy = 0 gives 4900000000 and returns 4294967295.
uint32_t Dist2(int64_t dx, int64_t dy)
{
    const int64_t s = dx * dx + dy * dy;
    return s > 0xFFFFFFFFll ? 0xFFFFFFFFu : (uint32_t)s;
}

// Pixels of the image: channels of a 24-bit pixel or Y, Cb, Cr of a packed pair.
template <class F> void ForBox(const QFS_SEGIMAGE* img, int32_t l, int32_t t, int32_t r, int32_t b, F f)
{
    const bool packed = img->i32Code == QFS_SEG_YUYV;
    for (int32_t y = t; y < b; ++y) {
        const uint8_t* row = img->ppu8Plane[0] + (int64_t)y * img->pi32Pitch[0];
        if (packed) {
            // Two pixels share one Cb and Cr, so the walk has to start on an even column. With l =
            // 5 it starts at 4, and f also sees that column left of the box. A single column left
            // over on the right is skipped: l = 4, r = 9 visits 4 to 7.
            const int32_t x0 = l & ~1;
            if (r - x0 <= 1) continue;
            int32_t pairs = (r - x0) / 2;
            if (pairs < 1) pairs = 1;
            for (int32_t k = 0; k < pairs; ++k) {
                const int32_t x = x0 + 2 * k;
                if (x + 1 >= img->i32Width + 1) break;
                const uint8_t* p = row + 2 * x;
                f(x, y, p[0], p[1], p[3]);
                if (x + 1 < img->i32Width) f(x + 1, y, p[2], p[1], p[3]);
            }
        } else {
            // Nothing is clipped on this path, so the caller's box must already lie inside the
            // image.
            for (int32_t x = l; x < r; ++x) f(x, y, row[3 * x], row[3 * x + 1], row[3 * x + 2]);
        }
    }
}

}  // namespace

extern "C" {

// Picks 15 entries of the long point list by table and adds the midpoint of 66 and 71 as the last
// one. Index 84 is read, so p needs at least 85 points. o must not overlap p, because early writes
// would replace entries such as p[3] and p[9] that are read later.
int32_t QFS_PointsTo16(const QPOINT* p, QPOINT* o, int32_t W, int32_t H)
{
    if (!p || !o) return QFS_SEG_NULL;
    static const int32_t map[15] = {39, 19, 24, 45, 51, 29, 34, 57, 75, 78, 81, 84, 3, 15, 9};
    for (int i = 0; i < 15; ++i) o[i] = p[map[i]];
    o[15] = QPOINT{(p[66].x + p[71].x) / 2, (p[66].y + p[71].y) / 2};
    for (int i = 0; i < 16; ++i) {
        // Points outside the image are moved to its nearest edge, so the output can be used as
        // pixel positions when W and H are at least 1.
        o[i].x = Clampi(o[i].x, 0, W - 1);
        o[i].y = Clampi(o[i].y, 0, H - 1);
    }
    return QFS_SEG_OK;
}

// Takes points in the 16-point order of QFS_PointsTo16. The line from p[12] to p[13] gives the
// direction and base length of one axis; a and b lengthen the two axes as fractions, 0 meaning no
// change. Example: p[12] = (100,200), p[13] = (300,200), centroid C = (210,180), p[14] =
// (200,320), a = 0.5, b = 0.25 gives P = (200,180), axis ends at x = 350 and 50, and the tip at
// (200,355).
int32_t QFS_FaceEllipse(const QPOINT* p, int32_t e[6], float a, float b)
{
    if (!p || !e) return QFS_SEG_NULL;
    const int32_t ux = p[13].x - p[12].x, uy = p[13].y - p[12].y;
    const int32_t L = (int32_t)QFS_ISqrt(Dist2(ux, uy));
    // Coinciding points give no direction, and L is a divisor below.
    if (L == 0) return QFS_SEG_BADVALUE;
    const int32_t Mx = (p[12].x + p[13].x) / 2, My = (p[12].y + p[13].y) / 2;
    const int32_t Cx = (p[3].x + p[4].x + p[15].x) / 3, Cy = (p[3].y + p[4].y + p[15].y) / 3;
    // Length of C - M along the axis. Taking it off again moves C onto the perpendicular through
    // M, so the ellipse is centred between p[12] and p[13] even if C lies to one side.
    const int32_t t = (int32_t)(((int64_t)(Cx - Mx) * ux + (int64_t)(Cy - My) * uy) / L);
    const int32_t Px = Cx + (int32_t)((-(int64_t)t * ux) / L), Py = Cy + (int32_t)((-(int64_t)t * uy) / L);
    e[0] = (int32_t)(Px + ux * (a + 1) * 0.5f);
    e[1] = (int32_t)(Py + uy * (a + 1) * 0.5f);
    e[4] = (int32_t)(Px - ux * (a + 1) * 0.5f);
    e[5] = (int32_t)(Py - uy * (a + 1) * 0.5f);
    const int32_t D = (int32_t)QFS_ISqrt(Dist2(Px - p[14].x, Py - p[14].y));
    // (-uy, ux) is the axis turned by a quarter, so the tip stays perpendicular to it on a tilted
    // face. For an axis pointing right it points down the image, and swapping p[12] and p[13]
    // would flip it upwards.
    e[2] = (int32_t)(Px + (float)(-(int64_t)uy * D) * (b + 1) / L);
    e[3] = (int32_t)(Py + (float)((int64_t)ux * D) * (b + 1) / L);
    return QFS_SEG_OK;
}

// Paints pixels up to and including distance r, clipped to the plane, so the centre may lie
// outside. r = 0 paints one pixel and a negative r paints none.
int32_t QFS_FillDisc(QFS_PLANE* pl, QPOINT c, int32_t r, int32_t v)
{
    if (!pl) return QFS_SEG_NULL;
    const int32_t x0 = c.x - r > 0 ? c.x - r : 0, x1 = c.x + r + 1 < pl->width ? c.x + r + 1 : pl->width;
    const int32_t y0 = c.y - r > 0 ? c.y - r : 0, y1 = c.y + r + 1 < pl->height ? c.y + r + 1 : pl->height;
    const int64_t rr = (int64_t)r * r;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            if ((int64_t)(x - c.x) * (x - c.x) + (int64_t)(y - c.y) * (y - c.y) <= rr) pl->rows[y][x] = (uint8_t)v;
    return QFS_SEG_OK;
}

// Paints the ellipse through A, E and B, or only the half on E's side of the line AB. The
// half-axis lengths are the distances of A and E from the midpoint of AB, and the longer one also
// sets the direction. The angle between the axes is not checked, so callers should pass E
// perpendicular to AB.
static int32_t Ellipse(QFS_PLANE* pl, const int32_t e[6], int32_t v, bool half)
{
    if (!pl || !e) return QFS_SEG_NULL;
    const QPOINT A = {e[0], e[1]}, E = {e[2], e[3]}, B = {e[4], e[5]};
    const QPOINT c = {(A.x + B.x) / 2, (A.y + B.y) / 2};
    const int32_t r1 = (int32_t)QFS_ISqrt(Dist2(A.x - c.x, A.y - c.y));
    const int32_t r2 = (int32_t)QFS_ISqrt(Dist2(E.x - c.x, E.y - c.y));
    // A shape without width or height paints nothing and still counts as success.
    if (r1 == 0 || r2 == 0) return QFS_SEG_OK;
    // The sign of this cross product tells on which side of AB the point E lies; side() keeps
    // pixels with the same sign. Pixels exactly on AB give 0 and stay unpainted in half mode, and
    // with E on the line nothing is painted.
    const int64_t J = (int64_t)(B.y - A.y) * (E.x - A.x) - (int64_t)(E.y - A.y) * (B.x - A.x);
    auto side = [&](int32_t x, int32_t y) {
        if (!half) return true;
        const int64_t S = (int64_t)(B.y - A.y) * (x - A.x) - (int64_t)(y - A.y) * (B.x - A.x);
        return (J > 0 && S > 0) || (J < 0 && S < 0);
    };
    int32_t R, F1x, F1y, F2x, F2y;
    if (r1 == r2) {
        R = r1;
        F1x = F2x = c.x;
        F1y = F2y = c.y;
    } else {
        R = r1 > r2 ? r1 : r2;
        const int32_t r = r1 > r2 ? r2 : r1;
        const QPOINT P = r2 > r1 ? E : A;
        // Distance of each focus from the centre, laid off along the longer axis: half axes 50 and
        // 30 give f = 40.
        const int32_t f = (int32_t)QFS_ISqrt((uint32_t)((int64_t)R * R - (int64_t)r * r));
        F1x = c.x - (int32_t)((int64_t)(P.x - c.x) * f / R);
        F1y = c.y - (int32_t)((int64_t)(P.y - c.y) * f / R);
        F2x = c.x + (int32_t)((int64_t)(P.x - c.x) * f / R);
        F2y = c.y + (int32_t)((int64_t)(P.y - c.y) * f / R);
    }
    // The ellipse fits in a circle of its longer half axis, so this box is large enough at any
    // tilt.
    const int32_t x0 = c.x - R > 0 ? c.x - R : 0, x1 = c.x + R + 1 < pl->width ? c.x + R + 1 : pl->width;
    const int32_t y0 = c.y - R > 0 ? c.y - R : 0, y1 = c.y + R + 1 < pl->height ? c.y + R + 1 : pl->height;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            if (r1 == r2) {
                if ((int64_t)(x - c.x) * (x - c.x) + (int64_t)(y - c.y) * (y - c.y) > (int64_t)R * R) continue;
            } else if ((int64_t)QFS_ISqrt(Dist2(x - F1x, y - F1y)) + QFS_ISqrt(Dist2(x - F2x, y - F2y)) >
                       2 * (int64_t)R) {
                continue;
            }
            if (side(x, y)) pl->rows[y][x] = (uint8_t)v;
        }
    return QFS_SEG_OK;
}

int32_t QFS_FillEllipse(QFS_PLANE* pl, const int32_t e[6], int32_t v)
{
    return Ellipse(pl, e, v, false);
}
int32_t QFS_FillHalfEllipse(QFS_PLANE* pl, const int32_t e[6], int32_t v)
{
    return Ellipse(pl, e, v, true);
}

// Paints a true half disc only if both half axes have equal length; otherwise the result is the
// same as that of QFS_FillHalfEllipse.
int32_t QFS_FillHalfDisc(QFS_PLANE* pl, const int32_t e[6], int32_t v)
{
    if (!pl || !e) return QFS_SEG_NULL;
    const int32_t c[6] = {e[0], e[1], e[2], e[3], e[4], e[5]};
    return Ellipse(pl, c, v, true);
}

// Takes the 16-point layout and steps about 128 pixels from the mean of points 8 to 11, away from
// the mean of points 0, 3, 4 and 7, so the direction follows the face's roll. Example: means
// (200,300) and (200,200) give 100 * 128 / 101 = 126, so the centre is (200,426). The n + 1 avoids
// a division by zero when the means coincide. The centre is not clipped to an image.
int32_t QFS_NeckDisc(const QPOINT* p, QPOINT* centre, int32_t* radius)
{
    if (!p || !centre || !radius) return QFS_SEG_NULL;
    const int32_t mx = (p[8].x + p[9].x + p[10].x + p[11].x) / 4, my = (p[8].y + p[9].y + p[10].y + p[11].y) / 4;
    const int32_t ex = (p[0].x + p[3].x + p[4].x + p[7].x) / 4, ey = (p[0].y + p[3].y + p[4].y + p[7].y) / 4;
    const int32_t dx = mx - ex, dy = my - ey;
    const int32_t n = (int32_t)QFS_ISqrt(Dist2(dx, dy));
    *centre = QPOINT{mx + (dx * 128) / (n + 1), my + (dy * 128) / (n + 1)};
    *radius = 128;
    return QFS_SEG_OK;
}

// Mean and variance per channel over the pixels where the mask is exactly 255, within the area
// image and mask share. An unknown pixel format returns success with out untouched, so callers
// should fill out beforehand.
int32_t QFS_ColorStats(const QFS_SEGIMAGE* img, const QFS_PLANE* m, QFS_COLORSTATS* out)
{
    if (!img || !m || !out) return QFS_SEG_NULL;
    const int32_t code = img->i32Code;
    if (code != QFS_SEG_YUYV && code != QFS_SEG_BGR24 && code != QFS_SEG_YCC24) return QFS_SEG_OK;
    const int32_t w = img->i32Width < m->width ? img->i32Width : m->width;
    const int32_t h = img->i32Height < m->height ? img->i32Height : m->height;
    int64_t n = 0, sum[3] = {0, 0, 0};
    ForBox(img, 0, 0, code == QFS_SEG_YUYV ? (w & ~1) : w, h, [&](int32_t x, int32_t y, int c0, int c1, int c2) {
        if (m->rows[y][x] != 255) return;
        ++n;
        sum[0] += c0;
        sum[1] += c1;
        sum[2] += c2;
    });
    // With no masked pixel only the packed format resets out; the 24-bit formats keep what the
    // caller put there.
    if (n == 0) {
        if (code == QFS_SEG_YUYV) std::memset(out, 0, sizeof *out);
        return QFS_SEG_OK;
    }
    int32_t mean[3];
    // The mean is cut to an integer before the second pass, and the variance is taken around that
    // value: 10 and 13 give mean 11 and variance (1 + 4) / 2 = 2.
    for (int k = 0; k < 3; ++k) mean[k] = (int32_t)(sum[k] / n);
    int64_t var[3] = {0, 0, 0};
    ForBox(img, 0, 0, code == QFS_SEG_YUYV ? (w & ~1) : w, h, [&](int32_t x, int32_t y, int c0, int c1, int c2) {
        if (m->rows[y][x] != 255) return;
        var[0] += (int64_t)(c0 - mean[0]) * (c0 - mean[0]);
        var[1] += (int64_t)(c1 - mean[1]) * (c1 - mean[1]);
        var[2] += (int64_t)(c2 - mean[2]) * (c2 - mean[2]);
    });
    for (int k = 0; k < 3; ++k) {
        out->mean[k] = mean[k];
        out->var[k] = (int32_t)(var[k] / n);
    }
    return QFS_SEG_OK;
}

}  // extern "C"

namespace {

// The seed half ellipse from the eye line (A to B, widened by an eighth) down
// to the chin E of the face's 4, 16 or 95 points; the box of A, B, E.
QRECT SeedFromPoints(const QFS_FACEREC* f, QFS_PLANE* S)
{
    // Points 0, 7 and 14 of the short layout are 39, 57 and 9 of the long one, matching the table
    // in QFS_PointsTo16, so both layouts give the same shape. An end at x = 100 facing one at 180
    // moves out to 90.
    const QPOINT* p = f->points;
    int32_t x0, y0, x1, y1;
    QPOINT A, B, E;
    if (f->count == 16) {
        A = QPOINT{p[0].x + (p[0].x - p[7].x) / 8, p[0].y + (p[0].y - p[7].y) / 8};
        B = QPOINT{p[7].x + (p[7].x - p[0].x) / 8, p[7].y + (p[7].y - p[0].y) / 8};
        E = p[14];
    } else if (f->count == 95) {
        A = QPOINT{p[39].x + (p[39].x - p[57].x) / 8, p[39].y + (p[39].y - p[57].y) / 8};
        B = QPOINT{p[57].x + (p[57].x - p[39].x) / 8, p[57].y + (p[57].y - p[39].y) / 8};
        E = p[9];
    } else {
        A = QPOINT{p[0].x + (p[0].x - p[1].x) / 8, p[0].y + (p[0].y - p[1].y) / 8};
        B = QPOINT{p[1].x + (p[1].x - p[0].x) / 8, p[1].y + (p[1].y - p[0].y) / 8};
        const QPOINT m = {(p[2].x + p[3].x) / 2, (p[2].y + p[3].y) / 2},
                     e = {(p[0].x + p[1].x) / 2, (p[0].y + p[1].y) / 2};
        // Four points hold no chin, so it is extrapolated: from the middle of the first pair
        // through that of the second, and two fifths further. Middles at y = 200 and 300 put E at
        // 340.
        E = QPOINT{m.x + (2 * (m.x - e.x)) / 5, m.y + (2 * (m.y - e.y)) / 5};
    }
    const int32_t el[6] = {A.x, A.y, E.x, E.y, B.x, B.y};
    QFS_FillHalfEllipse(S, el, 255);
    x0 = A.x < B.x ? (A.x < E.x ? A.x : E.x) : (B.x < E.x ? B.x : E.x);
    x1 = A.x > B.x ? (A.x > E.x ? A.x : E.x) : (B.x > E.x ? B.x : E.x);
    y0 = A.y < B.y ? (A.y < E.y ? A.y : E.y) : (B.y < E.y ? B.y : E.y);
    y1 = A.y > B.y ? (A.y > E.y ? A.y : E.y) : (B.y > E.y ? B.y : E.y);
    // The box is not clipped and may reach outside the plane; QFS_BuildSkinSeed clamps it.
    return QRECT{x0, y0, x1, y1};
}

// Without points: a parabola-bounded seed in the lower (or, turned, the
// matching) part of the face rectangle; its box (empty when degenerate).
QRECT SeedWithoutPoints(const QFS_FACEREC* f, QFS_PLANE* S)
{
    const int32_t W = S->width, H = S->height;
    const int32_t l = f->left, t = f->top, r = f->right, b = f->bottom, w = r - l, h = b - t;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const int32_t a = f->angle;
    // Snaps the roll to quarter turns. Angles outside 46 to 315, negative ones included, count as
    // upright.
    const int32_t side = (a >= 46 && a <= 134) ? 90 : (a >= 135 && a <= 224) ? 180 : (a >= 225 && a <= 315) ? 270 : 0;
    if (side == 0 || side == 180) {
        const int32_t xs = l + w / 6, xe = r - w / 6, d = xe > xs ? xe - xs : xs - xe, xc = (xs + xe) / 2;
        if (side == 0) {
            y0 = Clampi((int32_t)(t + 0.25f * h), 0, H - 1);
            y1 = Clampi((int32_t)(b - 0.05f * h), 0, H);
        } else {
            y0 = Clampi((int32_t)(t + 0.05f * h), 0, H - 1);
            y1 = Clampi((int32_t)(b - 0.25f * h), 0, H);
        }
        // A narrower span would make hd zero, and hd * hd is a divisor.
        if (d >= 2) {
            const float hd = (float)(d / 2);
            // Curvature in 1/4096 units, chosen so that the parabola runs from its vertex at the
            // middle column to the opposite row at hd columns away. An upright face box at (0,0),
            // 120 wide and 100 high, has y0 = 25, y1 = 95, hd = 40 and k = -179; at 20 columns
            // from the middle the seed ends near row 77 instead of 95.
            const int32_t k = side == 0 ? (int32_t)(((float)(y0 - y1) / (hd * hd)) * 4096)
                                        : (int32_t)(((float)(y1 - y0) / (hd * hd)) * 4096);
            // Cuts a sixth of the span off each side, where the parabola leaves only a short
            // strip.
            x0 = Clampi((xs < xe ? xs : xe) + d / 6, 0, W - 1);
            x1 = Clampi((xs > xe ? xs : xe) - d / 6, 0, W);
            for (int32_t y = y0; y < y1; ++y)
                for (int32_t x = x0; x < x1; ++x) {
                    const int64_t q = (int64_t)k * (x - xc) * (x - xc);
                    const bool in = side == 0 ? (int64_t)y * 4096 < (int64_t)y1 * 4096 + q
                                              : (int64_t)y0 * 4096 + q < (int64_t)y * 4096;
                    if (in) S->rows[y][x] = 255;
                }
        } else {
            x0 = y0 = x1 = y1 = 0;
        }
    } else {
        const int32_t ys = t + h / 6, ye = b - h / 6, n = (ys > ye ? ys - ye : ye - ys) / 6, yc = (t + b) / 2;
        y0 = Clampi((ys < ye ? ys : ye) + n, 0, H - 1);
        y1 = Clampi((ys > ye ? ys : ye) - n, 0, H);
        int32_t xa;
        if (side == 90) {
            xa = (int32_t)(r - 0.05f * w);
            x0 = Clampi((int32_t)(l + 0.25f * w), 0, W - 1);
            x1 = Clampi(xa, 0, W);
        } else {
            xa = (int32_t)(l + 0.05f * w);
            x0 = Clampi(xa, 0, W - 1);
            x1 = Clampi((int32_t)(r - 0.25f * w), 0, W);
        }
        // A box too flat to give a distance from the middle row would make dd zero, so it yields
        // an empty seed.
        if (ys == yc) {
            x0 = y0 = x1 = y1 = 0;
        } else {
            const float dd = (float)(ys - yc) * (float)(ys - yc);
            const int32_t xb = (int32_t)(r - 0.25f * w);
            // The same parabola with x and y exchanged. Its vertex xa is not clamped, so a face
            // crossing the image edge keeps its curve there.
            const int32_t k =
                side == 90 ? (int32_t)(((float)(x0 - xa) / dd) * 4096) : (int32_t)(((float)(xb - x0) / dd) * 4096);
            for (int32_t y = y0; y < y1; ++y)
                for (int32_t x = x0; x < x1; ++x) {
                    const int64_t q = (int64_t)k * (y - yc) * (y - yc);
                    const bool in = side == 90 ? (int64_t)x * 4096 < (int64_t)xa * 4096 + q
                                               : (int64_t)xa * 4096 + q < (int64_t)x * 4096;
                    if (in) S->rows[y][x] = 255;
                }
        }
    }
    return QRECT{x0, y0, x1, y1};
}

// Seed pixels of the box far from the seed's mean colour are dropped.
void DropSeedOutliers(const QFS_SEGIMAGE* img, QFS_PLANE* S, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const int32_t W = S->width, code = img->i32Code;
    QFS_COLORSTATS st;
    std::memset(&st, 0, sizeof st);
    QFS_ColorStats(img, S, &st);
    if (code == QFS_SEG_YUYV || code == QFS_SEG_BGR24 || code == QFS_SEG_YCC24) {
        // The limits are multiples of the variance, compared with squared differences to avoid a
        // root. At variance 100 and factor 3 a difference of 17 (289) stays and 18 (324) goes. The
        // first channel gets a wider limit in the Y, Cb, Cr formats, 6 or 4 times.
        const int64_t e0 = code == QFS_SEG_YUYV ? 6LL * st.var[0] : (code == QFS_SEG_BGR24 ? 3LL : 4LL) * st.var[0];
        ForBox(img, x0, y0, x1, y1, [&](int32_t x, int32_t y, int c0, int c1, int c2) {
            if (x >= W || S->rows[y][x] != 255) return;
            const int64_t a0 = (int64_t)(c0 - st.mean[0]) * (c0 - st.mean[0]);
            const int64_t a1 = (int64_t)(c1 - st.mean[1]) * (c1 - st.mean[1]);
            const int64_t a2 = (int64_t)(c2 - st.mean[2]) * (c2 - st.mean[2]);
            if ((code == QFS_SEG_YUYV && c0 < 15) || a0 >= e0 || a1 >= 3LL * st.var[1] || a2 >= 3LL * st.var[2])
                S->rows[y][x] = 0;
        });
    }
}

// The seed grown by colour into the boxes above (the forehead) and below it
// (the neck), by the face's roll.
void GrowSeedBeyond(const QFS_SEGIMAGE* img, const QFS_FACEREC* f, QFS_PLANE* S, int32_t x0, int32_t y0, int32_t x1,
                    int32_t y1)
{
    const int32_t W = S->width, H = S->height, code = img->i32Code;
    const int32_t l = f->left, t = f->top, r = f->right, b = f->bottom;
    QFS_COLORSTATS st;
    // Zeroing matters because QFS_ColorStats may leave st untouched. With all limits at zero no
    // pixel passes the tests below, so an empty seed stays empty.
    std::memset(&st, 0, sizeof st);
    QFS_ColorStats(img, S, &st);
    const int32_t M3 = ((b - t) * 3) / 5, N3 = ((r - l) * 3) / 5;
    const int32_t a = f->angle;
    QRECT box[2];
    if (a < 46 || a > 315) {
        // The first box overlaps the nearest fifth of the seed, so pixels dropped or never painted
        // there get a second chance; the second runs on from the chin side by three fifths of the
        // face size. The other branches turn the same pair with the face.
        box[0] = QRECT{x0, t, x1, y0 + (y1 - y0) / 5};
        box[1] = QRECT{x0, y1, x1, y1 + M3};
    } else if (a <= 135) {
        box[0] = QRECT{l, y0, x0 + (x1 - x0) / 5, y1};
        box[1] = QRECT{x1, y0, x1 + N3, y1};
    } else if (a <= 225) {
        box[0] = QRECT{x0, y1 - (y1 - y0) / 5, x1, b};
        box[1] = QRECT{x0, y0 - M3, x1, y0};
    } else {
        box[0] = QRECT{x1 - (x1 - x0) / 5, y0, r, y1};
        box[1] = QRECT{x0 - N3, y0, x0, y1};
    }
    for (int k = 0; k < 2; ++k) {
        QRECT bx = box[k];
        bx.left = Clampi(bx.left, 0, W - 1);
        bx.right = Clampi(bx.right, 0, W - 1);
        bx.top = Clampi(bx.top, 0, H - 1);
        bx.bottom = Clampi(bx.bottom, 0, H - 1);
        // Tighter than the factors used for dropping, since these pixels lie outside the first
        // shape: at variance 100 a difference of 14 (196) joins and 15 (225) does not.
        const int64_t T1 = 2LL * st.var[1], T2 = 2LL * st.var[2];
        int64_t T0;
        if (code == QFS_SEG_BGR24)
            T0 = 2LL * st.var[0];
        else
            T0 = k == 0 ? (int64_t)(2.5 * st.var[0]) : 3LL * st.var[0];
        ForBox(img, bx.left, bx.top, bx.right, bx.bottom, [&](int32_t x, int32_t y, int c0, int c1, int c2) {
            if (x >= W || S->rows[y][x] == 255) return;
            const int64_t a0 = (int64_t)(c0 - st.mean[0]) * (c0 - st.mean[0]);
            const int64_t a1 = (int64_t)(c1 - st.mean[1]) * (c1 - st.mean[1]);
            const int64_t a2 = (int64_t)(c2 - st.mean[2]) * (c2 - st.mean[2]);
            const bool grow =
                code == QFS_SEG_YUYV ? (c0 > 15 && a0 <= T0 && a1 <= T1 && a2 <= T2) : (a0 < T0 && a1 < T1 && a2 < T2);
            if (grow) S->rows[y][x] = 255;
        });
    }
}

}  // namespace

extern "C" {

// The face rectangle must be set even when points are given, because the growing step sizes its
// boxes from it. The image should be at least as large as S, since the boxes are clamped to S
// alone.
int32_t QFS_BuildSkinSeed(const QFS_SEGIMAGE* img, const QFS_FACEREC* f, QFS_PLANE* S)
{
    if (!img || !f || !S) return QFS_SEG_NULL;
    const int32_t W = S->width, H = S->height;
    // The painters write only 255 and the statistics count each 255 in the plane, so leftovers
    // from an earlier face would shift the colours.
    for (int32_t y = 0; y < H; ++y) std::memset(S->rows[y], 0, (size_t)W);
    const QPOINT* p = f->points;
    // A null pointer or another point count falls back to the rectangle.
    const bool pts = p && (f->count == 4 || f->count == 16 || f->count == 95);
    const QRECT box = pts ? SeedFromPoints(f, S) : SeedWithoutPoints(f, S);
    const int32_t x0 = Clampi(box.left, 0, W), x1 = Clampi(box.right, 0, W);
    const int32_t y0 = Clampi(box.top, 0, H), y1 = Clampi(box.bottom, 0, H);
    // Dropping has to come before growing: outliers still in the seed would widen the variance and
    // let foreign colours in.
    DropSeedOutliers(img, S, x0, y0, x1, y1);
    GrowSeedBeyond(img, f, S, x0, y0, x1, y1);
    return QFS_SEG_OK;
}

}  // extern "C"
