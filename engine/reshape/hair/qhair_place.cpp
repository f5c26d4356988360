// Hair placement: the photo positions of the hairstyle model's eight
// anchors on one face (outline points, the forehead, the head top found by
// proportions and by the photo's colours above the eyes, the two sides by a
// template head outline), and the model contour carried onto the photo.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "reshape/internal/qhair_internal.h"

// Places eight anchor slots on a photo face and warps model points with them. QHair_PlaceAnchors
// works in a frame turned by the estimated roll, which it stores in ctx for later steps to reuse:
// it sets the outline slots, the forehead and the head top, then refines the sides, which need
// those slots as warp controls. Slots 5 and 7 must hold a starting position beforehand, as
// QHair_DefaultAnchors gives. QHair_CheckAnchors and QHair_LimitHeadTop adjust the finished slots
// using the stored roll, QHair_FitContour carries the model contour across, and
// QHair_SmoothHeadTop rounds the result near slot 6. All point mapping goes through QHair_MlsMap.
const QPOINT kTemplateAnchors[8] = {{297, 935}, {210, 566}, {532, 247}, {818, 573},
                                    {742, 937}, {213, 245}, {531, 48},  {819, 242}};

namespace {

// Index pairs into the outline points, taken as mirror partners: at the right roll the two points
// of a pair lie equally far on either side of the face axis.
constexpr int kRollPairs[6][2] = {{39, 57}, {45, 51}, {63, 74}, {65, 72}, {67, 70}, {75, 81}};
// Degrees indexed by orientation - 1, so orientation 5 gives 30. The quarter turns are not in
// rising order: 2 is 90 and 3 is 270, which the mouth centre code in QHair_PlaceAnchors relies on.
constexpr int32_t kOrientAngles[12] = {0, 90, 270, 180, 30, 60, 120, 150, 210, 240, 300, 330};

int32_t T(float v)
{
    // Converting an out-of-range float to int is undefined in C++, so NaN and infinity become 0
    // and the rest is held to one thousand million either way. The cast truncates towards zero:
    // -172.5 gives -172.
    return std::isfinite(v) ? (int32_t)std::fmax(-1e9f, std::fmin(1e9f, v)) : 0;
}

HairFrame FrameOf(const QHAIR_CONTEXT* ctx)
{
    return HairFrame{ctx->sinRoll, ctx->cosRoll};
}

struct FP {
    float x, y;
};
FP F(QPOINT p)
{
    return FP{(float)p.x, (float)p.y};
}
QPOINT Q(FP p)
{
    return QPOINT{T(p.x), T(p.y)};
}

// Height of p relative to o along the face axis. The code here counts on v falling towards the
// head top, as image y does, so a point above o has a negative v and "higher" means a smaller
// value in the comparisons below.
float V(const HairFrame& f, FP p, FP o)
{
    return f.V(p.x, p.y, o.x, o.y);
}
// Sideways offset of p from o across the face axis. Slot 7 is sought towards larger u and slot 5
// towards smaller u.
float U(const HairFrame& f, FP p, FP o)
{
    return f.U(p.x, p.y, o.x, o.y);
}
FP At(const HairFrame& f, FP o, float u, float v)
{
    FP r;
    f.At(o.x, o.y, u, v, r.x, r.y);
    return r;
}

// Class map of the photo, one colour-name class per k x k sample.
struct ClassMap {
    // Owned by the map and freed in the destructor. It stays null when the photo is too small for
    // one sample, and At then answers HAIR_BROWN everywhere.
    uint8_t* cls = nullptr;
    int32_t w = 0, h = 0, k = 1, iw = 0, ih = 0;
    ~ClassMap()
    {
        if (cls) QMem_Free(nullptr, cls);
    }
    // Returns false only when the allocation fails; a photo too small to sample is a success with
    // an empty map. Formats other than YUYV, BGR24 and BGRA32 are read as four bytes per pixel
    // with red first.
    bool Build(const QSVL_OFFSCREEN* im)
    {
        const uint8_t* names = QHair_ColourNames();
        iw = im->i32Width;
        ih = im->i32Height;
        k = QHair_ClassStep(iw, ih);
        w = 0;
        // Counts sample columns whose whole step ends before the last column: width 1000 with k =
        // 2 gives x = 0 to 996, so 499 columns. At clamps to the last sample for pixels beyond
        // that.
        for (int32_t x = 0; x < iw - k; x += k) ++w;
        h = 0;
        for (int32_t y = 0; y < ih - k; y += k) ++h;
        if (w < 1 || h < 1) return true;
        cls = (uint8_t*)QMem_Alloc(nullptr, w * h);
        if (!cls) return false;
        const uint32_t f = im->u32PixelArrayFormat;
        for (int32_t j = 0; j < h; ++j) {
            const uint8_t* row = im->ppu8Plane[0] + (size_t)j * k * im->pi32Pitch[0];
            for (int32_t i = 0; i < w; ++i) {
                const int32_t x = i * k;
                int32_t r, g, b;
                if (f == QSVL_PAF_YUYV) {
                    // In YUYV two neighbouring pixels share one chroma pair in a four-byte group,
                    // so the group starts at the even x; the first luma byte stands for the
                    // sample.
                    const uint8_t* grp = row + (size_t)(x & ~1) * 2;
                    QHair_DecodeYcc(grp[0], grp[1], grp[3], &r, &g, &b);
                } else if (f == QSVL_PAF_BGR24) {
                    b = row[x * 3];
                    g = row[x * 3 + 1];
                    r = row[x * 3 + 2];
                } else if (f == QSVL_PAF_BGRA32) {
                    b = row[x * 4];
                    g = row[x * 4 + 1];
                    r = row[x * 4 + 2];
                } else {
                    r = row[x * 4];
                    g = row[x * 4 + 1];
                    b = row[x * 4 + 2];
                }
                // The table has 32 levels per channel, with blue in the highest five bits and red
                // in the lowest: b = 255, g = 0, r = 8 reads entry 31 * 1024 + 0 + 1 = 31745.
                // Entries run from 1, so a missing table or a value outside 1 to HAIR_CLASSES
                // falls back to brown.
                const uint8_t c = names ? names[(b >> 3) * 1024 + (g >> 3) * 32 + (r >> 3)] : 0;
                cls[j * w + i] = (uint8_t)(c >= 1 && c <= HAIR_CLASSES ? c - 1 : HAIR_BROWN);
            }
        }
        return true;
    }
    int32_t At(FP p) const
    {
        if (!cls) return HAIR_BROWN;
        // Clamping in pixels first and in samples afterwards lets callers probe positions outside
        // the photo; they get the class of the nearest edge sample.
        int32_t x = T(p.x), y = T(p.y);
        x = x < 0 ? 0 : (x > iw - 1 ? iw - 1 : x);
        y = y < 0 ? 0 : (y > ih - 1 ? ih - 1 : y);
        x /= k;
        y /= k;
        x = x > w - 1 ? w - 1 : x;
        y = y > h - 1 ? h - 1 : y;
        return cls[y * w + x];
    }
};

// Brown is left out on purpose of the scans below: it doubles as the bucket for everything that is
// not hair and for unknown colours.
bool IsHair(int32_t c)
{
    return c == HAIR_BLACK || c == HAIR_GREY || c == HAIR_WHITE;
}

// One pass of the roll search about (cx, cy); returns the best angle and
// whether any was accepted.
bool RollPass(const QPOINT* pts, float cx, float cy, float angle, int pass, float& bestT)
{
    float best = FLT_MAX;
    bestT = 0.f;
    bool any = false;
    // Tries each whole degree from 70 below the nominal angle to 69 above it. Angles are scored by
    // how unevenly the pairs straddle the axis, and the lowest score wins.
    for (int t = (int)angle - 70; t <= (int)angle + 69; ++t) {
        const float a = (float)t * 0.017453292f, s = std::sin(a), c = std::cos(a);
        float score = 0.f;
        bool ok = true;
        for (const auto& pr : kRollPairs) {
            const QPOINT P = pts[pr[0]], Qp = pts[pr[1]];
            const float L = std::sqrt((float)(P.x - Qp.x) * (P.x - Qp.x) + (float)(P.y - Qp.y) * (P.y - Qp.y));
            if (L <= 0.f) continue;  // coincident pair: says nothing about the roll
            const float uP = ((float)P.x - cx) * c - ((float)P.y - cy) * s;
            const float uQ = ((float)Qp.x - cx) * c - ((float)Qp.y - cy) * s;
            // Both points on the same side of the axis rule the angle out, in every pass.
            if (uP * uQ > 0.f) {
                ok = false;
                break;
            }
            // Passes 1 and 3 also reject lopsided pairs: for a pair 60 apart, neither point may be
            // more than 45 from the axis and the two offsets may differ by at most 11. Pass 2
            // drops this test so that a turned face still gets an angle.
            if (pass != 2 &&
                (std::fabs(uP) > 0.75f * L || std::fabs(uQ) > 0.75f * L || std::fabs(uP + uQ) > 11.f * L / 60.f)) {
                ok = false;
                break;
            }
            if (!(pass == 3 && t == 0)) score += std::fabs(uP + uQ) / L;
        }
        if (!ok) continue;
        // A zero total counts as no measurement. It arises when all pairs coincide, and at t = 0
        // in pass 3, where nothing is added, so that pass cannot pick 0 degrees.
        if (score == 0.f || score == best) continue;
        if (score < best) {
            best = score;
            bestT = (float)t;
            any = true;
        }
    }
    return any;
}

// How far points 75 and 81 are from being balanced about the axis through (cx, cy) at t degrees; 0
// means perfectly balanced. QHair_EstimateRoll uses it to compare its two candidate axes.
float Asym(const QPOINT* pts, float cx, float cy, float t)
{
    const float a = t * 0.017453292f, s = std::sin(a), c = std::cos(a);
    const float u75 = ((float)pts[75].x - cx) * c - ((float)pts[75].y - cy) * s;
    const float u81 = ((float)pts[81].x - cx) * c - ((float)pts[81].y - cy) * s;
    return std::fabs(u75 + u81);
}

}  // namespace

const QPOINT* QHair_TemplateAnchorsTable()
{
    return kTemplateAnchors;
}

// The step is even and at least 2, as an odd quotient is raised by one: a longer side of 500 gives
// 2, 1280 gives 2 and 1920 gives 3, then 4. This keeps the map near or below 640 samples along the
// longer side.
int32_t QHair_ClassStep(int32_t width, int32_t height)
{
    const int32_t m = width > height ? width : height;
    int32_t k = m > 640 ? m / 640 : 1;
    return k + (k & 1);
}

// Writes class indices into order by falling count, ties going to the lower index. Classes with no
// count, or already marked in used, are left out, and the rest of order is not written, so the
// caller must prefill it to recognise the end.
void QHair_RankClasses(const int32_t counts[11], int32_t used[11], int32_t order[11])
{
    int32_t n = 0;
    for (;;) {
        int32_t best = -1;
        for (int32_t i = 0; i < 11; ++i)
            if (!used[i] && counts[i] > 0 && (best < 0 || counts[i] > counts[best])) best = i;
        if (best < 0) break;
        used[best] = 1;
        order[n++] = best;
    }
}

float QHair_EstimateRoll(const QPOINT* pts, float ex, float ey, float angle, int32_t* flag)
{
    if (flag) *flag = 0;
    float t1 = 0.f, t3 = 0.f;
    // The strict pass about the eye centre comes first, the loose one only if it accepts nothing.
    // If both fail, t1 is 0.
    if (!RollPass(pts, ex, ey, angle, 1, t1)) RollPass(pts, ex, ey, angle, 2, t1);
    const float mx = ((float)pts[63].x + (float)pts[74].x) * 0.5f, my = ((float)pts[63].y + (float)pts[74].y) * 0.5f;
    const bool ok3 = RollPass(pts, mx, my, angle, 3, t3);
    // The axis through the midpoint of points 63 and 74 replaces the first one only if it balances
    // points 75 and 81 better and does not lean the opposite way; a roll of 0 conflicts with
    // neither sign. The flag tells the caller to use that midpoint as the face centre as well.
    if (ok3 && Asym(pts, mx, my, t3) < Asym(pts, ex, ey, t1) && !((t1 < 0 && t3 > 0) || (t1 > 0 && t3 < 0))) {
        if (flag) *flag = 1;
        return t3;
    }
    return t1;
}

// Affine moving least squares: each input point gets its own affine map, fitted to the control
// pairs p to q with weights of one over squared distance, so near anchors dominate. n may be at
// most 16, the size of the weight array. Each input is read before its output is written, so in
// and out may be the same array.
int32_t QHair_MlsMap(QMEM_HANDLE, const QPOINT* p, const QPOINT* q, int32_t n, const QPOINT* in, QPOINT* out,
                     int32_t count)
{
    // Identical control sets, and also n = 0, copy the points unchanged and skip the rounding of
    // the fit.
    bool same = true;
    for (int32_t i = 0; i < n; ++i) same = same && p[i].x == q[i].x && p[i].y == q[i].y;
    for (int32_t k = 0; k < count; ++k) {
        const QPOINT v = in[k];
        if (same) {
            out[k] = v;
            continue;
        }
        // A point lying exactly on a control point goes straight to its target; its weight would
        // otherwise be a division by zero.
        int32_t hit = -1;
        for (int32_t i = 0; i < n && hit < 0; ++i)
            if (p[i].x == v.x && p[i].y == v.y) hit = i;
        if (hit >= 0) {
            out[k] = q[hit];
            continue;
        }
        float sw = 0.f, px = 0.f, py = 0.f, qx = 0.f, qy = 0.f;
        float w[16];
        for (int32_t i = 0; i < n; ++i) {
            const float dx = (float)(v.x - p[i].x), dy = (float)(v.y - p[i].y);
            w[i] = 1.f / (dx * dx + dy * dy);
            sw += w[i];
            px += w[i] * (float)p[i].x;
            py += w[i] * (float)p[i].y;
            qx += w[i] * (float)q[i].x;
            qy += w[i] * (float)q[i].y;
        }
        px /= sw;
        py /= sw;
        qx /= sw;
        qy /= sw;
        float s00 = 0, s01 = 0, s11 = 0, c00 = 0, c01 = 0, c10 = 0, c11 = 0;
        for (int32_t i = 0; i < n; ++i) {
            const float ax = (float)p[i].x - px, ay = (float)p[i].y - py;
            const float bx = (float)q[i].x - qx, by = (float)q[i].y - qy;
            s00 += w[i] * ax * ax;
            s01 += w[i] * ax * ay;
            s11 += w[i] * ay * ay;
            c00 += w[i] * ax * bx;
            c01 += w[i] * ax * by;
            c10 += w[i] * ay * bx;
            c11 += w[i] * ay * by;
        }
        // The small term keeps the matrix invertible in the common case of control points on one
        // line, where the determinant would be zero.
        const float det = s00 * s11 - s01 * s01 + 1e-8f;
        const float i00 = s11 / det, i01 = -s01 / det, i11 = s00 / det;
        const float vx = (float)v.x - px, vy = (float)v.y - py;
        const float ax = vx * i00 + vy * i01, ay = vx * i01 + vy * i11;
        const float fx = qx + ax * c00 + ay * c10, fy = qy + ax * c01 + ay * c11;
        // The result is handled as a displacement so that a non-finite fit leaves the point where
        // it was, and the clamp keeps the later integer cast in range.
        float d[2] = {fx - (float)v.x, fy - (float)v.y};
        for (float& e : d) {
            if (!std::isfinite(e)) e = 0.f;
            e = std::fmax(-1e7f, std::fmin(1e7f, e));
            const float r = e > 0.f ? std::trunc(e + 0.5f) : std::trunc(e - 0.5f);
            // Snaps values within 0.001 of a whole number before the truncating cast. With x = 100
            // and a displacement of 4.9995 the result is 105; without the snap it would be 104.
            if (std::fabs(r - e) < 0.001f) e = r;
        }
        out[k] = QPOINT{(int32_t)((float)v.x + d[0]), (int32_t)((float)v.y + d[1])};
    }
    return QHAIR_OK;
}

// Seeds slots 5 and 7 only, by mirroring outline points 3 and 15 across the line through points 45
// and 51. The other six slots are untouched.
int32_t QHair_DefaultAnchors(QHAIR_ANCHORS* anchors, const QPOINT* pts, int32_t width, int32_t height)
{
    if (!anchors || !pts || width < 1 || height < 1) return QHAIR_BAD_ARG;
    const QPOINT A = pts[45], B = pts[51];
    const int64_t dx = B.x - A.x, dy = B.y - A.y, L = dx * dx + dy * dy;
    if (L == 0) return QHAIR_BAD_ARG;  // eye corners on top of each other: no mirror line
    const int64_t c = (int64_t)A.x * B.y - (int64_t)A.y * B.x;
    // Reflection across the line through A and B in 64-bit integers, since the products of three
    // coordinates would overflow 32 bits.
    auto mirror = [&](QPOINT P, int64_t& rx, int64_t& ry) {
        rx = ((dx * dx - dy * dy) * P.x + 2 * dx * dy * P.y + 2 * dy * c) / L;
        ry = ((dy * dy - dx * dx) * P.y + 2 * dx * dy * P.x - 2 * dx * c) / L;
    };
    int64_t rx, ry;
    mirror(pts[3], rx, ry);
    // Goes 21/16 of the way from the point to its mirror image, then 3/8 of the eye distance
    // sideways. With a level eye line at y = 100, dx = 40 and point 3 at (60, 140), the mirror is
    // (60, 60) and the slot becomes (60 - 15, 35) = (45, 35).
    QPOINT s5 = {(int32_t)((21 * rx - 5 * pts[3].x) / 16 - (3 * dx) / 8),
                 (int32_t)((21 * ry - 5 * pts[3].y) / 16 - (3 * dy) / 8)};
    mirror(pts[15], rx, ry);
    QPOINT s7 = {(int32_t)((21 * rx - 5 * pts[15].x) / 16 + (2 * dx) / 8),
                 (int32_t)((21 * ry - 5 * pts[15].y) / 16 + (2 * dy) / 8)};
    auto clamp = [&](QPOINT p) {
        return QPOINT{p.x < 0 ? 0 : (p.x > width - 1 ? width - 1 : p.x),
                      p.y < 0 ? 0 : (p.y > height - 1 ? height - 1 : p.y)};
    };
    anchors->slot[5] = clamp(s5);
    anchors->slot[7] = clamp(s7);
    return QHAIR_OK;
}

int32_t QHair_MapTemplateToModel(QHAIR_CONTEXT* ctx, QPOINT* out)
{
    if (!ctx || !out || !ctx->warp || !ctx->model.anchors || ctx->model.anchorCount < 3) return QHAIR_BAD_ARG;
    const int32_t n = ctx->model.anchorCount < 8 ? ctx->model.anchorCount : 8;
    return QHair_MlsMap(ctx->mem, kTemplateAnchors, ctx->model.anchors, n, QHair_TemplateOutline(), out,
                        kTemplatePoints);
}

int32_t QHair_MapModelToPhoto(QHAIR_CONTEXT* ctx, const QHAIR_ANCHORS* anchors, const QPOINT* in, QPOINT* out)
{
    if (!ctx || !anchors || !in || !out || !ctx->warp || !ctx->model.anchors || ctx->model.anchorCount < 7)
        return QHAIR_BAD_ARG;
    // Slots 5 and 7 are left out of the controls because PlaceSides uses this mapping to find
    // them. Index 6 is why the model needs at least seven anchors.
    const int idx[6] = {0, 1, 2, 3, 4, 6};
    QPOINT p[6], q[6];
    for (int i = 0; i < 6; ++i) {
        p[i] = ctx->model.anchors[idx[i]];
        q[i] = anchors->slot[idx[i]];
    }
    return QHair_MlsMap(ctx->mem, p, q, 6, in, out, kTemplatePoints);
}

// Goes from template to photo directly with the same six controls, so the model's anchor positions
// do not affect the result.
int32_t QHair_MapTemplateToPhoto(QHAIR_CONTEXT* ctx, const QHAIR_ANCHORS* anchors, const QPOINT* tpl, QPOINT* out)
{
    if (!ctx || !anchors || !tpl || !out || !ctx->warp || !ctx->model.anchors || ctx->model.anchorCount < 3)
        return QHAIR_BAD_ARG;
    const int idx[6] = {0, 1, 2, 3, 4, 6};
    QPOINT p[6], q[6];
    for (int i = 0; i < 6; ++i) {
        p[i] = kTemplateAnchors[idx[i]];
        q[i] = anchors->slot[idx[i]];
    }
    return QHair_MlsMap(ctx->mem, p, q, 6, tpl, out, kTemplatePoints);
}

namespace {

// The forehead anchor above the eye centre E, held within the face's width
// (w05: eye line half-width from pts[0] to pts[5]).
FP PlaceForehead(const HairFrame& fr, FP E, FP M, const QPOINT* pts)
{
    const float h = V(fr, E, M);
    FP Fh = At(fr, E, 3.f, 1.15f * h);
    const float w05 = V(fr, F(pts[0]), F(pts[5]));
    // With v falling upwards, this test catches a forehead less than 0.7 of the pts[0] to pts[5]
    // height above pts[0], and raises it to 0.8 of that height.
    if (V(fr, Fh, F(pts[0])) > 0.7f * w05) Fh = At(fr, E, 3.f, V(fr, F(pts[0]), E) + 0.8f * w05);
    return Fh;
}

// The head top above the mouth centre M by the face's proportions.
FP HeadTopByProportions(const HairFrame& fr, FP E, FP M, FP Fh, const QPOINT* pts, float angle)
{
    const float h = V(fr, E, M);
    const float X = V(fr, Fh, E);
    const int32_t Y = T(V(fr, Fh, F(pts[0])));
    float Tt;
    if (std::fabs((float)Y - X) < std::fabs(X) / 20.f)
        Tt = (float)Y + X / 2.f;
    else
        Tt = X + (float)(7 * Y / 12);
    const int32_t ih = T(h);
    const int32_t cand1 = T(1.1f * (float)T(V(fr, E, F(pts[9])))) + ih, cand2 = T(Tt) + ih;
    // The smaller value is the higher candidate. For example h = -100, V(E, pts[9]) = -160 and X =
    // Y = -115 give cand1 = -176 - 100 = -276 and cand2 = -172 - 100 = -272, so cand is -276.
    const int32_t cand = cand1 < cand2 ? cand1 : cand2;
    const int32_t lim = T(2.9f * (float)ih);
    float sv;
    // A candidate higher than 2.9 eye-to-mouth heights is taken as it is. Continuing the example,
    // lim is -290 and Qm is -60, under 3/10 of 276, so the head top is the lower of -293.5 and
    // -290, that is -290 from the mouth centre.
    if (cand < lim) {
        sv = (float)cand;
    } else {
        const float Qm = V(fr, M, F(pts[9]));
        if (std::fabs(Qm) < 3.f * std::fabs((float)cand) / 10.f)
            sv = std::fmax(1.02f * (float)cand - 12.f, (float)lim);
        else if ((float)lim < 1.1f * (float)cand)
            sv = 0.95f * (float)lim;
        else
            sv = (float)lim;
    }
    FP H = At(fr, M, 1.f, sv);
    // In an upright photo a head top above the upper edge is brought halfway back towards it, but
    // may still lie outside.
    if (angle == 0.f && H.y < 0.f) H.y = (float)(T(H.y) / 2);
    return H;
}

// The head top moved to where the photo's colours change from hair above to
// other below along the face's axis through C (only brown hair seen), or
// to where black hair begins over other colours.
FP HeadTopByColours(const ClassMap& map, const HairFrame& fr, FP E, FP C, FP H, const QSVL_OFFSCREEN* image)
{
    int32_t counts[11] = {};
    const float vHE = V(fr, H, E);
    // Samples the axis from the eyes up to the current head top. If H is not above E nothing is
    // counted, and both searches below are skipped.
    for (int32_t v = 0; (float)v > vHE; --v) {
        int32_t c = map.At(At(fr, E, 0.f, (float)v));
        c = IsHair(c) ? c : HAIR_BROWN;
        ++counts[c];
    }
    int32_t used[11] = {}, order[11];
    for (int32_t& o : order) o = -1;
    QHair_RankClasses(counts, used, order);
    int32_t seen = 0;
    for (int32_t c : counts) seen += c > 0;
    const int32_t W = image->i32Width, Hh = image->i32Height;
    auto inside = [&](FP p) { return p.x >= 1.f && p.x <= (float)(W - 1) && p.y >= 1.f && p.y <= (float)(Hh - 1); };
    if (seen == 1 && order[0] == HAIR_BROWN && inside(H)) {
        const float vH = V(fr, H, E), uH = U(fr, H, E);
        // Searches upwards from the present height to about 1.2 times it. With vH = -200 each test
        // compares 10 samples from cur upwards, which must be over 99% hair, with the 10 just
        // below, which must be over 80% non-hair.
        for (int32_t cur = T(vH); (float)cur > 1.2f * vH; --cur) {
            const int32_t top = T((float)cur - 0.05f * vH);
            int32_t non = 0, hair = 0, upper = 0;
            for (int32_t k = top; k > cur; --k) non += !IsHair(map.At(At(fr, E, 0.f, (float)k)));
            for (int32_t k = cur; (float)k > (float)cur + 0.05f * vH; --k) {
                ++upper;
                hair += IsHair(map.At(At(fr, E, 0.f, (float)k)));
            }
            if ((float)hair > 0.99f * (float)upper && (float)non > 0.8f * (float)(top - cur)) {
                H = At(fr, C, uH, (float)cur);
                break;
            }
        }
    }
    // Cannot follow the search above in the same call, as that one needs a black count of zero.
    if ((float)counts[HAIR_BLACK] > 0.13f * (float)counts[HAIR_BROWN] && inside(H)) {
        const float vH = V(fr, H, E), uH = U(fr, H, E);
        for (int32_t cur = T(vH); (float)cur > 1.2f * vH; --cur) {
            int32_t black = 0, other = 0, n = 0;
            for (int32_t k = cur; (float)k > (float)cur + 0.05f * vH; --k) {
                const int32_t c = map.At(At(fr, E, 0.f, (float)k));
                ++n;
                black += c == HAIR_BLACK;
                other += c != HAIR_BLACK && c != HAIR_GREY;
            }
            int32_t span = T((float)cur - 0.05f * vH) - cur;
            span = span > 0 ? span : 0;
            // The strip above cur must be more than half neither black nor grey and also over 30%
            // black. For a strip of 10 that means at least 6 and at least 4, so only a 6 to 4
            // split passes.
            if ((float)other > 0.5f * (float)n && (float)black > 0.3f * (float)span) {
                H = At(fr, C, uH, (float)cur);
                break;
            }
        }
    }
    return H;
}

// The side anchors (slots 5 and 7) moved onto the template head outline
// mapped into the photo; model and photo are kTemplatePoints work points.
int32_t PlaceSides(QHAIR_CONTEXT* ctx, QHAIR_ANCHORS* anchors, const HairFrame& fr, FP Fh, QPOINT* model, QPOINT* photo)
{
    QPOINT* s = anchors->slot;
    int32_t rc = QHair_MapTemplateToModel(ctx, model);
    if (rc == QHAIR_OK) rc = QHair_MapModelToPhoto(ctx, anchors, model, photo);
    if (rc != QHAIR_OK) return rc;
    // Moves slot 7 to the first outline point past the hairline that is within 5 of its height and
    // more than 1 further out; with no such point the slot stays. It reads photo by reference, so
    // it must run before photo is refilled with the template mapping.
    auto side7 = [&]() {
        for (int32_t i = kTemplateHairline + 1; i < kTemplatePoints; ++i) {
            const FP q = F(photo[i]);
            if (std::fabs(V(fr, q, F(s[7]))) < 5.f && U(fr, q, F(s[7])) > 1.f) {
                s[7] = photo[i];
                break;
            }
        }
    };
    side7();
    const float u7 = U(fr, F(s[7]), Fh);
    const int32_t u5 = T(U(fr, F(s[5]), Fh));
    // Slot 5 counts as close in when its sideways distance is under 70% of slot 7's: u7 = 100
    // gives 70. Only then may it move outwards; further out, it may only move inwards, and an
    // outline point level with it on its outer side ends the search.
    const int32_t lim5 = 7 * std::abs(T(u7)) / 10;
    const float uF = U(fr, Fh, F(s[5]));
    const FP s5 = F(s[5]);
    for (int32_t i = 0; i < kTemplatePoints; ++i) {
        const FP q = F(photo[i]);
        const float u = U(fr, q, s5), v = V(fr, q, s5);
        if (std::abs(u5) > lim5 && u < 0.f && std::fabs(v) < 5.f) break;
        if (std::fabs(v) >= 5.f) continue;
        if (u <= 1.f && (u >= 0.f || std::abs(u5) >= lim5)) continue;
        // Shifts of up to 15% of the forehead distance are ignored, so a slot already near the
        // outline does not jitter.
        const bool qualifies = u > 0.15f * std::fabs(uF) || (std::abs(u5) < lim5 && u < -0.15f * std::fabs(uF));
        if (qualifies && i >= kTemplateHairline && U(fr, Fh, q) >= 0.f) {
            s[5] = photo[i];
            break;
        }
    }
    const float w7 = V(fr, F(s[7]), Fh), w6 = V(fr, F(s[6]), Fh);
    // Slot 7 sitting more than a fifth of the head top's height from forehead level is set again
    // almost level with the forehead. With w6 = -240 and u7 = 60, under the 80 required, its
    // sideways distance becomes 14 * 240 / 48 = 70; then it is fitted to the outline again.
    if (std::fabs(w7) > std::fabs(w6) / 5.f) {
        const float s7 = std::fabs(u7) >= std::fabs(w6) / 3.f ? u7 : (float)(14 * T(std::fabs(w6)) / 48);
        s[7] = Q(At(fr, Fh, s7, w6 / 50.f));
        side7();
    }
    rc = QHair_MapTemplateToPhoto(ctx, anchors, QHair_TemplateOutline(), photo);
    // Runs only while slot 5 is on its own side of the forehead, and moves it to the first level
    // hairline point at or outside its position.
    if (rc == QHAIR_OK && U(fr, Fh, F(s[5])) > 0.f) {
        const FP s5b = F(s[5]);
        for (int32_t i = kTemplateHairline; i < kTemplatePoints; ++i) {
            const FP q = F(photo[i]);
            if (std::fabs(V(fr, q, s5b)) < 5.f && U(fr, s5b, q) >= 0.f) {
                s[5] = photo[i];
                break;
            }
        }
    }
    return rc;
}

// Forehead pulled up towards a high head top, and the temple further from
// the face centre C brought level with the other.
void BalanceForeheadAndTemples(const HairFrame& fr, FP Fh, FP C, QPOINT* s)
{
    const float v6 = V(fr, F(s[6]), Fh);
    // Puts the forehead slot 15% of the way to the head top. Fh itself is unchanged, so slots
    // already measured from it keep their meaning.
    if (std::fabs(v6) > 0.5f * std::fabs(V(fr, F(s[5]), Fh))) s[2] = Q(At(fr, Fh, 0.f, 0.15f * v6));
    const float u0 = U(fr, F(s[0]), C), w0 = V(fr, F(s[0]), C), u4 = U(fr, F(s[4]), C), w4 = V(fr, F(s[4]), C);
    // A temple is changed only if it is further from C both in height and sideways; it keeps its
    // own sideways offset and takes the other's height. Mixed or equal cases are left alone.
    if (std::fabs(w0) > std::fabs(w4) && std::fabs(u0) > std::fabs(u4))
        s[0] = Q(At(fr, C, u0, w4));
    else if (std::fabs(w4) > std::fabs(w0) && std::fabs(u4) > std::fabs(u0))
        s[4] = Q(At(fr, C, u4, w0));
}

}  // namespace

// Fills the slots in order of dependence. The pointers must be valid, and slots 5 and 7 must be
// seeded, since PlaceSides measures from them. On a failure return some slots have already been
// overwritten.
int32_t QHair_PlaceAnchors(QHAIR_CONTEXT* ctx, const QSVL_OFFSCREEN* image, QHAIR_ANCHORS* anchors, const QPOINT* pts,
                           int32_t orientation)
{
    if (orientation < 1 || orientation > 12) return QHAIR_BAD_ARG;
    const float angle = (float)kOrientAngles[orientation - 1];
    const FP E = {(float)T(((float)pts[45].x + (float)pts[51].x) * 0.5f),
                  (float)T(((float)pts[45].y + (float)pts[51].y) * 0.5f)};
    FP M;
    // At 90 and 270 degrees the face axis lies along image x, so the two point pairs swap the
    // coordinate they supply.
    if (orientation != 2 && orientation != 3)
        M = {(float)T(0.5f * (float)(pts[75].x + pts[81].x)), (float)T(0.5f * (float)(pts[78].y + pts[84].y))};
    else
        M = {(float)T(0.5f * (float)(pts[78].x + pts[84].x)), (float)T(0.5f * (float)(pts[75].y + pts[81].y))};
    int32_t flag = 0;
    const float a = QHair_EstimateRoll(pts, E.x, E.y, angle, &flag);
    const float rad = a * 0.017453292f;
    // These fields must be set before FrameOf reads them, and they stay in ctx for
    // QHair_CheckAnchors and QHair_LimitHeadTop.
    ctx->roll = (int32_t)a;
    ctx->sinRoll = std::sin(rad);
    ctx->cosRoll = std::cos(rad);
    ctx->sinBack = std::sin(-rad);
    ctx->cosBack = std::cos(-rad);
    QID_SetRotation(ctx->warp, (int32_t)angle);
    const FP C =
        flag ? FP{((float)pts[63].x + (float)pts[74].x) * 0.5f, ((float)pts[63].y + (float)pts[74].y) * 0.5f} : E;
    const HairFrame fr = FrameOf(ctx);
    QPOINT* s = anchors->slot;
    s[0] = pts[5];
    s[1] = pts[0];
    s[3] = pts[18];
    s[4] = pts[13];

    const FP Fh = PlaceForehead(fr, E, M, pts);
    s[2] = Q(Fh);
    FP H = HeadTopByProportions(fr, E, M, Fh, pts, angle);
    s[6] = Q(H);
    ClassMap map;
    if (!map.Build(image)) return QHAIR_NO_MEMORY;
    H = HeadTopByColours(map, fr, E, C, H, image);
    s[6] = Q(H);

    QPOINT* model = (QPOINT*)QMem_Alloc(ctx->mem, (int32_t)sizeof(QPOINT) * kTemplatePoints);
    QPOINT* photo = (QPOINT*)QMem_Alloc(ctx->mem, (int32_t)sizeof(QPOINT) * kTemplatePoints);
    if (!model || !photo) {
        if (model) QMem_Free(ctx->mem, model);
        if (photo) QMem_Free(ctx->mem, photo);
        return QHAIR_NO_MEMORY;
    }
    const int32_t rc = PlaceSides(ctx, anchors, fr, Fh, model, photo);
    QMem_Free(ctx->mem, model);
    QMem_Free(ctx->mem, photo);
    if (rc != QHAIR_OK) return rc;
    BalanceForeheadAndTemples(fr, Fh, C, s);
    return QHAIR_OK;
}

int32_t QHair_CheckAnchors(QHAIR_CONTEXT* ctx, QHAIR_ANCHORS* anchors)
{
    if (!ctx || !anchors || !ctx->model.anchors || ctx->model.anchorCount < 7) return QHAIR_BAD_ARG;
    const HairFrame fr = FrameOf(ctx);
    QPOINT* s = anchors->slot;
    const FP Fh = F(s[2]);
    const float u7 = U(fr, F(s[7]), Fh), u5 = U(fr, F(s[5]), Fh);
    const float sd = std::abs(ctx->roll) < 10 ? (float)(s[7].x - s[3].x) : U(fr, F(s[7]), F(s[3]));
    // Pulls slot 7 in when it is further out than slot 5. With u7 = 100 and u5 = -60 the cut is
    // 0.8 * 40 * 60 / 100 = 19.2, leaving 80.8 at the same height.
    if (std::fabs(u7) > std::fabs(u5) && sd > 0.f)
        s[7] = Q(At(fr, Fh, u7 - 0.8f * (std::fabs(u7) - std::fabs(u5)) * std::fabs(u5) / std::fabs(u7),
                    V(fr, F(s[7]), Fh)));
    // The head top's sideways offset shrinks by a tenth; if it is negative, it is also raised to
    // the mean offset of slots 0, 1, 3 and 4 when that is larger. It is applied only if the
    // model's own anchor 6 leans more than 2 from anchor 2.
    float uH = 0.9f * U(fr, F(s[6]), Fh);
    if (uH < 0.f) {
        int32_t sum = 0;
        for (int k : {0, 1, 3, 4}) sum = T((float)sum + U(fr, F(s[k]), Fh));
        const float mean = (float)(sum / 4);
        if (mean > uH) uH = mean;
    }
    const QPOINT* ma = ctx->model.anchors;
    if (U(fr, F(ma[6]), F(ma[2])) > 2.f) s[6] = Q(At(fr, Fh, uH, V(fr, F(s[6]), Fh)));
    // The long-side correction needs the model's anchor 7.
    if (ctx->model.anchorCount >= 8) {
        const int32_t a = ctx->model.chainBounds[0];
        const QPOINT c1 = ctx->model.contour[a + 1];
        auto len = [](QPOINT p, QPOINT q) {
            return (int32_t)std::sqrt((float)(p.x - q.x) * (p.x - q.x) + (float)(p.y - q.y) * (p.y - q.y));
        };
        const int32_t l72 = len(ma[7], ma[2]), l62 = len(ma[6], ma[2]);
        const float p72 =
            std::sqrt((float)(s[7].x - s[2].x) * (s[7].x - s[2].x) + (float)(s[7].y - s[2].y) * (s[7].y - s[2].y));
        const float p62 =
            std::sqrt((float)(s[6].x - s[2].x) * (s[6].x - s[2].x) + (float)(s[6].y - s[2].y) * (s[6].y - s[2].y));
        const int32_t lower = ma[5].y > ma[7].y ? ma[5].y : ma[7].y;
        // Applies to models with a long drop from anchor 0 to the contour start whose side
        // distance, against head top height, was stretched much more in the photo than in the
        // model.
        if (l62 > 0 && p62 > 0.f && c1.y - ma[0].y >= 200 && ma[2].y - lower <= 20 && (float)l72 / (float)l62 < 1.4f &&
            p72 / p62 > 2.f) {
            const float ratio = p72 / p62;
            const float u7b = U(fr, F(s[7]), Fh);
            const float vF6 = V(fr, F(s[6]), Fh);
            // The cut shrinks as the ratio grows: a head top 200 above the forehead and a ratio of
            // 2.5 move slot 7 in by 100 / 2.5 = 40.
            s[7] = Q(At(fr, Fh, u7b - std::fabs(vF6) * 0.5f / ratio, V(fr, F(s[7]), Fh)));
        }
    }
    return QHAIR_OK;
}

void QHair_LimitHeadTop(QHAIR_CONTEXT* ctx, QHAIR_ANCHORS* anchors)
{
    if (!ctx || !anchors || !ctx->model.faces) return;
    const QPOINT* p = ctx->model.faces->points;
    const FP E = {(float)((p[45].x + p[51].x) / 2), (float)((p[45].y + p[51].y) / 2)};
    const HairFrame fr = FrameOf(ctx);
    QPOINT* s = anchors->slot;
    const float v6 = V(fr, F(s[6]), E), v2 = V(fr, F(s[2]), E);
    // Caps the head top at 1.5 times the forehead's height over the eyes, keeping its sideways
    // offset: v2 = -100 and v6 = -180 give -150.
    if (std::fabs(v6) > 1.5f * std::fabs(v2)) s[6] = Q(At(fr, E, U(fr, F(s[6]), E), 1.5f * v2));
}

// Uses up to eight anchor pairs, sides included, so the slots should be final by now. contourOut
// needs room for contourCount points, and centreOut gets the mean of the four face corners.
int32_t QHair_FitContour(QHAIR_CONTEXT* ctx, const QHAIR_ANCHORS* anchors, const QPOINT face[4], QPOINT* contourOut,
                         QPOINT* centreOut)
{
    if (!ctx || !anchors || !face || !contourOut || !centreOut || !ctx->model.contour || ctx->model.contourCount < 1 ||
        !ctx->warp || !ctx->model.anchors || ctx->model.anchorCount < 3)
        return QHAIR_BAD_ARG;
    centreOut->x = (face[0].x + face[1].x + face[2].x + face[3].x) / 4;
    centreOut->y = (face[0].y + face[1].y + face[2].y + face[3].y) / 4;
    const int32_t n = ctx->model.anchorCount < 8 ? ctx->model.anchorCount : 8;
    return QHair_MlsMap(ctx->mem, ctx->model.anchors, anchors->slot, n, ctx->model.contour, contourOut,
                        ctx->model.contourCount);
}

int32_t QHair_SmoothHeadTop(QHAIR_CONTEXT* ctx, const QHAIR_ANCHORS* anchors, QPOINT* contour)
{
    if (!ctx || !contour || !ctx->model.chainBounds || !ctx->model.faces || !anchors) return QHAIR_BAD_ARG;
    const int32_t a = ctx->model.chainBounds[0], b = ctx->model.chainBounds[1], N = ctx->model.contourCount;
    const QPOINT top = anchors->slot[6];
    // Finds the contour point nearest the head top, between chainBounds[0] + 1 and chainBounds[1]
    // inclusive. Squared distances in 64 bits avoid both overflow and a square root.
    int32_t k = a + 1;
    int64_t best = INT64_MAX;
    for (int32_t i = a + 1; i <= b; ++i) {
        const int64_t dx = contour[i].x - top.x, dy = contour[i].y - top.y, d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            k = i;
        }
    }
    const QPOINT* mc = ctx->model.contour;
    const QPOINT* ma = ctx->model.anchors;
    if (k + 3 >= N || a + 1 >= N) return QHAIR_OK;
    // Smooths only where the model's own contour has enough height at both places; otherwise the
    // contour is returned untouched with QHAIR_OK.
    if (!(ma[3].y - mc[k + 3].y >= 40 && mc[a + 1].y - ma[0].y >= 20)) return QHAIR_OK;
    // Up to four points on each side of k, cut to the chain. Both windows leave their end points
    // in place, so point k does not move and the second window reads nothing the first has
    // changed.
    const int32_t windows[2][2] = {{k, k + 3}, {k - 3, k}};
    for (const auto& wdw : windows) {
        const int32_t f = wdw[0] < a + 1 ? a + 1 : wdw[0], l = wdw[1] > b ? b : wdw[1];
        const int32_t n = l - f + 1;
        if (n < 3) continue;
        QPOINT ctrl[4];
        for (int32_t i = 0; i < n; ++i) ctrl[i] = contour[f + i];
        // The curve's ends are moved to the middle of the first and last segments, which rounds
        // the corner more than the end points themselves would.
        ctrl[0] = QPOINT{(contour[f].x + contour[f + 1].x) / 2, (contour[f].y + contour[f + 1].y) / 2};
        ctrl[n - 1] = QPOINT{(contour[l - 1].x + contour[l].x) / 2, (contour[l - 1].y + contour[l].y) / 2};
        QPOINT samples[201];
        int32_t ns = 0;
        for (float t = 0.f; t <= 1.f && ns < 201; t += 0.005f) {
            int32_t x[4], y[4];
            for (int32_t i = 0; i < n; ++i) {
                x[i] = ctrl[i].x;
                y[i] = ctrl[i].y;
            }
            // De Casteljau's scheme: repeated blending of neighbours leaves the Bezier point for t
            // in element 0. Each blend is cut to whole pixels.
            for (int32_t r = n - 1; r > 0; --r)
                for (int32_t o = 0; o < r; ++o) {
                    x[o] = (int32_t)((float)(int32_t)((float)x[o] * (1.f - t)) + (float)x[o + 1] * t);
                    y[o] = (int32_t)((float)(int32_t)((float)y[o] * (1.f - t)) + (float)y[o + 1] * t);
                }
            samples[ns++] = QPOINT{x[0], y[0]};
        }
        const float ex = (float)(contour[l].x - contour[f].x), ey = (float)(contour[l].y - contour[f].y);
        const float el = std::sqrt(ex * ex + ey * ey);
        if (el <= 0.f) continue;
        const float ux = ex / el, uy = ey / el;
        for (int32_t i = f + 1; i < l; ++i) {
            const QPOINT P = contour[i];
            int32_t bestAcross = INT32_MAX, pick = -1;
            for (int32_t j = 0; j < ns; ++j) {
                const float dx = (float)(samples[j].x - P.x), dy = (float)(samples[j].y - P.y);
                const int32_t along = (int32_t)std::fabs(dx * ux + dy * uy);
                const int32_t across = (int32_t)std::fabs(dx * uy - dy * ux);
                // Each inner point goes to the curve sample closest across the window's chord,
                // among those less than 5 away along it. This keeps the points' spacing and order
                // roughly as they were; without such a sample the point stays put.
                if (along < 5 && across < bestAcross) {
                    bestAcross = across;
                    pick = j;
                }
            }
            if (pick >= 0) contour[i] = samples[pick];
        }
    }
    return QHAIR_OK;
}
