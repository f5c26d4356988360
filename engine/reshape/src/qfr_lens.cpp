// Radial lens warps: slender face (one lens over the lower face pulling the
// cheeks and jaw inward) and eye enlargement (one magnifying lens per eye,
// then a mild sharpening of the enlarged luma).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <utility>
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "foundation/internal/qsvl_cpu.h"
#include "foundation/internal/qthr_bands.h"
#include "qfr_sampler.h"
#include "reshape/internal/qfr_internal.h"

namespace {

int32_t Min(int32_t a, int32_t b)
{
    return a < b ? a : b;
}
int32_t Max(int32_t a, int32_t b)
{
    return a > b ? a : b;
}

// Replaces the normalised (x, y) of a destination pixel by the normalised
// source position; r2 = x^2 + y^2 in Q15, below 1.0.
void Lens(const QFR_RADIAL& L, int64_t r2, int64_t& x, int64_t& y)
{
    if (L.type == QFR_TYPE_EYE) {
        const int64_t f = 32768 - L.k1 + ((L.k1 * r2) >> 15);
        x = (x * f) >> 15;
        y = (y * f) >> 15;
        return;
    }
    const int64_t y0 = y;
    y = (y * (32768 + ((L.k1 - ((L.k1 * r2) >> 15)) >> 3))) >> 15;
    x = x + (((((x * (32768 + (((19661 + (y0 >> 1)) * (32768 - r2)) >> 15))) >> 15) - x) * L.k0) >> 15);
}

void SetParams(QFR_OBJECT* o)
{
    QFR_RADIAL& L = o->radial;
    if (L.type == QFR_TYPE_EYE) {
        L.k0 = L.k1 = (o->intensity << 15) / 200;
    } else {
        L.k1 = (o->intensity << 15) / 125;
        L.k0 = L.k1 >> 1;
    }
    L.mirror = 1;
}

void SetSteps(QFR_RADIAL& L, int32_t w, int32_t h)
{
    L.stepX = 65536 / w + 1;
    L.stepY = 65536 / h + 1;
    L.halfX = QFR_Reciprocal(L.stepX);
    L.halfY = QFR_Reciprocal(L.stepY);
}

struct View {
    uint8_t* p;
    int32_t pitch;
};

// Writes destination pixel x of row `d` from source position (sx, sy) in
// Q15 (already inside [0, w - 1) x [0, h - 1)).
inline void Put(const View& src, uint8_t* d, int32_t x, bool chroma, int64_t sx, int64_t sy, int32_t px)
{
    const int64_t ix = sx >> 15, iy = sy >> 15, fx = sx & 32767, fy = sy & 32767;
    const uint8_t* r0 = src.p + iy * src.pitch;
    const uint8_t* r1 = r0 + src.pitch;
    if (px == 2) {
        d[(size_t)x * 2] = QFR_Bilinear(r0 + ix * 2, r1 + ix * 2, 2, fx, fy);
        if (chroma && (x & 1)) {
            const uint8_t* pair = r0 + (ix & ~1) * 2;
            d[(size_t)x * 2 - 1] = pair[1];
            d[(size_t)x * 2 + 1] = pair[3];
        }
    } else {
        for (int k = 0; k < 3; ++k) d[(size_t)x * 3 + k] = QFR_Bilinear(r0 + ix * 3 + k, r1 + ix * 3 + k, 3, fx, fy);
    }
}

// The lens over a w x h rectangle (views at its top-left; the source view
// stays untouched). Only the right half is evaluated; each position serves
// the mirrored pixel as well. The view's column 0 must be even.
void LensPass(QFR_RADIAL& L, const View& src, const View& dst, int32_t w, int32_t h, int32_t px, QTHR_POOL* pool)
{
    SetSteps(L, w, h);
    const int32_t c0 = w >> 1;
    const int64_t hsx = L.stepX / 2;
    const int64_t maxX = ((int64_t)(w - 1) << 15) - 1, maxY = ((int64_t)(h - 1) << 15) - 1;
    // Each row is written from the source alone: bands of rows at once.
    qthr::ForRowBands(pool, 0, h - 1, 16, [&](int32_t top, int32_t bottom) {
        for (int32_t row = top; row < bottom; ++row) {
            const int64_t y = -32768 + (int64_t)row * L.stepY;
            uint8_t* d = dst.p + (size_t)row * dst.pitch;
            for (int32_t col = c0; col <= w - 2; ++col) {
                int64_t x = hsx + (int64_t)(col - c0) * L.stepX;
                const int64_t r2 = ((x * x) >> 15) + ((y * y) >> 15);
                if (r2 >= 32768) break;  // x > 0 grows along the row, r2 with it: the rest is outside
                int64_t xs = x, ys = y;
                Lens(L, r2, xs, ys);
                int64_t sx = ((int64_t)c0 << 15) + (((xs - hsx) * L.halfX) >> 15);
                int64_t sy = ((ys + 32768) * L.halfY) >> 15;
                int64_t mx = ((int64_t)w << 15) - sx;
                sy = sy < 0 ? 0 : (sy > maxY ? maxY : sy);
                sx = sx < 0 ? 0 : (sx > maxX ? maxX : sx);
                mx = mx < 0 ? 0 : (mx > maxX ? maxX : mx);
                Put(src, d, col, true, sx, sy, px);
                Put(src, d, w - col, true, mx, sy, px);
            }
        }
    });
}

// What the rolled path needs per pixel: the rectangle's corner C0, its left
// and top edges with their inverse squared lengths, the lens, the roll.
struct RollSpan {
    float cx0, cy0, lx, ly, il, tx, ty, it, c, s;
    int32_t W, H;
};

// GCC's own AVX-512 intrinsics leave lanes undefined on purpose.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define QFR_HAVE_ROLL16 1
// No fused multiply-add: each lane does the scalar path's float steps.
#ifdef __clang__  // contracts only within one source expression: never across intrinsics
#define QFR_AVX512BW __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,bmi2")))
#else
#define QFR_AVX512BW __attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,bmi2"), optimize("fp-contract=off")))
#endif

// Whether the vector paths' 32-bit steps hold every value exact: the
// lens's normalised positions stay below 2^16 (so their squares fit 32
// bits), Q15 image positions below 2^31, byte offsets within 32 bits and the
// halves' scales below 2^30 (their upper fifteen bits a 16-bit factor).
bool Roll16Fits(const QFR_RADIAL& L, int32_t w, int32_t h, int32_t W, int32_t H, int32_t pitch)
{
    return w >= 16 && h >= 16 && w <= 16384 && h <= 16384 && W < 32768 && H < 32768 &&
           (int64_t)H * pitch < ((int64_t)1 << 31) && L.halfX >= 0 && L.halfX < (1 << 30) && L.halfY >= 0 &&
           L.halfY < (1 << 30);
}

// One edge of the turned rectangle for the sixteen-lane distances, set up
// once per row: C0, the edge's direction and inverse squared length, and the
// row's own term of the foot point's parameter.
struct Edge16 {
    __m512 cx, cy, ex, ey, inv, rowTerm;
    bool empty;
};

QFR_AVX512BW inline Edge16 MakeEdge16(const RollSpan& g, float ex, float ey, float inv, __m512 py)
{
    Edge16 e;
    e.cx = _mm512_set1_ps(g.cx0);
    e.cy = _mm512_set1_ps(g.cy0);
    e.ex = _mm512_set1_ps(ex);
    e.ey = _mm512_set1_ps(ey);
    e.inv = _mm512_set1_ps(inv);
    e.rowTerm = _mm512_mul_ps(_mm512_sub_ps(py, e.cy), e.ey);
    e.empty = inv == 0.f;
    return e;
}

// The rolled lens's distance to an edge for sixteen pixels (see EdgeDist).
QFR_AVX512BW inline __m512i Dist16(__m512 px, __m512 py, const Edge16& e)
{
    if (e.empty) return _mm512_setzero_si512();
    const __m512 half = _mm512_set1_ps(0.5f);
    const __m512 t = _mm512_mul_ps(_mm512_add_ps(_mm512_mul_ps(_mm512_sub_ps(px, e.cx), e.ex), e.rowTerm), e.inv);
    // The lanes with neither t < 0 nor t > 1.
    const __mmask16 on = _mm512_mask_cmp_ps_mask(_mm512_cmp_ps_mask(t, _mm512_setzero_ps(), _CMP_NLT_UQ), t,
                                                 _mm512_set1_ps(1.f), _CMP_NGT_UQ);
    const __m512i ox =
        _mm512_cvttps_epi32(_mm512_add_ps(_mm512_sub_ps(_mm512_add_ps(e.cx, _mm512_mul_ps(t, e.ex)), px), half));
    const __m512i oy =
        _mm512_cvttps_epi32(_mm512_add_ps(_mm512_sub_ps(_mm512_add_ps(e.cy, _mm512_mul_ps(t, e.ey)), py), half));
    // ox^2 + oy^2 as one multiply-add of (ox, oy) pairs: a pixel within 15 of
    // the turned rectangle (at most 16384 square) lies less than 2^15 from
    // its edges, so both fit 16 bits wherever the distance is kept.
    const __m512i oxy = _mm512_or_si512(_mm512_and_si512(ox, _mm512_set1_epi32(0xFFFF)), _mm512_slli_epi32(oy, 16));
    const __m512i d2 = _mm512_madd_epi16(oxy, oxy);
    return _mm512_maskz_cvttps_epi32(on, _mm512_add_ps(_mm512_sqrt_ps(_mm512_cvtepi32_ps(d2)), half));
}

// (d * half) >> 15 for the lens's moves d (|d| < 2^15 in the lanes kept)
// and a scale half = hi * 2^15 + lo below 2^30: d * hi + (d * lo >> 15), the
// same integer, both products multiply-adds of 16-bit factors.
QFR_AVX512BW inline __m512i ScaleMove(__m512i d, __m512i hi, __m512i lo)
{
    return _mm512_add_epi32(_mm512_madd_epi16(d, hi), _mm512_srai_epi32(_mm512_madd_epi16(d, lo), 15));
}

// What the sixteen-lane path keeps for a row: the lens's factors, the
// edges, the row's position and the turn.
struct Row16 {
    Edge16 left, top;
    __m512 py, c, s;
    __m512i k0, k1, stepX, stepY, hiX, loX, hiY, loY, Ys, W, H;
    bool eye, eyeStill;
};

QFR_AVX512BW inline Row16 MakeRow16(const QFR_RADIAL& L, const RollSpan& g, int32_t Y)
{
    Row16 r;
    r.py = _mm512_set1_ps((float)Y);
    r.left = MakeEdge16(g, g.lx, g.ly, g.il, r.py);
    r.top = MakeEdge16(g, g.tx, g.ty, g.it, r.py);
    r.c = _mm512_set1_ps(g.c);
    r.s = _mm512_set1_ps(g.s);
    r.k0 = _mm512_set1_epi32(L.k0);
    r.k1 = _mm512_set1_epi32(L.k1);
    r.stepX = _mm512_set1_epi32(L.stepX);
    r.stepY = _mm512_set1_epi32(L.stepY);
    r.hiX = _mm512_set1_epi32(L.halfX >> 15);
    r.loX = _mm512_set1_epi32(L.halfX & 32767);
    r.hiY = _mm512_set1_epi32(L.halfY >> 15);
    r.loY = _mm512_set1_epi32(L.halfY & 32767);
    r.Ys = _mm512_set1_epi32(Y << 15);
    r.W = _mm512_set1_epi32(g.W);
    r.H = _mm512_set1_epi32(g.H);
    r.eye = L.type == QFR_TYPE_EYE;
    r.eyeStill = r.eye && L.k1 == 0;
    return r;
}

// Source positions (Q15) of the sixteen pixels X .. X + 15 (Xs, in Q15) of
// the row from their distances to the left (d1) and top (d2) edges, the
// scalar path's steps in 32-bit lanes (Roll16Fits keeps every value exact;
// (x * fx >> 15) - x is taken as x * (fx - 32768) >> 15 and
// (y * (32768 + f) >> 15) - y as y * f >> 15, the same integers); returns
// the lanes the lens moves and that sample inside the image.
QFR_AVX512BW inline uint32_t Roll16(const Row16& r, __m512i d1, __m512i d2, __m512i Xs, __m512i& sxo, __m512i& syo)
{
    const __m512i k32768 = _mm512_set1_epi32(32768);
    // The distances (below 2^15, see Dist16) times the steps (below 2^13).
    const __m512i x = _mm512_sub_epi32(_mm512_madd_epi16(d1, r.stepX), k32768);
    const __m512i y = _mm512_sub_epi32(_mm512_madd_epi16(d2, r.stepY), k32768);
    // Squares below 2^32: shifted as unsigned.
    const __m512i r2 = _mm512_add_epi32(_mm512_srli_epi32(_mm512_mullo_epi32(x, x), 15),
                                        _mm512_srli_epi32(_mm512_mullo_epi32(y, y), 15));
    __mmask16 ok = _mm512_cmplt_epi32_mask(r2, k32768);
    if (!ok) return 0;
    // Products of factors that fit 16 bits (one of them below 2^15 with a
    // zero upper half) as multiply-adds: in the lanes `ok` keeps, r2 and |x|,
    // |y| are below 2^15, k1 is at most 26214 (intensity 100), the eye's f
    // below 2^15 once k1 > 0 (with k1 = 0, f = 32768 leaves x and y as they
    // are) and the slender lens's vertical factor less 32768 below 2^12.
    // The moves (below 2^15: at most k1 / 2 of 2^15 across, an eighth of it
    // down) are what the halves scale.
    const __m512i k1r2 = _mm512_srai_epi32(_mm512_madd_epi16(r.k1, r2), 15);
    __m512i mx, my;
    if (r.eye) {
        if (r.eyeStill) {
            mx = my = _mm512_setzero_si512();
        } else {
            const __m512i f = _mm512_add_epi32(_mm512_sub_epi32(k32768, r.k1), k1r2);
            mx = _mm512_sub_epi32(_mm512_srai_epi32(_mm512_madd_epi16(x, f), 15), x);
            my = _mm512_sub_epi32(_mm512_srai_epi32(_mm512_madd_epi16(y, f), 15), y);
        }
    } else {
        const __m512i fy = _mm512_srai_epi32(_mm512_sub_epi32(r.k1, k1r2), 3);
        my = _mm512_srai_epi32(_mm512_madd_epi16(y, fy), 15);
        const __m512i fx1 =
            _mm512_srai_epi32(_mm512_mullo_epi32(_mm512_add_epi32(_mm512_set1_epi32(19661), _mm512_srai_epi32(y, 1)),
                                                 _mm512_sub_epi32(k32768, r2)),
                              15);
        const __m512i moved = _mm512_srai_epi32(_mm512_mullo_epi32(x, fx1), 15);
        mx = _mm512_srai_epi32(_mm512_mullo_epi32(moved, r.k0), 15);
    }
    const __m512 dx = _mm512_cvtepi32_ps(ScaleMove(mx, r.hiX, r.loX));
    const __m512 dy = _mm512_cvtepi32_ps(ScaleMove(my, r.hiY, r.loY));
    const __m512 ndx = _mm512_castsi512_ps(_mm512_xor_si512(_mm512_castps_si512(dx), _mm512_set1_epi32(INT32_MIN)));
    const __m512i sx =
        _mm512_add_epi32(Xs, _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(dx, r.c), _mm512_mul_ps(dy, r.s))));
    const __m512i sy =
        _mm512_add_epi32(r.Ys, _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(ndx, r.s), _mm512_mul_ps(dy, r.c))));
    const __m512i ix = _mm512_srai_epi32(sx, 15), iy = _mm512_srai_epi32(sy, 15), one = _mm512_set1_epi32(1);
    ok = _mm512_mask_cmpge_epi32_mask(ok, ix, _mm512_setzero_si512());
    ok = _mm512_mask_cmpge_epi32_mask(ok, iy, _mm512_setzero_si512());
    ok = _mm512_mask_cmplt_epi32_mask(ok, _mm512_add_epi32(ix, one), r.W);
    ok = _mm512_mask_cmplt_epi32_mask(ok, _mm512_add_epi32(iy, one), r.H);
    sxo = sx;
    syo = sy;
    return ok;
}

// Put (packed 4:2:2, with chroma) of the sixteen pixels X .. X + 15 of a row
// from their Q15 source positions, for the lanes set in `ok` (inside the
// source with a pixel to the right and below): the same bilinear luma (its
// last step in 64 bits) and the same chroma pair bytes, written with one
// masked store (and the Cb byte before the row's first pixel when X is odd).
// `rowPitch` is the pitch in every lane, `wide` whether it reaches 2^15.
QFR_AVX512BW inline void Put16(const uint8_t* src, __m512i rowPitch, bool widePitch, uint8_t* row, int32_t X,
                               __m512i sx, __m512i sy, uint32_t ok)
{
    const __mmask16 m = (__mmask16)ok;
    const __m512i q = _mm512_set1_epi32(32767), lo8 = _mm512_set1_epi32(0xFF);
    const __m512i ix = _mm512_srai_epi32(sx, 15), iy = _mm512_srai_epi32(sy, 15);
    const __m512i fx = _mm512_and_si512(sx, q), fy = _mm512_and_si512(sy, q);
    // iy below 2^15 in the lanes read: a multiply-add when the pitch is too
    const __m512i r0 = widePitch ? _mm512_mullo_epi32(iy, rowPitch) : _mm512_madd_epi16(iy, rowPitch);
    const __m512i o0 = _mm512_add_epi32(r0, _mm512_slli_epi32(ix, 1));
    const __m512i o1 = _mm512_add_epi32(o0, rowPitch);
    // One word of the upper row holds both lumas and the pair's chroma: Y0
    // Cb Y1 Cr from an even pixel, Cb Y Cr Y from the byte before an odd one.
    const __m512i par = _mm512_and_si512(ix, _mm512_set1_epi32(1)), sh = _mm512_slli_epi32(par, 3);
    const __m512i oc = _mm512_sub_epi32(o0, par);
    const __m512i zero = _mm512_setzero_si512();
    const __m512i wc = _mm512_mask_i32gather_epi32(zero, m, oc, src, 1);
    const __m512i w1 = _mm512_mask_i32gather_epi32(zero, m, o1, src, 1);
    const __m512i w0 = _mm512_srlv_epi32(wc, sh);
    // QFR_Bilinear's integers through 16-bit multiply-adds (fx and fy below
    // 2^15 with a zero upper half, so each lane's product is exact):
    //   a = p00 * 32768 + (p01 - p00) * fx, b alike from the lower row;
    //   (a * (32768 - fy) + b * fy) >> 30 = v >> 30 with v = a * 32768 + d * fy,
    //   d = b - a = dh * 256 + dl (0 <= dl < 256, |dh| < 2^15), and
    //   v >> 8 = a * 128 + dh * fy + (dl * fy >> 8), below 2^31.
    auto lerp = [&](__m512i w) QFR_AVX512BW {
        const __m512i p0 = _mm512_and_si512(w, lo8), p1 = _mm512_and_si512(_mm512_srli_epi32(w, 16), lo8);
        return _mm512_add_epi32(_mm512_slli_epi32(p0, 15), _mm512_madd_epi16(_mm512_sub_epi32(p1, p0), fx));
    };
    const __m512i a = lerp(w0), d = _mm512_sub_epi32(lerp(w1), a);
    const __m512i dh = _mm512_srai_epi32(d, 8), dl = _mm512_and_si512(d, lo8);
    const __m512i v8 = _mm512_add_epi32(_mm512_add_epi32(_mm512_slli_epi32(a, 7), _mm512_madd_epi16(dh, fy)),
                                        _mm512_srli_epi32(_mm512_madd_epi16(dl, fy), 8));
    const __m512i luma = _mm512_srai_epi32(v8, 22);
    const __m512i cb = _mm512_and_si512(_mm512_srlv_epi32(wc, _mm512_sub_epi32(_mm512_set1_epi32(8), sh)), lo8);
    const __m512i cr = _mm512_and_si512(_mm512_srlv_epi32(wc, _mm512_sub_epi32(_mm512_set1_epi32(24), sh)), lo8);
    // Byte 2k + 1 after pixel X + k: its Cr when X + k is odd, else the Cb of
    // pixel X + k + 1 (the next lane's; none for the last).
    const bool oddX = X & 1;
    const uint32_t oddLanes = oddX ? 0x5555u : 0xAAAAu;  // lanes k with X + k odd
    const __m512i high = _mm512_mask_blend_epi32((__mmask16)oddLanes, _mm512_alignr_epi32(zero, cb, 1), cr);
    const uint32_t chroma = (ok & oddLanes) | ((ok >> 1) & ~oddLanes & 0x7FFFu);
    // Lane k's luma at byte 2k, its chroma byte at 2k + 1: one 16-bit word a lane.
    const uint32_t mask = _pdep_u32(ok, 0x55555555u) | _pdep_u32(chroma, 0xAAAAAAAAu);
    const __m256i bytes = _mm512_cvtepi32_epi16(_mm512_or_si512(luma, _mm512_slli_epi32(high, 8)));
    _mm256_mask_storeu_epi8(row + 2 * (size_t)X, (__mmask32)mask, bytes);
    if (oddX && (ok & 1)) row[2 * (size_t)X - 1] = (uint8_t)_mm_cvtsi128_si32(_mm512_castsi512_si128(cb));
}

// Pixels X .. xb of row Y sixteen at a time, the last group masked (in one
// function, so that the lens's constants are set up once per row); returns
// past xb. A run of up to sixteen groups goes through each stage (edge
// distances, lens, sampling) before the next stage starts: one group's chain
// of dependent steps is long, and stage by stage the groups overlap in the
// processor (the same steps, a third less time).
QFR_AVX512BW int32_t RollRow(const QFR_RADIAL& L, const RollSpan& g, int32_t X, int32_t xb, int32_t Y,
                             const uint8_t* src, int32_t pitch, uint8_t* row)
{
    constexpr int32_t kRun = 16;  // groups a run
    const Row16 r = MakeRow16(L, g, Y);
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i rowPitch = _mm512_set1_epi32(pitch);
    const bool widePitch = pitch >= 32768;
    // The lanes' columns as floats (exact below 2^24) and in Q15, stepped by 16.
    __m512 px = _mm512_add_ps(_mm512_set1_ps((float)X), _mm512_cvtepi32_ps(lane));
    __m512i Xs = _mm512_slli_epi32(_mm512_add_epi32(_mm512_set1_epi32(X), lane), 15);
    __m512i d1[kRun], d2[kRun], sx[kRun], sy[kRun];
    uint32_t ok[kRun];
    while (X <= xb) {
        const int32_t n = std::min(kRun, (xb - X) / 16 + 1);
        for (int32_t k = 0; k < n; ++k) {
            d1[k] = Dist16(px, r.py, r.left);
            d2[k] = Dist16(px, r.py, r.top);
            px = _mm512_add_ps(px, _mm512_set1_ps(16.f));
        }
        for (int32_t k = 0; k < n; ++k) {
            ok[k] = Roll16(r, d1[k], d2[k], Xs, sx[k], sy[k]);
            Xs = _mm512_add_epi32(Xs, _mm512_set1_epi32(16 << 15));
        }
        const int32_t last = X + 16 * (n - 1);
        if (xb - last < 15) ok[n - 1] &= (1u << (xb - last + 1)) - 1;  // the row's last group: lanes past xb stay out
        for (int32_t k = 0; k < n; ++k)
            if (ok[k]) Put16(src, rowPitch, widePitch, row, X + 16 * k, sx[k], sy[k], ok[k]);
        X += 16 * n;
    }
    return X;
}

// The same path eight pixels at a time for processors with AVX2 only (no
// fused multiply-add either: each lane does the scalar path's float steps).
#define QFR_AVX2 __attribute__((target("avx2")))

struct Edge8 {
    __m256 cx, cy, ex, ey, inv, rowTerm;
    bool empty;
};

QFR_AVX2 inline Edge8 MakeEdge8(const RollSpan& g, float ex, float ey, float inv, __m256 py)
{
    Edge8 e;
    e.cx = _mm256_set1_ps(g.cx0);
    e.cy = _mm256_set1_ps(g.cy0);
    e.ex = _mm256_set1_ps(ex);
    e.ey = _mm256_set1_ps(ey);
    e.inv = _mm256_set1_ps(inv);
    e.rowTerm = _mm256_mul_ps(_mm256_sub_ps(py, e.cy), e.ey);
    e.empty = inv == 0.f;
    return e;
}

// Dist16 for eight pixels.
QFR_AVX2 inline __m256i Dist8(__m256 px, __m256 py, const Edge8& e)
{
    if (e.empty) return _mm256_setzero_si256();
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 t = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_sub_ps(px, e.cx), e.ex), e.rowTerm), e.inv);
    const __m256 on = _mm256_and_ps(_mm256_cmp_ps(t, _mm256_setzero_ps(), _CMP_NLT_UQ),
                                    _mm256_cmp_ps(t, _mm256_set1_ps(1.f), _CMP_NGT_UQ));
    const __m256i ox =
        _mm256_cvttps_epi32(_mm256_add_ps(_mm256_sub_ps(_mm256_add_ps(e.cx, _mm256_mul_ps(t, e.ex)), px), half));
    const __m256i oy =
        _mm256_cvttps_epi32(_mm256_add_ps(_mm256_sub_ps(_mm256_add_ps(e.cy, _mm256_mul_ps(t, e.ey)), py), half));
    const __m256i oxy = _mm256_or_si256(_mm256_and_si256(ox, _mm256_set1_epi32(0xFFFF)), _mm256_slli_epi32(oy, 16));
    const __m256i d2 = _mm256_madd_epi16(oxy, oxy);
    const __m256i d = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_sqrt_ps(_mm256_cvtepi32_ps(d2)), half));
    return _mm256_and_si256(d, _mm256_castps_si256(on));
}

QFR_AVX2 inline __m256i ScaleMove8(__m256i d, __m256i hi, __m256i lo)
{
    return _mm256_add_epi32(_mm256_madd_epi16(d, hi), _mm256_srai_epi32(_mm256_madd_epi16(d, lo), 15));
}

struct Row8 {
    Edge8 left, top;
    __m256 py, c, s;
    __m256i k0, k1, stepX, stepY, hiX, loX, hiY, loY, Ys, W, H;
    bool eye, eyeStill;
};

QFR_AVX2 inline Row8 MakeRow8(const QFR_RADIAL& L, const RollSpan& g, int32_t Y)
{
    Row8 r;
    r.py = _mm256_set1_ps((float)Y);
    r.left = MakeEdge8(g, g.lx, g.ly, g.il, r.py);
    r.top = MakeEdge8(g, g.tx, g.ty, g.it, r.py);
    r.c = _mm256_set1_ps(g.c);
    r.s = _mm256_set1_ps(g.s);
    r.k0 = _mm256_set1_epi32(L.k0);
    r.k1 = _mm256_set1_epi32(L.k1);
    r.stepX = _mm256_set1_epi32(L.stepX);
    r.stepY = _mm256_set1_epi32(L.stepY);
    r.hiX = _mm256_set1_epi32(L.halfX >> 15);
    r.loX = _mm256_set1_epi32(L.halfX & 32767);
    r.hiY = _mm256_set1_epi32(L.halfY >> 15);
    r.loY = _mm256_set1_epi32(L.halfY & 32767);
    r.Ys = _mm256_set1_epi32(Y << 15);
    r.W = _mm256_set1_epi32(g.W);
    r.H = _mm256_set1_epi32(g.H);
    r.eye = L.type == QFR_TYPE_EYE;
    r.eyeStill = r.eye && L.k1 == 0;
    return r;
}

// Roll16 for eight pixels; the lanes kept come back all ones.
QFR_AVX2 inline __m256i Roll8(const Row8& r, __m256i d1, __m256i d2, __m256i Xs, __m256i& sxo, __m256i& syo)
{
    const __m256i k32768 = _mm256_set1_epi32(32768);
    const __m256i x = _mm256_sub_epi32(_mm256_madd_epi16(d1, r.stepX), k32768);
    const __m256i y = _mm256_sub_epi32(_mm256_madd_epi16(d2, r.stepY), k32768);
    const __m256i r2 = _mm256_add_epi32(_mm256_srli_epi32(_mm256_mullo_epi32(x, x), 15),
                                        _mm256_srli_epi32(_mm256_mullo_epi32(y, y), 15));
    // r2 below 2^17 on every lane: a signed comparison holds.
    __m256i ok = _mm256_cmpgt_epi32(k32768, r2);
    if (_mm256_testz_si256(ok, ok)) return ok;
    const __m256i k1r2 = _mm256_srai_epi32(_mm256_madd_epi16(r.k1, r2), 15);
    __m256i mx, my;
    if (r.eye) {
        if (r.eyeStill) {
            mx = my = _mm256_setzero_si256();
        } else {
            const __m256i f = _mm256_add_epi32(_mm256_sub_epi32(k32768, r.k1), k1r2);
            mx = _mm256_sub_epi32(_mm256_srai_epi32(_mm256_madd_epi16(x, f), 15), x);
            my = _mm256_sub_epi32(_mm256_srai_epi32(_mm256_madd_epi16(y, f), 15), y);
        }
    } else {
        const __m256i fy = _mm256_srai_epi32(_mm256_sub_epi32(r.k1, k1r2), 3);
        my = _mm256_srai_epi32(_mm256_madd_epi16(y, fy), 15);
        const __m256i fx1 =
            _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_add_epi32(_mm256_set1_epi32(19661), _mm256_srai_epi32(y, 1)),
                                                 _mm256_sub_epi32(k32768, r2)),
                              15);
        const __m256i moved = _mm256_srai_epi32(_mm256_mullo_epi32(x, fx1), 15);
        mx = _mm256_srai_epi32(_mm256_mullo_epi32(moved, r.k0), 15);
    }
    const __m256 dx = _mm256_cvtepi32_ps(ScaleMove8(mx, r.hiX, r.loX));
    const __m256 dy = _mm256_cvtepi32_ps(ScaleMove8(my, r.hiY, r.loY));
    const __m256 ndx = _mm256_castsi256_ps(_mm256_xor_si256(_mm256_castps_si256(dx), _mm256_set1_epi32(INT32_MIN)));
    const __m256i sx =
        _mm256_add_epi32(Xs, _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(dx, r.c), _mm256_mul_ps(dy, r.s))));
    const __m256i sy =
        _mm256_add_epi32(r.Ys, _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(ndx, r.s), _mm256_mul_ps(dy, r.c))));
    const __m256i ix = _mm256_srai_epi32(sx, 15), iy = _mm256_srai_epi32(sy, 15), one = _mm256_set1_epi32(1);
    const __m256i none = _mm256_set1_epi32(-1);
    ok = _mm256_and_si256(ok, _mm256_cmpgt_epi32(ix, none));
    ok = _mm256_and_si256(ok, _mm256_cmpgt_epi32(iy, none));
    ok = _mm256_and_si256(ok, _mm256_cmpgt_epi32(r.W, _mm256_add_epi32(ix, one)));
    ok = _mm256_and_si256(ok, _mm256_cmpgt_epi32(r.H, _mm256_add_epi32(iy, one)));
    sxo = sx;
    syo = sy;
    return ok;
}

// Put16 for eight pixels (`ok` all ones in the lanes to write). The sixteen
// bytes of pixels X .. X + 7 are read, blended and written back when `whole`
// (all eight within the row's span), else written byte by byte.
QFR_AVX2 inline void Put8(const uint8_t* src, __m256i rowPitch, bool widePitch, uint8_t* row, int32_t X, __m256i sx,
                          __m256i sy, __m256i ok, bool whole)
{
    const __m256i q = _mm256_set1_epi32(32767), lo8 = _mm256_set1_epi32(0xFF);
    const __m256i ix = _mm256_srai_epi32(sx, 15), iy = _mm256_srai_epi32(sy, 15);
    const __m256i fx = _mm256_and_si256(sx, q), fy = _mm256_and_si256(sy, q);
    const __m256i r0 = widePitch ? _mm256_mullo_epi32(iy, rowPitch) : _mm256_madd_epi16(iy, rowPitch);
    const __m256i o0 = _mm256_add_epi32(r0, _mm256_slli_epi32(ix, 1));
    const __m256i o1 = _mm256_add_epi32(o0, rowPitch);
    const __m256i par = _mm256_and_si256(ix, _mm256_set1_epi32(1)), sh = _mm256_slli_epi32(par, 3);
    const __m256i oc = _mm256_sub_epi32(o0, par);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i wc = _mm256_mask_i32gather_epi32(zero, (const int*)src, oc, ok, 1);
    const __m256i w1 = _mm256_mask_i32gather_epi32(zero, (const int*)src, o1, ok, 1);
    const __m256i w0 = _mm256_srlv_epi32(wc, sh);
    auto lerp = [&](__m256i w) QFR_AVX2 {
        const __m256i p0 = _mm256_and_si256(w, lo8), p1 = _mm256_and_si256(_mm256_srli_epi32(w, 16), lo8);
        return _mm256_add_epi32(_mm256_slli_epi32(p0, 15), _mm256_madd_epi16(_mm256_sub_epi32(p1, p0), fx));
    };
    const __m256i a = lerp(w0), d = _mm256_sub_epi32(lerp(w1), a);
    const __m256i dh = _mm256_srai_epi32(d, 8), dl = _mm256_and_si256(d, lo8);
    const __m256i v8 = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(a, 7), _mm256_madd_epi16(dh, fy)),
                                        _mm256_srli_epi32(_mm256_madd_epi16(dl, fy), 8));
    const __m256i luma = _mm256_srai_epi32(v8, 22);
    const __m256i cb = _mm256_and_si256(_mm256_srlv_epi32(wc, _mm256_sub_epi32(_mm256_set1_epi32(8), sh)), lo8);
    const __m256i cr = _mm256_and_si256(_mm256_srlv_epi32(wc, _mm256_sub_epi32(_mm256_set1_epi32(24), sh)), lo8);
    // Byte 2k + 1 after pixel X + k: its Cr when X + k is odd, else the Cb of
    // pixel X + k + 1 (the next lane's; none for the last).
    const bool oddX = X & 1;
    const __m256i oddLanes =
        oddX ? _mm256_setr_epi32(-1, 0, -1, 0, -1, 0, -1, 0) : _mm256_setr_epi32(0, -1, 0, -1, 0, -1, 0, -1);
    const __m256i next = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7);
    const __m256i notLast = _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, -1, 0);
    const __m256i high = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(cb, next), cr, oddLanes);
    const __m256i chroma = _mm256_or_si256(
        _mm256_and_si256(ok, oddLanes),
        _mm256_andnot_si256(oddLanes, _mm256_and_si256(_mm256_permutevar8x32_epi32(ok, next), notLast)));
    // Lane k's luma at byte 2k, its chroma byte at 2k + 1; the bytes to write alike.
    auto words = [](__m256i v) QFR_AVX2 {
        return _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi32(v, v), 0x08));
    };
    const __m128i bytes = words(_mm256_or_si256(luma, _mm256_slli_epi32(high, 8)));
    const __m128i mask =
        words(_mm256_or_si256(_mm256_and_si256(ok, lo8), _mm256_and_si256(chroma, _mm256_set1_epi32(0xFF00))));
    uint8_t* at = row + 2 * (size_t)X;
    if (whole) {
        const __m128i old = _mm_loadu_si128((const __m128i*)at);
        _mm_storeu_si128((__m128i*)at, _mm_blendv_epi8(old, bytes, mask));
    } else {
        alignas(16) uint8_t b[16], m[16];
        _mm_store_si128((__m128i*)b, bytes);
        _mm_store_si128((__m128i*)m, mask);
        for (int i = 0; i < 16; ++i)
            if (m[i]) at[i] = b[i];
    }
    if (oddX && (_mm256_movemask_ps(_mm256_castsi256_ps(ok)) & 1))
        row[2 * (size_t)X - 1] = (uint8_t)_mm_cvtsi128_si32(_mm256_castsi256_si128(cb));
}

// RollRow eight pixels at a time.
QFR_AVX2 int32_t RollRow8(const QFR_RADIAL& L, const RollSpan& g, int32_t X, int32_t xb, int32_t Y, const uint8_t* src,
                          int32_t pitch, uint8_t* row)
{
    constexpr int32_t kRun = 16;  // groups a run
    const Row8 r = MakeRow8(L, g, Y);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i rowPitch = _mm256_set1_epi32(pitch);
    const bool widePitch = pitch >= 32768;
    __m256 px = _mm256_add_ps(_mm256_set1_ps((float)X), _mm256_cvtepi32_ps(lane));
    __m256i Xs = _mm256_slli_epi32(_mm256_add_epi32(_mm256_set1_epi32(X), lane), 15);
    __m256i d1[kRun], d2[kRun], sx[kRun], sy[kRun], ok[kRun];
    while (X <= xb) {
        const int32_t n = std::min(kRun, (xb - X) / 8 + 1);
        for (int32_t k = 0; k < n; ++k) {
            d1[k] = Dist8(px, r.py, r.left);
            d2[k] = Dist8(px, r.py, r.top);
            px = _mm256_add_ps(px, _mm256_set1_ps(8.f));
        }
        for (int32_t k = 0; k < n; ++k) {
            ok[k] = Roll8(r, d1[k], d2[k], Xs, sx[k], sy[k]);
            Xs = _mm256_add_epi32(Xs, _mm256_set1_epi32(8 << 15));
        }
        const int32_t last = X + 8 * (n - 1);
        if (xb - last < 7)  // the row's last group: lanes past xb stay out
            ok[n - 1] = _mm256_and_si256(ok[n - 1], _mm256_cmpgt_epi32(_mm256_set1_epi32(xb - last + 1), lane));
        for (int32_t k = 0; k < n; ++k)
            if (!_mm256_testz_si256(ok[k], ok[k]))
                Put8(src, rowPitch, widePitch, row, X + 8 * k, sx[k], sy[k], ok[k], X + 8 * k + 7 <= xb);
        X += 8 * n;
    }
    return X;
}
#endif
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The lens rectangle (upright frame) turned into the image: its corners
// C0..C3 and the image's columns X0..X1 and rows Y0..Y1 they span.
struct TurnedRect {
    float cx[4], cy[4];
    int32_t X0, Y0, X1, Y1;
};

// False when the turned rectangle misses the W x H image.
bool TurnRect(const QFR_TURN& turn, const QRECT& rect, int32_t W, int32_t H, TurnedRect& t)
{
    const float ux[4] = {(float)rect.left, (float)rect.right, (float)rect.right, (float)rect.left};
    const float uy[4] = {(float)rect.top, (float)rect.top, (float)rect.bottom, (float)rect.bottom};
    float bx0 = 1e30f, by0 = 1e30f, bx1 = -1e30f, by1 = -1e30f;
    for (int i = 0; i < 4; ++i) {
        QFR_ToImage(&turn, ux[i], uy[i], &t.cx[i], &t.cy[i]);
        bx0 = std::fmin(bx0, t.cx[i]);
        by0 = std::fmin(by0, t.cy[i]);
        bx1 = std::fmax(bx1, t.cx[i]);
        by1 = std::fmax(by1, t.cy[i]);
    }
    t.X0 = bx0 < 0 ? 0 : (int32_t)bx0;
    t.Y0 = by0 < 0 ? 0 : (int32_t)by0;
    t.X1 = bx1 > W - 1 ? W - 1 : (int32_t)bx1;
    t.Y1 = by1 > H - 1 ? H - 1 : (int32_t)by1;
    return t.X1 >= t.X0 && t.Y1 >= t.Y0;
}

// Distance from P to an edge from C0 along e: the foot point's offset
// rounded to whole pixels, then the rounded length (0 beyond the edge).
inline int64_t EdgeDist(const RollSpan& g, float px, float py, float ex, float ey, float inv)
{
    if (inv == 0.f) return 0;
    const float t = ((px - g.cx0) * ex + (py - g.cy0) * ey) * inv;
    if (t < 0.f || t > 1.f) return 0;
    const int32_t ox = (int32_t)(g.cx0 + t * ex - px + 0.5f), oy = (int32_t)(g.cy0 + t * ey - py + 0.5f);
    return (int64_t)(std::sqrt((float)(ox * ox + oy * oy)) + 0.5f);
}

// Narrows X .. xb of row Y to the pixels the lens may move: those whose
// normalised position (edge distances times the steps) lies within the unit
// circle widened by three pixels of rounding on each axis; false when none
// does. The pixels left out keep r2 >= 1 on every path.
bool LensSpan(const QFR_RADIAL& L, const RollSpan& g, int32_t Y, int32_t& xa, int32_t& xb)
{
    const double tl = std::sqrt((double)g.tx * g.tx + (double)g.ty * g.ty);
    const double ll = std::sqrt((double)g.lx * g.lx + (double)g.ly * g.ly);
    if (tl <= 0 || ll <= 0) return true;
    const double su = L.stepX / 32768.0, sv = L.stepY / 32768.0;
    // u(X) = au X + bu, v(X) = av X + bv.
    const double au = g.tx / tl * su, bu = (-(double)g.cx0 * g.tx + ((double)Y - g.cy0) * g.ty) / tl * su - 1;
    const double av = g.lx / ll * sv, bv = (-(double)g.cx0 * g.lx + ((double)Y - g.cy0) * g.ly) / ll * sv - 1;
    const double R = 1.0001 + 3.0 * std::sqrt(su * su + sv * sv);
    const double A = au * au + av * av, B = 2 * (au * bu + av * bv), C = bu * bu + bv * bv - R * R;
    const double disc = B * B - 4 * A * C;
    if (A <= 0) return true;
    if (disc < 0) return false;
    const double root = std::sqrt(disc);
    const double lo = std::floor((-B - root) / (2 * A)) - 1, hi = std::ceil((-B + root) / (2 * A)) + 1;
    if (lo > xa) xa = lo > xb ? xb + 1 : (int32_t)lo;
    if (hi < xb) xb = hi < xa ? xa - 1 : (int32_t)hi;
    return xa <= xb;
}

// Pixels X .. xb of row Y one at a time: the steps RollRow takes lane by
// lane. `row` is row Y of the output.
void RollRowPlain(const QFR_RADIAL& L, const RollSpan& g, int32_t X, int32_t xb, int32_t Y, const View& src,
                  uint8_t* row)
{
    const float fy = (float)Y;
    for (; X <= xb; ++X) {
        const int64_t d1 = EdgeDist(g, (float)X, fy, g.lx, g.ly, g.il),
                      d2 = EdgeDist(g, (float)X, fy, g.tx, g.ty, g.it);
        const int64_t x = d1 * L.stepX - 32768, y = d2 * L.stepY - 32768;
        const int64_t r2 = ((x * x) >> 15) + ((y * y) >> 15);
        if (r2 >= 32768) continue;
        int64_t xl = x, yl = y;
        Lens(L, r2, xl, yl);
        const float dx = (float)(((xl - x) * L.halfX) >> 15), dy = (float)(((yl - y) * L.halfY) >> 15);
        const int64_t sx = ((int64_t)X << 15) + (int64_t)(dx * g.c + dy * g.s);
        const int64_t sy = ((int64_t)Y << 15) + (int64_t)(-dx * g.s + dy * g.c);
        const int64_t ix = sx >> 15, iy = sy >> 15;
        if (ix < 0 || iy < 0 || ix + 1 >= g.W || iy + 1 >= g.H) continue;
        Put(src, row, X, true, sx, sy, 2);
    }
}

// The rolled path (packed 4:2:2): the lens rectangle (upright frame) is
// turned into the image and scanned there.
int32_t RolledPass(QFR_OBJECT* o, QFR_IMAGE* in, QFR_IMAGE* out, const QRECT& rect)
{
    QFR_RADIAL& L = o->radial;
    const int32_t w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w < 2 || h < 2) return QFR_OK;
    SetSteps(L, w, h);
    const int32_t W = in->width, H = in->height;
    TurnedRect t;
    if (!TurnRect(o->turn, rect, W, H, t)) return QFR_OK;
    const float* cx = t.cx;
    const float* cy = t.cy;
    const int32_t X0 = t.X0, Y0 = t.Y0, X1 = t.X1, Y1 = t.Y1;
    // Edges C0-C3 (left) and C0-C1 (top).
    const float lx = cx[3] - cx[0], ly = cy[3] - cy[0], tx = cx[1] - cx[0], ty = cy[1] - cy[0];
    const float ll = lx * lx + ly * ly, tl = tx * tx + ty * ty;
    const float il = ll > 0.f ? 1.f / ll : 0.f, it = tl > 0.f ? 1.f / tl : 0.f;
    const RollSpan g{cx[0], cy[0], lx, ly, il, tx, ty, it, o->turn.c, o->turn.s, W, H};
    const bool inPlace = !out || out->data == in->data;
    QFR_Buf<uint8_t> band(o->mem);
    // The bytes the scan may write: the pairs of columns X0 .. X1.
    const int32_t c0 = 2 * (X0 & ~1), c1 = std::min(2 * ((X1 | 1) + 1), 2 * W);
    const int32_t bandPitch = (c1 - c0 + 3) & ~3;
    uint8_t* dst;
    int32_t dstPitch;
    // In place, the band holds the rows' output: each row's span of the
    // rectangle within the lens's reach (its pairs of columns; the scan writes
    // nothing outside it) is copied in before the row is scanned and back when
    // every row is done (rows read the input's others). A row crosses the
    // turned rectangle in at most two spans; those within the lens's reach
    // are kept for the way back.
    QFR_Buf<int32_t> reach(o->mem);
    auto copySpan = [&](int32_t Y, int32_t xa, int32_t xb, auto&& copy) {
        const int32_t b0 = 2 * (xa & ~1), b1 = std::min(2 * ((xb | 1) + 1), 2 * W);
        copy(band.p + (size_t)(Y - Y0) * bandPitch + (b0 - c0), in->data + (size_t)Y * in->pitch + b0,
             (size_t)(b1 - b0));
    };
    if (inPlace) {
        if (!band.Alloc((int64_t)bandPitch * (Y1 - Y0 + 1)) || !reach.Alloc((int64_t)4 * (Y1 - Y0 + 1)))
            return QFR_NO_MEMORY;
        dst = band.p - (std::ptrdiff_t)Y0 * bandPitch - c0;
        dstPitch = bandPitch;
    } else {
        dst = out->data;
        dstPitch = out->pitch;
    }
#ifdef QFR_HAVE_ROLL16
    static const bool wideCpu =
        qsvl::CpuHas(qsvl::kCpuAvx512f | qsvl::kCpuAvx512dq | qsvl::kCpuAvx512vl | qsvl::kCpuAvx512bw) &&
        __builtin_cpu_supports("bmi2");
    static const bool avx2Cpu = qsvl::CpuHas(qsvl::kCpuAvx2);
    const bool fits = o->kernels != 1 && Roll16Fits(L, w, h, W, H, in->pitch);
    const bool wide = wideCpu && o->kernels == 0 && fits, eight = !wide && avx2Cpu && fits;
#endif
    // A row reads the rows within the lens's move of it: the upright frame's
    // vertical move (at most an eighth of k1 of the half height for the
    // slender lens, k1 of it for the eyes) and the roll's share of the
    // horizontal one (at most k1 of the half width). Each row asks for the
    // input row that far below and eight more, so that the row is in cache
    // when the first row reads it (reads through computed positions are no
    // stream the processor follows, and the scan waited for them: an eighth
    // of the close-up's slender lens). A hint only: the bytes do not change.
    const int64_t moveY = ((int64_t)L.k1 * h) >> (L.type == QFR_TYPE_EYE ? 16 : 19);
    const int64_t moveX = ((int64_t)L.k1 * w) >> 16;
    const int32_t lead =
        (int32_t)std::min<int64_t>(128, 8 + moveY + (int64_t)((float)moveX * std::fabs(o->turn.s) + 1.f));
    // Each row is written from the input alone (in place, into the band's
    // copy): bands of rows at once.
    qthr::ForRowBands(o->threads, Y0, Y1 + 1, 16, [&](int32_t top, int32_t bottom) {
        for (int32_t Y = top; Y < bottom; ++Y) {
            // The row's spans: across the rectangle (xa, xb) and within the
            // lens's reach (a, b; none when a > b).
            int32_t n = 0, xa[2], xb[2], a[2], b[2];
            QFR_ForQuadRow(cx, cy, Y, X0, X1, [&](int32_t l, int32_t r) {
                if (n == 2) return;
                xa[n] = a[n] = l;
                xb[n] = b[n] = r;
                if (l > r || !LensSpan(L, g, Y, a[n], b[n])) a[n] = 1, b[n] = 0;
                ++n;
            });
            if (inPlace) {
                int32_t* keep = reach.p + (size_t)(Y - Y0) * 4;
                for (int32_t k = 0; k < 2; ++k) {
                    keep[2 * k] = k < n ? a[k] : 1;
                    keep[2 * k + 1] = k < n ? b[k] : 0;
                    if (k < n && a[k] <= b[k])
                        copySpan(Y, a[k], b[k], [](uint8_t* d, const uint8_t* i, size_t m) { std::memcpy(d, i, m); });
                }
            }
            if (Y + lead <= Y1) {
                const uint8_t* ahead = in->data + (size_t)(Y + lead) * in->pitch;
                for (int32_t c = c0; c < c1; c += 64) __builtin_prefetch(ahead + c);
            }
            uint8_t* row = dst + (size_t)Y * dstPitch;
            for (int32_t k = 0; k < n; ++k) {
                int32_t X = xa[k];
#ifdef QFR_HAVE_ROLL16
                // Sixteen or eight pixels at a time: the same steps as below, lane by lane.
                if (wide || eight) {
                    if (a[k] <= b[k]) {
                        if (wide)
                            RollRow(L, g, a[k], b[k], Y, in->data, in->pitch, row);
                        else
                            RollRow8(L, g, a[k], b[k], Y, in->data, in->pitch, row);
                    }
                    X = xb[k] + 1;
                }
#endif
                RollRowPlain(L, g, X, xb[k], Y, View{in->data, in->pitch}, row);
            }
        }
    });
    // Back into the image once every row is done, in bands of rows too.
    if (inPlace)
        qthr::ForRowBands(o->threads, Y0, Y1 + 1, 64, [&](int32_t top, int32_t bottom) {
            for (int32_t y = top; y < bottom; ++y) {
                const int32_t* keep = reach.p + (size_t)(y - Y0) * 4;
                for (int32_t k = 0; k < 2; ++k)
                    if (keep[2 * k] <= keep[2 * k + 1])
                        copySpan(y, keep[2 * k], keep[2 * k + 1],
                                 [](uint8_t* d, uint8_t* i, size_t m) { std::memcpy(i, d, m); });
            }
        });
    return QFR_OK;
}

// Warps an upright rectangle (image coordinates) without a roll.
int32_t UprightPass(QFR_OBJECT* o, QFR_IMAGE* in, QFR_IMAGE* out, const QRECT& r)
{
    const int32_t px = QFR_PixelBytes(in->layout);
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    if (w < 2 || h < 2) return QFR_OK;
    const bool inPlace = !out || out->data == in->data;
    uint8_t* at = in->data + (size_t)r.top * in->pitch + (size_t)r.left * px;
    if (!inPlace) {
        const View src{at, in->pitch};
        const View dst{out->data + (size_t)r.top * out->pitch + (size_t)r.left * px, out->pitch};
        LensPass(o->radial, src, dst, w, h, px, o->threads);
        return QFR_OK;
    }
    const int32_t cp = (w * px + 3) & ~3;
    QFR_Buf<uint8_t> copy(o->mem);
    if (!copy.Alloc((int64_t)cp * h)) return QFR_NO_MEMORY;
    for (int32_t y = 0; y < h; ++y) std::memcpy(copy.p + (size_t)y * cp, at + (size_t)y * in->pitch, (size_t)w * px);
    LensPass(o->radial, View{copy.p, cp}, View{at, in->pitch}, w, h, px, o->threads);
    return QFR_OK;
}

// Luma sharpening of an enlarged eye (packed 4:2:2): src -> dst, chroma
// copied; the outer four rows and columns unchanged.
void Sharpen(const uint8_t* src, int32_t sp, uint8_t* dst, int32_t dp, int32_t w, int32_t h)
{
    for (int32_t y = 0; y < h; ++y) std::memcpy(dst + (size_t)y * dp, src + (size_t)y * sp, (size_t)w * 2);
    for (int32_t y = 4; y < h - 4; ++y) {
        const uint8_t* r = src + (size_t)y * sp;
        uint8_t* o = dst + (size_t)y * dp;
        for (int32_t x = 4; x < w - 4; ++x) {
            auto Y = [&](int32_t dx, int32_t dy) {
                return (int32_t)r[(std::ptrdiff_t)dy * sp + (std::ptrdiff_t)(x + dx) * 2];
            };
            const int32_t d = Y(0, 0), u1 = Y(0, -1), u2 = Y(0, -2), d1 = Y(0, 1), d2 = Y(0, 2);
            const int32_t l1 = Y(-1, 0), l2 = Y(-2, 0), l3 = Y(-3, 0), r1 = Y(1, 0), r2 = Y(2, 0), r3 = Y(3, 0);
            const int32_t a = u1 > d1 ? u1 - d1 : d1 - u1, b = l1 > r1 ? l1 - r1 : r1 - l1;
            if ((a | b) <= 5) continue;
            int32_t v = d + ((146 * (14 * d - (2 * (u1 + d1 + l1 + r1) + u2 + d2 + l2 + r2 + l3 + r3))) >> 12);
            o[(size_t)x * 2] = (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
    }
}

struct Box {
    int32_t x0, y0, x1, y1;
};

Box EyeBox(QPOINT P, QPOINT Q)
{
    const float dx = (float)(Q.x - P.x), dy = (float)(Q.y - P.y);
    const int64_t L = (int64_t)(1024.f * std::sqrt(dx * dx + dy * dy) + 0.5f);
    const int32_t bw = (int32_t)((L * 1229) >> 20), bh = (int32_t)((L * 819) >> 20);
    Box b;
    b.x0 = (P.x + Q.x - bw + 1) >> 1;
    b.y0 = (P.y + Q.y - bh + 1) >> 1;
    b.x1 = b.x0 + bw;
    b.y1 = b.y0 + bh;
    return b;
}

int32_t Eye(QFR_OBJECT* o, QFR_IMAGE* in, QFR_IMAGE* out, const QRECT& lens, const Box& e)
{
    const int32_t Wp = o->Wp, Hp = o->Hp;
    const int32_t left = Max(0, e.x0 + lens.left), top = Max(0, e.y0 + lens.top);
    int32_t width = e.x1 - e.x0, height = e.y1 - e.y0;
    if (left + width > Wp) width = Wp - left - 1;
    if (top + height > Hp) height = Hp - top - 1;
    if (width < 4 || height < 4) return QFR_OK;
    width &= ~3;
    height &= ~3;
    const int32_t l = left & ~1, t = top & ~1;
    if (o->roll != 0) return RolledPass(o, in, out, QRECT{l, t, l + width - 1, t + height - 1});
    if (l + width > in->width || t + height > in->height) return QFR_OK;
    const int32_t px = QFR_PixelBytes(in->layout);
    const bool separate = out && out->data != in->data;
    QFR_IMAGE* img = separate ? out : in;
    uint8_t* inBox = in->data + (size_t)t * in->pitch + (size_t)l * px;
    uint8_t* box = img->data + (size_t)t * img->pitch + (size_t)l * px;
    const int32_t cp = (width * px + 3) & ~3;
    QFR_Buf<uint8_t> buf(o->mem);
    if (!buf.Alloc((int64_t)cp * height)) return QFR_NO_MEMORY;
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(buf.p + (size_t)y * cp, inBox + (size_t)y * in->pitch, (size_t)width * px);
    LensPass(o->radial, View{inBox, in->pitch}, View{buf.p, cp}, width - 1, height - 1, px, o->threads);
    if (in->layout == 3 && width >= 9 && height >= 9) {
        Sharpen(buf.p, cp, box, img->pitch, width, height);
    } else {
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(box + (size_t)y * img->pitch, buf.p + (size_t)y * cp, (size_t)width * px);
    }
    if (separate)
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(inBox + (size_t)y * in->pitch, box + (size_t)y * img->pitch, (size_t)width * px);
    return QFR_OK;
}

}  // namespace

void QFR_LensRect(QFR_OBJECT* o, QRECT* rect, int32_t cw, int32_t ch)
{
    const float s = (float)o->intensity / 50.0f;
    int32_t l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
    const int32_t o8 = (int32_t)(s * (float)(r - l) * 0.125f);
    l -= o8;
    r += o8;
    const int32_t t0 = t, b0 = b;
    t = t0 - (int32_t)(s * (float)(b0 - t0) * 0.125f);
    b = b0 + (int32_t)(s * (float)(b0 - t0) / 6.0f);
    l = Max(l, 0);
    t = Max(t, 0);
    r = Min(r, cw);
    b = Min(b, ch);
    const int32_t w = Max(4, Min(cw, r) - l);
    l = ((l + w > cw) ? cw - w - 1 : l) & ~1;
    l = Max(l, 0);
    const int32_t e = o->type == QFR_TYPE_SLENDER ? ((b - t) * 6554 + 32768) / 65536 : 0;
    int32_t h = (b + e > ch) ? ch - t - e : b - t;
    h = Max(4, h);
    t = ((t + e + h > ch) ? ch - h - 1 : t + e) & ~1;
    t = Max(t, 0);
    *rect = QRECT{l, t, l + (w & ~3), t + (h & ~3)};
}

int32_t QFR_LensWarp(QFR_OBJECT* o, QFR_IMAGE* in, QFR_IMAGE* out, const QRECT* region)
{
    if (o->roll != 0 && in->layout != 3) return QFR_BAD_ARG;  // 24-bit layouts are warped upright only
    SetParams(o);
    const QRECT r = *region;
    if (o->roll == 0 && (r.left < 0 || r.top < 0 || r.right > in->width || r.bottom > in->height)) return QFR_OK;
    if (o->type == QFR_TYPE_SLENDER) return o->roll != 0 ? RolledPass(o, in, out, r) : UprightPass(o, in, out, r);
    const QPOINT* a = o->radial.anchors;
    auto rel = [&](QPOINT p) { return QPOINT{p.x - r.left, p.y - r.top}; };
    Box e1 = EyeBox(rel(a[0]), rel(a[6])), e2 = EyeBox(rel(a[7]), rel(a[1]));
    if (e2.x0 < e1.x1) {
        const int32_t m = (e1.x1 + e2.x0) / 2;
        e1.x1 = m;
        e2.x0 = m;
    }
    int32_t rc = Eye(o, in, out, r, e2);
    if (rc == QFR_OK) rc = Eye(o, in, out, r, e1);
    return rc;
}
