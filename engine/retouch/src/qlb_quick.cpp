// Quick beautify filters: bilateral skin soften (at half the size, a pass
// along the rows, then one down the columns, enlarged by a range-weighted
// step), brightening curve and a Gaussian blur blended with its source, on
// 24-bit R, G, B images.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "foundation/internal/qsvl_cpu.h"
#include "qmem.h"
#include "qthr.h"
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

// The skin decision of one colour: 255 skin, 0 other (dark pixels are never
// skin).
inline uint8_t SkinOf(int32_t R, int32_t G, int32_t B, const uint8_t* table)
{
    if (((9798 * R + 19235 * G + 3736 * B) >> 15) <= 79) return 0;
    const int32_t Cb = (16351 * B - 10846 * G - 5538 * R + 4194304) >> 15;
    const int32_t Cr = (16351 * R - 13697 * G - 2664 * B + 4194304) >> 15;
    return table[Cb * kBins + Cr];
}

// The skin mask of row y.
void SkinRow(const QLB_IMAGE* src, int32_t y, const uint8_t* table, uint8_t* m)
{
    const uint8_t* s = src->ppu8Plane[0] + (intptr_t)y * src->pi32Pitch[0];
    for (int32_t x = 0, w = src->i32Width; x < w; ++x, s += 3) m[x] = SkinOf(s[0], s[1], s[2], table);
}

// The soften is a bilateral filter taken as two line passes: along each row,
// then down each column of the first pass's result (the Gaussian of the
// window splits into a row and a column factor; the range weight is taken
// against each pass's own centre). Each pixel runs the line tables of its
// class, skin or other, by the skin decision of its source colour.
struct LineSet {
    int32_t r[2];         // radius of skin, other
    const int32_t* t[2];  // line tables: 2r + 1 blocks of 256 weights
    // The same tables as 16-bit words with the centre's weight apart (the
    // AVX-512 path; every weight off the centre is below 32768), and whether
    // differences of 128 or more weigh nothing off the centre.
    const uint16_t* b[2];
    int32_t centre[2];
    bool narrow[2];
};

// The enlarging step's weights of one class: blocks of 256 for the four
// nearest pixels of the half-size result (the own row's nearest column and
// the one beside it, then the same in the row beside), and the source
// pixel's own weight.
struct UpSet {
    const uint16_t* b[2][4];  // class skin, other; tap
    int32_t centre[2];
    bool narrow[2];
};

int32_t ClassOf(const uint8_t* mask, int32_t x)
{
    return mask && !mask[x] ? 1 : 0;
}

// One channel of one pixel of a line pass: the taps c[k * step] for k in
// lo .. hi (the window of radius r cut at the image's edge), weighted by the
// line table of radius r. The row pass rounds its result to the nearest
// byte, the column pass truncates.
inline uint8_t LinePixel(const uint8_t* c, intptr_t step, int32_t lo, int32_t hi, int32_t r, const int32_t* table,
                         bool round)
{
    int64_t num = 0, den = 0;
    const int32_t cv = *c;
    for (int32_t k = lo; k <= hi; ++k) {
        const int32_t v = c[k * step];
        const int32_t d = cv - v;
        const int32_t wgt = table[(intptr_t)(k + r) * kBins + (d < 0 ? -d : d)];
        num += (int64_t)wgt * v;
        den += wgt;
    }
    // den holds the centre's weight, 32768.
    const int64_t q = round ? (2 * num + den) / (2 * den) : num / den;
    return (uint8_t)(q > 255 ? 255 : q);
}

// Pixels x0 .. x1 - 1 of the row pass: `in` the row's R, G, B planes of
// width w, `out` the pass's planes.
void RowPlain(const uint8_t* const in[3], uint8_t* const out[3], int32_t x0, int32_t x1, int32_t w, const LineSet& s,
              const uint8_t* mask)
{
    for (int32_t x = x0; x < x1; ++x) {
        const int32_t cls = ClassOf(mask, x), r = s.r[cls];
        const int32_t lo = x < r ? -x : -r, hi = x + r >= w ? w - 1 - x : r;
        for (int ch = 0; ch < 3; ++ch) out[ch][x] = LinePixel(in[ch] + x, 1, lo, hi, r, s.t[cls], true);
    }
}

// Pixels x0 .. x1 - 1 of the column pass of a row: `at` the row pass's
// planes at this row, rows `step` apart, `up` rows above it and `down`
// below; the result packed R, G, B into o.
void ColumnPlain(const uint8_t* const at[3], intptr_t step, int32_t up, int32_t down, int32_t x0, int32_t x1,
                 const LineSet& s, const uint8_t* mask, uint8_t* o)
{
    for (int32_t x = x0; x < x1; ++x) {
        const int32_t cls = ClassOf(mask, x), r = s.r[cls];
        const int32_t lo = up < r ? -up : -r, hi = down < r ? down : r;
        for (int ch = 0; ch < 3; ++ch) o[3 * x + ch] = LinePixel(at[ch] + x, step, lo, hi, r, s.t[cls], false);
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QLB_AVX2 __attribute__((target("avx2")))

// LinePixel for eight pixels of a full window, the same integer sums.
QLB_AVX2 inline void Line8(const uint8_t* const at[3], intptr_t step, int32_t r, const int32_t* table, bool round,
                           int32_t out[3][8])
{
    __m256i c[3], num[3], den[3];
    for (int ch = 0; ch < 3; ++ch) {
        c[ch] = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)at[ch]));
        num[ch] = den[ch] = _mm256_setzero_si256();
    }
    for (int32_t k = -r; k <= r; ++k) {
        const int32_t* blk = table + (intptr_t)(k + r) * kBins;
        for (int ch = 0; ch < 3; ++ch) {
            const __m256i p = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(at[ch] + k * step)));
            const __m256i wv = _mm256_i32gather_epi32(blk, _mm256_abs_epi32(_mm256_sub_epi32(c[ch], p)), 4);
            num[ch] = _mm256_add_epi32(num[ch], _mm256_mullo_epi32(wv, p));
            den[ch] = _mm256_add_epi32(den[ch], wv);
        }
    }
    const __m256d half = _mm256_set1_pd(round ? 0.5 : 0.0);
    for (int ch = 0; ch < 3; ++ch)
        for (int part = 0; part < 2; ++part) {
            const __m128i n = part ? _mm256_extracti128_si256(num[ch], 1) : _mm256_castsi256_si128(num[ch]);
            const __m128i e = part ? _mm256_extracti128_si256(den[ch], 1) : _mm256_castsi256_si128(den[ch]);
            const __m256d ed = _mm256_cvtepi32_pd(e);
            // Exact in double: sums below 2^31, quotients at least 1 / 2den from a whole number.
            const __m256d q = _mm256_div_pd(_mm256_add_pd(_mm256_cvtepi32_pd(n), _mm256_mul_pd(half, ed)), ed);
            _mm_storeu_si128((__m128i*)(out[ch] + 4 * part), _mm256_cvttpd_epi32(q));
        }
}

// Groups of eight pixels from x while x + 8 <= end, taps `step` apart; the
// result into the planes `planar` or packed into `packed`. Returns the first
// pixel not done.
QLB_AVX2 int32_t SpanAvx2(const uint8_t* const at[3], intptr_t step, int32_t x, int32_t end, const LineSet& s,
                          const uint8_t* mask, bool round, uint8_t* const* planar, uint8_t* packed)
{
    alignas(32) int32_t out[2][3][8];
    for (; x + 8 <= end; x += 8) {
        int other = 0;  // bits of non-skin pixels
        for (int i = 0; mask && i < 8; ++i) other |= (mask[x + i] == 0) << i;
        const uint8_t* a[3] = {at[0] + x, at[1] + x, at[2] + x};
        if (other != 0xFF) Line8(a, step, s.r[0], s.t[0], round, out[0]);
        if (other != 0) Line8(a, step, s.r[1], s.t[1], round, out[1]);
        for (int i = 0; i < 8; ++i) {
            const int k = (other >> i) & 1;
            for (int ch = 0; ch < 3; ++ch) {
                if (planar)
                    planar[ch][x + i] = (uint8_t)out[k][ch][i];
                else
                    packed[3 * (x + i) + ch] = (uint8_t)out[k][ch][i];
            }
        }
    }
    return x;
}

// The compiler's own AVX-512 intrinsics leave lanes undefined on purpose.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define QLB_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vnni")))

// Sixteen quotients n / e rounded down, for 0 <= n / e < 512 and e below
// 2^24: a single-precision estimate (off by well under 0.1) set right by
// one step either way.
QLB_AVX512 inline __m512i Divide16(__m512i n, __m512i e)
{
    const __m512i one = _mm512_set1_epi32(1);
    __m512i q = _mm512_cvttps_epi32(_mm512_mul_ps(_mm512_cvtepi32_ps(n), _mm512_rcp14_ps(_mm512_cvtepi32_ps(e))));
    const __m512i t = _mm512_mullo_epi32(q, e);
    q = _mm512_mask_sub_epi32(q, _mm512_cmpgt_epi32_mask(t, n), q, one);
    return _mm512_mask_add_epi32(q, _mm512_cmple_epi32_mask(_mm512_add_epi32(t, e), n), q, one);
}

// Thirty-two pixels of a weighted mean over taps: each channel's centre
// values c[ch] with the weight `centre`, and n taps, tap i's values at
// tap[i][ch] weighed by blocks[i][|centre - tap|]. 16-bit lanes, pixel i of
// the first sixteen in the low word of lane i and pixel 16 + i in its high
// word, so that one set of table lookups serves both halves; the sums split
// again by multiplying with the low or the high word only. The weights come
// from the tap's 16-bit block held in registers.
template <bool kShortSums, bool kNarrow, int32_t kTaps>
QLB_AVX512 inline void Taps32(const uint8_t* const c0[3], int32_t taps, const uint8_t* const (*tap)[3],
                              const uint16_t* const* blocks, int32_t centre, bool round, uint8_t out[3][32])
{
    const int32_t n = kTaps ? kTaps : taps;
    __m512i c[3], nl[3], nh[3], dl[3], dh[3];
    const __m512i oneLo = _mm512_set1_epi32(1), oneHi = _mm512_set1_epi32(1 << 16);
    const __m512i bit6 = _mm512_set1_epi16(64), bit7 = _mm512_set1_epi16(128), low = _mm512_set1_epi32(0xFFFF);
    for (int ch = 0; ch < 3; ++ch) {
        c[ch] = _mm512_or_si512(
            _mm512_cvtepu8_epi32(_mm_loadu_si128((const __m128i*)c0[ch])),
            _mm512_slli_epi32(_mm512_cvtepu8_epi32(_mm_loadu_si128((const __m128i*)(c0[ch] + 16))), 16));
        nl[ch] = _mm512_mullo_epi32(_mm512_and_si512(c[ch], low), _mm512_set1_epi32(centre));
        nh[ch] = _mm512_mullo_epi32(_mm512_srli_epi32(c[ch], 16), _mm512_set1_epi32(centre));
        dl[ch] = dh[ch] = kShortSums ? _mm512_setzero_si512() : _mm512_set1_epi32(centre);
    }
    for (int32_t i = 0; i < n; ++i) {
        const uint16_t* blk = blocks[i];
        const __m512i t0 = _mm512_loadu_si512(blk), t1 = _mm512_loadu_si512(blk + 32);
        const __m512i t2 = _mm512_loadu_si512(blk + 64), t3 = _mm512_loadu_si512(blk + 96);
        __m512i t4 = t0, t5 = t0, t6 = t0, t7 = t0;
        if (!kNarrow) {
            t4 = _mm512_loadu_si512(blk + 128);
            t5 = _mm512_loadu_si512(blk + 160);
            t6 = _mm512_loadu_si512(blk + 192);
            t7 = _mm512_loadu_si512(blk + 224);
        }
        for (int ch = 0; ch < 3; ++ch) {
            const uint8_t* p = tap[i][ch];
            const __m512i lo = _mm512_cvtepu8_epi32(_mm_loadu_si128((const __m128i*)p));
            const __m512i hi = _mm512_slli_epi32(_mm512_cvtepu8_epi32(_mm_loadu_si128((const __m128i*)(p + 16))), 16);
            const __m512i idx = _mm512_abs_epi16(_mm512_sub_epi16(c[ch], _mm512_or_si512(lo, hi)));
            const __mmask32 k6 = _mm512_test_epi16_mask(idx, bit6), k7 = _mm512_test_epi16_mask(idx, bit7);
            const __m512i q = _mm512_mask_blend_epi16(k6, _mm512_permutex2var_epi16(t0, idx, t1),
                                                      _mm512_permutex2var_epi16(t2, idx, t3));
            __m512i wv;
            if (kNarrow)
                wv = _mm512_maskz_mov_epi16(~k7, q);
            else
                wv = _mm512_mask_blend_epi16(k7, q,
                                             _mm512_mask_blend_epi16(k6, _mm512_permutex2var_epi16(t4, idx, t5),
                                                                     _mm512_permutex2var_epi16(t6, idx, t7)));
            nl[ch] = _mm512_dpwssd_epi32(nl[ch], wv, lo);
            nh[ch] = _mm512_dpwssd_epi32(nh[ch], wv, hi);
            if (kShortSums) {
                dl[ch] = _mm512_add_epi16(dl[ch], wv);
            } else {
                dl[ch] = _mm512_dpwssd_epi32(dl[ch], wv, oneLo);
                dh[ch] = _mm512_dpwssd_epi32(dh[ch], wv, oneHi);
            }
        }
    }
    if (kShortSums)  // the weights' sums as 16-bit words, at most 65535
        for (int ch = 0; ch < 3; ++ch) {
            dh[ch] = _mm512_add_epi32(_mm512_srli_epi32(dl[ch], 16), _mm512_set1_epi32(centre));
            dl[ch] = _mm512_add_epi32(_mm512_and_si512(dl[ch], low), _mm512_set1_epi32(centre));
        }
    for (int ch = 0; ch < 3; ++ch)
        for (int part = 0; part < 2; ++part) {
            __m512i nn = part ? nh[ch] : nl[ch], e = part ? dh[ch] : dl[ch];
            if (round) {  // (2n + e) / 2e
                nn = _mm512_add_epi32(_mm512_add_epi32(nn, nn), e);
                e = _mm512_add_epi32(e, e);
            }
            _mm_storeu_si128((__m128i*)(out[ch] + 16 * part), _mm512_cvtepi32_epi8(Divide16(nn, e)));
        }
}

// LinePixel for thirty-two pixels of a full window (radius at most 7): the
// taps k * step from the centre with the blocks of the 16-bit line table,
// the centre's weight apart.
QLB_AVX512 inline void Line32(const uint8_t* const at[3], intptr_t step, int32_t r, const uint16_t* blocks,
                              int32_t centre, bool narrow, bool round, uint8_t out[3][32])
{
    const uint8_t* tap[14][3];
    const uint16_t* blk[14];
    int32_t n = 0;
    for (int32_t k = -r; k <= r; ++k) {
        if (k == 0) continue;
        for (int ch = 0; ch < 3; ++ch) tap[n][ch] = at[ch] + k * step;
        blk[n++] = blocks + (intptr_t)(k + r) * kBins;
    }
    // The common radii with their taps unrolled.
    if (narrow && n == 2)
        Taps32<false, true, 2>(at, n, tap, blk, centre, round, out);
    else if (narrow && n == 4)
        Taps32<false, true, 4>(at, n, tap, blk, centre, round, out);
    else if (narrow)
        Taps32<false, true, 0>(at, n, tap, blk, centre, round, out);
    else
        Taps32<false, false, 0>(at, n, tap, blk, centre, round, out);
}

#define QLB_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// Byte shuffles between packed R, G, B and planes.
struct Shuffles {
    // Plane ch of 64 pixels from 192 packed bytes: byte 3i + ch from the
    // first two blocks of 64, then from the third where `third` is set.
    alignas(64) uint8_t split[3][64], splitThird[3][64];
    uint64_t third[3];
    // 96 packed bytes of 32 pixels from the R and G planes side by side
    // (indices 0 .. 63) and the B plane (64 .. 95).
    alignas(64) uint8_t pack[2][64];
    Shuffles()
    {
        for (int ch = 0; ch < 3; ++ch) {
            third[ch] = 0;
            for (int i = 0; i < 64; ++i) {
                const int k = 3 * i + ch;
                split[ch][i] = (uint8_t)(k & 127);
                splitThird[ch][i] = (uint8_t)((k - 128) & 63);
                if (k >= 128) third[ch] |= 1ull << i;
            }
        }
        for (int j = 0; j < 96; ++j) pack[j / 64][j % 64] = (uint8_t)(32 * (j % 3) + j / 3);
    }
};
const Shuffles& TheShuffles()
{
    static const Shuffles s;
    return s;
}

// The R, G, B planes of the first pixels of a packed row, 64 at a time;
// returns the pixels done.
QLB_VBMI int32_t SplitVbmi(const uint8_t* s, int32_t w, uint8_t* const out[3])
{
    const Shuffles& t = TheShuffles();
    __m512i a[3], c[3];
    for (int ch = 0; ch < 3; ++ch) {
        a[ch] = _mm512_load_si512(t.split[ch]);
        c[ch] = _mm512_load_si512(t.splitThird[ch]);
    }
    int32_t x = 0;
    for (; x + 64 <= w; x += 64, s += 192) {
        const __m512i b0 = _mm512_loadu_si512(s), b1 = _mm512_loadu_si512(s + 64), b2 = _mm512_loadu_si512(s + 128);
        for (int ch = 0; ch < 3; ++ch)
            _mm512_storeu_si512(out[ch] + x, _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(b0, a[ch], b1),
                                                                          t.third[ch], c[ch], b2));
    }
    return x;
}

// 32 pixels packed from their planes into 96 bytes.
QLB_VBMI void PackVbmi(const uint8_t* r, const uint8_t* g, const uint8_t* b, uint8_t* q)
{
    const Shuffles& t = TheShuffles();
    const __m512i rg = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256((const __m256i*)r)),
                                          _mm256_loadu_si256((const __m256i*)g), 1);
    const __m512i bb = _mm512_castsi256_si512(_mm256_loadu_si256((const __m256i*)b));
    _mm512_storeu_si512(q, _mm512_permutex2var_epi8(rg, _mm512_load_si512(t.pack[0]), bb));
    _mm256_storeu_si256((__m256i*)(q + 64),
                        _mm512_castsi512_si256(_mm512_permutex2var_epi8(rg, _mm512_load_si512(t.pack[1]), bb)));
}

// SkinOf for a row in planes, sixteen pixels at a time; returns the pixels
// done. The table has 3 bytes after its end (each lookup reads 4).
// Two signed 16-bit words in one 32-bit lane, lo first.
constexpr int32_t Words(int32_t lo, int32_t hi)
{
    return (int32_t)(((uint32_t)lo & 0xFFFFu) | ((uint32_t)hi << 16));
}

QLB_AVX512 int32_t SkinPlanesAvx512(const uint8_t* const in[3], int32_t w, const uint8_t* table, uint8_t* m)
{
    // Each lane holds R and G as two 16-bit words, B and 0 likewise; every
    // coefficient fits a signed word, so each sum is two multiply-adds.
    const __m512i yRG = _mm512_set1_epi32(Words(9798, 19235)), yB = _mm512_set1_epi32(Words(3736, 0));
    const __m512i bRG = _mm512_set1_epi32(Words(-5538, -10846)), bB = _mm512_set1_epi32(Words(16351, 0));
    const __m512i rRG = _mm512_set1_epi32(Words(16351, -13697)), rB = _mm512_set1_epi32(Words(-2664, 0));
    const __m512i half = _mm512_set1_epi32(4194304), dark = _mm512_set1_epi32(79), byte = _mm512_set1_epi32(255);
    int32_t x = 0;
    for (; x + 16 <= w; x += 16) {
        const __m512i R = _mm512_cvtepu8_epi32(_mm_loadu_si128((const __m128i*)(in[0] + x)));
        const __m512i G = _mm512_cvtepu8_epi32(_mm_loadu_si128((const __m128i*)(in[1] + x)));
        const __m512i B = _mm512_cvtepu8_epi32(_mm_loadu_si128((const __m128i*)(in[2] + x)));
        const __m512i RG = _mm512_or_si512(R, _mm512_slli_epi32(G, 16));
        const __m512i Y = _mm512_srai_epi32(_mm512_dpwssd_epi32(_mm512_madd_epi16(RG, yRG), B, yB), 15);
        const __m512i Cb = _mm512_srai_epi32(_mm512_dpwssd_epi32(_mm512_dpwssd_epi32(half, RG, bRG), B, bB), 15);
        const __m512i Cr = _mm512_srai_epi32(_mm512_dpwssd_epi32(_mm512_dpwssd_epi32(half, RG, rRG), B, rB), 15);
        const __mmask16 lit = _mm512_cmpgt_epi32_mask(Y, dark);
        const __m512i idx = _mm512_add_epi32(_mm512_slli_epi32(Cb, 8), Cr);
        const __m512i v = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lit, idx, table, 1);
        _mm_storeu_si128((__m128i*)(m + x), _mm512_cvtepi32_epi8(_mm512_and_si512(v, byte)));
    }
    return x;
}

bool HasVbmi()
{
    static const bool v = qsvl::CpuHas(qsvl::kCpuAvx512f | qsvl::kCpuAvx512bw | qsvl::kCpuAvx512vbmi);
    return v;
}

// Thirty-two pixels at x from the results of both classes (out[1] where
// `other` is set, else out[0]): into the planes `planar`, or packed R, G, B
// into `packed`.
QLB_AVX512 inline void Store32(uint8_t out[2][3][32], __mmask32 other, int32_t x, uint8_t* const* planar,
                               uint8_t* packed, bool vbmi)
{
    for (int ch = 0; ch < 3; ++ch) {
        uint8_t* o = planar ? planar[ch] + x : out[0][ch];
        _mm256_storeu_si256((__m256i*)o, _mm256_mask_blend_epi8(other, _mm256_load_si256((const __m256i*)out[0][ch]),
                                                                _mm256_load_si256((const __m256i*)out[1][ch])));
    }
    if (planar) return;
    uint8_t* q = packed + 3 * x;
    if (vbmi) {
        PackVbmi(out[0][0], out[0][1], out[0][2], q);
        return;
    }
    for (int i = 0; i < 32; ++i, q += 3) {
        q[0] = out[0][0][i];
        q[1] = out[0][1][i];
        q[2] = out[0][2][i];
    }
}

// SpanAvx2 thirty-two pixels at a time.
QLB_AVX512 int32_t SpanAvx512(const uint8_t* const at[3], intptr_t step, int32_t x, int32_t end, const LineSet& s,
                              const uint8_t* mask, bool round, uint8_t* const* planar, uint8_t* packed)
{
    alignas(32) uint8_t out[2][3][32];
    const bool vbmi = HasVbmi();
    for (; x + 32 <= end; x += 32) {
        __mmask32 other = 0;  // non-skin pixels
        if (mask)
            other = _mm256_cmpeq_epi8_mask(_mm256_loadu_si256((const __m256i*)(mask + x)), _mm256_setzero_si256());
        const uint8_t* a[3] = {at[0] + x, at[1] + x, at[2] + x};
        if (other != 0xFFFFFFFFu) Line32(a, step, s.r[0], s.b[0], s.centre[0], s.narrow[0], round, out[0]);
        if (other != 0) Line32(a, step, s.r[1], s.b[1], s.centre[1], s.narrow[1], round, out[1]);
        Store32(out, other, x, planar, packed, vbmi);
    }
    return x;
}

// Thirty-two pixels of the enlarging step from x while x + 32 <= end: the
// source planes `in`, the four taps' rows, each pixel by its class; the
// result packed R, G, B into o. Returns the first pixel not done.
QLB_AVX512 int32_t UpSpanAvx512(const uint8_t* const in[3], const uint8_t* const (*rows)[3], int32_t x, int32_t end,
                                const UpSet& u, const uint8_t* mask, uint8_t* o)
{
    alignas(32) uint8_t out[2][3][32];
    const bool vbmi = HasVbmi();
    for (; x + 32 <= end; x += 32) {
        __mmask32 other = 0;  // non-skin pixels
        if (mask)
            other = _mm256_cmpeq_epi8_mask(_mm256_loadu_si256((const __m256i*)(mask + x)), _mm256_setzero_si256());
        const uint8_t* c[3] = {in[0] + x, in[1] + x, in[2] + x};
        const uint8_t* tap[4][3];
        for (int i = 0; i < 4; ++i)
            for (int ch = 0; ch < 3; ++ch) tap[i][ch] = rows[i][ch] + x;
        for (int32_t cls = 0; cls < 2; ++cls) {
            if (other == (cls ? 0u : 0xFFFFFFFFu)) continue;  // no pixel of this class
            if (u.narrow[cls])
                Taps32<true, true, 4>(c, 4, tap, u.b[cls], u.centre[cls], true, out[cls]);
            else
                Taps32<true, false, 4>(c, 4, tap, u.b[cls], u.centre[cls], true, out[cls]);
        }
        Store32(out, other, x, nullptr, o, vbmi);
    }
    return x;
}

// The near and far columns of a half-size row for pixels 0 .. w - 1 (and
// up to 63 beyond, into the rows' padding), 64 at a time: near[x] =
// p[x / 2], far[x] = p[x / 2 - 1] for even x and p[x / 2 + 1] for odd x.
// p[-1] and p[lw] hold the row's end values; p is readable to 64 past
// w / 2.
QLB_VBMI void ExpandVbmi(const uint8_t* p, int32_t w, uint8_t* nearRow, uint8_t* farRow)
{
    alignas(64) uint8_t ni[64], fi[64];
    for (int i = 0; i < 64; ++i) {
        ni[i] = (uint8_t)((i >> 1) + 1);
        fi[i] = (uint8_t)((i >> 1) + ((i & 1) ? 2 : 0));
    }
    const __m512i n = _mm512_load_si512(ni), f = _mm512_load_si512(fi);
    for (int32_t x = 0; x < w; x += 64) {
        const __m512i b = _mm512_loadu_si512(p + x / 2 - 1);
        _mm512_storeu_si512(nearRow + x, _mm512_permutexvar_epi8(n, b));
        _mm512_storeu_si512(farRow + x, _mm512_permutexvar_epi8(f, b));
    }
}

// Pixels of a half-size row from the source rows a and b (packed R, G, B),
// 21 at a time while their 126 source bytes and 2 more lie in the row:
// each byte the rounded mean of its 2 x 2 block. Returns the pixels done.
QLB_VBMI int32_t HalveVbmi(const uint8_t* a, const uint8_t* b, int32_t w, uint8_t* o)
{
    alignas(64) uint8_t fi[64], si[64];
    for (int j = 0; j < 64; ++j) {
        const int k = j < 63 ? j : 62;
        fi[j] = (uint8_t)(6 * (k / 3) + k % 3);
        si[j] = (uint8_t)(fi[j] + 3);
    }
    const __m512i first = _mm512_load_si512(fi), second = _mm512_load_si512(si);
    const __m512i two = _mm512_set1_epi16(2);
    const __mmask64 store = ~0ull >> 1;
    int32_t x = 0;
    for (; 6 * x + 128 <= 3 * w; x += 21) {
        const uint8_t* pa = a + 6 * x;
        const uint8_t* pb = b + 6 * x;
        const __m512i a0 = _mm512_loadu_si512(pa), a1 = _mm512_loadu_si512(pa + 64);
        const __m512i b0 = _mm512_loadu_si512(pb), b1 = _mm512_loadu_si512(pb + 64);
        const __m512i af = _mm512_permutex2var_epi8(a0, first, a1), as = _mm512_permutex2var_epi8(a0, second, a1);
        const __m512i bf = _mm512_permutex2var_epi8(b0, first, b1), bs = _mm512_permutex2var_epi8(b0, second, b1);
        __m512i half[2];
        for (int part = 0; part < 2; ++part) {
            const __m512i four[4] = {af, as, bf, bs};
            __m512i sum = two;
            for (int i = 0; i < 4; ++i)
                sum = _mm512_add_epi16(sum, _mm512_cvtepu8_epi16(part ? _mm512_extracti64x4_epi64(four[i], 1)
                                                                      : _mm512_castsi512_si256(four[i])));
            half[part] = _mm512_srli_epi16(sum, 2);
        }
        const __m512i bytes =
            _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi16_epi8(half[0])), _mm512_cvtepi16_epi8(half[1]), 1);
        _mm512_mask_storeu_epi8(o + 3 * x, store, bytes);
    }
    return x;
}
#pragma GCC diagnostic pop
#endif

// The first pixels of a packed row into their planes when this CPU has
// the byte shuffles for it; returns the pixels done.
int32_t SplitRow(const uint8_t* s, int32_t w, uint8_t* const out[3])
{
#ifdef QLB_VBMI
    if (HasVbmi()) return SplitVbmi(s, w, out);
#endif
    (void)s, (void)w, (void)out;
    return 0;
}

enum class Vector { kNone, kAvx2, kAvx512 };

// The skin mask of a row in planes.
void SkinPlanes(Vector v, const uint8_t* const in[3], int32_t w, const uint8_t* table, uint8_t* m)
{
    int32_t x = 0;
#ifdef QLB_AVX2
    if (v == Vector::kAvx512) x = SkinPlanesAvx512(in, w, table, m);
#endif
    (void)v;
    for (; x < w; ++x) m[x] = SkinOf(in[0][x], in[1][x], in[2][x], table);
}

Vector BestVector()
{
#ifdef QLB_AVX2
    static const Vector v =
        qsvl::CpuHas(qsvl::kCpuAvx512f | qsvl::kCpuAvx512bw | qsvl::kCpuAvx512vl | qsvl::kCpuAvx512vnni)
            ? Vector::kAvx512
            : (qsvl::CpuHas(qsvl::kCpuAvx2) ? Vector::kAvx2 : Vector::kNone);
    return v;
#else
    return Vector::kNone;
#endif
}

// The vector path over whole windows from x while x + its group <= end;
// returns the first pixel not done (x when there is no vector path).
int32_t Span(Vector v, const uint8_t* const at[3], intptr_t step, int32_t x, int32_t end, const LineSet& s,
             const uint8_t* mask, bool round, uint8_t* const* planar, uint8_t* packed)
{
#ifdef QLB_AVX2
    if (v == Vector::kAvx512) return SpanAvx512(at, step, x, end, s, mask, round, planar, packed);
    if (v == Vector::kAvx2) return SpanAvx2(at, step, x, end, s, mask, round, planar, packed);
#endif
    (void)v, (void)at, (void)step, (void)end, (void)s, (void)mask, (void)round, (void)planar, (void)packed;
    return x;
}

// The two line passes over a picture of w x h whose rows arrive one at a
// time, in order: its own buffers, and the rows that have had their row pass.
struct LinePasses {
    const LineSet* s;
    Vector v;
    const uint8_t* skinTable;  // null: one class for every pixel
    int32_t w, h, R, D, rowBytes;
    // The row's R, G, B planes; the row pass's planes, each row twice in a
    // ring of 2D rows so that the 2R + 1 rows around any row lie one after
    // another; the skin decisions of the last D rows.
    uint8_t *line, *ring, *masks;
    int32_t loaded;  // rows before this one have had their row pass

    // Buffers for output rows from y0 on: false when there is no memory.
    bool Start(const LineSet* set, Vector vec, const uint8_t* table, int32_t width, int32_t height, int32_t y0)
    {
        s = set;
        v = vec;
        skinTable = table;
        w = width;
        h = height;
        R = s->r[0] > s->r[1] ? s->r[0] : s->r[1];
        D = 2 * R + 1;
        rowBytes = w + 32;
        line = (uint8_t*)QMem_Alloc(nullptr, 3 * rowBytes);
        ring = (uint8_t*)QMem_Alloc(nullptr, 3 * 2 * D * rowBytes);
        masks = table ? (uint8_t*)QMem_Alloc(nullptr, D * w) : nullptr;
        loaded = y0 > R ? y0 - R : 0;
        return line && ring && (!table || masks);
    }
    void Stop()
    {
        for (void* p : {(void*)line, (void*)ring, (void*)masks})
            if (p) QMem_Free(nullptr, p);
    }
    uint8_t* Slot(int32_t ch, int32_t k) { return ring + ((intptr_t)ch * 2 * D + k) * rowBytes; }

    // Output row y (packed R, G, B) into o; row(k) gives the packed input
    // row k, each once, in order.
    template <class Row> void Next(int32_t y, Row&& row, uint8_t* o)
    {
        uint8_t* const in[3] = {line, line + rowBytes, line + 2 * rowBytes};
        for (; loaded < h && loaded <= y + R; ++loaded) {
            const uint8_t* p = row(loaded);
            const int32_t split = SplitRow(p, w, in);
            p += 3 * split;
            for (int32_t x = split; x < w; ++x, p += 3) {
                in[0][x] = p[0];
                in[1][x] = p[1];
                in[2][x] = p[2];
            }
            uint8_t* mask = skinTable ? masks + (intptr_t)(loaded % D) * w : nullptr;
            if (mask) SkinPlanes(v, in, w, skinTable, mask);
            const int32_t k = loaded % D;
            uint8_t* const out[3] = {Slot(0, k), Slot(1, k), Slot(2, k)};
            const int32_t first = R < w ? R : w;  // the first pixel with its whole window
            const int32_t x = Span(v, in, 1, first, w - R, *s, mask, true, out, nullptr);
            RowPlain(in, out, 0, first, w, *s, mask);
            RowPlain(in, out, x, w, w, *s, mask);
            for (int ch = 0; ch < 3; ++ch) std::memcpy(Slot(ch, k + D), out[ch], w);
        }
        const int32_t base = ((y - R) % D + D) % D + R;  // this row's slot, rows around it beside
        const uint8_t* const at[3] = {Slot(0, base), Slot(1, base), Slot(2, base)};
        const uint8_t* mask = skinTable ? masks + (intptr_t)(y % D) * w : nullptr;
        int32_t x = 0;
        if (y >= R && y + R < h) x = Span(v, at, rowBytes, 0, w, *s, mask, false, nullptr, o);
        ColumnPlain(at, rowBytes, y, h - 1 - y, x, w, *s, mask, o);
    }
};

// The radius of a line table for the sigmas: 0, or the code.
int32_t LineRadius(double sigmaS, double sigmaR, int32_t* radius)
{
    if (!Finite(sigmaS) || !Finite(sigmaR) || sigmaS <= 0 || sigmaR <= 0) return QLB_ERR_ARG;
    const double m = 1.5 * (sigmaS > sigmaR ? sigmaS : sigmaR);
    // Windows past 255 pixels are not offered.
    if (m >= 256.0) return QLB_ERR_NOMEM;
    *radius = (int32_t)m;
    return QLB_OK;
}

// The range weights of the soften: exp(-k / 2 sigmaR^2) for a difference
// of k, where those below 1/1024 weigh nothing (a difference of 125 levels
// and more at a range sigma of 3, which keeps the vector path's lookups to
// the first 128 entries).
void RangeWeights(double sigmaR, double range[kBins])
{
    for (int32_t k = 0; k < kBins; ++k) {
        range[k] = QLB_Exp(-k / (2.0 * sigmaR * sigmaR));
        if (range[k] < 1.0 / 1024) range[k] = 0;
    }
}

// A line table of radius r: 0, or the code.
int32_t LineTable(int32_t r, double sigmaS, double sigmaR, int32_t** table)
{
    const int32_t D = 2 * r + 1;
    int32_t* t = (int32_t*)QMem_Alloc(nullptr, D * kBins * (int32_t)sizeof(int32_t));
    if (!t) return QLB_ERR_NOMEM;
    double range[kBins];
    RangeWeights(sigmaR, range);
    for (int32_t a = 0; a < D; ++a) {
        const double s = QLB_Exp(-(double)((a - r) * (a - r)) / (2.0 * sigmaS * sigmaS));
        int32_t* block = t + (intptr_t)a * kBins;
        for (int32_t k = 0; k < kBins; ++k) block[k] = (int32_t)(32768.0 * s * range[k]);
    }
    *table = t;
    return QLB_OK;
}

// The soften works at half the size. Each 2 x 2 block of the source is
// averaged into one pixel; the two line passes run over that picture with
// half the spatial sigma and half the radius (rounded up); then every source
// pixel takes the mean of its own value and the four nearest pixels of that
// result, those with the bilinear weights 9, 3, 3, 1 (sixteenths) times a
// range weight of their difference to it, so that what the range weight
// keeps apart stays apart, and its own value with the share it has in the
// line passes over an even area. About an eighth of the line passes' work
// and one pass of four taps at full size instead of two of up to nine.

// The enlarging step's weights of one class of radius r at full size: the
// blocks of bilinear weight 9, 3 and 1 times 2048 times the range weight
// into words (3 * 256), and the centre's weight. A class whose window holds
// only its centre keeps every pixel as it is.
void MakeUpClass(double sigmaS, double sigmaR, int32_t r, uint16_t* words, UpSet& u, int32_t cls)
{
    const double ss = 2.0 * sigmaS * sigmaS;
    const bool still = r == 0 || (int32_t)(32768.0 * QLB_Exp(-1.0 / ss)) == 0;
    // The taps are means of four pixels or more, closer to any pixel of
    // fine detail than its raw neighbours are: their range weights fall
    // twice as fast, exp(-k / sigmaR^2), which keeps as much detail as the
    // line passes at full size do.
    double range[kBins];
    RangeWeights(sigmaR * 0.70710678118654752, range);
    const int32_t bilinear[3] = {9, 3, 1};
    u.narrow[cls] = true;
    for (int32_t j = 0; j < 3; ++j)
        for (int32_t k = 0; k < kBins; ++k) {
            const int32_t wgt = still ? 0 : bilinear[j] * (int32_t)(2048.0 * range[k]);
            words[j * kBins + k] = (uint16_t)wgt;
            if (k >= 128 && wgt) u.narrow[cls] = false;
        }
    u.b[cls][0] = words;
    u.b[cls][1] = words + kBins;
    u.b[cls][2] = words + kBins;
    u.b[cls][3] = words + 2 * kBins;
    if (still) {
        u.centre[cls] = 1;
        return;
    }
    // Over an even area each line pass gives the centre 1 / (sum of the
    // window's spatial weights), the two passes the square of that.
    double sum = 0;
    for (int32_t k = -r; k <= r; ++k) sum += QLB_Exp(-(double)(k * k) / ss);
    const double share = 1.0 / (sum * sum);
    const double c = 32768.0 * share / (1.0 - share) + 0.5;
    u.centre[cls] = c < 1 ? 1 : (c > (1 << 20) ? (1 << 20) : (int32_t)c);
}

// The enlarging step for one channel of one pixel: c its value, v the four
// taps' values, b their blocks.
inline uint8_t UpPixel(int32_t c, const int32_t v[4], const uint16_t* const b[4], int32_t centre)
{
    int32_t num = centre * c, den = centre;
    for (int i = 0; i < 4; ++i) {
        const int32_t d = c - v[i];
        const int32_t wgt = b[i][d < 0 ? -d : d];
        num += wgt * v[i];
        den += wgt;
    }
    return (uint8_t)((2 * num + den) / (2 * den));
}

// The soften of bands of rows, every band with rows of its own.
struct HalfJob {
    const QLB_IMAGE* src;
    QLB_IMAGE* dst;
    const LineSet* s;
    const UpSet* u;
    Vector line, up;           // the line passes' and the enlarging step's paths
    const uint8_t* skinTable;  // null: one class for every pixel
    int32_t bands;
    int32_t code[QTHR_MAX_WORKERS];
};

// Half-size row y into o: each pixel the rounded mean of its 2 x 2 block
// (the last row and column repeated where the size is odd); sum holds 3w
// words.
void HalveRow(const QLB_IMAGE* src, int32_t y, uint16_t* sum, uint8_t* o)
{
    const int32_t w = src->i32Width, h = src->i32Height, lw = (w + 1) / 2;
    const uint8_t* a = src->ppu8Plane[0] + (intptr_t)(2 * y) * src->pi32Pitch[0];
    const uint8_t* b = 2 * y + 1 < h ? a + src->pi32Pitch[0] : a;
    const int32_t pairs = w / 2;
    int32_t x = 0;
#ifdef QLB_VBMI
    if (HasVbmi()) x = HalveVbmi(a, b, w, o);
#endif
    for (int32_t k = 6 * x; k < 3 * w; ++k) sum[k] = (uint16_t)(a[k] + b[k]);
    for (; x < pairs; ++x)
        for (int ch = 0; ch < 3; ++ch) o[3 * x + ch] = (uint8_t)((sum[6 * x + ch] + sum[6 * x + 3 + ch] + 2) >> 2);
    if (pairs < lw)
        for (int ch = 0; ch < 3; ++ch) o[3 * pairs + ch] = (uint8_t)((2 * sum[6 * pairs + ch] + 2) >> 2);
}

// The near and far columns of a packed half-size row s of lw pixels for
// every pixel of a source row of w (see ExpandVbmi); p holds the row's
// planes, one byte before and 64 after.
void ExpandRow(const uint8_t* s, int32_t lw, int32_t w, uint8_t* const p[3], uint8_t* const nearRow[3],
               uint8_t* const farRow[3])
{
    const int32_t split = SplitRow(s, lw, p);
    for (int32_t x = split; x < lw; ++x)
        for (int ch = 0; ch < 3; ++ch) p[ch][x] = s[3 * x + ch];
    for (int ch = 0; ch < 3; ++ch) {
        p[ch][-1] = p[ch][0];
        p[ch][lw] = p[ch][lw - 1];
#ifdef QLB_VBMI
        if (HasVbmi()) {
            ExpandVbmi(p[ch], w, nearRow[ch], farRow[ch]);
            continue;
        }
#endif
        for (int32_t x = 0; x < w; ++x) {
            nearRow[ch][x] = p[ch][x >> 1];
            farRow[ch][x] = p[ch][(x >> 1) + ((x & 1) ? 1 : -1)];
        }
    }
}

// Rows of the result, each from its source row and the two nearest rows of
// the softened half-size picture (its own, and the one above for an even
// row, below for an odd one). The band makes the half-size rows it needs,
// and the line passes' rows around them, itself, one after another as it
// goes down, so every row is used while it is still in the cache and the
// result does not depend on the bands.
void HalfBand(void* arg, int32_t band)
{
    HalfJob& j = *(HalfJob*)arg;
    const QLB_IMAGE* src = j.src;
    const UpSet& u = *j.u;
    const bool one = !j.skinTable;
    const int32_t w = src->i32Width, h = src->i32Height, lw = (w + 1) / 2, lh = (h + 1) / 2;
    const int32_t y0 = (int32_t)((int64_t)h * band / j.bands), y1 = (int32_t)((int64_t)h * (band + 1) / j.bands);
    const int32_t first = (y0 >> 1) > 0 ? (y0 >> 1) - 1 : 0;  // the first half-size row the band needs
    // Buffers: the source row's planes and skin decisions; a half-size row's
    // planes; the near and far columns of three half-size rows (the two a
    // row needs are always in different slots); a half-size row packed
    // before and after the line passes; the sums of two source rows.
    const int32_t rowBytes = w + 64, lowBytes = lw + 72, packedBytes = 3 * lw + 64;
    const int32_t bytes = 4 * rowBytes + 3 * lowBytes + 18 * rowBytes + 2 * packedBytes;
    uint8_t* buf = (uint8_t*)QMem_Alloc(nullptr, bytes);
    uint16_t* sum = (uint16_t*)QMem_Alloc(nullptr, 3 * w * (int32_t)sizeof(uint16_t));
    LinePasses lines{};
    const bool ready = lines.Start(j.s, j.line, j.skinTable, lw, lh, first);
    if (!buf || !sum || !ready) {
        lines.Stop();
        for (void* q : {(void*)buf, (void*)sum})
            if (q) QMem_Free(nullptr, q);
        j.code[band] = QLB_ERR_NOMEM;
        return;
    }
    std::memset(buf, 0, (size_t)bytes);
    uint8_t* const in[3] = {buf, buf + rowBytes, buf + 2 * rowBytes};
    uint8_t* mask = one ? nullptr : buf + 3 * rowBytes;
    uint8_t* const lp = buf + 4 * rowBytes;
    uint8_t* const p[3] = {lp + 1, lp + lowBytes + 1, lp + 2 * lowBytes + 1};
    uint8_t* const slots = lp + 3 * lowBytes;
    uint8_t* const halfRow = slots + 18 * rowBytes;
    uint8_t* const softRow = halfRow + packedBytes;
    auto plane = [&](int32_t slot, int32_t far, int32_t ch) {
        return slots + ((intptr_t)(slot * 2 + far) * 3 + ch) * rowBytes;
    };
    auto halve = [&](int32_t k) -> const uint8_t* {
        HalveRow(src, k, sum, halfRow);
        return halfRow;
    };
    int32_t made = first;  // the next softened half-size row
    for (int32_t y = y0; y < y1; ++y) {
        const int32_t ya = y >> 1;
        int32_t yb = (y & 1) ? ya + 1 : ya - 1;
        yb = yb < 0 ? 0 : (yb >= lh ? lh - 1 : yb);
        for (const int32_t need = ya > yb ? ya : yb; made <= need; ++made) {
            lines.Next(made, halve, softRow);
            const int32_t k = made % 3;
            uint8_t* const n[3] = {plane(k, 0, 0), plane(k, 0, 1), plane(k, 0, 2)};
            uint8_t* const f[3] = {plane(k, 1, 0), plane(k, 1, 1), plane(k, 1, 2)};
            ExpandRow(softRow, lw, w, p, n, f);
        }
        const int32_t ka = ya % 3, kb = yb % 3;
        const uint8_t* rows[4][3];
        for (int ch = 0; ch < 3; ++ch) {
            rows[0][ch] = plane(ka, 0, ch);
            rows[1][ch] = plane(ka, 1, ch);
            rows[2][ch] = plane(kb, 0, ch);
            rows[3][ch] = plane(kb, 1, ch);
        }
        const uint8_t* s = src->ppu8Plane[0] + (intptr_t)y * src->pi32Pitch[0];
        const int32_t split = SplitRow(s, w, in);
        for (int32_t x = split; x < w; ++x)
            for (int ch = 0; ch < 3; ++ch) in[ch][x] = s[3 * x + ch];
        if (mask) SkinPlanes(j.up, in, w, j.skinTable, mask);
        uint8_t* o = j.dst->ppu8Plane[0] + (intptr_t)y * j.dst->pi32Pitch[0];
        int32_t x = 0;
#ifdef QLB_AVX2
        if (j.up == Vector::kAvx512) x = UpSpanAvx512(in, rows, 0, w, u, mask, o);
#endif
        for (; x < w; ++x) {
            const int32_t cls = ClassOf(mask, x);
            for (int ch = 0; ch < 3; ++ch) {
                const int32_t v[4] = {rows[0][ch][x], rows[1][ch][x], rows[2][ch][x], rows[3][ch][x]};
                o[3 * x + ch] = UpPixel(in[ch][x], v, u.b[cls], u.centre[cls]);
            }
        }
    }
    lines.Stop();
    QMem_Free(nullptr, buf);
    QMem_Free(nullptr, sum);
    j.code[band] = QLB_OK;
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

int32_t QLB_MakeLineTable(int32_t* radius, int32_t** table, double sigmaS, double sigmaR)
{
    if (!radius || !table) return QLB_ERR_ARG;
    *table = nullptr;
    int32_t r;
    int32_t code = LineRadius(sigmaS, sigmaR, &r);
    if (code == QLB_OK) code = LineTable(r, sigmaS, sigmaR, table);
    if (code == QLB_OK) *radius = r;
    return code;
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
    return QLB_SkinSoftenThreads(src, dst, params, 1);
}

}  // extern "C"

namespace {

// The band count a thread setting asks for before the picture's height is
// known: 0 one a processor, at most 4.
uint32_t BandsFor(int32_t threads)
{
    uint32_t n = threads == 0 ? QThr_ProcessorCount() : (uint32_t)threads;
    if (threads == 0 && n > 4) n = 4;
    if (n > QTHR_MAX_WORKERS) n = QTHR_MAX_WORKERS;
    return n < 1 ? 1 : n;
}

// The soften in up to `bands` bands, on `pool` when there is one (its
// workers at least bands - 1) or on a pool of its own for this call.
int32_t Soften(const QLB_IMAGE* src, QLB_IMAGE* dst, const double params[4], uint32_t bands, QTHR_POOL* pool)
{
    if (!params) return QLB_ERR_ARG;
    bool empty;
    int32_t code = CheckPair(src, dst, false, empty);
    if (code != QLB_OK || empty) return code;
    const int32_t h = src->i32Height;
    const bool one = params[1] == params[3] && params[0] == params[2];
    // Full-size radii; the half-size line tables of half the spatial sigma.
    int32_t full[2] = {0, 0};
    code = LineRadius(params[1], params[0], &full[0]);
    if (code == QLB_OK) code = one ? QLB_OK : LineRadius(params[3], params[2], &full[1]);
    if (code != QLB_OK) return code;
    if (one) full[1] = full[0];
    LineSet s{};
    int32_t* t[2] = {nullptr, nullptr};
    for (int32_t cls = 0; cls < (one ? 1 : 2) && code == QLB_OK; ++cls) {
        s.r[cls] = (full[cls] + 1) / 2;
        code = LineTable(s.r[cls], params[2 * cls + 1] / 2, params[2 * cls], &t[cls]);
    }
    if (one) s.r[1] = s.r[0];
    s.t[0] = t[0];
    s.t[1] = one ? t[0] : t[1];
    const int32_t R = s.r[0] > s.r[1] ? s.r[0] : s.r[1];
    // Sums of 2R + 1 weights below 32768 on bytes stay in 32 bits up to R = 7.
    const Vector v = R <= 7 ? BestVector() : Vector::kNone;
    const Vector up = BestVector();
    uint8_t* skinTable = one ? nullptr : (uint8_t*)QMem_Alloc(nullptr, kBins * kBins + 4);
    uint16_t* upWords = (uint16_t*)QMem_Alloc(nullptr, 2 * 3 * kBins * (int32_t)sizeof(uint16_t));
    uint16_t* words = nullptr;
    if (code == QLB_OK && v == Vector::kAvx512) {
        const int32_t n0 = (2 * s.r[0] + 1) * kBins, n1 = (2 * s.r[1] + 1) * kBins;
        words = (uint16_t*)QMem_Alloc(nullptr, (n0 + n1) * (int32_t)sizeof(uint16_t));
        if (words) {
            for (int32_t cls = 0; cls < 2; ++cls) {
                const int32_t r = s.r[cls], n = cls ? n1 : n0;
                uint16_t* o = words + (cls ? n0 : 0);
                s.narrow[cls] = true;
                for (int32_t i = 0; i < n; ++i) {
                    o[i] = (uint16_t)s.t[cls][i];
                    if (i / kBins != r && (i % kBins) >= 128 && s.t[cls][i]) s.narrow[cls] = false;
                }
                s.b[cls] = o;
                s.centre[cls] = s.t[cls][(intptr_t)r * kBins];
            }
        }
    }
    if (code == QLB_OK && ((!one && !skinTable) || !upWords || (v == Vector::kAvx512 && !words))) code = QLB_ERR_NOMEM;
    if (code == QLB_OK) {
        if (!one) FillSkinTable(skinTable);
        UpSet u{};
        for (int32_t cls = 0; cls < 2; ++cls) {
            const int32_t k = one ? 0 : cls;
            MakeUpClass(params[2 * k + 1], params[2 * k], full[k], upWords + cls * 3 * kBins, u, cls);
        }
        // Bands of whole rows, at least 32 rows each; every band makes the
        // half-size rows it needs itself, so the result does not depend on
        // the bands.
        uint32_t n = bands;
        if ((int64_t)n * 32 > h) n = h / 32 > 0 ? (uint32_t)(h / 32) : 1;
        HalfJob j{src, dst, &s, &u, v, up, skinTable, (int32_t)n, {}};
        QTHR_POOL* own = n > 1 && !pool ? QThr_Create(nullptr, n - 1) : nullptr;
        QThr_RunBands(n > 1 ? (pool ? pool : own) : nullptr, (int32_t)n, HalfBand, &j);
        for (uint32_t k = 0; k < n; ++k)
            if (j.code[k] != QLB_OK) code = j.code[k];
        if (own) QThr_Destroy(own);
    }
    for (void* p : {(void*)skinTable, (void*)words, (void*)upWords, (void*)t[0], (void*)t[1]})
        if (p) QMem_Free(nullptr, p);
    return code;
}

}  // namespace

extern "C" {

struct QLB_ENGINE {
    uint32_t bands;
    QTHR_POOL* pool;  // bands - 1 workers, or none for one band
};

int32_t QLB_SkinSoftenThreads(const QLB_IMAGE* src, QLB_IMAGE* dst, const double params[4], int32_t threads)
{
    if (threads < 0) return QLB_ERR_ARG;
    return Soften(src, dst, params, BandsFor(threads), nullptr);
}

int32_t QLB_CreateEngine(int32_t threads, QLB_ENGINE** out)
{
    if (!out) return QLB_ERR_ARG;
    *out = nullptr;
    if (threads < 0) return QLB_ERR_ARG;
    QLB_ENGINE* e = (QLB_ENGINE*)QMem_Alloc(nullptr, (int32_t)sizeof(QLB_ENGINE));
    if (!e) return QLB_ERR_NOMEM;
    e->bands = BandsFor(threads);
    e->pool = e->bands > 1 ? QThr_Create(nullptr, e->bands - 1) : nullptr;
    if (e->bands > 1 && !e->pool) {
        QMem_Free(nullptr, e);
        return QLB_ERR_NOMEM;
    }
    *out = e;
    return QLB_OK;
}

void QLB_ReleaseEngine(QLB_ENGINE* e)
{
    if (!e) return;
    if (e->pool) QThr_Destroy(e->pool);
    QMem_Free(nullptr, e);
}

int32_t QLB_EngineSkinSoften(QLB_ENGINE* e, const QLB_IMAGE* src, QLB_IMAGE* dst, const double params[4])
{
    if (!e) return QLB_ERR_ARG;
    return Soften(src, dst, params, e->bands, e->pool);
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
