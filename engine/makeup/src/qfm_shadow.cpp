// Eye shadow, sparkle and glitter: shadow planes warped in two triangles
// split on the corner line of each eye and tinted, white sparkle specks cut
// from a texture by the shadow, and a white glitter texture placed by the eye
// corners; every effect mirrored for the second eye, the eyes cut out.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "foundation/internal/qmem_subpool.h"
#include "makeup/internal/qfm_bands.h"
#include "makeup/internal/qfm_render.h"

namespace qfm {

namespace {

// Past the eye's corners no lid holds the colour up: the shadow's part that
// hangs under the corner line there (the art reaches a little under the lid
// to meet the lashes) would sit beside the eye as a dark foot. It fades out
// over two pixels under the line.
struct FeetPastCorners {
    float c0x, c0y, ax, ay, len;
    FeetPastCorners(QPOINT c0, QPOINT c1)
        : c0x((float)c0.x), c0y((float)c0.y), ax((float)(c1.x - c0.x)), ay((float)(c1.y - c0.y)),
          len(std::sqrt(ax * ax + ay * ay))
    {
    }
    bool on() const { return len >= 1.0f; }
    uint8_t operator()(int32_t x, int32_t y, uint8_t v) const
    {
        const float dx = x + 0.5f - c0x, dy = y + 0.5f - c0y;
        // Most pixels lie between the corners or above the line: a quotient
        // of a numerator from 0 to its divisor lies from 0 to 1, and one of a
        // numerator of 0 or less is 0 or less, however it rounds.
        const float along = dx * ax + dy * ay, across = ax * dy - ay * dx;
        if ((along >= 0.0f && along <= len * len) || across <= 0.0f) return v;
        const float t = along / (len * len), under = across / len;
        if (t >= 0.0f && t <= 1.0f) return v;
        if (under <= 0.0f) return v;
        const float keep = under >= 2.0f ? 0.0f : 1.0f - under / 2.0f;
        return (uint8_t)(v * keep + 0.5f);
    }
    // The pixels of row y that lie between the corners with two to spare
    // (unchanged): [*x0, *x1], empty when x0 > x1.
    void Between(int32_t y, int32_t* x0, int32_t* x1) const
    {
        *x0 = 1, *x1 = 0;
        if (std::fabs(ax) < 1.0f) return;
        const double at0 = c0x - 0.5 - ((double)y + 0.5 - c0y) * ay / ax, at1 = at0 + (double)len * len / ax;
        *x0 = (int32_t)std::ceil(std::min(at0, at1)) + 2, *x1 = (int32_t)std::floor(std::max(at0, at1)) - 2;
    }
};

// The art ends at the eye's outer side in a short straight ramp across the
// whole height of the band (a seventh of the eye's width), which on a lid
// read as a cut towards the temple. The shadow fades out round the outer
// corner instead: in half-widths of the eye from its middle along the
// corner line, full up to 0.6 and nothing past 1.35 (a smooth step between:
// from a fifth of the width inside the corner to the art's own end), the
// fade starting further in the higher it lies over the line (0.4 h² for a
// height h, at most the whole start), so that its end follows the eye's
// round. The mask is only ever lowered: nothing spreads towards the brow or
// the temple.
struct OuterEndFade {
    static constexpr float full = 0.6f, none = 1.35f, rise = 0.4f;
    float mx, my, ux, uy, nx, ny;
    bool ok;
    OuterEndFade(QPOINT outer, QPOINT inner, QPOINT top)
    {
        const float ax = (float)(outer.x - inner.x), ay = (float)(outer.y - inner.y),
                    len = std::sqrt(ax * ax + ay * ay);
        ok = len >= 4.0f;
        const float unit = ok ? 2.0f / (len * len) : 0.0f;
        mx = (outer.x + inner.x) / 2.0f, my = (outer.y + inner.y) / 2.0f;
        ux = ax * unit, uy = ay * unit;  // along, outwards
        nx = -uy, ny = ux;               // across, upwards
        if ((top.x - mx) * nx + (top.y - my) * ny < 0) nx = -nx, ny = -ny;
    }
    bool on() const { return ok; }
    uint8_t operator()(int32_t x, int32_t y, uint8_t v) const
    {
        const float px = x + 0.5f - mx, py = y + 0.5f - my, a = px * ux + py * uy;
        if (a <= 0.0f) return v;
        const float h = px * nx + py * ny, lift = h > 0.0f ? std::min(rise * h * h, full) : 0.0f;
        const float t = (none - lift - a) / (none - full);
        if (t >= 1.0f) return v;
        if (t <= 0.0f) return 0;
        return (uint8_t)(v * (t * t * (3.0f - 2.0f * t)) + 0.5f);
    }
    // The pixels of row y (from left to right) where the fade has not begun,
    // with two to spare (unchanged): [*x0, *x1], empty when x0 > x1. It
    // begins where a reaches `full` less the row's largest lift (at one of
    // its ends: the height is linear along the row).
    void Inner(int32_t y, int32_t left, int32_t right, int32_t* x0, int32_t* x1) const
    {
        *x0 = left, *x1 = right;
        if (!ok) return;
        if (ux == 0.0f) {
            *x0 = 1, *x1 = 0;
            return;
        }
        const double py = (double)y + 0.5 - my;
        const double h = std::max({0.0, (left + 0.5 - mx) * nx + py * ny, (right + 0.5 - mx) * nx + py * ny});
        const double begin = full - std::min(rise * h * h, (double)full) - 1e-3;
        const double at = mx - 0.5 + (begin - py * uy) / ux;  // a = begin
        if (ux > 0)
            *x1 = std::min(right, (int32_t)std::floor(at) - 2);
        else
            *x0 = std::max(left, (int32_t)std::ceil(at) + 2);
    }
};

}  // namespace

// Both ends of the shadow in one walk over the mask: the feet past the
// corners, then the fade at the outer end, each pixel as the two would
// leave it one after the other.
void TrimShadowEnds(QFM_MASK* m, QPOINT c0, QPOINT c1, bool outerFirst, QTHR_POOL* pool, bool whole)
{
    if (!m->pu8Data) return;
    const FeetPastCorners feet(c0, c1);
    const OuterEndFade fade(outerFirst ? c0 : c1, outerFirst ? c1 : c0, Apex(c0, c1));
    if (!feet.on() && !fade.on()) return;
    const QRECT r = m->rcMask;
    uint8_t* const data = m->pu8Data;
    const int64_t pitch = m->i32Pitch;
    qthr::ForRowBands(pool, r.top, r.bottom, 32, [=, &feet, &fade](int32_t rowTop, int32_t rowBottom) {
        for (int32_t y = rowTop; y < rowBottom; ++y) {
            uint8_t* row = data + (int64_t)(y - r.top) * pitch - r.left;
            int32_t s0 = r.left, s1 = r.right - 1, b0, b1;  // the run passed over
            if (feet.on()) {
                feet.Between(y, &b0, &b1);
                s0 = std::max(s0, b0), s1 = std::min(s1, b1);
            }
            if (fade.on()) {
                fade.Inner(y, r.left, r.right - 1, &b0, &b1);
                s0 = std::max(s0, b0), s1 = std::min(s1, b1);
            }
            if (s0 > s1 || whole) s0 = r.right, s1 = r.right - 1;
            auto weigh = [&](int32_t x0, int32_t x1) {
                for (int32_t x = x0; x < x1; ++x) {
                    uint8_t v = row[x];
                    if (v != 0 && feet.on()) v = feet(x, y, v);
                    if (v != 0 && fade.on()) v = fade(x, y, v);
                    row[x] = v;
                }
            };
            weigh(r.left, s0);
            weigh(s1 + 1, r.right);
        }
    });
}

}  // namespace qfm

namespace {

using namespace qfm;

struct EyeSet {
    const QPOINT* pts[2];
    const QFM_MASK* mask[2];
    const EyeOpening* open[2];  // null when the eye has no opening to keep clear
    QTHR_POOL* pool;            // the engine's workers for the blends' rows, or null
};

// The eye regions come out of every effect. With the whole lids (the 95
// points) that is the opening between them, the lower lid fitted to its rim:
// the eye mask, a shape placed on four points, reached past the lids of
// narrowed or smiling eyes and left a bare band of skin between the lashes and
// the shadow. With four eye points the eye mask is cut too. A soft edge
// fades the paint in from the opening's outline over `ramp` pixels (at
// least one). A shut eye keeps the whole lid's paint, and the art's own
// hole for the eye (placed on the points, over the lid) is filled down to
// the lash line.
void CutEye(QFM_MASK* m, const QFM_MASK* eye, const EyeOpening* open, QTHR_POOL* pool, float ramp = 1.0f)
{
    if (!open || (!open->wholeLids && !open->shut)) SubtractMask(m, eye);
    if (open) CutEyeOpening(m, *open, open->covered ? 0 : 256, pool, ramp);  // nothing on dark glasses
    if (open) FillShutOpening(m, *open);
}

// The shadow's lower edge fades in over the lash line (a twentieth of the
// eye's width thick) rather than starting at full strength on the lid's
// outline: on a large eye a cut a pixel wide read as a hard slab edge, with
// a step where the outline bends up at the corner.
float ShadowEdgeRamp(const EyeOpening* open)
{
    return open ? open->width / 20.0f : 1.0f;
}

// How much the tint falls short on this lid, in Q8 (256: not at all, at
// most 512). The tint lays its colour on in proportion to each pixel's light
// (a fifth of the weight on black, the whole on a lid of luma 190 and more):
// on lids in shade, on darker skin and on the small, soft eyes of small faces
// the shadow at 100 was hardly there.
int32_t LidShortfall(const QSVL_OFFSCREEN* img, const QFM_MASK& m, int32_t color, QTHR_POOL* pool)
{
    const int32_t mean = MaskedMeanLuma(img, m, pool);
    if (mean < 0) return 256;
    const int64_t Y = mean, g = ((color & 0xFF) + ((color >> 8) & 0xFF) + ((color >> 16) & 0xFF)) / 3;
    // the tint's share of its weight at luma Y, times 65536
    auto share = [g](int64_t y) { return (255 - g) * 65536 / 765 + (g + 255) * y; };
    const int64_t want = share(190), have = share(Y < 190 ? Y : 190);
    const int64_t q = have > 0 ? want * 256 / have : 512;
    return (int32_t)(q > 512 ? 512 : q);
}

// Makes up for the tint's shortfall on a darker lid (LidShortfall, Q8):
// first the art's densest part is laid on more fully (the default art peaks
// at three quarters; the placed mask is scaled up to at most the model's
// peak at 255), then the weight is raised, never past full (beyond it the
// lid's lighter pixels went past the tint, a dark red smear on a tan lid). A
// lid of full light keeps the art and the weight as they are. The weight to
// use.
int32_t MakeUpShortfall(QFM_MASK* m, const QFM_MASK* model, int32_t shortfall, int32_t w, QTHR_POOL* pool)
{
    if (shortfall <= 256 || !m->pu8Data) return w;
    int32_t peak = 0;
    const QRECT& r = model->rcMask;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const uint8_t* row = model->pu8Data + (int64_t)(y - r.top) * model->i32Pitch;
        for (int32_t x = 0; x < r.right - r.left; ++x) peak = row[x] > peak ? row[x] : peak;
    }
    int32_t stretch = peak > 0 ? 255 * 256 / peak : 256;  // Q8
    stretch = stretch < 256 ? 256 : (stretch > shortfall ? shortfall : stretch);
    const QRECT q = m->rcMask;  // a copy: the rows' bytes may alias the mask's fields
    const int32_t qw = q.right - q.left;
    uint8_t* const data = m->pu8Data;
    const int64_t pitch = m->i32Pitch;
    qthr::ForRowBands(pool, q.top, q.bottom, 32, [=](int32_t rowTop, int32_t rowBottom) {
        for (int32_t y = rowTop; y < rowBottom; ++y) {
            uint8_t* row = data + (int64_t)(y - q.top) * pitch;
            for (int32_t x = 0; x < qw; ++x) {
                const int32_t v = (row[x] * stretch + 128) >> 8;
                row[x] = (uint8_t)(v > 255 ? 255 : v);
            }
        }
    });
    const int64_t raised = (int64_t)w * shortfall / stretch;
    return (int32_t)(raised > 256 ? (w > 256 ? w : 256) : raised);
}

bool IsPlaneFormat(uint32_t f)
{
    return (f & 0xF00000u) == 0x100000u && (f & 0x10000000u) != 0 && (f & 0xF) >= 1 && (f & 0xF) <= 4;
}

// One eye's shadow as a mask in `up` (null where none is drawn) and the
// weight it is blended with; the pixels read lie under the mask.
int32_t MakeShadowMask(QMEM_HANDLE h, QTHR_POOL* pool, const QSVL_OFFSCREEN* img, const QFM_MASK* model,
                       const QPOINT A[4], const QPOINT E[4], const QFM_MASK* eye, const EyeOpening* open, int32_t w,
                       int32_t color, bool outerFirst, OwnedMask& up, int32_t* weight)
{
    const QPOINT fu[3] = {A[0], Apex(A[0], A[2]), A[2]}, tu[3] = {E[0], Apex(E[0], E[2]), E[2]};
    const QPOINT fl[3] = {A[0], A[3], A[2]}, tl[3] = {E[0], E[3], E[2]};
    int32_t rc = CheckPlacement(model->rcMask, fu, tu, img);
    if (rc != 0) return rc;
    QRECT ru, rl, U;
    QFM_MapRectBounds(&ru, &model->rcMask, fu, tu);
    const bool lower =
        QFM_IsProperTriangle(fl) && QFM_IsProperTriangle(tl) && CheckPlacement(model->rcMask, fl, tl, img) == 0;
    U = ru;
    if (lower) {
        QFM_MapRectBounds(&rl, &model->rcMask, fl, tl);
        QFM_UnionRect(&U, &ru, &rl);
    }
    // Only the part inside the image is ever drawn.
    const QRECT inside = {0, 0, img->i32Width, img->i32Height};
    QFM_IntersectRect(&U, &U, &inside);
    if (U.right <= U.left || U.bottom <= U.top) return 0;
    OwnedMask low(h);
    if (QFM_AllocMask(h, &up.m, &U) != 0 || QFM_AllocMask(h, &low.m, &U) != 0) return QFM_ERR_NOMEM;
    QFM_FillMask(&up.m, 0);
    QFM_FillMask(&low.m, 0);
    // each half warped only where it is kept: the lower triangle's art below
    // the corner line, the upper's on and above it
    const int64_t ax = E[2].x - E[0].x, ay = E[2].y - E[0].y;
    const int64_t below[3] = {-ay, ax, ay * E[0].x - ax * E[0].y};
    WarpMaskSide(pool, model, fu, tu, &up.m, below, 0);
    if (lower) WarpMaskSide(pool, model, fl, tl, &low.m, below, 1);
    uint8_t* const upPx = up.m.pu8Data;
    const uint8_t* const lowPx = low.m.pu8Data;
    const int32_t upPitch = up.m.i32Pitch, lowPitch = low.m.i32Pitch;
    const QPOINT e0 = E[0];
    qthr::ForRowBands(pool, U.top, U.bottom, 32, [=](int32_t rowTop, int32_t rowBottom) {
        for (int32_t y = rowTop; y < rowBottom; ++y) {
            uint8_t* p = upPx + (int64_t)(y - U.top) * upPitch;
            const uint8_t* q = lowPx + (int64_t)(y - U.top) * lowPitch;
            // Along a row the side's sum moves one way: the lower half's
            // pixels are one run, found by halving at its ends.
            auto lower = [&](int32_t x) { return ax * (y - e0.y) - ay * (x - e0.x) > 0; };
            int32_t a = U.left, b = U.right;        // the run [a, b)
            if (ay > 0) {                           // the run starts the row
                int32_t lo = U.left, hi = U.right;  // first pixel not in it
                while (lo < hi) {
                    const int32_t mid = lo + (hi - lo) / 2;
                    if (lower(mid))
                        lo = mid + 1;
                    else
                        hi = mid;
                }
                b = lo;
            } else if (ay < 0) {                    // the run ends the row
                int32_t lo = U.left, hi = U.right;  // its first pixel
                while (lo < hi) {
                    const int32_t mid = lo + (hi - lo) / 2;
                    if (lower(mid))
                        hi = mid;
                    else
                        lo = mid + 1;
                }
                a = lo;
            } else if (!lower(U.left)) {
                b = a;
            }
            if (b > a) std::memcpy(p + (a - U.left), q + (a - U.left), (size_t)(b - a));
        }
    });
    CutEye(&up.m, eye, open, pool, ShadowEdgeRamp(open));
    TrimShadowEnds(&up.m, E[0], E[2], outerFirst, pool);
    // a few pixels of the art's soft tail can stand apart after the warp and
    // the cuts and read as coloured dots
    if ((rc = DropSpecks(h, &up.m, 50, 6)) != 0) return rc;
    *weight = MakeUpShortfall(&up.m, model, LidShortfall(img, up.m, color, pool), w, pool);
    return 0;
}

int32_t DrawEyeShadowEye(QMEM_HANDLE h, QTHR_POOL* pool, QSVL_OFFSCREEN* img, const QFM_MASK* model, const QPOINT A[4],
                         const QPOINT E[4], const QFM_MASK* eye, const EyeOpening* open, int32_t w, int32_t color,
                         bool outerFirst)
{
    OwnedMask up(h);
    int32_t lidW = 0;
    const int32_t rc = MakeShadowMask(h, pool, img, model, A, E, eye, open, w, color, outerFirst, up, &lidW);
    if (rc != 0 || !up.m.pu8Data) return rc;
    BlendColorThroughMask(pool, img, &up.m, color, lidW, QFM_BLEND_SOFTTINT);
    return 0;
}

// Whether box a, grown by two pixels (the pixels that share a chroma sample
// with its own), meets box b.
bool Meet(const QRECT& a, const QRECT& b)
{
    return a.left - 2 < b.right && b.left < a.right + 2 && a.top - 2 < b.bottom && b.top < a.bottom + 2;
}

// Both eyes' shadow masks made at once, each on its own runner with a pool of
// its own carved from the engine's beforehand on the caller, then blended one
// after the other; the second eye's mask is made again after the first is
// blended where the first lies within the pixels the second was measured on
// (its own mask's box). The errors come as with the eyes in turn. False when
// there is no worker, no room for the two pools, or an eye ran out of its own
// (nothing is blended before that is known): the caller then draws the eyes
// in turn.
bool ShadowsAtOnce(QMEM_HANDLE h, QSVL_OFFSCREEN* img, const EyeSet& eyes, const QFM_MASK* models[2],
                   const QPOINT (*anchors)[4], int32_t w, int32_t color, int32_t* result)
{
    QTHR_POOL* pool = eyes.pool;
    if (!pool || QThr_WorkerCount(pool) < 1) return false;
    // each pool a generous multiple of the box the model lands in (the two
    // warped halves and the cuts' scratch)
    int64_t need[2];
    for (int i = 0; i < 2; ++i) {
        const QPOINT* E = eyes.pts[i];
        const QPOINT* A = anchors[i];
        const QPOINT fu[3] = {A[0], Apex(A[0], A[2]), A[2]}, tu[3] = {E[0], Apex(E[0], E[2]), E[2]};
        const QPOINT fl[3] = {A[0], A[3], A[2]}, tl[3] = {E[0], E[3], E[2]};
        QRECT ru{}, rl{}, U{};
        QFM_MapRectBounds(&ru, &models[i]->rcMask, fu, tu);
        QFM_MapRectBounds(&rl, &models[i]->rcMask, fl, tl);
        QFM_UnionRect(&U, &ru, &rl);
        const QRECT inside = {0, 0, img->i32Width, img->i32Height};
        QFM_IntersectRect(&U, &U, &inside);
        const int64_t area =
            U.right > U.left && U.bottom > U.top ? (int64_t)(U.right - U.left) * (U.bottom - U.top) : 0;
        need[i] = 24 * area + ((int64_t)1 << 18);
    }
    qmem::SubPool own[2];
    if (!own[0].Carve(h, need[0]) || !own[1].Carve(h, need[1])) return false;
    struct Side {
        OwnedMask up;
        int32_t weight = 0, rc = 0;
        explicit Side(QMEM_HANDLE hm) : up(hm) {}
    } side[2] = {Side(own[0].Handle()), Side(own[1].Handle())};
    struct Job {
        const QSVL_OFFSCREEN* img;
        const EyeSet* eyes;
        const QFM_MASK** models;
        const QPOINT (*anchors)[4];
        int32_t w, color;
        Side* side;
    } job{img, &eyes, models, anchors, w, color, side};
    QThr_RunBands(
        pool, 2,
        [](void* arg, int32_t i) {
            const Job& j = *(const Job*)arg;
            Side& s = j.side[i];
            s.rc = MakeShadowMask(s.up.h, j.eyes->pool, j.img, j.models[i], j.anchors[i], j.eyes->pts[i],
                                  j.eyes->mask[i], j.eyes->open[i], j.w, j.color, i == 0, s.up, &s.weight);
        },
        &job);
    if (side[0].rc == QFM_ERR_NOMEM || side[1].rc == QFM_ERR_NOMEM) return false;
    *result = side[0].rc;
    if (*result != 0) return true;
    const QFM_MASK& first = side[0].up.m;
    const QFM_MASK& second = side[1].up.m;
    if (side[1].rc == 0 && first.pu8Data && second.pu8Data && !Meet(first.rcMask, second.rcMask)) {
        // Apart, each blend reads and writes only whole pixel pairs within
        // its own mask's box, and the second mask was measured on pixels the
        // first does not write: the two blends at once.
        struct Blend {
            QTHR_POOL* pool;
            QSVL_OFFSCREEN* img;
            const Side* side;
            int32_t color;
        } blend{pool, img, side, color};
        QThr_RunBands(
            pool, 2,
            [](void* arg, int32_t i) {
                const Blend& b = *(const Blend*)arg;
                BlendColorThroughMask(b.pool, b.img, &b.side[i].up.m, b.color, b.side[i].weight, QFM_BLEND_SOFTTINT);
            },
            &blend);
        return true;
    }
    if (first.pu8Data) BlendColorThroughMask(pool, img, &first, color, side[0].weight, QFM_BLEND_SOFTTINT);
    if (first.pu8Data && second.pu8Data && Meet(first.rcMask, second.rcMask)) {
        QFM_FreeMask(side[1].up.h, &side[1].up.m);
        side[1].up.m = QFM_MASK{};
        own[1].Release();
        *result = DrawEyeShadowEye(h, pool, img, models[1], anchors[1], eyes.pts[1], eyes.mask[1], eyes.open[1], w,
                                   color, false);
        return true;
    }
    *result = side[1].rc;
    if (*result == 0 && second.pu8Data)
        BlendColorThroughMask(pool, img, &second, color, side[1].weight, QFM_BLEND_SOFTTINT);
    return true;
}

int32_t DrawEyeShadowPlane(QMEM_HANDLE h, QSVL_OFFSCREEN* img, const EyeSet& eyes, const QFM_MODEL& model,
                           const QPOINT* anchors, int32_t color, int32_t level, const QFM_PLANE* texture,
                           int32_t sparkle)
{
    if (level < 1) return 0;
    if (model.i32AnchorCount != 4 || !anchors) return QFM_ERR_POINTCOUNT;
    if (model.u32Format != QFM_FMT_GRAY || !model.ppu8Plane[0]) return QFM_ERR_MODEL_PLANE;
    PlaneCopy copy(h, model.ppu8Plane[0], model.pi32Pitch[0], model.i32Width, model.i32Height);
    if (!copy.ok()) return QFM_ERR_NOMEM;
    QPOINT A[4];
    std::memcpy(A, anchors, sizeof A);
    const int32_t W = model.i32Width, H = model.i32Height;
    if (sparkle != 0 && texture && texture->pu8Data) {
        const int64_t k = (int64_t)ClampLevel(sparkle) * 256 / 100;
        for (int32_t y = 0; y < H; ++y) {
            uint8_t* c = copy.mask.pu8Data + (int64_t)y * copy.mask.i32Pitch;
            const uint8_t* f = texture->pu8Data + (int64_t)y * texture->i32Pitch;
            for (int32_t x = 0; x < W; ++x)
                if (f[x] <= c[x]) {
                    const int64_t v = c[x] + ((int64_t)(c[x] - f[x]) * f[x] * k) / 32768;
                    c[x] = (uint8_t)(v > 255 ? 255 : v);
                }
        }
    }
    const int32_t w = ShadowWeight(level);
    {
        // the second eye's model mirrored beforehand, as below
        PlaneCopy other(h, copy.mask.pu8Data, copy.mask.i32Pitch, W, H);
        if (other.ok()) {
            MirrorMask(&other.mask, W);
            const QPOINT anchorsOf[2][4] = {{A[0], A[1], A[2], A[3]},
                                            {{W - 1 - A[2].x, A[2].y},
                                             {W - 1 - A[1].x, A[1].y},
                                             {W - 1 - A[0].x, A[0].y},
                                             {W - 1 - A[3].x, A[3].y}}};
            const QFM_MASK* models[2] = {&copy.mask, &other.mask};
            int32_t result = 0;
            if (ShadowsAtOnce(h, img, eyes, models, anchorsOf, w, color, &result)) return result;
        }
    }
    int32_t rc =
        DrawEyeShadowEye(h, eyes.pool, img, &copy.mask, A, eyes.pts[0], eyes.mask[0], eyes.open[0], w, color, true);
    if (rc != 0) return rc;
    QFM_MASK m = copy.mask;
    MirrorMask(&m, W);
    // The second eye's corners come in the other order: anchors are reordered.
    const QPOINT B[4] = {
        {W - 1 - A[2].x, A[2].y}, {W - 1 - A[1].x, A[1].y}, {W - 1 - A[0].x, A[0].y}, {W - 1 - A[3].x, A[3].y}};
    return DrawEyeShadowEye(h, eyes.pool, img, &m, B, eyes.pts[1], eyes.mask[1], eyes.open[1], w, color, false);
}

// Places a white mask by two anchors (and the apex over them) and adds it.
int32_t DrawWhiteEye(QMEM_HANDLE h, QTHR_POOL* pool, QSVL_OFFSCREEN* img, const QFM_MASK* mask, QPOINT p0, QPOINT p1,
                     QPOINT q0, QPOINT q1, const QFM_MASK* eye, const EyeOpening* open, int32_t weight)
{
    const QPOINT from[3] = {p0, p1, Apex(p0, p1)}, to[3] = {q0, q1, Apex(q0, q1)};
    int32_t rc = CheckPlacement(mask->rcMask, from, to, img);
    if (rc != 0) return rc;
    OwnedMask placed(h);
    rc = PlaceMask(pool, h, mask, from, to, &placed.m, 0, 0);
    if (rc != 0 || !placed.m.pu8Data) return rc;
    CutEye(&placed.m, eye, open, pool);
    BlendColorThroughMask(pool, img, &placed.m, 0xFFFFFF, weight, QFM_BLEND_ADD);
    return 0;
}

int32_t DrawEyeSparkle(QMEM_HANDLE h, QSVL_OFFSCREEN* img, const EyeSet& eyes, const QFM_MODEL& shadow,
                       const QPOINT* anchors, QFM_PLANE* texture, const int32_t levels[4])
{
    bool any = false;
    for (int i = 0; i < 4; ++i) any = any || levels[i] >= 1;
    if (!any) return 0;
    if (shadow.i32AnchorCount != 4 || !anchors) return QFM_ERR_POINTCOUNT;
    if (!texture || !texture->pu8Data) return QFM_ERR_MODEL_PLANE;
    if (!IsPlaneFormat(shadow.u32Format)) return QFM_ERR_FORMAT;
    const int32_t W = shadow.i32Width, H = shadow.i32Height;
    if (texture->i32Width != W || texture->i32Height != H) return QFM_ERR_SIZE;
    const int32_t planes = (int32_t)(shadow.u32Format & 0xF);
    for (int32_t i = 0; i < planes; ++i)
        if (!shadow.ppu8Plane[i]) return QFM_ERR_MODEL_PLANE;
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* t = texture->pu8Data + (int64_t)y * texture->i32Pitch;
        for (int32_t x = 0; x < W; ++x) {
            const int32_t s = t[x];
            if (s > 128) {
                t[x] = 0;
                continue;
            }
            int64_t sum = 0;
            for (int32_t i = 0; i < planes; ++i) {
                const int32_t F = shadow.ppu8Plane[i][(int64_t)y * shadow.pi32Pitch[i] + x];
                sum += (int64_t)SparkleWeight(levels[i]) * ((F * (F > s ? F - s : s - F)) / 255);
            }
            sum >>= 8;
            t[x] = (uint8_t)(sum > 255 ? 255 : sum);
        }
    }
    QFM_MASK m = {texture->pu8Data, texture->i32Pitch, {0, 0, W, H}};
    QPOINT a0 = anchors[0], a2 = anchors[2];
    int32_t rc =
        DrawWhiteEye(h, eyes.pool, img, &m, a0, a2, eyes.pts[0][0], eyes.pts[0][2], eyes.mask[0], eyes.open[0], 128);
    if (rc != 0) return rc;
    MirrorMask(&m, W);
    a0.x = W - 1 - a0.x;
    a2.x = W - 1 - a2.x;
    return DrawWhiteEye(h, eyes.pool, img, &m, a0, a2, eyes.pts[1][2], eyes.pts[1][0], eyes.mask[1], eyes.open[1], 128);
}

int32_t DrawEyeGlitter(QMEM_HANDLE h, QSVL_OFFSCREEN* img, const EyeSet& eyes, const QFM_MODEL& model, int32_t level)
{
    if (level < 1) return 0;
    if (model.i32AnchorCount != 2 || !model.pAnchors) return QFM_ERR_POINTCOUNT;
    if (!IsPlaneFormat(model.u32Format)) return QFM_ERR_FORMAT;
    const int32_t W = model.i32Width, H = model.i32Height, n = (int32_t)(model.u32Format & 0xF);
    for (int32_t i = 0; i < n; ++i)
        if (!model.ppu8Plane[i]) return QFM_ERR_MODEL_PLANE;
    QFM_PLANE work;
    if (QFM_AllocPlane(h, &work, W, H) != 0) return QFM_ERR_NOMEM;
    Scratch hold(h, 0);
    hold.p = work.pu8Data;  // freed on every exit
    for (int32_t y = 0; y < H; ++y) {
        uint8_t* o = work.pu8Data + (int64_t)y * work.i32Pitch;
        std::memcpy(o, model.ppu8Plane[0] + (int64_t)y * model.pi32Pitch[0], (size_t)W);
        for (int32_t i = 1; i < n; ++i) {  // planes merged by their largest value
            const uint8_t* p = model.ppu8Plane[i] + (int64_t)y * model.pi32Pitch[i];
            for (int32_t x = 0; x < W; ++x)
                if (p[x] > o[x]) o[x] = p[x];
        }
    }
    QFM_MASK m = {work.pu8Data, work.i32Pitch, {0, 0, W, H}};
    QPOINT g0 = model.pAnchors[0], g1 = model.pAnchors[1];
    const int32_t k = SparkleWeight(level);
    int32_t rc =
        DrawWhiteEye(h, eyes.pool, img, &m, g0, g1, eyes.pts[0][0], eyes.pts[0][2], eyes.mask[0], eyes.open[0], k);
    if (rc != 0) return rc;
    MirrorMask(&m, W);
    g0.x = W - 1 - g0.x;
    g1.x = W - 1 - g1.x;
    return DrawWhiteEye(h, eyes.pool, img, &m, g0, g1, eyes.pts[1][2], eyes.pts[1][0], eyes.mask[1], eyes.open[1], k);
}

}  // namespace

extern "C" {

int32_t QFM_SetEyeShadowIntensity(QFM_ENGINE* e, int32_t level)
{
    if (!e) return QFM_ERR_NULL;
    for (int32_t& l : e->shadowLevel) l = level;
    return 0;
}

int32_t QFM_SetEyeGlitterIntensity(QFM_ENGINE* e, int32_t level)
{
    return SetField(e, &QFM_ENGINE::glitterLevel, level);
}

int32_t QFM_SetEyeSparkleModel(QFM_ENGINE* e, const QFM_MODEL* m)
{
    return StoreModel(e, QFM_KIND_SPARKLE, m, -1);
}

int32_t QFM_SetEyeShadowModel(QFM_ENGINE* e, const QFM_MODEL* m)
{
    if (m && m->u32Format != 0 && m->i32AnchorCount != 2 && m->i32AnchorCount != 4) return QFM_ERR_POINTCOUNT;
    return StoreModel(e, QFM_KIND_SHADOW, m, -1);
}

int32_t QFM_SetEyeShadowMultiColor(QFM_ENGINE* e, const int32_t* colors, int32_t n)
{
    return SetValues(e, &QFM_ENGINE::shadowColor, colors, n, &QFM_ENGINE::shadowCount);
}

int32_t QFM_SetEyeSparkleMultiIntensity(QFM_ENGINE* e, const int32_t* levels, int32_t n)
{
    return SetValues(e, &QFM_ENGINE::sparkleLevel, levels, n, &QFM_ENGINE::shadowCount);
}

int32_t QFM_SetEyeShadowMultiIntensity(QFM_ENGINE* e, const int32_t* levels, int32_t n)
{
    return SetValues(e, &QFM_ENGINE::shadowLevel, levels, n, &QFM_ENGINE::shadowCount);
}

int32_t QFM_EyeShadow(QFM_ENGINE* e, QSVL_OFFSCREEN* image)
{
    if (!e || !image) return QFM_ERR_NULL;
    if (!e->eyeGiven) return QFM_ERR_NOPOINTS;
    bool any = e->glitterLevel >= 1;
    for (int i = 0; i < 4; ++i) any = any || e->shadowLevel[i] >= 1 || e->sparkleLevel[i] >= 1;
    if (!any) return 0;
    const QFM_MODEL shadow = e->models[QFM_KIND_SHADOW], sparkle = e->models[QFM_KIND_SPARKLE],
                    glitter = e->models[QFM_KIND_GLITTER];
    QMEM_HANDLE h = e->hMem;
    // A two-anchor shadow (the eye corners) is completed from the eye-region model.
    QPOINT anchors[4] = {};
    const QPOINT* A = shadow.pAnchors;
    if (shadow.u32Format != 0 && shadow.i32AnchorCount == 2 && shadow.pAnchors) {
        const QFM_MODEL& region = e->models[QFM_KIND_EYEREGION];
        if (region.u32Format == 0 || region.i32AnchorCount != 4 || !region.pAnchors) return QFM_ERR_NO_EYEMODEL;
        const QPOINT* R = region.pAnchors;
        const QPOINT S0 = shadow.pAnchors[0], S1 = shadow.pAnchors[1];
        const QPOINT from[3] = {R[0], Apex(R[0], R[2]), R[2]}, to[3] = {S0, Apex(S0, S1), S1};
        anchors[0] = S0;
        anchors[1] = Apex(S0, S1);
        anchors[2] = S1;
        QFM_MapPoint(&anchors[3], &R[3], from, to);
        A = anchors;
    }
    QSVL_OFFSCREEN img;
    if (!MapImage(&img, image)) return QFM_ERR_NULL;
    QFM_MASK eye[2];
    int32_t rc = QFM_GetEyeMasks(e, &eye[0], &eye[1]);
    if (rc != 0) return rc;
    if (shadow.u32Format == 0 || sparkle.u32Format == 0 || glitter.u32Format == 0) return QFM_ERR_NO_MODEL;
    QFM_MODEL shadow4 = shadow;
    if (A == anchors) shadow4.i32AnchorCount = 4;
    bool sparkleOn = false;
    for (int32_t l : e->sparkleLevel) sparkleOn = sparkleOn || l != 0;
    QFM_PLANE texture = {};
    Scratch hold(h, 0);
    if (sparkleOn) {
        if (sparkle.u32Format != QFM_FMT_GRAY || !sparkle.ppu8Plane[0]) return QFM_ERR_MODEL_PLANE;
        if (QFM_AllocPlane(h, &texture, shadow.i32Width, shadow.i32Height) != 0) return QFM_ERR_NOMEM;
        hold.p = texture.pu8Data;
        QFM_ResizePlane(sparkle.ppu8Plane[0], sparkle.pi32Pitch[0], sparkle.i32Width, sparkle.i32Height,
                        texture.pu8Data, texture.i32Pitch, texture.i32Width, texture.i32Height, 0);
    }
    // The two eyes' openings fitted at once, one a runner (each reads pixels
    // alone and writes only its own record).
    EyeOpening open[2];
    struct Fit {
        const QFM_ENGINE* e;
        const QSVL_OFFSCREEN* img;
        EyeOpening* open;
        bool has[2];
    } fit{e, &img, open, {false, false}};
    QThr_RunBands(
        e->threads && QThr_WorkerCount(e->threads) > 0 ? e->threads : nullptr, 2,
        [](void* arg, int32_t i) {
            Fit& f = *(Fit*)arg;
            f.has[i] = GetEyeOpening(f.e, i, f.img, &f.open[i]);
        },
        &fit);
    const bool has0 = fit.has[0], has1 = fit.has[1];
    const EyeSet eyes = {{e->eyePts[0], e->eyePts[1]},
                         {&eye[0], &eye[1]},
                         {has0 ? &open[0] : nullptr, has1 ? &open[1] : nullptr},
                         e->threads};
    if (!IsPlaneFormat(shadow.u32Format)) return QFM_ERR_FORMAT;
    const int32_t planes = (int32_t)(shadow.u32Format & 0xF);
    for (int32_t i = 0; i < planes; ++i) {
        if (!shadow.ppu8Plane[i]) return QFM_ERR_MODEL_PLANE;
        const QFM_MODEL one = OnePlane(shadow4, i);
        rc = DrawEyeShadowPlane(h, &img, eyes, one, A, e->shadowColor[i], e->shadowLevel[i],
                                sparkleOn ? &texture : nullptr, e->sparkleLevel[i]);
        if (rc != 0) return rc;
    }
    if (sparkleOn) {
        rc = DrawEyeSparkle(h, &img, eyes, shadow4, A, &texture, e->sparkleLevel);
        if (rc != 0) return rc;
    }
    return DrawEyeGlitter(h, &img, eyes, glitter, e->glitterLevel);
}

}  // extern "C"
