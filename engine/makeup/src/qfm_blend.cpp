// Colour blend through a placed mask, in place on the engine's image: pair
// kernels for the packed and planar luma-chroma layouts (multiply, screen,
// soft tint, add, dodge), row kernels for the flag modes, and a per-pixel path
// through the pixel reader and writer for the other layouts.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "makeup/internal/qfm_bands.h"
#include "makeup/internal/qfm_draw.h"
#include "makeup/internal/qfm_math.h"
#include "makeup/internal/qfm_pixel.h"

#include "foundation/internal/qsvl_cpu.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QFM_HAVE_PAINT_AVX2 1
#endif

namespace {

inline int32_t Clamp(int64_t v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : (int32_t)v);
}

struct Colour {
    int32_t R, G, B, Yc, Cbc, Crc;
};

// Pointers to one pixel pair: its two lumas, its chroma (null when this row
// does not own the chroma sample) and the luma stored first.
struct Pair {
    uint8_t* y0;
    uint8_t* y1;
    uint8_t* cb;
    uint8_t* cr;
    uint8_t* yf;
};

bool PairLayout(uint32_t c)
{
    return c == QFM_FMT_YUYV || c == QFM_FMT_YVYU2 || c == QFM_FMT_P422 || c == QFM_FMT_SP422 || c == QFM_FMT_P420 ||
           c == QFM_FMT_NV12 || c == QFM_FMT_NV21;
}

Pair GetPair(QSVL_OFFSCREEN* img, int32_t x, int32_t y)
{
    Pair p{};
    uint8_t* row = img->ppu8Plane[0] + (int64_t)y * img->pi32Pitch[0];
    const int32_t k = x / 2;
    switch (img->u32PixelArrayFormat) {
    case QFM_FMT_YUYV:
        p.y0 = row + 4 * k;
        p.cb = row + 4 * k + 1;
        p.y1 = row + 4 * k + 2;
        p.cr = row + 4 * k + 3;
        p.yf = p.y0;
        break;
    case QFM_FMT_YVYU2:
        p.y1 = row + 4 * k;
        p.cr = row + 4 * k + 1;
        p.y0 = row + 4 * k + 2;
        p.cb = row + 4 * k + 3;
        p.yf = p.y1;
        break;
    case QFM_FMT_P422:
        p.y0 = row + x;
        p.y1 = row + x + 1;
        p.yf = p.y0;
        p.cb = img->ppu8Plane[1] + (int64_t)y * img->pi32Pitch[1] + k;
        p.cr = img->ppu8Plane[2] + (int64_t)y * img->pi32Pitch[2] + k;
        break;
    case QFM_FMT_P420:
        p.y0 = row + x;
        p.y1 = row + x + 1;
        p.yf = p.y0;
        if (y & 1) {
            p.cb = img->ppu8Plane[1] + (int64_t)(y / 2) * img->pi32Pitch[1] + k;
            p.cr = img->ppu8Plane[2] + (int64_t)(y / 2) * img->pi32Pitch[2] + k;
        }
        break;
    case QFM_FMT_SP422: {
        uint8_t* q = img->ppu8Plane[1] + (int64_t)y * img->pi32Pitch[1];
        p.y0 = row + x;
        p.y1 = row + x + 1;
        p.yf = p.y0;
        p.cb = q + 2 * k;
        p.cr = q + 2 * k + 1;
        break;
    }
    case QFM_FMT_NV12:
    case QFM_FMT_NV21: {
        p.y0 = row + x;
        p.y1 = row + x + 1;
        p.yf = p.y0;
        if (y & 1) {
            uint8_t* q = img->ppu8Plane[1] + (int64_t)(y / 2) * img->pi32Pitch[1];
            const bool nv12 = img->u32PixelArrayFormat == QFM_FMT_NV12;
            p.cb = q + 2 * k + (nv12 ? 0 : 1);
            p.cr = q + 2 * k + (nv12 ? 1 : 0);
        }
        break;
    }
    default:
        break;
    }
    return p;
}

// Chroma as read for a pair whose chroma row is not this one (4:2:0 even rows).
void ReadChroma(QSVL_OFFSCREEN* img, int32_t x, int32_t y, const Pair& p, int32_t* cb, int32_t* cr)
{
    if (p.cb) {
        *cb = *p.cb;
        *cr = *p.cr;
    } else {
        const uint32_t v = QFM_GetPixel(img, x, y);
        *cb = (v >> 8) & 0xFF;
        *cr = v & 0xFF;
    }
}

// Applies a per-channel rule in RGB to both pixels and writes lumas and the averaged chroma.
template <class F> void RgbPair(const Pair& p, int32_t Cb, int32_t Cr, int32_t m0, int32_t m1, F rule)
{
    const qfm::ChromaTerms k = qfm::ChromaOf(Cb, Cr);
    const int32_t Y[2] = {*p.y0, *p.y1}, m[2] = {m0, m1};
    int32_t nY[2], nCb[2], nCr[2];
    for (int i = 0; i < 2; ++i) {
        int32_t ch[3];
        qfm::YccToRgb(Y[i], k, ch);
        for (int c = 0; c < 3; ++c) ch[c] = rule(ch[c], c, m[i]);
        qfm::RgbToYcc(ch[0], ch[1], ch[2], &nY[i], &nCb[i], &nCr[i]);
    }
    *p.y0 = (uint8_t)nY[0];
    *p.y1 = (uint8_t)nY[1];
    if (p.cb) {
        *p.cb = (uint8_t)((nCb[0] + nCb[1]) >> 1);
        *p.cr = (uint8_t)((nCr[0] + nCr[1]) >> 1);
    }
}

#ifdef QFM_HAVE_PAINT_AVX2
// 32-bit lanes clamped to 0..255, and lanes times a constant.
__attribute__((target("avx2"))) inline __m256i Clamp8x8(__m256i v)
{
    return _mm256_min_epi32(_mm256_max_epi32(v, _mm256_setzero_si256()), _mm256_set1_epi32(255));
}
__attribute__((target("avx2"))) inline __m256i Times8(__m256i v, int32_t k)
{
    return _mm256_mullo_epi32(v, _mm256_set1_epi32(k));
}
// RgbToYcc's chroma part of channel c (B for Cb, R for Cr) with factor f.
__attribute__((target("avx2"))) inline __m256i TintChroma(__m256i c, __m256i S8, int32_t f)
{
    const __m256i v = _mm256_srai_epi32(Times8(_mm256_sub_epi32(_mm256_slli_epi32(c, 7), S8), f), 7);
    return Clamp8x8(
        _mm256_add_epi32(_mm256_set1_epi32(128), _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(16384)), 15)));
}

// The soft tint of the packed layout's pairs (Y0 Cb Y1 Cr) eight at a time,
// each lane one pair, from pixel x of a row while sixteen pixels remain
// before x1: the pair loop's integer steps, every product within 32 bits for
// a weight of 0 .. 4096 (|v - t| * m * Wp below 255 * 255 * 2.4 * 4096).
// `tint` holds the three channels' 256 targets; returns the first pixel left.
__attribute__((target("avx2"))) int32_t SoftTintPairs8(uint8_t* row, const uint8_t* mrow, int32_t x, int32_t x1,
                                                       const int32_t* tint, int32_t gray, int32_t w)
{
    const __m256i byte = _mm256_set1_epi32(0xFF), mid = _mm256_set1_epi32(128), round = _mm256_set1_epi32(16384);
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i base = _mm256_set1_epi32((int32_t)(((int64_t)(255 - gray) * w) / 765));
    const __m256i lift = _mm256_set1_epi32((gray + 255) * w);
    for (; x + 16 <= x1; x += 16) {
        uint8_t* q = row + 2 * (size_t)x;
        const __m256i px = _mm256_loadu_si256((const __m256i*)q);
        const __m256i mm = _mm256_cvtepu16_epi32(_mm_loadu_si128((const __m128i*)(mrow + x)));  // m0 | m1 << 8
        const __m256i m0 = _mm256_and_si256(mm, byte), m1 = _mm256_srli_epi32(mm, 8);
        const __m256i on = _mm256_cmpgt_epi32(_mm256_or_si256(m0, m1), one);
        if (_mm256_testz_si256(on, on)) continue;
        const __m256i Y0 = _mm256_and_si256(px, byte), Y1 = _mm256_and_si256(_mm256_srli_epi32(px, 16), byte);
        const __m256i cb = _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(px, 8), byte), mid);
        const __m256i cr = _mm256_sub_epi32(_mm256_srli_epi32(px, 24), mid);
        const __m256i Wp = _mm256_add_epi32(base, _mm256_srli_epi32(_mm256_mullo_epi32(lift, Y0), 16));
        const __m256i k[3] = {Times8(cr, 45941), _mm256_sub_epi32(Times8(cb, -11277), Times8(cr, 23401)),
                              Times8(cb, 58065)};
        __m256i nY[2], nCb[2], nCr[2];
        const __m256i Ys[2] = {Y0, Y1}, ms[2] = {m0, m1};
        for (int i = 0; i < 2; ++i) {
            const __m256i t = _mm256_add_epi32(_mm256_slli_epi32(Ys[i], 15), round);
            __m256i ch[3];
            for (int c = 0; c < 3; ++c) {
                const __m256i v = Clamp8x8(_mm256_srai_epi32(_mm256_add_epi32(t, k[c]), 15));
                const __m256i target = _mm256_i32gather_epi32(tint + 256 * c, v, 4);
                const __m256i d = _mm256_mullo_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(v, target), ms[i]), Wp);
                ch[c] = Clamp8x8(_mm256_sub_epi32(v, _mm256_srai_epi32(d, 16)));
            }
            const __m256i S =
                _mm256_add_epi32(_mm256_add_epi32(Times8(ch[0], 9798), Times8(ch[1], 19235)), Times8(ch[2], 3736));
            const __m256i S8 = _mm256_srai_epi32(S, 8);
            nY[i] = Clamp8x8(_mm256_srai_epi32(_mm256_add_epi32(S, round), 15));
            nCb[i] = TintChroma(ch[2], S8, 18492);
            nCr[i] = TintChroma(ch[0], S8, 23372);
        }
        const __m256i Cb = _mm256_srli_epi32(_mm256_add_epi32(nCb[0], nCb[1]), 1);
        const __m256i Cr = _mm256_srli_epi32(_mm256_add_epi32(nCr[0], nCr[1]), 1);
        const __m256i out = _mm256_or_si256(_mm256_or_si256(nY[0], _mm256_slli_epi32(Cb, 8)),
                                            _mm256_or_si256(_mm256_slli_epi32(nY[1], 16), _mm256_slli_epi32(Cr, 24)));
        _mm256_storeu_si256((__m256i*)q, _mm256_blendv_epi8(px, out, on));
    }
    return x;
}
#endif

void PairKernel(QSVL_OFFSCREEN* img, const QFM_MASK* mask, const Colour& col, int32_t w, int32_t mode, int32_t x0,
                int32_t x1, int32_t y0, int32_t y1, int32_t kernels)
{
    const int32_t R = col.R, G = col.G, B = col.B;
    const int64_t Kyy = 9797 * R + 19234 * G + 3735 * B, Kyr = 11169 * R - 11175 * G, Kyb = 7590 * B - 7578 * G;
    const int32_t gray = (R + G + B) / 3;
    const int32_t cc[3] = {R, G, B};
    // the soft tint's target of each channel value
    uint8_t tint[3][256];
    if (mode == QFM_BLEND_SOFTTINT)
        for (int c = 0; c < 3; ++c)
            for (int32_t v = 0; v < 256; ++v) tint[c][v] = (uint8_t)Clamp((cc[c] * v) / (256 - cc[c] + v));
    const bool packed = img->u32PixelArrayFormat == QFM_FMT_YUYV;
#ifdef QFM_HAVE_PAINT_AVX2
    static const bool avx2 = qsvl::CpuHas(qsvl::kCpuAvx2);
    const bool tint8 = avx2 && kernels == 0 && packed && mode == QFM_BLEND_SOFTTINT && w >= 0 && w <= 4096;
    int32_t tint32[3 * 256];
    if (tint8)
        for (int c = 0; c < 3; ++c)
            for (int32_t v = 0; v < 256; ++v) tint32[256 * c + v] = tint[c][v];
#else
    (void)kernels;
#endif
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* mrow = mask->pu8Data + (int64_t)(y - mask->rcMask.top) * mask->i32Pitch - mask->rcMask.left;
        uint8_t* row = img->ppu8Plane[0] + (int64_t)y * img->pi32Pitch[0];
        int32_t first = x0;
#ifdef QFM_HAVE_PAINT_AVX2
        if (tint8) first = SoftTintPairs8(row, mrow, x0, x1, tint32, gray, w);
#endif
        for (int32_t x = first; x < x1; x += 2) {
            const int32_t m0 = mrow[x], m1 = mrow[x + 1];
            Pair p;
            if (packed) {  // Y0 Cb Y1 Cr in place
                uint8_t* q = row + 2 * x;
                p = Pair{q, q + 2, q + 1, q + 3, q};
            } else {
                p = GetPair(img, x, y);
            }
            int32_t Cb, Cr;
            switch (mode) {
            case QFM_BLEND_MULTIPLY: {
                if ((m0 | m1) <= 1) break;
                ReadChroma(img, x, y, p, &Cb, &Cr);
                const int64_t cbp = Cb - 128, crp = Cr - 128;
                const int64_t Y0 = *p.y0, Y1 = *p.y1;
                const int64_t T0 = (Y0 * Kyy + crp * Kyr + cbp * Kyb) >> 23;
                const int64_t T1 = (Y1 * Kyy + crp * Kyr + cbp * Kyb) >> 23;
                const int64_t Ym = (Y0 + Y1) / 2, mm = (m0 + m1) / 2;
                *p.y0 = (uint8_t)Clamp(((T0 * m0 + (256 - m0) * Y0) * w + (int64_t)(256 - w) * 256 * Y0) >> 16);
                *p.y1 = (uint8_t)Clamp(((T1 * m1 + (256 - m1) * Y1) * w + (int64_t)(256 - w) * 256 * Y1) >> 16);
                if (p.cb) {
                    const int64_t TCb = (crp * (5502 * G - 5491 * R) + Ym * (14286 * B - 9469 * G - 4816 * R) +
                                         cbp * (3731 * G + 29030 * B)) >>
                                        23;
                    const int64_t TCr = (crp * (9804 * G + 22973 * R) + Ym * (20152 * R - 16875 * G - 3276 * B) +
                                         cbp * (6648 * G - 6658 * B)) >>
                                        23;
                    *p.cb = (uint8_t)Clamp(
                        (((TCb * mm + (256 - mm) * cbp) * w + (int64_t)(256 - w) * 256 * cbp) >> 16) + 128);
                    *p.cr = (uint8_t)Clamp(
                        (((TCr * mm + (256 - mm) * crp) * w + (int64_t)(256 - w) * 256 * crp) >> 16) + 128);
                }
                break;
            }
            case QFM_BLEND_SCREEN:
                if (m0 == 0 && m1 == 0) break;
                ReadChroma(img, x, y, p, &Cb, &Cr);
                RgbPair(p, Cb, Cr, m0, m1, [&](int32_t v, int c, int32_t m) {
                    const int32_t s = 255 - (m * cc[c]) / 255;
                    const int32_t t = 255 - (s * (255 - v)) / 255;
                    return (t * w + v * (256 - w)) / 256;
                });
                break;
            case QFM_BLEND_SOFTTINT: {
                if ((m0 | m1) <= 1) break;
                ReadChroma(img, x, y, p, &Cb, &Cr);
                const int64_t Wp = ((int64_t)(255 - gray) * w) / 765 + (((int64_t)(gray + 255) * w * *p.yf) >> 16);
                RgbPair(p, Cb, Cr, m0, m1, [&](int32_t v, int c, int32_t m) {
                    const int32_t t = tint[c][v];
                    return Clamp(v - (((int64_t)(v - t) * m * Wp) >> 16));
                });
                break;
            }
            case QFM_BLEND_ADD:
                ReadChroma(img, x, y, p, &Cb, &Cr);
                RgbPair(p, Cb, Cr, m0, m1, [&](int32_t v, int c, int32_t m) {
                    int32_t t = v + (m * cc[c]) / 255;
                    if (t > 255) t = 255;
                    return (t * w + v * (256 - w)) / 256;
                });
                break;
            case QFM_BLEND_DODGE:
                if ((m0 | m1) <= 1) break;
                ReadChroma(img, x, y, p, &Cb, &Cr);
                RgbPair(p, Cb, Cr, m0, m1, [&](int32_t v, int c, int32_t m) {
                    const int32_t s = (m * cc[c]) / 255;
                    int32_t t = s == 255 ? v : (v * 255) / (255 - s);
                    if (t > 255) t = 255;
                    return (t * w + v * (256 - w)) / 256;
                });
                break;
            default:
                break;
            }
        }
    }
}

int32_t RoundQ8(int64_t t)
{
    return (int32_t)(t >= 0 ? (t + 128) / 256 : (t - 129) / 256);
}

// The mask's value at the image's pixel (x, y).
inline int32_t MaskAt(const QFM_MASK* mask, int32_t x, int32_t y)
{
    return (int32_t)mask->pu8Data[(int64_t)(y - mask->rcMask.top) * mask->i32Pitch + (x - mask->rcMask.left)];
}

// The luma byte of the pixel (x, y) in an image of layout `code`.
inline uint8_t* LumaAt(QSVL_OFFSCREEN* img, uint32_t code, int32_t x, int32_t y)
{
    uint8_t* row = img->ppu8Plane[0] + (int64_t)y * img->pi32Pitch[0];
    if (code == QFM_FMT_YUYV) return row + 2 * x;
    if (code == QFM_FMT_YVYU2) return row + 4 * (x / 2) + 2 - 2 * (x % 2);
    return row + x;
}

void FlagRowsBand(QSVL_OFFSCREEN* img, const QFM_MASK* mask, const Colour& col, int32_t w, int32_t mode, int64_t Mean,
                  int32_t x0, int32_t right, int32_t ya, int32_t yb);
void FlagPixelsBand(QSVL_OFFSCREEN* img, const QFM_MASK* mask, const Colour& col, int32_t w, int32_t mode, double Mean,
                    int32_t x0, int32_t right, int32_t ya, int32_t yb);

// Flag modes on the layouts with row kernels, rows [y0, bottom) cut into
// bands over `pool` after the mean the adaptive and shifting modes read.
void FlagRows(QTHR_POOL* pool, QSVL_OFFSCREEN* img, const QFM_MASK* mask, const Colour& col, int32_t w, int32_t mode,
              int32_t right, int32_t bottom)
{
    const uint32_t code = img->u32PixelArrayFormat;
    const bool packed = code == QFM_FMT_YUYV || code == QFM_FMT_YVYU2;
    int32_t x0 = mask->rcMask.left, y0 = mask->rcMask.top;
    if (!packed) {
        x0 = (x0 + 1) & ~1;
        y0 = (y0 + 1) & ~1;
    }
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    auto M = [&](int32_t x, int32_t y) { return MaskAt(mask, x, y); };
    auto lumaPtr = [&](int32_t x, int32_t y) { return LumaAt(img, code, x, y); };
    int64_t Mean = 0;
    if (mode & (QFM_BLEND_ADAPT | QFM_BLEND_SHIFT)) {
        int64_t N = 0, S = 0;
        for (int32_t y = y0; y < bottom; ++y)
            for (int32_t x = x0; x < right; ++x) {
                const int32_t m = M(x, y);
                if (m > 1) {
                    N += m;
                    S += (int64_t)m * *lumaPtr(x, y);
                }
            }
        if (N == 0) return;
        Mean = (S + N / 2) / N;
        if (mode & QFM_BLEND_ADAPT)
            w = (int32_t)(((int64_t)w * (64 * Mean + 4096)) / (256 * std::llabs(Mean - col.Yc) + 8192));
    }
    qfm::ForRowPairs(pool, y0, bottom,
                     [&](int32_t ya, int32_t yb) { FlagRowsBand(img, mask, col, w, mode, Mean, x0, right, ya, yb); });
}

// The rows [ya, yb) of FlagRows, its weight and mean taken.
void FlagRowsBand(QSVL_OFFSCREEN* img, const QFM_MASK* mask, const Colour& col, int32_t w, int32_t mode, int64_t Mean,
                  int32_t x0, int32_t right, int32_t ya, int32_t yb)
{
    const uint32_t code = img->u32PixelArrayFormat;
    const bool packed = code == QFM_FMT_YUYV || code == QFM_FMT_YVYU2;
    auto M = [&](int32_t x, int32_t y) { return MaskAt(mask, x, y); };
    auto lumaPtr = [&](int32_t x, int32_t y) { return LumaAt(img, code, x, y); };
    for (int32_t y = ya; y < yb; ++y)
        for (int32_t x = x0; x < right; ++x) {
            int64_t a = ((int64_t)M(x, y) * w) >> 8;
            uint8_t* yp = lumaPtr(x, y);
            if (mode & QFM_BLEND_LUMASCALE) a = (*yp * a) >> 8;
            if (a <= 0) continue;
            if (a > 256) a = 256;
            const int64_t Y = *yp;
            const int64_t t = (mode & QFM_BLEND_SHIFT) ? 256 * Y + a * (col.Yc - Mean) : (256 - a) * Y + a * col.Yc;
            *yp = (uint8_t)Clamp(RoundQ8(t));
            uint8_t *cb = nullptr, *cr = nullptr;
            if (packed) {
                // The two pixels of a pair share their chroma: it is blended once,
                // by the pair's mean share (blending it at each pixel applied the
                // colour twice, nearly opaque at middle levels).
                if ((x & 1) && x != x0) continue;
                if (!(x & 1) && x + 1 < right) {
                    int64_t a1 = ((int64_t)M(x + 1, y) * w) >> 8;
                    if (mode & QFM_BLEND_LUMASCALE) a1 = (*lumaPtr(x + 1, y) * a1) >> 8;
                    a1 = a1 < 0 ? 0 : a1 > 256 ? 256 : a1;
                    a = (a + a1 + 1) / 2;
                }
                uint8_t* row = img->ppu8Plane[0] + (int64_t)y * img->pi32Pitch[0] + 4 * (x / 2);
                cb = code == QFM_FMT_YUYV ? row + 1 : row + 3;
                cr = code == QFM_FMT_YUYV ? row + 3 : row + 1;
            } else if (x & 1) {
                Pair p = GetPair(img, x - 1, y);
                cb = p.cb;
                cr = p.cr;
            }
            if (cb) {
                *cb = (uint8_t)RoundQ8((256 - a) * *cb + a * col.Cbc);
                *cr = (uint8_t)RoundQ8((256 - a) * *cr + a * col.Crc);
            }
        }
}

// Flag modes through the pixel reader and writer, in bands over `pool` after
// the mean.
void FlagPixels(QTHR_POOL* pool, QSVL_OFFSCREEN* img, const QFM_MASK* mask, const Colour& col, int32_t w, int32_t mode,
                int32_t right, int32_t bottom)
{
    int32_t x0 = mask->rcMask.left < 0 ? 0 : mask->rcMask.left, y0 = mask->rcMask.top < 0 ? 0 : mask->rcMask.top;
    auto M = [&](int32_t x, int32_t y) { return MaskAt(mask, x, y); };
    double Mean = 0;
    if (mode & (QFM_BLEND_ADAPT | QFM_BLEND_SHIFT)) {
        double N = 0, S = 0;
        for (int32_t y = y0; y < bottom; ++y)
            for (int32_t x = x0; x < right; ++x) {
                const int32_t m = M(x, y);
                if (m > 1) {
                    N += m;
                    S += (double)m * (QFM_GetPixel(img, x, y) >> 16);
                }
            }
        if (N == 0) return;
        Mean = (double)(int64_t)(S / N + 0.5);
        if (mode & QFM_BLEND_ADAPT)
            w = (int32_t)(((int64_t)w * (64 * (int64_t)Mean + 4096)) /
                          (256 * std::llabs((int64_t)Mean - col.Yc) + 8192));
    }
    qfm::ForRowPairs(pool, y0, bottom,
                     [&](int32_t ya, int32_t yb) { FlagPixelsBand(img, mask, col, w, mode, Mean, x0, right, ya, yb); });
}

// The rows [ya, yb) of FlagPixels, its weight and mean taken.
void FlagPixelsBand(QSVL_OFFSCREEN* img, const QFM_MASK* mask, const Colour& col, int32_t w, int32_t mode, double Mean,
                    int32_t x0, int32_t right, int32_t ya, int32_t yb)
{
    auto M = [&](int32_t x, int32_t y) { return MaskAt(mask, x, y); };
    for (int32_t y = ya; y < yb; ++y)
        for (int32_t x = x0; x < right; ++x) {
            const int32_t m = M(x, y);
            if (m * w <= 255) continue;
            const uint32_t px = QFM_GetPixel(img, x, y);
            const int64_t Y = (px >> 16) & 0xFF, Cb = (px >> 8) & 0xFF, Cr = px & 0xFF;
            int64_t a = ((int64_t)m * w) >> 8;
            if (mode & QFM_BLEND_LUMASCALE) a = (Y * a) >> 8;
            if (a <= 0) continue;
            if (a > 256) a = 256;
            const int64_t t =
                (mode & QFM_BLEND_SHIFT) ? 256 * Y + a * (col.Yc - (int64_t)Mean) : (256 - a) * Y + a * col.Yc;
            const int32_t nY = Clamp(RoundQ8(t));
            const int32_t nCb = Clamp(RoundQ8((256 - a) * Cb + a * col.Cbc));
            const int32_t nCr = Clamp(RoundQ8((256 - a) * Cr + a * col.Crc));
            QFM_SetPixel(img, x, y, (uint32_t)(nY << 16 | nCb << 8 | nCr));
        }
}

void PerPixel(QSVL_OFFSCREEN* img, const QFM_MASK* mask, const Colour& col, int32_t w, int32_t mode, int32_t x0,
              int32_t x1, int32_t y0, int32_t y1, bool lumaChroma)
{
    if (w > 256) w = 256;
    const int32_t cc[3] = {col.R, col.G, col.B};
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) {
            const int32_t m = mask->pu8Data[(int64_t)(y - mask->rcMask.top) * mask->i32Pitch + (x - mask->rcMask.left)];
            if (mode != QFM_BLEND_ADD && m == 0) continue;
            const uint32_t px = QFM_GetPixel(img, x, y);
            const uint32_t rgb = lumaChroma ? QFM_PixelYCbCrToRGB(px) : px;
            int32_t ch[3] = {(int32_t)(rgb >> 16) & 0xFF, (int32_t)(rgb >> 8) & 0xFF, (int32_t)rgb & 0xFF};
            for (int c = 0; c < 3; ++c) {
                const int32_t v = ch[c];
                int32_t t;
                switch (mode) {
                case QFM_BLEND_MULTIPLY: {
                    const int32_t s = (m * cc[c] + (256 - m) * 255) / 256;
                    t = (s * v) / 255;
                    ch[c] = (t * w + v * (256 - w)) / 256;
                    break;
                }
                case QFM_BLEND_SCREEN: {
                    const int32_t s = 255 - (m * cc[c]) / 255;
                    t = 255 - (s * (255 - v)) / 255;
                    ch[c] = (t * w + v * (256 - w)) / 256;
                    break;
                }
                case QFM_BLEND_SOFTTINT: {
                    const int32_t g = (col.R + col.G + col.B) / 3;
                    const int64_t Wp =
                        ((int64_t)(255 - g) * w) / 765 + (((int64_t)(g + 255) * w * (int64_t)(px >> 16 & 0xFF)) >> 16);
                    t = Clamp((cc[c] * v) / (256 - cc[c] + v));
                    ch[c] = Clamp(v - (((int64_t)(v - t) * m * Wp) >> 16));
                    break;
                }
                default: {  // add
                    t = v + (m * cc[c]) / 255;
                    if (t > 255) t = 255;
                    ch[c] = (t * w + v * (256 - w)) / 256;
                    break;
                }
                }
            }
            const uint32_t out = (uint32_t)(ch[2] | ch[1] << 8 | ch[0] << 16);
            QFM_SetPixel(img, x, y, lumaChroma ? QFM_PixelRGBToYCbCr(out) : out);
        }
}

}  // namespace

extern "C" {

int64_t QFM_SumMaskedLuma(const uint8_t* mask, int32_t mp, const uint8_t* luma, int32_t lp, int32_t w, int32_t h,
                          int64_t* sum)
{
    int64_t n = 0, s = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int32_t m = mask[(int64_t)y * mp + x];
            if (m > 1) {
                n += m;
                s += (int64_t)m * luma[(int64_t)y * lp + x];
            }
        }
    if (sum) *sum = s;
    return n;
}

void QFM_BlendMaskRows(QSVL_OFFSCREEN* image, const QFM_MASK* mask, int32_t converted, int32_t weight, int32_t mode)
{
    if (!image || !mask || !mask->pu8Data || weight == 0) return;
    if (!PairLayout(image->u32PixelArrayFormat)) return;
    Colour col{};
    col.Yc = (converted >> 16) & 0xFF;
    col.Cbc = (converted >> 8) & 0xFF;
    col.Crc = converted & 0xFF;
    int32_t right = mask->rcMask.right < image->i32Width ? mask->rcMask.right : image->i32Width;
    int32_t bottom = mask->rcMask.bottom < image->i32Height ? mask->rcMask.bottom : image->i32Height;
    FlagRows(nullptr, image, mask, col, weight, mode, right, bottom);
}

void QFM_BlendColorThroughMask(QSVL_OFFSCREEN* image, const QFM_MASK* mask, int32_t color, int32_t weight, int32_t mode)
{
    qfm::BlendColorThroughMask(nullptr, image, mask, color, weight, mode);
}

}  // extern "C"

void qfm::BlendColorThroughMask(QTHR_POOL* pool, QSVL_OFFSCREEN* image, const QFM_MASK* mask, int32_t color,
                                int32_t weight, int32_t mode)
{
    BlendColorThroughMaskWith(pool, image, mask, color, weight, mode, 0);
}

void qfm::BlendColorThroughMaskWith(QTHR_POOL* pool, QSVL_OFFSCREEN* image, const QFM_MASK* mask, int32_t color,
                                    int32_t weight, int32_t mode, int32_t kernels)
{
    if (!image || !mask || !mask->pu8Data || !image->ppu8Plane[0]) return;
    const uint32_t code = image->u32PixelArrayFormat;
    const uint32_t family = code & 0xF00000u;
    if (family != 0x700000u && family != 0x200000u) return;
    // The mask may start left of or above the image only through a caller's error:
    // pixels outside the image are never touched.
    const int32_t right = mask->rcMask.right < image->i32Width ? mask->rcMask.right : image->i32Width;
    const int32_t bottom = mask->rcMask.bottom < image->i32Height ? mask->rcMask.bottom : image->i32Height;
    Colour col{color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF, 0, 0, 0};
    if (family == 0x200000u) {
        const uint32_t c = QFM_ColorToYCbCr(color);
        col.Yc = (c >> 16) & 0xFF;
        col.Cbc = (c >> 8) & 0xFF;
        col.Crc = c & 0xFF;
    }
    const int32_t x0 = mask->rcMask.left <= 0 ? 0 : (mask->rcMask.left + 1) & ~1;
    const int32_t y0 = mask->rcMask.top <= 0 ? 0 : (mask->rcMask.top + 1) & ~1;
    const int32_t x1 = right & ~1, y1 = bottom & ~1;
    const bool modeKnown = mode == QFM_BLEND_MULTIPLY || mode == QFM_BLEND_SCREEN || mode == QFM_BLEND_SOFTTINT ||
                           mode == QFM_BLEND_ADD || mode == QFM_BLEND_DODGE;
    if (family == 0x700000u) {
        if (!modeKnown || mode == QFM_BLEND_DODGE || x0 >= x1 || y0 >= y1) return;
        qfm::ForRowPairs(pool, y0, y1, [&](int32_t ya, int32_t yb) {
            PerPixel(image, mask, col, weight, mode, x0, x1, ya, yb, false);
        });
        return;
    }
    if (!modeKnown) {
        if (weight == 0) return;
        if (PairLayout(code))
            FlagRows(pool, image, mask, col, weight, mode, right, bottom);
        else
            FlagPixels(pool, image, mask, col, weight, mode, right, bottom);
        return;
    }
    if (x0 >= x1 || y0 >= y1) return;
    auto pairs = [&]() {
        qfm::ForRowPairs(pool, y0, y1, [&](int32_t ya, int32_t yb) {
            PairKernel(image, mask, col, weight, mode, x0, x1, ya, yb, kernels);
        });
    };
    if (code == QFM_FMT_YUYV) {
        pairs();
    } else if (PairLayout(code)) {
        if (mode == QFM_BLEND_MULTIPLY || mode == QFM_BLEND_SOFTTINT)
            pairs();
        else if (mode == QFM_BLEND_DODGE && weight != 0)
            FlagRows(pool, image, mask, col, weight, 0, right, bottom);
    } else if (mode == QFM_BLEND_DODGE) {
        if (weight != 0) FlagPixels(pool, image, mask, col, weight, 0, right, bottom);
    } else {
        qfm::ForRowPairs(pool, y0, y1, [&](int32_t ya, int32_t yb) {
            PerPixel(image, mask, col, weight, mode, x0, x1, ya, yb, true);
        });
    }
}

namespace {

// Light against the area's reference in Q8 (256: as the reference). Darker
// pixels keep four fifths of their shade (lines, corners, the shadow under
// the lip); brighter ones half their lift, rolled off towards the colour's headroom H
// (Q8, how far the colour can brighten before a channel reaches white), so a
// bright band keeps the colour instead of turning white; a shine well above
// the reference keeps part of its light (turning towards white).
inline int64_t Lift(int64_t Y, int64_t Ym8, int64_t H)
{
    const int64_t r = (Y * 65536 + Ym8 / 2) / Ym8;
    if (r <= 256) return 256 - (256 - r) * 4 / 5;
    const int64_t d = (r - 256) / 2;
    // a shine (a quarter above the reference and more) keeps a quarter of its excess light
    const int64_t shine = r > 320 ? (r - 320) / 4 : 0;
    return 256 + d * H / (d + H) + shine;
}

// The painted colour of one pixel at light r (Q8, from Lift and the area's
// gain): the colour scaled by r; a channel that would pass white gives its
// excess to the others, so that a highlight keeps its light and turns white
// only where the colour cannot hold it.
inline void ShadedColour(const int32_t T[3], int32_t Yt, int64_t r, int32_t out[3])
{
    bool over = false;
    for (int c = 0; c < 3; ++c) {
        const int64_t v = (T[c] * r + 128) >> 8;
        over = over || v > 255;
        out[c] = v > 255 ? 255 : (int32_t)v;
    }
    if (!over) return;
    const int64_t want = ((int64_t)Yt * r + 128) >> 8;  // the luma the pixel asks for
    const int32_t have = QFM_Luma(out[0], out[1], out[2]);
    if (want <= have || have >= 255) return;
    int64_t s = ((want - have) * 256) / (255 - have);
    if (s > 256) s = 256;
    for (int c = 0; c < 3; ++c) out[c] += (int32_t)(((255 - out[c]) * s + 128) >> 8);
}

}  // namespace

namespace {

// The paint of one area: the painted colour of each luma (ShadedColour at the
// luma's lift and the area's gain) and the share a := (m * weight + 127) / 255
// (0..256) of each mask value.
struct ShadeTables {
    int32_t P[256][3];
    uint32_t packedP[256];  // P as R | G << 8 | B << 16
    int32_t a[256];
    int32_t weight;  // of a: a[m] = (m * weight + 127) / 255
};

#if defined(__SSE2__)
// 32-bit lanes clamped to 0..255.
inline __m128i Clamp8x4(__m128i v)
{
    const __m128i s16 = _mm_packs_epi32(v, v), u8 = _mm_packus_epi16(s16, s16), z = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(u8, z), z);
}

// Lanes (each within 16 bits, signed) times a constant below 2^15, in 32 bits.
inline __m128i Times(__m128i v, int32_t k)
{
    return _mm_madd_epi16(v, _mm_set1_epi32(k));
}

// R, G, B of four lumas, the first two under chroma terms k0, the others under k1.
struct Rgb4 {
    __m128i R, G, B;
};
inline Rgb4 ToRgb4(__m128i Y, const qfm::ChromaTerms& k0, const qfm::ChromaTerms& k1)
{
    const __m128i tY = _mm_add_epi32(_mm_slli_epi32(Y, 15), _mm_set1_epi32(16384));
    return Rgb4{Clamp8x4(_mm_srai_epi32(_mm_add_epi32(tY, _mm_setr_epi32(k0.r, k0.r, k1.r, k1.r)), 15)),
                Clamp8x4(_mm_srai_epi32(_mm_add_epi32(tY, _mm_setr_epi32(k0.g, k0.g, k1.g, k1.g)), 15)),
                Clamp8x4(_mm_srai_epi32(_mm_add_epi32(tY, _mm_setr_epi32(k0.b, k0.b, k1.b, k1.b)), 15))};
}
inline __m128i Luma4(const Rgb4& c)
{
    return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(Times(c.R, 9798), Times(c.G, 19235)),
                                        _mm_add_epi32(Times(c.B, 3736), _mm_set1_epi32(16384))),
                          15);
}

// The shaded paint of the four pixels of a 2 x 2 block of the packed layout
// (q0: the upper pair, q1: the lower; m: their mask values): the same
// integer steps as the one-pixel path, four lanes at a time.
void ShadeBlock4(const uint8_t* q0, const uint8_t* q1, const int32_t m[4], const ShadeTables& t, int32_t nY[4],
                 int32_t nCb[4], int32_t nCr[4])
{
    const Rgb4 c =
        ToRgb4(_mm_setr_epi32(q0[0], q0[2], q1[0], q1[2]), qfm::ChromaOf(q0[1], q0[3]), qfm::ChromaOf(q1[1], q1[3]));
    const __m128i R = c.R, G = c.G, B = c.B, L = Luma4(c);
    alignas(16) int32_t l[4];
    _mm_store_si128((__m128i*)l, L);
    const __m128i P = _mm_setr_epi32((int32_t)t.packedP[l[0]], (int32_t)t.packedP[l[1]], (int32_t)t.packedP[l[2]],
                                     (int32_t)t.packedP[l[3]]);
    const __m128i a = _mm_setr_epi32(t.a[m[0]], t.a[m[1]], t.a[m[2]], t.a[m[3]]);
    const __m128i byte = _mm_set1_epi32(0xFF);
    auto blend = [&](__m128i c, __m128i target) {
        return Clamp8x4(_mm_add_epi32(c, _mm_srai_epi32(_mm_madd_epi16(_mm_sub_epi32(target, c), a), 8)));
    };
    const __m128i oR = blend(R, _mm_and_si128(P, byte));
    const __m128i oG = blend(G, _mm_and_si128(_mm_srli_epi32(P, 8), byte));
    const __m128i oB = blend(B, _mm_srli_epi32(P, 16));
    const __m128i S = _mm_add_epi32(_mm_add_epi32(Times(oR, 9798), Times(oG, 19235)), Times(oB, 3736));
    const __m128i S8 = _mm_srai_epi32(S, 8), round = _mm_set1_epi32(16384), mid = _mm_set1_epi32(128);
    const __m128i vY = Clamp8x4(_mm_srai_epi32(_mm_add_epi32(S, round), 15));
    const __m128i vCb = Clamp8x4(_mm_add_epi32(
        mid, _mm_srai_epi32(
                 _mm_add_epi32(_mm_srai_epi32(Times(_mm_sub_epi32(_mm_slli_epi32(oB, 7), S8), 18492), 7), round), 15)));
    const __m128i vCr = Clamp8x4(_mm_add_epi32(
        mid, _mm_srai_epi32(
                 _mm_add_epi32(_mm_srai_epi32(Times(_mm_sub_epi32(_mm_slli_epi32(oR, 7), S8), 23372), 7), round), 15)));
    _mm_storeu_si128((__m128i*)nY, vY);
    _mm_storeu_si128((__m128i*)nCb, vCb);
    _mm_storeu_si128((__m128i*)nCr, vCr);
}
#endif

// The chroma change of a group of pixels that share one chroma sample: the
// changes its painted pixels ask for, summed in v, over all n pixels of the
// group (an unpainted pixel asks for none), truncated. A pair half covered by
// the mask takes half the colour, so the colour's edge is as fine as the
// layout's chroma, never a whole group wider.
inline int32_t GroupShare(int32_t v, int32_t n)
{
    return n == 2 ? v / 2 : v / n;
}

// The chroma of a 2 x 2 block of a layout with a chroma sample for each pair
// of a row: a block the mask covers evenly (its four values equal) moves both
// pairs by the block's mean change (the rows' colour evened out); on the
// mask's edge each pair moves by its own row's share (GroupShare), so the
// colour's edge keeps to its rows instead of stepping two rows at a time.
inline void PairShares(const int32_t dRow[2], bool even, int32_t share[2])
{
    if (even) {
        share[0] = share[1] = (dRow[0] + dRow[1]) / 4;
        return;
    }
    share[0] = GroupShare(dRow[0], 2), share[1] = GroupShare(dRow[1], 2);
}

// Luma-chroma pixels whose chroma a horizontal pair shares, Y0 Cb Y1 Cr.
bool PackedPairs(uint32_t code)
{
    return code == QFM_FMT_YUYV;
}

#ifdef QFM_HAVE_PAINT_AVX2
// c moved a / 256 of the way to the target, clamped.
__attribute__((target("avx2"))) inline __m256i Towards(__m256i c, __m256i target, __m256i a)
{
    return Clamp8x8(_mm256_add_epi32(c, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(target, c), a), 8)));
}

// R, G, B and luma of eight pixels of one row of the packed layout (px: four
// pairs): the one-pixel path's integer steps, eight lanes at a time.
struct Rgb8 {
    __m256i R, G, B, L;
};
__attribute__((target("avx2"))) inline Rgb8 ToRgb8(__m128i px)
{
    const __m256i Y = _mm256_cvtepu8_epi32(
        _mm_shuffle_epi8(px, _mm_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1, -1)));
    const __m256i mid = _mm256_set1_epi32(128);
    const __m256i cb =
        _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_shuffle_epi8(
                             px, _mm_setr_epi8(1, 1, 5, 5, 9, 9, 13, 13, -1, -1, -1, -1, -1, -1, -1, -1))),
                         mid);
    const __m256i cr =
        _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_shuffle_epi8(
                             px, _mm_setr_epi8(3, 3, 7, 7, 11, 11, 15, 15, -1, -1, -1, -1, -1, -1, -1, -1))),
                         mid);
    const __m256i round = _mm256_set1_epi32(16384);
    const __m256i tY = _mm256_add_epi32(_mm256_slli_epi32(Y, 15), round);
    const __m256i R = Clamp8x8(_mm256_srai_epi32(_mm256_add_epi32(tY, Times8(cr, 45941)), 15));
    const __m256i G =
        Clamp8x8(_mm256_srai_epi32(_mm256_add_epi32(tY, _mm256_sub_epi32(Times8(cb, -11277), Times8(cr, 23401))), 15));
    const __m256i B = Clamp8x8(_mm256_srai_epi32(_mm256_add_epi32(tY, Times8(cb, 58065)), 15));
    const __m256i L = _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(Times8(R, 9798), Times8(G, 19235)), _mm256_add_epi32(Times8(B, 3736), round)),
        15);
    return Rgb8{R, G, B, L};
}

// The shaded paint of eight pixels of one row of the packed layout (px: four
// pairs, m: their mask values in 32-bit lanes): the same integer steps as the
// one-pixel path, eight lanes at a time.
struct Shaded8 {
    __m256i Y, Cb, Cr;
};
__attribute__((target("avx2"))) inline Shaded8 ShadeRow8(__m128i px, __m256i m, const ShadeTables& t)
{
    const Rgb8 c = ToRgb8(px);
    const __m256i R = c.R, G = c.G, B = c.B, L = c.L;
    const __m256i round = _mm256_set1_epi32(16384);
    const __m256i P = _mm256_i32gather_epi32((const int*)t.packedP, L, 4);
    // a = (m * weight + 127) / 255, as (x + 1 + (x >> 8)) >> 8 (exact for x below 65535)
    const __m256i x = _mm256_add_epi32(_mm256_madd_epi16(m, _mm256_set1_epi32(t.weight)), _mm256_set1_epi32(127));
    const __m256i a =
        _mm256_srli_epi32(_mm256_add_epi32(_mm256_add_epi32(x, _mm256_set1_epi32(1)), _mm256_srli_epi32(x, 8)), 8);
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i oR = Towards(R, _mm256_and_si256(P, byte), a);
    const __m256i oG = Towards(G, _mm256_and_si256(_mm256_srli_epi32(P, 8), byte), a);
    const __m256i oB = Towards(B, _mm256_srli_epi32(P, 16), a);
    const __m256i S = _mm256_add_epi32(_mm256_add_epi32(Times8(oR, 9798), Times8(oG, 19235)), Times8(oB, 3736));
    const __m256i S8 = _mm256_srai_epi32(S, 8);
    return Shaded8{Clamp8x8(_mm256_srai_epi32(_mm256_add_epi32(S, round), 15)), TintChroma(oB, S8, 18492),
                   TintChroma(oR, S8, 23372)};
}

// Each pair of lanes' sum in both of its lanes.
__attribute__((target("avx2"))) inline __m256i PairSum(__m256i v)
{
    return _mm256_add_epi32(v, _mm256_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
}
// v / n truncated for n of 1 to 4 (recip: 65536 / n, 21846 for 3): exact for
// |v| up to 4 * 255.
__attribute__((target("avx2"))) inline __m256i ShareOf(__m256i v, __m256i recip)
{
    return _mm256_sign_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(_mm256_abs_epi32(v), recip), 16), v);
}
// The low 16 bits of eight lanes as eight words.
__attribute__((target("avx2"))) inline __m128i Words8(__m256i w)
{
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(w, w), _MM_SHUFFLE(3, 1, 2, 0)));
}

// Four whole 2 x 2 blocks of the packed layout (two rows of eight pixels,
// q0 above q1; m0, m1 their mask values): each painted pixel gets its luma,
// each pair with a painted pixel its chroma plus its share of the change its
// block's painted pixels ask for (PairShares, truncated), as the block loop
// below does.
__attribute__((target("avx2"))) void PaintFourBlocks(uint8_t* q0, uint8_t* q1, const uint8_t* m0, const uint8_t* m1,
                                                     const ShadeTables& t)
{
    const __m128i px[2] = {_mm_loadu_si128((const __m128i*)q0), _mm_loadu_si128((const __m128i*)q1)};
    const __m256i m[2] = {_mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)m0)),
                          _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)m1))};
    const __m256i zero = _mm256_setzero_si256();
    Shaded8 n[2];
    __m256i painted[2], oCb[2], oCr[2], dCb[2], dCr[2];
    for (int j = 0; j < 2; ++j) {
        n[j] = ShadeRow8(px[j], m[j], t);
        painted[j] = _mm256_xor_si256(_mm256_cmpeq_epi32(m[j], zero), _mm256_set1_epi32(-1));
        oCb[j] = _mm256_cvtepu8_epi32(
            _mm_shuffle_epi8(px[j], _mm_setr_epi8(1, 1, 5, 5, 9, 9, 13, 13, -1, -1, -1, -1, -1, -1, -1, -1)));
        oCr[j] = _mm256_cvtepu8_epi32(
            _mm_shuffle_epi8(px[j], _mm_setr_epi8(3, 3, 7, 7, 11, 11, 15, 15, -1, -1, -1, -1, -1, -1, -1, -1)));
        // each pair's summed change in both of its lanes
        dCb[j] = PairSum(_mm256_and_si256(_mm256_sub_epi32(n[j].Cb, oCb[j]), painted[j]));
        dCr[j] = PairSum(_mm256_and_si256(_mm256_sub_epi32(n[j].Cr, oCr[j]), painted[j]));
    }
    // blocks the mask covers evenly: the block's mean change; else each row's half
    const __m256i rows = _mm256_cmpeq_epi32(m[0], m[1]);
    const __m256i even =
        _mm256_and_si256(_mm256_and_si256(rows, _mm256_shuffle_epi32(rows, _MM_SHUFFLE(2, 3, 0, 1))),
                         _mm256_cmpeq_epi32(m[0], _mm256_shuffle_epi32(m[0], _MM_SHUFFLE(2, 3, 0, 1))));
    const __m256i quarterCb = ShareOf(_mm256_add_epi32(dCb[0], dCb[1]), _mm256_set1_epi32(16384));
    const __m256i quarterCr = ShareOf(_mm256_add_epi32(dCr[0], dCr[1]), _mm256_set1_epi32(16384));
    const __m256i odd = _mm256_setr_epi32(0, -1, 0, -1, 0, -1, 0, -1);
    uint8_t* q[2] = {q0, q1};
    for (int j = 0; j < 2; ++j) {
        const __m256i sCb = _mm256_blendv_epi8(
            _mm256_sign_epi32(_mm256_srli_epi32(_mm256_abs_epi32(dCb[j]), 1), dCb[j]), quarterCb, even);
        const __m256i sCr = _mm256_blendv_epi8(
            _mm256_sign_epi32(_mm256_srli_epi32(_mm256_abs_epi32(dCr[j]), 1), dCr[j]), quarterCr, even);
        // lane i: its luma in the low byte, its pair's Cb (even lanes) or Cr (odd) in the next
        const __m256i C =
            Clamp8x8(_mm256_blendv_epi8(_mm256_add_epi32(oCb[j], sCb), _mm256_add_epi32(oCr[j], sCr), odd));
        const __m256i pairPainted =
            _mm256_or_si256(painted[j], _mm256_shuffle_epi32(painted[j], _MM_SHUFFLE(2, 3, 0, 1)));
        const __m256i v = _mm256_or_si256(n[j].Y, _mm256_slli_epi32(C, 8));
        const __m256i keep = _mm256_or_si256(_mm256_and_si256(painted[j], _mm256_set1_epi32(0xFF)),
                                             _mm256_and_si256(pairPainted, _mm256_set1_epi32(0xFF00)));
        _mm_storeu_si128((__m128i*)q[j], _mm_blendv_epi8(px[j], Words8(v), Words8(keep)));
    }
}
#endif

// Kernel sets of the packed paint: 0 the best this processor runs (rows of
// eight pixels with AVX2), 1 the 2 x 2 blocks four pixels at a time, 2 the
// plain pixel loop.
int32_t PaintKernels(int32_t kernels)
{
#ifdef QFM_HAVE_PAINT_AVX2
    static const bool avx2 = qsvl::CpuHas(qsvl::kCpuAvx2);
    if (kernels == 0) return avx2 ? 0 : 1;
#endif
#if defined(__SSE2__)
    return kernels <= 1 ? 1 : 2;
#else
    return 2;
#endif
}

// Blocks of 2 x 2 pixels of the packed layout: each painted pixel gets its
// luma; each pair with a painted pixel moves its chroma by its share of the
// change the block's painted pixels ask for (PairShares).
void PaintPackedBlocks(QSVL_OFFSCREEN* img, const QFM_MASK* mask, const ShadeTables& t, int32_t x0, int32_t y0,
                       int32_t x1, int32_t y1, int32_t kernels)
{
    const QRECT& r = mask->rcMask;
    const int32_t bx0 = x0 & ~1, by0 = y0 & ~1;
    for (int32_t by = by0; by < y1; by += 2) {
        uint8_t* row[2] = {nullptr, nullptr};
        const uint8_t* mrow[2] = {nullptr, nullptr};
        for (int j = 0; j < 2; ++j) {
            const int32_t y = by + j;
            if (y < y0 || y >= y1) continue;
            row[j] = img->ppu8Plane[0] + (int64_t)y * img->pi32Pitch[0];
            mrow[j] = mask->pu8Data + (int64_t)(y - r.top) * mask->i32Pitch - r.left;
        }
        for (int32_t bx = bx0; bx < x1; bx += 2) {
#ifdef QFM_HAVE_PAINT_AVX2
            // four whole blocks: their two rows eight pixels at a time, then
            // each block's chroma as below (each block reads and writes only
            // its own bytes)
            if (kernels == 0 && row[0] && row[1] && bx >= x0 && bx + 7 < x1) {
                uint64_t m0, m1;
                std::memcpy(&m0, mrow[0] + bx, 8);
                std::memcpy(&m1, mrow[1] + bx, 8);
                if ((m0 | m1) != 0) PaintFourBlocks(row[0] + 2 * bx, row[1] + 2 * bx, mrow[0] + bx, mrow[1] + bx, t);
                bx += 6;
                continue;
            }
#endif
#if defined(__SSE2__)
            // whole blocks four pixels at a time
            if (kernels <= 1 && row[0] && row[1] && bx >= x0 && bx + 1 < x1) {
                const int32_t m[4] = {mrow[0][bx], mrow[0][bx + 1], mrow[1][bx], mrow[1][bx + 1]};
                if ((m[0] | m[1] | m[2] | m[3]) == 0) continue;
                uint8_t* q[2] = {row[0] + 2 * bx, row[1] + 2 * bx};
                int32_t nY[4], nCb[4], nCr[4], dCb[2] = {}, dCr[2] = {};
                ShadeBlock4(q[0], q[1], m, t, nY, nCb, nCr);
                for (int k = 0; k < 4; ++k)
                    if (m[k] != 0) dCb[k >> 1] += nCb[k] - q[k >> 1][1], dCr[k >> 1] += nCr[k] - q[k >> 1][3];
                const bool even = m[0] == m[1] && m[1] == m[2] && m[2] == m[3];
                int32_t sCb[2], sCr[2];
                PairShares(dCb, even, sCb);
                PairShares(dCr, even, sCr);
                for (int j = 0; j < 2; ++j) {
                    if ((m[2 * j] | m[2 * j + 1]) == 0) continue;
                    if (m[2 * j]) q[j][0] = (uint8_t)nY[2 * j];
                    if (m[2 * j + 1]) q[j][2] = (uint8_t)nY[2 * j + 1];
                    q[j][1] = (uint8_t)qfm::Clamp8(q[j][1] + sCb[j]);
                    q[j][3] = (uint8_t)qfm::Clamp8(q[j][3] + sCr[j]);
                }
                continue;
            }
#endif
            int32_t nY[4], dCb[2] = {}, dCr[2] = {}, first = -1;
            bool painted[4] = {}, even = row[0] && row[1];
            for (int j = 0; j < 2; ++j) {
                if (!row[j]) continue;
                uint8_t* q = row[j] + 2 * bx;
                const int32_t m0 = bx >= x0 ? mrow[j][bx] : 0, m1 = bx + 1 < x1 ? mrow[j][bx + 1] : 0;
                if (first < 0) first = m0;
                even = even && m0 == first && m1 == first;
                if ((m0 | m1) == 0) continue;
                const int32_t Cb = q[1], Cr = q[3];
                const qfm::ChromaTerms k = qfm::ChromaOf(Cb, Cr);
                for (int i = 0; i < 2; ++i) {
                    const int32_t m = i ? m1 : m0;
                    if (m == 0) continue;
                    int32_t c[3];
                    qfm::YccToRgb(q[2 * i], k, c);
                    const int32_t* P = t.P[qfm::LumaOf(c[0], c[1], c[2])];
                    const int32_t a = t.a[m];
                    int32_t o[3];
                    for (int n = 0; n < 3; ++n) o[n] = qfm::Clamp8(c[n] + (((P[n] - c[n]) * a) >> 8));
                    int32_t Y, nCb, nCr;
                    qfm::RgbToYcc(o[0], o[1], o[2], &Y, &nCb, &nCr);
                    nY[2 * j + i] = Y;
                    painted[2 * j + i] = true;
                    dCb[j] += nCb - Cb, dCr[j] += nCr - Cr;
                }
            }
            int32_t sCb[2], sCr[2];
            PairShares(dCb, even, sCb);
            PairShares(dCr, even, sCr);
            for (int j = 0; j < 2; ++j) {
                if (!painted[2 * j] && !painted[2 * j + 1]) continue;
                uint8_t* q = row[j] + 2 * bx;
                if (painted[2 * j]) q[0] = (uint8_t)nY[2 * j];
                if (painted[2 * j + 1]) q[2] = (uint8_t)nY[2 * j + 1];
                q[1] = (uint8_t)qfm::Clamp8(q[1] + sCb[j]);
                q[3] = (uint8_t)qfm::Clamp8(q[3] + sCr[j]);
            }
        }
    }
}

void PaintBlocks(QSVL_OFFSCREEN* img, const QFM_MASK* mask, const ShadeTables& t, bool rgb, bool ownChroma, int32_t x0,
                 int32_t y0, int32_t x1, int32_t y1);

}  // namespace

namespace {

#ifdef QFM_HAVE_PAINT_AVX2
// The histogram's packed pairs eight pixels at a time from the even pixel x
// while eight remain before x1 (sixteen empty weights passed at once);
// returns the first pixel left.
__attribute__((target("avx2"))) int32_t HistogramPairs8(const uint8_t* row, const uint8_t* mrow, int32_t x, int32_t x1,
                                                        int64_t hist[256], int64_t* N)
{
    const __m128i one = _mm_set1_epi8(1), zero = _mm_setzero_si128();
    for (; x + 8 <= x1; x += 8) {
        if (x + 16 <= x1 && _mm_movemask_epi8(_mm_cmpeq_epi8(
                                _mm_subs_epu8(_mm_loadu_si128((const __m128i*)(mrow + x)), one), zero)) == 0xFFFF) {
            x += 8;
            continue;
        }
        const __m128i m8 = _mm_loadl_epi64((const __m128i*)(mrow + x));
        if ((_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(m8, one), zero)) & 0xFF) == 0xFF) continue;
        alignas(32) int32_t l[8];
        _mm256_store_si256((__m256i*)l, ToRgb8(_mm_loadu_si128((const __m128i*)(row + 2 * x))).L);
        for (int k = 0; k < 8; ++k) {
            const int32_t m = mrow[x + k];
            if (m > 1) hist[l[k]] += m, *N += m;
        }
    }
    return x;
}
#endif

// The mask-weighted luma histogram of rows [y0, y1) added into hist; the sum
// of the weights.
int64_t HistogramRows(const QSVL_OFFSCREEN* img, const QFM_MASK* mask, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                      int64_t hist[256])
{
    const uint32_t code = img->u32PixelArrayFormat, family = code & 0xF00000u;
    const bool rgb = family == 0x700000u || family == 0x600000u;
    const QRECT& r = mask->rcMask;
    int64_t N = 0;
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* mrow = mask->pu8Data + (int64_t)(y - r.top) * mask->i32Pitch - r.left;
        const uint8_t* row = img->ppu8Plane[0] + (int64_t)y * img->pi32Pitch[0];
        int32_t x = x0;
#if defined(__SSE2__)
        // two packed pairs at a time
        if (PackedPairs(code)) {
            for (; x < x1 && (x & 1); ++x) {
                const int32_t m = mrow[x];
                if (m <= 1) continue;
                const uint8_t* q = row + 4 * (x >> 1);
                int32_t c[3];
                qfm::YccToRgb(row[2 * x], qfm::ChromaOf(q[1], q[3]), c);
                hist[qfm::LumaOf(c[0], c[1], c[2])] += m;
                N += m;
            }
#ifdef QFM_HAVE_PAINT_AVX2
            static const bool avx2 = qsvl::CpuHas(qsvl::kCpuAvx2);
            if (avx2) x = HistogramPairs8(row, mrow, x, x1, hist, &N);
#endif
            const int32_t xs = x;
            const __m128i one = _mm_set1_epi8(1), zero = _mm_setzero_si128();
            for (; x + 4 <= x1; x += 4) {
                // sixteen weights of at most 1 (the mask's empty parts) at once
                if (((x - xs) & 15) == 0 && x + 16 <= x1 &&
                    _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(_mm_loadu_si128((const __m128i*)(mrow + x)), one),
                                                     zero)) == 0xFFFF) {
                    x += 12;
                    continue;
                }
                const int32_t m[4] = {mrow[x], mrow[x + 1], mrow[x + 2], mrow[x + 3]};
                if (m[0] <= 1 && m[1] <= 1 && m[2] <= 1 && m[3] <= 1) continue;
                const uint8_t* q = row + 2 * x;
                alignas(16) int32_t l[4];
                _mm_store_si128((__m128i*)l, Luma4(ToRgb4(_mm_setr_epi32(q[0], q[2], q[4], q[6]),
                                                          qfm::ChromaOf(q[1], q[3]), qfm::ChromaOf(q[5], q[7]))));
                for (int k = 0; k < 4; ++k)
                    if (m[k] > 1) hist[l[k]] += m[k], N += m[k];
            }
        }
#endif
        for (; x < x1; ++x) {
            const int32_t m = mrow[x];
            if (m <= 1) continue;
            int32_t c[3];
            if (PackedPairs(code)) {
                const uint8_t* q = row + 4 * (x >> 1);
                qfm::YccToRgb(row[2 * x], qfm::ChromaOf(q[1], q[3]), c);
            } else {
                const uint32_t px = QFM_GetPixel(img, x, y);
                const uint32_t v = rgb ? px : QFM_PixelYCbCrToRGB(px);
                c[0] = (int32_t)(v >> 16) & 0xFF, c[1] = (int32_t)(v >> 8) & 0xFF, c[2] = (int32_t)v & 0xFF;
            }
            hist[qfm::LumaOf(c[0], c[1], c[2])] += m;
            N += m;
        }
    }
    return N;
}

}  // namespace

extern "C" int64_t QFM_MaskedLumaHistogram(const QSVL_OFFSCREEN* img, const QFM_MASK* mask, int64_t hist[256])
{
    return qfm::MaskedLumaHistogram(nullptr, img, mask, hist);
}

int64_t qfm::MaskedLumaHistogram(QTHR_POOL* pool, const QSVL_OFFSCREEN* img, const QFM_MASK* mask, int64_t hist[256])
{
    for (int i = 0; i < 256; ++i) hist[i] = 0;
    if (!img || !mask || !mask->pu8Data || !img->ppu8Plane[0]) return 0;
    const QRECT& r = mask->rcMask;
    const int32_t x0 = r.left < 0 ? 0 : r.left, y0 = r.top < 0 ? 0 : r.top;
    const int32_t x1 = r.right < img->i32Width ? r.right : img->i32Width;
    const int32_t y1 = r.bottom < img->i32Height ? r.bottom : img->i32Height;
    // Bands of at least 32 rows, each into a histogram of its own.
    struct Counts {
        int64_t hist[256], n;
    } counts{};
    qfm::SumRowBands(
        pool, y0, y1, 32, counts,
        [&](int32_t a, int32_t b, Counts& c) { c.n += HistogramRows(img, mask, x0, x1, a, b, c.hist); },
        [](Counts& t, const Counts& c) {
            for (int i = 0; i < 256; ++i) t.hist[i] += c.hist[i];
            t.n += c.n;
        });
    for (int i = 0; i < 256; ++i) hist[i] = counts.hist[i];
    return counts.n;
}

extern "C" void QFM_BlendColourKeepingShade(QSVL_OFFSCREEN* img, const QFM_MASK* mask, int32_t color, int32_t weight)
{
    qfm::BlendColourKeepingShade(nullptr, img, mask, color, weight);
}

extern "C" void QFM_BlendColourKeepingShadeBy(QSVL_OFFSCREEN* img, const QFM_MASK* mask, int32_t color, int32_t weight,
                                              const int64_t hist[256])
{
    qfm::BlendColourKeepingShadeBy(nullptr, img, mask, color, weight, hist);
}

void qfm::BlendColourKeepingShade(QTHR_POOL* pool, QSVL_OFFSCREEN* img, const QFM_MASK* mask, int32_t color,
                                  int32_t weight)
{
    if (!img || !mask || !mask->pu8Data || !img->ppu8Plane[0] || weight <= 0) return;
    int64_t hist[256];
    qfm::MaskedLumaHistogram(pool, img, mask, hist);
    qfm::BlendColourKeepingShadeBy(pool, img, mask, color, weight, hist);
}

void qfm::BlendColourKeepingShadeBy(QTHR_POOL* pool, QSVL_OFFSCREEN* img, const QFM_MASK* mask, int32_t color,
                                    int32_t weight, const int64_t hist[256])
{
    qfm::BlendColourKeepingShadeWith(pool, img, mask, color, weight, hist, 0);
}

void qfm::BlendColourKeepingShadeWith(QTHR_POOL* pool, QSVL_OFFSCREEN* img, const QFM_MASK* mask, int32_t color,
                                      int32_t weight, const int64_t hist[256], int32_t kernels)
{
    if (!img || !mask || !mask->pu8Data || !img->ppu8Plane[0] || !hist || weight <= 0) return;
    const uint32_t code = img->u32PixelArrayFormat, family = code & 0xF00000u;
    const bool rgb = family == 0x700000u || family == 0x600000u;
    if (!rgb && family != 0x200000u) return;
    if (weight > 256) weight = 256;
    // chroma shared by the pixels of 2 x 2 blocks (or pairs) but in the full-resolution layouts
    const bool ownChroma = rgb || code == QFM_FMT_P444 || code == QFM_FMT_YCC24;
    const QRECT& r = mask->rcMask;
    const int32_t x0 = r.left < 0 ? 0 : r.left, y0 = r.top < 0 ? 0 : r.top;
    const int32_t x1 = r.right < img->i32Width ? r.right : img->i32Width;
    const int32_t y1 = r.bottom < img->i32Height ? r.bottom : img->i32Height;
    if (x0 >= x1 || y0 >= y1) return;
    // the area's light, from the mask-weighted histogram of its lumas
    int64_t N = 0, S = 0;
    for (int32_t l = 0; l < 256; ++l) N += hist[l], S += (int64_t)l * hist[l];
    if (N == 0) return;
    const int64_t Ym8 = (S * 256 + N / 2) / N;
    if (Ym8 < 256) return;  // a black area: nothing to shade by
    const int32_t T[3] = {color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF};
    const int32_t Yt = QFM_Luma(T[0], T[1], T[2]);
    const int32_t Tmax = T[0] > T[1] ? (T[0] > T[2] ? T[0] : T[2]) : (T[1] > T[2] ? T[1] : T[2]);
    // headroom (at least 1/16: a white colour has none, and shows no highlights either way)
    const int64_t H = Tmax > 0 && 255 * 256 / Tmax - 256 > 16 ? 255 * 256 / Tmax - 256 : 16;
    // Lift keeps the dark side and rolls off the bright one, so the area's
    // mean light falls under 1: a gain (Q8) brings it back, by at most half
    // the headroom (beyond that the bright side would run to white).
    int64_t lift[256], L = 0;
    for (int32_t l = 0; l < 256; ++l) {
        lift[l] = Lift(l, Ym8, H);
        L += hist[l] * lift[l];
    }
    const int64_t meanLift = L / N > 0 ? L / N : 1;
    const int64_t gain = 65536 / meanLift < 256 + H / 2 ? 65536 / meanLift : 256 + H / 2;
    ShadeTables t;
    for (int32_t l = 0; l < 256; ++l) {
        ShadedColour(T, Yt, (lift[l] * gain + 128) >> 8, t.P[l]);
        t.packedP[l] = (uint32_t)(t.P[l][0] | t.P[l][1] << 8 | t.P[l][2] << 16);
    }
    for (int32_t m = 0; m < 256; ++m) t.a[m] = (int32_t)(((int64_t)m * weight + 127) / 255);
    t.weight = weight;
    if (PackedPairs(code)) {
        const int32_t k = PaintKernels(kernels);
        qfm::ForRowPairs(pool, y0, y1,
                         [&](int32_t ya, int32_t yb) { PaintPackedBlocks(img, mask, t, x0, ya, x1, yb, k); });
        return;
    }
    qfm::ForRowPairs(pool, y0, y1,
                     [&](int32_t ya, int32_t yb) { PaintBlocks(img, mask, t, rgb, ownChroma, x0, ya, x1, yb); });
}

namespace {

// Blocks of 2 x 2 pixels of the other layouts (rows [y0, y1)): the chroma each
// pixel's paint asks for is shared over the pixels that hold one chroma
// sample (the whole block in the 4:2:0 layouts, GroupShare; a pair of a row
// in the others, PairShares) and added to each pixel's own.
void PaintBlocks(QSVL_OFFSCREEN* img, const QFM_MASK* mask, const ShadeTables& t, bool rgb, bool ownChroma, int32_t x0,
                 int32_t y0, int32_t x1, int32_t y1)
{
    const QRECT& r = mask->rcMask;
    auto M = [&](int32_t x, int32_t y) {
        return (int32_t)mask->pu8Data[(int64_t)(y - r.top) * mask->i32Pitch + (x - r.left)];
    };
    const uint32_t code = img->u32PixelArrayFormat;
    const bool blockChroma = code == QFM_FMT_P420 || code == QFM_FMT_NV12 || code == QFM_FMT_NV21;
    const int32_t bx0 = x0 & ~1, by0 = y0 & ~1;
    for (int32_t by = by0; by < y1; by += 2)
        for (int32_t bx = bx0; bx < x1; bx += 2) {
            int32_t nY[4], oCb[4], oCr[4], nCb[4], nCr[4], dCb[2] = {}, dCr[2] = {};
            uint32_t nRgb[4];
            int32_t first = -1;
            bool painted[4] = {}, even = true;
            for (int k = 0; k < 4; ++k) {
                const int32_t x = bx + (k & 1), y = by + (k >> 1);
                if (x < x0 || y < y0 || x >= x1 || y >= y1) {
                    even = false;
                    continue;
                }
                const int32_t m = M(x, y);
                if (first < 0) first = m;
                even = even && m == first;
                if (m == 0) continue;
                const uint32_t px = QFM_GetPixel(img, x, y);
                const uint32_t v = rgb ? px : QFM_PixelYCbCrToRGB(px);
                const int32_t c[3] = {(int32_t)(v >> 16) & 0xFF, (int32_t)(v >> 8) & 0xFF, (int32_t)v & 0xFF};
                const int32_t* P = t.P[qfm::LumaOf(c[0], c[1], c[2])];
                const int32_t a = t.a[m];
                int32_t o[3];
                for (int i = 0; i < 3; ++i) o[i] = Clamp(c[i] + (((int64_t)(P[i] - c[i]) * a) >> 8));
                nRgb[k] = (uint32_t)(o[0] << 16 | o[1] << 8 | o[2]);
                painted[k] = true;
                if (rgb) continue;
                const uint32_t ycc = QFM_PixelRGBToYCbCr(nRgb[k]);
                nY[k] = (int32_t)(ycc >> 16) & 0xFF;
                nCb[k] = (int32_t)(ycc >> 8) & 0xFF, nCr[k] = (int32_t)ycc & 0xFF;
                oCb[k] = (int32_t)(px >> 8) & 0xFF, oCr[k] = (int32_t)px & 0xFF;
                // the row's pair, or the block's first row for the whole block
                const int32_t g = blockChroma ? 0 : k >> 1;
                dCb[g] += nCb[k] - oCb[k], dCr[g] += nCr[k] - oCr[k];
            }
            int32_t sCb[2], sCr[2];
            if (blockChroma) {
                sCb[0] = sCb[1] = GroupShare(dCb[0], 4), sCr[0] = sCr[1] = GroupShare(dCr[0], 4);
            } else {
                PairShares(dCb, even, sCb);
                PairShares(dCr, even, sCr);
            }
            for (int k = 0; k < 4; ++k) {
                if (!painted[k]) continue;
                const int32_t x = bx + (k & 1), y = by + (k >> 1);
                if (rgb) {
                    QFM_SetPixel(img, x, y, nRgb[k]);
                    continue;
                }
                const int32_t cb = ownChroma ? nCb[k] : Clamp(oCb[k] + sCb[k >> 1]);
                const int32_t cr = ownChroma ? nCr[k] : Clamp(oCr[k] + sCr[k >> 1]);
                QFM_SetPixel(img, x, y, (uint32_t)(nY[k] << 16 | cb << 8 | cr));
            }
        }
}

}  // namespace
