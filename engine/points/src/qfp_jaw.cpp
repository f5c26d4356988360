// The fitted contour: the two looks' share in it, and the contour of a face
// turned a little aside moved against the turn.
#include <math.h>

#include <algorithm>
#include <cmath>

#include "points/internal/qfp_stage.h"

namespace {

// A face turned aside shows its nose off the eyes' middle towards the turn
// and its jaw, lying further back than the nose, off it the other way: the
// contour's far side goes in behind the cheek, its near side out towards the
// ear. The searches follow the turn only in part (their shape model holds the
// contour about the eyes), so the whole contour moves against the nose's
// offset along the eye line by kJawTurnShare of it, the chin by kJawTurnChin
// of that (a face's chin lies less far back than its jaw's sides). A nose off
// by kJawTurnMost eye distances or more is a face turned well aside, or a
// nose fitted wrong, and is left alone. On the hard held-out set, contour
// within 10 % of the eye distance as is / mirrored: 352 / 342 of 640 / 642
// without the move, 363 / 361 with a share of 0.4 alike for every point,
// 365 / 365 with 0.5, 357 / 364 with 0.8, 366 / 368 with 0.6 and half of it
// at the chin (the same with no limit on the nose), 366 / 369 with 0.7 and
// 0.3 of it at the chin.
constexpr double kJawTurnShare = 0.6, kJawTurnChin = 0.5, kJawTurnMost = 0.1;

// The second look's share in the fitted contour. The second look searches
// from the first look's outline, in the box that outline asks for and in the
// working image mirrored, and its jaw is moved onto the face's silhouette
// (QFP_JawToSilhouette); the first look's contour starts from the key points'
// construction in the detector's box. On the hard held-out set, contour
// within 10 % of the eye distance as is / mirrored (the silhouette's points
// on the skin's edge): 370 / 369 of 644 / 648 with half of each look, 380 /
// 374 with three quarters of the second look, 382 / 372 with seven eighths,
// 383 / 368 with the second look alone. With the silhouette's points past
// the edge (QFP_JAW_OUTSIDE): 383 / 378 with three quarters, 386 / 379 with
// seven eighths; three quarters keep more of the two looks' average, which
// wavers less between nearly equal photos than either look.
constexpr double kContourSecondLook = 0.75;

}  // namespace

extern "C" void QFP_ContourOfLooks(QPOINT* out, const QPOINT* first, const QPOINT* second)
{
    if (!out || !first || !second) return;
    const double w = kContourSecondLook;
    for (int i = 0; i < 19; ++i) {
        out[i].x = (int32_t)lround((1 - w) * first[i].x + w * second[i].x);
        out[i].y = (int32_t)lround((1 - w) * first[i].y + w * second[i].y);
    }
}

extern "C" int32_t QFP_JawAgainstTurn(QPOINT* p)
{
    if (!p) return 0;
    double lx = 0, ly = 0, rx = 0, ry = 0, nx = 0, ny = 0;
    for (int i = 0; i < 12; ++i) {
        lx += p[39 + i].x / 12.0, ly += p[39 + i].y / 12.0;
        rx += p[51 + i].x / 12.0, ry += p[51 + i].y / 12.0;
        nx += p[63 + i].x / 12.0, ny += p[63 + i].y / 12.0;
    }
    const double d = std::hypot(rx - lx, ry - ly);
    if (d < 8) return 0;
    const double ux = (rx - lx) / d, uy = (ry - ly) / d;
    // the nose's offset from the eyes' middle along the eye line, in eye distances
    const double off = ((nx - (lx + rx) * 0.5) * ux + (ny - (ly + ry) * 0.5) * uy) / d;
    if (std::fabs(off) >= kJawTurnMost) return 0;
    int32_t moved = 0;
    for (int i = 0; i < 19; ++i) {
        const double share = kJawTurnChin + (1 - kJawTurnChin) * std::abs(i - 9) / 9.0;
        const double m = -kJawTurnShare * share * off * d;
        const int32_t dx = (int32_t)lround(m * ux), dy = (int32_t)lround(m * uy);
        p[i].x += dx, p[i].y += dy;
        moved = std::max(moved, std::max(std::abs(dx), std::abs(dy)));
    }
    return moved;
}

namespace {

// The chin's place along the jaw: the face's middle line, from the eyes'
// middle through the lips' middle, meets the jaw under the chin. The
// searches place the contour's points along the jaw by the shape model,
// which holds them about the eyes; the lower contour (points within
// kChinSlideReach of the chin) slides along itself by kChinSlideShare of the
// way from the chin point to where that line crosses the jaw (the chin's
// neighbours by less, tapering to nought), each point staying on the fitted
// jaw line. A chin point farther than kChinSlideMost eye distances from the
// line (a fit whose lips or eyes lie off) is left alone. On the hard
// held-out set, contour within 10 % of the eye distance as is / mirrored:
// 368 / 351 of 638 / 634 without the slide, 375 / 363 with half the way over
// six points each side of the chin, 376 / 363 over nine, 375 / 364 with 0.6
// over four. Not kept: the contour moved along the eye line by its two
// sides' common move onto the skin's edge (366 / 349 whole, 368 / 350
// half), the skin's colour read on each side's cheek alone (369 / 349), and
// the skin's likeness counting the luma less (363 / 347).
constexpr double kChinSlideShare = 0.5, kChinSlideReach = 6, kChinSlideMost = 0.5;

}  // namespace

extern "C" int32_t QFP_ChinOnMiddleLine(QPOINT* p)
{
    if (!p) return 0;
    double ex = 0, ey = 0, mx = 0, my = 0;
    for (int i = 0; i < 12; ++i) ex += (p[39 + i].x + p[51 + i].x) / 24.0, ey += (p[39 + i].y + p[51 + i].y) / 24.0;
    for (int i = 75; i < 95; ++i) mx += p[i].x / 20.0, my += p[i].y / 20.0;
    double lx = 0, ly = 0, rx = 0, ry = 0;
    for (int i = 0; i < 12; ++i)
        lx += p[39 + i].x / 12.0, ly += p[39 + i].y / 12.0, rx += p[51 + i].x / 12.0, ry += p[51 + i].y / 12.0;
    const double iod = std::hypot(rx - lx, ry - ly), down = std::hypot(mx - ex, my - ey);
    if (iod < 8 || down < 4) return 0;
    const double vx = (mx - ex) / down, vy = (my - ey) / down;  // the middle line, downwards
    double tx = p[10].x - p[8].x, ty = p[10].y - p[8].y;        // the jaw's direction at the chin
    const double tl = std::hypot(tx, ty);
    if (tl < 2) return 0;
    tx /= tl, ty /= tl;
    // e + a v = p9 + b t: b, the middle line's crossing along the jaw from the chin point
    const double det = vx * -ty - vy * -tx;
    if (std::fabs(det) < 0.3) return 0;  // a jaw running along the middle line: nothing to read
    const double qx = p[9].x - ex, qy = p[9].y - ey;
    const double b = (vx * qy - vy * qx) / det;
    if (std::fabs(b) > kChinSlideMost * iod) return 0;
    // the contour's length up to each point
    double along[19] = {0};
    for (int i = 1; i < 19; ++i) along[i] = along[i - 1] + std::hypot(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
    QPOINT was[19];
    for (int i = 0; i < 19; ++i) was[i] = p[i];
    int32_t moved = 0;
    for (int i = 0; i < 19; ++i) {
        const double w = 1 - std::abs(i - 9) / kChinSlideReach;
        if (w <= 0) continue;
        const double at = std::clamp(along[i] + w * kChinSlideShare * b, 0.0, along[18]);
        int j = 0;
        while (j < 17 && along[j + 1] <= at) ++j;
        const double seg = along[j + 1] - along[j], f = seg > 0 ? (at - along[j]) / seg : 0;
        const int32_t x = (int32_t)lround(was[j].x + f * (was[j + 1].x - was[j].x));
        const int32_t y = (int32_t)lround(was[j].y + f * (was[j + 1].y - was[j].y));
        moved = std::max(moved, std::max(std::abs(x - p[i].x), std::abs(y - p[i].y)));
        p[i].x = x, p[i].y = y;
    }
    return moved;
}
