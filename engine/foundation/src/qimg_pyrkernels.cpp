/* Vector kernels of the pyramids' rows on x86-64 processors with AVX2 (32
 * samples a step) or AVX-512BW (64), picked at run time; every other machine,
 * the ends of rows and the edge rows take the portable loops of
 * qimg_pyramid.cpp. They compute the same integers, so the bytes are the
 * same:
 *   reduction: s = up + 2 mid + dn (16 bits), out = (s[-1] + 2 s[0] + s[1] + 8) >> 4,
 *     each output the sums of two neighbouring pairs (s[-1] + s[0], s[0] + s[1])
 *     added in one multiply-add;
 *   expansion: the halves rounded down, avg_epu8 less the carried low bit;
 *   details: up + d and f - up on bytes biased by 128, saturated;
 *   packed 4:2:2 pairs split into and joined from the three planes. */
#include "qimg_pyrkernels.h"

#include "foundation/internal/qimg_convert.h"
#include "foundation/internal/qsvl_cpu.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QIMG_HAVE_PYR_KERNELS 1
#include <immintrin.h>
#endif

namespace qimg {

#if QIMG_HAVE_PYR_KERNELS
namespace {

#define QIMG_PYR_AVX2 __attribute__((target("avx2")))

QIMG_PYR_AVX2 inline __m256i load32(const void* p)
{
    return _mm256_loadu_si256((const __m256i*)p);
}

/* Sixteen sums from column c. */
QIMG_PYR_AVX2 inline void sum16(const uint8_t* up, const uint8_t* mid, const uint8_t* dn, uint16_t* s, int32_t c)
{
    const __m256i u = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(up + c)));
    const __m256i m = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(mid + c)));
    const __m256i d = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(dn + c)));
    _mm256_storeu_si256((__m256i*)(s + c), _mm256_add_epi16(_mm256_add_epi16(u, d), _mm256_add_epi16(m, m)));
}

/* The kernels that write apart from what they read end a row with one more
 * step over its last samples, written twice with the same values. */
QIMG_PYR_AVX2 int32_t sumRowsAvx2(const uint8_t* up, const uint8_t* mid, const uint8_t* dn, uint16_t* s, int32_t n)
{
    int32_t c = 0;
    for (; c + 16 <= n; c += 16) sum16(up, mid, dn, s, c);
    if (c < n && n >= 16) {
        sum16(up, mid, dn, s, n - 16);
        c = n;
    }
    return c;
}

/* Eight outputs from the sums at p - 1 .. p + 15: (p[2t - 1] + 2 p[2t] +
 * p[2t + 1] + 8) >> 4 in 32-bit lane t. */
QIMG_PYR_AVX2 inline __m256i reduce8(const uint16_t* p)
{
    const __m256i pairs = _mm256_add_epi16(load32(p - 1), load32(p));
    const __m256i sum = _mm256_madd_epi16(pairs, _mm256_set1_epi16(1));
    return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(8)), 4);
}

QIMG_PYR_AVX2 inline void reduce16(const uint16_t* s, uint8_t* out, int32_t i)
{
    const uint16_t* p = s + 2 * i;
    /* words 0-3 8-11 | 4-7 12-15, put in order */
    const __m256i w = _mm256_permute4x64_epi64(_mm256_packus_epi32(reduce8(p), reduce8(p + 16)), 0xD8);
    _mm_storeu_si128((__m128i*)(out + i), _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1)));
}

QIMG_PYR_AVX2 int32_t reduceColsAvx2(const uint16_t* s, uint8_t* out, int32_t n)
{
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) reduce16(s, out, i);
    if (i < n && n >= 16) {
        reduce16(s, out, n - 16);
        i = n;
    }
    return i;
}

/* (a + b) >> 1 for each byte. */
QIMG_PYR_AVX2 inline __m256i floorAvg(__m256i a, __m256i b)
{
    return _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1)));
}

QIMG_PYR_AVX2 inline void expand32(const uint8_t* a, const uint8_t* b, uint8_t* o, int32_t k)
{
    __m256i v = load32(a + k), n = load32(a + k + 1);
    if (b) {
        v = floorAvg(v, load32(b + k));
        n = floorAvg(n, load32(b + k + 1));
    }
    const __m256i h = floorAvg(v, n);
    /* pairs 0-7 16-23 | 8-15 24-31, put in order */
    const __m256i lo = _mm256_unpacklo_epi8(v, h), hi = _mm256_unpackhi_epi8(v, h);
    _mm256_storeu_si256((__m256i*)(o + 2 * k), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256((__m256i*)(o + 2 * k + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
}

QIMG_PYR_AVX2 int32_t expandPairsAvx2(const uint8_t* a, const uint8_t* b, int32_t pairs, uint8_t* o)
{
    int32_t k = 0;
    for (; k + 32 <= pairs; k += 32) expand32(a, b, o, k);
    if (k < pairs && pairs >= 32) {
        expand32(a, b, o, pairs - 32);
        k = pairs;
    }
    return k;
}

/* The detail kernels may write over what they read (details sharing their
 * levels' memory): each sample once, the last few on 16 lanes. */
QIMG_PYR_AVX2 int32_t addDetailAvx2(const uint8_t* up, const int8_t* d, uint8_t* o, int32_t n)
{
    const __m256i bias = _mm256_set1_epi8(-128);
    int32_t k = 0;
    for (; k + 32 <= n; k += 32) {
        const __m256i v = _mm256_adds_epi8(_mm256_xor_si256(load32(up + k), bias), load32(d + k));
        _mm256_storeu_si256((__m256i*)(o + k), _mm256_xor_si256(v, bias));
    }
    if (k + 16 <= n) {
        const __m128i b = _mm256_castsi256_si128(bias);
        const __m128i v = _mm_adds_epi8(_mm_xor_si128(_mm_loadu_si128((const __m128i*)(up + k)), b),
                                        _mm_loadu_si128((const __m128i*)(d + k)));
        _mm_storeu_si128((__m128i*)(o + k), _mm_xor_si128(v, b));
        k += 16;
    }
    return k;
}

/* The detail scaled as the plane scale scales it, for gains 257 .. 511:
 * (d g + 128) >> 8 = d + ((d (g - 256) + 128) >> 8), whose product fits 16
 * bits; narrowed with saturation, then added as addDetail adds. */
QIMG_PYR_AVX2 inline __m256i scaleDetail32(__m256i d, __m256i k)
{
    const __m256i half = _mm256_set1_epi16(128);
    const __m256i lo = _mm256_srai_epi16(_mm256_unpacklo_epi8(d, d), 8);
    const __m256i hi = _mm256_srai_epi16(_mm256_unpackhi_epi8(d, d), 8);
    const __m256i rl = _mm256_add_epi16(lo, _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(lo, k), half), 8));
    const __m256i rh = _mm256_add_epi16(hi, _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(hi, k), half), 8));
    return _mm256_packs_epi16(rl, rh);  // lane by lane, as unpacked
}

QIMG_PYR_AVX2 int32_t addScaledDetailAvx2(const uint8_t* up, const int8_t* d, int32_t gain, uint8_t* o, int32_t n)
{
    if (gain <= 256 || gain >= 512) return 0;
    const __m256i bias = _mm256_set1_epi8(-128), k = _mm256_set1_epi16((short)(gain - 256));
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_adds_epi8(_mm256_xor_si256(load32(up + i), bias), scaleDetail32(load32(d + i), k));
        _mm256_storeu_si256((__m256i*)(o + i), _mm256_xor_si256(v, bias));
    }
    return i;
}

QIMG_PYR_AVX2 int32_t takeDetailAvx2(const uint8_t* f, const uint8_t* up, int8_t* o, int32_t n)
{
    const __m256i bias = _mm256_set1_epi8(-128);
    int32_t k = 0;
    for (; k + 32 <= n; k += 32) {
        const __m256i v =
            _mm256_subs_epi8(_mm256_xor_si256(load32(f + k), bias), _mm256_xor_si256(load32(up + k), bias));
        _mm256_storeu_si256((__m256i*)(o + k), v);
    }
    if (k + 16 <= n) {
        const __m128i b = _mm256_castsi256_si128(bias);
        _mm_storeu_si128((__m128i*)(o + k), _mm_subs_epi8(_mm_xor_si128(_mm_loadu_si128((const __m128i*)(f + k)), b),
                                                          _mm_xor_si128(_mm_loadu_si128((const __m128i*)(up + k)), b)));
        k += 16;
    }
    return k;
}

/* Sixteen pairs from s: the luma bytes (the low or high byte of each word)
 * and the chroma bytes packed apart, the chroma's U V words then split. */
QIMG_PYR_AVX2 inline void split16(const uint8_t* s, int32_t yo, uint8_t* y, uint8_t* u, uint8_t* v)
{
    const __m256i lo = _mm256_set1_epi16(0xFF);
    const __m256i a = load32(s), b = load32(s + 32);
    const __m256i la = yo ? _mm256_srli_epi16(a, 8) : _mm256_and_si256(a, lo);
    const __m256i lb = yo ? _mm256_srli_epi16(b, 8) : _mm256_and_si256(b, lo);
    const __m256i ca = yo ? _mm256_and_si256(a, lo) : _mm256_srli_epi16(a, 8);
    const __m256i cb = yo ? _mm256_and_si256(b, lo) : _mm256_srli_epi16(b, 8);
    /* luma 0-7 16-23 | 8-15 24-31, put in order */
    _mm256_storeu_si256((__m256i*)y, _mm256_permute4x64_epi64(_mm256_packus_epi16(la, lb), 0xD8));
    /* pairs 0-3 8-11 | 4-7 12-15 as U V words; then U 0-3 8-11, V 0-3 8-11 | U 4-7 12-15, V 4-7 12-15 */
    const __m256i c = _mm256_packus_epi16(ca, cb);
    const __m256i uv = _mm256_packus_epi16(_mm256_and_si256(c, lo), _mm256_srli_epi16(c, 8));
    const __m256i o = _mm256_permutevar8x32_epi32(uv, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm_storeu_si128((__m128i*)u, _mm256_castsi256_si128(o));
    _mm_storeu_si128((__m128i*)v, _mm256_extracti128_si256(o, 1));
}

QIMG_PYR_AVX2 int32_t splitPairsAvx2(const uint8_t* s, int32_t yo, uint8_t* y, uint8_t* u, uint8_t* v, int32_t pairs)
{
    int32_t k = 0;
    for (; k + 16 <= pairs; k += 16) split16(s + 4 * k, yo, y + 2 * k, u + k, v + k);
    if (k < pairs && pairs >= 16) {
        k = pairs - 16;
        split16(s + 4 * k, yo, y + 2 * k, u + k, v + k);
        k = pairs;
    }
    return k;
}

/* Thirty-two pairs to d: U V interleaved into words, each word beside its
 * two luma bytes. */
QIMG_PYR_AVX2 inline void join32(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t yo, uint8_t* d)
{
    const __m256i cu = load32(u), cv = load32(v);
    /* chroma of pairs 0-7 16-23 | 8-15 24-31 */
    const __m256i c0 = _mm256_unpacklo_epi8(cu, cv), c1 = _mm256_unpackhi_epi8(cu, cv);
    const __m256i y0 = load32(y), y1 = load32(y + 32);
    /* the luma of the same pairs */
    const __m256i ya = _mm256_permute2x128_si256(y0, y1, 0x20), yb = _mm256_permute2x128_si256(y0, y1, 0x31);
    /* pairs 0-3 16-19, 4-7 20-23, 8-11 24-27, 12-15 28-31 */
    const __m256i p0 = yo ? _mm256_unpacklo_epi8(c0, ya) : _mm256_unpacklo_epi8(ya, c0);
    const __m256i p1 = yo ? _mm256_unpackhi_epi8(c0, ya) : _mm256_unpackhi_epi8(ya, c0);
    const __m256i p2 = yo ? _mm256_unpacklo_epi8(c1, yb) : _mm256_unpacklo_epi8(yb, c1);
    const __m256i p3 = yo ? _mm256_unpackhi_epi8(c1, yb) : _mm256_unpackhi_epi8(yb, c1);
    _mm256_storeu_si256((__m256i*)d, _mm256_permute2x128_si256(p0, p1, 0x20));
    _mm256_storeu_si256((__m256i*)(d + 32), _mm256_permute2x128_si256(p2, p3, 0x20));
    _mm256_storeu_si256((__m256i*)(d + 64), _mm256_permute2x128_si256(p0, p1, 0x31));
    _mm256_storeu_si256((__m256i*)(d + 96), _mm256_permute2x128_si256(p2, p3, 0x31));
}

QIMG_PYR_AVX2 int32_t joinPairsAvx2(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t yo, uint8_t* d,
                                    int32_t pairs)
{
    int32_t k = 0;
    for (; k + 32 <= pairs; k += 32) join32(y + 2 * k, u + k, v + k, yo, d + 4 * k);
    if (k < pairs && pairs >= 32) {
        k = pairs - 32;
        join32(y + 2 * k, u + k, v + k, yo, d + 4 * k);
        k = pairs;
    }
    return k;
}

/* The same on 512-bit registers, each row's end under a mask (masked-off
 * lanes are neither read nor written). GCC's own AVX-512 intrinsics leave
 * lanes undefined on purpose. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define QIMG_PYR_AVX512 __attribute__((target("avx512f,avx512bw")))

QIMG_PYR_AVX512 inline __m512i load64(const void* p)
{
    return _mm512_loadu_si512(p);
}

/* The first n of 64 lanes (n at most 64). */
inline uint64_t lanes(int32_t n)
{
    return n >= 64 ? ~0ull : (1ull << n) - 1;
}

QIMG_PYR_AVX512 inline __m512i sums32(__m256i u, __m256i m, __m256i d)
{
    const __m512i mm = _mm512_cvtepu8_epi16(m);
    return _mm512_add_epi16(_mm512_add_epi16(_mm512_cvtepu8_epi16(u), _mm512_cvtepu8_epi16(d)),
                            _mm512_add_epi16(mm, mm));
}

QIMG_PYR_AVX512 int32_t sumRowsAvx512(const uint8_t* up, const uint8_t* mid, const uint8_t* dn, uint16_t* s, int32_t n)
{
    int32_t c = 0;
    for (; c + 32 <= n; c += 32)
        _mm512_storeu_si512(s + c, sums32(_mm256_loadu_si256((const __m256i*)(up + c)),
                                          _mm256_loadu_si256((const __m256i*)(mid + c)),
                                          _mm256_loadu_si256((const __m256i*)(dn + c))));
    if (c < n) {
        const __mmask64 m = lanes(n - c);
        const __m512i v = sums32(_mm512_castsi512_si256(_mm512_maskz_loadu_epi8(m, up + c)),
                                 _mm512_castsi512_si256(_mm512_maskz_loadu_epi8(m, mid + c)),
                                 _mm512_castsi512_si256(_mm512_maskz_loadu_epi8(m, dn + c)));
        _mm512_mask_storeu_epi16(s + c, (__mmask32)m, v);
        c = n;
    }
    return c;
}

/* Sixteen outputs (p[2t - 1] + 2 p[2t] + p[2t + 1] + 8) >> 4 from the sums
 * before (at p - 1) and at p. */
QIMG_PYR_AVX512 inline __m512i reduce16x(__m512i before, __m512i at)
{
    const __m512i sum = _mm512_madd_epi16(_mm512_add_epi16(before, at), _mm512_set1_epi16(1));
    return _mm512_srli_epi32(_mm512_add_epi32(sum, _mm512_set1_epi32(8)), 4);
}

QIMG_PYR_AVX512 int32_t reduceColsAvx512(const uint16_t* s, uint8_t* out, int32_t n)
{
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const uint16_t* p = s + 2 * i;
        _mm_storeu_si128((__m128i*)(out + i), _mm512_cvtepi32_epi8(reduce16x(load64(p - 1), load64(p))));
    }
    if (i < n) {
        const uint16_t* p = s + 2 * i;
        const __mmask32 m = (__mmask32)lanes(2 * (n - i));
        const __m512i v = reduce16x(_mm512_maskz_loadu_epi16(m, p - 1), _mm512_maskz_loadu_epi16(m, p));
        _mm512_mask_cvtepi32_storeu_epi8(out + i, (__mmask16)lanes(n - i), v);
        i = n;
    }
    return i;
}

QIMG_PYR_AVX512 inline __m512i floorAvg64(__m512i a, __m512i b)
{
    return _mm512_sub_epi8(_mm512_avg_epu8(a, b), _mm512_and_si512(_mm512_xor_si512(a, b), _mm512_set1_epi8(1)));
}

/* v the coarse samples, n their right neighbours: 64 pairs into o[0 .. 127]
 * (the lanes of m0 and m1). */
QIMG_PYR_AVX512 inline void expand64(__m512i v, __m512i n, uint8_t* o, __mmask64 m0, __mmask64 m1)
{
    /* unpacking leaves pairs 0-7 16-23 32-39 48-55 | 8-15 24-31 40-47 56-63 */
    const __m512i first = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
    const __m512i second = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
    const __m512i h = floorAvg64(v, n);
    const __m512i lo = _mm512_unpacklo_epi8(v, h), hi = _mm512_unpackhi_epi8(v, h);
    _mm512_mask_storeu_epi8(o, m0, _mm512_permutex2var_epi64(lo, first, hi));
    _mm512_mask_storeu_epi8(o + 64, m1, _mm512_permutex2var_epi64(lo, second, hi));
}

QIMG_PYR_AVX512 int32_t expandPairsAvx512(const uint8_t* a, const uint8_t* b, int32_t pairs, uint8_t* o)
{
    int32_t k = 0;
    for (; k + 64 <= pairs; k += 64) {
        __m512i v = load64(a + k), n = load64(a + k + 1);
        if (b) {
            v = floorAvg64(v, load64(b + k));
            n = floorAvg64(n, load64(b + k + 1));
        }
        expand64(v, n, o + 2 * k, ~0ull, ~0ull);
    }
    if (k < pairs) {
        const int32_t r = pairs - k;
        const __mmask64 m = lanes(r);
        __m512i v = _mm512_maskz_loadu_epi8(m, a + k), n = _mm512_maskz_loadu_epi8(m, a + k + 1);
        if (b) {
            v = floorAvg64(v, _mm512_maskz_loadu_epi8(m, b + k));
            n = floorAvg64(n, _mm512_maskz_loadu_epi8(m, b + k + 1));
        }
        expand64(v, n, o + 2 * k, lanes(2 * r), lanes(2 * r - 64 > 0 ? 2 * r - 64 : 0));
        k = pairs;
    }
    return k;
}

QIMG_PYR_AVX512 int32_t addDetailAvx512(const uint8_t* up, const int8_t* d, uint8_t* o, int32_t n)
{
    const __m512i bias = _mm512_set1_epi8(-128);
    for (int32_t k = 0; k < n; k += 64) {
        const __mmask64 m = lanes(n - k);
        const __m512i v = _mm512_adds_epi8(_mm512_xor_si512(_mm512_maskz_loadu_epi8(m, up + k), bias),
                                           _mm512_maskz_loadu_epi8(m, d + k));
        _mm512_mask_storeu_epi8(o + k, m, _mm512_xor_si512(v, bias));
    }
    return n;
}

QIMG_PYR_AVX512 int32_t addScaledDetailAvx512(const uint8_t* up, const int8_t* d, int32_t gain, uint8_t* o, int32_t n)
{
    if (gain <= 256 || gain >= 512) return 0;
    const __m512i bias = _mm512_set1_epi8(-128), k = _mm512_set1_epi16((short)(gain - 256));
    const __m512i half = _mm512_set1_epi16(128);
    for (int32_t i = 0; i < n; i += 64) {
        const __mmask64 m = lanes(n - i);
        const __m512i dv = _mm512_maskz_loadu_epi8(m, d + i);
        const __m512i lo = _mm512_srai_epi16(_mm512_unpacklo_epi8(dv, dv), 8);
        const __m512i hi = _mm512_srai_epi16(_mm512_unpackhi_epi8(dv, dv), 8);
        const __m512i rl =
            _mm512_add_epi16(lo, _mm512_srai_epi16(_mm512_add_epi16(_mm512_mullo_epi16(lo, k), half), 8));
        const __m512i rh =
            _mm512_add_epi16(hi, _mm512_srai_epi16(_mm512_add_epi16(_mm512_mullo_epi16(hi, k), half), 8));
        const __m512i v =
            _mm512_adds_epi8(_mm512_xor_si512(_mm512_maskz_loadu_epi8(m, up + i), bias), _mm512_packs_epi16(rl, rh));
        _mm512_mask_storeu_epi8(o + i, m, _mm512_xor_si512(v, bias));
    }
    return n;
}

QIMG_PYR_AVX512 int32_t takeDetailAvx512(const uint8_t* f, const uint8_t* up, int8_t* o, int32_t n)
{
    const __m512i bias = _mm512_set1_epi8(-128);
    for (int32_t k = 0; k < n; k += 64) {
        const __mmask64 m = lanes(n - k);
        _mm512_mask_storeu_epi8(o + k, m,
                                _mm512_subs_epi8(_mm512_xor_si512(_mm512_maskz_loadu_epi8(m, f + k), bias),
                                                 _mm512_xor_si512(_mm512_maskz_loadu_epi8(m, up + k), bias)));
    }
    return n;
}

/* Thirty-two pairs from s (the lanes of m0, m1 read; the first 2 r luma
 * bytes and r chroma bytes of each plane written, r at most 32): words
 * narrowed to their low bytes, the chroma's U V words narrowed again. */
QIMG_PYR_AVX512 inline void split32(const uint8_t* s, int32_t yo, uint8_t* y, uint8_t* u, uint8_t* v, __mmask64 m0,
                                    __mmask64 m1, int32_t r)
{
    const __m512i a = _mm512_maskz_loadu_epi8(m0, s), b = _mm512_maskz_loadu_epi8(m1, s + 64);
    const __m512i ha = _mm512_srli_epi16(a, 8), hb = _mm512_srli_epi16(b, 8);
    const int32_t r2 = 2 * r;
    _mm512_mask_cvtepi16_storeu_epi8(y, (__mmask32)lanes(r2 < 32 ? r2 : 32), yo ? ha : a);
    _mm512_mask_cvtepi16_storeu_epi8(y + 32, (__mmask32)lanes(r2 > 32 ? r2 - 32 : 0), yo ? hb : b);
    const __m512i c = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi16_epi8(yo ? a : ha)),
                                         _mm512_cvtepi16_epi8(yo ? b : hb), 1);
    _mm512_mask_cvtepi16_storeu_epi8(u, (__mmask32)lanes(r), c);
    _mm512_mask_cvtepi16_storeu_epi8(v, (__mmask32)lanes(r), _mm512_srli_epi16(c, 8));
}

QIMG_PYR_AVX512 int32_t splitPairsAvx512(const uint8_t* s, int32_t yo, uint8_t* y, uint8_t* u, uint8_t* v,
                                         int32_t pairs)
{
    for (int32_t k = 0; k < pairs; k += 32) {
        const int32_t r = pairs - k < 32 ? pairs - k : 32, r4 = 4 * r;
        _mm_prefetch((const char*)(s + 4 * k + 1024), _MM_HINT_T0);
        _mm_prefetch((const char*)(s + 4 * k + 1088), _MM_HINT_T0);
        split32(s + 4 * k, yo, y + 2 * k, u + k, v + k, lanes(r4 < 64 ? r4 : 64), lanes(r4 > 64 ? r4 - 64 : 0), r);
    }
    return pairs;
}

QIMG_PYR_AVX512 int32_t joinPairsAvx512(const uint8_t* y, const uint8_t* u, const uint8_t* v, int32_t yo, uint8_t* d,
                                        int32_t pairs)
{
    /* bytes 0-7 of each 16-byte lane beside bytes 8-15: 16-byte pieces 0 2
     * 4 6 | 1 3 5 7 of the output, put in order */
    const __m512i first = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
    const __m512i second = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
    for (int32_t k = 0; k < pairs; k += 32) {
        const int32_t r = pairs - k < 32 ? pairs - k : 32, r4 = 4 * r;
        const __mmask64 m = lanes(r);
        const __m512i cu = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(_mm512_maskz_loadu_epi8(m, u + k)));
        const __m512i cv = _mm512_cvtepu8_epi16(_mm512_castsi512_si256(_mm512_maskz_loadu_epi8(m, v + k)));
        const __m512i c = _mm512_or_si512(cu, _mm512_slli_epi16(cv, 8));
        const __m512i l = _mm512_maskz_loadu_epi8(lanes(2 * r), y + 2 * k);
        const __m512i lo = yo ? _mm512_unpacklo_epi8(c, l) : _mm512_unpacklo_epi8(l, c);
        const __m512i hi = yo ? _mm512_unpackhi_epi8(c, l) : _mm512_unpackhi_epi8(l, c);
        _mm512_mask_storeu_epi8(d + 4 * k, lanes(r4 < 64 ? r4 : 64), _mm512_permutex2var_epi64(lo, first, hi));
        _mm512_mask_storeu_epi8(d + 4 * k + 64, lanes(r4 > 64 ? r4 - 64 : 0),
                                _mm512_permutex2var_epi64(lo, second, hi));
    }
    return pairs;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

constexpr PyrKernels kAvx2{sumRowsAvx2,         reduceColsAvx2, expandPairsAvx2, addDetailAvx2,
                           addScaledDetailAvx2, takeDetailAvx2, splitPairsAvx2,  joinPairsAvx2};
constexpr PyrKernels kAvx512{sumRowsAvx512,         reduceColsAvx512, expandPairsAvx512, addDetailAvx512,
                             addScaledDetailAvx512, takeDetailAvx512, splitPairsAvx512,  joinPairsAvx512};

}  // namespace
#endif

const PyrKernels* pyrKernelsFor(int32_t choice)
{
#if QIMG_HAVE_PYR_KERNELS
    static const int32_t best = qsvl::CpuHas(qsvl::kCpuAvx512f | qsvl::kCpuAvx512bw)
                                    ? QIMG_PYR_KERNELS_AVX512
                                    : (qsvl::CpuHas(qsvl::kCpuAvx2) ? QIMG_PYR_KERNELS_AVX2 : QIMG_PYR_KERNELS_PLAIN);
    const int32_t k = choice < 0 || choice > best ? best : choice;
    if (k == QIMG_PYR_KERNELS_AVX512) return &kAvx512;
    if (k == QIMG_PYR_KERNELS_AVX2) return &kAvx2;
#else
    (void)choice;
#endif
    return nullptr;
}

}  // namespace qimg
