// Skin mend: brightens the luma under the skin mask and pulls the blue of
// the skin toward its green through an RGB round trip, on packed
// Y0 Cb Y1 Cr images, in place.
#include <cstdint>
#include <cstring>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "foundation/internal/qimg_pixel.h"
#include "foundation/internal/qsvl_cpu.h"
#include "foundation/internal/qthr_bands.h"
#include "qfs_maskweight.h"
#include "retouch/internal/qfs_skin_internal.h"

namespace {

int32_t Clamp255(int32_t v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Kernel sets of the mend: the best this processor runs, the 32-bit lanes
// of AVX-512F alone, the plain pair loop, the AVX2 word kernel.
enum { kMendBest = 0, kMendNoWords = 1, kMendPlain = 2, kMendAvx2 = 3 };

struct MendGains {
    int32_t B, E;  // brightening and blend gains
};

MendGains Gains(int32_t level)
{
    // The formulas hold for 0..100 (above about 426 the blend weight would
    // pass 25600 and turn the blue the wrong way).
    const int32_t L = level < 0 ? 0 : (level > 100 ? 100 : level);
    return MendGains{(int32_t)(1.6 * L), (int32_t)(0.6 * L)};
}

// One Y0 Cb Y1 Cr pair in place with the mask weights of its two pixels:
// each lit pixel's luma brightened and the blue of its colour pulled toward
// its green, the pair's chroma carried from the first pixel to the second.
inline void MendPair(uint8_t* p, int32_t m0, int32_t m1, const int32_t* curve, MendGains g)
{
    if (m0 < 1 && m1 < 1) return;
    const int32_t m[2] = {m0, m1};
    for (int side = 0; side < 2; ++side) {
        uint8_t* py = p + 2 * side;
        const int32_t k = (g.B * m[side]) >> 8;
        if (*py == 0 || k < 1) continue;
        const int32_t Y = maskweight::BrightenLuma(*py, k);
        const uint32_t rgb = qimg::yccToRgbValue((uint32_t)Y << 16 | (uint32_t)p[1] << 8 | p[3]);
        const int32_t R = (rgb >> 16) & 0xFF, G = (rgb >> 8) & 0xFF;
        int32_t Bl = rgb & 0xFF;
        const int32_t d = G > Bl ? G - Bl : Bl - G;
        int32_t w = (int32_t)(((int64_t)curve[d] * m[side] * g.E) >> 8);
        if (w > 25600) w = 25600;
        const int64_t mix = ((int64_t)(25600 - w) * Bl + (int64_t)w * G) * 163;
        Bl = Clamp255((int32_t)((side == 0 ? mix + (1 << 21) : mix) >> 22));
        const uint32_t ycc = qimg::rgbToYccValue((uint32_t)R << 16 | (uint32_t)G << 8 | (uint32_t)Bl);
        *py = (uint8_t)(ycc >> 16);
        p[1] = (uint8_t)(ycc >> 8);
        p[3] = (uint8_t)ycc;
    }
}

// GCC's own AVX-512 intrinsics leave lanes undefined on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QSM_AVX512 __attribute__((target("avx512f")))
#define QSM_HAVE_PAIRS16 1

QSM_AVX512 inline __m512i Clamp255x16(__m512i v)
{
    return _mm512_min_epi32(_mm512_max_epi32(v, _mm512_setzero_si512()), _mm512_set1_epi32(255));
}

// One side (0: first pixel of each pair, 1: second) of the mend for sixteen
// pairs held as Y0 | Cb << 8 | Y1 << 16 | Cr << 24: the scalar loop's
// integers lane by lane (every product fits 32 bits).
QSM_AVX512 inline __m512i MendSide16(__m512i px, int side, __m512i m, const int32_t* curve, MendGains g)
{
    const __m512i ff = _mm512_set1_epi32(255);
    const __m512i py = _mm512_and_si512(_mm512_srli_epi32(px, 16 * side), ff);
    const __m512i cb = _mm512_and_si512(_mm512_srli_epi32(px, 8), ff), cr = _mm512_srli_epi32(px, 24);
    const __m512i k = _mm512_srai_epi32(_mm512_mullo_epi32(_mm512_set1_epi32(g.B), m), 8);
    const __mmask16 on =
        _mm512_cmpneq_epi32_mask(py, _mm512_setzero_si512()) & _mm512_cmpge_epi32_mask(k, _mm512_set1_epi32(1));
    if (!on) return px;
    // BrightenLuma
    const __m512i t = _mm512_mullo_epi32(k, py);
    const __m512i Y = Clamp255x16(_mm512_srai_epi32(
        _mm512_add_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(_mm512_set1_epi32(256), _mm512_srai_epi32(t, 8)), py),
                         _mm512_and_si512(t, _mm512_set1_epi32(~0xFF))),
        8));
    // inverse: Y, Cb, Cr to R, G, B
    const __m512i yq = _mm512_add_epi32(_mm512_slli_epi32(Y, 15), _mm512_set1_epi32(16384));
    const __m512i cbp = _mm512_sub_epi32(cb, _mm512_set1_epi32(128)),
                  crp = _mm512_sub_epi32(cr, _mm512_set1_epi32(128));
    const __m512i R =
        Clamp255x16(_mm512_srai_epi32(_mm512_add_epi32(yq, _mm512_mullo_epi32(_mm512_set1_epi32(45941), crp)), 15));
    const __m512i G = Clamp255x16(
        _mm512_srai_epi32(_mm512_sub_epi32(_mm512_sub_epi32(yq, _mm512_mullo_epi32(_mm512_set1_epi32(11277), cbp)),
                                           _mm512_mullo_epi32(_mm512_set1_epi32(23401), crp)),
                          15));
    const __m512i B =
        Clamp255x16(_mm512_srai_epi32(_mm512_add_epi32(yq, _mm512_mullo_epi32(_mm512_set1_epi32(58065), cbp)), 15));
    // the blue pulled toward the green
    const __m512i d = _mm512_abs_epi32(_mm512_sub_epi32(G, B));
    const __m512i cv = _mm512_i32gather_epi32(d, curve, 4);
    __m512i w = _mm512_srai_epi32(_mm512_mullo_epi32(_mm512_mullo_epi32(cv, m), _mm512_set1_epi32(g.E)), 8);
    w = _mm512_min_epi32(w, _mm512_set1_epi32(25600));
    __m512i mix =
        _mm512_mullo_epi32(_mm512_add_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(_mm512_set1_epi32(25600), w), B),
                                            _mm512_mullo_epi32(w, G)),
                           _mm512_set1_epi32(163));
    if (side == 0) mix = _mm512_add_epi32(mix, _mm512_set1_epi32(1 << 21));
    const __m512i Bl = Clamp255x16(_mm512_srai_epi32(mix, 22));
    // forward: R, G, Bl to Y, Cb, Cr
    const __m512i sum = _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(_mm512_set1_epi32(3736), Bl),
                                                          _mm512_mullo_epi32(_mm512_set1_epi32(19235), G)),
                                         _mm512_mullo_epi32(_mm512_set1_epi32(9798), R));
    const __m512i s8 = _mm512_srai_epi32(sum, 8), k16384 = _mm512_set1_epi32(16384), k128 = _mm512_set1_epi32(128);
    const __m512i y2 = Clamp255x16(_mm512_srai_epi32(_mm512_add_epi32(sum, k16384), 15));
    const __m512i cbq = _mm512_srai_epi32(_mm512_sub_epi32(_mm512_mullo_epi32(Bl, _mm512_set1_epi32(2366976)),
                                                           _mm512_mullo_epi32(s8, _mm512_set1_epi32(18492))),
                                          7);
    const __m512i crq = _mm512_srai_epi32(_mm512_sub_epi32(_mm512_mullo_epi32(R, _mm512_set1_epi32(2991616)),
                                                           _mm512_mullo_epi32(s8, _mm512_set1_epi32(23372))),
                                          7);
    const __m512i cb2 = Clamp255x16(_mm512_add_epi32(k128, _mm512_srai_epi32(_mm512_add_epi32(cbq, k16384), 15)));
    const __m512i cr2 = Clamp255x16(_mm512_add_epi32(k128, _mm512_srai_epi32(_mm512_add_epi32(crq, k16384), 15)));
    const __m512i other = _mm512_and_si512(_mm512_srli_epi32(px, 16 * (1 - side)), ff);
    const __m512i out =
        _mm512_or_si512(_mm512_or_si512(_mm512_slli_epi32(y2, 16 * side), _mm512_slli_epi32(other, 16 * (1 - side))),
                        _mm512_or_si512(_mm512_slli_epi32(cb2, 8), _mm512_slli_epi32(cr2, 24)));
    return _mm512_mask_mov_epi32(px, on, out);
}

// Sixteen pairs (64 bytes at p) with the mask weights of their two pixels.
QSM_AVX512 void MendPairs16(uint8_t* p, const int32_t* m0, const int32_t* m1, const int32_t* curve, MendGains g)
{
    __m512i px = _mm512_loadu_si512(p);
    px = MendSide16(px, 0, _mm512_loadu_si512(m0), curve, g);
    px = MendSide16(px, 1, _mm512_loadu_si512(m1), curve, g);
    _mm512_storeu_si512(p, px);
}

// The mend of 32 pairs in 16-bit lanes, the same integers as MendPair: the
// colour conversion's products split so that each fits a 16-bit multiply
// (45941 and 58065 as 32768 plus a rounded high product, the green by a
// multiply-add of both chroma, the chroma back from 128 x - (sum >> 8) by a
// high product rounded as the 32-bit form rounds), the blend of the blue and
// green by a multiply-add, and the curve read by a word permute of its first
// 64 entries (every entry from 50 on is 256).
#define QSM_AVX512BW __attribute__((target("avx512f,avx512bw")))
#define QSM_HAVE_PAIRS32 1

struct MendConsts {
    alignas(64) int16_t curve[64];  // the curve's first 64 entries as words
    int32_t B, E;
};

QSM_AVX512BW inline __m512i Clamp255w(__m512i v)
{
    return _mm512_min_epi16(_mm512_max_epi16(v, _mm512_setzero_si512()), _mm512_set1_epi16(255));
}

// 32-bit halves of a word vector's products summed in pairs, shifted right
// by `shift` after adding `round`, packed back to words in lane order.
QSM_AVX512BW inline __m512i MaddPack(__m512i a, __m512i b, __m512i k, int32_t round, int shift)
{
    const __m512i r = _mm512_set1_epi32(round);
    const __m512i lo = _mm512_madd_epi16(_mm512_unpacklo_epi16(a, b), k);
    const __m512i hi = _mm512_madd_epi16(_mm512_unpackhi_epi16(a, b), k);
    return _mm512_packs_epi32(_mm512_srai_epi32(_mm512_add_epi32(lo, r), shift),
                              _mm512_srai_epi32(_mm512_add_epi32(hi, r), shift));
}

QSM_AVX512BW inline __m512i PairWords(int16_t lo, int16_t hi)
{
    return _mm512_set1_epi32((int32_t)((uint32_t)(uint16_t)hi << 16 | (uint16_t)lo));
}

// One side of 32 pairs: py the side's luma, cb and cr the pairs' chroma
// (updated in place where the side is lit), m its weights; the new luma.
QSM_AVX512BW inline __m512i MendSide32(__m512i py, __m512i& cb, __m512i& cr, __m512i m, const MendConsts& k,
                                       __m512i curveLo, __m512i curveHi, int side)
{
    const __m512i zero = _mm512_setzero_si512();
    const __m512i kk = _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_set1_epi16((int16_t)k.B), m), 8);
    const __mmask32 on = _mm512_cmpneq_epi16_mask(py, zero) & _mm512_cmpneq_epi16_mask(kk, zero);
    if (!on) return py;
    // BrightenLuma: ((256 - th) py >> 8) + th, th = k py >> 8 (t & ~0xFF is th << 8)
    const __m512i th = _mm512_srli_epi16(_mm512_mullo_epi16(kk, py), 8);
    const __m512i Y = _mm512_add_epi16(
        _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_sub_epi16(_mm512_set1_epi16(256), th), py), 8), th);
    // inverse: Y plus each channel's chroma term, (16384 + c * chroma) >> 15
    const __m512i k128 = _mm512_set1_epi16(128);
    const __m512i cbp = _mm512_sub_epi16(cb, k128), crp = _mm512_sub_epi16(cr, k128);
    const __m512i R = Clamp255w(
        _mm512_add_epi16(Y, _mm512_add_epi16(_mm512_mulhrs_epi16(crp, _mm512_set1_epi16(45941 - 32768)), crp)));
    const __m512i B = Clamp255w(
        _mm512_add_epi16(Y, _mm512_add_epi16(_mm512_mulhrs_epi16(cbp, _mm512_set1_epi16(58065 - 32768)), cbp)));
    const __m512i G = Clamp255w(_mm512_add_epi16(Y, MaddPack(cbp, crp, PairWords(-11277, -23401), 16384, 15)));
    // the blue pulled toward the green: w = min(25600, (curve[d] m E) >> 8)
    const __m512i d = _mm512_min_epu16(_mm512_abs_epi16(_mm512_sub_epi16(G, B)), _mm512_set1_epi16(63));
    const __m512i cv = _mm512_permutex2var_epi16(curveLo, d, curveHi);
    const __m512i w =
        _mm512_min_epu16(_mm512_mulhi_epu16(_mm512_mullo_epi16(cv, m), _mm512_set1_epi16((int16_t)(k.E << 8))),
                         _mm512_set1_epi16(25600));
    // ((25600 - w) B + w G) 163, rounded on the first side only, >> 22
    const __m512i a = _mm512_sub_epi16(_mm512_set1_epi16(25600), w);
    const __m512i c163 = _mm512_set1_epi32(163), r = _mm512_set1_epi32(side == 0 ? 1 << 21 : 0);
    const __m512i lo = _mm512_madd_epi16(_mm512_unpacklo_epi16(a, w), _mm512_unpacklo_epi16(B, G));
    const __m512i hi = _mm512_madd_epi16(_mm512_unpackhi_epi16(a, w), _mm512_unpackhi_epi16(B, G));
    const __m512i Bl =
        Clamp255w(_mm512_packs_epi32(_mm512_srai_epi32(_mm512_add_epi32(_mm512_mullo_epi32(lo, c163), r), 22),
                                     _mm512_srai_epi32(_mm512_add_epi32(_mm512_mullo_epi32(hi, c163), r), 22)));
    // forward: sum = 9798 R + 19235 G + 3736 Bl; Y (sum + 16384) >> 15, and
    // the chroma 128 + ((c (128 x - (sum >> 8)) + 2^21) >> 22)
    const __m512i kRG = PairWords(9798, 19235), kB = PairWords(3736, 0);
    const __m512i sLo = _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(R, G), kRG),
                                         _mm512_madd_epi16(_mm512_unpacklo_epi16(Bl, zero), kB));
    const __m512i sHi = _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(R, G), kRG),
                                         _mm512_madd_epi16(_mm512_unpackhi_epi16(Bl, zero), kB));
    const __m512i k16384 = _mm512_set1_epi32(16384);
    const __m512i y2 = Clamp255w(_mm512_packs_epi32(_mm512_srai_epi32(_mm512_add_epi32(sLo, k16384), 15),
                                                    _mm512_srai_epi32(_mm512_add_epi32(sHi, k16384), 15)));
    const __m512i s8 = _mm512_packs_epi32(_mm512_srai_epi32(sLo, 8), _mm512_srai_epi32(sHi, 8));
    const __m512i k32 = _mm512_set1_epi16(32);
    const __m512i cbo = _mm512_srai_epi16(
        _mm512_add_epi16(_mm512_mulhi_epi16(_mm512_sub_epi16(_mm512_slli_epi16(Bl, 7), s8), _mm512_set1_epi16(18492)),
                         k32),
        6);
    const __m512i cro = _mm512_srai_epi16(
        _mm512_add_epi16(_mm512_mulhi_epi16(_mm512_sub_epi16(_mm512_slli_epi16(R, 7), s8), _mm512_set1_epi16(23372)),
                         k32),
        6);
    cb = _mm512_mask_mov_epi16(cb, on, Clamp255w(_mm512_add_epi16(k128, cbo)));
    cr = _mm512_mask_mov_epi16(cr, on, Clamp255w(_mm512_add_epi16(k128, cro)));
    return _mm512_mask_mov_epi16(py, on, y2);
}

// The byte at `shift` of each 32-bit pair of a and b as words (packs' order).
QSM_AVX512BW inline __m512i Channel(__m512i a, __m512i b, int shift)
{
    const __m512i ff = _mm512_set1_epi32(255);
    return _mm512_packus_epi32(_mm512_and_si512(_mm512_srli_epi32(a, shift), ff),
                               _mm512_and_si512(_mm512_srli_epi32(b, shift), ff));
}

// Thirty-two pairs (128 bytes at p) with the mask weights of their two
// pixels (m0, m1: 32 each). The bytes are split into word vectors by packing
// the two halves' 32-bit pairs (lanes in the packs' order) and put back by
// the matching unpacks.
QSM_AVX512BW void MendPairs32(uint8_t* p, const int32_t* m0, const int32_t* m1, const MendConsts& k)
{
    const __m512i a = _mm512_loadu_si512(p), b = _mm512_loadu_si512(p + 64);
    __m512i y0 = Channel(a, b, 0), cb = Channel(a, b, 8), y1 = Channel(a, b, 16), cr = Channel(a, b, 24);
    const __m512i w0 = _mm512_packus_epi32(_mm512_loadu_si512(m0), _mm512_loadu_si512(m0 + 16));
    const __m512i w1 = _mm512_packus_epi32(_mm512_loadu_si512(m1), _mm512_loadu_si512(m1 + 16));
    const __m512i curveLo = _mm512_load_si512(k.curve), curveHi = _mm512_load_si512(k.curve + 32);
    y0 = MendSide32(y0, cb, cr, w0, k, curveLo, curveHi, 0);
    y1 = MendSide32(y1, cb, cr, w1, k, curveLo, curveHi, 1);
    const __m512i lo = _mm512_or_si512(y0, _mm512_slli_epi16(cb, 8));
    const __m512i hi = _mm512_or_si512(y1, _mm512_slli_epi16(cr, 8));
    _mm512_storeu_si512(p, _mm512_unpacklo_epi16(lo, hi));
    _mm512_storeu_si512(p + 64, _mm512_unpackhi_epi16(lo, hi));
}

void MakeMendConsts(const int32_t* curve, MendGains g, MendConsts* k)
{
    for (int i = 0; i < 64; ++i) k->curve[i] = (int16_t)curve[i];
    k->B = g.B;
    k->E = g.E;
}

// The word kernel of 16 pairs with AVX2 for processors without AVX-512BW:
// MendSide32's integers in 256-bit vectors, the curve read by gathers (its
// entries are at most 256, so they pack back to words).
#define QSM_AVX2 __attribute__((target("avx2")))
#define QSM_HAVE_PAIRS16W 1

QSM_AVX2 inline __m256i Clamp255v(__m256i v)
{
    return _mm256_min_epi16(_mm256_max_epi16(v, _mm256_setzero_si256()), _mm256_set1_epi16(255));
}

QSM_AVX2 inline __m256i MaddPackv(__m256i a, __m256i b, __m256i k, int32_t round, int shift)
{
    const __m256i r = _mm256_set1_epi32(round);
    const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k);
    const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), k);
    return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(lo, r), shift),
                              _mm256_srai_epi32(_mm256_add_epi32(hi, r), shift));
}

QSM_AVX2 inline __m256i PairWordsv(int16_t lo, int16_t hi)
{
    return _mm256_set1_epi32((int32_t)((uint32_t)(uint16_t)hi << 16 | (uint16_t)lo));
}

QSM_AVX2 inline __m256i MendSideAvx2(__m256i py, __m256i& cb, __m256i& cr, __m256i m, const int32_t* curve, MendGains g,
                                     int side)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i kk = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_set1_epi16((int16_t)g.B), m), 8);
    const __m256i off = _mm256_or_si256(_mm256_cmpeq_epi16(py, zero), _mm256_cmpeq_epi16(kk, zero));
    if (_mm256_movemask_epi8(off) == -1) return py;
    const __m256i th = _mm256_srli_epi16(_mm256_mullo_epi16(kk, py), 8);
    const __m256i Y = _mm256_add_epi16(
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(_mm256_set1_epi16(256), th), py), 8), th);
    const __m256i k128 = _mm256_set1_epi16(128);
    const __m256i cbp = _mm256_sub_epi16(cb, k128), crp = _mm256_sub_epi16(cr, k128);
    const __m256i R = Clamp255v(
        _mm256_add_epi16(Y, _mm256_add_epi16(_mm256_mulhrs_epi16(crp, _mm256_set1_epi16(45941 - 32768)), crp)));
    const __m256i B = Clamp255v(
        _mm256_add_epi16(Y, _mm256_add_epi16(_mm256_mulhrs_epi16(cbp, _mm256_set1_epi16(58065 - 32768)), cbp)));
    const __m256i G = Clamp255v(_mm256_add_epi16(Y, MaddPackv(cbp, crp, PairWordsv(-11277, -23401), 16384, 15)));
    const __m256i d = _mm256_abs_epi16(_mm256_sub_epi16(G, B));
    const __m256i cv = _mm256_packs_epi32(_mm256_i32gather_epi32(curve, _mm256_unpacklo_epi16(d, zero), 4),
                                          _mm256_i32gather_epi32(curve, _mm256_unpackhi_epi16(d, zero), 4));
    const __m256i w =
        _mm256_min_epu16(_mm256_mulhi_epu16(_mm256_mullo_epi16(cv, m), _mm256_set1_epi16((int16_t)(g.E << 8))),
                         _mm256_set1_epi16(25600));
    const __m256i a = _mm256_sub_epi16(_mm256_set1_epi16(25600), w);
    const __m256i c163 = _mm256_set1_epi32(163), r = _mm256_set1_epi32(side == 0 ? 1 << 21 : 0);
    const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi16(a, w), _mm256_unpacklo_epi16(B, G));
    const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi16(a, w), _mm256_unpackhi_epi16(B, G));
    const __m256i Bl =
        Clamp255v(_mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(lo, c163), r), 22),
                                     _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(hi, c163), r), 22)));
    const __m256i kRG = PairWordsv(9798, 19235), kB = PairWordsv(3736, 0);
    const __m256i sLo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(R, G), kRG),
                                         _mm256_madd_epi16(_mm256_unpacklo_epi16(Bl, zero), kB));
    const __m256i sHi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(R, G), kRG),
                                         _mm256_madd_epi16(_mm256_unpackhi_epi16(Bl, zero), kB));
    const __m256i k16384 = _mm256_set1_epi32(16384);
    const __m256i y2 = Clamp255v(_mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(sLo, k16384), 15),
                                                    _mm256_srai_epi32(_mm256_add_epi32(sHi, k16384), 15)));
    const __m256i s8 = _mm256_packs_epi32(_mm256_srai_epi32(sLo, 8), _mm256_srai_epi32(sHi, 8));
    const __m256i k32 = _mm256_set1_epi16(32);
    const __m256i cbo = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_slli_epi16(Bl, 7), s8), _mm256_set1_epi16(18492)),
                         k32),
        6);
    const __m256i cro = _mm256_srai_epi16(
        _mm256_add_epi16(_mm256_mulhi_epi16(_mm256_sub_epi16(_mm256_slli_epi16(R, 7), s8), _mm256_set1_epi16(23372)),
                         k32),
        6);
    cb = _mm256_blendv_epi8(Clamp255v(_mm256_add_epi16(k128, cbo)), cb, off);
    cr = _mm256_blendv_epi8(Clamp255v(_mm256_add_epi16(k128, cro)), cr, off);
    return _mm256_blendv_epi8(y2, py, off);
}

// The byte at `shift` of each 32-bit pair of a and b as words (packs' order).
QSM_AVX2 inline __m256i Channelv(__m256i a, __m256i b, int shift)
{
    const __m256i ff = _mm256_set1_epi32(255);
    return _mm256_packus_epi32(_mm256_and_si256(_mm256_srli_epi32(a, shift), ff),
                               _mm256_and_si256(_mm256_srli_epi32(b, shift), ff));
}

// Sixteen pairs (64 bytes at p) with the mask weights of their two pixels
// (m0, m1: 16 each), split and joined as MendPairs32 does.
QSM_AVX2 void MendPairsAvx2(uint8_t* p, const int32_t* m0, const int32_t* m1, const int32_t* curve, MendGains g)
{
    const __m256i a = _mm256_loadu_si256((const __m256i*)p), b = _mm256_loadu_si256((const __m256i*)(p + 32));
    __m256i y0 = Channelv(a, b, 0), cb = Channelv(a, b, 8), y1 = Channelv(a, b, 16), cr = Channelv(a, b, 24);
    const __m256i w0 =
        _mm256_packus_epi32(_mm256_loadu_si256((const __m256i*)m0), _mm256_loadu_si256((const __m256i*)(m0 + 8)));
    const __m256i w1 =
        _mm256_packus_epi32(_mm256_loadu_si256((const __m256i*)m1), _mm256_loadu_si256((const __m256i*)(m1 + 8)));
    y0 = MendSideAvx2(y0, cb, cr, w0, curve, g, 0);
    y1 = MendSideAvx2(y1, cb, cr, w1, curve, g, 1);
    const __m256i lo = _mm256_or_si256(y0, _mm256_slli_epi16(cb, 8));
    const __m256i hi = _mm256_or_si256(y1, _mm256_slli_epi16(cr, 8));
    _mm256_storeu_si256((__m256i*)p, _mm256_unpacklo_epi16(lo, hi));
    _mm256_storeu_si256((__m256i*)(p + 32), _mm256_unpackhi_epi16(lo, hi));
}
#endif
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace

extern "C" {

int32_t QSM_SetSkinMendLevel(QFS_CONTEXT* ctx, int32_t level)
{
    if (!ctx) return QFS_ERR_NULL;
    if (level != -1) ctx->i32MendLevel = level;
    return QFS_OK;
}

int32_t QSM_MakeCurve(QMEM_HANDLE hMem, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t** out)
{
    if (!out) return QFS_ERR_NULL;
    int32_t* e = (int32_t*)QMem_Alloc(hMem, 256 * 4);
    *out = e;
    if (!e) return QFS_ERR_NOMEM;
    bool marked[256] = {};
    for (int32_t i = 0; i < 256; ++i) e[i] = i;
    for (int64_t i = 0; i < 256; ++i) {
        const int64_t x = (i * i * (x2 - 2 * x1) + 512 * x1 * i + 32768) >> 16;
        if (x < 0 || x > 255) continue;
        marked[x] = true;
        const int64_t y = (i * i * (y2 - 2 * y1) + 512 * y1 * i + 32768) >> 16;
        if (y >= 0 && y <= 255) e[x] = (int32_t)y;
    }
    for (int32_t j = 0; j < 255; ++j) {
        if (marked[j + 1]) continue;
        int32_t k = 2;
        while (j + k <= 255 && !marked[j + k]) ++k;
        if (j + k > 255) {
            for (int32_t t = j + 1; t < 256; ++t) e[t] = e[j];
            break;
        }
        for (int32_t l = 1; l < k; ++l) e[j + l] = (e[j] * (k - l) + e[j + k] * l) / k;
    }
    return QFS_OK;
}

int32_t QSM_MendKernelWith(QMEM_HANDLE hMem, uint8_t* first, int32_t pitch, const QIMG_MASK* mask, const QRECT* win,
                           int32_t c, int32_t level, QTHR_POOL* pool, int32_t kernels)
{
    if (!first || !mask || !win || !mask->data) return QFS_ERR_NULL;
    int32_t* curve = nullptr;
    int32_t rc = QSM_MakeCurve(hMem, 25, 255, 50, 255, &curve);
    if (rc != 0) return rc;
    for (int32_t i = 50; i < 256; ++i) curve[i] = 256;
    maskweight::Weights wt;
    if (!wt.Make(hMem, *mask, c)) {
        QMem_Free(hMem, curve);
        return QFS_ERR_NOMEM;
    }
    const MendGains g = Gains(level);
#ifdef QSM_HAVE_PAIRS32
    static const bool kWords = qsvl::CpuHas(qsvl::kCpuAvx512f | qsvl::kCpuAvx512bw);
    const bool words = kWords && kernels == kMendBest;
    MendConsts wk{};
    if (words) MakeMendConsts(curve, g, &wk);
#endif
#ifdef QSM_HAVE_PAIRS16
    static const bool kWide = qsvl::CpuHas(qsvl::kCpuAvx512f);
    const bool wide = kWide && (kernels == kMendBest || kernels == kMendNoWords);
#endif
#ifdef QSM_HAVE_PAIRS16W
    // Processors without AVX-512F take the AVX2 word kernel.
    static const bool kAvx2 = qsvl::CpuHas(qsvl::kCpuAvx2) && !qsvl::CpuHas(qsvl::kCpuAvx512f);
    const bool avx2 = (kernels == kMendBest && kAvx2) || (kernels == kMendAvx2 && qsvl::CpuHas(qsvl::kCpuAvx2));
#endif
    // Pixel by pixel in place: bands of rows at once give the same bytes.
    qthr::ForRowBands(pool, win->top, win->bottom, 16, [&](int32_t top, int32_t bottom) {
        maskweight::Weights bw = wt;  // each band keeps its own row
        for (int32_t y = top; y < bottom; ++y) {
            bw.Row(y);
            uint8_t* row = first + (intptr_t)(y - win->top) * pitch;
            int32_t x = win->left;
#ifdef QSM_HAVE_PAIRS32
            if (words)
                for (; x + 64 <= win->right; x += 64) {
                    if (bw.Zero(x, x + 64)) continue;
                    alignas(64) int32_t m0[32], m1[32];
                    if (!bw.Pairs32(x, m0, m1)) {
                        bw.Pairs(x, 16, m0, m1);
                        bw.Pairs(x + 32, 16, m0 + 16, m1 + 16);
                    }
                    MendPairs32(row + 2 * (x - win->left), m0, m1, wk);
                }
#endif
#ifdef QSM_HAVE_PAIRS16
            if (wide)
                for (; x + 32 <= win->right; x += 32) {
                    if (bw.Zero(x, x + 32)) continue;
                    alignas(64) int32_t m0[16], m1[16];
                    bw.Pairs(x, 16, m0, m1);
                    int32_t any = 0;
                    for (int i = 0; i < 16; ++i) any |= m0[i] | m1[i];
                    if (any) MendPairs16(row + 2 * (x - win->left), m0, m1, curve, g);
                }
#endif
#ifdef QSM_HAVE_PAIRS16W
            if (avx2)
                for (; x + 32 <= win->right; x += 32) {
                    if (bw.Zero(x, x + 32)) continue;
                    alignas(32) int32_t m0[16], m1[16];
                    if (!bw.Pairs16(x, m0, m1)) bw.Pairs(x, 16, m0, m1);
                    MendPairsAvx2(row + 2 * (x - win->left), m0, m1, curve, g);
                }
#endif
            // The rest a run of pairs at a time, their weights found together.
            constexpr int32_t kRun = maskweight::Weights::kMaxPairs;
            int32_t m0[kRun], m1[kRun];
            while (x + 1 < win->right) {
                const int32_t n = (win->right - x) / 2 < kRun ? (win->right - x) / 2 : kRun;
                if (!bw.Zero(x, x + 2 * n)) {
                    bw.Pairs(x, n, m0, m1);
                    for (int32_t i = 0; i < n; ++i) MendPair(row + 2 * (x + 2 * i - win->left), m0[i], m1[i], curve, g);
                }
                x += 2 * n;
            }
        }
    });
    wt.Release();
    QMem_Free(hMem, curve);
    return QFS_OK;
}

int32_t QSM_MendKernel(QMEM_HANDLE hMem, uint8_t* first, int32_t pitch, const QIMG_MASK* mask, const QRECT* win,
                       int32_t c, int32_t level, QTHR_POOL* pool)
{
    return QSM_MendKernelWith(hMem, first, pitch, mask, win, c, level, pool, kMendBest);
}

int32_t QSM_MendWindow(QMEM_HANDLE hMem, const QIMG_IMAGE* src, QIMG_IMAGE* dst, const QIMG_MASK* mask, int32_t c,
                       int32_t level, QTHR_POOL* pool)
{
    (void)src;
    if (!dst || !mask || !mask->data) return QFS_ERR_NULL;
    if (dst->format != QIMG_YUYV) return QFS_OK;  // mend works on packed Y0 Cb Y1 Cr only
    maskweight::Window win;
    if (!maskweight::FindWindow(*mask, c, dst->width & ~1, dst->height & ~1, &win)) return QFS_OK;
    const QRECT r = {win.x0, win.y0, win.x1, win.y1};
    uint8_t* first = dst->data + (intptr_t)win.y0 * dst->pitch[0] + 2 * win.x0;
    return QSM_MendKernel(hMem, first, dst->pitch[0], mask, &r, c, level, pool);
}

int32_t QSM_ApplyMend(QFS_CONTEXT* ctx, const QIMG_IMAGE* src, QIMG_IMAGE* dst)
{
    if (!ctx || !src || !dst) return QFS_ERR_NULL;
    const QIMG_MASK mask = ctx->stSkinMask;
    return QSM_MendWindow(ctx->hMemory, src, dst, &mask, ctx->i32MaskScale, ctx->i32MendLevel, ctx->pThreads);
}

int32_t QSM_SkinMend(QFS_CONTEXT* ctx, const QFS_IMAGE* src, QFS_IMAGE* dst)
{
    return QFS_RunInPlaceToneFeature(ctx, src, dst, ctx && ctx->i32MendLevel >= 1,
                                     [ctx](const QIMG_IMAGE* s, QIMG_IMAGE* d) { return QSM_ApplyMend(ctx, s, d); });
}

}  // extern "C"
