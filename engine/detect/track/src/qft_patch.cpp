/*
 * Face patch samplers: a small grey patch cut around a face centre at a
 * scale, by nearest neighbour from the caller's frame or bilinearly from a
 * grey working image; and the bilinear resampling of a whole image.
 */
#include "track/internal/qft_internal.h"

namespace {

enum { SPAN_NEAREST = 0, SPAN_PLANAR = 1, SPAN_BILINEAR = 2 };

// l is the source step per patch pixel in Q10, and ox, oy are the source position of patch pixel
// 0. Rows i0..i1 and columns j0..j1 are half-open; pixels outside them aren't written, so the
// patch keeps its earlier content there.
struct Span {
    int32_t l, ox, oy, i0, i1, j0, j1;
};

/* Written span of a patch; never lets a read leave the source. */
Span ComputeSpan(int32_t kind, int32_t srcW, int32_t srcH, int32_t pw, int32_t ph, float scale, int32_t cx, int32_t cy)
{
    Span s;
    s.l = (int32_t)(scale * 1024.0f);
    int32_t inv = (int32_t)(1024.0f / scale);
    // Half the patch width in source pixels: pw = 32 at scale 1.5 gives l = 1536 and m = 24.
    int32_t m = (pw * s.l + 512) >> 11;
    s.ox = cx - ((s.l * (pw >> 1) + 512) >> 10);
    s.oy = cy - ((s.l * (ph >> 1) + 512) >> 10);
    // Number of patch pixels hanging over each side, converted with the inverse scale. Continuing
    // the example with cx = 10: inv = 682 and nL = 10.
    int32_t nL = (inv * (m - cx + 1) + 512) >> 10;
    int32_t nT = (inv * (m - cy + 1) + 512) >> 10;
    int32_t nR = (inv * (cx + m - srcW + 1) + 512) >> 10;
    int32_t nB = (inv * (cy + m - srcH + 1) + 512) >> 10;
    s.j0 = 0;
    s.i0 = 0;
    s.j1 = pw;
    s.i1 = ph;
    // The first column is rounded up to a multiple of four: nL = 10 gives 12 in both variants. The
    // right end is not rounded.
    if (cx - m < 0) s.j0 = kind == SPAN_BILINEAR ? (nL + 3) & ~3 : 4 * (nL / 4 + 1);
    if (cy - m < 0) s.i0 = kind == SPAN_BILINEAR ? nT : nT + 1;
    if (srcW - 1 < cx + m) s.j1 = kind == SPAN_NEAREST ? pw - 1 - nR : pw - nR;
    if (srcH - 1 < cy + m) s.i1 = kind == SPAN_NEAREST ? ph - 1 - nB : ph - nB;
    if (s.j0 < 0) s.j0 = 0;
    if (s.i0 < 0) s.i0 = 0;
    if (s.j1 > pw) s.j1 = pw;
    if (s.i1 > ph) s.i1 = ph;
    /* Keep every read inside the source (the bounds above are meant to be
     * conservative; these loops only act where they are not). */
    if (kind == SPAN_BILINEAR) {
        // A bilinear sample also reads the next column and row, hence the + 1 in the far-edge
        // tests. The left edge moves in steps of four to stay a multiple of four; if it passes j1
        // the span is empty and the callers write nothing.
        auto pos = [&](int32_t k, int32_t o) { return o + ((k * s.l + (s.l >> 1) - 512) >> 10); };
        while (s.j0 < s.j1 && pos(s.j0, s.ox) < 0) s.j0 += 4;
        while (s.j1 > s.j0 && pos(s.j1 - 1, s.ox) + 1 > srcW - 1) --s.j1;
        while (s.i0 < s.i1 && pos(s.i0, s.oy) < 0) ++s.i0;
        while (s.i1 > s.i0 && pos(s.i1 - 1, s.oy) + 1 > srcH - 1) --s.i1;
    } else {
        auto pos = [&](int32_t k, int32_t o) { return o + ((k * s.l + 512) >> 10); };
        while (s.j0 < s.j1 && pos(s.j0, s.ox) < 0) s.j0 += 4;
        while (s.j1 > s.j0 && pos(s.j1 - 1, s.ox) > srcW - 1) --s.j1;
        while (s.i0 < s.i1 && pos(s.i0, s.oy) < 0) ++s.i0;
        while (s.i1 > s.i0 && pos(s.i1 - 1, s.oy) > srcH - 1) --s.i1;
    }
    return s;
}

// Shared loop of the nearest-neighbour samplers. read gets the start of a source row and a pixel
// column, and has to turn the column into a byte offset for its own layout.
template <typename Read>
void NearestPatch(int32_t kind, uint8_t* patch, int32_t patchPitch, const uint8_t* src, int32_t srcPitch, int32_t srcW,
                  int32_t srcH, int32_t pw, int32_t ph, float scale, int32_t cx, int32_t cy, Read read)
{
    // Written as a negation so that NaN is turned away along with zero and negative scales, before
    // ComputeSpan divides by it.
    if (!(scale > 0.0f)) return;
    Span s = ComputeSpan(kind, srcW, srcH, pw, ph, scale, cx, cy);
    if (s.i1 <= s.i0 || s.j1 <= s.j0) return;
    for (int32_t i = s.i0; i < s.i1; ++i) {
        const uint8_t* row = src + (size_t)(s.oy + ((i * s.l + 512) >> 10)) * srcPitch;
        uint8_t* d = patch + (size_t)i * patchPitch;
        for (int32_t j = s.j0; j < s.j1; ++j) d[j] = read(row, s.ox + ((j * s.l + 512) >> 10));
    }
}

// The weights add up to 1024, so equal channels come back unchanged. The 16-bit formats fill their
// low bits with zero, and their white (248, 252, 248) therefore gives 250.
inline uint8_t Grey(uint32_t r, uint32_t g, uint32_t b)
{
    return (uint8_t)((306u * r + 601u * g + 117u * b) >> 10);
}

}  // namespace

// The body is one macro argument: a comma in it must stand inside parentheses, as braces don't
// protect it. The lambda captures nothing, so a body can use only row and x.
#define QFT_PATCH_FN(name, kind, body)                                                                                 \
    void name(uint8_t* patch, int32_t pp, const uint8_t* src, int32_t sp, int32_t sw, int32_t sh, int32_t pw,          \
              int32_t ph, float scale, int32_t cx, int32_t cy)                                                         \
    {                                                                                                                  \
        NearestPatch(kind, patch, pp, src, sp, sw, sh, pw, ph, scale, cx, cy,                                          \
                     [](const uint8_t* row, int32_t x) -> uint8_t { body });                                           \
    }

// The pixel is put together from single bytes, low byte first, so neither row alignment nor the
// byte order of the machine matters. The next sampler differs only in swapping red and blue.
QFT_PATCH_FN(QFT_GetPatch101, SPAN_NEAREST, {
    uint32_t w = row[2 * x] | ((uint32_t)row[2 * x + 1] << 8);
    return Grey((w >> 11) << 3, ((w >> 5) & 63) << 2, (w & 31) << 3);
})
QFT_PATCH_FN(QFT_GetPatch105, SPAN_NEAREST, {
    uint32_t w = row[2 * x] | ((uint32_t)row[2 * x + 1] << 8);
    return Grey((w & 31) << 3, ((w >> 5) & 63) << 2, (w >> 11) << 3);
})
QFT_PATCH_FN(QFT_GetPatch201, SPAN_NEAREST, { return Grey(row[3 * x + 2], row[3 * x + 1], row[3 * x]); })
QFT_PATCH_FN(QFT_GetPatch204, SPAN_NEAREST, { return Grey(row[3 * x], row[3 * x + 1], row[3 * x + 2]); })
QFT_PATCH_FN(QFT_GetPatch302, SPAN_NEAREST, { return Grey(row[4 * x + 2], row[4 * x + 1], row[4 * x]); })
QFT_PATCH_FN(QFT_GetPatch501, SPAN_NEAREST, { return row[2 * x]; })
QFT_PATCH_FN(QFT_GetPatch503, SPAN_NEAREST, { return row[2 * x + 1]; })
QFT_PATCH_FN(QFT_GetPatch901, SPAN_NEAREST, { return (uint8_t)(255 - row[2 * x + 1]); })
QFT_PATCH_FN(QFT_GetPatchPlanar, SPAN_PLANAR, { return row[x]; })

void QFT_GetPatchBilinear(uint8_t* patch, int32_t patchPitch, const uint8_t* src, int32_t srcPitch, int32_t srcW,
                          int32_t srcH, int32_t pw, int32_t ph, float scale, int32_t cx, int32_t cy)
{
    if (!(scale > 0.0f)) return;
    Span s = ComputeSpan(SPAN_BILINEAR, srcW, srcH, pw, ph, scale, cx, cy);
    if (s.i1 <= s.i0 || s.j1 <= s.j0) return;
    for (int32_t i = s.i0; i < s.i1; ++i) {
        // Aligns pixel centres: (i + 0.5) * scale - 0.5 in Q10. At scale 2, row 0 gives 512,
        // halfway between two source rows.
        int32_t v = i * s.l + (s.l >> 1) - 512;
        // Mask and shift work together for negative positions too: at scale 0.5, row 0 gives v =
        // -256, which splits into row -1 and fraction 768, that is -0.25.
        int32_t fy = v & 1023;
        const uint8_t* r0 = src + (size_t)(s.oy + (v >> 10)) * srcPitch;
        const uint8_t* r1 = r0 + srcPitch;
        uint8_t* d = patch + (size_t)i * patchPitch;
        for (int32_t j = s.j0; j < s.j1; ++j) {
            int32_t u = j * s.l + (s.l >> 1) - 512;
            int32_t fx = u & 1023;
            int32_t x = s.ox + (u >> 10);
            // All four neighbours are read even when the fractions are zero, which is why the
            // bilinear span stops one column and one row earlier.
            int32_t p00 = r0[x], p01 = r0[x + 1], p10 = r1[x], p11 = r1[x + 1];
            int32_t A = p00 * 1024 + fx * (p01 - p00);
            int32_t B = p10 * 1024 + fx * (p11 - p10);
            // A and B are in Q10 and the vertical blend adds ten more bits, so one shift by 20
            // removes both. The product is formed in 64 bits and the result is cut, not rounded.
            d[j] = (uint8_t)(((int64_t)A * 1024 + (int64_t)fy * (B - A)) >> 20);
        }
    }
}

// Planar formats share one sampler because only the luma plane is read. A format not listed gets
// the sampler that takes every odd byte as luma.
QFT_PATCHFN QFT_PatchSamplerFor(uint32_t format)
{
    switch (format) {
    case QSVL_PAF_RGB16_565:
        return QFT_GetPatch101;
    case QSVL_PAF_RGB16_565R:
        return QFT_GetPatch105;
    case QSVL_PAF_BGR24:
        return QFT_GetPatch201;
    case QSVL_PAF_RGB24:
        return QFT_GetPatch204;
    case QSVL_PAF_BGRA32:
        return QFT_GetPatch302;
    case QSVL_PAF_YUYV:
        return QFT_GetPatch501;
    case QSVL_PAF_UYVY_INV:
        return QFT_GetPatch901;
    case QSVL_PAF_I420:
    case QSVL_PAF_I422:
    case QSVL_PAF_YV12:
    case QSVL_PAF_NV12:
    case QSVL_PAF_NV21:
    case QSVL_PAF_NV16:
        return QFT_GetPatchPlanar;
    default:
        return QFT_GetPatch503;
    }
}

// Note the argument order: the source pitch comes directly after dst. step is the Q10 source
// distance per output pixel and must be at least 1024, as a smaller one makes the first position
// negative. Nothing is clamped, so width and height must keep the last sample inside the source.
void QFT_ResampleBilinear(uint8_t* dst, int32_t srcPitch, int32_t step, int32_t dstPitch, const uint8_t* src,
                          int32_t width, int32_t height)
{
    for (int32_t i = 0; i < height; ++i) {
        int32_t v = i * step + (step >> 1) - 512;
        int32_t fy = v & 1023;
        const uint8_t* r0 = src + (size_t)(v >> 10) * srcPitch;
        uint8_t* d = dst + (size_t)i * dstPitch;
        for (int32_t j = 0; j < width; ++j) {
            int32_t u = j * step + (step >> 1) - 512;
            int32_t fx = u & 1023;
            int32_t x = u >> 10;
            int32_t p00 = r0[x];
            /* A zero fraction needs no neighbour: it is not read, so that a
             * step of exactly one pixel never reads past the source. */
            int32_t p01 = fx ? r0[x + 1] : p00;
            int32_t A = p00 * 1024 + fx * (p01 - p00);
            // With no vertical fraction B equals A, and the blend below returns A without touching
            // the next row.
            int32_t B = A;
            if (fy) {
                const uint8_t* r1 = r0 + srcPitch;
                int32_t p10 = r1[x], p11 = fx ? r1[x + 1] : p10;
                B = p10 * 1024 + fx * (p11 - p10);
            }
            d[j] = (uint8_t)(((int64_t)A * 1024 + (int64_t)fy * (B - A)) >> 20);
        }
    }
}
