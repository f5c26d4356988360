// Control-point warp: a model image bent along n point pairs by affine moving
// least squares (method 0) or a thin-plate spline (method 3) into a new image
// that covers the warped model, sampled bilinearly by the inverse map.
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "foundation/internal/qsvl_cpu.h"
#include "makeup/internal/qfm_render.h"

namespace {

// Largest destination side and area a warp may ask for; degenerate or
// collinear points would otherwise ask for an image of any size.
constexpr int64_t kMaxSide = 16384;
// Both limits apply together: 16384 x 1024 reaches the area limit exactly, so a destination at the
// full side length may be at most 1024 pixels on the other.
constexpr int64_t kMaxArea = 16 * 1024 * 1024;

// Returns 0 for a format the warp can't handle; QFM_WarpByControlPoints turns that into
// QFM_ERR_FORMAT before it allocates anything.
int32_t BytesPerPixel(uint32_t code)
{
    if (code == QFM_FMT_GRAY) return 1;
    if (code == QFM_FMT_MODEL24 || code == QFM_FMT_RGB24B) return 3;
    return 0;
}

// Affine moving least squares of v from the weights and centred points.
inline void MlsCore(double out[2], int32_t vx, int32_t vy, const double ps[2], const double qs[2], const double* ph,
                    const double* qh, const double* w, int32_t n)
{
    // Offset of v from the weighted centre of the source points; the affine part acts on this
    // offset and the result is added to the target centre qs.
    const double dx = vx - ps[0], dy = vy - ps[1];
    double sxx = 0, syy = 0, sxy = 0;
    for (int32_t i = 0; i < n; ++i) {
        sxx += w[i] * ph[2 * i] * ph[2 * i];
        syy += w[i] * ph[2 * i + 1] * ph[2 * i + 1];
        sxy += w[i] * ph[2 * i] * ph[2 * i + 1];
    }
    const double det = sxx * syy - sxy * sxy;
    double a, b, c, e;
    // Inverse of the symmetric 2 x 2 moment matrix. The determinant vanishes when the weighted
    // points lie on one line or only one point counts; the moments themselves then stand in for
    // the inverse, which avoids dividing by a value near zero.
    if (std::fabs(det) >= 1e-6) {
        a = syy / det;
        b = -sxy / det;
        c = -sxy / det;
        e = sxx / det;
    } else {
        a = sxx;
        b = sxy;
        c = sxy;
        e = syy;
    }
    // The offset times the matrix needs working out only once; each point then adds its centred
    // target scaled by one factor A.
    const double ka = dx * a + dy * b, kc = dx * c + dy * e;
    double sx = 0, sy = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double A = w[i] * (ka * ph[2 * i] + kc * ph[2 * i + 1]);
        sx += A * qh[2 * i];
        sy += A * qh[2 * i + 1];
    }
    out[0] = qs[0];
    out[1] = qs[1];
    // If both sums are under 1e-6 the result is exactly qs; if either reaches the limit, both are
    // added. MlsMap8 repeats this test lane by lane, so the two must change together.
    if (std::fabs(sx) >= 1e-6 || std::fabs(sy) >= 1e-6) {
        out[0] += sx;
        out[1] += sy;
    }
}

// Moving-least-squares evaluation against one array of points.
struct Mls {
    const QPOINT* from;
    const QPOINT* to;
    int32_t n;
    // Working buffers owned by the caller: n doubles here, 2n each for ph and qh as x, y pairs.
    // Map overwrites them on every call although it is const, so objects sharing buffers must not
    // run at the same time.
    double* w;
    double* ph;
    double* qh;

    // Maps one pixel: inverse-square-distance weights, weighted centres, then MlsCore on the
    // centred points. Example: points (0,0), (2,0), (0,2), (2,2) with targets 10 further right and
    // v = (1,1) give weights of 0.5 each, sw = 2, ps = (1,1) and qs = (11,1); the offset from ps
    // is zero, so the result is (11,1).
    void Map(int32_t vx, int32_t vy, double out[2]) const
    {
        double sw = 0, px = 0, py = 0, qx = 0, qy = 0;
        for (int32_t i = 0; i < n; ++i) {
            const int64_t dx = (int64_t)from[i].x - vx, dy = (int64_t)from[i].y - vy;
            const int64_t d2 = dx * dx + dy * dy;
            // A point lying exactly on v gets weight 0 instead of a division by zero, so it drops
            // out and the others decide the result. In the inverse pass WarpMls never uses such a
            // result, because those pixels are marked beforehand.
            w[i] = d2 == 0 ? 0.0 : 1.0 / (double)d2;
            sw += w[i];
            px += w[i] * from[i].x;
            py += w[i] * from[i].y;
            qx += w[i] * to[i].x;
            qy += w[i] * to[i].y;
        }
        double ps[2] = {0, 0}, qs[2] = {0, 0};
        // With almost no total weight, as when the only point is v itself, the centres stay (0, 0)
        // and the offsets below are the raw coordinates.
        if (sw >= 1e-6) {
            ps[0] = px / sw;
            ps[1] = py / sw;
            qs[0] = qx / sw;
            qs[1] = qy / sw;
        }
        for (int32_t i = 0; i < n; ++i) {
            ph[2 * i] = from[i].x - ps[0];
            ph[2 * i + 1] = from[i].y - ps[1];
            qh[2 * i] = to[i].x - qs[0];
            qh[2 * i + 1] = to[i].y - qs[1];
        }
        MlsCore(out, vx, vy, ps, qs, ph, qh, w, n);
    }
};

// GCC's own AVX-512 intrinsics leave lanes undefined on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QFM_HAVE_MLS8 1
#ifdef __clang__  // contracts only within one source expression: never across intrinsics
#define QFM_AVX512 __attribute__((target("avx512f")))
#else
// GCC may otherwise join a multiply and an add written as separate intrinsics into one fused
// operation, which rounds once instead of twice and would break the bit-for-bit match with
// Mls::Map.
#define QFM_AVX512 __attribute__((target("avx512f"), optimize("fp-contract=off")))
#endif

// Mls::Map for the eight pixels (vx0 .. vx0 + 7, vy), each lane the same
// double operations in the same order (no fused multiply-add), so every
// result equals the one-pixel evaluation to the bit.
QFM_AVX512 void MlsMap8(const QPOINT* from, const QPOINT* to, int32_t n, int32_t vx0, int32_t vy, double ox[8],
                        double oy[8])
{
    // Fixed room for 64 points, with no check here: n must not exceed 64, the limit
    // QFM_WarpByControlPoints enforces. Raising that limit means enlarging these arrays.
    __m512d w[64], phx[64], phy[64];
    const __m512d zero = _mm512_setzero_pd(), tiny = _mm512_set1_pd(1e-6);
    const __m512d vx = _mm512_add_pd(_mm512_set1_pd((double)vx0), _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7));
    const __m512d vyd = _mm512_set1_pd((double)vy);
    __m512d sw = zero, px = zero, py = zero, qx = zero, qy = zero;
    for (int32_t i = 0; i < n; ++i) {
        const __m512d fx = _mm512_set1_pd((double)from[i].x), fy = _mm512_set1_pd((double)from[i].y);
        const __m512d dx = _mm512_sub_pd(fx, vx), dy = _mm512_sub_pd(fy, vyd);
        // The caller keeps coordinates below 2^24 in size, so differences stay below 2^25, squares
        // below 2^50 and the sum below 2^51, within the 53 bits a double holds exactly. This makes
        // it equal to the 64-bit integer d2 in Mls::Map.
        const __m512d d2 = _mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy));  // whole numbers, exact
        const __mmask8 some = _mm512_cmp_pd_mask(d2, zero, _CMP_NEQ_OQ);
        // Lanes whose pixel lies on the point get weight 0, as in the scalar code.
        w[i] = _mm512_maskz_div_pd(some, _mm512_set1_pd(1.0), d2);
        sw = _mm512_add_pd(sw, w[i]);
        px = _mm512_add_pd(px, _mm512_mul_pd(w[i], fx));
        py = _mm512_add_pd(py, _mm512_mul_pd(w[i], fy));
        qx = _mm512_add_pd(qx, _mm512_mul_pd(w[i], _mm512_set1_pd((double)to[i].x)));
        qy = _mm512_add_pd(qy, _mm512_mul_pd(w[i], _mm512_set1_pd((double)to[i].y)));
    }
    const __mmask8 norm = _mm512_cmp_pd_mask(sw, tiny, _CMP_GE_OQ);
    // Lanes whose weight sum is under the limit get 0 for all four centre values, matching the
    // zero-initialised ps and qs of Mls::Map.
    const __m512d ps0 = _mm512_maskz_div_pd(norm, px, sw), ps1 = _mm512_maskz_div_pd(norm, py, sw);
    const __m512d qs0 = _mm512_maskz_div_pd(norm, qx, sw), qs1 = _mm512_maskz_div_pd(norm, qy, sw);
    __m512d sxx = zero, syy = zero, sxy = zero;
    for (int32_t i = 0; i < n; ++i) {
        phx[i] = _mm512_sub_pd(_mm512_set1_pd((double)from[i].x), ps0);
        phy[i] = _mm512_sub_pd(_mm512_set1_pd((double)from[i].y), ps1);
        // The weight is multiplied in first, because the scalar expression groups from left to
        // right; another grouping could round differently.
        sxx = _mm512_add_pd(sxx, _mm512_mul_pd(_mm512_mul_pd(w[i], phx[i]), phx[i]));
        syy = _mm512_add_pd(syy, _mm512_mul_pd(_mm512_mul_pd(w[i], phy[i]), phy[i]));
        sxy = _mm512_add_pd(sxy, _mm512_mul_pd(_mm512_mul_pd(w[i], phx[i]), phy[i]));
    }
    const __m512d dx = _mm512_sub_pd(vx, ps0), dy = _mm512_sub_pd(vyd, ps1);
    const __m512d det = _mm512_sub_pd(_mm512_mul_pd(sxx, syy), _mm512_mul_pd(sxy, sxy));
    const __mmask8 inv = _mm512_cmp_pd_mask(_mm512_abs_pd(det), tiny, _CMP_GE_OQ);
    // Flipping the sign bit matches the scalar unary minus even for zero, where subtracting from
    // zero would give +0 instead of -0.
    const __m512d nsxy =
        _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(sxy), _mm512_set1_epi64((int64_t)1 << 63)));
    // Lanes not selected by inv keep the first argument, the plain moment, which is the scalar
    // fallback branch. b also serves as the scalar c, since the two are equal there.
    const __m512d a = _mm512_mask_div_pd(sxx, inv, syy, det), b = _mm512_mask_div_pd(sxy, inv, nsxy, det);
    const __m512d e = _mm512_mask_div_pd(syy, inv, sxx, det);
    const __m512d ka = _mm512_add_pd(_mm512_mul_pd(dx, a), _mm512_mul_pd(dy, b));
    const __m512d kc = _mm512_add_pd(_mm512_mul_pd(dx, b), _mm512_mul_pd(dy, e));
    __m512d sx = zero, sy = zero;
    for (int32_t i = 0; i < n; ++i) {
        const __m512d A = _mm512_mul_pd(w[i], _mm512_add_pd(_mm512_mul_pd(ka, phx[i]), _mm512_mul_pd(kc, phy[i])));
        sx = _mm512_add_pd(sx, _mm512_mul_pd(A, _mm512_sub_pd(_mm512_set1_pd((double)to[i].x), qs0)));
        sy = _mm512_add_pd(sy, _mm512_mul_pd(A, _mm512_sub_pd(_mm512_set1_pd((double)to[i].y), qs1)));
    }
    // A lane counts as moved if either sum reaches the limit; the others store qs unchanged.
    const __mmask8 moved = _mm512_cmp_pd_mask(_mm512_abs_pd(sx), tiny, _CMP_GE_OQ) |
                           _mm512_cmp_pd_mask(_mm512_abs_pd(sy), tiny, _CMP_GE_OQ);
    _mm512_storeu_pd(ox, _mm512_mask_add_pd(qs0, moved, qs0, sx));
    _mm512_storeu_pd(oy, _mm512_mask_add_pd(qs1, moved, qs1, sy));
}
#endif
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// Thin-plate spline through n points: coefficients (n + 3) x 2.
struct Tps {
    const QPOINT* from;
    int32_t n;
    // Caller-owned room for 2 * (n + 3) doubles as x, y pairs: one pair per point for the radial
    // part, then the constant pair, the pair of factors for vx and the pair for vy. Solve must
    // succeed before Map reads it.
    double* c;

    static double U(int64_t d2)
    {
        // d * log(d) tends to 0 at zero distance and is 0 at d = 1, so both cases skip the
        // logarithm.
        if (d2 < 2) return 0.0;
        // Capped so the value fits int32_t: distances beyond about 46340 pixels all give the same
        // result.
        const int32_t d = d2 > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)d2;
        return (double)((float)d * QFM_Log(d));
    }

    // false for a singular or non-finite system
    bool Solve(QMEM_HANDLE h, const QPOINT* to)
    {
        // Fills c so that each point of from maps to the same entry of to. The system has one row
        // per point plus three rows that tie down the affine part, hence n + 3.
        const int32_t N = n + 3;
        qfm::Scratch mw(h, (int64_t)N * N * 4);
        if (!mw.p) return false;
        float* M = (float*)mw.p;
        std::memset(M, 0, (size_t)N * N * 4);
        for (int32_t i = 0; i < n; ++i) {
            for (int32_t j = 0; j < n; ++j) {
                // The diagonal stays 0 from the memset, which is also U(0); the 3 x 3 corner at
                // the lower right stays 0 as well.
                if (i == j) continue;
                const int64_t dx = (int64_t)from[i].x - from[j].x, dy = (int64_t)from[i].y - from[j].y;
                M[i * N + j] = (float)U(dx * dx + dy * dy);
            }
            // The values 1, x, y go both into the last three columns and the last three rows,
            // which keeps the matrix symmetric.
            const float row[3] = {1.0f, (float)from[i].x, (float)from[i].y};
            for (int k = 0; k < 3; ++k) {
                M[(n + k) * N + i] = row[k];
                M[i * N + n + k] = row[k];
            }
        }
        // Inverts in place, so M holds the inverse from here on. The system is singular with fewer
        // than three points, with all points on one line, or with duplicate points, which give two
        // equal rows.
        if (!QFM_InvertMatrix(M, M, N)) return false;
        for (int32_t r = 0; r < N; ++r) {
            double sx = 0, sy = 0;
            // Only the first n columns count, because the last three entries of the right-hand
            // side are zero.
            for (int32_t k = 0; k < n; ++k) {
                sx += (double)M[r * N + k] * to[k].x;
                sy += (double)M[r * N + k] * to[k].y;
            }
            if (!std::isfinite(sx) || !std::isfinite(sy)) return false;
            c[2 * r] = sx;
            c[2 * r + 1] = sy;
        }
        return true;
    }

    void Map(int32_t vx, int32_t vy, bool doubleAffine, double out[2]) const
    {
        const double* a = c + 2 * n;
        double x, y;
        // Selects the precision of the affine part only; the radial sum below is in double either
        // way. WarpTps uses float for the forward bounds and double for the inverse sampling, and
        // swapping them can shift results by rounding.
        if (doubleAffine) {
            x = a[0] + a[2] * vx + a[4] * vy;
            y = a[1] + a[3] * vx + a[5] * vy;
        } else {
            x = (double)((float)a[0] + (float)a[2] * (float)vx + (float)a[4] * (float)vy);
            y = (double)((float)a[1] + (float)a[3] * (float)vx + (float)a[5] * (float)vy);
        }
        for (int32_t i = 0; i < n; ++i) {
            const int64_t dx = (int64_t)vx - from[i].x, dy = (int64_t)vy - from[i].y;
            const double u = U(dx * dx + dy * dy);
            x += c[2 * i] * u;
            y += c[2 * i + 1] * u;
        }
        out[0] = x;
        out[1] = y;
    }
};

// Bilinear sample of the source at (sx, sy) into `out` (bpp bytes), only
// when the four pixels lie inside [1, w - 1) x [1, h - 1).
inline void Sample(const QSVL_OFFSCREEN* src, int32_t bpp, double sx, double sy, uint8_t* out)
{
    // Written as a negated test so that NaN is rejected too, and done before the casts because
    // converting an out-of-range double to int32_t is undefined. On this and the next return `out`
    // is left alone, so the pixel keeps its fill value.
    if (!(sx > -2.0 && sy > -2.0 && sx < 1e9 && sy < 1e9)) return;
    const int32_t ix = (int32_t)sx, iy = (int32_t)sy;
    // The cast truncates toward zero, so -0.5 becomes 0 and is rejected here. For a width of 10,
    // ix runs from 1 to 8 and columns 1 to 9 are read.
    if (ix < 1 || ix + 1 >= src->i32Width || iy < 1 || iy + 1 >= src->i32Height) return;
    const double fx = sx - ix, fy = sy - iy;
    const int32_t pitch = src->pi32Pitch[0];
    const uint8_t* p = src->ppu8Plane[0] + (int64_t)iy * pitch + (int64_t)ix * bpp;
    for (int32_t c = 0; c < bpp; ++c) {
        // Example: fx = 0.25 and fy = 0.5 give weights 0.375, 0.125, 0.375, 0.125; with 100 in
        // both left pixels and 200 in both right ones the result is 125. The cast drops any
        // fraction instead of rounding.
        const double v = (1 - fx) * (1 - fy) * p[c] + fx * (1 - fy) * p[bpp + c] + (1 - fx) * fy * p[pitch + c] +
                         fx * fy * p[pitch + bpp + c];
        out[c] = (uint8_t)(int32_t)v;
    }
}

// Border points of a w x h source in the order of the extent scans.
template <typename F> void ForBorder(int32_t w, int32_t h, F f)
{
    for (int32_t x = 0; x < w; ++x) {
        f(x, 0);
        f(x, h - 1);
    }
    // Corners were already visited with the top and bottom rows. A source one pixel high or wide
    // yields some points twice, which does no harm to a minimum and maximum.
    for (int32_t y = 1; y < h - 1; ++y) {
        f(0, y);
        f(w - 1, y);
    }
}

bool SizeFits(int64_t w, int64_t h)
{
    // The sides are tested before the product, so w * h is at most 2^28 when it is computed and
    // can't overflow.
    return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxArea;
}

// The destination: allocated in the source's layout and filled; on an error
// nothing stays allocated.
int32_t AllocDestination(QMEM_HANDLE h, const QSVL_OFFSCREEN* src, QSVL_OFFSCREEN* dst, int64_t w, int64_t hgt,
                         uint8_t fill)
{
    // Must precede the casts to int32_t in the allocation call, which could otherwise cut off a
    // large 64-bit size.
    if (!SizeFits(w, hgt)) return QFM_ERR_SIZE;
    const int32_t rc = QFM_AllocImage(h, dst, src->u32PixelArrayFormat, (int32_t)w, (int32_t)hgt);
    if (rc != 0) {
        QFM_FreeImage(h, dst);
        std::memset(dst, 0, sizeof *dst);
        return rc;
    }
    // Samples falling outside the source write nothing, so this fill is what shows there.
    QFM_FillImage(dst, fill);
    return 0;
}

void FreeDestination(QMEM_HANDLE h, QSVL_OFFSCREEN* dst)
{
    // Clearing the structure afterwards leaves the caller no pointers to the freed pixels.
    QFM_FreeImage(h, dst);
    std::memset(dst, 0, sizeof *dst);
}

// The box a warp's destination covers, grown point by point; a mapped point
// that is not finite or lies beyond a billion pixels marks it unusable.
struct WarpBounds {
    // The box starts inside out, so the first point sets all four sides; widths are meaningful
    // only after at least one Grow.
    int64_t minx = INT64_MAX, miny = INT64_MAX, maxx = INT64_MIN, maxy = INT64_MIN;
    bool finite = true;

    void Grow(int64_t x, int64_t y)
    {
        if (x < minx) minx = x;
        if (x > maxx) maxx = x;
        if (y < miny) miny = y;
        if (y > maxy) maxy = y;
    }

    void GrowMapped(double x, double y, bool roundHalf)
    {
        // Tested before the integer casts, where such values could be undefined. The flag is never
        // set back, so one bad point rules out the whole warp.
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > 1e9 || std::fabs(y) > 1e9) {
            finite = false;
            return;
        }
        // Rounding goes half away from zero: 2.5 becomes 3 and -2.5 becomes -3. Without it the
        // value is truncated, so -3.7 becomes -3; WarpMls makes up for that with its extra pixel
        // to the left and top.
        if (roundHalf)
            Grow((int64_t)(x + (x < 0 ? -0.5 : 0.5)), (int64_t)(y + (y < 0 ? -0.5 : 0.5)));
        else
            Grow((int64_t)x, (int64_t)y);
    }
};

// Moving least squares: the destination covers the mapped border and the
// destination points (one pixel more to the left and top); each destination
// point takes its source point's pixel, every other pixel is sampled where
// the inverse map sends it.
int32_t WarpMls(QMEM_HANDLE hMem, const QSVL_OFFSCREEN* src, QSVL_OFFSCREEN* dst, QPOINT* origin, const QPOINT* srcPts,
                const QPOINT* dstPts, int32_t n, uint8_t fill, int32_t bpp, double* w, double* ph, double* qh)
{
    const int32_t sw = src->i32Width, sh = src->i32Height;
    WarpBounds box;
    // Shares w, ph and qh with the inverse map below; that works because the forward scan has
    // finished before the inverse one starts.
    const Mls fwd = {srcPts, dstPts, n, w, ph, qh};
    ForBorder(sw, sh, [&](int32_t x, int32_t y) {
        double o[2];
        fwd.Map(x, y, o);
        box.GrowMapped(o[0], o[1], false);
    });
    // Including the destination points guarantees that the marking loop below stays inside the
    // image.
    for (int32_t i = 0; i < n; ++i) box.Grow(dstPts[i].x, dstPts[i].y);
    if (!box.finite) return QFM_ERR_POINTCOUNT;
    const int64_t minx = box.minx - 1, miny = box.miny - 1;
    // Both ends count: a box from 0 to 99 gives minx = -1 and W = 101, covering x = -1 to 99.
    const int64_t W = box.maxx - minx + 1, H = box.maxy - miny + 1;
    // The origin is written only after this succeeds. It holds the destination coordinates of the
    // pixel at column 0, row 0 and may be negative.
    const int32_t rc = AllocDestination(hMem, src, dst, W, H, fill);
    if (rc != 0) return rc;
    *origin = QPOINT{(int32_t)minx, (int32_t)miny};
    // One byte per destination pixel, packed without row padding, so it is indexed by W and not by
    // the image pitch.
    qfm::Scratch marks(hMem, W * H);
    if (!marks.p) {
        FreeDestination(hMem, dst);
        return QFM_ERR_NOMEM;
    }
    uint8_t* mk = marks.bytes();
    std::memset(mk, 0, (size_t)(W * H));
    const int32_t dp = dst->pi32Pitch[0];
    for (int32_t i = 0; i < n; ++i) {
        const int64_t cx = dstPts[i].x - minx, cy = dstPts[i].y - miny;
        // Marked even if the source point lies outside the image and nothing is copied; that pixel
        // then keeps the fill value. If two points share a destination, the later copy wins.
        mk[cy * W + cx] = 1;
        const QPOINT p = srcPts[i];
        if (p.x < 0 || p.y < 0 || p.x >= sw || p.y >= sh) continue;
        std::memcpy(dst->ppu8Plane[0] + cy * dp + cx * bpp,
                    src->ppu8Plane[0] + (int64_t)p.y * src->pi32Pitch[0] + (int64_t)p.x * bpp, (size_t)bpp);
    }
    // Same evaluation with the point arrays swapped, so it leads from a destination pixel back to
    // a source position.
    const Mls inv = {dstPts, srcPts, n, w, ph, qh};
#ifdef QFM_HAVE_MLS8
    // Looked up once per process. MlsMap8 is compiled for AVX-512 whatever the build target, so it
    // must not run unless this is true.
    static const bool wide = qsvl::CpuHas(qsvl::kCpuAvx512f);
#else
    const bool wide = false;
#endif
    for (int32_t r = 0; r < (int32_t)H; ++r) {
        uint8_t* out = dst->ppu8Plane[0] + (int64_t)r * dp;
        int32_t c = 0;
#ifdef QFM_HAVE_MLS8
        // Eight pixels at a time where the coordinates stay small enough
        // for exact whole-number squares in doubles.
        if (wide && std::llabs(minx) + W < (1LL << 24) && std::llabs(miny) + H < (1LL << 24))
            for (; c + 8 <= (int32_t)W; c += 8) {
                // Marked pixels are computed along with their group but not written. With W = 101,
                // twelve groups cover 96 pixels and the loop below does the last 5.
                double sx[8], sy[8];
                MlsMap8(dstPts, srcPts, n, (int32_t)(minx + c), (int32_t)(miny + r), sx, sy);
                for (int k = 0; k < 8; ++k)
                    if (!mk[(int64_t)r * W + c + k]) Sample(src, bpp, sx[k], sy[k], out + (int64_t)(c + k) * bpp);
            }
#endif
        // Handles the rest of the row, or the whole row when the wide path is not taken.
        for (; c < (int32_t)W; ++c) {
            if (mk[(int64_t)r * W + c]) continue;
            double s[2];
            inv.Map((int32_t)(minx + c), (int32_t)(miny + r), s);
            Sample(src, bpp, s[0], s[1], out + (int64_t)c * bpp);
        }
    }
    return 0;
}

// Thin-plate splines: the forward spline bounds the destination by the
// mapped border, the inverse one samples every destination pixel.
int32_t WarpTps(QMEM_HANDLE hMem, const QSVL_OFFSCREEN* src, QSVL_OFFSCREEN* dst, QPOINT* origin, const QPOINT* srcPts,
                const QPOINT* dstPts, int32_t n, uint8_t fill, int32_t bpp, double* cf, double* ci)
{
    // The inverse is a second spline fitted to the swapped points, not the algebraic inverse of
    // the first; between control points the two need not undo each other exactly.
    Tps fwd = {srcPts, n, cf}, inv = {dstPts, n, ci};
    if (!fwd.Solve(hMem, dstPts) || !inv.Solve(hMem, srcPts)) return QFM_ERR_POINTCOUNT;
    WarpBounds box;
    ForBorder(src->i32Width, src->i32Height, [&](int32_t x, int32_t y) {
        double o[2];
        fwd.Map(x, y, false, o);
        box.GrowMapped(o[0], o[1], true);
    });
    if (!box.finite) return QFM_ERR_POINTCOUNT;
    const int64_t minx = box.minx, miny = box.miny;
    // Unlike WarpMls, the far edge is excluded: a box from 0 to 99 gives W = 99. The control
    // points don't widen this box.
    const int64_t W = box.maxx - minx, H = box.maxy - miny;
    // Returns success with dst all zero and the origin unwritten, so callers must be ready for an
    // empty image.
    if (W == 0 || H == 0) return 0;  // a line covers no pixel: nothing allocated
    const int32_t rc = AllocDestination(hMem, src, dst, W, H, fill);
    if (rc != 0) return rc;
    *origin = QPOINT{(int32_t)minx, (int32_t)miny};
    for (int32_t r = 0; r < (int32_t)H; ++r) {
        uint8_t* out = dst->ppu8Plane[0] + (int64_t)r * dst->pi32Pitch[0];
        for (int32_t c = 0; c < (int32_t)W; ++c) {
            double s[2];
            // Control points get no special treatment here; their pixels are sampled through the
            // spline like the others.
            inv.Map((int32_t)(minx + c), (int32_t)(miny + r), true, s);
            Sample(src, bpp, s[0], s[1], out + (int64_t)c * bpp);
        }
    }
    return 0;
}

}  // namespace

extern "C" {

void QFM_MLSMapPoint(double out[2], const QPOINT* v, const double ps[2], const double qs[2], const double* ph,
                     const double* qh, const double* w, int32_t n)
{
    // Does only the final step: the caller supplies the weights, both weighted centres, and ph and
    // qh as n centred x, y pairs. Pointers are not checked.
    MlsCore(out, v->x, v->y, ps, qs, ph, qh, w, n);
}

int32_t QFM_WarpByControlPoints(QMEM_HANDLE hMem, const QSVL_OFFSCREEN* src, QSVL_OFFSCREEN* dst, QPOINT* origin,
                                const QPOINT* srcPts, const QPOINT* dstPts, int32_t n, uint8_t fill, int32_t method)
{
    if (!src || !dst || !origin || !srcPts || !dstPts || !src->ppu8Plane[0]) return QFM_ERR_NULL;
    // Done before the other checks, so failures from here on leave dst empty. An image already
    // held by dst is overwritten, not freed, and dst must not be the same structure as src.
    std::memset(dst, 0, sizeof *dst);
    if (n < 1 || n > 64 || src->i32Width < 1 || src->i32Height < 1) return QFM_ERR_POINTCOUNT;
    if (method != QFM_WARP_MLS && method != QFM_WARP_TPS) return QFM_ERR_FORMAT;
    // The layout is checked before anything is allocated.
    const int32_t bpp = BytesPerPixel(src->u32PixelArrayFormat);
    if (bpp == 0) return QFM_ERR_FORMAT;
    // Five doubles per point for the least-squares buffers plus two coefficient sets of (n + 3)
    // pairs. For n = 4 that is 160 + 224 = 384 bytes. Both methods' parts are reserved whichever
    // is chosen.
    qfm::Scratch work(hMem, (int64_t)n * 5 * 8 + (int64_t)(n + 3) * 2 * 8 * 2);
    if (!work.p) return QFM_ERR_NOMEM;
    // The block is split in sequence into w (n), ph (2n), qh (2n), cf and ci (2 * (n + 3) each);
    // changing one size means changing the total above.
    double* w = (double*)work.p;
    double* ph = w + n;
    double* qh = ph + 2 * n;
    double* cf = qh + 2 * n;        // forward spline
    double* ci = cf + 2 * (n + 3);  // inverse spline
    if (method == QFM_WARP_MLS) return WarpMls(hMem, src, dst, origin, srcPts, dstPts, n, fill, bpp, w, ph, qh);
    return WarpTps(hMem, src, dst, origin, srcPts, dstPts, n, fill, bpp, cf, ci);
}

}  // extern "C"
