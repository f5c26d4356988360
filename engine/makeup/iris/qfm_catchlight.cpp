// Catch light: a small white highlight laid into both irises of a face.
//
// A one-plane shape model (a soft round spot) is turned to the slant of the
// eye line, cropped and shrunk to a square sized from the iris, and placed
// where one light would reflect in both eyes: on a natural highlight when the
// photo has one (strengthening it rather than adding a second), otherwise up
// and to the left of the iris centre, off the pupil; either way moved towards
// the centre until it lies on the visible iris. Irises whose masks are empty
// (shut or covered eyes) get nothing.
// Codes: 0; QFM_ERR_NULL; QFM_ERR_NO_MODEL (no shape); QFM_ERR_MODEL_PLANE
// (shape not one 8-bit plane); QFM_ERR_CATCHLIGHT (shape without size or
// without any weight); QFM_ERR_NOMEM; any detection result.
//
// Only pixels inside the image are read or written.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "qfm_iris_internal.h"

namespace {

inline int32_t RoundQ16(int64_t v)
{
    return (int32_t)((v + 32768) >> 16);
}

inline bool Inside(const QSVL_OFFSCREEN* img, int32_t x, int32_t y)
{
    return x >= 0 && y >= 0 && x < img->i32Width && y < img->i32Height;
}

inline int32_t LumaAt(const QSVL_OFFSCREEN* img, QPOINT p)
{
    return Inside(img, p.x, p.y) ? (int32_t)QFM_GetLuma(img, p.x, p.y) : 0;
}

struct MaskView {
    const QFM_IRISMASK* m;
    int32_t w, h, pitch;
    explicit MaskView(const QFM_IRISMASK* mm)
        : m(mm), w(mm->rect.right - mm->rect.left), h(mm->rect.bottom - mm->rect.top), pitch(QFM_IrisPitch(w))
    {
    }
    // Mask value at frame point (x, y); 0 outside.
    int32_t At(int32_t x, int32_t y) const
    {
        if (!QFM_IrisInRect(m->rect, x, y) || !m->pu8Mask) return 0;
        return m->pu8Mask[(int64_t)(y - m->rect.top) * pitch + (x - m->rect.left)];
    }
};

// Allocations of one call, freed on every path.
struct Scratch {
    QMEM_HANDLE h;
    void* p[8] = {};
    int n = 0;
    void* Take(int64_t bytes)
    {
        if (bytes <= 0 || bytes > 0x7FFFFFF || n >= 8) return nullptr;
        void* q = QMem_Alloc(h, (int32_t)bytes);
        if (q) p[n++] = q;
        return q;
    }
    ~Scratch()
    {
        for (int i = 0; i < n; ++i) QMem_Free(h, p[i]);
    }
};

// The shape turned by the eye-line angle (bilinear, Q16 sample points).
bool TurnShape(Scratch& s, const uint8_t* src, int32_t pitch, int32_t W, int32_t H, int32_t sn, int32_t cs,
               QFM_PLANE* out)
{
    const int64_t Wc = (int64_t)W * cs, Hs = (int64_t)H * sn, Ws = (int64_t)W * sn, Hc = (int64_t)H * cs;
    const int32_t a1 = std::abs(RoundQ16(Wc - Hs)), a2 = std::abs(RoundQ16(Wc) - (int32_t)((32768 - Hs) >> 16));
    const int32_t b1 = std::abs(RoundQ16(Hc + Ws)), b2 = std::abs(RoundQ16(Ws) - RoundQ16(Hc));
    const int32_t Wr = a1 > a2 ? a1 : a2, Hr = b1 > b2 ? b1 : b2;
    int32_t x0 = 0, y0 = 0;
    const int32_t xs[3] = {RoundQ16(Wc), (int32_t)((32768 - Hs) >> 16), RoundQ16(Wc - Hs)};
    const int32_t ys[3] = {RoundQ16(Ws), RoundQ16(Hc), RoundQ16(Ws + Hc)};
    for (int i = 0; i < 3; ++i) {
        if (xs[i] < x0) x0 = xs[i];
        if (ys[i] < y0) y0 = ys[i];
    }
    if (Wr <= 0 || Hr <= 0) return false;
    out->i32Width = Wr;
    out->i32Height = Hr;
    out->i32Pitch = QFM_IrisPitch(Wr);
    out->pu8Data = (uint8_t*)s.Take((int64_t)out->i32Pitch * Hr);
    if (!out->pu8Data) return false;
    std::memset(out->pu8Data, 0, (size_t)out->i32Pitch * Hr);
    for (int32_t Y = 0; Y < Hr; ++Y)
        for (int32_t X = 0; X < Wr; ++X) {
            const int64_t u = x0 + X, v = y0 + Y;
            const int64_t sx = cs * u + sn * v, sy = cs * v - sn * u;
            if (sx < 0 || sy < 0 || (sx >> 16) >= W - 2 || (sy >> 16) >= H - 2) continue;
            const int32_t ix = (int32_t)(sx >> 16), iy = (int32_t)(sy >> 16);
            const int32_t fx = (int32_t)((sx >> 8) & 255), fy = (int32_t)((sy >> 8) & 255);
            auto p = [&](int32_t x, int32_t y) { return (int32_t)src[(int64_t)y * pitch + x]; };
            const int64_t top = (int64_t)p(ix, iy) * (256 - fx) + (int64_t)p(ix + 1, iy) * fx;
            const int64_t bot = (int64_t)p(ix, iy + 1) * (256 - fx) + (int64_t)p(ix + 1, iy + 1) * fx;
            out->pu8Data[(int64_t)Y * out->i32Pitch + X] = (uint8_t)((((256 - fy) * top + fy * bot) >> 16) & 0xFF);
        }
    return true;
}

// Brings a plane of the unscaled frame into image pixels (flag 1: upright and
// centred in its turned box; flag 0: resampled point by point).
int32_t PlaneFromFrame(QMEM_HANDLE hMem, QFM_MASK* out, const QFM_MASK* M, int32_t sn, int32_t cs, int32_t flag)
{
    const QFM_IRISGEOMETRY G1 = {sn, cs, 65536, 65536};
    QRECT r = QFM_IrisFrameBoxToImage(&M->rcMask, &G1);
    if (((r.left + 1) & ~1) >= (r.right & ~1)) {
        r.left &= ~1;
        r.right = (r.right + 1) & ~1;
    }
    if (((r.top + 1) & ~1) >= (r.bottom & ~1)) {
        r.top &= ~1;
        r.bottom = (r.bottom + 1) & ~1;
    }
    if (QFM_AllocMask(hMem, out, &r) != 0) return QFM_ERR_NOMEM;
    QFM_FillMask(out, 0);
    const int32_t mw = M->rcMask.right - M->rcMask.left, mh = M->rcMask.bottom - M->rcMask.top;
    if (flag) {
        const int32_t l = (r.left + r.right) / 2 - mw / 2, t = (r.top + r.bottom) / 2 - mh / 2;
        const QRECT placed = {l, t, l + mw, t + mh};
        QRECT in;
        QFM_IntersectRect(&in, &placed, &r);
        if (!QFM_IrisRectEmpty(in))
            QFM_CopyRows(out->pu8Data + (int64_t)(in.top - r.top) * out->i32Pitch + (in.left - r.left), out->i32Pitch,
                         M->pu8Data + (int64_t)(in.top - t) * M->i32Pitch + (in.left - l), M->i32Pitch,
                         in.right - in.left, in.bottom - in.top);
        return 0;
    }
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            const QPOINT p = QFM_ToIrisFrame(x, y, &G1);
            if (QFM_IrisInRect(M->rcMask, p.x, p.y))
                out->pu8Data[(int64_t)(y - r.top) * out->i32Pitch + (x - r.left)] =
                    M->pu8Data[(int64_t)(p.y - M->rcMask.top) * M->i32Pitch + (p.x - M->rcMask.left)];
        }
    return 0;
}

int32_t DrawEye(QMEM_HANDLE hMem, QSVL_OFFSCREEN* img, const QFM_IRISGEOMETRY* g, const QFM_PLANE& square, QPOINT P,
                int32_t weight)
{
    const int32_t Wc = square.i32Width;
    QFM_MASK sq = {square.pu8Data, square.i32Pitch, {}};
    sq.rcMask.left = RoundQ16((int64_t)P.x * g->i32InvScale) - Wc / 2;
    sq.rcMask.top = RoundQ16((int64_t)P.y * g->i32InvScale) - Wc / 2;
    sq.rcMask.right = sq.rcMask.left + Wc;
    sq.rcMask.bottom = sq.rcMask.top + Wc;
    QFM_MASK C = {};
    if (PlaneFromFrame(hMem, &C, &sq, g->i32Sin, g->i32Cos, 1) != 0) return QFM_ERR_NOMEM;
    // The blend itself keeps to the pixels inside the image.
    QFM_BlendColorThroughMask(img, &C, 0xFFFFFF, weight, 0);
    QFM_FreeMask(hMem, &C);
    return 0;
}

// Mean luma of the iris (mask values above 128), 0 for an empty mask.
int32_t IrisMean(const QSVL_OFFSCREEN* img, const QFM_IRISMASK& mask, const QFM_IRISGEOMETRY* g)
{
    const MaskView mv(&mask);
    int64_t sum = 0, n = 0;
    for (int32_t y = mask.rect.top; y < mask.rect.bottom; ++y)
        for (int32_t x = mask.rect.left; x < mask.rect.right; ++x)
            if (mv.At(x, y) > 128) {
                sum += LumaAt(img, QFM_FromIrisFrame(x, y, g));
                ++n;
            }
    return n > 0 ? (int32_t)(sum / n) : 0;
}

// The iris's own highlight: the brightest pixel within 0.7 of the radius
// whose neighbourhood lies on the iris mask (the mask itself leaves bright
// highlights out), kept only when it is small -- darker iris a third of the
// radius away on at least three sides (within 40 of the iris mean, or under
// half the highlight: a light iris's texture beside a bright highlight) --
// and brighter than the iris. Returns its lift over the iris mean, 0 when
// there is none.
int32_t FindOwnHighlight(const QSVL_OFFSCREEN* img, const QFM_IRISMASK& mask, const QFM_IRISGEOMETRY* g, QPOINT c,
                         int32_t r, QPOINT* at)
{
    const MaskView mv(&mask);
    const int32_t k = std::max(1, r / 4), k2 = std::max(2, r / 3);
    const int64_t rr = (int64_t)r * r * 49 / 100;
    int32_t best = -1;
    QPOINT bp = c;
    for (int32_t y = mask.rect.top; y < mask.rect.bottom; ++y)
        for (int32_t x = mask.rect.left; x < mask.rect.right; ++x) {
            if ((int64_t)(x - c.x) * (x - c.x) + (int64_t)(y - c.y) * (y - c.y) > rr) continue;
            if (mv.At(x, y) <= 80 && mv.At(x - k, y) <= 80 && mv.At(x + k, y) <= 80 && mv.At(x, y - k) <= 80 &&
                mv.At(x, y + k) <= 80)
                continue;
            const int32_t l = LumaAt(img, QFM_FromIrisFrame(x, y, g));
            if (l > best) best = l, bp = QPOINT{x, y};
        }
    const int32_t mean = IrisMean(img, mask, g);
    if (best < 100 || best - mean <= 25) return 0;
    int dark = 0;
    const QPOINT side[4] = {{bp.x - k2, bp.y}, {bp.x + k2, bp.y}, {bp.x, bp.y - k2}, {bp.x, bp.y + k2}};
    for (const QPOINT& q : side) {
        const int32_t l = LumaAt(img, QFM_FromIrisFrame(q.x, q.y, g));
        dark += l < mean + 40 || 2 * l < best;
    }
    if (dark < 3) return 0;
    *at = bp;
    return best - mean;
}

// Where a light would be seen in both eyes: one offset from the iris centres,
// in 1/256 of each iris radius. A natural highlight clearly brighter than its
// iris gives it (the catch light then falls on that highlight and strengthens
// it instead of doubling it beside it); without one the light sits up and
// to the left, off the pupil.
void PlaceCatchLights(const QSVL_OFFSCREEN* img, const QFM_IRISMASK masks[2], const QFM_IRISGEOMETRY* g, int32_t S,
                      int32_t P[4])
{
    QPOINT c[2], h[2];
    int32_t r[2], lift[2], strength = 0;
    bool own[2] = {false, false};
    int32_t ox = -100, oy = -100;  // up and to the left
    for (int i = 0; i < 2; ++i) {
        const QRECT& m = masks[i].rect;
        c[i] = QPOINT{(m.left + m.right) / 2, (m.top + m.bottom) / 2};
        r[i] = std::max(1, std::min(m.right - m.left, m.bottom - m.top) / 2);
        lift[i] = FindOwnHighlight(img, masks[i], g, c[i], r[i], &h[i]);
        if (lift[i] > 50 && lift[i] > strength) {
            strength = lift[i];
            ox = (h[i].x - c[i].x) * 256 / r[i];
            oy = (h[i].y - c[i].y) * 256 / r[i];
        }
    }
    // A clear highlight in one eye vouches for a fainter one in the other (a
    // small or blurred eye shows the same light dimmer).
    for (int i = 0; i < 2; ++i) own[i] = lift[i] > 50 || (strength > 0 && lift[i] > 25);
    for (int i = 0; i < 2; ++i) {
        if (own[i]) {  // on the eye's own highlight, where it is
            P[2 * i] = h[i].x;
            P[2 * i + 1] = h[i].y;
            continue;
        }
        // towards the centre until the light's window lies on the visible iris;
        // not past half way while half the window lies on it (a light on the
        // pupil's centre looked stuck on)
        const int32_t full = S * S;
        int32_t bestX = c[i].x, bestY = c[i].y, best = -1;
        for (int32_t t = 256; t >= 0; t -= 32) {
            if (t < 128 && 2 * best >= full) break;
            const int32_t x = c[i].x + ox * r[i] * t / 65536, y = c[i].y + oy * r[i] * t / 65536;
            const int32_t n = QFM_CountIrisWindow(masks[i].pu8Mask, &masks[i].rect, x, y, S, S);
            if (n > best) best = n, bestX = x, bestY = y;
            if (10 * n >= 9 * full) break;
        }
        P[2 * i] = bestX;
        P[2 * i + 1] = bestY;
        if (best <= 0) P[2 * i] = P[2 * i + 1] = INT32_MIN;  // no visible iris: nothing drawn
    }
}

}  // namespace

extern "C" {

int32_t QFM_CountIrisWindow(const uint8_t* px, const QRECT* rect, int32_t x, int32_t y, int32_t sw, int32_t sh)
{
    if (!px || !rect) return 0;
    const int32_t w = rect->right - rect->left, h = rect->bottom - rect->top, pitch = QFM_IrisPitch(w);
    int32_t x0 = x - rect->left - sw / 2, x1 = x - rect->left + (sw + 1) / 2;
    int32_t y0 = y - rect->top - sh / 2, y1 = y - rect->top + (sh + 1) / 2;
    if (x0 < 0) x0 = 0;
    if (y0 < 0) y0 = 0;
    if (x1 > w) x1 = w;
    if (y1 > h) y1 = h;
    int32_t n = 0;
    for (int32_t j = y0; j < y1; ++j)
        for (int32_t i = x0; i < x1; ++i) n += px[(int64_t)j * pitch + i] > 80;
    return n;
}

QPOINT QFM_FindIrisHighlight(const QSVL_OFFSCREEN* img, const QFM_IRISMASK* mask, const QFM_IRISGEOMETRY* g)
{
    QPOINT best = {0, 0};
    if (!img || !mask || !g || !mask->pu8Mask) return best;
    const MaskView mv(mask);
    const int32_t cx = (mask->rect.left + mask->rect.right) / 2, cy = (mask->rect.top + mask->rect.bottom) / 2;
    const int32_t m = (mv.w / 2 < mv.h / 2 ? mv.w / 2 : mv.h / 2);
    if (m < 1) return best;
    int32_t bestLuma = 120;
    auto visit = [&](int32_t x, int32_t y) {
        if (mv.At(x, y) < 80) return;
        const int32_t l = LumaAt(img, QFM_FromIrisFrame(x, y, g));
        if (l > bestLuma) {
            bestLuma = l;
            best = QPOINT{x, y};
        }
    };
    for (int32_t i = 0; i < m; ++i) {
        const int32_t last = cy + i < cy + m / 4 ? cy + i : cy + m / 4;
        for (int32_t y = cy - i; y <= last; ++y) {
            if (y == cy - i || y == cy + i)
                for (int32_t x = cx - i; x <= cx + i; ++x) visit(x, y);
            else {
                visit(cx - i, y);
                visit(cx + i, y);
            }
        }
    }
    return best;
}

void QFM_AlignCatchLightPositions(const QFM_IRISMASK masks[2], int32_t P[4])
{
    QPOINT c[2], o[2];
    int64_t n[2];
    int32_t w[2], h[2];
    for (int i = 0; i < 2; ++i) {
        const QRECT& r = masks[i].rect;
        c[i] = QPOINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
        o[i] = QPOINT{P[2 * i] - c[i].x, P[2 * i + 1] - c[i].y};
        n[i] = (int64_t)o[i].x * o[i].x + (int64_t)o[i].y * o[i].y;
        w[i] = r.right - r.left;
        h[i] = r.bottom - r.top;
    }
    const int64_t b = w[0] > w[1] ? w[0] : w[1];
    const int nearEye = n[1] < n[0] ? 1 : 0, farEye = 1 - nearEye;
    if (8 * b * b < 64 * n[nearEye]) {
        for (int i = 0; i < 2; ++i) {
            P[2 * i] = masks[i].rect.left + (6 * w[i]) / 16;
            P[2 * i + 1] = masks[i].rect.top + h[i] / 2;
        }
    } else if (b * b < 2 * n[farEye]) {
        P[2 * farEye] = c[farEye].x + o[nearEye].x;
        P[2 * farEye + 1] = c[farEye].y + o[nearEye].y;
    } else {
        if (8 * b < 128 * (int64_t)std::abs(o[0].y - o[1].y)) P[2 * farEye + 1] = c[farEye].y + o[nearEye].y;
        if (8 * b < 16 * (int64_t)std::abs(o[0].x - o[1].x)) P[2 * farEye] = c[farEye].x + o[nearEye].x;
    }
}

int32_t QFM_DrawCatchLights(QMEM_HANDLE hMem, QSVL_OFFSCREEN* img, QFM_IRISMASK* masks, const QFM_IRISGEOMETRY* g,
                            const int32_t* positions, const QFM_MODEL* shape, int32_t a)
{
    if (a == 0) return 0;
    if (!masks || !img || !g) return QFM_ERR_NULL;
    const int32_t surround = QFM_IrisSurroundLuma(img, masks, g);
    if (!shape || shape->u32Format == 0) return QFM_ERR_NO_MODEL;
    if (shape->u32Format != QFM_FMT_GRAY) return QFM_ERR_MODEL_PLANE;
    const int32_t W = shape->i32Width, H = shape->i32Height;
    if (W <= 0 || H <= 0 || !shape->ppu8Plane[0] || shape->pi32Pitch[0] < W) return QFM_ERR_CATCHLIGHT;
    if (!masks[0].pu8Mask || !masks[1].pu8Mask) return QFM_ERR_NULL;
    Scratch s{hMem};
    uint8_t* copy = (uint8_t*)s.Take((int64_t)H * shape->pi32Pitch[0]);
    if (!copy) return QFM_ERR_NOMEM;
    std::memcpy(copy, shape->ppu8Plane[0], (size_t)H * shape->pi32Pitch[0]);
    QFM_PLANE turned;
    if (!TurnShape(s, copy, shape->pi32Pitch[0], W, H, g->i32Sin, g->i32Cos, &turned)) return QFM_ERR_NOMEM;
    QRECT E;
    QFM_GetPlaneExtent(&E, &turned, 0);
    // A shape whose turned copy holds no weight has nothing to draw.
    if (QFM_IrisRectEmpty(E)) return QFM_ERR_CATCHLIGHT;
    const int32_t w1 = RoundQ16((int64_t)(masks[0].rect.right - masks[0].rect.left) * g->i32InvScale);
    const int32_t w2 = RoundQ16((int64_t)(masks[1].rect.right - masks[1].rect.left) * g->i32InvScale);
    const int32_t D = w1 > w2 ? w1 : w2;
    int32_t Wc = E.right - E.left;
    while (Wc > 0 && 32 * Wc > 7 * D) --Wc;
    if (Wc < 1) return 0;  // irises too small for a catch light

    const int32_t S = std::max(1, RoundQ16((int64_t)Wc * g->i32Scale));
    int32_t P[4];
    if (positions)
        std::memcpy(P, positions, sizeof P);
    else
        PlaceCatchLights(img, masks, g, S, P);

    QFM_PLANE square;
    if (QFM_AllocPlane(hMem, &square, Wc, Wc) != 0) return QFM_ERR_NOMEM;
    // Mode 1 does not enlarge: a crop less tall than the square is scaled to it.
    QFM_FillPlane(&square, 0);
    const int32_t eh = E.bottom - E.top;
    const uint8_t* cropped = turned.pu8Data + (int64_t)E.top * turned.i32Pitch + E.left;
    QFM_ResizePlane(cropped, turned.i32Pitch, E.right - E.left, eh, square.pu8Data, square.i32Pitch, Wc, Wc,
                    eh >= Wc ? 1 : 0);
    const int32_t k = (a + surround) / 2, weight = (256 * k) / 100;
    int32_t rc = 0;
    for (int i = 0; i < 2 && rc == 0; ++i)
        if (P[2 * i] != INT32_MIN) rc = DrawEye(hMem, img, g, square, QPOINT{P[2 * i], P[2 * i + 1]}, weight);
    QFM_FreePlane(hMem, &square.pu8Data);
    return rc;
}

int32_t QFM_SetLightIntensity(QFM_ENGINE* e, int32_t level)
{
    if (!e) return QFM_ERR_NULL;
    e->catchLevel = level;
    return 0;
}

int32_t QFM_SetLightShape(QFM_ENGINE* e, const QFM_MODEL* model)
{
    if (!e) return QFM_ERR_NULL;
    if (!model) return QFM_ERR_NULL;
    const int32_t rc = QFM_CheckModelRecord(model, -1);
    if (rc != 0) return rc;
    QFM_MODEL m = *model;
    m.u32Format = QFM_MapFormatCode(model->u32Format);
    e->models[QFM_KIND_CATCHLIGHT] = m;
    return 0;
}

int32_t QFM_CatchLight(QFM_ENGINE* e, const QSVL_OFFSCREEN* image)
{
    if (!e || !image) return QFM_ERR_NULL;
    if (e->catchLevel < 1) return 0;
    const int32_t rc = QFM_EnsureIrisMasks(e, nullptr, nullptr);
    if (rc != 0) return rc;
    QSVL_OFFSCREEN img;
    QFM_MapImageFormat(&img, image);
    const QFM_MODEL shape = e->models[QFM_KIND_CATCHLIGHT];
    const int32_t L = e->catchLevel > 100 ? 100 : e->catchLevel;
    return QFM_DrawCatchLights(e->hMem, &img, e->irisMasks, &e->irisGeometry, e->catchPositions, &shape, 2 * L);
}

}  // extern "C"
