// Iris circle search in one eye region of the iris frame.
//
// Strong, mostly vertical edges vote toward their darker side between a
// minimum and a maximum radius; the votes are smoothed, cut at their 80th
// percentile and grouped into blobs; the four best blobs, weighted toward
// the region centre, each try every radius, and the strongest ring of edges
// gives the circle.
//
// In:  a region (0x00RRGGBB words), rMin, rMax.   Out: circle in frame coordinates.
// Codes: 0, QFM_ERR_IRIS_NOTFOUND (no convincing candidate), QFM_ERR_NOMEM,
//        QFM_ERR_IRIS_REGION (QFM_FindIrisCircles: an empty region).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QFM_HAVE_SEARCH_AVX2 1
#define QFM_SEARCH_AVX2 __attribute__((target("avx2")))
#endif

#include "foundation/internal/qsvl_cpu.h"
#include "qfm_iris_internal.h"

namespace {

struct Candidate {
    int64_t value;
    int64_t score;
    int32_t cx, cy;
};

// One run of votes above the threshold in a row: columns xa <= x < xb of row
// y, and its link towards the run of least index of its blob.
struct Run {
    int32_t y, xa, xb, link;
};

struct Maps {
    QMEM_HANDLE h;
    uint8_t* A = nullptr;       // edge strength, low bit set where the pixel voted
    uint8_t* V = nullptr;       // votes
    Run* runs = nullptr;        // the blobs' runs, at most one in two columns of every row
    uint8_t* planes = nullptr;  // the region's channels, one plane each
    ~Maps()
    {
        if (A) QMem_Free(h, A);
        if (V) QMem_Free(h, V);
        if (runs) QMem_Free(h, runs);
        if (planes) QMem_Free(h, planes);
    }
};

// The channel value of largest magnitude, red before green before blue on ties.
inline int32_t Strongest(const int32_t v[3])
{
    int32_t best = v[0];
    for (int c = 1; c < 3; ++c)
        if (std::abs(v[c]) > std::abs(best)) best = v[c];
    return best;
}

void AddVote(uint8_t* V, int32_t P, int32_t x, int32_t y, int32_t add)
{
    uint8_t& v = V[(int64_t)y * P + x];
    const int32_t s = v + add;
    v = (uint8_t)(s > 255 ? 255 : s);
}

#if defined(__SSE2__)
// VoteLine's shallow lines (|dy| <= |dx|, x1 < x2) sixteen columns at a time:
// each column's row offset floor((512 + i S) / 1024) in a byte lane, then one
// masked saturating add per row the columns touch. Saturating adds of
// non-negative votes give the same sums in any order. A block of sixteen
// columns starting at the line's column, or the row's last sixteen where those
// would pass the pitch, so nothing outside the plane's rows is touched.
void VoteLineRows(uint8_t* V, int32_t P, int32_t x1, int32_t y1, int32_t x2, int32_t S, int32_t add)
{
    // 0xFF from byte 16 on: sixteen bytes from 16 - j have their bytes j and up set.
    alignas(16) static const uint8_t kFrom[32] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                                  0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const __m128i a = _mm_set1_epi8((char)add), none = _mm_set1_epi8(0x7F), ones = _mm_set1_epi8(-1);
    const __m128i lanes = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7), slope = _mm_set1_epi16((int16_t)S);
    const int32_t n = x2 - x1 + 1;
    for (int32_t i0 = 0; i0 < n;) {
        const int32_t at = x1 + i0 + 16 <= P ? x1 + i0 : P - 16;
        const int32_t skip = x1 + i0 - at, take = n - i0 < 16 - skip ? n - i0 : 16 - skip;
        // 512 + i S = 1024 q + rest over the block's lanes i = i0 - skip + j.
        const int32_t B = 512 + (i0 - skip) * S, q = B >> 10, rest = B - 1024 * q;
        const __m128i lo = _mm_add_epi16(_mm_set1_epi16((int16_t)rest), _mm_mullo_epi16(lanes, slope));
        const __m128i hi = _mm_add_epi16(lo, _mm_slli_epi16(slope, 3));
        const __m128i off = _mm_packs_epi16(_mm_srai_epi16(lo, 10), _mm_srai_epi16(hi, 10));
        const __m128i valid = _mm_andnot_si128(_mm_loadu_si128((const __m128i*)(kFrom + 16 - skip - take)),
                                               _mm_loadu_si128((const __m128i*)(kFrom + 16 - skip)));
        const __m128i offs = _mm_or_si128(_mm_and_si128(valid, off), _mm_andnot_si128(valid, none));
        // The rows of the block's first and last columns bound the others.
        const int32_t kA = (rest + skip * S) >> 10, kB = (rest + (skip + take - 1) * S) >> 10;
        const int32_t k0 = kA < kB ? kA : kB, k1 = kA < kB ? kB : kA;
        uint8_t* row = V + (int64_t)(y1 + q + k0) * P + at;
        __m128i kv = _mm_set1_epi8((char)k0);
        for (int32_t k = k0; k <= k1; ++k, row += P, kv = _mm_sub_epi8(kv, ones)) {
            const __m128i m = _mm_and_si128(_mm_cmpeq_epi8(offs, kv), a);
            _mm_storeu_si128((__m128i*)row, _mm_adds_epu8(_mm_loadu_si128((const __m128i*)row), m));
        }
        i0 += take;
    }
}
#endif

bool UseSearchAvx2(int32_t kernels)
{
#ifdef QFM_HAVE_SEARCH_AVX2
    static const bool avx2 = qsvl::CpuHas(qsvl::kCpuAvx2);
    return kernels == 0 && avx2;
#else
    (void)kernels;
    return false;
#endif
}

#ifdef QFM_HAVE_SEARCH_AVX2
// A shallow line of n columns from x1 as VoteLineRows, in one window of 32
// columns from a (a <= x1, x1 + n <= a + 32, a + 32 within the pitch): the
// lines of neighbouring voters mostly share their window, so each row's add
// reads the bytes the one before stored, whole.
QFM_SEARCH_AVX2 void VoteLineWindow(uint8_t* V, int32_t P, int32_t a, int32_t x1, int32_t y1, int32_t n, int32_t S,
                                    int32_t add)
{
    const int32_t skip = x1 - a;
    // Column a + j is the line's point j - skip: its row 512 + (j - skip) S over
    // 1024, within 16 bits for |S| <= 1024 and j, skip < 32.
    const __m256i j16 = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i slope = _mm256_set1_epi16((int16_t)S), base = _mm256_set1_epi16((int16_t)(512 - skip * S));
    const __m256i lo = _mm256_add_epi16(base, _mm256_mullo_epi16(j16, slope));
    const __m256i hi = _mm256_add_epi16(lo, _mm256_slli_epi16(slope, 4));
    const __m256i off =
        _mm256_permute4x64_epi64(_mm256_packs_epi16(_mm256_srai_epi16(lo, 10), _mm256_srai_epi16(hi, 10)), 0xD8);
    const __m256i j8 = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                        22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    const __m256i valid = _mm256_andnot_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8((char)skip), j8),
                                              _mm256_cmpgt_epi8(_mm256_set1_epi8((char)(skip + n)), j8));
    const __m256i offs = _mm256_blendv_epi8(_mm256_set1_epi8(0x7F), off, valid);
    const __m256i v = _mm256_set1_epi8((char)add);
    const int32_t kB = (512 + (n - 1) * S) >> 10, k0 = kB < 0 ? kB : 0, k1 = kB < 0 ? 0 : kB;
    uint8_t* row = V + (int64_t)(y1 + k0) * P + a;
    for (int32_t k = k0; k <= k1; ++k, row += P) {
        const __m256i m = _mm256_and_si256(_mm256_cmpeq_epi8(offs, _mm256_set1_epi8((char)k)), v);
        _mm256_storeu_si256((__m256i*)row, _mm256_adds_epu8(_mm256_loadu_si256((const __m256i*)row), m));
    }
}
#endif

// n / m rounded toward zero for 1 <= m <= 255, by a multiply where that is
// exact: with R = floor(2^32 / m) + 1 the excess |n| (R - 2^32 / m) / 2^32
// stays below 2^-8 for |n| < 2^24, less than the 1/m a fraction keeps below
// the next integer.
struct VoteReciprocals {
    uint64_t r[256];
    constexpr VoteReciprocals() : r{}
    {
        for (int m = 1; m < 256; ++m) r[m] = (1ull << 32) / (uint64_t)m + 1;
    }
};
constexpr VoteReciprocals kVoteReciprocal{};

inline int32_t DivideBy(int32_t n, int32_t m)
{
    const int32_t a = n < 0 ? -n : n;
    if (m < 1 || m > 255 || a >= (1 << 24)) return n / m;
    const int32_t q = (int32_t)(((uint64_t)a * kVoteReciprocal.r[m]) >> 32);
    return n < 0 ? -q : q;
}

// A vote line from p1 to p2, both ends included, one pixel per row or column;
// kernels 0 adds the shallow lines' votes sixteen columns at a time.
void VoteLine(uint8_t* V, int32_t P, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t add, int32_t kernels)
{
    const int32_t dx = x2 - x1, dy = y2 - y1;
    if (std::abs(dx) < std::abs(dy)) {
        if (y2 < y1) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const int32_t S = DivideBy((x2 - x1) * 1024, y2 - y1);
        uint8_t* row = V + (int64_t)y1 * P;
        for (int32_t i = 0; y1 + i <= y2; ++i, row += P) {
            uint8_t& v = row[x1 + ((512 + i * S) >> 10)];
            const int32_t sum = v + add;
            v = (uint8_t)(sum > 255 ? 255 : sum);
        }
    } else if (dx == 0 && dy == 0) {
        AddVote(V, P, x1, y1, add);
    } else {
        if (x2 < x1) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const int32_t S = DivideBy((y2 - y1) * 1024, x2 - x1);
#if defined(__SSE2__)
#ifdef QFM_HAVE_SEARCH_AVX2
        if (P >= 32 && add <= 255 && UseSearchAvx2(kernels)) {
            // The window from x1 rounded down to sixteen, or the pitch's last
            // 32 columns where that would pass it (the lines near a region's
            // right edge).
            const int32_t a = std::min(x1 & ~15, P - 32);
            if (x2 - a < 32) return VoteLineWindow(V, P, a, x1, y1, x2 - x1 + 1, S, add);
        }
#endif
        if (kernels == 0 && P >= 16 && add <= 255) return VoteLineRows(V, P, x1, y1, x2, S, add);
#endif
        for (int32_t i = 0; x1 + i <= x2; ++i) {
            uint8_t& v = V[(int64_t)(y1 + ((512 + i * S) >> 10)) * P + x1 + i];
            const int32_t sum = v + add;
            v = (uint8_t)(sum > 255 ? 255 : sum);
        }
    }
}

// One pixel's vote from its gradient (gx, gy: the strongest channel's Sobel
// sums over 4), written to the strength map and the vote map.
inline void VotePixel(int32_t x, int32_t y, int32_t gx, int32_t gy, int32_t W, int32_t H, int32_t P, int32_t rMin,
                      int32_t rMax, int32_t threshold, Maps& m, int32_t kernels)
{
    const int32_t m8 = std::abs(gx) > std::abs(gy) ? std::abs(gx) : std::abs(gy);
    const int32_t mag = (m8 > 255 ? 255 : m8) & 0xFE;
    const bool votes = std::abs(gx) + std::abs(gy) > threshold && std::abs(gy) < std::abs(gx);
    m.A[(int64_t)y * P + x] = (uint8_t)(votes ? mag | 1 : mag);
    if (!votes) return;
    // A voting pixel has |gy| < |gx| = m8, so gx r / m8 is r with the sign of gx.
    const int32_t p1x = x + (gx < 0 ? -rMin : rMin), p1y = y + DivideBy(gy * rMin, m8);
    if (!(p1x > 0 && p1x < W && p1y > 0 && p1y < H)) return;
    int32_t p2x = x + (gx < 0 ? -rMax : rMax), p2y = y + DivideBy(gy * rMax, m8);
    p2x = p2x < 0 ? 0 : (p2x > W - 1 ? W - 1 : p2x);
    p2y = p2y < 0 ? 0 : (p2y > H - 1 ? H - 1 : p2y);
    VoteLine(m.V, P, p1x, p1y, p2x, p2y, m8 / 24, kernels);
}

#ifdef QFM_HAVE_SEARCH_AVX2
// n / d truncated, lane by lane, by a single-precision quotient (exact where
// the callers below use it).
QFM_SEARCH_AVX2 inline __m256i Quotient8(__m256i n, __m256i d)
{
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(d)));
}

// The votes of Gradients16's voting pixels (bits) as VotePixel casts them,
// their lines' ends and slopes eight at a time: every quotient there is of
// an integer below 2^16 by one from 1 to 255 (rMax <= 256: |gy| and the
// strongest |gx| are at most 255) or of one below 2^15 by one below 32, which
// a single-precision quotient truncates to exactly (it lies less than 1/m
// from n/m, which keeps 1/m from the next integer or is one). Lines the
// window kernel cannot take go through VoteLine as before.
QFM_SEARCH_AVX2 void VoteLanes(int bits, const int16_t* gxs, const int16_t* gys, int32_t x, int32_t y, int32_t W,
                               int32_t H, int32_t P, int32_t rMin, int32_t rMax, uint8_t* V, int32_t kernels)
{
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), one = _mm256_set1_epi32(1);
    const __m256i vMin = _mm256_set1_epi32(rMin), vMax = _mm256_set1_epi32(rMax), vy = _mm256_set1_epi32(y);
    const __m256i wLast = _mm256_set1_epi32(W - 1), hLast = _mm256_set1_epi32(H - 1), zero = _mm256_setzero_si256();
    for (int32_t h = 0; h < 2; ++h) {
        int b = (bits >> (8 * h)) & 0xFF;
        if (!b) continue;
        const __m256i gx = _mm256_cvtepi16_epi32(_mm_loadu_si128((const __m128i*)(gxs + 8 * h)));
        const __m256i gy = _mm256_cvtepi16_epi32(_mm_loadu_si128((const __m128i*)(gys + 8 * h)));
        // A voter's |gx| is its larger magnitude, at least 1; the others divide by 1.
        const __m256i m8 = _mm256_max_epi32(_mm256_abs_epi32(gx), one);
        const __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x + 8 * h), lanes);
        const __m256i p1x = _mm256_add_epi32(xs, _mm256_sign_epi32(vMin, gx));
        const __m256i p1y = _mm256_add_epi32(vy, Quotient8(_mm256_mullo_epi32(gy, vMin), m8));
        const __m256i p2x =
            _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(xs, _mm256_sign_epi32(vMax, gx)), zero), wLast);
        const __m256i p2y = _mm256_min_epi32(
            _mm256_max_epi32(_mm256_add_epi32(vy, Quotient8(_mm256_mullo_epi32(gy, vMax), m8)), zero), hLast);
        // The line left to right: its left end, its width and its slope.
        const __m256i swap = _mm256_cmpgt_epi32(p1x, p2x);
        const __m256i x1 = _mm256_blendv_epi8(p1x, p2x, swap), y1 = _mm256_blendv_epi8(p1y, p2y, swap);
        const __m256i x2 = _mm256_blendv_epi8(p2x, p1x, swap), y2 = _mm256_blendv_epi8(p2y, p1y, swap);
        const __m256i dx = _mm256_sub_epi32(x2, x1), dy = _mm256_sub_epi32(y2, y1);
        const __m256i S = Quotient8(_mm256_slli_epi32(dy, 10), _mm256_max_epi32(dx, one));
        alignas(32) int32_t a1x[8], a1y[8], a2x[8], a2y[8], l1x[8], l1y[8], l2x[8], sl[8], adds[8];
        _mm256_store_si256((__m256i*)a1x, p1x);
        _mm256_store_si256((__m256i*)a1y, p1y);
        _mm256_store_si256((__m256i*)a2x, p2x);
        _mm256_store_si256((__m256i*)a2y, p2y);
        _mm256_store_si256((__m256i*)l1x, x1);
        _mm256_store_si256((__m256i*)l1y, y1);
        _mm256_store_si256((__m256i*)l2x, x2);
        _mm256_store_si256((__m256i*)sl, S);
        _mm256_store_si256((__m256i*)adds, Quotient8(m8, _mm256_set1_epi32(24)));
        for (; b; b &= b - 1) {
            const int i = __builtin_ctz((unsigned)b);
            if (!(a1x[i] > 0 && a1x[i] < W && a1y[i] > 0 && a1y[i] < H)) continue;
            const int32_t w = l2x[i] - l1x[i], d = a2y[i] - a1y[i];
            // Shallow lines of some width whose window fits: the window kernel.
            if (w > 0 && w < 32 && std::abs(d) <= w && P >= 32) {
                const int32_t at = std::min(l1x[i] & ~15, P - 32);
                if (l2x[i] - at < 32) {
                    VoteLineWindow(V, P, at, l1x[i], l1y[i], w + 1, sl[i], adds[i]);
                    continue;
                }
            }
            VoteLine(V, P, a1x[i], a1y[i], a2x[i], a2y[i], adds[i], kernels);
        }
    }
}
#endif

#if defined(__SSE2__)
inline __m128i Abs16(__m128i v)
{
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}
inline __m128i Load8(const uint8_t* p)
{
    return _mm_unpacklo_epi8(_mm_loadl_epi64((const __m128i*)p), _mm_setzero_si128());
}
// Of three lanes, the value of largest magnitude, the first on ties.
inline __m128i Strongest8(__m128i v0, __m128i v1, __m128i v2)
{
    __m128i best = v0, ab = Abs16(v0);
    const __m128i a1 = Abs16(v1), m1 = _mm_cmpgt_epi16(a1, ab);
    best = _mm_or_si128(_mm_and_si128(m1, v1), _mm_andnot_si128(m1, best));
    ab = _mm_max_epi16(ab, a1);
    const __m128i a2 = Abs16(v2), m2 = _mm_cmpgt_epi16(a2, ab);
    return _mm_or_si128(_mm_and_si128(m2, v2), _mm_andnot_si128(m2, best));
}
#endif

#ifdef QFM_HAVE_SEARCH_AVX2
// The vote casting's gradients of sixteen pixels from x of row y (the planes
// ch of n bytes each, row length W, reach k) as the eight-pixel block below:
// their strengths into Arow, their gradients into gxs and gys; returns the
// pixels that vote, one bit each.
QFM_SEARCH_AVX2 int Gradients16(const uint8_t* ch, int64_t n, int32_t W, int32_t y, int32_t k, int32_t x,
                                int32_t threshold, const uint8_t* mask, uint8_t* Arow, int16_t* gxs, int16_t* gys)
{
    auto load = [&](const uint8_t* p)
                    QFM_SEARCH_AVX2 { return _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)p)); };
    auto strongest = [&](__m256i v0, __m256i v1, __m256i v2) QFM_SEARCH_AVX2 {
        __m256i ab = _mm256_abs_epi16(v0);
        const __m256i a1 = _mm256_abs_epi16(v1), m1 = _mm256_cmpgt_epi16(a1, ab);
        const __m256i best = _mm256_blendv_epi8(v0, v1, m1);
        ab = _mm256_max_epi16(ab, a1);
        return _mm256_blendv_epi8(best, v2, _mm256_cmpgt_epi16(_mm256_abs_epi16(v2), ab));
    };
    __m256i gyc[3], gxc[3];
    for (int c = 0; c < 3; ++c) {
        const uint8_t* t = ch + c * n + (int64_t)(y - k) * W + x;
        const uint8_t* mid = ch + c * n + (int64_t)y * W + x;
        const uint8_t* bo = ch + c * n + (int64_t)(y + k) * W + x;
        const __m256i tl = load(t - k), tc = load(t), tr = load(t + k);
        const __m256i bl = load(bo - k), bc = load(bo), br = load(bo + k);
        const __m256i ml = load(mid - k), mr = load(mid + k);
        gyc[c] = _mm256_sub_epi16(_mm256_add_epi16(_mm256_add_epi16(tl, tr), _mm256_add_epi16(tc, tc)),
                                  _mm256_add_epi16(_mm256_add_epi16(bl, br), _mm256_add_epi16(bc, bc)));
        gxc[c] = _mm256_sub_epi16(_mm256_add_epi16(_mm256_add_epi16(tl, bl), _mm256_add_epi16(ml, ml)),
                                  _mm256_add_epi16(_mm256_add_epi16(tr, br), _mm256_add_epi16(mr, mr)));
    }
    const __m256i gy = _mm256_srai_epi16(strongest(gyc[0], gyc[1], gyc[2]), 2);
    const __m256i gx = _mm256_srai_epi16(strongest(gxc[0], gxc[1], gxc[2]), 2);
    const __m256i ax = _mm256_abs_epi16(gx), ay = _mm256_abs_epi16(gy), zero = _mm256_setzero_si256();
    const __m256i mag =
        _mm256_and_si256(_mm256_min_epi16(_mm256_max_epi16(ax, ay), _mm256_set1_epi16(255)), _mm256_set1_epi16(0xFE));
    __m256i votes =
        _mm256_and_si256(_mm256_cmpgt_epi16(_mm256_add_epi16(ax, ay), _mm256_set1_epi16((int16_t)threshold)),
                         _mm256_cmpgt_epi16(ax, ay));
    __m256i a = _mm256_or_si256(mag, _mm256_and_si256(votes, _mm256_set1_epi16(1)));
    if (mask) {
        const __m256i shut = _mm256_cmpeq_epi16(load(mask + x), zero);
        votes = _mm256_andnot_si256(shut, votes);
        a = _mm256_andnot_si256(shut, a);
    }
    // Packing works within each half: the halves' low quarters joined.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, zero), 0xD8);
    _mm_storeu_si128((__m128i*)(Arow + x), _mm256_castsi256_si128(bytes));
    _mm256_storeu_si256((__m256i*)gxs, gx);
    _mm256_storeu_si256((__m256i*)gys, gy);
    const __m256i flags = _mm256_permute4x64_epi64(_mm256_packs_epi16(votes, zero), 0xD8);
    return _mm_movemask_epi8(_mm256_castsi256_si128(flags));
}
#endif

#ifdef QFM_HAVE_SEARCH_AVX2
// The region's words (0x00RRGGBB) into the red, green and blue planes (n
// bytes each, one after another from ch) eight at a time; returns how many
// words it took (the rest are left to the caller).
QFM_SEARCH_AVX2 int64_t SplitPlanesAvx2(const uint32_t* px, int64_t n, uint8_t* ch)
{
    // Within each half: red bytes to 0..3, green to 4..7, blue to 8..11.
    const __m256i order = _mm256_setr_epi8(2, 6, 10, 14, 1, 5, 9, 13, 0, 4, 8, 12, -1, -1, -1, -1, 2, 6, 10, 14, 1, 5,
                                           9, 13, 0, 4, 8, 12, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i v =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(_mm256_loadu_si256((const __m256i*)(px + i)), order), join);
        _mm_storel_epi64((__m128i*)(ch + i), _mm256_castsi256_si128(v));
        _mm_storel_epi64((__m128i*)(ch + n + i), _mm_srli_si128(_mm256_castsi256_si128(v), 8));
        _mm_storel_epi64((__m128i*)(ch + 2 * n + i), _mm256_extracti128_si256(v, 1));
    }
    return i;
}
#endif

// Strengths and votes of the region. kernels: 0 sixteen (AVX2) or eight
// pixels at a time, 1 pixel by pixel with the plain vote lines.
void CastVotes(const QFM_IRISREGION* r, int32_t W, int32_t H, int32_t P, int32_t rMin, int32_t rMax, Maps& m,
               int32_t kernels)
{
    const int32_t k = rMin <= 6 ? 1 : 2;
    const int32_t b = ((k == 1 && H >= 16) || (k == 2 && H >= 24)) ? H / 8 : k;
    const int32_t threshold = k == 1 ? 40 : 18;
    const uint32_t* px = r->pu32Pixels;
    // The three channels as planes (red, green, blue), so that the gradients
    // run over plain bytes, eight pixels at a time where the CPU allows.
    uint8_t* ch = m.planes;
    const int64_t n = (int64_t)W * H;
    const bool wide = UseSearchAvx2(kernels);
    int64_t i = 0;
#ifdef QFM_HAVE_SEARCH_AVX2
    if (wide) i = SplitPlanesAvx2(px, n, ch);
#endif
    for (; i < n; ++i) {
        const uint32_t v = px[i];
        ch[i] = (uint8_t)(v >> 16);
        ch[n + i] = (uint8_t)(v >> 8);
        ch[2 * n + i] = (uint8_t)v;
    }
    auto gradients = [&](int32_t x, int32_t y, int32_t* gx, int32_t* gy) {
        int32_t gyc[3], gxc[3];
        for (int c = 0; c < 3; ++c) {
            const uint8_t* t = ch + c * n + (int64_t)(y - k) * W;
            const uint8_t* mid = ch + c * n + (int64_t)y * W;
            const uint8_t* bo = ch + c * n + (int64_t)(y + k) * W;
            gyc[c] = t[x - k] + 2 * t[x] + t[x + k] - bo[x - k] - 2 * bo[x] - bo[x + k];
            gxc[c] = t[x - k] + 2 * mid[x - k] + bo[x - k] - t[x + k] - 2 * mid[x + k] - bo[x + k];
        }
        *gy = Strongest(gyc) >> 2;
        *gx = Strongest(gxc) >> 2;
    };
    for (int32_t y = b; y < H - b; ++y) {
        const uint8_t* mask = r->pu8EyeMask ? r->pu8EyeMask + (int64_t)y * P : nullptr;
        int32_t x = k;
#ifdef QFM_HAVE_SEARCH_AVX2
        if (wide)
            for (; x + 16 <= W - k; x += 16) {
                alignas(32) int16_t gxs[16], gys[16];
                int bits = Gradients16(ch, n, W, y, k, x, threshold, mask, m.A + (int64_t)y * P, gxs, gys);
                if (bits && rMax <= 256) {
                    // Gradients16 wrote the voters' strengths as VotePixel does.
                    VoteLanes(bits, gxs, gys, x, y, W, H, P, rMin, rMax, m.V, kernels);
                    continue;
                }
                for (; bits; bits &= bits - 1) {
                    const int i = __builtin_ctz((unsigned)bits);
                    VotePixel(x + i, y, gxs[i], gys[i], W, H, P, rMin, rMax, threshold, m, kernels);
                }
            }
#endif
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128(), thr = _mm_set1_epi16((int16_t)threshold);
        const __m128i lim = _mm_set1_epi16(255), even = _mm_set1_epi16(0xFE), one = _mm_set1_epi16(1);
        // Eight pixels from x0, the first `done` of them already counted (the
        // row's last block overlaps the one before: its strengths are the same,
        // its votes are cast once).
        auto block = [&](int32_t x0, int done) {
            const int32_t x = x0;
            __m128i gyc[3], gxc[3];
            for (int c = 0; c < 3; ++c) {
                const uint8_t* t = ch + c * n + (int64_t)(y - k) * W + x;
                const uint8_t* mid = ch + c * n + (int64_t)y * W + x;
                const uint8_t* bo = ch + c * n + (int64_t)(y + k) * W + x;
                const __m128i tl = Load8(t - k), tc = Load8(t), tr = Load8(t + k);
                const __m128i bl = Load8(bo - k), bc = Load8(bo), br = Load8(bo + k);
                const __m128i ml = Load8(mid - k), mr = Load8(mid + k);
                gyc[c] = _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(tl, tr), _mm_add_epi16(tc, tc)),
                                       _mm_add_epi16(_mm_add_epi16(bl, br), _mm_add_epi16(bc, bc)));
                gxc[c] = _mm_sub_epi16(_mm_add_epi16(_mm_add_epi16(tl, bl), _mm_add_epi16(ml, ml)),
                                       _mm_add_epi16(_mm_add_epi16(tr, br), _mm_add_epi16(mr, mr)));
            }
            const __m128i gy = _mm_srai_epi16(Strongest8(gyc[0], gyc[1], gyc[2]), 2);
            const __m128i gx = _mm_srai_epi16(Strongest8(gxc[0], gxc[1], gxc[2]), 2);
            const __m128i ax = Abs16(gx), ay = Abs16(gy);
            const __m128i mag = _mm_and_si128(_mm_min_epi16(_mm_max_epi16(ax, ay), lim), even);
            __m128i votes = _mm_and_si128(_mm_cmpgt_epi16(_mm_add_epi16(ax, ay), thr), _mm_cmplt_epi16(ay, ax));
            __m128i a = _mm_or_si128(mag, _mm_and_si128(votes, one));
            if (mask) {
                const __m128i open = _mm_xor_si128(_mm_cmpeq_epi16(Load8(mask + x), zero), _mm_set1_epi16(-1));
                votes = _mm_and_si128(votes, open);
                a = _mm_and_si128(a, open);
            }
            _mm_storel_epi64((__m128i*)(m.A + (int64_t)y * P + x), _mm_packus_epi16(a, zero));
            int bits = _mm_movemask_epi8(_mm_packs_epi16(votes, zero)) & (0xFF << done);
            if (!bits) return;
            alignas(16) int16_t gxs[8], gys[8];
            _mm_store_si128((__m128i*)gxs, gx);
            _mm_store_si128((__m128i*)gys, gy);
            for (; bits; bits &= bits - 1) {
                const int i = __builtin_ctz((unsigned)bits);
                VotePixel(x + i, y, gxs[i], gys[i], W, H, P, rMin, rMax, threshold, m, kernels);
            }
        };
        for (; x + 8 <= W - k && kernels == 0; x += 8) block(x, 0);
        if (x < W - k && W - 8 - k >= k && kernels == 0) {
            block(W - 8 - k, x - (W - 8 - k));
            x = W - k;
        }
#endif
        for (; x < W - k; ++x) {
            if (mask && mask[x] == 0) continue;
            int32_t gx, gy;
            gradients(x, y, &gx, &gy);
            VotePixel(x, y, gx, gy, W, H, P, rMin, rMax, threshold, m, kernels);
        }
    }
}

// The votes' 2 x 2 mean in place: each vote becomes the floor of the mean of
// itself and its neighbours to the left, above and above left (zero outside
// the plane). Rows from the last up and columns from the last left, so that
// every sum reads votes not yet replaced.
void VoteMeanPlain(uint8_t* V, int32_t P, int32_t W, int32_t H)
{
    for (int32_t y = H - 1; y >= 0; --y) {
        uint8_t* row = V + (int64_t)y * P;
        const uint8_t* up = y > 0 ? row - P : nullptr;
        for (int32_t x = W - 1; x >= 0; --x) {
            int32_t s = row[x] + (x > 0 ? row[x - 1] : 0);
            if (up) s += up[x] + (x > 0 ? up[x - 1] : 0);
            row[x] = (uint8_t)(s >> 2);
        }
    }
}

#ifdef QFM_HAVE_SEARCH_AVX2
// The same mean sixteen columns at a time, right to left from the row's last
// sixteen. The row's first sixteen (the first column's left neighbour a zero
// shifted in) are taken before anything of the row is replaced and stored
// last, over whatever of them the other blocks wrote: the same values.
QFM_SEARCH_AVX2 void VoteMeanAvx2(uint8_t* V, int32_t P, int32_t W, int32_t H)
{
    auto block = [&](const uint8_t* row, const uint8_t* up, int32_t x) QFM_SEARCH_AVX2 {
        auto pair = [&](const uint8_t* r) QFM_SEARCH_AVX2 {
            const __m128i mid = _mm_loadu_si128((const __m128i*)(r + x));
            const __m128i left = x > 0 ? _mm_loadu_si128((const __m128i*)(r + x - 1)) : _mm_slli_si128(mid, 1);
            return _mm256_add_epi16(_mm256_cvtepu8_epi16(left), _mm256_cvtepu8_epi16(mid));
        };
        __m256i s = pair(row);
        if (up) s = _mm256_add_epi16(s, pair(up));
        s = _mm256_srli_epi16(s, 2);
        return _mm_packus_epi16(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    };
    for (int32_t y = H - 1; y >= 0; --y) {
        uint8_t* row = V + (int64_t)y * P;
        const uint8_t* up = y > 0 ? row - P : nullptr;
        const __m128i first = block(row, up, 0);
        for (int32_t x = W - 16; x >= 1; x -= 16) _mm_storeu_si128((__m128i*)(row + x), block(row, up, x));
        _mm_storeu_si128((__m128i*)row, first);
    }
}
#endif

void VoteMean(uint8_t* V, int32_t P, int32_t W, int32_t H, int32_t kernels)
{
    if (W < 2 || H < 2) return;
#ifdef QFM_HAVE_SEARCH_AVX2
    if (UseSearchAvx2(kernels) && W >= 16) return VoteMeanAvx2(V, P, W, H);
#endif
    VoteMeanPlain(V, P, W, H);
}

// Keeps the blob in the sorted list of four when its score beats a kept one.
void Insert(Candidate list[4], const Candidate& c)
{
    for (int i = 0; i < 4; ++i)
        if (list[i].score < c.score) {
            for (int j = 3; j > i; --j) list[j] = list[j - 1];
            list[i] = c;
            return;
        }
}

// The run of least index of the blob of run i (the links halved on the way).
inline int32_t BlobRoot(Run* runs, int32_t i)
{
    while (runs[i].link != i) {
        runs[i].link = runs[runs[i].link].link;
        i = runs[i].link;
    }
    return i;
}

// Joins the blobs of runs a and b under the lesser of their roots.
inline void Join(Run* runs, int32_t a, int32_t b)
{
    a = BlobRoot(runs, a), b = BlobRoot(runs, b);
    if (a < b)
        runs[b].link = a;
    else if (b < a)
        runs[a].link = b;
}

// Appends the runs of votes above T in row y; returns the new count.
int32_t RowRuns(const uint8_t* row, int32_t W, int32_t y, int32_t T, Run* runs, int32_t n)
{
    int32_t x = 0, start = -1;  // start: the open run's first column, -1 outside one
#if defined(__SSE2__)
    const __m128i above = _mm_set1_epi8((char)(T + 1));
    for (; x + 16 <= W; x += 16) {
        const __m128i v = _mm_loadu_si128((const __m128i*)(row + x));
        const uint32_t bits = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, above), v));
        // a set bit where a column differs from the one before it: a run starts or ends there
        uint32_t edges = bits ^ ((bits << 1) | (start >= 0 ? 1u : 0u));
        edges &= 0xFFFF;
        while (edges) {
            const int32_t at = __builtin_ctz(edges);
            edges &= edges - 1;
            if (start < 0) {
                start = x + at;
            } else {
                runs[n] = Run{y, start, x + at, n};
                ++n;
                start = -1;
            }
        }
    }
#endif
    for (; x < W; ++x) {
        const bool in = row[x] > T;
        if (in && start < 0) {
            start = x;
        } else if (!in && start >= 0) {
            runs[n] = Run{y, start, x, n};
            ++n;
            start = -1;
        }
    }
    if (start >= 0) {
        runs[n] = Run{y, start, W, n};
        ++n;
    }
    return n;
}

// Labels the blobs of votes above T and keeps the four best. A blob is a
// 4-connected set of votes above T, found as runs of rows that overlap the
// runs of the row above; blobs are taken in the order of their first vote in
// rows from the top (each row from the left), at most 255 of them.
int32_t FindBlobs(int32_t W, int32_t H, int32_t P, int32_t rMax, Maps& m, Candidate list[4])
{
    const uint8_t* V = m.V;
    int64_t nonzero = 0;
    // Every value is counted, zero too, without a branch per pixel; the
    // columns count in four tables by their place mod 4, so that runs of a
    // value do not wait on one counter. Sixteen zeros at a time are counted
    // at once.
    uint32_t split[4][256] = {};
    int64_t hist[256], zeros = 0;
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* row = V + (int64_t)y * P;
        int32_t x = 0;
#if defined(__SSE2__)
        for (; x + 16 <= W; x += 16) {
            const __m128i v = _mm_loadu_si128((const __m128i*)(row + x));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF) {
                zeros += 16;
                continue;
            }
            for (int32_t j = 0; j < 16; j += 4) {
                ++split[0][row[x + j]];
                ++split[1][row[x + j + 1]];
                ++split[2][row[x + j + 2]];
                ++split[3][row[x + j + 3]];
            }
        }
#endif
        for (; x < W; ++x) ++split[x & 3][row[x]];
    }
    for (int32_t v = 0; v < 256; ++v) hist[v] = (int64_t)split[0][v] + split[1][v] + split[2][v] + split[3][v];
    hist[0] += zeros;
    // The smallest and largest values are the histogram's ends.
    int32_t vmin = 0, vmax = 255;
    while (vmin < 255 && hist[vmin] == 0) ++vmin;
    while (vmax > 0 && hist[vmax] == 0) --vmax;
    if (W <= 0 || H <= 0) vmin = 255, vmax = 0;
    nonzero = (int64_t)W * H - hist[0];
    int32_t T = 0;
    int64_t cum = 0;
    // cum only grows: the last value below 80 % of the non-zero votes is the
    // one before the first that reaches it.
    for (int32_t v = 1; v < 256; ++v) {
        cum += hist[v];
        if (cum * 10 >= 8 * nonzero) break;
        T = v;
    }
    const int32_t T2 = ((vmax - vmin) * 9) / 16;
    if (T >= 255) return 0;
    Run* runs = m.runs;
    int32_t count = 0;
    for (int32_t y = 0, above = 0; y < H; ++y) {
        const int32_t first = count;
        count = RowRuns(V + (int64_t)y * P, W, y, T, runs, count);
        // Runs of this row and the row above that share a column belong to one blob.
        for (int32_t i = above, j = first; i < first && j < count;) {
            if (runs[i].xa < runs[j].xb && runs[j].xa < runs[i].xb) Join(runs, i, j);
            if (runs[i].xb < runs[j].xb)
                ++i;
            else
                ++j;
        }
        above = first;
    }
    // Blobs numbered in the order of their first run; a run's link becomes its
    // blob's number (kMax and past: not taken).
    constexpr int32_t kMax = 255;
    int32_t blobs = 0;
    for (int32_t i = 0; i < count; ++i) runs[i].link = BlobRoot(runs, i);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t r = runs[i].link;
        runs[i].link = r == i ? (blobs < kMax ? blobs++ : kMax) : runs[r].link;
    }
    struct Sums {
        int64_t n, S, mean, sv, svx, svy, Q, q1, q2;
        int32_t cx, cy;
    };
    Sums b[kMax];
    std::memset(b, 0, sizeof(Sums) * (size_t)blobs);
    for (int32_t i = 0; i < count; ++i) {
        const Run& r = runs[i];
        if (r.link >= kMax) continue;
        const uint8_t* row = V + (int64_t)r.y * P;
        int64_t S = 0;
        for (int32_t x = r.xa; x < r.xb; ++x) S += row[x];
        b[r.link].n += r.xb - r.xa;
        b[r.link].S += S;
    }
    // The votes above the blob's mean weigh its centre.
    for (int32_t k = 0; k < blobs; ++k) b[k].mean = b[k].S / b[k].n;
    for (int32_t i = 0; i < count; ++i) {
        const Run& r = runs[i];
        if (r.link >= kMax) continue;
        Sums& s = b[r.link];
        const int32_t mean = (int32_t)s.mean;
        const uint8_t* row = V + (int64_t)r.y * P;
        int64_t sv = 0, svx = 0;
        for (int32_t x = r.xa; x < r.xb; ++x) {
            const int32_t v = row[x] > mean ? row[x] : 0;
            sv += v;
            svx += (int64_t)v * x;
        }
        s.sv += sv;
        s.svx += svx;
        s.svy += sv * r.y;
    }
    for (int32_t k = 0; k < blobs; ++k)
        if (b[k].sv != 0) b[k].cx = (int32_t)(b[k].svx / b[k].sv), b[k].cy = (int32_t)(b[k].svy / b[k].sv);
    // The votes above T2 weigh its spread round that centre.
    const int64_t r2 = (int64_t)rMax * rMax;
    for (int32_t i = 0; i < count; ++i) {
        const Run& r = runs[i];
        if (r.link >= kMax || b[r.link].sv == 0) continue;
        Sums& s = b[r.link];
        const uint8_t* row = V + (int64_t)r.y * P;
        int64_t Q = 0, q2 = 0;
        for (int32_t x = r.xa; x < r.xb; ++x) {
            const int32_t v = row[x] > T2 ? row[x] : 0;
            const int64_t d = r2 - (int64_t)(x - s.cx) * (x - s.cx);
            Q += v;
            q2 += v * (d > 0 ? d : 0);
        }
        const int64_t a = r2 - (int64_t)(r.y - s.cy) * (r.y - s.cy);
        s.Q += Q;
        s.q1 += Q * (a > 0 ? a : 0);
        s.q2 += q2;
    }
    for (int32_t k = 0; k < blobs; ++k) {
        const Sums& s = b[k];
        if (s.sv == 0 || s.Q == 0) continue;
        const int64_t spread = s.q1 / s.Q + s.q2 / s.Q;
        Candidate c;
        c.value = QFM_ISqrt((uint32_t)(spread > 0xFFFFFFFFll ? 0xFFFFFFFFll : spread));
        c.score = (s.S * 1024) / s.n;
        c.cx = s.cx;
        c.cy = s.cy;
        Insert(list, c);
    }
    return 0;
}

// The integer square root of 0 <= v < 2^52.
inline int64_t Root(int64_t v)
{
    int64_t q = (int64_t)std::sqrt((double)v);
    while (q * q > v) --q;
    while ((q + 1) * (q + 1) <= v) ++q;
    return q;
}

// n / d for 1 <= d as a multiply: with M = floor(2^64 / d) + 1 the excess
// n (M - 2^64 / d) / 2^64 stays below 2^-16 for n < 2^48 and d <= 2^16, less
// than the 1/d a fraction n / d keeps below the next integer.
struct RadiusDivider {
    int64_t d;
    uint64_t M;
    explicit RadiusDivider(int32_t divisor) : d(divisor), M(divisor > 1 ? ~0ull / (uint64_t)divisor + 1 : 0) {}
    int64_t operator()(int64_t n) const
    {
        if (M == 0 || n < 0 || n >= (1ll << 48)) return n / d;
        return (int64_t)(((unsigned __int128)(uint64_t)n * M) >> 64);
    }
};

// One run of a row inside the ring, lo2 < d2 < hi2 (so rMin <= r < rMax).
void RingSpanPlain(const uint8_t* row, int32_t xa, int32_t xb, int32_t cx, int64_t dy2, int64_t lo2, int64_t hi2,
                   int32_t rMin, int32_t rMax, const int16_t* roots, int64_t value, const RadiusDivider& divide,
                   int64_t* hist)
{
    for (int32_t x = xa; x < xb; ++x) {
        const int64_t d2 = (int64_t)(x - cx) * (x - cx) + dy2;
        const int32_t a = row[x];
        if (!(lo2 < d2 && d2 < hi2) || a == 0) continue;
        const int32_t r = roots ? roots[d2] : (int32_t)QFM_ISqrt((uint32_t)d2);
        if (r < rMin || r >= rMax) continue;
        hist[r - rMin] += divide((rMax + 7 * r / 8) * (int64_t)a * value * ((a & 1) ? 8 : 4));
    }
}

#ifdef QFM_HAVE_SEARCH_AVX2
// The same run eight pixels at a time. Every pixel of the run lies in the
// ring, so its root is in range; a pixel of strength 0 adds 0. With rMax <=
// 256 and 0 <= value < 2^19 the strength term t = (rMax + 7r/8) a 4 or 8
// fits 32 bits and t value / rMax stays below 2^31. That quotient is taken
// as floor(t c + h) with c = value / rMax and h = 1 / (2 rMax), both
// rounded: t value / rMax is k + j / rMax for integers k and 0 <= j < rMax,
// so k + (j + 1/2) / rMax keeps 1 / (2 rMax) >= 2^-9 from every integer,
// while the three roundings move it by less than 2^-20. The roots are read
// four bytes at a time: the table has one entry past rMax^2 - 1. The
// strengths are read eight bytes at a time, from a copy where those would
// pass the row's pitch. Lane j adds to split[j % 4]: neighbours, most
// often of one radius, then do not wait on each other's sums.
QFM_SEARCH_AVX2 void RingSpanAvx2(const uint8_t* row, int32_t P, int32_t xa, int32_t xb, int32_t cx, int32_t dy2,
                                  int32_t rMin, int32_t rMax, const int16_t* roots, int64_t value,
                                  int64_t (*split)[256])
{
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), seven = _mm256_set1_epi32(7);
    const __m256i one = _mm256_set1_epi32(1), two = _mm256_set1_epi32(2), low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i top = _mm256_set1_epi32(rMax), base = _mm256_set1_epi32(rMin), dy = _mm256_set1_epi32(dy2);
    const __m256d c = _mm256_set1_pd((double)value / rMax), h = _mm256_set1_pd(0.5 / rMax);
    alignas(32) int32_t q[8], r[8];
    alignas(8) uint8_t last[8] = {};
    for (int32_t x = xa; x < xb; x += 8) {
        // The run's last few pixels fill the first lanes; the others read
        // the root of 0 and add 0 to the first radius.
        const int32_t n = xb - x < 8 ? xb - x : 8;
        const __m256i in = _mm256_cmpgt_epi32(_mm256_set1_epi32(n), lanes);
        const uint8_t* at = row + x;
        if (x + 8 > P) {
            for (int32_t j = 0; j < n; ++j) last[j] = row[x + j];
            at = last;
        }
        const __m256i a = _mm256_and_si256(_mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)at)), in);
        const __m256i dx = _mm256_add_epi32(_mm256_set1_epi32(x - cx), lanes);
        const __m256i d2 = _mm256_and_si256(_mm256_add_epi32(_mm256_mullo_epi32(dx, dx), dy), in);
        const __m256i rr = _mm256_and_si256(_mm256_i32gather_epi32((const int*)roots, d2, 2), low16);
        const __m256i w = _mm256_add_epi32(top, _mm256_srli_epi32(_mm256_mullo_epi32(rr, seven), 3));
        const __m256i t = _mm256_sllv_epi32(_mm256_mullo_epi32(w, a), _mm256_add_epi32(two, _mm256_and_si256(a, one)));
        const __m256d lo =
            _mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(t)), c), h));
        const __m256d hi =
            _mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(t, 1)), c), h));
        _mm256_store_si256((__m256i*)q, _mm256_set_m128i(_mm256_cvttpd_epi32(hi), _mm256_cvttpd_epi32(lo)));
        _mm256_store_si256((__m256i*)r, _mm256_and_si256(_mm256_sub_epi32(rr, base), in));
        for (int j = 0; j < 8; ++j) split[j & 3][r[j]] += q[j];
    }
}
#endif

// The strength of the ring of edges around (cx, cy) at every radius rMin <= r
// < rMax into hist[r - rMin]. roots: the integer roots of 0 .. rMax^2 (one
// entry past rMax^2 - 1), or null to take them one by one.
void RingVotes(int32_t W, int32_t H, int32_t P, int32_t rMin, int32_t rMax, const uint8_t* A, int32_t cx, int32_t cy,
               int64_t value, int64_t* hist, const int16_t* roots, int32_t kernels)
{
    const int64_t lo2 = (int64_t)rMin * rMin, hi2 = (int64_t)rMax * rMax;
    const RadiusDivider divide(rMax);
    for (int32_t r = rMin; r < rMax; ++r) hist[r - rMin] = 0;
    const bool wide =
        roots && 0 <= rMin && rMin < rMax && rMax <= 256 && value >= 0 && value < (1 << 19) && UseSearchAvx2(kernels);
    // Only the ring's box can hold d2 < rMax^2.
    const int32_t x0 = std::max(0, cx - rMax), x1 = std::min(W, cx + rMax + 1);
    const int32_t y0 = std::max(0, cy - rMax), y1 = std::min(H, cy + rMax + 1);
#ifdef QFM_HAVE_SEARCH_AVX2
    alignas(32) int64_t split[4][256];
    if (wide)
        for (auto& s : split) std::memset(s, 0, (size_t)(rMax - rMin) * sizeof(int64_t));
#endif
    auto span = [&](int32_t y, int64_t dy2, int32_t from, int32_t to) {
        const uint8_t* row = A + (int64_t)y * P;
        const int32_t xa = std::max(from, x0), xb = std::min(to, x1);
#ifdef QFM_HAVE_SEARCH_AVX2
        if (wide) return RingSpanAvx2(row, P, xa, xb, cx, (int32_t)dy2, rMin, rMax, roots, value, split);
#endif
        RingSpanPlain(row, xa, xb, cx, dy2, lo2, hi2, rMin, rMax, roots, value, divide, hist);
    };
    for (int32_t y = y0; y < y1; ++y) {
        // Each row meets the ring in at most two runs: lo2 < dx^2 + dy^2 < hi2.
        const int64_t dy2 = (int64_t)(y - cy) * (y - cy);
        if (dy2 >= hi2) continue;
        const int64_t t = Root(hi2 - dy2 - 1), u = lo2 >= dy2 ? Root(lo2 - dy2) : -1;
        if (u < 0) {
            span(y, dy2, (int32_t)(cx - t), (int32_t)(cx + t + 1));
        } else {
            span(y, dy2, (int32_t)(cx - t), (int32_t)(cx - u));
            span(y, dy2, (int32_t)(cx + u + 1), (int32_t)(cx + t + 1));
        }
    }
#ifdef QFM_HAVE_SEARCH_AVX2
    if (wide)
        for (int32_t i = 0; i < rMax - rMin; ++i) hist[i] = split[0][i] + split[1][i] + split[2][i] + split[3][i];
#endif
}

void ChooseRadius(int32_t W, int32_t H, int32_t P, int32_t rMin, int32_t rMax, const uint8_t* A,
                  const Candidate list[4], QFM_IRISCIRCLE* out, int64_t* hist, const int16_t* roots, int32_t kernels)
{
    int64_t best = 0;
    for (int i = 0; i < 4; ++i) {
        const Candidate& c = list[i];
        if (c.value == 0 || c.cx <= 0 || c.cy <= 0) continue;
        RingVotes(W, H, P, rMin, rMax, A, c.cx, c.cy, c.value, hist, roots, kernels);
        for (int32_t r = rMin; r < rMax; ++r)
            if (hist[r - rMin] > best) {
                best = hist[r - rMin];
                *out = QFM_IRISCIRCLE{c.cx, c.cy, r};
            }
    }
}

}  // namespace

extern "C" {

int32_t QFM_FindIrisCircle(QMEM_HANDLE hMem, const QFM_IRISREGION* region, int32_t rMin, int32_t rMax,
                           QFM_IRISCIRCLE* out)
{
    return QFM_FindIrisCircleWith(hMem, region, rMin, rMax, out, 0);
}

int32_t QFM_FindIrisCircleWith(QMEM_HANDLE hMem, const QFM_IRISREGION* region, int32_t rMin, int32_t rMax,
                               QFM_IRISCIRCLE* out, int32_t kernels)
{
    if (!region || !out || !region->pu32Pixels) return QFM_ERR_NULL;
    const int32_t W = region->rect.right - region->rect.left, H = region->rect.bottom - region->rect.top;
    if (W <= 0 || H <= 0) return QFM_ERR_IRIS_REGION;
    const int32_t P = QFM_IrisPitch(W);
    const int64_t bytes = (int64_t)P * H;
    if (bytes > 0x7FFFFFF || rMin < 0 || rMax > 0x7FFF) return QFM_ERR_IRIS_NOTFOUND;
    Maps m{hMem};
    m.A = (uint8_t*)QMem_Alloc(hMem, (int32_t)bytes);
    m.V = (uint8_t*)QMem_Alloc(hMem, (int32_t)bytes);
    m.runs = (Run*)QMem_Alloc(hMem, (int32_t)((int64_t)(W + 1) / 2 * H * (int64_t)sizeof(Run)));
    m.planes = (uint8_t*)QMem_Alloc(hMem, (int32_t)((int64_t)W * H * 3));
    if (!m.A || !m.V || !m.runs || !m.planes) return QFM_ERR_NOMEM;
    std::memset(m.A, 0, (size_t)bytes);
    std::memset(m.V, 0, (size_t)bytes);

    CastVotes(region, W, H, P, rMin, rMax, m, kernels);
    VoteMean(m.V, P, W, H, kernels);

    Candidate list[4] = {};
    FindBlobs(W, H, P, rMax, m, list);
    for (Candidate& c : list) {
        const int64_t fx = (int64_t)4 * W - 5 * (int64_t)std::abs(c.cx - W / 2);
        const int64_t fy = (int64_t)4 * H - 5 * (int64_t)std::abs(c.cy - H / 2);
        c.value = ((fx > 0 ? fx : 0) / 4 * ((fy > 0 ? fy : 0) / 4) * c.value) / ((int64_t)W * H);
    }
    if (list[0].score * 16 <= (int64_t)W * H * 8 || list[0].cx < 1) return QFM_ERR_IRIS_NOTFOUND;

    if (rMax > rMin) {
        int64_t* hist = (int64_t*)QMem_Alloc(hMem, (rMax - rMin) * 8);
        if (!hist) return QFM_ERR_NOMEM;
        // Integer roots of every squared distance inside the ring, taken once.
        const int64_t r2 = (int64_t)rMax * rMax;
        int16_t* roots = r2 <= 65536 ? (int16_t*)QMem_Alloc(hMem, (int32_t)(r2 * 2 + 2)) : nullptr;
        if (roots) {
            int32_t q = 0;
            for (int32_t d = 0; d <= (int32_t)r2; ++d) {
                while ((int64_t)(q + 1) * (q + 1) <= d) ++q;
                roots[d] = (int16_t)q;
            }
        }
        ChooseRadius(W, H, P, rMin, rMax, m.A, list, out, hist, roots, kernels);
        if (roots) QMem_Free(hMem, roots);
        QMem_Free(hMem, hist);
    }
    out->x += region->rect.left;
    out->y += region->rect.top;
    return 0;
}

void QFM_IrisRingVotesWith(const uint8_t* strength, int32_t pitch, int32_t width, int32_t height, int32_t rMin,
                           int32_t rMax, int32_t cx, int32_t cy, int64_t value, const int16_t* roots, int64_t* hist,
                           int32_t kernels)
{
    RingVotes(width, height, pitch, rMin, rMax, strength, cx, cy, value, hist, roots, kernels);
}

int32_t QFM_IrisCastVotesWith(QMEM_HANDLE hMem, const QFM_IRISREGION* region, int32_t rMin, int32_t rMax,
                              uint8_t* strength, uint8_t* votes, int32_t kernels)
{
    if (!region || !region->pu32Pixels || !strength || !votes) return QFM_ERR_NULL;
    const int32_t W = region->rect.right - region->rect.left, H = region->rect.bottom - region->rect.top;
    if (W <= 0 || H <= 0) return QFM_ERR_IRIS_REGION;
    const int32_t P = QFM_IrisPitch(W);
    Maps m{hMem};
    m.planes = (uint8_t*)QMem_Alloc(hMem, (int32_t)((int64_t)W * H * 3));
    if (!m.planes) return QFM_ERR_NOMEM;
    std::memset(strength, 0, (size_t)P * H);
    std::memset(votes, 0, (size_t)P * H);
    m.A = strength;
    m.V = votes;
    CastVotes(region, W, H, P, rMin, rMax, m, kernels);
    m.A = m.V = nullptr;  // the caller's
    return 0;
}

void QFM_IrisVoteMeanWith(uint8_t* votes, int32_t pitch, int32_t width, int32_t height, int32_t kernels)
{
    VoteMean(votes, pitch, width, height, kernels);
}

void QFM_IrisVoteLineWith(uint8_t* votes, int32_t pitch, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t add,
                          int32_t kernels)
{
    VoteLine(votes, pitch, x1, y1, x2, y2, add, kernels);
}

int32_t QFM_FindIrisCircles(QMEM_HANDLE hMem, const QFM_IRISREGION regions[2], QFM_IRISCIRCLE out[2])
{
    if (!regions || !out) return QFM_ERR_NULL;
    if (QFM_IrisRectEmpty(regions[0].rect) || QFM_IrisRectEmpty(regions[1].rect)) return QFM_ERR_IRIS_REGION;
    const QRECT& a = regions[0].rect;
    const QRECT& b = regions[1].rect;
    const int64_t dx = (int64_t)(a.left + a.right) / 2 - (b.left + b.right) / 2;
    const int64_t dy = (int64_t)(a.top + a.bottom) / 2 - (b.top + b.bottom) / 2;
    const int64_t d2 = dx * dx + dy * dy;
    const int32_t dist = (int32_t)QFM_ISqrt((uint32_t)(d2 > 0xFFFFFFFFll ? 0xFFFFFFFFll : d2));
    const int32_t rMin = dist * 10 / 192, rMax = dist / 8;
    const int32_t r1 = QFM_FindIrisCircle(hMem, &regions[0], rMin, rMax, &out[0]);
    const int32_t r2 = QFM_FindIrisCircle(hMem, &regions[1], rMin, rMax, &out[1]);
    return r1 | r2;
}

}  // extern "C"
