#include "bridge/core/PixelConvert.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define LV_PIXEL_AVX2 __attribute__((target("avx2")))
#endif

namespace lv::bridge {
namespace {

inline uint8_t clampByte(int32_t v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : uint8_t(v));
}

// Clamp to a byte by table: indexes -384 .. 639 cover every sum the pair
// conversion forms (Y 0..255 plus a chroma term within -227..226).
struct ClampTable {
    uint8_t v[1024];
    ClampTable()
    {
        for (int i = 0; i < 1024; ++i) v[i] = clampByte(i - 384);
    }
    uint8_t operator()(int32_t x) const { return v[x + 384]; }
};
const ClampTable kClamp;

inline void pairToYuyv(const uint8_t* p, uint8_t* o)
{
    const int32_t r0 = p[0], g0 = p[1], b0 = p[2], r1 = p[4], g1 = p[5], b1 = p[6];
    o[0] = uint8_t((19595 * r0 + 38470 * g0 + 7471 * b0) >> 16);
    o[2] = uint8_t((19595 * r1 + 38470 * g1 + 7471 * b1) >> 16);
    const int32_t cb =
        ((((32768 * b1 - 11059 * r1 - 21709 * g1) >> 16) + ((32768 * b0 - 11059 * r0 - 21709 * g0) >> 16)) >> 1) + 128;
    const int32_t cr =
        ((((32768 * r1 - 27439 * g1 - 5329 * b1) >> 16) + ((32768 * r0 - 27439 * g0 - 5329 * b0) >> 16)) >> 1) + 128;
    o[1] = clampByte(cb);
    o[3] = clampByte(cr);
}

// Reads the four source bytes first, so the target may overlap them.
inline void pairToRgba(const uint8_t* s, uint8_t* o)
{
    const int32_t y0 = s[0], u = s[1] - 128, y1 = s[2], v = s[3] - 128;
    const int32_t r = (91881 * v) >> 16, g = (46802 * v + 22554 * u) >> 16, b = (116130 * u) >> 16;
    const uint8_t px[8] = {kClamp(y0 + r), kClamp(y0 - g), kClamp(y0 + b), 255,
                           kClamp(y1 + r), kClamp(y1 - g), kClamp(y1 + b), 255};
    std::memcpy(o, px, 8);
}

#ifdef LV_PIXEL_AVX2
bool hasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// Two 16-bit factors in one 32-bit lane, for the multiply-adds: `lo` scales
// the lane's low half, `hi` its high half.
constexpr int32_t Pack16(int32_t lo, int32_t hi)
{
    return int32_t((uint32_t(uint16_t(hi)) << 16) | uint16_t(lo));
}

// The integer steps of pairToYuyv and pairToRgba as 16-bit multiply-adds
// with the same 32-bit sums. Lanes of R G B A bytes give (R, B) and (G, A)
// as 16-bit halves:
//   Y  sum = 19595 R + 7471 B  + 2 (19235 G)
//   Cb sum = -11059 R - 32768 B - 21709 G + 65536 B
//   Cr sum = -32768 R - 5329 B  - 27439 G + 65536 R
// and lanes of Y0 Cb Y1 Cr bytes give (Cb - 128, Cr - 128) = (u, v), with
// 91881 = 65536 + 26345, 46802 = 65536 - 18734, 116130 = 131072 - 14942:
//   R = v + (26345 v >> 16), G = v + ((22554 u - 18734 v) >> 16),
//   B = 2 u + (-14942 u >> 16)   (the whole multiples leave the floor whole).
constexpr int32_t kYRB = Pack16(19595, 7471), kYG = Pack16(19235, 0);
constexpr int32_t kCbRB = Pack16(-11059, -32768), kCbG = Pack16(-21709, 0);
constexpr int32_t kCrRB = Pack16(-32768, -5329), kCrG = Pack16(-27439, 0);
constexpr int32_t kRUV = Pack16(0, 26345), kGUV = Pack16(22554, -18734), kBUV = Pack16(-14942, 0);

// Asks for the 64-byte line kPrefetchAhead bytes past p: on large frames the
// hardware's own prefetch leaves these kernels waiting on memory for a good
// part of their time. Lines past the frame's end are only hints.
constexpr int32_t kPrefetchAhead = 1536;
inline void prefetchAhead(const uint8_t* p)
{
    _mm_prefetch(reinterpret_cast<const char*>(p + kPrefetchAhead), _MM_HINT_T0);
}

LV_PIXEL_AVX2 inline __m256i clampByte8(__m256i v)
{
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}

// Even lanes: half the pair's sum (first pixel + second pixel) + 128, clamped.
LV_PIXEL_AVX2 inline __m256i pairChroma(__m256i c)
{
    const __m256i s = _mm256_add_epi32(c, _mm256_srli_epi64(c, 32));
    return clampByte8(_mm256_add_epi32(_mm256_srai_epi32(s, 1), _mm256_set1_epi32(128)));
}

LV_PIXEL_AVX2 inline __m256i madd8(__m256i v, int32_t k)
{
    return _mm256_madd_epi16(v, _mm256_set1_epi32(k));
}

// Eight pixels (R G B A) to four pairs (Y0 Cb Y1 Cr) in the low 128 bits,
// the same integer steps as pairToYuyv.
LV_PIXEL_AVX2 inline __m128i eightToYuyv(__m256i px)
{
    const __m256i rb = _mm256_and_si256(px, _mm256_set1_epi32(0x00FF00FF)), ga = _mm256_srli_epi16(px, 8);
    const __m256i y = _mm256_srli_epi32(_mm256_add_epi32(madd8(rb, kYRB), _mm256_slli_epi32(madd8(ga, kYG), 1)), 16);
    const __m256i cb = _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(madd8(rb, kCbRB), madd8(ga, kCbG)),
                                                          _mm256_and_si256(px, _mm256_set1_epi32(0x00FF0000))),
                                         16);
    const __m256i cr = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(madd8(rb, kCrRB), madd8(ga, kCrG)), _mm256_slli_epi32(rb, 16)), 16);
    const __m256i out = _mm256_or_si256(
        _mm256_or_si256(y, _mm256_slli_epi32(pairChroma(cb), 8)),
        _mm256_or_si256(_mm256_slli_epi32(_mm256_srli_epi64(y, 32), 16), _mm256_slli_epi32(pairChroma(cr), 24)));
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(out, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)));
}

LV_PIXEL_AVX2 int32_t rowToYuyvAvx2(const uint8_t* s, uint8_t* o, int32_t pairs)
{
    int32_t i = 0;
    for (; i + 4 <= pairs; i += 4) {
        if ((i & 4) == 0) prefetchAhead(s + 8 * i);
        _mm_storeu_si128((__m128i*)(o + 4 * i), eightToYuyv(_mm256_loadu_si256((const __m256i*)(s + 8 * i))));
    }
    return i;
}

LV_PIXEL_AVX2 inline __m256i rgbaPixel(__m256i y, __m256i r, __m256i g, __m256i b)
{
    return _mm256_or_si256(
        _mm256_or_si256(clampByte8(_mm256_add_epi32(y, r)), _mm256_slli_epi32(clampByte8(_mm256_sub_epi32(y, g)), 8)),
        _mm256_or_si256(_mm256_slli_epi32(clampByte8(_mm256_add_epi32(y, b)), 16),
                        _mm256_set1_epi32((int32_t)0xFF000000u)));
}

// Eight pairs (Y0 Cb Y1 Cr) to sixteen pixels (R G B 255), the same integer
// steps as pairToRgba; Stream: targets 32-byte aligned.
template <bool Stream> LV_PIXEL_AVX2 int32_t rowToRgbaAvx2(const uint8_t* s, uint8_t* o, int32_t pairs)
{
    const __m256i ff = _mm256_set1_epi32(255);
    int32_t i = 0;
    for (; i + 8 <= pairs; i += 8) {
        if ((i & 8) == 0) prefetchAhead(s + 4 * i);
        const __m256i d = _mm256_loadu_si256((const __m256i*)(s + 4 * i));
        const __m256i y0 = _mm256_and_si256(d, ff), y1 = _mm256_and_si256(_mm256_srli_epi32(d, 16), ff);
        const __m256i uv = _mm256_sub_epi16(_mm256_srli_epi16(d, 8), _mm256_set1_epi16(128));
        const __m256i v = _mm256_srai_epi32(uv, 16), u = _mm256_srai_epi32(_mm256_slli_epi32(uv, 16), 16);
        const __m256i r = _mm256_add_epi32(v, _mm256_srai_epi32(madd8(uv, kRUV), 16));
        const __m256i g = _mm256_add_epi32(v, _mm256_srai_epi32(madd8(uv, kGUV), 16));
        const __m256i b = _mm256_add_epi32(_mm256_add_epi32(u, u), _mm256_srai_epi32(madd8(uv, kBUV), 16));
        const __m256i p0 = rgbaPixel(y0, r, g, b), p1 = rgbaPixel(y1, r, g, b);
        const __m256i lo = _mm256_unpacklo_epi32(p0, p1), hi = _mm256_unpackhi_epi32(p0, p1);
        const __m256i first = _mm256_permute2x128_si256(lo, hi, 0x20), second = _mm256_permute2x128_si256(lo, hi, 0x31);
        if constexpr (Stream) {
            _mm256_stream_si256((__m256i*)(o + 8 * i), first);
            _mm256_stream_si256((__m256i*)(o + 8 * i + 32), second);
        } else {
            _mm256_storeu_si256((__m256i*)(o + 8 * i), first);
            _mm256_storeu_si256((__m256i*)(o + 8 * i + 32), second);
        }
    }
    return i;
}
// The same two kernels sixteen pixels (eight pairs) and sixteen pairs at a
// time. GCC's own AVX-512 intrinsics leave lanes undefined on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define LV_PIXEL_AVX512 __attribute__((target("avx512f,avx512bw")))

bool hasAvx512()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

LV_PIXEL_AVX512 inline __m512i madd16(__m512i v, int32_t k)
{
    return _mm512_madd_epi16(v, _mm512_set1_epi32(k));
}

LV_PIXEL_AVX512 inline __m512i clampByte16(__m512i v)
{
    return _mm512_min_epi32(_mm512_max_epi32(v, _mm512_setzero_si512()), _mm512_set1_epi32(255));
}

LV_PIXEL_AVX512 inline __m512i pairChroma16(__m512i c)
{
    const __m512i s = _mm512_add_epi32(c, _mm512_srli_epi64(c, 32));
    return clampByte16(_mm512_add_epi32(_mm512_srai_epi32(s, 1), _mm512_set1_epi32(128)));
}

LV_PIXEL_AVX512 int32_t rowToYuyvAvx512(const uint8_t* s, uint8_t* o, int32_t pairs)
{
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
    int32_t i = 0;
    for (; i + 8 <= pairs; i += 8) {
        prefetchAhead(s + 8 * i);
        const __m512i px = _mm512_loadu_si512(s + 8 * i);
        const __m512i rb = _mm512_and_si512(px, _mm512_set1_epi32(0x00FF00FF)), ga = _mm512_srli_epi16(px, 8);
        const __m512i y =
            _mm512_srli_epi32(_mm512_add_epi32(madd16(rb, kYRB), _mm512_slli_epi32(madd16(ga, kYG), 1)), 16);
        const __m512i cb = _mm512_srai_epi32(_mm512_add_epi32(_mm512_add_epi32(madd16(rb, kCbRB), madd16(ga, kCbG)),
                                                              _mm512_and_si512(px, _mm512_set1_epi32(0x00FF0000))),
                                             16);
        const __m512i cr = _mm512_srai_epi32(
            _mm512_add_epi32(_mm512_add_epi32(madd16(rb, kCrRB), madd16(ga, kCrG)), _mm512_slli_epi32(rb, 16)), 16);
        const __m512i out = _mm512_or_si512(
            _mm512_or_si512(y, _mm512_slli_epi32(pairChroma16(cb), 8)),
            _mm512_or_si512(_mm512_slli_epi32(_mm512_srli_epi64(y, 32), 16), _mm512_slli_epi32(pairChroma16(cr), 24)));
        _mm256_storeu_si256((__m256i*)(o + 4 * i), _mm512_castsi512_si256(_mm512_permutexvar_epi32(even, out)));
    }
    return i;
}

LV_PIXEL_AVX512 inline __m512i rgbaPixel16(__m512i y, __m512i r, __m512i g, __m512i b)
{
    return _mm512_or_si512(
        _mm512_or_si512(clampByte16(_mm512_add_epi32(y, r)), _mm512_slli_epi32(clampByte16(_mm512_sub_epi32(y, g)), 8)),
        _mm512_or_si512(_mm512_slli_epi32(clampByte16(_mm512_add_epi32(y, b)), 16),
                        _mm512_set1_epi32((int32_t)0xFF000000u)));
}

// Stream: targets 64-byte aligned.
template <bool Stream> LV_PIXEL_AVX512 int32_t rowToRgbaAvx512(const uint8_t* s, uint8_t* o, int32_t pairs)
{
    const __m512i ff = _mm512_set1_epi32(255);
    const __m512i first = _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i second = _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    int32_t i = 0;
    for (; i + 16 <= pairs; i += 16) {
        prefetchAhead(s + 4 * i);
        const __m512i d = _mm512_loadu_si512(s + 4 * i);
        const __m512i y0 = _mm512_and_si512(d, ff), y1 = _mm512_and_si512(_mm512_srli_epi32(d, 16), ff);
        const __m512i uv = _mm512_sub_epi16(_mm512_srli_epi16(d, 8), _mm512_set1_epi16(128));
        const __m512i v = _mm512_srai_epi32(uv, 16), u = _mm512_srai_epi32(_mm512_slli_epi32(uv, 16), 16);
        const __m512i r = _mm512_add_epi32(v, _mm512_srai_epi32(madd16(uv, kRUV), 16));
        const __m512i g = _mm512_add_epi32(v, _mm512_srai_epi32(madd16(uv, kGUV), 16));
        const __m512i b = _mm512_add_epi32(_mm512_add_epi32(u, u), _mm512_srai_epi32(madd16(uv, kBUV), 16));
        const __m512i p0 = rgbaPixel16(y0, r, g, b), p1 = rgbaPixel16(y1, r, g, b);
        const __m512i a = _mm512_permutex2var_epi32(p0, first, p1), c = _mm512_permutex2var_epi32(p0, second, p1);
        if constexpr (Stream) {
            _mm512_stream_si512((__m512i*)(o + 8 * i), a);
            _mm512_stream_si512((__m512i*)(o + 8 * i + 64), c);
        } else {
            _mm512_storeu_si512(o + 8 * i, a);
            _mm512_storeu_si512(o + 8 * i + 64, c);
        }
    }
    return i;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// What a conversion may use: this CPU's vector kernels as asked, and stores
// past the caches for frames far larger than them (the target is not read
// back before it leaves them anyway).
struct Kernels {
    bool avx512 = false, avx2 = false, stream = false;
};

Kernels Pick(uint32_t asked, int64_t targetBytes)
{
    Kernels k;
#ifdef LV_PIXEL_AVX2
    static const bool avx2 = hasAvx2(), avx512 = avx2 && hasAvx512();
    k.avx2 = avx2 && (asked & kPixelAvx2);
    k.avx512 = avx512 && (asked & kPixelAvx512);
    constexpr int64_t kStreamBytes = int64_t(16) << 20;
    k.stream = (k.avx2 || k.avx512) &&
               ((asked & kPixelStream) || ((asked & kPixelStreamLarge) && targetBytes >= kStreamBytes));
#else
    (void)asked;
    (void)targetBytes;
#endif
    return k;
}

// The pairs before the first whose target is `align`-byte aligned, when the
// kernel streams and the target lies on a whole pair's step of it.
int32_t PairsToAlign(const uint8_t* o, int32_t pairBytes, int32_t align, int32_t pairs)
{
    const uintptr_t a = uintptr_t(o);
    if (a % uintptr_t(pairBytes)) return -1;
    return std::min<int32_t>(pairs, int32_t((uintptr_t(align) - a % uintptr_t(align)) % uintptr_t(align)) / pairBytes);
}

// One row of pairs; the vector kernels take what they can. (The packed
// target is half the source: stores past the caches gain nothing here.)
void rowToYuyv(const uint8_t* s, uint8_t* o, int32_t pairs, Kernels k)
{
    int32_t i = 0;
#ifdef LV_PIXEL_AVX2
    if (k.avx512) i = rowToYuyvAvx512(s, o, pairs);
    if (k.avx2) i += rowToYuyvAvx2(s + 8 * i, o + 4 * i, pairs - i);
#else
    (void)k;
#endif
    for (; i < pairs; ++i) pairToYuyv(s + 8 * i, o + 4 * i);
}

void rowToRgba(const uint8_t* s, uint8_t* o, int32_t pairs, Kernels k)
{
    int32_t i = 0;
#ifdef LV_PIXEL_AVX2
    const int32_t lead = k.stream ? PairsToAlign(o, 8, k.avx512 ? 64 : 32, pairs) : -1;
    if (lead >= 0) {
        for (; i < lead; ++i) pairToRgba(s + 4 * i, o + 8 * i);
        if (k.avx512) i += rowToRgbaAvx512<true>(s + 4 * i, o + 8 * i, pairs - i);
        if (k.avx2 && !k.avx512) i += rowToRgbaAvx2<true>(s + 4 * i, o + 8 * i, pairs - i);
    }
    if (k.avx512) i += rowToRgbaAvx512<false>(s + 4 * i, o + 8 * i, pairs - i);
    if (k.avx2) i += rowToRgbaAvx2<false>(s + 4 * i, o + 8 * i, pairs - i);
#else
    (void)k;
#endif
    for (; i < pairs; ++i) pairToRgba(s + 4 * i, o + 8 * i);
}

// Streamed stores are ordered before whatever the caller does next.
void EndStores(Kernels k)
{
#ifdef LV_PIXEL_AVX2
    if (k.stream) _mm_sfence();
#else
    (void)k;
#endif
}

}  // namespace

void RGBAToYUYV(const uint8_t* rgba, uint8_t* yuyv, int32_t width, int32_t height, int32_t rgbaPitch)
{
    RGBAToYUYVWith(rgba, yuyv, width, height, rgbaPitch, kPixelBest);
}

void RGBAToYUYVWith(const uint8_t* rgba, uint8_t* yuyv, int32_t width, int32_t height, int32_t rgbaPitch,
                    uint32_t kernels)
{
    if (!rgba || !yuyv || width < 2 || height < 1) return;
    const int32_t pairs = width / 2;
    const Kernels k = Pick(kernels, 0);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = rgba + int64_t(y) * rgbaPitch;
        uint8_t* o = yuyv + int64_t(y) * pairs * 4;
        rowToYuyv(s, o, pairs, k);
    }
}

void YUYVToRGBA(const uint8_t* yuyv, uint8_t* rgba, int32_t width, int32_t height, int32_t yuyvPitch, int32_t rgbaPitch)
{
    YUYVToRGBAWith(yuyv, rgba, width, height, yuyvPitch, rgbaPitch, kPixelBest);
}

void YUYVToRGBAWith(const uint8_t* yuyv, uint8_t* rgba, int32_t width, int32_t height, int32_t yuyvPitch,
                    int32_t rgbaPitch, uint32_t kernels)
{
    if (!yuyv || !rgba || width < 2 || height < 1) return;
    const int32_t pairs = width / 2;
    if (yuyv != rgba) {
        const Kernels k = Pick(kernels, int64_t(rgbaPitch) * height);
        // Rows without gaps between them on both sides go as one row: a
        // streamed row otherwise starts and ends with plain stores wherever
        // the target is not on a 64-byte line, and those lines at every row
        // follow where the buffer happens to lie.
        if (width % 2 == 0 && yuyvPitch == 2 * width && rgbaPitch == 4 * width &&
            int64_t(rgbaPitch) * height <= INT32_MAX) {
            rowToRgba(yuyv, rgba, pairs * height, k);
            EndStores(k);
            return;
        }
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* s = yuyv + int64_t(y) * yuyvPitch;
            rowToRgba(s, rgba + int64_t(y) * rgbaPitch, pairs, k);
        }
        EndStores(k);
        return;
    }
    // In place: every target row but row 0 starts at or after the end of its
    // source row, so rows go bottom-up left to right, then row 0 right to left.
    // A row's vector step reads its source bytes before it writes; nothing
    // streams past the caches, as later rows' reads follow the writes.
    Kernels k = Pick(kernels, 0);
    k.stream = false;
    for (int32_t y = height - 1; y >= 1; --y)
        rowToRgba(yuyv + int64_t(y) * yuyvPitch, rgba + int64_t(y) * rgbaPitch, pairs, k);
    for (int32_t i = pairs - 1; i >= 0; --i) pairToRgba(yuyv + 4 * i, rgba + 8 * i);
}

void RGBAToMask(const uint8_t* rgba, uint8_t* mask, int32_t width, int32_t height, int32_t rgbaPitch)
{
    if (!rgba || !mask || width < 1 || height < 1) return;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = rgba + int64_t(y) * rgbaPitch;
        uint8_t* o = mask + int64_t(y) * width;
        for (int32_t x = 0; x < width; ++x) o[x] = s[4 * x + 2];
    }
}

}  // namespace lv::bridge
