// Iris colour and contact lens: two eye features drawn inside the soft iris
// masks, in the luma-chroma domain, with a weight that grows with the
// brightness beside the iris and falls off toward the corners of the iris box.
//
// Iris colour raises the contrast of the luma under each mask with a tone
// curve (as strong as the level), then tints the iris through a one-plane
// weight model (drawn for eye 1, mirrored for eye 2; no weight on the pupil).
// Contact lens lays a 24-bit lens image (B, G, R bytes, not mirrored) over
// each iris, never quite opaque. Both keep the iris's own texture, leave the
// pupil dark and highlights white, and draw only where the iris masks are
// (cut to the eye opening, empty for shut or covered eyes).
// Codes: 0; QFM_ERR_NULL; QFM_ERR_NO_MODEL (empty slot); QFM_ERR_MODEL_FORMAT
// (wrong model kind of image); QFM_ERR_FORMAT (image outside the luma-chroma
// family); QFM_ERR_NOMEM; any detection result of QFM_EnsureIrisMasks.
//
// Pixels outside the image are neither read nor written.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "foundation/internal/qmem_subpool.h"
#include "makeup/internal/qfm_bands.h"
#include "qfm_iris_pixels.h"

namespace {

inline int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}
inline int32_t RoundQ16(int64_t v)
{
    return (int32_t)((v + 32768) >> 16);
}

// An iris's box in the image: its centre, the model's origin (mx0, my0: the
// model, Wi x Hi, centred on the circle) and the pixels drawn (from x0, y0,
// Wi x Hi; the start taken back to an even column or row where the layout
// shares chroma between pixel pairs, and the box grown by what it took).
struct Box {
    int32_t cx, cy, Wi, Hi, x0, y0, mx0, my0;
    int64_t D;
};

Box IrisBox(const QFM_IRISMASK& m, const QFM_IRISGEOMETRY* g, bool evenRows, bool evenCols)
{
    Box b{};
    const QPOINT c = QFM_FromIrisFrame((m.rect.left + m.rect.right) / 2, (m.rect.top + m.rect.bottom) / 2, g);
    b.cx = c.x;
    b.cy = c.y;
    b.Hi = RoundQ16((int64_t)(m.rect.bottom - m.rect.top) * g->i32InvScale);
    b.Wi = RoundQ16((int64_t)(m.rect.right - m.rect.left) * g->i32InvScale);
    const int32_t halfH = b.Hi / 2, halfW = b.Wi / 2;
    b.D = (int64_t)halfW * halfW + (int64_t)halfH * halfH;
    b.my0 = b.cy - halfH;
    b.mx0 = b.cx - halfW;
    // Only the drawn pixels start on a pair: the model stays on the circle (a
    // model moved with the start put the lens's pupil hole a pixel off the pupil).
    b.y0 = evenRows ? b.my0 & ~1 : b.my0;
    b.x0 = evenCols ? b.mx0 & ~1 : b.mx0;
    b.Hi += b.my0 - b.y0;
    b.Wi += b.mx0 - b.x0;
    return b;
}

// One pixel's new samples; returns false when the pixel lies outside the mask rect.
struct PixelRule {
    virtual bool Apply(int32_t x, int32_t y, int32_t& Y, int32_t& Cb, int32_t& Cr) const = 0;
};

struct MaskLookup {
    const QFM_IRISMASK& m;
    const QFM_IRISGEOMETRY* g;
    // Mask value at the frame point of (x, y), or -1 outside the mask rect.
    int32_t At(int32_t x, int32_t y) const
    {
        const QPOINT p = QFM_ToIrisFrame(x, y, g);
        if (!QFM_IrisInRect(m.rect, p.x, p.y)) return -1;
        const int32_t w = m.rect.right - m.rect.left;
        return m.pu8Mask[(int64_t)(p.y - m.rect.top) * QFM_IrisPitch(w) + (p.x - m.rect.left)];
    }
};

// What the colour and lens rules keep of the eye: the iris's own mean luma
// (its texture is carried as the difference from it) and the luma below which
// a pixel near the centre is pupil.
struct IrisTone {
    int32_t mean = 0, pupil = 0;
};

// Weight kept on a pixel: the pupil stays dark and a highlight stays white.
// Where the pupil stands out from the iris, pixels near the centre keep the
// less weight the closer they are to the pupil's luma (a smooth ramp, so that
// no speckle of colour is left on it); on a dark iris the model's hole alone
// keeps the pupil.
inline int32_t KeepEye(const IrisTone& t, int32_t Y, int64_t r2, int64_t D)
{
    int32_t k = 256;
    const int32_t gap = t.mean - t.pupil;
    if (gap >= 20 && 8 * r2 < D) {                                                          // within half the radius
        const int32_t near = 16 * r2 < D ? 256 : (int32_t)(256 - (16 * r2 - D) * 256 / D);  // 1 inside 0.35 R
        const int32_t f = Clamp((Y - t.pupil) * 512 / gap, 0, 256);                         // 0 at the pupil's luma
        k = 256 - ((256 - f) * near >> 8);
    }
    if (Y > t.mean + 60) k = k * Clamp(t.mean + 100 - Y, 0, 40) / 40;
    return k;
}

// A darker ring at the iris's rim (Q8 factor), as real irises have: from 0.85
// of the radius out, down to 0.82.
inline int32_t Rim(int64_t r2, int64_t D)
{
    // D is about twice the squared radius
    const int64_t a = 72 * D / 200, b = D / 2;
    if (r2 <= a) return 256;
    return 256 - (int32_t)(46 * std::min<int64_t>(r2 - a, b - a) / (b - a > 0 ? b - a : 1));
}

struct IrisRule : PixelRule {
    MaskLookup mask;
    const Box& box;
    const QSVL_OFFSCREEN& model;
    IrisTone tone;
    int32_t W, Yc, Cbc, Crc;
    IrisRule(MaskLookup m, const Box& b, const QSVL_OFFSCREEN& md, const IrisTone& t, int32_t w, int32_t color)
        : mask(m), box(b), model(md), tone(t), W(w)
    {
        const uint32_t ycc = QFM_ColorToYCbCr(color);
        Yc = (ycc >> 16) & 0xFF;
        Cbc = (ycc >> 8) & 0xFF;
        Crc = ycc & 0xFF;
    }
    bool Apply(int32_t x, int32_t y, int32_t& Y, int32_t& Cb, int32_t& Cr) const override
    {
        const int32_t mv = mask.At(x, y);
        if (mv < 0) return false;
        const int32_t mx = x - box.mx0, my = y - box.my0;
        if (mx < 0 || my < 0 || mx >= model.i32Width || my >= model.i32Height) return false;
        // the model's weight: none on the pupil, full across the iris
        const int32_t v = model.ppu8Plane[0][(int64_t)my * model.pi32Pitch[0] + mx];
        const int64_t r2 = (int64_t)(x - box.cx) * (x - box.cx) + (int64_t)(y - box.cy) * (y - box.cy);
        int64_t w8 = (W * (((int64_t)mv * box.D) / (box.D + r2 > 0 ? box.D + r2 : 1))) >> 8;
        w8 = (w8 * v * KeepEye(tone, Y, r2, box.D)) >> 16;
        // The iris's light moves part of the way to the colour's and its own
        // texture rides on top, a little stronger: a dark iris takes a light
        // colour without turning into a flat disc.
        const int32_t target = tone.mean + Clamp((Yc - tone.mean) * 5 / 8, -40, 70);
        int32_t Yp = Clamp(target + (Y - tone.mean) * 5 / 4, 0, 255);
        Yp = Yp * Rim(r2, box.D) >> 8;
        Y += (int32_t)((w8 * (Yp - Y)) / 256);
        // most of the way to the colour's chroma, a trace of the eye's own left
        Cb += (int32_t)((w8 * (Cbc - Cb)) * 7 / 2048);
        Cr += (int32_t)((w8 * (Crc - Cr)) * 7 / 2048);
        return true;
    }
};

struct LensRule : PixelRule {
    MaskLookup mask;
    const Box& box;
    const QSVL_OFFSCREEN& model;
    IrisTone tone;
    int32_t W, lensMean, lensMax;
    bool asDrawn;
    LensRule(MaskLookup m, const Box& b, const QSVL_OFFSCREEN& md, const IrisTone& t, int32_t w, int32_t lm, int32_t lx,
             bool drawn)
        : mask(m), box(b), model(md), tone(t), W(w), lensMean(lm), lensMax(lx > 0 ? lx : 1), asDrawn(drawn)
    {
    }
    bool Apply(int32_t x, int32_t y, int32_t& Y, int32_t& Cb, int32_t& Cr) const override
    {
        const int32_t mv = mask.At(x, y);
        if (mv < 0) return false;
        const int32_t mx = x - box.mx0, my = y - box.my0;
        if (mx < 0 || my < 0 || mx >= model.i32Width || my >= model.i32Height) return false;
        const uint8_t* p = model.ppu8Plane[0] + (int64_t)my * model.pi32Pitch[0] + 3 * mx;
        const uint32_t ycc = QFM_ColorToYCbCr(p[2] | p[1] << 8 | p[0] << 16);
        const int32_t Yl = (ycc >> 16) & 0xFF, Cbl = (ycc >> 8) & 0xFF, Crl = ycc & 0xFF;
        // The lens is as present as its print is light (black is clear: the
        // pupil and outside the rim), and never quite opaque, so the iris
        // shows through it at every level.
        const int64_t r2 = (int64_t)(x - box.cx) * (x - box.cx) + (int64_t)(y - box.cy) * (y - box.cy);
        int64_t alpha = Clamp(Yl * 256 / lensMax, 0, 256);
        if (!asDrawn && 16 * r2 < 3 * box.D) alpha = alpha * 16 * r2 / (3 * (box.D > 0 ? box.D : 1));
        int64_t b8 = ((int64_t)((2 * W < 256 ? 2 * W : 256) * mv) >> 8) * alpha >> 8;
        b8 = (b8 * 7 / 8 * KeepEye(tone, Y, r2, box.D)) >> 8;
        const int32_t target = tone.mean + Clamp((lensMean - tone.mean) * 5 / 8, -40, 70);
        const int32_t Yp = Clamp(target + (Y - tone.mean) + (Yl - lensMean) / 4, 0, 255) * Rim(r2, box.D) >> 8;
        Y += (int32_t)((b8 * (Yp - Y)) / 256);
        Cb += (int32_t)((b8 * (Cbl - Cb)) / 256);
        Cr += (int32_t)((b8 * (Crl - Cr)) / 256);
        return true;
    }
};

inline bool Inside(const QSVL_OFFSCREEN* img, int32_t x, int32_t y)
{
    return x >= 0 && y >= 0 && x < img->i32Width && y < img->i32Height;
}

// Rows [y0, y1) of a box in the layouts of pixel pairs: pairs from the even
// x0 sharing one chroma result (the mean of both pixels' results).
void DrawPairRows(QSVL_OFFSCREEN* img, const Box& b, const PixelRule& rule, int32_t y0, int32_t y1)
{
    for (int32_t y = y0; y < y1; ++y) {
        if (y < 0 || y >= img->i32Height) continue;
        for (int32_t x = b.x0; x < b.x0 + b.Wi - 1; x += 2) {
            if (!Inside(img, x, y) || !Inside(img, x + 1, y)) continue;
            uint8_t *cb = nullptr, *cr = nullptr;
            if (!QFM_IrisChromaAt(img, x, y, &cb, &cr)) continue;
            int32_t Y[2], Cb[2], Cr[2];
            bool any = false;
            for (int i = 0; i < 2; ++i) {
                Y[i] = *QFM_IrisLumaAt(img, x + i, y);
                Cb[i] = *cb;
                Cr[i] = *cr;
                any |= rule.Apply(x + i, y, Y[i], Cb[i], Cr[i]);
            }
            if (!any) continue;
            for (int i = 0; i < 2; ++i) *QFM_IrisLumaAt(img, x + i, y) = (uint8_t)Clamp(Y[i], 0, 255);
            *cb = (uint8_t)Clamp((Cb[0] + Cb[1]) / 2, 0, 255);
            *cr = (uint8_t)Clamp((Cr[0] + Cr[1]) / 2, 0, 255);
        }
    }
}

// Pixel pairs in the layouts of pixel pairs, the generic layouts pixel by
// pixel; rows in bands of row pairs over `pool` (the two rows of a
// half-height chroma sample stay in one band, in order).
void DrawBox(QTHR_POOL* pool, QSVL_OFFSCREEN* img, const Box& b, const PixelRule& rule)
{
    if (b.Hi < 1) return;
    if (QFM_IrisFastLayout(img->u32PixelArrayFormat)) {
        qfm::ForRowPairs(pool, b.y0, b.y0 + b.Hi,
                         [&](int32_t rowTop, int32_t rowBottom) { DrawPairRows(img, b, rule, rowTop, rowBottom); });
        return;
    }
    qfm::ForRowPairs(pool, b.y0, b.y0 + b.Hi, [&](int32_t rowTop, int32_t rowBottom) {
        for (int32_t y = rowTop; y < rowBottom; ++y)
            for (int32_t x = b.x0; x < b.x0 + b.Wi; ++x) {
                if (!Inside(img, x, y)) continue;
                const uint32_t p = QFM_GetPixel(img, x, y);
                int32_t Y = (p >> 16) & 0xFF, Cb = (p >> 8) & 0xFF, Cr = p & 0xFF;
                if (!rule.Apply(x, y, Y, Cb, Cr)) continue;
                QFM_SetPixel(img, x, y,
                             (uint32_t)(Clamp(Y, 0, 255) << 16 | Clamp(Cb, 0, 255) << 8 | Clamp(Cr, 0, 255)));
            }
    });
}

// The iris's mean luma and the pupil's (sums over bands of rows, added in
// band order: whole counts, the same for any number of bands).
IrisTone MeasureTone(QTHR_POOL* pool, const QSVL_OFFSCREEN* img, const Box& b, const QFM_IRISMASK& m,
                     const QFM_IRISGEOMETRY* g)
{
    IrisTone t;
    const MaskLookup look{m, g};
    struct Sums {
        int64_t sum, n, hp[256], np;
    };
    Sums all{};
    qfm::SumRowBands(
        pool, b.y0, b.y0 + b.Hi, 16, all,
        [&](int32_t rowTop, int32_t rowBottom, Sums& s) {
            for (int32_t y = rowTop; y < rowBottom; ++y)
                for (int32_t x = b.x0; x < b.x0 + b.Wi; ++x) {
                    if (!Inside(img, x, y) || look.At(x, y) <= 128) continue;
                    const int64_t r2 = (int64_t)(x - b.cx) * (x - b.cx) + (int64_t)(y - b.cy) * (y - b.cy);
                    const int32_t Y = (int32_t)(QFM_GetPixel(img, x, y) >> 16) & 0xFF;
                    if (25 * r2 >= 2 * b.D && 1000 * r2 <= 405 * b.D) {  // the iris between 0.4 and 0.9 of its radius
                        s.sum += Y;
                        ++s.n;
                    } else if (1000 * r2 < 45 * b.D) {  // the middle, within 0.3 of the radius
                        ++s.hp[Y];
                        ++s.np;
                    }
                }
        },
        [](Sums& to, const Sums& part) {
            to.sum += part.sum;
            to.n += part.n;
            to.np += part.np;
            for (int32_t i = 0; i < 256; ++i) to.hp[i] += part.hp[i];
        });
    const int64_t sum = all.sum, n = all.n, np = all.np;
    const int64_t* hp = all.hp;
    t.mean = n > 0 ? (int32_t)(sum / n) : 0;
    t.pupil = t.mean;
    int64_t run = 0;
    for (int32_t i = 0; i < 256 && np > 0; ++i)
        if ((run += hp[i]) * 10 >= np) {
            t.pupil = i < t.mean ? i : t.mean;
            break;
        }
    return t;
}

// ---- tone curve ------------------------------------------------------------------------

int32_t MeanBin(const int64_t* h, int32_t from, int32_t to, bool* any)
{
    int64_t n = 0, s = 0;
    for (int32_t i = from < 0 ? 0 : from; i < to && i < 256; ++i) {
        n += h[i];
        s += i * h[i];
    }
    *any = n > 0;
    return n > 0 ? (int32_t)(s / n) : 0;
}

void BuildToneTable(const int64_t* h, int64_t N, uint8_t T[256])
{
    int64_t s = 0;
    for (int32_t i = 0; i < 256; ++i) s += i * h[i];
    const int32_t M0 = (int32_t)(s / N);
    const int32_t lowA = M0 < 26 ? 10 : M0 - 15, lowB = (931 * M0 + 1024) >> 11;
    const int32_t lowEnd = lowA < lowB ? lowA : lowB;
    const int32_t midA = M0 < 105 ? M0 + 15 : 120, midB = (1567 * M0) >> 10;
    const int32_t midEnd = (midA > midB ? midA : midB) < 512 ? (midA > midB ? midA : midB) : 512;
    bool any = false;
    int32_t lo = lowEnd >= 1 ? MeanBin(h, 0, lowEnd, &any) : 0;
    if (!any) lo = Clamp(lowEnd - 15, 0, 255);
    int32_t mid = MeanBin(h, lowEnd < 1 ? 0 : lowEnd, midEnd, &any);
    if (!any) mid = M0;
    int32_t hi = midEnd <= 255 ? MeanBin(h, midEnd, 256, &any) : 0;
    if (midEnd > 255 || !any) hi = Clamp(midEnd + 20, 0, 255);
    const int32_t Mx = mid > 100 ? mid : 100;
    const int32_t Hx = Clamp((1178 * hi) >> 10, 0, 255) > 120 ? Clamp((1178 * hi) >> 10, 0, 255) : 120;
    const int32_t Px = (Hx + 200) >> 1 > 150 ? (Hx + 200) >> 1 : 150;
    const int32_t kx[8] = {0, lo, Mx, Hx, Px, (Px + 220) >> 1, 245, 255};
    const int32_t ky[8] = {0, lo >> 1, ((lo >> 1) + Mx) >> 1, Hx, (Px + 220) >> 1, 220, 250, 255};
    auto slope = [&](int a, int b) { return ((ky[b] - ky[a]) * 1024) / (kx[b] - kx[a] > 1 ? kx[b] - kx[a] : 1); };
    const int32_t t[8] = {slope(0, 1), slope(0, 2), slope(1, 3), slope(2, 4),
                          slope(3, 5), slope(4, 6), slope(5, 7), slope(6, 7)};
    int32_t F[256], raw[256];
    F[0] = 0;
    for (int32_t i = 1; i < 256; ++i) {
        int a = -1;
        for (int k = 0; k < 7; ++k)
            if (kx[k] <= i && i < kx[k + 1]) {
                a = k;
                break;
            }
        if (a < 0)  // knots out of order: the last knot at or left of i leads
            for (int k = 0; k < 8; ++k)
                if (kx[k] <= i) a = k;
        const int b = a + 1 < 8 ? a + 1 : a;
        const int32_t step = kx[b] > kx[a] ? ((kx[b] - i) * t[a] + (i - kx[a]) * t[b]) / (kx[b] - kx[a]) : t[a];
        F[i] = F[i - 1] + step;
    }
    for (int32_t i = 0; i < 256; ++i) raw[i] = Clamp((F[i] + 512) >> 10, 0, 255);
    for (int32_t i = 0; i < 255; ++i) T[i] = (uint8_t)((raw[i > 0 ? i - 1 : 0] + 2 * raw[i] + raw[i + 1]) >> 2);
    T[255] = 254;
}

int32_t ToneCurve(QTHR_POOL* pool, QSVL_OFFSCREEN* img, const QFM_IRISMASK& m, const QFM_IRISGEOMETRY* g, int32_t level)
{
    if (!QFM_IrisFamily2(img->u32PixelArrayFormat)) return QFM_ERR_FORMAT;
    const int32_t W = m.rect.right - m.rect.left, H = m.rect.bottom - m.rect.top;
    if (W <= 0 || H <= 0 || !m.pu8Mask) return 0;
    struct Hist {
        int64_t h[256], N;
    };
    Hist all{};
    const int64_t rr = (int64_t)(7 * W / 20) * (7 * W / 20);
    qfm::SumRowBands(
        pool, 0, H, 16, all,
        [&](int32_t rowTop, int32_t rowBottom, Hist& part) {
            for (int32_t j = rowTop; j < rowBottom; ++j)
                for (int32_t i = 0; i < W; ++i) {
                    if ((int64_t)(i - W / 2) * (i - W / 2) + (int64_t)(j - H / 2) * (j - H / 2) >= rr) continue;
                    const QPOINT p = QFM_FromIrisFrame(m.rect.left + i, m.rect.top + j, g);
                    if (!Inside(img, p.x, p.y)) continue;
                    ++part.h[QFM_GetPixel(img, p.x, p.y) >> 16];
                    ++part.N;
                }
        },
        [](Hist& to, const Hist& part) {
            to.N += part.N;
            for (int32_t i = 0; i < 256; ++i) to.h[i] += part.h[i];
        });
    if (all.N == 0) return 0;
    uint8_t T[256];
    BuildToneTable(all.h, all.N, T);
    const QRECT box = QFM_IrisFrameBoxToImage(&m.rect, g);
    const MaskLookup look{m, g};
    // each pixel from its own luma alone; the two rows of a half-height
    // chroma sample stay in one band
    qfm::ForRowPairs(pool, box.top, box.bottom, [&](int32_t rowTop, int32_t rowBottom) {
        for (int32_t y = rowTop; y < rowBottom; ++y)
            for (int32_t x = box.left; x < box.right; ++x) {
                if (!Inside(img, x, y)) continue;
                const int32_t mv = look.At(x, y);
                if (mv <= 0) continue;
                uint8_t* l = QFM_IrisLumaAt(img, x, y);
                const int32_t Y = l ? *l : (int32_t)(QFM_GetPixel(img, x, y) >> 16);
                // as strong as the feature's level: the full curve at 100
                const int32_t k = mv * level / 100;
                const int32_t out = (T[Y] * k + Y * (256 - k)) / 256;
                if (l)
                    *l = (uint8_t)out;
                else
                    QFM_SetPixel(img, x, y, (QFM_GetPixel(img, x, y) & 0xFFFF) | (uint32_t)out << 16);
            }
    });
    return 0;
}

// ResizeModel's answer for an iris box of no pixels: nothing to draw there.
constexpr int32_t kEmptyBox = 1;
// The most source pixels one target pixel of a resized model averages across
// (the last one takes the weight of any beyond).
constexpr int32_t kMaxTaps = 64;

// A working copy of the model resized to one iris box.
struct Resized {
    QMEM_HANDLE h;
    QSVL_OFFSCREEN img{};
    ~Resized()
    {
        if (img.ppu8Plane[0]) QFM_FreeImage(h, &img);
    }
};

// One axis of a centred resampling from n source pixels to m: each target
// pixel i's taps (first source pixel, count, weights in Q16 summing to 65536).
// Shrunk, a target pixel averages the source pixels its footprint covers (by
// the part covered); grown, it interpolates between the two source pixels
// about its centre. The middle of the target lies on the middle of the
// source either way.
struct Taps {
    int32_t first, count;
    int32_t w[kMaxTaps];  // only the first count are set
};

Taps AxisTaps(int32_t n, int32_t m, int32_t i)
{
    Taps t;
    t.count = 0;
    if (n >= m) {
        // the footprint [i n / m, (i + 1) n / m) in source pixels, in units of 1 / m
        const int64_t a = (int64_t)i * n, b = (int64_t)(i + 1) * n;
        t.first = (int32_t)(a / m);
        int64_t given = 0;
        for (int32_t k = t.first; (int64_t)k * m < b && t.count < kMaxTaps; ++k) {
            const int64_t lo = std::max<int64_t>(a, (int64_t)k * m), hi = std::min<int64_t>(b, (int64_t)(k + 1) * m);
            const int32_t wk = (int32_t)(((hi - lo) * 65536 + n / 2) / n);
            t.w[t.count++] = wk;
            given += wk;
        }
        t.w[t.count - 1] += (int32_t)(65536 - given);
        return t;
    }
    // the centre (i + 0.5) n / m - 0.5 in Q16
    const int64_t c = ((2 * (int64_t)i + 1) * n * 65536) / (2 * (int64_t)m) - 32768;
    const int64_t cl = std::clamp<int64_t>(c, 0, (int64_t)(n - 1) * 65536);
    t.first = (int32_t)(cl >> 16);
    const int32_t f = (int32_t)(cl & 0xFFFF);
    t.count = t.first + 1 < n ? 2 : 1;
    t.w[0] = t.count == 2 ? 65536 - f : 65536;
    t.w[1] = t.count == 2 ? f : 0;
    return t;
}

// The model's rows [r0, r1) resized along the rows: each target column's
// taps over a model row, B bytes a pixel, into `across` (w * B whole sums a
// row). A sum of at most 65536 in weights times 255 fits 32 bits exactly.
template <int B>
void AcrossRows(const QFM_MODEL& model, const Taps* tx, int32_t w, int32_t r0, int32_t r1, int32_t first,
                int32_t* across)
{
    for (int32_t r = r0; r < r1; ++r) {
        const uint8_t* row = model.ppu8Plane[0] + (int64_t)r * model.pi32Pitch[0];
        int32_t* o = across + (int64_t)(r - first) * w * B;
        for (int32_t x = 0; x < w; ++x) {
            const Taps& t = tx[x];
            const uint8_t* p = row + B * t.first;
            int32_t s[B] = {};
            for (int32_t i = 0; i < t.count; ++i, p += B)
                for (int c = 0; c < B; ++c) s[c] += t.w[i] * p[c];
            for (int c = 0; c < B; ++c) o[B * x + c] = s[c];
        }
    }
}

int32_t ResizeModel(QMEM_HANDLE hMem, QTHR_POOL* pool, const QFM_MODEL& model, uint32_t code, const QFM_IRISMASK& m,
                    const QFM_IRISGEOMETRY* g, Resized& out)
{
    const int32_t w = RoundQ16((int64_t)(m.rect.right - m.rect.left) * g->i32InvScale);
    const int32_t h = RoundQ16((int64_t)(m.rect.bottom - m.rect.top) * g->i32InvScale);
    if (w < 1 || h < 1) return kEmptyBox;
    const int32_t rc = QFM_AllocImage(hMem, &out.img, code, w, h);
    if (rc != 0) return rc;
    const int32_t bytes = code == QFM_FMT_GRAY ? 1 : 3;
    // the columns' taps once, the row's for each row
    auto* tx = static_cast<Taps*>(QMem_Alloc(hMem, (int32_t)(sizeof(Taps) * (size_t)w)));
    if (!tx) return QFM_ERR_NOMEM;
    for (int32_t x = 0; x < w; ++x) tx[x] = AxisTaps(model.i32Width, w, x);
    // Each model row the target rows read resized along the row once (the
    // taps' first rows and their ends rise with the target row), then each
    // target row from the two passes' whole sums: the same sums as a target
    // pixel's taps over the model's pixels directly, which is the way taken
    // where there is no room for the rows.
    const Taps top = AxisTaps(model.i32Height, h, 0), bottom = AxisTaps(model.i32Height, h, h - 1);
    const int32_t r0 = top.first, r1 = bottom.first + bottom.count;
    const int64_t acrossBytes = (int64_t)(r1 - r0) * w * bytes * 4;
    auto* across = acrossBytes <= 0x7FFFFFFF ? static_cast<int32_t*>(QMem_Alloc(hMem, (int32_t)acrossBytes)) : nullptr;
    if (across) {
        qthr::ForRowBands(pool, r0, r1, 8, [&](int32_t rowTop, int32_t rowBottom) {
            if (bytes == 1)
                AcrossRows<1>(model, tx, w, rowTop, rowBottom, r0, across);
            else
                AcrossRows<3>(model, tx, w, rowTop, rowBottom, r0, across);
        });
        const int32_t n = w * bytes;
        qthr::ForRowBands(pool, 0, h, 8, [&](int32_t rowTop, int32_t rowBottom) {
            for (int32_t y = rowTop; y < rowBottom; ++y) {
                uint8_t* d = out.img.ppu8Plane[0] + (int64_t)y * out.img.pi32Pitch[0];
                const Taps ry = AxisTaps(model.i32Height, h, y);
                const int32_t* a = across + (int64_t)(ry.first - r0) * n;
                if (ry.count == 2) {  // a grown model: two rows a target row
                    const int32_t* b = a + n;
                    const int64_t wa = ry.w[0], wb = ry.w[1];
                    for (int32_t k = 0; k < n; ++k) {
                        const int64_t sum = a[k] * wa + b[k] * wb;
                        d[k] = (uint8_t)Clamp((int32_t)((sum + (1ll << 31)) >> 32), 0, 255);
                    }
                    continue;
                }
                for (int32_t k = 0; k < n; ++k) {
                    int64_t sum = 0;
                    for (int32_t j = 0; j < ry.count; ++j) sum += (int64_t)a[(int64_t)j * n + k] * ry.w[j];
                    d[k] = (uint8_t)Clamp((int32_t)((sum + (1ll << 31)) >> 32), 0, 255);
                }
            }
        });
        QMem_Free(hMem, across);
        QMem_Free(hMem, tx);
        return 0;
    }
    // each target row from its own taps: rows in bands
    qthr::ForRowBands(pool, 0, h, 8, [&](int32_t rowTop, int32_t rowBottom) {
        for (int32_t y = rowTop; y < rowBottom; ++y) {
            uint8_t* d = out.img.ppu8Plane[0] + (int64_t)y * out.img.pi32Pitch[0];
            const Taps ry = AxisTaps(model.i32Height, h, y);
            for (int32_t x = 0; x < w; ++x) {
                const Taps& rx = tx[x];
                for (int32_t c = 0; c < bytes; ++c) {
                    int64_t sum = 0;
                    for (int32_t j = 0; j < ry.count; ++j) {
                        const uint8_t* row = model.ppu8Plane[0] + (int64_t)(ry.first + j) * model.pi32Pitch[0];
                        int64_t across = 0;
                        for (int32_t i = 0; i < rx.count; ++i)
                            across += (int64_t)rx.w[i] * row[bytes * (rx.first + i) + c];
                        sum += across * ry.w[j];
                    }
                    d[bytes * x + c] = (uint8_t)Clamp((int32_t)((sum + (1ll << 31)) >> 32), 0, 255);
                }
            }
        }
    });
    QMem_Free(hMem, tx);
    return 0;
}

// The model slot is usable only with a plane wide enough for its width.
bool ModelPlaneOk(const QFM_MODEL& m, int32_t bytesPerPixel)
{
    return m.ppu8Plane[0] && m.i32Width > 0 && m.i32Height > 0 &&
           (int64_t)m.pi32Pitch[0] >= (int64_t)m.i32Width * bytesPerPixel;
}

// The brightest luma of the lens print and the mean of its light half (from
// the print's histogram of lumas: each pixel converted once, rows in bands).
void LensTone(QTHR_POOL* pool, const QSVL_OFFSCREEN& lens, int32_t* mean, int32_t* max)
{
    struct Hist {
        int64_t h[256];
    };
    Hist all{};
    qfm::SumRowBands(
        pool, 0, lens.i32Height, 16, all,
        [&](int32_t rowTop, int32_t rowBottom, Hist& part) {
            for (int32_t y = rowTop; y < rowBottom; ++y) {
                const uint8_t* p = lens.ppu8Plane[0] + (int64_t)y * lens.pi32Pitch[0];
                for (int32_t x = 0; x < lens.i32Width; ++x, p += 3)
                    ++part.h[(QFM_ColorToYCbCr(p[2] | p[1] << 8 | p[0] << 16) >> 16) & 0xFF];
            }
        },
        [](Hist& to, const Hist& part) {
            for (int32_t i = 0; i < 256; ++i) to.h[i] += part.h[i];
        });
    const int64_t* h = all.h;
    int32_t mx = 255;
    while (mx > 0 && h[mx] == 0) --mx;
    int64_t sum = 0, n = 0;
    for (int32_t v = 0; v <= mx; ++v)
        if (2 * v > mx) {
            sum += v * h[v];
            n += h[v];
        }
    *max = mx;
    *mean = n > 0 ? (int32_t)(sum / n) : 0;
}

// The box of pixels an iris's passes read and write (its box started on
// either pair, the tone curve's box), grown by two pixels each way (the
// pixels that share a chroma sample with its own).
QRECT IrisReach(const QFM_IRISMASK& m, const QFM_IRISGEOMETRY* g)
{
    const Box b = IrisBox(m, g, true, true);
    const QRECT t = QFM_IrisFrameBoxToImage(&m.rect, g);
    const int32_t right = b.mx0 + (b.Wi - (b.mx0 - b.x0)), bottom = b.my0 + (b.Hi - (b.my0 - b.y0));
    return QRECT{std::min(b.x0, t.left) - 2, std::min(b.y0, t.top) - 2, std::max(right, t.right) + 2,
                 std::max(bottom, t.bottom) + 2};
}

// Whether the two irises' passes keep to pixels of their own.
bool IrisesApart(const QFM_IRISMASK* masks, const QFM_IRISGEOMETRY* g)
{
    const QRECT a = IrisReach(masks[0], g), b = IrisReach(masks[1], g);
    return a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
}

// Bytes a pool must hold for one iris's model resized to its box (the image,
// the columns' taps and the model's rows resized along the row), generously.
int64_t ResizeBytes(const QFM_IRISMASK& m, const QFM_IRISGEOMETRY* g, int32_t bytesPerPixel, int32_t modelRows)
{
    const int64_t w = RoundQ16((int64_t)(m.rect.right - m.rect.left) * g->i32InvScale) + 8;
    const int64_t h = RoundQ16((int64_t)(m.rect.bottom - m.rect.top) * g->i32InvScale) + 8;
    return 2 * (w * h * bytesPerPixel + w * (int64_t)sizeof(Taps) + ((int64_t)modelRows + 2) * w * bytesPerPixel * 4) +
           ((int64_t)1 << 16);
}

// The two irises' models resized at once, each on its own runner with a pool
// of its own carved from hMem beforehand on the caller (no pixel is read or
// written), each one's rows in bands on the runners left over. False (nothing kept) when there is no worker, no room
// for the two pools, or an iris ran out of its own: the caller resizes them in turn.
bool ResizeBothAtOnce(QMEM_HANDLE hMem, QTHR_POOL* pool, const QFM_MODEL& model, uint32_t code,
                      const QFM_IRISMASK* masks, const QFM_IRISGEOMETRY* g, qmem::SubPool own[2], Resized* out[2],
                      int32_t rc[2])
{
    if (!pool || QThr_WorkerCount(pool) < 1) return false;
    const int32_t bytes = code == QFM_FMT_GRAY ? 1 : 3;
    if (!own[0].Carve(hMem, ResizeBytes(masks[0], g, bytes, model.i32Height)) ||
        !own[1].Carve(hMem, ResizeBytes(masks[1], g, bytes, model.i32Height))) {
        own[0].Release();
        return false;
    }
    for (int i = 0; i < 2; ++i) out[i]->h = own[i].Handle();
    struct Job {
        const QFM_MODEL* model;
        uint32_t code;
        const QFM_IRISMASK* masks;
        const QFM_IRISGEOMETRY* g;
        Resized** out;
        int32_t* rc;
        QTHR_POOL* pool;
    } job{&model, code, masks, g, out, rc, pool};
    QThr_RunBands(
        pool, 2,
        [](void* arg, int32_t i) {
            const Job& j = *(const Job*)arg;
            j.rc[i] = ResizeModel(j.out[i]->h, j.pool, *j.model, j.code, j.masks[i], j.g, *j.out[i]);
        },
        &job);
    if (rc[0] != QFM_ERR_NOMEM && rc[1] != QFM_ERR_NOMEM) return true;
    for (int i = 0; i < 2; ++i) {
        if (out[i]->img.ppu8Plane[0]) QFM_FreeImage(out[i]->h, &out[i]->img);
        out[i]->img = QSVL_OFFSCREEN{};
        out[i]->h = hMem;
        own[i].Release();
    }
    return false;
}

// draw(i) for both irises at once, one a runner (each pass's rows in bands
// on the runners left over): for irises whose passes keep to pixels of their
// own (IrisesApart), the bytes of one after the other.
template <class Draw> void BothIrisesAtOnce(QTHR_POOL* pool, Draw&& draw)
{
    struct Job {
        std::remove_reference_t<Draw>* f;
    } job{&draw};
    QThr_RunBands(
        pool, 2, [](void* arg, int32_t i) { (*((Job*)arg)->f)(i); }, &job);
}

int32_t DrawIrisColor(QMEM_HANDLE hMem, QTHR_POOL* pool, QSVL_OFFSCREEN* img, QFM_IRISMASK* masks,
                      const QFM_IRISGEOMETRY* g, const QFM_MODEL& model, int32_t color, int32_t L)
{
    if (L <= 0) return 0;
    if (!masks) return QFM_ERR_NULL;
    if (model.u32Format == 0) return QFM_ERR_NO_MODEL;
    // Irises whose passes keep to pixels of their own are measured, curved
    // and drawn at once, one a runner (the bytes of one after the other),
    // each pass's rows in bands on the runners left over; the models are
    // resized at once below, each in a pool of its own. Irises whose passes
    // meet are measured and curved on this thread (passes this small, an
    // iris box of some 22,000 pixels on a 12-megapixel close-up, lost more
    // to handing all the runners bands on a busy machine than they gained).
    const bool apart = pool && QThr_WorkerCount(pool) > 0 && IrisesApart(masks, g);
    IrisTone tones[2];
    int32_t curved[2] = {0, 0};
    auto toneAndCurve = [&](int i) {
        // measured before the curve: what the eye looked like
        const bool fast = QFM_IrisFastLayout(img->u32PixelArrayFormat);
        QTHR_POOL* rest = apart ? pool : nullptr;
        tones[i] = MeasureTone(rest, img,
                               IrisBox(masks[i], g, fast && QFM_IrisHalfHeightChroma(img->u32PixelArrayFormat), fast),
                               masks[i], g);
        curved[i] = ToneCurve(rest, img, masks[i], g, L);
    };
    if (apart) {
        struct Job {
            decltype(toneAndCurve)* f;
        } job{&toneAndCurve};
        QThr_RunBands(
            pool, 2, [](void* arg, int32_t i) { (*((Job*)arg)->f)(i); }, &job);
    }
    for (int i = 0; i < 2; ++i) {
        if (!apart) toneAndCurve(i);
        if (curved[i] != 0) return curved[i];
    }
    const int32_t surround = QFM_IrisSurroundLuma(img, masks, g);
    int32_t W = L * (surround / 2 + 128) / 100;
    if (W > 180) W = 180;
    if (model.u32Format != QFM_FMT_GRAY || !ModelPlaneOk(model, 1)) return QFM_ERR_MODEL_FORMAT;
    qmem::SubPool own[2];
    Resized both[2] = {{hMem}, {hMem}};
    Resized* outs[2] = {&both[0], &both[1]};
    int32_t sized[2] = {0, 0};
    const bool ready = ResizeBothAtOnce(hMem, pool, model, QFM_FMT_GRAY, masks, g, own, outs, sized);
    auto draw = [&](int i) {
        Resized& tex = both[i];
        if (i == 1)  // drawn for the first eye, mirrored for the second
            for (int32_t y = 0; y < tex.img.i32Height; ++y) {
                uint8_t* row = tex.img.ppu8Plane[0] + (int64_t)y * tex.img.pi32Pitch[0];
                for (int32_t a = 0, b = tex.img.i32Width - 1; a < b; ++a, --b) std::swap(row[a], row[b]);
            }
        const bool fast = QFM_IrisFastLayout(img->u32PixelArrayFormat);
        const Box box = IrisBox(masks[i], g, fast && QFM_IrisHalfHeightChroma(img->u32PixelArrayFormat), fast);
        DrawBox(pool, img, box, IrisRule(MaskLookup{masks[i], g}, box, tex.img, tones[i], W, color));
    };
    if (ready && apart && sized[0] == 0 && sized[1] == 0) {
        BothIrisesAtOnce(pool, draw);
        return 0;
    }
    for (int i = 0; i < 2; ++i) {
        const int32_t rc = ready ? sized[i] : ResizeModel(hMem, nullptr, model, QFM_FMT_GRAY, masks[i], g, both[i]);
        if (rc == kEmptyBox) continue;
        if (rc != 0) return rc;
        draw(i);
    }
    return 0;
}

int32_t DrawLens(QMEM_HANDLE hMem, QTHR_POOL* pool, QSVL_OFFSCREEN* img, QFM_IRISMASK* masks, const QFM_IRISGEOMETRY* g,
                 const QFM_MODEL& model, int32_t L, int32_t asDrawn)
{
    const int32_t L6 = 6 * L;
    if (L6 < 7) return 0;
    if (!masks) return QFM_ERR_NULL;
    if (model.u32Format == 0) return QFM_ERR_NO_MODEL;
    const int32_t surround = QFM_IrisSurroundLuma(img, masks, g);
    if (model.u32Format != QFM_FMT_MODEL24 || !ModelPlaneOk(model, 3)) return QFM_ERR_MODEL_FORMAT;
    int32_t W = (L6 / 8) * (surround / 2 + 128) / 100;
    if (W > 256) W = 256;
    // Both prints resized at once, each in a pool of its own (the bytes of
    // one after the other: the resizing reads no pixel).
    qmem::SubPool own[2];
    Resized both[2] = {{hMem}, {hMem}};
    Resized* outs[2] = {&both[0], &both[1]};
    int32_t sized[2] = {0, 0};
    const bool ready = ResizeBothAtOnce(hMem, pool, model, QFM_FMT_MODEL24, masks, g, own, outs, sized);
    auto draw = [&](int i) {
        Resized& lens = both[i];
        const bool fast = QFM_IrisFastLayout(img->u32PixelArrayFormat);
        const Box box = IrisBox(masks[i], g, fast && QFM_IrisHalfHeightChroma(img->u32PixelArrayFormat), fast);
        int32_t lensMax = 0, lensMean = 0;
        LensTone(pool, lens.img, &lensMean, &lensMax);
        DrawBox(pool, img, box,
                LensRule(MaskLookup{masks[i], g}, box, lens.img, MeasureTone(pool, img, box, masks[i], g), W, lensMean,
                         lensMax, asDrawn != 0));
    };
    // Irises whose passes keep to pixels of their own are measured and drawn
    // at once, one a runner (the bytes of one after the other).
    if (ready && sized[0] == 0 && sized[1] == 0 && IrisesApart(masks, g)) {
        BothIrisesAtOnce(pool, draw);
        return 0;
    }
    for (int i = 0; i < 2; ++i) {
        const int32_t rc = ready ? sized[i] : ResizeModel(hMem, pool, model, QFM_FMT_MODEL24, masks[i], g, both[i]);
        if (rc == kEmptyBox) continue;
        if (rc != 0) return rc;
        draw(i);
    }
    return 0;
}

// A record that is not a usable model (format, size, pitch, planes, anchors) is refused.
int32_t StoreModel(QFM_ENGINE* e, int32_t kind, const QFM_MODEL* model)
{
    if (!e || !model) return QFM_ERR_NULL;
    const int32_t rc = QFM_CheckModelRecord(model, -1);
    if (rc != 0) return rc;
    QFM_MODEL m = *model;
    m.u32Format = QFM_MapFormatCode(model->u32Format);
    e->models[kind] = m;
    return 0;
}

}  // namespace

extern "C" {

int32_t QFM_SetIrisColor(QFM_ENGINE* e, int32_t color)
{
    if (!e) return QFM_ERR_NULL;
    e->irisColor = color;
    return 0;
}

int32_t QFM_SetIrisIntensity(QFM_ENGINE* e, int32_t level)
{
    if (!e) return QFM_ERR_NULL;
    e->irisLevel = level;
    return 0;
}

int32_t QFM_SetContactLenIntensity(QFM_ENGINE* e, int32_t level)
{
    if (!e) return QFM_ERR_NULL;
    e->lensLevel = level;
    return 0;
}

int32_t QFM_SetIrisModel(QFM_ENGINE* e, const QFM_MODEL* model)
{
    return StoreModel(e, QFM_KIND_IRIS, model);
}

int32_t QFM_SetLenModel(QFM_ENGINE* e, const QFM_MODEL* model, int32_t asDrawn)
{
    const int32_t rc = StoreModel(e, QFM_KIND_LENS, model);
    if (rc == 0) e->lensAsDrawn = asDrawn;
    return rc;
}

int32_t QFM_IrisColor(QFM_ENGINE* e, const QSVL_OFFSCREEN* image)
{
    if (!e || !image) return QFM_ERR_NULL;
    if (e->irisLevel < 1) return 0;
    const int32_t rc = QFM_EnsureIrisMasks(e, nullptr, nullptr);
    if (rc != 0) return rc;
    QSVL_OFFSCREEN img;
    QFM_MapImageFormat(&img, image);
    const QFM_MODEL model = e->models[QFM_KIND_IRIS];
    const int32_t L = e->irisLevel > 100 ? 100 : e->irisLevel;
    return DrawIrisColor(e->hMem, e->threads, &img, e->irisMasks, &e->irisGeometry, model, e->irisColor, L);
}

int32_t QFM_ContactLen(QFM_ENGINE* e, const QSVL_OFFSCREEN* image)
{
    if (!e || !image) return QFM_ERR_NULL;
    if (6 * (int64_t)e->lensLevel < 7) return 0;
    const int32_t rc = QFM_EnsureIrisMasks(e, nullptr, nullptr);
    if (rc != 0) return rc;
    QSVL_OFFSCREEN img;
    QFM_MapImageFormat(&img, image);
    const QFM_MODEL model = e->models[QFM_KIND_LENS];
    const int32_t L = e->lensLevel > 100 ? 100 : e->lensLevel;
    return DrawLens(e->hMem, e->threads, &img, e->irisMasks, &e->irisGeometry, model, L, e->lensAsDrawn);
}

}  // extern "C"
