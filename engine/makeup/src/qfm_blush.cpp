// Blush: the blush model placed onto three points of each cheek (mirrored
// for the second), the eye regions cut out, and the blush colour laid on
// through it; one colour per 8-bit plane, or a three-byte colour model.
#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/internal/qmem_subpool.h"
#include "makeup/internal/qfm_bands.h"
#include "makeup/internal/qfm_draw.h"
#include "makeup/internal/qfm_render.h"

namespace {

using namespace qfm;

struct Cheeks {
    const QPOINT* tri[2];
    const QFM_MASK* eye[2];
};

// dst zeroed (the padding of its rows too) with src's pixels over the boxes'
// overlap copied in, as QFM_FillMask and QFM_CopyMaskOverlap leave it, in
// bands of rows.
void ZeroAndCopy(QTHR_POOL* pool, const QFM_MASK& src, QFM_MASK& dst)
{
    QRECT r;
    QFM_IntersectRect(&r, &src.rcMask, &dst.rcMask);
    const bool overlap = src.pu8Data && r.right > r.left && r.bottom > r.top;
    qthr::ForRowBands(pool, 0, dst.rcMask.bottom - dst.rcMask.top, 64, [&](int32_t y0, int32_t y1) {
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t* row = dst.pu8Data + (int64_t)y * dst.i32Pitch;
            std::memset(row, 0, (size_t)dst.i32Pitch);
            const int32_t Y = dst.rcMask.top + y;
            if (overlap && Y >= r.top && Y < r.bottom)
                std::memcpy(row + (r.left - dst.rcMask.left),
                            src.pu8Data + (int64_t)(Y - src.rcMask.top) * src.i32Pitch + (r.left - src.rcMask.left),
                            (size_t)(r.right - r.left));
        }
    });
}

// The placed blush spread over an eighth of the distance from the eye's outer
// corner to the mouth's corner (two box passes) and brought back to its own
// peak, fading out before the eye region: on faces whose cheek points lie
// close to a line the model became a thin, hard stripe across the cheek, cut
// off at the eye's rim.
int32_t Soften(QMEM_HANDLE h, QTHR_POOL* pool, const QFM_MASK& placed, const QPOINT cheek[3], const QFM_MASK* eye,
               OwnedMask& out)
{
    const int64_t dx = (int64_t)cheek[1].x - cheek[2].x, dy = (int64_t)cheek[1].y - cheek[2].y;
    const int64_t d2 = dx * dx + dy * dy;
    int32_t win = (int32_t)QFM_ISqrt(d2 > 0xFFFFFFFFll ? 0xFFFFFFFFu : (uint32_t)d2) / 8;
    win = (win < 3 ? 3 : (win > 63 ? 63 : win)) | 1;
    const QRECT& r = placed.rcMask;
    const QRECT grown = {r.left - win, r.top - win, r.right + win, r.bottom + win};
    if (QFM_AllocMask(h, &out.m, &grown) != 0) return QFM_ERR_NOMEM;
    ZeroAndCopy(pool, placed, out.m);
    const int32_t w = grown.right - grown.left, ht = grown.bottom - grown.top;
    // the highest value, in bands of rows
    auto peak = [&]() {
        struct Peak {
            int32_t v;
        } top{0};
        SumRowBands(
            pool, 0, ht, 64, top,
            [&](int32_t y0, int32_t y1, Peak& part) {
                uint8_t p = 0;
#if defined(__SSE2__)
                __m128i p16 = _mm_setzero_si128();
#endif
                for (int32_t y = y0; y < y1; ++y) {
                    const uint8_t* row = out.m.pu8Data + (int64_t)y * out.m.i32Pitch;
                    int32_t x = 0;
#if defined(__SSE2__)
                    for (; x + 16 <= w; x += 16) p16 = _mm_max_epu8(p16, _mm_loadu_si128((const __m128i*)(row + x)));
#endif
                    for (; x < w; ++x) p = row[x] > p ? row[x] : p;
                }
#if defined(__SSE2__)
                alignas(16) uint8_t lanes[16];
                _mm_store_si128((__m128i*)lanes, p16);
                for (const uint8_t v : lanes) p = v > p ? v : p;
#endif
                part.v = p;
            },
            [](Peak& t, const Peak& part) { t.v = part.v > t.v ? part.v : t.v; });
        return top.v;
    };
    const int32_t before = peak();
    for (int pass = 0; pass < 2; ++pass) {
        const int32_t rc =
            BoxMean(pool, h, out.m.pu8Data, out.m.i32Pitch, 16, out.m.pu8Data, out.m.i32Pitch, 16, w, ht, win);
        if (rc != 0) return rc;
    }
    const int32_t after = peak();
    if (after == 0) return 0;
    // the eye region widened and softened by the same spread: the blush fades
    // out before the eye instead of being cut at its rim. The spread eye is
    // drawn only over the part of the cheek its window reaches from the
    // eye's box (zero everywhere else), where that part holds a window.
    QRECT reach{0, 0, 0, 0};
    OwnedMask away(h);
    if (eye && eye->pu8Data) {
        QRECT e;
        QFM_IntersectRect(&e, &eye->rcMask, &grown);
        if (e.right > e.left && e.bottom > e.top) {
            const int32_t off = win / 2, back = win - 1 - off;
            reach = QRECT{std::max(grown.left, e.left - back), std::max(grown.top, e.top - back),
                          std::min(grown.right, e.right + off), std::min(grown.bottom, e.bottom + off)};
            if (reach.right - reach.left < win || reach.bottom - reach.top < win) reach = grown;
            if (QFM_AllocMask(h, &away.m, &reach) != 0) return QFM_ERR_NOMEM;
            ZeroAndCopy(pool, *eye, away.m);
            const int32_t rc = BoxMean(pool, h, away.m.pu8Data, away.m.i32Pitch, 16, away.m.pu8Data, away.m.i32Pitch,
                                       16, reach.right - reach.left, reach.bottom - reach.top, win);
            if (rc != 0) return rc;
        }
    }
    uint8_t scale[256];
    for (int32_t v = 0; v < 256; ++v) {
        const int32_t s = v * before / after;
        scale[v] = (uint8_t)(s > 255 ? 255 : s);
    }
    uint8_t* const outPx = out.m.pu8Data;
    const uint8_t* const awayPx = away.m.pu8Data;
    const int32_t outPitch = out.m.i32Pitch, awayPitch = away.m.i32Pitch;
    qthr::ForRowBands(pool, 0, ht, 32, [=, &scale](int32_t rowTop, int32_t rowBottom) {
        // zeros stay zero: only each row's span of other values
        for (int32_t y = rowTop; y < rowBottom; ++y) {
            uint8_t* o = outPx + (int64_t)y * outPitch;
            const Span s = NonZeroSpan(o, w);
            const int32_t Y = grown.top + y;
            const bool near = awayPx && Y >= reach.top && Y < reach.bottom;
            const int32_t rx0 = near ? reach.left - grown.left : w, rx1 = near ? reach.right - grown.left : w;
            const int32_t x0 = std::clamp(rx0, s.l, s.r), x1 = std::clamp(rx1, s.l, s.r);
            for (int32_t x = s.l; x < x0; ++x) o[x] = scale[o[x]];
            if (near) {
                const uint8_t* a = awayPx + (int64_t)(Y - reach.top) * awayPitch - rx0;
                for (int32_t x = x0; x < x1; ++x) {
                    const int32_t e = 3 * a[x];
                    o[x] = e >= 255 ? 0 : (uint8_t)(scale[o[x]] * (255 - e) / 255);
                }
            }
            for (int32_t x = x1; x < s.r; ++x) o[x] = scale[o[x]];
        }
    });
    return 0;
}

// The colour (R | G << 8 | B << 16) at luma Y: its channels scaled; a
// channel that would pass white gives its excess to the others (the colour
// turns paler, never darker than asked).
int32_t ColourAtLuma(int32_t colour, int32_t Y)
{
    int32_t c[3] = {colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF};
    const int32_t Yc = QFM_Luma(c[0], c[1], c[2]);
    if (Yc <= 0) return Y | Y << 8 | Y << 16;
    bool over = false;
    for (int32_t& v : c) {
        v = (v * Y + Yc / 2) / Yc;
        over = over || v > 255;
        v = v > 255 ? 255 : v;
    }
    const int32_t have = QFM_Luma(c[0], c[1], c[2]);
    if (over && have < Y && have < 255) {
        const int32_t k = ((Y - have) * 256) / (255 - have);
        for (int32_t& v : c) v += ((255 - v) * (k > 256 ? 256 : k) + 128) >> 8;
    }
    return c[0] | c[1] << 8 | c[2] << 16;
}

// One cheek's blush mask: the model placed onto the cheek and softened, cut
// to the image's right and bottom edges (no pixel of the image is read). A
// mask without data or with an empty box draws nothing.
int32_t BlushMask(QMEM_HANDLE h, QTHR_POOL* pool, const QSVL_OFFSCREEN* img, const QFM_MASK* model,
                  const QPOINT anchors[3], const QPOINT cheek[3], const QFM_MASK* eye, OwnedMask& soft)
{
    int32_t rc = CheckPlacement(model->rcMask, anchors, cheek, img);
    if (rc != 0) return rc;
    OwnedMask placed(h);
    rc = PlaceMask(pool, h, model, anchors, cheek, &placed.m, 0, 0);
    if (rc != 0 || !placed.m.pu8Data) return rc;
    rc = Soften(h, pool, placed.m, cheek, eye, soft);
    if (rc != 0) return rc;
    QFM_MASK& m = soft.m;
    if (m.rcMask.right > img->i32Width) m.rcMask.right = img->i32Width;
    if (m.rcMask.bottom > img->i32Height) m.rcMask.bottom = img->i32Height;
    return 0;
}

bool Drawable(const QFM_MASK& m)
{
    return m.pu8Data && m.rcMask.right > m.rcMask.left && m.rcMask.bottom > m.rcMask.top;
}

// The blush colour laid through a cheek's mask (BlushMask).
void TintCheek(QTHR_POOL* pool, QSVL_OFFSCREEN* img, const QFM_MASK& m, int32_t color, int32_t level)
{
    if (!Drawable(m)) return;
    // A tint, laid on keeping the cheek's own shading and texture: the colour
    // at the cheek's own light, moved a fifth of the way to the colour's. (Multiplying
    // by the colour darkened the cheek into bruises; the colour itself at 100
    // laid a dark, muddy patch on fair cheeks.)
    // the cheek's mean luma under the blush (as MaskedMeanLuma), and the same histogram shades the colour
    int64_t hist[256], S = 0;
    const int64_t N = MaskedLumaHistogram(pool, img, &m, hist);
    if (N <= 0) return;
    for (int32_t l = 0; l < 256; ++l) S += (int64_t)l * hist[l];
    const int32_t light = (int32_t)(S / N);
    const int32_t own = QFM_Luma(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    BlendColourKeepingShadeBy(pool, img, &m, ColourAtLuma(color, light + (own - light) / 5), BlushWeight(level), hist);
}

int32_t DrawBlushCheek(QMEM_HANDLE h, QTHR_POOL* pool, QSVL_OFFSCREEN* img, const QFM_MASK* model,
                       const QPOINT anchors[3], const QPOINT cheek[3], const QFM_MASK* eye, int32_t color,
                       int32_t level)
{
    OwnedMask soft(h);
    const int32_t rc = BlushMask(h, pool, img, model, anchors, cheek, eye, soft);
    if (rc == 0) TintCheek(pool, img, soft.m, color, level);
    return rc;
}

// The two cheeks' masks made at once, each on its own runner in a pool of
// its own carved from the engine's (they read no pixel), then tinted: at
// once too where neither mask's box, grown by eight pixels, meets the other
// (a tint reads and writes only under its own mask, in pixel pairs), else
// the first cheek then the second. Errors come as with the cheeks in turn:
// the first cheek's mask, then the second's after the first is tinted.
// False when there is no worker, no room for the two pools, or a cheek ran
// short of its own (nothing is drawn before that is known): the caller then
// does it all in turn. models[1] and anchors[1] are the mirrored model's.
bool CheeksAtOnce(QMEM_HANDLE h, QTHR_POOL* pool, QSVL_OFFSCREEN* img, const Cheeks& c, const QFM_MASK* models[2],
                  const QPOINT anchors[2][3], int32_t color, int32_t level, int32_t* result)
{
    if (!pool || QThr_WorkerCount(pool) < 1) return false;
    // Each pool holds a generous multiple of its cheek's bytes: the placed
    // model, the spread mask around it (the spread at most 63 pixels each
    // way), the spread eye over it and the box means' sums.
    qmem::SubPool own[2];
    for (int32_t i = 0; i < 2; ++i) {
        QRECT r;
        QFM_MapRectBounds(&r, &models[i]->rcMask, anchors[i], c.tri[i]);
        const int64_t w = std::max<int64_t>(0, (int64_t)r.right - r.left) + 2 * 64,
                      ht = std::max<int64_t>(0, (int64_t)r.bottom - r.top) + 2 * 64;
        if (w * ht > ((int64_t)1 << 26)) return false;
        if (!own[i].Carve(h, 6 * w * ht + ((int64_t)1 << 20))) return false;
    }
    OwnedMask soft[2] = {OwnedMask(own[0].Handle()), OwnedMask(own[1].Handle())};
    struct Job {
        QTHR_POOL* pool;
        const QSVL_OFFSCREEN* img;
        const Cheeks* c;
        const QFM_MASK* const* models;
        const QPOINT (*anchors)[3];
        OwnedMask* soft;
        int32_t rc[2];
    } job{pool, img, &c, models, anchors, soft, {0, 0}};
    QThr_RunBands(
        pool, 2,
        [](void* arg, int32_t i) {
            Job& j = *(Job*)arg;
            j.rc[i] =
                BlushMask(j.soft[i].h, j.pool, j.img, j.models[i], j.anchors[i], j.c->tri[i], j.c->eye[i], j.soft[i]);
        },
        &job);
    if (job.rc[0] == QFM_ERR_NOMEM || job.rc[1] == QFM_ERR_NOMEM) return false;
    if (job.rc[0] != 0) {
        *result = job.rc[0];
        return true;
    }
    const QFM_MASK& a = soft[0].m;
    const QFM_MASK& b = soft[1].m;
    const bool apart = job.rc[1] == 0 && Drawable(a) && Drawable(b) &&
                       (a.rcMask.right + 8 <= b.rcMask.left - 8 || b.rcMask.right + 8 <= a.rcMask.left - 8 ||
                        a.rcMask.bottom + 8 <= b.rcMask.top - 8 || b.rcMask.bottom + 8 <= a.rcMask.top - 8);
    if (apart) {
        struct Tint {
            QTHR_POOL* pool;
            QSVL_OFFSCREEN* img;
            const OwnedMask* soft;
            int32_t color, level;
        } tint{pool, img, soft, color, level};
        QThr_RunBands(
            pool, 2,
            [](void* arg, int32_t i) {
                const Tint& t = *(const Tint*)arg;
                TintCheek(t.pool, t.img, t.soft[i].m, t.color, t.level);
            },
            &tint);
    } else {
        TintCheek(pool, img, a, color, level);
        if (job.rc[1] == 0) TintCheek(pool, img, b, color, level);
    }
    *result = job.rc[1];
    return true;
}

int32_t DrawBlushPlane(QMEM_HANDLE h, QTHR_POOL* pool, QSVL_OFFSCREEN* img, const Cheeks& c, const QFM_MODEL* model,
                       int32_t color, int32_t level)
{
    if (!model || model->u32Format == 0 || !model->ppu8Plane[0]) return QFM_ERR_NO_MODEL;
    if (model->i32AnchorCount != 3 || !model->pAnchors) return QFM_ERR_POINTCOUNT;
    if (model->u32Format != QFM_FMT_GRAY) return QFM_ERR_MODEL_PLANE;
    PlaneCopy copy(h, model->ppu8Plane[0], model->pi32Pitch[0], model->i32Width, model->i32Height);
    if (!copy.ok()) return QFM_ERR_NOMEM;
    QFM_MASK m = copy.mask;
    if (!CutToExtent(&m, 0)) return 0;  // an empty model draws nothing
    QPOINT a[2][3];
    std::memcpy(a[0], model->pAnchors, sizeof a[0]);
    for (int32_t k = 0; k < 3; ++k) a[1][k] = QPOINT{model->i32Width - 1 - a[0][k].x, a[0][k].y};
    if (pool && QThr_WorkerCount(pool) >= 1) {
        PlaneCopy mirrored(h, model->ppu8Plane[0], model->pi32Pitch[0], model->i32Width, model->i32Height);
        if (mirrored.ok()) {
            QFM_MASK mm = mirrored.mask;
            CutToExtent(&mm, 0);
            MirrorMask(&mm, model->i32Width);
            const QFM_MASK* models[2] = {&m, &mm};
            int32_t rc = 0;
            if (CheeksAtOnce(h, pool, img, c, models, a, color, level, &rc)) return rc;
        }
    }
    int32_t rc = DrawBlushCheek(h, pool, img, &m, a[0], c.tri[0], c.eye[0], color, level);
    if (rc != 0) return rc;
    MirrorMask(&m, model->i32Width);
    return DrawBlushCheek(h, pool, img, &m, a[1], c.tri[1], c.eye[1], color, level);
}

int32_t DrawBlushImageCheek(QMEM_HANDLE h, QSVL_OFFSCREEN* img, const QSVL_OFFSCREEN* model, const QPOINT anchors[3],
                            const QPOINT cheek[3], const QFM_MASK* eye, int32_t level)
{
    if (model->u32PixelArrayFormat != QFM_FMT_MODEL24) return QFM_ERR_FORMAT;
    const QRECT box = {0, 0, model->i32Width, model->i32Height};
    int32_t rc = CheckPlacement(box, anchors, cheek, img);
    if (rc != 0) return rc;
    OwnedImage placed(h);
    QRECT r;
    rc = QFM_PlaceModelImage(h, model, &box, anchors, cheek, &placed.img, &r, 255, 0);
    if (rc != 0) return rc;
    if (eye && eye->pu8Data) {
        QRECT placedBox = {r.left, r.top, r.left + placed.img.i32Width, r.top + placed.img.i32Height}, o;
        QFM_IntersectRect(&o, &placedBox, &eye->rcMask);
        for (int32_t y = o.top; y < o.bottom; ++y) {
            uint8_t* p = placed.img.ppu8Plane[0] + (int64_t)(y - r.top) * placed.img.pi32Pitch[0];
            const uint8_t* q = eye->pu8Data + (int64_t)(y - eye->rcMask.top) * eye->i32Pitch;
            for (int32_t x = o.left; x < o.right; ++x) {
                const int32_t mv = q[x - eye->rcMask.left];
                uint8_t* px = p + 3 * (x - r.left);
                for (int k = 0; k < 3; ++k) px[k] = (uint8_t)((px[k] * (256 - mv) + 255 * mv + 128) >> 8);
            }
        }
    }
    QFM_BlendColorModel(img, &placed.img, r.left, r.top, BlushWeight(level), 0, QFM_BLEND_MULTIPLY);
    return 0;
}

int32_t DrawBlushImage(QMEM_HANDLE h, QSVL_OFFSCREEN* img, const Cheeks& c, const QSVL_OFFSCREEN* model,
                       const QPOINT* anchors, int32_t level)
{
    if (model->u32PixelArrayFormat != QFM_FMT_MODEL24) return QFM_ERR_MODEL_PLANE;
    OwnedImage work(h);
    int32_t rc = QFM_AllocImage(h, &work.img, QFM_FMT_MODEL24, model->i32Width, model->i32Height);
    if (rc == 0) rc = QFM_CopyImage(model, &work.img);
    if (rc != 0) return rc;
    QPOINT a[3];
    std::memcpy(a, anchors, sizeof a);
    rc = DrawBlushImageCheek(h, img, &work.img, a, c.tri[0], c.eye[0], level);
    if (rc != 0) return rc;
    const int32_t W = model->i32Width;
    for (int32_t y = 0; y < model->i32Height; ++y) {
        uint8_t* p = work.img.ppu8Plane[0] + (int64_t)y * work.img.pi32Pitch[0];
        for (int32_t k = 0; k < W / 2; ++k)
            for (int b = 0; b < 3; ++b) {
                const uint8_t t = p[3 * k + b];
                p[3 * k + b] = p[3 * (W - 1 - k) + b];
                p[3 * (W - 1 - k) + b] = t;
            }
    }
    for (QPOINT& p : a) p.x = W - 1 - p.x;
    return DrawBlushImageCheek(h, img, &work.img, a, c.tri[1], c.eye[1], level);
}

// Planes and colours into a three-byte image (bytes B, G, R); a plane value
// of 0 gives white, the neutral colour of the multiply.
int32_t TintPlanesToImage(const QFM_MODEL* model, const int32_t* colors, QSVL_OFFSCREEN* out)
{
    const uint32_t f = model->u32Format;
    const int32_t n = (int32_t)(f & 0xF);
    if ((f & 0xF00000u) != 0x100000u || (f & 0x10000000u) == 0 || n < 1 || n > 4) return QFM_ERR_FORMAT;
    const int32_t s = 8 * (n - 1);
    const uint32_t half = n == 1 ? 0 : (1u << s) / 2;
    for (int32_t y = 0; y < model->i32Height; ++y) {
        uint8_t* o = out->ppu8Plane[0] + (int64_t)y * out->pi32Pitch[0];
        for (int32_t x = 0; x < model->i32Width; ++x)
            for (int ch = 0; ch < 3; ++ch) {  // output bytes B, G, R
                const int shift = ch == 0 ? 16 : (ch == 1 ? 8 : 0);
                uint32_t product = 1;
                for (int32_t j = 0; j < n; ++j) {
                    const uint32_t v = model->ppu8Plane[j][(int64_t)y * model->pi32Pitch[j] + x];
                    const uint32_t c = ((uint32_t)colors[j] >> shift) & 0xFF;
                    product *= (v * c + 255 * (256 - v) + 128) >> 8;
                }
                const uint32_t value = (uint32_t)(n - 1) + ((product + half) >> s);
                o[3 * x + ch] = (uint8_t)(value > 255 ? 255 : value);
            }
    }
    return 0;
}

}  // namespace

extern "C" {

int32_t QFM_SetBlushIntensity(QFM_ENGINE* e, int32_t level)
{
    if (!e) return QFM_ERR_NULL;
    for (int32_t& l : e->blushLevel) l = level;
    return 0;
}

int32_t QFM_SetBlushModel(QFM_ENGINE* e, const QFM_MODEL* model)
{
    return StoreModel(e, QFM_KIND_BLUSH, model, 3);
}

int32_t QFM_SetBlushMultiColor(QFM_ENGINE* e, const int32_t* colors, int32_t n)
{
    return SetValues(e, &QFM_ENGINE::blushColor, colors, n, &QFM_ENGINE::blushCount);
}

int32_t QFM_SetBlushMultiIntensity(QFM_ENGINE* e, const int32_t* levels, int32_t n)
{
    return SetValues(e, &QFM_ENGINE::blushLevel, levels, n, &QFM_ENGINE::blushCount);
}

int32_t QFM_Blush(QFM_ENGINE* e, QSVL_OFFSCREEN* image)
{
    if (!e || !image) return QFM_ERR_NULL;
    bool any = false;
    for (int32_t l : e->blushLevel) any = any || l >= 1;
    if (!any) return 0;
    const QFM_MODEL& model = e->models[QFM_KIND_BLUSH];
    const uint32_t f = model.u32Format;
    // A three-byte model carries its colours itself; plane models need one colour each.
    if (f != 0 && f != QFM_FMT_MODEL24 && (int32_t)(f & 0xF) != e->blushCount) return QFM_ERR_VALUECOUNT;
    // The outline of 26 points gives no cheek points: there is nothing to place onto.
    if (!e->cheekGiven) return QFM_ERR_NOPOINTS;
    QSVL_OFFSCREEN img;
    if (!MapImage(&img, image)) return QFM_ERR_NULL;
    QFM_MASK eye[2] = {};
    if (e->eyeGiven) {
        int32_t rc = QFM_GetEyeMasks(e, &eye[0], &eye[1]);
        if (rc != 0) return rc;
    }
    const Cheeks c = {{e->cheekPts[0], e->cheekPts[1]}, {&eye[0], &eye[1]}};
    QMEM_HANDLE h = e->hMem;
    if (f == 0 || f == QFM_FMT_GRAY)
        return DrawBlushPlane(h, e->threads, &img, c, &model, e->blushColor[0], e->blushLevel[0]);
    if (f == QFM_FMT_MODEL24) {
        // 24-bit colour models go to the colour-image path directly (the plane
        // path would look for three separate planes such a model lacks).
        if (!model.ppu8Plane[0]) return QFM_ERR_NO_MODEL;
        if (model.i32AnchorCount != 3 || !model.pAnchors) return QFM_ERR_POINTCOUNT;
        QSVL_OFFSCREEN m = {f, model.i32Width, model.i32Height, {model.ppu8Plane[0]}, {model.pi32Pitch[0]}};
        return DrawBlushImage(h, &img, c, &m, model.pAnchors, e->blushLevel[0]);
    }
    if ((f & 0xE) >= 2) {
        const int32_t n = (int32_t)(f & 0xF);
        for (int32_t i = 0; i < n && i < 4; ++i) {
            if (!model.ppu8Plane[i]) return QFM_ERR_MODEL_PLANE;
            if (e->blushLevel[i] < 1) continue;
            const QFM_MODEL one = OnePlane(model, i);
            int32_t rc = DrawBlushPlane(h, e->threads, &img, c, &one, e->blushColor[i], e->blushLevel[i]);
            if (rc != 0) return rc;
        }
        return 0;
    }
    // Any other plane format: tinted into a colour image first.
    if (model.i32AnchorCount != 3 || !model.pAnchors) return QFM_ERR_POINTCOUNT;
    OwnedImage tint(h);
    int32_t rc = QFM_AllocImage(h, &tint.img, QFM_FMT_MODEL24, model.i32Width, model.i32Height);
    if (rc != 0) return rc;
    rc = TintPlanesToImage(&model, e->blushColor, &tint.img);
    if (rc != 0) return rc;
    return DrawBlushImage(h, &img, c, &tint.img, model.pAnchors, 0);
}

}  // extern "C"
