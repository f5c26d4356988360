// Contour pass of the key-point locator: the upright colour crop of an
// enlarged face box, the chin and the two cheek contour points.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <tuple>

#include "points/internal/qfp_locate_internal.h"

namespace {

// Clamps to the inclusive range lo..hi, so an image size has to be passed as size - 1.
inline int32_t clampi(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// One axis of the bilinear resample: indices relative to the anchor and the
// Q16 fraction, kept inside the box.
struct Axis {
    int32_t i0, i1, f;
};

// Splits the Q16 offset o, measured from the left or top edge of the box, into two neighbouring
// indices and a fraction. At the far edge both indices step back by one and the fraction grows to
// make up for it: with extent 10 and o = 9 << 16 the pair 9, 10 becomes 8, 9 with f = 65536, which
// puts the full weight on index 9.
inline Axis forwardAxis(int64_t o, int32_t extent)
{
    Axis a;
    a.i0 = (int32_t)(o >> 16);
    a.i1 = a.i0 + 1;
    if (a.i1 > extent - 1) {
        a.i1 = extent - 1;
        a.i0 = a.i1 - 1;
    }
    a.f = (int32_t)(o - ((int64_t)a.i0 << 16));
    return a;
}

// Mirror of forwardAxis for axes walked from the right or bottom edge, with indices of 0 or below.
// The shift rounds down, so an offset of -1.5 gives i0 = -2, i1 = -1 and f = 32768. At o = 0 the
// pair becomes -1, 0 with f = 65536, so the edge pixel itself is taken.
inline Axis backwardAxis(int64_t o)  // o <= 0
{
    Axis a;
    a.i0 = (int32_t)(o >> 16);
    a.i1 = a.i0 + 1;
    if (a.i1 > 0) {
        a.i1 = 0;
        a.i0 = -1;
    }
    a.f = (int32_t)(o - ((int64_t)a.i0 << 16));
    return a;
}

// Blends along x in both rows first, then blends the two results along y. Fractions are Q16: p00 =
// 100, p01 = 200 and fx = 32768 give 150 for the upper row.
inline int32_t bilinear(int32_t p00, int32_t p01, int32_t p10, int32_t p11, int32_t fx, int32_t fy)
{
    int32_t a = (int32_t)((((int64_t)p00 << 16) + (int64_t)fx * (p01 - p00)) >> 16) & 0xFF;
    int32_t b = (int32_t)((((int64_t)p10 << 16) + (int64_t)fx * (p11 - p10)) >> 16) & 0xFF;
    return (int32_t)((((int64_t)a << 16) + (int64_t)fy * (b - a)) >> 16) & 0xFF;
}

struct Resampler {
    const uint8_t* plane;
    int32_t W, H, pitch, format;
    // Inclusive box corners in source pixels, then the Q16 count of source pixels per crop pixel,
    // then the face orientation, which decides the edge each crop axis starts from.
    int32_t left, top, right, bottom, S, o;

    // absolute source columns/rows and fractions of crop pixel (c, k)
    void position(int32_t c, int32_t k, int32_t xs[2], int32_t ys[2], int32_t* fx, int32_t* fy) const
    {
        const int32_t ex = right - left + 1, ey = bottom - top + 1;
        Axis ax, ay;
        int32_t bx, by;
        // For the quarter turns the crop row k drives the source column and the crop column c
        // drives the source row. In case 2 the crop's rows advance rightwards and its columns
        // climb from the bottom edge, so a chin pointing right in the source ends up at the bottom
        // of the crop. turnIntoCrop has to describe the same mapping for points.
        switch (o) {
        case 2:
            ax = forwardAxis((int64_t)k * S, ex);
            bx = left;
            ay = backwardAxis(-(int64_t)c * S);
            by = bottom;
            break;
        case 3:
            ax = backwardAxis(-(int64_t)k * S);
            bx = right;
            ay = forwardAxis((int64_t)c * S, ey);
            by = top;
            break;
        case 4:
            ax = backwardAxis(-(int64_t)c * S);
            bx = right;
            ay = backwardAxis(-(int64_t)k * S);
            by = bottom;
            break;
        default:
            ax = forwardAxis((int64_t)c * S, ex);
            bx = left;
            ay = forwardAxis((int64_t)k * S, ey);
            by = top;
            break;
        }
        // The axis helpers only keep indices inside the box, and a box one pixel wide still yields
        // an index of -1 next to the anchor, so the final positions are clamped to the plane as
        // well.
        xs[0] = clampi(bx + ax.i0, 0, W - 1);
        xs[1] = clampi(bx + ax.i1, 0, W - 1);
        ys[0] = clampi(by + ay.i0, 0, H - 1);
        ys[1] = clampi(by + ay.i1, 0, H - 1);
        *fx = ax.f;
        *fy = ay.f;
    }

    int32_t sampleByte(const int32_t xs[2], const int32_t ys[2], int32_t fx, int32_t fy, int32_t bytesPerPixel,
                       int32_t channel) const
    {
        const uint8_t* r0 = plane + (int64_t)ys[0] * pitch;
        const uint8_t* r1 = plane + (int64_t)ys[1] * pitch;
        auto at = [&](const uint8_t* r, int32_t x) { return (int32_t)r[x * bytesPerPixel + channel]; };
        return bilinear(at(r0, xs[0]), at(r0, xs[1]), at(r1, xs[0]), at(r1, xs[1]), fx, fy);
    }

    // chroma byte at offset off (0..3) of the 4:2:2 pair holding each corner column
    int32_t sampleChroma(const int32_t xs[2], const int32_t ys[2], int32_t fx, int32_t fy, int32_t off) const
    {
        const uint8_t* r0 = plane + (int64_t)ys[0] * pitch;
        const uint8_t* r1 = plane + (int64_t)ys[1] * pitch;
        // Two neighbouring columns share one group of four bytes: columns 4 and 5 both read bytes
        // 8 to 11. Dropping the low bit of x keeps the offset on the same chroma component
        // whichever column of the pair is asked for.
        auto at = [&](const uint8_t* r, int32_t x) { return (int32_t)r[4 * (x >> 1) + off]; };
        return bilinear(at(r0, xs[0]), at(r0, xs[1]), at(r1, xs[0]), at(r1, xs[1]), fx, fy);
    }
};

// Writes the crop in the same pixel format as the source. dst must hold Hc rows of stride bytes.
void resampleFaceCrop(const Resampler& rs, uint8_t* dst, int32_t Wc, int32_t stride, int32_t Hc)
{
    const bool lumaFirst = rs.format == QSVL_PAF_YUYV || rs.format == QSVL_PAF_YVYU;
    for (int32_t k = 0; k < Hc; ++k) {
        uint8_t* d = dst + (int64_t)k * stride;
        // The range test relies on the packed 4:2:2 constants lying between QSVL_PAF_YUYV and
        // QSVL_PAF_VYUY.
        if (rs.format >= QSVL_PAF_YUYV && rs.format <= QSVL_PAF_VYUY) {
            // Works on pixel pairs because two pixels share their chroma. The pair's first chroma
            // byte is sampled at the position of its left pixel and the second at that of its
            // right pixel. An odd last column would not be written, which is why contourCropSize
            // makes both sides even.
            for (int32_t c = 0; c + 1 < Wc; c += 2) {
                int32_t xa[2], ya[2], fxa, fya, xb[2], yb[2], fxb, fyb;
                rs.position(c, k, xa, ya, &fxa, &fya);
                rs.position(c + 1, k, xb, yb, &fxb, &fyb);
                if (lumaFirst) {
                    d[2 * c] = (uint8_t)rs.sampleByte(xa, ya, fxa, fya, 2, 0);
                    d[2 * c + 1] = (uint8_t)rs.sampleChroma(xa, ya, fxa, fya, 1);
                    d[2 * c + 2] = (uint8_t)rs.sampleByte(xb, yb, fxb, fyb, 2, 0);
                    d[2 * c + 3] = (uint8_t)rs.sampleChroma(xb, yb, fxb, fyb, 3);
                } else {
                    d[2 * c] = (uint8_t)rs.sampleChroma(xa, ya, fxa, fya, 0);
                    d[2 * c + 1] = (uint8_t)rs.sampleByte(xa, ya, fxa, fya, 2, 1);
                    d[2 * c + 2] = (uint8_t)rs.sampleChroma(xb, yb, fxb, fyb, 2);
                    d[2 * c + 3] = (uint8_t)rs.sampleByte(xb, yb, fxb, fyb, 2, 1);
                }
            }
            continue;
        }
        for (int32_t c = 0; c < Wc; ++c) {
            int32_t xs[2], ys[2], fx, fy;
            rs.position(c, k, xs, ys, &fx, &fy);
            if (rs.format == QSVL_PAF_BGR24 || rs.format == QSVL_PAF_RGB24) {
                for (int ch = 0; ch < 3; ++ch) d[3 * c + ch] = (uint8_t)rs.sampleByte(xs, ys, fx, fy, 3, ch);
            } else {
                // The remaining formats are sampled as one byte per pixel from the start of the
                // plane.
                d[c] = (uint8_t)rs.sampleByte(xs, ys, fx, fy, 1, 0);
            }
        }
    }
}

/* ---- contour searches on the crop ---- */

struct Crop {
    const uint8_t* data;
    int32_t W, H, stride, format;
};

// Colour triple image (luma, two chroma bytes) of a rectangle of the crop.
QFP_LIMAGE* tripleImage(QMEM_HANDLE mem, const Crop& cr, int32_t l, int32_t t, int32_t r, int32_t b)
{
    // The bounds l, t, r, b are inclusive, hence the + 1. The caller owns the result and must free
    // it.
    QFP_LIMAGE* img = qfpNewImage(mem, r - l + 1, b - t + 1, 3, 1);
    if (!img) return nullptr;
    for (int32_t y = t; y <= b; ++y) {
        const uint8_t* s = cr.data + (int64_t)y * cr.stride;
        uint8_t* d = qfpRow(img, y - t);
        for (int32_t X = l; X <= r; ++X, d += 3) {
            switch (cr.format) {
            // Both chroma orders share a case, so the two chroma bytes may arrive swapped. That
            // only flips the sign of the difference edgeMap forms, and radialProjection squares or
            // takes the absolute value of its projection, so the sign does not matter there.
            case QSVL_PAF_YUYV:
            case QSVL_PAF_YVYU:
                d[0] = s[2 * X];
                d[1] = s[4 * (X >> 1) + 1];
                d[2] = s[4 * (X >> 1) + 3];
                break;
            case QSVL_PAF_UYVY:
            case QSVL_PAF_VYUY:
                d[0] = s[2 * X + 1];
                d[1] = s[4 * (X >> 1)];
                d[2] = s[4 * (X >> 1) + 2];
                break;
            case QSVL_PAF_BGR24: {
                const int32_t B = s[3 * X], G = s[3 * X + 1], R = s[3 * X + 2];
                // Fixed point with 10 fraction bits: the weights add up to 1024, so equal B, G and
                // R give that same value as luma. The 512 rounds to nearest.
                const int32_t Y = clampi((117 * B + 601 * G + 306 * R + 512) >> 10, 0, 255);
                d[0] = (uint8_t)Y;
                // 131584 is 128 * 1024 + 512, an offset of 128 plus rounding, so a grey pixel gets
                // 128 in both chroma bytes.
                d[1] = (uint8_t)clampi((730 * (R - Y) + 131584) >> 10, 0, 255);
                d[2] = (uint8_t)clampi((578 * (B - Y) + 131584) >> 10, 0, 255);
                break;
            }
            default:
                // Three equal bytes make the chroma difference zero everywhere, which leads
                // edgeMap to use luma alone.
                d[0] = d[1] = d[2] = s[X];
                break;
            }
        }
    }
    return img;
}

// Working images of one edge map. L and C have the size of the triple image, the others are
// smaller by the margin m on every side. The caller of edgeMap releases them after a failure too,
// since edgeMap leaves whatever it managed to allocate in here.
struct Planes {
    QFP_LIMAGE *L = nullptr, *C = nullptr, *lgx = nullptr, *lgy = nullptr, *cgx = nullptr, *cgy = nullptr,
               *map = nullptr;
    void release(QMEM_HANDLE mem)
    {
        for (QFP_LIMAGE** p : {&L, &C, &lgx, &lgy, &cgx, &cgy, &map}) qfpFreeImage(mem, p);
    }
};

// Output pixel (0, 0) belongs to input pixel (m, m), so the outputs must measure w - 2m by h - 2m.
// Anything found in them has to be shifted by m to get back to input coordinates.
void centralGradients(const QFP_LIMAGE* P, QFP_LIMAGE* gx, QFP_LIMAGE* gy, int32_t m)
{
    const int32_t w = P->width, h = P->height;
    for (int32_t y = m; y < h - m; ++y)
        for (int32_t x = m; x < w - m; ++x) {
            qfpRow16(gx, y - m)[x - m] = (int16_t)((qfpRow16(P, y)[x + m] - qfpRow16(P, y)[x - m]) / 2);
            qfpRow16(gy, y - m)[x - m] = (int16_t)((qfpRow16(P, y + m)[x] - qfpRow16(P, y - m)[x]) / 2);
        }
}

// Keeps a gradient's length along the line to (rx, ry) where the two are nearly parallel, in
// either direction, writes 0 elsewhere and returns the largest value. The reference point may lie
// outside the image.
int32_t radialProjection(int32_t w, int32_t h, int32_t rx, int32_t ry, const QFP_LIMAGE* gx, const QFP_LIMAGE* gy,
                         int32_t* out)
{
    int32_t best = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int64_t gxv = qfpRow16(gx, y)[x], gyv = qfpRow16(gy, y)[x];
            const int64_t dx = rx - x, dy = ry - y;
            const int64_t v = gxv * dx + gyv * dy, d2 = dx * dx + dy * dy;
            int32_t val = 0;
            // Compares squared cosines to avoid a root for every pixel: 955/1024 means a cosine
            // above about 0.966, or within roughly 15 degrees. For gradient (10, 0) an offset of
            // (4, 1) passes, 1638400 against 1623500, and yields 40 / 4 = 10, while (3, 1) fails,
            // 921600 against 955000. A zero gradient or the reference pixel itself stays 0.
            if (d2 > 0 && v * v * 1024 > d2 * (gxv * gxv + gyv * gyv) * 955) {
                uint32_t root = QFP_ISqrt64((uint32_t)d2, (uint32_t)(d2 >> 32));
                val = (int32_t)(llabs(v) / (root ? root : 1));
            }
            out[(int64_t)y * w + x] = val;
            best = std::max(best, val);
        }
    return best;
}

// Luma/chroma planes, gradients of margin m and the radial edge map toward (rx, ry).
bool edgeMap(QMEM_HANDLE mem, const QFP_LIMAGE* tri, int32_t m, int32_t rx, int32_t ry, Planes* pl)
{
    const int32_t w = tri->width, h = tri->height, mw = w - 2 * m, mh = h - 2 * m;
    // Failing here means the image is too small for the margin and nothing was allocated. The same
    // false also reports failed allocation, so callers tell the two apart by the image size.
    if (mw <= 0 || mh <= 0) return false;
    pl->L = qfpNewImage(mem, w, h, 1, 2);
    pl->C = qfpNewImage(mem, w, h, 1, 2);
    pl->lgx = qfpNewImage(mem, mw, mh, 1, 2);
    pl->lgy = qfpNewImage(mem, mw, mh, 1, 2);
    pl->cgx = qfpNewImage(mem, mw, mh, 1, 2);
    pl->cgy = qfpNewImage(mem, mw, mh, 1, 2);
    pl->map = qfpNewImage(mem, mw, mh, 1, 2);
    // One block holds two int32 maps, chroma projections in A and luma projections in B directly
    // behind it, hence 8 bytes per map pixel.
    auto* A = static_cast<int32_t*>(QMem_Alloc(mem, (int32_t)(((int64_t)mw * mh * 8 + 7) & ~7)));
    if (!pl->L || !pl->C || !pl->lgx || !pl->lgy || !pl->cgx || !pl->cgy || !pl->map || !A) {
        if (A) QMem_Free(mem, A);
        return false;
    }
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = qfpRow(tri, y);
        for (int32_t x = 0; x < w; ++x) {
            qfpRow16(pl->L, y)[x] = s[3 * x];
            // The difference of the two chroma bytes can be negative, which is why the planes have
            // 16-bit elements.
            qfpRow16(pl->C, y)[x] = (int16_t)(s[3 * x + 1] - s[3 * x + 2]);
        }
    }
    centralGradients(pl->L, pl->lgx, pl->lgy, m);
    centralGradients(pl->C, pl->cgx, pl->cgy, m);
    int32_t* B = A + (int64_t)mw * mh;
    const int32_t Ma = radialProjection(mw, mh, rx, ry, pl->cgx, pl->cgy, A);
    int32_t Mb = radialProjection(mw, mh, rx, ry, pl->lgx, pl->lgy, B);
    // Keeps the division below defined when luma shows no radial edge at all.
    if (Mb < 2) Mb = 1;
    for (int32_t y = 0; y < mh; ++y)
        for (int32_t x = 0; x < mw; ++x) {
            // Luma edges are rescaled so that their peak equals the chroma peak, then the stronger
            // of the two counts. With Ma = 40 and Mb = 80, a luma value of 60 becomes 30 and beats
            // a chroma value of 20. Without any chroma edge the luma values are taken unscaled.
            const int64_t i = (int64_t)y * mw + x;
            int32_t v;
            if (Ma == 0)
                v = B[i];
            else if (A[i] || B[i])
                v = std::max<int32_t>(A[i], (int32_t)((int64_t)Ma * B[i] / Mb));
            else
                v = 0;
            qfpRow16(pl->map, y)[x] = (int16_t)std::min(v, 32767);
        }
    QMem_Free(mem, A);
    return true;
}

// Returns a row of the map, not of the luma plane. It looks for a row that has strong edges and is
// dark, using only a strip of up to 12 columns around the middle.
int32_t findChinRow(const QFP_LIMAGE* luma, const QFP_LIMAGE* map)
{
    const int32_t w = map->width, h = map->height;
    // A row needs three rows above and below it for its sum, so a map of six rows or fewer has no
    // row to score.
    if (h <= 6) return h / 2;
    const int32_t c0 = std::max(0, w / 2 - 6), c1 = std::min(w - 1, w / 2 + 6);
    int32_t E[512], G[512];
    // Bounds the scan to the size of the two arrays.
    const int32_t rows = std::min(h, 512);
    int32_t minE = INT32_MAX, maxE = INT32_MIN, minG = INT32_MAX, maxG = INT32_MIN;
    for (int32_t y = 3; y <= rows - 4; ++y) {
        int32_t e = 0, g = 0;
        for (int32_t v = y - 3; v <= y + 3; ++v)
            for (int32_t x = c0; x < c1; ++x) {
                e += qfpRow16(map, v)[x];
                // The map starts one pixel inside the luma plane because locateChin builds it with
                // margin 1. The + 1 on both indices picks the luma of the same pixel.
                g += qfpRow16(luma, v + 1)[x + 1];
            }
        E[y] = e;
        G[y] = g;
        minE = std::min(minE, e);
        maxE = std::max(maxE, e);
        minG = std::min(minG, g);
        maxG = std::max(maxG, g);
    }
    int32_t best = 3, bestV = INT32_MIN;
    for (int32_t y = 3; y <= rows - 4; ++y) {
        // Both sums are stretched to 0..999 over the rows scanned, so their different units can be
        // mixed. The + 1 avoids dividing by zero when all rows are equal.
        const int64_t e = (int64_t)(E[y] - minE) * 1000 / (maxE + 1 - minE);
        const int64_t g = (int64_t)(G[y] - minG) * 1000 / (maxG + 1 - minG);
        // Darkness weighs more than edge strength: a row with e = 900 and g = 300 scores about 60,
        // while one with e = 999 and g = 900 scores about -330.
        const int32_t v = (int16_t)(int32_t)(0.3 * e - (1.0 - 0.3) * g);
        // The strict comparison keeps the topmost row on ties.
        if (v > bestV) {
            bestV = v;
            best = y;
        }
    }
    return best;
}

// Slides a slanted line, 13 columns wide and as high as the map, across the edge map and reports
// the columns where its sum peaks. Results are map columns of the line's centre, listed from the
// inner side of the face outwards, at most 10; curveScoring depends on that order.
int32_t cheekCandidates(QMEM_HANDLE mem, const QFP_LIMAGE* map, int32_t k, int32_t out[10])
{
    const int32_t w = map->width, h = map->height;
    // Without room for the 13 columns there are no candidates. The caller then falls back to a
    // fixed column, as it does after a failed allocation here.
    if (w < 13) return 0;
    auto* Q = static_cast<int32_t*>(QMem_Alloc(mem, (w * 4 + 7) & ~7));
    if (!Q) return 0;
    memset(Q, 0, (size_t)w * 4);
    bool marked[13][64];
    const int32_t hh = std::min(h, 64);
    for (int32_t j = 0; j <= 12; ++j) {
        for (int32_t y = 0; y < hh; ++y) marked[j][y] = false;
        // The line runs down to the right for the left cheek (k = 0) and down to the left for the
        // right one, following a jaw that narrows towards the chin. With h = 21, column j = 3 is
        // centred on row 5 for k = 0 and on row 15 for k = 1, and two rows on either side count
        // too.
        const int32_t t = (k == 0 ? j : 12 - j) * (h - 1) / 12;
        for (int32_t y = std::max(0, t - 2); y <= std::min(hh - 1, t + 2); ++y) marked[j][y] = true;
    }
    int32_t Qmax = 0;
    // c is the centre column; stopping six columns short of either edge keeps c + j - 6 inside the
    // map.
    for (int32_t c = 6; c <= w - 7; ++c) {
        int32_t s = 0;
        for (int32_t j = 0; j <= 12; ++j)
            for (int32_t y = 0; y < hh; ++y)
                if (marked[j][y]) s += qfpRow16(map, y)[c + j - 6];
        Q[c] = s;
        Qmax = std::max(Qmax, s);
    }
    int32_t n = 0;
    if (Qmax > 1) {
        if (k == 1) {
            int32_t c = 6;
            while (c < w - 6 && n < 10) {
                // A peak must exceed 60 percent of the maximum. After climbing to its top, the
                // scan moves on until the sum has dropped to half the maximum and a fifth of the
                // usable width is behind it, so one ridge does not fill the list. With Qmax = 100
                // and w = 62 that means a sum above 60, then at least 10 columns.
                if (Q[c] > Qmax * 3 / 5) {
                    while (c + 1 < w - 6 && Q[c + 1] >= Q[c]) ++c;
                    const int32_t top = c;
                    out[n++] = top;
                    while (c < w - 6 && (Q[c] > Qmax / 2 || c < top + (w - 12) / 5)) ++c;
                }
                ++c;
            }
        } else {
            // Same search mirrored: the left cheek's inner side is its right end, so the scan runs
            // leftwards.
            int32_t c = w - 7;
            while (c >= 6 && n < 10) {
                if (Q[c] > 0.6 * Qmax) {
                    while (c - 1 >= 6 && Q[c - 1] >= Q[c]) --c;
                    const int32_t top = c;
                    out[n++] = top;
                    while (c >= 6 && (Q[c] > 0.5 * Qmax || c > top - 0.2 * (w - 12))) --c;
                }
                --c;
            }
        }
    }
    QMem_Free(mem, Q);
    return n;
}

// Curve scoring of the cheek candidates (three-byte formats): each candidate
// is joined to the chin by quadratic and cubic curves, and the curve whose
// normals agree best with the image gradient scores the candidate. Returns the
// chosen column, or -1 when no candidate has a defined score.
int32_t curveScoring(QMEM_HANDLE mem, const Crop& cr, const int32_t* cand, int32_t n, int32_t k, QPOINT chin,
                     int32_t cy)
{
    // Candidates run from inner to outer, so the last one is the farthest from the chin and its
    // column bounds the region that has to be examined.
    const int32_t last = cand[n - 1];
    int32_t top = std::max(0, cy - 9), bottom = std::min(cr.H - 1, chin.y + 9);
    int32_t left = k == 0 ? last - 9 : chin.x - 9, right = k == 0 ? chin.x + 9 : last + 9;
    left = std::max(0, left);
    right = std::min(cr.W - 1, right);
    if (right - left < 2 || bottom - top < 2) return -1;
    QFP_LIMAGE view = qfpView(cr.W, cr.H, 3, cr.stride, const_cast<uint8_t*>(cr.data));
    QFP_LIMAGE* part = qfpCopyRect(mem, &view, left, top, right, bottom);
    if (!part) return -1;
    double t = 1.0;
    int32_t rw = part->width, rh = part->height;
    // Limits the region to 50 rows and shrinks the width by the same factor; t then carries every
    // point into the reduced region. A region of 60 x 100 gives t = 0.5 and becomes 30 x 50.
    if (rh > 50) {
        t = 50.0 / rh;
        rw = std::max(1, (int32_t)(rw * t));
        rh = 50;
    }
    QFP_LIMAGE* reg = qfpNewImage(mem, rw, rh, 3, 1);
    if (!reg) {
        qfpFreeImage(mem, &part);
        return -1;
    }
    qfpResizeNearest(part, reg);
    qfpFreeImage(mem, &part);
    if (qfpBoxBlur(mem, reg, 9) != 0) {
        qfpFreeImage(mem, &reg);
        return -1;
    }
    const QPOINT q{(int32_t)((chin.x - left) * t), (int32_t)((chin.y - top) * t)};
    auto px = [&](int32_t x, int32_t y, int32_t c) { return (int32_t)qfpRow(reg, y)[3 * x + c]; };
    // Lies below every score that can occur, so the first candidate that gets a score is taken
    // even if that score is 0.
    double bestScore = -2147483648.0;
    int32_t chosen = -1;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t u = (int32_t)((cand[i] - left) * t + 0.5 - q.x), v = (int32_t)((cy - top) * t + 0.5 - q.y);
        const int32_t len = abs(u) + 1;
        // This also keeps the divisor abs(u) - 1 in the final score from being zero.
        if (abs(u) <= 1) continue;  // no inner curve point: no score
        double curveBest = 0.0;
        for (int e = 2; e <= 3; ++e) {
            // The curve is y = a * x^e with the chin as origin, level there and passing through
            // the candidate at (u, v). For u = -10, v = -20 and e = 2, a is -0.2 and the curve is
            // at y = -5 for x = -5.
            const double a = v / pow((double)u, e);
            double score = 0.0;
            auto X = [&](int32_t j) { return k == 0 ? u + j : j; };
            auto Y = [&](int32_t j) { return (int32_t)(a * pow((double)X(j), e)); };
            // The two end points are left out since the normal needs a curve point on either side.
            for (int32_t j = 1; j <= len - 2; ++j) {
                // The chord between the neighbouring points turned by 90 degrees, used as the
                // curve's normal at j.
                const int32_t nx = Y(j - 1) - Y(j + 1), ny = X(j + 1) - X(j - 1);
                const int32_t gx0 = q.x + X(j), gy0 = q.y + Y(j);
                if (gx0 < 1 || gy0 < 1 || gx0 >= rw - 1 || gy0 >= rh - 1) continue;
                int32_t gdx = 0, gdy = 0, gbest = -1;
                // Uses the gradient of whichever colour channel changes most at this pixel.
                for (int32_t c = 0; c < 3; ++c) {
                    const int32_t dx = px(gx0 + 1, gy0, c) - px(gx0 - 1, gy0, c);
                    const int32_t dy = px(gx0, gy0 + 1, c) - px(gx0, gy0 - 1, c);
                    if (dx * dx + dy * dy > gbest) {
                        gbest = dx * dx + dy * dy;
                        gdx = dx;
                        gdy = dy;
                    }
                }
                if (gbest <= 0) continue;
                const double dot = fabs((double)nx * gdx + (double)ny * gdy);
                const double nn = sqrt((double)nx * nx + (double)ny * ny), gn = sqrt((double)gbest);
                // Counts a point only when gradient and normal are within about 18 degrees of each
                // other, and adds the gradient's length along the normal, so strong edges weigh
                // more than faint ones.
                if (nn > 0 && dot / (nn * gn) > 0.95) score += dot / nn;
            }
            curveBest = std::max(curveBest, score);
        }
        // Favours inner candidates slightly with factors 1.06, 1.04 and 1.02. From the fourth on
        // the score is 0, so such a candidate is chosen only when none of the first three could be
        // scored.
        const double weight = i < 3 ? 1.0 + 0.02 * (3 - i) : 0.0;
        // Averages over the inner curve points, so that a longer curve does not win by its length.
        const double sc = (int32_t)curveBest / (double)(abs(u) - 1) * weight;
        if (sc > bestScore) {
            bestScore = sc;
            chosen = cand[i];
        }
    }
    qfpFreeImage(mem, &reg);
    return chosen;
}

// Chin point 14: the chin row found in the edges of the band between the
// mouth corners from yA to yB, below mouth centre M.
int32_t locateChin(QMEM_HANDLE mem, const Crop& cr, QPOINT* p, QPOINT M, int32_t yA, int32_t yB)
{
    const int32_t Wc = cr.W;
    QFP_LIMAGE* tri = tripleImage(mem, cr, clampi(p[8].x, 0, Wc - 1), yA, clampi(p[10].x, 0, Wc - 1), yB);
    if (!tri) return QFACE_NO_MEMORY;
    Planes pl;
    // The reference point is given in map coordinates, which start one pixel inside the rectangle.
    // The band begins no higher than the mouth centre, so the row comes out as 0 and edges are
    // judged towards the top of the band.
    const int32_t rx = std::max(0, M.x - (p[8].x + 1)), rry = std::max(0, M.y - (yA + 1));
    if (edgeMap(mem, tri, 1, rx, rry, &pl)) {
        // Adds back the band's top and the margin of 1: with yA = 100, map row 12 is crop row 113.
        p[14].y = yA + 1 + findChinRow(pl.L, pl.map);
    } else if (tri->width > 2 && tri->height > 2) {
        // A rectangle larger than 2 pixels each way leaves a non-empty map at margin 1, so the
        // failure must have been memory. A smaller one is no error and takes the middle row of the
        // band.
        pl.release(mem);
        qfpFreeImage(mem, &tri);
        return QFACE_NO_MEMORY;
    } else {
        p[14].y = (yA + yB) / 2;
    }
    pl.release(mem);
    qfpFreeImage(mem, &tri);
    return QFACE_OK;
}

// Cheek point 12 + k at row cy: among the edge candidates of the cheek window
// (winL..winR, wt..wb), the best scored curve on colour crops, else the
// one nearest the face axis ax; ry is the row above the window the edges face.
int32_t locateCheek(QMEM_HANDLE mem, const Crop& cr, QPOINT* p, int k, int32_t winL, int32_t winR, int32_t wt,
                    int32_t wb, int32_t ax, int32_t ry, int32_t cy)
{
    const int32_t Wc = cr.W, Hc = cr.H;
    QFP_LIMAGE* tri = tripleImage(mem, cr, winL, wt, winR, wb);
    if (!tri || qfpBoxBlur(mem, tri, 5) != 0) {
        qfpFreeImage(mem, &tri);
        return QFACE_NO_MEMORY;
    }
    Planes pl;
    // The edges must face the face axis. The left window lies left of
    // the axis, so its reference column is positive; the right window
    // lies right of it and its reference column is negative. Clamping
    // that to 0 would move the right cheek's reference off the axis
    // onto the window's inner edge, tilting every radial direction of
    // that window upward and losing the contour to inner folds, so
    // the column is kept as it is; the row above the window is kept
    // on its top row for both sides alike.
    const int32_t rx = ax - 2 - winL, rry = std::max(0, ry - (wt + 2));
    // locateContour only calls this for windows that leave a map after the margin of 2, so false
    // can only mean that memory ran out.
    if (!edgeMap(mem, tri, 2, rx, rry, &pl)) {
        pl.release(mem);
        qfpFreeImage(mem, &tri);
        return QFACE_NO_MEMORY;
    }
    int32_t cand[10];
    const int32_t n = cheekCandidates(mem, pl.map, k, cand);
    const int32_t mw = pl.map->width;
    int32_t x;
    if (n == 0) {
        // Picks the column a third of the map in from the outer side, matching the default set in
        // locateContour.
        x = winL + 2 + (k == 0 ? mw / 3 : 2 * mw / 3);
    } else if (n == 1) {
        x = cand[0] + winL + 2;
    } else {
        // From map columns to crop columns: window start plus the margin of 2. curveScoring
        // expects crop columns.
        for (int32_t i = 0; i < n; ++i) cand[i] += winL + 2;
        x = -1;
        if (cr.format == QSVL_PAF_BGR24) x = curveScoring(mem, cr, cand, n, k, p[14], cy);
        if (x < 0) {
            // nearest to the face axis (the first on ties)
            x = cand[0];
            for (int32_t i = 1; i < n; ++i)
                if (abs(cand[i] - ax) < abs(x - ax)) x = cand[i];
        }
    }
    p[12 + k] = {clampi(x, 0, Wc - 1), clampi(cy, 0, Hc - 1)};
    pl.release(mem);
    qfpFreeImage(mem, &tri);
    return QFACE_OK;
}

// Works entirely in upright crop coordinates. Points 0 to 10 must already be converted; 12, 13 and
// 14 are written here.
int32_t locateContour(QMEM_HANDLE mem, const Crop& cr, QPOINT* p, QFP_PROGRESSCB cb, void* user, int32_t P)
{
    const int32_t Wc = cr.W, Hc = cr.H;
    auto mid = [](QPOINT a, QPOINT b) { return QPOINT{(a.x + b.x + 1) >> 1, (a.y + b.y + 1) >> 1}; };
    const QPOINT EL = mid(p[0], p[3]), ER = mid(p[4], p[7]), M = mid(p[8], p[10]);
    const int32_t wm = p[10].x - p[8].x + 1;
    const QPOINT a = mid(p[4], p[6]), b0 = mid(p[0], p[2]);
    // This distance between two facial points is the unit for the offsets below, so they scale
    // with the face. It is unrelated to the resampling step of the same name.
    const int32_t S = (int32_t)sqrt((double)(a.x - b0.x) * (a.x - b0.x) + (double)(a.y - b0.y) * (a.y - b0.y));
    const int32_t ax = ((((EL.x + ER.x) >> 1) + M.x) + 1) >> 1;
    // ry lies 60 percent of the way from the eye-level mean to the mouth and cy 90 percent: with
    // the means at row 50 and the mouth at row 100 they are 80 and 95.
    const int32_t ry = (6 * M.y + 2 * (EL.y + ER.y) + 5) / 10;
    const int32_t cy = (((EL.y + ER.y) >> 1) + 9 * M.y + 5) / 10;
    // The chin is sought between 0.45 and 0.85 of S below the mouth: for M.y = 100 and S = 60,
    // rows 127 to 151.
    int32_t yA = (int32_t)(M.y + 0.45 * S + 0.5), yB = (int32_t)(M.y + 0.85 * S + 0.5);
    if (yB > Hc - 1) yB = Hc - 1;
    if (yA > Hc - 1) yA = M.y;
    const int32_t hb = yB - yA + 1;

    // cheek windows (clipped to the crop)
    const int32_t bb = S * 17 / 20;
    // With S = 60, bb is 51 and the left window spans from 57 to 11 columns left of p[8]. The
    // right window mirrors this at p[10].
    int32_t wl0 = std::max(0, p[8].x - bb - 6), wl1 = p[8].x - bb / 3 + 6;
    // A window that would end off the crop is stretched back to the nearest facial point on that
    // side.
    if (wl1 < 0) wl1 = std::min(p[8].x, EL.x);
    int32_t wr0 = p[10].x + bb / 3 - 6, wr1 = std::min(Wc - 1, p[10].x + bb + 6);
    if (wr0 > Wc - 1) wr0 = std::max(p[10].x, ER.x);
    wl1 = std::min(wl1, Wc - 1);
    wr0 = std::max(wr0, 0);
    const int32_t wt = std::max(0, cy - 12), wb = std::min(Hc - 1, cy + 12);
    const int32_t winL[2] = {wl0, wr0}, winR[2] = {wl1, wr1};
    // default cheek points: a third into each window at the cheek row
    for (int k = 0; k < 2; ++k) {
        // Subtracts the margin of 2 on both sides to get the width locateCheek's map would have.
        // These defaults remain if a window is too small or the pass stops early.
        const int32_t mw = winR[k] - winL[k] + 1 - 4;
        p[12 + k] = {clampi(winL[k] + 2 + (k == 0 ? mw / 3 : 2 * mw / 3), 0, Wc - 1), clampi(cy, 0, Hc - 1)};
    }
    // Too narrow a mouth or too thin a band rules out the edge search; the cheeks keep their
    // defaults, and this counts as success.
    if (hb < 3 || wm < 3 || yA < 0) {
        p[14] = {M.x, (yA + yB) / 2};
        return QFACE_OK;
    }
    // chin
    p[14].x = M.x;
    // The chin comes before the cheeks because curveScoring draws its curves from p[14].
    const int32_t chin = locateChin(mem, cr, p, M, yA, yB);
    if (chin != QFACE_OK) return chin;
    // Progress covers the range from P to 100 in steps of 40, 70 and 100 percent: for P = 50 the
    // callback gets 70, 85 and 100. A nonzero return cancels.
    if (cb && cb(P + (100 - P) * 4 / 10, 0, user) != 0) return QFACE_CANCELLED;
    // cheeks
    for (int k = 0; k < 2; ++k) {
        // More than 4 columns and at least 6 rows guarantee a non-empty map after the margin of 2.
        if (winR[k] - winL[k] + 1 > 4 && wb - wt >= 5) {
            const int32_t cheek = locateCheek(mem, cr, p, k, winL[k], winR[k], wt, wb, ax, ry, cy);
            if (cheek != QFACE_OK) return cheek;
        }
        if (cb && cb(P + (100 - P) * (3 * k + 7) / 10, 0, user) != 0) return QFACE_CANCELLED;
    }
    return QFACE_OK;
}

// The face box grown toward the chin for the face's orientation o (1 upright,
// 2 and 3 turned a quarter, 4 upside down), its left edge on an even column,
// clamped to the image.
QRECT contourSearchBox(const QRECT& box, int32_t o, int32_t W, int32_t H)
{
    // Each orientation adds 100 pixels on the side the chin points to and 50 on both sides across
    // it.
    int32_t l = box.left, t = box.top, r = box.right, b = box.bottom;
    switch (o) {
    case 1:
        l -= 50;
        r += 50;
        b += 100;
        break;
    case 2:
        r += 100;
        t -= 50;
        b += 50;
        break;
    case 3:
        l -= 100;
        t -= 50;
        b += 50;
        break;
    case 4:
        l -= 50;
        r += 50;
        t -= 100;
        break;
    default:
        break;
    }
    // Moves the whole box by one column, keeping its width, so that it starts on a 4:2:2 pair.
    if (l & 1) {
        l -= 1;
        r -= 1;
    }
    return QRECT{std::max(l, 0), std::max(t, 0), std::min(r, W - 1), std::min(b, H - 1)};
}

// The crop's size for a search box of bw x bh: scaled by steps of 4/5 or 5/4
// until its area lies between 400 and 40000 pixels, both sides even.
void contourCropSize(int32_t bw, int32_t bh, int32_t* Wc, int32_t* Hc)
{
    // Sizes are kept in Q16 so that repeated steps do not pile up rounding. A 300 x 400 box goes
    // through 240 x 320 and 192 x 256 to 153 x 204, and the even result is 152 x 204.
    int64_t Wq = (int64_t)bw << 16, Hq = (int64_t)bh << 16, A = (int64_t)bw * bh;
    while (A > 40000) {
        Wq = (Wq / 5) << 2;
        Hq = (Hq / 5) << 2;
        A = (Wq >> 16) * (Hq >> 16);
    }
    while (A < 400) {
        Wq = (Wq >> 2) * 5;
        Hq = (Hq >> 2) * 5;
        A = (Wq >> 16) * (Hq >> 16);
    }
    *Wc = (int32_t)(Wq >> 16);
    *Hc = (int32_t)(Hq >> 16);
    *Wc -= *Wc & 1;
    *Hc -= *Hc & 1;
}

// A point of the (upright) crop turned into the orientation o's crop of Wc x
// Hc, and back.
void turnIntoCrop(int32_t o, int32_t Wc, int32_t Hc, int32_t* x, int32_t* y)
{
    // Input is a point scaled from the box but still in source orientation; Wc and Hc are the
    // upright crop's sides, already swapped for quarter turns. With o = 2 and Wc = 100, (10, 20)
    // becomes (79, 10).
    switch (o) {
    case 2:
        // The pair is built from the old x and y before either is assigned, so no temporary is
        // needed.
        std::tie(*x, *y) = std::make_pair(Wc - 1 - *y, *x);
        break;
    case 3:
        std::tie(*x, *y) = std::make_pair(*y, Hc - 1 - *x);
        break;
    case 4:
        std::tie(*x, *y) = std::make_pair(Wc - 1 - *x, Hc - 1 - *y);
        break;
    default:
        break;
    }
}

// Exact inverse of turnIntoCrop for the same o, Wc and Hc: with o = 2 and Wc = 100, (79, 10) goes
// back to (10, 20). A change to one function needs the matching change in the other.
void turnOutOfCrop(int32_t o, int32_t Wc, int32_t Hc, int32_t* x, int32_t* y)
{
    switch (o) {
    case 2:
        std::tie(*x, *y) = std::make_pair(*y, Wc - 1 - *x);
        break;
    case 3:
        std::tie(*x, *y) = std::make_pair(Hc - 1 - *y, *x);
        break;
    case 4:
        std::tie(*x, *y) = std::make_pair(Wc - 1 - *x, Hc - 1 - *y);
        break;
    default:
        break;
    }
}

}  // namespace

// p must hold 19 points in image coordinates; all are read, but only 12 to 14 are changed. The
// early returns leave p untouched.
int32_t qfpContourPass(QMEM_HANDLE mem, const uint8_t* plane, int32_t W, int32_t H, int32_t pitch, int32_t format,
                       int32_t bpp, const QRECT& box, int32_t o, QPOINT* p, QFP_PROGRESSCB cb, void* user, int32_t P)
{
    const QRECT sb = contourSearchBox(box, o, W, H);
    const int32_t l = sb.left, t = sb.top, r = sb.right, b = sb.bottom;
    const int32_t bw = r - l + 1, bh = b - t + 1;
    int32_t Wc, Hc;
    contourCropSize(bw, bh, &Wc, &Hc);
    if (Wc <= 0 || Hc <= 0) return QFACE_NO_MEMORY;
    // One step serves both axes because the two sides were scaled alike. It must be computed
    // before the swap below, while Wc still belongs to the box's width.
    const int32_t S = (int32_t)(((int64_t)bw << 16) / Wc);
    if (o == 2 || o == 3) std::swap(Wc, Hc);
    // Rows are padded to a multiple of 4 bytes: 150 pixels of 24 bits take 450 bytes and get a
    // stride of 452.
    const int32_t stride = ((bpp / 8) * Wc + 3) & ~3;
    auto* crop = static_cast<uint8_t*>(QMem_Alloc(mem, stride * Hc));
    if (!crop) return QFACE_NO_MEMORY;
    memset(crop, 0, (size_t)stride * Hc);
    Resampler rs{plane, W, H, pitch, format, l, t, r, b, S, o};
    resampleFaceCrop(rs, crop, Wc, stride, Hc);
    QPOINT first[19], inCrop[19];
    memcpy(first, p, sizeof(first));
    // Every point is converted, since the searches derive their windows from the eye and mouth
    // points as well.
    for (int i = 0; i < 19; ++i) {
        int32_t x = qfpContourToCrop(p[i].x, l, S), y = qfpContourToCrop(p[i].y, t, S);
        turnIntoCrop(o, Wc, Hc, &x, &y);
        p[i] = {clampi(x, 0, Wc - 1), clampi(y, 0, Hc - 1)};
    }
    Crop cr{crop, Wc, Hc, stride, format};
    const int32_t result = locateContour(mem, cr, p, cb, user, P);
    memcpy(inCrop, p, sizeof(inCrop));
    // Only the contour points come back from the crop: the round trip through
    // the scaled crop would move the first pass's points by up to two pixels.
    for (int i = 0; i < 19; ++i) p[i] = first[i];
    // Runs whatever the result is, so after a cancel or an error the contour points hold whatever
    // locateContour had set by then. The turn is undone first, because qfpContourToImage works
    // along the box's own axes.
    for (int i = 12; i <= 14; ++i) {
        int32_t x = inCrop[i].x, y = inCrop[i].y;
        turnOutOfCrop(o, Wc, Hc, &x, &y);
        x = qfpContourToImage(x, l, S);
        y = qfpContourToImage(y, t, S);
        p[i] = {clampi(x, 0, W - 1), clampi(y, 0, H - 1)};
    }
    QMem_Free(mem, crop);
    return result;
}
