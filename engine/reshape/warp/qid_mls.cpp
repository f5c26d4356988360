// Affine moving-least-squares displacement of a point under point pairs,
// used to find the extent of a warp.
#include <cmath>
#include <cstring>

#include "reshape/internal/qid_internal.h"

// Computes how far a point moves when every source point is pulled to its destination, with nearer
// pairs counting more. QID_MapPoint fits one affine map per query from weighted centroids and 2 x
// 2 moment sums, and writes a displacement, not a position. Its output is zeroed first, so bad
// arguments, a failed fit and a non-finite result all mean no movement. QID_MapPoint4 repeats the
// same arithmetic in four lanes and hands lanes with a special case back to it, so a change to one
// formula has to be made in both.
extern "C" void QID_MapPoint(const QPOINT* srcPts, const QPOINT* dstPts, int32_t n, int32_t x, int32_t y, float out[2])
{
    out[0] = out[1] = 0.f;
    if (!srcPts || !dstPts || n < 1) return;
    // On a source point the weight would be 1 / 0, so the pair's own displacement is returned
    // exactly. When source points repeat, the first one wins.
    for (int32_t i = 0; i < n; ++i)
        if (srcPts[i].x == x && srcPts[i].y == y) {
            out[0] = (float)(dstPts[i].x - x);
            out[1] = (float)(dstPts[i].y - y);
            return;
        }
    float sw = 0.f, px = 0.f, py = 0.f, qx = 0.f, qy = 0.f;
    for (int32_t i = 0; i < n; ++i) {
        const float dx = (float)(srcPts[i].x - x), dy = (float)(srcPts[i].y - y);
        // The weight is the inverse squared distance: a pair 2 pixels away counts 25 times as much
        // as one 10 pixels away.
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
        // Measuring from the weighted centroids takes the translation out of the fit; adding qx
        // and qy at the end puts it back.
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
    // Written as a negated comparison so that a NaN determinant also ends here.
    if (!(std::fabs(det) > 1e-12f * (a * d + 1e-30f))) return;  // points on one line: no affine fit
    // The moment matrix is symmetric, so i01 serves for both off-diagonal terms of its inverse.
    const float i00 = d / det, i01 = -b / det, i11 = a / det;
    // If every pair is shifted by (5, 0), v equals u, the c sums equal a, b, b and d, and M is the
    // identity; the result is then x + 5 and y, a displacement of (5, 0).
    const float m00 = i00 * c00 + i01 * c10, m01 = i00 * c01 + i01 * c11;
    const float m10 = i01 * c00 + i11 * c10, m11 = i01 * c01 + i11 * c11;
    const float vx = (float)x - px, vy = (float)y - py;
    const float fx = vx * m00 + vy * m10 + qx, fy = vx * m01 + vy * m11 + qy;
    if (!std::isfinite(fx) || !std::isfinite(fy)) return;
    out[0] = fx - (float)x;
    out[1] = fy - (float)y;
}

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// QID_MapPoint of four points at once, each lane the same single-precision
// operations in the same order, so every result equals the one-point call
// to the bit; a lane the one-point call ends early for (on a source point,
// the points on one line, a result out of range) is left to that call.
extern "C" void QID_MapPoint4(const QPOINT* srcPts, const QPOINT* dstPts, int32_t n, const int32_t x[4],
                              const int32_t y[4], float out[4][2])
{
#if defined(__SSE2__)
    if (srcPts && dstPts && n >= 1) {
        const __m128i X = _mm_loadu_si128((const __m128i*)x), Y = _mm_loadu_si128((const __m128i*)y);
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.f);
        __m128 sw = zero, px = zero, py = zero, qx = zero, qy = zero, onPoint = zero;
        for (int32_t i = 0; i < n; ++i) {
            // Subtracted as integers before the conversion, as in the one-point code; converting
            // first could round large coordinates differently.
            const __m128 dx = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_set1_epi32(srcPts[i].x), X));
            const __m128 dy = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_set1_epi32(srcPts[i].y), Y));
            const __m128 d2 = _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy));
            // Collects over all source points the lanes whose query lies on one of them. The
            // division below yields infinity in such a lane without disturbing the other three,
            // and its result is dropped at the end.
            onPoint = _mm_or_ps(onPoint, _mm_cmpeq_ps(d2, zero));
            const __m128 w = _mm_div_ps(one, d2);
            sw = _mm_add_ps(sw, w);
            px = _mm_add_ps(px, _mm_mul_ps(w, _mm_set1_ps((float)srcPts[i].x)));
            py = _mm_add_ps(py, _mm_mul_ps(w, _mm_set1_ps((float)srcPts[i].y)));
            qx = _mm_add_ps(qx, _mm_mul_ps(w, _mm_set1_ps((float)dstPts[i].x)));
            qy = _mm_add_ps(qy, _mm_mul_ps(w, _mm_set1_ps((float)dstPts[i].y)));
        }
        px = _mm_div_ps(px, sw);
        py = _mm_div_ps(py, sw);
        qx = _mm_div_ps(qx, sw);
        qy = _mm_div_ps(qy, sw);
        __m128 a = zero, b = zero, d = zero, c00 = zero, c01 = zero, c10 = zero, c11 = zero;
        for (int32_t i = 0; i < n; ++i) {
            const __m128 dx = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_set1_epi32(srcPts[i].x), X));
            const __m128 dy = _mm_cvtepi32_ps(_mm_sub_epi32(_mm_set1_epi32(srcPts[i].y), Y));
            const __m128 w = _mm_div_ps(one, _mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)));
            const __m128 ux = _mm_sub_ps(_mm_set1_ps((float)srcPts[i].x), px);
            const __m128 uy = _mm_sub_ps(_mm_set1_ps((float)srcPts[i].y), py);
            const __m128 vx = _mm_sub_ps(_mm_set1_ps((float)dstPts[i].x), qx);
            const __m128 vy = _mm_sub_ps(_mm_set1_ps((float)dstPts[i].y), qy);
            // The one-point code evaluates w * ux * ux from left to right, so sharing w * ux keeps
            // the same rounding; grouping ux * ux first would not.
            const __m128 wx = _mm_mul_ps(w, ux), wy = _mm_mul_ps(w, uy);
            a = _mm_add_ps(a, _mm_mul_ps(wx, ux));
            b = _mm_add_ps(b, _mm_mul_ps(wx, uy));
            d = _mm_add_ps(d, _mm_mul_ps(wy, uy));
            c00 = _mm_add_ps(c00, _mm_mul_ps(wx, vx));
            c01 = _mm_add_ps(c01, _mm_mul_ps(wx, vy));
            c10 = _mm_add_ps(c10, _mm_mul_ps(wy, vx));
            c11 = _mm_add_ps(c11, _mm_mul_ps(wy, vy));
        }
        const __m128 det = _mm_sub_ps(_mm_mul_ps(a, d), _mm_mul_ps(b, b));
        // Flipping the sign bit gives -b for a zero as well, which 0 - b would not.
        const __m128 i00 = _mm_div_ps(d, det), i01 = _mm_div_ps(_mm_xor_ps(b, _mm_set1_ps(-0.f)), det),
                     i11 = _mm_div_ps(a, det);
        const __m128 m00 = _mm_add_ps(_mm_mul_ps(i00, c00), _mm_mul_ps(i01, c10));
        const __m128 m01 = _mm_add_ps(_mm_mul_ps(i00, c01), _mm_mul_ps(i01, c11));
        const __m128 m10 = _mm_add_ps(_mm_mul_ps(i01, c00), _mm_mul_ps(i11, c10));
        const __m128 m11 = _mm_add_ps(_mm_mul_ps(i01, c01), _mm_mul_ps(i11, c11));
        const __m128 fX = _mm_cvtepi32_ps(X), fY = _mm_cvtepi32_ps(Y);
        const __m128 vx = _mm_sub_ps(fX, px), vy = _mm_sub_ps(fY, py);
        // The additions keep the order of the one-point expression, with qx last, because float
        // addition is not associative.
        const __m128 fx = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, m00), _mm_mul_ps(vy, m10)), qx);
        const __m128 fy = _mm_add_ps(_mm_add_ps(_mm_mul_ps(vx, m01), _mm_mul_ps(vy, m11)), qy);
        float rx[4], ry[4], on[4], dt[4], ad[4];
        _mm_storeu_ps(rx, _mm_sub_ps(fx, fX));
        _mm_storeu_ps(ry, _mm_sub_ps(fy, fY));
        _mm_storeu_ps(on, onPoint);
        _mm_storeu_ps(dt, det);
        _mm_storeu_ps(ad, _mm_mul_ps(a, d));
        float fxs[4], fys[4];
        _mm_storeu_ps(fxs, fx);
        _mm_storeu_ps(fys, fy);
        for (int k = 0; k < 4; ++k) {
            // A true comparison sets all 32 bits, which reads as NaN in a float, so the mask is
            // copied into an integer and tested there.
            uint32_t hit;
            std::memcpy(&hit, &on[k], 4);
            // The same limits as in QID_MapPoint; a NaN determinant fails the comparison and goes
            // to the one-point call.
            const bool plain =
                !hit && std::fabs(dt[k]) > 1e-12f * (ad[k] + 1e-30f) && std::isfinite(fxs[k]) && std::isfinite(fys[k]);
            if (plain) {
                out[k][0] = rx[k];
                out[k][1] = ry[k];
            } else {
                QID_MapPoint(srcPts, dstPts, n, x[k], y[k], out[k]);
            }
        }
        return;
    }
#endif
    // Reached in builds without SSE2, and otherwise with null arrays or n below 1, where each
    // one-point call writes zeros.
    for (int k = 0; k < 4; ++k) QID_MapPoint(srcPts, dstPts, n, x[k], y[k], out[k]);
}
