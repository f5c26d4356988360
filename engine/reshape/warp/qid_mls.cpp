// Affine moving-least-squares displacement of a point under point pairs,
// used to find the extent of a warp.
#include <cmath>

#include "reshape/internal/qid_internal.h"

extern "C" void QID_MapPoint(const QPOINT* srcPts, const QPOINT* dstPts, int32_t n, int32_t x, int32_t y, float out[2])
{
    out[0] = out[1] = 0.f;
    if (!srcPts || !dstPts || n < 1) return;
    for (int32_t i = 0; i < n; ++i)
        if (srcPts[i].x == x && srcPts[i].y == y) {
            out[0] = (float)(dstPts[i].x - x);
            out[1] = (float)(dstPts[i].y - y);
            return;
        }
    float sw = 0.f, px = 0.f, py = 0.f, qx = 0.f, qy = 0.f;
    for (int32_t i = 0; i < n; ++i) {
        const float dx = (float)(srcPts[i].x - x), dy = (float)(srcPts[i].y - y);
        const float w = 1.f / (dx * dx + dy * dy);
        sw += w;
        px += w * (float)srcPts[i].x;
        py += w * (float)srcPts[i].y;
        qx += w * (float)dstPts[i].x;
        qy += w * (float)dstPts[i].y;
    }
    px /= sw;
    py /= sw;
    qx /= sw;
    qy /= sw;
    // M = (sum w p^T p)^-1 (sum w p^T q), row vectors.
    float a = 0.f, b = 0.f, d = 0.f, c00 = 0.f, c01 = 0.f, c10 = 0.f, c11 = 0.f;
    for (int32_t i = 0; i < n; ++i) {
        const float dx = (float)(srcPts[i].x - x), dy = (float)(srcPts[i].y - y);
        const float w = 1.f / (dx * dx + dy * dy);
        const float ux = (float)srcPts[i].x - px, uy = (float)srcPts[i].y - py;
        const float vx = (float)dstPts[i].x - qx, vy = (float)dstPts[i].y - qy;
        a += w * ux * ux;
        b += w * ux * uy;
        d += w * uy * uy;
        c00 += w * ux * vx;
        c01 += w * ux * vy;
        c10 += w * uy * vx;
        c11 += w * uy * vy;
    }
    const float det = a * d - b * b;
    if (!(std::fabs(det) > 1e-12f * (a * d + 1e-30f))) return;  // points on one line: no affine fit
    const float i00 = d / det, i01 = -b / det, i11 = a / det;
    const float m00 = i00 * c00 + i01 * c10, m01 = i00 * c01 + i01 * c11;
    const float m10 = i01 * c00 + i11 * c10, m11 = i01 * c01 + i11 * c11;
    const float vx = (float)x - px, vy = (float)y - py;
    const float fx = vx * m00 + vy * m10 + qx, fy = vx * m01 + vy * m11 + qy;
    if (!std::isfinite(fx) || !std::isfinite(fy)) return;
    out[0] = fx - (float)x;
    out[1] = fy - (float)y;
}
