// Fixed-point helpers of the reshape warps and the turns between the image
// and a face's upright frame.
#include <climits>
#include <cmath>

#include "reshape/internal/qfr_internal.h"

// Integer Q15 arithmetic comes first: an approximate reciprocal feeds the division, and a bitwise
// square root gives lengths. The rest turns coordinates by an angle in degrees, then shifts them
// so that the turned image's corners start at zero. QFR_MakeTurn must fill a QFR_TURN before
// QFR_ToUpright or its inverse QFR_ToImage reads it.
int32_t QFR_Reciprocal(int64_t b)
{
    if (b == 0) return INT32_MAX;
    const bool neg = b < 0;
    uint64_t a = neg ? (uint64_t)(-b) : (uint64_t)b;
    int p = 63;
    while (!((a >> p) & 1)) --p;
    const int64_t bits = p >= 3 ? (int64_t)((a >> (p - 3)) & 7) : (int64_t)((a << (3 - p)) & 7);
    // As a is about (8 + bits) * 2^(p - 3), this quotient shifted by 16 - p approximates 2^30 / a,
    // the Q15 reciprocal of a Q15 value. For b = 49152 (1.5), p = 15 and bits = 4 give the seed
    // 10922 << 1 = 21844.
    int64_t x = (1 << 17) / (8 + bits);
    if (p < 16)
        x <<= (16 - p);
    else
        x >>= (p - 16);
    const int64_t ab = (int64_t)a;
    // Newton's step x * (2 - a * x) in Q15: the seed 21844 for 49152 becomes 21845 and stays
    // there.
    for (int i = 0; i < 2; ++i) x = (x * ((1 << 16) - ((ab * x) >> 15))) >> 15;
    if (x > INT32_MAX) x = INT32_MAX;
    return (int32_t)(neg ? -x : x);
}

int64_t QFR_DivQ15(int64_t a, int64_t b)
{
    const int64_t ab = b < 0 ? -b : b;
    if (ab < (1 << 24)) return (a * QFR_Reciprocal(b)) >> 15;
    // The reciprocal of a large divisor keeps few significant bits (2^30 / 2^24 is 64), so both
    // operands drop eight bits, which nearly preserves their ratio.
    return ((a >> 8) * QFR_Reciprocal(b >> 8)) >> 15;
}

int64_t QFR_Length(int64_t x, int64_t y)
{
    const uint64_t ux = (uint64_t)(x < 0 ? -x : x), uy = (uint64_t)(y < 0 ? -y : y);
    // Below 2^31 each, the two squares add up without overflowing 64 bits; -2 reports a length out
    // of range.
    if (ux >= (1ull << 31) || uy >= (1ull << 31)) return -2;
    const uint64_t s = ux * ux + uy * uy;
    if (s >= (1ull << 62)) return -2;
    uint64_t rem = s, root = 0, bit = 1ull << 62;
    while (bit > rem) bit >>= 2;
    while (bit) {
        // Settles one bit of the rounded-down root per round: for (3, 4), rem = 25 takes 16, skips
        // 4, takes 1, and root ends at 5.
        if (rem >= root + bit) {
            rem -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return (int64_t)root;
}

void QFR_RotateToUpright(int32_t width, int32_t height, int32_t angle, QRECT* rects, int32_t rectCount, QPOINT* points,
                         int32_t pointCount, int32_t* outW, int32_t* outH)
{
    const float a = (float)angle * 0.017453292f;
    const float s = std::sin(a), c = std::cos(a);
    auto turn = [&](float x, float y, int32_t& tx, int32_t& ty) {
        tx = (int32_t)std::floor(x * c - y * s);
        ty = (int32_t)std::floor(x * s + y * c);
    };
    const float cx[4] = {0.f, (float)width, 0.f, (float)width};
    const float cy[4] = {0.f, 0.f, (float)height, (float)height};
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (int i = 0; i < 4; ++i) {
        int32_t tx, ty;
        turn(cx[i], cy[i], tx, ty);
        minX = tx < minX ? tx : minX;
        minY = ty < minY ? ty : minY;
        maxX = tx > maxX ? tx : maxX;
        maxY = ty > maxY ? ty : maxY;
    }
    for (int32_t i = 0; points && i < pointCount; ++i) {
        int32_t tx, ty;
        turn((float)points[i].x, (float)points[i].y, tx, ty);
        points[i].x = tx - minX;
        points[i].y = ty - minY;
    }
    for (int32_t i = 0; rects && i < rectCount; ++i) {
        const QRECT r = rects[i];
        const float rx[4] = {(float)r.left, (float)r.right, (float)r.left, (float)r.right};
        const float ry[4] = {(float)r.top, (float)r.top, (float)r.bottom, (float)r.bottom};
        QRECT b = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int k = 0; k < 4; ++k) {
            int32_t tx, ty;
            turn(rx[k], ry[k], tx, ty);
            b.left = tx < b.left ? tx : b.left;
            b.top = ty < b.top ? ty : b.top;
            b.right = tx > b.right ? tx : b.right;
            b.bottom = ty > b.bottom ? ty : b.bottom;
        }
        // A turned rectangle is replaced by the upright box around its four corners, so it can
        // grow.
        rects[i] = QRECT{b.left - minX, b.top - minY, b.right - minX, b.bottom - minY};
    }
    if (outW) *outW = maxX - minX;
    if (outH) *outH = maxY - minY;
}

void QFR_MakeTurn(QFR_TURN* t, int32_t width, int32_t height, int32_t roll)
{
    t->roll = roll;
    // The sign is opposite to QFR_RotateToUpright: this roll matches an angle of -roll there.
    const float a = (float)(-roll) * 0.017453292f;
    t->s = std::sin(a);
    t->c = std::cos(a);
    const float cx[4] = {0.f, (float)width, 0.f, (float)width};
    const float cy[4] = {0.f, 0.f, (float)height, (float)height};
    float mx = 1e30f, my = 1e30f;
    for (int i = 0; i < 4; ++i) {
        mx = std::fmin(mx, std::floor(cx[i] * t->c - cy[i] * t->s));
        my = std::fmin(my, std::floor(cx[i] * t->s + cy[i] * t->c));
    }
    t->offX = mx;
    t->offY = my;
}

void QFR_ToUpright(const QFR_TURN* t, float x, float y, float* ux, float* uy)
{
    *ux = x * t->c - y * t->s - t->offX;
    *uy = x * t->s + y * t->c - t->offY;
}

void QFR_ToImage(const QFR_TURN* t, float ux, float uy, float* x, float* y)
{
    // The offset must go back on before the transposed rotation, reversing the order in
    // QFR_ToUpright.
    const float a = ux + t->offX, b = uy + t->offY;
    *x = a * t->c + b * t->s;
    *y = -a * t->s + b * t->c;
}
