// Shared renderer pieces (see qfm_render.h).
#include "makeup/internal/qfm_render.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>

#include "foundation/internal/qsvl_cpu.h"
#define QFM_HAVE_EDGES_WIDE 1
// No fused multiply-add: each lane does the one-pixel loop's float steps.
#ifdef __clang__  // contracts only within one source expression: never across intrinsics
#define QFM_EDGES_AVX2 __attribute__((target("avx2")))
#define QFM_EDGES_AVX512 __attribute__((target("avx512f")))
#else
// GCC builds many of these intrinsics from ordinary vector operators and may fuse a product with a
// following sum across statements. The fused form rounds once where the one-pixel loop rounds
// twice, so without this option the wide lanes could differ from it in the last bit.
#define QFM_EDGES_AVX2 __attribute__((target("avx2"), optimize("fp-contract=off")))
#define QFM_EDGES_AVX512 __attribute__((target("avx512f"), optimize("fp-contract=off")))
#endif
#endif

namespace {

#ifdef QFM_HAVE_EDGES_WIDE
// GCC's own AVX-512 intrinsics leave lanes undefined on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// Pixels x .. of a row (at most 16 edges, their terms ax, dx, dy, ry, ey,
// inv as in NearerToEdges) sixteen and then eight at a time while as many
// remain (sixteen only with `sixteen`); returns the first pixel left.
QFM_EDGES_AVX512 int64_t Nearer16(float* best, int64_t x, int64_t w, int32_t left, const float (*k)[6], int32_t n)
{
    // Room for 16 edges and no more: n is not checked here, so the caller has to keep it within
    // that.
    __m512 c[16][6];
    for (int32_t e = 0; e < n; ++e)
        for (int i = 0; i < 6; ++i) c[e][i] = _mm512_set1_ps(k[e][i]);
    const __m512 half = _mm512_set1_ps(0.5f), zero = _mm512_setzero_ps(), one = _mm512_set1_ps(1.0f);
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (; x + 16 <= w; x += 16) {
        // Pixel centres: with left = 10 and x = 16 the lanes hold 26.5 to 41.5. The sum is made in
        // integers and converted once, as in the one-pixel loop.
        const __m512 fx =
            _mm512_add_ps(_mm512_cvtepi32_ps(_mm512_add_epi32(_mm512_set1_epi32(left + (int32_t)x), lane)), half);
        __m512 b = _mm512_loadu_ps(best + x);
        for (int32_t e = 0; e < n; ++e) {
            const __m512* g = c[e];
            const __m512 ux = _mm512_sub_ps(fx, g[0]);
            __m512 t = _mm512_mul_ps(_mm512_add_ps(_mm512_mul_ps(ux, g[1]), g[3]), g[5]);
            // The operand order matters. These instructions return their second operand when
            // either one is NaN or both are zeros, so t has to come second to pass through as it
            // does in the scalar ternary.
            t = _mm512_min_ps(one, _mm512_max_ps(zero, t));
            const __m512 ex = _mm512_sub_ps(ux, _mm512_mul_ps(t, g[1])),
                         e2 = _mm512_sub_ps(g[4], _mm512_mul_ps(t, g[2]));
            // The old minimum comes second, so a NaN distance leaves it in place, just as `v <
            // best[k]` is false for NaN.
            b = _mm512_min_ps(_mm512_add_ps(_mm512_mul_ps(ex, ex), _mm512_mul_ps(e2, e2)), b);
        }
        _mm512_storeu_ps(best + x, b);
    }
    return x;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

QFM_EDGES_AVX2 int64_t Nearer8(float* best, int64_t x, int64_t w, int32_t left, const float (*k)[6], int32_t n)
{
    __m256 c[16][6];
    for (int32_t e = 0; e < n; ++e)
        for (int i = 0; i < 6; ++i) c[e][i] = _mm256_set1_ps(k[e][i]);
    const __m256 half = _mm256_set1_ps(0.5f), zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (; x + 8 <= w; x += 8) {
        const __m256 fx =
            _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(left + (int32_t)x), lane)), half);
        __m256 b = _mm256_loadu_ps(best + x);
        for (int32_t e = 0; e < n; ++e) {
            const __m256* g = c[e];
            const __m256 ux = _mm256_sub_ps(fx, g[0]);
            __m256 t = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(ux, g[1]), g[3]), g[5]);
            t = _mm256_min_ps(one, _mm256_max_ps(zero, t));
            const __m256 ex = _mm256_sub_ps(ux, _mm256_mul_ps(t, g[1])),
                         e2 = _mm256_sub_ps(g[4], _mm256_mul_ps(t, g[2]));
            // Same operand order as in Nearer16: the candidate first, the kept minimum second.
            b = _mm256_min_ps(_mm256_add_ps(_mm256_mul_ps(ex, ex), _mm256_mul_ps(e2, e2)), b);
        }
        _mm256_storeu_ps(best + x, b);
    }
    return x;
}
#endif

}  // namespace

namespace qfm {

// Narrows the mask to its non-background box without moving a pixel: only the data pointer and the
// rectangle change, the pitch stays. Afterwards pu8Data may point inside the buffer rather than at
// its start. On false the mask is left as it was.
bool CutToExtent(QFM_MASK* m, uint8_t background)
{
    QFM_PLANE pl;
    QFM_MaskToPlane(&pl, m);
    QRECT r;
    QFM_GetPlaneExtent(&r, &pl, background);
    if (r.right <= r.left || r.bottom <= r.top) return false;  // all background: {w, h, 1, h}
    m->pu8Data += (int64_t)r.top * m->i32Pitch + r.left;
    // The extent counts from the mask's own corner, so a mask at left 100 with extent 5 to 20
    // becomes 105 to 120. The new rectangle is built whole before it is assigned, so all four sums
    // read the old left and top.
    m->rcMask =
        QRECT{m->rcMask.left + r.left, m->rcMask.top + r.top, m->rcMask.left + r.right, m->rcMask.top + r.bottom};
    return true;
}

// Flips the pixels in place and moves the box to the mirrored side of a model modelWidth wide. Box
// [10, 30) in a width of 100 becomes [70, 90), and column 10 lands on 89, which is why callers
// mirror anchors as W - 1 - x. A second call undoes the first.
void MirrorMask(QFM_MASK* m, int32_t modelWidth)
{
    const int32_t w = m->rcMask.right - m->rcMask.left, h = m->rcMask.bottom - m->rcMask.top;
    for (int32_t y = 0; y < h; ++y)
        std::reverse(m->pu8Data + (int64_t)y * m->i32Pitch, m->pu8Data + (int64_t)y * m->i32Pitch + w);
    // Both edges are saved first, since each new one comes from the opposite old one.
    const int32_t l = m->rcMask.left, r = m->rcMask.right;
    m->rcMask.left = modelWidth - r;
    m->rcMask.right = modelWidth - l;
}

void InvertMask(QFM_MASK* m)
{
    const int32_t w = m->rcMask.right - m->rcMask.left, h = m->rcMask.bottom - m->rcMask.top;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* p = m->pu8Data + (int64_t)y * m->i32Pitch;
        for (int32_t x = 0; x < w; ++x) p[x] = (uint8_t)(255 - p[x]);
    }
}

// Takes the eye's coverage off the mask where the two boxes overlap; pixels elsewhere keep their
// value, and a missing eye mask changes nothing.
void SubtractMask(QFM_MASK* m, const QFM_MASK* eye)
{
    if (!m->pu8Data || !eye || !eye->pu8Data) return;
    QRECT r;
    QFM_IntersectRect(&r, &m->rcMask, &eye->rcMask);
    for (int32_t y = r.top; y < r.bottom; ++y) {
        // Shifted back by the box's left edge, so that p and q are both indexed by the same x
        // although the masks have different origins and pitches.
        uint8_t* p = m->pu8Data + (int64_t)(y - m->rcMask.top) * m->i32Pitch - m->rcMask.left;
        const uint8_t* q = eye->pu8Data + (int64_t)(y - eye->rcMask.top) * eye->i32Pitch - eye->rcMask.left;
        // Stops at zero: 200 less 60 gives 140, but 40 less 60 gives 0 instead of wrapping to 236.
        for (int32_t x = r.left; x < r.right; ++x) p[x] = p[x] > q[x] ? (uint8_t)(p[x] - q[x]) : 0;
    }
}

// Refuses placements that would land absurdly large or far from the image, before any mask is
// allocated for them. MakeShadowMask returns the error for the upper triangle but merely leaves
// out the lower half when that one fails.
int32_t CheckPlacement(const QRECT& modelBox, const QPOINT from[3], const QPOINT to[3], const QSVL_OFFSCREEN* img)
{
    if (!QFM_IsProperTriangle(from) || !QFM_IsProperTriangle(to)) return QFM_ERR_POINTCOUNT;
    QRECT r;
    QFM_MapRectBounds(&r, &modelBox, from, to);
    // For a 640 by 480 image the limit is 4 * 1120 + 256 = 4736 pixels. It is 64-bit, which also
    // keeps the comparisons below from overflowing.
    const int64_t limit = 4 * ((int64_t)img->i32Width + img->i32Height) + 256;
    if ((int64_t)r.right - r.left > limit || (int64_t)r.bottom - r.top > limit) return QFM_ERR_POINTCOUNT;
    if (r.left < -limit || r.top < -limit || r.right > img->i32Width + limit || r.bottom > img->i32Height + limit)
        return QFM_ERR_POINTCOUNT;
    return 0;
}

// The member pointers let one body serve several setters. The eye shadow colour, shadow level and
// sparkle level setters all pass shadowCount, so the last call decides that count.
int32_t SetValues(QFM_ENGINE* e, int32_t (QFM_ENGINE::*values)[4], const int32_t* src, int32_t n,
                  int32_t QFM_ENGINE::*count)
{
    if (!e) return QFM_ERR_NULL;
    if (n < 1) return QFM_ERR_VALUECOUNT;
    if (!src) return QFM_ERR_NULL;
    if (n > 4) n = 4;  // the arrays hold four values
    // Entries from n on keep their earlier values.
    for (int32_t i = 0; i < n; ++i) (e->*values)[i] = src[i];
    e->*count = n;
    return 0;
}

int32_t StoreModel(QFM_ENGINE* e, int32_t kind, const QFM_MODEL* model, int32_t anchors)
{
    if (!e || !model) return QFM_ERR_NULL;
    // Format 0 is what QFM_EyeShadow takes as no model, so the caller's anchor count is not passed
    // on for such a record.
    const int32_t rc = QFM_CheckModelRecord(model, model->u32Format == 0 ? -1 : anchors);
    if (rc != 0) return rc;
    return QFM_SetModel(e, kind, model);
}

int32_t MaskedMeanLuma(const QSVL_OFFSCREEN* img, const QFM_MASK& m, QTHR_POOL* pool)
{
    if (!m.pu8Data) return -1;
    int64_t hist[256];
    const int64_t n = MaskedLumaHistogram(pool, img, &m, hist);
    int64_t s = 0;
    for (int32_t l = 0; l < 256; ++l) s += (int64_t)l * hist[l];
    // The mean is rounded down. With nothing counted the answer is -1, which also avoids dividing
    // by zero; LidShortfall reads a negative mean as no shortfall.
    return n > 0 ? (int32_t)(s / n) : -1;
}

void NearerToEdges(float* best, int64_t w, int32_t left, float fy, const EdgeTerms* edges, int32_t n, bool plain)
{
    NearerToEdgesWith(best, w, left, fy, edges, n, plain ? 1 : 0);
}

// Lowers each best[k] to the squared distance from that pixel's centre to the nearest edge, if
// smaller; the caller fills best beforehand, and calls with further edges accumulate. For
// `kernels`, 0 allows the widest steps the processor has, 3 leaves out AVX-512, and 1 forces the
// one-pixel loop.
void NearerToEdgesWith(float* best, int64_t w, int32_t left, float fy, const EdgeTerms* edges, int32_t n,
                       int32_t kernels)
{
    int64_t x = 0;
#ifdef QFM_HAVE_EDGES_WIDE
    // sixteen (AVX-512) or eight (AVX2) pixels at a time, the four-pixel
    // steps below lane by lane
    static const bool wide16 = qsvl::CpuHas(qsvl::kCpuAvx512f), wide8 = qsvl::CpuHas(qsvl::kCpuAvx2);
    const bool use16 = wide16 && kernels == 0, use8 = wide8 && (kernels == 0 || kernels == 3);
    // More than 16 edges would overrun the tables, so such a call goes wholly to the one-pixel
    // loop.
    if ((use16 || use8) && n <= 16 && w >= 8) {
        float k[16][6];
        for (int32_t e = 0; e < n; ++e) {
            const EdgeTerms& g = edges[e];
            // The fourth term is the row's share of the projection, constant along the row and so
            // worked out once per edge.
            const float v[6] = {g.ax, g.dx, g.dy, (fy - g.ay) * g.dy, fy - g.ay, g.inv};
            for (int i = 0; i < 6; ++i) k[e][i] = v[i];
        }
        if (use16) x = Nearer16(best, x, w, left, k, n);
        // Each stage resumes at the x the last one returned. With w = 29 and every width
        // available, Nearer16 does pixels 0 to 15, Nearer8 16 to 23, the four-pixel step 24 to 27,
        // and the final loop 28.
        if (use8) x = Nearer8(best, x, w, left, k, n);
    }
#endif
#if defined(__SSE2__)
    // four pixels at a time, every edge in turn with the pixels' nearest kept
    // in a register: the same operations in the same order (max and min keep
    // the scalar ternaries' choice, -0 and NaN included)
    if (kernels != 1 && n <= 16) {
        // each edge's terms broadcast once per row: ax, dx, dy, ry, ey, inv
        __m128 k[16][6];
        for (int32_t e = 0; e < n; ++e) {
            const EdgeTerms& g = edges[e];
            const float v[6] = {g.ax, g.dx, g.dy, (fy - g.ay) * g.dy, fy - g.ay, g.inv};
            for (int i = 0; i < 6; ++i) k[e][i] = _mm_set1_ps(v[i]);
        }
        const __m128 half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
        for (; x + 4 <= w; x += 4) {
            const int32_t X = left + (int32_t)x;
            const __m128 fx = _mm_add_ps(_mm_cvtepi32_ps(_mm_setr_epi32(X, X + 1, X + 2, X + 3)), half);
            __m128 b = _mm_loadu_ps(best + x);
            for (int32_t e = 0; e < n; ++e) {
                const __m128* c = k[e];
                const __m128 ux = _mm_sub_ps(fx, c[0]);
                __m128 t = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(ux, c[1]), c[3]), c[5]);
                t = _mm_min_ps(one, _mm_max_ps(zero, t));
                const __m128 ex = _mm_sub_ps(ux, _mm_mul_ps(t, c[1])), e2 = _mm_sub_ps(c[4], _mm_mul_ps(t, c[2]));
                b = _mm_min_ps(_mm_add_ps(_mm_mul_ps(ex, ex), _mm_mul_ps(e2, e2)), b);
            }
            _mm_storeu_ps(best + x, b);
        }
    }
#endif
    for (int32_t e = 0; e < n; ++e) {
        const EdgeTerms& g = edges[e];
        const float ax = g.ax, dx = g.dx, dy = g.dy, inv = g.inv;
        const float ry = (fy - g.ay) * dy, ey = fy - g.ay;
        for (int64_t k = x; k < w; ++k) {
            const float fx = (float)(left + (int32_t)k) + 0.5f;
            // Position of the pixel's projection along the edge, clamped next so that pixels
            // beyond an end measure to that end point. With ax = 0, dx = 4, dy = 0 and inv = 1/16,
            // fx = 2.5 gives t = 0.625 and ex = 0.
            float t = ((fx - ax) * dx + ry) * inv;
            t = t < 0 ? 0 : (t > 1 ? 1 : t);
            // Evaluated left to right, this subtracts ax first, matching the ux of the vector
            // steps rounding for rounding.
            const float ex = fx - ax - t * dx, e2 = ey - t * dy;
            const float v = ex * ex + e2 * e2;
            best[k] = v < best[k] ? v : best[k];
        }
    }
}

void NearerToEdge(float* best, int64_t w, int32_t left, float fy, const EdgeTerms& g, bool plain)
{
    NearerToEdges(best, w, left, fy, &g, 1, plain);
}

// False means there is no first plane or no area to draw on; `out` has been written even then.
bool MapImage(QSVL_OFFSCREEN* out, const QSVL_OFFSCREEN* in)
{
    QFM_MapImageFormat(out, in);
    return out->ppu8Plane[0] != nullptr && out->i32Width > 0 && out->i32Height > 0;
}

}  // namespace qfm
