// Hair re-shaping: settles the contour (a whole new one, or one drag step
// limited per step, kept within reach of the placed contour, stopped at the
// other chain and undone when edges would cross) and draws the recoloured
// hair onto a copy of the photo with the point-pair warp.
#include <cmath>
#include <cstring>

#include "reshape/internal/qhair_internal.h"

namespace {

// Limits of a drag, scaled to the face. The step is a distance in pixels, but reach is a squared
// distance, to be compared with Sq without taking a root.
struct Reach {
    int32_t step;
    int64_t reach;
};

// Uses the distance d between outline points 45 and 51 of the first face. For d = 200 the step is
// 12 and the reach 64000, about 253 pixels; for d = 100 the step would be 6 and is raised to 8.
Reach ReachOf(const QHAIR_CONTEXT* ctx)
{
    const QPOINT* p = ctx->model.faces->points;
    const int64_t dx = p[51].x - p[45].x, dy = p[51].y - p[45].y;
    const int64_t d = (int64_t)std::sqrt((double)(float)(dx * dx + dy * dy));
    const int64_t st = (int64_t)((double)d / 15.6);
    return Reach{(int32_t)(st > 8 ? st : 8), (int64_t)(1.6 * (double)(d * d))};
}

int64_t Sq(int64_t x, int64_t y)
{
    return x * x + y * y;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Where the segment A-B (relative to the origin) crosses the line along u:
// false when it does not, or when the crossing is undefined (both ends on
// the line).
bool Crossing(float ux, float uy, QPOINT A, QPOINT B, bool strict, int64_t& t)
{
    // With u of length 1, ca and cb tell how far each end lies to the side of the line, ta and tb
    // how far along it. They are cut to integers before the sign test, so an end less than a pixel
    // off the line counts as on it.
    const int64_t ca = (int64_t)(uy * (float)A.x - ux * (float)A.y), cb = (int64_t)(uy * (float)B.x - ux * (float)B.y);
    const int64_t ta = (int64_t)(ux * (float)A.x + uy * (float)A.y), tb = (int64_t)(ux * (float)B.x + uy * (float)B.y);
    const bool hit =
        strict ? ((ca >= 1 && cb <= -1) || (ca <= 0 && cb >= 0)) : ((ca >= 0 && cb <= 0) || (ca <= 0 && cb >= 0));
    if (!hit || cb == ca) return false;
    // Position along u where the side distance reaches 0, negative when behind the origin. For u =
    // (1, 0), A = (10, 5), B = (20, -5): ca = -5, cb = 5, t = (10 * 10 + 5 * 10) / 10 = 15.
    t = ((cb - ca) * ta - ca * (tb - ta)) / (cb - ca);
    return true;
}

int32_t Draw(QHAIR_CONTEXT* ctx, QSVL_OFFSCREEN* out)
{
    const int32_t N = ctx->model.contourCount;
    // A copy, because the warp wants the mask in plane 1, while in ctx->work that slot and its
    // pitch of -1 record the swap made by the recolouring.
    QSVL_OFFSCREEN src = ctx->work;
    src.ppu8Plane[1] = ctx->mask.ppu8Plane[0];
    src.pi32Pitch[1] = ctx->mask.pi32Pitch[0];
    QSVL_OFFSCREEN tmp = ctx->image;
    const int32_t px = QHair_BytesPerPixel(out->u32PixelArrayFormat);
    // Copied row by row since the two pitches may differ. OutOk has already made sure that size
    // and format match.
    for (int32_t y = 0; y < out->i32Height; ++y)
        std::memcpy(out->ppu8Plane[0] + (size_t)y * out->pi32Pitch[0],
                    ctx->image.ppu8Plane[0] + (size_t)y * ctx->image.pi32Pitch[0], (size_t)out->i32Width * px);
    int32_t origin[2] = {0, 0};
    return QID_Warp2(ctx->warp, &src, &tmp, out, origin, ctx->model.contour, ctx->current, N);
}

// ctx->spare is left out on purpose: it may be null, and QHair_Adjust tests it before use.
bool Ready(const QHAIR_CONTEXT* ctx)
{
    return ctx->current && ctx->fitted && ctx->previous && ctx->atDragStart && ctx->model.contour &&
           ctx->model.chainBounds && ctx->model.faces && ctx->work.ppu8Plane[0] && ctx->mask.ppu8Plane[0];
}

bool OutOk(const QHAIR_CONTEXT* ctx, const QSVL_OFFSCREEN* out)
{
    const int32_t px = QHair_BytesPerPixel(out->u32PixelArrayFormat);
    return px != 0 && out->u32PixelArrayFormat == ctx->image.u32PixelArrayFormat &&
           out->i32Width == ctx->image.i32Width && out->i32Height == ctx->image.i32Height &&
           QSVL_PitchHolds(out, 0, out->i32Width, px);
}

}  // namespace

// Shortens the offset (ex, ey) of a point from its fitted place, in place. It tests against the
// fitted contour of the other chain, not the current one. A zero offset or an index past both
// chains returns QHAIR_NOT_FOUND and leaves the offset as it was, which the drag code relies on
// when it ignores the result.
int32_t QHair_LimitMove(QHAIR_CONTEXT* ctx, int32_t* ex, int32_t* ey, int32_t index)
{
    const int32_t a = ctx->model.chainBounds[0], b = ctx->model.chainBounds[1];
    int32_t first, last;
    // chainBounds holds the last index of each chain: 0..a is the first, a + 1..b the second.
    if (index <= a) {
        first = a + 1;
        last = b;
    } else if (index <= b) {
        first = 0;
        last = a;
    } else {
        return QHAIR_NOT_FOUND;
    }
    if (*ex == 0 && *ey == 0) return QHAIR_NOT_FOUND;
    float L = std::sqrt((float)*ex * (float)*ex + (float)*ey * (float)*ey);
    const float ux = (float)*ex / L, uy = (float)*ey / L;
    const QPOINT o = ctx->fitted[index];
    for (int32_t k = first; k < last; ++k) {
        const QPOINT A = {ctx->fitted[k].x - o.x, ctx->fitted[k].y - o.y};
        const QPOINT B = {ctx->fitted[k + 1].x - o.x, ctx->fitted[k + 1].y - o.y};
        int64_t t;
        if (!Crossing(ux, uy, A, B, true, t)) continue;
        // A crossing ahead counts once the move covers more than a third of the way to it. With L
        // = 90 and t = 120, 90 > 40 and the move becomes 30. The first such segment in index order
        // ends the search.
        if (L > (float)((t < 0 ? -t : t) / 3) && t >= 0) {
            L = t > 0 ? L / 3.f : -L / 3.f;
            break;
        }
    }
    // Length and components are cut toward zero, so rounding does not lengthen the move.
    L = std::trunc(L);
    *ex = (int32_t)(ux * L);
    *ey = (int32_t)(uy * L);
    return QHAIR_OK;
}

// Tests the edge from point k to the next one against both chains of the current contour. On a
// crossing the whole contour goes back to ctx->previous, not just point k, so previous must still
// hold the last accepted contour and count must be the size of both arrays. The result is QHAIR_OK
// either way.
int32_t QHair_GuardCrossing(QHAIR_CONTEXT* ctx, int32_t k, int32_t chain, int32_t count)
{
    if (!ctx) return QHAIR_BAD_ARG;
    const int32_t a = ctx->model.chainBounds[0], b = ctx->model.chainBounds[1];
    const int32_t of = chain == 2 ? a + 1 : 0, ol = chain == 2 ? b : a;
    const int32_t xf = chain == 2 ? 0 : a + 1, xl = chain == 2 ? a : b;
    if (k < 0 || k >= count) return QHAIR_OK;
    QPOINT* cur = ctx->current;
    // The last point of a chain is joined to its first.
    const int32_t next = k == ol ? of : k + 1;
    const float ex = (float)(cur[next].x - cur[k].x), ey = (float)(cur[next].y - cur[k].y);
    const float len = std::sqrt(ex * ex + ey * ey);
    if (len <= 0.f) return QHAIR_OK;
    const float ux = ex / len, uy = ey / len;
    const QPOINT o = cur[k];
    auto scan = [&](int32_t f, int32_t l, bool own) -> bool {
        for (int32_t j = f; j < l; ++j) {
            // The neighbouring segments share an end with this edge and would always seem to touch
            // it.
            if (j == k - 1 || j == k || j == k + 1) continue;
            const QPOINT A = {cur[j].x - o.x, cur[j].y - o.y}, B = {cur[j + 1].x - o.x, cur[j + 1].y - o.y};
            int64_t t;
            if (!Crossing(ux, uy, A, B, false, t)) continue;
            const float at = (float)(t < 0 ? -t : t);
            // Touching the other chain at the very end of the edge counts as a crossing; touching
            // the own chain there does not.
            if ((own ? len > at : len >= at) && t >= 0) return true;
        }
        return false;
    };
    if (scan(of, ol, true)) std::memcpy(cur, ctx->previous, sizeof(QPOINT) * (size_t)count);
    if (scan(xf, xl, false)) std::memcpy(cur, ctx->previous, sizeof(QPOINT) * (size_t)count);
    return QHAIR_OK;
}

// Mode 1 picks the point nearest to from and starts a drag; later calls with another nonzero mode
// move that same point. The step is limited, spread over the neighbours, limited again for each
// moved point, checked for crossings and only then stored in ctx->previous.
int32_t QHair_DragControlPoints(QHAIR_CONTEXT* ctx, const QPOINT* from, const QPOINT* to, QPOINT* dragOut, int32_t N,
                                int32_t mode)
{
    if (!ctx || !from || !to || !dragOut || N < 1 || N != ctx->model.contourCount || !Ready(ctx)) return QHAIR_BAD_ARG;
    const Reach r = ReachOf(ctx);
    const int32_t dx = Clamp(to->x - from->x, -r.step, r.step), dy = Clamp(to->y - from->y, -r.step, r.step);
    QPOINT* cur = ctx->current;
    const QPOINT* fit = ctx->fitted;
    const QPOINT* prev = ctx->previous;
    int32_t index;
    if (mode == 1) {
        std::memcpy(ctx->atDragStart, ctx->previous, sizeof(QPOINT) * (size_t)N);
        // Points 32768 pixels away or more are not picked. On a tie the lowest index wins.
        int64_t best = (int64_t)1 << 30;
        index = -1;
        for (int32_t i = 0; i < N; ++i) {
            const int64_t d = Sq(cur[i].x - from->x, cur[i].y - from->y);
            if (d < best) {
                best = d;
                index = i;
            }
        }
        if (index < 0) return QHAIR_BAD_ARG;
        ctx->dragIndex = index;
        ctx->dragStart = *from;
    } else {
        // Mode 0 is not a drag; a continuation needs a started drag.
        if (mode == 0 || ctx->dragIndex < 0 || ctx->dragIndex >= N) return QHAIR_BAD_ARG;
        index = ctx->dragIndex;
        const QPOINT s = ctx->atDragStart[index];
        // A step that would take the point more than about 3.2 steps from where the drag began is
        // dropped: for a step of 8 the limit is 640 squared, about 25 pixels. It returns QHAIR_OK
        // without writing dragOut.
        if (Sq(cur[index].x + dx - s.x, cur[index].y + dy - s.y) > 10 * (int64_t)r.step * r.step) return QHAIR_OK;
    }
    // Target of the picked point.
    int32_t ex = cur[index].x + dx - fit[index].x, ey = cur[index].y + dy - fit[index].y;
    QHair_LimitMove(ctx, &ex, &ey, index);
    // Keeps the limited target from falling behind the previous position: with d > 0, a previous
    // 100 and a limited 97, the result is 100. An axis without movement keeps its previous value.
    auto axis = [](int32_t p, int32_t q, int32_t d) { return d > 0 ? (p > q ? p : q) : (d < 0 ? (p < q ? p : q) : q); };
    const int32_t px = axis(fit[index].x + ex, prev[index].x, dx), py = axis(fit[index].y + ey, prev[index].y, dy);
    int32_t mx = 0, my = 0;
    // Out of reach, the move stays 0 on both axes.
    if (Sq(px - fit[index].x, py - fit[index].y) <= r.reach) {
        mx = px - cur[index].x;
        my = py - cur[index].y;
    }
    const int32_t a = ctx->model.chainBounds[0], b = ctx->model.chainBounds[1];
    const int32_t chain = index <= a ? 1 : (index <= b ? 2 : 0);
    auto inChain = [&](int32_t j) { return chain == 1 ? (j >= 0 && j <= a) : (j >= a + 1 && j <= b); };
    if (chain != 0) {
        for (int32_t off = -2; off <= 2; ++off) {
            // Adding N before the second remainder keeps the index positive for points near 0;
            // inChain then rejects neighbours that wrapped into the other chain.
            const int32_t j = ((index + off) % N + N) % N;
            if (!inChain(j)) continue;
            // Weights are 1, 0.61 and 0.37 at distance 0, 1 and 2, so a move of 10 shifts the
            // neighbours by 6 and 3.
            const float w = std::exp(-1.5f * (float)(off < 0 ? -off : off) / 3.f);
            cur[j].x += (int32_t)((float)mx * w);
            cur[j].y += (int32_t)((float)my * w);
        }
    }
    for (int32_t j = 0; j < N; ++j) {
        if (cur[j].x == prev[j].x && cur[j].y == prev[j].y) continue;
        int32_t jx = cur[j].x - fit[j].x, jy = cur[j].y - fit[j].y;
        if (jx == 0 && jy == 0) continue;
        QHair_LimitMove(ctx, &jx, &jy, j);
        auto spread = [&](int32_t p, int32_t q, int32_t m) {
            // A point that the limit pushed back behind its previous place q goes one pixel ahead
            // of it instead, or onto it when the move m is 0.
            if ((m >= 0 && p < q) || (m < 0 && p > q) || (m == 0 && p > q)) p = q + (m > 0 ? 1 : (m < 0 ? -1 : 0));
            const bool beyond = m >= 0 ? (p - q > m) : (p - q < m);
            // No point may advance more than m; a neighbour that would gets 6/10 of it. For q =
            // 100 and m = 10, a neighbour at 112 ends at 106.
            if (beyond) p = q + (j == index ? m : (int32_t)(6 * m / 10));
            return p;
        };
        cur[j].x = spread(fit[j].x + jx, prev[j].x, mx);
        cur[j].y = spread(fit[j].y + jy, prev[j].y, my);
        if (Sq(cur[j].x - fit[j].x, cur[j].y - fit[j].y) > r.reach) cur[j] = prev[j];
    }
    // Runs after all points have moved, since each edge depends on two of them. The closing edge
    // of the chain is not tested here.
    if (chain == 2)
        for (int32_t k = a + 1; k <= b - 1; ++k) {
            if (cur[k].x != prev[k].x || cur[k].y != prev[k].y) QHair_GuardCrossing(ctx, k, 2, N);
        }
    else if (chain == 1)
        for (int32_t k = 0; k <= a - 1; ++k) QHair_GuardCrossing(ctx, k, 1, N);
    // Must come after the guard, which restores from ctx->previous.
    std::memcpy(ctx->previous, cur, sizeof(QPOINT) * (size_t)N);
    std::memcpy(dragOut, cur, sizeof(QPOINT) * (size_t)N);
    return QHAIR_OK;
}

extern "C" {

int32_t QHair_Adjust(QHAIR_CONTEXT* ctx, QSVL_OFFSCREEN* out, const void*, const QPOINT* points, const QPOINT* from,
                     const QPOINT* to, QPOINT* dragOut, int32_t fromTo, int32_t, int32_t mode)
{
    if (!ctx || !out || !Ready(ctx) || !OutOk(ctx, out)) return QHAIR_BAD_ARG;
    const int32_t N = ctx->model.contourCount;
    if (fromTo) {
        // The result is not used: a refused drag step still draws the contour as it stands.
        QHair_DragControlPoints(ctx, from, to, dragOut, N, mode);
    } else {
        if (!points) return QHAIR_BAD_ARG;
        // A new contour replaces every stored one, so later reach and step limits are measured
        // from it. points must hold N entries.
        QPOINT* sets[5] = {ctx->fitted, ctx->current, ctx->previous, ctx->atDragStart, ctx->spare};
        for (QPOINT* s : sets)
            if (s) std::memcpy(s, points, sizeof(QPOINT) * (size_t)N);
    }
    return Draw(ctx, out);
}

int32_t QHair_AdjustFull(QHAIR_CONTEXT* ctx, QSVL_OFFSCREEN* out, const void* unused, const QPOINT* points)
{
    return QHair_Adjust(ctx, out, unused, points, nullptr, nullptr, nullptr, 0, 0, 0);
}

int32_t QHair_AdjustFromTo(QHAIR_CONTEXT* ctx, QSVL_OFFSCREEN* out, const QPOINT* from, const QPOINT* to,
                           QPOINT* dragOut, int32_t unused, int32_t mode)
{
    return QHair_Adjust(ctx, out, nullptr, nullptr, from, to, dragOut, 1, unused, mode);
}

}  // extern "C"
