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

#include "qfm_iris_internal.h"

namespace {

struct Candidate {
    int64_t value;
    int64_t score;
    int32_t cx, cy;
};

struct Maps {
    QMEM_HANDLE h;
    uint8_t* A = nullptr;  // edge strength, low bit set where the pixel voted
    uint8_t* V = nullptr;  // votes
    uint8_t* L = nullptr;  // blob labels
    int32_t* stack = nullptr;
    uint8_t* planes = nullptr;  // the region's channels, one plane each
    ~Maps()
    {
        if (A) QMem_Free(h, A);
        if (V) QMem_Free(h, V);
        if (L) QMem_Free(h, L);
        if (stack) QMem_Free(h, stack);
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
        const int32_t S = ((x2 - x1) * 1024) / (y2 - y1);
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
        const int32_t S = ((y2 - y1) * 1024) / (x2 - x1);
#if defined(__SSE2__)
        if (kernels == 0 && P >= 16 && add <= 255) return VoteLineRows(V, P, x1, y1, x2, S, add);
#endif
        for (int32_t i = 0; x1 + i <= x2; ++i) {
            uint8_t& v = V[(int64_t)(y1 + ((512 + i * S) >> 10)) * P + x1 + i];
            const int32_t sum = v + add;
            v = (uint8_t)(sum > 255 ? 255 : sum);
        }
    }
}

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

// One pixel's vote from its gradient (gx, gy: the strongest channel's Sobel
// sums over 4), written to the strength map and the vote map.
inline void VotePixel(int32_t x, int32_t y, int32_t gx, int32_t gy, int32_t W, int32_t H, int32_t P, int32_t rMin,
                      int32_t rMax, int32_t threshold, Maps& m)
{
    const int32_t m8 = std::abs(gx) > std::abs(gy) ? std::abs(gx) : std::abs(gy);
    const int32_t mag = (m8 > 255 ? 255 : m8) & 0xFE;
    const bool votes = std::abs(gx) + std::abs(gy) > threshold && std::abs(gy) < std::abs(gx);
    m.A[(int64_t)y * P + x] = (uint8_t)(votes ? mag | 1 : mag);
    if (!votes) return;
    const int32_t p1x = x + DivideBy(gx * rMin, m8), p1y = y + DivideBy(gy * rMin, m8);
    if (!(p1x > 0 && p1x < W && p1y > 0 && p1y < H)) return;
    int32_t p2x = x + DivideBy(gx * rMax, m8), p2y = y + DivideBy(gy * rMax, m8);
    p2x = p2x < 0 ? 0 : (p2x > W - 1 ? W - 1 : p2x);
    p2y = p2y < 0 ? 0 : (p2y > H - 1 ? H - 1 : p2y);
    VoteLine(m.V, P, p1x, p1y, p2x, p2y, m8 / 24, 0);
}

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

void CastVotes(const QFM_IRISREGION* r, int32_t W, int32_t H, int32_t P, int32_t rMin, int32_t rMax, Maps& m)
{
    const int32_t k = rMin <= 6 ? 1 : 2;
    const int32_t b = ((k == 1 && H >= 16) || (k == 2 && H >= 24)) ? H / 8 : k;
    const int32_t threshold = k == 1 ? 40 : 18;
    const uint32_t* px = r->pu32Pixels;
    // The three channels as planes (red, green, blue), so that the gradients
    // run over plain bytes, eight pixels at a time where the CPU allows.
    uint8_t* ch = m.planes;
    const int64_t n = (int64_t)W * H;
    for (int64_t i = 0; i < n; ++i) {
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
#if defined(__SSE2__)
        const __m128i zero = _mm_setzero_si128(), thr = _mm_set1_epi16((int16_t)threshold);
        const __m128i lim = _mm_set1_epi16(255), even = _mm_set1_epi16(0xFE), one = _mm_set1_epi16(1);
        for (; x + 8 <= W - k; x += 8) {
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
            int bits = _mm_movemask_epi8(_mm_packs_epi16(votes, zero));
            if (!bits) continue;
            alignas(16) int16_t gxs[8], gys[8];
            _mm_store_si128((__m128i*)gxs, gx);
            _mm_store_si128((__m128i*)gys, gy);
            for (; bits; bits &= bits - 1) {
                const int i = __builtin_ctz((unsigned)bits);
                VotePixel(x + i, y, gxs[i], gys[i], W, H, P, rMin, rMax, threshold, m);
            }
        }
#endif
        for (; x < W - k; ++x) {
            if (mask && mask[x] == 0) continue;
            int32_t gx, gy;
            gradients(x, y, &gx, &gy);
            VotePixel(x, y, gx, gy, W, H, P, rMin, rMax, threshold, m);
        }
    }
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

// Labels the blobs of votes above T and keeps the four best.
int32_t FindBlobs(int32_t W, int32_t H, int32_t P, int32_t rMax, Maps& m, Candidate list[4])
{
    const uint8_t* V = m.V;
    int64_t nonzero = 0;
    // Every value is counted, zero too, without a branch per pixel; even and odd
    // columns count apart, so that runs of a value do not wait on one counter.
    int64_t hist[256] = {}, hist2[256] = {};
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* row = V + (int64_t)y * P;
        int32_t x = 0;
        for (; x + 1 < W; x += 2) {
            ++hist[row[x]];
            ++hist2[row[x + 1]];
        }
        if (x < W) ++hist[row[x]];
    }
    for (int32_t v = 0; v < 256; ++v) hist[v] += hist2[v];
    // The smallest and largest values are the histogram's ends.
    int32_t vmin = 0, vmax = 255;
    while (vmin < 255 && hist[vmin] == 0) ++vmin;
    while (vmax > 0 && hist[vmax] == 0) --vmax;
    if (W <= 0 || H <= 0) vmin = 255, vmax = 0;
    nonzero = (int64_t)W * H - hist[0];
    int32_t T = 0;
    int64_t cum = 0;
    for (int32_t v = 1; v < 256; ++v) {
        cum += hist[v];
        if (cum * 10 < 8 * nonzero) T = v;
    }
    const int32_t T2 = ((vmax - vmin) * 9) / 16;
    std::memset(m.L, 0, (size_t)P * H);
    int32_t labels = 0;
    for (int32_t sy = 0; sy < H; ++sy)
        for (int32_t sx = 0; sx < W; ++sx) {
#if defined(__SSE2__)
            // Sixteen pixels at a time past those at or below T.
            if (T < 255) {
                const __m128i above = _mm_set1_epi8((char)(T + 1));
                while (sx + 16 <= W) {
                    const __m128i v = _mm_loadu_si128((const __m128i*)(V + (int64_t)sy * P + sx));
                    if (_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, above), v))) break;
                    sx += 16;
                }
                if (sx >= W) break;
            }
#endif
            if (V[(int64_t)sy * P + sx] <= T || m.L[(int64_t)sy * P + sx] || labels >= 255) continue;
            const uint8_t label = (uint8_t)++labels;
            // Gather the 4-connected blob on an explicit stack; the stack then holds its pixels (x, y pairs).
            int32_t top = 0, count = 0;
            m.stack[2 * top] = sx;
            m.stack[2 * top++ + 1] = sy;
            m.L[(int64_t)sy * P + sx] = label;
            int64_t S = 0;
            while (count < top) {
                const int32_t x = m.stack[2 * count], y = m.stack[2 * count + 1];
                ++count;
                S += V[(int64_t)y * P + x];
                const int32_t nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
                for (int d = 0; d < 4; ++d) {
                    if (nx[d] < 0 || ny[d] < 0 || nx[d] >= W || ny[d] >= H) continue;
                    uint8_t& l = m.L[(int64_t)ny[d] * P + nx[d]];
                    if (l || V[(int64_t)ny[d] * P + nx[d]] <= T) continue;
                    l = label;
                    m.stack[2 * top] = nx[d];
                    m.stack[2 * top++ + 1] = ny[d];
                }
            }
            const int64_t n = top, mean = S / n;
            int64_t sv = 0, svx = 0, svy = 0;
            for (int32_t j = 0; j < top; ++j) {
                const int32_t x = m.stack[2 * j], y = m.stack[2 * j + 1], v = V[(int64_t)y * P + x];
                if (v > mean) {
                    sv += v;
                    svx += (int64_t)v * x;
                    svy += (int64_t)v * y;
                }
            }
            if (sv == 0) continue;
            const int32_t cx = (int32_t)(svx / sv), cy = (int32_t)(svy / sv);
            int64_t Q = 0, q1 = 0, q2 = 0;
            const int64_t r2 = (int64_t)rMax * rMax;
            for (int32_t j = 0; j < top; ++j) {
                const int32_t x = m.stack[2 * j], y = m.stack[2 * j + 1], v = V[(int64_t)y * P + x];
                if (v <= T2) continue;
                Q += v;
                const int64_t a = r2 - (int64_t)(y - cy) * (y - cy), b = r2 - (int64_t)(x - cx) * (x - cx);
                q1 += v * (a > 0 ? a : 0);
                q2 += v * (b > 0 ? b : 0);
            }
            if (Q == 0) continue;
            const int64_t spread = q1 / Q + q2 / Q;
            Candidate c;
            c.value = QFM_ISqrt((uint32_t)(spread > 0xFFFFFFFFll ? 0xFFFFFFFFll : spread));
            c.score = (S * 1024) / n;
            c.cx = cx;
            c.cy = cy;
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

void ChooseRadius(int32_t W, int32_t H, int32_t P, int32_t rMin, int32_t rMax, const uint8_t* A,
                  const Candidate list[4], QFM_IRISCIRCLE* out, int64_t* hist, const int16_t* roots)
{
    int64_t best = 0;
    const int64_t lo2 = (int64_t)rMin * rMin, hi2 = (int64_t)rMax * rMax;
    // n / rMax as a multiply: with M = floor(2^64 / rMax) + 1 the excess
    // n (M - 2^64 / rMax) / 2^64 stays below 2^-16 for n < 2^48, less than
    // the 1/rMax a fraction n / rMax keeps below the next integer.
    const uint64_t M = rMax > 1 ? ~0ull / (uint64_t)rMax + 1 : 0;
    auto divide = [&](int64_t n) -> int64_t {
        if (M == 0 || n < 0 || n >= (1ll << 48)) return n / rMax;
        return (int64_t)(((unsigned __int128)(uint64_t)n * M) >> 64);
    };
    for (int i = 0; i < 4; ++i) {
        const Candidate& c = list[i];
        if (c.value == 0 || c.cx <= 0 || c.cy <= 0) continue;
        for (int32_t r = rMin; r < rMax; ++r) hist[r - rMin] = 0;
        // Only the ring's box can hold d2 < rMax^2.
        const int32_t x0 = std::max(0, c.cx - rMax), x1 = std::min(W, c.cx + rMax + 1);
        const int32_t y0 = std::max(0, c.cy - rMax), y1 = std::min(H, c.cy + rMax + 1);
        auto span = [&](int32_t y, int64_t dy2, int32_t from, int32_t to) {
            for (int32_t x = std::max(from, x0); x < std::min(to, x1); ++x) {
                const int64_t d2 = (int64_t)(x - c.cx) * (x - c.cx) + dy2;
                const int32_t a = A[(int64_t)y * P + x];
                if (!(lo2 < d2 && d2 < hi2) || a == 0) continue;
                const int32_t r = roots ? roots[d2] : (int32_t)QFM_ISqrt((uint32_t)d2);
                if (r < rMin || r >= rMax) continue;
                hist[r - rMin] += divide((rMax + 7 * r / 8) * (int64_t)a * c.value * ((a & 1) ? 8 : 4));
            }
        };
        for (int32_t y = y0; y < y1; ++y) {
            // Each row meets the ring in at most two runs: lo2 < dx^2 + dy^2 < hi2.
            const int64_t dy2 = (int64_t)(y - c.cy) * (y - c.cy);
            if (dy2 >= hi2) continue;
            const int64_t t = Root(hi2 - dy2 - 1), u = lo2 >= dy2 ? Root(lo2 - dy2) : -1;
            if (u < 0) {
                span(y, dy2, (int32_t)(c.cx - t), (int32_t)(c.cx + t + 1));
            } else {
                span(y, dy2, (int32_t)(c.cx - t), (int32_t)(c.cx - u));
                span(y, dy2, (int32_t)(c.cx + u + 1), (int32_t)(c.cx + t + 1));
            }
        }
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
    if (!region || !out || !region->pu32Pixels) return QFM_ERR_NULL;
    const int32_t W = region->rect.right - region->rect.left, H = region->rect.bottom - region->rect.top;
    if (W <= 0 || H <= 0) return QFM_ERR_IRIS_REGION;
    const int32_t P = QFM_IrisPitch(W);
    const int64_t bytes = (int64_t)P * H;
    if (bytes > 0x7FFFFFF || rMin < 0 || rMax > 0x7FFF) return QFM_ERR_IRIS_NOTFOUND;
    Maps m{hMem};
    m.A = (uint8_t*)QMem_Alloc(hMem, (int32_t)bytes);
    m.V = (uint8_t*)QMem_Alloc(hMem, (int32_t)bytes);
    m.L = (uint8_t*)QMem_Alloc(hMem, (int32_t)bytes);
    m.stack = (int32_t*)QMem_Alloc(hMem, (int32_t)((int64_t)W * H * 8));
    m.planes = (uint8_t*)QMem_Alloc(hMem, (int32_t)((int64_t)W * H * 3));
    if (!m.A || !m.V || !m.L || !m.stack || !m.planes) return QFM_ERR_NOMEM;
    std::memset(m.A, 0, (size_t)bytes);
    std::memset(m.V, 0, (size_t)bytes);

    CastVotes(region, W, H, P, rMin, rMax, m);
    int32_t rc = QFM_BoxMean(hMem, m.V, P, 16, m.V, P, 16, W, H, 2);
    if (rc != 0) return rc;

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
        int16_t* roots = r2 <= 65536 ? (int16_t*)QMem_Alloc(hMem, (int32_t)(r2 * 2)) : nullptr;
        if (roots) {
            int32_t q = 0;
            for (int32_t d = 0; d < (int32_t)r2; ++d) {
                while ((int64_t)(q + 1) * (q + 1) <= d) ++q;
                roots[d] = (int16_t)q;
            }
        }
        ChooseRadius(W, H, P, rMin, rMax, m.A, list, out, hist, roots);
        if (roots) QMem_Free(hMem, roots);
        QMem_Free(hMem, hist);
    }
    out->x += region->rect.left;
    out->y += region->rect.top;
    return 0;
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
