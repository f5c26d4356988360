/* Vector kernels of the pyramids' rows on x86-64 processors with AVX2 (32
 * samples a step) or AVX-512BW (64), picked at run time; every other machine,
 * the ends of rows and the edge rows take the portable loops of
 * qimg_pyramid.cpp. They compute the same integers, so the bytes are the
 * same:
 *   reduction: s = up + 2 mid + dn (16 bits), out = (s[-1] + 2 s[0] + s[1] + 8) >> 4,
 *     each output the sums of two neighbouring pairs (s[-1] + s[0], s[0] + s[1])
 *     added in one multiply-add;
 *   expansion: the halves rounded down, avg_epu8 less the carried low bit;
 *   details: up + d and f - up on bytes biased by 128, saturated. */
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

QIMG_PYR_AVX2 int32_t sumRowsAvx2(const uint8_t* up, const uint8_t* mid, const uint8_t* dn, uint16_t* s, int32_t n)
{
    int32_t c = 0;
    for (; c + 16 <= n; c += 16) {
        const __m256i u = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(up + c)));
        const __m256i m = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(mid + c)));
        const __m256i d = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i*)(dn + c)));
        _mm256_storeu_si256((__m256i*)(s + c), _mm256_add_epi16(_mm256_add_epi16(u, d), _mm256_add_epi16(m, m)));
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

QIMG_PYR_AVX2 int32_t reduceColsAvx2(const uint16_t* s, uint8_t* out, int32_t n)
{
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const uint16_t* p = s + 2 * i;
        /* words 0-3 8-11 | 4-7 12-15, put in order */
        const __m256i w = _mm256_permute4x64_epi64(_mm256_packus_epi32(reduce8(p), reduce8(p + 16)), 0xD8);
        _mm_storeu_si128((__m128i*)(out + i),
                         _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1)));
    }
    return i;
}

/* (a + b) >> 1 for each byte. */
QIMG_PYR_AVX2 inline __m256i floorAvg(__m256i a, __m256i b)
{
    return _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1)));
}

QIMG_PYR_AVX2 int32_t expandPairsAvx2(const uint8_t* a, const uint8_t* b, int32_t pairs, uint8_t* o)
{
    int32_t k = 0;
    for (; k + 32 <= pairs; k += 32) {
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
    return k;
}

QIMG_PYR_AVX2 int32_t addDetailAvx2(const uint8_t* up, const int8_t* d, uint8_t* o, int32_t n)
{
    const __m256i bias = _mm256_set1_epi8(-128);
    int32_t k = 0;
    for (; k + 32 <= n; k += 32) {
        const __m256i v = _mm256_adds_epi8(_mm256_xor_si256(load32(up + k), bias), load32(d + k));
        _mm256_storeu_si256((__m256i*)(o + k), _mm256_xor_si256(v, bias));
    }
    return k;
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
    return k;
}

/* The same on 512-bit registers. GCC's own AVX-512 intrinsics leave lanes
 * undefined on purpose. */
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

QIMG_PYR_AVX512 int32_t sumRowsAvx512(const uint8_t* up, const uint8_t* mid, const uint8_t* dn, uint16_t* s, int32_t n)
{
    int32_t c = 0;
    for (; c + 32 <= n; c += 32) {
        const __m512i u = _mm512_cvtepu8_epi16(_mm256_loadu_si256((const __m256i*)(up + c)));
        const __m512i m = _mm512_cvtepu8_epi16(_mm256_loadu_si256((const __m256i*)(mid + c)));
        const __m512i d = _mm512_cvtepu8_epi16(_mm256_loadu_si256((const __m256i*)(dn + c)));
        _mm512_storeu_si512(s + c, _mm512_add_epi16(_mm512_add_epi16(u, d), _mm512_add_epi16(m, m)));
    }
    return c;
}

QIMG_PYR_AVX512 int32_t reduceColsAvx512(const uint16_t* s, uint8_t* out, int32_t n)
{
    const __m512i one = _mm512_set1_epi16(1), eight = _mm512_set1_epi32(8);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const uint16_t* p = s + 2 * i;
        const __m512i sum = _mm512_madd_epi16(_mm512_add_epi16(load64(p - 1), load64(p)), one);
        _mm_storeu_si128((__m128i*)(out + i), _mm512_cvtepi32_epi8(_mm512_srli_epi32(_mm512_add_epi32(sum, eight), 4)));
    }
    return i;
}

QIMG_PYR_AVX512 inline __m512i floorAvg64(__m512i a, __m512i b)
{
    return _mm512_sub_epi8(_mm512_avg_epu8(a, b), _mm512_and_si512(_mm512_xor_si512(a, b), _mm512_set1_epi8(1)));
}

QIMG_PYR_AVX512 int32_t expandPairsAvx512(const uint8_t* a, const uint8_t* b, int32_t pairs, uint8_t* o)
{
    /* unpacking leaves pairs 0-7 16-23 32-39 48-55 | 8-15 24-31 40-47 56-63 */
    const __m512i first = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
    const __m512i second = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
    int32_t k = 0;
    for (; k + 64 <= pairs; k += 64) {
        __m512i v = load64(a + k), n = load64(a + k + 1);
        if (b) {
            v = floorAvg64(v, load64(b + k));
            n = floorAvg64(n, load64(b + k + 1));
        }
        const __m512i h = floorAvg64(v, n);
        const __m512i lo = _mm512_unpacklo_epi8(v, h), hi = _mm512_unpackhi_epi8(v, h);
        _mm512_storeu_si512(o + 2 * k, _mm512_permutex2var_epi64(lo, first, hi));
        _mm512_storeu_si512(o + 2 * k + 64, _mm512_permutex2var_epi64(lo, second, hi));
    }
    return k;
}

QIMG_PYR_AVX512 int32_t addDetailAvx512(const uint8_t* up, const int8_t* d, uint8_t* o, int32_t n)
{
    const __m512i bias = _mm512_set1_epi8(-128);
    int32_t k = 0;
    for (; k + 64 <= n; k += 64) {
        const __m512i v = _mm512_adds_epi8(_mm512_xor_si512(load64(up + k), bias), load64(d + k));
        _mm512_storeu_si512(o + k, _mm512_xor_si512(v, bias));
    }
    return k;
}

QIMG_PYR_AVX512 int32_t takeDetailAvx512(const uint8_t* f, const uint8_t* up, int8_t* o, int32_t n)
{
    const __m512i bias = _mm512_set1_epi8(-128);
    int32_t k = 0;
    for (; k + 64 <= n; k += 64)
        _mm512_storeu_si512(
            o + k, _mm512_subs_epi8(_mm512_xor_si512(load64(f + k), bias), _mm512_xor_si512(load64(up + k), bias)));
    return k;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

constexpr PyrKernels kAvx2{sumRowsAvx2, reduceColsAvx2, expandPairsAvx2, addDetailAvx2, takeDetailAvx2};
constexpr PyrKernels kAvx512{sumRowsAvx512, reduceColsAvx512, expandPairsAvx512, addDetailAvx512, takeDetailAvx512};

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
