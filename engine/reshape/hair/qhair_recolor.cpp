// Hair recolouring: the hair image as HSV, the hair's saturation and value
// statistics inside the mask, and curves that hold the hue at a colour
// template's hue, match the saturation histogram on 128 bins and map the
// value linearly to the template's mean and spread.
#include <cmath>
#include <cstring>

#include "reshape/internal/qhair_internal.h"

namespace {

// Built at compile time, so QHair_RgbToHsv needs no division and takes its maxima and minima
// without a branch.
struct Tables {
    // Holds max(d, 0) for a difference d in -256..255 at index 256 + d. Two byte values differ by
    // at most 255, so their index stays inside the table.
    uint8_t clamp[512];
    // Rounded 255 * 4096 / x, a reciprocal with 12 fraction bits: recip[200] is 5222. Entry 0 is
    // 0, so black and grey pixels get saturation 0 and hue 0 without a division by zero.
    int32_t recip[256];
    constexpr Tables() : clamp(), recip()
    {
        for (int d = -256; d < 256; ++d) clamp[256 + d] = (uint8_t)(d > 0 ? d : 0);
        recip[0] = 0;
        for (int x = 1; x < 256; ++x) recip[x] = (1044480 + x / 2) / x;
    }
};
constexpr Tables kT;

// Puts the number together from single bytes, low byte first, so these reads depend on neither
// alignment nor the host's byte order.
int32_t ReadI32(const uint8_t* p)
{
    return (int32_t)((uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24));
}

// Rounds to the nearest integer, halves away from zero, then clamps to a byte: 127.5 gives 128,
// 255.6 gives 255.
int32_t Round(float v)
{
    const int32_t r = (int32_t)(v >= 0.f ? v + 0.5f : v - 0.5f);
    return r < 0 ? 0 : (r > 255 ? 255 : r);
}

// Puts the untouched hair image in plane 0 of work and parks the working buffer in plane 1; a
// pitch of -1 in slot 1 marks the swap. A second call must do nothing, or it would overwrite the
// parked pointer with the hair image's own. Pitch 0 is not swapped, so it has to fit both buffers.
void ShowOwn(QHAIR_CONTEXT* ctx)
{
    if (!ctx->hairImage.ppu8Plane[0] || ctx->work.pi32Pitch[1] == -1) return;
    ctx->work.ppu8Plane[1] = ctx->work.ppu8Plane[0];
    ctx->work.ppu8Plane[0] = ctx->hairImage.ppu8Plane[0];
    ctx->work.pi32Pitch[1] = -1;
}

// Undoes ShowOwn. It has to run before anything writes to plane 0 of work, or the new colours
// would land in the hair image, the source of the statistics.
void RestoreOwned(QHAIR_CONTEXT* ctx)
{
    if (ctx->work.pi32Pitch[1] != -1) return;
    ctx->work.ppu8Plane[0] = ctx->work.ppu8Plane[1];
    ctx->work.ppu8Plane[1] = nullptr;
    ctx->work.pi32Pitch[1] = 0;
}

// The blob starts with a count n, then n keys, then n hues, each 4 bytes. The index of the key
// also selects the hue and the histograms. With duplicate keys the first wins; a null blob or a
// count below 1 gives -1.
int32_t FindKey(const uint8_t* blob, int32_t key)
{
    if (!blob) return -1;
    const int32_t n = ReadI32(blob);
    for (int32_t i = 0; i < n; ++i)
        if (ReadI32(blob + 4 + 4 * (size_t)i) == key) return i;
    return -1;
}

// The curves follow the n keys and n hues, 3 * 256 floats per template. With n = 10, t = 1 and
// which = 2 the offset is 4 + 80 + (768 + 512) * 4 = 5204. The offset is a multiple of 4, so the
// floats are aligned when the blob is. The curve builders read index 1 as saturation and 2 as
// value, both cumulative.
const float* Histogram(const uint8_t* blob, int32_t t, int32_t which)
{
    const int32_t n = ReadI32(blob);
    return (const float*)(blob + 4 + 8 * (size_t)n + ((size_t)t * 768 + (size_t)which * 256) * 4);
}

}  // namespace

// Fixed point with 14 fraction bits; the 8192 in yq is the half that rounds all three results. For
// y = 128, cb = 128, cr = 178 it gives r = 198, g = 92, b = 128. Results outside 0..255 are
// clamped, since many Y, Cb, Cr triples have no RGB colour.
void QHair_DecodeYcc(int32_t y, int32_t cb, int32_t cr, int32_t* r, int32_t* g, int32_t* b)
{
    const int32_t yq = y * 16384 + 8192, u = cb - 128, v = cr - 128;
    auto c = [](int32_t x) { return x < 0 ? 0 : (x > 255 ? 255 : x); };
    *r = c((yq + 22987 * v) >> 14);
    *g = c((yq - 5636 * u - 11698 * v) >> 14);
    *b = c((yq + 29049 * u) >> 14);
}

// Inputs must be in 0..255, because their differences index the clamp table. Hue is stored in
// steps of two degrees so that it fits a byte: red is 0, green 60, blue 120.
void QHair_RgbToHsv(int32_t r, int32_t g, int32_t b, uint8_t* hsv)
{
    // Larger of b and g by table; the next three lines get the overall maximum and minimum the
    // same way.
    const int32_t mx = b + kT.clamp[256 + g - b];
    const int32_t V = mx + kT.clamp[256 + r - mx];
    const int32_t mn0 = g - kT.clamp[256 + g - b];
    const int32_t mn = r - kT.clamp[256 + r - mn0];
    const int32_t D = V - mn;
    // D / V scaled to 0..255: D = 100 and V = 200 give (100 * 5222) >> 12 = 127.
    const int32_t S = (D * kT.recip[V]) >> 12;
    int32_t h;
    if (V == r)
        h = g - b;
    else if (V == g)
        h = b - r + 2 * D;
    else
        h = r - g + 4 * D;
    // One sixth of the circle is about 30 units; 1 << 18 is the rounding half. A negative h lies
    // just below red and gets 180 added, so a tiny negative one that rounds to 0 is stored as 180,
    // not 0. QHair_HsvToBgr wraps that back to red.
    const int32_t H = (int32_t)(((int64_t)15 * kT.recip[D] * h + (1 << 18)) >> 19) + (h < 0 ? 180 : 0);
    hsv[0] = (uint8_t)H;
    hsv[1] = (uint8_t)S;
    hsv[2] = (uint8_t)V;
}

// Inverse of QHair_RgbToHsv in float. The outputs are blue, green, red in that order; a caller
// with red stored first passes its pointers the other way round.
void QHair_HsvToBgr(int32_t h, int32_t s, int32_t v, uint8_t* out0, uint8_t* out1, uint8_t* out2)
{
    const float sp = (float)s * 0.003921569f, vp = (float)v;
    float B, G, R;
    if (sp == 0.f) {
        B = G = R = vp;
    } else {
        // Hue in sixths of the circle: 60 becomes 2. The loops below bring 180, which gives about
        // 6, back to 0.
        float hh = (float)h * 2.f * 0.016666668f;
        while (hh >= 6.f) hh -= 6.f;
        while (hh < 0.f) hh += 6.f;
        // Round, then step back if that went past hh, which is a floor: 2.7 rounds to 3 and drops
        // to 2.
        int32_t i = (int32_t)(hh >= 0.f ? hh + 0.5f : hh - 0.5f);
        if ((float)i > hh) --i;
        const float f = hh - (float)i;
        // The four levels a channel can take: full value, the lowest level, one falling and one
        // rising across the sixth.
        const float L[4] = {vp, vp * (1.f - sp), vp * (1.f - sp * f), vp * (1.f - sp * (1.f - f))};
        // Row is the sixth, columns are the level for B, G, R. Row 2 with f = 0 gives B low, G
        // full, R low, which is green.
        static constexpr int kSel[6][3] = {{1, 3, 0}, {1, 0, 2}, {3, 0, 1}, {0, 2, 1}, {0, 1, 3}, {2, 1, 0}};
        i = i < 0 ? 0 : (i > 5 ? 5 : i);
        B = L[kSel[i][0]];
        G = L[kSel[i][1]];
        R = L[kSel[i][2]];
    }
    *out0 = (uint8_t)Round(B);
    *out1 = (uint8_t)Round(G);
    *out2 = (uint8_t)Round(R);
}

// Both pixels share one Cb and one Cr, so each is converted on its own and the chroma is then
// averaged. Bytes go out as Y0 Cb Y1 Cr.
void QHair_HsvPairToPacked422(int32_t h0, int32_t s0, int32_t v0, int32_t h1, int32_t s1, int32_t v1, uint8_t* out)
{
    uint8_t c[2][3];
    QHair_HsvToBgr(h0, s0, v0, &c[0][0], &c[0][1], &c[0][2]);
    QHair_HsvToBgr(h1, s1, v1, &c[1][0], &c[1][1], &c[1][2]);
    int32_t Y[2], cb[2], cr[2];
    for (int k = 0; k < 2; ++k) {
        const int32_t B = c[k][0], G = c[k][1], R = c[k][2];
        Y[k] = (4899 * R + 9617 * G + 1868 * B + 8192) >> 14;
        if (Y[k] > 255) Y[k] = 255;
        // Chroma is kept signed around 0 here; the offset of 128 is added only after averaging.
        cb[k] = ((B - Y[k]) * 9241 + 8192) >> 14;
        cr[k] = ((R - Y[k]) * 11682 + 8192) >> 14;
    }
    auto c8 = [](int32_t x) { return (uint8_t)(x < 0 ? 0 : (x > 255 ? 255 : x)); };
    out[0] = (uint8_t)Y[0];
    // 256 is twice the offset of 128, so it survives the halving as 128: cb of 10 and 13 give 279
    // >> 1 = 139.
    out[1] = c8((cb[0] + cb[1] + 256) >> 1);
    out[2] = (uint8_t)Y[1];
    out[3] = c8((cr[0] + cr[1] + 256) >> 1);
}

void QHair_ToHsvPacked422(const uint8_t* src, int32_t pitch, uint8_t* hsv, int32_t hsvPitch, int32_t width,
                          int32_t height)
{
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = src + (size_t)y * pitch;
        uint8_t* d = hsv + (size_t)y * hsvPitch;
        // Works on whole pairs only, as a pair shares the four bytes at g; x + 1 < width keeps the
        // second pixel inside the row.
        for (int32_t x = 0; x + 1 < width; x += 2) {
            const uint8_t* g = s + (size_t)x * 2;
            for (int k = 0; k < 2; ++k) {
                int32_t r, gg, b;
                QHair_DecodeYcc(g[2 * k], g[1], g[3], &r, &gg, &b);
                QHair_RgbToHsv(r, gg, b, d + (size_t)(x + k) * 3);
            }
        }
    }
}

void QHair_ToHsv24(const uint8_t* src, int32_t pitch, uint8_t* hsv, int32_t hsvPitch, int32_t width, int32_t height,
                   int32_t offset)
{
    // Offset 2 means red is the first byte; with any other value blue is first.
    const int32_t ri = offset == 2 ? 0 : 2, bi = offset == 2 ? 2 : 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = src + (size_t)y * pitch;
        uint8_t* d = hsv + (size_t)y * hsvPitch;
        for (int32_t x = 0; x < width; ++x)
            QHair_RgbToHsv(s[x * 3 + ri], s[x * 3 + 1], s[x * 3 + bi], d + (size_t)x * 3);
    }
}

void QHair_ToHsvBgra(const uint8_t* src, int32_t pitch, uint8_t* hsv, int32_t hsvPitch, int32_t width, int32_t height)
{
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = src + (size_t)y * pitch;
        uint8_t* d = hsv + (size_t)y * hsvPitch;
        for (int32_t x = 0; x < width; ++x) QHair_RgbToHsv(s[x * 4 + 2], s[x * 4 + 1], s[x * 4], d + (size_t)x * 3);
    }
}

void QHair_ToHsvRgba(const uint8_t* src, int32_t pitch, uint8_t* hsv, int32_t hsvPitch, int32_t width, int32_t height)
{
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* s = src + (size_t)y * pitch;
        uint8_t* d = hsv + (size_t)y * hsvPitch;
        for (int32_t x = 0; x < width; ++x) QHair_RgbToHsv(s[x * 4], s[x * 4 + 1], s[x * 4 + 2], d + (size_t)x * 3);
    }
}

namespace {

// Checks every buffer the statistics need, and work too, so the converters can use the planes
// without testing them again.
bool StatsReady(const QHAIR_CONTEXT* ctx)
{
    return ctx && ctx->hairImage.ppu8Plane[0] && ctx->work.ppu8Plane[0] && ctx->mask.ppu8Plane[0] &&
           ctx->hsv.ppu8Plane[0];
}

// The hair's saturation and value histograms inside the mask, from the HSV
// image.
int32_t Accumulate(QHAIR_CONTEXT* ctx)
{
    const int32_t W = ctx->hairImage.i32Width, H = ctx->hairImage.i32Height;
    int64_t satH[256] = {}, valH[256] = {}, count = 0;
    double rowMeans = 0;
    int32_t rows = 0;
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* m = ctx->mask.ppu8Plane[0] + (size_t)y * ctx->mask.pi32Pitch[0];
        const uint8_t* d = ctx->hsv.ppu8Plane[0] + (size_t)y * ctx->hsv.pi32Pitch[0];
        int64_t sum = 0, n = 0;
        for (int32_t x = 0; x < W; ++x)
            if (m[x]) {
                ++satH[d[x * 3 + 1]];
                ++valH[d[x * 3 + 2]];
                sum += d[x * 3 + 2];
                ++n;
            }
        count += n;
        if (n) {
            // valMean is the mean of the row means, not of the pixels: a row with one pixel at 200
            // and a row with 99 pixels at 100 give 150, where a pixel mean gives 101.
            rowMeans += (double)sum / (double)n;
            ++rows;
        }
    }
    // No hair pixel: flat statistics and a mean that counts as too dark.
    float cs = 0.f, cv = 0.f;
    for (int i = 0; i < 256; ++i) {
        // Running sums of the shares, so both curves rise to about 1 at index 255.
        cs += count ? (float)satH[i] / (float)count : 0.f;
        cv += count ? (float)valH[i] / (float)count : 0.f;
        ctx->satCdf[i] = cs;
        ctx->valCdf[i] = cv;
    }
    ctx->valMean = rows ? (float)(rowMeans / rows) : 0.f;
    return QHAIR_OK;
}

}  // namespace

int32_t QHair_StatsPacked422(QHAIR_CONTEXT* ctx)
{
    if (!StatsReady(ctx) || ctx->hairImage.u32PixelArrayFormat != QSVL_PAF_YUYV) return QHAIR_BAD_ARG;
    const QSVL_OFFSCREEN& im = ctx->hairImage;
    QHair_ToHsvPacked422(im.ppu8Plane[0], im.pi32Pitch[0], ctx->hsv.ppu8Plane[0], ctx->hsv.pi32Pitch[0], im.i32Width,
                         im.i32Height);
    return Accumulate(ctx);
}

int32_t QHair_Stats24(QHAIR_CONTEXT* ctx)
{
    if (!StatsReady(ctx) || ctx->hairImage.u32PixelArrayFormat != QSVL_PAF_BGR24) return QHAIR_BAD_ARG;
    const QSVL_OFFSCREEN& im = ctx->hairImage;
    QHair_ToHsv24(im.ppu8Plane[0], im.pi32Pitch[0], ctx->hsv.ppu8Plane[0], ctx->hsv.pi32Pitch[0], im.i32Width,
                  im.i32Height, 0);
    return Accumulate(ctx);
}

int32_t QHair_Stats32(QHAIR_CONTEXT* ctx)
{
    if (!StatsReady(ctx)) return QHAIR_BAD_ARG;
    const QSVL_OFFSCREEN& im = ctx->hairImage;
    if (im.u32PixelArrayFormat == QSVL_PAF_BGRA32)
        QHair_ToHsvBgra(im.ppu8Plane[0], im.pi32Pitch[0], ctx->hsv.ppu8Plane[0], ctx->hsv.pi32Pitch[0], im.i32Width,
                        im.i32Height);
    else if (im.u32PixelArrayFormat == QSVL_PAF_RGBA32)
        QHair_ToHsvRgba(im.ppu8Plane[0], im.pi32Pitch[0], ctx->hsv.ppu8Plane[0], ctx->hsv.pi32Pitch[0], im.i32Width,
                        im.i32Height);
    else
        return QHAIR_BAD_ARG;
    return Accumulate(ctx);
}

// Picks the converter by the hair image's format. A format not listed returns QHAIR_OK and leaves
// the HSV plane and the statistics as they were.
int32_t QHair_ComputeStats(QHAIR_CONTEXT* ctx)
{
    if (!StatsReady(ctx)) return QHAIR_BAD_ARG;
    switch (ctx->hairImage.u32PixelArrayFormat) {
    case QSVL_PAF_YUYV:
        return QHair_StatsPacked422(ctx);
    case QSVL_PAF_BGR24:
        return QHair_Stats24(ctx);
    case QSVL_PAF_BGRA32:
    case QSVL_PAF_RGBA32:
        return QHair_Stats32(ctx);
    default:
        return QHAIR_OK;
    }
}

// Both inputs are cumulative and must end near 1, as the means and variances are plain weighted
// sums with no division by a total. With means 100 and 150 and deviations 20 and 30 the gain is
// 1.5, so 120 maps to 180 and 200 maps to 300, clamped to 255.
void QHair_MeanStdCurve(const float* sourceCdf, const float* targetCdf, int32_t* curve)
{
    float ms[256], mt[256];
    for (int i = 255; i >= 1; --i) {
        ms[i] = sourceCdf[i] - sourceCdf[i - 1];
        mt[i] = targetCdf[i] - targetCdf[i - 1];
    }
    ms[0] = sourceCdf[0];
    mt[0] = targetCdf[0];
    float meanS = 0.f, meanT = 0.f;
    for (int i = 0; i < 256; ++i) {
        meanS += (float)i * ms[i];
        meanT += (float)i * mt[i];
    }
    float varS = 0.f, varT = 0.f;
    for (int i = 0; i < 256; ++i) {
        varS += ((float)i - meanS) * ((float)i - meanS) * ms[i];
        varT += ((float)i - meanT) * ((float)i - meanT) * mt[i];
    }
    const float devS = std::sqrt(varS), devT = std::sqrt(varT);
    // A flat source (no spread) is shifted to the target mean.
    const float gain = devS > 1e-6f ? devT / devS : 1.f;
    for (int k = 0; k < 256; ++k) {
        const float v = meanT + gain * ((float)k - meanS) + 0.5f;
        // Without a finite result, as when a variance is negative and its root is NaN, the entry
        // maps to itself.
        int32_t c = std::isfinite(v) ? (int32_t)v : k;
        curve[k] = c < 0 ? 0 : (c > 255 ? 255 : c);
    }
}

int32_t QHair_BuildCurves(QHAIR_CONTEXT* ctx, int32_t* hueCurve, int32_t* satCurve, int32_t* valCurve, int32_t key)
{
    if (!ctx || !hueCurve || !satCurve || !valCurve || !ctx->templates || ReadI32(ctx->templates) < 1)
        return QHAIR_BAD_ARG;
    const int32_t t = FindKey(ctx->templates, key);
    if (t < 0) return QHAIR_NOT_FOUND;
    QHair_MeanStdCurve(ctx->valCdf, Histogram(ctx->templates, t, 2), valCurve);
    const float* ts = Histogram(ctx->templates, t, 1);
    float X[128], Y[128];
    for (int j = 0; j < 128; ++j) {
        // Averages neighbouring entries of each cumulative curve, giving 128 points instead of
        // 256.
        X[j] = (ctx->satCdf[2 * j] + ctx->satCdf[2 * j + 1]) / 2.f;
        Y[j] = (ts[2 * j] + ts[2 * j + 1]) / 2.f;
    }
    int32_t m[128];
    int32_t k = 127;
    // m[j] is the highest k whose target share is still below the source share X[j], or 0. Both
    // curves rise, so k only has to move down as j does and one pass serves all entries.
    for (int j = 127; j >= 0; --j) {
        while (k >= 1 && X[j] <= Y[k]) --k;
        m[j] = k;
    }
    for (int j = 0; j < 127; ++j) {
        // Even entries take the match, odd ones the midpoint to the next: m[10] = 12 and m[11] =
        // 15 give 24, 27 and 30 for entries 20, 21 and 22.
        satCurve[2 * j] = 2 * m[j];
        satCurve[2 * j + 1] = m[j] + m[j + 1];
    }
    satCurve[254] = satCurve[255] = 2 * m[127];
    const int32_t n = ReadI32(ctx->templates);
    const int32_t hue = ReadI32(ctx->templates + 4 + 4 * (size_t)n + 4 * (size_t)t) & 255;
    for (int i = 0; i < 256; ++i) hueCurve[i] = hue;
    return QHAIR_OK;
}

// Colours are computed from the HSV of the hair image, not from work, so repeated recolouring does
// not build up.
extern "C" int32_t QHair_Recolor(QHAIR_CONTEXT* ctx, int32_t key)
{
    if (!ctx || !ctx->work.ppu8Plane[0] || !ctx->mask.ppu8Plane[0]) return QHAIR_BAD_ARG;
    if (key == QHAIR_NO_RECOLOUR) {
        ShowOwn(ctx);
        return QHAIR_OK;
    }
    // A pitch of -1 in slot 1 of hsv means the statistics are out of date. It is cleared only on
    // success, so a failed run is tried again next time. Code that changes the hair image or the
    // mask has to set it to -1 again.
    if (ctx->hsv.pi32Pitch[1] == -1) {
        const int32_t rc = QHair_ComputeStats(ctx);
        if (rc != QHAIR_OK) return rc;
        ctx->hsv.pi32Pitch[1] = 0;
    }
    if (ctx->valMean < 20.f) {
        if (ctx->work.ppu8Plane[0]) ShowOwn(ctx);
        return QHAIR_OK;
    }
    // An unknown key changes nothing (the switch stays as it is).
    if (FindKey(ctx->templates, key) < 0) return QHAIR_NOT_FOUND;
    // Needed before the loop below, which writes to plane 0 of work.
    RestoreOwned(ctx);
    int32_t hc[256], sc[256], vc[256];
    const int32_t rc = QHair_BuildCurves(ctx, hc, sc, vc, key);
    if (rc != QHAIR_OK) return rc;
    const QSVL_OFFSCREEN& w = ctx->work;
    const uint32_t f = w.u32PixelArrayFormat;
    const int32_t W = w.i32Width, H = w.i32Height;
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* m = ctx->mask.ppu8Plane[0] + (size_t)y * ctx->mask.pi32Pitch[0];
        const uint8_t* hs = ctx->hsv.ppu8Plane[0] + (size_t)y * ctx->hsv.pi32Pitch[0];
        uint8_t* d = w.ppu8Plane[0] + (size_t)y * w.pi32Pitch[0];
        if (f == QSVL_PAF_YUYV) {
            for (int32_t x = 0; x + 1 < W; x += 2) {
                // The pair is rewritten if either pixel is in the mask, since they share their
                // chroma.
                if (!m[x] && !m[x + 1]) continue;
                const uint8_t* a = hs + (size_t)x * 3;
                QHair_HsvPairToPacked422(hc[a[0]] & 255, sc[a[1]] & 255, vc[a[2]] & 255, hc[a[3]] & 255, sc[a[4]] & 255,
                                         vc[a[5]] & 255, d + (size_t)x * 2);
            }
            continue;
        }
        const int32_t px = f == QSVL_PAF_BGR24 ? 3 : 4;
        for (int32_t x = 0; x < W; ++x) {
            // Also recolours the pixel just left of the mask; x + 1 < W stops the look-ahead at
            // the end of the row. In four-byte formats the fourth byte is not written.
            if (!m[x] && !(x + 1 < W && m[x + 1])) continue;
            const uint8_t* a = hs + (size_t)x * 3;
            uint8_t* p = d + (size_t)x * px;
            if (f == QSVL_PAF_RGBA32)
                QHair_HsvToBgr(hc[a[0]] & 255, sc[a[1]] & 255, vc[a[2]] & 255, p + 2, p + 1, p);
            else
                QHair_HsvToBgr(hc[a[0]] & 255, sc[a[1]] & 255, vc[a[2]] & 255, p, p + 1, p + 2);
        }
    }
    return QHAIR_OK;
}
