// Model placement: the affine map of three point pairs, and the bilinear
// inverse-mapping warps of 8-bit masks and three-byte colour models.
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "foundation/internal/qsvl_cpu.h"
#include "foundation/internal/qthr_bands.h"
#include "makeup/internal/qfm_draw.h"
#include "makeup/internal/qfm_math.h"

namespace {

// Affine map from -> to; false when the `from` triple spans no triangle.
bool Affine(const QPOINT from[3], const QPOINT to[3], float acc[6])
{
    // QFM_AffineFrom3Points adds to its output, so the six coefficients must start at zero. They
    // also stay zero when the function returns false.
    for (int i = 0; i < 6; ++i) acc[i] = 0.0f;
    if (!QFM_IsProperTriangle(from)) return false;
    QFM_AffineFrom3Points(from, to, acc);
    return true;
}

int32_t RoundHalf(float v)
{
    // Truncation after adding a half gives the nearest integer for values from zero up; below zero
    // it cuts toward zero, so -1.2 becomes 0.
    return (int32_t)((double)v + 0.5);
}

}  // namespace

extern "C" {

// Tests twice the signed area of the triangle, which is zero when points coincide or lie on one
// line. The winding order doesn't matter.
int32_t QFM_IsProperTriangle(const QPOINT t[3])
{
    // Differences of 32-bit points need 33 bits and their products 66: wider
    // than 64 bits where the compiler has it, else exact enough in long double.
    const int64_t ax = (int64_t)t[1].x - t[0].x, ay = (int64_t)t[1].y - t[0].y;
    const int64_t bx = (int64_t)t[2].x - t[0].x, by = (int64_t)t[2].y - t[0].y;
#if defined(__SIZEOF_INT128__)
    const __int128 area = (__int128)ax * by - (__int128)bx * ay;
#else
    const long double area = (long double)ax * by - (long double)bx * ay;
#endif
    return area != 0;
}

void QFM_AffineFrom3Points(const QPOINT from[3], const QPOINT to[3], float acc[6])
{
    // The points are the columns of the matrix, above a row of ones. Multiplying the target
    // coordinates by its inverse therefore gives the map's two rows.
    float m[9] = {(float)from[0].x,
                  (float)from[1].x,
                  (float)from[2].x,
                  (float)from[0].y,
                  (float)from[1].y,
                  (float)from[2].y,
                  1.0f,
                  1.0f,
                  1.0f};
    // A singular triple has no map: add nothing instead of using the uninverted matrix.
    if (!QFM_InvertMatrix(m, m, 3)) return;
    // Adds to acc, so the caller clears it first. Mapping (0,0), (10,0), (0,10) to (5,5), (25,5),
    // (5,25) adds 2, 0, 5 to the x row and 0, 2, 5 to the y row.
    for (int k = 0; k < 3; ++k) {
        acc[k] += to[0].x * m[0 * 3 + k] + to[1].x * m[1 * 3 + k] + to[2].x * m[2 * 3 + k];
        acc[3 + k] += to[0].y * m[0 * 3 + k] + to[1].y * m[1 * 3 + k] + to[2].y * m[2 * 3 + k];
    }
}

void QFM_MapPoint(QPOINT* out, const QPOINT* in, const QPOINT from[3], const QPOINT to[3])
{
    float t[6];
    // Without a proper source triangle there is no map, and whatever the input, the answer is the
    // first target point.
    if (!Affine(from, to, t)) {
        *out = to[0];
        return;
    }
    out->x = RoundHalf(t[0] * in->x + t[1] * in->y + t[2]);
    out->y = RoundHalf(t[3] * in->x + t[4] * in->y + t[5]);
}

void QFM_MapRectBounds(QRECT* out, const QRECT* in, const QPOINT from[3], const QPOINT to[3])
{
    float t[6];
    if (!Affine(from, to, t)) {
        *out = QRECT{0, 0, 0, 0};  // a degenerate triple covers nothing
        return;
    }
    // An affine map turns the rectangle into a parallelogram whose extremes lie at its corners, so
    // mapping the four corners is enough even under rotation or mirroring.
    const int32_t cx[4] = {in->left, in->right, in->right, in->left};
    const int32_t cy[4] = {in->top, in->bottom, in->top, in->bottom};
    QRECT r = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        int32_t x = RoundHalf(t[0] * cx[i] + t[1] * cy[i] + t[2]);
        int32_t y = RoundHalf(t[3] * cx[i] + t[4] * cy[i] + t[5]);
        // The first corner seeds all four sides; starting from the zero rectangle would wrongly
        // pull the origin into the bounds.
        if (i == 0 || x < r.left) r.left = x;
        if (i == 0 || y < r.top) r.top = y;
        if (i == 0 || x > r.right) r.right = x;
        if (i == 0 || y > r.bottom) r.bottom = y;
    }
    *out = r;
}

}  // extern "C"

namespace {

// floor(a / b) and ceil(a / b) for b > 0.
inline int64_t FloorDiv(int64_t a, int64_t b)
{
    // Integer division cuts toward zero, so negative values are rounded up in magnitude instead:
    // -7 / 2 becomes -((7 + 1) / 2) = -4.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
inline int64_t CeilDiv(int64_t a, int64_t b)
{
    return -FloorDiv(-a, b);
}

// Narrows [*k0, *k1) to the steps k where lo <= f0 + a * k < hi.
inline void KeepSteps(int64_t f0, int64_t a, int64_t lo, int64_t hi, int64_t* k0, int64_t* k1)
{
    // With no step the value is the same for the whole run, so the range is either kept as it is
    // or emptied.
    if (a == 0) {
        if (f0 < lo || f0 >= hi) *k1 = *k0;
        return;
    }
    int64_t first, last;  // inclusive
    if (a > 0) {
        // For f0 = -5, a = 3 and the limits 0 to 10, first is 2 and last is 4, whose values 1 and
        // 7 are inside, while step 5 would give 10.
        first = CeilDiv(lo - f0, a);
        last = FloorDiv(hi - 1 - f0, a);
    } else {
        // With a negative step the values fall, so the upper limit decides the first step and the
        // lower limit the last.
        first = CeilDiv(f0 - (hi - 1), -a);
        last = FloorDiv(f0 - lo, -a);
    }
    // The range is only ever narrowed, so several calls in a row intersect their conditions. It
    // may end with *k0 above *k1, which the loops take as empty.
    if (first > *k0) *k0 = first;
    if (last + 1 < *k1) *k1 = last + 1;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QFM_HAVE_WARP_AVX2 1
// Enables AVX2 for the marked function alone, so the rest of the file still runs on processors
// without it. Such a function may be called only after the check in WarpUsesAvx2.
#define QFM_AVX2 __attribute__((target("avx2")))

/* n bilinear samples of one target row into v: (sx, sy) the first pixel's
   source point in 16.16 relative to the source's top-left pixel, (A, D) the
   step per pixel; every point lies in the source with its right and lower
   neighbours, and the source's offsets and 16.16 points fit in 32 bits.
   Eight pixels a step: each pixel's upper pair read as the first two bytes
   of a gathered word, its lower pair as the last two bytes of the word two
   before it (no byte past the lower pair is read). The integers of the
   plain loop in WarpRows. */
QFM_AVX2 void SampleRowAvx2(const uint8_t* s, int32_t sp, int64_t sx, int64_t sy, int64_t A, int64_t D, int64_t n,
                            uint8_t* v)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // A * i and D * i modulo 2^32: each lane's point is exact wherever it fits in 32 bits
    const __m256i stepX = _mm256_mullo_epi32(_mm256_set1_epi32((int32_t)(uint32_t)A), lane);
    const __m256i stepY = _mm256_mullo_epi32(_mm256_set1_epi32((int32_t)(uint32_t)D), lane);
    const __m256i pitch = _mm256_set1_epi32(sp), low16 = _mm256_set1_epi32(0xFFFF), byte = _mm256_set1_epi32(0xFF);
    const int* upper = (const int*)s;
    // Starting two bytes early puts the lower pair in the top half of the gathered word. With a
    // pitch of at least 2, the word gathered for the upper pair ends no later than the lower pair
    // does.
    const int* lower = (const int*)(s + sp - 2);
    int64_t k = 0;
    for (; k + 8 <= n; k += 8) {
        // Each group's start is worked out in 64 bits from k and then narrowed, so no error builds
        // up along the row.
        const __m256i x = _mm256_add_epi32(_mm256_set1_epi32((int32_t)(sx + A * k)), stepX);
        const __m256i y = _mm256_add_epi32(_mm256_set1_epi32((int32_t)(sy + D * k)), stepY);
        const __m256i off =
            _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(y, 16), pitch), _mm256_srai_epi32(x, 16));
        const __m256i fx = _mm256_and_si256(x, low16), fy = _mm256_and_si256(y, low16);
        const __m256i g0 = _mm256_i32gather_epi32(upper, off, 1);
        const __m256i g1 = _mm256_i32gather_epi32(lower, off, 1);
        const __m256i p00 = _mm256_and_si256(g0, byte), p01 = _mm256_and_si256(_mm256_srli_epi32(g0, 8), byte);
        const __m256i p10 = _mm256_and_si256(_mm256_srli_epi32(g1, 16), byte), p11 = _mm256_srli_epi32(g1, 24);
        // A byte difference times a 16-bit fraction stays below 2^24 in size, so 32-bit lanes are
        // enough. The arithmetic shift rounds down just as the scalar shift does: 100 and 200 at
        // fraction 0x8000 give 150.
        const __m256i top =
            _mm256_add_epi32(p00, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(p01, p00), fx), 16));
        const __m256i bot =
            _mm256_add_epi32(p10, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(p11, p10), fx), 16));
        const __m256i val =
            _mm256_add_epi32(top, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(bot, top), fy), 16));
        // Interpolated values lie within 0 to 255, so the saturating packs change nothing. They
        // work within each 128-bit half, which is why the two groups of four bytes are fetched
        // separately below.
        const __m256i w16 = _mm256_packus_epi32(val, val);  // lanes 0-3 | 4-7, each twice
        const __m256i b8 = _mm256_packus_epi16(w16, w16);
        const int32_t lo = _mm_cvtsi128_si32(_mm256_castsi256_si128(b8));
        const int32_t hi = _mm_cvtsi128_si32(_mm256_extracti128_si256(b8, 1));
        std::memcpy(v + k, &lo, 4);
        std::memcpy(v + k + 4, &hi, 4);
    }
    // The last n % 8 pixels use the same integer formula, so the result doesn't depend on where
    // the groups of eight end.
    for (; k < n; ++k) {
        const int64_t px = sx + A * k, py = sy + D * k;
        const int32_t fx = (int32_t)(px & 0xFFFF), fy = (int32_t)(py & 0xFFFF);
        const uint8_t* p = s + (py >> 16) * sp + (px >> 16);
        const int32_t p00 = p[0], p01 = p[1], p10 = p[sp], p11 = p[sp + 1];
        const int32_t top = p00 + (((p01 - p00) * fx) >> 16);
        const int32_t bot = p10 + (((p11 - p10) * fx) >> 16);
        v[k] = (uint8_t)(top + (((bot - top) * fy) >> 16));
    }
}
#endif

// Whether the AVX2 rows run: kernels 0 on a processor with AVX2, and a
// source whose byte offsets and 16.16 points fit in 32 bits.
bool WarpUsesAvx2(const QFM_MASK* src, int32_t kernels)
{
#ifdef QFM_HAVE_WARP_AVX2
    // The processor is asked once, on the first call, and the answer is kept.
    static const bool avx2 = qsvl::CpuHas(qsvl::kCpuAvx2);
    const QRECT& r = src->rcMask;
    const int64_t w = (int64_t)r.right - r.left, h = (int64_t)r.bottom - r.top;
    // A side below 32768 keeps its 16.16 coordinates under 2^31, and the product bounds the gather
    // offsets. The pitch of at least 2 is what the shifted lower pointer in SampleRowAvx2 relies
    // on. A nonzero kernels value forces the plain loop.
    return kernels == 0 && avx2 && w < 32768 && h < 32768 && src->i32Pitch >= 2 &&
           (h + 1) * src->i32Pitch < ((int64_t)1 << 31);
#else
    (void)src;
    (void)kernels;
    return false;
#endif
}

/* The warp's rows with the combining step `put(old, new)` inlined: on each
   row only the run of pixels whose source square lies inside the source is
   visited (the others are left as they are). */
template <typename Put>
void WarpRows(const QFM_MASK* src, QFM_MASK* dst, int32_t yTop, int32_t yBottom, int64_t A, int64_t B, int64_t C,
              int64_t D, int64_t E, int64_t F, Put put, const int64_t* side, bool positive, bool avx2)
{
    const QRECT& sr = src->rcMask;
    const QRECT& dr = dst->rcMask;
    const int32_t sp = src->i32Pitch;
    // ix = sx >> 16 within [left, right - 2] means sx within [left << 16, (right - 1) << 16)
    const int64_t xlo = (int64_t)sr.left * 65536, xhi = ((int64_t)sr.right - 1) * 65536;
    const int64_t ylo = (int64_t)sr.top * 65536, yhi = ((int64_t)sr.bottom - 1) * 65536;
    for (int32_t Y = yTop; Y < yBottom; ++Y) {
        // Each row's start is computed directly from Y and not carried over from the row before,
        // so bands can begin at any row and still give the same pixels.
        const int64_t sx0 = A * dr.left + B * Y + C;
        const int64_t sy0 = D * dr.left + E * Y + F;
        int64_t k0 = 0, k1 = (int64_t)dr.right - dr.left;
        // After both calls every remaining step has its source pixel, right neighbour and lower
        // neighbours inside the source, so the sampling loops need no bounds test.
        KeepSteps(sx0, A, xlo, xhi, &k0, &k1);
        KeepSteps(sy0, D, ylo, yhi, &k0, &k1);
        if (side) {  // only the pixels on one side of a line
            // The positive side keeps values of at least 1 and the other side values of 0 or less.
            // A pixel exactly on the line thus belongs to the second, and two calls with opposite
            // flags cover each pixel once, with neither gap nor overlap.
            const int64_t g0 = side[0] * dr.left + side[1] * Y + side[2], far = (int64_t)1 << 60;
            if (positive)
                KeepSteps(g0, side[0], 1, far, &k0, &k1);
            else
                KeepSteps(g0, side[0], -far, 1, &k0, &k1);
        }
        // Rows and columns are in the mask's own coordinates, so the rectangle's top is subtracted
        // to reach the data; out[k] is column dr.left + k.
        uint8_t* out = dst->pu8Data + (int64_t)(Y - dr.top) * dst->i32Pitch;
        int64_t sx = sx0 + A * k0, sy = sy0 + D * k0;
#ifdef QFM_HAVE_WARP_AVX2
        if (avx2) {
            uint8_t v[512];
            // Samples go through a fixed stack buffer in runs of up to 512, which leaves the
            // combining step separate from the vector code. The source point is passed relative to
            // the source's corner, as SampleRowAvx2 expects.
            for (int64_t k = k0; k < k1; k += 512) {
                const int64_t n = k1 - k < 512 ? k1 - k : 512;
                SampleRowAvx2(src->pu8Data, sp, sx + A * (k - k0) - xlo, sy + D * (k - k0) - ylo, A, D, n, v);
                for (int64_t j = 0; j < n; ++j) out[k + j] = put(out[k + j], v[j]);
            }
            continue;
        }
#else
        (void)avx2;
#endif
        // The 64-bit coordinates advance by exact integer steps, so they match what the vector
        // path computes from k.
        for (int64_t k = k0; k < k1; ++k, sx += A, sy += D) {
            const int64_t ix = sx >> 16, iy = sy >> 16;
            const int32_t fx = (int32_t)(sx & 0xFFFF), fy = (int32_t)(sy & 0xFFFF);
            const uint8_t* p = src->pu8Data + (iy - sr.top) * sp + (ix - sr.left);
            const int32_t p00 = p[0], p01 = p[1], p10 = p[sp], p11 = p[sp + 1];
            const int32_t top = p00 + (((p01 - p00) * fx) >> 16);
            const int32_t bot = p10 + (((p11 - p10) * fx) >> 16);
            const int32_t v = top + (((bot - top) * fy) >> 16);
            out[k] = put(out[k], (uint8_t)v);
        }
    }
}

// The warp's rows in bands over `pool` (each row is written from the source alone).
template <typename Put>
void WarpBands(QTHR_POOL* pool, const QFM_MASK* src, QFM_MASK* dst, int64_t A, int64_t B, int64_t C, int64_t D,
               int64_t E, int64_t F, Put put, int32_t kernels, const int64_t* side = nullptr, bool positive = false)
{
    // Decided once for the whole warp, so all bands use the same path.
    const bool avx2 = WarpUsesAvx2(src, kernels);
    qthr::ForRowBands(pool, dst->rcMask.top, dst->rcMask.bottom, 16, [&](int32_t y0, int32_t y1) {
        WarpRows(src, dst, y0, y1, A, B, C, D, E, F, put, side, positive, avx2);
    });
}

}  // namespace

extern "C" {

void QFM_WarpMask(const QFM_MASK* src, const QPOINT srcTri[3], const QPOINT dstTri[3], QFM_MASK* dst,
                  QFM_COMBINEFN combine)
{
    qfm::WarpMask(nullptr, src, srcTri, dstTri, dst, combine);
}

void QFM_WarpMaskSide(const QFM_MASK* src, const QPOINT srcTri[3], const QPOINT dstTri[3], QFM_MASK* dst,
                      const int64_t side[3], int32_t positive)
{
    qfm::WarpMaskSide(nullptr, src, srcTri, dstTri, dst, side, positive);
}

int32_t QFM_WarpMaskScaled(QMEM_HANDLE hMem, const QFM_MASK* src, const QPOINT srcTri[3], const QPOINT dstTri[3],
                           QFM_MASK* dst, QFM_COMBINEFN combine, int32_t mode)
{
    return qfm::WarpMaskScaled(nullptr, hMem, src, srcTri, dstTri, dst, combine, mode);
}

int32_t QFM_PlaceMask(QMEM_HANDLE hMem, const QFM_MASK* model, const QPOINT anchors[3], const QPOINT face[3],
                      QFM_MASK* out, int32_t mode, uint8_t fill)
{
    return qfm::PlaceMask(nullptr, hMem, model, anchors, face, out, mode, fill);
}

}  // extern "C"

void qfm::WarpMask(QTHR_POOL* pool, const QFM_MASK* src, const QPOINT srcTri[3], const QPOINT dstTri[3], QFM_MASK* dst,
                   QFM_COMBINEFN combine)
{
    qfm::WarpMaskWith(pool, src, srcTri, dstTri, dst, combine, 0);
}

void qfm::WarpMaskWith(QTHR_POOL* pool, const QFM_MASK* src, const QPOINT srcTri[3], const QPOINT dstTri[3],
                       QFM_MASK* dst, QFM_COMBINEFN combine, int32_t kernels)
{
    float t[6];
    if (!src || !dst || !src->pu8Data || !dst->pu8Data) return;
    // The map runs from target to source, hence the swapped triangles: each target pixel looks up
    // one source point, which leaves no holes when the mask is enlarged.
    if (!Affine(dstTri, srcTri, t)) return;
    // 16.16 fixed point, cut toward zero: a step of 0.75 source pixels becomes 49152.
    const int64_t A = (int64_t)(t[0] * 65536.0f), B = (int64_t)(t[1] * 65536.0f), C = (int64_t)(t[2] * 65536.0f),
                  D = (int64_t)(t[3] * 65536.0f), E = (int64_t)(t[4] * 65536.0f), F = (int64_t)(t[5] * 65536.0f);
    // A null combine overwrites. The two known functions are recognised by address and replaced by
    // inlined equivalents, which must keep giving the same results as the functions; any other
    // function is called through its pointer for each pixel, with the old value first.
    if (!combine)
        WarpBands(
            pool, src, dst, A, B, C, D, E, F, [](uint8_t, uint8_t n) { return n; }, kernels);
    else if (combine == QFM_Max)
        WarpBands(
            pool, src, dst, A, B, C, D, E, F, [](uint8_t o, uint8_t n) { return o > n ? o : n; }, kernels);
    else if (combine == QFM_SubtractFloor)
        WarpBands(
            pool, src, dst, A, B, C, D, E, F,
            [](uint8_t o, uint8_t n) { return o > n ? (uint8_t)(o - n) : (uint8_t)0; }, kernels);
    else
        WarpBands(pool, src, dst, A, B, C, D, E, F, combine, kernels);
}

// Does the setup of a warp without drawing, so that the caller can run the rows itself through
// RunMaskWarpRows. The plan stores pointers to both masks, not copies, so they must outlive it and
// keep their rectangles and data.
bool qfm::PlanMaskWarp(const QFM_MASK* src, const QPOINT srcTri[3], const QPOINT dstTri[3], QFM_MASK* dst,
                       QFM_COMBINEFN combine, MaskWarpRows* plan)
{
    float t[6];
    *plan = MaskWarpRows{};
    if (!src || !dst || !src->pu8Data || !dst->pu8Data) return false;
    if (!Affine(dstTri, srcTri, t)) return false;
    plan->src = src;
    plan->dst = dst;
    plan->combine = combine;
    // The same conversion as in WarpMaskWith; the two must stay alike for planned rows to match a
    // direct warp.
    plan->A = (int64_t)(t[0] * 65536.0f), plan->B = (int64_t)(t[1] * 65536.0f), plan->C = (int64_t)(t[2] * 65536.0f);
    plan->D = (int64_t)(t[3] * 65536.0f), plan->E = (int64_t)(t[4] * 65536.0f), plan->F = (int64_t)(t[5] * 65536.0f);
    plan->avx2 = WarpUsesAvx2(src, 0);
    return true;
}

void qfm::RunMaskWarpRows(const MaskWarpRows& p, int32_t y0, int32_t y1)
{
    // A plan with no target mask draws nothing.
    if (!p.dst) return;
    // Rows are cut to the target's own range, so a caller can hand the same band to several plans
    // with masks of different heights.
    if (y0 < p.dst->rcMask.top) y0 = p.dst->rcMask.top;
    if (y1 > p.dst->rcMask.bottom) y1 = p.dst->rcMask.bottom;
    if (y0 >= y1) return;
    // The choice of combining step mirrors WarpMaskWith, so a change to one has to be made in the
    // other as well.
    if (!p.combine)
        WarpRows(
            p.src, p.dst, y0, y1, p.A, p.B, p.C, p.D, p.E, p.F, [](uint8_t, uint8_t n) { return n; }, nullptr, false,
            p.avx2);
    else if (p.combine == QFM_Max)
        WarpRows(
            p.src, p.dst, y0, y1, p.A, p.B, p.C, p.D, p.E, p.F, [](uint8_t o, uint8_t n) { return o > n ? o : n; },
            nullptr, false, p.avx2);
    else if (p.combine == QFM_SubtractFloor)
        WarpRows(
            p.src, p.dst, y0, y1, p.A, p.B, p.C, p.D, p.E, p.F,
            [](uint8_t o, uint8_t n) { return o > n ? (uint8_t)(o - n) : (uint8_t)0; }, nullptr, false, p.avx2);
    else
        WarpRows(p.src, p.dst, y0, y1, p.A, p.B, p.C, p.D, p.E, p.F, p.combine, nullptr, false, p.avx2);
}

void qfm::WarpMaskSide(QTHR_POOL* pool, const QFM_MASK* src, const QPOINT srcTri[3], const QPOINT dstTri[3],
                       QFM_MASK* dst, const int64_t side[3], int32_t positive)
{
    qfm::WarpMaskSideWith(pool, src, srcTri, dstTri, dst, side, positive, 0);
}

// Warps only the target pixels on one side of the line side[0] * x + side[1] * y + side[2] = 0, in
// target coordinates. Pixels on the other side, or without a source, keep their old values.
void qfm::WarpMaskSideWith(QTHR_POOL* pool, const QFM_MASK* src, const QPOINT srcTri[3], const QPOINT dstTri[3],
                           QFM_MASK* dst, const int64_t side[3], int32_t positive, int32_t kernels)
{
    float t[6];
    if (!src || !dst || !side || !src->pu8Data || !dst->pu8Data) return;
    if (!Affine(dstTri, srcTri, t)) return;
    const int64_t A = (int64_t)(t[0] * 65536.0f), B = (int64_t)(t[1] * 65536.0f), C = (int64_t)(t[2] * 65536.0f),
                  D = (int64_t)(t[3] * 65536.0f), E = (int64_t)(t[4] * 65536.0f), F = (int64_t)(t[5] * 65536.0f);
    WarpBands(
        pool, src, dst, A, B, C, D, E, F, [](uint8_t, uint8_t n) { return n; }, kernels, side, positive != 0);
}

int32_t qfm::WarpMaskScaled(QTHR_POOL* pool, QMEM_HANDLE hMem, const QFM_MASK* src, const QPOINT srcTri[3],
                            const QPOINT dstTri[3], QFM_MASK* dst, QFM_COMBINEFN combine, int32_t mode)
{
    if (!src || !dst) return QFM_ERR_NULL;
    const QRECT& s = src->rcMask;
    const QRECT& d = dst->rcMask;
    const int32_t sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
    // An empty source or target counts as success with nothing drawn. It also protects the
    // divisions by dw and dh below.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return 0;
    // When the target is smaller, bilinear sampling would step over source pixels and lose detail.
    // Shrinking by whole factors first lets more of them contribute; a source 300 wide for a
    // target 100 wide is reduced by 3.
    if (mode == 3 && dw <= sw && dh <= sh) {
        int32_t fx = sw / dw, fy = sh / dh;
        if (fx < 1) fx = 1;
        if (fy < 1) fy = 1;
        // The reduced mask keeps its place in a coordinate system divided by the same factors, so
        // the triangle below must be divided too for the map to stay in step.
        QRECT r = {s.left / fx, s.top / fy, s.left / fx + sw / fx, s.top / fy + sh / fy};
        QPOINT tri[3];
        for (int i = 0; i < 3; ++i) tri[i] = QPOINT{srcTri[i].x / fx, srcTri[i].y / fy};
        QFM_MASK small;
        // Fails before dst is touched; on success the temporary mask is released again after the
        // warp.
        if (QFM_AllocMask(hMem, &small, &r) != 0) return QFM_ERR_NOMEM;
        QFM_FillMask(&small, 255);
        QFM_ResizePlane(src->pu8Data, src->i32Pitch, sw, sh, small.pu8Data, small.i32Pitch, r.right - r.left,
                        r.bottom - r.top, 3);
        qfm::WarpMask(pool, &small, tri, dstTri, dst, combine);
        QFM_FreeMask(hMem, &small);
        return 0;
    }
    qfm::WarpMask(pool, src, srcTri, dstTri, dst, combine);
    return 0;
}

namespace {

// The placement's output: the model's box mapped from the anchors onto the
// face (inside the image's top and left), filled with `fill`; false with
// *rc set when there is nothing to place or no memory.
bool AllocPlaced(QMEM_HANDLE hMem, const QFM_MASK* model, const QPOINT anchors[3], const QPOINT face[3], QFM_MASK* out,
                 uint8_t fill, int32_t* rc)
{
    *rc = 0;
    if (!model || !anchors || !face || !out) {
        *rc = QFM_ERR_NULL;
        return false;
    }
    QRECT r;
    // Bounds of the model's rectangle after the anchors have been moved onto the face points.
    QFM_MapRectBounds(&r, &model->rcMask, anchors, face);
    // Only the left and top are cut, because the image size is not known here; the right and
    // bottom may reach past the image.
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    // Cleared before the early exits below, so that out doesn't keep stale contents when nothing
    // is placed.
    std::memset(out, 0, sizeof *out);
    // Nothing visible is not an error: *rc stays 0 while the function returns false, so callers
    // hand back success with an empty mask.
    if (r.right <= r.left || r.bottom <= r.top) {
        out->rcMask = r;
        return false;
    }
    if (QFM_AllocMask(hMem, out, &r) != 0) {
        *rc = QFM_ERR_NOMEM;
        return false;
    }
    // The warp writes only where the model covers the box, so this value is what remains around
    // it.
    QFM_FillMask(out, fill);
    return true;
}

}  // namespace

int32_t qfm::PlaceMask(QTHR_POOL* pool, QMEM_HANDLE hMem, const QFM_MASK* model, const QPOINT anchors[3],
                       const QPOINT face[3], QFM_MASK* out, int32_t mode, uint8_t fill)
{
    int32_t rc;
    // A false result covers both errors and an empty placement, and rc tells them apart.
    if (!AllocPlaced(hMem, model, anchors, face, out, fill, &rc)) return rc;
    // out was allocated from hMem and passes to the caller, also when the warp reports an error.
    return qfm::WarpMaskScaled(pool, hMem, model, anchors, face, out, nullptr, mode);
}

int32_t qfm::BlockMeans(QMEM_HANDLE hMem, const QFM_MASK* model, int32_t fx, int32_t fy, QFM_MASK* small)
{
    const QRECT& s = model->rcMask;
    const int32_t sw = s.right - s.left, sh = s.bottom - s.top;
    if (sw <= 0 || sh <= 0 || fx < 1 || fy < 1 || !model->pu8Data) return QFM_ERR_NULL;
    // Rounded up, so a remainder gets a block of its own: 10 columns by 4 make 3 blocks, the last
    // one 2 wide.
    const int32_t nw = (sw + fx - 1) / fx, nh = (sh + fy - 1) / fy;
    // The result starts at the origin whatever the model's rectangle; PlaceMaskOnAnchors makes up
    // for it in its offsets.
    const QRECT br = {0, 0, nw, nh};
    if (QFM_AllocMask(hMem, small, &br) != 0) return QFM_ERR_NOMEM;
    // Summing columns over the block's rows first means the source is read row by row, each pixel
    // once.
    uint32_t* cols = (uint32_t*)QMem_Alloc(hMem, sw * 4);  // a row of blocks' column sums
    if (!cols) {
        // The caller gets no mask on failure, so the one just allocated is given back.
        QFM_FreeMask(hMem, small);
        return QFM_ERR_NOMEM;
    }
    for (int32_t i = 0; i < nh; ++i) {
        const int32_t y0 = i * fy, y1 = (i + 1) * fy < sh ? (i + 1) * fy : sh;
        std::memset(cols, 0, (size_t)sw * 4);
        for (int32_t y = y0; y < y1; ++y) {
            const uint8_t* row = model->pu8Data + (int64_t)y * model->i32Pitch;
            for (int32_t x = 0; x < sw; ++x) cols[x] += row[x];
        }
        uint8_t* out = small->pu8Data + (int64_t)i * small->i32Pitch;
        for (int32_t j = 0; j < nw; ++j) {
            const int32_t x1 = (j + 1) * fx < sw ? (j + 1) * fx : sw;
            uint32_t sum = 0;
            for (int32_t x = j * fx; x < x1; ++x) sum += cols[x];
            // The true pixel count of the block, which is smaller at the right and bottom edges;
            // dividing by fx * fy there would darken them.
            const uint32_t n = (uint32_t)((y1 - y0) * (x1 - j * fx));
            // Adding half the count rounds to the nearest: a sum of 7 over 4 pixels gives 2, not
            // 1.
            out[j] = (uint8_t)((sum + n / 2) / n);
        }
    }
    QMem_Free(hMem, cols);
    return 0;
}

int32_t qfm::PlaceMaskOnAnchors(QTHR_POOL* pool, QMEM_HANDLE hMem, const QFM_MASK* model, const QPOINT anchors[3],
                                const QPOINT face[3], QFM_MASK* out, uint8_t fill)
{
    int32_t rc;
    if (!AllocPlaced(hMem, model, anchors, face, out, fill, &rc)) return rc;
    const QRECT& s = model->rcMask;
    const QRECT& r = out->rcMask;
    const int32_t sw = s.right - s.left, sh = s.bottom - s.top, dw = r.right - r.left, dh = r.bottom - r.top;
    float t[6];  // from the output to the art
    // Success without a warp: out keeps the fill value throughout.
    if (sw <= 0 || sh <= 0 || !model->pu8Data || !Affine(face, anchors, t)) return 0;
    int32_t fx = 1, fy = 1;
    // Reduces only when the output box is no larger than the model in both directions, and each
    // direction gets its own whole factor.
    if (dw <= sw && dh <= sh) {
        fx = sw / dw > 1 ? sw / dw : 1;
        fy = sh / dh > 1 ? sh / dh : 1;
    }
    auto put = [](uint8_t, uint8_t n) { return n; };
    // Without reduction the model is sampled directly in its own coordinates.
    if (fx == 1 && fy == 1) {
        WarpBands(pool, model, out, (int64_t)(t[0] * 65536.0f), (int64_t)(t[1] * 65536.0f), (int64_t)(t[2] * 65536.0f),
                  (int64_t)(t[3] * 65536.0f), (int64_t)(t[4] * 65536.0f), (int64_t)(t[5] * 65536.0f), put, 0);
        return 0;
    }
    QFM_MASK small;
    const int32_t brc = BlockMeans(hMem, model, fx, fy, &small);
    // out is already allocated at this point and stays with the caller, who has to free it even
    // though an error is returned.
    if (brc != 0) return brc;
    // the art's point x lies in the blocks at (x - left - (fx - 1) / 2) / fx
    const float kx = 1.0f / fx, ky = 1.0f / fy;
    const float cx = -(s.left + (fx - 1) * 0.5f) * kx, cy = -(s.top + (fy - 1) * 0.5f) * ky;
    // The reduction is folded into the floating-point map before conversion, so the anchors are
    // never rounded to whole blocks. Scale applies to all three coefficients of a row, the offset
    // to the constant alone.
    WarpBands(pool, &small, out, (int64_t)(t[0] * kx * 65536.0f), (int64_t)(t[1] * kx * 65536.0f),
              (int64_t)((t[2] * kx + cx) * 65536.0f), (int64_t)(t[3] * ky * 65536.0f), (int64_t)(t[4] * ky * 65536.0f),
              (int64_t)((t[5] * ky + cy) * 65536.0f), put, 0);
    QFM_FreeMask(hMem, &small);
    return 0;
}

extern "C" {

// sox, soy and dox, doy give the position of each image's top-left pixel in the coordinates of its
// triangle. The pointers are used unchecked, so callers must pass images with valid planes.
void QFM_WarpImage24(const QSVL_OFFSCREEN* src, int32_t sox, int32_t soy, const QPOINT srcTri[3],
                     const QPOINT dstTri[3], QSVL_OFFSCREEN* dst, int32_t dox, int32_t doy)
{
    float t[6];
    if (!Affine(dstTri, srcTri, t)) return;
    const int64_t A = (int64_t)(t[0] * 65536.0f), B = (int64_t)(t[1] * 65536.0f), C = (int64_t)(t[2] * 65536.0f),
                  D = (int64_t)(t[3] * 65536.0f), E = (int64_t)(t[4] * 65536.0f), F = (int64_t)(t[5] * 65536.0f);
    const int32_t sw = src->i32Width, sh = src->i32Height, sp = src->pi32Pitch[0];
    for (int32_t i = 0; i < dst->i32Height; ++i) {
        int32_t Y = doy + i;
        // The source point of the row's first pixel, from which the loop steps by A and D.
        int64_t sx = A * dox + B * Y + C, sy = D * dox + E * Y + F;
        uint8_t* out = dst->ppu8Plane[0] + (int64_t)i * dst->pi32Pitch[0];
        for (int32_t k = 0; k < dst->i32Width; ++k, sx += A, sy += D) {
            int64_t ix = sx >> 16, iy = sy >> 16;
            // The last source column and row are excluded because the sample also reads the pixel
            // to the right and the one below. A target pixel that fails the test keeps its
            // content.
            if (ix < sox || ix >= sox + sw - 1 || iy < soy || iy >= soy + sh - 1) continue;
            int32_t fx = (int32_t)(sx & 0xFFFF), fy = (int32_t)(sy & 0xFFFF);
            const uint8_t* p = src->ppu8Plane[0] + (iy - soy) * sp + (ix - sox) * 3;
            // The three bytes are interpolated separately with the same fractions, so their order
            // doesn't matter here.
            for (int c = 0; c < 3; ++c) {
                int32_t p00 = p[c], p01 = p[3 + c], p10 = p[sp + c], p11 = p[sp + 3 + c];
                int32_t top = p00 + (((p01 - p00) * fx) >> 16);
                int32_t bot = p10 + (((p11 - p10) * fx) >> 16);
                out[3 * k + c] = (uint8_t)(top + (((bot - top) * fy) >> 16));
            }
        }
    }
}

int32_t QFM_WarpModelImage(QMEM_HANDLE hMem, const QSVL_OFFSCREEN* src, int32_t sox, int32_t soy,
                           const QPOINT srcTri[3], const QPOINT dstTri[3], QSVL_OFFSCREEN* dst, int32_t dox,
                           int32_t doy, QFM_COMBINEFN combine, int32_t mode)
{
    if (!src || !dst) return QFM_ERR_NULL;
    if (src->u32PixelArrayFormat != dst->u32PixelArrayFormat) return QFM_ERR_FORMAT;
    // Any other format that both images share returns success with dst unchanged.
    if (src->u32PixelArrayFormat == QFM_FMT_MODEL24) QFM_WarpImage24(src, sox, soy, srcTri, dstTri, dst, dox, doy);
    return 0;
}

int32_t QFM_PlaceModelImage(QMEM_HANDLE hMem, const QSVL_OFFSCREEN* model, const QRECT* modelRect,
                            const QPOINT anchors[3], const QPOINT face[3], QSVL_OFFSCREEN* out, QRECT* outRect,
                            uint8_t fill, int32_t mode)
{
    if (!model || !modelRect || !anchors || !face || !out || !outRect) return QFM_ERR_NULL;
    QRECT r;
    QFM_MapRectBounds(&r, modelRect, anchors, face);
    // Left and top are cut at the image origin, and the warp gets the cut corner as its target
    // offset, so the visible part stays where it belongs.
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    *outRect = r;
    int32_t w = r.right - r.left, h = r.bottom - r.top;
    // A box wholly above or left of the origin ends up with a negative size, which becomes zero
    // for the allocation; *outRect keeps the uncorrected rectangle.
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    int32_t rc = QFM_AllocImage(hMem, out, model->u32PixelArrayFormat, w, h);
    if (rc != 0) return rc;
    // Filled before the warp, since pixels outside the model are skipped there and would otherwise
    // hold undefined data.
    QFM_FillImage(out, fill);
    return QFM_WarpModelImage(hMem, model, modelRect->left, modelRect->top, anchors, face, out, r.left, r.top, nullptr,
                              0);
}

}  // extern "C"
