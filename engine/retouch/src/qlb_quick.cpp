// Quick beautify filters: bilateral skin soften, brightening curve and a
// Gaussian blur blended with its source, on 24-bit R, G, B images.
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "foundation/internal/qsvl_cpu.h"
#include "qmem.h"
#include "retouch/internal/qlb_internal.h"

namespace {

constexpr int32_t kBins = 256;

bool Finite(double v)
{
    return std::isfinite(v);
}

// Bytes an image's rows span, from the first byte of row 0 to one past the
// last pixel of the last row.
int64_t Span(const QLB_IMAGE* im, int32_t w, int32_t h)
{
    return (int64_t)im->pi32Pitch[0] * (h - 1) + 3LL * w;
}

// A 24-bit image of at least w x h with a pitch that holds a row.
bool Holds(const QLB_IMAGE* im, int32_t w, int32_t h)
{
    return im->ppu8Plane[0] && im->i32Width >= w && im->i32Height >= h && im->pi32Pitch[0] >= 3 * w;
}

bool Overlap(const QLB_IMAGE* a, const QLB_IMAGE* b, int32_t w, int32_t h)
{
    const uint8_t* a0 = a->ppu8Plane[0];
    const uint8_t* b0 = b->ppu8Plane[0];
    return a0 < b0 + Span(b, w, h) && b0 < a0 + Span(a, w, h);
}

// Checks shared by the filters that write dst from src: 0, or the code.
// `empty` is set when there is nothing to do.
int32_t CheckPair(const QLB_IMAGE* src, const QLB_IMAGE* dst, bool allowSame, bool& empty)
{
    empty = false;
    if (!src || !dst) return QLB_ERR_ARG;
    const int32_t w = src->i32Width, h = src->i32Height;
    if (w < 1 || h < 1) {
        empty = true;
        return QLB_OK;
    }
    if (!src->ppu8Plane[0] || src->pi32Pitch[0] < 3 * w || !Holds(dst, w, h)) return QLB_ERR_SIZE;
    const bool same = src->ppu8Plane[0] == dst->ppu8Plane[0] && src->pi32Pitch[0] == dst->pi32Pitch[0];
    if (Overlap(src, dst, w, h) && !(allowSame && same)) return QLB_ERR_SIZE;
    return QLB_OK;
}

// One output pixel of the bilateral filter at (x, y) with a table of radius r.
// Sums in Acc: 32 bits hold up to 256 neighbours of weight 32768 on 255; wider
// windows on bright flat areas need 64 bits.
template <typename Acc>
inline void BilateralPixel(const QLB_IMAGE* src, int32_t x, int32_t y, int32_t r, const int32_t* table, uint8_t* out)
{
    const int32_t w = src->i32Width, h = src->i32Height, pitch = src->pi32Pitch[0];
    const uint8_t* base = src->ppu8Plane[0];
    const uint8_t* c = base + (intptr_t)y * pitch + 3 * x;
    const int32_t D = 2 * r + 1;
    Acc num[3] = {0, 0, 0}, den[3] = {0, 0, 0};
    const int32_t y0 = y - r < 0 ? 0 : y - r, y1 = y + r >= h ? h - 1 : y + r;
    const int32_t x0 = x - r < 0 ? 0 : x - r, x1 = x + r >= w ? w - 1 : x + r;
    for (int32_t yy = y0; yy <= y1; ++yy) {
        const uint8_t* row = base + (intptr_t)yy * pitch;
        const int32_t* blockRow = table + (intptr_t)((yy - y + r) * D) * kBins;
        for (int32_t xx = x0; xx <= x1; ++xx) {
            const int32_t* block = blockRow + (intptr_t)(xx - x + r) * kBins;
            const uint8_t* p = row + 3 * xx;
            for (int ch = 0; ch < 3; ++ch) {
                const int32_t d = (int32_t)c[ch] - p[ch];
                const int32_t wgt = block[d < 0 ? -d : d];
                num[ch] += (Acc)wgt * p[ch];
                den[ch] += wgt;
            }
        }
    }
    for (int ch = 0; ch < 3; ++ch) {
        int32_t v = 0;
        if (den[ch] != 0) {
            const double q = (double)num[ch] / (double)den[ch];
            v = q >= 255.0 ? 255 : (q <= 0.0 ? 0 : (int32_t)q);
        }
        out[ch] = (uint8_t)v;
    }
}

double SkinEllipse(double cb, double cr)
{
    const double x = -0.8187345992773816 * (cb - 109.38) + 0.5741721483545726 * (cr - 152.02);
    const double y = 0.5741721483545726 * (109.38 - cb) - 0.8187345992773816 * (cr - 152.02);
    return (x - 1.6) * (x - 1.6) * 0.0015512242960195118 + (y - 2.41) * (y - 2.41) * 0.005080245010056345;
}

// The skin decision of every (Cb, Cr): 255 inside the skin ellipse, 0 out.
void FillSkinTable(uint8_t* table)
{
    for (int32_t cb = 0; cb < kBins; ++cb)
        for (int32_t cr = 0; cr < kBins; ++cr) table[cb * kBins + cr] = SkinEllipse(cb, cr) < 1.0 ? 255 : 0;
}

// The skin mask of row y: 255 skin, 0 other (dark pixels are never skin).
void SkinRow(const QLB_IMAGE* src, int32_t y, const uint8_t* table, uint8_t* m)
{
    const uint8_t* s = src->ppu8Plane[0] + (intptr_t)y * src->pi32Pitch[0];
    for (int32_t x = 0, w = src->i32Width; x < w; ++x, s += 3) {
        const int32_t R = s[0], G = s[1], B = s[2];
        const int32_t Y = (9798 * R + 19235 * G + 3736 * B) >> 15;
        if (Y <= 79) {
            m[x] = 0;
            continue;
        }
        const int32_t Cb = (16351 * B - 10846 * G - 5538 * R + 4194304) >> 15;
        const int32_t Cr = (16351 * R - 13697 * G - 2664 * B + 4194304) >> 15;
        m[x] = table[Cb * kBins + Cr];
    }
}

// The two windows of the soften: radius and table for skin, then for the rest.
struct BilateralSet {
    int32_t r1;
    const int32_t* t1;
    int32_t r2;
    const int32_t* t2;
};

inline void FilterOne(const QLB_IMAGE* src, int32_t x, int32_t y, const BilateralSet& set, bool skin, uint8_t* out)
{
    const int32_t r = skin ? set.r1 : set.r2;
    const int32_t* t = skin ? set.t1 : set.t2;
    if (r <= 7)
        BilateralPixel<int32_t>(src, x, y, r, t, out);
    else
        BilateralPixel<int64_t>(src, x, y, r, t, out);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QLB_AVX2 __attribute__((target("avx2")))

// The soften eight pixels at a time with the same integer sums as
// BilateralPixel, so the result is the same to the bit. Rows are split into
// R, G and B planes once, in a ring of the window's rows; each window
// position's weights come from one of the distinct weight blocks (positions
// at the same distance share one; block 0 is all zero, for positions outside
// a lane's window when skin and other pixels share a group of eight).
// Borders, where the window is cut, go through BilateralPixel.
QLB_AVX2 bool FilterAvx2(const QLB_IMAGE* src, QLB_IMAGE* dst, const BilateralSet& set, const uint8_t* skinTable,
                         uint8_t* rowMask)
{
    const int32_t R = set.r1 > set.r2 ? set.r1 : set.r2;
    const int32_t w = src->i32Width, h = src->i32Height, D = 2 * R + 1;
    if (R > 7 || w < 2 * R + 8 || h < 2 * R + 1) return false;
    const int32_t positions = D * D;
    int32_t* blocks = (int32_t*)QMem_Alloc(nullptr, (1 + 2 * positions) * kBins * (int32_t)sizeof(int32_t));
    int32_t* base = (int32_t*)QMem_Alloc(nullptr, 2 * positions * (int32_t)sizeof(int32_t));
    uint8_t* ring = (uint8_t*)QMem_Alloc(nullptr, D * 3 * w);
    if (!blocks || !base || !ring) {
        if (blocks) QMem_Free(nullptr, blocks);
        if (base) QMem_Free(nullptr, base);
        if (ring) QMem_Free(nullptr, ring);
        return false;
    }
    std::memset(blocks, 0, kBins * sizeof(int32_t));
    int32_t unique = 1;
    for (int32_t cls = 0; cls < 2; ++cls) {
        const int32_t r = cls ? set.r2 : set.r1, d = 2 * r + 1;
        const int32_t* t = cls ? set.t2 : set.t1;
        for (int32_t a = 0; a < D; ++a)
            for (int32_t b = 0; b < D; ++b) {
                const int32_t dy = a - R, dx = b - R;
                int32_t k = 0;
                if (dy >= -r && dy <= r && dx >= -r && dx <= r) {
                    const int32_t* blk = t + (intptr_t)((dy + r) * d + dx + r) * kBins;
                    for (k = 0; k < unique; ++k)
                        if (std::memcmp(blocks + (intptr_t)k * kBins, blk, kBins * sizeof(int32_t)) == 0) break;
                    if (k == unique) std::memcpy(blocks + (intptr_t)unique++ * kBins, blk, kBins * sizeof(int32_t));
                }
                base[cls * positions + a * D + b] = k * kBins;
            }
    }
    const int32_t sp = src->pi32Pitch[0], dp = dst->pi32Pitch[0];
    auto plane = [&](int32_t row, int32_t ch) { return ring + ((intptr_t)(row % D) * 3 + ch) * w; };
    int32_t loaded = 0;  // rows below this one are in the ring
    alignas(32) int32_t out[3][8];
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* o = dst->ppu8Plane[0] + (intptr_t)y * dp;
        if (rowMask) SkinRow(src, y, skinTable, rowMask);
        if (y < R || y >= h - R) {
            for (int32_t x = 0; x < w; ++x) FilterOne(src, x, y, set, !rowMask || rowMask[x], o + 3 * x);
            continue;
        }
        for (; loaded <= y + R; ++loaded) {
            const uint8_t* s = src->ppu8Plane[0] + (intptr_t)loaded * sp;
            uint8_t *pr = plane(loaded, 0), *pg = plane(loaded, 1), *pb = plane(loaded, 2);
            for (int32_t x = 0; x < w; ++x) {
                pr[x] = s[3 * x];
                pg[x] = s[3 * x + 1];
                pb[x] = s[3 * x + 2];
            }
        }
        int32_t x = 0;
        for (; x < R; ++x) FilterOne(src, x, y, set, !rowMask || rowMask[x], o + 3 * x);
        for (; x + 8 + R <= w; x += 8) {
            __m256i other = _mm256_setzero_si256();  // lanes of non-skin pixels
            int bits = 0;
            if (rowMask) {
                const __m256i m = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(rowMask + x)));
                other = _mm256_cmpeq_epi32(m, _mm256_setzero_si256());
                bits = _mm256_movemask_ps(_mm256_castsi256_ps(other));
            }
            const bool mixed = bits != 0 && bits != 0xFF;
            const int32_t r = mixed ? R : (bits ? set.r2 : set.r1);
            const int32_t* base0 = base + (bits == 0xFF ? positions : 0);
            __m256i c[3], num[3], den[3];
            for (int ch = 0; ch < 3; ++ch) {
                c[ch] = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(plane(y, ch) + x)));
                num[ch] = den[ch] = _mm256_setzero_si256();
            }
            for (int32_t dy = -r; dy <= r; ++dy) {
                const uint8_t* rows[3] = {plane(y + dy, 0) + x, plane(y + dy, 1) + x, plane(y + dy, 2) + x};
                const int32_t* b0 = base0 + (dy + R) * D + R;
                const int32_t* b1 = base + positions + (dy + R) * D + R;
                for (int32_t dx = -r; dx <= r; ++dx) {
                    __m256i bv = _mm256_set1_epi32(b0[dx]);
                    if (mixed) bv = _mm256_blendv_epi8(bv, _mm256_set1_epi32(b1[dx]), other);
                    for (int ch = 0; ch < 3; ++ch) {
                        const __m256i p = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(rows[ch] + dx)));
                        const __m256i idx = _mm256_add_epi32(bv, _mm256_abs_epi32(_mm256_sub_epi32(c[ch], p)));
                        const __m256i wv = _mm256_i32gather_epi32(blocks, idx, 4);
                        num[ch] = _mm256_add_epi32(num[ch], _mm256_mullo_epi32(wv, p));
                        den[ch] = _mm256_add_epi32(den[ch], wv);
                    }
                }
            }
            for (int ch = 0; ch < 3; ++ch) {
                const __m256d qlo = _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(num[ch])),
                                                  _mm256_cvtepi32_pd(_mm256_castsi256_si128(den[ch])));
                const __m256d qhi = _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(num[ch], 1)),
                                                  _mm256_cvtepi32_pd(_mm256_extracti128_si256(den[ch], 1)));
                // Weighted means of bytes: 0 .. 255, and den holds the centre's weight.
                _mm_store_si128((__m128i*)out[ch], _mm256_cvttpd_epi32(qlo));
                _mm_store_si128((__m128i*)(out[ch] + 4), _mm256_cvttpd_epi32(qhi));
            }
            uint8_t* q = o + 3 * x;
            for (int i = 0; i < 8; ++i, q += 3) {
                q[0] = (uint8_t)out[0][i];
                q[1] = (uint8_t)out[1][i];
                q[2] = (uint8_t)out[2][i];
            }
        }
        for (; x < w; ++x) FilterOne(src, x, y, set, !rowMask || rowMask[x], o + 3 * x);
    }
    QMem_Free(nullptr, blocks);
    QMem_Free(nullptr, base);
    QMem_Free(nullptr, ring);
    return true;
}

// The compiler's own AVX-512 intrinsics leave lanes undefined on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define QLB_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni")))

// One class's window over sixteen pixels: the weights looked up from the
// position's 16-bit block held in registers (every weight but the centre's
// is below 32768), the sums the same integers as BilateralPixel's.
QLB_AVX512 inline void Window16(const uint8_t* const* planes, int32_t D, int32_t y, int32_t x, int32_t r,
                                const uint16_t* blocks, int32_t centre, bool narrow, const __m512i c[3],
                                uint8_t out[3][16])
{
    const int32_t d = 2 * r + 1;
    __m512i num[3], den[3];
    const __m512i one = _mm512_set1_epi32(1), bit6 = _mm512_set1_epi16(64), bit7 = _mm512_set1_epi16(128);
    for (int ch = 0; ch < 3; ++ch) {
        num[ch] = _mm512_mullo_epi32(c[ch], _mm512_set1_epi32(centre));
        den[ch] = _mm512_set1_epi32(centre);
    }
    for (int32_t dy = -r; dy <= r; ++dy) {
        const intptr_t row = (intptr_t)((y + dy) % D) * 3;
        const uint8_t* rows[3] = {planes[row] + x, planes[row + 1] + x, planes[row + 2] + x};
        for (int32_t dx = -r; dx <= r; ++dx) {
            if (dy == 0 && dx == 0) continue;
            const uint16_t* blk = blocks + (intptr_t)((dy + r) * d + dx + r) * kBins;
            const __m512i t0 = _mm512_loadu_si512(blk), t1 = _mm512_loadu_si512(blk + 32);
            const __m512i t2 = _mm512_loadu_si512(blk + 64), t3 = _mm512_loadu_si512(blk + 96);
            __m512i t4 = t0, t5 = t0, t6 = t0, t7 = t0;
            if (!narrow) {
                t4 = _mm512_loadu_si512(blk + 128);
                t5 = _mm512_loadu_si512(blk + 160);
                t6 = _mm512_loadu_si512(blk + 192);
                t7 = _mm512_loadu_si512(blk + 224);
            }
            for (int ch = 0; ch < 3; ++ch) {
                const __m512i p = _mm512_cvtepu8_epi32(_mm_loadu_si128((const __m128i*)(rows[ch] + dx)));
                const __m512i idx = _mm512_abs_epi32(_mm512_sub_epi32(c[ch], p));
                const __mmask32 k6 = _mm512_test_epi16_mask(idx, bit6), k7 = _mm512_test_epi16_mask(idx, bit7);
                const __m512i lo = _mm512_mask_blend_epi16(k6, _mm512_permutex2var_epi16(t0, idx, t1),
                                                           _mm512_permutex2var_epi16(t2, idx, t3));
                __m512i wv;
                if (narrow)
                    wv = _mm512_maskz_mov_epi16(~k7, lo);
                else
                    wv = _mm512_mask_blend_epi16(k7, lo,
                                                 _mm512_mask_blend_epi16(k6, _mm512_permutex2var_epi16(t4, idx, t5),
                                                                         _mm512_permutex2var_epi16(t6, idx, t7)));
                // The high word of each lane is 0 in p and in `one`.
                num[ch] = _mm512_dpwssd_epi32(num[ch], wv, p);
                den[ch] = _mm512_dpwssd_epi32(den[ch], wv, one);
            }
        }
    }
    for (int ch = 0; ch < 3; ++ch) {
        const __m256i qlo = _mm512_cvttpd_epi32(_mm512_div_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(num[ch])),
                                                              _mm512_cvtepi32_pd(_mm512_castsi512_si256(den[ch]))));
        const __m256i qhi =
            _mm512_cvttpd_epi32(_mm512_div_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(num[ch], 1)),
                                              _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(den[ch], 1))));
        _mm_storeu_si128((__m128i*)out[ch],
                         _mm512_cvtepi32_epi8(_mm512_inserti64x4(_mm512_castsi256_si512(qlo), qhi, 1)));
    }
}

// Window16 for thirty-two pixels: 16-bit lanes, pixel i of the first
// sixteen in the low word of lane i and pixel 16 + i in its high word, so
// that one set of table lookups serves both halves; the sums split again by
// multiplying with the low or the high word only.
QLB_AVX512 inline void Window32(const uint8_t* const* planes, int32_t D, int32_t y, int32_t x, int32_t r,
                                const uint16_t* blocks, int32_t centre, bool narrow, const __m512i c[3],
                                uint8_t out[3][32])
{
    const int32_t d = 2 * r + 1;
    __m512i nl[3], nh[3], dl[3], dh[3];
    const __m512i oneLo = _mm512_set1_epi32(1), oneHi = _mm512_set1_epi32(1 << 16);
    const __m512i bit6 = _mm512_set1_epi16(64), bit7 = _mm512_set1_epi16(128), low = _mm512_set1_epi32(0xFFFF);
    for (int ch = 0; ch < 3; ++ch) {
        nl[ch] = _mm512_mullo_epi32(_mm512_and_si512(c[ch], low), _mm512_set1_epi32(centre));
        nh[ch] = _mm512_mullo_epi32(_mm512_srli_epi32(c[ch], 16), _mm512_set1_epi32(centre));
        dl[ch] = dh[ch] = _mm512_set1_epi32(centre);
    }
    for (int32_t dy = -r; dy <= r; ++dy) {
        const intptr_t row = (intptr_t)((y + dy) % D) * 3;
        const uint8_t* rows[3] = {planes[row] + x, planes[row + 1] + x, planes[row + 2] + x};
        for (int32_t dx = -r; dx <= r; ++dx) {
            if (dy == 0 && dx == 0) continue;
            const uint16_t* blk = blocks + (intptr_t)((dy + r) * d + dx + r) * kBins;
            const __m512i t0 = _mm512_loadu_si512(blk), t1 = _mm512_loadu_si512(blk + 32);
            const __m512i t2 = _mm512_loadu_si512(blk + 64), t3 = _mm512_loadu_si512(blk + 96);
            __m512i t4 = t0, t5 = t0, t6 = t0, t7 = t0;
            if (!narrow) {
                t4 = _mm512_loadu_si512(blk + 128);
                t5 = _mm512_loadu_si512(blk + 160);
                t6 = _mm512_loadu_si512(blk + 192);
                t7 = _mm512_loadu_si512(blk + 224);
            }
            for (int ch = 0; ch < 3; ++ch) {
                const __m512i lo = _mm512_cvtepu8_epi32(_mm_loadu_si128((const __m128i*)(rows[ch] + dx)));
                const __m512i hi =
                    _mm512_slli_epi32(_mm512_cvtepu8_epi32(_mm_loadu_si128((const __m128i*)(rows[ch] + dx + 16))), 16);
                const __m512i idx = _mm512_abs_epi16(_mm512_sub_epi16(c[ch], _mm512_or_si512(lo, hi)));
                const __mmask32 k6 = _mm512_test_epi16_mask(idx, bit6), k7 = _mm512_test_epi16_mask(idx, bit7);
                const __m512i q = _mm512_mask_blend_epi16(k6, _mm512_permutex2var_epi16(t0, idx, t1),
                                                          _mm512_permutex2var_epi16(t2, idx, t3));
                __m512i wv;
                if (narrow)
                    wv = _mm512_maskz_mov_epi16(~k7, q);
                else
                    wv = _mm512_mask_blend_epi16(k7, q,
                                                 _mm512_mask_blend_epi16(k6, _mm512_permutex2var_epi16(t4, idx, t5),
                                                                         _mm512_permutex2var_epi16(t6, idx, t7)));
                nl[ch] = _mm512_dpwssd_epi32(nl[ch], wv, lo);
                nh[ch] = _mm512_dpwssd_epi32(nh[ch], wv, hi);
                dl[ch] = _mm512_dpwssd_epi32(dl[ch], wv, oneLo);
                dh[ch] = _mm512_dpwssd_epi32(dh[ch], wv, oneHi);
            }
        }
    }
    for (int ch = 0; ch < 3; ++ch)
        for (int half = 0; half < 2; ++half) {
            const __m512i n = half ? nh[ch] : nl[ch], e = half ? dh[ch] : dl[ch];
            const __m256i qlo = _mm512_cvttpd_epi32(_mm512_div_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(n)),
                                                                  _mm512_cvtepi32_pd(_mm512_castsi512_si256(e))));
            const __m256i qhi = _mm512_cvttpd_epi32(_mm512_div_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(n, 1)),
                                                                  _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(e, 1))));
            _mm_storeu_si128((__m128i*)(out[ch] + 16 * half),
                             _mm512_cvtepi32_epi8(_mm512_inserti64x4(_mm512_castsi256_si512(qlo), qhi, 1)));
        }
}

// The soften sixteen pixels at a time (see FilterAvx2); a group of skin and
// other pixels runs both windows and keeps each pixel's own.
QLB_AVX512 bool FilterAvx512(const QLB_IMAGE* src, QLB_IMAGE* dst, const BilateralSet& set, const uint8_t* skinTable,
                             uint8_t* rowMask)
{
    const int32_t R = set.r1 > set.r2 ? set.r1 : set.r2;
    const int32_t w = src->i32Width, h = src->i32Height, D = 2 * R + 1;
    if (R > 7 || w < 2 * R + 16 || h < 2 * R + 1) return false;
    const int32_t n1 = (2 * set.r1 + 1) * (2 * set.r1 + 1), n2 = (2 * set.r2 + 1) * (2 * set.r2 + 1);
    uint16_t* blocks = (uint16_t*)QMem_Alloc(nullptr, (n1 + n2) * kBins * (int32_t)sizeof(uint16_t));
    uint8_t* ring = (uint8_t*)QMem_Alloc(nullptr, D * 3 * w + 16);
    const uint8_t** planes = (const uint8_t**)QMem_Alloc(nullptr, D * 3 * (int32_t)sizeof(uint8_t*));
    if (!blocks || !ring || !planes) {
        if (blocks) QMem_Free(nullptr, blocks);
        if (ring) QMem_Free(nullptr, ring);
        if (planes) QMem_Free(nullptr, planes);
        return false;
    }
    const uint16_t* b[2] = {blocks, blocks + (intptr_t)n1 * kBins};
    int32_t centre[2];
    bool narrow[2];
    for (int32_t cls = 0; cls < 2; ++cls) {
        const int32_t n = cls ? n2 : n1, r = cls ? set.r2 : set.r1;
        const int32_t* t = cls ? set.t2 : set.t1;
        uint16_t* o = blocks + (cls ? (intptr_t)n1 * kBins : 0);
        const int32_t mid = r * (2 * r + 1) + r;
        narrow[cls] = true;
        for (int32_t i = 0; i < n * kBins; ++i) {
            o[i] = (uint16_t)t[i];  // below 32768 off the centre
            if (i / kBins != mid && (i % kBins) >= 128 && t[i]) narrow[cls] = false;
        }
        centre[cls] = t[(intptr_t)mid * kBins];
    }
    for (int32_t i = 0; i < D * 3; ++i) planes[i] = ring + (intptr_t)i * w;
    const int32_t sp = src->pi32Pitch[0], dp = dst->pi32Pitch[0];
    int32_t loaded = 0;  // rows below this one are in the ring
    alignas(16) uint8_t out[2][3][16];
    alignas(32) uint8_t out32[2][3][32];
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* o = dst->ppu8Plane[0] + (intptr_t)y * dp;
        if (rowMask) SkinRow(src, y, skinTable, rowMask);
        if (y < R || y >= h - R) {
            for (int32_t x = 0; x < w; ++x) FilterOne(src, x, y, set, !rowMask || rowMask[x], o + 3 * x);
            continue;
        }
        for (; loaded <= y + R; ++loaded) {
            const uint8_t* s = src->ppu8Plane[0] + (intptr_t)loaded * sp;
            uint8_t* pr = ring + (intptr_t)(loaded % D) * 3 * w;
            uint8_t *pg = pr + w, *pb = pr + 2 * w;
            for (int32_t x = 0; x < w; ++x) {
                pr[x] = s[3 * x];
                pg[x] = s[3 * x + 1];
                pb[x] = s[3 * x + 2];
            }
        }
        const uint8_t* const* cur = planes + (intptr_t)(y % D) * 3;
        int32_t x = 0;
        for (; x < R; ++x) FilterOne(src, x, y, set, !rowMask || rowMask[x], o + 3 * x);
        for (; x + 32 + R <= w; x += 32) {
            __mmask32 other = 0;  // non-skin pixels
            if (rowMask)
                other =
                    _mm256_cmpeq_epi8_mask(_mm256_loadu_si256((const __m256i*)(rowMask + x)), _mm256_setzero_si256());
            __m512i c[3];
            for (int ch = 0; ch < 3; ++ch)
                c[ch] = _mm512_or_si512(
                    _mm512_cvtepu8_epi32(_mm_loadu_si128((const __m128i*)(cur[ch] + x))),
                    _mm512_slli_epi32(_mm512_cvtepu8_epi32(_mm_loadu_si128((const __m128i*)(cur[ch] + x + 16))), 16));
            if (other != 0xFFFFFFFFu) Window32(planes, D, y, x, set.r1, b[0], centre[0], narrow[0], c, out32[0]);
            if (other != 0) Window32(planes, D, y, x, set.r2, b[1], centre[1], narrow[1], c, out32[1]);
            uint8_t* q = o + 3 * x;
            for (int i = 0; i < 32; ++i, q += 3) {
                const int k = (other >> i) & 1;
                q[0] = out32[k][0][i];
                q[1] = out32[k][1][i];
                q[2] = out32[k][2][i];
            }
        }
        for (; x + 16 + R <= w; x += 16) {
            __mmask16 other = 0;  // lanes of non-skin pixels
            if (rowMask)
                other = _mm_cmpeq_epi8_mask(_mm_loadu_si128((const __m128i*)(rowMask + x)), _mm_setzero_si128());
            __m512i c[3];
            for (int ch = 0; ch < 3; ++ch) c[ch] = _mm512_cvtepu8_epi32(_mm_loadu_si128((const __m128i*)(cur[ch] + x)));
            if (other != 0xFFFF) Window16(planes, D, y, x, set.r1, b[0], centre[0], narrow[0], c, out[0]);
            if (other != 0) Window16(planes, D, y, x, set.r2, b[1], centre[1], narrow[1], c, out[1]);
            uint8_t* q = o + 3 * x;
            for (int i = 0; i < 16; ++i, q += 3) {
                const int k = (other >> i) & 1;
                q[0] = out[k][0][i];
                q[1] = out[k][1][i];
                q[2] = out[k][2][i];
            }
        }
        for (; x < w; ++x) FilterOne(src, x, y, set, !rowMask || rowMask[x], o + 3 * x);
    }
    QMem_Free(nullptr, blocks);
    QMem_Free(nullptr, ring);
    QMem_Free(nullptr, planes);
    return true;
}
#pragma GCC diagnostic pop
#endif

// The whole soften through the vector path when this CPU has one; false
// when the caller is to run the plain loop.
bool FilterFast(const QLB_IMAGE* src, QLB_IMAGE* dst, const BilateralSet& set, const uint8_t* skinTable,
                uint8_t* rowMask)
{
#ifdef QLB_AVX2
    static const bool avx512 = qsvl::CpuHas(qsvl::kCpuAvx512f | qsvl::kCpuAvx512bw | qsvl::kCpuAvx512vl |
                                            qsvl::kCpuAvx512vnni),
                      avx2 = qsvl::CpuHas(qsvl::kCpuAvx2);
    if (avx512 && FilterAvx512(src, dst, set, skinTable, rowMask)) return true;
    if (avx2) return FilterAvx2(src, dst, set, skinTable, rowMask);
#endif
    (void)src, (void)dst, (void)set, (void)skinTable, (void)rowMask;
    return false;
}

}  // namespace

extern "C" {

double QLB_Exp(double x)
{
    if (x != x) return 0.0;  // NaN: no series would ever converge
    if (x > 88) return 1.7014117331926443e38;
    if (x < -88) return 0.0;
    double a = 1.0;
    while (x > 1) {
        x -= 1;
        a *= 2.718281828459;
    }
    while (x < -1) {
        x += 1;
        a *= 0.367879441171;
    }
    double sum = 1.0, term = 1.0;
    for (int n = 1;; ++n) {
        term *= x / n;
        sum += term;
        if (std::fabs(term) <= 1e-12) break;
    }
    return sum * a;
}

int32_t QLB_MakeBilateralTable(int32_t* radius, int32_t* diameter, int32_t** table, double sigmaS, double sigmaR)
{
    if (!radius || !diameter || !table) return QLB_ERR_ARG;
    *table = nullptr;
    if (!Finite(sigmaS) || !Finite(sigmaR) || sigmaS <= 0 || sigmaR <= 0) return QLB_ERR_ARG;
    const double m = 1.5 * (sigmaS > sigmaR ? sigmaS : sigmaR);
    // A window past 255 pixels would need a table of gigabytes.
    if (m >= 256.0) return QLB_ERR_NOMEM;
    const int32_t r = (int32_t)m, D = 2 * r + 1;
    const int64_t bytes = (int64_t)D * D * kBins * 4;
    if (bytes > INT32_MAX) return QLB_ERR_NOMEM;
    int32_t* t = (int32_t*)QMem_Alloc(nullptr, (int32_t)bytes);
    if (!t) return QLB_ERR_NOMEM;
    double range[kBins];
    for (int32_t k = 0; k < kBins; ++k) range[k] = QLB_Exp(-k / (2.0 * sigmaR * sigmaR));
    for (int32_t a = 0; a < D; ++a)
        for (int32_t b = 0; b < D; ++b) {
            const int32_t dy = a - r, dx = b - r;
            const double s = QLB_Exp(-(double)(dx * dx + dy * dy) / (2.0 * sigmaS * sigmaS));
            int32_t* block = t + (intptr_t)(a * D + b) * kBins;
            for (int32_t k = 0; k < kBins; ++k) block[k] = (int32_t)(32768.0 * s * range[k]);
        }
    *radius = r;
    *diameter = D;
    *table = t;
    return QLB_OK;
}

int32_t QLB_AllocImage(QLB_IMAGE* im)
{
    if (!im) return QLB_ERR_ARG;
    if (im->i32Width < 1 || im->i32Height < 1) return QLB_ERR_SIZE;
    int32_t bpp;
    if (im->u32Format == QLB_FORMAT_MASK8)
        bpp = 1;
    else if (im->u32Format == QLB_FORMAT_RGB24)
        bpp = 3;
    else
        return QLB_ERR_SIZE;
    const int64_t rowBytes = (int64_t)im->i32Width * bpp;
    int64_t pitch = im->pi32Pitch[0];
    if (pitch == 0) pitch = (rowBytes + 15) & ~15LL;
    if (pitch < rowBytes) return QLB_ERR_SIZE;
    const int64_t rows = ((int64_t)im->i32Height + 15) & ~15LL;
    const int64_t bytes = pitch * rows;
    if (bytes > INT32_MAX) return QLB_ERR_NOMEM;
    if (im->ppu8Plane[0]) QMem_Free(nullptr, im->ppu8Plane[0]);
    im->ppu8Plane[0] = nullptr;
    uint8_t* p = (uint8_t*)QMem_Alloc(nullptr, (int32_t)bytes);
    if (!p) return QLB_ERR_NOMEM;
    std::memset(p, 0, (size_t)bytes);
    im->ppu8Plane[0] = p;
    im->pi32Pitch[0] = (int32_t)pitch;
    im->pi32Pitch[1] = 0;
    im->pi32Pitch[2] = 0;
    return QLB_OK;
}

void QLB_FreeImage(QLB_IMAGE* im)
{
    if (!im) return;
    if (im->ppu8Plane[0]) QMem_Free(nullptr, im->ppu8Plane[0]);
    std::memset(im, 0, sizeof *im);
}

int32_t QLB_SkinColorMask(const QLB_IMAGE* src, QLB_IMAGE* mask)
{
    if (!src || !mask || !src->ppu8Plane[0] || !mask->ppu8Plane[0]) return QLB_ERR_ARG;
    const int32_t w = src->i32Width, h = src->i32Height;
    if (mask->i32Width < w || mask->i32Height < h || mask->pi32Pitch[0] < w) return QLB_ERR_SIZE;
    uint8_t* table = (uint8_t*)QMem_Alloc(nullptr, kBins * kBins);
    if (!table) return QLB_ERR_NOMEM;
    FillSkinTable(table);
    for (int32_t y = 0; y < h; ++y) SkinRow(src, y, table, mask->ppu8Plane[0] + (intptr_t)y * mask->pi32Pitch[0]);
    QMem_Free(nullptr, table);
    return QLB_OK;
}

int32_t QLB_SkinSoften(const QLB_IMAGE* src, QLB_IMAGE* dst, const double params[4])
{
    if (!params) return QLB_ERR_ARG;
    bool empty;
    const int32_t rc = CheckPair(src, dst, false, empty);
    if (rc != QLB_OK || empty) return rc;
    const int32_t w = src->i32Width, h = src->i32Height;
    const bool one = params[1] == params[3] && params[0] == params[2];
    int32_t r1 = 0, r2 = 0, d1 = 0, d2 = 0;
    int32_t *t1 = nullptr, *t2 = nullptr;
    int32_t code = QLB_MakeBilateralTable(&r1, &d1, &t1, params[1], params[0]);
    if (code == QLB_OK && !one) code = QLB_MakeBilateralTable(&r2, &d2, &t2, params[3], params[2]);
    if (code == QLB_OK) {
        // The skin decision of each row as it is filtered: no mask image.
        uint8_t* skinTable = one ? nullptr : (uint8_t*)QMem_Alloc(nullptr, kBins * kBins);
        uint8_t* rowMask = one ? nullptr : (uint8_t*)QMem_Alloc(nullptr, w);
        if (!one && (!skinTable || !rowMask)) code = QLB_ERR_NOMEM;
        if (code == QLB_OK && !one) FillSkinTable(skinTable);
        if (code == QLB_OK) {
            const BilateralSet set{r1, t1, one ? r1 : r2, one ? t1 : t2};
            if (!FilterFast(src, dst, set, skinTable, rowMask)) {
                for (int32_t y = 0; y < h; ++y) {
                    uint8_t* o = dst->ppu8Plane[0] + (intptr_t)y * dst->pi32Pitch[0];
                    if (!one) SkinRow(src, y, skinTable, rowMask);
                    for (int32_t x = 0; x < w; ++x) FilterOne(src, x, y, set, one || rowMask[x], o + 3 * x);
                }
            }
        }
        if (skinTable) QMem_Free(nullptr, skinTable);
        if (rowMask) QMem_Free(nullptr, rowMask);
    }
    if (t1) QMem_Free(nullptr, t1);
    if (t2) QMem_Free(nullptr, t2);
    return code;
}

int32_t QLB_Brighten(const QLB_IMAGE* src, QLB_IMAGE* dst, int32_t strength)
{
    if ((uint32_t)strength > 100u) return QLB_ERR_ARG;
    bool empty;
    const int32_t rc = CheckPair(src, dst, true, empty);
    if (rc != QLB_OK || empty) return rc;
    const int32_t s = strength * 255 / 100;
    uint8_t curve[256];
    for (int32_t v = 0; v < 256; ++v) {
        const int32_t o = (v * (255 - s) + (255 - (255 - v) * (255 - v) / 256) * s) >> 8;
        curve[v] = (uint8_t)(o < 0 ? 0 : (o > 255 ? 255 : o));
    }
    const int32_t w = src->i32Width, h = src->i32Height;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* a = src->ppu8Plane[0] + (intptr_t)y * src->pi32Pitch[0];
        uint8_t* b = dst->ppu8Plane[0] + (intptr_t)y * dst->pi32Pitch[0];
        for (int32_t k = 0; k < 3 * w; ++k) b[k] = curve[a[k]];
    }
    return QLB_OK;
}

int32_t QLB_GaussianBlend(const QLB_IMAGE* src, QLB_IMAGE* dst, const QLB_BLENDPARAM* params)
{
    if (!params) return QLB_ERR_ARG;
    if ((uint32_t)params->i32Alpha > 255u) return QLB_ERR_ARG;
    const double sigma = params->dSigma;
    // A zero, negative or non-finite sigma has no kernel (it would divide by
    // zero and turn NaN into pixel values).
    if (!Finite(sigma) || sigma <= 0) return QLB_ERR_ARG;
    bool empty;
    const int32_t rc = CheckPair(src, dst, false, empty);
    if (rc != QLB_OK || empty) return rc;
    const int32_t w = src->i32Width, h = src->i32Height, alpha = params->i32Alpha;
    // Taps farther than the image is wide or tall never meet a pixel.
    const int32_t far = w > h ? w : h;
    const double n = std::floor(2.0 * sigma + 1.0);
    const int32_t r = n / 2.0 > far ? far : ((int32_t)n >> 1);
    double* tap = (double*)QMem_Alloc(nullptr, (2 * r + 1) * (int32_t)sizeof(double));
    if (!tap) return QLB_ERR_NOMEM;
    double total = 0;
    for (int32_t t = -r; t <= r; ++t) {
        tap[t + r] = QLB_Exp(((double)t * t * -0.5) / (sigma * sigma)) / (sigma * 2.4837482622951805);
        total += tap[t + r];
    }
    for (int32_t t = 0; t <= 2 * r; ++t) tap[t] /= total;
    auto clampOut = [](double v) -> uint8_t { return (uint8_t)(v >= 255.0 ? 255 : (v <= 0.0 ? 0 : (int32_t)v)); };
    const int32_t sp = src->pi32Pitch[0], dp = dst->pi32Pitch[0];
    uint8_t* const d0 = dst->ppu8Plane[0];
    const uint8_t* const s0 = src->ppu8Plane[0];
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = s0 + (intptr_t)y * sp;
        uint8_t* o = d0 + (intptr_t)y * dp;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t a = x - r < 0 ? -x : -r, b = x + r >= w ? w - 1 - x : r;
            for (int ch = 0; ch < 3; ++ch) {
                double num = 0, den = 0;
                for (int32_t t = a; t <= b; ++t) {
                    num += tap[t + r] * s[3 * (x + t) + ch];
                    den += tap[t + r];
                }
                o[3 * x + ch] = clampOut(num / den);
            }
        }
    }
    // Column by column, top to bottom, in place: the rows above the current
    // one already hold their vertical result when they are read.
    for (int32_t x = 0; x < w; ++x)
        for (int32_t y = 0; y < h; ++y) {
            const int32_t a = y - r < 0 ? -y : -r, b = y + r >= h ? h - 1 - y : r;
            for (int ch = 0; ch < 3; ++ch) {
                double num = 0, den = 0;
                for (int32_t t = a; t <= b; ++t) {
                    num += tap[t + r] * d0[(intptr_t)(y + t) * dp + 3 * x + ch];
                    den += tap[t + r];
                }
                d0[(intptr_t)y * dp + 3 * x + ch] = clampOut(num / den);
            }
        }
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = s0 + (intptr_t)y * sp;
        uint8_t* o = d0 + (intptr_t)y * dp;
        for (int32_t k = 0; k < 3 * w; ++k) {
            const int32_t v = (o[k] * alpha + s[k] * (255 - alpha)) >> 8;
            o[k] = (uint8_t)(v > 255 ? 255 : v);
        }
    }
    QMem_Free(nullptr, tap);
    return QLB_OK;
}

}  // extern "C"
