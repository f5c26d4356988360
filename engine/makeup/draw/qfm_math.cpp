// Fixed-point maths of the makeup module: integer and float square roots,
// quarter-degree sine/cosine/arc cosine/arc tangent, a table logarithm and a
// small float matrix inversion. The tables are built at compile time where
// the compiler evaluates sin, cos and log in constant expressions (GCC), and
// once at load time elsewhere (clang), with the same values.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "makeup/internal/qfm_math.h"

namespace {

// Angles come in and go out in radians but are looked up in quarter-degree steps, with sine and
// cosine values scaled by 1024. The functions build on each other: the arc tangent passes through
// the square root into the arc cosine search, and the cosine takes its size from the sine and the
// root. They share one constant set of tables and keep no other state. Where that set is built at
// load time, code run during static initialisation must not use the table functions before it is
// ready.
constexpr double kPi = 3.14159265358979323846;

struct Tables {
    // Entry 360, the sine of 90 degrees, is needed because Idx rounds 89.9 degrees up to it; the
    // entries after it stay zero.
    std::array<uint16_t, 368> sine{};
    std::array<uint16_t, 360> cosine{};
    std::array<double, 4097> log{};
};

#if defined(__clang__)
#define QFM_TABLE_CONSTEXPR
#else
#define QFM_TABLE_CONSTEXPR constexpr
#endif

QFM_TABLE_CONSTEXPR Tables MakeTables()
{
    Tables t{};
    for (int i = 0; i <= 360; ++i)
        t.sine[i] = (uint16_t)__builtin_floor(1024.0 * __builtin_sin((i / 4.0) * kPi / 180.0));
    for (int i = 0; i < 360; ++i)
        t.cosine[i] = (uint16_t)__builtin_floor(1024.0 * __builtin_cos((i / 4.0) * kPi / 180.0));
    // The last entry, ln 2 = 0.693147, equals the step per power of two in QFM_Log, so the curve
    // joins up where K changes.
    for (int i = 0; i <= 4096; ++i) t.log[i] = __builtin_round(__builtin_log(1.0 + i / 4096.0) * 1e6) / 1e6;
    return t;
}

#if defined(__clang__)
const Tables kTables = MakeTables();
#else
constexpr Tables kTables = MakeTables();
// In double precision the sine of 30 degrees falls just below one half, so the floor gives 511 and
// not 512.
static_assert(kTables.sine[120] == 511);
static_assert(kTables.sine[360] == 1024);
static_assert(kTables.cosine[359] == 4);
#endif

float BitsToFloat(int32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

int32_t FloatToBits(float f)
{
    int32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

int32_t Idx(float v)
{
    // Nearest quarter-degree step of a non-negative angle: 44.9 gives 179.6 + 0.5, truncated to
    // 180.
    return (int32_t)((double)(v * 4.0f) + 0.5);
}

}  // namespace

extern "C" {

uint32_t QFM_ISqrt(uint32_t x)
{
    // floor(sqrt(x)): the correctly rounded double root of a 32-bit integer
    // never reaches the next integer (it stays 1/(2 r) short of it, far more
    // than the rounding), so truncation gives the integer root exactly.
    return (uint32_t)std::sqrt((double)x);
}

float QFM_Sqrt(float x)
{
    if (x <= 0.0f) return 0.0f;
    int32_t i = FloatToBits(x);
    // Halving the bits halves the exponent, which gives one rough root; x times the rough inverse
    // root gives another. For x = 4 they are about 1.976 and 1.932, their mean is 1.954, and the
    // first Newton step already reaches 2.0005.
    float g = BitsToFloat(0x1FBCF800 + (i >> 1));
    float h = BitsToFloat(0x5F3759DF - (i >> 1));
    float s = (g + x * h) * 0.5f;
    for (int k = 0; k < 3; ++k) s = (s + x / s) * 0.5f;
    return s;
}

float QFM_Sin(float x)
{
    const float pi = 3.1415927f;
    float d = x * 180.0f / pi;
    while (d > 360.0f) d -= 360.0f;
    while (d < 0.0f) d += 360.0f;
    if (d == 0.0f || d == 180.0f) return 0.0f;
    if (d == 90.0f) return 1.0f;
    if (d == 270.0f) return -1.0f;
    const auto& T = kTables.sine;
    if (d < 90.0f) return T[Idx(d)] / 1024.0f;
    if (d <= 180.0f) return T[Idx(180.0f - d)] / 1024.0f;
    if (d < 270.0f) return -(T[Idx(d - 180.0f)] / 1024.0f);
    return -(T[Idx(360.0f - d)] / 1024.0f);
}

float QFM_Cos(float x)
{
    float s = QFM_Sin(x);
    float c = QFM_Sqrt(1.0f - s * s);
    const float pi = 3.1415927f;
    // The root loses the sign, so whole degrees restore it; cosine is even, so a minus on the
    // angle can be dropped. At 120 degrees the sine entry is 886, the root 0.501 and the result
    // -0.501.
    int32_t deg = (int32_t)(x * 180.0f / pi) % 360;
    if (deg < 0) deg = -deg;
    if (deg >= 91 && deg <= 269) c = -c;
    return c;
}

float QFM_ACos(float x)
{
    float ax = x < 0 ? -x : x;
    int32_t a = (int32_t)((double)(ax * 1024.0f) + 0.5);
    const auto& C = kTables.cosine;
    int32_t lo = 0, hi = 359, l = 0, h = 0, index = -1;
    for (;;) {
        // The table descends, so a larger a lies at a lower index. While lo and hi are more than
        // one apart, mid has a neighbour on both sides within the table, which keeps mid - 1 and
        // mid + 1 valid.
        if (lo + 1 >= hi) {
            l = lo;
            h = hi;
            break;
        }
        int32_t mid = (lo + hi) >> 1;
        if (C[mid] == a) {
            index = mid;
            break;
        }
        if (C[mid] < a) {
            if (C[mid - 1] > a) {
                l = mid - 1;
                h = mid;
                break;
            }
            hi = mid;
        } else {
            if (C[mid + 1] < a) {
                l = mid;
                h = mid + 1;
                break;
            }
            lo = mid;
        }
    }
    // Without an exact hit the nearer neighbour wins, and the smaller angle on a tie.
    if (index < 0) index = (a - (int32_t)C[h] < (int32_t)C[l] - a) ? h : l;
    float deg = index * 0.25f;
    if (x < 0) deg = 180.0f - deg;
    return deg * 3.1415927f / 180.0f;
}

float QFM_ATan(float x)
{
    float q = x * x + 1.0f;
    float s = QFM_Sqrt(q);
    // The argument is positive, so the arc cosine stays in the first quadrant and the sign of x is
    // put back afterwards. For x = 1 it is 0.7071, entry 724, 45 degrees.
    float t = QFM_ACos(1.0f / s);
    return x < 0 ? -t : t;
}

float QFM_Log(int32_t n)
{
    if (n < 2) return 0.0f;
    const int32_t K = (int32_t)std::bit_width((uint32_t)(n - 1));  // the least K >= 1 with 2^K >= n
    // Scales n so that 4096 stands for 1.0. For n = 10, K is 4 and idx is 5120, so the result is
    // ln 1.25 + 3 ln 2 = 0.223144 + 2.079441. Above 8192 the low bits of n are dropped.
    int32_t idx = K <= 12 ? (n << (13 - K)) : (n >> (K - 13));
    if (idx > 8192) idx = 8192;
    if (idx < 4096) idx = 4096;
    return (float)(kTables.log[idx - 4096] + (K - 1) * 0.693147);
}

int32_t QFM_InvertMatrix(const float* src, float* dst, int32_t n)
{
    if (!src || !dst || n < 1 || n > 256) return 0;
    if (n == 2) {
        float det = src[0] * src[3] - src[1] * src[2];
        if ((double)(det < 0 ? -det : det) < 1e-6) return 0;
        // dst may be src, so the four inputs are read before the first write.
        float m0 = src[0], m1 = src[1], m2 = src[2], m3 = src[3];
        dst[0] = m3 / det;
        dst[1] = -m1 / det;
        dst[2] = -m2 / det;
        dst[3] = m0 / det;
        return 1;
    }
    if (n == 3) {
        const float* m = src;
        float c00 = m[4] * m[8] - m[5] * m[7];
        float c01 = -(m[3] * m[8] - m[5] * m[6]);
        float c02 = m[3] * m[7] - m[4] * m[6];
        float det = m[0] * c00 + m[1] * c01 + m[2] * c02;
        if (det == 0.0f) return 0;
        float c10 = -(m[1] * m[8] - m[2] * m[7]);
        float c11 = m[0] * m[8] - m[2] * m[6];
        float c12 = -(m[0] * m[7] - m[1] * m[6]);
        float c20 = m[1] * m[5] - m[2] * m[4];
        float c21 = -(m[0] * m[5] - m[2] * m[3]);
        float c22 = m[0] * m[4] - m[1] * m[3];
        // The cofactors go in transposed, through a local array because dst may be src.
        float r[9] = {c00 / det, c10 / det, c20 / det, c01 / det, c11 / det,
                      c21 / det, c02 / det, c12 / det, c22 / det};
        std::memcpy(dst, r, sizeof r);
        return 1;
    }
    if (dst != src) std::memcpy(dst, src, sizeof(float) * n * n);
    float* a = dst;
    int32_t prow[256], pcol[256];
    for (int32_t k = 0; k < n; ++k) {
        float best = -1.0f;
        int32_t br = k, bc = k;
        // Searches the whole remaining block for the largest magnitude, which keeps the divisions
        // stable. If none reaches 1e-12 the call fails with dst already partly overwritten, unlike
        // the 2 and 3 cases.
        for (int32_t i = k; i < n; ++i)
            for (int32_t j = k; j < n; ++j) {
                float v = a[i * n + j];
                if (v < 0) v = -v;
                if (v > best) {
                    best = v;
                    br = i;
                    bc = j;
                }
            }
        if ((double)best < 1e-12) return 0;
        prow[k] = br;
        pcol[k] = bc;
        if (br != k)
            for (int32_t j = 0; j < n; ++j) {
                float t = a[k * n + j];
                a[k * n + j] = a[br * n + j];
                a[br * n + j] = t;
            }
        if (bc != k)
            for (int32_t i = 0; i < n; ++i) {
                float t = a[i * n + k];
                a[i * n + k] = a[i * n + bc];
                a[i * n + bc] = t;
            }
        a[k * n + k] = 1.0f / a[k * n + k];
        float piv = a[k * n + k];
        for (int32_t j = 0; j < n; ++j)
            if (j != k) a[k * n + j] *= piv;
        // Column k must keep its old values while the other columns are reduced; it is rewritten
        // only in the loop after this one.
        for (int32_t i = 0; i < n; ++i) {
            if (i == k) continue;
            for (int32_t j = 0; j < n; ++j)
                if (j != k) a[i * n + j] -= a[i * n + k] * a[k * n + j];
        }
        for (int32_t i = 0; i < n; ++i)
            if (i != k) a[i * n + k] = -a[i * n + k] * piv;
    }
    // Undoes the swaps last to first. In the inverse, a column swap of the input becomes a row
    // swap, and a row swap becomes a column swap.
    for (int32_t k = n - 1; k >= 0; --k) {
        int32_t c = pcol[k], r = prow[k];
        if (c != k)
            for (int32_t j = 0; j < n; ++j) {
                float t = a[k * n + j];
                a[k * n + j] = a[c * n + j];
                a[c * n + j] = t;
            }
        if (r != k)
            for (int32_t i = 0; i < n; ++i) {
                float t = a[i * n + k];
                a[i * n + k] = a[i * n + r];
                a[i * n + r] = t;
            }
    }
    return 1;
}

}  // extern "C"
