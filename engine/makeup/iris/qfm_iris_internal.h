// Machinery shared by the iris sources: cache access on the engine, the fast
// sampling form and clamped pixel reads.
#ifndef LUMVI_QFM_IRIS_INTERNAL_H
#define LUMVI_QFM_IRIS_INTERNAL_H

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "makeup/internal/qfm_engine.h"
#include "qfm_iris.h"

inline int32_t QFM_IrisPitch(int32_t width)
{
    return (width + 3) & ~3;
}
inline bool QFM_IrisFamily2(uint32_t code)
{
    return (code & 0xF00000) == 0x200000;
}
inline bool QFM_IrisRectEmpty(const QRECT& r)
{
    return r.left >= r.right || r.top >= r.bottom;
}
inline bool QFM_IrisInRect(const QRECT& r, int32_t x, int32_t y)
{
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Sum of n bytes: sixteen, then eight, at a time by sums of absolute
// differences from zero, the last few one by one.
inline int64_t QFM_IrisByteSum(const uint8_t* p, int32_t n)
{
    int64_t s = 0;
    int32_t i = 0;
#if defined(__SSE2__)
    __m128i acc = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16)
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128((const __m128i*)(p + i)), _mm_setzero_si128()));
    if (i + 8 <= n) {
        acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadl_epi64((const __m128i*)(p + i)), _mm_setzero_si128()));
        i += 8;
    }
    s = _mm_cvtsi128_si64(acc) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc));
#endif
    for (; i < n; ++i) s += p[i];
    return s;
}

// n / d for a divisor fixed over a loop, by a multiply where that is exact:
// with m = floor(2^64 / d) + 1 the excess n (m - 2^64 / d) / 2^64 stays below
// 2^-16 for 0 <= n < 2^48, less than the 1/d (d <= 2^16) a fraction n / d
// keeps below the next integer. Other operands divide as usual.
struct QFM_IrisDivider {
    int64_t d;
    uint64_t m;
    explicit QFM_IrisDivider(int64_t divisor)
        : d(divisor), m(divisor > 1 && divisor <= 65536 ? ~0ull / (uint64_t)divisor + 1 : 0)
    {
    }
    int64_t operator()(int64_t n) const
    {
        if (m == 0 || n < 0 || n >= (1ll << 48)) return n / d;
        return (int64_t)(((unsigned __int128)(uint64_t)n * m) >> 64);
    }
};

// The seven layouts whose samplers and kernels read the planes directly.
bool QFM_IrisFastLayout(uint32_t code);
// Image point of frame point (x, y) by the fast sampling form.
QPOINT QFM_IrisFastSample(int32_t x, int32_t y, const QFM_IRISGEOMETRY* g);
// Y << 16 | Cb << 8 | Cr of the pixel nearest to p inside the image. The
// packed camera layout is read in place; the others go through QFM_GetPixel.
inline uint32_t QFM_IrisReadClamped(const QSVL_OFFSCREEN* img, QPOINT p)
{
    const int32_t x = p.x < 0 ? 0 : (p.x >= img->i32Width ? img->i32Width - 1 : p.x);
    const int32_t y = p.y < 0 ? 0 : (p.y >= img->i32Height ? img->i32Height - 1 : p.y);
    if (img->u32PixelArrayFormat == QFM_FMT_YUYV) {
        const uint8_t* row = img->ppu8Plane[0] + (int64_t)y * img->pi32Pitch[0];
        const uint8_t* pair = row + 4 * (x / 2);
        return (uint32_t)pair[3] | (uint32_t)pair[1] << 8 | (uint32_t)row[2 * x] << 16;
    }
    return QFM_GetPixel(img, x, y);
}

#endif
