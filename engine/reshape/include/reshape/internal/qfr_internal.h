// Reshape module internals: the object and its blocks, the fixed-point
// helpers, the upright-frame turns and the per-type warps.
#pragma once

#include <climits>
#include <cmath>
#include <stdint.h>
#include <utility>

#include "qfr_reshape.h"

// One point move: the colour found at (x0, y0) is shown at (x1, y1).
struct QFR_PMOVE {
    int32_t x0, y0, x1, y1;
    QFR_PMOVE* next;
};

// One line move: the segment (x0, y0)-(x1, y1) is shown along (x2, y2)-(x3, y3).
struct QFR_LMOVE {
    int32_t x0, y0, x1, y1, x2, y2, x3, y3;
    QFR_LMOVE* next;
};

struct QFR_REGION {
    QRECT rect;
    QFR_PMOVE* points;  // newest first
    QFR_LMOVE* lines;   // newest first
    QFR_REGION* next;
};

// Radial lens block (slender face and eye enlargement).
struct QFR_RADIAL {
    int32_t k0, k1;
    int32_t stepX, stepY;
    int32_t halfX, halfY;
    int32_t mirror;
    QRECT rect;
    QPOINT anchors[12];
    int32_t type;  // 1 slender lens, 2 eye lens
};

// Region set of the field warps and the nose shading.
struct QFR_REGIONSET {
    QPOINT anchors[24];
    int32_t D, d3;
    QRECT work;
    QFR_REGION* head;
    int32_t strength;
    int32_t mouthDegenerate;
};

struct QFR_SHADE {
    int32_t intensity;
    int32_t noseWidth;
};

// Turning between the image and the upright frame of a face: the upright
// frame is the image turned by -roll, moved so that its smallest corner
// coordinates are 0.
struct QFR_TURN {
    int32_t roll;
    float s, c;        // sine and cosine of -roll
    float offX, offY;  // smallest turned corner coordinates
};

struct QFR_OBJECT {
    QMEM_HANDLE mem;
    int32_t width, height, layout, type, intensity;
    QRECT regions[3];
    int32_t regionCount;
    int32_t roll;
    int32_t Wp, Hp;
    QFR_TURN turn;
    QFR_RADIAL radial;
    QFR_REGIONSET set;
    QFR_SHADE shade;
    // Kernel sets: 0 the widest this processor runs (sixteen lanes with
    // AVX-512, eight with AVX2), 1 the scalar loops only, 2 at most eight
    // lanes (tests compare them: the same bytes).
    int32_t kernels;
    QTHR_POOL* threads;  // workers for bands of rows, or null (borrowed)
};

// ---- fixed-point helpers (qfr_fixed.cpp) ----
// 2^30 / b with the sign of b; the largest int32 for 0.
int32_t QFR_Reciprocal(int64_t b);
// a / b in Q15.
int64_t QFR_DivQ15(int64_t a, int64_t b);
// Integer square root of x^2 + y^2; -2 when the sum reaches 2^62.
int64_t QFR_Length(int64_t x, int64_t y);
// Turns points (x, y) -> (floor(x c - y s), floor(x s + y c)) by `angle`
// degrees, moved by the smallest turned image corner; rectangles become the
// box of their turned corners. Writes the turned image size.
void QFR_RotateToUpright(int32_t width, int32_t height, int32_t angle, QRECT* rects, int32_t rectCount, QPOINT* points,
                         int32_t pointCount, int32_t* outW, int32_t* outH);
void QFR_MakeTurn(QFR_TURN* t, int32_t width, int32_t height, int32_t roll);
// Image -> upright and back, in single precision.
void QFR_ToUpright(const QFR_TURN* t, float x, float y, float* ux, float* uy);
void QFR_ToImage(const QFR_TURN* t, float ux, float uy, float* x, float* y);

// ---- regions (qfr_regions.cpp) ----
int32_t QFR_BuildTypeRegions(QFR_OBJECT* o, int32_t type, int32_t mouthDegenerate);
void QFR_FreeRegions(QMEM_HANDLE mem, QFR_REGIONSET* set);

// ---- warps ----
int32_t QFR_WarpRegion(QFR_OBJECT* o, QFR_IMAGE* in, QFR_IMAGE* out, const QRECT* region);
int32_t QFR_FieldWarp(QFR_OBJECT* o, QFR_IMAGE* in, QFR_IMAGE* out, const QFR_REGION* region);
int32_t QFR_NoseShade(QFR_OBJECT* o, QFR_IMAGE* in, QFR_IMAGE* out, const QFR_REGION* region);
int32_t QFR_LensWarp(QFR_OBJECT* o, QFR_IMAGE* in, QFR_IMAGE* out, const QRECT* region);
// Grows the work rectangle into the lens rectangle (clamp size cw x ch).
void QFR_LensRect(QFR_OBJECT* o, QRECT* r, int32_t cw, int32_t ch);

inline int32_t QFR_PixelBytes(int32_t layout)
{
    return (layout == 1 || layout == 2) ? 3 : 2;
}

// A scratch array on a memory handle, freed with its scope.
template <class T> struct QFR_Buf {
    QMEM_HANDLE mem;
    T* p = nullptr;
    int32_t n = 0;
    explicit QFR_Buf(QMEM_HANDLE m) : mem(m) {}
    QFR_Buf(const QFR_Buf&) = delete;
    QFR_Buf& operator=(const QFR_Buf&) = delete;
    ~QFR_Buf()
    {
        if (p) QMem_Free(mem, p);
    }
    bool Alloc(int64_t count)
    {
        if (count <= 0 || count * (int64_t)sizeof(T) > INT32_MAX) return false;
        p = (T*)QMem_Alloc(mem, (int32_t)(count * (int64_t)sizeof(T)));
        n = p ? (int32_t)count : 0;
        return p != nullptr;
    }
    T& operator[](int64_t i) { return p[i]; }
    const T& operator[](int64_t i) const { return p[i]; }
};

// Runs span(xa, xb) for each run of row Y inside the quad (cx, cy), corners in
// order, clipped to the columns X0..X1 (even-odd crossings of the four edges).
template <class Span>
inline void QFR_ForQuadRow(const float cx[4], const float cy[4], int32_t Y, int32_t X0, int32_t X1, Span&& span)
{
    float xs[4];
    int nx = 0;
    const float fy = (float)Y;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 3) & 3;
        const float ya = cy[j], yb = cy[i];
        if ((ya < fy && yb >= fy) || (yb < fy && ya >= fy)) xs[nx++] = cx[j] + (fy - ya) * (cx[i] - cx[j]) / (yb - ya);
    }
    for (int i = 1; i < nx; ++i)
        for (int k = i; k > 0 && xs[k] < xs[k - 1]; --k) std::swap(xs[k], xs[k - 1]);
    for (int i = 0; i + 1 < nx; i += 2) {
        int32_t xa = (int32_t)std::ceil(xs[i]), xb = (int32_t)std::floor(xs[i + 1]);
        xa = xa < X0 ? X0 : xa;
        xb = xb > X1 ? X1 : xb;
        span(xa, xb);
    }
}
