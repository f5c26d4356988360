// Field warp of smile define, cheek lift and the mouth-side type: point and
// line moves define, by inverse-distance weighting, where every pixel of a
// region takes its colour from.
#include <cmath>
#include <cstring>
#include <utility>

#include "qfr_sampler.h"
#include "reshape/internal/qfr_internal.h"

namespace {

// Hold-back weight of one region side, indexed by whole pixels of distance: 2^30 / (32 (i + 0.5)^2
// + 128), less 513. The 513 makes the last entry exactly 0 (2^30 / 2089096 truncates to 513), so
// the weight does not jump where B switches to 0 beyond 255 pixels.
struct Border {
    int32_t v[256];
    constexpr Border() : v()
    {
        for (int i = 0; i < 256; ++i) {
            const double d = 32.0 * (i + 0.5) * (i + 0.5) + 128.0;
            v[i] = (int32_t)(1073741824.0 / d) - 513;
        }
    }
};
constexpr Border kBorder;

// Rounded 2^18 / i, which equals 2^30 / t for t = i x 4096. Entries 0 to 7 stay 0 and must not be
// read; Weight sends small t to the exact division.
struct Recip {
    int32_t v[1024];
    constexpr Recip() : v()
    {
        for (int i = 8; i < 1024; ++i) v[i] = (int32_t)((262144 + i / 2) / i);
    }
};
constexpr Recip kRecip;

int64_t Weight(int64_t t)
{
    // The bounds are 8 << 12 and (1024 << 12) - 1, so the index stays within 8..1023. Changing the
    // table size or the shift means changing them too.
    if (t >= 32768 && t <= 4194303) return kRecip.v[t >> 12];
    return QFR_Reciprocal(t);
}

// A negative distance means the position lies outside that side and takes the strongest weight,
// that of entry 0.
int64_t B(int64_t d)
{
    const int64_t i = d >> 15;
    if (i < 0) return kBorder.v[0];
    if (i > 255) return 0;
    return kBorder.v[i];
}

// Squared distance in pixels x 32 of a Q15 offset.
int64_t Dist(int64_t dx, int64_t dy)
{
    // Q15 becomes Q10 before squaring, and the final shift leaves 5 fraction bits: one pixel is
    // 32768, then 1024, then 1048576 >> 15 = 32.
    const int64_t a = dx >> 5, b = dy >> 5;
    return ((a * a) >> 15) + ((b * b) >> 15);
}

// Shown position in Q15; dx and dy lead from there to the source position in whole pixels.
struct PointRec {
    int64_t x1, y1;
    int64_t dx, dy;
};

// The scales differ: end points and unit normals are Q15, sdx and sdy are whole pixels, and dirX
// and dirY are scaled so that a whole-pixel offset times them gives the position along the shown
// segment in Q19.
struct LineRec {
    int64_t x0, y0, x2, y2, x3, y3;
    int64_t dirX, dirY, nQx, nQy, nPx, nPy;
    int64_t sdx, sdy;
};

// All coordinates are relative to the origin given to MakeField, which must match the coordinates
// the caller evaluates and samples in.
struct Field {
    QFR_Buf<PointRec> pts;
    QFR_Buf<LineRec> lines;
    int32_t np = 0, nl = 0;
    int64_t left = 0, top = 0, right = 0, bottom = 0;  // Q15
    explicit Field(QMEM_HANDLE m) : pts(m), lines(m) {}

    void Eval(int64_t X, int64_t Y, int64_t& sx, int64_t& sy) const
    {
        int64_t sw = 0, sumx = 0, sumy = 0;
        for (int32_t i = 0; i < np; ++i) {
            const PointRec& p = pts[i];
            // The added 128 keeps the weight finite on the point itself, where it peaks at 2^30 /
            // 128 = 8388608.
            const int64_t w = Weight(Dist(X - p.x1, Y - p.y1) + 128);
            sw += w;
            sumx += w * p.dx;
            sumy += w * p.dy;
        }
        for (int32_t i = 0; i < nl; ++i) {
            const LineRec& l = lines[i];
            const int64_t ex = (X - l.x2) >> 15, ey = (Y - l.y2) >> 15;
            // u runs from 0 at (x2, y2) to 0x80000 at (x3, y3). For a horizontal segment 64 pixels
            // long dirX is 8192, so 32 pixels along gives 262144, the middle; u >> 4 is then
            // 16384, one half in Q15.
            const int64_t u = ex * l.dirX + ey * l.dirY;
            // Signed distance from the shown line in Q15 pixels. It is carried over to the source
            // line unscaled, whereas the position along the line stretches with the source
            // segment's length.
            const int64_t v = l.nQx * ex + l.nQy * ey;
            const int64_t px = l.x0 + (u >> 4) * l.sdx + ((v * l.nPx) >> 15);
            const int64_t py = l.y0 + (u >> 4) * l.sdy + ((v * l.nPy) >> 15);
            const int64_t dx = (px - X) >> 15, dy = (py - Y) >> 15;
            int64_t q;
            // Beside the segment the distance to the line counts, past either end the distance to
            // that end point. The 0x10 above 0x80000 is one Q15 step of u >> 4, a small tolerance
            // at the far end.
            if (u < 0)
                q = Dist(X - l.x2, Y - l.y2);
            else if (u < 0x80010)
                q = Dist(v < 0 ? -v : v, 0);
            else
                q = Dist(X - l.x3, Y - l.y3);
            const int64_t w = Weight(q + 128);
            sw += w;
            sumx += w * dx;
            sumy += w * dy;
        }
        // g acts as a move of zero length, pulling the result back to the pixel's own position,
        // most strongly near the sides. 2052 is 4 x 513, giving back what the table subtracts per
        // side, and it keeps the divisor above zero. On a point 100 pixels from all four sides g
        // is 13280 against 8388608, so a lone 10 pixel move there yields about 9.98.
        const int64_t g = 2052 + B(X - left) + B(right - X) + B(Y - top) + B(bottom - Y);
        sx = X + QFR_DivQ15(sumx, sw + g);
        sy = Y + QFR_DivQ15(sumy, sw + g);
    }
};

// Translates the region's moves into f, shifted by (ox, oy). False means memory ran out; f's
// buffers are freed with f.
bool MakeField(const QFR_REGION* r, int32_t ox, int32_t oy, Field& f)
{
    int32_t np = 0, nl = 0;
    for (const QFR_PMOVE* p = r->points; p; p = p->next) ++np;
    for (const QFR_LMOVE* m = r->lines; m; m = m->next) ++nl;
    // Alloc refuses a count of 0, so an empty list has to skip it or a region with only one kind
    // of move would fail.
    if ((np && !f.pts.Alloc(np)) || (nl && !f.lines.Alloc(nl))) return false;
    for (const QFR_PMOVE* p = r->points; p; p = p->next)
        f.pts[f.np++] = (PointRec{(int64_t)(p->x1 - ox) << 15, (int64_t)(p->y1 - oy) << 15, (int64_t)(p->x0 - p->x1),
                                  (int64_t)(p->y0 - p->y1)});
    for (const QFR_LMOVE* m = r->lines; m; m = m->next) {
        LineRec l{};
        l.x0 = (int64_t)(m->x0 - ox) << 15;
        l.y0 = (int64_t)(m->y0 - oy) << 15;
        l.x2 = (int64_t)(m->x2 - ox) << 15;
        l.y2 = (int64_t)(m->y2 - oy) << 15;
        l.x3 = (int64_t)(m->x3 - ox) << 15;
        l.y3 = (int64_t)(m->y3 - oy) << 15;
        const int64_t qx = m->x3 - m->x2, qy = m->y3 - m->y2;
        // The shift by 12 rather than 15 makes this 512 times the squared length in pixels. The
        // quotient below is then Q21, and >> 2 brings it to the Q19 that Eval expects.
        const int64_t L2sq = (((qx << 12) * (qx << 12)) >> 15) + (((qy << 12) * (qy << 12)) >> 15);
        if (L2sq > 0) {
            l.dirX = QFR_DivQ15(qx << 15, L2sq) >> 2;
            l.dirY = QFR_DivQ15(qy << 15, L2sq) >> 2;
        }
        const int64_t L2 = QFR_Length(qx << 15, qy << 15);
        if (L2 > 0) {
            l.nQx = QFR_DivQ15(-(qy << 15), L2);
            l.nQy = QFR_DivQ15(qx << 15, L2);
        }
        const int64_t px = m->x1 - m->x0, py = m->y1 - m->y0;
        const int64_t L1 = QFR_Length(px << 15, py << 15);
        if (L1 > 0) {
            l.nPx = QFR_DivQ15(-(py << 15), L1);
            l.nPy = QFR_DivQ15(px << 15, L1);
        }
        l.sdx = px;
        l.sdy = py;
        f.lines[f.nl++] = l;
    }
    f.left = (int64_t)(r->rect.left - ox) << 15;
    f.top = (int64_t)(r->rect.top - oy) << 15;
    f.right = (int64_t)(r->rect.right - ox) << 15;
    f.bottom = (int64_t)(r->rect.bottom - oy) << 15;
    return true;
}

struct Pos {
    int64_t x, y;
};
Pos Avg(Pos a, Pos b)
{
    return Pos{(a.x + b.x) >> 1, (a.y + b.y) >> 1};
}

// Evaluates every second column of every second row of [x0, x1) x [y0, y1)
// (frame coordinates, `half` added to reach the pixel centre) and hands
// each pixel its position, the others taking averages of their neighbours.
template <class Put>
int32_t Grid(QMEM_HANDLE mem, const Field& f, int32_t x0, int32_t x1, int32_t y0, int32_t y1, int64_t half, Put put)
{
    if (x1 <= x0 || y1 <= y0) return QFR_OK;
    // For 10 columns from 0 this gives 6 nodes, at 0 to 10, because column 9 averages nodes 8 and
    // 10. For 9 columns the 5 nodes end at column 8.
    const int32_t n = (x1 - x0) / 2 + 1;  // evaluated columns x0, x0 + 2, ... (one past the end when needed)
    QFR_Buf<Pos> bufA(mem), bufB(mem);
    if (!bufA.Alloc(n) || !bufB.Alloc(n)) return QFR_NO_MEMORY;
    Pos* a = bufA.p;
    Pos* b = bufB.p;
    auto evalRow = [&](int32_t y, Pos* row) {
        for (int32_t i = 0; i < n; ++i) {
            int64_t sx, sy;
            f.Eval(((int64_t)(x0 + 2 * i) << 15) + half, ((int64_t)y << 15) + half, sx, sy);
            row[(size_t)i] = Pos{sx, sy};
        }
    };
    auto at = [&](const Pos* row, int32_t x) {
        const int32_t i = (x - x0) >> 1;
        return ((x - x0) & 1) ? Avg(row[(size_t)i], row[(size_t)i + 1]) : row[(size_t)i];
    };
    evalRow(y0, a);
    for (int32_t y = y0; y < y1; y += 2) {
        for (int32_t x = x0; x < x1; ++x) put(x, y, at(a, x));
        // An odd row count ends on an evaluated row, so no further row is needed. Otherwise row y
        // + 2 is evaluated even when it equals y1, as the lower neighbour of the last row.
        if (y + 1 >= y1) break;
        evalRow(y + 2, b);
        for (int32_t x = x0; x < x1; ++x) put(x, y + 1, Avg(at(a, x), at(b, x)));
        // The row just evaluated becomes the upper row of the next pair, so each row is evaluated
        // once.
        std::swap(a, b);
    }
    return QFR_OK;
}

// Warps a region given in the upright frame directly on the unturned photo: each photo pixel
// inside the turned rectangle is turned upright, run through the field, and its source position
// turned back. The field is evaluated at every pixel here, without Grid.
int32_t RolledYuyv(QFR_OBJECT* o, QFR_IMAGE* in, QFR_IMAGE* out, const QFR_REGION* r, const Field& f)
{
    QRECT q = r->rect;
    q.left = (q.left + 3) & ~1;
    q.right = (q.right - 3) & ~1;
    q.top += 3;
    q.bottom -= 3;
    if (q.right <= q.left || q.bottom <= q.top) return QFR_OK;
    float cx[4], cy[4];
    const float ux[4] = {(float)q.left, (float)q.right, (float)q.right, (float)q.left};
    const float uy[4] = {(float)q.top, (float)q.top, (float)q.bottom, (float)q.bottom};
    float bx0 = 1e30f, by0 = 1e30f, bx1 = -1e30f, by1 = -1e30f;
    for (int i = 0; i < 4; ++i) {
        QFR_ToImage(&o->turn, ux[i], uy[i], &cx[i], &cy[i]);
        bx0 = std::fmin(bx0, cx[i]);
        by0 = std::fmin(by0, cy[i]);
        bx1 = std::fmax(bx1, cx[i]);
        by1 = std::fmax(by1, cy[i]);
    }
    const int32_t W = in->width, H = in->height;
    const int32_t X0 = bx0 < 0 ? 0 : (int32_t)bx0, Y0 = by0 < 0 ? 0 : (int32_t)by0;
    const int32_t X1 = bx1 > W - 1 ? W - 1 : (int32_t)bx1, Y1 = by1 > H - 1 ? H - 1 : (int32_t)by1;
    if (X1 < X0 || Y1 < Y0) return QFR_OK;
    const QFR_SRC src{in->data, in->pitch, W, H};
    uint8_t* band = nullptr;
    int32_t bandPitch = 0;
    uint8_t* dst;
    int32_t dstPitch;
    const bool inPlace = !out || out->data == in->data;
    // In place, results go to a band of rows so that sampling still reads unwarped pixels from
    // in->data. The band starts as a copy of those rows because whole rows are written back,
    // including pixels outside the quad.
    if (inPlace) {
        bandPitch = (W * 2 + 3) & ~3;
        band = (uint8_t*)QMem_Alloc(o->mem, bandPitch * (Y1 - Y0 + 1));
        if (!band) return QFR_NO_MEMORY;
        for (int32_t y = Y0; y <= Y1; ++y)
            std::memcpy(band + (size_t)(y - Y0) * bandPitch, in->data + (size_t)y * in->pitch, (size_t)W * 2);
        // Shifted back by Y0 rows so the loop can index with photo rows in both cases; only rows
        // Y0 to Y1 may be addressed through it.
        dst = band - (size_t)Y0 * bandPitch;
        dstPitch = bandPitch;
    } else {
        dst = out->data;
        dstPitch = out->pitch;
    }
    for (int32_t Y = Y0; Y <= Y1; ++Y) {
        QFR_ForQuadRow(cx, cy, Y, X0, X1, [&](int32_t xa, int32_t xb) {
            for (int32_t X = xa; X <= xb; ++X) {
                float px, py;
                QFR_ToUpright(&o->turn, (float)X, (float)Y, &px, &py);
                int64_t sx, sy;
                f.Eval((int64_t)(px * 32768.f), (int64_t)(py * 32768.f), sx, sy);
                float ix, iy;
                QFR_ToImage(&o->turn, (float)sx / 32768.f, (float)sy / 32768.f, &ix, &iy);
                int64_t qx = (int64_t)(ix * 32768.f), qy = (int64_t)(iy * 32768.f);
                const int64_t mx = (int64_t)(W - 1) << 15, my = (int64_t)(H - 1) << 15;
                // Near the photo's edge the turned-back position can fall outside the picture, so
                // it is limited to the centres of the first and last pixels.
                qx = qx < 0 ? 0 : (qx > mx ? mx : qx);
                qy = qy < 0 ? 0 : (qy > my ? my : qy);
                QFR_SampleYuyv(src, qx, qy, dst + (size_t)Y * dstPitch + (size_t)X * 2, (X & 1) != 0);
            }
        });
    }
    if (band) {
        for (int32_t y = Y0; y <= Y1; ++y)
            std::memcpy(in->data + (size_t)y * in->pitch, band + (size_t)(y - Y0) * bandPitch, (size_t)W * 2);
        QMem_Free(o->mem, band);
    }
    return QFR_OK;
}

}  // namespace

int32_t QFR_FieldWarp(QFR_OBJECT* o, QFR_IMAGE* in, QFR_IMAGE* out, const QFR_REGION* r)
{
    const int32_t layout = in->layout;
    const bool yuyv = layout == 3;
    const bool inPlace = !out || out->data == in->data;
    if (o->roll != 0 && !yuyv) return QFR_BAD_ARG;  // 24-bit layouts are warped upright only
    QRECT rect = r->rect;
    if (rect.right <= rect.left || rect.bottom <= rect.top) return QFR_OK;
    // With a roll the region is in upright coordinates, whose frame can be larger than the photo,
    // so right and bottom are compared with the photo only when upright.
    if (rect.left < 0 || rect.top < 0 || (o->roll == 0 && (rect.right > in->width || rect.bottom > in->height)))
        return QFR_BAD_ARG;
    Field f(o->mem);
    if (o->roll != 0) {
        if (!MakeField(r, 0, 0, f)) return QFR_NO_MEMORY;
        return RolledYuyv(o, in, out, r, f);
    }
    const int32_t px = QFR_PixelBytes(layout);
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    QFR_SRC src;
    uint8_t* copy = nullptr;
    int32_t ox = 0, oy = 0;
    // Only the region is copied, so source positions and the field count from its corner; ox and
    // oy bring them back to photo coordinates when writing.
    if (inPlace) {
        const int32_t cp = (w * px + 3) & ~3;
        copy = (uint8_t*)QMem_Alloc(o->mem, cp * h);
        if (!copy) return QFR_NO_MEMORY;
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(copy + (size_t)y * cp, in->data + (size_t)(rect.top + y) * in->pitch + (size_t)rect.left * px,
                        (size_t)w * px);
        src = QFR_SRC{copy, cp, w, h};
        ox = rect.left;
        oy = rect.top;
    } else {
        src = QFR_SRC{in->data, in->pitch, in->width, in->height};
    }
    uint8_t* dst = inPlace ? in->data : out->data;
    const int32_t dstPitch = inPlace ? in->pitch : out->pitch;
    // A failure is kept in rc instead of returned, so that the copy is still freed at the end.
    int32_t rc = MakeField(r, ox, oy, f) ? QFR_OK : QFR_NO_MEMORY;
    const int32_t l = rect.left - ox, t = rect.top - oy, rr = rect.right - ox, b = rect.bottom - oy;
    if (yuyv) {
        // Both ends become even, 2 or 3 pixels or more inside the region: 0 and 100 give columns 2
        // to 95. Pixels in the margin are not written, so a separate output keeps what it held
        // there.
        const int32_t L = (l + 3) & ~1, R = (rr - 3) & ~1;
        if (rc == QFR_OK)
            rc = Grid(o->mem, f, L, R, t + 3, b - 3, 0, [&](int32_t x, int32_t y, Pos p) {
                uint8_t* d = dst + (size_t)(y + oy) * dstPitch + (size_t)(x + ox) * 2;
                QFR_SampleYuyv(src, p.x, p.y, d, ((x + ox) & 1) != 0);
            });
    } else {
        if (rc == QFR_OK)
            rc = Grid(o->mem, f, l + 1, rr - 1, t + 1, b - 1, 16384, [&](int32_t x, int32_t y, Pos p) {
                uint8_t* d = dst + (size_t)(y + oy) * dstPitch + (size_t)(x + ox) * 3;
                QFR_Sample24(src, p.x, p.y, d);
            });
    }
    if (copy) QMem_Free(o->mem, copy);
    return rc;
}
