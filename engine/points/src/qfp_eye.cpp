// Eye cascade (lookup-table stumps over a 20 x 20 window, scanned at three
// scales) and the eye-pair detector built on it.
#include <math.h>
#include <string.h>

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#define QFP_EYE_X86 1
#endif

#include "detect/internal/qcv.h"
#include "foundation/internal/qsvl_cpu.h"
#include "points/internal/qfp_locate_internal.h"
#include "qfp_hitclasses.h"

extern "C" const unsigned char eye_cascade_bin[];
extern "C" const unsigned int eye_cascade_bin_size;

namespace {

inline int32_t clampi(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

struct Rect {
    int32_t x, y, w, h, weight;
};

struct Geometry {  // one feature at one scale
    int32_t count;
    Rect r[4];
};

struct EyeFeature {
    int32_t kind;
    uint8_t d[3][4];
    int32_t A, B;
    int32_t lut[48];
};

struct EyeStage {
    int32_t threshold;
    int32_t n;
    EyeFeature* features;
    Geometry* geo[3];  // per scale
};

struct EyeHit {
    int32_t x, y, width, height, score;
};

struct EyeComp {
    int32_t x, y, width, height, neighbours, score;
};

const int32_t kMaxScales = 3;

}  // namespace

struct QFP_EYECASCADE {
    int32_t stageCount;  // stages evaluated
    int32_t modelStages;
    int32_t scales;
    int32_t W, H;
    int64_t area[kMaxScales];
    int32_t extX[kMaxScales], extY[kMaxScales];                       // largest feature extent per scale
    int32_t normR[kMaxScales], normW[kMaxScales], normH[kMaxScales];  // the window's deviation patch per scale
    EyeStage* stages;
    // Every sum of a window's test fits 32 bits (the rectangle sums of a
    // feature times their weights, the stage's lookup values): sixteen windows
    // may then be tested at once.
    int32_t narrowSums;
};

struct QFP_EYEDETECTOR {
    QMEM_HANDLE mem;
    QFP_EYECASCADE* cascade;
    QFP_EYEPAIR* pairs;
    int32_t* flags;
};

namespace {

inline int32_t readI32(const uint8_t* p)
{
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}

// A feature's rectangles at Q10 scale s: the roundings the eye model's
// kinds use, and the rectangles added so far.
struct FeatureScale {
    const EyeFeature& f;
    int32_t s;
    Geometry* g;
    int32_t R(int32_t v) const { return (s * v + 512) >> 10; }
    int32_t Hh(int32_t v) const { return (R(v) + 1) >> 1; }
    int32_t T3(int32_t v) const { return (R(v) * 1365 + 2048) >> 12; }
    int32_t Q(int32_t v) const { return (s * v + 512) >> 12; }
    int32_t D(int32_t v) const { return (((2 * s * v + 512) >> 10) + 1) >> 1; }
    void add(int32_t x, int32_t y, int32_t w, int32_t h, int32_t wt) const { g->r[g->count++] = {x, y, w, h, wt}; }
};

// Kinds 1-4 and 8-11: two, three or four stripes along x or y; kinds 1-2
// weigh two halves against each other, 3-4 the middle third and 8-11 one
// stripe against the whole.
void stripeGeometry(const FeatureScale& k)
{
    const EyeFeature& f = k.f;
    const int32_t x0 = f.d[0][0], y0 = f.d[0][1], w0 = f.d[0][2], h0 = f.d[0][3];
    const int32_t x1 = f.d[1][0], y1 = f.d[1][1], w1 = f.d[1][2], h1 = f.d[1][3];
    const int32_t px = k.R(x0), py = k.R(y0);
    const bool alongX = f.kind == 1 || f.kind == 3 || f.kind == 8 || f.kind == 10;
    int32_t m, a, b;
    auto F = [&](int32_t v) {
        if (f.kind <= 2) return k.Hh(v);
        if (f.kind >= 10) return k.Q(v);
        return k.T3(v);
    };
    m = f.kind <= 2 ? 2 : (f.kind >= 10 ? 4 : 3);
    if (h0 == h1) {
        a = F(w0);
        b = k.R(h1);
    } else {
        a = k.R(w1);
        b = F(h0);
    }
    const int32_t allW = alongX ? m * a : a, allH = alongX ? b : m * b;
    if (f.kind <= 2) {
        k.add(px, py, a, b, 1);
        k.add(alongX ? px + a : px, alongX ? py : py + b, a, b, -1);
    } else if (f.kind <= 4) {
        k.add(alongX ? px + a : px, alongX ? py : py + b, a, b, 3);
        k.add(px, py, allW, allH, -1);
    } else {
        const int32_t qx = h0 == h1 ? k.R(x1) : k.R(x0), qy = h0 == h1 ? k.R(y0) : k.R(y1);
        k.add(qx, qy, a, b, m);
        k.add(px, py, allW, allH, -1);
    }
}

// Kind 5: a two-by-two checker.
void checkerGeometry(const FeatureScale& k)
{
    const EyeFeature& f = k.f;
    const int32_t px = k.R(f.d[0][0]), py = k.R(f.d[0][1]);
    const int32_t a = k.Hh(f.d[0][2]), b = k.Hh(f.d[0][3]);
    k.add(px, py, a, b, 1);
    k.add(px + a, py + b, a, b, 1);
    k.add(px + a, py, a, b, -1);
    k.add(px, py + b, a, b, -1);
}

// Kinds 6 and 7: two equal rectangles (7: the second one turned) at the
// places the feature gives; false when its sizes do not fit the kind.
bool pairGeometry(const FeatureScale& k)
{
    const EyeFeature& f = k.f;
    const int32_t x0 = f.d[0][0], y0 = f.d[0][1], w0 = f.d[0][2], h0 = f.d[0][3];
    const int32_t x1 = f.d[1][0], y1 = f.d[1][1], w1 = f.d[1][2];
    const int32_t px = k.R(x0), py = k.R(y0);
    const bool turned = f.kind == 7;
    if (turned ? w0 == w1 : w0 != w1) return false;
    const int32_t a = turned ? k.R(w0) : k.D(w0), b = turned ? k.R(h0) : k.D(h0);
    int32_t ppx = px, ppy = py, qx, qy;
    if (!turned && x0 == x1) {
        qx = k.R(x0);
        qy = k.R(y1);
    } else if (!turned && y0 == y1) {
        qx = k.R(x1);
        qy = k.R(y0);
    } else if (!turned && y1 - y0 == h0 / 2) {
        qx = k.R(x1);
        qy = k.R(y1);
    } else if (x0 < x1) {
        qx = px + a;
        qy = py + b;
    } else {
        ppx = k.R(x1) + b;
        ppy = k.R(y0);
        qx = k.R(x1);
        qy = k.R(y0) + b;
    }
    if (turned)
        k.add(qx, qy, b, a, 1);
    else
        k.add(qx, qy, a, b, 1);
    k.add(ppx, ppy, a, b, -1);
    return true;
}

// Feature geometry at Q10 scale s (kinds of the eye model).
bool featureGeometry(const EyeFeature& f, int32_t s, Geometry* g)
{
    g->count = 0;
    const FeatureScale k{f, s, g};
    switch (f.kind) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 8:
    case 9:
    case 10:
    case 11:
        stripeGeometry(k);
        return true;
    case 5:
        checkerGeometry(k);
        return true;
    case 6:
    case 7:
        return pairGeometry(k);
    default:
        return false;
    }
}

double scaleFactor(int32_t ns, int32_t k)  // index 0 = largest factor
{
    return 1.520875 * pow(1.15, ns - 1 - k);
}

struct Integrals {
    int32_t L;  // row length in elements
    const int32_t* sum;
    const uint32_t* sq;
    int64_t rect(int32_t o, int32_t x, int32_t y, int32_t w, int32_t h) const
    {
        const int32_t a = o + y * L + x;
        return (int64_t)sum[a] - sum[a + w] - sum[a + h * L] + sum[a + h * L + w];
    }
    uint32_t rectSq(int32_t o, int32_t x, int32_t y, int32_t w, int32_t h) const
    {
        const int32_t a = o + y * L + x;
        return sq[a] - sq[a + w] - sq[a + h * L] + sq[a + h * L + w];
    }
};

int32_t stageSum(const EyeStage& st, int32_t k, int32_t inv, int32_t o, const Integrals& I)
{
    int64_t sum = 0;
    for (int32_t i = 0; i < st.n; ++i) {
        const Geometry& g = st.geo[k][i];
        int64_t raw = 0;
        for (int32_t r = 0; r < g.count; ++r) raw += g.r[r].weight * I.rect(o, g.r[r].x, g.r[r].y, g.r[r].w, g.r[r].h);
        const EyeFeature& f = st.features[i];
        // products saturate instead of overflowing 32 bits
        const int64_t p = std::clamp<int64_t>((int64_t)inv * raw, INT32_MIN, INT32_MAX);
        const int64_t v = (p + f.A) >> 14;
        const int64_t bin = std::clamp<int64_t>(((int64_t)f.B * v + (1 << 20)) >> 21, 0, 47);
        sum += f.lut[bin];
    }
    return (int32_t)std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX);
}

// The window's contrast normaliser (2^28 over its deviation), 0 for a flat window.
int32_t windowInverse(const QFP_EYECASCADE* c, int32_t o, int32_t k, const Integrals& I)
{
    const int32_t r = c->normR[k], e = c->normW[k], e2 = c->normH[k];
    const int64_t S = I.rect(o, r, r, e, e2);
    const int64_t SS = I.rectSq(o, r, r, e, e2);
    const int64_t V = c->area[k] * SS - S * S;
    if (V <= 0) return 0;
    const uint32_t root = QFP_ISqrt64((uint32_t)V, (uint32_t)((uint64_t)V >> 32));
    return root == 0 ? 0 : (int32_t)((1u << 28) / root);
}

// The stages from j0 on, the score so far sc.
int32_t runStagesFrom(const QFP_EYECASCADE* c, int32_t o, int32_t k, const Integrals& I, int32_t inv, int32_t j0,
                      int32_t sc, int32_t* score)
{
    *score = 0;
    for (int32_t j = j0; j < c->stageCount; ++j) {
        const EyeStage& st = c->stages[j];
        const int32_t t = stageSum(st, k, inv, o, I);
        if (t < st.threshold) return -j;
        sc += (int32_t)(((int64_t)t - st.threshold + 1) >> 10);
    }
    *score = sc;
    return 1;
}

int32_t runEyeCascade(const QFP_EYECASCADE* c, int32_t x, int32_t y, int32_t k, const Integrals& I, int32_t* score)
{
    const int32_t o = y * I.L + x;
    const int32_t inv = windowInverse(c, o, k, I);
    *score = 0;
    return inv == 0 ? 0 : runStagesFrom(c, o, k, I, inv, 0, 0, score);
}

#ifdef QFP_EYE_X86
// GCC 12's AVX-512 headers leave the unused source operand of masked and
// narrowing intrinsics undefined and then warn about it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define QFP_EYE_AVX512 __attribute__((target("avx512f")))

bool hasAvx512()
{
    static const bool yes = qsvl::CpuHas(qsvl::kCpuAvx512f);
    return yes;
}

// 64-bit lanes of the low and high eight 32-bit lanes
QFP_EYE_AVX512 inline __m512i lo64(__m512i v)
{
    return _mm512_cvtepi32_epi64(_mm512_castsi512_si256(v));
}
QFP_EYE_AVX512 inline __m512i hi64(__m512i v)
{
    return _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(v, 1));
}

// A feature's lookup bin from its raw sum, eight windows in 64-bit lanes:
// the products saturate to 32 bits as in stageSum.
QFP_EYE_AVX512 inline __m256i featureBin(__m512i inv, __m512i raw, __m512i A, __m512i B)
{
    const __m512i p = _mm512_max_epi64(_mm512_min_epi64(_mm512_mul_epi32(inv, raw), _mm512_set1_epi64(INT32_MAX)),
                                       _mm512_set1_epi64(INT32_MIN));
    const __m512i v = _mm512_srai_epi64(_mm512_add_epi64(p, A), 14);
    const __m512i q = _mm512_srai_epi64(_mm512_add_epi64(_mm512_mul_epi32(B, v), _mm512_set1_epi64(1 << 20)), 21);
    return _mm512_cvtepi64_epi32(_mm512_max_epi64(_mm512_min_epi64(q, _mm512_set1_epi64(47)), _mm512_setzero_si512()));
}

constexpr int kAlone = 1;

// Sixteen integral values at p + stride * i (stride 1 or 2), lanes i < n;
// nothing past them is read.
QFP_EYE_AVX512 inline __m512i row16(const int32_t* p, int32_t stride, int32_t n)
{
    if (stride == 1) return _mm512_maskz_loadu_epi32((__mmask16)((1u << n) - 1), p);
    const uint32_t span = 2 * n - 1;  // elements read: 0 .. 2 (n - 1)
    const __m512i a = _mm512_maskz_loadu_epi32((__mmask16)(span >= 16 ? 0xFFFF : (1u << span) - 1), p);
    const __m512i b =
        span > 16 ? _mm512_maskz_loadu_epi32((__mmask16)((1u << (span - 16)) - 1), p + 16) : _mm512_setzero_si512();
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
    return _mm512_permutex2var_epi32(a, even, b);
}

// lut[bin] of a feature's 48 lookup values, bins 0..47
QFP_EYE_AVX512 inline __m512i lookup48(const int32_t* lut, __m512i bin)
{
    const __m512i low = _mm512_permutex2var_epi32(_mm512_loadu_si512(lut), bin, _mm512_loadu_si512(lut + 16));
    const __m512i high = _mm512_permutexvar_epi32(bin, _mm512_loadu_si512(lut + 32));
    return _mm512_mask_blend_epi32(_mm512_cmpge_epi32_mask(bin, _mm512_set1_epi32(32)), low, high);
}

// The window test of runEyeCascade at n (at most 16) windows whose top-left
// corners lie at the integral offsets o0 + stride * i (stride 1 or 2), with
// the same results and scores.
QFP_EYE_AVX512 void runEyeCascade16(const QFP_EYECASCADE* c, int32_t o0, int32_t stride, int32_t n, int32_t k,
                                    const Integrals& I, int32_t* res, int32_t* score)
{
    alignas(64) int32_t inv[16] = {};
    __mmask16 live = 0;
    for (int32_t i = 0; i < n; ++i) {
        inv[i] = windowInverse(c, o0 + stride * i, k, I);
        if (inv[i]) live |= (__mmask16)(1u << i);
    }
    const __m512i vinv = _mm512_load_si512(inv);
    const __m512i invLo = lo64(vinv), invHi = hi64(vinv);
    const int32_t L = I.L;
    const int32_t* base = I.sum + o0;
    __m512i vres = _mm512_setzero_si512(), vsc = _mm512_setzero_si512();
    int32_t j = 0;
    // Few windows pass the first stages: once kAlone or fewer are left, each
    // goes on alone.
    for (; j < c->stageCount && __builtin_popcount(live) > kAlone; ++j) {
        const EyeStage& st = c->stages[j];
        __m512i t = _mm512_setzero_si512();
        for (int32_t i = 0; i < st.n; ++i) {
            const Geometry& g = st.geo[k][i];
            __m512i raw = _mm512_setzero_si512();
            for (int32_t q = 0; q < g.count; ++q) {
                const Rect& rc = g.r[q];
                const int32_t* a = base + rc.y * L + rc.x;
                const int32_t* b = a + rc.h * L;
                const __m512i sum = _mm512_add_epi32(_mm512_sub_epi32(row16(a, stride, n), row16(a + rc.w, stride, n)),
                                                     _mm512_sub_epi32(row16(b + rc.w, stride, n), row16(b, stride, n)));
                raw = _mm512_add_epi32(raw, _mm512_mullo_epi32(sum, _mm512_set1_epi32(rc.weight)));
            }
            const EyeFeature& f = st.features[i];
            const __m512i A = _mm512_set1_epi64(f.A), B = _mm512_set1_epi64(f.B);
            const __m512i bin = _mm512_inserti64x4(_mm512_castsi256_si512(featureBin(invLo, lo64(raw), A, B)),
                                                   featureBin(invHi, hi64(raw), A, B), 1);
            t = _mm512_add_epi32(t, lookup48(f.lut, bin));
        }
        const __m512i thr = _mm512_set1_epi32(st.threshold);
        const __mmask16 fail = _mm512_mask_cmplt_epi32_mask(live, t, thr);
        vres = _mm512_mask_mov_epi32(vres, fail, _mm512_set1_epi32(-j));
        live &= (__mmask16)~fail;
        // t - threshold + 1 lies in 1 .. 2^32 - 1: exact in unsigned 32 bits
        const __m512i gain = _mm512_srli_epi32(_mm512_sub_epi32(_mm512_add_epi32(t, _mm512_set1_epi32(1)), thr), 10);
        vsc = _mm512_mask_add_epi32(vsc, live, vsc, gain);
    }
    const __mmask16 m = (__mmask16)((1u << n) - 1);
    _mm512_mask_storeu_epi32(res, m, vres);
    _mm512_mask_storeu_epi32(score, m, _mm512_maskz_mov_epi32(live, vsc));
    for (int32_t i = 0; i < n; ++i)
        if (live >> i & 1) res[i] = runStagesFrom(c, o0 + stride * i, k, I, inv[i], j, score[i], score + i);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

// Whether sixteen windows of an image w x h may be tested at once: the
// cascade's sums fit 32 bits and so does the image's integral (the plain
// test subtracts the integral's 32-bit values in 64 bits, the wide one in
// 32: the same while nothing wraps).
bool wideWindows(const QFP_EYECASCADE* c, int32_t w, int32_t h, bool allowWide)
{
#ifdef QFP_EYE_X86
    return allowWide && c->narrowSums && (int64_t)w * h * 255 < INT32_MAX && hasAvx512();
#else
    (void)c, (void)w, (void)h, (void)allowWide;
    return false;
#endif
}

// Results and scores of windows at the integral offsets o (n of them, at
// most 16), sixteen at once where wide and the windows lie one or two
// pixels apart along a row.
void testWindows(const QFP_EYECASCADE* c, const int32_t* o, int32_t n, int32_t k, const Integrals& I, bool wide,
                 int32_t* res, int32_t* score)
{
#ifdef QFP_EYE_X86
    const int32_t stride = n > 1 ? o[1] - o[0] : 1;
    bool even = wide && n > 0 && (stride == 1 || stride == 2) && o[0] / I.L == o[n - 1] / I.L;
    for (int32_t i = 2; i < n && even; ++i) even = o[i] - o[i - 1] == stride;
    if (even) {
        runEyeCascade16(c, o[0], stride, n, k, I, res, score);
        return;
    }
#endif
    (void)wide;
    for (int32_t i = 0; i < n; ++i) res[i] = runEyeCascade(c, o[i] % I.L, o[i] / I.L, k, I, score + i);
}

// 32-bit integral image and integral of squares, (w + 1) x (h + 1).
void fillIntegrals(const QFP_LIMAGE* img, int32_t* sum, uint32_t* sq)
{
    const int32_t w = img->width, h = img->height, L = w + 1;
    memset(sum, 0, (size_t)L * 4);
    memset(sq, 0, (size_t)L * 4);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* g = qfpRow(img, y);
        int32_t rs = 0;
        uint32_t rq = 0;
        sum[(int64_t)(y + 1) * L] = 0;
        sq[(int64_t)(y + 1) * L] = 0;
        for (int32_t x = 0; x < w; ++x) {
            rs += g[x];
            rq += (uint32_t)g[x] * g[x];
            sum[(int64_t)(y + 1) * L + x + 1] = sum[(int64_t)y * L + x + 1] + rs;
            sq[(int64_t)(y + 1) * L + x + 1] = sq[(int64_t)y * L + x + 1] + rq;
        }
    }
}

int32_t eyeRectsSimilar(const void* pa, const void* pb, void*)
{
    const EyeHit& a = *static_cast<const EyeHit*>(pa);
    const EyeHit& b = *static_cast<const EyeHit*>(pb);
    const int32_t da = (a.width + 2) / 5, ea = (a.height + 2) / 5;
    return a.x - da <= b.x && b.x <= a.x + da && a.y - ea <= b.y && b.y <= a.y + ea &&
           b.width <= (6 * a.width + 2) / 5 && a.width <= (6 * b.width + 2) / 5;
}

// First pass over the model's S stages: counts and sizes checked against the
// model's size; the number of features, or -1 when the model is truncated or
// inconsistent.
int64_t countEyeFeatures(const uint8_t* model, int32_t size, int32_t S)
{
    int64_t off = 16, features = 0;
    for (int32_t j = 0; j < S; ++j) {
        if (off + 52 > size) return -1;
        const int32_t n = readI32(model + off);
        int32_t sumKinds = 0, bytes = 0;
        for (int k = 0; k < 11; ++k) {
            const int32_t c = readI32(model + off + 4 + 4 * k);
            if (c < 0 || c > 4096) return -1;
            sumKinds += c;
            bytes += c * (k == 4 ? 212 : 208);
        }
        if (n < 0 || sumKinds != n) return -1;
        off += 52 + (int64_t)bytes;
        if (off > size) return -1;
        features += n;
    }
    return features;
}

// The window's area, extent and normalisation sizes at each of the ns scales.
void setEyeScales(QFP_EYECASCADE* c, int32_t ns)
{
    const int32_t W = c->W, H = c->H;
    for (int32_t k = 0; k < ns; ++k) {
        const double f = scaleFactor(ns, k);
        c->area[k] = (int64_t)((W - 2) * f + 0.5) * (int64_t)((H - 2) * f + 0.5);
        c->extX[k] = (int32_t)(W * f + 0.5);
        c->extY[k] = (int32_t)(H * f + 0.5);
        c->normR[k] = (int32_t)(f + 0.5);
        c->normW[k] = (int32_t)((W - 2) * f + 0.5);
        c->normH[k] = (int32_t)((H - 2) * f + 0.5);
    }
}

// Whether every sum of the window test fits 32 bits at every scale.
bool eyeSumsFitNarrow(const QFP_EYECASCADE* c, int32_t ns)
{
    bool narrow = true;
    for (int32_t j = 0; j < c->stageCount && narrow; ++j) {
        const EyeStage& st = c->stages[j];
        int64_t most = 0;
        for (int32_t i = 0; i < st.n && narrow; ++i) {
            int64_t m = 0;
            for (int32_t b = 0; b < 48; ++b) m = std::max<int64_t>(m, std::abs((int64_t)st.features[i].lut[b]));
            most += m;
            for (int32_t k = 0; k < ns; ++k) {
                int64_t raw = 0;
                for (int32_t r = 0; r < st.geo[k][i].count; ++r) {
                    const Rect& rc = st.geo[k][i].r[r];
                    raw += std::abs((int64_t)rc.weight) * rc.w * rc.h * 255;
                }
                narrow = narrow && raw <= INT32_MAX;
            }
        }
        narrow = narrow && most <= INT32_MAX && st.threshold > INT32_MIN;
    }
    return narrow;
}

// The windows of scale index k tested over the image on a grid that follows
// the window size, each accepted window pushed to `hits`; false when the
// storage runs out.
bool scanEyeScale(const QFP_EYECASCADE* c, int32_t k, const Integrals& I, bool wide, int32_t w, int32_t h,
                  QCV_SEQ* hits)
{
    const int32_t L = I.L;
    const double f = scaleFactor(c->scales, k);
    const int32_t step = (int32_t)(std::max(2.0, f) * 1024);
    // the grid follows the window size; rounded feature cells may reach a
    // pixel or two past the window, so each position is also checked against
    // the features' extent (the grid's half-step margin normally covers it)
    const int32_t winW = (int32_t)(c->W * f + 0.5), winH = (int32_t)(c->H * f + 0.5);
    const int32_t ww = std::max(winW, c->extX[k]), wh = std::max(winH, c->extY[k]);
    const int32_t rows = ((h - winH) * 1024 - step / 2) / step, cols = ((w - winW) * 1024 - step / 2) / step;
    if (rows <= 0 || cols <= 0) return true;
    for (int32_t i = 0; i < rows; ++i) {
        const int32_t y = (i * step + 512) >> 10;
        if (y + wh > h) break;
        // The walk below skips a position after a clear rejection; the
        // windows are tested sixteen positions at a time ahead of it
        // (skipped ones too: a window's result does not depend on the walk).
        int32_t j = 0, pos = 0, first = -16, got = 0;
        int32_t res[16], sc[16];
        while (j < cols) {
            const int32_t x = (pos + 512) >> 10;
            if (x + ww > w) break;
            if (j >= first + got) {
                int32_t o[16];
                first = j;
                got = 0;
                for (int32_t q = j; q < cols && got < 16; ++q) {
                    const int32_t xq = ((int32_t)((int64_t)q * step) + 512) >> 10;
                    if (xq + ww > w) break;
                    o[got++] = y * L + xq;
                }
                testWindows(c, o, got, k, I, wide, res, sc);
            }
            const int32_t r = res[j - first], score = sc[j - first];
            if (r == 1) {
                EyeHit hit{x, y, (int32_t)(c->W * f + 0.5), (int32_t)(c->H * f + 0.5), score};
                if (!QCV_SeqPush(hits, &hit)) return false;
            }
            const int32_t adv = r < 0 ? 1 : 2;
            j += adv;
            pos += adv * step;
        }
    }
    return true;
}

// The hits grouped: the classes with the largest count (at least
// minNeighbours), less those nested in a better-supported one, into `out`;
// how many, or -1 when the storage runs out.
int32_t groupEyeHits(QCV_STORAGE* storage, QCV_SEQ* hits, int32_t minNeighbours, QFP_EYEBOX* out, int32_t maxOut)
{
    const int32_t nh = hits->total;
    auto* labels = static_cast<int32_t*>(QCV_StorageAlloc(storage, nh * 4));
    int32_t classes = labels ? QCV_SeqPartition(hits, storage, labels, eyeRectsSimilar, nullptr) : -1;
    auto* acc = classes > 0 ? static_cast<int64_t*>(QCV_StorageAlloc(storage, classes * 6 * 8)) : nullptr;
    if (!acc) return -1;
    QFP_SumHitClasses<EyeHit>(hits, labels, classes, acc);
    int64_t M = 0;
    for (int32_t q = 0; q < classes; ++q) M = std::max(M, acc[6 * q]);
    EyeComp list[64];
    int32_t nl = 0;
    for (int32_t q = 0; q < classes && nl < 64; ++q) {
        const int64_t* a = acc + 6 * q;
        if (a[0] != M || a[0] < minNeighbours) continue;
        const int64_t cnt = a[0];
        list[nl++] = {QFP_ClassMean(a[1], cnt),
                      QFP_ClassMean(a[2], cnt),
                      QFP_ClassMean(a[3], cnt),
                      QFP_ClassMean(a[4], cnt),
                      (int32_t)cnt,
                      (int32_t)(a[5] / cnt)};
    }
    // nesting filter
    int32_t comps = 0;
    for (int32_t i = 0; i < nl && comps < maxOut; ++i) {
        bool drop = false;
        for (int32_t j2 = 0; j2 < nl && !drop; ++j2) {
            if (j2 == i) continue;
            const EyeComp &a = list[i], &b = list[j2];
            const int32_t dx = (int32_t)(0.2 * b.width + 0.5), dy = (int32_t)(0.2 * b.height + 0.5);
            if (b.x - dx <= a.x && b.y - dy <= a.y && a.x + a.width <= b.x + b.width + dx &&
                a.y + a.height <= b.y + b.height + dy && (b.neighbours > std::max(3, a.neighbours) || a.neighbours < 3))
                drop = true;
        }
        if (!drop) out[comps++] = {list[i].x, list[i].y, list[i].width, list[i].height};
    }
    return comps;
}

}  // namespace

// Loads the eye model; null when the pool runs out or the model is truncated
// or inconsistent (feature counts, kinds, sizes).
QFP_EYECASCADE* qfpLoadEyeCascade(QMEM_HANDLE mem, const uint8_t* model, int32_t size, int32_t ns)
{
    if (!model || size < 16 || ns < 1 || ns > kMaxScales) return nullptr;
    const int32_t S = readI32(model + 4), W = readI32(model + 8), H = readI32(model + 12);
    if (S < 1 || S > 64 || W < 3 || W > 64 || H < 3 || H > 64) return nullptr;
    const int64_t features = countEyeFeatures(model, size, S);
    if (features < 0) return nullptr;
    const int64_t bytes = (int64_t)sizeof(QFP_EYECASCADE) + 8 + (int64_t)S * sizeof(EyeStage) + 8 +
                          features * (int64_t)sizeof(EyeFeature) + 8 * S +
                          (int64_t)ns * features * (int64_t)sizeof(Geometry) + 8 * ns * S;
    if (bytes > 0x40000000) return nullptr;
    auto* block = static_cast<uint8_t*>(QMem_Alloc(mem, (int32_t)((bytes + 7) & ~7)));
    if (!block) return nullptr;
    memset(block, 0, (size_t)bytes);
    uint8_t* cur = block;
    auto take = [&](int64_t n) {
        uint8_t* p = cur;
        cur += (n + 7) & ~7;
        return p;
    };
    auto* c = reinterpret_cast<QFP_EYECASCADE*>(take(sizeof(QFP_EYECASCADE)));
    c->stageCount = S;
    c->modelStages = S;
    c->scales = ns;
    c->W = W;
    c->H = H;
    setEyeScales(c, ns);
    int32_t scaleQ10[kMaxScales];
    for (int32_t k = 0; k < ns; ++k) scaleQ10[k] = (int32_t)(scaleFactor(ns, k) * 1024);
    c->stages = reinterpret_cast<EyeStage*>(take((int64_t)S * sizeof(EyeStage)));
    int64_t off = 16;
    for (int32_t j = 0; j < S; ++j) {
        EyeStage& st = c->stages[j];
        st.n = readI32(model + off);
        int32_t kinds[11];
        for (int k = 0; k < 11; ++k) kinds[k] = readI32(model + off + 4 + 4 * k);
        st.threshold = readI32(model + off + 48);
        off += 52;
        st.features = reinterpret_cast<EyeFeature*>(take((int64_t)st.n * sizeof(EyeFeature)));
        for (int32_t k = 0; k < ns; ++k)
            st.geo[k] = reinterpret_cast<Geometry*>(take((int64_t)st.n * sizeof(Geometry)));
        int32_t i = 0;
        for (int kind = 1; kind <= 11; ++kind)
            for (int32_t q = 0; q < kinds[kind - 1]; ++q, ++i) {
                EyeFeature& f = st.features[i];
                f.kind = kind;
                const int nd = kind == 5 ? 3 : 2;
                memcpy(f.d, model + off, (size_t)4 * nd);
                off += 4 * nd;
                memcpy(f.lut, model + off, 192);
                off += 192;
                f.A = (int32_t)(8192 - (int64_t)readI32(model + off));
                f.B = readI32(model + off + 4);
                off += 8;
                for (int32_t k = 0; k < ns; ++k) {
                    const int32_t s = scaleQ10[k];
                    if (!featureGeometry(f, s, &st.geo[k][i])) {
                        QMem_Free(mem, block);
                        return nullptr;  // a kind 6/7 feature without its geometry
                    }
                    for (int32_t r = 0; r < st.geo[k][i].count; ++r) {
                        const Rect& rc = st.geo[k][i].r[r];
                        if (rc.x < 0 || rc.y < 0 || rc.w < 0 || rc.h < 0) {
                            QMem_Free(mem, block);
                            return nullptr;
                        }
                        c->extX[k] = std::max(c->extX[k], rc.x + rc.w);
                        c->extY[k] = std::max(c->extY[k], rc.y + rc.h);
                    }
                }
            }
    }
    c->narrowSums = eyeSumsFitNarrow(c, ns);
    return c;
}

void qfpReleaseEyeCascade(QMEM_HANDLE mem, QFP_EYECASCADE** c)
{
    if (c && *c) {
        QMem_Free(mem, *c);
        *c = nullptr;
    }
}

// Eye candidates of an 8-bit image, grouped (minimum neighbours > 0; with a
// minimum of 0 or less the ungrouped window hits in scan order). Returns
// the number of candidates written to out (at most maxOut), or -1 (no memory).
int32_t qfpDetectEyeCandidates(QMEM_HANDLE mem, const QFP_LIMAGE* img, QFP_EYECASCADE* c, int32_t minNeighbours,
                               QFP_EYEBOX* out, int32_t maxOut)
{
    const int32_t w = img->width, h = img->height, L = w + 1;
    const int64_t n = (int64_t)L * (h + 1);
    auto* sum = static_cast<int32_t*>(QMem_Alloc(mem, (int32_t)((n * 4 + 7) & ~7)));
    auto* sq = static_cast<uint32_t*>(QMem_Alloc(mem, (int32_t)((n * 4 + 7) & ~7)));
    QCV_STORAGE* storage = QCV_CreateStorage(mem, 0);
    QCV_SEQ* hits = storage ? QCV_CreateSeq(sizeof(EyeHit), storage) : nullptr;
    int32_t result = -1;
    if (sum && sq && hits) {
        fillIntegrals(img, sum, sq);
        Integrals I{L, sum, sq};
        const bool wide = wideWindows(c, w, h, true);
        for (int32_t k = 0; k < c->scales; ++k)
            if (!scanEyeScale(c, k, I, wide, w, h, hits)) break;
        const int32_t nh = hits->total;
        if (nh > 0 && minNeighbours > 0) {
            result = groupEyeHits(storage, hits, minNeighbours, out, maxOut);
        } else if (minNeighbours <= 0) {
            // no grouping: the window hits themselves, in scan order
            int32_t comps = 0;
            for (int32_t i = 0; i < nh && comps < maxOut; ++i) {
                const EyeHit* hit = static_cast<const EyeHit*>(QCV_GetSeqElem(hits, i));
                out[comps++] = {hit->x, hit->y, hit->width, hit->height};
            }
            result = comps;
        } else {
            result = 0;
        }
    }
    QCV_ReleaseStorage(&storage);
    if (sq) QMem_Free(mem, sq);
    if (sum) QMem_Free(mem, sum);
    return result;
}

// Window test of scale index k at every position whose window (and every
// feature) lies inside the image: out[y * width + x] = 1 accepted, 0 flat or
// rejected by the first stage, -j rejected by stage j; positions beyond are
// left alone. 0, or -1 (no memory or no such scale).
int32_t qfpEyeWindowResults(QMEM_HANDLE mem, const QFP_LIMAGE* img, QFP_EYECASCADE* c, int32_t k, int8_t* out)
{
    return qfpEyeWindowScores(mem, img, c, k, out, nullptr, 1);
}

int32_t qfpEyeWindowScores(QMEM_HANDLE mem, const QFP_LIMAGE* img, QFP_EYECASCADE* c, int32_t k, int8_t* out,
                           int32_t* scores, int32_t allowWide)
{
    if (k < 0 || k >= c->scales) return -1;
    const int32_t w = img->width, h = img->height, L = w + 1;
    const int64_t n = (int64_t)L * (h + 1);
    auto* sum = static_cast<int32_t*>(QMem_Alloc(mem, (int32_t)((n * 4 + 7) & ~7)));
    auto* sq = static_cast<uint32_t*>(QMem_Alloc(mem, (int32_t)((n * 4 + 7) & ~7)));
    int32_t result = -1;
    if (sum && sq) {
        fillIntegrals(img, sum, sq);
        const Integrals I{L, sum, sq};
        const double f = scaleFactor(c->scales, k);
        const int32_t ww = std::max((int32_t)(c->W * f + 0.5), c->extX[k]);
        const int32_t wh = std::max((int32_t)(c->H * f + 0.5), c->extY[k]);
        const bool wide = wideWindows(c, w, h, allowWide != 0);
        for (int32_t y = 0; y + wh <= h; ++y)
            for (int32_t x = 0; x + ww <= w; x += 16) {
                int32_t o[16], res[16], sc[16];
                const int32_t n = std::min(16, w - ww + 1 - x);
                for (int32_t i = 0; i < n; ++i) o[i] = y * L + x + i;
                testWindows(c, o, n, k, I, wide, res, sc);
                for (int32_t i = 0; i < n; ++i) {
                    out[(int64_t)y * w + x + i] = (int8_t)res[i];
                    if (scores) scores[(int64_t)y * w + x + i] = sc[i];
                }
            }
        result = 0;
    }
    if (sq) QMem_Free(mem, sq);
    if (sum) QMem_Free(mem, sum);
    return result;
}

// Bilinear Q16 crop of a region of an 8-bit image, turned upright by the
// orientation code o (1..4) and optionally mirrored; other codes write nothing.
void qfpCropRegionTurned(const QFP_LIMAGE* src, QFP_LIMAGE* dst, int32_t x0, int32_t y0, int32_t rw, int32_t rh,
                         bool mirror, int32_t o)
{
    if (o < 1 || o > 4) return;
    const int32_t Wd = dst->width, Hd = dst->height;
    const bool turned = o == 2 || o == 3;
    const int64_t fx = Wd ? ((int64_t)(turned ? rh : rw) << 16) / Wd : 1;
    const int64_t fy = Hd ? ((int64_t)(turned ? rw : rh) << 16) / Hd : 1;
    for (int32_t v = 0; v < Hd; ++v) {
        uint8_t* d = qfpRow(dst, v);
        for (int32_t u = 0; u < Wd; ++u) {
            int64_t X, Y;
            switch (o) {
            case 2:
                X = ((int64_t)x0 << 16) + fy * v;
                Y = ((int64_t)(y0 + rh) << 16) - fx * u;
                break;
            case 3:
                X = ((int64_t)(x0 + rw) << 16) - fy * v;
                Y = ((int64_t)y0 << 16) + fx * u;
                break;
            case 4:
                X = ((int64_t)(x0 + rw) << 16) - fx * u;
                Y = ((int64_t)(y0 + rh) << 16) - fy * v;
                break;
            default:
                X = ((int64_t)x0 << 16) + fx * u;
                Y = ((int64_t)y0 << 16) + fy * v;
                break;
            }
            int32_t ix = (int32_t)(X >> 16), iy = (int32_t)(Y >> 16);
            const int32_t ax = (int32_t)(X & 0xFFFF), ay = (int32_t)(Y & 0xFFFF);
            int32_t nx = ix + 1, ny = iy + 1;
            if (ny > y0 + rh - 1 || nx > x0 + rw - 1) {
                nx = ix;
                ny = iy;
            }
            ix = clampi(ix, 0, src->width - 1);
            nx = clampi(nx, 0, src->width - 1);
            iy = clampi(iy, 0, src->height - 1);
            ny = clampi(ny, 0, src->height - 1);
            const uint8_t* r0 = qfpRow(src, iy);
            const uint8_t* r1 = qfpRow(src, ny);
            const int32_t top = (int32_t)((((int64_t)r0[ix] << 16) + (int64_t)ax * (r0[nx] - r0[ix])) >> 16) & 0xFF;
            const int32_t bot = (int32_t)((((int64_t)r1[ix] << 16) + (int64_t)ax * (r1[nx] - r1[ix])) >> 16) & 0xFF;
            d[mirror ? Wd - 1 - u : u] = (uint8_t)((((int64_t)top << 16) + (int64_t)ay * (bot - top)) >> 16);
        }
    }
}

void qfpCropRegion(const QFP_LIMAGE* src, QFP_LIMAGE* dst, int32_t x0, int32_t y0, int32_t rw, int32_t rh, bool mirror)
{
    qfpCropRegionTurned(src, dst, x0, y0, rw, rh, mirror, 1);
}

namespace {

// One face: searches A and B of the upright eye regions, else the eye-band fallback.
int32_t findEyesInFace(QFP_EYEDETECTOR* det, const QFP_LIMAGE* img, const QRECT& f, int32_t o, QFP_EYEPAIR* pair)
{
    const int32_t w = f.right - f.left, h = f.bottom - f.top;
    pair->count = 0;
    const int32_t rw = 18 * w / 24, rh = 18 * h / 24, dx = 6 * w / 24, dy = 6 * h / 24;
    bool foundA = false, foundB = false;
    if (o >= 1 && o <= 4 && rw > 0 && rh > 0 && det->cascade) {
        QFP_LIMAGE* work = qfpNewImage(det->mem, 68, 68, 1, 1);
        if (!work) return QFACE_NO_MEMORY;
        det->cascade->stageCount = det->cascade->modelStages;
        static const int32_t offA[5][2] = {{0, 0}, {0, 0}, {0, 1}, {1, 0}, {1, 1}};
        static const int32_t offB[5][2] = {{0, 0}, {1, 0}, {0, 0}, {1, 1}, {0, 1}};
        for (int search = 0; search < 2; ++search) {
            const int32_t* of = search == 0 ? offA[o] : offB[o];
            const int32_t x0 = f.left + of[0] * dx, y0 = f.top + of[1] * dy;
            qfpCropRegionTurned(img, work, x0, y0, rw, rh, search == 1, o);
            QFP_EYEBOX cand[16];
            const int32_t n = qfpDetectEyeCandidates(det->mem, work, det->cascade, 2, cand, 16);
            if (n < 0) {
                qfpFreeImage(det->mem, &work);
                return QFACE_NO_MEMORY;
            }
            if (n == 0) continue;
            int32_t best = 0;
            for (int32_t i = 1; i < n; ++i)
                if ((int64_t)cand[i].width * cand[i].height > (int64_t)cand[best].width * cand[best].height) best = i;
            QFP_EYEBOX b = cand[best];
            b.x += 68 / 30;
            b.y += 68 / 40;
            if (search == 1) b.x = 68 - b.x - b.width;
            const bool turned = o == 2 || o == 3;
            const int64_t sx = ((int64_t)(turned ? rh : rw) << 16) / 68, sy = ((int64_t)(turned ? rw : rh) << 16) / 68;
            auto M = [](int64_t a, int64_t v) { return (int32_t)((a * v) >> 16); };
            QFP_EYEBOX m;
            switch (o) {
            case 2:
                m = {x0 + M(sy, b.y), y0 + rh - M(sx, b.width) - M(sx, b.x), M(sy, b.height), M(sx, b.width)};
                break;
            case 3:
                m = {x0 + rw - M(sy, b.height) - M(sy, b.y), y0 + M(sx, b.x), M(sy, b.height), M(sx, b.width)};
                break;
            case 4:
                m = {x0 + rw - M(sx, b.x) - M(sx, b.width), y0 + rh - M(sy, b.y) - M(sy, b.height), M(sx, b.width),
                     M(sy, b.height)};
                break;
            default:
                m = {x0 + M(sx, b.x), y0 + M(sy, b.y), M(sx, b.width), M(sy, b.height)};
                break;
            }
            pair->box[pair->count++] = m;
            (search == 0 ? foundA : foundB) = true;
        }
        qfpFreeImage(det->mem, &work);
    }
    if (foundA && foundB) {
        // both searches may settle on the same eye: such a pair is not an eye pair
        const int32_t ax = pair->box[0].x + pair->box[0].width / 2, bx = pair->box[1].x + pair->box[1].width / 2;
        const int32_t ay = pair->box[0].y + pair->box[0].height / 2, by = pair->box[1].y + pair->box[1].height / 2;
        const int32_t span = (o == 2 || o == 3) ? abs(ay - by) : abs(ax - bx);
        if (span < w / 5) foundA = false;
    }
    if (!foundA || !foundB) {
        const int32_t x0 = f.left + w / 10, y0 = f.top + 4 * h / 25, bw = 4 * w / 5, bh = 9 * h / 25;
        QFP_LIMAGE* band = qfpNewImage(det->mem, 100, 45, 1, 1);
        QFP_LIMAGE* filt = qfpNewImage(det->mem, 100, 45, 1, 1);
        if (!band || !filt) {
            qfpFreeImage(det->mem, &filt);
            qfpFreeImage(det->mem, &band);
            return QFACE_NO_MEMORY;
        }
        qfpCropRegionTurned(img, band, x0, y0, bw, bh, false, o);
        qfpValleyFilter(band, filt, det->mem, true, 2, 3);
        QPOINT c1, c2;
        qfpTwoMeans(filt, &c1, &c2);
        pair->box[0] = {x0 + c1.x * bw / 100, y0 + c1.y * bh / 45, 1, 1};
        pair->box[1] = {x0 + c2.x * bw / 100, y0 + c2.y * bh / 45, 1, 1};
        pair->count = 2;
        qfpFreeImage(det->mem, &filt);
        qfpFreeImage(det->mem, &band);
    }
    return QFACE_OK;
}

}  // namespace

extern "C" int32_t QFP_CreateEyeDetector(QMEM_HANDLE mem, QFP_EYEDETECTOR** out)
{
    if (!out) return QFACE_BAD_ARG;
    *out = nullptr;
    void* probe = QMem_Alloc(mem, 306176);
    if (!probe) return QFACE_NO_MEMORY;
    QMem_Free(mem, probe);
    QFP_EYECASCADE* c = qfpLoadEyeCascade(mem, eye_cascade_bin, (int32_t)eye_cascade_bin_size, 3);
    if (!c) return QFACE_BAD_ARG;
    auto* d = static_cast<QFP_EYEDETECTOR*>(QMem_Alloc(mem, (int32_t)((sizeof(QFP_EYEDETECTOR) + 7) & ~7u)));
    auto* pairs = static_cast<QFP_EYEPAIR*>(QMem_Alloc(mem, (int32_t)((15 * sizeof(QFP_EYEPAIR) + 7) & ~7u)));
    auto* flags = static_cast<int32_t*>(QMem_Alloc(mem, 64));
    if (!d || !pairs || !flags) {
        if (flags) QMem_Free(mem, flags);
        if (pairs) QMem_Free(mem, pairs);
        if (d) QMem_Free(mem, d);
        qfpReleaseEyeCascade(mem, &c);
        return QFACE_NO_MEMORY;
    }
    memset(pairs, 0, 15 * sizeof(QFP_EYEPAIR));
    memset(flags, 0, 64);
    *d = {mem, c, pairs, flags};
    *out = d;
    return QFACE_OK;
}

extern "C" int32_t QFP_ReleaseEyeDetector(QFP_EYEDETECTOR* d)
{
    if (!d) return QFACE_BAD_ARG;
    QMEM_HANDLE mem = d->mem;
    qfpReleaseEyeCascade(mem, &d->cascade);
    QMem_Free(mem, d->flags);
    QMem_Free(mem, d->pairs);
    QMem_Free(mem, d);
    return QFACE_OK;
}

extern "C" int32_t QFP_DetectEyePair(QFP_EYEDETECTOR* d, QSVL_OFFSCREEN image, const QFP_EYEREQUEST* req,
                                     QFP_EYERESULT* res)
{
    if (!d || !req || !res) return QFACE_BAD_ARG;
    if (image.i32Width <= 0 || image.i32Height <= 0 || image.pi32Pitch[0] <= 0 || !image.ppu8Plane[0])
        return QFACE_BAD_ARG;
    switch (image.u32PixelArrayFormat) {
    case QSVL_PAF_RGB16_565:
    case QSVL_PAF_RGB16_565R:
    case QSVL_PAF_BGR24:
    case QSVL_PAF_RGB24:
    case QSVL_PAF_BGRA32:
    case QSVL_PAF_YUYV:
    case QSVL_PAF_UYVY:
    case QSVL_PAF_VYUY:
    case QSVL_PAF_I420:
    case QSVL_PAF_GRAY:
    case QSVL_PAF_NV12:
        break;
    default:
        return QFACE_BAD_ARG;
    }
    if (req->count < 1 || req->count > 15 || !req->faces || !req->orientations) return QFACE_BAD_ARG;
    for (int32_t i = 0; i < req->count; ++i) {
        const QRECT& f = req->faces[i];
        if (req->orientations[i] < 1 || req->orientations[i] > 12) return QFACE_BAD_ARG;
        if (f.left < 0 || f.top < 0 || f.right >= image.i32Width || f.bottom >= image.i32Height || f.left >= f.right ||
            f.top >= f.bottom)
            return QFACE_BAD_ARG;
    }
    memset(d->pairs, 0, 15 * sizeof(QFP_EYEPAIR));
    memset(d->flags, 0, 15 * sizeof(int32_t));
    res->pairs = d->pairs;
    res->flags = d->flags;
    res->count = req->count;
    res->found = 0;
    // only formats whose first plane is 8-bit luma are read; the others search a zero image
    const uint32_t fmt = image.u32PixelArrayFormat;
    const bool luma = fmt == QSVL_PAF_I420 || fmt == QSVL_PAF_GRAY || fmt == QSVL_PAF_NV12;
    QFP_LIMAGE view = qfpView(image.i32Width, image.i32Height, 1, image.pi32Pitch[0], image.ppu8Plane[0]);
    QFP_LIMAGE* zero = nullptr;
    if (!luma) {
        zero = qfpNewImage(d->mem, image.i32Width, image.i32Height, 1, 1);
        if (!zero) return QFACE_NO_MEMORY;
    }
    for (int32_t i = 0; i < req->count; ++i) {
        const int32_t r = findEyesInFace(d, luma ? &view : zero, req->faces[i], req->orientations[i], &d->pairs[i]);
        if (r != QFACE_OK) {
            qfpFreeImage(d->mem, &zero);
            return r;
        }
        if (d->pairs[i].count == 2) {
            d->flags[i] = 1;
            res->found++;
        }
    }
    qfpFreeImage(d->mem, &zero);
    return QFACE_OK;
}
