// Skin brightening and foundation: brightens the luma under the skin mask
// and pulls luma and chroma toward a foundation colour, each pixel weighted
// by the bilinear mask value, in place.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "foundation/internal/qsvl_cpu.h"
#include "foundation/internal/qthr_bands.h"
#include "qfs_maskweight.h"
#include "retouch/internal/qfs_skin_internal.h"

namespace {

using maskweight::Weights;

int32_t Clamp255(int32_t v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}
int32_t Abs(int32_t v)
{
    return v < 0 ? -v : v;
}
int32_t ClampLevel(int32_t L)
{
    return L < 0 ? 0 : (L > 100 ? 100 : L);
}

// The foundation's pulls keep the mask weight's precision and are rounded:
// with the weight cut to whole steps of 256 and the pull shifted down, the
// lowest levels moved nothing or every pulled pixel by a whole grey level,
// so that a level of 10 already made a third of the change at 100.
// Luma: ((D m Y) >> 8) (Yc - Y) (120 - |Y - Yc|) / 2^23; chroma:
// ((5 D wc) >> 3) (Cc - C) (120 - |C - Cc|) / 2^21, about D wc / 100 times
// the product / 2^15.
constexpr int32_t kLumaShift = 23, kChromaShift = 21;
// The largest foundation gain the kernel takes (larger ones are cut to it):
// the products of the pulls stay within 32 bits.
constexpr int32_t kMaxD = 171;

// Kernel sets of the tone: the best this processor runs, the 32-bit lanes
// of AVX-512F alone, the plain pair loop, the AVX2 word kernel.
enum { kToneBest = 0, kToneNoWords = 1, kTonePlain = 2, kToneAvx2 = 3 };

struct Tone {
    int32_t A, D;          // brightening and foundation gains
    int32_t Yc, Cbc, Crc;  // foundation colour

    int32_t Luma(int32_t Y, int32_t m) const
    {
        if (Y == 0) return 0;
        const int32_t k = (A * m) >> 8;
        if (k >= 1) Y = maskweight::BrightenLuma(Y, k);
        const int32_t f = D * m;
        if (f >= 1)
            Y = Clamp255(Y +
                         ((((f * Y) >> 8) * (Yc - Y) * (120 - Abs(Y - Yc)) + (1 << (kLumaShift - 1))) >> kLumaShift));
        return Y;
    }
    void Chroma(uint8_t* cb, uint8_t* cr, int32_t wc) const
    {
        const int32_t g = (5 * D * wc) >> 3;
        if (g < 1) return;
        constexpr int32_t r = 1 << (kChromaShift - 1);
        *cb = (uint8_t)Clamp255(*cb + ((g * (Cbc - *cb) * (120 - Abs(*cb - Cbc)) + r) >> kChromaShift));
        *cr = (uint8_t)Clamp255(*cr + ((g * (Crc - *cr) * (120 - Abs(*cr - Crc)) + r) >> kChromaShift));
    }
};

// Where the two luma samples and the shared chroma of the pair at even
// column x of row y live; false for layouts without a pair kernel.
struct PairLayout {
    uint32_t format;
    bool halfHeight = false;

    bool Locate(const QIMG_IMAGE& im, int32_t x, int32_t y, uint8_t** y0, uint8_t** y1, uint8_t** cb,
                uint8_t** cr) const
    {
        switch (format) {
        case QIMG_YUYV:
        case QIMG_UYVY:
        case QIMG_YVYU2: {
            uint8_t* p = im.data + (intptr_t)y * im.pitch[0] + 2 * x;
            if (format == QIMG_YUYV) {
                *y0 = p;
                *cb = p + 1;
                *y1 = p + 2;
                *cr = p + 3;
            } else if (format == QIMG_UYVY) {
                *cb = p;
                *y0 = p + 1;
                *cr = p + 2;
                *y1 = p + 3;
            } else {
                *y1 = p;
                *cr = p + 1;
                *y0 = p + 2;
                *cb = p + 3;
            }
            return true;
        }
        case QIMG_P422:
        case QIMG_P420: {
            const int32_t cy = format == QIMG_P420 ? y / 2 : y;
            *y0 = im.plane[0] + (intptr_t)y * im.pitch[0] + x;
            *y1 = *y0 + 1;
            *cb = im.plane[1] + (intptr_t)cy * im.pitch[1] + x / 2;
            *cr = im.plane[2] + (intptr_t)cy * im.pitch[2] + x / 2;
            return true;
        }
        case QIMG_SP422:
        case QIMG_NV12:
        case QIMG_NV21: {
            const int32_t cy = format == QIMG_SP422 ? y : y / 2;
            *y0 = im.plane[0] + (intptr_t)y * im.pitch[0] + x;
            *y1 = *y0 + 1;
            uint8_t* c = im.plane[1] + (intptr_t)cy * im.pitch[1] + x;
            *cb = format == QIMG_NV21 ? c + 1 : c;
            *cr = format == QIMG_NV21 ? c : c + 1;
            return true;
        }
        default:
            return false;
        }
    }
};

bool HasPairKernel(uint32_t f)
{
    switch (f) {
    case QIMG_YUYV:
    case QIMG_UYVY:
    case QIMG_YVYU2:
    case QIMG_P422:
    case QIMG_P420:
    case QIMG_SP422:
    case QIMG_NV12:
    case QIMG_NV21:
        return true;
    default:
        return false;
    }
}

// GCC's own AVX-512 intrinsics leave lanes undefined on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QFS_AVX512 __attribute__((target("avx512f")))
#define QFS_HAVE_PAIRS16 1

QFS_AVX512 inline __m512i Clamp255x16(__m512i v)
{
    return _mm512_min_epi32(_mm512_max_epi32(v, _mm512_setzero_si512()), _mm512_set1_epi32(255));
}

// Tone::Luma for sixteen samples (every product fits 32 bits).
QFS_AVX512 inline __m512i Luma16(const Tone& t, __m512i Y, __m512i m)
{
    const __m512i zero = _mm512_setzero_si512();
    const __mmask16 lit = _mm512_cmpneq_epi32_mask(Y, zero);
    const __m512i k = _mm512_srai_epi32(_mm512_mullo_epi32(_mm512_set1_epi32(t.A), m), 8);
    const __mmask16 up = _mm512_cmpge_epi32_mask(k, _mm512_set1_epi32(1));
    const __m512i tk = _mm512_mullo_epi32(k, Y);
    const __m512i bright = Clamp255x16(_mm512_srai_epi32(
        _mm512_add_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(_mm512_set1_epi32(256), _mm512_srai_epi32(tk, 8)), Y),
                         _mm512_and_si512(tk, _mm512_set1_epi32(~0xFF))),
        8));
    Y = _mm512_mask_mov_epi32(Y, up, bright);
    const __m512i f = _mm512_mullo_epi32(_mm512_set1_epi32(t.D), m);
    const __mmask16 pull = _mm512_cmpge_epi32_mask(f, _mm512_set1_epi32(1));
    const __m512i yc = _mm512_set1_epi32(t.Yc);
    const __m512i diff = _mm512_sub_epi32(yc, Y);
    const __m512i term = _mm512_srai_epi32(
        _mm512_add_epi32(_mm512_mullo_epi32(_mm512_mullo_epi32(_mm512_srai_epi32(_mm512_mullo_epi32(f, Y), 8), diff),
                                            _mm512_sub_epi32(_mm512_set1_epi32(120), _mm512_abs_epi32(diff))),
                         _mm512_set1_epi32(1 << (kLumaShift - 1))),
        kLumaShift);
    Y = _mm512_mask_mov_epi32(Y, pull, Clamp255x16(_mm512_add_epi32(Y, term)));
    return _mm512_maskz_mov_epi32(lit, Y);
}

// Tone::Chroma's pull of one chroma channel toward `target` by g.
QFS_AVX512 inline __m512i Pull16(__m512i c, __m512i g, int32_t target)
{
    const __m512i diff = _mm512_sub_epi32(_mm512_set1_epi32(target), c);
    return Clamp255x16(_mm512_add_epi32(
        c, _mm512_srai_epi32(
               _mm512_add_epi32(_mm512_mullo_epi32(_mm512_mullo_epi32(g, diff),
                                                   _mm512_sub_epi32(_mm512_set1_epi32(120), _mm512_abs_epi32(diff))),
                                _mm512_set1_epi32(1 << (kChromaShift - 1))),
               kChromaShift)));
}

// Sixteen packed Y0 Cb Y1 Cr pairs at p with the mask weights of their pixels:
// the pair loop's steps lane by lane (the caller keeps D at most kMaxD, so
// that every product fits 32 bits).
QFS_AVX512 void TonePairs16(const Tone& t, uint8_t* p, const int32_t* m0p, const int32_t* m1p)
{
    const __m512i ff = _mm512_set1_epi32(255);
    const __m512i px = _mm512_loadu_si512(p), m0 = _mm512_loadu_si512(m0p), m1 = _mm512_loadu_si512(m1p);
    const __mmask16 any =
        _mm512_cmpge_epi32_mask(m0, _mm512_set1_epi32(1)) | _mm512_cmpge_epi32_mask(m1, _mm512_set1_epi32(1));
    if (!any) return;
    const __m512i y0 = Luma16(t, _mm512_and_si512(px, ff), m0);
    const __m512i y1 = Luma16(t, _mm512_and_si512(_mm512_srli_epi32(px, 16), ff), m1);
    __m512i cb = _mm512_and_si512(_mm512_srli_epi32(px, 8), ff), cr = _mm512_srli_epi32(px, 24);
    const __m512i g = _mm512_srai_epi32(
        _mm512_mullo_epi32(_mm512_set1_epi32(5 * t.D), _mm512_srai_epi32(_mm512_add_epi32(m0, m1), 1)), 3);
    const __mmask16 tint = _mm512_cmpge_epi32_mask(g, _mm512_set1_epi32(1));
    cb = _mm512_mask_mov_epi32(cb, tint, Pull16(cb, g, t.Cbc));
    cr = _mm512_mask_mov_epi32(cr, tint, Pull16(cr, g, t.Crc));
    const __m512i out = _mm512_or_si512(_mm512_or_si512(y0, _mm512_slli_epi32(cb, 8)),
                                        _mm512_or_si512(_mm512_slli_epi32(y1, 16), _mm512_slli_epi32(cr, 24)));
    _mm512_storeu_si512(p, _mm512_mask_mov_epi32(px, any, out));
}

// The tone of 32 pairs in 16-bit lanes, the same integers as the pair loop:
// the weights' gains and the brightening fit 16-bit multiplies, the
// foundation's pull (f Y) >> 8 a high product, and only the pulls' last
// products, up to 31 bits, are 32-bit multiplies.
#define QFS_AVX512BW __attribute__((target("avx512f,avx512bw")))
#define QFS_HAVE_PAIRS32 1

QFS_AVX512BW inline __m512i Clamp255w(__m512i v)
{
    return _mm512_min_epi16(_mm512_max_epi16(v, _mm512_setzero_si512()), _mm512_set1_epi16(255));
}

// (f diff (120 - |diff|) + round) >> shift for words f (0..65535) and diff
// (-255..255), in 32-bit halves packed back in lane order.
QFS_AVX512BW inline __m512i PullTerm(__m512i f, __m512i diff, int32_t round, int shift)
{
    const __m512i zero = _mm512_setzero_si512(), r = _mm512_set1_epi32(round);
    const __m512i q = _mm512_sub_epi16(_mm512_set1_epi16(120), _mm512_abs_epi16(diff));
    const __m512i dqLo = _mm512_madd_epi16(_mm512_unpacklo_epi16(diff, zero), _mm512_unpacklo_epi16(q, zero));
    const __m512i dqHi = _mm512_madd_epi16(_mm512_unpackhi_epi16(diff, zero), _mm512_unpackhi_epi16(q, zero));
    const __m512i lo = _mm512_mullo_epi32(_mm512_unpacklo_epi16(f, zero), dqLo);
    const __m512i hi = _mm512_mullo_epi32(_mm512_unpackhi_epi16(f, zero), dqHi);
    return _mm512_packs_epi32(_mm512_srai_epi32(_mm512_add_epi32(lo, r), shift),
                              _mm512_srai_epi32(_mm512_add_epi32(hi, r), shift));
}

// Tone::Luma for 32 samples.
QFS_AVX512BW inline __m512i Luma32(const Tone& t, __m512i Y, __m512i m)
{
    const __m512i zero = _mm512_setzero_si512();
    const __mmask32 lit = _mm512_cmpneq_epi16_mask(Y, zero);
    const __m512i k = _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_set1_epi16((int16_t)t.A), m), 8);
    // BrightenLuma: ((256 - th) Y >> 8) + th, th = k Y >> 8
    const __m512i th = _mm512_srli_epi16(_mm512_mullo_epi16(k, Y), 8);
    const __m512i bright =
        _mm512_add_epi16(_mm512_srli_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(_mm512_set1_epi16(256), th), Y), 8), th);
    Y = _mm512_mask_mov_epi16(Y, _mm512_cmpneq_epi16_mask(k, zero), bright);
    const __m512i f = _mm512_mullo_epi16(_mm512_set1_epi16((int16_t)t.D), m);
    const __m512i fy = _mm512_mulhi_epu16(f, _mm512_slli_epi16(Y, 8));
    const __m512i term =
        PullTerm(fy, _mm512_sub_epi16(_mm512_set1_epi16((int16_t)t.Yc), Y), 1 << (kLumaShift - 1), kLumaShift);
    Y = _mm512_mask_mov_epi16(Y, _mm512_cmpneq_epi16_mask(f, zero), Clamp255w(_mm512_add_epi16(Y, term)));
    return _mm512_maskz_mov_epi16(lit, Y);
}

// The byte at `shift` of each 32-bit pair of a and b as words (packs' order).
QFS_AVX512BW inline __m512i Channel(__m512i a, __m512i b, int shift)
{
    const __m512i ff = _mm512_set1_epi32(255);
    return _mm512_packus_epi32(_mm512_and_si512(_mm512_srli_epi32(a, shift), ff),
                               _mm512_and_si512(_mm512_srli_epi32(b, shift), ff));
}

// Thirty-two packed Y0 Cb Y1 Cr pairs at p with the mask weights of their
// pixels (32 each), split into word vectors by packing the two halves'
// 32-bit pairs and put back by the matching unpacks.
QFS_AVX512BW void TonePairs32(const Tone& t, uint8_t* p, const int32_t* m0p, const int32_t* m1p)
{
    const __m512i a = _mm512_loadu_si512(p), b = _mm512_loadu_si512(p + 64);
    const __m512i m0 = _mm512_packus_epi32(_mm512_loadu_si512(m0p), _mm512_loadu_si512(m0p + 16));
    const __m512i m1 = _mm512_packus_epi32(_mm512_loadu_si512(m1p), _mm512_loadu_si512(m1p + 16));
    const __m512i zero = _mm512_setzero_si512();
    const __m512i y0 = Luma32(t, Channel(a, b, 0), m0), y1 = Luma32(t, Channel(a, b, 16), m1);
    __m512i cb = Channel(a, b, 8), cr = Channel(a, b, 24);
    // g = (5 D ((m0 + m1) >> 1)) >> 3, up to 27253
    const __m512i wc = _mm512_srli_epi16(_mm512_add_epi16(m0, m1), 1), g5 = _mm512_set1_epi32(5 * t.D);
    const __m512i g = _mm512_packs_epi32(_mm512_srai_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(wc, zero), g5), 3),
                                         _mm512_srai_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(wc, zero), g5), 3));
    const __mmask32 tint = _mm512_cmpgt_epi16_mask(g, zero);
    constexpr int32_t r = 1 << (kChromaShift - 1);
    cb = _mm512_mask_mov_epi16(
        cb, tint,
        Clamp255w(_mm512_add_epi16(
            cb, PullTerm(g, _mm512_sub_epi16(_mm512_set1_epi16((int16_t)t.Cbc), cb), r, kChromaShift))));
    cr = _mm512_mask_mov_epi16(
        cr, tint,
        Clamp255w(_mm512_add_epi16(
            cr, PullTerm(g, _mm512_sub_epi16(_mm512_set1_epi16((int16_t)t.Crc), cr), r, kChromaShift))));
    const __m512i lo = _mm512_or_si512(y0, _mm512_slli_epi16(cb, 8));
    const __m512i hi = _mm512_or_si512(y1, _mm512_slli_epi16(cr, 8));
    _mm512_storeu_si512(p, _mm512_unpacklo_epi16(lo, hi));
    _mm512_storeu_si512(p + 64, _mm512_unpackhi_epi16(lo, hi));
}

// The word kernel of 16 pairs with AVX2 for processors without AVX-512BW:
// TonePairs32's integers in 256-bit vectors.
#define QFS_AVX2 __attribute__((target("avx2")))
#define QFS_HAVE_PAIRS16W 1

QFS_AVX2 inline __m256i Clamp255v(__m256i v)
{
    return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

// PullTerm in 256-bit vectors.
QFS_AVX2 inline __m256i PullTermv(__m256i f, __m256i diff, int32_t round, int shift)
{
    const __m256i zero = _mm256_setzero_si256(), r = _mm256_set1_epi32(round);
    const __m256i q = _mm256_sub_epi16(_mm256_set1_epi16(120), _mm256_abs_epi16(diff));
    const __m256i dqLo = _mm256_madd_epi16(_mm256_unpacklo_epi16(diff, zero), _mm256_unpacklo_epi16(q, zero));
    const __m256i dqHi = _mm256_madd_epi16(_mm256_unpackhi_epi16(diff, zero), _mm256_unpackhi_epi16(q, zero));
    const __m256i lo = _mm256_mullo_epi32(_mm256_unpacklo_epi16(f, zero), dqLo);
    const __m256i hi = _mm256_mullo_epi32(_mm256_unpackhi_epi16(f, zero), dqHi);
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, r), shift),
                              _mm256_srai_epi32(_mm256_add_epi32(hi, r), shift));
}

// Tone::Luma for 16 samples.
QFS_AVX2 inline __m256i Lumav(const Tone& t, __m256i Y, __m256i m)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i dark = _mm256_cmpeq_epi16(Y, zero);
    const __m256i k = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_set1_epi16((int16_t)t.A), m), 8);
    const __m256i th = _mm256_srli_epi16(_mm256_mullo_epi16(k, Y), 8);
    const __m256i bright =
        _mm256_add_epi16(_mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(_mm256_set1_epi16(256), th), Y), 8), th);
    Y = _mm256_blendv_epi8(bright, Y, _mm256_cmpeq_epi16(k, zero));
    const __m256i f = _mm256_mullo_epi16(_mm256_set1_epi16((int16_t)t.D), m);
    const __m256i fy = _mm256_mulhi_epu16(f, _mm256_slli_epi16(Y, 8));
    const __m256i term =
        PullTermv(fy, _mm256_sub_epi16(_mm256_set1_epi16((int16_t)t.Yc), Y), 1 << (kLumaShift - 1), kLumaShift);
    Y = _mm256_blendv_epi8(Clamp255v(_mm256_add_epi16(Y, term)), Y, _mm256_cmpeq_epi16(f, zero));
    return _mm256_andnot_si256(dark, Y);
}

// The byte at `shift` of each 32-bit pair of a and b as words (packs' order).
QFS_AVX2 inline __m256i Channelv(__m256i a, __m256i b, int shift)
{
    const __m256i ff = _mm256_set1_epi32(255);
    return _mm256_packus_epi32(_mm256_and_si256(_mm256_srli_epi32(a, shift), ff),
                               _mm256_and_si256(_mm256_srli_epi32(b, shift), ff));
}

// Sixteen packed Y0 Cb Y1 Cr pairs at p with the mask weights of their
// pixels (16 each), split and joined as TonePairs32 does.
QFS_AVX2 void TonePairsAvx2(const Tone& t, uint8_t* p, const int32_t* m0p, const int32_t* m1p)
{
    const __m256i a = _mm256_loadu_si256((const __m256i*)p), b = _mm256_loadu_si256((const __m256i*)(p + 32));
    const __m256i m0 =
        _mm256_packus_epi32(_mm256_loadu_si256((const __m256i*)m0p), _mm256_loadu_si256((const __m256i*)(m0p + 8)));
    const __m256i m1 =
        _mm256_packus_epi32(_mm256_loadu_si256((const __m256i*)m1p), _mm256_loadu_si256((const __m256i*)(m1p + 8)));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i y0 = Lumav(t, Channelv(a, b, 0), m0), y1 = Lumav(t, Channelv(a, b, 16), m1);
    __m256i cb = Channelv(a, b, 8), cr = Channelv(a, b, 24);
    const __m256i wc = _mm256_srli_epi16(_mm256_add_epi16(m0, m1), 1), g5 = _mm256_set1_epi32(5 * t.D);
    const __m256i g = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(wc, zero), g5), 3),
                                         _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(wc, zero), g5), 3));
    const __m256i tint = _mm256_cmpgt_epi16(g, zero);
    constexpr int32_t r = 1 << (kChromaShift - 1);
    cb = _mm256_blendv_epi8(
        cb,
        Clamp255v(_mm256_add_epi16(
            cb, PullTermv(g, _mm256_sub_epi16(_mm256_set1_epi16((int16_t)t.Cbc), cb), r, kChromaShift))),
        tint);
    cr = _mm256_blendv_epi8(
        cr,
        Clamp255v(_mm256_add_epi16(
            cr, PullTermv(g, _mm256_sub_epi16(_mm256_set1_epi16((int16_t)t.Crc), cr), r, kChromaShift))),
        tint);
    const __m256i lo = _mm256_or_si256(y0, _mm256_slli_epi16(cb, 8));
    const __m256i hi = _mm256_or_si256(y1, _mm256_slli_epi16(cr, 8));
    _mm256_storeu_si256((__m256i*)p, _mm256_unpacklo_epi16(lo, hi));
    _mm256_storeu_si256((__m256i*)(p + 32), _mm256_unpackhi_epi16(lo, hi));
}
#endif
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The skin mask leaves the brows out, in blocks of its reduced scale: a
// brightened face kept the brows and the unbrightened skin of those blocks
// as two dark bars with squared ends. Near each brow (its ten points, 19..28
// and 29..38) the tone's weight fades in from the brow's hole over one and a
// half brow heights, so that the skin around the hair is brightened less the
// nearer it lies and no step is left at the hole's edge.
void FadeAroundBrows(const QIMG_MASK& skin, QIMG_MASK* m, const QPOINT* pts, int32_t c)
{
    for (int32_t first : {19, 29}) {
        int32_t l = pts[first].x, r = l, t = pts[first].y, b = t;
        for (int32_t k = first; k < first + 10; ++k) {
            l = pts[k].x < l ? pts[k].x : l, r = pts[k].x > r ? pts[k].x : r;
            t = pts[k].y < t ? pts[k].y : t, b = pts[k].y > b ? pts[k].y : b;
        }
        // the fade's reach in mask cells: 1.5 brow heights (a brow is about a
        // sixth as high as it is long), two cells at least
        const int32_t browH = (b - t) > (r - l) / 6 ? (b - t) : (r - l) / 6;
        const int32_t reach = (browH * 3 / 2) / c > 2 ? (browH * 3 / 2) / c : 2;
        // the brow's zone in mask cells: where its hole's cells are looked for
        const int32_t zl = l / c - reach, zr = r / c + reach, zt = t / c - reach, zb = b / c + reach;
        const int32_t fl = zl - reach > 0 ? zl - reach : 0, fr = zr + reach < m->width ? zr + reach : m->width - 1;
        const int32_t ft = zt - reach > 0 ? zt - reach : 0, fb = zb + reach < m->height ? zb + reach : m->height - 1;
        if (fl > fr || ft > fb) continue;
        // the hole: zero cells of the skin mask under the brow's box widened
        // by a cell; each cell looks for the nearest only where its square of
        // reach meets that box
        auto lo = [](int32_t p, int32_t q) { return p > q ? p : q; };
        auto hi = [](int32_t p, int32_t q) { return p < q ? p : q; };
        const int32_t hl = lo(l / c - 1, 0), hr = hi(r / c + 1, m->width - 1);
        const int32_t ht = lo(t / c - 1, 0), hb = hi(b / c + 1, m->height - 1);
        const int32_t R2 = reach * reach;
        for (int32_t y = ft; y <= fb; ++y)
            for (int32_t x = fl; x <= fr; ++x) {
                uint8_t& v = m->data[(intptr_t)y * m->stride + x];
                if (v == 0) continue;
                int32_t best = R2;
                for (int32_t hy = lo(y - reach, ht); hy <= hi(y + reach, hb); ++hy) {
                    const uint8_t* row = skin.data + (intptr_t)hy * skin.stride;
                    for (int32_t hx = lo(x - reach, hl); hx <= hi(x + reach, hr); ++hx) {
                        const int32_t d2 = (hx - x) * (hx - x) + (hy - y) * (hy - y);
                        if (d2 < best && row[hx] == 0) best = d2;
                    }
                }
                if (best >= R2) continue;
                // smooth step of the distance over the reach (Q8)
                int32_t d = 0;
                while ((d + 1) * (d + 1) <= best) ++d;
                const int32_t u = (d * 256) / reach, w = (u * u * (768 - 2 * u)) >> 16;
                v = (uint8_t)((v * w + 128) >> 8);
            }
    }
}

}  // namespace

extern "C" {

int32_t QFS_SetSkinComplexionLevel(QFS_CONTEXT* ctx, int32_t bright, int32_t foundation)
{
    if (!ctx) return QFS_ERR_NULL;
    if (bright != -1) ctx->i32BrightLevel = bright;
    if (foundation != -1) ctx->i32FoundationLevel = foundation;
    return QFS_OK;
}

int32_t QFS_SetSkinComplexionColor(QFS_CONTEXT* ctx, uint32_t colour)
{
    if (!ctx) return QFS_ERR_NULL;
    ctx->u32FoundationColor = colour;
    return QFS_OK;
}

int32_t QFS_ComplexionGains(int32_t bright, int32_t foundation, int32_t* A, int32_t* D)
{
    if (!A || !D) return QFS_ERR_NULL;
    // Brightening: 0.96 x its level, about 23 grey levels more on mid-tone
    // skin at 100 (twice that made the face a pale mask against the neck and
    // hair), capped at 256. The foundation gain is
    // 0.6 x its level: 30 at 50 (the most a look reaches, its levels are
    // halved), 60 at 100, and every step between shows. (A square law offset
    // by 20 and cut to 0 below 21 showed nothing up to a look's level 30 and
    // then most of its effect at once.)
    const int64_t b = bright < 0 ? 0 : bright;
    const int32_t f = ClampLevel(foundation);
    *A = 96 * b > 25699 ? 256 : (int32_t)(96 * b / 100);
    *D = (3 * f) / 5;
    return QFS_OK;
}

int32_t QFS_ComplexionKernelWith(QMEM_HANDLE hMem, const QIMG_IMAGE* src, QIMG_IMAGE* dst, const QIMG_MASK* mask,
                                 int32_t c, int32_t A, int32_t D, uint32_t colour, QTHR_POOL* pool, int32_t kernels)
{
    (void)src;  // the work is in place on dst
    if (!dst || !mask || !mask->data) return QFS_ERR_NULL;
    maskweight::Window win;
    if (!maskweight::FindWindow(*mask, c, dst->width & ~1, dst->height & ~1, &win)) return QFS_OK;
    Weights wt;
    if (!wt.Make(hMem, *mask, c)) return QFS_ERR_NOMEM;
    if (D > kMaxD) D = kMaxD;
    const uint32_t ycc = QImg_RGBToYCbCrValue((colour & 0xFF) << 16 | (colour & 0xFF00) | ((colour >> 16) & 0xFF));
    const Tone tone = {A, D, (int32_t)(ycc >> 16) & 0xFF, (int32_t)(ycc >> 8) & 0xFF, (int32_t)ycc & 0xFF};
    const uint32_t f = dst->format;
    if (HasPairKernel(f)) {
        const PairLayout lay{f, f == QIMG_P420 || f == QIMG_NV12 || f == QIMG_NV21};
        const bool packed = f == QIMG_YUYV && D >= 0 && A >= 0 && A <= 256;
#ifdef QFS_HAVE_PAIRS32
        static const bool kWords = qsvl::CpuHas(qsvl::kCpuAvx512f | qsvl::kCpuAvx512bw);
        const bool words = packed && kWords && kernels == kToneBest;
#endif
#ifdef QFS_HAVE_PAIRS16
        static const bool kWide = qsvl::CpuHas(qsvl::kCpuAvx512f);
        const bool wide = packed && kWide && (kernels == kToneBest || kernels == kToneNoWords);
#endif
#ifdef QFS_HAVE_PAIRS16W
        // Processors without AVX-512F take the AVX2 word kernel.
        static const bool kAvx2 = qsvl::CpuHas(qsvl::kCpuAvx2) && !qsvl::CpuHas(qsvl::kCpuAvx512f);
        const bool avx2 =
            packed && ((kernels == kToneBest && kAvx2) || (kernels == kToneAvx2 && qsvl::CpuHas(qsvl::kCpuAvx2)));
#endif
        // Pixel by pixel in place (a chroma row of 4:2:0 with its odd luma
        // row): bands of whole pairs of rows at once give the same bytes.
        const int32_t pairs = (win.y1 - win.y0 + 1) / 2;
        qthr::ForRowBands(pool, 0, pairs, 8, [&](int32_t p0, int32_t p1) {
            Weights bw = wt;  // each band keeps its own row
            const int32_t top = win.y0 + 2 * p0, bottom = win.y0 + 2 * p1 < win.y1 ? win.y0 + 2 * p1 : win.y1;
            for (int32_t y = top; y < bottom; ++y) {
                bw.Row(y);
                const bool chromaRow = !lay.halfHeight || (y & 1);
                int32_t x = win.x0;
#ifdef QFS_HAVE_PAIRS32
                if (words)
                    for (; x + 64 <= win.x1; x += 64) {
                        if (bw.Zero(x, x + 64)) continue;
                        alignas(64) int32_t m0[32], m1[32];
                        if (!bw.Pairs32(x, m0, m1)) {
                            bw.Pairs(x, 16, m0, m1);
                            bw.Pairs(x + 32, 16, m0 + 16, m1 + 16);
                        }
                        TonePairs32(tone, dst->data + (intptr_t)y * dst->pitch[0] + 2 * x, m0, m1);
                    }
#endif
#ifdef QFS_HAVE_PAIRS16
                if (wide)
                    for (; x + 32 <= win.x1; x += 32) {
                        if (bw.Zero(x, x + 32)) continue;
                        alignas(64) int32_t m0[16], m1[16];
                        bw.Pairs(x, 16, m0, m1);
                        TonePairs16(tone, dst->data + (intptr_t)y * dst->pitch[0] + 2 * x, m0, m1);
                    }
#endif
#ifdef QFS_HAVE_PAIRS16W
                if (avx2)
                    for (; x + 32 <= win.x1; x += 32) {
                        if (bw.Zero(x, x + 32)) continue;
                        alignas(32) int32_t m0[16], m1[16];
                        if (!bw.Pairs16(x, m0, m1)) bw.Pairs(x, 16, m0, m1);
                        TonePairsAvx2(tone, dst->data + (intptr_t)y * dst->pitch[0] + 2 * x, m0, m1);
                    }
#endif
                // The rest a run of pairs at a time, their weights found together.
                constexpr int32_t kRun = Weights::kMaxPairs;
                int32_t w0[kRun], w1[kRun];
                while (x + 1 < win.x1) {
                    const int32_t n = (win.x1 - x) / 2 < kRun ? (win.x1 - x) / 2 : kRun;
                    if (!bw.Zero(x, x + 2 * n)) {
                        bw.Pairs(x, n, w0, w1);
                        for (int32_t i = 0; i < n; ++i) {
                            const int32_t m0 = w0[i], m1 = w1[i];
                            if (m0 < 1 && m1 < 1) continue;
                            uint8_t *y0 = nullptr, *y1 = nullptr, *cb = nullptr, *cr = nullptr;
                            lay.Locate(*dst, x + 2 * i, y, &y0, &y1, &cb, &cr);
                            *y0 = (uint8_t)tone.Luma(*y0, m0);
                            *y1 = (uint8_t)tone.Luma(*y1, m1);
                            if (chromaRow) tone.Chroma(cb, cr, (m0 + m1) >> 1);
                        }
                    }
                    x += 2 * n;
                }
            }
        });
    } else {
        for (int32_t y = win.y0; y < win.y1; ++y)
            for (int32_t x = win.x0; x < win.x1; ++x) {
                const int32_t m = wt.Value88(x, y);
                if (m < 1) continue;
                const uint32_t v = QImg_GetPixel(dst, x, y);
                uint8_t cb = (uint8_t)(v >> 8), cr = (uint8_t)v;
                const int32_t Y = tone.Luma((int32_t)(v >> 16) & 0xFF, m);
                tone.Chroma(&cb, &cr, m);
                QImg_SetPixel(dst, x, y, (uint32_t)Y << 16 | (uint32_t)cb << 8 | cr);
            }
    }
    wt.Release();
    return QFS_OK;
}

int32_t QFS_ComplexionKernel(QMEM_HANDLE hMem, const QIMG_IMAGE* src, QIMG_IMAGE* dst, const QIMG_MASK* mask, int32_t c,
                             int32_t A, int32_t D, uint32_t colour, QTHR_POOL* pool)
{
    return QFS_ComplexionKernelWith(hMem, src, dst, mask, c, A, D, colour, pool, kToneBest);
}

int32_t QFS_ApplyComplexion(QFS_CONTEXT* ctx, const QIMG_IMAGE* src, QIMG_IMAGE* dst)
{
    if (!ctx || !src || !dst) return QFS_ERR_NULL;
    if (src->width != dst->width || src->height != dst->height) return QFS_ERR_SIZE;
    if (src->format != dst->format) return QFS_ERR_FORMAT;
    int32_t A, D;
    QFS_ComplexionGains(ctx->i32BrightLevel, ctx->i32FoundationLevel, &A, &D);
    const QIMG_MASK& skin = ctx->stSkinMask;
    const int32_t c = ctx->i32MaskScale;
    bool brows = false;
    for (int32_t i = 0; i < ctx->i32FaceCount && ctx->pKeyPoints; ++i)
        brows = brows || (ctx->pKeyPoints[i].i32Count == 95 && ctx->pKeyPoints[i].pPoints);
    if (!brows || c < 1 || !skin.data) {
        const QIMG_MASK mask = skin;
        return QFS_ComplexionKernel(ctx->hMemory, src, dst, &mask, c, A, D, ctx->u32FoundationColor, ctx->pThreads);
    }
    QIMG_MASK faded = {};
    if (QImg_CreateMask(ctx->hMemory, &faded, skin.width, skin.height) != 0) return QFS_ERR_NOMEM;
    QImg_CopyMask(&skin, &faded);
    faded.box = skin.box;
    for (int32_t i = 0; i < ctx->i32FaceCount; ++i)
        if (ctx->pKeyPoints[i].i32Count == 95 && ctx->pKeyPoints[i].pPoints)
            FadeAroundBrows(skin, &faded, ctx->pKeyPoints[i].pPoints, c);
    const int32_t rc =
        QFS_ComplexionKernel(ctx->hMemory, src, dst, &faded, c, A, D, ctx->u32FoundationColor, ctx->pThreads);
    QImg_FreeMask(ctx->hMemory, &faded);
    return rc;
}

int32_t QFS_SkinComplexion(QFS_CONTEXT* ctx, const QFS_IMAGE* src, QFS_IMAGE* dst, int32_t reserved)
{
    (void)reserved;
    return QFS_RunInPlaceToneFeature(
        ctx, src, dst, ctx && (ctx->i32BrightLevel >= 1 || ctx->i32FoundationLevel >= 1),
        [ctx](const QIMG_IMAGE* s, QIMG_IMAGE* d) { return QFS_ApplyComplexion(ctx, s, d); });
}

}  // extern "C"
