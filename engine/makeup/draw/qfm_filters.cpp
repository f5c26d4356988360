// Mask filters of the makeup module: box mean, dilation, value replacement,
// line drawers, region hull, flood fills and hole filling on 8-bit planes.
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "foundation/internal/qsvl_cpu.h"
#include "foundation/internal/qthr_bands.h"
#include "makeup/internal/qfm_draw.h"
#include "makeup/internal/qfm_math.h"

namespace {

inline int32_t R4(int32_t n)
{
    return (n + 3) & ~3;
}

struct Seg {
    int32_t y, x1, x2, dir, px1, px2;
};

}  // namespace

extern "C" {

void QFM_Integral16(const uint8_t* src, int32_t pitch, int32_t type, uint16_t* sums, uint32_t* sq, int32_t stride,
                    int32_t width, int32_t height)
{
    for (int32_t x = 0; x <= width; ++x) {
        sums[x] = 0;
        if (sq) sq[x] = 0;
    }
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = src + (int64_t)y * pitch;
        uint16_t* row = sums + (int64_t)(y + 1) * stride;
        const uint16_t* up = sums + (int64_t)y * stride;
        uint32_t* qrow = sq ? sq + (int64_t)(y + 1) * stride : nullptr;
        const uint32_t* qup = sq ? sq + (int64_t)y * stride : nullptr;
        row[0] = 0;
        if (qrow) qrow[0] = 0;
        uint16_t acc = 0;
        uint32_t qacc = 0;
        for (int32_t x = 0; x < width; ++x) {
            acc = (uint16_t)(acc + s[x]);
            row[x + 1] = (uint16_t)(up[x + 1] + acc);
            if (qrow) {
                qacc += (uint32_t)s[x] * s[x];
                qrow[x + 1] = qup[x + 1] + qacc;
            }
        }
    }
}

}  // extern "C"

namespace {

// The window's running sums along one row (V: the column sums of w + c
// columns, the window's c columns starting at each x) scaled to the mean:
// by a shift when c * c is a power of two, else by a Q23 reciprocal (sums
// of at most 63 x 63 x 255, so the product stays within 43 bits).
struct RowScale {
    int32_t shift;  // -1: by the reciprocal
    uint64_t recip;
};

void MeanRowPlain(const uint32_t* V, uint32_t* /*P*/, uint8_t* o, int32_t w, int32_t c, const RowScale& k)
{
    uint32_t S = 0;
    for (int32_t x = 0; x < c; ++x) S += V[x];
    if (k.shift >= 0) {
        for (int32_t x = 0; x < w; ++x) {
            o[x] = (uint8_t)(S >> k.shift);
            S += V[x + c] - V[x];
        }
    } else {
        for (int32_t x = 0; x < w; ++x) {
            o[x] = (uint8_t)((k.recip * S) >> 23);
            S += V[x + c] - V[x];
        }
    }
}

void AddRowPlain(uint32_t* col, const uint8_t* s, int32_t w)
{
    for (int32_t x = 0; x < w; ++x) col[x] += s[x];
}

void DropRowPlain(uint32_t* col, const uint8_t* s, int32_t w)
{
    for (int32_t x = 0; x < w; ++x) col[x] -= s[x];
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QFM_HAVE_BOX_AVX2 1
#define QFM_AVX2 __attribute__((target("avx2")))

// The same sums eight columns at a time: the running sum taken as the
// difference of two prefix sums P (P[x] the sum of V[0 .. x - 1], in
// 32 bits: the differences are exact modulo 2^32 and the sums far below).
QFM_AVX2 void MeanRowAvx2(const uint32_t* V, uint32_t* P, uint8_t* o, int32_t w, int32_t c, const RowScale& k)
{
    const int32_t n = w + c;
    P[0] = 0;
    int32_t i = 0;
    __m256i carry = _mm256_setzero_si256();
    const __m256i third = _mm256_set1_epi32(3), last = _mm256_set1_epi32(7);
    for (; i + 8 <= n; i += 8) {
        __m256i v = _mm256_loadu_si256((const __m256i*)(V + i));
        v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
        v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
        v = _mm256_add_epi32(v,
                             _mm256_blend_epi32(_mm256_setzero_si256(), _mm256_permutevar8x32_epi32(v, third), 0xF0));
        v = _mm256_add_epi32(v, carry);
        _mm256_storeu_si256((__m256i*)(P + i + 1), v);
        carry = _mm256_permutevar8x32_epi32(v, last);
    }
    for (uint32_t run = P[i]; i < n; ++i) P[i + 1] = run += V[i];
    const __m128i count = _mm_cvtsi32_si128(k.shift);
    const __m256i recip = _mm256_set1_epi64x((int64_t)k.recip);
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256i S = _mm256_sub_epi32(_mm256_loadu_si256((const __m256i*)(P + x + c)),
                                           _mm256_loadu_si256((const __m256i*)(P + x)));
        __m256i m;
        if (k.shift >= 0) {
            m = _mm256_srl_epi32(S, count);
        } else {
            const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(S, recip), 23);
            const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(S, 32), recip), 23);
            m = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
        }
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1));
        _mm_storel_epi64((__m128i*)(o + x), _mm_packus_epi16(words, words));
    }
    for (; x < w; ++x) {
        const uint32_t S = P[x + c] - P[x];
        o[x] = (uint8_t)(k.shift >= 0 ? S >> k.shift : (k.recip * S) >> 23);
    }
}

QFM_AVX2 void AddRowAvx2(uint32_t* col, const uint8_t* s, int32_t w)
{
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(s + x)));
        _mm256_storeu_si256((__m256i*)(col + x), _mm256_add_epi32(_mm256_loadu_si256((const __m256i*)(col + x)), v));
    }
    for (; x < w; ++x) col[x] += s[x];
}

QFM_AVX2 void DropRowAvx2(uint32_t* col, const uint8_t* s, int32_t w)
{
    int32_t x = 0;
    for (; x + 8 <= w; x += 8) {
        const __m256i v = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)(s + x)));
        _mm256_storeu_si256((__m256i*)(col + x), _mm256_sub_epi32(_mm256_loadu_si256((const __m256i*)(col + x)), v));
    }
    for (; x < w; ++x) col[x] -= s[x];
}
#endif

struct BoxKernels {
    void (*mean)(const uint32_t*, uint32_t*, uint8_t*, int32_t, int32_t, const RowScale&);
    void (*add)(uint32_t*, const uint8_t*, int32_t);
    void (*drop)(uint32_t*, const uint8_t*, int32_t);
};

// 0: the best this processor runs; 1: the plain loops.
BoxKernels BoxKernelsFor(int32_t kernels)
{
#ifdef QFM_HAVE_BOX_AVX2
    static const bool avx2 = qsvl::CpuHas(qsvl::kCpuAvx2);
    if (kernels == 0 && avx2) return BoxKernels{MeanRowAvx2, AddRowAvx2, DropRowAvx2};
#else
    (void)kernels;
#endif
    return BoxKernels{MeanRowPlain, AddRowPlain, DropRowPlain};
}

// Rows [y0, y1) of the box mean of `in` (h rows of w) into dst: the window's
// column sums V (w + c words) taken from the source rows under the first
// row's window, then slid down a row at a time (integer sums: the same values
// from any first row); P: w + c + 1 words for the row kernels; spans: c
// words pairs. Only the columns a source row holds other than zeros go in
// and out of the sums, and only the outputs whose window meets a column
// sum of the window's rows' spans are summed (the others are zero: a mask
// mostly empty around its shape costs what its shape covers).
void BoxMeanRows(const BoxKernels& f, const uint8_t* in, int32_t ip, uint8_t* dst, int32_t dp, int32_t w, int32_t h,
                 int32_t c, uint32_t* V, uint32_t* P, qfm::Span* spans, int32_t y0, int32_t y1)
{
    const int32_t off = c / 2;
    std::memset(V, 0, (size_t)(w + c) * 4);
    uint32_t* col = V + off;  // col[x]: the window's column sum over source column x
    // spans[sy % c]: the span of the window's source row sy (empty past the plane)
    for (int32_t i = 0; i < c; ++i) spans[i] = qfm::Span{0, 0};
    auto add = [&](int32_t sy) {
        const uint8_t* s = in + (int64_t)sy * ip;
        const qfm::Span sp = qfm::NonZeroSpan(s, w);
        if (sp.r > sp.l) f.add(col + sp.l, s + sp.l, sp.r - sp.l);
        spans[sy % c] = sp;
    };
    for (int32_t sy = y0 - off < 0 ? 0 : y0 - off; sy < y0 + c - off && sy < h; ++sy) add(sy);
    RowScale k{-1, (1u << 23) / (uint32_t)(c * c)};
    for (int32_t b = 0; b < 16; ++b)
        if ((1 << b) == c) k.shift = 2 * b;
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* o = dst + (int64_t)y * dp;
        int32_t l = w, r = 0;
        for (int32_t i = 0; i < c; ++i)
            if (spans[i].r > spans[i].l) {
                l = spans[i].l < l ? spans[i].l : l;
                r = spans[i].r > r ? spans[i].r : r;
            }
        // output x sums V[x, x + c), V[i] the source column i - off
        const int32_t xa = l + off - c + 1 > 0 ? l + off - c + 1 : 0, xb = r + off < w ? r + off : w;
        if (xa < xb) {
            std::memset(o, 0, (size_t)xa);
            f.mean(V + xa, P, o + xa, xb - xa, c, k);
            std::memset(o + xb, 0, (size_t)(w - xb));
        } else {
            std::memset(o, 0, (size_t)w);
        }
        // the window moves one row down: its top row out, its new bottom row
        // in (the same slot of spans)
        const int32_t in0 = y + c - off, out0 = y - off;
        if (out0 >= 0) {
            const qfm::Span sp = spans[out0 % c];
            if (sp.r > sp.l) f.drop(col + sp.l, in + (int64_t)out0 * ip + sp.l, sp.r - sp.l);
            spans[out0 % c] = qfm::Span{0, 0};
        }
        if (in0 < h) add(in0);
    }
}

}  // namespace

qfm::Span qfm::NonZeroSpan(const uint8_t* s, int32_t w)
{
    int32_t l = 0, r = w;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    auto empty16 = [&](int32_t x) {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(s + x)), zero)) == 0xFFFF;
    };
    while (l + 16 <= w && empty16(l)) l += 16;
#endif
    while (l < w && s[l] == 0) ++l;
    if (l == w) return Span{0, 0};
#if defined(__SSE2__)
    while (r - 16 >= l && empty16(r - 16)) r -= 16;
#endif
    while (s[r - 1] == 0) --r;
    return Span{l, r};
}

extern "C" {

int32_t QFM_BoxMean(QMEM_HANDLE hMem, const uint8_t* src, int32_t sp, int32_t srcType, uint8_t* dst, int32_t dp,
                    int32_t dstType, int32_t w, int32_t h, int32_t c)
{
    return qfm::BoxMean(nullptr, hMem, src, sp, srcType, dst, dp, dstType, w, h, c);
}

}  // extern "C"

int32_t qfm::BoxMean(QTHR_POOL* pool, QMEM_HANDLE hMem, const uint8_t* src, int32_t sp, int32_t srcType, uint8_t* dst,
                     int32_t dp, int32_t dstType, int32_t w, int32_t h, int32_t c)
{
    return BoxMeanWith(pool, hMem, src, sp, srcType, dst, dp, dstType, w, h, c, 0);
}

int32_t qfm::BoxMeanWith(QTHR_POOL* pool, QMEM_HANDLE hMem, const uint8_t* src, int32_t sp, int32_t srcType,
                         uint8_t* dst, int32_t dp, int32_t dstType, int32_t w, int32_t h, int32_t c, int32_t kernels)
{
    (void)srcType;
    if (!src || !dst) return QFM_ERR_NULL;
    if (c <= 0 || c > w || c > h) return 0;
    if (dstType != 16) return 0;
    // Each value is the sum of the c x c window whose corner lies c / 2 up and
    // left of it (zero outside the plane): running column sums over the rows
    // of the window, then a running sum along the row. Window sums are kept
    // in 32 bits so that windows above 16 pixels do not wrap. With workers,
    // bands of rows each start their own column sums (bands of at least two
    // windows, so that the start costs at most half the band).
    int32_t n = qthr::BandCount(pool) > 1 ? 4 * qthr::BandCount(pool) : 1;
    const int32_t least = 2 * c > 32 ? 2 * c : 32;
    if ((int64_t)n * least > h) n = h / least > 1 ? h / least : 1;
    const uint8_t* srcEnd = src + (int64_t)(h - 1) * sp + w;
    const uint8_t* dstEnd = dst + (int64_t)(h - 1) * dp + w;
    const bool overlap = src < dstEnd && dst < srcEnd;
    // column sums padded by the window on both sides, the row kernels'
    // prefix sums and the window rows' spans (one set a band), and a copy of
    // a source the result overwrites
    const int64_t colBytes = (int64_t)(2 * (w + c) + 1) * 4 + (int64_t)c * (int64_t)sizeof(qfm::Span),
                  copyBytes = overlap ? (int64_t)w * h : 0;
    const int64_t bytes = colBytes * n + copyBytes;
    if (bytes >= 0x7FFFFFF0) return QFM_ERR_NOMEM;
    uint8_t* work = (uint8_t*)QMem_Alloc(hMem, (int32_t)bytes);
    if (!work) return QFM_ERR_NOMEM;
    const uint8_t* in = src;
    int32_t ip = sp;
    if (overlap) {
        // the source as it was, copied in bands of rows on the workers too
        uint8_t* copy = work + colBytes * n;
        qthr::ForRowBands(pool, 0, h, 64, [&](int32_t y0, int32_t y1) {
            for (int32_t y = y0; y < y1; ++y) std::memcpy(copy + (int64_t)y * w, src + (int64_t)y * sp, (size_t)w);
        });
        in = copy;
        ip = w;
    }
    const BoxKernels f = BoxKernelsFor(kernels);
    if (n <= 1) {
        uint32_t* V = (uint32_t*)work;
        BoxMeanRows(f, in, ip, dst, dp, w, h, c, V, V + (w + c), (qfm::Span*)(V + 2 * (w + c) + 1), 0, h);
    } else {
        struct Job {
            const uint8_t* in;
            int32_t ip;
            uint8_t* dst;
            int32_t dp, w, h, c, n;
            uint8_t* sums;
            int64_t colBytes;
            BoxKernels f;
        } job{in, ip, dst, dp, w, h, c, n, work, colBytes, f};
        QThr_RunBands(
            pool, n,
            [](void* arg, int32_t k) {
                const Job* j = (const Job*)arg;
                const int32_t y0 = (int32_t)((int64_t)j->h * k / j->n), y1 = (int32_t)((int64_t)j->h * (k + 1) / j->n);
                uint32_t* V = (uint32_t*)(j->sums + j->colBytes * k);
                BoxMeanRows(j->f, j->in, j->ip, j->dst, j->dp, j->w, j->h, j->c, V, V + (j->w + j->c),
                            (qfm::Span*)(V + 2 * (j->w + j->c) + 1), y0, y1);
            },
            &job);
    }
    QMem_Free(hMem, work);
    return 0;
}

extern "C" {

int32_t QFM_DilatePlane(QMEM_HANDLE hMem, uint8_t* px, int32_t pitch, int32_t w, int32_t h, int32_t r)
{
    if (!px || w <= 0 || h <= 0 || r <= 0) return 0;
    const int32_t wp = R4(w);
    uint8_t* work = (uint8_t*)QMem_Alloc(hMem, wp * h);
    if (!work) return QFM_ERR_NOMEM;
    std::memset(work, 0, (size_t)wp * h);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = px + (int64_t)y * pitch;
        uint8_t* o = work + (int64_t)y * wp;
        for (int32_t x = 0; x < w; ++x) {
            if (s[x] == 255) {
                o[x] = 255;
                continue;
            }
            int32_t a = x - r < 0 ? 0 : x - r, b = x + r >= w ? w - 1 : x + r;
            uint8_t m = 0;
            for (int32_t k = a; k <= b; ++k)
                if (s[k] > m) m = s[k];
            o[x] = m;
        }
    }
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* o = px + (int64_t)y * pitch;
        int32_t a = y - r < 0 ? 0 : y - r, b = y + r >= h ? h - 1 : y + r;
        for (int32_t x = 0; x < w; ++x) {
            if (o[x] == 255) continue;
            if (work[(int64_t)y * wp + x] == 255) {
                o[x] = 255;
                continue;
            }
            uint8_t m = 0;
            for (int32_t k = a; k <= b; ++k)
                if (work[(int64_t)k * wp + x] > m) m = work[(int64_t)k * wp + x];
            o[x] = m;
        }
    }
    QMem_Free(hMem, work);
    return 0;
}

int32_t QFM_CopyDilatePlane(QMEM_HANDLE hMem, const QFM_PLANE* src, QFM_PLANE* dst, int32_t r)
{
    if (!src || !dst) return QFM_ERR_NULL;
    if (QFM_CopyPlane(src, dst) != 0) return QFM_ERR_SIZE;
    return QFM_DilatePlane(hMem, dst->pu8Data, dst->i32Pitch, dst->i32Width, dst->i32Height, r);
}

int32_t QFM_ReplacePlaneValues(QFM_PLANE* pl, QFM_MATCHFN match, uint8_t ref, QFM_VALUEFN value, uint8_t byte)
{
    int32_t n = 0;
    for (int32_t y = 0; y < pl->i32Height; ++y) {
        uint8_t* p = pl->pu8Data + (int64_t)y * pl->i32Pitch;
        for (int32_t x = 0; x < pl->i32Width; ++x)
            if (match ? match(p[x], ref) : p[x] == ref) {
                p[x] = value ? value(p[x]) : byte;
                ++n;
            }
    }
    return n;
}

void QFM_DrawLine(uint8_t* px, int32_t pitch, int32_t x0, int32_t y0, int32_t x1, int32_t y1, QFM_VALUEFN value,
                  uint8_t byte)
{
    auto put = [&](int32_t x, int32_t y) {
        uint8_t& p = px[(int64_t)y * pitch + x];
        p = value ? value(p) : byte;
    };
    int32_t adx = x1 > x0 ? x1 - x0 : x0 - x1, ady = y1 > y0 ? y1 - y0 : y0 - y1;
    if (ady < adx) {
        int32_t xs = x0, ys = y0, xe = x1, ye = y1;
        if (x1 < x0) {
            xs = x1;
            ys = y1;
            xe = x0;
            ye = y0;
        }
        for (int32_t x = xs; x <= xe; ++x) put(x, (ys * (xs - xe) + (x - xs) * (ys - ye)) / (xs - xe));
    } else {
        if (y0 == y1) return;
        int32_t xs = x0, ys = y0, xe = x1, ye = y1;
        if (y1 < y0) {
            xs = x1;
            ys = y1;
            xe = x0;
            ye = y0;
        }
        for (int32_t y = ys; y <= ye; ++y) put((xs * (ys - ye) + (y - ys) * (xs - xe)) / (ys - ye), y);
    }
}

static int32_t ScaleCoord(int32_t v, int32_t s)
{
    return v >= 0 ? (v + s / 2) / s : (v - s / 2 - 1) / s;
}

static int32_t RoundDiv(int64_t d, int64_t t)
{
    return (int32_t)(d >= 0 ? (d + t / 2) / t : (d - t / 2 - 1) / t);
}

void QFM_DrawScaledLine(uint8_t* px, int32_t pitch, QPOINT p0, QPOINT p1, int32_t s, uint8_t byte)
{
    if (s <= 0) s = 1;
    int32_t x0 = ScaleCoord(p0.x, s), y0 = ScaleCoord(p0.y, s), x1 = ScaleCoord(p1.x, s), y1 = ScaleCoord(p1.y, s);
    if (x0 == x1 && y0 == y1) {
        px[(int64_t)y0 * pitch + x0] = byte;
        return;
    }
    int32_t dx = x1 - x0, dy = y1 - y0;
    int32_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    if (ady < adx) {
        if (x1 < x0) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        int32_t step = RoundDiv((int64_t)(y1 - y0) << 15, x1 - x0);
        int64_t pos = (int64_t)y0 * 32768 + 16384;
        for (int32_t x = x0; x <= x1; ++x, pos += step) px[(pos >> 15) * pitch + x] = byte;
    } else {
        if (y1 < y0) {
            std::swap(x0, x1);
            std::swap(y0, y1);
        }
        int32_t step = RoundDiv((int64_t)(x1 - x0) << 15, y1 - y0);
        int64_t pos = (int64_t)x0 * 32768 + 16384;
        for (int32_t y = y0; y <= y1; ++y, pos += step) px[(int64_t)y * pitch + (pos >> 15)] = byte;
    }
}

void QFM_DrawLineQ15(uint8_t* px, int32_t pitch, int32_t w, int32_t h, QPOINT p0, QPOINT p1, uint8_t byte,
                     int32_t halfWidth)
{
    if (p0.x == p1.x && p0.y == p1.y) return;
    int32_t dx = p1.x - p0.x, dy = p1.y - p0.y;
    int32_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    if (ady >= adx) {
        if (p1.y < p0.y) std::swap(p0, p1);
        int32_t step = (int32_t)(((int64_t)(p1.x - p0.x) << 15) / (p1.y - p0.y));
        int64_t pos = (int64_t)p0.x * 32768 + step;
        for (int32_t y = p0.y; y < p1.y; ++y, pos += step) px[(int64_t)y * pitch + (pos >> 15)] = byte;
    } else {
        if (p1.x < p0.x) std::swap(p0, p1);
        int32_t step = (int32_t)(((int64_t)(p1.y - p0.y) << 15) / (p1.x - p0.x));
        int64_t pos = (int64_t)p0.y * 32768 + step;
        for (int32_t x = p0.x; x < p1.x; ++x, pos += step) px[(pos >> 15) * pitch + x] = byte;
    }
    px[(int64_t)p1.y * pitch + p1.x] = byte;
}

void QFM_DrawRegionHull(QFM_PLANE* pl, QFM_MATCHFN match, uint8_t ref, uint8_t byte)
{
    const int32_t w = pl->i32Width, h = pl->i32Height, pitch = pl->i32Pitch;
    uint8_t* d = pl->pu8Data;
    auto M = [&](int32_t x, int32_t y) {
        uint8_t v = d[(int64_t)y * pitch + x];
        return match ? match(v, ref) != 0 : v == ref;
    };
    int32_t L = w, R = 0, T = h, B = 0, Lt = 0, Lb = 0, Rt = 0, Rb = 0, Tl = 0, Tr = 0, Bl = 0, Br = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (!M(x, y)) continue;
            if (x < L) {
                L = x;
                Lt = Lb = y;
            } else if (x == L) {
                Lb = y;
            }
            if (x > R) {
                R = x;
                Rt = Rb = y;
            } else if (x == R) {
                Rb = y;
            }
            if (y < T) {
                T = y;
                Tl = Tr = x;
            } else if (y == T) {
                Tr = x;
            }
            if (y > B) {
                B = y;
                Bl = Br = x;
            } else if (y == B) {
                Br = x;
            }
        }
    if (!(L < R && T < B)) return;
    for (int32_t x = Tl; x <= Tr; ++x) d[(int64_t)T * pitch + x] = byte;
    for (int32_t x = Bl; x <= Br; ++x) d[(int64_t)B * pitch + x] = byte;
    for (int32_t y = Lt; y <= Lb; ++y) d[(int64_t)y * pitch + L] = byte;
    for (int32_t y = Rt; y <= Rb; ++y) d[(int64_t)y * pitch + R] = byte;
    auto leftmost = [&](int32_t y) {
        for (int32_t x = L; x < w; ++x)
            if (M(x, y)) return x;
        return -1;
    };
    auto rightmost = [&](int32_t y) {
        for (int32_t x = R; x >= 0; --x)
            if (M(x, y)) return x;
        return -1;
    };
    int32_t cx = Tl, cy = T;
    for (int32_t y = T + 1; y <= Lt; ++y) {
        int32_t k = leftmost(y);
        if (k >= 0 && k <= cx) {
            QFM_DrawLine(d, pitch, cx, cy, k, y, nullptr, byte);
            cx = k;
            cy = y;
        }
    }
    cx = Bl;
    cy = B;
    for (int32_t y = B - 1; y >= Lb; --y) {
        int32_t k = leftmost(y);
        if (k >= 0 && k <= cx) {
            QFM_DrawLine(d, pitch, cx, cy, k, y, nullptr, byte);
            cx = k;
            cy = y;
        }
    }
    cx = Tr;
    cy = T;
    for (int32_t y = T + 1; y <= Rt; ++y) {
        int32_t k = rightmost(y);
        if (k >= 0 && k >= cx) {
            QFM_DrawLine(d, pitch, cx, cy, k, y, nullptr, byte);
            cx = k;
            cy = y;
        }
    }
    cx = Br;
    cy = B;
    for (int32_t y = B - 1; y >= Rb; --y) {
        int32_t k = rightmost(y);
        if (k >= 0 && k >= cx) {
            QFM_DrawLine(d, pitch, cx, cy, k, y, nullptr, byte);
            cx = k;
            cy = y;
        }
    }
}

}  // extern "C"

namespace {

// The scanline fill of QFM_FloodFill on a stack the caller owns (cap segments).
// *truncated is set when segments were dropped for want of room, so that the
// fill may have stopped short of the whole component.
template <typename Matches>
int32_t FloodRun(const QFM_PLANE* src, QFM_PLANE* dst, int32_t sx, int32_t sy, Matches matches, QFM_VALUEFN value,
                 uint8_t byte, Seg* stack, int32_t cap, bool* truncated)
{
    if (!src || !dst) return 0;
    const int32_t w = src->i32Width, h = src->i32Height;
    if (sx < 0 || sy < 0 || sx >= w || sy >= h || w > dst->i32Width || h > dst->i32Height) return 0;
    auto S = [&](int32_t x, int32_t y) { return src->pu8Data[(int64_t)y * src->i32Pitch + x]; };
    auto Dp = [&](int32_t x, int32_t y) -> uint8_t& { return dst->pu8Data[(int64_t)y * dst->i32Pitch + x]; };
    auto val = [&](uint8_t v) { return value ? value(v) : byte; };
    auto fillable = [&](int32_t x, int32_t y) {
        uint8_t v = S(x, y);
        return matches(v) && Dp(x, y) != val(v);
    };
    if (!matches(S(sx, sy))) return 0;
    Dp(sx, sy) = val(S(sx, sy));
    int32_t top = 0, count = 0;
    stack[top++] = Seg{sy, sx, sx + 1, 0, 0, 0};
    while (top > 0) {
        Seg s = stack[--top];
        for (int nd = -1; nd <= 1; nd += 2) {
            const int32_t ny = s.y + nd;
            if (ny < 0 || ny >= h) continue;
            const bool back = s.dir != 0 && nd == -s.dir;
            auto skipped = [&](int32_t x) { return back && x >= s.px1 && x < s.px2; };
            int32_t xl = s.x1;
            if (!skipped(s.x1))
                while (xl > 0 && fillable(xl - 1, ny)) {
                    --xl;
                    Dp(xl, ny) = val(S(xl, ny));
                    ++count;
                }
            int32_t x = s.x1;
            bool full = false;
            if (xl < s.x1 && !fillable(s.x1, ny)) {
                if (top < cap - 1)
                    stack[top++] = Seg{ny, xl, s.x1, nd, s.x1, s.x2};
                else
                    full = *truncated = true;
            }
            bool first = true;
            while (!full && x < s.x2) {
                if (skipped(x) || !fillable(x, ny)) {
                    ++x;
                    continue;
                }
                int32_t start = (first && x == s.x1 && xl < s.x1) ? xl : x;
                first = false;
                while (x < w && fillable(x, ny)) {
                    Dp(x, ny) = val(S(x, ny));
                    ++count;
                    ++x;
                }
                if (top < cap - 1)
                    stack[top++] = Seg{ny, start, x, nd, s.x1, s.x2};
                else
                    full = *truncated = true;
            }
        }
    }
    return count;
}

int32_t FloodOnStack(const QFM_PLANE* src, QFM_PLANE* dst, int32_t sx, int32_t sy, QFM_MATCHFN match, uint8_t ref,
                     QFM_VALUEFN value, uint8_t byte, Seg* stack, int32_t cap, bool* truncated)
{
    // The common tests inlined; any other goes through its pointer.
    if (!match)
        return FloodRun(
            src, dst, sx, sy, [ref](uint8_t v) { return v == ref; }, value, byte, stack, cap, truncated);
    if (match == QFM_IsLess)
        return FloodRun(
            src, dst, sx, sy, [ref](uint8_t v) { return v < ref; }, value, byte, stack, cap, truncated);
    return FloodRun(
        src, dst, sx, sy, [match, ref](uint8_t v) { return match(v, ref) != 0; }, value, byte, stack, cap, truncated);
}

// ---- hole filling of planes up to 64 pixels wide, one 64-bit word a row ----

// x with its bits in the opposite order (bit i to bit 63 - i).
inline uint64_t Reverse64(uint64_t x)
{
    x = ((x >> 1) & 0x5555555555555555ull) | ((x & 0x5555555555555555ull) << 1);
    x = ((x >> 2) & 0x3333333333333333ull) | ((x & 0x3333333333333333ull) << 2);
    x = ((x >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((x & 0x0F0F0F0F0F0F0F0Full) << 4);
    return __builtin_bswap64(x);
}

// The bits of the runs of m from each bit of s in m up to the run's end
// (toward the higher bits): adding s's bits to a run clears it from its
// lowest seed up and carries out past its end.
inline uint64_t RunsUp(uint64_t m, uint64_t s)
{
    s &= m;
    return (((m + s) ^ m) | s) & m;
}

// A row's bits of p < ref, pixel x at bit x (w <= 64).
inline uint64_t LessBits(const uint8_t* row, int32_t w, uint8_t ref)
{
    uint64_t bits = 0;
    int32_t x = 0;
#if defined(__SSE2__)
    const __m128i r = _mm_set1_epi8((char)ref);
    for (; x + 16 <= w; x += 16) {
        const __m128i p = _mm_loadu_si128((const __m128i*)(row + x));
        // p >= ref exactly when max(p, ref) = p
        const uint32_t atLeast = (uint32_t)_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(p, r), p));
        bits |= (uint64_t)(~atLeast & 0xFFFFu) << x;
    }
#endif
    for (; x < w; ++x) bits |= (uint64_t)(row[x] < ref) << x;
    return bits;
}

// QFM_FillHoles with the test p < ref on a plane of w <= 64 columns, each
// row's pixels below ref one word. It reaches what the scanline fill reaches
// from each seed in the seeds' order (a zero on the border not reached yet):
// the fill marks the seed alone, then from every run it takes in a row it
// takes the runs, among the pixels below ref not marked yet, of the rows
// above and below that meet the run's columns or the column left of its
// start (its scan stretches left from there first); only the runs that meet
// the seed's column and start there do not stretch back left into the
// seed's row. Here a seed's runs grow a row at a time down and then up
// until a pass adds nothing. false where there is no memory for the words.
// Calls seed(x, y) on every pixel of a w x h plane's border: the top and
// bottom rows column by column, then the left and right columns row by row.
template <class Seed> void SeedBorder(int32_t w, int32_t h, Seed&& seed)
{
    for (int32_t x = 0; x < w; ++x) {
        seed(x, 0);
        seed(x, h - 1);
    }
    for (int32_t y = 0; y < h; ++y) {
        seed(0, y);
        seed(w - 1, y);
    }
}

bool FillHolesLessBits(QMEM_HANDLE hMem, uint8_t* px, int32_t pitch, int32_t w, int32_t h, uint8_t ref, uint8_t byte)
{
    uint64_t* m = (uint64_t*)QMem_Alloc(hMem, (int32_t)((int64_t)h * 3 * 8));
    if (!m) return false;
    uint64_t* reached = m + h;
    uint64_t* part = reached + h;
    for (int32_t y = 0; y < h; ++y) {
        m[y] = LessBits(px + (int64_t)y * pitch, w, ref);
        reached[y] = part[y] = 0;
    }
    // The runs of the unmarked pixels of row y holding a bit of s, both ways.
    auto grow = [&](int32_t y, uint64_t s) {
        const uint64_t f = m[y] & ~reached[y];
        s &= f;
        return RunsUp(f, s) | Reverse64(RunsUp(Reverse64(f), Reverse64(s)));
    };
    auto seed = [&](int32_t x, int32_t y) {
        const uint64_t bit = 1ull << x, left = bit >> 1;
        if (ref == 0 || px[(int64_t)y * pitch + x] != 0 || (reached[y] & bit)) return;
        reached[y] |= bit;
        // The columns row r's runs reach in row t (r next to t).
        auto reach = [&](int32_t r, int32_t t) {
            uint64_t c = part[r] | part[r] >> 1;
            if (t == y && !(part[r] & left)) c &= ~left;
            return c & m[t] & ~reached[t] & ~part[t];
        };
        int32_t lo = h, hi = -1;
        for (int32_t ny : {y - 1, y + 1})
            if (ny >= 0 && ny < h && (m[ny] & ~reached[ny] & (bit | left))) {
                part[ny] = grow(ny, bit | left);
                lo = ny < lo ? ny : lo;
                hi = ny > hi ? ny : hi;
            }
        if (hi < 0) return;
        for (bool changed = true; changed;) {
            changed = false;
            for (int32_t r = lo > 0 ? lo : 1; r < h && r <= hi + 1; ++r) {
                const uint64_t more = reach(r - 1, r);
                if (!more) continue;
                part[r] = grow(r, part[r] | more);
                hi = r > hi ? r : hi;
                changed = true;
            }
            for (int32_t r = hi < h - 1 ? hi : h - 2; r >= 0 && r >= lo - 1; --r) {
                const uint64_t more = reach(r + 1, r);
                if (!more) continue;
                part[r] = grow(r, part[r] | more);
                lo = r < lo ? r : lo;
                changed = true;
            }
        }
        for (int32_t r = lo; r <= hi; ++r) {
            reached[r] |= part[r];
            part[r] = 0;
        }
    };
    SeedBorder(w, h, seed);
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = px + (int64_t)y * pitch;
        for (uint64_t holes = m[y] & ~reached[y]; holes; holes &= holes - 1) row[__builtin_ctzll(holes)] = byte;
    }
    QMem_Free(hMem, m);
    return true;
}

}  // namespace

extern "C" {

int32_t QFM_FloodFill(QMEM_HANDLE hMem, const QFM_PLANE* src, QFM_PLANE* dst, int32_t sx, int32_t sy, QFM_MATCHFN match,
                      uint8_t ref, QFM_VALUEFN value, uint8_t byte)
{
    if (!src || !dst) return 0;
    const int32_t w = src->i32Width, h = src->i32Height;
    if (sx < 0 || sy < 0 || sx >= w || sy >= h || w > dst->i32Width || h > dst->i32Height) return 0;
    const bool seedMatches = match ? match(src->pu8Data[(int64_t)sy * src->i32Pitch + sx], ref) != 0
                                   : src->pu8Data[(int64_t)sy * src->i32Pitch + sx] == ref;
    if (!seedMatches) return 0;
    const int32_t cap = 2 * (h + w) + 16;
    Seg* stack = (Seg*)QMem_Alloc(hMem, cap * (int32_t)sizeof(Seg));
    if (!stack) {
        // As before: the seed itself is set even when there is no room to go on.
        const uint8_t v = src->pu8Data[(int64_t)sy * src->i32Pitch + sx];
        dst->pu8Data[(int64_t)sy * dst->i32Pitch + sx] = value ? value(v) : byte;
        return 0;
    }
    bool truncated = false;
    const int32_t count = FloodOnStack(src, dst, sx, sy, match, ref, value, byte, stack, cap, &truncated);
    QMem_Free(hMem, stack);
    return count;
}

int32_t QFM_FloodFillStack(QMEM_HANDLE hMem, const QFM_PLANE* src, QFM_PLANE* dst, const QFM_PLANE* gate, int32_t sx,
                           int32_t sy, QFM_MATCHFN match, uint8_t ref, QFM_VALUEFN value, uint8_t byte)
{
    if (!src || !dst) return 0;
    const int32_t w = src->i32Width, h = src->i32Height;
    if (sx < 0 || sy < 0 || sx >= w || sy >= h) return 0;
    const int64_t cap = 4 * (int64_t)w * h;
    if (cap * 4 > 0x7FFFFFF0) return 0;
    int16_t* st = (int16_t*)QMem_Alloc(hMem, (int32_t)(cap * 4));
    if (!st) return 0;
    int64_t n = 0;
    int32_t count = 0;
    st[0] = (int16_t)sx;
    st[1] = (int16_t)sy;
    n = 1;
    while (n > 0) {
        --n;
        const int32_t x = st[2 * n], y = st[2 * n + 1];
        const uint8_t v = src->pu8Data[(int64_t)y * src->i32Pitch + x];
        if (!(match ? match(v, ref) : v == ref)) continue;
        if (gate && gate->pu8Data[(int64_t)y * gate->i32Pitch + x] == 0) continue;
        uint8_t& d = dst->pu8Data[(int64_t)y * dst->i32Pitch + x];
        const uint8_t nv = value ? value(v) : byte;
        if (d == nv) continue;
        d = nv;
        ++count;
        if (n >= cap - 4) continue;
        if (x >= 1) {
            st[2 * n] = (int16_t)(x - 1);
            st[2 * n + 1] = (int16_t)y;
            ++n;
        }
        if (x < w - 1) {
            st[2 * n] = (int16_t)(x + 1);
            st[2 * n + 1] = (int16_t)y;
            ++n;
        }
        if (y >= 1) {
            st[2 * n] = (int16_t)x;
            st[2 * n + 1] = (int16_t)(y - 1);
            ++n;
        }
        if (y < h - 1) {
            st[2 * n] = (int16_t)x;
            st[2 * n + 1] = (int16_t)(y + 1);
            ++n;
        }
    }
    QMem_Free(hMem, st);
    return count;
}

int32_t QFM_FillHoles(QMEM_HANDLE hMem, uint8_t* px, int32_t pitch, int32_t w, int32_t h, QFM_MATCHFN match,
                      uint8_t ref, uint8_t byte)
{
    if (!px || !match) return QFM_ERR_NULL;
    if (w <= 0 || h <= 0) return 0;
    if (match == QFM_IsLess && w <= 64 && FillHolesLessBits(hMem, px, pitch, w, h, ref, byte)) return 0;
    QFM_PLANE work;
    if (QFM_AllocPlane(hMem, &work, w, h) != 0) return QFM_ERR_NOMEM;
    QFM_FillPlane(&work, 0);
    QFM_PLANE plane = {px, pitch, w, h};
    // One stack for every seed. A seed already reached by an earlier fill adds
    // nothing, unless an earlier fill ran out of stack and may have stopped short.
    const int32_t cap = 2 * (h + w) + 16;
    Seg* stack = (Seg*)QMem_Alloc(hMem, cap * (int32_t)sizeof(Seg));
    bool truncated = false;
    auto seed = [&](int32_t x, int32_t y) {
        if (px[(int64_t)y * pitch + x] != 0) return;
        if (!stack) {
            QFM_FloodFill(hMem, &plane, &work, x, y, match, ref, nullptr, 255);
            return;
        }
        if (!truncated && work.pu8Data[(int64_t)y * work.i32Pitch + x] == 255) return;
        FloodOnStack(&plane, &work, x, y, match, ref, nullptr, 255, stack, cap, &truncated);
    };
    SeedBorder(w, h, seed);
    for (int32_t y = 0; y < h; ++y) {
        int32_t x = 0;
#if defined(__SSE2__)
        // Sixteen pixels at a time for the common test: p < ref where no fill
        // from the border reached (p = max(p, ref) exactly when p >= ref).
        if (match == QFM_IsLess) {
            const __m128i r = _mm_set1_epi8((char)ref), b = _mm_set1_epi8((char)byte), zero = _mm_setzero_si128();
            uint8_t* row = px + (int64_t)y * pitch;
            const uint8_t* reached = work.pu8Data + (int64_t)y * work.i32Pitch;
            for (; x + 16 <= w; x += 16) {
                const __m128i p = _mm_loadu_si128((const __m128i*)(row + x));
                const __m128i open = _mm_cmpeq_epi8(_mm_loadu_si128((const __m128i*)(reached + x)), zero);
                const __m128i fill = _mm_andnot_si128(_mm_cmpeq_epi8(_mm_max_epu8(p, r), p), open);
                _mm_storeu_si128((__m128i*)(row + x), _mm_or_si128(_mm_and_si128(fill, b), _mm_andnot_si128(fill, p)));
            }
        }
#endif
        for (; x < w; ++x) {
            uint8_t& p = px[(int64_t)y * pitch + x];
            if ((match == QFM_IsLess ? p < ref : match(p, ref) != 0) &&
                work.pu8Data[(int64_t)y * work.i32Pitch + x] == 0)
                p = byte;
        }
    }
    if (stack) QMem_Free(hMem, stack);
    QFM_FreePlane(hMem, &work.pu8Data);
    return 0;
}

}  // extern "C"
