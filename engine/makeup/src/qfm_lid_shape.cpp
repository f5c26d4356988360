// The lower lid's shape next to its corners, as the lower liner takes it.
#include <cmath>
#include <cstdint>

#include "makeup/internal/qfm_render.h"

namespace qfm {

bool LidCurveWithout(const float t[7], const float depth[7], int k, float* at)
{
    float s11 = 0, s12 = 0, s22 = 0, b1 = 0, b2 = 0;
    for (int j = 1; j < 6; ++j) {
        if (j == k) continue;
        const float f1 = t[j] * (1.0f - t[j]), f2 = f1 * t[j];
        s11 += f1 * f1, s12 += f1 * f2, s22 += f2 * f2, b1 += f1 * depth[j], b2 += f2 * depth[j];
    }
    const float det = s11 * s22 - s12 * s12;
    if (det < 1e-9f) return false;
    const float p = (b1 * s22 - b2 * s12) / det, q = (s11 * b2 - s12 * b1) / det;
    *at = t[k] * (1.0f - t[k]) * (p + q * t[k]);
    return true;
}

void EaseLowerLidCorners(QPOINT lid[7])
{
    const float x0 = (float)lid[0].x, y0 = (float)lid[0].y, dx = (float)(lid[6].x - lid[0].x);
    const float dy = (float)(lid[6].y - lid[0].y);
    if (std::fabs(dx) < 6.0f) return;
    float t[7], depth[7];
    t[0] = 0.0f, t[6] = 1.0f;
    for (int k = 1; k < 6; ++k) {
        t[k] = ((float)lid[k].x - x0) / dx;
        if (t[k] <= t[k - 1] || t[k] >= 1.0f) return;  // points out of order along the eye
    }
    for (int k = 0; k < 7; ++k) depth[k] = (float)lid[k].y - (y0 + dy * t[k]);
    // the points next to the corners, each measured against the others as
    // they were fitted (one moved first must not decide the other)
    int32_t moved[2];
    bool move[2] = {false, false};
    for (int side = 0; side < 2; ++side) {
        const int k = side == 0 ? 1 : 5, n = side == 0 ? 2 : 4, c = side == 0 ? 0 : 6;
        const float out = std::fabs(t[k] - t[c]), in = std::fabs(t[n] - t[k]);
        // a point as deep as its inner neighbour or deeper is a sharp corner
        // (an almond eye's, the white showing down to the lid by it): the
        // lid is held there as fitted
        if (depth[k] <= 0.0f || depth[n] <= depth[k]) continue;
        const float fromCorner = depth[k] / out, onward = (depth[n] - depth[k]) / in;
        if (fromCorner <= kLidCornerTurn * onward) continue;  // no step: the lid turns smoothly there
        float to;
        if (!LidCurveWithout(t, depth, k, &to)) continue;
        // never above the line from the corner to the next point: the lid
        // stays a U
        const float floor = depth[n] * out / std::fabs(t[n] - t[c]);
        if (to < floor) to = floor;
        // only ever up, and by a pixel and a half or more: a row's step by a
        // corner on a small eye is the points' rounding (lifted, the liner
        // took a pixel of the eye's white by the corner)
        if (depth[k] - to < 1.5f) continue;
        moved[side] = (int32_t)std::lround(y0 + dy * t[k] + to);
        move[side] = true;
    }
    if (move[0]) lid[1].y = moved[0];
    if (move[1]) lid[5].y = moved[1];
}

}  // namespace qfm
