// Eyelashes and eye lines: a dark-on-white model cut to its drawn part,
// placed onto a corner, a lid point and the other corner of each eye (the
// row-mirrored model on the second eye) and the colour multiplied through it.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/internal/qmem_subpool.h"
#include "makeup/internal/qfm_bands.h"
#include "makeup/internal/qfm_render.h"

namespace {

using namespace qfm;

struct Variant {
    int32_t kind;
    int32_t lidPoint;  // 1 upper lid, 3 lower lid
    int32_t mode;      // placement mode
    uint8_t fill;
    bool lash;  // lashes invert after placement, lines before
};

constexpr Variant kUpperLash = {QFM_KIND_LASH_UP, 1, 3, 255, true};
constexpr Variant kLowerLash = {QFM_KIND_LASH_LOW, 3, 3, 255, true};
constexpr Variant kUpperLine = {QFM_KIND_LINE_UP, 1, 0, 0, false};
constexpr Variant kLowerLine = {QFM_KIND_LINE_LOW, 3, 0, 0, false};

// The row of the line through a and b at column x, rounded up the image (a
// lid point under the line is lifted onto it, never left a fraction under
// it). The same whichever end it is measured from, so the mirrored eye gets
// the mirrored lid: measured from the left end, it was rounded toward that
// end's row, a row apart between the two eyes where it lifted a lid point.
int32_t RowOnChord(QPOINT a, QPOINT b, int32_t x)
{
    int64_t num = (int64_t)a.y * (b.x - x) + (int64_t)b.y * (x - a.x), den = b.x - a.x;
    if (den < 0) num = -num, den = -den;
    return (int32_t)(num >= 0 ? num / den : -((-num + den - 1) / den));
}

// The lid's height at column x along the straight lines between the lid
// points (corner to corner), in sixteenths of a pixel; false outside the
// corners. The lash line's foot is looked for from there (FindLashFoot).
bool LidOnChordsAt16(const QPOINT lid[7], int32_t x, int32_t* y16)
{
    for (int i = 0; i < 6; ++i) {
        const QPOINT a = lid[i], b = lid[i + 1];
        const int32_t lo = a.x < b.x ? a.x : b.x, hi = a.x < b.x ? b.x : a.x;
        if (x < lo || x > hi) continue;
        if (a.x == b.x)
            *y16 = (a.y + b.y) * 8;
        else
            *y16 = a.y * 16 + (int32_t)((int64_t)(b.y - a.y) * (x - a.x) * 16 / (b.x - a.x));
        return true;
    }
    return false;
}

// The lid's height at column x along the lid points (corner to corner), in
// sixteenths of a pixel; false outside the corners. The points are joined by
// a curve with no corners at them: a cubic between each two, its slope at a
// point that of the parabola through it and its neighbours but no steeper
// than three times the slope to either neighbour, and flat where the lid
// turns there, so that between two points it never runs past either's
// depth (the arch gets no new peak and no dip); the corners stay where they
// are. Slopes and turns are those of the points' depths under the straight
// line between the corners, not of their rows: on a tilted eye (a rolled
// head, or a lid sloping down to a low outer corner) the row of a point next
// to the lower corner is often the lid's lowest, and the curve held flat
// there bent at it (the 12 MP close-up's lower liner, its lower lid falling
// 12 rows over the 24 columns from the outer corner to the next point and
// then running on level: its depth still grows there). Joined by straight
// lines, a liner sat on them showed a corner at each point on a close-up (a
// 200-px eye). Points out of order along the eye (or two in one column) are
// joined by straight lines.
bool LidAt16(const QPOINT lid[7], int32_t x, int32_t* y16)
{
    // the points left to right
    QPOINT p[7];
    if (!LidPointsInOrder(lid, p)) return LidOnChordsAt16(lid, x, y16);
    if (x < p[0].x || x > p[6].x) return false;
    int s = 0;
    while (s < 5 && x > p[s + 1].x) ++s;
    if (x == p[s].x || x == p[s + 1].x) {
        *y16 = (x == p[s].x ? p[s].y : p[s + 1].y) * 16;
        return true;
    }
    // the points' depths under the corners' line, in 1/256 of a row, and the
    // curve's slopes in 1/65536 of that a column
    constexpr int64_t kOne = 65536;
    int64_t depth[7], h[6], dy[6], m[7];
    LidDepths(p, depth);
    for (int i = 0; i < 6; ++i) h[i] = p[i + 1].x - p[i].x, dy[i] = depth[i + 1] - depth[i];
    LidSlopes(h, dy, m);
    // the cubic (Hermite) between p[s] and p[s + 1], t of the way along in 1/65536
    const int64_t hs = h[s], t = (int64_t)(x - p[s].x) * kOne / hs, u = kOne - t;
    const int64_t rise = (3 * kOne - 2 * t) * t / kOne * t;  // (3t^2 - 2t^3), kOne^2 is 1
    const int64_t lead = t * u / kOne * u;                   // t (1 - t)^2
    const int64_t tail = t * t / kOne * u;                   // t^2 (1 - t), taken off
    const int64_t num = dy[s] * rise + (hs * m[s] / kOne) * lead - (hs * m[s + 1] / kOne) * tail;
    const int64_t den = kOne * kOne;
    const int64_t at = LidChordAt256(p, x) + depth[s] + (num >= 0 ? (num + den / 2) / den : -((-num + den / 2) / den));
    *y16 = (int32_t)(at >= 0 ? (at + 8) / 16 : -((-at + 8) / 16));
    return true;
}

// A lid is an arch: from corner to corner its slope turns one way only. A
// point under the arch its neighbours span (on a squint, an outer lid point
// left low under a steep rise) is lifted onto it, or the line would follow an
// S. The arch is the upper hull of the seven points in order of x.
void ArchLid(const QPOINT in[7], QPOINT out[7])
{
    std::memcpy(out, in, sizeof(QPOINT) * 7);
    const bool rev = in[6].x < in[0].x;
    for (int i = 0; i < 6; ++i)  // points out of order along the eye: no arch to speak of
        if (rev ? in[i + 1].x > in[i].x : in[i + 1].x < in[i].x) return;
    int hull[7], n = 0;
    for (int k = 0; k < 7; ++k) {
        const int i = rev ? 6 - k : k;
        while (n >= 2) {
            const QPOINT a = in[hull[n - 2]], b = in[hull[n - 1]], c = in[i];
            // b stays when it lies above the chord a-c (y down)
            const int64_t cross = (int64_t)(b.x - a.x) * (c.y - a.y) - (int64_t)(b.y - a.y) * (c.x - a.x);
            if (cross > 0) break;
            --n;
        }
        hull[n++] = i;
    }
    for (int i = 1; i < 6; ++i)
        for (int j = 0; j + 1 < n; ++j) {
            const QPOINT a = in[hull[j]], b = in[hull[j + 1]];
            const int32_t lo = a.x < b.x ? a.x : b.x, hi = a.x < b.x ? b.x : a.x;
            if (in[i].x < lo || in[i].x > hi || a.x == b.x) continue;
            const int32_t y = RowOnChord(a, b, in[i].x);
            if (y < out[i].y) out[i].y = y;
            break;
        }
}

// The lid's arch: the upper lid's points arched upward, the lower lid's the
// other way (the arch of the points turned upside down).
void LidArch(const QPOINT lidIn[7], bool lower, QPOINT lid[7])
{
    if (!lower) {
        ArchLid(lidIn, lid);
        return;
    }
    QPOINT flipped[7];
    for (int i = 0; i < 7; ++i) flipped[i] = QPOINT{lidIn[i].x, -lidIn[i].y};
    ArchLid(flipped, lid);
    for (int i = 0; i < 7; ++i) lid[i].y = -lid[i].y;
}

// Upper art: the lash line's foot the pixels show under each column between
// the corners, smoothed along the lid (an eighth of the eye's width: one
// column's stray edge must not kink the line), in sixteenths of a pixel; a
// column whose own foot does not show takes its neighbours' when they show it
// on both sides (the art there was neither held up nor cut, a notch in the
// stroke), -1 where none shows. Columns past the corners are marked -1 in
// `seen`.
void FindLashFoot(const QPOINT lid[7], bool lower, const QFM_MASK& m, const QSVL_OFFSCREEN* img, float eyeWidth,
                  int32_t span, bool holdLifts, int32_t* raw, int32_t* seen, int32_t* foot, int32_t* footLine)
{
    const int32_t w = m.rcMask.right - m.rcMask.left;
    int32_t lifts = 0;  // raw[] holds the columns' lifts over the lid for a while
    for (int32_t c = 0; c < w; ++c) {
        raw[c] = 0;
        seen[c] = 0;
        foot[c] = -1;
        int32_t ly16, from16;
        if (!LidAt16(lid, m.rcMask.left + c, &ly16) || !LidOnChordsAt16(lid, m.rcMask.left + c, &from16)) {
            seen[c] = -1;  // past the corners: never moved
            continue;
        }
        // looked for from the straight lines between the points: from the
        // curve, a row higher in places, the search on a 57-px eye under a
        // crease found the crease five rows over a soft lash line
        if (!lower && img && LashLineFoot(img, m.rcMask.left + c, from16 / 16, eyeWidth, &foot[c]))
            raw[lifts++] = ly16 / 16 - foot[c];
    }
    // `holdLifts` (the upper liner): the lifts held near their median, as the
    // lid points' are. A lid shaded down to a crease over the lash line read
    // as one dark band with the line under it, and the columns there went up
    // to the crease (the close-up's outer fifth 11-14 px over its lid points,
    // the lash line under it bare).
    if (holdLifts && lifts > 0) {
        std::nth_element(raw, raw + lifts / 2, raw + lifts);
        const int32_t most = raw[lifts / 2] + (int32_t)(eyeWidth / 50.0f) + 1;
        for (int32_t c = 0; c < w; ++c) {
            int32_t ly16;
            raw[c] = 0;
            if (foot[c] >= 0 && LidAt16(lid, m.rcMask.left + c, &ly16) && ly16 / 16 - foot[c] > most)
                foot[c] = ly16 / 16 - most;
        }
    } else {
        for (int32_t c = 0; c < lifts; ++c) raw[c] = 0;
    }
    const int32_t reachFoot = span / 16 > 2 ? span / 16 : 2;
    for (int32_t c = 0; c < w; ++c) {
        int32_t sum = 0, n = 0, before = 0, after = 0;
        for (int32_t k = c - reachFoot; k <= c + reachFoot; ++k)
            if (k >= 0 && k < w && foot[k] >= 0) sum += foot[k], ++n, (k < c ? before : after)++;
        const bool held = foot[c] >= 0 || (seen[c] >= 0 && before > 0 && after > 0);
        footLine[c] = n > 0 && held ? (sum * 16 + n / 2) / n : -1;  // sixteenths
    }
}

// Each inked column's move (sixteenths of a pixel) that puts the art's edge
// toward the eye on the lid's arch, at most `most` pixels, held up onto the
// lash line's foot, and faded out near the corners (the move up onto the foot
// too: past the corners the art stays where it was placed, and a full move
// next to them left a hook under the outer corner); `seen` turns 1 where it
// was measured, and `cutLine` (the foot) goes down with the art left under
// the foot next to a corner.
void MeasureColumnMoves(const QPOINT lid[7], bool lower, const QFM_MASK& m, int32_t span, int32_t most,
                        const int32_t* footLine, int32_t* raw, int32_t* seen, int32_t* cutLine)
{
    const int32_t w = m.rcMask.right - m.rcMask.left, ht = m.rcMask.bottom - m.rcMask.top;
    for (int32_t c = 0; c < w; ++c) {
        int32_t ly16;
        if (seen[c] < 0 || !LidAt16(lid, m.rcMask.left + c, &ly16)) continue;
        // the edge: the ink nearest the eye, at least two fifths of the column's
        // darkest, found to a sixteenth of a pixel where it crosses that level
        int32_t peak = 0;
        for (int32_t r = 0; r < ht; ++r)
            if (m.pu8Data[(int64_t)r * m.i32Pitch + c] > peak) peak = m.pu8Data[(int64_t)r * m.i32Pitch + c];
        if (peak < 24) continue;
        const int32_t thr = peak * 2 / 5;
        int32_t edge16 = -1;
        for (int32_t k = 0; k < ht && edge16 < 0; ++k) {
            const int32_t r = lower ? k : ht - 1 - k;
            const int32_t v = m.pu8Data[(int64_t)r * m.i32Pitch + c];
            if (v < thr) continue;
            // the neighbour on the eye's side is below the level: the crossing lies between
            const int32_t nr = lower ? r - 1 : r + 1;
            const int32_t nv = nr >= 0 && nr < ht ? m.pu8Data[(int64_t)nr * m.i32Pitch + c] : 0;
            const int32_t frac = v > nv ? (v - thr) * 16 / (v - nv) : 0;
            edge16 = r * 16 + (lower ? -frac : frac);
        }
        if (edge16 < 0) continue;
        int32_t d = ly16 - (m.rcMask.top * 16 + edge16);
        d = d < -most * 16 ? -most * 16 : (d > most * 16 ? most * 16 : d);
        // near the corners (where the anchors hold) the move fades out
        const int32_t x = m.rcMask.left + c, ramp = span / 8 > 0 ? span / 8 : 1;
        int32_t near = x - (lid[0].x < lid[6].x ? lid[0].x : lid[6].x);
        const int32_t other = (lid[0].x < lid[6].x ? lid[6].x : lid[0].x) - x;
        if (other < near) near = other;
        // the lash line the pixels show: the art goes up onto it where the
        // lid points lie on the eye
        if (footLine[c] >= 0) {
            int32_t up = (footLine[c] + 8) - (m.rcMask.top * 16 + edge16);
            up = up < -most * 16 ? -most * 16 : up;
            if (up < d) d = up;
        }
        // eased in and out (3u^2 - 2u^3 of the way, u = near / ramp, in
        // 1/4096): a straight fade bent the line where it ended, by the
        // move over the ramp's width (0.4 of a row a column by the 12 MP
        // close-up's outer corner, where the lower lid falls 10 rows under
        // the art placed on the corners)
        if (near >= ramp) {
            raw[c] = d;
        } else {
            const int64_t u = (int64_t)(near > 0 ? near : 0) * 4096 / ramp;
            raw[c] = (int32_t)(d * (u * u / 4096 * (3 * 4096 - 2 * u) / 4096) / 4096);
        }
        seen[c] = 1;
        // the cut under the foot fades with the move: where the art is left
        // under the foot next to a corner, it is cut at its own moved edge
        // instead (a full cut there left a hairline tail to the corner and
        // the flick past it apart, a speck)
        const int32_t left = m.rcMask.top * 16 + edge16 + raw[c] - footLine[c];
        if (footLine[c] >= 0 && near < ramp && left > 0) cutLine[c] = footLine[c] + left * (ramp - near) / ramp;
    }
}

// The moves smoothed over a twelfth of the eye's width: columns without ink
// take their inked neighbours' moves, and no column is moved onto the eye.
void SmoothColumnMoves(bool lower, int32_t w, int32_t span, const int32_t* raw, const int32_t* seen, int32_t* shift)
{
    const int32_t half = span / 24 > 2 ? span / 24 : 2;
    for (int32_t c = 0; c < w; ++c) {
        int32_t sum = 0, n = 0;
        for (int32_t k = c - half; k <= c + half && seen[c] >= 0; ++k)
            if (k >= 0 && k < w && seen[k] > 0) {
                sum += raw[k];
                ++n;
            }
        shift[c] = n > 0 ? (int32_t)((int64_t)sum / n) : 0;  // sixteenths of a pixel
        // the smoothing never moves the art onto the eye: where the lid peaks
        // between two points the column keeps its own move off the eye
        const int32_t own = raw[c];
        if (seen[c] > 0 && (lower ? own > shift[c] : own < shift[c])) shift[c] = own;
    }
}

// The art with each column moved by its share (between two rows where the
// share has a fraction), nothing under `cutLine` (the lash line's foot), and the rows
// above the image cut; it replaces `placed`.
int32_t ShiftColumns(QMEM_HANDLE h, OwnedMask& placed, int32_t most, const int32_t* shift, const int32_t* cutLine)
{
    QFM_MASK& m = placed.m;
    const int32_t w = m.rcMask.right - m.rcMask.left, ht = m.rcMask.bottom - m.rcMask.top;
    const QRECT r = {m.rcMask.left, m.rcMask.top - most, m.rcMask.right, m.rcMask.bottom + most};
    OwnedMask moved(h);
    if (QFM_AllocMask(h, &moved.m, &r) != 0) return QFM_ERR_NOMEM;
    QFM_FillMask(&moved.m, 0);
    const int32_t mh = ht + 2 * most;
    const int64_t pitch = m.i32Pitch, outPitch = moved.m.i32Pitch;
    for (int32_t c = 0; c < w; ++c) {
        // row y takes the source row y0 + y and the fraction f of the next
        // one (in sixteenths), the same fraction all down the column
        const int32_t ys = -most * 16 - shift[c];
        const int32_t y0 = ys >= 0 ? ys / 16 : -((-ys + 15) / 16), f = ys - y0 * 16;
        // never under the lash line's foot: that is the eye's white or iris
        // (the row under the foot keeps a third, the rows below nothing)
        const int32_t soft = cutLine[c] >= 0 ? cutLine[c] / 16 - r.top + 1 : mh;
        const int32_t from = -1 - y0 > 0 ? -1 - y0 : 0;
        int32_t to = ht - y0 < mh ? ht - y0 : mh;
        to = to < soft + 1 ? to : soft + 1;
        const uint8_t* src = m.pu8Data + c;
        uint8_t* dst = moved.m.pu8Data + c;
        for (int32_t y = from; y < to; ++y) {
            const int32_t k = y0 + y;
            const int32_t a = k >= 0 ? src[k * pitch] : 0, b = k + 1 < ht ? src[(k + 1) * pitch] : 0;
            const int32_t v = (a * (16 - f) + b * f + 8) / 16;
            dst[y * outPitch] = (uint8_t)(y == soft ? v / 3 : v);
        }
    }
    // the mask must not start above the image: cut the rows above 0
    QFM_MASK view = moved.m;
    if (r.top < 0) {
        const QRECT in = {r.left, 0, r.right, r.bottom};
        QFM_ClipMask(&view, &moved.m, &in);
    }
    OwnedMask out(h);
    if (QFM_AllocMask(h, &out.m, &view.rcMask) != 0) return QFM_ERR_NOMEM;
    QFM_CopyMaskOverlap(&view, &out.m);
    QFM_FreeMask(h, &placed.m);
    placed.m = out.m;
    out.m = QFM_MASK{};
    return 0;
}

// The placed art sits on the lid as the three anchors see it; a lid that
// rises steeply from one corner and falls to the other (a squinting or turned
// eye) leaves it floating off the lid between the anchors. Between the corners
// each column is moved so that the art's edge toward the eye (the lowest ink
// of upper art, the highest of lower art) lies on the lid points' arch (moves
// smoothed over a twelfth of the eye's width, at most a sixth of the eye's
// width, fading out over the eighth of the width next to each corner); what
// lies past the corners stays.
int32_t SitOnLid(QMEM_HANDLE h, const QPOINT lidIn[7], bool lower, OwnedMask& placed, const QSVL_OFFSCREEN* img,
                 float eyeWidth, bool holdLifts)
{
    QPOINT lid[7];
    LidArch(lidIn, lower, lid);
    const QFM_MASK& m = placed.m;
    const int32_t w = m.rcMask.right - m.rcMask.left, ht = m.rcMask.bottom - m.rcMask.top;
    if (w < 1 || ht < 1) return 0;
    const int32_t span = lid[6].x > lid[0].x ? lid[6].x - lid[0].x : lid[0].x - lid[6].x;
    const int32_t most = span / 6;
    if (most < 1) return 0;
    Scratch shiftBuf(h, (int64_t)w * 6 * 4);
    if (!shiftBuf.p) return QFM_ERR_NOMEM;
    int32_t* raw = (int32_t*)shiftBuf.p;
    int32_t* shift = raw + w;
    int32_t* seen = raw + 2 * w;  // 1 where the column has ink to measure, -1 past the corners
    int32_t* foot = raw + 3 * w;  // upper art: the lash line's foot from the pixels, -1 where none shows
    int32_t* footLine = raw + 4 * w;
    int32_t* cutLine = raw + 5 * w;  // where the art is cut under the foot
    FindLashFoot(lid, lower, m, img, eyeWidth, span, holdLifts, raw, seen, foot, footLine);
    std::memcpy(cutLine, footLine, sizeof(int32_t) * w);
    MeasureColumnMoves(lid, lower, m, span, most, footLine, raw, seen, cutLine);
    SmoothColumnMoves(lower, w, span, raw, seen, shift);
    return ShiftColumns(h, placed, most, shift, cutLine);
}

// A liner's art placed on the corners and the lid's middle point with the
// stroke as thick for the eye's width as in the art: placed by the three
// points alone, the art's height went with the lid's depth (or height), and
// a shallow eye's lower liner came out a hairline (a mask peak of 12 of 255
// on a 46-px eye) where a deep eye of the same width got a full stroke; the
// upper liner on a smiling, narrowed eye was a hairline along the lid ending
// in the full wing (placed by the corners alone), and an eye open wider than
// the art's got a heavier stroke than its width asks. The art is placed
// turned and scaled with the corner line (as the wing is), then each column
// is moved along the eye's height so that its ink's middle (the lower liner)
// or its lower edge (the upper liner, whose edge toward the eye sits on the
// lash line) lies where the three points put it.
int32_t PlaceLineAtItsThickness(QTHR_POOL* pool, QMEM_HANDLE h, const QFM_MASK* model, const QPOINT a[3],
                                const QPOINT onLid[3], bool lower, uint8_t fill, OwnedMask& placed)
{
    const int32_t mx = a[2].x - a[0].x, my = a[2].y - a[0].y;
    const int32_t ex = onLid[2].x - onLid[0].x, ey = onLid[2].y - onLid[0].y;
    const float lenArt = std::sqrt((float)mx * mx + (float)my * my), len = std::sqrt((float)ex * ex + (float)ey * ey);
    // no eye to speak of: the art on the three points as they are
    auto onPoints = [&]() {
        return lower ? PlaceMask(pool, h, model, a, onLid, &placed.m, 3, fill)
                     : PlaceMaskOnAnchors(pool, h, model, a, onLid, &placed.m, fill);
    };
    if (lenArt < 1.0f || len < 2.0f || ex == 0) return onPoints();
    // the middle point's depth under the corner line, in the art and on the
    // eye, each in its corner line's lengths
    const float artDepth = ((float)(a[1].y - a[0].y) * mx - (float)(a[1].x - a[0].x) * my) / (lenArt * lenArt);
    const float eyeDepth =
        ((float)(onLid[1].y - onLid[0].y) * ex - (float)(onLid[1].x - onLid[0].x) * ey) / (len * len);
    if (std::fabs(artDepth) < 0.01f) return onPoints();
    const QPOINT from[3] = {a[0], a[2], QPOINT{a[0].x + my, a[0].y - mx}};
    const QPOINT to[3] = {onLid[0], onLid[2], QPOINT{onLid[0].x + ey, onLid[0].y - ex}};
    int32_t rc = PlaceMaskOnAnchors(pool, h, model, from, to, &placed.m, fill);
    if (rc != 0 || !placed.m.pu8Data) return rc;
    QFM_MASK& m = placed.m;
    const int32_t w = m.rcMask.right - m.rcMask.left, ht = m.rcMask.bottom - m.rcMask.top;
    if (w < 1 || ht < 1) return 0;
    // ink a row d under the corner line goes to d * (stretch - 1) further
    // down, the share of a move across the line that shows along a column
    const float stretch = eyeDepth / artDepth, along = (float)ex * ex / (len * len);
    const float k = ((stretch > 0.0f ? stretch : 0.0f) - 1.0f) * along;
    Scratch buf(h, (int64_t)w * 2 * 4);
    if (!buf.p) return QFM_ERR_NOMEM;
    int32_t* shift = (int32_t*)buf.p;
    int32_t* cutLine = shift + w;
    int32_t most = 0;
    for (int32_t c = 0; c < w; ++c) {
        cutLine[c] = -1;
        shift[c] = 0;
        int64_t sum = 0, rows = 0;
        int32_t peak = 0;
        for (int32_t r = 0; r < ht; ++r) {
            const int32_t v = m.pu8Data[(int64_t)r * m.i32Pitch + c];
            sum += v;
            rows += (int64_t)v * (2 * r + 1);
            peak = v > peak ? v : peak;
        }
        if (sum == 0) continue;
        const float x = m.rcMask.left + c + 0.5f;
        const float chord = onLid[0].y + (float)ey * (x - onLid[0].x) / ex;
        // the upper stroke's lower edge: its middle and half its thickness
        // (its ink over the column's strongest)
        const float held = m.rcMask.top + (float)rows / (2.0f * sum) + (lower ? 0.0f : 0.5f * (float)sum / peak);
        shift[c] = (int32_t)std::lround((held - chord) * k * 16.0f);  // sixteenths of a row
        const int32_t rowsMoved = (shift[c] < 0 ? -shift[c] : shift[c]) / 16 + 1;
        if (rowsMoved > most) most = rowsMoved;
    }
    return most > 0 ? ShiftColumns(h, placed, most, shift, cutLine) : 0;
}

// Past the outer corner only art that rises outward stays (a flick, lashes
// sweeping up): what runs on flat or hangs below the corner there lies on the
// skin beside the eye, where no lid is. Kept: pixels above the line rising at
// half a pixel a pixel from the corner, with a one-pixel soft edge. A column
// is read `colAt` of a pixel right of its centre: the upper liner and the
// lashes read it at its centre, where the points lie (read half a pixel
// right, the mirrored eye's columns lay a pixel further past its corner than
// the first eye's, and its flick and its outer lashes were cut harder); the
// lower liner at +0.5.
void KeepRisingPastCorner(QTHR_POOL* pool, QFM_MASK* m, QPOINT outer, QPOINT inner, float colAt)
{
    const float ux0 = (float)(outer.x - inner.x), uy0 = (float)(outer.y - inner.y);
    const float len = std::sqrt(ux0 * ux0 + uy0 * uy0);
    if (len < 1.0f || !m->pu8Data) return;
    const float ux = ux0 / len, uy = uy0 / len;
    // the normal pointing up (toward smaller y) in the image
    const float nx = uy > 0 ? -uy : uy, ny = uy > 0 ? ux : -ux;
    const float upx = ny <= 0 ? nx : -nx, upy = ny <= 0 ? ny : -ny;
    qfm::ReweighMaskPixels(pool, m, [=](int32_t x, int32_t y, uint8_t v) -> uint8_t {
        const float dx = x + colAt - outer.x, dy = y + 0.5f - outer.y;
        const float along = dx * ux + dy * uy;
        if (along <= 0.5f) return v;
        const float up = dx * upx + dy * upy, over = up - 0.5f * along + 0.5f;
        if (over >= 1.0f) return v;
        return over <= 0 ? 0 : (uint8_t)(v * over + 0.5f);
    });
}

// The liner's wing: the art past the outer corner placed by the two corners
// alone (turned and scaled with the line from corner to corner, as tall for
// its length as in the art), so that it rises from that line at the art's own
// angle however open the eye is. Placed on the lid's middle too, as the rest
// of the art is, a squinting eye (a low lid over a long eye) squashed it flat,
// the cut of what runs on flat past the corner took most of it, and where the
// lash line falls steeply into the corner the stroke ended in a low hook. The
// stroke placed on the lid's middle fades out over the first twentieth of the
// eye's width past the corner under the wing, so that it runs on into the
// wing without a gap.
int32_t PlaceWing(QTHR_POOL* pool, QMEM_HANDLE h, const QFM_MASK* model, const QPOINT a[3], const QPOINT eye[3],
                  OwnedMask& placed)
{
    const int32_t mx = a[2].x - a[0].x, my = a[2].y - a[0].y, ex = eye[2].x - eye[0].x, ey = eye[2].y - eye[0].y;
    const float len = std::sqrt((float)ex * ex + (float)ey * ey);
    if (len < 2.0f || (mx == 0 && my == 0)) return 0;
    // the third point: a quarter turn from the corner line on both sides
    const QPOINT from[3] = {a[0], a[2], QPOINT{a[0].x + my, a[0].y - mx}};
    const QPOINT to[3] = {eye[0], eye[2], QPOINT{eye[0].x + ey, eye[0].y - ex}};
    OwnedMask wing(h);
    int32_t rc = PlaceMaskOnAnchors(pool, h, model, from, to, &wing.m, 0);
    if (rc != 0 || !wing.m.pu8Data) return rc;
    QRECT r;
    QFM_UnionRect(&r, &placed.m.rcMask, &wing.m.rcMask);
    OwnedMask out(h);
    if (QFM_AllocMask(h, &out.m, &r) != 0) return QFM_ERR_NOMEM;
    const float ux = -ex / len, uy = -ey / len, ramp = len / 20.0f > 1.0f ? len / 20.0f : 1.0f;
    auto at = [](const QFM_MASK& m, int32_t x, int32_t y) -> int32_t {
        const QRECT& k = m.rcMask;
        return x >= k.left && x < k.right && y >= k.top && y < k.bottom
                   ? m.pu8Data[(int64_t)(y - k.top) * m.i32Pitch + (x - k.left)]
                   : 0;
    };
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            // how far past the outer corner, along the line from the inner one
            // (a column from its centre, where the points lie)
            const float along = (x - eye[0].x) * ux + (y + 0.5f - eye[0].y) * uy;
            const int32_t own = at(placed.m, x, y);
            int32_t v = own;
            if (along > 0) {
                const int32_t fade = along >= ramp ? 0 : (int32_t)(own * (1.0f - along / ramp) + 0.5f);
                const int32_t w = at(wing.m, x, y);
                v = w > fade ? w : fade;
            }
            out.m.pu8Data[(int64_t)(y - r.top) * out.m.i32Pitch + (x - r.left)] = (uint8_t)v;
        }
    QFM_FreeMask(h, &placed.m);
    placed.m = out.m;
    out.m = QFM_MASK{};
    return 0;
}

// The liner's columns from the lid an eighth of the eye's width inside the
// outer corner out to the mask's outer end: `first` is the innermost one,
// `out` the outward step and `n` how many. False when there is nothing to
// walk (an empty mask or an eye too narrow).
struct CornerColumns {
    int32_t ht, out, first, n;
};

bool OuterCornerColumns(const QFM_MASK* m, QPOINT outer, QPOINT inner, CornerColumns* c)
{
    const int32_t w = m->rcMask.right - m->rcMask.left, ht = m->rcMask.bottom - m->rcMask.top;
    const int32_t span = outer.x > inner.x ? outer.x - inner.x : inner.x - outer.x;
    if (w < 2 || ht < 1 || span < 8 || !m->pu8Data) return false;
    const int32_t out = outer.x < inner.x ? -1 : 1;
    int32_t first = outer.x - out * (span / 8) - m->rcMask.left;
    first = first < 0 ? 0 : (first >= w ? w - 1 : first);
    *c = CornerColumns{ht, out, first, (out < 0 ? first : w - 1 - first) + 1};
    return true;
}

// Adds column k to the hull of the column edges so far (`edge` in sixteenths
// of a row, y down): the upper hull drops the last point while it does not
// lie over the chord from the one before it to k, the lower one while it does
// not lie under it.
void PushOnHull(int32_t* hull, int32_t* nh, const int32_t* edge, int32_t k, bool upper)
{
    while (*nh >= 2) {
        const int32_t a = hull[*nh - 2], b = hull[*nh - 1];
        const int64_t cross = (int64_t)(b - a) * (edge[k] - edge[a]) - (int64_t)(edge[b] - edge[a]) * (k - a);
        if (upper ? cross > 0 : cross < 0) break;
        --*nh;
    }
    hull[(*nh)++] = k;
}

// A mask column's ink (`ht` rows `pitch` apart): where it first and last
// holds half its peak, in sixteenths of a row; false (both -1) where its
// peak is under 24.
bool InkEdges(const uint8_t* col, int64_t pitch, int32_t ht, int32_t* top, int32_t* bottom)
{
    int32_t peak = 0;
    for (int32_t r = 0; r < ht; ++r) peak = col[r * pitch] > peak ? col[r * pitch] : peak;
    *top = *bottom = -1;
    if (peak < 24) return false;
    for (int32_t r = 0, prev = 0, half = peak / 2; r < ht && *top < 0; prev = col[r * pitch], ++r)
        if (col[r * pitch] >= half) {
            const int32_t t = r * 16 - (col[r * pitch] - half) * 16 / (col[r * pitch] - prev + 1);
            *top = t > 0 ? t : 0;
        }
    for (int32_t r = ht - 1, next = 0, half = peak / 2; r >= 0 && *bottom < 0; next = col[r * pitch], --r)
        if (col[r * pitch] >= half) *bottom = r * 16 + 16 + (col[r * pitch] - half) * 16 / (col[r * pitch] - next + 1);
    return true;
}

// The placed mask moved into a fresh one over r (zero where it did not
// reach).
int32_t RegrowMask(QMEM_HANDLE h, OwnedMask& placed, const QRECT& r)
{
    OwnedMask out(h);
    if (QFM_AllocMask(h, &out.m, &r) != 0) return QFM_ERR_NOMEM;
    QFM_FillMask(&out.m, 0);
    QFM_CopyMaskOverlap(&placed.m, &out.m);
    QFM_FreeMask(h, &placed.m);
    placed.m = out.m;
    out.m = QFM_MASK{};
    return 0;
}

// The liner's mask grown on the outer side so that a wing `reach` columns
// long past the outer corner fits in it, rising (rows up to half its length
// over the mask's top): the art's own flick may be a few pixels long or none
// at all. Kept inside the image.
int32_t GrowForWing(QMEM_HANDLE h, OwnedMask& placed, QPOINT outer, QPOINT inner, int32_t reach,
                    const QSVL_OFFSCREEN* img)
{
    const QRECT& k = placed.m.rcMask;
    QRECT r = k;
    if (outer.x < inner.x)
        r.left = std::min(r.left, outer.x - reach - 2);
    else
        r.right = std::max(r.right, outer.x + reach + 3);
    r.top -= reach / 2 + 2;
    r.left = std::max(r.left, std::min(0, k.left)), r.top = std::max(r.top, std::min(0, k.top));
    r.right = std::min(r.right, std::max(img->i32Width, k.right));
    if (r.left == k.left && r.top == k.top && r.right == k.right) return 0;
    return RegrowMask(h, placed, r);
}

// The liner's outer end as a makeup artist draws it: the stroke runs on from
// the lid along the lid's own line and lifts into a wing, whatever the lash
// line does by the corner. From the lid an eighth of the eye's width inside
// the outer corner (the first column) to the wing's end (the art's own end,
// or a seventh of the width past the corner when that lies further out), the
// liner's upper edge follows one smooth run (a parabola): it leaves the
// first column along the lid (the lid's slope between a quarter and an
// eighth of the width inside the corner, falling no more steeply than three
// tenths of a row a column under the corners' line) and bends up into a wing
// whose end lies as high as a line rising four tenths of a row a column over
// the corners' line from the corner would take it (or the lid's line, where
// that rises more). Each column from the first to the corner is drawn with
// the stroke's profile at the first column, its top on that run (never
// lower than it was) and its bottom brought down onto the lid by the corner
// (the first column's distance over the lid fading out toward the corner)
// but no more than half the stroke's thickness further: where the lash line
// falls steeply into the corner the stroke thickens there and floats over
// it. Past the corner each column is drawn with the profile squeezed toward
// a point (to three tenths of its height at the wing's end), its top on the
// run; TaperWing then tapers its lower edge. Following a lash line that
// falls steeply into a low corner, the stroke bent down into it and the
// art's short flick (or none) ended there, under the lid's line: a hook
// (franck_03909 of the package's examples, a 53-px eye whose lid drops 7
// rows over its last 7 columns).
int32_t RunIntoWing(QMEM_HANDLE h, OwnedMask& placed, QPOINT outer, QPOINT inner, const QPOINT lid[7],
                    const QSVL_OFFSCREEN* img)
{
    const int32_t span = outer.x > inner.x ? outer.x - inner.x : inner.x - outer.x;
    const int32_t reach = span / 7 > 2 ? span / 7 : 2;
    if (span < 8 || !placed.m.pu8Data) return 0;
    int32_t rc = GrowForWing(h, placed, outer, inner, reach, img);
    if (rc != 0) return rc;
    QFM_MASK* m = &placed.m;
    CornerColumns c;
    if (!OuterCornerColumns(m, outer, inner, &c)) return 0;
    const int32_t ht = c.ht, out = c.out, first = c.first, n = c.n;
    Scratch buf(h, (int64_t)n * 2 * 4 + (int64_t)ht);
    if (!buf.p) return QFM_ERR_NOMEM;
    int32_t* top = (int32_t*)buf.p;  // the column's upper edge in sixteenths of a row, -1 without ink
    int32_t* bottom = top + n;       // its lower edge
    uint8_t* profile = (uint8_t*)(top + 2 * n);
    const int64_t pitch = m->i32Pitch;
    int32_t artEnd = -1;
    for (int32_t k = 0; k < n; ++k)
        if (InkEdges(m->pu8Data + first + out * k, pitch, ht, &top[k], &bottom[k])) artEnd = k;
    // the corner's column, counted from the first column, and the wing's end
    const int32_t cornerK = (outer.x - (m->rcMask.left + first)) * out;
    const int32_t endK = std::min(n - 1, std::max(artEnd, cornerK + reach));
    const int32_t x0 = m->rcMask.left + first, inward = span / 8 > 1 ? span / 8 : 1;
    int32_t lid0, lid1;
    if (top[0] < 0 || cornerK <= 0 || endK <= cornerK || !LidAt16(lid, x0, &lid0) ||
        !LidAt16(lid, x0 - out * inward, &lid1))
        return 0;
    const int32_t thick = bottom[0] - top[0], over = lid0 - m->rcMask.top * 16 - bottom[0];
    // slopes in rows a column outward (y down): the corners' line, the lid's
    // line by the first column and the wing's
    const float corner = (float)(outer.y - inner.y) / (float)span;
    const float along = std::min((float)(lid0 - lid1) / (16.0f * inward), corner + 0.3f);
    const float wing = std::min(along, corner - 0.4f);
    // the run: top[0] + along k + bend k^2 (sixteenths), through the wing's end
    const float tip = (float)top[0] + 16.0f * (along * cornerK + wing * (endK - cornerK));
    const float bend = (tip - (float)top[0] - 16.0f * along * endK) / ((float)endK * endK);
    int32_t peak = 0;
    for (int32_t r = 0; r < ht; ++r) {
        profile[r] = m->pu8Data[first + r * pitch];
        peak = profile[r] > peak ? profile[r] : peak;
    }
    // the profile's value `shift` sixteenths of a row lower than row r
    auto at = [&](int32_t r, int32_t shift) -> int32_t {
        const int32_t ys = r * 16 - shift;
        const int32_t y0 = ys >= 0 ? ys / 16 : -((-ys + 15) / 16), f = ys - y0 * 16;
        const int32_t v0 = y0 >= 0 && y0 < ht ? profile[y0] : 0, v1 = y0 + 1 >= 0 && y0 + 1 < ht ? profile[y0 + 1] : 0;
        return (v0 * (16 - f) + v1 * f + 8) / 16;
    };
    for (int32_t k = 1; k <= endK; ++k) {
        uint8_t* col = m->pu8Data + first + out * k;
        int32_t t = (int32_t)std::lround(top[0] + 16.0f * along * k + bend * (float)k * k);
        if (k <= cornerK && top[k] >= 0) t = std::min(t, top[k]);
        int32_t b = t + thick;
        int32_t ly16;
        if (k <= cornerK && LidAt16(lid, m->rcMask.left + first + out * k, &ly16)) {
            const int32_t low = std::max(ly16 - m->rcMask.top * 16 - over * (cornerK - k) / cornerK, bottom[k]);
            b = std::max(b, std::min(low, t + thick + thick / 2));
        }
        if (k > cornerK) {
            // the wing: the profile squeezed toward a point, its top on the run
            const float squeeze = 0.3f + 0.7f * (float)(endK - k) / (float)(endK - cornerK);
            for (int32_t r = 0; r < ht; ++r) {
                const float ys = (float)top[0] / 16.0f + ((float)r - (float)t / 16.0f) / squeeze;
                const int32_t y0 = (int32_t)std::floor(ys);
                const float f = ys - (float)y0;
                const int32_t v0 = y0 >= 0 && y0 < ht ? profile[y0] : 0;
                const int32_t v1 = y0 + 1 >= 0 && y0 + 1 < ht ? profile[y0 + 1] : 0;
                col[r * pitch] = (uint8_t)std::lround(v0 * (1.0f - f) + v1 * f);
            }
            continue;
        }
        for (int32_t r = 0; r < ht; ++r) {
            const int32_t mid = r * 16 + 8;
            const int32_t v =
                mid >= t + thick / 2 && mid <= b - thick / 2 ? peak : std::max(at(r, t - top[0]), at(r, b - bottom[0]));
            col[r * pitch] = (uint8_t)v;
        }
    }
    return 0;
}

// The wing placed by the corners meets the stroke placed on the lid at the
// outer corner, where the one fades out and the other starts: where the two
// do not line up, the wing's root stands out of the stroke as a step (a
// notch at the join). From the lid an eighth of the eye's width inside the
// outer corner to the wing's end, the liner's lower edge is filled down to
// its lower hull, so that the stroke widens evenly into the wing.
int32_t JoinWingRoot(QMEM_HANDLE h, QFM_MASK* m, QPOINT outer, QPOINT inner)
{
    CornerColumns c;
    if (!OuterCornerColumns(m, outer, inner, &c)) return 0;
    const int32_t ht = c.ht, out = c.out, first = c.first, n = c.n;
    Scratch buf(h, (int64_t)n * 3 * 4);
    if (!buf.p) return QFM_ERR_NOMEM;
    int32_t* bottom = (int32_t*)buf.p;  // the column's lower edge in sixteenths of a row, -1 without ink
    int32_t* peak = bottom + n;
    int32_t* hull = bottom + 2 * n;
    int32_t nh = 0;
    const int64_t pitch = m->i32Pitch;
    for (int32_t k = 0; k < n; ++k) {
        const uint8_t* col = m->pu8Data + first + out * k;
        peak[k] = 0;
        for (int32_t r = 0; r < ht; ++r) peak[k] = col[r * pitch] > peak[k] ? col[r * pitch] : peak[k];
        bottom[k] = -1;
        if (peak[k] < 24) continue;
        // where the column last holds half its peak, to a sixteenth of a row
        for (int32_t r = ht - 1, next = 0, half = peak[k] / 2; r >= 0 && bottom[k] < 0; next = col[r * pitch], --r)
            if (col[r * pitch] >= half)
                bottom[k] = r * 16 + 16 + (col[r * pitch] - half) * 16 / (col[r * pitch] - next + 1);
        PushOnHull(hull, &nh, bottom, k, false);  // the lower hull (y down) of the edges so far
    }
    for (int32_t j = 0; j + 1 < nh; ++j) {
        const int32_t a = hull[j], b = hull[j + 1];
        for (int32_t k = a; k < b; ++k) {
            if (bottom[k] < 0) continue;
            int32_t line = bottom[a] + (int32_t)((int64_t)(bottom[b] - bottom[a]) * (k - a) / (b - a)) - 8;
            line = line > bottom[k] ? line : bottom[k];
            // one run of ink from the column's upper edge down to the hull: no
            // seam where the wing's start and the stroke's end meet inside it.
            // The row the column's own lower edge runs through keeps its soft
            // edge and takes only the hull's gap under that edge: filled as a
            // whole row it turned the edge hard, half a row lower, from the lid
            // into the wing (on a small eye a dark block at the corner)
            uint8_t* col = m->pu8Data + first + out * k;
            int32_t r = 0;
            while (r < ht && col[r * pitch] < peak[k] / 2) ++r;
            for (++r; r < ht && r * 16 < line; ++r) {
                int32_t cover = r * 16 + 16 <= line ? 16 : line - r * 16;
                if (r * 16 < bottom[k] && r * 16 + 16 > bottom[k]) cover = std::min(cover, line - bottom[k]);
                const int32_t v = col[r * pitch] + peak[k] * cover / 16;
                if (v > col[r * pitch]) col[r * pitch] = (uint8_t)(v < peak[k] ? v : peak[k]);
            }
        }
    }
    return 0;
}

// The wing's end on a small eye: its art, a wedge from the stroke's full
// thickness at the corner to a point, is only a few pixels long there, and
// averaged down (its root filled down to the stroke's lower edge as well)
// it ended in a blunt block as thick as the stroke, under the end of a
// stroke that falls with the lash line into a low corner: a hook ending in a
// dark blob beside the eye. Past the outer corner each column of the liner
// is held to the taper from the stroke's thickness at the lid (an eighth of
// the eye's width inside the corner) at the corner to a quarter of it at the
// wing's end (and half a row): what lies lower is cut, with its share of the
// row the cut goes through. The art's own wedge tapers about as fast, so a
// wing long enough to show its point loses at most a few pixels of its edge.
int32_t TaperWing(QMEM_HANDLE h, QFM_MASK* m, QPOINT outer, QPOINT inner)
{
    CornerColumns c;
    if (!OuterCornerColumns(m, outer, inner, &c)) return 0;
    const int32_t ht = c.ht, out = c.out, first = c.first, n = c.n;
    Scratch buf(h, (int64_t)n * 2 * 4);
    if (!buf.p) return QFM_ERR_NOMEM;
    int32_t* top = (int32_t*)buf.p;  // the column's edges in sixteenths of a row, -1 without ink
    int32_t* bottom = top + n;
    const int64_t pitch = m->i32Pitch;
    int32_t endK = -1;
    for (int32_t k = 0; k < n; ++k) {
        const uint8_t* col = m->pu8Data + first + out * k;
        if (!InkEdges(col, pitch, ht, &top[k], &bottom[k])) continue;
        endK = k;
    }
    const int32_t cornerK = (outer.x - (m->rcMask.left + first)) * out;
    if (top[0] < 0 || cornerK <= 0 || endK <= cornerK) return 0;
    const int32_t thick = bottom[0] - top[0], tip = thick / 4;
    // where the stroke thickens at the corner (over a lash line falling into
    // it: RunIntoWing) the wing's underside curves up from the corner's own
    // thickness (the square of the share of the way left to the end: on to
    // the end from there in a straight line, the wing's last columns were as
    // thick as the stroke)
    const int64_t root = top[cornerK] >= 0 ? std::max(thick, bottom[cornerK] - top[cornerK]) : thick;
    const int64_t len = endK - cornerK;
    for (int32_t k = cornerK + 1; k <= endK; ++k) {
        if (top[k] < 0) continue;
        const int64_t left = endK - k;
        const int32_t most =
            tip + (int32_t)std::max((thick - tip) * left / len, (root - tip) * left * left / (len * len)) + 8;
        if (bottom[k] - top[k] <= most) continue;
        const int32_t cut = top[k] + most;  // sixteenths of a row: nothing under it
        uint8_t* col = m->pu8Data + first + out * k;
        for (int32_t r = cut / 16; r < ht; ++r) {
            const int32_t keep = r * 16 + 16 <= cut ? 16 : (cut > r * 16 ? cut - r * 16 : 0);
            col[r * pitch] = (uint8_t)((col[r * pitch] * keep + 8) / 16);
        }
    }
    return 0;
}

// The colour is laid on whole two-by-two blocks of pixels inside the mask
// (the packed layouts share chroma between them): a mask starting or ending
// on an odd column or row lost that column or row. The mask grown by zeros
// to even bounds (within the image) keeps them. The mirrored eye's wing ends
// at its mask's outer edge: on a small eye its last column, the wing's root,
// was dropped where the first eye's was drawn; the mirrored eye's lashes lost
// their outermost one or two columns past the corner the same way, and its
// lower liner the column next to the corner.
int32_t GrowToPairs(QMEM_HANDLE h, OwnedMask& placed, const QSVL_OFFSCREEN* img)
{
    const QRECT& k = placed.m.rcMask;
    QRECT r = {k.left & ~1, k.top & ~1, (k.right + 1) & ~1, (k.bottom + 1) & ~1};
    r.right = r.right < (img->i32Width & ~1) ? r.right : (img->i32Width & ~1);
    r.bottom = r.bottom < (img->i32Height & ~1) ? r.bottom : (img->i32Height & ~1);
    if (r.right < k.right) r.right = k.right;
    if (r.bottom < k.bottom) r.bottom = k.bottom;
    if (r.left == k.left && r.top == k.top && r.right == k.right && r.bottom == k.bottom) return 0;
    return RegrowMask(h, placed, r);
}

// A lower lid is a smooth curve from corner to corner; the rim fits leave a
// point under the iris some rows under both its neighbours now and then (on a
// mottled lower iris, or a lash line under the rim's wet band), and the lower
// liner, laid on the points' arch, bent down to it as a V. Each of the three
// middle points a pixel and more deeper under the corners' line than both
// its neighbours is measured against the curve through the corners and the
// other four points (the depth t (1 - t) (p + q t) at t of the way along the
// line, fitted to those four by least squares): one more than `slack` under
// that curve goes up to `slack` under it, but never above its deeper
// neighbour (a lid's lowest point stays its lowest: a U, steep by the
// corners and flat under the iris, keeps its shape). The one furthest under
// goes first, then the rest are measured again (three times at most); moves
// under half a pixel are left.
void SmoothLowerLid(QPOINT lid[7], float slack)
{
    const float x0 = (float)lid[0].x, y0 = (float)lid[0].y, dx = (float)(lid[6].x - lid[0].x);
    const float dy = (float)(lid[6].y - lid[0].y);
    if (std::fabs(dx) < 6.0f) return;
    float t[7], depth[7];
    for (int k = 1; k < 6; ++k) {
        t[k] = ((float)lid[k].x - x0) / dx;
        if (t[k] <= 0.0f || t[k] >= 1.0f || (k > 1 && t[k] <= t[k - 1])) return;  // points out of order
    }
    for (int pass = 0; pass < 3; ++pass) {
        for (int k = 1; k < 6; ++k) depth[k] = (float)lid[k].y - (y0 + dy * t[k]);
        int worst = -1;
        float most = 0.0f, to = 0.0f;
        for (int k = 2; k < 5; ++k) {
            const float floor = std::max(depth[k - 1], depth[k + 1]);
            if (depth[k] - floor < 1.0f) continue;
            float curve;
            if (!LidCurveWithout(t, depth, k, &curve)) continue;
            const float held = std::max(curve + slack, floor);
            if (depth[k] - held > most) most = depth[k] - held, worst = k, to = held;
        }
        if (worst < 0 || most < 0.5f) return;
        lid[worst].y = (int32_t)std::lround(y0 + dy * t[worst] + to);
    }
}

// The box of pixels an eye's art may read: the lids' and corners' columns and
// the art's own (each read three columns wide, in pairs of pixels), from
// twice the eye's width over them to as far under them.
QRECT ReadBox(const QFM_ENGINE* e, int32_t eyeIndex, const EyeOpening& open, const QRECT& art)
{
    int32_t l = art.left, r = art.right, t = art.top, b = art.bottom;
    auto add = [&](QPOINT p) {
        l = std::min(l, p.x), r = std::max(r, p.x + 1), t = std::min(t, p.y), b = std::max(b, p.y + 1);
    };
    for (int k = 0; k < 4; ++k) add(e->eyePts[eyeIndex][k]);
    for (int k = 0; k < 7; ++k) {
        add(open.upper[k]), add(open.lower[k]), add(open.fittedUpper[k]);
        if (e->upperLidGiven) add(e->upperLid[eyeIndex][k]), add(e->lowerLid[eyeIndex][k]);
    }
    const int32_t across = (int32_t)open.width / 8 + 4, down = 2 * (int32_t)open.width + 4;
    return QRECT{l - across, t - down, r + across, b + down};
}

// One eye's art as a mask in `placed` (null where the eye takes none), as
// DrawLashEye blends it, from pixels inside *reads.
int32_t MakeLashMask(QFM_ENGINE* e, QMEM_HANDLE h, int32_t eyeIndex, const QSVL_OFFSCREEN* img, const Variant& v,
                     const QFM_MASK* model, const QPOINT a[3], const QPOINT eye[3], OwnedMask& placed, QRECT* reads)
{
    // points that span no eye (shut to a point) are an error; a closed eye
    // or one behind dark glasses takes no eye makeup, a half-closed one a
    // faded share
    int32_t rc = CheckPlacement(model->rcMask, a, eye, img);
    if (rc != 0) return rc;
    EyeOpening open;
    if (!GetEyeOpening(e, eyeIndex, img, &open)) return 0;
    const int32_t share = open.covered ? 0 : EyeOpenShare(open);
    if (share <= 0) return 0;
    const bool lower = v.lidPoint == 3;
    // the lower liner lies on a smooth lower lid (a point left a pixel under
    // the curve of the others on a 48-px eye stays) with no step next to a
    // corner, and the eye is cut along that lid
    if (!v.lash && lower) {
        SmoothLowerLid(open.lower, open.width / 48.0f);
        EaseLowerLidCorners(open.lower);
    }
    // The art is placed on the lid's middle as fitted to the photo (the
    // upper lid's lash line, the lower lid's rim: GetEyeOpening): placed on
    // a lid point that lies on the eye's white or iris it was squeezed into a
    // faint sliver along it.
    const QPOINT onLid[3] = {eye[0], lower ? open.lower[3] : open.upper[3], eye[2]};
    // scaled down onto a small eye the art is averaged first (a thin line
    // sampled point by point broke into dots); the lashes' blocks are kept on
    // the art's anchors (averaged with the anchors divided on their own, the
    // mirrored art's outer end fell short: the second eye's lashes stopped
    // short of its outer corner), and so are the upper liner's (placed with
    // the anchors divided, the second eye's stroke lay up to a pixel off the
    // first's mirrored). The liners keep the art's thickness for the eye's
    // width (PlaceLineAtItsThickness), but for the upper liner on a shut
    // eye: its upper lid lies on the lower one, under the corners' line, and
    // the art placed on the three points lies flat along that lash line (at
    // its own thickness its lower edge stayed on the corners' line, over a
    // band of the shut lid left bare under it).
    rc = v.lash || (!lower && open.shut)
             ? PlaceMaskOnAnchors(e->threads, h, model, a, onLid, &placed.m, v.fill)
             : PlaceLineAtItsThickness(e->threads, h, model, a, onLid, lower, v.fill, placed);
    if (rc != 0 || !placed.m.pu8Data) return rc;
    if (v.lash) InvertMask(&placed.m);
    if (!v.lash && !lower && (rc = PlaceWing(e->threads, h, model, a, eye, placed)) != 0) return rc;
    // an open eye shows its lash line in the pixels; over a narrowed one the
    // lashes hang, and a shut one's lids lie on it already
    const QSVL_OFFSCREEN* lashLine = open.height >= 0.14f * open.width && !open.shut ? img : nullptr;
    const bool holdLifts = !v.lash && !lower;  // the upper liner: see FindLashFoot
    *reads = ReadBox(e, eyeIndex, open, placed.m.rcMask);
    if ((rc = SitOnLid(h, lower ? open.lower : open.upper, lower, placed, lashLine, open.width, holdLifts)) != 0)
        return rc;
    // nothing on the eye itself: lashes and liners stop at the lid's edge
    KeepRisingPastCorner(e->threads, &placed.m, eye[0], eye[2], v.lash || !lower ? 0.0f : 0.5f);
    if (!v.lash && !lower && (rc = RunIntoWing(h, placed, eye[0], eye[2], open.upper, img)) != 0) return rc;
    if (!v.lash && !lower && (rc = JoinWingRoot(h, &placed.m, eye[0], eye[2])) != 0) return rc;
    if (!v.lash && !lower && (rc = TaperWing(h, &placed.m, eye[0], eye[2])) != 0) return rc;
    // the lower lid points lie on the rim's first row, lid and not eye (the
    // rim fits stop there), and the lower art's edge sits on them: between
    // the points next to the corners the opening ends half a pixel above
    // them (cut through them, half of that row went, and a third of a thin
    // lower liner with it)
    CutEyeOpening(&placed.m, open, share, e->threads, 1.0f, lower ? 0.5f : 0.0f);
    // a liner is one stroke: what the cuts leave apart from it (the end of
    // the flick past the corner) is a dot beside the eye; lashes stand apart
    // by design. The upper liner's pieces are told apart at 16 of 255, about
    // where its ink starts to show: its art's inner end, a hairline falling
    // into the inner corner, is as faint as 20-40 on a small eye and joined
    // to the stroke only through fainter pixels, so that it read as a row of
    // dots beside the stroke's end.
    if (!v.lash && (rc = DropSpecks(h, &placed.m, 8, lower ? 6 : 16)) != 0) return rc;
    return GrowToPairs(h, placed, img);
}

int32_t DrawLashEye(QFM_ENGINE* e, int32_t eyeIndex, QSVL_OFFSCREEN* img, const Variant& v, const QFM_MASK* model,
                    const QPOINT a[3], const QPOINT eye[3], int32_t color, int32_t weight)
{
    OwnedMask placed(e->hMem);
    QRECT reads;
    const int32_t rc = MakeLashMask(e, e->hMem, eyeIndex, img, v, model, a, eye, placed, &reads);
    if (rc != 0 || !placed.m.pu8Data) return rc;
    BlendColorThroughMask(e->threads, img, &placed.m, color, weight, QFM_BLEND_MULTIPLY);
    return 0;
}

// Both eyes' art made at once, each on its own runner with a pool of its own
// carved from the engine's beforehand on the caller, then blended one after
// the other. The second eye's art was made from the pixels before the first
// eye's was blended: where the first's lies within the pixels the second's
// was made from, the second is made again after it. The errors come as with
// the eyes in turn. False when there is no worker, no room for the two pools,
// or an eye ran out of its own (nothing is blended before that is known): the
// caller then draws the eyes in turn.
bool LashesAtOnce(QFM_ENGINE* e, QSVL_OFFSCREEN* img, const Variant& v, const QFM_MASK* models[2],
                  const QPOINT (*anchors)[3], const QPOINT (*eyes)[3], int32_t color, int32_t weight, int32_t* result)
{
    QTHR_POOL* pool = e->threads;
    if (!pool || QThr_WorkerCount(pool) < 1) return false;
    QMEM_HANDLE h = e->hMem;
    // each pool a generous multiple of the box around the eye's corners and
    // its art's reach (the placed art, its column moves, the wing, the cuts)
    int64_t need[2];
    for (int i = 0; i < 2; ++i) {
        int32_t l = eyes[i][0].x, r = l, t = eyes[i][0].y, b = t;
        for (const QPOINT& p : e->eyePts[i])
            l = std::min(l, p.x), r = std::max(r, p.x), t = std::min(t, p.y), b = std::max(b, p.y);
        const int64_t w = (int64_t)(r - l) + 1, ht = std::max<int64_t>((int64_t)(b - t) + 1, w / 2);
        need[i] = 32 * w * ht + ((int64_t)1 << 18);
    }
    qmem::SubPool own[2];
    if (!own[0].Carve(h, need[0]) || !own[1].Carve(h, need[1])) return false;
    struct Side {
        OwnedMask placed;
        QRECT reads{0, 0, 0, 0};
        int32_t rc = 0;
        explicit Side(QMEM_HANDLE hm) : placed(hm) {}
    } side[2] = {Side(own[0].Handle()), Side(own[1].Handle())};
    struct Job {
        QFM_ENGINE* e;
        const QSVL_OFFSCREEN* img;
        const Variant* v;
        const QFM_MASK** models;
        const QPOINT (*anchors)[3];
        const QPOINT (*eyes)[3];
        Side* side;
    } job{e, img, &v, models, anchors, eyes, side};
    QThr_RunBands(
        pool, 2,
        [](void* arg, int32_t i) {
            const Job& j = *(const Job*)arg;
            Side& s = j.side[i];
            s.rc =
                MakeLashMask(j.e, s.placed.h, i, j.img, *j.v, j.models[i], j.anchors[i], j.eyes[i], s.placed, &s.reads);
        },
        &job);
    if (side[0].rc == QFM_ERR_NOMEM || side[1].rc == QFM_ERR_NOMEM) return false;
    *result = side[0].rc;
    if (*result != 0) return true;
    const QFM_MASK& first = side[0].placed.m;
    if (first.pu8Data) BlendColorThroughMask(pool, img, &first, color, weight, QFM_BLEND_MULTIPLY);
    const QRECT& w = first.rcMask;
    const QRECT& r = side[1].reads;
    if (first.pu8Data && w.left < r.right && r.left < w.right && w.top < r.bottom && r.top < w.bottom) {
        QFM_FreeMask(side[1].placed.h, &side[1].placed.m);
        side[1].placed.m = QFM_MASK{};
        own[1].Release();
        *result = DrawLashEye(e, 1, img, v, models[1], anchors[1], eyes[1], color, weight);
        return true;
    }
    *result = side[1].rc;
    if (*result == 0 && side[1].placed.m.pu8Data)
        BlendColorThroughMask(pool, img, &side[1].placed.m, color, weight, QFM_BLEND_MULTIPLY);
    return true;
}

int32_t DrawVariant(QFM_ENGINE* e, QSVL_OFFSCREEN* img, const Variant& v, int32_t color, int32_t level)
{
    const QFM_MODEL& model = e->models[v.kind];
    if (model.u32Format == 0 || !model.ppu8Plane[0]) return QFM_ERR_NO_MODEL;
    if (model.i32AnchorCount != 3 || !model.pAnchors) return QFM_ERR_POINTCOUNT;
    if (model.u32Format != QFM_FMT_GRAY) return QFM_ERR_MODEL_PLANE;
    PlaneCopy copy(e->hMem, model.ppu8Plane[0], model.pi32Pitch[0], model.i32Width, model.i32Height);
    if (!copy.ok()) return QFM_ERR_NOMEM;
    QFM_MASK m = copy.mask;
    // A blank (all-white) model has nothing to draw.
    if (!CutToExtent(&m, 255)) return 0;
    if (!v.lash) InvertMask(&m);
    const int32_t w = LinearWeight(level);
    QPOINT a[3];
    std::memcpy(a, model.pAnchors, sizeof a);
    const QPOINT* E1 = e->eyePts[0];
    const QPOINT eye1[3] = {E1[0], E1[v.lidPoint], E1[2]};
    {
        // the second eye's art mirrored beforehand, as below
        PlaneCopy other(e->hMem, model.ppu8Plane[0], model.pi32Pitch[0], model.i32Width, model.i32Height);
        QFM_MASK m2 = other.mask;
        if (other.ok() && CutToExtent(&m2, 255)) {
            if (!v.lash) InvertMask(&m2);
            MirrorMask(&m2, model.i32Width);
            const QPOINT* E2 = e->eyePts[1];
            const QPOINT anchors[2][3] = {{a[0], a[1], a[2]},
                                          {{model.i32Width - 1 - a[0].x, a[0].y},
                                           {model.i32Width - 1 - a[1].x, a[1].y},
                                           {model.i32Width - 1 - a[2].x, a[2].y}}};
            const QPOINT eyes[2][3] = {{eye1[0], eye1[1], eye1[2]}, {E2[2], E2[v.lidPoint], E2[0]}};
            const QFM_MASK* models[2] = {&m, &m2};
            int32_t result = 0;
            if (LashesAtOnce(e, img, v, models, anchors, eyes, color, w, &result)) return result;
        }
    }
    int32_t rc = DrawLashEye(e, 0, img, v, &m, a, eye1, color, w);
    if (rc != 0) return rc;
    // Second eye: rows reversed, anchors mirrored in place, eye points from the other corner.
    MirrorMask(&m, model.i32Width);
    for (QPOINT& p : a) p.x = model.i32Width - 1 - p.x;
    const QPOINT* E2 = e->eyePts[1];
    const QPOINT eye2[3] = {E2[2], E2[v.lidPoint], E2[0]};
    return DrawLashEye(e, 1, img, v, &m, a, eye2, color, w);
}

int32_t DrawPair(QFM_ENGINE* e, QSVL_OFFSCREEN* image, const Variant& upper, const Variant& lower, bool lowerOn,
                 int32_t color, int32_t level)
{
    if (!e || !image) return QFM_ERR_NULL;
    if (level <= 0) return 0;
    if (!e->eyeGiven) return QFM_ERR_NOPOINTS;
    QSVL_OFFSCREEN img;
    if (!MapImage(&img, image)) return QFM_ERR_NULL;
    int32_t rc = DrawVariant(e, &img, upper, color, level);
    if (rc != 0 || !lowerOn) return rc;
    return DrawVariant(e, &img, lower, color, level);
}

}  // namespace

extern "C" {

int32_t QFM_SetEyeLashIntensity(QFM_ENGINE* e, int32_t level)
{
    return SetField(e, &QFM_ENGINE::lashLevel, level);
}

int32_t QFM_SetEyeLashColor(QFM_ENGINE* e, int32_t color)
{
    return SetField(e, &QFM_ENGINE::lashColor, color);
}

int32_t QFM_EnableLowerEyeLash(QFM_ENGINE* e, int32_t on)
{
    return SetField(e, &QFM_ENGINE::lowerLashOn, on ? 1 : 0);
}

int32_t QFM_SetUpperEyeLashModel(QFM_ENGINE* e, const QFM_MODEL* m)
{
    return StoreModel(e, QFM_KIND_LASH_UP, m, 3);
}
int32_t QFM_SetLowerEyeLashModel(QFM_ENGINE* e, const QFM_MODEL* m)
{
    return StoreModel(e, QFM_KIND_LASH_LOW, m, 3);
}

int32_t QFM_SetEyeLineIntensity(QFM_ENGINE* e, int32_t level)
{
    return SetField(e, &QFM_ENGINE::lineLevel, level);
}

int32_t QFM_SetEyeLineColor(QFM_ENGINE* e, int32_t color)
{
    return SetField(e, &QFM_ENGINE::lineColor, color);
}

int32_t QFM_EnableLowerEyeLine(QFM_ENGINE* e, int32_t on)
{
    return SetField(e, &QFM_ENGINE::lowerLineOn, on ? 1 : 0);
}

int32_t QFM_SetUpperEyeLineModel(QFM_ENGINE* e, const QFM_MODEL* m)
{
    return StoreModel(e, QFM_KIND_LINE_UP, m, 3);
}
int32_t QFM_SetLowerEyeLineModel(QFM_ENGINE* e, const QFM_MODEL* m)
{
    return StoreModel(e, QFM_KIND_LINE_LOW, m, 3);
}

int32_t QFM_EyeLash(QFM_ENGINE* e, QSVL_OFFSCREEN* img)
{
    if (!e) return QFM_ERR_NULL;
    return DrawPair(e, img, kUpperLash, kLowerLash, e->lowerLashOn != 0, e->lashColor, e->lashLevel);
}

int32_t QFM_EyeLine(QFM_ENGINE* e, QSVL_OFFSCREEN* img)
{
    if (!e) return QFM_ERR_NULL;
    return DrawPair(e, img, kUpperLine, kLowerLine, e->lowerLineOn != 0, e->lineColor, e->lineLevel);
}

}  // extern "C"
