// Iris detection: the two iris circles of a face and the per-eye data the iris
// features draw through.
//
// The eye boxes are resampled into the iris frame (eye regions, contrast
// stretched), the circle search runs on them unless the caller gave circles,
// and a raw mask per eye (darkness or colour score) is built, re-centred,
// shaped by the lids and checked. Regions, circles and masks are cached in the
// engine until what they were built from changes.
//
// Codes: 0; QFM_ERR_NULL; QFM_ERR_IRIS_EYEBOX, _INVALID, _NOTFOUND, _FLAT,
// _REGION; QFM_ERR_FORMAT (mask build outside the luma-chroma family);
// QFM_ERR_NOMEM. QFM_IrisDetect writes its outputs (stored or fallback
// circles) whenever it gets past its first checks, also on failure.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define QFM_HAVE_IRIS_AVX2 1
#define QFM_IRIS_AVX2 __attribute__((target("avx2")))
#endif

#include "foundation/internal/qsvl_cpu.h"
#include "qfm_iris_internal.h"

// A closed outline crosses a row an even number of times, and a point lies
// inside where it has an odd number of crossings to its right: none left of
// the first crossing or right of the last does.
extern "C" int32_t QFM_OutlineRowSpan(const QPOINT* p, int32_t n, int32_t y, int32_t left, int32_t right, int32_t* from,
                                      int32_t* to)
{
    if (!p || n < 3 || !from || !to) return 0;
    const double yy = y + 0.5;
    double lo = 1e300, hi = -1e300;
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
        const double ax = p[j].x, ay = p[j].y, bx = p[i].x, by = p[i].y;
        if ((ay > yy) == (by > yy)) continue;
        const double c = (bx - ax) * (yy - ay) / (by - ay) + ax;
        lo = std::min(lo, c), hi = std::max(hi, c);
    }
    if (hi < lo) return 0;
    *from = (int32_t)std::max<double>(left, std::floor(lo) - 1);
    *to = (int32_t)std::min<double>(right, std::ceil(hi) + 1);
    return *from <= *to;
}

namespace {

constexpr float kPi = 3.14159265358979f;

inline int32_t RoundQ16(int64_t v)
{
    return (int32_t)((v + 32768) >> 16);
}
inline int32_t Isqrt64(int64_t v)
{
    return (int32_t)QFM_ISqrt((uint32_t)(v < 0 ? 0 : (v > 0xFFFFFFFFll ? 0xFFFFFFFFll : v)));
}
inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

QPOINT Centre(const QRECT& r)
{
    return QPOINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

float EyeLineAngle(QPOINT c1, QPOINT c2)
{
    if (c1.x == c2.x) return c2.y <= c1.y ? 3 * kPi / 2 : kPi / 2;
    float a = QFM_ATan((float)(c2.y - c1.y) / (float)(c2.x - c1.x));
    if (c2.x < c1.x) a += kPi;
    if (a < 0) a += 2 * kPi;
    return a;
}

// The largest scale (Q16, at most 1.0) at which the widened eye box holds 8192 pixels.
int32_t SearchScale(QPOINT c1, QPOINT c2)
{
    const int64_t dx = 2 * (int64_t)c1.x - 2 * (int64_t)c2.x, dy = 2 * (int64_t)c1.y - 2 * (int64_t)c2.y;
    const int32_t D = Isqrt64(dx * dx + dy * dy);
    const int32_t h = 5 * D / 32, v = D / 8;
    const int32_t left = (2 * c1.x - h) >> 1, right = (2 * c1.x + h) >> 1;
    const int64_t W = right - left + (right - left) / 10;
    const int64_t H = ((2 * c1.y + v) >> 1) - ((2 * c1.y - v) >> 1);
    if (W * H <= 8192) return 65536;
    // Largest s with the scaled box within the budget; the area grows with s, so search it.
    int32_t lo = 0, hi = 65535;
    while (lo < hi) {
        const int32_t s = (lo + hi + 1) / 2;
        if (RoundQ16(W * s) * RoundQ16(H * s) <= 8192)
            lo = s;
        else
            hi = s - 1;
    }
    return lo;
}

void MakeGeometry(QFM_IRISGEOMETRY* g, QPOINT c1, QPOINT c2)
{
    const float a = EyeLineAngle(c1, c2);
    g->i32Sin = (int32_t)(QFM_Sin(a) * 65536.0f);
    g->i32Cos = (int32_t)(QFM_Cos(a) * 65536.0f);
    g->i32Scale = SearchScale(c1, c2);
    g->i32InvScale = g->i32Scale > 0 ? (int32_t)(4294967296.0f / (float)g->i32Scale + 0.5f) : 0;
}

QFM_IRISCIRCLE ToFrame(const QFM_IRISCIRCLE& c, const QFM_IRISGEOMETRY* g)
{
    const QPOINT p = QFM_ToIrisFrame(c.x, c.y, g);
    return QFM_IRISCIRCLE{p.x, p.y, RoundQ16((int64_t)g->i32Scale * c.radius)};
}

QFM_IRISCIRCLE ToImage(const QFM_IRISCIRCLE& c, const QFM_IRISGEOMETRY* g)
{
    const QPOINT p = QFM_FromIrisFrame(c.x, c.y, g);
    return QFM_IRISCIRCLE{p.x, p.y, RoundQ16((int64_t)g->i32InvScale * c.radius)};
}

// ---- eye regions ------------------------------------------------------------------

inline int32_t Clamp255(int32_t v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// QFM_PixelYCbCrToRGB, inlined for the region samplers.
inline uint32_t YCbCrToRGB(uint32_t ycc)
{
    const int32_t Y = (ycc >> 16) & 0xFF, Cb = (ycc >> 8) & 0xFF, Cr = ycc & 0xFF;
    const int32_t t = Y * 32768 + 16384;
    const int32_t R = Clamp255((t + 45941 * (Cr - 128)) >> 15);
    const int32_t G = Clamp255((t - 11277 * (Cb - 128) - 23401 * (Cr - 128)) >> 15);
    const int32_t B = Clamp255((t + 58065 * (Cb - 128)) >> 15);
    return (uint32_t)(B | G << 8 | R << 16);
}

// Clamp255(v) for -256 <= v < 512 by a look-up: a luma and a pair's chroma
// term (at most 227 either way) always fall in that range.
struct ClampTable {
    uint8_t v[768];
    constexpr ClampTable() : v{}
    {
        for (int i = 0; i < 768; ++i) v[i] = (uint8_t)(i < 256 ? 0 : (i > 511 ? 255 : i - 256));
    }
};
constexpr ClampTable kClamp{};

void RowPointsPlain(uint32_t r15, int64_t sinY, int64_t cosY, int32_t sin, int32_t cos, int32_t x0, int32_t n,
                    int32_t* px, int32_t* py)
{
    for (int32_t i = 0; i < n; ++i) {
        const int64_t X = ((int64_t)(x0 + i) * r15) >> 15;
        px[i] = RoundQ16(cos * X - sinY);
        py[i] = RoundQ16(sin * X + cosY);
    }
}

void PairsToRgbPlain(uint32_t* w, int32_t pairs)
{
    for (int32_t k = 0; k < pairs; ++k) {
        const uint32_t a = w[2 * k], b = w[2 * k + 1];
        const int32_t cb = (int32_t)((((a >> 8) & 0xFF) + ((b >> 8) & 0xFF)) >> 1);
        const int32_t cr = (int32_t)(((a & 0xFF) + (b & 0xFF)) >> 1);
        // The pair shares its chroma: QFM_PixelYCbCrToRGB with the chroma
        // terms taken once (Y * 32768 leaves the floor of the rest whole).
        const int32_t dr = (16384 + 45941 * (cr - 128)) >> 15;
        const int32_t dg = (16384 - 11277 * (cb - 128) - 23401 * (cr - 128)) >> 15;
        const int32_t db = (16384 + 58065 * (cb - 128)) >> 15;
        auto rgb = [&](int32_t Y) {
            return (uint32_t)kClamp.v[Y + db + 256] | (uint32_t)kClamp.v[Y + dg + 256] << 8 |
                   (uint32_t)kClamp.v[Y + dr + 256] << 16;
        };
        w[2 * k] = rgb((int32_t)((a >> 16) & 0xFF));
        w[2 * k + 1] = rgb((int32_t)((b >> 16) & 0xFF));
    }
}

void StretchPlain(uint32_t* w, int64_t n, const int32_t low[3], const int32_t high[3])
{
    // Each channel's stretched value already in its place in the word.
    uint32_t T[3][256];
    for (int c = 0; c < 3; ++c) {
        const int32_t U = 261120 / (high[c] - low[c]);
        for (int32_t i = 0; i < 256; ++i) T[c][i] = (uint32_t)Clamp(((i - low[c]) * U) >> 10, 0, 255) << (8 * c);
    }
    for (int64_t i = 0; i < n; ++i) {
        const uint32_t p = w[i];
        w[i] = T[0][p & 0xFF] | T[1][(p >> 8) & 0xFF] | T[2][(p >> 16) & 0xFF];
    }
}

#ifdef QFM_HAVE_IRIS_AVX2
// The same points eight at a time, in two sets of four 64-bit lanes: for
// x >= 0 the product x * r15 is unsigned, and X below 2^31 fits the signed
// 32 x 32 -> 64-bit multiplies; the rounding's logical shift leaves the low 32
// bits of the arithmetic one. Other rows go through the plain loop.
QFM_IRIS_AVX2 void RowPointsAvx2(uint32_t r15, int64_t sinY, int64_t cosY, int32_t sin, int32_t cos, int32_t x0,
                                 int32_t n, int32_t* px, int32_t* py)
{
    if (x0 < 0 || n <= 0 || (((int64_t)x0 + n) * r15 >> 15) >= (1ll << 31))
        return RowPointsPlain(r15, sinY, cosY, sin, cos, x0, n, px, py);
    const __m256i R = _mm256_set1_epi64x(r15), C = _mm256_set1_epi64x(cos), S = _mm256_set1_epi64x(sin);
    const __m256i sy = _mm256_set1_epi64x(sinY - 32768), cy = _mm256_set1_epi64x(cosY + 32768);
    const __m256i lows = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6), four = _mm256_set1_epi64x(4);
    __m256i x = _mm256_setr_epi64x(x0, (int64_t)x0 + 1, (int64_t)x0 + 2, (int64_t)x0 + 3);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256i X = _mm256_srli_epi64(_mm256_mul_epu32(x, R), 15);
        const __m256i a = _mm256_srli_epi64(_mm256_sub_epi64(_mm256_mul_epi32(C, X), sy), 16);
        const __m256i b = _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epi32(S, X), cy), 16);
        _mm_storeu_si128((__m128i*)(px + i), _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(a, lows)));
        _mm_storeu_si128((__m128i*)(py + i), _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(b, lows)));
        x = _mm256_add_epi64(x, four);
    }
    RowPointsPlain(r15, sinY, cosY, sin, cos, x0 + i, n - i, px + i, py + i);
}

// The same words four pairs at a time: each pixel's chroma summed with its
// neighbour's in the pair (lanes swapped in twos), the terms in 32 bits.
QFM_IRIS_AVX2 void PairsToRgbAvx2(uint32_t* w, int32_t pairs)
{
    const __m256i ff = _mm256_set1_epi32(0xFF), c128 = _mm256_set1_epi32(128), half = _mm256_set1_epi32(16384);
    const __m256i kr = _mm256_set1_epi32(45941), kgb = _mm256_set1_epi32(11277), kgr = _mm256_set1_epi32(23401);
    const __m256i kb = _mm256_set1_epi32(58065), zero = _mm256_setzero_si256();
    int32_t k = 0;
    for (; k + 4 <= pairs; k += 4) {
        const __m256i v = _mm256_loadu_si256((const __m256i*)(w + 2 * k));
        const __m256i Y = _mm256_and_si256(_mm256_srli_epi32(v, 16), ff);
        const __m256i cb0 = _mm256_and_si256(_mm256_srli_epi32(v, 8), ff), cr0 = _mm256_and_si256(v, ff);
        const __m256i cb = _mm256_sub_epi32(
            _mm256_srli_epi32(_mm256_add_epi32(cb0, _mm256_shuffle_epi32(cb0, _MM_SHUFFLE(2, 3, 0, 1))), 1), c128);
        const __m256i cr = _mm256_sub_epi32(
            _mm256_srli_epi32(_mm256_add_epi32(cr0, _mm256_shuffle_epi32(cr0, _MM_SHUFFLE(2, 3, 0, 1))), 1), c128);
        const __m256i dr = _mm256_srai_epi32(_mm256_add_epi32(half, _mm256_mullo_epi32(kr, cr)), 15);
        const __m256i dg = _mm256_srai_epi32(
            _mm256_sub_epi32(_mm256_sub_epi32(half, _mm256_mullo_epi32(kgb, cb)), _mm256_mullo_epi32(kgr, cr)), 15);
        const __m256i db = _mm256_srai_epi32(_mm256_add_epi32(half, _mm256_mullo_epi32(kb, cb)), 15);
        auto clamp = [&](__m256i d)
                         QFM_IRIS_AVX2 { return _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(Y, d), zero), ff); };
        const __m256i out = _mm256_or_si256(_mm256_or_si256(clamp(db), _mm256_slli_epi32(clamp(dg), 8)),
                                            _mm256_slli_epi32(clamp(dr), 16));
        _mm256_storeu_si256((__m256i*)(w + 2 * k), out);
    }
    PairsToRgbPlain(w + 2 * k, pairs - k);
}

// The same stretch eight words at a time, by its arithmetic rather than tables.
QFM_IRIS_AVX2 void StretchAvx2(uint32_t* w, int64_t n, const int32_t low[3], const int32_t high[3])
{
    const __m256i ff = _mm256_set1_epi32(0xFF), zero = _mm256_setzero_si256();
    __m256i lo[3], U[3];
    for (int c = 0; c < 3; ++c) {
        lo[c] = _mm256_set1_epi32(low[c]);
        U[c] = _mm256_set1_epi32(261120 / (high[c] - low[c]));
    }
    int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i v = _mm256_loadu_si256((const __m256i*)(w + i));
        auto channel = [&](int c, __m256i x) QFM_IRIS_AVX2 {
            const __m256i t = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(x, lo[c]), U[c]), 10);
            return _mm256_min_epi32(_mm256_max_epi32(t, zero), ff);
        };
        const __m256i b = channel(0, _mm256_and_si256(v, ff));
        const __m256i g = channel(1, _mm256_and_si256(_mm256_srli_epi32(v, 8), ff));
        const __m256i r = channel(2, _mm256_and_si256(_mm256_srli_epi32(v, 16), ff));
        _mm256_storeu_si256((__m256i*)(w + i),
                            _mm256_or_si256(_mm256_or_si256(b, _mm256_slli_epi32(g, 8)), _mm256_slli_epi32(r, 16)));
    }
    // The last few words by the same arithmetic (a table costs more to build).
    for (; i < n; ++i) {
        uint32_t out = 0;
        for (int c = 0; c < 3; ++c) {
            const int32_t v = (int32_t)((w[i] >> (8 * c)) & 0xFF) - low[c];
            out |= (uint32_t)Clamp((v * (261120 / (high[c] - low[c]))) >> 10, 0, 255) << (8 * c);
        }
        w[i] = out;
    }
}
#endif

// The frame's exact map along a row with the column and row products taken
// once: px[i] = RoundQ16(colCos[i] - rowSin), py[i] = RoundQ16(colSin[i] + rowCos).
void ColumnPointsPlain(const int64_t* colCos, const int64_t* colSin, int64_t rowSin, int64_t rowCos, int32_t n,
                       int32_t* px, int32_t* py)
{
    for (int32_t i = 0; i < n; ++i) {
        px[i] = RoundQ16(colCos[i] - rowSin);
        py[i] = RoundQ16(colSin[i] + rowCos);
    }
}

#ifdef QFM_HAVE_IRIS_AVX2
// The same points four at a time in 64-bit lanes: the rounding's logical
// shift leaves the low 32 bits of the arithmetic one.
QFM_IRIS_AVX2 void ColumnPointsAvx2(const int64_t* colCos, const int64_t* colSin, int64_t rowSin, int64_t rowCos,
                                    int32_t n, int32_t* px, int32_t* py)
{
    const __m256i sy = _mm256_set1_epi64x(rowSin - 32768), cy = _mm256_set1_epi64x(rowCos + 32768);
    const __m256i lows = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m256i a = _mm256_sub_epi64(_mm256_loadu_si256((const __m256i*)(colCos + i)), sy);
        const __m256i b = _mm256_add_epi64(_mm256_loadu_si256((const __m256i*)(colSin + i)), cy);
        _mm_storeu_si128((__m128i*)(px + i),
                         _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_srli_epi64(a, 16), lows)));
        _mm_storeu_si128((__m128i*)(py + i),
                         _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_srli_epi64(b, 16), lows)));
    }
    ColumnPointsPlain(colCos + i, colSin + i, rowSin, rowCos, n - i, px + i, py + i);
}
#endif

void ReadPackedPlain(const uint8_t* plane, int64_t pitch, const int32_t* px, const int32_t* py, int32_t n,
                     uint32_t* out)
{
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t* row = plane + py[i] * pitch;
        const uint8_t* pair = row + 4 * (px[i] >> 1);
        out[i] = (uint32_t)pair[3] | (uint32_t)pair[1] << 8 | (uint32_t)row[2 * px[i]] << 16;
    }
}

#ifdef QFM_HAVE_IRIS_AVX2
// The same reads eight at a time: each pair's four bytes in one gather (the
// bytes the plain reads take), the pixel's luma picked by its column's parity.
// Offsets in 32 bits: the caller keeps the plane below 2^31 bytes.
QFM_IRIS_AVX2 void ReadPackedAvx2(const uint8_t* plane, int32_t pitch, const int32_t* px, const int32_t* py, int32_t n,
                                  uint32_t* out)
{
    const __m256i P = _mm256_set1_epi32(pitch), ff = _mm256_set1_epi32(0xFF), one = _mm256_set1_epi32(1);
    const __m256i keep = _mm256_set1_epi32(0xFF00);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i x = _mm256_loadu_si256((const __m256i*)(px + i));
        const __m256i y = _mm256_loadu_si256((const __m256i*)(py + i));
        const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(y, P), _mm256_slli_epi32(_mm256_srli_epi32(x, 1), 2));
        const __m256i w = _mm256_i32gather_epi32((const int*)plane, at, 1);
        const __m256i luma = _mm256_and_si256(_mm256_srlv_epi32(w, _mm256_slli_epi32(_mm256_and_si256(x, one), 4)), ff);
        const __m256i v = _mm256_or_si256(_mm256_or_si256(_mm256_srli_epi32(w, 24), _mm256_and_si256(w, keep)),
                                          _mm256_slli_epi32(luma, 16));
        _mm256_storeu_si256((__m256i*)(out + i), v);
    }
    ReadPackedPlain(plane, pitch, px + i, py + i, n - i, out + i);
}
#endif

bool UseAvx2(int32_t kernels)
{
#ifdef QFM_HAVE_IRIS_AVX2
    static const bool avx2 = qsvl::CpuHas(qsvl::kCpuAvx2);
    return kernels == 0 && avx2;
#else
    (void)kernels;
    return false;
#endif
}

// Reads one band row into the region buffer: the fast layouts in pairs sharing
// their mean chroma, the others pixel by pixel through the generic reader.
void SampleRow(const QSVL_OFFSCREEN* img, const QFM_IRISGEOMETRY* g, const QRECT& B, int32_t y, uint32_t* out,
               int64_t hist[3][256], int64_t hist2[3][256], bool count)
{
    const int32_t W = B.right - B.left;
    const uint32_t code = img->u32PixelArrayFormat;
    auto store = [&](int32_t i, uint32_t ycc) {
        const uint32_t rgb = YCbCrToRGB(ycc);
        out[i] = rgb;
        if (count) {
            ++hist[0][rgb & 0xFF];
            ++hist[1][(rgb >> 8) & 0xFF];
            ++hist[2][(rgb >> 16) & 0xFF];
        }
    };
    if (QFM_IrisFastLayout(code)) {
        // QFM_IrisFastSample with its reciprocal and the row's term taken once.
        const uint32_t r15 = (uint32_t)(2147483648u / (uint32_t)(g->i32Scale > 0 ? g->i32Scale : 1));
        const int64_t Y = ((int64_t)y * r15) >> 15;
        const int64_t sinY = g->i32Sin * Y, cosY = g->i32Cos * Y;
        auto at = [&](int32_t x) {
            const int64_t X = ((int64_t)x * r15) >> 15;
            return QPOINT{RoundQ16(g->i32Cos * X - sinY), RoundQ16(g->i32Sin * X + cosY)};
        };
        // The points move monotonically along the row: when both ends lie in a
        // packed image, every read of the row may skip the clamps.
        const QPOINT first = at(B.left), last = at(B.left + (W > 0 ? W - 1 : 0));
        auto inside = [&](QPOINT p) { return p.x >= 0 && p.y >= 0 && p.x < img->i32Width && p.y < img->i32Height; };
        const bool direct = code == QFM_FMT_YUYV && inside(first) && inside(last);
        const uint8_t* plane = img->ppu8Plane[0];
        const int64_t pitch = img->pi32Pitch[0];
        auto read = [&](QPOINT p) {
            if (!direct) return QFM_IrisReadClamped(img, p);
            const uint8_t* row = plane + p.y * pitch;
            const uint8_t* pair = row + 4 * (p.x >> 1);
            return (uint32_t)pair[3] | (uint32_t)pair[1] << 8 | (uint32_t)row[2 * p.x] << 16;
        };
        // The pairs' words read first, then converted on their mean chroma;
        // a last odd pixel keeps its own.
        const int32_t pairs = W / 2;
        constexpr int32_t kRun = 64;
        int32_t px[kRun], py[kRun];
        const bool gather = direct && (int64_t)img->i32Height * (pitch < 0 ? -pitch : pitch) < (1ll << 31);
        for (int32_t i = 0; i < 2 * pairs; i += kRun) {
            const int32_t n = std::min(kRun, 2 * pairs - i);
            QFM_IrisRowPointsWith(g, B.left + i, y, n, px, py, 0);
            if (gather)
                QFM_IrisReadPackedWith(plane, (int32_t)pitch, px, py, n, out + i, 0);
            else
                for (int32_t j = 0; j < n; ++j) out[i + j] = read(QPOINT{px[j], py[j]});
        }
        QFM_IrisPairsToRgbWith(out, pairs, 0);
        if (count)
            for (int32_t i = 0; i < 2 * pairs; i += 2) {
                const uint32_t pa = out[i], pb = out[i + 1];
                ++hist[0][pa & 0xFF];
                ++hist[1][(pa >> 8) & 0xFF];
                ++hist[2][(pa >> 16) & 0xFF];
                // The pair's second pixel counts apart: runs of equal values then
                // do not wait on one counter.
                ++hist2[0][pb & 0xFF];
                ++hist2[1][(pb >> 8) & 0xFF];
                ++hist2[2][(pb >> 16) & 0xFF];
            }
        if (W & 1) store(W - 1, QFM_IrisReadClamped(img, at(B.left + W - 1)));
    } else {
        for (int32_t i = 0; i < W; ++i) store(i, QFM_IrisReadClamped(img, QFM_FromIrisFrame(B.left + i, y, g)));
    }
}

// low: largest i with cum·10 < N; high: largest i with N <= cum·10 < 9N
// (255 when there is none). cum only grows, so the bins are walked once: a,
// the first bin whose cum·10 reaches N, then b, the first reaching 9N; the
// bins before a are low's, those from a to b high's.
void Percentiles(const int64_t* h, int64_t N, int32_t* low, int32_t* high)
{
    int32_t i = 0;
    int64_t cum = 0;
    while (i < 256 && (cum + h[i]) * 10 < N) cum += h[i++];
    const int32_t a = i;
    while (i < 256 && (cum + h[i]) * 10 < 9 * N) cum += h[i++];
    const int32_t b = i;
    *low = a > 0 ? a - 1 : 0;
    *high = b > a ? b - 1 : 255;
}

int32_t BuildRegion(QMEM_HANDLE hMem, const QSVL_OFFSCREEN* img, const QFM_IRISGEOMETRY* g, QRECT B, const QFM_MASK* M,
                    QFM_IRISREGION* r)
{
    const bool hasMask = M->pu8Data != nullptr;
    if (hasMask) {
        const QRECT mr = QFM_ImageBoxToIrisFrame(&M->rcMask, g);
        QFM_IntersectRect(&B, &B, &mr);
    }
    if (QFM_IrisRectEmpty(B)) return QFM_ERR_IRIS_REGION;
    const QRECT I = QFM_IrisFrameBoxToImage(&B, g);
    if (QFM_IrisRectEmpty(I) || I.left < 0 || I.top < 0 || I.right > img->i32Width || I.bottom > img->i32Height)
        return QFM_ERR_IRIS_REGION;
    r->rect = B;
    const int32_t W = B.right - B.left, H = B.bottom - B.top, P = QFM_IrisPitch(W);
    if (hasMask) {
        r->pu8EyeMask = (uint8_t*)QMem_Alloc(hMem, P * H);
        if (!r->pu8EyeMask) return QFM_ERR_NOMEM;
        std::memset(r->pu8EyeMask, 0, (size_t)P * H);
        const int32_t mp = M->i32Pitch;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                const QPOINT p = QFM_FromIrisFrame(B.left + x, B.top + y, g);
                if (QFM_IrisInRect(M->rcMask, p.x, p.y))
                    r->pu8EyeMask[(int64_t)y * P + x] =
                        M->pu8Data[(int64_t)(p.y - M->rcMask.top) * mp + (p.x - M->rcMask.left)];
            }
    }
    r->pu32Pixels = (uint32_t*)QMem_Alloc(hMem, W * H * 4);
    int64_t* hist = (int64_t*)QMem_Alloc(hMem, 2 * 3 * 256 * 8);
    if (!r->pu32Pixels || !hist) {
        if (hist) QMem_Free(hMem, hist);
        return QFM_ERR_NOMEM;
    }
    std::memset(hist, 0, 2 * 3 * 256 * 8);
    int64_t(*h)[256] = (int64_t(*)[256])hist;
    int64_t(*h2)[256] = (int64_t(*)[256])(hist + 3 * 256);
    const int32_t o = 6 * H / 32;
    const bool readable = QFM_IrisFamily2(img->u32PixelArrayFormat);
    if (readable)
        for (int32_t y = 0; y < H; ++y)
            SampleRow(img, g, B, B.top + y, r->pu32Pixels + (int64_t)y * W, h, h2, y >= o && y < H - o);
    else
        std::memset(r->pu32Pixels, 0, (size_t)W * H * 4);
    for (int c = 0; c < 3; ++c)
        for (int32_t i = 0; i < 256; ++i) h[c][i] += h2[c][i];
    const int64_t N = (int64_t)W * (H - 2 * o);
    int32_t low[3], high[3];
    for (int c = 0; c < 3; ++c) Percentiles(h[c], N, &low[c], &high[c]);
    QMem_Free(hMem, hist);
    const bool spread =
        low[0] < high[0] && low[1] < high[1] && low[2] < high[2] && (high[0] - low[0] > 15 || high[1] - low[1] > 15);
    if (!readable || !spread) return QFM_ERR_IRIS_FLAT;
    QFM_IrisStretchWith(r->pu32Pixels, (int64_t)W * H, low, high, 0);
    return 0;
}

// Asks for every image line under a frame box at once, so that the samplers'
// reads wait on memory side by side rather than one after another.
void PrefetchBox(const QSVL_OFFSCREEN* img, const QFM_IRISGEOMETRY* g, const QRECT& box)
{
    if (img->u32PixelArrayFormat != QFM_FMT_YUYV || QFM_IrisRectEmpty(box)) return;
    const QRECT I = QFM_IrisFrameBoxToImage(&box, g);
    const int32_t x0 = std::max(I.left, 0), x1 = std::min(I.right, img->i32Width);
    const int32_t y0 = std::max(I.top, 0), y1 = std::min(I.bottom, img->i32Height);
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t* row = img->ppu8Plane[0] + (int64_t)y * img->pi32Pitch[0];
        for (int32_t x = 2 * x0; x < 2 * x1; x += 64) __builtin_prefetch(row + x);
        if (x1 > x0) __builtin_prefetch(row + 2 * x1 - 1);
    }
}

int32_t BuildRegions(QFM_ENGINE* e, const QFM_IRISGEOMETRY* g, QPOINT c1, QPOINT c2)
{
    const int64_t dx = 2 * (int64_t)c1.x - 2 * (int64_t)c2.x, dy = 2 * (int64_t)c1.y - 2 * (int64_t)c2.y;
    const int32_t D = Isqrt64(dx * dx + dy * dy), h = 5 * D / 32, v = D / 8;
    if (g->i32Scale < 1) return 0;
    const int32_t R = (2 * c1.x + h) >> 1, L1 = (2 * c1.x - h) >> 1;
    const QRECT box1 = {L1, (2 * c1.y - v) >> 1, R + (R - L1) / 10, (2 * c1.y + v) >> 1};
    const int32_t R2 = (2 * c2.x + h) >> 1, L = (2 * c2.x - h) >> 1;
    const QRECT box2 = {L - (R2 - L) / 10, (2 * c2.y - v) >> 1, R2, (2 * c2.y + v) >> 1};
    PrefetchBox(e->image, g, box1);
    PrefetchBox(e->image, g, box2);
    int32_t rc = BuildRegion(e->hMem, e->image, g, box1, &e->eyeMask[0], &e->irisRegions[0]);
    if (rc == 0) rc = BuildRegion(e->hMem, e->image, g, box2, &e->eyeMask[1], &e->irisRegions[1]);
    return rc;
}

// ---- raw iris masks -----------------------------------------------------------------

// n / m for 0 <= n < 2^16 and 1 <= m <= 256 by a multiply: with
// R = floor(2^32 / m) + 1 the excess n (R - 2^32 / m) / 2^32 stays below
// 2^-16, less than the 1/m a fraction n / m keeps below the next integer.
struct Reciprocals {
    uint64_t r[257];
    constexpr Reciprocals() : r{}
    {
        for (int m = 1; m <= 256; ++m) r[m] = (1ull << 32) / (uint64_t)m + 1;
    }
};
constexpr Reciprocals kReciprocal{};

inline int32_t DivSmall(int32_t n, int32_t m)
{
    return (int32_t)(((uint64_t)n * kReciprocal.r[m]) >> 32);
}
// Quotient rounded toward zero, as the / operator.
inline int32_t DivSmallSigned(int32_t n, int32_t m)
{
    return n < 0 ? -DivSmall(-n, m) : DivSmall(n, m);
}

// Y << 16 | Cb << 8 | Cr of a point known to lie in a packed (YUYV) image.
inline uint32_t ReadPacked(const QSVL_OFFSCREEN* img, QPOINT p)
{
    const uint8_t* row = img->ppu8Plane[0] + (int64_t)p.y * img->pi32Pitch[0];
    const uint8_t* pair = row + 4 * (p.x >> 1);
    return (uint32_t)pair[3] | (uint32_t)pair[1] << 8 | (uint32_t)row[2 * p.x] << 16;
}

// Darkness (b) and colour (w) scores of one stretched region pixel.
void PixelScores(uint32_t rgb, int32_t Y, int32_t sat, int32_t* b, int32_t* w)
{
    const int32_t R = (rgb >> 16) & 0xFF, G = (rgb >> 8) & 0xFF, Bl = rgb & 0xFF;
    const int32_t mx = R > G ? (R > Bl ? R : Bl) : (G > Bl ? G : Bl);
    const int32_t mn = R < G ? (R < Bl ? R : Bl) : (G < Bl ? G : Bl);
    *b = Y;
    *w = 0;
    if (mx == mn) return;
    const int32_t d = mx - mn;
    int32_t L = mx + mn;
    if (L > 253) L = 510 - L;
    const int32_t S = DivSmall(255 * d + L / 2, L);
    int32_t hue;
    if (mx == R)
        hue = DivSmallSigned((G - Bl) * 42, d);
    else if (mx == G)
        hue = DivSmallSigned((Bl - R) * 42, d) + 85;
    else
        hue = DivSmallSigned((R - G) * 42, d) + 170;
    if (hue < 51 || hue > 194) return;
    const int32_t q = (hue >= 54 && hue <= 191) ? 4 : (hue <= 53 ? hue - 50 : 195 - hue);
    const int32_t k = mx > 159 ? mx : (mx + 160) >> 1;
    const int32_t f = k < 192 ? mx + sat : ((64 - k % 64) * mx) >> 6;
    *w = Clamp((S * ((f * q) / 4)) >> 8, 0, 255);
    *b = Clamp(Y + (q * sat) / 4, 0, 255);
}

void PixelScoresPlain(const uint32_t* rgb, const uint32_t* ycc, int32_t n, uint8_t* dark, uint8_t* colour)
{
    for (int32_t i = 0; i < n; ++i) {
        const int32_t cb = (int32_t)((ycc[i] >> 8) & 0xFF) - 128, cr = (int32_t)(ycc[i] & 0xFF) - 128;
        const int32_t sat = std::abs(cr) > std::abs(cb) ? std::abs(cr) : std::abs(cb);
        int32_t b, w;
        PixelScores(rgb[i], (int32_t)((ycc[i] >> 16) & 0xFF), sat, &b, &w);
        dark[i] = (uint8_t)b;
        colour[i] = (uint8_t)w;
    }
}

#ifdef QFM_HAVE_IRIS_AVX2
// The same scores eight pixels at a time. Both quotients are exact in single
// precision: each is at most 256 in size (|G - B| <= d keeps the hue's within
// 42), where a float's rounding error stays below 2^-15, and a fraction n / m
// with m <= 256 keeps at least 1/256 from the next integer; the truncating
// conversion rounds toward zero as the / operator does. Between 51 and 194 the
// hue's weight is min(4, hue - 50, 195 - hue).
QFM_IRIS_AVX2 void PixelScoresAvx2(const uint32_t* rgb, const uint32_t* ycc, int32_t n, uint8_t* dark, uint8_t* colour)
{
    const __m256i ff = _mm256_set1_epi32(0xFF), c128 = _mm256_set1_epi32(128), one = _mm256_set1_epi32(1);
    const __m256i c253 = _mm256_set1_epi32(253), c510 = _mm256_set1_epi32(510), c255 = _mm256_set1_epi32(255);
    const __m256i c42 = _mm256_set1_epi32(42), c85 = _mm256_set1_epi32(85), c170 = _mm256_set1_epi32(170);
    const __m256i c50 = _mm256_set1_epi32(50), c195 = _mm256_set1_epi32(195), four = _mm256_set1_epi32(4);
    const __m256i c159 = _mm256_set1_epi32(159), c160 = _mm256_set1_epi32(160), c192 = _mm256_set1_epi32(192);
    const __m256i c51 = _mm256_set1_epi32(51), c194 = _mm256_set1_epi32(194);
    const __m256i c63 = _mm256_set1_epi32(63), c64 = _mm256_set1_epi32(64);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // The last few pixels go through the same lanes from a copy padded to eight.
    alignas(32) uint32_t tailRgb[8] = {}, tailYcc[8] = {};
    alignas(16) uint8_t tailDark[8], tailColour[8];
    for (int32_t i = 0; i < n; i += 8) {
        const bool tail = n - i < 8;
        if (tail)
            for (int32_t j = 0; j < n - i; ++j) {
                tailRgb[j] = rgb[i + j];
                tailYcc[j] = ycc[i + j];
            }
        const __m256i p = _mm256_loadu_si256((const __m256i*)(tail ? tailRgb : rgb + i));
        const __m256i c = _mm256_loadu_si256((const __m256i*)(tail ? tailYcc : ycc + i));
        const __m256i R = _mm256_and_si256(_mm256_srli_epi32(p, 16), ff);
        const __m256i G = _mm256_and_si256(_mm256_srli_epi32(p, 8), ff), B = _mm256_and_si256(p, ff);
        const __m256i Y = _mm256_and_si256(_mm256_srli_epi32(c, 16), ff);
        const __m256i cb = _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(c, 8), ff), c128);
        const __m256i cr = _mm256_sub_epi32(_mm256_and_si256(c, ff), c128);
        const __m256i sat = _mm256_max_epi32(_mm256_abs_epi32(cb), _mm256_abs_epi32(cr));
        const __m256i mx = _mm256_max_epi32(R, _mm256_max_epi32(G, B));
        const __m256i mn = _mm256_min_epi32(R, _mm256_min_epi32(G, B));
        const __m256i d = _mm256_max_epi32(_mm256_sub_epi32(mx, mn), one);  // 0 only where nothing is kept
        __m256i L = _mm256_add_epi32(mx, mn);
        L = _mm256_max_epi32(_mm256_blendv_epi8(L, _mm256_sub_epi32(c510, L), _mm256_cmpgt_epi32(L, c253)), one);
        const __m256i Sn = _mm256_add_epi32(_mm256_mullo_epi32(d, c255), _mm256_srli_epi32(L, 1));
        const __m256i S = _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(Sn), _mm256_cvtepi32_ps(L)));
        const __m256i isR = _mm256_cmpeq_epi32(mx, R), isG = _mm256_andnot_si256(isR, _mm256_cmpeq_epi32(mx, G));
        const __m256i isB = _mm256_andnot_si256(_mm256_or_si256(isR, isG), _mm256_set1_epi32(-1));
        __m256i hn = _mm256_sub_epi32(R, G);
        hn = _mm256_blendv_epi8(hn, _mm256_sub_epi32(B, R), isG);
        hn = _mm256_blendv_epi8(hn, _mm256_sub_epi32(G, B), isR);
        const __m256i base = _mm256_or_si256(_mm256_and_si256(isG, c85), _mm256_and_si256(isB, c170));
        const __m256i hue = _mm256_add_epi32(
            _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(_mm256_mullo_epi32(hn, c42)), _mm256_cvtepi32_ps(d))),
            base);
        const __m256i kept = _mm256_andnot_si256(
            _mm256_or_si256(_mm256_cmpeq_epi32(mx, mn),
                            _mm256_or_si256(_mm256_cmpgt_epi32(c51, hue), _mm256_cmpgt_epi32(hue, c194))),
            _mm256_set1_epi32(-1));
        const __m256i q =
            _mm256_min_epi32(four, _mm256_min_epi32(_mm256_sub_epi32(hue, c50), _mm256_sub_epi32(c195, hue)));
        const __m256i k =
            _mm256_blendv_epi8(_mm256_srli_epi32(_mm256_add_epi32(mx, c160), 1), mx, _mm256_cmpgt_epi32(mx, c159));
        const __m256i fLow = _mm256_add_epi32(mx, sat);
        const __m256i fHigh =
            _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(c64, _mm256_and_si256(k, c63)), mx), 6);
        const __m256i f = _mm256_blendv_epi8(fHigh, fLow, _mm256_cmpgt_epi32(c192, k));
        const __m256i w = _mm256_min_epi32(
            _mm256_srli_epi32(_mm256_mullo_epi32(S, _mm256_srli_epi32(_mm256_mullo_epi32(f, q), 2)), 8), c255);
        const __m256i b = _mm256_min_epi32(_mm256_add_epi32(Y, _mm256_srli_epi32(_mm256_mullo_epi32(q, sat), 2)), c255);
        const __m256i outW = _mm256_and_si256(w, kept), outB = _mm256_blendv_epi8(Y, b, kept);
        // Eight dark scores then eight colour scores.
        const __m256i packed = _mm256_packus_epi32(outB, outW);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(packed, packed), order);
        const __m128i lo = _mm256_castsi256_si128(bytes);
        _mm_storel_epi64((__m128i*)(tail ? tailDark : dark + i), lo);
        _mm_storel_epi64((__m128i*)(tail ? tailColour : colour + i), _mm_srli_si128(lo, 8));
        if (tail)
            for (int32_t j = 0; j < n - i; ++j) {
                dark[i + j] = tailDark[j];
                colour[i + j] = tailColour[j];
            }
    }
}
#endif

// The lumas of n region pixels (0x00RRGGBB) into out; returns their sum.
int32_t LumaRowPlain(const uint32_t* rgb, int32_t n, uint8_t* out)
{
    int32_t sum = 0;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t p = rgb[i];
        out[i] = (uint8_t)((9798 * (int32_t)((p >> 16) & 0xFF) + 19235 * (int32_t)((p >> 8) & 0xFF) +
                            3736 * (int32_t)(p & 0xFF) + 16384) >>
                           15);  // QFM_Luma
        sum += out[i];
    }
    return sum;
}

#ifdef QFM_HAVE_IRIS_AVX2
// The same lumas eight pixels at a time (the weighted sums stay below 2^24);
// the last few by the plain loop.
QFM_IRIS_AVX2 int32_t LumaRowAvx2(const uint32_t* rgb, int32_t n, uint8_t* out)
{
    const __m256i ff = _mm256_set1_epi32(0xFF), kr = _mm256_set1_epi32(9798), kg = _mm256_set1_epi32(19235);
    const __m256i kb = _mm256_set1_epi32(3736), half = _mm256_set1_epi32(16384);
    __m256i sums = _mm256_setzero_si256();
    int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i p = _mm256_loadu_si256((const __m256i*)(rgb + i));
        __m256i y = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(p, 16), ff), kr), half);
        y = _mm256_add_epi32(y, _mm256_mullo_epi32(_mm256_and_si256(_mm256_srli_epi32(p, 8), ff), kg));
        y = _mm256_srli_epi32(_mm256_add_epi32(y, _mm256_mullo_epi32(_mm256_and_si256(p, ff), kb)), 15);
        sums = _mm256_add_epi32(sums, y);
        const __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(y), _mm256_extracti128_si256(y, 1));
        _mm_storel_epi64((__m128i*)(out + i), _mm_packus_epi16(words, words));
    }
    const __m128i s4 = _mm_add_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    const __m128i s2 = _mm_add_epi32(s4, _mm_unpackhi_epi64(s4, s4));
    const int32_t sum = _mm_cvtsi128_si32(_mm_add_epi32(s2, _mm_srli_si128(s2, 4)));
    return sum + LumaRowPlain(rgb + i, n - i, out + i);
}
#endif

// Whether an image sample (Y << 16 | Cb << 8 | Cr) reads as skin.
inline bool IsSkin(uint32_t p)
{
    const int32_t Y = (p >> 16) & 0xFF, cb = (p >> 8) & 0xFF, cr = p & 0xFF;
    return Y >= 101 && cb >= 85 && cb <= 134 && cr >= 135 && cr <= 179 && 1437 * cr - 183936 >= 1816 * cb - 232448 &&
           587 * cb + 1437 * cr >= 259072;
}

// Of the n frame points (x0 + i, y) (the fast sampling form, its reciprocal
// r15 and the row's terms sinY, cosY) whose mask byte is set: how many into
// counts[0], how many whose sample of the packed plane reads as skin into
// counts[1].
void SkinRowPlain(uint32_t r15, int64_t sinY, int64_t cosY, int32_t sin, int32_t cos, int32_t x0, int32_t n,
                  const uint8_t* plane, int64_t pitch, const uint8_t* mask, int32_t counts[2])
{
    int32_t read = 0, skin = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (!mask[i]) continue;
        int32_t px, py;
        uint32_t p;
        RowPointsPlain(r15, sinY, cosY, sin, cos, x0 + i, 1, &px, &py);
        ReadPackedPlain(plane, pitch, &px, &py, 1, &p);
        ++read;
        skin += IsSkin(p);
    }
    counts[0] = read;
    counts[1] = skin;
}

#ifdef QFM_HAVE_IRIS_AVX2
// The same counts eight points at a time: the points as RowPointsAvx2 takes
// them, the samples as ReadPackedAvx2 reads them, every test in 32-bit lanes
// (the products stay below 2^19). Lanes past the row's end repeat its last
// point and count nothing.
QFM_IRIS_AVX2 void SkinRowAvx2(uint32_t r15, int64_t sinY, int64_t cosY, int32_t sin, int32_t cos, int32_t x0,
                               int32_t n, const uint8_t* plane, int32_t pitch, const uint8_t* mask, int32_t counts[2])
{
    if (x0 < 0 || n <= 0 || (((int64_t)x0 + n) * r15 >> 15) >= (1ll << 31))
        return SkinRowPlain(r15, sinY, cosY, sin, cos, x0, n, plane, pitch, mask, counts);
    const __m256i R = _mm256_set1_epi64x(r15), C = _mm256_set1_epi64x(cos), S = _mm256_set1_epi64x(sin);
    const __m256i sy = _mm256_set1_epi64x(sinY - 32768), cy = _mm256_set1_epi64x(cosY + 32768);
    const __m256i lows = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6), lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i last = _mm256_set1_epi32(x0 + n - 1), P = _mm256_set1_epi32(pitch);
    const __m256i ff = _mm256_set1_epi32(0xFF), one = _mm256_set1_epi32(1), zero = _mm256_setzero_si256();
    const __m256i c100 = _mm256_set1_epi32(100), c84 = _mm256_set1_epi32(84), c135 = _mm256_set1_epi32(135);
    const __m256i c134 = _mm256_set1_epi32(134), c180 = _mm256_set1_epi32(180), k1437 = _mm256_set1_epi32(1437);
    const __m256i k1816 = _mm256_set1_epi32(1816), k587 = _mm256_set1_epi32(587);
    const __m256i cm48513 = _mm256_set1_epi32(-48513), c259071 = _mm256_set1_epi32(259071);
    // Four points in the low half of each result.
    auto points = [&](__m128i four, __m256i* px, __m256i* py) QFM_IRIS_AVX2 {
        const __m256i X = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_cvtepu32_epi64(four), R), 15);
        *px = _mm256_permutevar8x32_epi32(_mm256_srli_epi64(_mm256_sub_epi64(_mm256_mul_epi32(C, X), sy), 16), lows);
        *py = _mm256_permutevar8x32_epi32(_mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epi32(S, X), cy), 16), lows);
    };
    alignas(8) uint8_t tail[8];
    int32_t read = 0, skin = 0;
    for (int32_t i = 0; i < n; i += 8) {
        const __m256i x = _mm256_min_epi32(_mm256_add_epi32(_mm256_set1_epi32(x0 + i), lanes), last);
        __m256i xa, ya, xb, yb;
        points(_mm256_castsi256_si128(x), &xa, &ya);
        points(_mm256_extracti128_si256(x, 1), &xb, &yb);
        const __m256i px = _mm256_inserti128_si256(xa, _mm256_castsi256_si128(xb), 1);
        const __m256i py = _mm256_inserti128_si256(ya, _mm256_castsi256_si128(yb), 1);
        const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(py, P), _mm256_slli_epi32(_mm256_srli_epi32(px, 1), 2));
        const __m256i w = _mm256_i32gather_epi32((const int*)plane, at, 1);
        const __m256i Y = _mm256_and_si256(_mm256_srlv_epi32(w, _mm256_slli_epi32(_mm256_and_si256(px, one), 4)), ff);
        const __m256i cb = _mm256_and_si256(_mm256_srli_epi32(w, 8), ff), cr = _mm256_srli_epi32(w, 24);
        const uint8_t* m = mask + i;
        if (n - i < 8) {
            for (int32_t j = 0; j < 8; ++j) tail[j] = j < n - i ? mask[i + j] : 0;
            m = tail;
        }
        const __m256i set = _mm256_xor_si256(
            _mm256_cmpeq_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)m)), zero), _mm256_set1_epi32(-1));
        const __m256i r = _mm256_mullo_epi32(k1437, cr);
        // 1437 cr - 1816 cb >= -48512 and 587 cb + 1437 cr >= 259072.
        __m256i t = _mm256_and_si256(_mm256_cmpgt_epi32(Y, c100), _mm256_cmpgt_epi32(cb, c84));
        t = _mm256_and_si256(t, _mm256_cmpgt_epi32(c135, cb));
        t = _mm256_and_si256(t, _mm256_and_si256(_mm256_cmpgt_epi32(cr, c134), _mm256_cmpgt_epi32(c180, cr)));
        t = _mm256_and_si256(t, _mm256_cmpgt_epi32(_mm256_sub_epi32(r, _mm256_mullo_epi32(k1816, cb)), cm48513));
        t = _mm256_and_si256(t, _mm256_cmpgt_epi32(_mm256_add_epi32(r, _mm256_mullo_epi32(k587, cb)), c259071));
        read += __builtin_popcount((unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(set)));
        skin += __builtin_popcount((unsigned)_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_and_si256(t, set))));
    }
    counts[0] = read;
    counts[1] = skin;
}
#endif

// The two scores of every pixel of `valid` (dark-iris `Pb` and colour `Pw`,
// pitch P, from `rect`'s corner) inside the eye mask, with their histograms;
// returns how many pixels were scored.
int64_t ScoreIrisPixels(const QSVL_OFFSCREEN* img, const QFM_IRISGEOMETRY* g, const QFM_IRISREGION* region,
                        const QRECT& rect, const QRECT& valid, int32_t P, uint8_t* Pb, uint8_t* Pw, int64_t hb[256],
                        int64_t hw[256])
{
    int64_t hb2[256] = {}, hw2[256] = {};  // odd columns; even ones go to hb, hw
    int64_t N = 0;
    const int32_t rw = region->rect.right - region->rect.left, rp = QFM_IrisPitch(rw);
    // QFM_FromIrisFrame with the column and row products taken once.
    constexpr int32_t kCols = 256;
    int64_t colCos[kCols], colSin[kCols];
    constexpr int32_t kRun = 128;
    uint32_t ycc[kRun];
    int32_t px[kRun], py[kRun];
    uint8_t dark[kRun], colour[kRun];
    const bool byColumn = valid.right - valid.left <= kCols;
    // The map is affine before rounding, so its corners bound every point: when
    // they all lie in a packed image, the reads may skip the clamps.
    bool direct = img->u32PixelArrayFormat == QFM_FMT_YUYV;
    for (int k = 0; k < 4 && direct; ++k) {
        const QPOINT q =
            QFM_FromIrisFrame(k & 1 ? valid.right - 1 : valid.left, k & 2 ? valid.bottom - 1 : valid.top, g);
        direct = q.x >= 0 && q.y >= 0 && q.x < img->i32Width && q.y < img->i32Height;
    }
    const int64_t pitch = img->pi32Pitch[0];
    const bool gather = direct && byColumn && (int64_t)img->i32Height * (pitch < 0 ? -pitch : pitch) < (1ll << 31);
    if (byColumn)
        for (int32_t x = valid.left; x < valid.right; ++x) {
            const int64_t a = RoundQ16((int64_t)x * g->i32InvScale);
            colCos[x - valid.left] = g->i32Cos * a;
            colSin[x - valid.left] = g->i32Sin * a;
        }
    for (int32_t y = valid.top; y < valid.bottom; ++y) {
        const int64_t b = RoundQ16((int64_t)y * g->i32InvScale), rowSin = g->i32Sin * b, rowCos = g->i32Cos * b;
        // The row's planes, indexed by frame column x.
        const int32_t ly = y - region->rect.top;
        const uint8_t* eye = region->pu8EyeMask ? region->pu8EyeMask + (int64_t)ly * rp - region->rect.left : nullptr;
        const uint32_t* pixels = region->pu32Pixels + (int64_t)ly * rw - region->rect.left;
        uint8_t* pb = Pb + (int64_t)(y - rect.top) * P - rect.left;
        uint8_t* pw = Pw + (int64_t)(y - rect.top) * P - rect.left;
        // A run of the row: its image samples read, every pixel scored at
        // once, then those inside the eye mask kept and counted.
        for (int32_t x0 = valid.left; x0 < valid.right; x0 += kRun) {
            const int32_t n = std::min(kRun, valid.right - x0);
            if (gather) {
                // Every point of the run lies in the image: all read at once.
                QFM_IrisColumnPointsWith(colCos + (x0 - valid.left), colSin + (x0 - valid.left), rowSin, rowCos, n, px,
                                         py, 0);
                QFM_IrisReadPackedWith(img->ppu8Plane[0], img->pi32Pitch[0], px, py, n, ycc, 0);
            } else
                for (int32_t j = 0; j < n; ++j) {
                    const int32_t x = x0 + j;
                    ycc[j] = 0;
                    if (eye && eye[x] <= 20) continue;
                    const QPOINT at = byColumn ? QPOINT{RoundQ16(colCos[x - valid.left] - rowSin),
                                                        RoundQ16(colSin[x - valid.left] + rowCos)}
                                               : QFM_FromIrisFrame(x, y, g);
                    ycc[j] = direct ? ReadPacked(img, at) : QFM_IrisReadClamped(img, at);
                }
            QFM_IrisPixelScoresWith(pixels + x0, ycc, n, dark, colour, 0);
            for (int32_t j = 0; j < n; ++j) {
                const int32_t x = x0 + j;
                if (eye && eye[x] <= 20) continue;
                const uint8_t b = dark[j], w = colour[j];
                if ((x & 1) == 0) {
                    ++hb[b];
                    ++hw[w];
                } else {
                    ++hb2[b];
                    ++hw2[w];
                }
                pb[x] = b;
                pw[x] = w;
                ++N;
            }
        }
    }
    for (int32_t i = 0; i < 256; ++i) {
        hb[i] += hb2[i];
        hw[i] += hw2[i];
    }
    return N;
}

// Both scores stretched between their histograms' percentiles (the dark
// score turned round, so that both grow toward the iris); 0 stays 0.
void StretchIrisScores(const QRECT& rect, const QRECT& valid, int32_t P, uint8_t* Pb, uint8_t* Pw, int64_t hb[256],
                       int64_t hw[256], int64_t N)
{
    int32_t lowW, highW, lowB, highB;
    Percentiles(hw, N, &lowW, &highW);
    Percentiles(hb, N, &lowB, &highB);
    if (highW < 80) highW = (highW + 80) >> 1;
    if (lowB < 60) lowB = (lowB + 60) >> 1;
    if (highB <= lowB) highB = (highB + 60) >> 1;
    if (lowB >= highB || lowW >= highW) return;
    uint8_t TW[256], TB[256];
    const int32_t uw = 327680 / (highW - lowW), ub = 720896 / (highB - lowB);
    for (int32_t i = 0; i < 256; ++i) {
        TW[i] = (uint8_t)Clamp(((i - lowW) * uw) >> 10, 0, 255);
        TB[i] = (uint8_t)(255 - Clamp(((i - lowB) * ub) >> 10, 0, 255));
    }
    TW[0] = TB[0] = 0;
    for (int32_t y = valid.top; y < valid.bottom; ++y) {
        uint8_t* pw = Pw + (int64_t)(y - rect.top) * P - rect.left;
        uint8_t* pb = Pb + (int64_t)(y - rect.top) * P - rect.left;
        for (int32_t x = valid.left; x < valid.right; ++x) {
            pw[x] = TW[pw[x]];
            pb[x] = TB[pb[x]];
        }
    }
}

// Whether the colour score fills the lower, inner part of the circle better
// than the dark score.
bool ColourScoreFillsBetter(const QRECT& rect, const QRECT& valid, int32_t P, const uint8_t* Pb, const uint8_t* Pw)
{
    const int32_t vw = valid.right - valid.left, vh = valid.bottom - valid.top;
    const int64_t r2 = (int64_t)(vw / 2) * (vw / 2);
    int64_t sb = 0, sw = 0;
    for (int32_t y = 7 * vh / 32; y < vh; ++y) {
        // The row's run of the disc: dx^2 < r2 - dy^2.
        const int64_t dy = y - vh / 2, rest = r2 - dy * dy;
        if (rest <= 0) continue;
        int64_t t = (int64_t)std::sqrt((double)(rest - 1));
        while (t * t > rest - 1) --t;
        while ((t + 1) * (t + 1) <= rest - 1) ++t;
        const int32_t a = (int32_t)std::max<int64_t>(0, vw / 2 - t), b = (int32_t)std::min<int64_t>(vw, vw / 2 + t + 1);
        if (a >= b) continue;
        const int64_t i = (int64_t)(y + valid.top - rect.top) * P + (a + valid.left - rect.left);
        sb += QFM_IrisByteSum(Pb + i, b - a);
        sw += QFM_IrisByteSum(Pw + i, b - a);
    }
    return sb < sw;
}

int32_t BuildMask(QMEM_HANDLE hMem, const QSVL_OFFSCREEN* img, const QFM_IRISGEOMETRY* g, const QFM_IRISREGION* region,
                  const QFM_IRISCIRCLE& c, QFM_IRISMASK* m)
{
    const QRECT rect = {c.x - c.radius, c.y - c.radius, c.x + c.radius + 1, c.y + c.radius + 1};
    QRECT valid;
    QFM_IntersectRect(&valid, &rect, &region->rect);
    if (QFM_IrisRectEmpty(valid)) return QFM_ERR_IRIS_NOTFOUND;
    if (!QFM_IrisFamily2(img->u32PixelArrayFormat)) return QFM_ERR_FORMAT;
    const int32_t W = rect.right - rect.left, H = rect.bottom - rect.top, P = QFM_IrisPitch(W);
    uint8_t* Pb = (uint8_t*)QMem_Alloc(hMem, P * H);
    uint8_t* Pw = (uint8_t*)QMem_Alloc(hMem, P * H);
    if (!Pb || !Pw) {
        if (Pb) QMem_Free(hMem, Pb);
        if (Pw) QMem_Free(hMem, Pw);
        return QFM_ERR_NOMEM;
    }
    std::memset(Pb, 0, (size_t)P * H);
    std::memset(Pw, 0, (size_t)P * H);
    int64_t hb[256] = {}, hw[256] = {};
    const int64_t N = ScoreIrisPixels(img, g, region, rect, valid, P, Pb, Pw, hb, hw);
    StretchIrisScores(rect, valid, P, Pb, Pw, hb, hw, N);
    // Keep the score that fills the lower, inner part of the circle best.
    m->rect = rect;
    if (ColourScoreFillsBetter(rect, valid, P, Pb, Pw)) {
        m->i32ColorBased = 1;
        m->pu8Mask = Pw;
        QMem_Free(hMem, Pb);
    } else {
        m->i32ColorBased = 0;
        m->pu8Mask = Pb;
        QMem_Free(hMem, Pw);
    }
    return 0;
}

int32_t BuildMasks(QFM_ENGINE* e, const QFM_IRISGEOMETRY* g, const QFM_IRISCIRCLE work[2])
{
    int32_t rc = BuildMask(e->hMem, e->image, g, &e->irisRegions[0], work[0], &e->irisMasks[0]);
    if (rc == 0) rc = BuildMask(e->hMem, e->image, g, &e->irisRegions[1], work[1], &e->irisMasks[1]);
    return rc;
}

// ---- validity checks ------------------------------------------------------------------

bool DarknessHolds(const QFM_IRISREGION& r, const QFM_IRISCIRCLE& c, const QFM_IRISMASK& m)
{
    const int32_t W = r.rect.right - r.rect.left, H = r.rect.bottom - r.rect.top;
    const int32_t mw = m.rect.right - m.rect.left, mp = QFM_IrisPitch(mw);
    int64_t sa = 0, na = 0, sc = 0, nc = 0, sm = 0, nm = 0;
    const int64_t r2 = (int64_t)c.radius * c.radius;
    // The mask's columns within the region, in region coordinates.
    const int32_t mx0 = std::max(m.rect.left, r.rect.left) - r.rect.left;
    const int32_t mx1 = std::min(m.rect.right, r.rect.right) - r.rect.left;
    for (int32_t y = 0; y < H; ++y) {
        const uint32_t* row = r.pu32Pixels + (int64_t)y * W;
        const int32_t fy = r.rect.top + y;
        const int64_t dy = fy - c.y;
        // The row's lumas, kept for the circle's and the mask's sums, in
        // runs of 1024 (a row of the region is summed at most 255 a pixel).
        uint8_t kept[1024];
        for (int32_t x0 = 0; x0 < W; x0 += 1024) sa += QFM_IrisLumaRowWith(row + x0, std::min(1024, W - x0), kept, 0);
        auto at = [&](int64_t x) {
            if (W <= 1024) return (int32_t)kept[x];
            uint8_t one;
            QFM_IrisLumaRowWith(row + x, 1, &one, 1);
            return (int32_t)one;
        };
        // The circle's run of this row: dx^2 < r2 - dy^2.
        const int64_t rest = r2 - dy * dy;
        if (rest > 0) {
            int64_t t = (int64_t)std::sqrt((double)(rest - 1));
            while (t * t > rest - 1) --t;
            while ((t + 1) * (t + 1) <= rest - 1) ++t;
            const int64_t a = std::max<int64_t>(0, c.x - t - r.rect.left),
                          b = std::min<int64_t>(W, c.x + t + 1 - r.rect.left);
            if (W <= 1024 && b > a)
                sc += QFM_IrisByteSum(kept + a, (int32_t)(b - a));
            else
                for (int64_t x = a; x < b; ++x) sc += at(x);
            nc += b > a ? b - a : 0;
        }
        if (fy < m.rect.top || fy >= m.rect.bottom) continue;
        const uint8_t* mrow = m.pu8Mask + (int64_t)(fy - m.rect.top) * mp + (r.rect.left - m.rect.left);
        for (int32_t x = mx0; x < mx1; ++x)
            if (mrow[x] > 20) {
                sm += at(x);
                ++nm;
            }
    }
    na = (int64_t)W * H;
    if (na == 0 || nc == 0 || nm == 0) return false;
    const int64_t La = sa / na, Lc = sc / nc, Lm = sm / nm;
    return 8 * Lc < 7 * La && 8 * Lm < 7 * La;
}

bool SkinHolds(const QSVL_OFFSCREEN* img, const QFM_IRISMASK& m, const QFM_IRISGEOMETRY* g)
{
    if (!QFM_IrisFamily2(img->u32PixelArrayFormat)) return false;
    const int32_t W = m.rect.right - m.rect.left, H = m.rect.bottom - m.rect.top, P = QFM_IrisPitch(W);
    int64_t skin = 0, read = 0;
    // QFM_IrisFastSample with its reciprocal and the row's terms taken once.
    const uint32_t r15 = (uint32_t)(2147483648u / (uint32_t)(g->i32Scale > 0 ? g->i32Scale : 1));
    auto at = [&](int32_t x, int32_t y) {
        const int64_t X = ((int64_t)x * r15) >> 15, Y = ((int64_t)y * r15) >> 15;
        return QPOINT{RoundQ16(g->i32Cos * X - g->i32Sin * Y), RoundQ16(g->i32Sin * X + g->i32Cos * Y)};
    };
    // The scaled coordinates grow with x and y and the map is affine in them
    // before rounding, so the box's corners bound every point: when they all
    // lie in a packed image, the reads may skip the clamps.
    bool direct = img->u32PixelArrayFormat == QFM_FMT_YUYV && W > 0 && H > 0;
    for (int k = 0; k < 4 && direct; ++k) {
        const QPOINT q = at(k & 1 ? m.rect.right - 1 : m.rect.left, k & 2 ? m.rect.bottom - 1 : m.rect.top);
        direct = q.x >= 0 && q.y >= 0 && q.x < img->i32Width && q.y < img->i32Height;
    }
    // Rows whose reads may skip the clamps are counted at once.
    const int64_t pitch = img->pi32Pitch[0];
    const bool gather = direct && (int64_t)img->i32Height * (pitch < 0 ? -pitch : pitch) < (1ll << 31);
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* mrow = m.pu8Mask + (int64_t)y * P;
        if (gather) {
            int32_t counts[2];
            QFM_IrisSkinRowWith(g, m.rect.left, m.rect.top + y, W, img->ppu8Plane[0], (int32_t)pitch, mrow, counts, 0);
            read += counts[0];
            skin += counts[1];
            continue;
        }
        const int64_t Y = ((int64_t)(m.rect.top + y) * r15) >> 15;
        const int64_t sinY = g->i32Sin * Y, cosY = g->i32Cos * Y;
        for (int32_t x = 0; x < W; ++x) {
            if (!mrow[x]) continue;
            const int64_t X = ((int64_t)(m.rect.left + x) * r15) >> 15;
            const QPOINT q = {RoundQ16(g->i32Cos * X - sinY), RoundQ16(g->i32Sin * X + cosY)};
            ++read;
            skin += IsSkin(direct ? ReadPacked(img, q) : QFM_IrisReadClamped(img, q));
        }
    }
    return 9 * skin > 8 * read;
}

int32_t CheckMasks(const QFM_ENGINE* e, const QFM_IRISGEOMETRY* g, const QFM_IRISCIRCLE work[2])
{
    for (int i = 0; i < 2; ++i) {
        const QFM_IRISMASK& m = e->irisMasks[i];
        if (m.i32ColorBased == 0 && !DarknessHolds(e->irisRegions[i], work[i], m)) return QFM_ERR_IRIS_INVALID;
        const int32_t W = m.rect.right - m.rect.left, H = m.rect.bottom - m.rect.top, P = QFM_IrisPitch(W);
        int64_t sum = 0;
        for (int32_t y = 0; y < H; ++y) sum += QFM_IrisByteSum(m.pu8Mask + (int64_t)y * P, W);
        if (!(6 * sum > 1024 * (int64_t)work[i].radius * work[i].radius)) return QFM_ERR_IRIS_INVALID;
        if (SkinHolds(e->image, m, g)) return QFM_ERR_IRIS_INVALID;
    }
    return 0;
}

// ---- the eye opening -------------------------------------------------------------------
// With the lid outline of the 95 points each iris mask is cut to the eye
// opening with a soft edge, so that nothing is drawn on the lids; an eye that
// is shut, or behind dark glasses, gets an empty mask and the iris features
// leave it alone.

double PolygonArea(const QPOINT* p, int32_t n)
{
    double a = 0;
    for (int32_t i = 0, j = n - 1; i < n; j = i++) a += (double)p[j].x * p[i].y - (double)p[i].x * p[j].y;
    return std::fabs(a) / 2;
}

// Median luma of a box of half sizes (hw, hh) around (cx, cy), -1 when it lies outside the image.
int32_t BoxMedian(const QSVL_OFFSCREEN* img, double cx, double cy, double hw, double hh)
{
    int64_t h[256] = {}, n = 0;
    const int32_t x0 = std::max(0, (int32_t)(cx - hw)), x1 = std::min(img->i32Width - 1, (int32_t)(cx + hw));
    const int32_t y0 = std::max(0, (int32_t)(cy - hh)), y1 = std::min(img->i32Height - 1, (int32_t)(cy + hh));
    for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x, ++n) ++h[QFM_GetLuma(img, x, y) & 0xFF];
    if (n == 0) return -1;
    int64_t run = 0;
    for (int32_t i = 0; i < 256; ++i)
        if ((run += h[i]) * 2 >= n) return i;
    return 255;
}

// True when the eye behind the opening cannot be seen: shut, or under dark glasses
// (the lid above the opening as dark as the opening, and no white of the eye in it).
// Also the lid's luma and the luma of the opening's lightest tenth (the white
// of the eye where it shows), -1 where they were not read.
bool EyeHidden(const QSVL_OFFSCREEN* img, const QPOINT* p, int32_t* lidLuma, int32_t* lightLuma)
{
    *lidLuma = -1;
    *lightLuma = -1;
    const double ux = p[6].x - p[0].x, uy = p[6].y - p[0].y, w = std::sqrt(ux * ux + uy * uy);
    if (w < 4) return true;
    if (PolygonArea(p, 12) < 0.07 * w * w) return true;  // shut or nearly so
    // below the eye, away from the eye itself: the cheek
    const double nx = -uy / w, ny = ux / w, sx = ny > 0 ? 1 : -1;
    const double cx = (p[0].x + p[6].x) / 2.0, cy = (p[0].y + p[6].y) / 2.0;
    const int32_t cheek = BoxMedian(img, cx + sx * nx * 0.9 * w, cy + sx * ny * 0.9 * w, 0.2 * w, 0.12 * w);
    // The lid: a third of the width above the corners, or just above the upper
    // lid points, whichever is lighter. On a deep-set eye under a low brow the
    // first lands on the brow and reads the lid as dark as the iris.
    double top = 0;
    for (int i = 1; i <= 5; ++i) top = std::max(top, -sx * ((p[i].x - cx) * nx + (p[i].y - cy) * ny));
    const double near = top + 0.09 * w;
    const int32_t high = BoxMedian(img, cx - sx * nx * 0.32 * w, cy - sx * ny * 0.32 * w, 0.25 * w, 0.06 * w);
    const int32_t low = BoxMedian(img, cx - sx * nx * near, cy - sx * ny * near, 0.25 * w, 0.06 * w);
    const int32_t lid = std::max(high, low);
    if (cheek < 0 || high < 0 || low < 0) return false;
    *lidLuma = lid;
    int32_t x0 = p[0].x, x1 = x0, y0 = p[0].y, y1 = y0;
    for (int i = 1; i < 12; ++i) {
        x0 = std::min(x0, p[i].x), x1 = std::max(x1, p[i].x);
        y0 = std::min(y0, p[i].y), y1 = std::max(y1, p[i].y);
    }
    int64_t h[256] = {}, n = 0;
    const int32_t left = std::max(0, x0), right = std::min(img->i32Width - 1, x1);
    uint8_t inside[4096];
    for (int32_t y = std::max(0, y0); y <= std::min(img->i32Height - 1, y1); ++y) {
        int32_t from, to;
        if (!QFM_OutlineRowSpan(p, 12, y, left, right, &from, &to)) continue;
        for (int32_t a = from; a <= to; a += 4096) {
            const int32_t b = std::min(to, a + 4095);
            QFM_PolygonInsideRow(p, 12, y, a, b, inside);
            for (int32_t x = a; x <= b; ++x)
                if (inside[x - a]) {
                    ++h[QFM_GetLuma(img, x, y) & 0xFF];
                    ++n;
                }
        }
    }
    if (n < 8) return true;
    int32_t p10 = 0, p90 = 255;
    int64_t run = 0;
    for (int32_t i = 0; i < 256; ++i) {
        const int64_t before = run;
        run += h[i];
        if (before * 10 < n && run * 10 >= n) p10 = i;
        if (before * 10 < 9 * n && run * 10 >= 9 * n) p90 = i;
    }
    *lightLuma = p90;
    // dark glasses: the whole opening dark beside the cheek (under two fifths
    // of it; a squinting eye that shows no white over a brightly lit cheek
    // reads 0.44 to 0.45), or the lid above it hardly lighter than the darkest
    // of the opening
    return (100 * p90 < 40 * cheek && 10 * lid < 5 * cheek) || 10 * lid < 13 * p10;
}

// The least lead of an opening's lightest tenth over the iris's median luma
// that shows the white of the eye beside the iris (a squint that shows none
// reads less).
constexpr int32_t kWhiteLead = 24;

void CutMasksToOpenings(QFM_ENGINE* e, const QFM_IRISGEOMETRY* g)
{
    if (!e->eyeOpeningGiven || !e->irisMasks || !e->image) return;
    // Per eye: whether the mask is left to test, the luma sum and count of what
    // is left of it, and the lid's luma.
    bool open[2] = {false, false};
    int64_t sum[2] = {0, 0}, n[2] = {0, 0};
    int32_t lid[2] = {-1, -1}, light[2] = {-1, -1};
    int64_t hist[2][256] = {};
    for (int i = 0; i < 2; ++i) {
        QFM_IRISMASK& m = e->irisMasks[i];
        const int32_t W = m.rect.right - m.rect.left, H = m.rect.bottom - m.rect.top, P = QFM_IrisPitch(W);
        if (W <= 0 || H <= 0 || !m.pu8Mask) continue;
        const QPOINT* p = e->eyeOpening[i];
        if (EyeHidden(e->image, p, &lid[i], &light[i])) {
            std::memset(m.pu8Mask, 0, (size_t)P * H);
            continue;
        }
        open[i] = true;
        const double ux = p[6].x - p[0].x, uy = p[6].y - p[0].y;
        const double soft = std::max(1.0, std::sqrt(ux * ux + uy * uy) / 60.0);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                uint8_t& v = m.pu8Mask[(int64_t)y * P + x];
                if (!v) continue;
                const QPOINT q = QFM_FromIrisFrame(m.rect.left + x, m.rect.top + y, g);
                const double d = QFM_PolygonInsideDistance(p, 12, q.x + 0.5, q.y + 0.5) / soft;
                if (d >= 1) continue;
                v = d <= 0 ? 0 : (uint8_t)(v * d);
            }
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x)
                if (m.pu8Mask[(int64_t)y * P + x] > 128) {
                    const QPOINT q = QFM_FromIrisFrame(m.rect.left + x, m.rect.top + y, g);
                    if (q.x < 0 || q.y < 0 || q.x >= e->image->i32Width || q.y >= e->image->i32Height) continue;
                    const int32_t Y = QFM_GetLuma(e->image, q.x, q.y) & 0xFF;
                    sum[i] += Y;
                    ++hist[i][Y];
                    ++n[i];
                }
    }
    // What is left must be darker than the lid above it: a circle found on the
    // skin of a squinting eye (its lid points above the real opening) is no iris.
    // A light iris under a shaded lid reads as light as the lid: it stays when
    // the other eye's iris, found the same way, passes and is as light (within
    // a tenth).
    bool darker[2];
    for (int i = 0; i < 2; ++i) darker[i] = open[i] && n[i] > 0 && !(lid[i] > 0 && 100 * sum[i] > 85 * lid[i] * n[i]);
    for (int i = 0; i < 2; ++i) {
        if (!open[i] || darker[i]) continue;
        const int j = 1 - i;
        const bool alike = darker[j] && n[i] > 0 && e->irisMasks[i].i32ColorBased == e->irisMasks[j].i32ColorBased &&
                           10 * std::llabs(sum[i] * n[j] - sum[j] * n[i]) <= sum[j] * n[i];
        if (alike) continue;
        QFM_IRISMASK& m = e->irisMasks[i];
        const int32_t W = m.rect.right - m.rect.left, H = m.rect.bottom - m.rect.top;
        std::memset(m.pu8Mask, 0, (size_t)QFM_IrisPitch(W) * H);
        open[i] = false;
    }
    // The iris is darker than the white of the eye. The shaped mask reaches
    // the whole circle, and a circle a pixel too wide or off centre (a small
    // iris) lays colour on the white beside the iris: where the white shows,
    // the mask's outer part (beyond 0.7 of the radius) fades out from halfway
    // between the iris's median luma and the opening's lightest tenth and is
    // gone three quarters of the way. Nearer the centre a light pixel is a
    // highlight on the iris, which the catch light looks for through the mask.
    for (int i = 0; i < 2 && e->iris; ++i) {
        if (!open[i] || n[i] == 0 || light[i] < 0) continue;
        int32_t median = 0;
        for (int64_t run = 0; median < 255; ++median)
            if ((run += hist[i][median]) * 2 >= n[i]) break;
        const int32_t lead = light[i] - median;
        if (lead < kWhiteLead) continue;
        const int32_t from = median + lead / 2, to = median + 3 * lead / 4;
        QFM_IRISMASK& m = e->irisMasks[i];
        const int32_t W = m.rect.right - m.rect.left, H = m.rect.bottom - m.rect.top, P = QFM_IrisPitch(W);
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                uint8_t& v = m.pu8Mask[(int64_t)y * P + x];
                if (!v) continue;
                const QPOINT q = QFM_FromIrisFrame(m.rect.left + x, m.rect.top + y, g);
                if (q.x < 0 || q.y < 0 || q.x >= e->image->i32Width || q.y >= e->image->i32Height) continue;
                const int64_t dx = q.x - e->iris[i].x, dy = q.y - e->iris[i].y, r = e->iris[i].radius;
                if (100 * (dx * dx + dy * dy) < 49 * r * r) continue;
                const int32_t Y = QFM_GetLuma(e->image, q.x, q.y) & 0xFF;
                if (Y > from) v = Y >= to ? 0 : (uint8_t)(v * (to - Y) / (to - from));
            }
    }
}

void FreeRegionCache(QFM_ENGINE* e)
{
    QFM_FreeIrisRegions(e->hMem, e->irisRegions);
    QMem_Free(e->hMem, e->irisRegions);
    e->irisRegions = nullptr;
}

void FreeMaskCache(QFM_ENGINE* e)
{
    QFM_FreeIrisMasks(e->hMem, e->irisMasks);
    QMem_Free(e->hMem, e->irisMasks);
    e->irisMasks = nullptr;
}

void ClearCircles(QFM_ENGINE* e)
{
    if (e->iris) QMem_Free(e->hMem, e->iris);
    e->iris = nullptr;
}

int32_t StoreCircles(QFM_ENGINE* e, const QFM_IRISGEOMETRY* g, const QFM_IRISCIRCLE work[2])
{
    if (!e->iris) {
        e->iris = (QFM_IRISCIRCLE*)QMem_Alloc(e->hMem, 2 * (int32_t)sizeof(QFM_IRISCIRCLE));
        if (!e->iris) return QFM_ERR_NOMEM;
    }
    e->iris[0] = ToImage(work[0], g);
    e->iris[1] = ToImage(work[1], g);
    return 0;
}

template <typename T> T* AllocZeroed(QMEM_HANDLE h, int32_t n)
{
    T* p = (T*)QMem_Alloc(h, n * (int32_t)sizeof(T));
    if (p) std::memset(p, 0, (size_t)n * sizeof(T));
    return p;
}

// Steps 3-7 of a detection: regions, circles, masks and checks.
int32_t Detect(QFM_ENGINE* e, const QFM_IRISGEOMETRY* g, QPOINT f1, QPOINT f2, QFM_IRISCIRCLE work[2])
{
    if (e->eyeGiven) {
        const int32_t rc = QFM_GetEyeMasks(e, nullptr, nullptr);
        if (rc != 0) return rc;
    }
    if (!e->irisRegions) {
        e->irisRegions = AllocZeroed<QFM_IRISREGION>(e->hMem, 2);
        if (!e->irisRegions) return QFM_ERR_NOMEM;
        const int32_t rc = BuildRegions(e, g, f1, f2);
        if (rc != 0) {
            FreeRegionCache(e);
            return rc;
        }
    }
    if (e->iris) {
        work[0] = ToFrame(e->iris[0], g);
        work[1] = ToFrame(e->iris[1], g);
    } else {
        const int32_t rc = QFM_FindIrisCircles(e->hMem, e->irisRegions, work);
        if (rc != 0) {
            ClearCircles(e);
            return rc;
        }
        if (StoreCircles(e, g, work) != 0) return QFM_ERR_NOMEM;
    }
    if (e->irisMasks || e->irisGiven) return 0;
    e->irisMasks = AllocZeroed<QFM_IRISMASK>(e->hMem, 2);
    if (!e->irisMasks) return QFM_ERR_NOMEM;
    int32_t rc = BuildMasks(e, g, work);
    if (rc != 0) {
        FreeMaskCache(e);
        return rc;
    }
    rc = QFM_RecentreIrisMasks(e->hMem, e->irisMasks, work);
    if (rc == 0) rc = QFM_ShapeIrisMasks(e->hMem, work, e->irisMasks);
    if (rc != 0) return rc;
    if (StoreCircles(e, g, work) != 0) return QFM_ERR_NOMEM;
    rc = CheckMasks(e, g, work);
    // Failed checks leave the masks in use (the features draw through them once
    // they are cached), so they are cut to the openings all the same.
    CutMasksToOpenings(e, g);
    return rc;
}

}  // namespace

extern "C" {

int32_t QFM_IrisDetect(QFM_ENGINE* e, QFM_IRISCIRCLE* out1, QFM_IRISCIRCLE* out2)
{
    if (!e) return QFM_ERR_NULL;
    if (QFM_IrisRectEmpty(e->eyeBox[0]) || QFM_IrisRectEmpty(e->eyeBox[1])) return QFM_ERR_IRIS_EYEBOX;
    if (!e->image) return QFM_ERR_NULL;
    const QPOINT c1 = Centre(e->eyeBox[0]), c2 = Centre(e->eyeBox[1]);
    QFM_IRISGEOMETRY* g = &e->irisGeometry;
    MakeGeometry(g, c1, c2);
    const QPOINT f1 = QFM_ToIrisFrame(c1.x, c1.y, g), f2 = QFM_ToIrisFrame(c2.x, c2.y, g);
    QFM_IRISCIRCLE work[2] = {};
    const int32_t rc = Detect(e, g, f1, f2, work);
    if (e->iris) {
        if (out1) *out1 = e->iris[0];
        if (out2) *out2 = e->iris[1];
    } else {
        const int64_t dx = c1.x - c2.x, dy = c1.y - c2.y;
        const int32_t d = Isqrt64(dx * dx + dy * dy), r = (d * 10 / 192 + d / 8) / 2 + 1;
        if (out1) *out1 = QFM_IRISCIRCLE{c1.x, c1.y, r};
        if (out2) *out2 = QFM_IRISCIRCLE{c2.x, c2.y, r};
    }
    return rc;
}

int32_t QFM_SetInputIrisCircle(QFM_ENGINE* e, const QFM_IRISCIRCLE* c1, const QFM_IRISCIRCLE* c2)
{
    if (!e) return QFM_ERR_NULL;
    if (!c1 || !c2 || c1->radius == 0 || c2->radius == 0) {
        e->irisGiven = 0;
        ClearCircles(e);
        return 0;
    }
    if (!e->iris) {
        e->iris = AllocZeroed<QFM_IRISCIRCLE>(e->hMem, 2);
        if (!e->iris) return QFM_ERR_NOMEM;
    }
    if (std::memcmp(&e->iris[0], c1, sizeof *c1) != 0 || std::memcmp(&e->iris[1], c2, sizeof *c2) != 0)
        if (e->irisMasks) FreeMaskCache(e);
    e->iris[0] = *c1;
    e->iris[1] = *c2;
    e->irisGiven = 1;
    return 0;
}

int32_t QFM_EnsureIrisMasks(QFM_ENGINE* e, QFM_IRISMASK* out1, QFM_IRISMASK* out2)
{
    if (!e) return QFM_ERR_NULL;
    int32_t rc = QFM_IrisDetect(e, nullptr, nullptr);
    if (rc != 0) return rc;
    if (!e->irisMasks) {
        const QFM_IRISGEOMETRY* g = &e->irisGeometry;
        if (!e->iris || !e->irisRegions) return QFM_ERR_IRIS_NOTFOUND;
        e->irisMasks = AllocZeroed<QFM_IRISMASK>(e->hMem, 2);
        if (!e->irisMasks) return QFM_ERR_NOMEM;
        QFM_IRISCIRCLE work[2] = {ToFrame(e->iris[0], g), ToFrame(e->iris[1], g)};
        rc = BuildMasks(e, g, work);
        if (rc != 0) {
            FreeMaskCache(e);
            return rc;
        }
        rc = QFM_ShapeIrisMasks(e->hMem, work, e->irisMasks);
        if (rc != 0) return rc;
        CutMasksToOpenings(e, g);
    }
    if (out1) *out1 = e->irisMasks[0];
    if (out2) *out2 = e->irisMasks[1];
    return 0;
}

int32_t QFM_GetIrisGeometry(const QFM_ENGINE* e, QFM_IRISGEOMETRY* out)
{
    if (!e || !out) return QFM_ERR_NULL;
    *out = e->irisGeometry;
    return 0;
}

}  // extern "C"

void QFM_IrisRowPointsWith(const QFM_IRISGEOMETRY* g, int32_t x0, int32_t y, int32_t n, int32_t* px, int32_t* py,
                           int32_t kernels)
{
    const uint32_t r15 = (uint32_t)(2147483648u / (uint32_t)(g->i32Scale > 0 ? g->i32Scale : 1));
    const int64_t Y = ((int64_t)y * r15) >> 15;
    const int64_t sinY = g->i32Sin * Y, cosY = g->i32Cos * Y;
#ifdef QFM_HAVE_IRIS_AVX2
    if (UseAvx2(kernels)) return RowPointsAvx2(r15, sinY, cosY, g->i32Sin, g->i32Cos, x0, n, px, py);
#endif
    RowPointsPlain(r15, sinY, cosY, g->i32Sin, g->i32Cos, x0, n, px, py);
}

void QFM_IrisColumnPointsWith(const int64_t* colCos, const int64_t* colSin, int64_t rowSin, int64_t rowCos, int32_t n,
                              int32_t* px, int32_t* py, int32_t kernels)
{
#ifdef QFM_HAVE_IRIS_AVX2
    if (UseAvx2(kernels)) return ColumnPointsAvx2(colCos, colSin, rowSin, rowCos, n, px, py);
#endif
    ColumnPointsPlain(colCos, colSin, rowSin, rowCos, n, px, py);
}

void QFM_IrisReadPackedWith(const uint8_t* plane, int32_t pitch, const int32_t* px, const int32_t* py, int32_t n,
                            uint32_t* out, int32_t kernels)
{
#ifdef QFM_HAVE_IRIS_AVX2
    if (UseAvx2(kernels)) return ReadPackedAvx2(plane, pitch, px, py, n, out);
#endif
    ReadPackedPlain(plane, pitch, px, py, n, out);
}

void QFM_IrisPairsToRgbWith(uint32_t* words, int32_t pairs, int32_t kernels)
{
#ifdef QFM_HAVE_IRIS_AVX2
    if (UseAvx2(kernels)) return PairsToRgbAvx2(words, pairs);
#endif
    PairsToRgbPlain(words, pairs);
}

void QFM_IrisPixelScoresWith(const uint32_t* rgb, const uint32_t* ycc, int32_t n, uint8_t* dark, uint8_t* colour,
                             int32_t kernels)
{
#ifdef QFM_HAVE_IRIS_AVX2
    if (UseAvx2(kernels)) return PixelScoresAvx2(rgb, ycc, n, dark, colour);
#endif
    PixelScoresPlain(rgb, ycc, n, dark, colour);
}

void QFM_IrisSkinRowWith(const QFM_IRISGEOMETRY* g, int32_t x0, int32_t y, int32_t n, const uint8_t* plane,
                         int32_t pitch, const uint8_t* mask, int32_t counts[2], int32_t kernels)
{
    const uint32_t r15 = (uint32_t)(2147483648u / (uint32_t)(g->i32Scale > 0 ? g->i32Scale : 1));
    const int64_t Y = ((int64_t)y * r15) >> 15;
    const int64_t sinY = g->i32Sin * Y, cosY = g->i32Cos * Y;
#ifdef QFM_HAVE_IRIS_AVX2
    if (UseAvx2(kernels)) return SkinRowAvx2(r15, sinY, cosY, g->i32Sin, g->i32Cos, x0, n, plane, pitch, mask, counts);
#endif
    SkinRowPlain(r15, sinY, cosY, g->i32Sin, g->i32Cos, x0, n, plane, pitch, mask, counts);
}

int32_t QFM_IrisLumaRowWith(const uint32_t* rgb, int32_t n, uint8_t* out, int32_t kernels)
{
#ifdef QFM_HAVE_IRIS_AVX2
    if (UseAvx2(kernels)) return LumaRowAvx2(rgb, n, out);
#endif
    return LumaRowPlain(rgb, n, out);
}

void QFM_IrisStretchWith(uint32_t* words, int64_t n, const int32_t low[3], const int32_t high[3], int32_t kernels)
{
#ifdef QFM_HAVE_IRIS_AVX2
    if (UseAvx2(kernels)) return StretchAvx2(words, n, low, high);
#endif
    StretchPlain(words, n, low, high);
}
