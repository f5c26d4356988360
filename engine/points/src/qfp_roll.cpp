// The eye line read from the picture around a fitted outline's eyes.
//
// The outline's searches and shape models are trained on level faces and
// keep a fit nearly level wherever its canvas leaves the head: on a canvas
// left 8 degrees off level the fitted eyes come out 2 degrees off. The
// picture tells more: across the eye line each eye shows the same run of
// rows (brow, lid, iris, lower lid, cheek), and where the head lies turned
// against the fitted line one eye's run sits lower than the other's.
// Dark lenses hide that run: the bands then read the lenses' rims and tint,
// and no turn is read behind them.
#include <math.h>

#include <algorithm>

#include "points/internal/qfp_luma.h"
#include "qfp.h"

namespace {

// The band of rows read through each eye's middle, across the fitted eye
// line, in eye distances: from kBandAbove above the middle (over the brow)
// to kBandBelow below it (the cheek under the lower lid), kRows rows, each
// the mean of kCols samples along the line over kBandAlong either side.
constexpr double kBandAbove = 0.45, kBandBelow = 0.30, kBandAlong = 0.25;
constexpr int32_t kRows = 40, kCols = 24;
// The right eye's band is slid up to kSlide rows either way (about 20.6
// degrees of turn); a best slide at either end is no match.
constexpr int32_t kSlide = 20;
// The lens test's patches about each eye's middle, in eye distances (see
// BehindDarkLenses), and its levels against the cheek.
constexpr double kEyeAlong = 0.25, kEyeAcross = 0.1, kUnderFrom = 0.12, kUnderTo = 0.25;
constexpr double kCheekAlong = 0.3, kCheekFrom = 0.4, kCheekTo = 0.65;
constexpr double kLensEye = 0.6, kLensUnder = 0.66;

// The frame of the fitted eye line: the eyes' middles, their distance, the
// unit vector along the line and the one across it (down the face).
struct EyeFrame {
    double lx, ly, rx, ry, d, ex, ey, nx, ny;
};

// The mean of kCols samples along the eye line about (cx, cy), `v` across it.
double RowMean(const QFP_LUMA& luma, const EyeFrame& f, double cx, double cy, double v)
{
    double s = 0;
    for (int32_t j = 0; j < kCols; ++j) {
        const double u = (2.0 * j / (kCols - 1) - 1) * kBandAlong * f.d;
        s += luma.at(cx + u * f.ex + v * f.nx, cy + u * f.ey + v * f.ny);
    }
    return s / kCols;
}

// The right eye's band slid onto the left one's: the best slide's turn in
// degrees and the bands' correlation there; false when the left band is flat
// or the best slide lies at the end of its range.
bool SlideBands(const QFP_LUMA& luma, const EyeFrame& f, double* turn, double* match)
{
    const double rowStep = (kBandAbove + kBandBelow) * f.d / kRows, top = -kBandAbove * f.d;
    double left[kRows], right[kRows + 2 * kSlide];
    for (int32_t i = 0; i < kRows; ++i) left[i] = RowMean(luma, f, f.lx, f.ly, top + i * rowStep);
    for (int32_t i = 0; i < kRows + 2 * kSlide; ++i)
        right[i] = RowMean(luma, f, f.rx, f.ry, top + (i - kSlide) * rowStep);
    double ml = 0, sl = 0;
    for (double v : left) ml += v / kRows;
    for (double v : left) sl += (v - ml) * (v - ml);
    if (sl <= 1e-6) return false;
    // the normalised correlation of the left band with the right one slid by k rows
    double ncc[2 * kSlide + 1];
    int32_t best = 0;
    for (int32_t k = 0; k <= 2 * kSlide; ++k) {
        const double* r = right + k;
        double mr = 0, sr = 0, c = 0;
        for (int32_t i = 0; i < kRows; ++i) mr += r[i] / kRows;
        for (int32_t i = 0; i < kRows; ++i) sr += (r[i] - mr) * (r[i] - mr), c += (r[i] - mr) * (left[i] - ml);
        ncc[k] = sr > 1e-6 ? c / sqrt(sl * sr) : -1;
        if (ncc[k] > ncc[best]) best = k;
    }
    if (best == 0 || best == 2 * kSlide) return false;
    // the slide between rows from the parabola through the best and its neighbours
    double slide = best - kSlide;
    const double a = ncc[best - 1], b = ncc[best], c = ncc[best + 1], curve = a - 2 * b + c;
    if (curve < 0) slide += 0.5 * (a - c) / curve;
    *match = b;
    *turn = atan2(slide * rowStep, f.d) * 180.0 / M_PI;
    return true;
}

// The median and upper quartile of a patch about an eye's middle: `along`
// eye distances either way along the line, from v0 to v1 across it.
void PatchLevels(const QFP_LUMA& luma, const EyeFrame& f, double cx, double cy, double along, double v0, double v1,
                 double* median, double* upper)
{
    constexpr int32_t kAcross = 9, kAlongN = 17;
    double a[kAcross * kAlongN];
    int32_t n = 0;
    for (int32_t i = 0; i < kAcross; ++i)
        for (int32_t j = 0; j < kAlongN; ++j) {
            const double v = (v0 + (v1 - v0) * i / (kAcross - 1)) * f.d,
                         u = (2.0 * j / (kAlongN - 1) - 1) * along * f.d;
            a[n++] = luma.at(cx + u * f.ex + v * f.nx, cy + u * f.ey + v * f.ny);
        }
    std::sort(a, a + n);
    *median = a[n / 2];
    *upper = a[3 * n / 4];
}

// Dark lenses over both eyes: about each eye's middle (kEyeAlong either way
// along the line, kEyeAcross either way across it) the upper quartile, where
// an eye shows its white and its lids, is under kLensEye of the cheek's median
// (kCheekFrom..kCheekTo eye distances below the eye's middle), and under the
// lower lid (kUnderFrom..kUnderTo) the two eyes' medians are on average under
// kLensUnder of their cheeks'. Dark eyes in shadow or under dark make-up keep
// the light skin under the lower lid; a lens reaches over it. (A small face in
// sunglasses, rolled -10 to 20 degrees, reads 0.43-0.55 and 0.45-0.63; the
// darkest made-up eyes of the hard held-out set under 0.6 and 0.66 or more.)
bool BehindDarkLenses(const QFP_LUMA& luma, const EyeFrame& f)
{
    double under = 0;
    for (int32_t k = 0; k < 2; ++k) {
        const double cx = k ? f.rx : f.lx, cy = k ? f.ry : f.ly;
        double eyeMedian, eyeUpper, underMedian, underUpper, cheek, cheekUpper;
        PatchLevels(luma, f, cx, cy, kEyeAlong, -kEyeAcross, kEyeAcross, &eyeMedian, &eyeUpper);
        PatchLevels(luma, f, cx, cy, kEyeAlong, kUnderFrom, kUnderTo, &underMedian, &underUpper);
        PatchLevels(luma, f, cx, cy, kCheekAlong, kCheekFrom, kCheekTo, &cheek, &cheekUpper);
        if (cheek < 1 || eyeUpper >= kLensEye * cheek) return false;
        under += 0.5 * underMedian / cheek;
    }
    return under < kLensUnder;
}

}  // namespace

extern "C" int32_t QFP_EyeLineTurn(const QSVL_OFFSCREEN* image, const QPOINT* outline, double* turn, double* match)
{
    QFP_LUMA luma;
    if (!outline || !turn || !match || !QFP_LumaOf(image, &luma)) return QFACE_BAD_ARG;
    // the eyes' middles (the midpoints of their corners) and the frame of their line
    EyeFrame f;
    f.lx = 0.5 * (outline[39].x + outline[45].x), f.ly = 0.5 * (outline[39].y + outline[45].y);
    f.rx = 0.5 * (outline[51].x + outline[57].x), f.ry = 0.5 * (outline[51].y + outline[57].y);
    f.d = hypot(f.rx - f.lx, f.ry - f.ly);
    if (f.d < 8) return QFACE_MISSING;
    f.ex = (f.rx - f.lx) / f.d, f.ey = (f.ry - f.ly) / f.d, f.nx = -f.ey, f.ny = f.ex;
    // behind dark lenses the bands read the lenses' rims and tint, which need
    // not lie as the eyes do (glasses askew, lenses cut unlike each other)
    if (BehindDarkLenses(luma, f)) return QFACE_MISSING;
    return SlideBands(luma, f, turn, match) ? QFACE_OK : QFACE_MISSING;
}
