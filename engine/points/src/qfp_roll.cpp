// The eye line read from the picture around a fitted outline's eyes.
//
// The outline's searches and shape models are trained on level faces and
// keep a fit nearly level wherever its canvas leaves the head: on a canvas
// left 8 degrees off level the fitted eyes come out 2 degrees off. The
// picture tells more: across the eye line each eye shows the same run of
// rows (brow, lid, iris, lower lid, cheek), and where the head lies turned
// against the fitted line one eye's run sits lower than the other's.
#include <math.h>

#include <algorithm>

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

struct Luma {
    const uint8_t* plane;
    int32_t width, height, pitch, step;  // step: bytes from one pixel's luma to the next's
    // Bilinear between the four pixels around (x, y), held inside the picture.
    double at(double x, double y) const
    {
        x = std::clamp(x, 0.0, width - 1.001);
        y = std::clamp(y, 0.0, height - 1.001);
        const int32_t x0 = (int32_t)x, y0 = (int32_t)y;
        const double fx = x - x0, fy = y - y0;
        const uint8_t* r0 = plane + (size_t)y0 * pitch + (size_t)x0 * step;
        const uint8_t* r1 = r0 + pitch;
        return (1 - fy) * ((1 - fx) * r0[0] + fx * r0[step]) + fy * ((1 - fx) * r1[0] + fx * r1[step]);
    }
};

}  // namespace

extern "C" int32_t QFP_EyeLineTurn(const QSVL_OFFSCREEN* image, const QPOINT* outline, double* turn, double* match)
{
    if (!image || !outline || !turn || !match || !image->ppu8Plane[0] || image->i32Width < 2 || image->i32Height < 2)
        return QFACE_BAD_ARG;
    int32_t step;
    if (image->u32PixelArrayFormat == QSVL_PAF_YUYV)
        step = 2;
    else if (image->u32PixelArrayFormat == QSVL_PAF_GRAY)
        step = 1;
    else
        return QFACE_BAD_ARG;
    const Luma luma{image->ppu8Plane[0], image->i32Width, image->i32Height, image->pi32Pitch[0], step};
    // the eyes' middles (the midpoints of their corners) and the frame of their line
    const double lx = 0.5 * (outline[39].x + outline[45].x), ly = 0.5 * (outline[39].y + outline[45].y);
    const double rx = 0.5 * (outline[51].x + outline[57].x), ry = 0.5 * (outline[51].y + outline[57].y);
    const double d = hypot(rx - lx, ry - ly);
    if (d < 8) return QFACE_MISSING;
    const double ex = (rx - lx) / d, ey = (ry - ly) / d, nx = -ey, ny = ex;
    const double rowStep = (kBandAbove + kBandBelow) * d / kRows;
    auto band = [&](double cx, double cy, int32_t first, int32_t n, double* rows) {
        for (int32_t i = 0; i < n; ++i) {
            const double v = -kBandAbove * d + (first + i) * rowStep;
            double s = 0;
            for (int32_t j = 0; j < kCols; ++j) {
                const double u = (2.0 * j / (kCols - 1) - 1) * kBandAlong * d;
                s += luma.at(cx + u * ex + v * nx, cy + u * ey + v * ny);
            }
            rows[i] = s / kCols;
        }
    };
    double left[kRows], right[kRows + 2 * kSlide];
    band(lx, ly, 0, kRows, left);
    band(rx, ry, -kSlide, kRows + 2 * kSlide, right);
    double ml = 0, sl = 0;
    for (double v : left) ml += v / kRows;
    for (double v : left) sl += (v - ml) * (v - ml);
    if (sl <= 1e-6) return QFACE_MISSING;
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
    if (best == 0 || best == 2 * kSlide) return QFACE_MISSING;
    // the slide between rows from the parabola through the best and its neighbours
    double slide = best - kSlide;
    const double a = ncc[best - 1], b = ncc[best], c = ncc[best + 1], curve = a - 2 * b + c;
    if (curve < 0) slide += 0.5 * (a - c) / curve;
    *match = b;
    *turn = atan2(slide * rowStep, d) * 180.0 / M_PI;
    return QFACE_OK;
}
