// Eyebrow: stray hair thinned outside the brow by pulling pixels from farther
// out of a band around its centre line (the brow itself, within its own
// outline and a margin, and under the drawn brow, is never thinned), then the
// brow deepened with the brow colour: multiplied, strongest on the real hairs
// (darker than the skin around the brow) so that their texture stays, with a
// light fill through the brow model -- placed on the brow's ends, bent so that
// its arch follows the brow's own curve, mirrored (anchors reordered) for the
// second brow -- and all of it kept within the brow's own outline (from the
// 95 points) widened by a small margin: no band above or below the brow.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/internal/qmem_subpool.h"
#include "foundation/internal/qsvl_cpu.h"
#include "makeup/internal/qfm_bands.h"
#include "makeup/internal/qfm_pixel.h"
#include "makeup/internal/qfm_render.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QFM_HAVE_CURVE_AVX2 1
#endif

namespace {

using namespace qfm;

// Placed-model values above this mark the footprint of the drawn brow.
constexpr int32_t kKeepUnderModel = 160;

struct Curve {
    QMEM_HANDLE h;
    QFM_POINTLIST list{};
    explicit Curve(QMEM_HANDLE hm) : h(hm) {}
    ~Curve() { QFM_FreePointList(h, &list); }
    int32_t Build(QPOINT a, QPOINT b, QPOINT c)
    {
        const QPOINT p[3] = {a, b, c};
        int32_t rc = QFM_BuildCurve3(h, p, 3, &list);
        if (rc == 0 && (list.i32Count < 1 || !list.pPoints)) rc = QFM_ERR_POINTCOUNT;
        return rc;
    }
};

struct Region {
    int32_t x0, y0, x1, y1;  // inclusive
    int32_t w() const { return x1 - x0 + 1; }
    int32_t h() const { return y1 - y0 + 1; }
    bool empty() const { return x1 < x0 || y1 < y0; }
};

// Distance and index maps of a curve over a region, with their buffers.
struct Maps {
    Scratch dist, index;
    Maps(QMEM_HANDLE h, const Region& r) : dist(h, Bytes(r)), index(h, Bytes(r)) {}
    explicit Maps(QMEM_HANDLE h) : dist(h, 0), index(h, 0) {}
    static int64_t Bytes(const Region& r) { return r.empty() ? 0 : (int64_t)r.w() * r.h() * 4; }
    void Alloc(const Region& r)
    {
        const int64_t n = Bytes(r);
        if (n > 0 && n < 0x7FFFFFF0) {
            dist.p = QMem_Alloc(dist.h, (int32_t)n);
            index.p = QMem_Alloc(index.h, (int32_t)n);
        }
    }
    bool ok() const { return dist.p && index.p; }
    int32_t* d() const { return (int32_t*)dist.p; }
    int32_t* i() const { return (int32_t*)index.p; }
};

int32_t BuildMaps(QMEM_HANDLE h, QTHR_POOL* pool, const QFM_POINTLIST& c, const Region& r, Maps& m, bool smooth)
{
    if (!m.ok()) return QFM_ERR_NOMEM;
    qfm::BuildCurveDistanceMap(pool, c.pPoints, c.i32Count, r.x0, r.y0, r.x1, r.y1, m.d(), m.i());
    if (!smooth) return 0;
    int32_t rc = QFM_SmoothMap3x3(h, m.i(), r.w(), r.h());
    if (rc == 0) rc = QFM_SmoothMap3x3(h, m.d(), r.w(), r.h());
    return rc;
}

// h = j * (lenB - 1) / (lenA - 1), 0 for a one-point curve.
inline int32_t Proportional(int32_t j, int32_t lenA, int32_t lenB)
{
    return lenA > 1 ? (int32_t)((int64_t)j * (lenB - 1) / (lenA - 1)) : 0;
}

int32_t PlaceBrowModel(QMEM_HANDLE h, QTHR_POOL* pool, const QSVL_OFFSCREEN* img, const QFM_MASK* model,
                       const QPOINT A[3], const QPOINT B[3], OwnedMask& R)
{
    const QPOINT from[3] = {A[0], A[2], Apex(A[0], A[2])}, to[3] = {B[0], B[2], Apex(B[0], B[2])};
    int32_t rc = CheckPlacement(model->rcMask, from, to, img);
    if (rc != 0) return rc;
    OwnedMask P(h);
    rc = PlaceMask(pool, h, model, from, to, &P.m, 3, 0);
    if (rc != 0 || !P.m.pu8Data) return rc;
    // Where the model's middle anchor lands, in Q16 like the placement.
    float m[9] = {(float)from[0].x,
                  (float)from[1].x,
                  (float)from[2].x,
                  (float)from[0].y,
                  (float)from[1].y,
                  (float)from[2].y,
                  1.0f,
                  1.0f,
                  1.0f};
    if (!QFM_InvertMatrix(m, m, 3)) return QFM_ERR_POINTCOUNT;
    int64_t t[6];
    for (int k = 0; k < 3; ++k) {
        t[k] = (int64_t)((to[0].x * m[0 * 3 + k] + to[1].x * m[1 * 3 + k] + to[2].x * m[2 * 3 + k]) * 65536.0f);
        t[3 + k] = (int64_t)((to[0].y * m[0 * 3 + k] + to[1].y * m[1 * 3 + k] + to[2].y * m[2 * 3 + k]) * 65536.0f);
    }
    const QPOINT M1 = {(int32_t)((t[0] * A[1].x + t[1] * A[1].y + t[2]) >> 16),
                       (int32_t)((t[3] * A[1].x + t[4] * A[1].y + t[5]) >> 16)};
    Curve T1(h), T2(h);
    if ((rc = T1.Build(B[0], M1, B[2])) != 0 || (rc = T2.Build(B[0], B[1], B[2])) != 0) return rc;
    const int32_t len1 = T1.list.i32Count, len2 = T2.list.i32Count;
    const QPOINT* t1 = T1.list.pPoints;
    const QPOINT* t2 = T2.list.pPoints;
    int32_t F = 0, E = 0;
    for (int32_t j = 0; j < len2; ++j) {
        const int32_t k = Proportional(j, len2, len1);
        F = std::max(F, std::abs(t2[j].x - t1[k].x));
        E = std::max(E, std::abs(t2[j].y - t1[k].y));
    }
    const QRECT r = {std::max(0, P.m.rcMask.left - F), std::max(0, P.m.rcMask.top - E), P.m.rcMask.right + F,
                     P.m.rcMask.bottom + E};
    if (QFM_AllocMask(h, &R.m, &r) != 0) return QFM_ERR_NOMEM;
    QFM_FillMask(&R.m, 0);
    const Region reg = {r.left, r.top, r.right - 1, r.bottom - 1};
    Maps maps(h, reg);
    rc = BuildMaps(h, pool, T1.list, reg, maps, R.m.i32Pitch <= 199 && reg.h() <= 199);
    if (rc != 0) return rc;
    const int32_t pw = P.m.rcMask.right - P.m.rcMask.left, ph = P.m.rcMask.bottom - P.m.rcMask.top;
    // the shift of each point of the bent curve onto its point of the brow's curve
    Scratch shiftBuf(h, (int64_t)len1 * 8);
    if (!shiftBuf.p) return QFM_ERR_NOMEM;
    int32_t* shift = (int32_t*)shiftBuf.p;
    for (int32_t k = 0; k < len1; ++k) {
        const int32_t mm = Proportional(k, len1, len2);
        shift[2 * k] = t1[k].x - t2[mm].x, shift[2 * k + 1] = t1[k].y - t2[mm].y;
    }
    // (locals: the written bytes may alias the masks' and maps' fields)
    const int32_t* const index = maps.i();
    const uint8_t* const placed = P.m.pu8Data;
    uint8_t* const bent = R.m.pu8Data;
    const int64_t fromPitch = P.m.i32Pitch, toPitch = R.m.i32Pitch, mapW = reg.w();
    const int32_t pl = P.m.rcMask.left, pt = P.m.rcMask.top;
    qthr::ForRowBands(pool, r.top, r.bottom, 16, [=](int32_t y0, int32_t y1) {
        for (int32_t Y = y0; Y < y1; ++Y) {
            const int32_t* idx = index + (int64_t)(Y - r.top) * mapW - r.left;
            uint8_t* out = bent + (int64_t)(Y - r.top) * toPitch - r.left;
            for (int32_t X = r.left; X < r.right; ++X) {
                int32_t k = idx[X];
                k = k < 0 ? 0 : (k >= len1 ? len1 - 1 : k);
                const int32_t sx = X - pl + shift[2 * k], sy = Y - pt + shift[2 * k + 1];
                if (sx >= 0 && sy >= 0 && sx < pw && sy < ph) out[X] = placed[(int64_t)sy * fromPitch + sx];
            }
        }
    });
    return BoxMean(pool, h, R.m.pu8Data, R.m.i32Pitch, 16, R.m.pu8Data, R.m.i32Pitch, 16, r.right - r.left,
                   r.bottom - r.top, 5);
}

// 0..1: a pixel at signed distance `dist` from an outline (positive inside)
// inside the outline grown by `grow` pixels, with a soft edge `soft` wide.
// Beyond the soft edge on either side the quotient is -1 or less, or 1 or
// more, however it rounds (the division rounds monotonically and soft / soft
// is 1): no division there.
inline double InsideShare(double dist, double grow, double soft)
{
    const double a = dist + grow;
    if (a <= -soft) return 0;
    if (a >= soft) return 1;
    const double d = a / soft;
    return d <= -1 ? 0 : (d >= 1 ? 1 : (d + 1) * (d + 1) * (2 - d) / 4);
}

// The brow's own outline (upper edge then lower) and the soft widths around it.
struct Outline {
    const QPOINT* p = nullptr;  // 10 points, or none
    double margin = 0, soft = 1;
    // The signed distance to the outline (positive inside) over the part of
    // the image where any use can tell it from "far outside", once per brow.
    QRECT box{0, 0, 0, 0};
    const float* dist = nullptr;
    double Distance(int32_t x, int32_t y) const { return RowOf(y).At(x); }
    // One row's distances: Distance(x, y) for the row's pixels x.
    struct Row {
        const float* d;  // at column x0
        int32_t x0, x1;
        double At(int32_t x) const { return x >= x0 && x < x1 ? d[x - x0] : -1e9; }
    };
    Row RowOf(int32_t y) const
    {
        if (y < box.top || y >= box.bottom || !dist) return Row{nullptr, 0, 0};
        return Row{dist + (int64_t)(y - box.top) * (box.right - box.left), box.left, box.right};
    }
    // 0..1: inside the outline grown by `grow` pixels, with a soft edge
    double Inside(int32_t x, int32_t y, double grow) const { return InsideAt(Distance(x, y), grow); }
    // Inside for a pixel at distance `dist`.
    double InsideAt(double dist, double grow) const { return InsideShare(dist, grow, soft); }
};

// The outline of brow points p (none: an empty outline) with its distance map
// kept in `store`.
int32_t OutlineOf(QMEM_HANDLE h, QTHR_POOL* pool, const QSVL_OFFSCREEN* img, const QPOINT* p, Scratch& store,
                  Outline& o)
{
    o = Outline{};
    if (!p) return 0;
    o.p = p;
    // mean height: upper points 20..23 against the lower ones 28..25
    double ht = 0;
    for (int k = 0; k < 4; ++k) ht += std::hypot(p[1 + k].x - p[9 - k].x, p[1 + k].y - p[9 - k].y);
    ht /= 4;
    o.margin = std::max(2.0, ht / 3);
    o.soft = std::max(1.0, ht / 5);
    // every use reaches at most three margins, two soft edges and a few pixels out
    const int32_t grow = (int32_t)std::ceil(3 * o.margin + 2 * o.soft) + 4;
    int32_t x0 = p[0].x, x1 = x0, y0 = p[0].y, y1 = y0;
    for (int k = 1; k < 10; ++k) {
        x0 = std::min(x0, p[k].x), x1 = std::max(x1, p[k].x);
        y0 = std::min(y0, p[k].y), y1 = std::max(y1, p[k].y);
    }
    o.box = QRECT{std::max(0, x0 - grow), std::max(0, y0 - grow), std::min(img->i32Width, x1 + grow + 1),
                  std::min(img->i32Height, y1 + grow + 1)};
    if (o.box.right <= o.box.left || o.box.bottom <= o.box.top) {
        o.box = QRECT{0, 0, 0, 0};
        return 0;
    }
    const int64_t w = o.box.right - o.box.left, n = w * (o.box.bottom - o.box.top);
    if (n * 4 >= 0x7FFFFFF0) return QFM_ERR_NOMEM;
    store.p = QMem_Alloc(h, (int32_t)(n * 4));
    if (!store.p) return QFM_ERR_NOMEM;
    // the edges' terms taken once (the same sums as QFM_PolygonInsideDistance)
    struct Edge {
        float ax, ay, dx, dy, inv, slope, y0, y1;
    } e[10];
    for (int32_t i = 0, j = 9; i < 10; j = i++) {
        Edge& g = e[i];
        g.ax = (float)p[j].x, g.ay = (float)p[j].y, g.dx = (float)(p[i].x - p[j].x), g.dy = (float)(p[i].y - p[j].y);
        const float l2 = g.dx * g.dx + g.dy * g.dy;
        g.inv = l2 > 0 ? 1.0f / l2 : 0.0f;
        g.slope = g.dy != 0 ? g.dx / g.dy : 0.0f;
        g.y0 = g.ay, g.y1 = (float)p[i].y;
    }
    // Row by row, one edge at a time over the whole row (each pixel's terms
    // are those of a pixel-by-pixel walk, in the same order); rows in bands,
    // each row with its own crossing bytes.
    Scratch inside(h, n);
    if (!inside.p) return QFM_ERR_NOMEM;
    float* d = (float*)store.p;
    qthr::ForRowBands(pool, o.box.top, o.box.bottom, 16, [&](int32_t rowTop, int32_t rowBottom) {
        for (int32_t y = rowTop; y < rowBottom; ++y) {
            uint8_t* in = inside.bytes() + (int64_t)(y - o.box.top) * w;
            const float fy = (float)y + 0.5f;
            float* best = d + (int64_t)(y - o.box.top) * w;
            for (int64_t x = 0; x < w; ++x) best[x] = 3.0e38f;
            std::memset(in, 0, (size_t)w);
            EdgeTerms terms[10];
            for (int k = 0; k < 10; ++k) {
                const Edge& g = e[k];
                if ((g.y0 > fy) != (g.y1 > fy)) {
                    // the pixels left of the crossing: a run from the row's
                    // start (the pixel centres rise with x)
                    const float cross = g.slope * (fy - g.ay) + g.ax;
                    auto left = [&](int64_t x) { return (float)(o.box.left + (int32_t)x) + 0.5f < cross; };
                    const double guess = std::ceil((double)cross - 0.5 - o.box.left);
                    int64_t run = !(guess > 0) ? 0 : (guess >= (double)w ? w : (int64_t)guess);
                    while (run > 0 && !left(run - 1)) --run;
                    while (run < w && left(run)) ++run;
                    for (int64_t x = 0; x < run; ++x) in[x] ^= 1;
                }
                terms[k] = EdgeTerms{g.ax, g.ay, g.dx, g.dy, g.inv};
            }
            NearerToEdges(best, w, o.box.left, fy, terms, 10);
            for (int64_t x = 0; x < w; ++x) {
                const float r = std::sqrt(best[x]);
                best[x] = in[x] ? r : -r;
            }
        }
    });
    o.dist = d;
    return 0;
}

struct Brow {
    Curve curve;
    Region reg{0, 0, -1, -1};
    Maps maps;
    int32_t a = 0;
    QPOINT toEye{0, 0};  // from the brow's middle towards the eye
    Outline own;
    Scratch ownDist;
    explicit Brow(QMEM_HANDLE h) : curve(h), maps(h), ownDist(h, 0) {}
};

// The region PrepareBrow measures the brow's curve over (empty: outside the image).
Region BrowRegion(const QSVL_OFFSCREEN* img, const QPOINT B[3], QPOINT E1)
{
    const QPOINT C = {(96 * B[1].x + 160 * E1.x) >> 8, (96 * B[1].y + 160 * E1.y) >> 8};
    const QPOINT Cm = {2 * B[1].x - C.x, 2 * B[1].y - C.y};
    const QPOINT pts[5] = {B[0], B[1], B[2], C, Cm};
    int32_t x0 = pts[0].x, x1 = x0, y0 = pts[0].y, y1 = y0;
    for (const QPOINT& p : pts) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    const int32_t dx = (x1 - x0) >> 3, dy = (y1 - y0) >> 3;
    return Region{std::max(0, x0 - dx), std::max(0, y0 - dy), std::min(img->i32Width - 1, x1 + dx),
                  std::min(img->i32Height - 1, y1 + dy)};
}

int32_t PrepareBrow(QMEM_HANDLE h, QTHR_POOL* pool, const QSVL_OFFSCREEN* img, const QPOINT B[3], QPOINT E1, Brow& out)
{
    int32_t rc = out.curve.Build(B[0], B[1], B[2]);
    if (rc != 0) return rc;
    const QPOINT C = {(96 * B[1].x + 160 * E1.x) >> 8, (96 * B[1].y + 160 * E1.y) >> 8};
    out.toEye = QPOINT{C.x - B[1].x, C.y - B[1].y};
    const Region r = BrowRegion(img, B, E1);
    out.reg = r;
    if (r.empty()) return 0;  // the brow lies outside the image
    out.maps.Alloc(r);
    rc = BuildMaps(h, pool, out.curve.list, r, out.maps, r.x1 - r.x0 <= 199 && r.y1 - r.y0 <= 199);
    if (rc != 0) return rc;
    const int32_t cx = std::min(std::max(C.x, r.x0), r.x1), cy = std::min(std::max(C.y, r.y0), r.y1);
    out.a = out.maps.d()[(int64_t)(cy - r.y0) * r.w() + (cx - r.x0)];
    return 0;
}

// std::lround of a value of at least 0 (far below 2^52): halves away from
// zero, without the library call.
inline int64_t RoundHalfUp(double v)
{
    const int64_t n = (int64_t)v;  // v - n is exact
    return n + (v - (double)n >= 0.5 ? 1 : 0);
}

// One pixel of WeighBrowRow. Outside the outline grown by its margin the
// weight is a product with 0 (of finite, non-negative terms): 0, without the
// density and the other terms; without the model the fill's term is
// 0.35 * 0 * density = 0 (the density is finite): no window sum.
inline void WeighBrowPixel(const BrowWeightRow& r, int32_t x)
{
    uint8_t& out = r.out[x];
    const double D = !r.outlined ? 0 : (x >= r.dist0 && x < r.dist1 ? r.dist[x - r.dist0] : -1e9);
    const double grown = r.outlined ? InsideShare(D, r.margin, r.soft) : 1.0;
    if (grown == 0.0) {
        out = 0;
        return;
    }
    const int32_t mv = x >= r.model0 && x < r.model1 ? r.model[x - r.model0] : 0;
    double density = 0;
    if (mv != 0) {
        const int32_t x0 = std::max(0, x - r.k), x1 = std::min(r.width, x + r.k + 1);
        const int64_t n = (int64_t)(x1 - x0) * r.rows;
        const int64_t sum = (int64_t)r.sumsBottom[x1] - r.sumsTop[x1] - r.sumsBottom[x0] + r.sumsTop[x0];
        density = std::min(1.0, 0.5 + 5.0 * sum / (255.0 * n));
    }
    const double t = out / 255.0, m = mv / 255.0;
    const double in = r.outlined ? InsideShare(D, 0, r.soft) : m;
    const double v = (t * std::max(in, m) + 0.35 * m * density) * grown;
    out = (uint8_t)RoundHalfUp(std::min(1.0, v) * 255);
}

#ifdef QFM_HAVE_CURVE_AVX2
// WeighBrowPixel for pixels x .. of the row four at a time while four remain
// before xb, each with its distance, its whole window (k columns either side
// within the row) and the model's values at `model` (r.model, or null where
// the pixels lie outside the model); returns the first pixel left. The same sums and products in the same
// order, each lane as the pixel alone: a pixel outside the grown outline
// gets (finite terms) * 0 = 0, one without the model 0.35 * 0 * density = 0
// with its density taken all the same.
__attribute__((target("avx2"))) int32_t WeighBrow4(const BrowWeightRow& r, const uint8_t* model, int32_t x, int32_t xb)
{
    const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0), minusOne = _mm256_set1_pd(-1.0);
    const __m256d two = _mm256_set1_pd(2.0), four = _mm256_set1_pd(4.0), half = _mm256_set1_pd(0.5);
    const __m256d soft = _mm256_set1_pd(r.soft), negSoft = _mm256_set1_pd(-r.soft);
    const __m256d margin = _mm256_set1_pd(r.margin), c255 = _mm256_set1_pd(255.0);
    const __m256d five = _mm256_set1_pd(5.0), share = _mm256_set1_pd(0.35);
    const __m256d den = _mm256_set1_pd(255.0 * (double)((int64_t)(2 * r.k + 1) * r.rows));
    auto inside = [&](__m256d a) __attribute__((target("avx2")))
    {
        const __m256d d = _mm256_div_pd(a, soft), d1 = _mm256_add_pd(d, one);
        __m256d v = _mm256_div_pd(_mm256_mul_pd(_mm256_mul_pd(d1, d1), _mm256_sub_pd(two, d)), four);
        v = _mm256_blendv_pd(v, one, _mm256_cmp_pd(d, one, _CMP_GE_OQ));
        v = _mm256_blendv_pd(v, zero, _mm256_cmp_pd(d, minusOne, _CMP_LE_OQ));
        v = _mm256_blendv_pd(v, one, _mm256_cmp_pd(a, soft, _CMP_GE_OQ));
        return _mm256_blendv_pd(v, zero, _mm256_cmp_pd(a, negSoft, _CMP_LE_OQ));
    };
    auto bytes4 = [&](const uint8_t* p) __attribute__((target("avx2")))
    {
        int32_t v;
        std::memcpy(&v, p, 4);
        return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(v)));
    };
    for (; x + 4 <= xb; x += 4) {
        const __m256d D = _mm256_cvtps_pd(_mm_loadu_ps(r.dist + (x - r.dist0)));
        const __m256d grown = inside(_mm256_add_pd(D, margin)), in = inside(_mm256_add_pd(D, zero));
        const __m256d t = _mm256_div_pd(bytes4(r.out + x), c255);
        const __m256d m = model ? _mm256_div_pd(bytes4(model + (x - r.model0)), c255) : zero;
        const int32_t x0 = x - r.k, x1 = x + r.k + 1;
        auto at = [](const int32_t* p) { return _mm_loadu_si128((const __m128i*)p); };
        const __m128i sum = _mm_add_epi32(
            _mm_sub_epi32(_mm_sub_epi32(at(r.sumsBottom + x1), at(r.sumsTop + x1)), at(r.sumsBottom + x0)),
            at(r.sumsTop + x0));
        const __m256d density =
            _mm256_min_pd(_mm256_add_pd(half, _mm256_div_pd(_mm256_mul_pd(five, _mm256_cvtepi32_pd(sum)), den)), one);
        const __m256d v = _mm256_mul_pd(
            _mm256_add_pd(_mm256_mul_pd(t, _mm256_max_pd(m, in)), _mm256_mul_pd(_mm256_mul_pd(share, m), density)),
            grown);
        const __m256d w = _mm256_mul_pd(_mm256_min_pd(v, one), c255);
        const __m128i whole = _mm256_cvttpd_epi32(w);
        const __m256d up =
            _mm256_and_pd(_mm256_cmp_pd(_mm256_sub_pd(w, _mm256_cvtepi32_pd(whole)), half, _CMP_GE_OQ), one);
        const __m128i v32 = _mm_add_epi32(whole, _mm256_cvttpd_epi32(up));
        const int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packus_epi32(v32, v32), _mm_setzero_si128()));
        std::memcpy(r.out + x, &packed, 4);
    }
    return x;
}
#endif

// Luma percentile (0..100) of a histogram, `fallback` when it is empty.
int32_t Percentile(const int64_t* hist, int64_t n, int32_t pct, int32_t fallback)
{
    int64_t run = 0;
    for (int32_t i = 0; i < 256 && n > 0; ++i)
        if ((run += hist[i]) * 100 >= pct * n) return i;
    return fallback;
}

// The pixels DeepenBrow writes (clipped to the image; empty: none).
QRECT DeepenBox(const QSVL_OFFSCREEN* img, const Outline& own, const QFM_MASK& R)
{
    QRECT box = R.rcMask;
    if (own.p) {
        int32_t x0 = own.p[0].x, x1 = x0, y0 = own.p[0].y, y1 = y0;
        for (int k = 1; k < 10; ++k) {
            x0 = std::min(x0, own.p[k].x), x1 = std::max(x1, own.p[k].x);
            y0 = std::min(y0, own.p[k].y), y1 = std::max(y1, own.p[k].y);
        }
        const int32_t grow = (int32_t)(own.margin + own.soft) + 1;
        box = QRECT{x0 - grow, y0 - grow, x1 + grow + 1, y1 + grow + 1};
    }
    box.left = std::max(box.left, 0);
    box.top = std::max(box.top, 0);
    box.right = std::min(box.right, img->i32Width);
    box.bottom = std::min(box.bottom, img->i32Height);
    return box;
}

// How far past DeepenBox the skin and hair counts read.
int32_t DeepenRing(const Outline& own)
{
    return own.p ? (int32_t)(2 * own.margin) + 2 : 0;
}

// The placed model's value at (x, y), 0 outside its box.
inline int32_t ModelAt(const QFM_MASK& R, int32_t x, int32_t y)
{
    return x >= R.rcMask.left && x < R.rcMask.right && y >= R.rcMask.top && y < R.rcMask.bottom
               ? R.pu8Data[(int64_t)(y - R.rcMask.top) * R.i32Pitch + (x - R.rcMask.left)]
               : 0;
}

// The skin around the brow and the brow's darkest hairs, which set what
// DeepenBrow counts as hair: luma histograms over DeepenBox grown by
// DeepenRing (rows y0 .. y1 - 1 of the image, columns x0 .. x1 - 1).
struct DeepenCounts {
    int64_t skin[256], hair[256], ns, nh;
    int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;

    // The rows and columns counted for a brow (none where DeepenBox is empty).
    void Place(const QSVL_OFFSCREEN* img, const Outline& own, const QFM_MASK& R)
    {
        const QRECT box = DeepenBox(img, own, R);
        if (box.right <= box.left || box.bottom <= box.top) return;
        const int32_t ring = DeepenRing(own);
        x0 = std::max(0, box.left - ring), x1 = std::min(img->i32Width, box.right + ring);
        y0 = std::max(0, box.top - ring), y1 = std::min(img->i32Height, box.bottom + ring);
    }
    // Rows ya .. yb - 1 (within y0 .. y1) added into c.
    void CountRows(const QSVL_OFFSCREEN* img, const Outline& own, const QFM_MASK& R, int32_t ya, int32_t yb,
                   DeepenCounts& c) const
    {
        for (int32_t y = ya; y < yb; ++y) {
            const Outline::Row ownRow = own.RowOf(y);
            for (int32_t x = x0; x < x1; ++x) {
                const int32_t Y = qfm::LumaAtPixel(img, x, y);
                // (a pixel outside the grown outline lies outside the outline itself)
                const double D = own.p ? ownRow.At(x) : 0;
                const bool outside = own.p ? own.InsideAt(D, own.margin + own.soft) <= 0 : ModelAt(R, x, y) == 0;
                const bool inside = !outside && (own.p ? own.InsideAt(D, 0) > 0.5 : ModelAt(R, x, y) > 160);
                if (inside) ++c.hair[Y], ++c.nh;
                if (outside) ++c.skin[Y], ++c.ns;
            }
        }
    }
    void Add(const DeepenCounts& c)
    {
        for (int32_t i = 0; i < 256; ++i) skin[i] += c.skin[i], hair[i] += c.hair[i];
        ns += c.ns, nh += c.nh;
    }
};

// The brow colour multiplied through a weight plane built per pixel: the real
// hairs (darker than the skin around the brow) take most of it, the skin
// between them a light fill where the placed model lies; nothing outside the
// brow's own outline grown by its margin. `counted`: the counts taken
// already (beside the thinning, over the pixels it left), or null to take
// them here.
int32_t DeepenBrow(QMEM_HANDLE h, QTHR_POOL* pool, QSVL_OFFSCREEN* img, const Outline& own, const QFM_MASK& R,
                   int32_t c, int32_t color, const DeepenCounts* counted)
{
    const QRECT box = DeepenBox(img, own, R);
    if (box.right <= box.left || box.bottom <= box.top) return 0;
    DeepenCounts counts{};
    if (counted) {
        counts = *counted;
    } else {
        counts.Place(img, own, R);
        SumRowBands(
            pool, counts.y0, counts.y1, 16, counts,
            [&](int32_t rowTop, int32_t rowBottom, DeepenCounts& part) {
                counts.CountRows(img, own, R, rowTop, rowBottom, part);
            },
            [](DeepenCounts& t, const DeepenCounts& part) { t.Add(part); });
    }
    const int32_t ref = Percentile(counts.skin, counts.ns, 60, 200);
    const int32_t dark = Percentile(counts.hair, counts.nh, 10, ref / 2);
    const int32_t range = std::max(16, ref - dark);
    // Hair per pixel (0..255) and its running sums: the fill between hairs
    // follows how much hair there is around a pixel, so that it thickens a
    // sparse brow but lays little tint on bare skin (brow points below a light
    // brow drew a band there).
    const int32_t bw = box.right - box.left, bh = box.bottom - box.top;
    Scratch sums(h, (int64_t)(bw + 1) * (bh + 1) * 4);
    OwnedMask W(h);
    if (!sums.p || QFM_AllocMask(h, &W.m, &box) != 0) return QFM_ERR_NOMEM;
    int32_t* S = (int32_t*)sums.p;
    std::memset(S, 0, (size_t)(bw + 1) * 4);
    uint8_t hairOf[256];
    for (int32_t Y = 0; Y < 256; ++Y) hairOf[Y] = (uint8_t)std::min(255, std::max(0, (ref - 4 - Y) * 255 / range));
    // each row's hair and running sum in bands, then the rows above added in
    uint8_t* const hairPx = W.m.pu8Data;
    const int32_t hairPitch = W.m.i32Pitch;
    qthr::ForRowBands(pool, 0, bh, 16, [=, &hairOf](int32_t rowTop, int32_t rowBottom) {
        for (int32_t y = rowTop; y < rowBottom; ++y) {
            int32_t* row = S + (int64_t)(y + 1) * (bw + 1);
            uint8_t* hairRow = hairPx + (int64_t)y * hairPitch;
            row[0] = 0;
            int32_t run = 0;
            for (int32_t x = 0; x < bw; ++x) {
                const int32_t Y = qfm::LumaAtPixel(img, box.left + x, box.top + y);
                hairRow[x] = hairOf[Y];
                run += hairRow[x];
                row[x + 1] = run;
            }
        }
    });
    for (int32_t y = 1; y < bh; ++y) {
        int32_t* row = S + (int64_t)(y + 1) * (bw + 1);
        const int32_t* above = row - (bw + 1);
        for (int32_t x = 1; x <= bw; ++x) row[x] += above[x];
    }
    const int32_t k = own.p ? std::max(1, (int32_t)(own.margin * 1.5)) : 2;
    // Each band of row pairs weighs its rows, then blends them through
    // their weights (the blend reads no other row's): one job instead of two.
    ForRowPairs(pool, box.top, box.bottom, [&](int32_t bandTop, int32_t bandBottom) {
        const int32_t rowTop = bandTop - box.top, rowBottom = bandBottom - box.top;
        for (int32_t y = rowTop; y < rowBottom; ++y) {
            const int32_t Y = box.top + y;
            const Outline::Row ownRow = own.RowOf(Y);
            const bool modelRow = Y >= R.rcMask.top && Y < R.rcMask.bottom;
            const int32_t y0 = std::max(0, y - k), y1 = std::min(bh, y + k + 1);
            BrowWeightRow row{};
            row.out = W.m.pu8Data + (int64_t)y * W.m.i32Pitch;
            row.width = bw;
            row.outlined = own.p != nullptr;
            row.dist = ownRow.d;
            row.dist0 = ownRow.x0 - box.left, row.dist1 = ownRow.x1 - box.left;
            row.model = modelRow ? R.pu8Data + (int64_t)(Y - R.rcMask.top) * R.i32Pitch : nullptr;
            row.model0 = modelRow ? R.rcMask.left - box.left : 0;
            row.model1 = modelRow ? R.rcMask.right - box.left : 0;
            row.sumsTop = S + (int64_t)y0 * (bw + 1), row.sumsBottom = S + (int64_t)y1 * (bw + 1);
            row.rows = y1 - y0, row.k = k;
            row.margin = own.margin, row.soft = own.soft;
            WeighBrowRow(row, 0);
        }
        // the band's rows of the weight plane, as a plane of their own
        QFM_MASK rows = W.m;
        rows.pu8Data += (int64_t)rowTop * W.m.i32Pitch;
        rows.rcMask.top = bandTop;
        rows.rcMask.bottom = bandBottom;
        BlendColorThroughMask(nullptr, img, &rows, color, c, QFM_BLEND_MULTIPLY);
    });
    return 0;
}

// The luma histogram of the brow's own pixels (inside its outline) over its
// region, which sets how dark a dark line along the brow is
// (DarkLinesAlong): rows y0 .. y1 - 1, columns x0 .. x1 - 1; `searched`
// false where there is no line to look for.
struct DarkLineHist {
    int64_t h[256], n;
    int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool searched = false;

    void Place(const Brow& brow)
    {
        const Region& g = brow.reg;
        const Outline& own = brow.own;
        if (!own.p || g.empty() || !brow.maps.ok() || brow.curve.list.i32Count < 6) return;
        searched = true;
        x0 = std::max(g.x0, own.box.left), x1 = std::min(g.x1, own.box.right);
        y0 = std::max(g.y0, own.box.top), y1 = std::min(g.y1, own.box.bottom);
    }
    // Rows ya .. yb - 1 (within y0 .. y1) added into c.
    void CountRows(const QSVL_OFFSCREEN* img, const Outline& own, int32_t ya, int32_t yb, DarkLineHist& c) const
    {
        for (int32_t y = ya; y < yb; ++y) {
            const Outline::Row ownRow = own.RowOf(y);
            for (int32_t x = x0; x < x1; ++x)
                if (ownRow.d[x - ownRow.x0] > 0) ++c.h[qfm::LumaAtPixel(img, x, y)], ++c.n;
        }
    }
    void Add(const DarkLineHist& c)
    {
        for (int32_t i = 0; i < 256; ++i) h[i] += c.h[i];
        n += c.n;
    }
};

// A dark line along the brow within the thinning's reach, on the eye's side
// (a glasses frame, a dark lens) or the forehead's (a fringe of hair): for
// each point k of the brow's curve and each side (0 the forehead's, 1 the
// eye's), the squared distance from the curve at which the line starts;
// INT32_MAX where there is none. A line is made of pixels as dark as the
// darkest tenth of the brow's own hair, beyond the brow's outline and its
// margin, found next to at least two thirds of the curve's middle two thirds.
// Stray hairs are short and scattered and make none; the brow's own hair
// lying past its fitted outline can, and is then kept like the brow within it.
// Without the brow's outline there is nothing to measure against: no line.
// `hist`: the brow's DarkLineHist, counted.
int32_t DarkLinesAlong(QMEM_HANDLE h, QTHR_POOL* pool, const QSVL_OFFSCREEN* img, const Brow& brow,
                       const DarkLineHist& hist, int32_t* limit)
{
    const int32_t n = brow.curve.list.i32Count;
    for (int32_t k = 0; k < 2 * n; ++k) limit[k] = INT32_MAX;
    const Region& g = brow.reg;
    const Outline& own = brow.own;
    if (!hist.searched) return 0;
    const QPOINT* curve = brow.curve.list.pPoints;
    // which side of the curve a pixel of the region lies on: the eye's (1) or the forehead's (0)
    auto side = [&](int32_t x, int32_t y, int64_t at) {
        int32_t k = brow.maps.i()[at];
        k = k < 0 ? 0 : (k >= n ? n - 1 : k);
        return (int64_t)(x - curve[k].x) * brow.toEye.x + (int64_t)(y - curve[k].y) * brow.toEye.y > 0 ? 1 : 0;
    };
    if (hist.n == 0) return 0;
    const int32_t hair = Percentile(hist.h, hist.n, 10, 0);
    const bool yuyv = img->u32PixelArrayFormat == QFM_FMT_YUYV;
    // each band its own nearest distances, the least of them taken after
    const int32_t bands = qthr::RowBandCount(pool, g.y1 - g.y0, 16);
    Scratch partBuf(h, (int64_t)bands * 2 * n * 4);
    if (!partBuf.p) return QFM_ERR_NOMEM;
    int32_t* const parts = (int32_t*)partBuf.p;
    for (int64_t k = 0; k < (int64_t)bands * 2 * n; ++k) parts[k] = INT32_MAX;
    qthr::ForNumberedBands(pool, g.y0, g.y1, bands, [&](int32_t band, int32_t rowTop, int32_t rowBottom) {
        int32_t* const part = parts + (int64_t)band * 2 * n;
        for (int32_t y = rowTop; y < rowBottom; ++y) {
            const Outline::Row ownRow = own.RowOf(y);
            const uint8_t* lumaRow = yuyv ? img->ppu8Plane[0] + (int64_t)y * img->pi32Pitch[0] : nullptr;
            for (int32_t x = g.x0; x < g.x1; ++x) {
                if ((yuyv ? lumaRow[2 * x] : qfm::LumaAtPixel(img, x, y)) > hair) continue;
                const int64_t at = (int64_t)(y - g.y0) * g.w() + (x - g.x0);
                const int32_t L = brow.maps.d()[at];
                if (L > brow.a || ownRow.At(x) > -own.margin) continue;
                int32_t k = brow.maps.i()[at];
                k = k < 0 ? 0 : (k >= n ? n - 1 : k);
                int32_t& m = part[side(x, y, at) * n + k];
                m = std::min(m, L);
            }
        }
    });
    for (int32_t b = 0; b < bands; ++b)
        for (int32_t k = 0; k < 2 * n; ++k) limit[k] = std::min(limit[k], parts[(int64_t)b * 2 * n + k]);
    for (int32_t s = 0; s < 2; ++s) {
        int32_t* m = limit + s * n;
        const int32_t k0 = n / 6, k1 = n - n / 6;
        int32_t found = 0;
        for (int32_t k = k0; k < k1; ++k) found += m[k] != INT32_MAX;
        if (3 * found < 2 * (k1 - k0)) {
            for (int32_t k = 0; k < n; ++k) m[k] = INT32_MAX;
            continue;
        }
        // the points next to none of it take their found neighbours' distances, in a line
        int32_t last = -1;
        for (int32_t k = 0; k <= n; ++k) {
            if (k < n && m[k] == INT32_MAX) continue;
            for (int32_t j = last + 1; j < k; ++j)
                m[j] = last < 0 ? m[k]
                                : (k == n ? m[last]
                                          : m[last] + (int32_t)((int64_t)(m[k] - m[last]) * (j - last) / (k - last)));
            last = k;
        }
    }
    return 0;
}

// The window the thinning clamps its sources to: the brow's region grown by
// half its size (right and bottom exclusive, the sources' pixels and their
// right and lower neighbours within it).
QRECT ThinningWindow(const QSVL_OFFSCREEN* img, const Region& g)
{
    const int32_t W = img->i32Width, H = img->i32Height;
    const int32_t dy = (g.y1 - g.y0) / 2, dx = (g.x1 - g.x0) / 2;
    return QRECT{std::max(0, (g.x0 + 1 - dx) & ~1), std::max(0, (g.y0 + 1 - dy) & ~1),
                 std::min(W - 1, (g.x1 + dx + 1) & ~1), std::min(H - 1, (g.y1 + dy + 1) & ~1)};
}

// The part of the window the thinning reads: the region's pixels themselves
// and the sources they pull from. A pixel p pulls from p + t (p - P) for its
// curve point P and t = N2 / 256 below 1 (the distances are at least 0, so the
// strength is below 256), so a source lies less than twice as far from P as p
// does: within the region grown by how far the curve reaches past the region's
// far side, clamped to the window, with the right and lower neighbours and the
// next pixel pair's chroma; whole pixel pairs and even rows.
QRECT ThinningReach(const Brow& brow, const QRECT& w)
{
    const Region& g = brow.reg;
    const QPOINT* curve = brow.curve.list.pPoints;
    int32_t px0 = curve[0].x, px1 = px0, py0 = curve[0].y, py1 = py0;
    for (int32_t k = 1; k < brow.curve.list.i32Count; ++k) {
        px0 = std::min(px0, curve[k].x), px1 = std::max(px1, curve[k].x);
        py0 = std::min(py0, curve[k].y), py1 = std::max(py1, curve[k].y);
    }
    auto clamp = [](int32_t v, int32_t lo, int32_t hi) { return std::min(std::max(v, lo), hi); };
    const int32_t ix0 = clamp(g.x0 - std::max(0, px1 - g.x0), w.left, w.right - 2);
    const int32_t ix1 = clamp(std::max(g.x1 - 1, 2 * (g.x1 - 1) - px0), w.left, w.right - 2);
    const int32_t iy0 = clamp(g.y0 - std::max(0, py1 - g.y0), w.top, w.bottom - 2);
    const int32_t iy1 = clamp(std::max(g.y1 - 1, 2 * (g.y1 - 1) - py0), w.top, w.bottom - 2);
    // inclusive: the sources, their neighbours and the next pair, and the region
    const int32_t x0 = std::min(ix0, g.x0), x1 = std::max(ix1 + 2, g.x1);
    const int32_t y0 = std::min(iy0, g.y0), y1 = std::max(iy1 + 1, g.y1);
    return QRECT{std::max(w.left, x0 & ~1), std::max(w.top, y0 & ~1), std::min(w.right, (x1 + 2) & ~1),
                 std::min(w.bottom, (y1 + 2) & ~1)};
}

int32_t ReshapeBrow(QMEM_HANDLE h, QTHR_POOL* pool, QSVL_OFFSCREEN* img, const Brow& brow, const QFM_MASK& R, int32_t b,
                    int32_t c, int32_t color)
{
    if (b <= 0) return c != 0 && R.pu8Data ? DeepenBrow(h, pool, img, brow.own, R, c, color, nullptr) : 0;
    const Region& g = brow.reg;
    // The deepening's counts, taken beside the thinning where there is one.
    const bool deepen = c != 0 && R.pu8Data;
    DeepenCounts counts{};
    if (deepen) counts.Place(img, brow.own, R);
    bool counted = false;
    if (!g.empty() && brow.maps.ok()) {
        const QRECT win = ThinningWindow(img, g);
        const int32_t wx0 = win.left, wy0 = win.top, wx1 = win.right, wy1 = win.bottom;
        if (wx1 - wx0 >= 3 && wy1 - wy0 >= 3) {
            // only the part of the window the pull reaches is copied
            const QRECT reach = ThinningReach(brow, win);
            const int32_t rx0 = reach.left, ry0 = reach.top, rw = reach.right - rx0, rh = reach.bottom - ry0;
            OwnedImage work(h);
            int32_t rc = QFM_AllocImage(h, &work.img, img->u32PixelArrayFormat, rw, rh);
            if (rc != 0) return rc;
            // The dark line's histogram reads the image as the copy does
            // (before any pixel is thinned): on the packed layout (one
            // plane) the two share one job, each band copying and counting
            // its own rows.
            DarkLineHist hist{};
            hist.Place(brow);
            const int32_t hy0 = hist.y0, hy1 = std::max(hist.y0, hist.y1);
            const bool yuyv = img->u32PixelArrayFormat == QFM_FMT_YUYV;
            if (!yuyv && (rc = QFM_CopyImageRect(img, rx0, ry0, &work.img, 0, 0, rw, rh)) != 0) return rc;
            const uint8_t* from = img->ppu8Plane[0] + (int64_t)rx0 * 2;
            uint8_t* to = work.img.ppu8Plane[0];
            const int32_t fromPitch = img->pi32Pitch[0], toPitch = work.img.pi32Pitch[0], bytes = rw * 2;
            const int32_t copyTop = yuyv ? ry0 : hy0, copyBottom = yuyv ? ry0 + rh : hy0;
            const bool histRows = hy1 > hy0;
            SumRowBands(
                pool, histRows ? std::min(copyTop, hy0) : copyTop, histRows ? std::max(copyBottom, hy1) : copyBottom,
                16, hist,
                [&](int32_t rowTop, int32_t rowBottom, DarkLineHist& part) {
                    const int32_t c0 = std::max(rowTop, copyTop), c1 = std::min(rowBottom, copyBottom);
                    if (c1 > c0)
                        QFM_CopyRows(to + (int64_t)(c0 - ry0) * toPitch, toPitch, from + (int64_t)c0 * fromPitch,
                                     fromPitch, bytes, c1 - c0);
                    const int32_t h0 = std::max(rowTop, hy0), h1 = std::min(rowBottom, hy1);
                    if (h1 > h0) hist.CountRows(img, brow.own, h0, h1, part);
                },
                [](DarkLineHist& t, const DarkLineHist& part) { t.Add(part); });
            const int32_t a = brow.a;
            const QPOINT* curve = brow.curve.list.pPoints;
            const int32_t n = brow.curve.list.i32Count;
            const int32_t qx = (g.x1 - g.x0) >> 3, qy = (g.y1 - g.y0) >> 3;
            // the pull's strength N (Q8) of each distance L up to a, and its
            // square N2 = N * N / 256 (the pull's table holds N2)
            const int64_t s = b;
            auto strength = [&](int64_t L) { return ((int64_t)(a - L) * 256) / ((a - L) + (200 * L) / s + 1); };
            auto squared = [](int64_t N) { return (N * N) >> 8; };
            Scratch pullBuf(h, a >= 0 && a < (1 << 22) ? ((int64_t)a + 1) * 4 : 0);
            int32_t* pull = (int32_t*)pullBuf.p;
            if (pull)
                for (int32_t L = 0; L <= a; ++L) pull[L] = (int32_t)squared(strength(L));
            const bool feather = g.x1 - g.x0 >= 8 && g.y1 - g.y0 >= 8;
            // A dark line along the brow (a glasses frame, a fringe) is no stray hair:
            // nothing from it outward is thinned, nor pulled from there.
            Scratch lineBuf(h, (int64_t)n * 2 * 4);
            if (!lineBuf.p) return QFM_ERR_NOMEM;
            int32_t* const line = (int32_t*)lineBuf.p;
            rc = DarkLinesAlong(h, pool, img, brow, hist, line);
            if (rc != 0) return rc;
            bool anyLine = false;
            for (int32_t k = 0; k < 2 * n && !anyLine; ++k) anyLine = line[k] != INT32_MAX;
            auto wpx = [&](int32_t x, int32_t y) { return qfm::PixelAt(&work.img, x - rx0, y - ry0); };
            const uint8_t* const workPx = work.img.ppu8Plane[0];
            const int64_t workPitch = work.img.pi32Pitch[0];
            // On the packed layout a pixel whose pull rounds to nothing (N2 of
            // 0) inside the window takes its own bytes from the copy, which
            // still hold its pixel and its pair's chroma (only the pixel, and
            // the pair's even pixel, write them): it is left as it is.
            const int32_t selfX0 = std::max(g.x0, wx0), selfX1 = std::min(g.x1, wx1 - 1);
            // each pixel reads the copy and its own luma and writes itself
            // (with its pair's chroma: bands of row pairs)
            auto thinRows = [&](int32_t rowTop, int32_t rowBottom) {
                for (int32_t y = rowTop; y < rowBottom; ++y) {
                    const bool selfRow = yuyv && y >= wy0 && y <= wy1 - 2;
                    const int64_t rowAt = (int64_t)(y - g.y0) * g.w() - g.x0;
                    const uint8_t* modelRow = R.pu8Data && y >= R.rcMask.top && y < R.rcMask.bottom
                                                  ? R.pu8Data + (int64_t)(y - R.rcMask.top) * R.i32Pitch
                                                  : nullptr;
                    const Outline::Row ownRow = brow.own.RowOf(y);
                    uint8_t* const imgLuma = yuyv ? img->ppu8Plane[0] + (int64_t)y * img->pi32Pitch[0] : nullptr;
                    for (int32_t x = g.x0; x < g.x1; ++x) {
                        const int64_t at = rowAt + x;
                        const int32_t L = brow.maps.d()[at];
                        if (L > a) continue;
                        const int64_t N2 = pull && L >= 0 ? pull[L] : squared(strength(L));
                        if (N2 == 0 && selfRow && x >= selfX0 && x < selfX1) continue;
                        const int32_t rv =
                            modelRow && x >= R.rcMask.left && x < R.rcMask.right ? modelRow[x - R.rcMask.left] : 0;
                        // The natural brow under the drawn one stays as it is: pulling skin into it there
                        // half-erased real brows (the drawn brow rarely matches their width) and left grey
                        // smears on dark ones, and the colour multiplied over it keeps the hair texture;
                        // and the thinning fades out towards it instead of stopping at a hard edge.
                        int32_t keep = std::min(256, rv * 256 / kKeepUnderModel);
                        if (brow.own.p)
                            keep =
                                std::max(keep, (int32_t)(256 * brow.own.InsideAt(ownRow.At(x), 2 * brow.own.margin)));
                        if (keep >= 256) continue;
                        // Outside it the thinning stays gentle: the strong rate dragged forehead and lid
                        // texture across the band in streaks.
                        int32_t k = brow.maps.i()[at];
                        k = k < 0 ? 0 : (k >= n ? n - 1 : k);
                        const QPOINT P = curve[k];
                        if (anyLine) {
                            const int64_t side = (int64_t)(x - P.x) * brow.toEye.x + (int64_t)(y - P.y) * brow.toEye.y;
                            const int32_t stop = line[(side > 0 ? n : 0) + k];
                            // (the source lies (256 + N2) / 256 times as far from P as the pixel)
                            if (stop != INT32_MAX &&
                                (L >= stop || (int64_t)L * (256 + N2) * (256 + N2) >= (int64_t)stop << 16))
                                continue;
                        }
                        const int64_t sx = (int64_t)x * 256 - N2 * (P.x - x), sy = (int64_t)y * 256 - N2 * (P.y - y);
                        int32_t ix = (int32_t)std::min<int64_t>(std::max<int64_t>(sx >> 8, wx0), wx1 - 2);
                        int32_t iy = (int32_t)std::min<int64_t>(std::max<int64_t>(sy >> 8, wy0), wy1 - 2);
                        const int32_t fx = (int32_t)(sx & 255), fy = (int32_t)(sy & 255);
                        // the luma first: only brighter pixels are written
                        auto bilinear = [&](int64_t v00, int64_t v10, int64_t v01, int64_t v11) {
                            const int64_t v = (int64_t)(256 - fx) * (256 - fy) * v00 + (int64_t)fx * (256 - fy) * v10 +
                                              (int64_t)(256 - fx) * fy * v01 + (int64_t)fx * fy * v11;
                            return (int32_t)(v >> 16);
                        };
                        // On the packed layout (ix, iy at least rx0, ry0) the
                        // lumas are read in place, the chroma only by the even
                        // pixel of a pair (the odd one writes only its luma).
                        int32_t nv[3];
                        int32_t channels = 3;
                        if (yuyv) {
                            const int32_t lx = ix - rx0;
                            const uint8_t* r0 = workPx + (int64_t)(iy - ry0) * workPitch;
                            const uint8_t* r1 = r0 + workPitch;
                            nv[0] = bilinear(r0[2 * lx], r0[2 * lx + 2], r1[2 * lx], r1[2 * lx + 2]);
                            if (nv[0] < (int32_t)imgLuma[2 * x]) continue;
                            if (x & 1) {
                                channels = 1;
                            } else {
                                const int32_t qa = 4 * (lx >> 1), qb = 4 * ((lx + 1) >> 1);
                                nv[1] = bilinear(r0[qa + 1], r0[qb + 1], r1[qa + 1], r1[qb + 1]);
                                nv[2] = bilinear(r0[qa + 3], r0[qb + 3], r1[qa + 3], r1[qb + 3]);
                            }
                        } else {
                            const uint32_t p00 = wpx(ix, iy), p10 = wpx(ix + 1, iy), p01 = wpx(ix, iy + 1),
                                           p11 = wpx(ix + 1, iy + 1);
                            auto at = [&](int sh) {
                                return bilinear((p00 >> sh) & 0xFF, (p10 >> sh) & 0xFF, (p01 >> sh) & 0xFF,
                                                (p11 >> sh) & 0xFF);
                            };
                            nv[0] = at(16);
                            const uint32_t cur = qfm::PixelAt(img, x, y);
                            if (nv[0] < (int32_t)((cur >> 16) & 0xFF)) continue;
                            nv[1] = at(8);
                            nv[2] = at(0);
                        }
                        if (feather) {
                            const int32_t X = std::min(x - g.x0, g.x1 - x), K = std::min(y - g.y0, g.y1 - y);
                            if (qx >= X || qy >= K) {
                                const int64_t ty = (int64_t)K * 256 / qy, tx = (int64_t)X * 256 / qx;
                                const int64_t t = std::min(ty * ty, tx * tx) >> 8;
                                const uint32_t old = wpx(x, y);
                                for (int ch = 0; ch < channels; ++ch) {
                                    const int32_t o = (int32_t)((old >> (16 - 8 * ch)) & 0xFF);
                                    nv[ch] = (int32_t)((t * nv[ch] + (256 - t) * o) >> 8);
                                }
                            }
                        }
                        if (keep > 0) {
                            const uint32_t old = wpx(x, y);
                            for (int ch = 0; ch < channels; ++ch) {
                                const int32_t o = (int32_t)((old >> (16 - 8 * ch)) & 0xFF);
                                nv[ch] = o + (((nv[ch] - o) * (256 - keep)) >> 8);
                            }
                        }
                        for (int ch = 0; ch < channels; ++ch) nv[ch] = nv[ch] < 0 ? 0 : (nv[ch] > 255 ? 255 : nv[ch]);
                        if (yuyv) {
                            uint8_t* row = imgLuma;
                            row[2 * x] = (uint8_t)nv[0];
                            if ((x & 1) == 0) {
                                row[2 * x + 1] = (uint8_t)nv[1];
                                row[2 * x + 3] = (uint8_t)nv[2];
                            }
                        } else {
                            QFM_SetPixel(img, x, y, (uint32_t)(nv[0] << 16 | nv[1] << 8 | nv[2]));
                        }
                    }
                }
            };
            // The deepening's counts read each row's luma once it is thinned
            // (a row's pixels are written by its own band only): one job of
            // bands of row pairs over both, each thinning its rows and then
            // counting them, with counts of its own (integer sums, added in
            // band order after).
            constexpr int32_t kMostBands = 8;
            const bool counting = deepen && counts.y1 > counts.y0;
            const int32_t top = counting ? std::min(g.y0, counts.y0) : g.y0;
            const int32_t bottom = counting ? std::max(g.y1, counts.y1) : g.y1;
            const int32_t first = top & ~1, pairs = (int32_t)(((int64_t)bottom - first + 1) / 2);
            const int32_t bands = std::min(kMostBands, qthr::RowBandCount(pool, pairs, 8));
            DeepenCounts parts[kMostBands] = {};
            qthr::ForNumberedBands(pool, 0, pairs, bands, [&](int32_t band, int32_t p0, int32_t p1) {
                const int32_t y0 = std::max(top, first + 2 * p0), y1 = std::min(bottom, first + 2 * p1);
                if (std::min(y1, g.y1) > std::max(y0, g.y0)) thinRows(std::max(y0, g.y0), std::min(y1, g.y1));
                if (counting && std::min(y1, counts.y1) > std::max(y0, counts.y0))
                    counts.CountRows(img, brow.own, R, std::max(y0, counts.y0), std::min(y1, counts.y1), parts[band]);
            });
            for (int32_t k = 0; k < bands; ++k) counts.Add(parts[k]);
            counted = counting;
        }
    }
    return deepen ? DeepenBrow(h, pool, img, brow.own, R, c, color, counted ? &counts : nullptr) : 0;
}

// The smallest rectangle holding both (empty ones left out).
QRECT Joined(const QRECT& a, const QRECT& b)
{
    if (a.right <= a.left || a.bottom <= a.top) return b;
    if (b.right <= b.left || b.bottom <= b.top) return a;
    return QRECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                 std::max(a.bottom, b.bottom)};
}

// Whether two rectangles, each grown by two pixels (a pixel pair, a block of
// shared chroma), share a pixel.
bool Meet(const QRECT& a, const QRECT& b)
{
    if (a.right <= a.left || a.bottom <= a.top || b.right <= b.left || b.bottom <= b.top) return false;
    return a.left - 2 < b.right + 2 && b.left - 2 < a.right + 2 && a.top - 2 < b.bottom + 2 && b.top - 2 < a.bottom + 2;
}

// The pixels ReshapeBrow writes (`reads` false) or reads or writes (true).
QRECT ReshapeTouches(const QSVL_OFFSCREEN* img, const Brow& brow, const QFM_MASK& R, int32_t b, int32_t c, bool reads)
{
    QRECT all{0, 0, 0, 0};
    const Region& g = brow.reg;
    if (b > 0 && !g.empty() && brow.maps.ok()) {
        const QRECT win = ThinningWindow(img, g);
        if (win.right - win.left >= 3 && win.bottom - win.top >= 3) {
            // the region's pixels (read and written), the sources (read)
            all = Joined(all, QRECT{g.x0, g.y0, g.x1, g.y1});
            if (reads) all = Joined(all, ThinningReach(brow, win));
        }
    }
    if (c != 0 && R.pu8Data) {
        const QRECT box = DeepenBox(img, brow.own, R);
        if (box.right > box.left && box.bottom > box.top) {
            const int32_t ring = reads ? DeepenRing(brow.own) : 0;
            all = Joined(all,
                         QRECT{std::max(0, box.left - ring), std::max(0, box.top - ring),
                               std::min(img->i32Width, box.right + ring), std::min(img->i32Height, box.bottom + ring)});
        }
    }
    return all;
}

// The bytes ReshapeBrow takes from its pool at most: the work copy, the
// pull's table, the dark line's distances and the weight plane with its sums.
int64_t ReshapeBytes(const QSVL_OFFSCREEN* img, const Brow& brow, const QFM_MASK& R, int32_t c)
{
    const QRECT all = ReshapeTouches(img, brow, R, 1, c, true);
    const int64_t area = (int64_t)(all.right - all.left) * (all.bottom - all.top);
    const int64_t rows = brow.reg.empty() ? 0 : brow.reg.h();
    return 16 * area + 4 * ((int64_t)std::max(0, brow.a) + 1) +
           (rows / 16 + 4) * 16 * (int64_t)brow.curve.list.i32Count + ((int64_t)1 << 20);
}

// One brow's preparation, which reads no pixel of the image: its curve and
// distance maps, its own outline, and the model placed and bent on it.
struct BrowPrep {
    Brow brow;
    OwnedMask R;
    int32_t rcPrepare = 0, rcPlace = 0;
    // hPlace: the pool the placed model lives in (the brow's own, or one of
    // its own when the placement runs beside the preparation)
    BrowPrep(QMEM_HANDLE h, QMEM_HANDLE hPlace) : brow(h), R(hPlace) {}
};

// Both brows prepared at once, each on its own runner with a pool of its own
// carved from the engine's beforehand on the caller, then drawn one after the
// other as before (the second brow reads pixels the first may have drawn).
// The errors come in the order of the brows done in turn: the preparations',
// then the first brow's placement and drawing, then the second's. False when
// there is no worker, no room for the two pools (and the drawing after them),
// or a brow ran out of its own pool (nothing is drawn before that is known):
// the caller then does it all in turn.
bool BrowsAtOnce(QFM_ENGINE* e, QSVL_OFFSCREEN* img, const QFM_MASK& model, const QPOINT anchors[2][3], int32_t b,
                 int32_t c, int32_t* result)
{
    QTHR_POOL* pool = e->threads;
    if (!pool || QThr_WorkerCount(pool) < 1) return false;
    QMEM_HANDLE h = e->hMem;
    // Each pool holds a generous multiple of the brow region's bytes (its two
    // maps, a smoothing copy, the placed and bent model and its own maps, the
    // outline's distances); the drawing after them, on the engine's pool, the
    // work copy around the larger brow and the weight plane's sums.
    int64_t need[2], area = 0;
    for (int i = 0; i < 2; ++i) {
        const Region r = BrowRegion(img, e->browPts[i], e->eyePts[i][1]);
        const int64_t a = r.empty() ? 0 : (int64_t)r.w() * r.h();
        need[i] = 40 * a + ((int64_t)1 << 18);
        area = std::max(area, a);
    }
    const int64_t drawing = 32 * area + ((int64_t)1 << 20);
    PlaneCopy mirrored(h, model.pu8Data, model.i32Pitch, model.rcMask.right, model.rcMask.bottom);
    if (!mirrored.ok()) return false;
    MirrorMask(&mirrored.mask, model.rcMask.right);
    qmem::SubPool own[2];
    if (!own[0].Carve(h, need[0]) || !own[1].Carve(h, need[1])) return false;
    if (h && qmem::LargestFreeBlock(h) < drawing) return false;
    // The model's placement reads nothing the preparation makes: with a pool
    // of its own for each brow (and room left for the drawing) the four run
    // at once, the placements first (the longer); else each brow's placement
    // after its preparation, in its pool.
    qmem::SubPool placing[2];
    bool apart =
        placing[0].Carve(h, need[0]) && placing[1].Carve(h, need[1]) && (!h || qmem::LargestFreeBlock(h) >= drawing);
    if (!apart) placing[0].Release(), placing[1].Release();
    BrowPrep side[2] = {BrowPrep(own[0].Handle(), apart ? placing[0].Handle() : own[0].Handle()),
                        BrowPrep(own[1].Handle(), apart ? placing[1].Handle() : own[1].Handle())};
    struct Job {
        QFM_ENGINE* e;
        const QSVL_OFFSCREEN* img;
        const QFM_MASK* models[2];
        const QPOINT (*anchors)[3];
        BrowPrep* side;
        bool apart;
    } job{e, img, {&model, &mirrored.mask}, anchors, side, apart};
    QThr_RunBands(
        pool, apart ? 4 : 2,
        [](void* arg, int32_t k) {
            const Job& j = *(const Job*)arg;
            const int32_t i = k & 1;
            BrowPrep& s = j.side[i];
            QTHR_POOL* threads = j.e->threads;
            if (j.apart && k < 2) {
                s.rcPlace = PlaceBrowModel(s.R.h, threads, j.img, j.models[i], j.anchors[i], j.e->browPts[i], s.R);
                return;
            }
            QMEM_HANDLE hi = s.brow.curve.h;
            s.rcPrepare = PrepareBrow(hi, threads, j.img, j.e->browPts[i], j.e->eyePts[i][1], s.brow);
            if (s.rcPrepare == 0)
                s.rcPrepare = OutlineOf(hi, threads, j.img, j.e->browOutlineGiven ? j.e->browOutline[i] : nullptr,
                                        s.brow.ownDist, s.brow.own);
            if (s.rcPrepare == 0 && !j.apart)
                s.rcPlace = PlaceBrowModel(hi, threads, j.img, j.models[i], j.anchors[i], j.e->browPts[i], s.R);
        },
        &job);
    for (const BrowPrep& s : side)
        if (s.rcPrepare == QFM_ERR_NOMEM || s.rcPlace == QFM_ERR_NOMEM) return false;
    *result = side[0].rcPrepare != 0 ? side[0].rcPrepare : side[1].rcPrepare;
    // The brows drawn at once too when neither reads nor writes a pixel the
    // other writes (apart on a face as a rule; brows that meet, as on a close-up
    // of a brow or a face turned far aside, are drawn in turn), each in a pool
    // of its own; when there is no room for them, in turn.
    if (*result == 0 && side[0].rcPlace == 0 && side[1].rcPlace == 0) {
        const QRECT writes[2] = {ReshapeTouches(img, side[0].brow, side[0].R.m, b, c, false),
                                 ReshapeTouches(img, side[1].brow, side[1].R.m, b, c, false)};
        const QRECT touches[2] = {ReshapeTouches(img, side[0].brow, side[0].R.m, b, c, true),
                                  ReshapeTouches(img, side[1].brow, side[1].R.m, b, c, true)};
        qmem::SubPool drawing[2];
        if (!Meet(touches[0], writes[1]) && !Meet(touches[1], writes[0]) &&
            drawing[0].Carve(h, ReshapeBytes(img, side[0].brow, side[0].R.m, c)) &&
            drawing[1].Carve(h, ReshapeBytes(img, side[1].brow, side[1].R.m, c))) {
            struct Draw {
                QFM_ENGINE* e;
                QSVL_OFFSCREEN* img;
                BrowPrep* side;
                qmem::SubPool* pools;
                int32_t b, c, rc[2];
            } draw{e, img, side, drawing, b, c, {0, 0}};
            QThr_RunBands(
                pool, 2,
                [](void* arg, int32_t i) {
                    Draw& d = *(Draw*)arg;
                    d.rc[i] = ReshapeBrow(d.pools[i].Handle(), d.e->threads, d.img, d.side[i].brow, d.side[i].R.m, d.b,
                                          d.c, d.e->browColor);
                },
                &draw);
            *result = draw.rc[0] != 0 ? draw.rc[0] : draw.rc[1];
            return true;
        }
    }
    for (int i = 0; i < 2 && *result == 0; ++i) {
        *result = side[i].rcPlace;
        if (*result == 0) *result = ReshapeBrow(h, pool, img, side[i].brow, side[i].R.m, b, c, e->browColor);
    }
    return true;
}
}  // namespace

namespace {

#ifdef QFM_HAVE_CURVE_AVX2
// The search from each pixel's upper neighbour's point (CurveMap::Local) for
// pixels x .. of row y eight at a time while eight remain before xb; returns
// the first pixel left. `packed` holds each point as x | y << 16 and every
// point and pixel lies within 16384 of 0, so each difference fits 16 bits and
// dx^2 + dy^2 (at most 2 * 32767^2) is one multiply-add, the exact squared
// distance. `up`, `index` and `dist` are at pixel x of their rows.
__attribute__((target("avx2"))) int32_t FromUpper8(const int32_t* packed, int32_t n, const int32_t* up, int32_t* index,
                                                   int32_t* dist, int32_t x, int32_t xb, int32_t y)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);  // added to the low halves only
    const __m256i last = _mm256_set1_epi32(n - 1), zero = _mm256_setzero_si256();
    for (; x + 8 <= xb; x += 8, up += 8, index += 8, dist += 8) {
        const __m256i at = _mm256_add_epi16(_mm256_set1_epi32((int32_t)((uint32_t)y << 16 | (uint16_t)x)), lane);
        auto d2 = [&](__m256i j) __attribute__((target("avx2")))
        {
            const __m256i d = _mm256_sub_epi16(_mm256_i32gather_epi32(packed, j, 4), at);
            return _mm256_madd_epi16(d, d);
        };
        const __m256i k = _mm256_loadu_si256((const __m256i*)up);
        __m256i best = d2(k), bi = k;
        // k - 1 and k - 2 where they exist, then k + 1 and k + 2; only a
        // strictly nearer one replaces
        for (int32_t step : {-1, -2, 1, 2}) {
            const __m256i j = _mm256_add_epi32(k, _mm256_set1_epi32(step));
            const __m256i there =
                step < 0 ? _mm256_cmpgt_epi32(j, _mm256_set1_epi32(-1)) : _mm256_cmpgt_epi32(_mm256_set1_epi32(n), j);
            const __m256i d = d2(step < 0 ? _mm256_max_epi32(j, zero) : _mm256_min_epi32(j, last));
            const __m256i take = _mm256_and_si256(there, _mm256_cmpgt_epi32(best, d));
            best = _mm256_blendv_epi8(best, d, take);
            bi = _mm256_blendv_epi8(bi, j, take);
        }
        _mm256_storeu_si256((__m256i*)index, bi);
        _mm256_storeu_si256((__m256i*)dist, best);
    }
    return x;
}
#endif

// The curve distance map of one region: each pixel searches two points
// either side of a start point, its left or upper neighbour's.
struct CurveMap {
    const QPOINT* curve;
    int32_t n, x0, y0, w;
    int32_t* dist;
    int32_t* index;
    const int32_t* packed;  // the points for FromUpper8, or null (the plain loop)

    int64_t D2(int32_t k, int32_t x, int32_t y) const
    {
        const int64_t dx = (int64_t)curve[k].x - x, dy = (int64_t)curve[k].y - y;
        const int64_t v = dx * dx + dy * dy;
        return v > 0x7FFFFFFF ? (int64_t)0x7FFFFFFF : v;
    }
    // From point k (at squared distance dk), two points either side; only a
    // strictly nearer one replaces.
    int32_t Local(int32_t k, int64_t dk, int32_t x, int32_t y, int64_t* best) const
    {
        int32_t bi = k;
        int64_t b = dk;
        for (int32_t j = k - 1; j >= 0 && j >= k - 2; --j) {
            const int64_t d = D2(j, x, y);
            if (d < b) b = d, bi = j;
        }
        for (int32_t j = k + 1; j < n && j <= k + 2; ++j) {
            const int64_t d = D2(j, x, y);
            if (d < b) b = d, bi = j;
        }
        *best = b;
        return bi;
    }
    // Pixels xa .. xb - 1 of row y (their left and upper neighbours done).
    void Span(int32_t y, int32_t xa, int32_t xb) const
    {
        const int64_t rowAt = (int64_t)(y - y0) * w - x0;
        int32_t x = xa;
        int64_t best;
        if (x == x0) {
            const int64_t at = rowAt + x;
            int32_t bi = 0;
            if (y == y0) {
                best = D2(0, x, y);
                for (int32_t k = 1; k < n; ++k) {
                    const int64_t d = D2(k, x, y);
                    if (d < best) best = d, bi = k;
                }
            } else {
                const int32_t ku = index[at - w];
                bi = Local(ku, D2(ku, x, y), x, y, &best);
            }
            dist[at] = (int32_t)best;
            index[at] = bi;
            ++x;
        }
        if (y == y0) {
            for (; x < xb; ++x) {
                const int64_t at = rowAt + x;
                const int32_t kl = index[at - 1];
                index[at] = Local(kl, D2(kl, x, y), x, y, &best);
                dist[at] = (int32_t)best;
            }
            return;
        }
        // From the nearer of the left and upper neighbours' points (the upper
        // one on a tie, and measured once when both are one). Every pixel's
        // search from its upper neighbour's point first (no pixel waits for
        // the one before it), then, left to right, the few pixels whose left
        // neighbour's point lies nearer search again from that one.
        if (x >= xb) return;
        const int32_t first = x;
#ifdef QFM_HAVE_CURVE_AVX2
        if (packed) x = FromUpper8(packed, n, index + rowAt + x - w, index + rowAt + x, dist + rowAt + x, x, xb, y);
#endif
        for (; x < xb; ++x) {
            const int64_t at = rowAt + x;
            const int32_t ku = index[at - w];
            index[at] = Local(ku, D2(ku, x, y), x, y, &best);
            dist[at] = (int32_t)best;
        }
        int32_t kl = index[rowAt + first - 1];
        for (x = first; x < xb; ++x) {
            const int64_t at = rowAt + x;
            const int32_t ku = index[at - w];
            if (kl != ku) {
                const int64_t dl = D2(kl, x, y);
                if (dl < D2(ku, x, y)) {
                    index[at] = Local(kl, dl, x, y, &best);
                    dist[at] = (int32_t)best;
                }
            }
            kl = index[at];
        }
    }
};

}  // namespace

namespace {

// The blocks of columns one band of a curve distance map has finished. The
// band below spins a few microseconds for the next block (a block takes some
// tens of them), then sleeps on the count until the band tells it: a band
// that waits never takes the processor from the band it waits for. Each
// count on a cache line of its own.
class alignas(64) BandProgress {
public:
    void Publish(int32_t blocks)
    {
        blocks_.store(blocks, std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_seq_cst) != 0) blocks_.notify_all();
    }

    // Returns once the band has finished more than `block` blocks.
    void WaitPast(int32_t block)
    {
        constexpr int32_t kSpins = 256;
        int32_t v = blocks_.load(std::memory_order_acquire);
        for (int32_t k = 0; v <= block && k < kSpins; ++k) {
#ifdef __SSE2__
            _mm_pause();
#endif
            v = blocks_.load(std::memory_order_acquire);
        }
        if (v > block) return;
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        while ((v = blocks_.load(std::memory_order_seq_cst)) <= block) blocks_.wait(v, std::memory_order_acquire);
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
    }

private:
    std::atomic<int32_t> blocks_{0};
    std::atomic<int32_t> sleepers_{0};
};

}  // namespace

void qfm::WeighBrowRow(const BrowWeightRow& r, int32_t kernels)
{
    int32_t x = 0;
#ifdef QFM_HAVE_CURVE_AVX2
    static const bool avx2 = qsvl::CpuHas(qsvl::kCpuAvx2);
    if (kernels == 0 && avx2 && r.outlined && r.dist) {
        // four at a time where each pixel's distance is held and its window
        // lies within the row, split where the model's values begin and end
        const int32_t lo = std::max(r.k, r.dist0), hi = std::min(r.width - r.k, r.dist1);
        if (hi - lo >= 4) {
            for (; x < lo; ++x) WeighBrowPixel(r, x);
            const int32_t m0 = std::clamp(r.model0, lo, hi), m1 = std::clamp(std::max(r.model0, r.model1), m0, hi);
            const int32_t cuts[4] = {lo, m0, m1, hi};
            for (int32_t c = 0; c < 3; ++c) {
                const uint8_t* model = c == 1 ? r.model : nullptr;
                x = WeighBrow4(r, model, cuts[c], cuts[c + 1]);
                for (; x < cuts[c + 1]; ++x) WeighBrowPixel(r, x);
            }
        }
    }
#else
    (void)kernels;
#endif
    for (; x < r.width; ++x) WeighBrowPixel(r, x);
}

void qfm::BuildCurveDistanceMap(QTHR_POOL* pool, const QPOINT* curve, int32_t n, int32_t x0, int32_t y0, int32_t x1,
                                int32_t y1, int32_t* dist, int32_t* index)
{
    BuildCurveDistanceMapWith(pool, curve, n, x0, y0, x1, y1, dist, index, 0);
}

void qfm::BuildCurveDistanceMapWith(QTHR_POOL* pool, const QPOINT* curve, int32_t n, int32_t x0, int32_t y0, int32_t x1,
                                    int32_t y1, int32_t* dist, int32_t* index, int32_t kernels)
{
    if (!curve || n < 1 || x1 < x0 || y1 < y0) return;
    // Points and pixels within 16384 of 0 (and not too many points to hold
    // here): the upper neighbours' searches eight pixels at a time.
    constexpr int32_t kNear = 16384, kMostPoints = 2048;
    int32_t packedPoints[kMostPoints];
    const int32_t* packed = nullptr;
#ifdef QFM_HAVE_CURVE_AVX2
    static const bool avx2 = qsvl::CpuHas(qsvl::kCpuAvx2);
    bool near = kernels == 0 && avx2 && n <= kMostPoints && x0 >= -kNear && y0 >= -kNear && x1 < kNear && y1 < kNear;
    for (int32_t k = 0; k < n && near; ++k) {
        const QPOINT p = curve[k];
        near = p.x >= -kNear && p.y >= -kNear && p.x < kNear && p.y < kNear;
        packedPoints[k] = (int32_t)((uint32_t)p.y << 16 | (uint16_t)p.x);
    }
    if (near) packed = packedPoints;
#else
    (void)kernels;
#endif
    const CurveMap map{curve, n, x0, y0, x1 - x0 + 1, dist, index, packed};
    // Bands of at least 16 rows, one for each runner; each walks its rows a
    // block of columns at a time, after the band above has finished that
    // block. The bands are taken in order, so the band a band waits for has
    // been taken already (and runs, or has finished): no band waits forever.
    // The last band starts bands - 1 blocks after the first and the first
    // idles as long at the end: blocks of at most 64 columns, narrower (down
    // to 16, whole eights for the eight-pixel searches) until there are six
    // for each band, keep the runners busy for blocks / (blocks + bands - 1)
    // of the wave (a region 500 columns wide in blocks of 64 on four
    // runners: 8 / 11).
    int32_t bands = std::min(qthr::BandCount(pool), (y1 - y0 + 1) / 16);
    bands = std::min(bands, (int32_t)QTHR_MAX_WORKERS + 1);
    const int32_t want = 6 * std::max(bands, 1);
    const int32_t kBlock = std::clamp((map.w / want + 7) & ~7, 16, 64);
    const int32_t blocks = (map.w + kBlock - 1) / kBlock;
    if (bands <= 1 || blocks < 2) {
        for (int32_t y = y0; y <= y1; ++y) map.Span(y, x0, x1 + 1);
        return;
    }
    BandProgress done[QTHR_MAX_WORKERS + 1];  // blocks each band has finished
    qthr::ForNumberedBands(pool, y0, y1 + 1, bands, [&](int32_t band, int32_t ya, int32_t yb) {
        for (int32_t c = 0; c < blocks; ++c) {
            if (band > 0) done[band - 1].WaitPast(c);
            const int32_t xa = x0 + c * kBlock, xb = std::min(x1 + 1, xa + kBlock);
            for (int32_t y = ya; y < yb; ++y) map.Span(y, xa, xb);
            done[band].Publish(c + 1);
        }
    });
}

extern "C" {

void QFM_BuildCurveDistanceMap(const QPOINT* curve, int32_t n, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                               int32_t* dist, int32_t* index)
{
    qfm::BuildCurveDistanceMap(nullptr, curve, n, x0, y0, x1, y1, dist, index);
}

int32_t QFM_SmoothMap3x3(QMEM_HANDLE hMem, int32_t* map, int32_t W, int32_t H)
{
    if (!map) return QFM_ERR_NULL;
    if (W < 4 || H < 4) return 0;
    Scratch copy(hMem, (int64_t)W * H * 4);
    if (!copy.p) return QFM_ERR_NOMEM;
    std::memcpy(copy.p, map, (size_t)W * H * 4);
    const int32_t* s = (const int32_t*)copy.p;
    for (int32_t y = 2; y <= H - 2; ++y)
        for (int32_t x = 2; x <= W - 2; ++x) {
            int64_t sum = 0;
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) sum += s[(int64_t)(y + dy) * W + (x + dx)];
            map[(int64_t)y * W + x] = (int32_t)(sum / 9);
        }
    return 0;
}

int32_t QFM_SetEyebrowIntensity(QFM_ENGINE* e, int32_t level)
{
    return SetField(e, &QFM_ENGINE::browLevel, level);
}

int32_t QFM_SetEyebrowThickness(QFM_ENGINE* e, int32_t weight)
{
    return SetField(e, &QFM_ENGINE::browThickness, weight);
}

int32_t QFM_SetEyeBrowColor(QFM_ENGINE* e, int32_t color)
{
    return SetField(e, &QFM_ENGINE::browColor, color);
}

int32_t QFM_SetEyeBrowModel(QFM_ENGINE* e, const QFM_MODEL* m)
{
    return StoreModel(e, QFM_KIND_BROW, m, 3);
}

int32_t QFM_Eyebrow(QFM_ENGINE* e, QSVL_OFFSCREEN* image)
{
    if (!e || !image) return QFM_ERR_NULL;
    if (e->browLevel < 1 && e->browThickness < 1) return 0;
    if (!e->browGiven || !e->eyeGiven) return QFM_ERR_NOPOINTS;
    QSVL_OFFSCREEN img;
    if (!MapImage(&img, image)) return QFM_ERR_NULL;
    const QFM_MODEL model = e->models[QFM_KIND_BROW];
    if (model.u32Format == 0 || !model.ppu8Plane[0]) return QFM_ERR_NO_MODEL;
    if (model.i32AnchorCount != 3 || !model.pAnchors) return QFM_ERR_POINTCOUNT;
    if (model.u32Format != QFM_FMT_GRAY) return QFM_ERR_MODEL_PLANE;
    QMEM_HANDLE h = e->hMem;
    PlaneCopy copy(h, model.ppu8Plane[0], model.pi32Pitch[0], model.i32Width, model.i32Height);
    if (!copy.ok()) return QFM_ERR_NOMEM;
    InvertMask(&copy.mask);  // dark on light: the brow becomes the high values
    const int32_t b = ClampLevel(e->browLevel);
    const int32_t c = e->browThickness < 0 ? 0 : (e->browThickness > 256 ? 256 : e->browThickness);
    const int32_t W = model.i32Width;
    const QPOINT* A0 = model.pAnchors;
    const QPOINT anchors[2][3] = {{A0[0], A0[1], A0[2]},
                                  {{W - 1 - A0[2].x, A0[2].y}, {W - 1 - A0[1].x, A0[1].y}, {W - 1 - A0[0].x, A0[0].y}}};
    int32_t result = 0;
    if (BrowsAtOnce(e, &img, copy.mask, anchors, b, c, &result)) return result;
    Brow brows[2] = {Brow(h), Brow(h)};
    for (int i = 0; i < 2; ++i) {
        int32_t rc = PrepareBrow(h, e->threads, &img, e->browPts[i], e->eyePts[i][1], brows[i]);
        if (rc != 0) return rc;
        rc = OutlineOf(h, e->threads, &img, e->browOutlineGiven ? e->browOutline[i] : nullptr, brows[i].ownDist,
                       brows[i].own);
        if (rc != 0) return rc;
    }
    QFM_MASK m = copy.mask;
    for (int i = 0; i < 2; ++i) {
        if (i == 1) MirrorMask(&m, W);
        OwnedMask R(h);
        int32_t rc = PlaceBrowModel(h, e->threads, &img, &m, anchors[i], e->browPts[i], R);
        if (rc != 0) return rc;
        rc = ReshapeBrow(h, e->threads, &img, brows[i], R.m, b, c, e->browColor);
        if (rc != 0) return rc;
    }
    return 0;
}

}  // extern "C"
