// Skin soften: smooths the skin of the faces region by region of the skin
// mask. Each region is cut into horizontal bands that fit a working-memory
// budget; each band window is decomposed into a pyramid of image and detail
// levels, smoothed from coarse to fine by the block-matching kernels steered
// by a weight map (skin mask x brightness), and written back.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <thread>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "foundation/internal/qimg_convert.h"
#include "foundation/internal/qsvl_cpu.h"
#include "foundation/internal/qthr_bands.h"
#include "retouch/internal/qss_soften.h"

namespace {

constexpr int32_t kBandBudget = 0xC00000;      // 12 MiB per band
constexpr int32_t kBandReserve = 65536;        // kept free within the budget
constexpr int32_t kSingleRowLimit = 0xBF0000;  // a row above this is a band alone

int32_t ClampLevel(int32_t L)
{
    return L < 0 ? 0 : (L > 100 ? 100 : L);
}

int32_t FlagByte(int32_t word, int32_t level)
{
    return (word >> (8 * (level > 3 ? 3 : level))) & 0xFF;
}

int32_t Pack(const int32_t b[4])
{
    return b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24;
}

int32_t Align4(int32_t v)
{
    return (v + 3) & ~3;
}

// The layouts the pyramid can load and store.
bool Softenable(uint32_t f)
{
    switch (f) {
    case QIMG_GRAY:
    case QIMG_YCBCR24:
    case QIMG_RGB24:
    case QIMG_BGR24:
    case QIMG_YUYV:
    case QIMG_UYVY:
    case QIMG_Y8C4C4:
    case QIMG_YVYU2:
    case QIMG_P444:
    case QIMG_P422:
    case QIMG_SP422:
    case QIMG_P420:
    case QIMG_NV12:
    case QIMG_NV21:
        return true;
    default:
        return false;
    }
}

int32_t InnerW(const QIMG_BPLANE& b)
{
    return b.width - b.margin.left - b.margin.right;
}
int32_t InnerH(const QIMG_BPLANE& b)
{
    return b.height - b.margin.top - b.margin.bottom;
}

int32_t PowerOfTwoAtMost(int32_t v)
{
    if (v < 1) return 1;
    int32_t p = 1;
    while (p * 2 <= v) p *= 2;
    return p;
}

// map(x, y) = min(255, mask(x, y) * g * T[v] >> 16) over the band box widened
// by 4 mask pixels, where the mask and the coarsest luma level reach.
void BuildWeightMap(QSS_WEIGHTMAP* map, const QIMG_MASK* band, const QIMG_BPLANE& coarse, int32_t X, int32_t g)
{
    const QRECT& b = band->box;
    const int32_t iw = InnerW(coarse), ih = InnerH(coarse);
    const uint8_t* corg =
        (const uint8_t*)coarse.data + (intptr_t)coarse.margin.top * coarse.stride + coarse.margin.left;
    const int32_t bw = b.right - b.left, bh = b.bottom - b.top;
    // The columns where both the mask and the coarse level reach (X >= 1):
    // x from xa to xb - 1; the brightness weights by sample value.
    int32_t xa = -4, xb = bw + 4;
    while (xa < xb && (b.left + xa < 0 || xa * X < -coarse.margin.left)) ++xa;
    while (xb > xa && (b.left + xb - 1 >= band->width || (xb - 1) * X >= iw + coarse.margin.right)) --xb;
    int32_t weight[256];
    for (int32_t v = 0; v < 256; ++v) weight[v] = QSS_BrightnessWeight(v);
    for (int32_t y = -4; y < bh + 4; ++y) {
        uint8_t* out = map->data + (intptr_t)(y + 4) * map->stride + 4;
        const int32_t my = b.top + y, sy = y * X;
        const bool rowOk = my >= 0 && my < band->height && sy >= -coarse.margin.top && sy < ih + coarse.margin.bottom;
        if (!rowOk || xa >= xb) {
            std::memset(out - 4, 0, (size_t)(bw + 8));
            continue;
        }
        const uint8_t* mrow = band->data + (intptr_t)my * band->stride + b.left;
        const uint8_t* crow = corg + (intptr_t)sy * coarse.stride;
        for (int32_t x = -4; x < xa; ++x) out[x] = 0;
        for (int32_t x = xa; x < xb; ++x) {
            const int32_t m = mrow[x];
            int32_t v = 0;
            if (m) {
                v = (int32_t)(((int64_t)m * g * weight[crow[x * X]]) >> 16);
                if (v > 255) v = 255;
            }
            out[x] = (uint8_t)v;
        }
        for (int32_t x = xb; x < bw + 4; ++x) out[x] = 0;
    }
}

// A mask row read across whole blocks of sixteen plane samples from x0 up
// to x1 (both multiples of 16) into out[0 ..): block k's sixteen mask bytes
// from r + base[k], each sample's two picked by i0, i1 and mixed by its
// fraction f (BandWeights::Across).
using AcrossFn = void (*)(const uint8_t* r, const int32_t* base, const uint8_t* i0, const uint8_t* i1,
                          const uint16_t* f, int32_t x0, int32_t x1, uint16_t* out);

// The skin weight (0..255) of the plane samples of a band window whose
// plane is `pw` x `ph` samples over `W` x `H` image pixels from (left, top):
// the band's mask read bilinearly between its pixels' centres. The mask
// cells and fractions depend on the column and the row apart, so they are
// found once a column (Columns) and once a row (Row).
struct BandWeights {
    const QIMG_MASK* band;
    int32_t c, left, top, W, H, pw, ph;
    int32_t* col0;  // pw mask columns (the right one the next, clamped)
    int32_t* fx;    // pw fractions (8 bits)
    // With a block kernel (blocked): for every whole block of sixteen
    // samples the first of sixteen mask bytes that hold both columns of each
    // (base), each sample's two columns from there (i0, i1) and its fraction
    // (f16); blocks: the samples the kernel reads across (0: none).
    AcrossFn blocked;
    int32_t* base;  // pw / 16 block starts
    uint8_t* i0;    // pw each
    uint8_t* i1;
    uint16_t* f16;
    int32_t blocks = 0;

    // 8.8 position in mask pixels of the centre of sample v of n over size.
    int32_t Axis(int32_t origin, int32_t v, int32_t n, int32_t size, int32_t* i0) const
    {
        int32_t q = (int32_t)(((int64_t)origin * 256 + ((int64_t)(2 * v + 1) * 128 * size) / n) / c) - 128;
        if (q < 0) q = 0;
        *i0 = q >> 8;
        return q & 255;
    }
    int32_t Col1(int32_t x) const { return col0[x] + 1 < band->width ? col0[x] + 1 : band->width - 1; }
    void Columns()
    {
        for (int32_t x = 0; x < pw; ++x) {
            int32_t x0;
            fx[x] = Axis(left, x, pw, W, &x0);
            col0[x] = x0 >= band->width ? band->width - 1 : x0;
        }
        blocks = 0;
        if (!blocked || band->width < 16) return;
        // Sixteen mask bytes a block, ending at the row's end at most; the
        // columns move right with the samples, so a block's span is that of
        // its first sample's left column to its last sample's right one.
        for (int32_t k = 0; k < pw / 16; ++k) {
            const int32_t first = col0[16 * k] + 16 <= band->width ? col0[16 * k] : band->width - 16;
            if (Col1(16 * k + 15) - first > 15) return;  // the mask too fine for the plane: the loop
            base[k] = first;
            for (int32_t x = 16 * k; x < 16 * k + 16; ++x) {
                i0[x] = (uint8_t)(col0[x] - first);
                i1[x] = (uint8_t)(Col1(x) - first);
                f16[x] = (uint16_t)fx[x];
            }
        }
        blocks = pw / 16 * 16;
    }
    // The mask row and the 8-bit fraction toward the next of plane row y.
    int32_t RowOf(int32_t y, int32_t* m0) const
    {
        const int32_t fy = Axis(top, y, ph, H, m0);
        if (*m0 >= band->height) *m0 = band->height - 1;
        return fy;
    }
    // Mask row m read across samples x0 .. x1 - 1 (x0 a multiple of 16) into
    // out[0 .. x1 - x0), 8.8 (at most 255 x 256).
    void Across(int32_t m, int32_t x0, int32_t x1, uint16_t* out) const
    {
        const uint8_t* r = band->data + (intptr_t)m * band->stride;
        int32_t x = x0;
        if (blocks > x0) {
            x = x1 < blocks ? x1 & ~15 : blocks;
            blocked(r, base, i0, i1, f16, x0, x, out);
        }
        for (; x < x1; ++x) {
            const int32_t f = fx[x];
            out[x - x0] = (uint16_t)(r[col0[x]] * (256 - f) + r[Col1(x)] * f);
        }
    }
};

// One span of a plane row faded back to the row as it was: the weight of
// each sample mixed from the mask rows above and below (t, b: 8.8, fraction
// fy), then old + (d w +- 127) / 255 (toward zero) with d = row - old, on
// |d|: p / 255 = (p + 1 + (p >> 8)) >> 8 for p below 65536. The portable
// loop is written for the vectoriser; processors with AVX2 or AVX-512BW run
// the same integers in 16-bit lanes (FadeSpanAvx2, FadeSpanAvx512).
#if defined(__GNUC__) || defined(__clang__)
#define QSS_INLINE inline __attribute__((always_inline))
#else
#define QSS_INLINE inline
#endif
QSS_INLINE void FadeSpanBody(const uint16_t* __restrict t, const uint16_t* __restrict b, int32_t fy,
                             uint8_t* __restrict row, const uint8_t* __restrict old, int32_t n)
{
    for (int32_t x = 0; x < n; ++x) {
        const uint16_t w = (uint16_t)(((int32_t)t[x] * (256 - fy) + (int32_t)b[x] * fy + (1 << 15)) >> 16);
        const uint16_t r = row[x], o = old[x];
        const uint16_t ad = r > o ? (uint16_t)(r - o) : (uint16_t)(o - r);
        const uint16_t p = (uint16_t)(ad * w + 127);
        const uint16_t q = (uint16_t)((p + 1 + (p >> 8)) >> 8);
        row[x] = (uint8_t)(r > o ? o + q : o - q);
    }
}

void FadeSpanBase(const uint16_t* t, const uint16_t* b, int32_t fy, uint8_t* row, const uint8_t* old, int32_t n)
{
    FadeSpanBody(t, b, fy, row, old, n);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QSS_HAVE_FADE_KERNELS 1
#define QSS_AVX2 __attribute__((target("avx2")))
#define QSS_AVX512 __attribute__((target("avx512f,avx512bw")))

// The weight in 16-bit lanes: with t = 256 th + tl and b = 256 bh + bl,
// (t (256 - fy) + b fy + 2^15) >> 16 = (t + 128 + fy (bh - th) +
// floor(fy (bl - tl) / 256)) >> 8, whose sum (t (256 - fy) + b fy + 2^15)
// >> 8 lies in 0 .. 65408: added modulo 2^16 it comes out whole. The floor
// is the high half of (2 (bl - tl)) (128 fy). fy128: 128 fy in every lane.
QSS_AVX2 inline __m256i FadeWeights16(__m256i t, __m256i b, __m256i fy, __m256i fy128)
{
    const __m256i lo = _mm256_set1_epi16(0xFF);
    const __m256i dh = _mm256_sub_epi16(_mm256_srli_epi16(b, 8), _mm256_srli_epi16(t, 8));
    const __m256i dl = _mm256_sub_epi16(_mm256_and_si256(b, lo), _mm256_and_si256(t, lo));
    const __m256i s = _mm256_add_epi16(
        _mm256_add_epi16(t, _mm256_set1_epi16(128)),
        _mm256_add_epi16(_mm256_mullo_epi16(dh, fy), _mm256_mulhi_epi16(_mm256_add_epi16(dl, dl), fy128)));
    return _mm256_srli_epi16(s, 8);
}

// |d| w / 255 rounded as FadeSpanBody rounds it (ad, w at most 255).
QSS_AVX2 inline __m256i FadeShare16(__m256i ad, __m256i w)
{
    const __m256i p = _mm256_add_epi16(_mm256_mullo_epi16(ad, w), _mm256_set1_epi16(127));
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(p, _mm256_set1_epi16(1)), _mm256_srli_epi16(p, 8)), 8);
}

// Thirty-two samples a step; the last few by the portable loop.
QSS_AVX2 void FadeSpanAvx2(const uint16_t* t, const uint16_t* b, int32_t fy, uint8_t* row, const uint8_t* old,
                           int32_t n)
{
    const __m256i vfy = _mm256_set1_epi16((int16_t)fy), fy128 = _mm256_set1_epi16((int16_t)(128 * fy));
    const __m256i zero = _mm256_setzero_si256();
    int32_t x = 0;
    for (; x + 32 <= n; x += 32) {
        const __m256i r = _mm256_loadu_si256((const __m256i*)(row + x));
        const __m256i o = _mm256_loadu_si256((const __m256i*)(old + x));
        const __m256i up = _mm256_subs_epu8(r, o), ad = _mm256_or_si256(up, _mm256_subs_epu8(o, r));
        const __m256i w0 = FadeWeights16(_mm256_loadu_si256((const __m256i*)(t + x)),
                                         _mm256_loadu_si256((const __m256i*)(b + x)), vfy, fy128);
        const __m256i w1 = FadeWeights16(_mm256_loadu_si256((const __m256i*)(t + x + 16)),
                                         _mm256_loadu_si256((const __m256i*)(b + x + 16)), vfy, fy128);
        const __m256i q0 = FadeShare16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(ad)), w0);
        const __m256i q1 = FadeShare16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(ad, 1)), w1);
        /* samples 0-7 16-23 | 8-15 24-31, put in order */
        const __m256i q = _mm256_permute4x64_epi64(_mm256_packus_epi16(q0, q1), 0xD8);
        const __m256i down = _mm256_cmpeq_epi8(up, zero);  // row at or below old: old - q
        _mm256_storeu_si256((__m256i*)(row + x),
                            _mm256_blendv_epi8(_mm256_add_epi8(o, q), _mm256_sub_epi8(o, q), down));
    }
    FadeSpanBody(t + x, b + x, fy, row + x, old + x, n - x);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
QSS_AVX512 inline __m512i FadeWeights32(__m512i t, __m512i b, __m512i fy, __m512i fy128)
{
    const __m512i lo = _mm512_set1_epi16(0xFF);
    const __m512i dh = _mm512_sub_epi16(_mm512_srli_epi16(b, 8), _mm512_srli_epi16(t, 8));
    const __m512i dl = _mm512_sub_epi16(_mm512_and_si512(b, lo), _mm512_and_si512(t, lo));
    const __m512i s = _mm512_add_epi16(
        _mm512_add_epi16(t, _mm512_set1_epi16(128)),
        _mm512_add_epi16(_mm512_mullo_epi16(dh, fy), _mm512_mulhi_epi16(_mm512_add_epi16(dl, dl), fy128)));
    return _mm512_srli_epi16(s, 8);
}

QSS_AVX512 inline __m512i FadeShare32(__m512i ad, __m512i w)
{
    const __m512i p = _mm512_add_epi16(_mm512_mullo_epi16(ad, w), _mm512_set1_epi16(127));
    return _mm512_srli_epi16(_mm512_add_epi16(_mm512_add_epi16(p, _mm512_set1_epi16(1)), _mm512_srli_epi16(p, 8)), 8);
}

// Sixty-four samples a step, the span's end under a mask (masked-off lanes
// are neither read nor written).
QSS_AVX512 void FadeSpanAvx512(const uint16_t* t, const uint16_t* b, int32_t fy, uint8_t* row, const uint8_t* old,
                               int32_t n)
{
    const __m512i vfy = _mm512_set1_epi16((int16_t)fy), fy128 = _mm512_set1_epi16((int16_t)(128 * fy));
    for (int32_t x = 0; x < n; x += 64) {
        const int32_t left = n - x;
        const __mmask64 m = left >= 64 ? ~0ull : (1ull << left) - 1;
        const __mmask32 m0 = (__mmask32)m, m1 = (__mmask32)(m >> 32);
        const __m512i r = _mm512_maskz_loadu_epi8(m, row + x), o = _mm512_maskz_loadu_epi8(m, old + x);
        const __m512i up = _mm512_subs_epu8(r, o), ad = _mm512_or_si512(up, _mm512_subs_epu8(o, r));
        const __m512i w0 =
            FadeWeights32(_mm512_maskz_loadu_epi16(m0, t + x), _mm512_maskz_loadu_epi16(m0, b + x), vfy, fy128);
        const __m512i w1 = FadeWeights32(_mm512_maskz_loadu_epi16(m1, t + x + 32),
                                         _mm512_maskz_loadu_epi16(m1, b + x + 32), vfy, fy128);
        const __m512i q0 = FadeShare32(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(ad)), w0);
        const __m512i q1 = FadeShare32(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(ad, 1)), w1);
        const __m512i q =
            _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi16_epi8(q0)), _mm512_cvtepi16_epi8(q1), 1);
        const __mmask64 rise = _mm512_test_epi8_mask(up, up);  // row above old: old + q
        _mm512_mask_storeu_epi8(row + x, m, _mm512_mask_blend_epi8(rise, _mm512_sub_epi8(o, q), _mm512_add_epi8(o, q)));
    }
}
// The blocked read across: two blocks a step, their mask bytes in the two
// halves of a register; the picks by byte shuffles, the mix in 16-bit lanes
// (at most 255 x 256).
QSS_AVX2 inline void AcrossMix16(__m128i a, __m128i b, const uint16_t* f, uint16_t* out)
{
    const __m256i fx = _mm256_loadu_si256((const __m256i*)f);
    const __m256i v =
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_cvtepu8_epi16(a), _mm256_sub_epi16(_mm256_set1_epi16(256), fx)),
                         _mm256_mullo_epi16(_mm256_cvtepu8_epi16(b), fx));
    _mm256_storeu_si256((__m256i*)out, v);
}

QSS_AVX2 void AcrossAvx2(const uint8_t* r, const int32_t* base, const uint8_t* i0, const uint8_t* i1, const uint16_t* f,
                         int32_t x0, int32_t x1, uint16_t* out)
{
    int32_t x = x0;
    for (; x + 32 <= x1; x += 32) {
        const __m256i v =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i*)(r + base[x >> 4]))),
                                    _mm_loadu_si128((const __m128i*)(r + base[(x >> 4) + 1])), 1);
        const __m256i a = _mm256_shuffle_epi8(v, _mm256_loadu_si256((const __m256i*)(i0 + x)));
        const __m256i b = _mm256_shuffle_epi8(v, _mm256_loadu_si256((const __m256i*)(i1 + x)));
        AcrossMix16(_mm256_castsi256_si128(a), _mm256_castsi256_si128(b), f + x, out + (x - x0));
        AcrossMix16(_mm256_extracti128_si256(a, 1), _mm256_extracti128_si256(b, 1), f + x + 16, out + (x - x0 + 16));
    }
    if (x < x1) {
        const __m128i v = _mm_loadu_si128((const __m128i*)(r + base[x >> 4]));
        AcrossMix16(_mm_shuffle_epi8(v, _mm_loadu_si128((const __m128i*)(i0 + x))),
                    _mm_shuffle_epi8(v, _mm_loadu_si128((const __m128i*)(i1 + x))), f + x, out + (x - x0));
    }
}

// Four blocks a step; what is left by the two-block form.
QSS_AVX512 inline void AcrossMix32(__m256i a, __m256i b, const uint16_t* f, uint16_t* out)
{
    const __m512i fx = _mm512_loadu_si512(f);
    const __m512i v =
        _mm512_add_epi16(_mm512_mullo_epi16(_mm512_cvtepu8_epi16(a), _mm512_sub_epi16(_mm512_set1_epi16(256), fx)),
                         _mm512_mullo_epi16(_mm512_cvtepu8_epi16(b), fx));
    _mm512_storeu_si512(out, v);
}

QSS_AVX512 void AcrossAvx512(const uint8_t* r, const int32_t* base, const uint8_t* i0, const uint8_t* i1,
                             const uint16_t* f, int32_t x0, int32_t x1, uint16_t* out)
{
    int32_t x = x0;
    for (; x + 64 <= x1; x += 64) {
        const int32_t* k = base + (x >> 4);
        __m512i v = _mm512_castsi128_si512(_mm_loadu_si128((const __m128i*)(r + k[0])));
        v = _mm512_inserti32x4(v, _mm_loadu_si128((const __m128i*)(r + k[1])), 1);
        v = _mm512_inserti32x4(v, _mm_loadu_si128((const __m128i*)(r + k[2])), 2);
        v = _mm512_inserti32x4(v, _mm_loadu_si128((const __m128i*)(r + k[3])), 3);
        const __m512i a = _mm512_shuffle_epi8(v, _mm512_loadu_si512(i0 + x));
        const __m512i b = _mm512_shuffle_epi8(v, _mm512_loadu_si512(i1 + x));
        AcrossMix32(_mm512_castsi512_si256(a), _mm512_castsi512_si256(b), f + x, out + (x - x0));
        AcrossMix32(_mm512_extracti64x4_epi64(a, 1), _mm512_extracti64x4_epi64(b, 1), f + x + 32, out + (x - x0 + 32));
    }
    if (x < x1) AcrossAvx2(r, base, i0, i1, f, x, x1, out + (x - x0));
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

using FadeSpanFn = void (*)(const uint16_t*, const uint16_t*, int32_t, uint8_t*, const uint8_t*, int32_t);

FadeSpanFn FadeSpanFor(int32_t kernels)
{
#ifdef QSS_HAVE_FADE_KERNELS
    static const bool kAvx2 = qsvl::CpuHas(qsvl::kCpuAvx2);
    static const bool kAvx512 = qsvl::CpuHas(qsvl::kCpuAvx512f | qsvl::kCpuAvx512bw);
    if (kAvx512 && kernels == QSS_KERNELS_BEST) return FadeSpanAvx512;
    if (kAvx2 && kernels != QSS_KERNELS_NO_AVX2) return FadeSpanAvx2;
#endif
    (void)kernels;
    return FadeSpanBase;
}

// The blocked read across of a kernel set (none: the loop).
AcrossFn AcrossFor(int32_t kernels)
{
#ifdef QSS_HAVE_FADE_KERNELS
    static const bool kAvx2 = qsvl::CpuHas(qsvl::kCpuAvx2);
    static const bool kAvx512 = qsvl::CpuHas(qsvl::kCpuAvx512f | qsvl::kCpuAvx512bw);
    if (kAvx512 && kernels == QSS_KERNELS_BEST) return AcrossAvx512;
    if (kAvx2 && kernels != QSS_KERNELS_NO_AVX2) return AcrossAvx2;
#endif
    (void)kernels;
    return nullptr;
}

// Rows y0 .. y1 - 1 of a softened plane faded back to the rows as they were
// (`was`, row y at was + y * wasStride) by the skin weight. A row's weights
// are the two mask rows around it read across once and mixed by the row's
// fraction; plane rows between the same mask rows reuse the two. Rows the
// soften left as they were are passed over.
void FadeRows(const BandWeights& bw, FadeSpanFn fade, uint8_t* rows, int32_t stride, const uint8_t* was,
              intptr_t wasStride, int32_t y0, int32_t y1)
{
    constexpr int32_t kSpan = 512;
    uint16_t across[2][kSpan];
    for (int32_t x0 = 0; x0 < bw.pw; x0 += kSpan) {
        const int32_t x1 = x0 + kSpan < bw.pw ? x0 + kSpan : bw.pw, n = x1 - x0;
        int32_t held[2] = {-1, -1};  // the mask rows in across[0], across[1]
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t* row = rows + (intptr_t)y * stride + x0;
            const uint8_t* old = was + y * wasStride + x0;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
            // The same columns of the next strip's row asked for from memory
            // (a hint: rows past the plane are never read).
            for (int32_t k = 0; k < n; k += 64)
                _mm_prefetch((const char*)(row + (intptr_t)(y1 - y0) * stride + k), _MM_HINT_T0);
#endif
            if (std::memcmp(row, old, (size_t)n) == 0) continue;
            int32_t m0;
            const int32_t fy = bw.RowOf(y, &m0);
            const int32_t m1 = m0 + 1 >= bw.band->height ? bw.band->height - 1 : m0 + 1;
            const uint16_t* h[2] = {nullptr, nullptr};
            const int32_t want[2] = {m0, m1};
            for (int32_t k = 0; k < 2; ++k) {
                for (int32_t s = 0; s < 2 && !h[k]; ++s)
                    if (held[s] == want[k]) h[k] = across[s];
            }
            for (int32_t k = 0; k < 2; ++k) {
                if (h[k]) continue;
                // the slot the other row does not use
                const int32_t s = (h[1 - k] == across[0]) ? 1 : 0;
                bw.Across(want[k], x0, x1, across[s]);
                held[s] = want[k];
                h[k] = across[s];
            }
            fade(h[0], h[1], fy, row, old, n);
        }
    }
}

// The softened plane faded back to the plane as it was (`was`, pw bytes a
// row), row by row (each row from its own samples alone: bands of rows at
// once).
void FadeBack(QTHR_POOL* pool, uint8_t* rows, int32_t stride, const uint8_t* was, BandWeights& bw, int32_t kernels)
{
    bw.Columns();
    const FadeSpanFn fade = FadeSpanFor(kernels);
    qthr::ForRowBands(pool, 0, bw.ph, 16,
                      [&](int32_t top, int32_t bottom) { FadeRows(bw, fade, rows, stride, was, bw.pw, top, bottom); });
}

// Bytes of a plane's column tables for the fade: a column's mask column and
// fraction (two words), its blocked picks and fraction (four bytes), and a
// block start every sixteen columns.
int64_t FadeColumnBytes(int32_t pw)
{
    return (int64_t)pw * 12 + (pw / 16 + 1) * 4;
}

// The fade's weights of a plane of pw x ph samples over the band window,
// its column tables at `cols` (FadeColumnBytes).
BandWeights FadeWeightsOver(uint8_t* cols, const QIMG_MASK* band, int32_t c, int32_t left, int32_t top, int32_t W,
                            int32_t H, int32_t pw, int32_t ph, int32_t kernels)
{
    return BandWeights{band,
                       c,
                       left,
                       top,
                       W,
                       H,
                       pw,
                       ph,
                       (int32_t*)cols,
                       (int32_t*)cols + pw,
                       AcrossFor(kernels),
                       (int32_t*)(cols + 12 * pw),
                       cols + 8 * pw,
                       cols + 9 * pw,
                       (uint16_t*)(cols + 10 * pw)};
}

// Rows of a strip: plane rows [a, b) of the window's level 0 as a plane of
// its own (no margins) at `data`, `stride` bytes a row, over the same image
// samples; the image transfers move exactly these rows.
QIMG_BPLANE StripOf(const QIMG_BPLANE& l0, uint8_t* data, int32_t stride, int32_t a, int32_t b)
{
    QIMG_BPLANE s = l0;
    s.data = data;
    s.stride = stride;
    s.width = l0.width - l0.margin.left - l0.margin.right;
    s.height = b - a;
    s.margin = QRECT{0, 0, 0, 0};
    s.originY = l0.originY + a;
    return s;
}

// The softened window faded back to the window as it was by the band's skin
// weight and written into the image, a strip of rows at a time: the window
// as it was is read again from the source image (the pyramid's load of those
// rows alone), each plane's rows faded in place, and the rows stored, so that
// the rows stay in the cache from the fade to the store and the window needs
// no copy. Hair, background and the jaw's edge keep their own pixels (the
// pyramid's levels are smoothed and their detail scaled over the whole
// window, which smeared hair and background across the jaw line). The source
// rows are read before the same rows are written: src may be dst. Without
// room for the strips the window is written as the pyramid gives it.
int32_t FadeAndStore(QMEM_HANDLE hMem, QIMG_PYRAMID& pyr, const QIMG_IMAGE* src, QIMG_IMAGE* dst, const QIMG_MASK* band,
                     int32_t c, int32_t left, int32_t top, const int32_t window[2], QTHR_POOL* pool)
{
    constexpr int32_t kStrip = 16;  // luma rows a strip (even: half as many chroma rows)
    const int32_t planes = pyr.planeCount < 4 ? pyr.planeCount : 4;
    int32_t pw[4] = {}, ph[4] = {}, half[4] = {};
    int64_t colBytes = 0, stripBytes = 0;
    for (int32_t pl = 0; pl < planes; ++pl) {
        const QIMG_BPLANE& l0 = pyr.planes[pl].level[0];
        pw[pl] = InnerW(l0);
        ph[pl] = InnerH(l0);
        half[pl] = pl > 0 && ph[0] > 1 && 2 * ph[pl] <= ph[0] + 1 ? 1 : 0;
        colBytes += Align4((int32_t)FadeColumnBytes(pw[pl]));
        stripBytes += (int64_t)Align4(pw[pl]) * (kStrip >> half[pl]);
    }
    int32_t strips = 0;
    for (int32_t pl = 0; pl < planes; ++pl) {
        const int32_t rows = kStrip >> half[pl], n = (ph[pl] + rows - 1) / rows;
        if (n > strips) strips = n;
    }
    if (strips < 1 || pw[0] < 1) return QFS_OK;
    // One strip's rows as they were for every band (one band where there is
    // no room for more).
    int32_t bands = qthr::RowBandCount(pool, strips, (qthr::MinRowsFor(pw[0], 1 << 16) + kStrip - 1) / kStrip);
    uint8_t* cols = colBytes <= INT32_MAX ? (uint8_t*)QMem_Alloc(hMem, (int32_t)colBytes) : nullptr;
    uint8_t* scratch = nullptr;
    for (; cols && bands >= 1; bands = bands > 1 ? 1 : 0) {
        const int64_t bytes = stripBytes * bands;
        scratch = bytes <= INT32_MAX ? (uint8_t*)QMem_Alloc(hMem, (int32_t)bytes) : nullptr;
        if (scratch) break;
    }
    if (!scratch) {
        if (cols) QMem_Free(hMem, cols);
        return QImg_PyrStoreImageBands(&pyr, dst, 0, pool);
    }
    BandWeights bw[4];
    for (int32_t pl = 0, at = 0; pl < planes; ++pl) {
        bw[pl] = FadeWeightsOver(cols + at, band, c, left, top, window[0], window[1], pw[pl], ph[pl], QSS_KERNELS_BEST);
        bw[pl].Columns();
        at += Align4((int32_t)FadeColumnBytes(pw[pl]));
    }
    const FadeSpanFn fade = FadeSpanFor(QSS_KERNELS_BEST);
    qthr::ForNumberedBands(pool, 0, strips, bands, [&](int32_t k, int32_t s0, int32_t s1) {
        uint8_t* was = scratch + (intptr_t)k * stripBytes;
        for (int32_t s = s0; s < s1; ++s) {
            QIMG_BPLANE old[4], cur[4];
            QIMG_PYRPLANE oldPl[4] = {}, curPl[4] = {};
            int32_t a[4], b[4];
            uint8_t* at = was;
            for (int32_t pl = 0; pl < planes; ++pl) {
                const QIMG_BPLANE& l0 = pyr.planes[pl].level[0];
                const int32_t rows = kStrip >> half[pl];
                a[pl] = s * rows < ph[pl] ? s * rows : ph[pl];
                b[pl] = a[pl] + rows < ph[pl] ? a[pl] + rows : ph[pl];
                old[pl] = StripOf(l0, at, Align4(pw[pl]), a[pl], b[pl]);
                cur[pl] =
                    StripOf(l0, (uint8_t*)l0.data + (intptr_t)(l0.margin.top + a[pl]) * l0.stride + l0.margin.left,
                            l0.stride, a[pl], b[pl]);
                oldPl[pl] = QIMG_PYRPLANE{1, &old[pl], nullptr};
                curPl[pl] = QIMG_PYRPLANE{1, &cur[pl], nullptr};
                at += (intptr_t)Align4(pw[pl]) * rows;
            }
            QIMG_PYRAMID asWas{planes, oldPl}, softened{planes, curPl};
            QIMG_IMAGE in = *src;
            QImg_PyrStoreImageTiledBands(&asWas, &in, 1, nullptr, nullptr);
            for (int32_t pl = 0; pl < planes; ++pl) {
                const QIMG_BPLANE& l0 = pyr.planes[pl].level[0];
                uint8_t* rows = (uint8_t*)l0.data + (intptr_t)l0.margin.top * l0.stride + l0.margin.left;
                const intptr_t wasStride = old[pl].stride;
                FadeRows(bw[pl], fade, rows, l0.stride, (const uint8_t*)old[pl].data - a[pl] * wasStride, wasStride,
                         a[pl], b[pl]);
            }
            QImg_PyrStoreImageTiledBands(&softened, dst, 0, nullptr, nullptr);
        }
    });
    QMem_Free(hMem, scratch);
    QMem_Free(hMem, cols);
    return QFS_OK;
}

// The weight map over the band's box and a margin of four, cleared.
int32_t AllocWeightMap(QMEM_HANDLE hMem, QSS_WEIGHTMAP& map, const QRECT& b)
{
    const int32_t bw = b.right - b.left, bh = b.bottom - b.top;
    map.width = bw + 8;
    map.height = bh + 8;
    map.stride = Align4(bw + 8);
    map.margin = QRECT{4, 4, 4, 4};
    const int64_t bytes = (int64_t)map.stride * map.height;
    map.data = bytes <= INT32_MAX ? (uint8_t*)QMem_Alloc(hMem, (int32_t)bytes) : nullptr;
    if (!map.data) return QFS_ERR_NOMEM;
    std::memset(map.data, 0, (size_t)bytes);
    return QFS_OK;
}

// A detail level (with its margins) scaled by gain/256, rows in bands.
int32_t ScaleDetail(QIMG_BPLANE& det, int32_t gain, QTHR_POOL* pool)
{
    std::atomic<int32_t> failed{0};
    qthr::ForRowBands(pool, 0, det.height, qthr::MinRowsFor(det.width, 1 << 16), [&](int32_t y0, int32_t y1) {
        uint8_t* rows = (uint8_t*)det.data + (intptr_t)y0 * det.stride;
        const int32_t rc =
            QImg_ScalePlane(rows, det.stride, det.type, rows, det.stride, det.type, det.width, y1 - y0, gain);
        if (rc != 0) failed.store(rc, std::memory_order_relaxed);
    });
    return failed.load(std::memory_order_relaxed);
}

// The pool for a level's block matching: its strips of block rows on the
// workers from p->stripSamples samples on; smaller levels on the calling
// thread (their hand-offs cost about what the strips save: the close-up's
// soften on four threads, every level's strips on the workers against the
// luma's finest level's alone, medians 13.0-15.4 against 12.2-13.7 ms at
// load 5-7).
QTHR_POOL* StripPool(QTHR_POOL* pool, const QIMG_BPLANE& level, const QSS_SOFTENPARAM* p)
{
    return (int64_t)InnerW(level) * InnerH(level) >= p->stripSamples ? pool : nullptr;
}

// Whether the luma's finest level is large enough for its own work to be
// shared by the planes' runners while the planes run side by side (its
// first decomposition step in parts, its matching's strips beside level 1's
// walk): from half the strip size. Below the strip size the chroma planes
// (half the luma's work or less) are done long before the luma's chain of
// levels, whose finest level then ran on the luma's runner alone (the
// close-up's second band, 1312 x 480: its level 0 about 0.7 ms of the
// band's 2.2 on four threads, the other three runners idle).
bool LumaShared(const QIMG_BPLANE& level0, const QSS_SOFTENPARAM* p)
{
    return (int64_t)InnerW(level0) * InnerH(level0) * 2 >= p->stripSamples;
}

// Step F of one plane's levels, coarsest first: the level's detail scaled
// (and smoothed on chroma) and expanded into the finer level, which is
// smoothed by the weight map (luma on every level, chroma on the coarsest
// only). The map is built from the luma's coarsest level, which is final
// once the luma's first step has run. `pool` takes the rows of the level's
// own steps, `strips` the block matching of its large levels (StripPool).
// A chroma level's step may be cut in two: its detail's part (the map, the
// detail scaled and smoothed), which reads no coarser level of the plane,
// and the rest (the expansion into the level).
enum LevelPart { kWholeLevel, kDetailPart, kAfterDetail };

int32_t SoftenPlaneLevel(QMEM_HANDLE hMem, QIMG_PYRAMID& pyr, int32_t pl, int32_t F, QSS_WEIGHTMAP& map,
                         const QIMG_MASK* band, int32_t c, const QSS_SOFTENPARAM* p, QTHR_POOL* pool, QTHR_POOL* strips,
                         LevelPart part = kWholeLevel)
{
    const int32_t D = p->lumaDepth, Dc = p->chromaDepth;
    const int32_t X = c >> (D - 1) < 1 ? 1 : c >> (D - 1);
    QIMG_PYRPLANE& pp = pyr.planes[pl];
    const int32_t Dp = pl == 0 ? D : Dc;
    const int32_t* strength = pl == 0 ? p->lumaStrength : p->chromaStrength;
    const int32_t* mapGain = pl == 0 ? p->lumaMapGain : p->chromaMapGain;
    const int32_t* detailGain = pl == 0 ? p->lumaDetailGain : p->chromaDetailGain;
    const int32_t flagWord = pl == 0 ? p->lumaFlags : p->chromaFlags;
    const int32_t lumaW = InnerW(pyr.planes[0].level[0]), lumaH = InnerH(pyr.planes[0].level[0]);
    const int32_t sx = lumaW > 0 ? (int32_t)((int64_t)c * InnerW(pp.level[0]) / lumaW) : c;
    const int32_t sy = lumaH > 0 ? (int32_t)((int64_t)c * InnerH(pp.level[0]) / lumaH) : c;
    const int32_t A = strength[F];
    const int32_t blend = A >= 256 ? 0 : 256 - A;
    const int32_t flags = FlagByte(flagWord, F);
    const bool coarsest = F == Dp - 1;
    const bool split = pl != 0 && !coarsest && part != kWholeLevel;
    if (!split || part == kDetailPart) {
        map.xStep = PowerOfTwoAtMost(sx >> F);
        map.yStep = PowerOfTwoAtMost(sy >> F);
        if (flags) BuildWeightMap(&map, band, pyr.planes[0].level[D - 1], X, mapGain[F]);
    }
    int32_t rc = 0;
    if (!coarsest) {
        QIMG_BPLANE& det = pp.detail[F];
        if (pl == 0) {
            // The luma's detail scaled as it is added back (read once).
            rc = QImg_PyrExpandLevelIntoScaledBands(hMem, &pp.level[F], &det, &pp.level[F + 1], detailGain[F], pool);
        } else {
            if (part != kAfterDetail) {
                rc = ScaleDetail(det, detailGain[F], pool);
                if (rc == 0) {
                    const QSS_LEVELPARAM lp = {blend, pl, F, flags, nullptr, 0, nullptr};
                    rc = QSS_SmoothLevelOn(hMem, &det, &map, &lp, &det, StripPool(strips, det, p));
                }
            }
            if (part == kDetailPart) return rc;
            if (rc == 0) rc = QImg_PyrExpandLevelIntoBands(hMem, &pp.level[F], &det, &pp.level[F + 1], pool);
        }
    }
    if (rc == 0 && (pl == 0 || coarsest)) {
        const QSS_LEVELPARAM lp = {blend, pl, F, flags, coarsest ? nullptr : &pp.level[F + 1], 0, nullptr};
        rc = QSS_SmoothLevelOn(hMem, &pp.level[F], &map, &lp, &pp.level[F], StripPool(strips, pp.level[F], p));
    }
    return rc;
}

// A plane's steps from level `from` down to level `to` (the finest).
int32_t SoftenPlaneLevels(QMEM_HANDLE hMem, QIMG_PYRAMID& pyr, int32_t pl, int32_t from, QSS_WEIGHTMAP& map,
                          const QIMG_MASK* band, int32_t c, const QSS_SOFTENPARAM* p, QTHR_POOL* pool,
                          QTHR_POOL* strips, int32_t to = 0)
{
    int32_t rc = 0;
    for (int32_t F = from; rc == 0 && F >= to; --F)
        rc = SoftenPlaneLevel(hMem, pyr, pl, F, map, band, c, p, pool, strips);
    return rc;
}

// Rows [a, b) of a level's allocation as a level of their own over the same
// image rows (the pyramid's calls on it touch exactly these rows).
QIMG_BPLANE RowsOf(const QIMG_BPLANE& l, int32_t a, int32_t b)
{
    a = a < 0 ? 0 : (a > l.height ? l.height : a);
    b = b < a ? a : (b > l.height ? l.height : b);
    const int32_t innerTop = l.margin.top, innerBottom = l.height - l.margin.bottom;
    QIMG_BPLANE v = l;
    v.data = (uint8_t*)l.data + (intptr_t)a * l.stride;
    v.height = b - a;
    v.margin.top = a < innerTop ? (innerTop < b ? innerTop : b) - a : 0;
    v.originY = l.originY + (a > innerTop ? a - innerTop : 0);
    v.margin.bottom = b > innerBottom ? b - (a > innerBottom ? a : innerBottom) : 0;
    return v;
}

// Wait until v holds at least `want` (a few microseconds spinning, then
// asleep until it changes).
void WaitAtLeast(const std::atomic<int32_t>& v, int32_t want)
{
    for (int spin = 0; spin < 2000 && v.load(std::memory_order_acquire) < want;) ++spin;
    for (int32_t now = v.load(std::memory_order_acquire); now < want; now = v.load(std::memory_order_acquire))
        v.wait(now, std::memory_order_acquire);
}

// The same, spinning up to `spin` first: for a wait that is short where the
// runners have their processors (a part or two of work), where a runner put
// to sleep would on a loaded machine wait far longer for its processor back.
void WaitAtLeastSpinning(const std::atomic<int32_t>& v, int32_t want, std::chrono::microseconds spin)
{
    const auto until = std::chrono::steady_clock::now() + spin;
    for (int32_t k = 1; v.load(std::memory_order_acquire) < want; ++k) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
        _mm_pause();
#endif
        if ((k & 63) == 0 && std::chrono::steady_clock::now() >= until) break;
    }
    WaitAtLeast(v, want);
}

// The luma's two finest levels at once, in one job: its first band walks
// level 1's strips in turn (level 1 is below the size whose strips go to the
// workers) and tells how far its rows are final; level 0's strips, the
// job's other bands, start as soon as the level-1 rows they read are, each
// first expanding its own rows of level 0 (level 1 enlarged plus the scaled
// detail) and then waiting for the strip above to have expanded the rows
// its first blocks read. Each step reads and writes what it does
// when the levels run one after the other (level 0 whole, then matched), so
// the bytes are the same. (One after the other, level 0's expansion ran on
// the luma's runner alone and its strips waited for the whole of level 1,
// while the fourth runner and those done with the chroma planes sat idle.)
struct LumaPair {
    QIMG_BPLANE* level0;
    const QIMG_BPLANE* detail0;
    const QIMG_BPLANE* level1;
    int32_t gain;
    int32_t n;                       // level 0's strips (QSS_BlockMatchStrips)
    int32_t tops[17];                // their first sample rows
    QMEM_HANDLE part[16];            // each strip's scratch for its expansion
    std::atomic<int32_t> final1{0};  // level 1's inner rows above this are final
    std::atomic<int32_t> expanded[16];
    std::atomic<int32_t> failed{0};
    void* owner = nullptr;  // the caller's job (its level-1 walk)

    // Allocation rows of level 0 that strip k expands: from its first sample
    // row (the first strip from the top of the allocation) to the next
    // strip's (the last to the bottom).
    int32_t From(int32_t k) const { return k == 0 ? 0 : level0->margin.top + tops[k]; }
    int32_t To(int32_t k) const { return k + 1 >= n ? level0->height : level0->margin.top + tops[k + 1]; }

    void Expand(int32_t k)
    {
        const int32_t a = From(k), b = To(k);
        // the level-1 rows the expansion and the strip's guide read: half
        // the strip's rows and a few more
        const int32_t need = k + 1 >= n ? INT32_MAX : (b - level0->margin.top + 16) / 2 + 8;
        WaitAtLeast(final1, need);
        QIMG_BPLANE t = RowsOf(*level0, a, b);
        const int32_t shift = level0->margin.top - detail0->margin.top;  // detail row of a level row: minus this
        QIMG_BPLANE d = RowsOf(*detail0, a - shift, b - shift);
        const int32_t rc = QImg_PyrExpandLevelIntoScaledBands(part[k], &t, &d, level1, gain, nullptr);
        if (rc != 0) failed.store(rc, std::memory_order_relaxed);
        expanded[k].store(1, std::memory_order_release);
        expanded[k].notify_all();
    }

    static void Ready(void* ctx, int32_t k, int32_t n, int32_t, int32_t)
    {
        LumaPair& me = *(LumaPair*)ctx;
        if (n != me.n || k < 0 || k >= n) return;
        me.Expand(k);
        if (k > 0) WaitAtLeast(me.expanded[k - 1], 1);  // the rows above the strip's top
    }
    static void Done(void* ctx, int32_t rows)
    {
        LumaPair& me = *(LumaPair*)ctx;
        me.final1.store(rows, std::memory_order_release);
        me.final1.notify_all();
    }
};

// A band's planes run side by side on the engine's workers, one runner a
// plane in a single job: each plane's decomposition, then (after the luma's
// coarsest level, which every plane's weight map reads) the rest of the luma
// and each chroma plane's steps. (Two jobs, the decompositions and then the
// steps, woke the workers twice a band; on loaded processors a worker woken
// late held up the second job's start.) A plane's work reads and writes only its own levels and the luma's final
// coarsest level, so the bytes are those of the planes one after the other.
// The chroma planes get their own weight map and a scratch pool of their own
// (the engine's pool serves one thread at a time), taken from the band's
// memory beforehand; without workers or room for them the planes run one
// after the other.
class PlaneRuns {
    struct Run;

public:
    PlaneRuns(QMEM_HANDLE hMem, QIMG_PYRAMID& pyr, QSS_WEIGHTMAP& map, const QIMG_MASK* band, int32_t c,
              const QSS_SOFTENPARAM* p, QTHR_POOL* pool)
        : hMem_(hMem), pyr_(pyr), band_(band), c_(c), p_(p), pool_(pool), planes_(pyr.planeCount)
    {
        for (int32_t pl = 0; pl < 4; ++pl) {
            run_[pl].pl = pl;
            run_[pl].mem = hMem;
            run_[pl].map = map;
        }
        apart_ = planes_ >= 2 && planes_ <= 4 && qthr::BandCount(pool) >= 2;
        const int32_t mapBytes = map.stride * map.height;
        for (int32_t pl = 0; pl < planes_ && apart_; ++pl) {
            Run& r = run_[pl];
            if (pl > 0) {
                r.map.data = (uint8_t*)QMem_Alloc(hMem, mapBytes);
                apart_ = r.map.data != nullptr;
                if (!apart_) break;
                std::memset(r.map.data, 0, (size_t)mapBytes);
            }
            if (!hMem) continue;
            // Every plane's scratch apart: a band that runs at all never
            // runs out of memory midway where the planes one after the other
            // would not.
            const int32_t scratch = ScratchBytes(pyr.planes[pl]);
            r.arena = QMem_Alloc(hMem, scratch);
            apart_ = r.arena != nullptr;
            if (apart_) r.mem = QMem_CreatePool(r.arena, scratch);
        }
        if (!apart_) Release();
        if (apart_ && PairFits()) {
            const int64_t bytes =
                (int64_t)PairMatcherBytes(pyr.planes[0].level[0]) + 16 * (int64_t)PairPartBytes(pyr.planes[0].level[0]);
            pairArena_ = bytes <= INT32_MAX ? QMem_Alloc(hMem, (int32_t)bytes) : nullptr;
        }
        if (apart_ && qthr::BandCount(pool) > planes_ && p_->chromaDepth >= 2) {
            // The idle runner's map and scratch (DetailsAhead); without room
            // the chroma planes smooth their finest detail themselves.
            ahead_.pl = -1;
            ahead_.map = map;
            ahead_.map.data = (uint8_t*)QMem_Alloc(hMem, mapBytes);
            aheadOn_ = ahead_.map.data != nullptr;
            if (aheadOn_) std::memset(ahead_.map.data, 0, (size_t)mapBytes);
            if (aheadOn_ && hMem) {
                int32_t scratch = 0;
                for (int32_t pl = 1; pl < planes_; ++pl) {
                    const int32_t b = ScratchBytes(pyr.planes[pl]);
                    scratch = b > scratch ? b : scratch;
                }
                ahead_.arena = QMem_Alloc(hMem, scratch);
                if (ahead_.arena) {
                    ahead_.mem = QMem_CreatePool(ahead_.arena, scratch);
                } else {
                    QMem_Free(hMem, ahead_.map.data);
                    ahead_.map.data = nullptr;
                    aheadOn_ = false;
                }
            }
        }
        // The luma's first decomposition step in parts (LumaParts): a large
        // window's, where every runner has scratch rows of its own.
        const int32_t partBytes =
            apart_ && LumaShared(pyr.planes[0].level[0], p) ? QImg_PyrDecomposePartBytes(&pyr.planes[0], 0) : 0;
        if (partBytes > 0 && (int64_t)partBytes * (planes_ + 1) <= INT32_MAX) {
            partArena_ = (uint8_t*)QMem_Alloc(hMem, partBytes * (planes_ + 1));
            if (partArena_) {
                partBytes_ = partBytes;
                parts_ = kLumaParts;
            }
        }
    }
    ~PlaneRuns()
    {
        if (apart_) Release();
    }
    PlaneRuns(const PlaneRuns&) = delete;
    PlaneRuns& operator=(const PlaneRuns&) = delete;

    // Every plane decomposed and softened: while the planes run side by
    // side, in one job, each chroma plane waiting after its decomposition
    // for the luma's coarsest level to be final (its weight map's source);
    // else the planes' decompositions, then their steps. The first failure's
    // code (a decomposition's before any step's, planes in order).
    int32_t SoftenAll()
    {
        if (!apart_) {
            const int32_t rc = Decompose();
            return rc != 0 ? rc : Soften();
        }
        lumaReady_.store(kLumaPending, std::memory_order_relaxed);
        for (int32_t pl = 0; pl < 4; ++pl) {
            detailState_[pl].store(kDetailFree, std::memory_order_relaxed);
            decomposedOk_[pl].store(0, std::memory_order_relaxed);
        }
        partNext_.store(0, std::memory_order_relaxed);
        partsDone_.store(0, std::memory_order_relaxed);
        Each([](PlaneRuns& me, Run& r) {
            if (r.pl < 0) {
                me.LumaParts(me.planes_);
                me.DetailsAhead();
                return;
            }
            if (r.pl == 0 && me.parts_) {
                // the first step's parts with whoever else takes them, then
                // the rest on this runner
                me.LumaParts(0);
                WaitAtLeastSpinning(me.partsDone_, me.parts_, std::chrono::microseconds(500));
                QImg_PyrDecomposeLevelJoin(&me.pyr_.planes[0], 0, me.parts_, me.partArena_);
                r.rc = QImg_PyrDecomposePlaneFrom(r.mem, &me.pyr_.planes[0], nullptr, 1, nullptr, -1);
            } else {
                // the luma's parts first (its chain leads; this plane's
                // levels wait for its coarsest level anyway), then the plane
                me.LumaParts(r.pl);
                r.rc = QImg_PyrDecomposePlaneBands(r.mem, &me.pyr_.planes[r.pl], nullptr, me.Inner());
            }
            r.decomposed = r.rc;
            me.decomposedOk_[r.pl].store(r.rc == 0 ? 1 : 0, std::memory_order_release);
            if (r.pl == 0) {
                if (r.rc == 0) r.rc = me.SoftenLumaCoarsest();
                me.lumaReady_.store(r.rc == 0 ? kLumaReady : kLumaFailed, std::memory_order_release);
                me.lumaReady_.notify_all();
            } else if (r.rc == 0) {
                me.WaitForLuma();
            }
            if (r.rc == 0 && me.lumaReady_.load(std::memory_order_acquire) == kLumaReady) me.SoftenLevels(r);
        });
        for (int32_t pl = 0; pl < planes_; ++pl)
            if (run_[pl].decomposed != 0) return run_[pl].decomposed;
        return FirstFailure();
    }

private:
    // The luma's decomposition leads its chain of levels (each level's step
    // reads the one before), which the soften's end waits on, and every
    // plane's steps wait for its coarsest level (their weight maps' source):
    // its first step (three quarters of the work) is cut into parts by
    // coarse rows, which every runner takes in turn until none is left
    // before anything else (a chroma plane's runner then decomposes its
    // plane while the luma's runner joins the parts, the rows between two
    // parts and the mirrored borders, and goes on down the levels). With
    // the chroma planes decomposed first, the parts fell mostly to the
    // luma's runner and the fourth, and the chroma runners then waited for
    // the luma's coarsest level. `slot`: the runner's scratch rows.
    void LumaParts(int32_t slot)
    {
        if (!parts_) return;
        uint8_t* scratch = partArena_ + (intptr_t)slot * partBytes_;
        for (int32_t k; (k = partNext_.fetch_add(1, std::memory_order_relaxed)) < parts_;) {
            QImg_PyrDecomposeLevelPart(&pyr_.planes[0], 0, k, parts_, scratch);
            if (partsDone_.fetch_add(1, std::memory_order_acq_rel) + 1 == parts_) partsDone_.notify_all();
        }
    }

    // A few microseconds for the luma's coarsest level, then asleep until it
    // is done (or failed).
    void WaitForLuma()
    {
        for (int spin = 0; spin < 2000 && lumaReady_.load(std::memory_order_acquire) == kLumaPending;) ++spin;
        lumaReady_.wait(kLumaPending, std::memory_order_acquire);
    }

    // The runner left over when the planes run side by side: each chroma
    // plane's finest detail scaled and smoothed (which reads the plane's
    // own decomposition and the luma's coarsest level, no coarser chroma
    // level) while the plane's runner does its coarser levels. A plane is
    // taken only once decomposed and not yet taken by its own runner, so
    // nothing here waits on a band that may not have started.
    void DetailsAhead()
    {
        WaitForLuma();
        if (lumaReady_.load(std::memory_order_acquire) != kLumaReady) return;
        for (int32_t pl = 1; pl < planes_; ++pl) {
            if (decomposedOk_[pl].load(std::memory_order_acquire) != 1) continue;
            int32_t free = kDetailFree;
            if (!detailState_[pl].compare_exchange_strong(free, kDetailTaken, std::memory_order_acq_rel)) continue;
            detailRc_[pl] =
                SoftenPlaneLevel(ahead_.mem, pyr_, pl, 0, ahead_.map, band_, c_, p_, nullptr, pool_, kDetailPart);
            detailState_[pl].store(kDetailDone, std::memory_order_release);
            detailState_[pl].notify_all();
        }
    }

    int32_t Decompose()
    {
        Each([](PlaneRuns& me, Run& r) {
            r.rc = QImg_PyrDecomposePlaneBands(r.mem, &me.pyr_.planes[r.pl], nullptr, me.Inner());
        });
        return FirstFailure();
    }

    int32_t Soften()
    {
        const int32_t rc = SoftenLumaCoarsest();
        if (rc != 0) return rc;
        Each([](PlaneRuns& me, Run& r) { me.SoftenLevels(r); });
        return FirstFailure();
    }

    // The luma's first step, on its coarsest level (which every plane's
    // weight map reads).
    int32_t SoftenLumaCoarsest()
    {
        return SoftenPlaneLevel(run_[0].mem, pyr_, 0, p_->lumaDepth - 1, run_[0].map, band_, c_, p_, pool_, pool_);
    }

    // A plane's steps after the luma's first. The block matching's strips
    // never wait on one another, so a plane's large levels hand theirs to
    // the workers even while the planes run side by side: the luma (twice a
    // chroma plane's work, the soften's critical path) no longer runs its
    // finest level alone while the workers done with the chroma planes and
    // the fourth runner sit idle. (Its rows of blocks as a wavefront beside
    // the chroma planes lost more than they gained on loaded processors: a
    // runner that lost its processor held up every row behind it.)
    void SoftenLevels(Run& r)
    {
        const int32_t from = r.pl == 0 ? p_->lumaDepth - 2 : p_->chromaDepth - 1;
        if (r.pl != 0 && aheadOn_ && from >= 1) {
            // the finest detail's part done here or by the idle runner,
            // whichever takes it first
            r.rc = SoftenPlaneLevels(r.mem, pyr_, r.pl, from, r.map, band_, c_, p_, Inner(), pool_, 1);
            int32_t free = kDetailFree;
            if (detailState_[r.pl].compare_exchange_strong(free, kDetailTaken, std::memory_order_acq_rel)) {
                if (r.rc == 0) r.rc = SoftenPlaneLevel(r.mem, pyr_, r.pl, 0, r.map, band_, c_, p_, Inner(), pool_);
                detailState_[r.pl].store(kDetailDone, std::memory_order_release);
                return;
            }
            WaitAtLeast(detailState_[r.pl], kDetailDone);
            if (r.rc == 0) r.rc = detailRc_[r.pl];
            if (r.rc == 0)
                r.rc = SoftenPlaneLevel(r.mem, pyr_, r.pl, 0, r.map, band_, c_, p_, Inner(), pool_, kAfterDetail);
            return;
        }
        if (r.pl != 0 || !pairArena_ || from < 1) {
            r.rc = SoftenPlaneLevels(r.mem, pyr_, r.pl, from, r.map, band_, c_, p_, Inner(), pool_);
            return;
        }
        r.rc = SoftenPlaneLevels(r.mem, pyr_, 0, from, r.map, band_, c_, p_, Inner(), pool_, 2);
        if (r.rc == 0) r.rc = SoftenLumaPair(r);
    }

    // Level 0's match parameters and its strips' first sample rows (their
    // count, 0 where the level is not matched).
    int32_t LumaLevel0Cut(QSS_MATCHPARAM* mp, int32_t tops[17]) const
    {
        const int32_t A = p_->lumaStrength[0];
        const QSS_LEVELPARAM lp = {A >= 256 ? 0 : 256 - A,   0, 0,      FlagByte(p_->lumaFlags, 0),
                                   &pyr_.planes[0].level[1], 0, nullptr};
        QSS_MatchParamFor(&lp, mp);
        return QSS_BlockMatchStrips(InnerH(pyr_.planes[0].level[0]), mp->block, tops);
    }

    // Whether the luma's levels 1 and 0 may run at once (SoftenLumaPair):
    // both matched with the same map (its gain the same on both), level 1
    // small enough to walk on the luma's runner and level 0 large enough to
    // share (LumaShared), and level 0's rows mirrored above and below the picture
    // (its expansion's last act) taken from the first and the last strip's
    // own rows, so that each strip's expansion mirrors its rows alone.
    bool PairFits() const
    {
        const int32_t D = p_->lumaDepth;
        if (!apart_ || D < 2 || pyr_.planes[0].levels < 2) return false;
        const QIMG_BPLANE& l0 = pyr_.planes[0].level[0];
        const QIMG_BPLANE& l1 = pyr_.planes[0].level[1];
        for (int32_t F = 0; F < 2; ++F) {
            const int32_t A = p_->lumaStrength[F];
            if (A <= 0 || !FlagByte(p_->lumaFlags, F)) return false;
        }
        if (p_->lumaMapGain[0] != p_->lumaMapGain[1]) return false;
        if (StripPool(pool_, l1, p_) || !LumaShared(l0, p_)) return false;
        QSS_MATCHPARAM mp;
        int32_t tops[17];
        const int32_t n = LumaLevel0Cut(&mp, tops);
        if (n < 2 || n > 16) return false;
        // the valid allocation rows [v0, v1) and the first and last strips' rows
        int32_t v0 = l0.margin.top - l0.originY, v1 = l0.margin.top - l0.originY + l0.limitY;
        v0 = v0 < 0 ? 0 : v0;
        v1 = v1 > l0.height ? l0.height : v1;
        const int32_t firstEnd = l0.margin.top + tops[1], lastStart = l0.margin.top + tops[n - 1];
        if (firstEnd <= 0 || lastStart >= l0.height || v1 <= lastStart || v0 >= firstEnd) return false;
        if (2 * v0 >= firstEnd) return false;
        return v1 >= l0.height || 2 * (v1 - 1) - (l0.height - 1) >= lastStart;
    }

    // Scratch of the pair: level 0's matcher (its table, work area and kept
    // rows) and each strip's expansion row, each in a pool of its own.
    static int32_t PairMatcherBytes(const QIMG_BPLANE& l0)
    {
        const int64_t bytes = 8192 + 1024 + (int64_t)QSS_BlockMatchStripBytes(l0.stride);
        return bytes > INT32_MAX / 2 ? INT32_MAX / 2 : (int32_t)bytes;
    }
    static int32_t PairPartBytes(const QIMG_BPLANE& l0) { return 1024 + Align4(l0.width + 8); }

    // Levels 1 and 0 of the luma at once (LumaPair); level 1 expanded first.
    int32_t SoftenLumaPair(Run& r)
    {
        const QSS_SOFTENPARAM* p = p_;
        QIMG_PYRPLANE& pp = pyr_.planes[0];
        const int32_t D = p->lumaDepth;
        const int32_t lumaW = InnerW(pp.level[0]), lumaH = InnerH(pp.level[0]);
        const int32_t sx = lumaW > 0 ? (int32_t)((int64_t)c_ * InnerW(pp.level[0]) / lumaW) : c_;
        const int32_t sy = lumaH > 0 ? (int32_t)((int64_t)c_ * InnerH(pp.level[0]) / lumaH) : c_;
        const int32_t X = c_ >> (D - 1) < 1 ? 1 : c_ >> (D - 1);
        // level 1: its map and expansion as SoftenPlaneLevel makes them
        QSS_WEIGHTMAP map1 = r.map, map0 = r.map;
        map1.xStep = PowerOfTwoAtMost(sx >> 1);
        map1.yStep = PowerOfTwoAtMost(sy >> 1);
        map0.xStep = PowerOfTwoAtMost(sx);
        map0.yStep = PowerOfTwoAtMost(sy);
        r.map = map0;  // as the level-0 step leaves it
        BuildWeightMap(&map1, band_, pp.level[D - 1], X, p->lumaMapGain[1]);
        int32_t rc = QImg_PyrExpandLevelIntoScaledBands(r.mem, &pp.level[1], &pp.detail[1], &pp.level[2],
                                                        p->lumaDetailGain[1], nullptr);
        if (rc != 0) return rc;
        QSS_LEVELPARAM lp1 = {256 - (p->lumaStrength[1] >= 256 ? 256 : p->lumaStrength[1]),
                              0,
                              1,
                              FlagByte(p->lumaFlags, 1),
                              &pp.level[2],
                              0,
                              nullptr};
        QSS_MATCHPARAM mp1, mp0;
        QSS_MatchParamFor(&lp1, &mp1);
        struct Job {
            PlaneRuns* me;
            Run* run;
            LumaPair pair;
            QSS_WEIGHTMAP* map1;
            QSS_WEIGHTMAP* map0;
            QSS_MATCHPARAM *mp1, *mp0;
            QMEM_HANDLE mem0;
            int32_t rc1 = 0, rc0 = 0;
            bool walked = false;
        } job{this, &r, {}, &map1, &map0, &mp1, &mp0, nullptr};
        LumaPair& pair = job.pair;
        pair.level0 = &pp.level[0];
        pair.detail0 = &pp.detail[0];
        pair.level1 = &pp.level[1];
        pair.gain = p->lumaDetailGain[0];
        pair.n = LumaLevel0Cut(&mp0, pair.tops);
        for (int32_t k = 0; k < 16; ++k) pair.expanded[k].store(0, std::memory_order_relaxed);
        // the pools, carved from the pair's arena
        uint8_t* at = (uint8_t*)pairArena_;
        const int32_t mb = PairMatcherBytes(pp.level[0]), pb = PairPartBytes(pp.level[0]);
        job.mem0 = QMem_CreatePool(at, mb);
        at += mb;
        for (int32_t k = 0; k < pair.n; ++k, at += pb) pair.part[k] = QMem_CreatePool(at, pb);
        // level 0's matching on the workers, level 1's walk the first band of
        // its job (whoever takes it never waits)
        pair.owner = &job;
        const QSS_STRIPHOOKS hooks = {LumaPair::Ready, nullptr, &pair, 1, [](void* arg, int32_t) {
                                          Job& j = *(Job*)((LumaPair*)arg)->owner;
                                          const QSS_STRIPHOOKS walk = {nullptr, LumaPair::Done, &j.pair, 0, nullptr};
                                          j.rc1 = QSS_BlockMatchPlaneHooked(j.run->mem, &j.me->pyr_.planes[0].level[1],
                                                                            j.map1, j.mp1, QSS_KERNELS_BEST, nullptr,
                                                                            &walk);
                                          j.walked = true;
                                          LumaPair::Done(&j.pair, INT32_MAX);  // on any way out
                                      }};
        job.rc0 = QSS_BlockMatchPlaneHooked(job.mem0, pair.level0, &map0, &mp0, QSS_KERNELS_BEST, pool_, &hooks);
        if (!job.walked) hooks.other(&pair, 0);  // the matching stopped before its job
        // strips the matcher never reached (it failed first) expanded now
        for (int32_t k = 0; k < pair.n; ++k)
            if (!pair.expanded[k].load(std::memory_order_acquire)) pair.Expand(k);
        for (int32_t k = pair.n - 1; k >= 0; --k) QMem_ReleasePool(pair.part[k]);
        QMem_ReleasePool(job.mem0);
        if (job.rc1 != 0) return job.rc1;
        if (job.rc0 != 0) return job.rc0;
        return pair.failed.load(std::memory_order_relaxed);
    }

    enum { kLumaPending = 0, kLumaReady = 1, kLumaFailed = 2 };
    enum { kDetailFree = 0, kDetailTaken = 1, kDetailDone = 2 };
    struct Run {
        QMEM_HANDLE mem = nullptr;  // the plane's memory (null: the heap)
        void* arena = nullptr;      // the buffer of its own pool, if any
        QSS_WEIGHTMAP map{};
        int32_t pl = 0, rc = 0;
        int32_t decomposed = 0;  // the decomposition's code (SoftenAll)
    };

    // The planes' own pools and the chroma planes' own maps given back: the
    // planes then share the band's memory and map.
    void Release()
    {
        if (partArena_) QMem_Free(hMem_, partArena_);
        partArena_ = nullptr;
        parts_ = 0;
        if (ahead_.arena) {
            QMem_ReleasePool(ahead_.mem);
            QMem_Free(hMem_, ahead_.arena);
        }
        if (ahead_.map.data) QMem_Free(hMem_, ahead_.map.data);
        ahead_ = Run{};
        aheadOn_ = false;
        if (pairArena_) QMem_Free(hMem_, pairArena_);
        pairArena_ = nullptr;
        for (int32_t pl = 3; pl >= 0; --pl) {
            Run& r = run_[pl];
            if (r.arena) {
                QMem_ReleasePool(r.mem);
                QMem_Free(hMem_, r.arena);
            }
            if (pl > 0 && r.map.data && r.map.data != run_[0].map.data) QMem_Free(hMem_, r.map.data);
            r.arena = nullptr;
            r.mem = hMem_;
            r.map = run_[0].map;
        }
    }

    // Scratch a plane's work takes at most (with room to spare): the
    // decomposition's two rows, one expanded row, the matcher's table and
    // work area and the rows its strips keep, and the pool's headers.
    static int32_t ScratchBytes(const QIMG_PYRPLANE& pp)
    {
        int32_t stride = 0;
        for (int32_t i = 0; i < pp.levels; ++i) {
            if (pp.level[i].stride > stride) stride = pp.level[i].stride;
            if (i + 1 < pp.levels && pp.detail[i].stride > stride) stride = pp.detail[i].stride;
        }
        const int64_t bytes =
            8192 + 4 * (int64_t)Align4(pp.level[0].width + 2) + 1024 + QSS_BlockMatchStripBytes(stride);
        return bytes > INT32_MAX ? INT32_MAX : (int32_t)bytes;
    }

    // fn(run) for every plane: at once when the planes run apart, else one
    // after the other, stopping at the first failure.
    void Each(void (*fn)(PlaneRuns&, Run&))
    {
        for (int32_t pl = 0; pl < planes_; ++pl) run_[pl].rc = 0;
        if (!apart_) {
            for (int32_t pl = 0; pl < planes_; ++pl) {
                fn(*this, run_[pl]);
                if (run_[pl].rc != 0) return;
            }
            return;
        }
        // The luma (the critical path, whose steps hand their rows to the
        // pool) on the caller's thread: a worker that ran it left the caller,
        // done with a chroma plane, waiting for the job's end where it could
        // not take the luma's rows, while the worker's place in the pool sat
        // empty. The other planes and the idle runner's band (DetailsAhead,
        // last) go to the runners in turn; a runner that finds them all
        // taken runs the luma, which is then still free (each of the job's
        // bands takes one part, and there are as many parts as bands).
        struct Job {
            PlaneRuns* me;
            void (*fn)(PlaneRuns&, Run&);
            std::thread::id caller;
            int32_t parts;
            std::atomic<bool> lumaTaken{false};
            std::atomic<int32_t> next{1};
        } job{this, fn, std::this_thread::get_id(), planes_ + (aheadOn_ ? 1 : 0)};
        QThr_RunBands(
            pool_, job.parts,
            [](void* arg, int32_t) {
                Job* j = (Job*)arg;
                PlaneRuns& me = *j->me;
                int32_t k = 0;
                if (std::this_thread::get_id() != j->caller || j->lumaTaken.exchange(true, std::memory_order_relaxed)) {
                    k = j->next.fetch_add(1, std::memory_order_relaxed);
                    if (k >= j->parts) {
                        k = 0;
                        j->lumaTaken.store(true, std::memory_order_relaxed);
                    }
                }
                j->fn(me, k < me.planes_ ? me.run_[k] : me.ahead_);
            },
            &job);
    }
    // The pool for the rows of a plane's own steps: none while the planes
    // themselves run on its workers.
    QTHR_POOL* Inner() const { return apart_ ? nullptr : pool_; }

    int32_t FirstFailure() const
    {
        for (int32_t pl = 0; pl < planes_; ++pl)
            if (run_[pl].rc != 0) return run_[pl].rc;
        return 0;
    }

    QMEM_HANDLE hMem_;
    QIMG_PYRAMID& pyr_;
    const QIMG_MASK* band_;
    int32_t c_;
    const QSS_SOFTENPARAM* p_;
    QTHR_POOL* pool_;
    int32_t planes_;
    bool apart_ = false;
    void* pairArena_ = nullptr;  // the luma pair's scratch (SoftenLumaPair), if it runs
    static constexpr int32_t kLumaParts = 8;
    uint8_t* partArena_ = nullptr;  // each runner's scratch rows for the luma's parts (LumaParts)
    int32_t partBytes_ = 0, parts_ = 0;
    std::atomic<int32_t> partNext_{0}, partsDone_{0};
    Run run_[4];
    Run ahead_;                                     // the idle runner's (DetailsAhead), if it runs
    bool aheadOn_ = false;                          // whether it runs
    std::atomic<int32_t> detailState_[4] = {};      // each chroma plane's finest detail part: free, taken, done
    std::atomic<int32_t> decomposedOk_[4] = {};     // each plane decomposed without failure
    int32_t detailRc_[4] = {};                      // the idle runner's codes for those parts
    std::atomic<int32_t> lumaReady_{kLumaPending};  // the luma's coarsest level final (SoftenAll)
};

}  // namespace

extern "C" {

int32_t QSS_FadePlaneWith(QMEM_HANDLE hMem, uint8_t* rows, int32_t stride, const uint8_t* was, int32_t pw, int32_t ph,
                          const QIMG_MASK* band, int32_t c, int32_t left, int32_t top, int32_t W, int32_t H,
                          int32_t kernels, QTHR_POOL* pool)
{
    if (pw < 1 || ph < 1) return QFS_OK;
    const int64_t bytes = FadeColumnBytes(pw);
    uint8_t* cols = bytes <= INT32_MAX ? (uint8_t*)QMem_Alloc(hMem, (int32_t)bytes) : nullptr;
    if (!cols) return QFS_ERR_NOMEM;
    BandWeights bw = FadeWeightsOver(cols, band, c, left, top, W, H, pw, ph, kernels);
    FadeBack(pool, rows, stride, was, bw, kernels);
    QMem_Free(hMem, cols);
    return QFS_OK;
}

void QSS_FadeSpanWith(const uint16_t* t, const uint16_t* b, int32_t fy, uint8_t* row, const uint8_t* old, int32_t n,
                      int32_t kernels)
{
    FadeSpanFor(kernels)(t, b, fy, row, old, n);
}

int32_t QSS_BrightnessWeight(int32_t v)
{
    if (v < 64) return v < 0 ? 1 : v / 16 + 1;
    if (v < 80) return 5 + (v - 64) / 4;
    if (v < 96) return 9 + (v - 80) / 2;
    if (v < 143) return v - 79;
    return 64;
}

int32_t QSS_SetSkinSoftenMode(QFS_CONTEXT* ctx, int32_t flags)
{
    if (!ctx) return QFS_ERR_NULL;
    const int32_t old = (int32_t)ctx->u32SoftenMode;
    ctx->u32SoftenMode = (uint32_t)flags;
    const int32_t sub = (flags & 3) == 3 ? 16 : (flags & 2) ? 17 : (flags & 1) ? 18 : 19;
    QSS_SetEngineMode(ctx->hSoften, sub, flags & 0x100);
    return old;
}

int32_t QSS_SetSkinSoftenLevel(QFS_CONTEXT* ctx, int32_t level)
{
    if (!ctx) return QFS_ERR_NULL;
    const int32_t old = ctx->i32SoftenLevel;
    ctx->i32SoftenLevel = level;
    QSS_SetEngineLevel(ctx->hSoften, level, 0);
    QSS_SetEngineLevel(ctx->hSoften, level, 1);
    return old;
}

void QSS_SetupSoftenParam(QSS_SOFTENPARAM* p, int32_t depth, int32_t level, int32_t mode)
{
    if (!p) return;
    // The formulas hold for 0..100; the setter stores any int.
    const int32_t L = ClampLevel(level);
    const int32_t s = L <= 50 ? 256 * L / 50 : 256;
    const int32_t g = L < 50 ? 256 : 256 * L * L / 2500;
    const int32_t b = ((L / 8) * 256 + 25600) / 100;
    const int32_t ls[6] = {s / 2, s * 70 / 100, s, s, s, s};
    const int32_t cs[6] = {s * 70 / 100, s * 80 / 100, s, s, s, s};
    for (int i = 0; i < 6; ++i) {
        p->lumaMapGain[i] = g;
        p->chromaMapGain[i] = g;
        p->lumaStrength[i] = ls[i];
        p->chromaStrength[i] = cs[i];
    }
    for (int i = 0; i < 5; ++i) {
        p->lumaDetailGain[i] = b;
        p->chromaDetailGain[i] = 256;
    }
    int32_t lf[4], cf[4];
    switch (mode & 0xF) {
    case 3: {
        const int32_t t[4] = {0x14, 0x10, 0x10, 0x10};
        std::memcpy(lf, t, sizeof lf);
        std::memcpy(cf, t, sizeof cf);
        break;
    }
    case 2: {
        const int32_t t[4] = {0x14, 0x14, 0x10, 0x10};
        std::memcpy(lf, t, sizeof lf);
        std::memcpy(cf, t, sizeof cf);
        break;
    }
    case 1: {
        const int32_t t[4] = {0x00, 0x14, 0x14, 0x14};
        std::memcpy(lf, t, sizeof lf);
        std::memcpy(cf, t, sizeof cf);
        break;
    }
    default: {
        const int32_t tl[4] = {0x00, 0x19, 0x14, 0x14}, tc[4] = {0x00, 0x00, 0x14, 0x14};
        std::memcpy(lf, tl, sizeof lf);
        std::memcpy(cf, tc, sizeof cf);
        break;
    }
    }
    // Shallow pyramids run their coarsest levels with the level-3 flags.
    if (depth == 2 || depth == 3) {
        lf[depth - 1] = lf[3];
        cf[depth - 1] = cf[3];
        cf[depth - 2] = cf[3];
    }
    p->lumaFlags = Pack(lf);
    p->chromaFlags = Pack(cf);
    p->cache = nullptr;
    p->lumaDepth = depth;
}

int32_t QSS_EstimateBandMemory(int32_t W, int32_t H, int32_t n, int32_t m, int32_t c, int32_t Tl, int32_t Tc,
                               uint32_t F)
{
    if (c < 1) c = 1;
    const int32_t mx = n > m ? n : m;
    const int64_t B = 8LL << (mx < 0 ? 0 : mx);
    const int cls = F < 0x20000000u ? 0 : ((F >> 29) == 1u ? 1 : 2);
    int64_t total = 0;
    for (int32_t i = 0; i < n; ++i) total += (((int64_t)H + B) >> i) * (((int64_t)W + B) >> i);
    for (int32_t i = 0; i < m; ++i) {
        const int64_t t = (((int64_t)H + B) >> i) * (((int64_t)W + B) >> i);
        total += cls == 0 ? 2 * t : (cls == 1 ? t : t / 2);
    }
    const int64_t mw = Align4(W / c + 8), mh = H / c + 8;
    for (int32_t i = 0; i < n; ++i)
        if (i < 4 && ((Tl >> (8 * i)) & 0xFF)) total += mw * mh;
    for (int32_t i = 0; i < m; ++i)
        if (i < 4 && ((Tc >> (8 * i)) & 0xFF))
            total += cls == 0 ? (2 * (H / c) + 16) * mw : (cls == 1 ? mh * mw : (mh * mw) / 2);
    total += 16384;
    return total > INT32_MAX ? INT32_MAX : (int32_t)total;
}

int32_t QSS_SoftenBand(QMEM_HANDLE hMem, QIMG_IMAGE* dst, const QIMG_IMAGE* src, const QIMG_MASK* band, int32_t c,
                       const QSS_SOFTENPARAM* p, QTHR_POOL* pool)
{
    if (!dst || !src || !band || !p || !band->data) return QFS_ERR_NULL;
    const uint32_t fmt = src->format;
    const int32_t W = src->width, H = src->height;
    const int32_t D = p->lumaDepth, Dc = p->chromaDepth;
    if (D < 1 || D > 6 || Dc < 0 || Dc > 6) return QFS_ERR_FORMAT;
    const int32_t planes = Dc > 0 ? QIMG_FMT_CHANNELS(fmt) : 1;
    const QRECT& b = band->box;
    const int32_t top = c * b.top;
    const int32_t bottom = c * b.bottom < H ? c * b.bottom : H;
    const int32_t align = (planes > 1 || fmt == QIMG_Y8C4C4) ? 8 : 4;
    const int32_t left = (c * b.left + align - 1) / align * align;
    int32_t right = c * b.right / align * align;
    if (right > W) right = W;
    if (left >= right || top >= bottom) return QFS_OK;

    const int32_t maxD = D > Dc ? D : Dc;
    const int32_t border = 8 << (maxD - 1);
    const QRECT margin = {border, border, border, border}, levelMargin = {8, 8, 8, 8};
    const int32_t window[2] = {right - left, bottom - top};
    QIMG_PYRAMID pyr{};
    int32_t rc = QImg_PyrReset(hMem, &pyr, fmt, W, H, window, &margin, &levelMargin, D, Dc, 0);
    QSS_WEIGHTMAP map{};
    if (rc == 0) {
        QImg_PyrSetWindow(&pyr, left, top, window[0], window[1], W, H);
        QIMG_IMAGE in = *src;
        rc = QImg_PyrStoreImageBands(&pyr, &in, 1, pool);
    }
    if (rc == 0) rc = AllocWeightMap(hMem, map, b);
    if (rc == 0) {
        PlaneRuns runs(hMem, pyr, map, band, c, p, pool);
        rc = runs.SoftenAll();
    }
    if (map.data) QMem_Free(hMem, map.data);
    if (rc == 0) rc = FadeAndStore(hMem, pyr, src, dst, band, c, left, top, window, pool);
    QImg_PyrRelease(hMem, &pyr);
    return rc;
}

int32_t QSS_SoftenRegionBands(QMEM_HANDLE hMem, const QIMG_IMAGE* src, const QIMG_MASK* region, int32_t c,
                              const QSS_SOFTENPARAM* p, QIMG_IMAGE* dst, QTHR_POOL* pool)
{
    if (!src || !region || !p || !dst || !region->data) return QFS_ERR_NULL;
    const QRECT& box = region->box;
    auto estimate = [&](int32_t w, int32_t h) {
        return QSS_EstimateBandMemory(w, h, p->lumaDepth, p->chromaDepth, c, p->lumaFlags, p->chromaFlags, src->format);
    };
    auto emit = [&](int32_t l, int32_t t, int32_t r, int32_t bt) {
        QIMG_MASK band = *region;
        band.box = QRECT{l, t, r, bt};
        return QSS_SoftenBand(hMem, dst, src, &band, c, p, pool);
    };
    bool open = false;
    int32_t first = 0, last = 0, minL = 0, maxR = 0;
    for (int32_t y = box.top; y < box.bottom; ++y) {
        const uint8_t* row = region->data + (intptr_t)y * region->stride;
        int32_t l = box.left;
        while (l < box.right && !row[l]) ++l;
        if (l >= box.right) continue;  // a row without pixels neither ends nor extends a band
        int32_t r = box.right - 1;
        while (!row[r]) --r;
        if (open) {
            const int32_t nl = l < minL ? l : minL, nr = r > maxR ? r : maxR;
            const int64_t need = (int64_t)estimate(c * (nr - nl + 1), c * (y - first + 1)) + kBandReserve;
            if (need <= kBandBudget) {
                minL = nl;
                maxR = nr;
                last = y;
                continue;
            }
            const int32_t rc = emit(minL, first, maxR + 1, last + 1);
            if (rc != 0) return rc;
            open = false;
            y = last;  // the next band starts on the row after the last joined one
            continue;
        }
        open = true;
        first = last = y;
        minL = l;
        maxR = r;
        if (estimate(c * (r - l + 1), c) > kSingleRowLimit) {
            const int32_t rc = emit(l, y, r + 1, y + 1);
            if (rc != 0) return rc;
            open = false;
        }
    }
    if (open) return emit(minL, first, maxR + 1, last + 1);
    return QFS_OK;
}

int32_t QSS_SoftenRegions(QFS_CONTEXT* ctx, const QIMG_IMAGE* src, QIMG_IMAGE* dst)
{
    if (!ctx || !src || !dst) return QFS_ERR_NULL;
    if (src->width != dst->width || src->height != dst->height) return QFS_ERR_SIZE;
    if (src->format != dst->format) return QFS_ERR_FORMAT;
    QIMG_MASK* skin = &ctx->stSkinMask;
    if (!skin->data) return QFS_OK;
    const QMEM_HANDLE h = ctx->hMemory;
    const int32_t c = ctx->i32MaskScale < 1 ? 1 : ctx->i32MaskScale;
    const int32_t mw = skin->width, mh = skin->height;
    const int32_t level = ctx->i32SoftenLevel;
    const uint32_t mode = ctx->u32SoftenMode;
    // One column and one row more than the skin mask: a region touching the
    // right or bottom edge repeats its last column or row there.
    QIMG_MASK reg{};
    if (QImg_CreateMask(h, &reg, mw + 1, mh + 1) != 0) return QFS_ERR_NOMEM;
    std::memset(reg.data, 0, (size_t)reg.stride * (mh + 1));
    reg.width = mw;
    reg.height = mh;
    QSS_SOFTENPARAM* param = (QSS_SOFTENPARAM*)QMem_Alloc(h, (int32_t)sizeof(QSS_SOFTENPARAM));
    if (!param) {
        QImg_FreeMask(h, &reg);
        return QFS_ERR_NOMEM;
    }
    std::memset(param, 0, sizeof *param);
    QImg_ClearMaskMarks(skin);
    const bool subsampled = src->format >= 0x20000000u;
    int32_t rc = 0;
    int32_t row = skin->box.top;
    while (rc == 0) {
        reg.width = mw;
        reg.height = mh;
        if (QImg_NextMaskRegion(h, skin, &reg, &row, nullptr) <= 0) break;
        QRECT rb = reg.box;
        const bool extW = rb.right == mw && mw > 0, extH = rb.bottom == mh && mh > 0;
        if (extW) {
            for (int32_t y = rb.top; y < rb.bottom; ++y) {
                uint8_t* r = reg.data + (intptr_t)y * reg.stride;
                r[mw] = r[mw - 1];
            }
            reg.width = mw + 1;
            rb.right += 1;
        }
        if (extH) {
            std::memcpy(reg.data + (intptr_t)mh * reg.stride + rb.left,
                        reg.data + (intptr_t)(mh - 1) * reg.stride + rb.left, (size_t)(rb.right - rb.left));
            reg.height = mh + 1;
            rb.bottom += 1;
        }
        reg.box = rb;
        const int64_t bw = rb.right - rb.left, bh = rb.bottom - rb.top;
        if (level > 0 && bw > 0 && bh > 0) {
            int64_t A = (int64_t)c * c * bw * bh;
            const int64_t cap = (int64_t)c * c * mw * mh;
            if (A > cap) A = cap;
            int64_t e = 2;
            if (A >= 262148)
                while (A / (e * e) > 65536) e *= 2;
            int32_t depth = 1;
            for (int64_t v = e; v > 1; v >>= 1) ++depth;
            if (depth > 6) depth = 6;
            QSS_SetupSoftenParam(param, depth, level, (int32_t)mode);
            if ((mode >> 8) & 0xF) {
                param->chromaDepth = depth;
            } else {
                param->chromaDepth = 0;
                param->chromaFlags = 0;
            }
            if (subsampled && param->chromaDepth > 0) param->chromaDepth -= 1;
            param->stripSamples = ctx->i32BandWindowPixels;
            rc = QSS_SoftenRegionBands(h, src, &reg, c, param, dst, ctx->pThreads);
        }
        // The extra column and row are not cleared by the next region search.
        if (extW)
            for (int32_t y = 0; y <= mh; ++y) reg.data[(intptr_t)y * reg.stride + mw] = 0;
        if (extH) std::memset(reg.data + (intptr_t)mh * reg.stride, 0, (size_t)reg.stride);
    }
    // The visited marks are cleared on every way out, so that later features
    // read the mask values as they were.
    QImg_ClearMaskMarks(skin);
    QMem_Free(h, param);
    QImg_FreeMask(h, &reg);
    return rc;
}

int32_t QSS_SkinSoften(QFS_CONTEXT* ctx, const QFS_IMAGE* src, QFS_IMAGE* dst)
{
    if (!ctx || !src || !dst) return QFS_ERR_NULL;
    QIMG_IMAGE s, d;
    QFS_ToInternalImage(&s, src);
    QFS_ToInternalImage(&d, dst);
    if (s.width != d.width || s.height != d.height) return QFS_ERR_SIZE;
    if (s.format != d.format || !Softenable(s.format)) return QFS_ERR_FORMAT;
    s.width &= ~1;
    s.height &= ~1;
    d.width &= ~1;
    d.height &= ~1;
    int32_t rc = QFS_SkinMaskDetect(ctx, nullptr, nullptr, nullptr);
    if (rc == QFS_ERR_NOTHING) return QFS_OK;
    if (rc != 0) return rc;
    rc = QSS_SoftenRegions(ctx, &s, &d);
    return rc == QFS_ERR_NOTHING ? 0 : rc;
}

}  // extern "C"
