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

int32_t QSM_MendKernel(QMEM_HANDLE hMem, uint8_t* first, int32_t pitch, const QIMG_MASK* mask, const QRECT* win,
                       int32_t c, int32_t level, QTHR_POOL* pool)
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
    // Pixel by pixel in place: bands of rows at once give the same bytes.
    qthr::ForRowBands(pool, win->top, win->bottom, 16, [&](int32_t top, int32_t bottom) {
        maskweight::Weights bw = wt;  // each band keeps its own row
        for (int32_t y = top; y < bottom; ++y) {
            bw.Row(y);
            uint8_t* row = first + (intptr_t)(y - win->top) * pitch;
            int32_t x = win->left;
#ifdef QSM_HAVE_PAIRS16
            static const bool wide = qsvl::CpuHas(qsvl::kCpuAvx512f);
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
