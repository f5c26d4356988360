// First 95-point shape: from the 16 key points, or from the service's seed points.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "qfp.h"

namespace {

// Divisors of the seed coordinates agreed with the face-outline service:
// x of points 0..94, then y. Every entry is non-zero.
struct SeedDivisors {
    int32_t v[190];
    constexpr SeedDivisors() : v()
    {
        for (int i = 0; i < 190; ++i) v[i] = 2 + (i * 7) % 11;
    }
};
constexpr SeedDivisors kDivisors;

// Key points of an average face as fractions of the face box (mode-8 order).
const float kCanonicalKeys[16][2] = {{0.205f, 0.305f},
                                     {0.140f, 0.200f},
                                     {0.420f, 0.185f},
                                     {0.400f, 0.315f},
                                     {0.600f, 0.315f},
                                     {0.580f, 0.185f},
                                     {0.860f, 0.200f},
                                     {0.795f, 0.305f},
                                     {0.345f, 0.775f},
                                     {0.510f, 0.745f},
                                     {0.675f, 0.775f},
                                     {0.510f, 0.840f},
                                     {0.137789994f, 0.75553602f},
                                     {0.884625971f, 0.756214976f},
                                     {0.510658979f, 1.03819501f},
                                     {0.510f, 0.590f}};

typedef int32_t Shape[95][2];

inline int32_t trd(double v)
{
    return (int32_t)v;
}

struct Ctx {
    bool variantK;
    int32_t mid(int32_t a, int32_t b) const { return variantK ? ((a + b) >> 1) : (a + b) / 2; }
};

// The contour points between the anchors (Dy31, Dy35, Dy47: the default
// shape's values still in the block).
void DeriveContour(Shape p, int32_t L, int32_t R, int32_t Dy31, int32_t Dy35, int32_t Dy47, const Ctx& c)
{
    const int32_t BL = (Dy35 + p[19][1]) >> 1;
    const int32_t BR = (Dy31 + Dy47) >> 1;
    // image-left upper part
    const int32_t cl[4][2] = {{164, 819}, {123, 614}, {82, 410}, {41, 205}};
    for (int i = 0; i < 4; ++i) {
        int32_t v = p[4][0] - (((p[9][0] - p[4][0]) * cl[i][0]) >> 10);
        if (i == 0 && c.variantK)
            p[0][0] = ((std::max(v, L) * 819) >> 10) + ((v * 205) >> 10);
        else
            p[i][0] = trd(0.2 * v + 0.8 * std::max(v, L));
        p[i][1] = p[4][1] - (((p[4][1] - BL) * cl[i][1]) >> 10);
    }
    const int32_t k58[4] = {123, 287, 492, 737};
    const int32_t dy49 = p[9][1] - p[4][1];
    const int32_t y58[4] = {(dy49 * 266) >> 10, dy49 >> 1, (3 * dy49) >> 2, (dy49 * 942) >> 10};
    for (int i = 0; i < 4; ++i) {
        p[5 + i][0] = p[4][0] + (((p[9][0] - p[4][0]) * k58[i]) >> 10);
        p[5 + i][1] = p[4][1] + y58[i];
    }
    const int32_t kx[4] = {246, 471, 676, 901}, ky[4] = {61, 205, 430, 737};
    for (int i = 0; i < 4; ++i) {
        p[10 + i][0] = p[9][0] + (((p[14][0] - p[9][0]) * kx[i]) >> 10);
        p[10 + i][1] = p[9][1] + (((p[14][1] - p[9][1]) * ky[i]) >> 10);
    }
    const int32_t cr[4][2] = {{41, 205}, {82, 410}, {123, 614}, {164, 819}};
    for (int i = 0; i < 4; ++i) {
        int32_t v = p[14][0] + (((p[14][0] - p[9][0]) * cr[i][0]) >> 10);
        p[15 + i][0] = trd(0.2 * v + 0.8 * std::min(v, R));
        p[15 + i][1] = p[14][1] - (((p[14][1] - BR) * cr[i][1]) >> 10);
    }
}

// The brows' points between their ends.
void DeriveBrows(Shape p, const Ctx& c)
{
    for (int side = 0; side < 2; ++side) {
        const int s = side ? 29 : 19, e = side ? 34 : 24;
        const int32_t dx = p[e][0] - p[s][0], dy = p[e][1] - p[s][1];
        const int32_t E = (dx * 154) >> 10;
        p[s + 1][0] = p[s][0] + (dx >> 2);
        p[s + 1][1] = p[s][1] + (dy >> 2) - E;
        p[s + 2][0] = p[s][0] + (dx >> 1);
        p[s + 2][1] = p[s][1] + (dy >> 1) - E;
        p[s + 3][0] = p[s][0] + ((3 * dx) >> 2);
        p[s + 3][1] = p[s][1] + ((3 * dy) >> 2) - E;
        p[s + 4][0] = c.mid(p[s + 3][0], p[e][0]);
        p[s + 4][1] = c.mid(p[s + 3][1], p[e][1]);
        p[s + 7][0] = p[s + 3][0];
        p[s + 7][1] = p[s][1] + ((3 * dy) >> 2) + E;
        p[s + 8][0] = p[s + 2][0];
        p[s + 8][1] = p[s][1] + (dy >> 1) + E;
        p[s + 9][0] = p[s + 1][0];
        p[s + 9][1] = p[s][1] + (dy >> 2) + E;
        p[s + 6][0] = p[s + 4][0];
        p[s + 6][1] = c.mid(p[e][1], p[s + 7][1]);
    }
}

// The eyes' points between their corners.
void DeriveEyes(Shape p, const Ctx& c)
{
    for (int side = 0; side < 2; ++side) {
        const int s = side ? 51 : 39, e = side ? 57 : 45;
        const int32_t dx = p[e][0] - p[s][0], dy = p[e][1] - p[s][1];
        const int32_t Q = dx >> 2;
        p[s + 2][0] = p[s][0] + (dx >> 2);
        p[s + 2][1] = p[s][1] + (dy >> 2) - Q;
        p[s + 3][0] = p[s][0] + (dx >> 1);
        p[s + 3][1] = p[s][1] + (dy >> 1) - Q;
        p[s + 4][0] = p[s][0] + ((3 * dx) >> 2);
        p[s + 4][1] = p[s][1] + ((3 * dy) >> 2) - Q;
        p[s + 8][0] = p[s + 4][0];
        p[s + 8][1] = p[s][1] + ((3 * dy) >> 2) + Q;
        p[s + 9][0] = p[s + 3][0];
        p[s + 9][1] = p[s][1] + (dy >> 1) + Q;
        p[s + 10][0] = p[s + 2][0];
        p[s + 10][1] = p[s][1] + (dy >> 2) + Q;
        p[s + 1][0] = c.mid(p[s][0], p[s + 2][0]);
        p[s + 1][1] = c.mid(p[s][1], p[s + 2][1]);
        p[s + 5][0] = c.mid(p[s + 4][0], p[e][0]);
        p[s + 5][1] = c.mid(p[s + 4][1], p[e][1]);
        p[s + 7][0] = p[s + 5][0];
        p[s + 7][1] = c.mid(p[e][1], p[s + 8][1]);
        p[s + 11][0] = p[s + 1][0];
        p[s + 11][1] = c.mid(p[s][1], p[s + 10][1]);
    }
}

// The nose's points from the nose tip and the inner eye corners.
void DeriveNose(Shape p, const QPOINT& nose)
{
    const double nx = nose.x, ny = nose.y;
    const double W = p[51][0] - p[45][0];
    p[70][0] = trd(nx + 0.5 * W);
    p[70][1] = nose.y;
    p[67][0] = trd(nx - 0.5 * W);
    p[67][1] = nose.y;
    p[68][0] = trd(nx - 0.2 * (nx - p[45][0]));
    p[68][1] = trd(ny + 0.2 * (ny - p[45][1]));
    p[69][0] = trd(nx - 0.2 * (nx - p[51][0]));
    p[69][1] = trd(ny + 0.2 * (ny - p[51][1]));
    p[71][0] = p[70][0];
    p[71][1] = trd(p[70][1] - 0.2 * (p[70][1] - p[51][1]));
    p[66][0] = p[67][0];
    p[66][1] = trd(p[70][1] - 0.2 * (p[70][1] - p[45][1]));
    const int32_t xl = trd(p[45][0] + 0.25 * W), xr = trd(p[51][0] - 0.25 * W);
    p[63][0] = p[64][0] = p[65][0] = xl;
    p[63][1] = p[45][1];
    p[64][1] = trd(p[45][1] + 0.3 * (p[70][1] - p[45][1]));
    p[65][1] = trd(p[45][1] + 0.4 * (p[70][1] - p[45][1]));
    p[74][0] = p[73][0] = p[72][0] = xr;
    p[74][1] = p[51][1];
    p[73][1] = trd(p[51][1] + 0.3 * (p[70][1] - p[51][1]));
    p[72][1] = trd(p[51][1] + 0.4 * (p[70][1] - p[51][1]));
}

// The mouth's points from its corners, top and bottom.
void DeriveMouth(Shape p)
{
    const int32_t lx = p[75][0], ly = p[75][1], tx = p[78][0], ty = p[78][1];
    const int32_t rx = p[81][0], ry = p[81][1], bx = p[84][0], by = p[84][1];
    p[76][0] = lx + (((tx - lx) * 341) >> 10);
    p[76][1] = ly + ((ty - ly) >> 1);
    p[77][0] = lx + (((tx - lx) * 683) >> 10);
    p[77][1] = ly + (((ty - ly) * 853) >> 10);
    p[79][0] = tx + (((rx - tx) * 341) >> 10);
    p[79][1] = ty + (((ry - ty) * 171) >> 10);
    p[80][0] = tx + (((rx - tx) * 683) >> 10);
    p[80][1] = ty + ((ry - ty) >> 1);
    p[82][0] = rx - (((rx - bx) * 341) >> 10);
    p[82][1] = ry - (((ry - by) * 853) >> 10);
    p[83][0] = rx - (((rx - bx) * 683) >> 10);
    p[83][1] = by;
    p[85][0] = bx - (((bx - lx) * 341) >> 10);
    p[85][1] = by - (((by - ly) * 68) >> 10);
    p[86][0] = bx - (((bx - lx) * 683) >> 10);
    p[86][1] = by - (((by - ly) * 341) >> 10);
    p[87][0] = lx + ((rx - lx) >> 3);
    p[87][1] = ly;
    p[91][0] = rx - ((rx - lx) >> 3);
    p[91][1] = ry;
    const int32_t w = p[91][0] - p[87][0];
    p[88][0] = p[87][0] + (w >> 2);
    p[88][1] = p[77][1] + ((by - ty) >> 2);
    p[89][0] = p[87][0] + (w >> 1);
    p[89][1] = ty + ((by - ty) >> 2);
    p[90][0] = p[87][0] + ((3 * w) >> 2);
    p[90][1] = p[79][1] + ((by - ty) >> 2);
    p[92][0] = p[90][0];
    p[92][1] = by - (((by - ty) * 461) >> 10);
    p[93][0] = p[89][0];
    p[93][1] = p[92][1];
    p[94][0] = p[88][0];
    p[94][1] = p[85][1] - (((by - ty) * 461) >> 10);
}

// Derives every non-anchor point (contour, brows, eyes, nose, mouth) from the
// anchors. Reads Dy31, Dy35, Dy47 of the default shape still in the block.
void derive(Shape p, int32_t L, int32_t R, const QPOINT& nose, const Ctx& c)
{
    DeriveContour(p, L, R, p[31][1], p[35][1], p[47][1], c);
    DeriveBrows(p, c);
    DeriveEyes(p, c);
    DeriveNose(p, nose);
    DeriveMouth(p);
}

// The default shape table: the listed fractions of an average face, the
// other rows from the construction over the canonical key points.
void defaultFractions(float f[95][2])
{
    const int32_t S = 10000;
    Shape p;
    memset(p, 0, sizeof(p));
    p[31][1] = (int32_t)(0.167144999f * S);
    p[35][1] = (int32_t)(0.217529997f * S);
    p[47][1] = (int32_t)(0.326869994f * S);
    const int anchors[15] = {39, 19, 24, 45, 51, 29, 34, 57, 75, 78, 81, 84, 4, 14, 9};
    for (int i = 0; i < 15; ++i) {
        p[anchors[i]][0] = (int32_t)(kCanonicalKeys[i][0] * S);
        p[anchors[i]][1] = (int32_t)(kCanonicalKeys[i][1] * S);
    }
    QPOINT nose{(int32_t)(kCanonicalKeys[15][0] * S), (int32_t)(kCanonicalKeys[15][1] * S)};
    derive(p, 0, S, nose, Ctx{false});
    for (int i = 0; i < 95; ++i) {
        f[i][0] = (float)p[i][0] / S;
        f[i][1] = (float)p[i][1] / S;
    }
    const struct {
        int i;
        float fx, fy;
    } listed[4] = {{0, 0.0825110003f, 0.301725f},
                   {4, 0.137789994f, 0.75553602f},
                   {9, 0.510658979f, 1.03819501f},
                   {14, 0.884625971f, 0.756214976f}};
    for (const auto& l : listed) {
        f[l.i][0] = l.fx;
        f[l.i][1] = l.fy;
    }
    f[31][1] = 0.167144999f;
    f[35][1] = 0.217529997f;
    f[47][1] = 0.326869994f;
}

}  // namespace

extern "C" {

const int32_t* QFP_SeedDivisors(void)
{
    return kDivisors.v;
}

void QFP_DefaultShape(const QFP_CROPBOX* box, int32_t points[95][2])
{
    float f[95][2];
    defaultFractions(f);
    const float l = (float)box->left, t = (float)box->top, w = (float)box->width, h = (float)box->height;
    for (int i = 0; i < 95; ++i) {
        points[i][0] = (int32_t)(l + w * f[i][0]);
        points[i][1] = (int32_t)(t + h * f[i][1]);
    }
}

void QFP_InitShapeFromKeyPoints(int32_t shape[95][2], int32_t left, int32_t top, int32_t width, int32_t height,
                                const QPOINT* k)
{
    QFP_CROPBOX box{left, top, width, height};
    QFP_DefaultShape(&box, shape);
    // The anchors are the key points as they are. (An earlier form moved every
    // anchor right and up by a fifth of the left eye's width; that moves both
    // sides of the face the same way and put every outline point off its
    // feature, so it is not done.)
    const int anchors[15] = {39, 19, 24, 45, 51, 29, 34, 57, 75, 78, 81, 84, 4, 14, 9};
    for (int i = 0; i < 15; ++i) {
        shape[anchors[i]][0] = k[i].x;
        shape[anchors[i]][1] = k[i].y;
    }
    // the lower lip's outer edge lies below the lip point
    shape[84][1] = k[11].y + (((k[11].y - k[9].y) * 307) >> 10);
    derive(shape, left, left + width, k[15], Ctx{true});
}

namespace {

struct Vec {
    double x, y;
};
inline Vec mid(QPOINT a, QPOINT b)
{
    return {(a.x + b.x) * 0.5, (a.y + b.y) * 0.5};
}

// The frame of the face that the trusted eyes give: origin the middle of the
// eyes, unit one eye distance along the eye line (u) and down the face (v).
struct FaceFrame {
    Vec o, u, v;
    double iod;
    Vec to(QPOINT p) const  // key point -> (along the eye line, down the face) in eye distances
    {
        const double dx = p.x - o.x, dy = p.y - o.y;
        return {(dx * u.x + dy * u.y) / iod, (dx * v.x + dy * v.y) / iod};
    }
    QPOINT from(Vec f) const
    {
        return {(int32_t)lround(o.x + iod * (f.x * u.x + f.y * v.x)),
                (int32_t)lround(o.y + iod * (f.x * u.y + f.y * v.y))};
    }
};

FaceFrame frameOf(Vec l, Vec r)
{
    FaceFrame f;
    f.o = {(l.x + r.x) * 0.5, (l.y + r.y) * 0.5};
    const double dx = r.x - l.x, dy = r.y - l.y;
    f.iod = std::max(std::hypot(dx, dy), 1.0);
    f.u = {dx / f.iod, dy / f.iod};
    f.v = {-f.u.y, f.u.x};
    return f;
}

// The average face's key points in its own frame (eye distance 1, origin between the eyes).
Vec canonicalInFrame(int i)
{
    const double lx = (kCanonicalKeys[0][0] + kCanonicalKeys[3][0]) * 0.5;
    const double rx = (kCanonicalKeys[4][0] + kCanonicalKeys[7][0]) * 0.5;
    const double ey = (kCanonicalKeys[0][1] + kCanonicalKeys[3][1] + kCanonicalKeys[4][1] + kCanonicalKeys[7][1]) / 4;
    const double iod = rx - lx;  // in box widths; the box is square
    return {(kCanonicalKeys[i][0] - (lx + rx) * 0.5) / iod, (kCanonicalKeys[i][1] - ey) / iod};
}

bool within(double v, double lo, double hi)
{
    return v >= lo && v <= hi;
}

}  // namespace

int32_t QFP_CheckKeyPoints(QPOINT* k, int32_t left, int32_t top, int32_t width, int32_t height)
{
    int32_t replaced = 0;
    const double W = std::max(width, 1), H = std::max(height, 1);
    // 1. the eyes against the box: both inside it, side by side, in the upper
    // half, one to two and a half eye widths apart
    {
        const Vec l = mid(k[0], k[3]), r = mid(k[4], k[7]);
        const double d = std::hypot(r.x - l.x, r.y - l.y);
        const double wl = k[3].x - k[0].x, wr = k[7].x - k[4].x;
        const bool ok = r.x > l.x && within(d, 0.22 * W, 0.62 * W) && within(std::fabs(r.y - l.y), 0, 0.3 * d) &&
                        within(l.x, left, left + 0.55 * W) && within(r.x, left + 0.45 * W, left + W) &&
                        within(l.y, top + 0.12 * H, top + 0.52 * H) && within(r.y, top + 0.12 * H, top + 0.52 * H) &&
                        within(wl, 0.2 * d, 0.75 * d) && within(wr, 0.2 * d, 0.75 * d);
        if (!ok) {
            for (int i : {0, 3, 4, 7})
                k[i] = {left + (int32_t)lround(W * kCanonicalKeys[i][0]),
                        top + (int32_t)lround(H * kCanonicalKeys[i][1])};
            replaced |= QFP_KEYS_EYES;
        }
    }
    const FaceFrame f = frameOf(mid(k[0], k[3]), mid(k[4], k[7]));
    auto place = [&](std::initializer_list<int> idx, int32_t bit) {
        for (int i : idx) k[i] = f.from(canonicalInFrame(i));
        replaced |= bit;
    };
    // 2. the mouth below the eyes, under their middle, about an eye distance wide
    {
        const Vec l = f.to(k[8]), t = f.to(k[9]), r = f.to(k[10]), b = f.to(k[11]);
        const double cx = (l.x + r.x) * 0.5, cy = (t.y + b.y) * 0.5;
        const bool ok = l.x < r.x && within(r.x - l.x, 0.45, 1.4) && within(cx, -0.35, 0.35) &&
                        within(cy, 0.75, 1.55) && t.y < b.y + 0.05 && within(b.y - t.y, 0, 0.7) &&
                        within(t.x, l.x, r.x) && within(b.x, l.x, r.x);
        if (!ok) place({8, 9, 10, 11}, QFP_KEYS_MOUTH);
    }
    // 3. each brow above its eye, never below it
    {
        const Vec b1 = f.to(k[1]), b2 = f.to(k[2]), b5 = f.to(k[5]), b6 = f.to(k[6]);
        const Vec e0 = f.to(k[0]), e3 = f.to(k[3]), e4 = f.to(k[4]), e7 = f.to(k[7]);
        const double el = std::min(e0.y, e3.y), er = std::min(e4.y, e7.y);
        const bool okL = b1.x < b2.x && within(el - b1.y, 0.05, 0.65) && within(el - b2.y, 0.05, 0.65) &&
                         within(b1.x, -1.2, -0.2) && within(b2.x, -0.45, 0.1);
        const bool okR = b5.x < b6.x && within(er - b5.y, 0.05, 0.65) && within(er - b6.y, 0.05, 0.65) &&
                         within(b6.x, 0.2, 1.2) && within(b5.x, -0.1, 0.45);
        if (!okL) place({1, 2}, QFP_KEYS_BROWS);
        if (!okR) place({5, 6}, QFP_KEYS_BROWS);
    }
    // 4. the nose between the eyes and the mouth
    {
        const Vec n = f.to(k[15]);
        const double my = (f.to(k[9]).y + f.to(k[11]).y) * 0.5;
        if (!(within(n.x, -0.3, 0.3) && within(n.y, 0.25 * my, 0.9 * my))) place({15}, QFP_KEYS_NOSE);
    }
    // 5. the chin below the mouth, the cheeks beside it
    {
        const Vec c = f.to(k[14]), b = f.to(k[11]);
        if (!(within(c.y - b.y, 0.2, 1.0) && within(c.x, -0.4, 0.4))) place({14}, QFP_KEYS_CONTOUR);
        const Vec l = f.to(k[12]), r = f.to(k[13]), ml = f.to(k[8]), mr = f.to(k[10]);
        if (!(l.x < ml.x - 0.05 && within(l.x, -1.5, -0.4) && within(l.y, 0.3, 1.7))) place({12}, QFP_KEYS_CONTOUR);
        if (!(r.x > mr.x + 0.05 && within(r.x, 0.4, 1.5) && within(r.y, 0.3, 1.7))) place({13}, QFP_KEYS_CONTOUR);
    }
    return replaced;
}

namespace {

// A mouth whose middle lies less than kMouthBelowNose eye distances below the
// nose (the average face: 0.51) may be a moustache taken for a closed mouth,
// with the open mouth under it. Teeth tell: in the band kTeethBand eye
// distances below the found mouth, between its corners, at least kTeethShare
// of the samples are kTeethLight levels lighter than the skin beside the nose
// and at most half as coloured. Lips tell the other way: a smile whose upper
// lip lies close under the nose has its teeth there too, but the found mouth
// is red; a moustache is not. When at least kLipShare of the samples between
// the found mouth's top and bottom (kLipBand either side of its middle at
// least) are kLipRed levels redder (V) than the skin, the mouth stays.
constexpr double kMouthBelowNose = 0.2;
constexpr double kTeethBand[2] = {0.12, 0.45};
constexpr double kTeethShare = 0.12;
constexpr int32_t kTeethLight = 25;
constexpr double kLipBand = 0.04;
constexpr double kLipShare = 0.15;
constexpr int32_t kLipRed = 5;

struct Yuv {
    int32_t y, c, v;  // luma, chroma's distance from grey, red difference (V - 128)
};
Yuv yuvAt(const QFP_CROPIMAGE* img, QPOINT p)
{
    const int32_t x = std::clamp(p.x, 0, img->i32Width - 1), y = std::clamp(p.y, 0, img->i32Height - 1);
    const uint8_t* row = img->pu8Plane + (int64_t)y * img->i32Pitch;
    const int32_t pair = (x & ~1) * 2;
    return {row[2 * x], std::abs(row[pair + 1] - 128) + std::abs(row[pair + 3] - 128), row[pair + 3] - 128};
}

}  // namespace

int32_t QFP_MouthOverTeeth(const QFP_CROPIMAGE* img, QPOINT* k)
{
    if (!img || !img->pu8Plane || img->u32Format != QSVL_PAF_YUYV || img->i32Width < 2 || img->i32Height < 1) return 0;
    const FaceFrame f = frameOf(mid(k[0], k[3]), mid(k[4], k[7]));
    const Vec l = f.to(k[8]), r = f.to(k[10]), t = f.to(k[9]), b = f.to(k[11]), n = f.to(k[15]);
    const double cy = (t.y + b.y) * 0.5;
    if (f.iod < 8 || cy - n.y >= kMouthBelowNose || r.x <= l.x) return 0;
    // the skin: beside the nose, under the eyes
    int64_t skinY = 0, skinC = 0, skinV = 0, ns = 0;
    for (double u : {-0.45, -0.35, 0.35, 0.45})
        for (double v = 0.3; v <= 0.55; v += 0.05) {
            const Yuv s = yuvAt(img, f.from({u, v}));
            skinY += s.y, skinC += s.c, skinV += s.v, ++ns;
        }
    const double sy = (double)skinY / ns, sc = (double)skinC / ns, sv = (double)skinV / ns;
    const double step = 1.0 / f.iod;  // a pixel, in eye distances
    int64_t light = 0, all = 0;
    for (double v = cy + kTeethBand[0]; v <= cy + kTeethBand[1]; v += step)
        for (double u = l.x + 0.2 * (r.x - l.x); u <= r.x - 0.2 * (r.x - l.x); u += step) {
            const Yuv s = yuvAt(img, f.from({u, v}));
            light += s.y >= sy + kTeethLight && 2 * s.c <= sc;
            ++all;
        }
    if (all == 0 || light < kTeethShare * all) return 0;
    // the found mouth itself: lips or a moustache
    int64_t red = 0, lips = 0;
    for (double v = std::min(t.y, cy - kLipBand); v <= std::max(b.y, cy + kLipBand); v += step)
        for (double u = l.x + 0.2 * (r.x - l.x); u <= r.x - 0.2 * (r.x - l.x); u += step) {
            red += yuvAt(img, f.from({u, v})).v >= sv + kLipRed;
            ++lips;
        }
    if (red >= kLipShare * lips) return 0;
    for (int i : {8, 9, 10, 11}) k[i] = f.from(canonicalInFrame(i));
    return 1;
}

int32_t QFP_SeedsUseKeyPoints(int32_t left, int32_t top, int32_t width, int32_t height, const int32_t seeds[95][2])
{
    int32_t shape[95][2];
    QFP_CROPBOX box{left, top, width, height};
    QFP_DefaultShape(&box, shape);
    return seeds[0][0] / kDivisors.v[0] == shape[0][0] && seeds[0][1] / kDivisors.v[95] == shape[0][1];
}

void QFP_MergeSeedPoints(int32_t shape[95][2], int32_t left, int32_t top, int32_t width, int32_t height,
                         const QPOINT* k, int32_t seeds[95][2])
{
    for (int i = 0; i < 95; ++i) {
        seeds[i][0] /= kDivisors.v[i];
        seeds[i][1] /= kDivisors.v[95 + i];
    }
    QFP_CROPBOX box{left, top, width, height};
    QFP_DefaultShape(&box, shape);
    if (seeds[0][0] != shape[0][0] || seeds[0][1] != shape[0][1]) {
        memcpy(shape, seeds, sizeof(int32_t) * 190);
        return;
    }
    // variant S: the key points as they are, contour anchors by tests
    const int anchors[11] = {39, 19, 24, 45, 51, 29, 34, 57, 75, 78, 81};
    for (int i = 0; i < 11; ++i) {
        shape[anchors[i]][0] = k[i].x;
        shape[anchors[i]][1] = k[i].y;
    }
    shape[84][0] = k[11].x;
    shape[84][1] = k[11].y + (k[11].y - k[9].y) / 3;
    if ((double)k[14].y - k[11].y > 0.6 * ((double)top + height - k[11].y)) {
        shape[9][0] = k[14].x;
        shape[9][1] = k[14].y;
    }
    if (fabs((double)k[0].x - k[12].x) < 1.2 * ((double)k[3].x - k[0].x)) {
        shape[4][0] = k[12].x;
        shape[4][1] = k[12].y;
    }
    if (fabs((double)k[13].x - k[7].x) < 1.2 * ((double)k[7].x - k[4].x)) {
        shape[14][0] = k[13].x;
        shape[14][1] = k[13].y;
    }
    derive(shape, left, left + width, k[15], Ctx{false});
}

int32_t QFP_SeedKeyPoints(QMEM_HANDLE hMem, const QFP_CROPIMAGE* image, int32_t left, int32_t top, int32_t width,
                          int32_t height, QPOINT* out16)
{
    if (!image || !out16) return QFACE_BAD_ARG;
    auto* buf = static_cast<QPOINT*>(QMem_Alloc(hMem, 16 * (int32_t)sizeof(QPOINT)));
    if (!buf) return QFACE_NO_MEMORY;
    memset(buf, 0, 16 * sizeof(QPOINT));
    QFP_KEYIMAGE img{image->i32Width, image->i32Height, QSVL_PAF_YUYV, image->i32Pitch, image->pu8Plane};
    // the locator takes inclusive box edges inside the image
    QFP_KEYREQUEST req{
        left, top, std::min(left + width, image->i32Width - 1), std::min(top + height, image->i32Height - 1), 1,
        buf,  8};
    int32_t r = QFP_LocateKeyPoints(hMem, &img, &req, nullptr, nullptr);
    if (r == QFACE_OK) memcpy(out16, buf, 16 * sizeof(QPOINT));
    QMem_Free(hMem, buf);
    return r;
}

void QFP_MirrorCrop(const QFP_CROPIMAGE* image, uint8_t* out)
{
    // pixel x goes to W - 1 - x; a pair keeps its two chroma samples
    const int32_t W = image->i32Width, H = image->i32Height;
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t* s = image->pu8Plane + (int64_t)y * image->i32Pitch;
        uint8_t* d = out + (int64_t)y * W * 2 + (int64_t)W * 2;
        for (int32_t j = 0; j < W / 2; ++j, s += 4) {
            d -= 4;
            d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
        }
    }
}

int32_t QFP_SeedKeyPointsBothWays(QMEM_HANDLE hMem, const QFP_CROPIMAGE* image, int32_t left, int32_t top,
                                  int32_t width, int32_t height, QPOINT* out16)
{
    const int32_t r = QFP_SeedKeyPoints(hMem, image, left, top, width, height, out16);
    if (r != QFACE_OK) return r;
    const int32_t W = image->i32Width, H = image->i32Height;
    if (image->u32Format != QSVL_PAF_YUYV || W % 2 || W < 2 || H < 1) return r;
    auto* mirror = static_cast<uint8_t*>(QMem_Alloc(hMem, (int32_t)((int64_t)W * 2 * H)));
    if (!mirror) return r;
    QFP_MirrorCrop(image, mirror);
    const QFP_CROPIMAGE m{QSVL_PAF_YUYV, mirror, W, H, W * 2};
    const int32_t mleft = W - left - width;  // the box's mirror image
    QPOINT b[QFP_KEY_POINTS];
    const int32_t rm = QFP_SeedKeyPoints(hMem, &m, mleft, top, width, height, b);
    QMem_Free(hMem, mirror);
    if (rm != QFACE_OK) return r;
    // which points each look's check replaces
    QPOINT ca[QFP_KEY_POINTS], cb[QFP_KEY_POINTS];
    memcpy(ca, out16, sizeof(ca));
    memcpy(cb, b, sizeof(cb));
    QFP_CheckKeyPoints(ca, left, top, width, height);
    QFP_CheckKeyPoints(cb, mleft, top, width, height);
    // the mirror look's points back: left and right exchange
    static const int kMirrorKey[QFP_KEY_POINTS] = {7, 6, 5, 4, 3, 2, 1, 0, 10, 9, 8, 11, 13, 12, 14, 15};
    for (int i = 0; i < QFP_KEY_POINTS; ++i) {
        const int j = kMirrorKey[i];
        // out16[i] is still the first look's point as found
        const bool keptA = ca[i].x == out16[i].x && ca[i].y == out16[i].y;
        const bool keptB = cb[j].x == b[j].x && cb[j].y == b[j].y;
        const QPOINT pa = ca[i], pb{W - 1 - cb[j].x, cb[j].y};
        if (keptA == keptB)
            out16[i] = {(pa.x + pb.x + 1) >> 1, (pa.y + pb.y + 1) >> 1};
        else
            out16[i] = keptA ? pa : pb;
    }
    return r;
}

}  // extern "C"
