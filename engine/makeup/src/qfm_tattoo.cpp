// Lip tattoo: a colour model (bytes B, G, R, mid grey neutral) bent onto the
// six lip-shape points by moving least squares, faded outside the lips (or,
// on a grey-background model, only inside the dark mouth opening) and laid
// over the lips by a hard-light blend scaled by the pixel's luma.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "makeup/internal/qfm_render.h"

namespace {

using namespace qfm;

inline int32_t HardLight(int32_t c, int32_t t)
{
    return t <= 128 ? (c * t) >> 7 : 255 - (((255 - c) * (255 - t)) >> 7);
}

inline int64_t Dist(QPOINT a, QPOINT b)
{
    const int64_t dx = (int64_t)a.x - b.x, dy = (int64_t)a.y - b.y;
    const int64_t d2 = dx * dx + dy * dy;
    return QFM_ISqrt(d2 > 0xFFFFFFFFll ? 0xFFFFFFFFu : (uint32_t)d2);
}

bool IsMidGrey(const uint8_t* p)
{
    return p[0] == 128 && p[1] == 128 && p[2] == 128;
}

inline void Fade(uint8_t* px, int32_t a)
{
    for (int k = 0; k < 3; ++k) px[k] = (uint8_t)((a * px[k] + (255 - a) * 128) / 255);
}

// The blended channels of one pixel: t bytes B, G, R against c = B | G << 8 | R << 16.
inline void Blend(const uint8_t* t, uint32_t c, int32_t k, int32_t out[3])
{
    if (k > 256) k = 256;  // bright lips: the tattoo itself, never pushed past it
    for (int ch = 0; ch < 3; ++ch) {
        const int32_t cv = (int32_t)((c >> (8 * ch)) & 0xFF);
        out[ch] = (256 - k) * cv + k * HardLight(cv, t[ch]);
    }
}

// Pixel (x, y) of the warped tattoo T whose first pixel lies at o.
inline uint8_t* TattooPixel(const QSVL_OFFSCREEN& T, QPOINT o, int32_t x, int32_t y)
{
    return T.ppu8Plane[0] + (int64_t)(y - o.y) * T.pi32Pitch[0] + 3 * (int64_t)(x - o.x);
}

inline uint8_t MaskValue(const QFM_MASK& m, int32_t x, int32_t y)
{
    return m.pu8Data[(int64_t)(y - m.rcMask.top) * m.i32Pitch + (x - m.rcMask.left)];
}

// Tattoo step: keep the model's lip proportions on the face by moving the
// outer point of the thinner lip.
void BalanceLipAnchors(QPOINT A[6], const QPOINT S[6])
{
    const int64_t a = Dist(A[1], A[4]), b = Dist(A[3], A[5]), f = Dist(S[1], S[4]), g = Dist(S[3], S[5]);
    if (g * a <= f * b) {
        if (f != 0 && b != 0) {
            A[3].x = (int32_t)(A[5].x + (((int64_t)A[3].x - A[5].x) * (g * a) / f) / b);
            A[3].y = (int32_t)(A[5].y + (((int64_t)A[3].y - A[5].y) * (g * a) / f) / b);
        }
    } else if (g != 0 && a != 0) {
        A[1].x = (int32_t)(A[4].x - (((int64_t)A[4].x - A[1].x) * (f * b) / g) / a);
        A[1].y = (int32_t)(A[4].y - (((int64_t)A[4].y - A[1].y) * (f * b) / g) / a);
    }
}

// Tattoo step, plain model: pulled to grey outside the rendering lip mask R,
// faded by three times its value inside.
void FadePlainTattoo(QSVL_OFFSCREEN& T, QPOINT o, const QFM_MASK& R, const QRECT& inside)
{
    const QRECT tr = {o.x, o.y, o.x + T.i32Width, o.y + T.i32Height};
    QRECT C;
    QFM_IntersectRect(&C, &R.rcMask, &tr);
    QFM_IntersectRect(&C, &C, &inside);
    for (int32_t y = tr.top; y < tr.bottom; ++y)
        for (int32_t x = tr.left; x < tr.right; ++x) {
            uint8_t* p = TattooPixel(T, o, x, y);
            if (x < C.left || x >= C.right || y < C.top || y >= C.bottom) {
                p[0] = p[1] = p[2] = 128;
                continue;
            }
            const int32_t m = MaskValue(R, x, y);
            Fade(p, m * 3 > 255 ? 255 : m * 3);
        }
}

// Tattoo step, grey-background model: faded only where it reaches into the
// dark mouth opening.
int32_t FadeGreyTattoo(QMEM_HANDLE h, QSVL_OFFSCREEN& T, QPOINT o, const QFM_MASK& R, const QPOINT S[6],
                       const QRECT& inside)
{
    const QRECT tr = {o.x, o.y, o.x + T.i32Width, o.y + T.i32Height};
    QRECT U;
    QFM_IntersectRect(&U, &tr, &R.rcMask);
    if (U.right > U.left && U.bottom > U.top) {
        OwnedMask N(h), B(h), K(h);
        if (QFM_AllocMask(h, &N.m, &U) != 0 || QFM_AllocMask(h, &B.m, &U) != 0 || QFM_AllocMask(h, &K.m, &U) != 0)
            return QFM_ERR_NOMEM;
        QFM_FillMask(&B.m, 0);
        QFM_CopyMaskOverlap(&R, &B.m);
        QFM_FillMask(&K.m, 255);
        for (int32_t y = U.top; y < U.bottom; ++y)
            for (int32_t x = U.left; x < U.right; ++x) {
                const uint8_t* p = TattooPixel(T, o, x, y);
                bool neutral = true;
                for (int k = 0; k < 3; ++k) neutral = neutral && p[k] >= 126 && p[k] <= 130;
                N.m.pu8Data[(int64_t)(y - U.top) * N.m.i32Pitch + (x - U.left)] = neutral ? 0 : 255;
            }
        QFM_PLANE bp, kp, np;
        QFM_MaskToPlane(&bp, &B.m);
        QFM_MaskToPlane(&kp, &K.m);
        QFM_MaskToPlane(&np, &N.m);
        QFM_FloodFillStack(h, &bp, &kp, &np, (S[4].x + S[5].x) / 2 - U.left, (S[4].y + S[5].y) / 2 - U.top, QFM_IsLess,
                           85, QFM_Identity, 0);
        QRECT V;
        QFM_IntersectRect(&V, &U, &inside);
        for (int32_t y = V.top; y < V.bottom; ++y)
            for (int32_t x = V.left; x < V.right; ++x) {
                const int32_t kv = MaskValue(K.m, x, y);
                Fade(TattooPixel(T, o, x, y), kv * 3 > 255 ? 255 : kv * 3);
            }
    }
    return 0;
}

// Tattoo step: the faded tattoo laid over the image by a hard-light blend
// scaled by each pixel's luma (luma-chroma layouts only).
void BlendTattoo(QSVL_OFFSCREEN* img, const QSVL_OFFSCREEN& T, QPOINT o, int32_t w)
{
    const QRECT tr = {o.x, o.y, o.x + T.i32Width, o.y + T.i32Height};
    const QRECT inside = {0, 0, img->i32Width, img->i32Height};
    const uint32_t code = img->u32PixelArrayFormat;
    if ((code & 0xF00000u) != 0x200000u) return;  // only luma-chroma layouts are drawn
    QRECT area;
    QFM_IntersectRect(&area, &tr, &inside);
    area.left = area.left <= 0 ? 0 : (area.left + 1) & ~1;
    area.top = area.top <= 0 ? 0 : (area.top + 1) & ~1;
    area.right &= ~1;
    area.bottom &= ~1;
    for (int32_t y = area.top; y < area.bottom; ++y) {
        if (code == QFM_FMT_YUYV) {
            uint8_t* row = img->ppu8Plane[0] + (int64_t)y * img->pi32Pitch[0];
            for (int32_t x = area.left; x + 1 < area.right + 1 && x < area.right; x += 2) {
                uint8_t* q = row + 2 * x;
                uint32_t res[2];
                for (int i = 0; i < 2; ++i) {
                    const int32_t Y = q[2 * i];
                    const uint32_t c = QFM_PixelYCbCrToRGB((uint32_t)(Y << 16 | q[1] << 8 | q[3]));
                    int32_t ch[3];
                    Blend(TattooPixel(T, o, x + i, y), c, w * Y / 128, ch);
                    uint32_t bgr = 0;
                    for (int k = 0; k < 3; ++k) {
                        int32_t v = ch[k] / 256;
                        v = v < 0 ? 0 : (v > 255 ? 255 : v);
                        bgr |= (uint32_t)v << (8 * k);
                    }
                    res[i] = QFM_PixelRGBToYCbCr(bgr);
                }
                q[0] = (uint8_t)(res[0] >> 16);
                q[2] = (uint8_t)(res[1] >> 16);
                q[1] = (uint8_t)((((res[0] >> 8) & 0xFF) + ((res[1] >> 8) & 0xFF)) / 2);
                q[3] = (uint8_t)(((res[0] & 0xFF) + (res[1] & 0xFF)) / 2);
            }
            continue;
        }
        for (int32_t x = area.left; x < area.right; ++x) {
            const uint32_t ycc = QFM_GetPixel(img, x, y);
            const int32_t Y = (int32_t)(ycc >> 16) & 0xFF;
            int32_t ch[3];
            Blend(TattooPixel(T, o, x, y), QFM_PixelYCbCrToRGB(ycc), w * Y / 128, ch);
            int32_t rgb[3];
            for (int k = 0; k < 3; ++k) {
                const int32_t v = ch[k] < 0 ? 0 : (ch[k] + 128) / 256;
                rgb[k] = v > 255 ? 255 : v;
            }
            // rgb[] is B, G, R; the colour is packed R | G << 8 | B << 16
            QFM_SetPixel(img, x, y, QFM_ColorToYCbCr(rgb[2] | rgb[1] << 8 | rgb[0] << 16));
        }
    }
}

// `fitted`: R is the mask of the fitted lip outline (lips only, no opening,
// teeth or skin), and the tattoo is cut to it whatever its background.
int32_t DrawLipTattoo(QMEM_HANDLE h, QSVL_OFFSCREEN* img, const QPOINT S[6], const QFM_MODEL& model, const QFM_MASK& R,
                      int32_t level, bool fitted)
{
    if (TattooWeight(level) < 1) return 0;  // level * 20480 < 10000, without overflow
    if (model.u32Format == 0) return QFM_ERR_NO_MODEL;
    if (model.i32AnchorCount != 6 || !model.pAnchors) return QFM_ERR_POINTCOUNT;
    // The blend reads three bytes a pixel: any other model would be over-read.
    if (model.u32Format != QFM_FMT_MODEL24 || !model.ppu8Plane[0]) return QFM_ERR_MODEL_PLANE;
    const int32_t mw = model.i32Width, mh = model.i32Height, mp = model.pi32Pitch[0];
    const uint8_t* plane = model.ppu8Plane[0];
    QPOINT A[6];
    std::memcpy(A, model.pAnchors, sizeof A);
    const uint8_t* corner[4] = {plane, plane + 3 * (mw - 1), plane + (int64_t)(mh - 1) * mp,
                                plane + (int64_t)(mh - 1) * mp + 3 * (mw - 1)};
    const bool grey = IsMidGrey(corner[0]) && IsMidGrey(corner[1]) && IsMidGrey(corner[2]) && IsMidGrey(corner[3]);
    bool anyGrey = false;
    for (auto* c : corner) anyGrey = anyGrey || IsMidGrey(c);
    if (!anyGrey) BalanceLipAnchors(A, S);
    const QSVL_OFFSCREEN src = {QFM_FMT_MODEL24, mw, mh, {(uint8_t*)plane}, {mp}};
    OwnedImage T(h);
    QPOINT o;
    int32_t rc = QFM_WarpByControlPoints(h, &src, &T.img, &o, A, S, 6, 128, QFM_WARP_MLS);
    if (rc != 0) return rc;
    const QRECT inside = {0, 0, img->i32Width, img->i32Height};
    if (!grey || fitted) {
        FadePlainTattoo(T.img, o, R, inside);
    } else {
        rc = FadeGreyTattoo(h, T.img, o, R, S, inside);
        if (rc != 0) return rc;
    }
    BlendTattoo(img, T.img, o, TattooWeight(level));
    return 0;
}

// Mask value at image pixel (x, y), 0 outside the mask's box.
inline int32_t MaskAt(const QFM_MASK& m, int32_t x, int32_t y)
{
    const QRECT& r = m.rcMask;
    if (x < r.left || y < r.top || x >= r.right || y >= r.bottom) return 0;
    return MaskValue(m, x, y);
}

// The lip shape's outer points (corners, upper lip's top, lower lip's
// bottom) moved out onto the edge of the fitted lip mask: the fitted points
// lie a few pixels inside a full lower lip's rim, and a tattoo bent onto
// them left the rim bare. Each point walks away from the lips' middle while
// the mask holds at least half, at most half its distance from the middle
// again.
void ShapeOnMask(const QPOINT S[6], const QFM_MASK& M, QPOINT out[6])
{
    std::memcpy(out, S, 6 * sizeof(QPOINT));
    const double cx = (S[0].x + S[2].x) / 2.0, cy = (S[0].y + S[2].y) / 2.0;
    for (int k : {0, 1, 2, 3}) {
        const double dx = S[k].x - cx, dy = S[k].y - cy, len = std::sqrt(dx * dx + dy * dy);
        if (len < 2) continue;
        const double ux = dx / len, uy = dy / len;
        if (MaskAt(M, S[k].x, S[k].y) < 128) continue;
        int32_t best = 0;
        for (int32_t t = 1; t <= (int32_t)(len / 2); ++t) {
            const int32_t x = (int32_t)std::lround(S[k].x + ux * t), y = (int32_t)std::lround(S[k].y + uy * t);
            if (MaskAt(M, x, y) < 128) break;
            best = t;
        }
        out[k] = QPOINT{(int32_t)std::lround(S[k].x + ux * best), (int32_t)std::lround(S[k].y + uy * best)};
    }
}

}  // namespace

extern "C" {

int32_t QFM_SetLipTattoosIntensity(QFM_ENGINE* e, int32_t level)
{
    return SetField(e, &QFM_ENGINE::tattooLevel, level);
}

int32_t QFM_SetLipTattoosModel(QFM_ENGINE* e, const QFM_MODEL* model)
{
    if (!e) return QFM_ERR_NULL;
    if (e->lipMode == 0) return QFM_ERR_NOPOINTS;
    return StoreModel(e, QFM_KIND_TATTOO, model, 6);
}

int32_t QFM_LipTattoos(QFM_ENGINE* e, QSVL_OFFSCREEN* image)
{
    if (!e || !image) return QFM_ERR_NULL;
    if (e->lipMode == 0) return QFM_ERR_NOPOINTS;
    if (e->tattooLevel < 1) return 0;
    const QFM_MODEL model = e->models[QFM_KIND_TATTOO];
    QSVL_OFFSCREEN img;
    if (!MapImage(&img, image)) return QFM_ERR_NULL;
    QFM_MASK R;
    int32_t rc = QFM_GetAdaptiveLipMask(e, &R);
    if (rc != 0) return rc;
    QPOINT S[6];
    rc = QFM_BuildLipShape(e, S);
    if (rc != 0) return rc;
    if (!R.pu8Data) return 0;
    // With the full lip outline the tattoo fades by the lipstick's mask: the
    // rendering lip mask, bent onto six points, holds the teeth of an open
    // smile, and the tattoo was printed onto them.
    OwnedMask outline(e->hMem);
    // A grey-background model cut only where it reached into a dark opening
    // lay past the lips' corners, over stubble and onto a pale open mouth.
    if (OutlineLipMask(e, LipSource(e, &img), outline)) {
        QPOINT onMask[6];
        ShapeOnMask(S, outline.m, onMask);
        return DrawLipTattoo(e->hMem, &img, onMask, model, outline.m, e->tattooLevel, true);
    }
    return DrawLipTattoo(e->hMem, &img, S, model, R, e->tattooLevel, false);
}

}  // extern "C"
