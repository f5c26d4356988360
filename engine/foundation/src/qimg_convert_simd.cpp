/* Vector kernels of the two busiest hub conversions, B, G, R to Y, Cb, Cr
 * bytes and NV12 / NV21 to B, G, R, on x86-64 CPUs with AVX2 (picked at run
 * time; B, G, R to Y, Cb, Cr also on four lanes with AVX-512BW), on one lane
 * with SSSE3 when AVX2 is missing; every other machine, and the ends of rows,
 * take the portable converters. They compute the portable converters' integers exactly, so
 * the bytes written are the same:
 *   forward: L = 152 B + 35 G + 70 R (16 bits unsigned), H = 14 B + 75 G + 38 R,
 *            s8 = H + (L >> 8), Y = (s8 + 64) >> 7,
 *            Cb = sat(128 + ((mulhi(128 B - s8, 18492) + 32) >> 6)), Cr alike with R, 23372;
 *            the kernels take s8 = Hs + (Ls >> 8) (arithmetic shift) with Hs = 15 B + 75 G + 38 R and
 *            Ls = -104 B + 35 G + 70 R, signed byte weights for multiply-adds of byte pairs (B, G) and
 *            (R, 0): 256 Hs + Ls = 256 H + L, so s8 is the same integer; and Cb = sat((mulhi(128 B - s8,
 *            18492) + 8224) >> 6), the same integer (8224 = 32 + 128 * 64);
 *   inverse: u = Cb - 128, v = Cr - 128, ob = u + ((mulhi(128 u, 25297) + 32) >> 6),
 *            og = (16384 - 11277 u - 23401 v) >> 15, or = v + ((mulhi(128 v, 13173) + 32) >> 6),
 *            B = sat(Y + ob), G = sat(Y + og), R = sat(Y + or).
 * Pixels are moved 16 at a time: three 16-byte loads split into channel
 * vectors by byte shuffles, and joined back the same way. */
#include "foundation/internal/qsvl_cpu.h"
#include "qimg_kernels.h"

#include <array>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QIMG_HAVE_AVX2_KERNELS 1
#include <immintrin.h>
#endif

namespace qimg {

#if QIMG_HAVE_AVX2_KERNELS
namespace {

using Mask = std::array<uint8_t, 16>;

/* Shuffle masks gathering channel c of 16 three-byte pixels from 16-byte chunk k. */
constexpr Mask gatherMask(int k, int c)
{
    Mask m{};
    for (int i = 0; i < 16; ++i) {
        const int at = 3 * i + c - 16 * k;
        m[size_t(i)] = at >= 0 && at < 16 ? uint8_t(at) : uint8_t(0x80);
    }
    return m;
}

/* Shuffle masks placing channel c of 16 pixels into 16-byte chunk k of the 48. */
constexpr Mask scatterMask(int k, int c)
{
    Mask m{};
    for (int j = 0; j < 16; ++j) {
        const int at = 16 * k + j;
        m[size_t(j)] = at % 3 == c ? uint8_t(at / 3) : uint8_t(0x80);
    }
    return m;
}

template <Mask (*F)(int, int)> constexpr std::array<Mask, 9> maskTable()
{
    std::array<Mask, 9> t{};
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) t[size_t(3 * k + c)] = F(k, c);
    return t;
}

alignas(16) constexpr std::array<Mask, 9> kGather = maskTable<gatherMask>();
alignas(16) constexpr std::array<Mask, 9> kScatter = maskTable<scatterMask>();

/* Asks for the `lines` 64-byte lines kPrefetchAhead bytes past p: on large
 * images the hardware's own prefetch leaves these kernels waiting on memory
 * for a third of their time. Reads past the image's end are only hints. */
constexpr int32_t kPrefetchAhead = 1536;
inline void prefetchAhead(const uint8_t* p, int lines)
{
    for (int i = 0; i < lines; ++i)
        _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchAhead + 64 * i), _MM_HINT_T0);
}

#define QIMG_AVX2 __attribute__((target("avx2")))
/* The loops over three channels or chunks below are unrolled (pragma), so
 * that their vectors stay in registers instead of arrays on the stack. */

QIMG_AVX2 inline __m128i mask(const std::array<Mask, 9>& t, int k, int c)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(t[size_t(3 * k + c)].data()));
}

/* Both 128-bit lanes of a mask of kGather or kScatter. */
QIMG_AVX2 inline __m256i mask2(const std::array<Mask, 9>& t, int k, int c)
{
    return _mm256_broadcastsi128_si256(mask(t, k, c));
}

/* 96 bytes of 32 pixels into three channels: lane 0 holds pixels 0..15, lane 1
 * pixels 16..31. */
QIMG_AVX2 inline void split3x2(const uint8_t* s, __m256i& c0, __m256i& c1, __m256i& c2)
{
    __m256i a[3];
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k)
        a[k] = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(s + 48 + 16 * k),
                                   reinterpret_cast<const __m128i*>(s + 16 * k));
    __m256i* out[3] = {&c0, &c1, &c2};
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c)
        *out[c] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(a[0], mask2(kGather, 0, c)),
                                                  _mm256_shuffle_epi8(a[1], mask2(kGather, 1, c))),
                                  _mm256_shuffle_epi8(a[2], mask2(kGather, 2, c)));
}

/* Three channels of 32 pixels (lanes as split3x2 gives them) into 96 bytes;
 * Stream: stores past the caches, d 16-byte aligned. */
template <bool Stream = false> QIMG_AVX2 inline void join3x2(uint8_t* d, __m256i c0, __m256i c1, __m256i c2)
{
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        const __m256i v = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(c0, mask2(kScatter, k, 0)),
                                                          _mm256_shuffle_epi8(c1, mask2(kScatter, k, 1))),
                                          _mm256_shuffle_epi8(c2, mask2(kScatter, k, 2)));
        if constexpr (Stream) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16 * k), _mm256_castsi256_si128(v));
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48 + 16 * k), _mm256_extracti128_si256(v, 1));
        } else {
            _mm256_storeu2_m128i(reinterpret_cast<__m128i*>(d + 48 + 16 * k), reinterpret_cast<__m128i*>(d + 16 * k),
                                 v);
        }
    }
}

/* Two signed byte weights as the two bytes of every 16-bit lane. */
constexpr int16_t bytePair(int lo, int hi)
{
    return int16_t(uint16_t(uint8_t(lo)) | uint16_t(uint8_t(hi)) << 8);
}

/* The forward transform of 16 pixels given as 16-bit lanes of byte pairs
 * (B, G) and (R, 0). */
QIMG_AVX2 inline void forward16(__m256i BG, __m256i R0, __m256i& Y, __m256i& cb, __m256i& cr)
{
    const __m256i hs = _mm256_add_epi16(_mm256_maddubs_epi16(BG, _mm256_set1_epi16(bytePair(15, 75))),
                                        _mm256_maddubs_epi16(R0, _mm256_set1_epi16(bytePair(38, 0))));
    const __m256i ls = _mm256_add_epi16(_mm256_maddubs_epi16(BG, _mm256_set1_epi16(bytePair(-104, 35))),
                                        _mm256_maddubs_epi16(R0, _mm256_set1_epi16(bytePair(70, 0))));
    const __m256i s8 = _mm256_add_epi16(hs, _mm256_srai_epi16(ls, 8));
    Y = _mm256_srli_epi16(_mm256_add_epi16(s8, _mm256_set1_epi16(64)), 7);
    const __m256i tb = _mm256_sub_epi16(_mm256_slli_epi16(_mm256_and_si256(BG, _mm256_set1_epi16(0xFF)), 7), s8);
    const __m256i tr = _mm256_sub_epi16(_mm256_slli_epi16(R0, 7), s8);
    const __m256i off = _mm256_set1_epi16(32 + 128 * 64);
    cb = _mm256_srai_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(tb, _mm256_set1_epi16(18492)), off), 6);
    cr = _mm256_srai_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(tr, _mm256_set1_epi16(23372)), off), 6);
}

QIMG_AVX2 int32_t bgrToYccAvx2(const uint8_t* s, uint8_t* d, int32_t n)
{
    const __m256i zero = _mm256_setzero_si256();
    int32_t x = 0;
    for (; x + 32 <= n; x += 32) {
        prefetchAhead(s + 3 * x, 2);
        __m256i b8, g8, r8;
        split3x2(s + 3 * x, b8, g8, r8);
        /* the low and high eight pixels of each lane as 16-bit lanes */
        __m256i yl, ul, vl, yh, uh, vh;
        forward16(_mm256_unpacklo_epi8(b8, g8), _mm256_unpacklo_epi8(r8, zero), yl, ul, vl);
        forward16(_mm256_unpackhi_epi8(b8, g8), _mm256_unpackhi_epi8(r8, zero), yh, uh, vh);
        join3x2(d + 3 * x, _mm256_packus_epi16(yl, yh), _mm256_packus_epi16(ul, uh), _mm256_packus_epi16(vl, vh));
    }
    return x;
}

/* The inverse transform's chroma offsets of 16 chroma pairs (16-bit lanes
 * holding Cb | Cr << 8, or Cr | Cb << 8 when crFirst; lane 0 pairs 0..7, lane 1
 * pairs 8..15), in the same order. */
QIMG_AVX2 inline void offsets16(__m256i pairs, bool crFirst, __m256i& ob, __m256i& og, __m256i& orr)
{
    const __m256i k128 = _mm256_set1_epi16(128), k32 = _mm256_set1_epi16(32), lowByte = _mm256_set1_epi16(0xFF);
    const __m256i first = _mm256_and_si256(pairs, lowByte), second = _mm256_srli_epi16(pairs, 8);
    const __m256i u = _mm256_sub_epi16(crFirst ? second : first, k128);
    const __m256i v = _mm256_sub_epi16(crFirst ? first : second, k128);
    ob = _mm256_add_epi16(
        u, _mm256_srai_epi16(
               _mm256_add_epi16(_mm256_mulhi_epi16(_mm256_slli_epi16(u, 7), _mm256_set1_epi16(25297)), k32), 6));
    orr = _mm256_add_epi16(
        v, _mm256_srai_epi16(
               _mm256_add_epi16(_mm256_mulhi_epi16(_mm256_slli_epi16(v, 7), _mm256_set1_epi16(13173)), k32), 6));
    /* 16384 - 11277 u - 23401 v on 32-bit lanes (multiply-add of (u, v) pairs) */
    const __m256i w = _mm256_set1_epi32(int32_t(uint32_t(uint16_t(-11277)) | uint32_t(uint16_t(-23401)) << 16));
    const __m256i bias = _mm256_set1_epi32(16384);
    const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(u, v), w), bias), 15);
    const __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(u, v), w), bias), 15);
    og = _mm256_packs_epi32(lo, hi);
}

/* 32 pixels of one row: luma plus the offsets of their 16 pairs, to 96 bytes. */
template <bool Stream> QIMG_AVX2 inline void emit32(const uint8_t* y, __m256i ob, __m256i og, __m256i orr, uint8_t* d)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i Y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
    /* lane order: low halves hold pixels 0..7 and 16..23 (pairs 0..3, 8..11) */
    const __m256i yl = _mm256_unpacklo_epi8(Y, zero), yh = _mm256_unpackhi_epi8(Y, zero);
    auto channel = [&](__m256i o) QIMG_AVX2 {
        return _mm256_packus_epi16(_mm256_add_epi16(yl, _mm256_unpacklo_epi16(o, o)),
                                   _mm256_add_epi16(yh, _mm256_unpackhi_epi16(o, o)));
    };
    join3x2<Stream>(d, channel(ob), channel(og), channel(orr));
}

template <bool Stream>
QIMG_AVX2 int32_t nv12ToBgrAvx2(const uint8_t* y0, const uint8_t* y1, const uint8_t* uv, bool crFirst, uint8_t* d0,
                                uint8_t* d1, int32_t pairs)
{
    int32_t p = 0;
    for (; p + 16 <= pairs; p += 16) {
        __m256i ob, og, orr;
        offsets16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(uv + 2 * p)), crFirst, ob, og, orr);
        emit32<Stream>(y0 + 2 * p, ob, og, orr, d0 + 6 * p);
        if (y1) emit32<Stream>(y1 + 2 * p, ob, og, orr, d1 + 6 * p);
    }
    return p;
}

/* The same two kernels on one 128-bit lane (SSSE3), for CPUs without AVX2:
 * 16 pixels (8 chroma pairs) a step, the same shuffles and integers. */
#define QIMG_SSSE3 __attribute__((target("ssse3")))

QIMG_SSSE3 inline __m128i mask1(const std::array<Mask, 9>& t, int k, int c)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(t[size_t(3 * k + c)].data()));
}

QIMG_SSSE3 inline void forward8(__m128i BG, __m128i R0, __m128i& Y, __m128i& cb, __m128i& cr)
{
    const __m128i hs = _mm_add_epi16(_mm_maddubs_epi16(BG, _mm_set1_epi16(bytePair(15, 75))),
                                     _mm_maddubs_epi16(R0, _mm_set1_epi16(bytePair(38, 0))));
    const __m128i ls = _mm_add_epi16(_mm_maddubs_epi16(BG, _mm_set1_epi16(bytePair(-104, 35))),
                                     _mm_maddubs_epi16(R0, _mm_set1_epi16(bytePair(70, 0))));
    const __m128i s8 = _mm_add_epi16(hs, _mm_srai_epi16(ls, 8));
    Y = _mm_srli_epi16(_mm_add_epi16(s8, _mm_set1_epi16(64)), 7);
    const __m128i tb = _mm_sub_epi16(_mm_slli_epi16(_mm_and_si128(BG, _mm_set1_epi16(0xFF)), 7), s8);
    const __m128i tr = _mm_sub_epi16(_mm_slli_epi16(R0, 7), s8);
    const __m128i off = _mm_set1_epi16(32 + 128 * 64);
    cb = _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(tb, _mm_set1_epi16(18492)), off), 6);
    cr = _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(tr, _mm_set1_epi16(23372)), off), 6);
}

/* Three channels of 16 pixels into 48 bytes. Stream: stores past the
 * caches, d 16-byte aligned. */
template <bool Stream = false> QIMG_SSSE3 inline void join3(uint8_t* d, __m128i c0, __m128i c1, __m128i c2)
{
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        const __m128i v = _mm_or_si128(
            _mm_or_si128(_mm_shuffle_epi8(c0, mask1(kScatter, k, 0)), _mm_shuffle_epi8(c1, mask1(kScatter, k, 1))),
            _mm_shuffle_epi8(c2, mask1(kScatter, k, 2)));
        if constexpr (Stream)
            _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16 * k), v);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16 * k), v);
    }
}

/* Asks for its source ahead as the wider kernels do (48 bytes a step, so one
 * line a step reaches every line). */
template <bool Stream> QIMG_SSSE3 int32_t bgrToYccSsse3(const uint8_t* s, uint8_t* d, int32_t n)
{
    const __m128i zero = _mm_setzero_si128();
    int32_t x = 0;
    for (; x + 16 <= n; x += 16) {
        const uint8_t* p = s + 3 * x;
        prefetchAhead(p, 1);
        const __m128i a[3] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32))};
        __m128i ch[3];
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c)
            ch[c] = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a[0], mask1(kGather, 0, c)),
                                              _mm_shuffle_epi8(a[1], mask1(kGather, 1, c))),
                                 _mm_shuffle_epi8(a[2], mask1(kGather, 2, c)));
        __m128i yl, ul, vl, yh, uh, vh;
        forward8(_mm_unpacklo_epi8(ch[0], ch[1]), _mm_unpacklo_epi8(ch[2], zero), yl, ul, vl);
        forward8(_mm_unpackhi_epi8(ch[0], ch[1]), _mm_unpackhi_epi8(ch[2], zero), yh, uh, vh);
        join3<Stream>(d + 3 * x, _mm_packus_epi16(yl, yh), _mm_packus_epi16(ul, uh), _mm_packus_epi16(vl, vh));
    }
    return x;
}

/* offsets16 on 8 chroma pairs. */
QIMG_SSSE3 inline void offsets8(__m128i pairs, bool crFirst, __m128i& ob, __m128i& og, __m128i& orr)
{
    const __m128i k128 = _mm_set1_epi16(128), k32 = _mm_set1_epi16(32), lowByte = _mm_set1_epi16(0xFF);
    const __m128i first = _mm_and_si128(pairs, lowByte), second = _mm_srli_epi16(pairs, 8);
    const __m128i u = _mm_sub_epi16(crFirst ? second : first, k128);
    const __m128i v = _mm_sub_epi16(crFirst ? first : second, k128);
    ob = _mm_add_epi16(
        u, _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(_mm_slli_epi16(u, 7), _mm_set1_epi16(25297)), k32), 6));
    orr = _mm_add_epi16(
        v, _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(_mm_slli_epi16(v, 7), _mm_set1_epi16(13173)), k32), 6));
    const __m128i w = _mm_set1_epi32(int32_t(uint32_t(uint16_t(-11277)) | uint32_t(uint16_t(-23401)) << 16));
    const __m128i bias = _mm_set1_epi32(16384);
    const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u, v), w), bias), 15);
    const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(u, v), w), bias), 15);
    og = _mm_packs_epi32(lo, hi);
}

/* 16 pixels of one row: luma plus the offsets of their 8 pairs, to 48 bytes. */
QIMG_SSSE3 inline void emit16(const uint8_t* y, __m128i ob, __m128i og, __m128i orr, uint8_t* d)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i Y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
    const __m128i yl = _mm_unpacklo_epi8(Y, zero), yh = _mm_unpackhi_epi8(Y, zero);
    auto channel = [&](__m128i o) QIMG_SSSE3 {
        return _mm_packus_epi16(_mm_add_epi16(yl, _mm_unpacklo_epi16(o, o)),
                                _mm_add_epi16(yh, _mm_unpackhi_epi16(o, o)));
    };
    join3(d, channel(ob), channel(og), channel(orr));
}

QIMG_SSSE3 int32_t nv12ToBgrSsse3(const uint8_t* y0, const uint8_t* y1, const uint8_t* uv, bool crFirst, uint8_t* d0,
                                  uint8_t* d1, int32_t pairs)
{
    int32_t p = 0;
    for (; p + 8 <= pairs; p += 8) {
        __m128i ob, og, orr;
        offsets8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(uv + 2 * p)), crFirst, ob, og, orr);
        emit16(y0 + 2 * p, ob, og, orr, d0 + 6 * p);
        if (y1) emit16(y1 + 2 * p, ob, og, orr, d1 + 6 * p);
    }
    return p;
}

/* The forward kernel on four 128-bit lanes (AVX-512BW): 64 pixels, lane l
 * holding pixels 16 l .. 16 l + 15, the same shuffles and integers. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define QIMG_AVX512 __attribute__((target("avx512f,avx512bw")))

QIMG_AVX512 inline __m512i mask4(const std::array<Mask, 9>& t, int k, int c)
{
    return _mm512_broadcast_i32x4(_mm_load_si128(reinterpret_cast<const __m128i*>(t[size_t(3 * k + c)].data())));
}

QIMG_AVX512 inline __m512i lanes4(const uint8_t* s, int k)
{
    const __m512i v = _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k)));
    const __m512i a = _mm512_inserti32x4(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48 + 16 * k)), 1);
    const __m512i b = _mm512_inserti32x4(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 96 + 16 * k)), 2);
    return _mm512_inserti32x4(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 144 + 16 * k)), 3);
}

QIMG_AVX512 inline void forward32(__m512i BG, __m512i R0, __m512i& Y, __m512i& cb, __m512i& cr)
{
    const __m512i hs = _mm512_add_epi16(_mm512_maddubs_epi16(BG, _mm512_set1_epi16(bytePair(15, 75))),
                                        _mm512_maddubs_epi16(R0, _mm512_set1_epi16(bytePair(38, 0))));
    const __m512i ls = _mm512_add_epi16(_mm512_maddubs_epi16(BG, _mm512_set1_epi16(bytePair(-104, 35))),
                                        _mm512_maddubs_epi16(R0, _mm512_set1_epi16(bytePair(70, 0))));
    const __m512i s8 = _mm512_add_epi16(hs, _mm512_srai_epi16(ls, 8));
    Y = _mm512_srli_epi16(_mm512_add_epi16(s8, _mm512_set1_epi16(64)), 7);
    const __m512i tb = _mm512_sub_epi16(_mm512_slli_epi16(_mm512_and_si512(BG, _mm512_set1_epi16(0xFF)), 7), s8);
    const __m512i tr = _mm512_sub_epi16(_mm512_slli_epi16(R0, 7), s8);
    const __m512i off = _mm512_set1_epi16(32 + 128 * 64);
    cb = _mm512_srai_epi16(_mm512_add_epi16(_mm512_mulhi_epi16(tb, _mm512_set1_epi16(18492)), off), 6);
    cr = _mm512_srai_epi16(_mm512_add_epi16(_mm512_mulhi_epi16(tr, _mm512_set1_epi16(23372)), off), 6);
}

QIMG_AVX512 int32_t bgrToYccAvx512(const uint8_t* s, uint8_t* d, int32_t n)
{
    const __m512i zero = _mm512_setzero_si512();
    int32_t x = 0;
    for (; x + 64 <= n; x += 64) {
        const uint8_t* p = s + 3 * x;
        prefetchAhead(p, 3);
        const __m512i a[3] = {lanes4(p, 0), lanes4(p, 1), lanes4(p, 2)};
        __m512i ch[3];
#pragma GCC unroll 3
        for (int c = 0; c < 3; ++c)
            ch[c] = _mm512_or_si512(_mm512_or_si512(_mm512_shuffle_epi8(a[0], mask4(kGather, 0, c)),
                                                    _mm512_shuffle_epi8(a[1], mask4(kGather, 1, c))),
                                    _mm512_shuffle_epi8(a[2], mask4(kGather, 2, c)));
        __m512i yl, ul, vl, yh, uh, vh;
        forward32(_mm512_unpacklo_epi8(ch[0], ch[1]), _mm512_unpacklo_epi8(ch[2], zero), yl, ul, vl);
        forward32(_mm512_unpackhi_epi8(ch[0], ch[1]), _mm512_unpackhi_epi8(ch[2], zero), yh, uh, vh);
        const __m512i o[3] = {_mm512_packus_epi16(yl, yh), _mm512_packus_epi16(ul, uh), _mm512_packus_epi16(vl, vh)};
        uint8_t* q = d + 3 * x;
#pragma GCC unroll 3
        for (int k = 0; k < 3; ++k) {
            const __m512i v = _mm512_or_si512(_mm512_or_si512(_mm512_shuffle_epi8(o[0], mask4(kScatter, k, 0)),
                                                              _mm512_shuffle_epi8(o[1], mask4(kScatter, k, 1))),
                                              _mm512_shuffle_epi8(o[2], mask4(kScatter, k, 2)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 16 * k), _mm512_castsi512_si128(v));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 48 + 16 * k), _mm512_extracti32x4_epi32(v, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 96 + 16 * k), _mm512_extracti32x4_epi32(v, 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 144 + 16 * k), _mm512_extracti32x4_epi32(v, 3));
        }
    }
    /* the rest of the row in steps of 32 */
    return x + bgrToYccAvx2(s + 3 * x, d + 3 * x, n - x);
}

/* With AVX-512 VBMI, byte permutes across whole registers: three 64-byte
 * loads hold 64 pixels; two two-source permutes per half put the byte pairs
 * (B, G) and (R, 0) of pixels 0..31 or 32..63 into 16-bit lanes, and after
 * the same forward transform and packs, two permutes per 64 output bytes
 * interleave them again. The masks live in registers across the loop. */
using Mask64 = std::array<uint8_t, 64>;

/* The byte pairs (channel c0, channel c1) of pixels 32 h .. 32 h + 31 as
 * 16-bit lanes, from the 128 bytes of registers h and h + 1 of the three
 * (c1 < 0: the second byte is left to a zeroing mask). */
constexpr Mask64 pairMask(int h, int c0, int c1)
{
    Mask64 m{};
    for (int j = 0; j < 32; ++j) {
        m[size_t(2 * j)] = uint8_t(32 * h + 3 * j + c0);
        m[size_t(2 * j + 1)] = uint8_t(c1 < 0 ? 0 : 32 * h + 3 * j + c1);
    }
    return m;
}

/* Where the packs of (pixels 0..31, pixels 32..63) put pixel p's byte. */
constexpr int packedAt(int p)
{
    const int q = p < 32 ? p : p - 32;
    return (q / 8) * 16 + (p < 32 ? 0 : 8) + q % 8;
}

/* Output bytes 64 k .. 64 k + 63: Y or Cb (from the Y and Cb packs) in the
 * first table, Cr (from its pack, for the bytes of kCrBytes) in the second. */
constexpr Mask64 joinMask(int k, bool cr)
{
    Mask64 m{};
    for (int i = 0; i < 64; ++i) {
        const int n = 64 * k + i, p = n / 3, c = n % 3;
        m[size_t(i)] = uint8_t(packedAt(p) + (c == 1 && !cr ? 64 : 0));
    }
    return m;
}

constexpr uint64_t crBytes(int k)
{
    uint64_t bits = 0;
    for (int i = 0; i < 64; ++i)
        if ((64 * k + i) % 3 == 2) bits |= uint64_t(1) << i;
    return bits;
}

alignas(64) constexpr std::array<Mask64, 4> kPair64 = {pairMask(0, 0, 1), pairMask(0, 2, -1), pairMask(1, 0, 1),
                                                       pairMask(1, 2, -1)};
alignas(64) constexpr std::array<Mask64, 6> kJoin64 = {joinMask(0, false), joinMask(0, true),  joinMask(1, false),
                                                       joinMask(1, true),  joinMask(2, false), joinMask(2, true)};

constexpr std::array<uint64_t, 3> kCrBytes = {crBytes(0), crBytes(1), crBytes(2)};

#define QIMG_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

QIMG_VBMI inline __m512i load64(const Mask64& m)
{
    return _mm512_load_si512(m.data());
}

/* Stream: stores past the caches, d 64-byte aligned. */
template <bool Stream> QIMG_VBMI int32_t bgrToYccVbmi(const uint8_t* s, uint8_t* d, int32_t n)
{
    const __mmask64 evenBytes = 0x5555555555555555ull;
    const __m512i bgLo = load64(kPair64[0]), r0Lo = load64(kPair64[1]), bgHi = load64(kPair64[2]),
                  r0Hi = load64(kPair64[3]);
    const __m512i yu0 = load64(kJoin64[0]), cr0 = load64(kJoin64[1]), yu1 = load64(kJoin64[2]),
                  cr1 = load64(kJoin64[3]), yu2 = load64(kJoin64[4]), cr2 = load64(kJoin64[5]);
    int32_t x = 0;
    for (; x + 64 <= n; x += 64) {
        const uint8_t* p = s + 3 * x;
        prefetchAhead(p, 3);
        const __m512i a = _mm512_loadu_si512(p), b = _mm512_loadu_si512(p + 64), c = _mm512_loadu_si512(p + 128);
        __m512i yl, ul, vl, yh, uh, vh;
        forward32(_mm512_permutex2var_epi8(a, bgLo, b), _mm512_maskz_permutex2var_epi8(evenBytes, a, r0Lo, b), yl, ul,
                  vl);
        forward32(_mm512_permutex2var_epi8(b, bgHi, c), _mm512_maskz_permutex2var_epi8(evenBytes, b, r0Hi, c), yh, uh,
                  vh);
        const __m512i Y = _mm512_packus_epi16(yl, yh), U = _mm512_packus_epi16(ul, uh), V = _mm512_packus_epi16(vl, vh);
        const __m512i o[3] = {_mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(Y, yu0, U), kCrBytes[0], cr0, V),
                              _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(Y, yu1, U), kCrBytes[1], cr1, V),
                              _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(Y, yu2, U), kCrBytes[2], cr2, V)};
        uint8_t* q = d + 3 * x;
        if constexpr (Stream) {
            _mm512_stream_si512(reinterpret_cast<__m512i*>(q), o[0]);
            _mm512_stream_si512(reinterpret_cast<__m512i*>(q + 64), o[1]);
            _mm512_stream_si512(reinterpret_cast<__m512i*>(q + 128), o[2]);
        } else {
            _mm512_storeu_si512(q, o[0]);
            _mm512_storeu_si512(q + 64, o[1]);
            _mm512_storeu_si512(q + 128, o[2]);
        }
    }
    /* the rest of the row in steps of 32 */
    return x + bgrToYccAvx2(s + 3 * x, d + 3 * x, n - x);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace
#endif

Kernels kernelsFor(int32_t choice)
{
    Kernels k{};
#if QIMG_HAVE_AVX2_KERNELS
    static const bool ssse3 = qsvl::CpuHas(qsvl::kCpuSsse3), avx2 = qsvl::CpuHas(qsvl::kCpuAvx2),
                      avx512 = avx2 && qsvl::CpuHas(qsvl::kCpuAvx512f | qsvl::kCpuAvx512bw),
                      vbmi = avx512 && qsvl::CpuHas(qsvl::kCpuAvx512vbmi);
    const int32_t set = choice & ~QIMG_KERNELS_STREAM;
    const bool best = set == QIMG_KERNELS_BEST;
    if ((best || set == QIMG_KERNELS_AVX2 || set == QIMG_KERNELS_AVX512) && avx2) {
        if (best && vbmi) {
            k.bgrToYcc = bgrToYccVbmi<false>;
            k.bgrToYccStream = bgrToYccVbmi<true>;
        } else {
            k.bgrToYcc = (best || set == QIMG_KERNELS_AVX512) && avx512 ? bgrToYccAvx512 : bgrToYccAvx2;
        }
        k.nv12ToBgr = nv12ToBgrAvx2<false>;
        k.nv12ToBgrStream = nv12ToBgrAvx2<true>;
        k.stream = (choice & QIMG_KERNELS_STREAM) ? Kernels::kAlways : Kernels::kLarge;
    } else if ((best || set == QIMG_KERNELS_NO_AVX2) && ssse3) {
        k.bgrToYcc = bgrToYccSsse3<false>;
        k.bgrToYccStream = bgrToYccSsse3<true>;
        k.nv12ToBgr = nv12ToBgrSsse3;
        k.stream = (choice & QIMG_KERNELS_STREAM) ? Kernels::kAlways : Kernels::kLarge;
    }
#else
    (void)choice;
#endif
    return k;
}

void endStreams(const Kernels& k)
{
#if QIMG_HAVE_AVX2_KERNELS
    if (k.stream != Kernels::kNever) _mm_sfence();
#else
    (void)k;
#endif
}

}  // namespace qimg

extern "C" int32_t QImg_VectorKernelsAvailable(void)
{
    return qimg::kernelsFor(QIMG_KERNELS_BEST).bgrToYcc != nullptr;
}
