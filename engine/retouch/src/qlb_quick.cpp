// Quick beautify filters: bilateral skin soften, brightening curve and a
// Gaussian blur blended with its source, on 24-bit R, G, B images.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "qmem.h"
#include "retouch/internal/qlb_internal.h"

namespace {

constexpr int32_t kBins = 256;

bool Finite(double v)
{
    return std::isfinite(v);
}

// Bytes an image's rows span, from the first byte of row 0 to one past the
// last pixel of the last row.
int64_t Span(const QLB_IMAGE* im, int32_t w, int32_t h)
{
    return (int64_t)im->pi32Pitch[0] * (h - 1) + 3LL * w;
}

// A 24-bit image of at least w x h with a pitch that holds a row.
bool Holds(const QLB_IMAGE* im, int32_t w, int32_t h)
{
    return im->ppu8Plane[0] && im->i32Width >= w && im->i32Height >= h && im->pi32Pitch[0] >= 3 * w;
}

bool Overlap(const QLB_IMAGE* a, const QLB_IMAGE* b, int32_t w, int32_t h)
{
    const uint8_t* a0 = a->ppu8Plane[0];
    const uint8_t* b0 = b->ppu8Plane[0];
    return a0 < b0 + Span(b, w, h) && b0 < a0 + Span(a, w, h);
}

// Checks shared by the filters that write dst from src: 0, or the code.
// `empty` is set when there is nothing to do.
int32_t CheckPair(const QLB_IMAGE* src, const QLB_IMAGE* dst, bool allowSame, bool& empty)
{
    empty = false;
    if (!src || !dst) return QLB_ERR_ARG;
    const int32_t w = src->i32Width, h = src->i32Height;
    if (w < 1 || h < 1) {
        empty = true;
        return QLB_OK;
    }
    if (!src->ppu8Plane[0] || src->pi32Pitch[0] < 3 * w || !Holds(dst, w, h)) return QLB_ERR_SIZE;
    const bool same = src->ppu8Plane[0] == dst->ppu8Plane[0] && src->pi32Pitch[0] == dst->pi32Pitch[0];
    if (Overlap(src, dst, w, h) && !(allowSame && same)) return QLB_ERR_SIZE;
    return QLB_OK;
}

// One output pixel of the bilateral filter at (x, y) with a table of radius r.
// Sums in Acc: 32 bits hold up to 256 neighbours of weight 32768 on 255; wider
// windows on bright flat areas need 64 bits.
template <typename Acc>
inline void BilateralPixel(const QLB_IMAGE* src, int32_t x, int32_t y, int32_t r, const int32_t* table, uint8_t* out)
{
    const int32_t w = src->i32Width, h = src->i32Height, pitch = src->pi32Pitch[0];
    const uint8_t* base = src->ppu8Plane[0];
    const uint8_t* c = base + (intptr_t)y * pitch + 3 * x;
    const int32_t D = 2 * r + 1;
    Acc num[3] = {0, 0, 0}, den[3] = {0, 0, 0};
    const int32_t y0 = y - r < 0 ? 0 : y - r, y1 = y + r >= h ? h - 1 : y + r;
    const int32_t x0 = x - r < 0 ? 0 : x - r, x1 = x + r >= w ? w - 1 : x + r;
    for (int32_t yy = y0; yy <= y1; ++yy) {
        const uint8_t* row = base + (intptr_t)yy * pitch;
        const int32_t* blockRow = table + (intptr_t)((yy - y + r) * D) * kBins;
        for (int32_t xx = x0; xx <= x1; ++xx) {
            const int32_t* block = blockRow + (intptr_t)(xx - x + r) * kBins;
            const uint8_t* p = row + 3 * xx;
            for (int ch = 0; ch < 3; ++ch) {
                const int32_t d = (int32_t)c[ch] - p[ch];
                const int32_t wgt = block[d < 0 ? -d : d];
                num[ch] += (Acc)wgt * p[ch];
                den[ch] += wgt;
            }
        }
    }
    for (int ch = 0; ch < 3; ++ch) {
        int32_t v = 0;
        if (den[ch] != 0) {
            const double q = (double)num[ch] / (double)den[ch];
            v = q >= 255.0 ? 255 : (q <= 0.0 ? 0 : (int32_t)q);
        }
        out[ch] = (uint8_t)v;
    }
}

double SkinEllipse(double cb, double cr)
{
    const double x = -0.8187345992773816 * (cb - 109.38) + 0.5741721483545726 * (cr - 152.02);
    const double y = 0.5741721483545726 * (109.38 - cb) - 0.8187345992773816 * (cr - 152.02);
    return (x - 1.6) * (x - 1.6) * 0.0015512242960195118 + (y - 2.41) * (y - 2.41) * 0.005080245010056345;
}

}  // namespace

extern "C" {

double QLB_Exp(double x)
{
    if (x != x) return 0.0;  // NaN: no series would ever converge
    if (x > 88) return 1.7014117331926443e38;
    if (x < -88) return 0.0;
    double a = 1.0;
    while (x > 1) {
        x -= 1;
        a *= 2.718281828459;
    }
    while (x < -1) {
        x += 1;
        a *= 0.367879441171;
    }
    double sum = 1.0, term = 1.0;
    for (int n = 1;; ++n) {
        term *= x / n;
        sum += term;
        if (std::fabs(term) <= 1e-12) break;
    }
    return sum * a;
}

int32_t QLB_MakeBilateralTable(int32_t* radius, int32_t* diameter, int32_t** table, double sigmaS, double sigmaR)
{
    if (!radius || !diameter || !table) return QLB_ERR_ARG;
    *table = nullptr;
    if (!Finite(sigmaS) || !Finite(sigmaR) || sigmaS <= 0 || sigmaR <= 0) return QLB_ERR_ARG;
    const double m = 1.5 * (sigmaS > sigmaR ? sigmaS : sigmaR);
    // A window past 255 pixels would need a table of gigabytes.
    if (m >= 256.0) return QLB_ERR_NOMEM;
    const int32_t r = (int32_t)m, D = 2 * r + 1;
    const int64_t bytes = (int64_t)D * D * kBins * 4;
    if (bytes > INT32_MAX) return QLB_ERR_NOMEM;
    int32_t* t = (int32_t*)QMem_Alloc(nullptr, (int32_t)bytes);
    if (!t) return QLB_ERR_NOMEM;
    double range[kBins];
    for (int32_t k = 0; k < kBins; ++k) range[k] = QLB_Exp(-k / (2.0 * sigmaR * sigmaR));
    for (int32_t a = 0; a < D; ++a)
        for (int32_t b = 0; b < D; ++b) {
            const int32_t dy = a - r, dx = b - r;
            const double s = QLB_Exp(-(double)(dx * dx + dy * dy) / (2.0 * sigmaS * sigmaS));
            int32_t* block = t + (intptr_t)(a * D + b) * kBins;
            for (int32_t k = 0; k < kBins; ++k) block[k] = (int32_t)(32768.0 * s * range[k]);
        }
    *radius = r;
    *diameter = D;
    *table = t;
    return QLB_OK;
}

int32_t QLB_AllocImage(QLB_IMAGE* im)
{
    if (!im) return QLB_ERR_ARG;
    if (im->i32Width < 1 || im->i32Height < 1) return QLB_ERR_SIZE;
    int32_t bpp;
    if (im->u32Format == QLB_FORMAT_MASK8)
        bpp = 1;
    else if (im->u32Format == QLB_FORMAT_RGB24)
        bpp = 3;
    else
        return QLB_ERR_SIZE;
    const int64_t rowBytes = (int64_t)im->i32Width * bpp;
    int64_t pitch = im->pi32Pitch[0];
    if (pitch == 0) pitch = (rowBytes + 15) & ~15LL;
    if (pitch < rowBytes) return QLB_ERR_SIZE;
    const int64_t rows = ((int64_t)im->i32Height + 15) & ~15LL;
    const int64_t bytes = pitch * rows;
    if (bytes > INT32_MAX) return QLB_ERR_NOMEM;
    if (im->ppu8Plane[0]) QMem_Free(nullptr, im->ppu8Plane[0]);
    im->ppu8Plane[0] = nullptr;
    uint8_t* p = (uint8_t*)QMem_Alloc(nullptr, (int32_t)bytes);
    if (!p) return QLB_ERR_NOMEM;
    std::memset(p, 0, (size_t)bytes);
    im->ppu8Plane[0] = p;
    im->pi32Pitch[0] = (int32_t)pitch;
    im->pi32Pitch[1] = 0;
    im->pi32Pitch[2] = 0;
    return QLB_OK;
}

void QLB_FreeImage(QLB_IMAGE* im)
{
    if (!im) return;
    if (im->ppu8Plane[0]) QMem_Free(nullptr, im->ppu8Plane[0]);
    std::memset(im, 0, sizeof *im);
}

int32_t QLB_SkinColorMask(const QLB_IMAGE* src, QLB_IMAGE* mask)
{
    if (!src || !mask || !src->ppu8Plane[0] || !mask->ppu8Plane[0]) return QLB_ERR_ARG;
    const int32_t w = src->i32Width, h = src->i32Height;
    if (mask->i32Width < w || mask->i32Height < h || mask->pi32Pitch[0] < w) return QLB_ERR_SIZE;
    double* table = (double*)QMem_Alloc(nullptr, kBins * kBins * (int32_t)sizeof(double));
    if (!table) return QLB_ERR_NOMEM;
    for (int32_t cb = 0; cb < kBins; ++cb)
        for (int32_t cr = 0; cr < kBins; ++cr) table[cb * kBins + cr] = SkinEllipse(cb, cr);
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = src->ppu8Plane[0] + (intptr_t)y * src->pi32Pitch[0];
        uint8_t* m = mask->ppu8Plane[0] + (intptr_t)y * mask->pi32Pitch[0];
        for (int32_t x = 0; x < w; ++x, s += 3) {
            const int32_t R = s[0], G = s[1], B = s[2];
            const int32_t Y = (9798 * R + 19235 * G + 3736 * B) >> 15;
            if (Y <= 79) {
                m[x] = 0;
                continue;
            }
            const int32_t Cb = (16351 * B - 10846 * G - 5538 * R + 4194304) >> 15;
            const int32_t Cr = (16351 * R - 13697 * G - 2664 * B + 4194304) >> 15;
            m[x] = table[Cb * kBins + Cr] < 1.0 ? 255 : 0;
        }
    }
    QMem_Free(nullptr, table);
    return QLB_OK;
}

int32_t QLB_SkinSoften(const QLB_IMAGE* src, QLB_IMAGE* dst, const double params[4])
{
    if (!params) return QLB_ERR_ARG;
    bool empty;
    const int32_t rc = CheckPair(src, dst, false, empty);
    if (rc != QLB_OK || empty) return rc;
    const int32_t w = src->i32Width, h = src->i32Height;
    const bool one = params[1] == params[3] && params[0] == params[2];
    int32_t r1 = 0, r2 = 0, d1 = 0, d2 = 0;
    int32_t *t1 = nullptr, *t2 = nullptr;
    int32_t code = QLB_MakeBilateralTable(&r1, &d1, &t1, params[1], params[0]);
    if (code == QLB_OK && !one) code = QLB_MakeBilateralTable(&r2, &d2, &t2, params[3], params[2]);
    QLB_IMAGE mask{};
    if (code == QLB_OK && !one) {
        mask.u32Format = QLB_FORMAT_MASK8;
        mask.i32Width = w;
        mask.i32Height = h;
        code = QLB_AllocImage(&mask);
        if (code == QLB_OK) code = QLB_SkinColorMask(src, &mask);
    }
    if (code == QLB_OK) {
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* o = dst->ppu8Plane[0] + (intptr_t)y * dst->pi32Pitch[0];
            const uint8_t* m = one ? nullptr : mask.ppu8Plane[0] + (intptr_t)y * mask.pi32Pitch[0];
            for (int32_t x = 0; x < w; ++x) {
                const bool skin = one || m[x];
                const int32_t r = skin ? r1 : r2;
                const int32_t* t = skin ? t1 : t2;
                if (r <= 7)
                    BilateralPixel<int32_t>(src, x, y, r, t, o + 3 * x);
                else
                    BilateralPixel<int64_t>(src, x, y, r, t, o + 3 * x);
            }
        }
    }
    QLB_FreeImage(&mask);
    if (t1) QMem_Free(nullptr, t1);
    if (t2) QMem_Free(nullptr, t2);
    return code;
}

int32_t QLB_Brighten(const QLB_IMAGE* src, QLB_IMAGE* dst, int32_t strength)
{
    if ((uint32_t)strength > 100u) return QLB_ERR_ARG;
    bool empty;
    const int32_t rc = CheckPair(src, dst, true, empty);
    if (rc != QLB_OK || empty) return rc;
    const int32_t s = strength * 255 / 100;
    uint8_t curve[256];
    for (int32_t v = 0; v < 256; ++v) {
        const int32_t o = (v * (255 - s) + (255 - (255 - v) * (255 - v) / 256) * s) >> 8;
        curve[v] = (uint8_t)(o < 0 ? 0 : (o > 255 ? 255 : o));
    }
    const int32_t w = src->i32Width, h = src->i32Height;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* a = src->ppu8Plane[0] + (intptr_t)y * src->pi32Pitch[0];
        uint8_t* b = dst->ppu8Plane[0] + (intptr_t)y * dst->pi32Pitch[0];
        for (int32_t k = 0; k < 3 * w; ++k) b[k] = curve[a[k]];
    }
    return QLB_OK;
}

int32_t QLB_GaussianBlend(const QLB_IMAGE* src, QLB_IMAGE* dst, const QLB_BLENDPARAM* params)
{
    if (!params) return QLB_ERR_ARG;
    if ((uint32_t)params->i32Alpha > 255u) return QLB_ERR_ARG;
    const double sigma = params->dSigma;
    // A zero, negative or non-finite sigma has no kernel (it would divide by
    // zero and turn NaN into pixel values).
    if (!Finite(sigma) || sigma <= 0) return QLB_ERR_ARG;
    bool empty;
    const int32_t rc = CheckPair(src, dst, false, empty);
    if (rc != QLB_OK || empty) return rc;
    const int32_t w = src->i32Width, h = src->i32Height, alpha = params->i32Alpha;
    // Taps farther than the image is wide or tall never meet a pixel.
    const int32_t far = w > h ? w : h;
    const double n = std::floor(2.0 * sigma + 1.0);
    const int32_t r = n / 2.0 > far ? far : ((int32_t)n >> 1);
    double* tap = (double*)QMem_Alloc(nullptr, (2 * r + 1) * (int32_t)sizeof(double));
    if (!tap) return QLB_ERR_NOMEM;
    double total = 0;
    for (int32_t t = -r; t <= r; ++t) {
        tap[t + r] = QLB_Exp(((double)t * t * -0.5) / (sigma * sigma)) / (sigma * 2.4837482622951805);
        total += tap[t + r];
    }
    for (int32_t t = 0; t <= 2 * r; ++t) tap[t] /= total;
    auto clampOut = [](double v) -> uint8_t { return (uint8_t)(v >= 255.0 ? 255 : (v <= 0.0 ? 0 : (int32_t)v)); };
    const int32_t sp = src->pi32Pitch[0], dp = dst->pi32Pitch[0];
    uint8_t* const d0 = dst->ppu8Plane[0];
    const uint8_t* const s0 = src->ppu8Plane[0];
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = s0 + (intptr_t)y * sp;
        uint8_t* o = d0 + (intptr_t)y * dp;
        for (int32_t x = 0; x < w; ++x) {
            const int32_t a = x - r < 0 ? -x : -r, b = x + r >= w ? w - 1 - x : r;
            for (int ch = 0; ch < 3; ++ch) {
                double num = 0, den = 0;
                for (int32_t t = a; t <= b; ++t) {
                    num += tap[t + r] * s[3 * (x + t) + ch];
                    den += tap[t + r];
                }
                o[3 * x + ch] = clampOut(num / den);
            }
        }
    }
    // Column by column, top to bottom, in place: the rows above the current
    // one already hold their vertical result when they are read.
    for (int32_t x = 0; x < w; ++x)
        for (int32_t y = 0; y < h; ++y) {
            const int32_t a = y - r < 0 ? -y : -r, b = y + r >= h ? h - 1 - y : r;
            for (int ch = 0; ch < 3; ++ch) {
                double num = 0, den = 0;
                for (int32_t t = a; t <= b; ++t) {
                    num += tap[t + r] * d0[(intptr_t)(y + t) * dp + 3 * x + ch];
                    den += tap[t + r];
                }
                d0[(intptr_t)y * dp + 3 * x + ch] = clampOut(num / den);
            }
        }
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = s0 + (intptr_t)y * sp;
        uint8_t* o = d0 + (intptr_t)y * dp;
        for (int32_t k = 0; k < 3 * w; ++k) {
            const int32_t v = (o[k] * alpha + s[k] * (255 - alpha)) >> 8;
            o[k] = (uint8_t)(v > 255 ? 255 : v);
        }
    }
    QMem_Free(nullptr, tap);
    return QLB_OK;
}

}  // extern "C"
