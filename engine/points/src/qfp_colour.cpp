// Checks of the fitted outline against the working image's colours: the
// contour moved onto the face's silhouette, and eyes held under the bar of a
// glasses frame.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "points/internal/qfp_eyeline.h"
#include "points/internal/qfp_internal.h"
#include "points/internal/qfp_mirror.h"
#include "points/internal/qfp_stage.h"

namespace {

// The teeth check of the mouth: the teeth at least this much less red (Cr)
// than the skin and the upper lip this much redder, the teeth this much
// brighter; a moved mouth's middle no nearer the eyes than this many eye
// distances (the teacher's mouths lie 0.78-1.65 under them); the share of the
// way to the found upper lip's edge that the mouth is moved.
constexpr float kTeethRedness = 4.0f, kTeethBrightness = 5.0f, kLowestLiftedMouth = 0.8f, kTeethLiftShare = 0.6f;
// Teeth less red than the skin by less than kTeethRedness count when they are
// less red by kPaleTeethShare of how much the upper lip is redder than the
// skin, and kPaleTeethBrightness brighter than the skin.
constexpr float kPaleTeethShare = 0.25f, kPaleTeethBrightness = 12.0f;
// A lower lip moved down off the teeth lies no further from the eyes than
// this many eye distances (the teacher's lower lips lie under 1.5).
constexpr float kLowestDroppedLip = 1.5f;
// The lower lip's points' depths under their corners' line in shares of the
// middle one's (the teacher's mean mouth): the outer lip's points next to the
// corners and the two next to the middle, the inner lip's two beside it.
constexpr float kOuterLowerSide = 0.52f, kOuterLowerNear = 0.87f, kInnerLowerSide = 0.73f;
// A lower lip is raised off the chin when its red band is this much redder
// than the chin's skin and ends this many eye distances above the fitted
// edge; it is raised this share of the way (the second look's lip, which the
// outline averages with the first look's), and keeps at least this thickness
// (eye distances) under the inner lip.
constexpr float kChinRedness = 4.0f, kChinGap = 0.06f, kChinShare = 1.0f, kThinnestLowerLip = 0.08f;
// An open mouth's lower lip tells from the skin under it by hue where their
// hues (degrees of the chroma's angle) lie this far apart; nearer, by
// redness alone.
constexpr float kLipHue = 4.0f;
// An open lower lip is raised where its band ends at least this many eye
// distances above the fitted edge on the mouth's middle and beside it, by
// this share of the middle one of the three (the second look's lip, which
// the outline averages with the first look's: the average lands on the
// band's end).
constexpr float kOpenGap = 0.04f, kOpenShare = 2.0f;

struct Colour {
    float y, cb, cr;
};

// The working image's pixel nearest to (x, y), clamped to the image.
Colour pixelAt(const QFP_CROPIMAGE* im, float x, float y)
{
    const int32_t c = std::clamp((int32_t)lroundf(x), 0, im->i32Width - 1);
    const int32_t r = std::clamp((int32_t)lroundf(y), 0, im->i32Height - 1);
    const uint8_t* row = im->pu8Plane + (int64_t)r * im->i32Pitch;
    const int32_t pair = 4 * (c >> 1);
    return {(float)row[2 * c], (float)row[pair + 1], (float)row[pair + 3]};
}

// The mean of the 3 x 3 pixels around (x, y): a noisy photo read steadily.
Colour meanAt(const QFP_CROPIMAGE* im, float x, float y)
{
    Colour m{0, 0, 0};
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const Colour p = pixelAt(im, x + (float)dx, y + (float)dy);
            m.y += p.y, m.cb += p.cb, m.cr += p.cr;
        }
    return {m.y / 9, m.cb / 9, m.cr / 9};
}

// The mean colour along a short segment from (ax, ay) to (bx, by), n
// samples at the nearest pixels; false where the segment leaves the image.
bool segmentMean(const QFP_CROPIMAGE* im, float ax, float ay, float bx, float by, int n, Colour* out)
{
    Colour m{0, 0, 0};
    for (int k = 0; k < n; ++k) {
        const float f = (float)k / (float)(n - 1);
        const int32_t x = (int32_t)floorf(ax + f * (bx - ax)), y = (int32_t)floorf(ay + f * (by - ay));
        if (x < 0 || y < 0 || x >= im->i32Width || y >= im->i32Height) return false;
        const Colour p = pixelAt(im, (float)x, (float)y);
        m.y += p.y, m.cb += p.cb, m.cr += p.cr;
    }
    *out = {m.y / (float)n, m.cb / (float)n, m.cr / (float)n};
    return true;
}

float median(float* v, int32_t n)
{
    std::nth_element(v, v + n / 2, v + n);
    return v[n / 2];
}

// How far the contour's search reaches along each normal, how long the runs
// of skin and of no skin on either side of an edge are (both in eye
// distances), and the least difference of the skin's likeness across an edge.
constexpr float kJawReach = 0.15f;
constexpr float kJawSide = 0.06f;
constexpr float kJawEdge = 0.3f;

// The skin's colour (median) and spread (median deviation, with floors: a
// flat cheek's spread would make every shade of it an edge) on both cheeks,
// between the nose's wings and the contour from the mouth's height up.
struct Skin {
    Colour mid, spread;
};

Skin cheekSkin(const QFP_CROPIMAGE* im, const int32_t p[95][2])
{
    constexpr int32_t kSamples = 18;
    float ys[kSamples], cbs[kSamples], crs[kSamples];
    int32_t n = 0;
    static const int32_t kContour[2][3] = {{2, 3, 4}, {16, 15, 14}};
    static const int32_t kWing[2] = {66, 71};
    static const float kFractions[] = {0.3f, 0.45f, 0.6f};
    for (int side = 0; side < 2; ++side)
        for (int32_t k : kContour[side])
            for (float a : kFractions) {
                const int32_t w = kWing[side];
                const Colour c = meanAt(im, (float)p[w][0] + a * (float)(p[k][0] - p[w][0]),
                                        (float)p[w][1] + a * (float)(p[k][1] - p[w][1]));
                ys[n] = c.y, cbs[n] = c.cb, crs[n] = c.cr, ++n;
            }
    const Colour mid{median(ys, n), median(cbs, n), median(crs, n)};
    for (int32_t i = 0; i < n; ++i)
        ys[i] = fabsf(ys[i] - mid.y), cbs[i] = fabsf(cbs[i] - mid.cb), crs[i] = fabsf(crs[i] - mid.cr);
    return {mid,
            {std::max(1.5f * median(ys, n), 14.0f), std::max(1.5f * median(cbs, n), 3.0f),
             std::max(1.5f * median(crs, n), 3.0f)}};
}

// How much a colour looks like the cheeks' skin: 1 on it, falling towards 0
// (the luma counts half: shading moves it more than the chroma).
float skinLikeness(const Skin& s, const Colour& c)
{
    const float dy = (c.y - s.mid.y) / s.spread.y, db = (c.cb - s.mid.cb) / s.spread.cb,
                dr = (c.cr - s.mid.cr) / s.spread.cr;
    return 1.0f / (1.0f + (0.5f * dy * dy + db * db + dr * dr) / 4.0f);
}

// The eye centres (mean of each eye's twelve points) and their distance.
float eyeCentres(const int32_t p[95][2], float le[2], float re[2])
{
    le[0] = le[1] = re[0] = re[1] = 0;
    for (int i = 0; i < 12; ++i)
        for (int k = 0; k < 2; ++k) le[k] += (float)p[39 + i][k] / 12.0f, re[k] += (float)p[51 + i][k] / 12.0f;
    return hypotf(re[0] - le[0], re[1] - le[1]);
}

}  // namespace

extern "C" {

int32_t QFP_JawToSilhouette(const QFP_CROPIMAGE* image, int32_t points[95][2])
{
    if (!image || !image->pu8Plane || !points || image->u32Format != QSVL_PAF_YUYV) return 0;
    float le[2], re[2];
    const float iod = eyeCentres(points, le, re);
    if (iod < 8) return 0;
    const Skin skin = cheekSkin(image, points);
    // the face's middle: halfway from the eyes' middle to the mouth's
    const float cx = 0.25f * (le[0] + re[0]) + 0.25f * (float)(points[75][0] + points[81][0]);
    const float cy = 0.25f * (le[1] + re[1]) + 0.25f * (float)(points[75][1] + points[81][1]);
    constexpr int32_t kN = 19;
    const int32_t reach = std::max(2, (int32_t)(kJawReach * iod)), half = std::max(2, (int32_t)lroundf(kJawSide * iod));
    const int32_t n = 2 * (reach + half) + 1, o = reach + half;
    if (n > 256) return 0;  // working images are at most 800 pixels wide: never so large a face
    float move[kN] = {}, nx[kN], ny[kN];
    int32_t found = 0;
    for (int32_t k = 0; k < kN; ++k) {
        const int32_t a = std::max(k - 1, 0), b = std::min(k + 1, kN - 1);
        float tx = (float)(points[b][0] - points[a][0]), ty = (float)(points[b][1] - points[a][1]);
        const float tl = hypotf(tx, ty);
        if (tl < 1) return 0;
        tx /= tl, ty /= tl;
        nx[k] = ty, ny[k] = -tx;  // the normal, turned outwards
        if (((float)points[k][0] - cx) * nx[k] + ((float)points[k][1] - cy) * ny[k] < 0) nx[k] = -nx[k], ny[k] = -ny[k];
        // the skin's likeness along the normal, one pixel a step
        float like[256];
        for (int32_t i = 0; i < n; ++i)
            like[i] = skinLikeness(skin, pixelAt(image, (float)points[k][0] + (float)(i - o) * nx[k],
                                                 (float)points[k][1] + (float)(i - o) * ny[k]));
        // the edge: skin inside, none outside
        float best = kJawEdge;
        for (int32_t i = o - reach; i <= o + reach; ++i) {
            float in = 0, out = 0;
            for (int32_t j = 1; j <= half; ++j) in += like[i - j], out += like[i + j];
            const float e = (in - out) / (float)half;
            if (e > best) best = e, move[k] = (float)(i - o);
        }
        found += best > kJawEdge;
        // past the edge found by QFP_JAW_OUTSIDE eye distances (see the header)
        if (best > kJawEdge) move[k] += QFP_JAW_OUTSIDE * iod;
    }
    // one point's stray edge does not bend the jaw: the median of three
    // neighbours; the ends (at the eyes' height, often in the hair) stay
    float smooth[kN];
    for (int32_t k = 0; k < kN; ++k) {
        float v[3] = {move[std::max(k - 1, 0)], move[k], move[std::min(k + 1, kN - 1)]};
        smooth[k] = median(v, 3);
    }
    for (int32_t k = 1; k < kN - 1; ++k) {
        points[k][0] += (int32_t)lroundf(smooth[k] * nx[k]);
        points[k][1] += (int32_t)lroundf(smooth[k] * ny[k]);
    }
    return found;
}

namespace {

// The darkest luma about an eye's upper lid's line over its middle (mid) and
// beside it past its corners (beyond), and the skin's under the eye; false
// where it cannot be read (no image, another format, an eye under 4 pixels).
bool lidLine(const QFP_CROPIMAGE* image, const int32_t p[95][2], int32_t first, float* midOut, float* beyondOut,
             float* skinOut)
{
    if (!image || !image->pu8Plane || !p || image->u32Format != QSVL_PAF_YUYV || (first != 39 && first != 51))
        return false;
    // the eye's corners (first, first + 6) and the upper lid's middle (first + 2 .. first + 4)
    const float ax = (float)p[first][0], ay = (float)p[first][1];
    const float bx = (float)p[first + 6][0], by = (float)p[first + 6][1];
    const float w = hypotf(bx - ax, by - ay);
    if (w < 4) return false;
    const float ux = (bx - ax) / w, uy = (by - ay) / w;
    float nx = -uy, ny = ux, lid = 0;
    for (int i = 2; i <= 4; ++i) lid += ((float)p[first + i][0] - ax) * nx + ((float)p[first + i][1] - ay) * ny;
    lid /= 3;
    if (lid < 0) nx = -nx, ny = -ny, lid = -lid;  // (nx, ny) from the corners towards the upper lid
    // the darkest luma across the lid's line, t eye widths along it from the first corner
    const float across = std::max(2.0f, 0.25f * w);
    auto darkest = [&](float t) {
        float m = 255;
        for (float s = -across; s <= across; s += 1.0f)
            m = std::min(m, meanAt(image, ax + t * w * ux + (lid + s) * nx, ay + t * w * uy + (lid + s) * ny).y);
        return m;
    };
    float mid = 0, beyond = 0;
    for (int i = 0; i <= 8; ++i) mid += darkest(0.3f + 0.05f * (float)i) / 9;
    for (int i = 0; i <= 6; ++i) {
        const float t = 0.15f + 0.05f * (float)i;
        beyond += (darkest(-t) + darkest(1 + t)) / 14;
    }
    // the skin under the eye
    float skin = 0;
    for (int i = 0; i <= 6; ++i) {
        const float t = 0.2f + 0.1f * (float)i;
        skin += meanAt(image, ax + t * w * ux - 0.6f * w * nx, ay + t * w * uy - 0.6f * w * ny).y / 7;
    }
    *midOut = mid, *beyondOut = beyond, *skinOut = skin;
    return true;
}

// A dark line along the lid at all: its middle this much darker than the skin under the eye.
constexpr float kLidDark = 8;

}  // namespace

float QFP_EyeUnderFrame(const QFP_CROPIMAGE* image, const int32_t p[95][2], int32_t first)
{
    float mid, beyond, skin;
    if (!lidLine(image, p, first, &mid, &beyond, &skin) || skin - mid < kLidDark) return 0;
    return 1.0f - (beyond - mid) / (skin - mid);
}

int32_t QFP_LoweredEyeKept(const QFP_CROPIMAGE* image, const int32_t lowered[95][2], int32_t first, int32_t before,
                           int32_t after)
{
    if ((int64_t)after > (int64_t)before + QFP_FRAME_GAIN) return 1;
    if (after <= before || after < QFP_FRAME_SURE_EYE) return 0;
    float mid, beyond, skin;
    if (!lidLine(image, lowered, first, &mid, &beyond, &skin) || skin - mid < kLidDark) return 0;
    return 1.0f - (beyond - mid) / (skin - mid) < QFP_FRAME_ACROSS ? 1 : 0;
}

namespace {

constexpr float kCornerDark = 0.2f, kCornerTall = 0.45f, kCornerEnd = 0.15f, kCornerReach = 0.25f, kCornerWhite = 0.5f;

// An eye's opening as seen from one of its corners: the unit line from the
// other corner through it (u), the normal towards the upper lid (n), the
// opening's darkest and lightest tenth (across it between the lids' facing
// points) and the skin under the eye beside the corner.
struct Opening {
    float x, y, w, ux, uy, nx, ny, darkest, lightest, skin;
};

// false where the eye is too small to read (its corners under 8 pixels apart)
bool ReadOpening(const QFP_CROPIMAGE* image, const int32_t p[95][2], int32_t first, int32_t corner, int32_t other,
                 Opening* o)
{
    const float cx = (float)p[corner][0], cy = (float)p[corner][1];
    const float w = hypotf(cx - (float)p[other][0], cy - (float)p[other][1]);
    if (w < 8) return false;
    const float ux = (cx - (float)p[other][0]) / w, uy = (cy - (float)p[other][1]) / w;
    float nx = -uy, ny = ux, lid = 0;
    for (int i = 2; i <= 4; ++i) lid += ((float)p[first + i][0] - cx) * nx + ((float)p[first + i][1] - cy) * ny;
    if (lid < 0) nx = -nx, ny = -ny;  // (nx, ny) towards the upper lid
    float samples[25];
    int32_t n = 0;
    for (int k = 1; k <= 5; ++k) {
        const int32_t a = first + k, b = first + 12 - k;  // upper lid point and the lower one facing it
        for (int j = 1; j <= 5; ++j) {
            const float f = (float)j / 6.0f;
            samples[n++] = pixelAt(image, (float)p[a][0] + f * (float)(p[b][0] - p[a][0]),
                                   (float)p[a][1] + f * (float)(p[b][1] - p[a][1]))
                               .y;
        }
    }
    std::sort(samples, samples + n);
    float skin = 0;
    for (int i = 0; i <= 6; ++i) {
        const float t = 0.2f + 0.1f * (float)i;  // from the corner towards the other one
        skin += meanAt(image, cx - t * w * ux - 0.6f * w * nx, cy - t * w * uy - 0.6f * w * ny).y / 7;
    }
    *o = {cx, cy, w, ux, uy, nx, ny, samples[n / 10], samples[n - 1 - n / 10], skin};
    return true;
}

}  // namespace

float QFP_CornerOffIris(const QFP_CROPIMAGE* image, int32_t p[95][2], int32_t first)
{
    if (!image || !image->pu8Plane || !p || image->u32Format != QSVL_PAF_YUYV || (first != 39 && first != 51)) return 0;
    // the outer corner, the inner one, and the outer corner's neighbours on the upper and lower lid
    const int32_t outer = first == 39 ? 39 : 57, inner = first == 39 ? 45 : 51;
    const int32_t up1 = first == 39 ? 40 : 56, up2 = first == 39 ? 41 : 55;
    const int32_t low1 = first == 39 ? 50 : 58, low2 = first == 39 ? 49 : 59;
    Opening e;
    if (!ReadOpening(image, p, first, outer, inner, &e)) return 0;
    const float ox = e.x, oy = e.y, w = e.w, ux = e.ux, uy = e.uy, nx = e.nx, ny = e.ny;  // u: outwards
    const float darkest = e.darkest, skin = e.skin;
    if (skin - darkest < 16) return 0;
    // an iris turned aside leaves the white showing beside it
    if (e.lightest - darkest < kCornerWhite * (skin - darkest)) return 0;
    const float dark = darkest + kCornerDark * (skin - darkest);
    // the dark run across the eye line through (x, y), in pixels (0 where (x, y) is not dark)
    const int32_t reach = (int32_t)lroundf(0.3f * w);
    auto run = [&](float x, float y) {
        if (pixelAt(image, x, y).y > dark) return 0;
        int32_t len = 1;
        for (int side = -1; side <= 1; side += 2)
            for (int32_t s = 1; s <= reach && pixelAt(image, x + side * s * nx, y + side * s * ny).y <= dark; ++s)
                ++len;
        return len;
    };
    if ((float)run(ox, oy) < kCornerTall * w) return 0;
    const int32_t most = (int32_t)lroundf(kCornerReach * w);
    for (int32_t t = 1; t <= most; ++t) {
        const float x = ox + (float)t * ux, y = oy + (float)t * uy;
        if ((float)run(x, y) >= kCornerEnd * w) continue;
        // the opening ends here: the corner and its neighbours outwards
        const auto move = [&](int32_t i, float share) {
            p[i][0] += (int32_t)lroundf(share * (float)t * ux);
            p[i][1] += (int32_t)lroundf(share * (float)t * uy);
        };
        move(outer, 1.0f);
        move(up1, 2.0f / 3), move(low1, 2.0f / 3);
        move(up2, 1.0f / 3), move(low2, 1.0f / 3);
        return (float)t;
    }
    return 0;
}

namespace {

// The inner corner's slit: dark as the opening's darkest tenth is towards the
// skin under the eye (kSlitDark of the way), within kSlitAcross of the eye's
// width across the eye line, followed at most kSlitReach of the width inwards.
constexpr float kSlitDark = 0.25f, kSlitAcross = 0.1f, kSlitReach = 0.2f, kSlitShort = 0.1f;
// A slit is told from the shadow beside the inner corner only in a sharp,
// clear photo: the opening's darkest tenth this many levels under the skin.
constexpr float kSlitContrast = 100;

}  // namespace

float QFP_InnerCornerOnSlit(const QFP_CROPIMAGE* image, int32_t p[95][2], int32_t first)
{
    if (!image || !image->pu8Plane || !p || image->u32Format != QSVL_PAF_YUYV || (first != 39 && first != 51)) return 0;
    // the inner corner, the outer one, and the inner corner's neighbours on the upper and lower lid
    const int32_t inner = first == 39 ? 45 : 51, outer = first == 39 ? 39 : 57;
    const int32_t up1 = first == 39 ? 44 : 52, up2 = first == 39 ? 43 : 53;
    const int32_t low1 = first == 39 ? 46 : 62, low2 = first == 39 ? 47 : 61;
    Opening e;
    if (!ReadOpening(image, p, first, inner, outer, &e)) return 0;
    const float ix = e.x, iy = e.y, w = e.w, ux = e.ux, uy = e.uy, nx = e.nx, ny = e.ny;  // u: inwards
    const float darkest = e.darkest, skin = e.skin;
    if (skin - darkest < kSlitContrast) return 0;
    const float dark = darkest + kSlitDark * (skin - darkest);
    const int32_t across = std::max(1, (int32_t)lroundf(kSlitAcross * w));
    // the slit followed inwards: its darkest pixel across the line at each step,
    // the line shifted with it by at most a pixel a step
    float off = 0;
    int32_t end = 0;
    bool ends = false;
    const int32_t most = (int32_t)lroundf(kSlitReach * w);
    for (int32_t t = 1; t <= most && !ends; ++t) {
        float best = 256, bestOff = off;
        for (int32_t s = -1; s <= 1; ++s) {
            const float o = off + (float)s;
            if (fabsf(o) > (float)across) continue;
            const float v = meanAt(image, ix + (float)t * ux + o * nx, iy + (float)t * uy + o * ny).y;
            if (v < best) best = v, bestOff = o;
        }
        if (best > dark) {
            ends = true;
            continue;
        }
        off = bestOff, end = t;
    }
    if (!ends || (float)end < kSlitShort * w) return 0;
    // The corner goes in along the line between the eyes' corners' middles
    // rather than its own eye's line: the head's roll is read from that line,
    // and a corner moved along it leaves the roll nearly as it was.
    const float lx = 0.5f * (float)(p[39][0] + p[45][0]), ly = 0.5f * (float)(p[39][1] + p[45][1]);
    const float rx = 0.5f * (float)(p[51][0] + p[57][0]), ry = 0.5f * (float)(p[51][1] + p[57][1]);
    const float d = hypotf(rx - lx, ry - ly);
    if (d < 8) return 0;
    float ex = (rx - lx) / d, ey = (ry - ly) / d;
    if (ex * ux + ey * uy < 0) ex = -ex, ey = -ey;  // inwards
    const float dx = (float)end * ex, dy = (float)end * ey;
    const auto move = [&](int32_t i, float share) {
        p[i][0] += (int32_t)lroundf(share * dx);
        p[i][1] += (int32_t)lroundf(share * dy);
    };
    move(inner, 1.0f);
    move(up1, 2.0f / 3), move(low1, 2.0f / 3);
    move(up2, 1.0f / 3), move(low2, 1.0f / 3);
    return (float)end;
}

namespace {

constexpr float kBrowDrop = 0.1f, kBrowBand = 0.5f;

// A brow's band (three middles between its upper and lower outline) shifted
// by (dx, dy): its mean luma and that of the forehead a seventh of the eye
// distance above its upper outline (up: the unit vector up the face).
void browBand(const QFP_CROPIMAGE* im, const int32_t p[95][2], int32_t first, float dx, float dy, float upx, float upy,
              float iod, float* band, float* above)
{
    // upper outline first + 1 .. first + 4 faces the lower first + 9 .. first + 6 (DeriveBrows)
    float b = 0, a = 0;
    int32_t n = 0;
    for (int k = 1; k <= 3; ++k) {
        const float x = 0.5f * (float)(p[first + k][0] + p[first + 10 - k][0]) + dx;
        const float y = 0.5f * (float)(p[first + k][1] + p[first + 10 - k][1]) + dy;
        b += meanAt(im, x, y).y;
        a += meanAt(im, (float)p[first + k][0] + dx + upx * iod / 7, (float)p[first + k][1] + dy + upy * iod / 7).y;
        ++n;
    }
    *band = b / (float)n;
    *above = a / (float)n;
}

}  // namespace

float QFP_BrowOffFrame(const QFP_CROPIMAGE* image, int32_t p[95][2])
{
    if (!image || !image->pu8Plane || !p || image->u32Format != QSVL_PAF_YUYV) return 0;
    float le[2], re[2];
    const float iod = eyeCentres(p, le, re);
    if (iod < 8) return 0;
    float upx = (re[1] - le[1]) / iod, upy = -(re[0] - le[0]) / iod;
    // up the face: away from the mouth
    const float mx = 0.5f * (float)(p[75][0] + p[81][0]) - 0.5f * (le[0] + re[0]);
    const float my = 0.5f * (float)(p[75][1] + p[81][1]) - 0.5f * (le[1] + re[1]);
    if (mx * upx + my * upy > 0) upx = -upx, upy = -upy;
    // each brow's height over its eye (the mean of its ten points)
    auto height = [&](int32_t first, const float* e) {
        float h = 0;
        for (int i = 0; i < 10; ++i)
            h += (((float)p[first + i][0] - e[0]) * upx + ((float)p[first + i][1] - e[1]) * upy) / 10;
        return h;
    };
    const float hl = height(19, le), hr = height(29, re);
    if (fabsf(hl - hr) < kBrowDrop * iod) return 0;
    const bool leftLow = hl < hr;
    const int32_t low = leftLow ? 19 : 29, high = leftLow ? 29 : 19;
    // how much darker than the forehead the other brow is
    float otherBand, otherAbove;
    browBand(image, p, high, 0, 0, upx, upy, iod, &otherBand, &otherAbove);
    if (otherAbove - otherBand < 10) return 0;
    const float diff = fabsf(hl - hr);
    // the band's luma a pixel at a time up from the fitted brow to a fifth past the difference
    float bands[256], aboves[256];
    const int32_t steps = std::min(255, (int32_t)(1.2f * diff));
    for (int32_t t = 0; t <= steps; ++t)
        browBand(image, p, low, (float)t * upx, (float)t * upy, upx, upy, iod, &bands[t], &aboves[t]);
    // the darkest from a third of the difference on (the middle of its run), with a lighter gap under it
    int32_t best = -1;
    for (int32_t t = (int32_t)ceilf(diff / 3); t <= steps; ++t)
        if (best < 0 || bands[t] < bands[best]) best = t;
    if (best < 0) return 0;
    int32_t top = best;
    while (top < steps && bands[top + 1] <= bands[best] + 4) ++top;
    float gap = 0;
    for (int32_t t = 0; t < best; ++t) gap = std::max(gap, bands[t]);
    // the bar under it: of the bands from the fitted brow up to the one
    // found, the one with the most lighter skin between it and that band
    // (the fitted brow can lie on the bar, or under it in the lens)
    float bar = 0, lighter = 0;
    for (int32_t t = best - 2; t >= 0; --t) {
        lighter = std::max(lighter, bands[t + 1]);
        bar = std::max(bar, lighter - bands[t]);
    }
    const float need = kBrowBand * (otherAbove - otherBand);
    if (aboves[best] - bands[best] < need || gap - bands[best] < need || bar < need) return 0;
    const float bestT = 0.5f * (float)(best + top);
    // the other brow's shape mirrored over the eyes' middle, at the height found
    // (the bar crosses the brow's outline as it likes: its shape is not the brow's)
    const float* eLow = leftLow ? le : re;
    const float* eHigh = leftLow ? re : le;
    const float ax = (re[0] - le[0]) / iod, ay = (re[1] - le[1]) / iod;  // along the eye line
    const float sink = diff - bestT;
    // the mirror image of the other brow's point j, about the low brow's eye
    auto mirrored = [&](int32_t j, float* x, float* y) {
        const float vx = (float)p[j][0] - eHigh[0], vy = (float)p[j][1] - eHigh[1];
        const float along = -(vx * ax + vy * ay), up = vx * upx + vy * upy - sink;
        *x = eLow[0] + along * ax + up * upx;
        *y = eLow[1] + along * ay + up * upy;
    };
    int32_t moved[10][2];
    for (int i = 0; i < 10; ++i) {
        float x, y;
        const int32_t j = kQfpMirrorOf[low + i];
        if (j >= 0) {
            mirrored(j, &x, &y);
        } else {
            // halfway between the mirror images of two points (kQfpMirrorMid)
            const int* m = nullptr;
            for (const auto& mid : kQfpMirrorMid)
                if (mid[0] == low + i) m = mid;
            if (!m) return 0;
            float x1, y1, x2, y2;
            mirrored(m[1], &x1, &y1);
            mirrored(m[2], &x2, &y2);
            x = 0.5f * (x1 + x2), y = 0.5f * (y1 + y2);
        }
        moved[i][0] = (int32_t)lroundf(x);
        moved[i][1] = (int32_t)lroundf(y);
    }
    memcpy(p[low], moved, sizeof(moved));
    return bestT;
}

namespace {
// A profile down the mouth's middle: rows of 0.02 eye distances down the face
// through (cx, cy), row `edge` on it, each the mean of 7 pixels across 0.2
// eye distances along the eyes (ex, ey).
struct MouthProfile {
    static constexpr int kMaxRows = 36;
    Colour rows[kMaxRows];
    bool Read(const QFP_CROPIMAGE* image, float cx, float cy, float d, float ex, float ey, int edge, int count)
    {
        if (count > kMaxRows) return false;
        const float nx = -ey, ny = ex;  // down the face
        const float step = d / 50.0f, half = 0.1f * d;
        for (int i = 0; i < count; ++i) {
            const float t = (float)(i - edge) * step, px = cx + t * nx, py = cy + t * ny;
            if (!segmentMean(image, px - half * ex, py - half * ey, px + half * ex, py + half * ey, 7, &rows[i]))
                return false;
        }
        return true;
    }
    // the mean luma, or redness (cr), of rows a to b
    float Mean(int a, int b, bool cr) const
    {
        float s = 0.0f;
        for (int i = a; i <= b; ++i) s += cr ? rows[i].cr : rows[i].y;
        return s / (float)(b - a + 1);
    }
    // the hue (degrees from blue towards red) of the mean chroma of rows a to b
    float Hue(int a, int b) const
    {
        float cb = 0.0f, cr = 0.0f;
        for (int i = a; i <= b; ++i) cb += rows[i].cb - 128.0f, cr += rows[i].cr - 128.0f;
        return atan2f(cr, cb) * (180.0f / (float)M_PI);
    }
    const Colour& operator[](int i) const { return rows[i]; }
};
}  // namespace

// An open smile's upper teeth under a darker upper lip read, in grey, like
// the skin over an upper lip: the mouth's searches then put the upper lip's
// outer edge on the teeth's lower edge and the whole mouth about one lip too
// low. Read up the mouth's middle from the fitted upper lip (rows of 0.02 eye
// distances, each the mean of 7 pixels across 0.2), such a fit has right
// above that edge a band less red and brighter than the skin (the teeth), and
// above that a band redder than the skin (the real upper lip).
float QFP_LiftMouthOffTeeth(const QFP_CROPIMAGE* image, int32_t p[95][2])
{
    if (!image || !image->pu8Plane || image->u32Format != QSVL_PAF_YUYV || !p) return 0.0f;
    QFP_EYELINE line;
    if (!QFP_EyeLineOf(p, &line)) return 0.0f;
    const float lx = line.lx, ly = line.ly, rx = line.rx, ry = line.ry, d = line.d;
    const float ex = line.ex, ey = line.ey, nx = line.nx, ny = line.ny;
    // the upper lip's outer middle, moved across onto the mouth's middle line
    const float ox = 0.5f * (float)(p[78][0] + p[84][0]) + 0.5f, oy = (float)p[78][1] + 0.5f;
    const float t0 = ((float)p[78][0] + 0.5f - ox) * nx + ((float)p[78][1] + 0.5f - oy) * ny;
    const float cx = ox + t0 * nx, cy = oy + t0 * ny;
    constexpr int kRows = 31, kEdge = 30;  // row kEdge is the fitted edge, 0 lies 0.6 eye distances above
    const float step = d / 50.0f;
    MouthProfile prof;
    if (!prof.Read(image, cx, cy, d, ex, ey, kEdge, kRows)) return 0.0f;
    auto mean = [&](int a, int b, bool cr) { return prof.Mean(a, b, cr); };
    // the teeth 0.02-0.1 eye distances above the edge; the real upper lip the
    // reddest row 0.1-0.4 above it; the skin 0.1-0.2 above that
    const float teethCr = mean(25, 29, true), teethY = mean(25, 29, false);
    int li = 10;
    for (int i = 10; i <= 25; ++i)
        if (prof[i].cr > prof[li].cr) li = i;
    const int s0 = std::max(0, li - 10), s1 = std::max(0, li - 5);
    const float skinCr = mean(s0, s1, true), skinY = mean(s0, s1, false), lipCr = prof[li].cr;
    // Teeth of a photo with washed-out colours (a small, strongly compressed
    // face) are barely less red than the skin: there a band much brighter than
    // the skin that is less red by a share of what the lip is redder counts too.
    const float lipRedder = lipCr - skinCr, teethPaler = skinCr - teethCr, teethBrighter = teethY - skinY;
    const bool teeth = (teethPaler > kTeethRedness && teethBrighter > kTeethBrightness) ||
                       (teethPaler > kPaleTeethShare * lipRedder && teethBrighter > kPaleTeethBrightness);
    if (!(lipRedder > kTeethRedness && teeth)) return 0.0f;
    // the red band's upper end: the first row above its reddest one that is
    // nearer the skin's redness than the lip's
    int top = li;
    while (top > s1 && prof[top - 1].cr > 0.5f * (skinCr + lipCr)) --top;
    const float found = (float)(kEdge - top) * step;
    // a mouth moved that far would lie nearer the eyes than mouths do: a
    // pale skin under the nose, not teeth
    const float mx = 0.5f * (float)(p[78][0] + p[84][0]) - 0.5f * (lx + rx);
    const float my = 0.5f * (float)(p[78][1] + p[84][1]) - 0.5f * (ly + ry);
    if ((mx * nx + my * ny - found) / d < kLowestLiftedMouth) return 0.0f;
    // the found edge tends to lie above the teacher's, the mouth is moved only
    // part of the way
    const float lift = kTeethLiftShare * found;
    const int32_t dx = (int32_t)lroundf(-lift * nx), dy = (int32_t)lroundf(-lift * ny);
    for (int i = 75; i < 95; ++i) p[i][0] += dx, p[i][1] += dy;
    return lift;
}

// The same mistake at the lower lip: on an open smile of a small or soft photo
// the searches put the lower lip's outer edge on the lower teeth's edge (the
// whole lower lip then lies on the teeth and the red lip under them is left
// out). Read down the mouth's middle from the fitted lower edge, such a fit has
// right above that edge a band less red and brighter than the chin's skin (the
// teeth), and under it a band redder than that skin (the real lower lip).
float QFP_DropLowerLipOffTeeth(const QFP_CROPIMAGE* image, int32_t p[95][2])
{
    if (!image || !image->pu8Plane || image->u32Format != QSVL_PAF_YUYV || !p) return 0.0f;
    QFP_EYELINE line;
    if (!QFP_EyeLineOf(p, &line)) return 0.0f;
    const float lx = line.lx, ly = line.ly, rx = line.rx, ry = line.ry, d = line.d;
    const float ex = line.ex, ey = line.ey, nx = line.nx, ny = line.ny;
    // the lower lip's outer middle; rows of 0.02 eye distances down the face
    // from 0.2 above it (row kEdge) to 0.5 under it, each the mean of 7
    // pixels across 0.2
    const float cx = (float)p[84][0] + 0.5f, cy = (float)p[84][1] + 0.5f;
    constexpr int kEdge = 10, kRows = 36;
    const float step = d / 50.0f;
    MouthProfile prof;
    if (!prof.Read(image, cx, cy, d, ex, ey, kEdge, kRows)) return 0.0f;
    auto mean = [&](int a, int b, bool cr) { return prof.Mean(a, b, cr); };
    // the teeth 0.02-0.08 eye distances above the edge; the real lower lip the
    // reddest row 0.02-0.24 under it; the chin's skin 0.04-0.12 under the red
    // band's lower end: the first row under the reddest one that is nearer
    // the skin's redness than the lip's (found twice: first against the skin
    // 0.1-0.2 under the reddest row, which a thick lip may still reach)
    const float teethCr = mean(kEdge - 4, kEdge - 1, true), teethY = mean(kEdge - 4, kEdge - 1, false);
    int li = kEdge + 1;
    for (int i = kEdge + 1; i <= kEdge + 12; ++i)
        if (prof[i].cr > prof[li].cr) li = i;
    const float lipCr = prof[li].cr;
    auto bandEnd = [&](float skin) {
        int e = li;
        while (e < kRows - 7 && prof[e + 1].cr > 0.5f * (skin + lipCr)) ++e;
        return e;
    };
    const int first = bandEnd(mean(li + 5, li + 10, true));
    const float skinCr = mean(first + 2, first + 6, true), skinY = mean(first + 2, first + 6, false);
    const float lipRedder = lipCr - skinCr, teethPaler = skinCr - teethCr, teethBrighter = teethY - skinY;
    const bool teeth = (teethPaler > kTeethRedness && teethBrighter > kTeethBrightness) ||
                       (teethPaler > kPaleTeethShare * lipRedder && teethBrighter > kPaleTeethBrightness);
    if (!(lipRedder > kTeethRedness && teeth)) return 0.0f;
    // the band's ends against that skin (above: the teeth)
    const float midCr = 0.5f * (skinCr + lipCr);
    const int bottom = bandEnd(skinCr);
    int top = li;
    while (top > kEdge - 4 && prof[top - 1].cr > midCr) --top;
    const float down = (float)(bottom - kEdge) * step, innerEdge = (float)(top - kEdge) * step;
    if (down <= 0.0f) return 0.0f;
    // a lower lip moved that far would lie further from the eyes than mouths do
    const float ox = 0.5f * (lx + rx), oy = 0.5f * (ly + ry);
    if (((cx - ox) * nx + (cy - oy) * ny + down) / d > kLowestDroppedLip) return 0.0f;
    // each lower point moved by its share of the middle's move: the share of
    // the middle's depth under the corners' line that a typical mouth's point
    // has (the corners stay)
    auto move = [&](int32_t i, float share, float by) {
        p[i][0] += (int32_t)lroundf(share * by * nx);
        p[i][1] += (int32_t)lroundf(share * by * ny);
    };
    // the inner lower lip to the band's upper end where it lies above that
    const float innerNow = ((float)p[93][0] + 0.5f - cx) * nx + ((float)p[93][1] + 0.5f - cy) * ny;
    if (innerEdge > innerNow) {
        const float by = innerEdge - innerNow;
        move(92, kInnerLowerSide, by), move(93, 1.0f, by), move(94, kInnerLowerSide, by);
    }
    move(82, kOuterLowerSide, down), move(83, kOuterLowerNear, down), move(84, 1.0f, down);
    move(85, kOuterLowerNear, down), move(86, kOuterLowerSide, down);
    return down;
}

// The opposite mistake on a closed mouth: the searches put the lower lip's
// outer edge on the shade under it, or on a grey beard (the chin's shade of a
// dark photo reads, in grey, like the lip's edge). Read down the mouth's
// middle from the inner lower lip, such a fit has its red band end well above
// the fitted edge, and skin, as little red as the chin's, from there down to it.
float QFP_RaiseLowerLipOffChin(const QFP_CROPIMAGE* image, int32_t p[95][2])
{
    if (!image || !image->pu8Plane || image->u32Format != QSVL_PAF_YUYV || !p) return 0.0f;
    QFP_EYELINE line;
    if (!QFP_EyeLineOf(p, &line)) return 0.0f;
    const float d = line.d, ex = line.ex, ey = line.ey, nx = line.nx, ny = line.ny;
    const float cx = (float)p[84][0] + 0.5f, cy = (float)p[84][1] + 0.5f;
    constexpr int kEdge = 20, kRows = 32;  // rows of 0.02 eye distances, 0.4 above the fitted edge to 0.22 under it
    const float step = d / 50.0f;
    // the inner lower lip's row: the lip lies between it and the fitted edge
    const float innerAt = ((float)p[93][0] + 0.5f - cx) * nx + ((float)p[93][1] + 0.5f - cy) * ny;
    const int inner = (int)floorf(innerAt / step) + kEdge;
    if (inner < 1 || inner > kEdge - 4) return 0.0f;
    MouthProfile prof;
    if (!prof.Read(image, cx, cy, d, ex, ey, kEdge, kRows)) return 0.0f;
    // the lower lip's reddest row; the chin's skin 0.06-0.2 under the fitted edge
    int li = inner + 1;
    for (int i = inner + 1; i <= kEdge; ++i)
        if (prof[i].cr > prof[li].cr) li = i;
    const float lipCr = prof[li].cr, skinCr = prof.Mean(kEdge + 3, kEdge + 10, true);
    if (lipCr - skinCr < kChinRedness) return 0.0f;
    // the red band's lower end, and no red between it and the fitted edge
    const float midCr = 0.5f * (skinCr + lipCr);
    int e = li;
    while (e < kEdge && prof[e + 1].cr > midCr) ++e;
    for (int i = e + 1; i <= kEdge; ++i)
        if (prof[i].cr > midCr) return 0.0f;
    const float gap = (float)(kEdge - e) * step;
    if (gap < kChinGap * d) return 0.0f;
    // the lip keeps some thickness under the inner lip
    const float up = std::min(kChinShare * gap, -innerAt - kThinnestLowerLip * d);
    if (up <= 0.0f) return 0.0f;
    auto move = [&](int32_t i, float share) {
        p[i][0] -= (int32_t)lroundf(share * up * nx);
        p[i][1] -= (int32_t)lroundf(share * up * ny);
    };
    move(82, kOuterLowerSide), move(83, kOuterLowerNear), move(84, 1.0f);
    move(85, kOuterLowerNear), move(86, kOuterLowerSide);
    return up;
}

namespace {
// How far above the fitted edge an open mouth's lower lip band ends on the
// line down the face through the outer lower point `outer` (eye distances),
// its inner point `inner` over it; *depth gets the inner point's height over
// the outer one (eye distances). 0 where the line shows no lip redder than
// the skin under the edge, lip down to the edge, or (where `needTeeth` asks for
// them) no teeth over the inner lip.
float openLipGap(const QFP_CROPIMAGE* image, const int32_t p[95][2], const QFP_EYELINE& line, int32_t outer,
                 int32_t inner, bool needTeeth, float* depth)
{
    const float d = line.d, nx = line.nx, ny = line.ny, step = d / 50.0f;
    const float cx = (float)p[outer][0] + 0.5f, cy = (float)p[outer][1] + 0.5f;
    constexpr int kEdge = 24, kRows = 35;  // rows of 0.02 eye distances, 0.48 above the fitted edge to 0.2 under it
    const float innerAt = ((float)p[inner][0] + 0.5f - cx) * nx + ((float)p[inner][1] + 0.5f - cy) * ny;
    const int in = (int)floorf(innerAt / step) + kEdge;
    *depth = -innerAt / d;
    if (in < 6 || in > kEdge - 5) return 0.0f;
    MouthProfile prof;
    if (!prof.Read(image, cx, cy, d, line.ex, line.ey, kEdge, kRows)) return 0.0f;
    // the chin's skin 0.06-0.2 under the fitted edge; the teeth the brightest
    // two rows of the 0.12 over the inner lip; the lip its reddest row under
    // the inner lip, its hue that of the band from the inner lip down to there
    const float skinCr = prof.Mean(kEdge + 3, kEdge + 10, true), skinY = prof.Mean(kEdge + 3, kEdge + 10, false);
    const float skinHue = prof.Hue(kEdge + 3, kEdge + 10);
    int t = in - 6;
    for (int i = in - 5; i < in; ++i)
        if (prof.Mean(i, i + 1, false) > prof.Mean(t, t + 1, false)) t = i;
    const float teethCr = prof.Mean(t, t + 1, true), teethY = prof.Mean(t, t + 1, false);
    int li = in + 1;
    for (int i = in + 1; i <= kEdge; ++i)
        if (prof[i].cr > prof[li].cr) li = i;
    const float lipCr = prof[li].cr, lipHue = prof.Hue(in + 1, li);
    const float lipRedder = lipCr - skinCr, teethPaler = skinCr - teethCr, teethBrighter = teethY - skinY;
    const bool teeth = (teethPaler > kTeethRedness && teethBrighter > kTeethBrightness) ||
                       (teethPaler > kPaleTeethShare * lipRedder && teethBrighter > kPaleTeethBrightness);
    if (!(lipRedder > kChinRedness && (teeth || !needTeeth))) return 0.0f;
    // a row of the lip: where the lip's and the skin's hues differ, nearer
    // the lip's hue (a glossy lip's paler rows keep its hue), else nearer its
    // redness
    const bool byHue = fabsf(lipHue - skinHue) >= kLipHue;
    const float midCr = 0.5f * (lipCr + skinCr);
    auto lipLike = [&](int i) {
        if (!byHue) return prof[i].cr > midCr;
        const float h = prof.Hue(i, i);
        return fabsf(h - lipHue) < fabsf(h - skinHue);
    };
    int e = li;
    while (e < kEdge && lipLike(e + 1)) ++e;
    for (int i = e + 1; i <= kEdge; ++i)
        if (lipLike(i)) return 0.0f;
    return (float)(kEdge - e) / 50.0f;
}
}  // namespace

// The same mistake on an open mouth: under a pale lower lip the skin can be
// nearly as red as the lip, and the searches put the lower lip's outer edge
// on it. Read down the face through the outer lower points 83-85, such a fit
// has teeth over the inner lip, then the lip's band, then, well above the
// fitted edge, rows whose hue is the skin's under the edge rather than the
// lip's (the raise above, by redness alone, finds the band running down to
// the fitted edge). The outer lower points go up towards the middle one of
// the three lines' band ends.
float QFP_RaiseOpenLowerLipOffChin(const QFP_CROPIMAGE* image, int32_t p[95][2])
{
    if (!image || !image->pu8Plane || image->u32Format != QSVL_PAF_YUYV || !p) return 0.0f;
    QFP_EYELINE line;
    if (!QFP_EyeLineOf(p, &line)) return 0.0f;
    // the three lines' band ends, the middle one's
    float gaps[3], depth = 0.0f;
    const int32_t outer[3] = {84, 83, 85}, inner[3] = {93, 92, 94};
    for (int k = 0; k < 3; ++k) {
        float dk;
        gaps[k] = openLipGap(image, p, line, outer[k], inner[k], k == 0, &dk);
        if (k == 0) depth = dk;
        if (gaps[k] < kOpenGap) return 0.0f;
    }
    std::sort(gaps, gaps + 3);
    // the lip keeps some thickness under the inner lip
    const float up = std::min(kOpenShare * gaps[1], depth - kThinnestLowerLip) * line.d;
    if (up <= 0.0f) return 0.0f;
    auto move = [&](int32_t i, float share) {
        p[i][0] -= (int32_t)lroundf(share * up * line.nx);
        p[i][1] -= (int32_t)lroundf(share * up * line.ny);
    };
    move(82, kOuterLowerSide), move(83, kOuterLowerNear), move(84, 1.0f);
    move(85, kOuterLowerNear), move(86, kOuterLowerSide);
    return up;
}

namespace {
// The widening of an open smile's mouth (eye distances unless said): the inner
// lips at least kWidenOpen apart; teeth in the opening's middle kWidenTeethY
// brighter and kWidenTeethCr less red (Cr levels) than the upper lip; the
// teeth's run from the middle bridges gaps of kWidenGap; the opening's dark
// corner looked for within kWidenDarkReach past the teeth's end, at least
// kWidenDarkerThanLip of the teeth's brightness over the lip darker than the
// lip, and the luma coming back up by kWidenLighter levels within kWidenBack
// past it; a corner moves out by kWidenMin to kWidenReach.
constexpr float kWidenOpen = 0.05f, kWidenTeethY = 15.0f, kWidenTeethCr = 4.0f, kWidenGap = 0.1f;
constexpr float kWidenDarkReach = 0.25f, kWidenDarkerThanLip = 0.1f, kWidenLighter = 20.0f, kWidenBack = 0.12f;
constexpr float kWidenMin = 0.03f, kWidenReach = 0.2f;
}  // namespace

// An open smile's mouth fitted too narrow: a corner that stands on the teeth
// or short of the opening's dark corner. Read from the opening's middle out
// along the inner lips' middle line and on past the fitted corner (each step
// the mean of a short segment across the line), a side whose teeth give way
// to a dark corner that lies beyond the fitted corner has its corner moved
// out to where the luma comes half way back up from that dark towards the
// skin past it, the side's points stretched with it.
float QFP_WidenOpenMouth(const QFP_CROPIMAGE* image, int32_t p[95][2])
{
    if (!image || !image->pu8Plane || image->u32Format != QSVL_PAF_YUYV || !p) return 0.0f;
    QFP_EYELINE line;
    if (!QFP_EyeLineOf(p, &line)) return 0.0f;
    const float d = line.d, nx = line.nx, ny = line.ny;
    auto at = [&](int i, float* x, float* y) { *x = (float)p[i][0] + 0.5f, *y = (float)p[i][1] + 0.5f; };
    float lx, ly, rx, ry;
    at(75, &lx, &ly), at(81, &rx, &ry);
    const float width = hypotf(rx - lx, ry - ly);
    if (width < 0.3f * d) return 0.0f;
    const float ux = (rx - lx) / width, uy = (ry - ly) / width;  // along the mouth, to its image-right corner
    const float open = (float)(p[93][0] - p[89][0]) * nx + (float)(p[93][1] - p[89][1]) * ny;
    if (open < kWidenOpen * d) return 0.0f;
    // a short segment across the line (down the face): its mean luma and redness
    const float half = std::max(1.0f, 0.015f * d);
    auto across = [&](float x, float y, Colour* out) {
        return segmentMean(image, x - half * nx, y - half * ny, x + half * nx, y + half * ny, 5, out);
    };
    // the opening's middle, 0.12 eye distances along the mouth
    const float cx = 0.5f * (float)(p[89][0] + p[93][0]) + 0.5f, cy = 0.5f * (float)(p[89][1] + p[93][1]) + 0.5f;
    Colour mid{0, 0, 0};
    for (int k = -3; k <= 3; ++k) {
        Colour c;
        if (!across(cx + 0.02f * (float)k * d * ux, cy + 0.02f * (float)k * d * uy, &c)) return 0.0f;
        mid.y += c.y / 7, mid.cr += c.cr / 7;
    }
    // the upper lip: the reddest of four spots between its outer and inner middles
    Colour lip{0, 0, -1};
    for (int k = 1; k <= 4; ++k) {
        const float f = (float)k / 5.0f;
        const Colour c = meanAt(image, (float)p[78][0] + f * (float)(p[89][0] - p[78][0]),
                                (float)p[78][1] + f * (float)(p[89][1] - p[78][1]));
        if (c.cr > lip.cr) lip = c;
    }
    // teeth in the middle, brighter and less red than the lip
    if (!(mid.y - lip.y > kWidenTeethY && lip.cr - mid.cr > kWidenTeethCr)) return 0.0f;
    auto isTeeth = [&](const Colour& c) { return c.y > 0.5f * (mid.y + lip.y) && c.cr < 0.5f * (mid.cr + lip.cr); };
    const float step = 0.01f * d;
    float moved = 0.0f;
    int32_t out[95][2];
    memcpy(out, p, sizeof(out));
    for (int side = 0; side < 2; ++side) {
        // the path: the opening's middle, the inner lips' middle on this side,
        // the inner corner, the corner, and on past it away from the inner lips' middle
        const int corner = side ? 81 : 75, inner = side ? 91 : 87, up = side ? 90 : 88, low = side ? 92 : 94;
        float px[4], py[4];
        px[0] = cx, py[0] = cy;
        px[1] = 0.5f * (float)(p[up][0] + p[low][0]) + 0.5f, py[1] = 0.5f * (float)(p[up][1] + p[low][1]) + 0.5f;
        at(inner, &px[2], &py[2]);
        at(corner, &px[3], &py[3]);
        float dx = px[3] - px[1], dy = py[3] - py[1];
        const float dl = hypotf(dx, dy);
        if (dl < 1.0f) continue;
        dx /= dl, dy /= dl;
        float len[4] = {0, 0, 0, 0};  // the path's length up to each of its points
        for (int k = 1; k <= 3; ++k) len[k] = len[k - 1] + hypotf(px[k] - px[k - 1], py[k] - py[k - 1]);
        auto pointAt = [&](float s, float* x, float* y) {
            if (s >= len[3]) {
                *x = px[3] + (s - len[3]) * dx, *y = py[3] + (s - len[3]) * dy;
                return;
            }
            int k = 1;
            while (k < 3 && s > len[k]) ++k;
            const float seg = len[k] - len[k - 1], f = seg > 0 ? (s - len[k - 1]) / seg : 0.0f;
            *x = px[k - 1] + f * (px[k] - px[k - 1]), *y = py[k - 1] + f * (py[k] - py[k - 1]);
        };
        // the profile, one step a hundredth of the eye distance, to past the farthest corner looked for
        constexpr int kMax = 160;
        float ys[kMax];
        bool teethAt[kMax];
        int n = 0;
        const float total = len[3] + (kWidenReach + kWidenBack) * d;
        for (float s = 0; s <= total && n < kMax; s += step, ++n) {
            float x, y;
            pointAt(s, &x, &y);
            Colour c;
            if (!across(x, y, &c)) break;
            teethAt[n] = isTeeth(c), ys[n] = c.y;
        }
        // the teeth's run from the middle
        const int gap = (int)lroundf(kWidenGap / 0.01f);
        int te = 0;
        for (int i = 0; i < n; ++i)
            if (teethAt[i])
                te = i;
            else if (i - te > gap)
                break;
        if (te == 0) continue;
        // past the teeth the opening's dark corner (the farthest of equally
        // dark steps), and the lightest step just past it
        const int reach = std::min(n - 1, te + (int)lroundf(kWidenDarkReach / 0.01f));
        int dk = te;
        for (int i = te; i <= reach; ++i)
            if (ys[i] <= ys[dk]) dk = i;
        const int back = std::min(n - 1, dk + (int)lroundf(kWidenBack / 0.01f));
        float light = ys[dk];
        for (int i = dk; i <= back; ++i) light = std::max(light, ys[i]);
        if (light - ys[dk] < kWidenLighter || (float)dk * step > len[3] + kWidenReach * d) continue;
        // a dark no darker than the lip: the shade of a fold in the cheek
        if (lip.y - ys[dk] < kWidenDarkerThanLip * (mid.y - lip.y)) continue;
        // only a corner short of the dark corner moves
        if ((float)dk * step < len[3]) continue;
        int found = dk;
        while (found < back && ys[found] < 0.5f * (ys[dk] + light)) ++found;
        const float go = std::min((float)found * step - len[3], kWidenReach * d);
        if (go < kWidenMin * d) continue;
        // this side's points moved out by their share of the half mouth
        const float mx = 0.5f * (lx + rx), my = 0.5f * (ly + ry);
        const float sgn = side ? 1.0f : -1.0f, halfW = sgn * ((px[3] - mx) * ux + (py[3] - my) * uy);
        if (halfW <= 1.0f) continue;
        for (int i = 75; i < 95; ++i) {
            const float a = sgn * (((float)p[i][0] + 0.5f - mx) * ux + ((float)p[i][1] + 0.5f - my) * uy) / halfW;
            if (a <= 0) continue;
            const float w = std::min(a, 1.0f);
            out[i][0] = p[i][0] + (int32_t)lroundf(w * go * dx);
            out[i][1] = p[i][1] + (int32_t)lroundf(w * go * dy);
        }
        moved += go;
    }
    memcpy(p, out, sizeof(out));
    return moved;
}

namespace {
// The lower lip over a red opening (eye distances unless said): the inner lips
// at least kRedOpen apart; the opening's middle band no less red (Cr levels)
// than the lips' bands over and under it, and kRedOpeningOverSkin redder than
// the skin kRedSkinFrom-kRedSkinTo over the upper lip (a photo without colour
// tells nothing); the lower lip moved up by kRedOpeningShare of the opening.
constexpr float kRedOpen = 0.05f, kRedOpeningOverSkin = 2.0f, kRedSkinFrom = 0.2f, kRedSkinTo = 0.1f;
constexpr float kRedOpeningShare = 0.8f;
}  // namespace

// A mouth fitted open whose opening is as red as its lips: the opening drawn
// lies on lip, not on teeth or the mouth's dark (a closed mouth whose lower
// lip went down onto the shade or beard under it, or an open one whose inner
// lower lip went onto the lip's red): the fit put the lower lip about one
// opening too low. Read down the mouth's middle (rows of 0.01 eye distances,
// each the mean of 7 pixels across 0.2): the opening between the inner lips'
// middles against the middle halves of the upper lip (from its outer middle
// to the inner one) and the lower lip, and the skin over the upper lip.
float QFP_RaiseLowerLipOverRedOpening(const QFP_CROPIMAGE* image, int32_t p[95][2])
{
    if (!image || !image->pu8Plane || image->u32Format != QSVL_PAF_YUYV || !p) return 0.0f;
    QFP_EYELINE line;
    if (!QFP_EyeLineOf(p, &line)) return 0.0f;
    const float d = line.d, nx = line.nx, ny = line.ny, ex = line.ex, ey = line.ey;
    const float open = ((float)(p[93][0] - p[89][0]) * nx + (float)(p[93][1] - p[89][1]) * ny) / d;
    if (open < kRedOpen) return 0.0f;
    // depths down the face from the opening's middle, in eye distances
    const float cx = 0.5f * (float)(p[89][0] + p[93][0]) + 0.5f, cy = 0.5f * (float)(p[89][1] + p[93][1]) + 0.5f;
    auto depth = [&](int i) { return (((float)p[i][0] + 0.5f - cx) * nx + ((float)p[i][1] + 0.5f - cy) * ny) / d; };
    const float h = 0.5f * open, upper = depth(78), lower = depth(84);
    const float upA = upper + 0.25f * (-h - upper), upB = -h - 0.25f * (-h - upper);
    const float loA = h + 0.25f * (lower - h), loB = lower - 0.25f * (lower - h);
    const float skA = upper - kRedSkinFrom, skB = upper - kRedSkinTo;
    float sum[4] = {0, 0, 0, 0};  // the opening, the upper lip, the lower lip, the skin
    int n[4] = {0, 0, 0, 0};
    const float half = 0.1f * d;
    const int first = (int)floorf(100.0f * skA), last = (int)ceilf(100.0f * loB);
    for (int i = first; i <= last; ++i) {
        const float t = 0.01f * (float)i;
        const bool in[4] = {fabsf(t) <= h, t >= upA && t <= upB, t >= loA && t <= loB, t >= skA && t <= skB};
        if (!in[0] && !in[1] && !in[2] && !in[3]) continue;
        const float px = cx + t * d * nx, py = cy + t * d * ny;
        Colour c;
        if (!segmentMean(image, px - half * ex, py - half * ey, px + half * ex, py + half * ey, 7, &c)) return 0.0f;
        for (int k = 0; k < 4; ++k)
            if (in[k]) sum[k] += c.cr, ++n[k];
    }
    for (int k = 0; k < 4; ++k) {
        if (n[k] == 0) return 0.0f;
        sum[k] /= (float)n[k];
    }
    if (sum[0] < 0.5f * (sum[1] + sum[2]) || sum[0] < sum[3] + kRedOpeningOverSkin) return 0.0f;
    const float by = kRedOpeningShare * open * d;
    auto move = [&](int32_t i, float share) {
        p[i][0] -= (int32_t)lroundf(share * by * nx);
        p[i][1] -= (int32_t)lroundf(share * by * ny);
    };
    move(82, kOuterLowerSide), move(83, kOuterLowerNear), move(84, 1.0f);
    move(85, kOuterLowerNear), move(86, kOuterLowerSide);
    move(92, kInnerLowerSide), move(93, 1.0f), move(94, kInnerLowerSide);
    return by;
}

namespace {

// A narrowed eye: its lids' middles (facing points) at most kLashNarrow of its
// width apart, its opening's darkest tenth kLashContrast levels under the
// skin under the eye. Each upper lid point is looked under along the eye's
// height, at most kLashReach of the eye's width and half the way to the
// facing lower lid point: the lash line is the darkest pixel there, as dark
// as kLashDark of the way from the opening's darkest tenth to the skin, and
// at least kLashStep of that way darker than the lid at and just above the
// point. The point goes down to where the luma first falls kLashLevel of the
// way from the lid to the lash line's darkest (onto the line, past its edge).
constexpr float kLashNarrow = 0.2f, kLashContrast = 100, kLashReach = 0.1f, kLashDark = 0.35f, kLashStep = 0.2f,
                kLashLevel = 0.75f;
constexpr int32_t kLashAbove = 3;  // how many pixels above a point its lid is read
// The lid moves only when the middle of its five points' moves is at least kLashLeast of the eye's width.
constexpr float kLashLeast = 0.04f;
// Past the outer corner (kLashWingFrom to kLashWingFrom + 0.1 of the eye's
// width along the eye line, within kLashWingAcross of it across) the darkest
// pixel is on average at least kLashWing of the way from the opening's
// darkest tenth to the skin.
constexpr float kLashWing = 0.25f, kLashWingFrom = 0.1f, kLashWingAcross = 0.1f;

}  // namespace

float QFP_UpperLidOnLashLine(const QFP_CROPIMAGE* image, int32_t p[95][2], int32_t first)
{
    if (!image || !image->pu8Plane || !p || image->u32Format != QSVL_PAF_YUYV || (first != 39 && first != 51)) return 0;
    const int32_t inner = first == 39 ? 45 : 51, outer = first == 39 ? 39 : 57;
    Opening e;
    if (!ReadOpening(image, p, first, inner, outer, &e)) return 0;
    const float w = e.w, nx = e.nx, ny = e.ny;  // n: towards the upper lid
    const float darkest = e.darkest, skin = e.skin;
    float open = 0;
    for (int k = 2; k <= 4; ++k)
        open += ((float)(p[first + k][0] - p[first + 12 - k][0]) * nx +
                 (float)(p[first + k][1] - p[first + 12 - k][1]) * ny) /
                3;
    if (open > kLashNarrow * w || skin - darkest < kLashContrast) return 0;
    const float range = skin - darkest;
    // A made-up eye's liner (or a frame or hair) runs on dark past the outer
    // corner, and its lid's edge is the liner's, not the lashes': such an eye
    // stays.
    const float ox = (float)p[outer][0], oy = (float)p[outer][1];
    float wing = 0;
    for (int i = 0; i < 3; ++i) {
        const float t = (kLashWingFrom + 0.05f * (float)i) * w;
        float m = 255;
        for (float s = -kLashWingAcross * w; s <= kLashWingAcross * w; s += 1.0f)
            m = std::min(m, meanAt(image, ox - t * e.ux + s * nx, oy - t * e.uy + s * ny).y);
        wing += m / 3;
    }
    if (wing < darkest + kLashWing * range) return 0;
    int32_t found[5] = {};
    for (int k = 1; k <= 5; ++k) {
        const int32_t a = first + k, b = first + 12 - k;
        const float ax = (float)p[a][0], ay = (float)p[a][1];
        const float gap = (ax - (float)p[b][0]) * nx + (ay - (float)p[b][1]) * ny;
        const int32_t reach = (int32_t)std::min(kLashReach * w, 0.5f * gap);
        auto at = [&](int32_t t) { return meanAt(image, ax - (float)t * nx, ay - (float)t * ny).y; };
        float lid = 0;
        for (int32_t t = -kLashAbove; t <= 0; ++t) lid = std::max(lid, at(t));
        float low = 256;
        int32_t lowAt = 0;
        for (int32_t t = 1; t <= reach; ++t)
            if (at(t) < low) low = at(t), lowAt = t;
        if (lowAt > 0 && low <= darkest + kLashDark * range && lid - low >= kLashStep * range) {
            const float level = lid - kLashLevel * (lid - low);
            int32_t t = 0;
            while (t < lowAt && at(t) > level) ++t;
            found[k - 1] = t;
        }
    }
    // the lid as a whole above the line, not a point or two a pixel off
    int32_t sorted[5];
    memcpy(sorted, found, sizeof(sorted));
    std::sort(sorted, sorted + 5);
    if ((float)sorted[2] < kLashLeast * w) return 0;
    float most = 0;
    for (int k = 1; k <= 5; ++k) {
        p[first + k][0] -= (int32_t)lroundf((float)found[k - 1] * nx);
        p[first + k][1] -= (int32_t)lroundf((float)found[k - 1] * ny);
        most = std::max(most, (float)found[k - 1]);
    }
    return most;
}

}  // extern "C"

namespace {

// An outer corner fitted on the lower lid under its eye's opening (a small,
// dim eye whose corner the fit put at the lower lid's outer end): straight
// above it, and kRiseIn of the eye's width inwards, the upper lash line (as
// dark as kRiseDark of the way from the opening's darkest tenth to the skin
// under the eye, looked for up to kRiseReach of the width) lies at least
// kRiseLow of the width away, where on an eye fitted right the corner lies on
// the lash line's end. The corner then goes kRiseShare of the way up to it,
// at most kRiseMost of the width.
constexpr float kRiseDark = 0.35f, kRiseIn = 0.1f, kRiseLow = 0.2f, kRiseReach = 0.5f, kRiseShare = 0.5f,
                kRiseMost = 0.15f;
// the opening's darkest tenth at least this many levels under the skin
constexpr float kRiseContrast = 40;

}  // namespace

extern "C" {

float QFP_OuterCornerIntoOpening(const QFP_CROPIMAGE* image, int32_t p[95][2], int32_t first)
{
    if (!image || !image->pu8Plane || !p || image->u32Format != QSVL_PAF_YUYV || (first != 39 && first != 51)) return 0;
    const int32_t outer = first == 39 ? 39 : 57, inner = first == 39 ? 45 : 51;
    Opening e;
    if (!ReadOpening(image, p, first, outer, inner, &e)) return 0;
    const float w = e.w, range = e.skin - e.darkest;
    if (range < kRiseContrast) return 0;
    const float dark = e.darkest + kRiseDark * range;
    // how far above (x, y) the lash line lies (-1: not within the reach)
    const int32_t reach = (int32_t)(kRiseReach * w);
    const auto lashAbove = [&](float x, float y) {
        for (int32_t t = 0; t <= reach; ++t)
            if (meanAt(image, x + (float)t * e.nx, y + (float)t * e.ny).y <= dark) return t;
        return -1;
    };
    const int32_t atCorner = lashAbove(e.x, e.y);
    const int32_t inwards = lashAbove(e.x - kRiseIn * w * e.ux, e.y - kRiseIn * w * e.uy);
    const int32_t low = std::min(atCorner, inwards);
    if (low < 0 || (float)low < kRiseLow * w) return 0;
    const float up = std::min(kRiseShare * (float)low, kRiseMost * w);
    // up across the line between the eyes' corners' middles (the roll read
    // from the corners moves least)
    const float lx = 0.5f * (float)(p[39][0] + p[45][0]), ly = 0.5f * (float)(p[39][1] + p[45][1]);
    const float rx = 0.5f * (float)(p[51][0] + p[57][0]), ry = 0.5f * (float)(p[51][1] + p[57][1]);
    const float d = hypotf(rx - lx, ry - ly);
    if (d < 8) return 0;
    float vx = -(ry - ly) / d, vy = (rx - lx) / d;
    if (vx * e.nx + vy * e.ny < 0) vx = -vx, vy = -vy;  // upwards
    const auto move = [&](int32_t i, float share) {
        p[i][0] += (int32_t)lroundf(share * up * vx);
        p[i][1] += (int32_t)lroundf(share * up * vy);
    };
    // The upper lid turns with the corner about the inner corner (each point
    // by its share of the way from the inner corner), so the lid keeps its
    // arch over the corners' line; the lower lid, fitted on its edge under
    // the white, stays.
    move(outer, 1.0f);
    for (int k = 1; k <= 5; ++k) move(first == 39 ? 39 + k : 57 - k, (float)(6 - k) / 6.0f);
    return up;
}

}  // extern "C"
