// Lipstick, gloss, lip tattoo and blush colour on a real photo (the
// astronaut, an open smile with teeth, with its hand-placed points): at 100
// the lips' mean colour is the chosen one (CIE 1976 delta E, sRGB under D65)
// and the lips keep their own light and shade; the teeth between the inner
// lip points stay as they are; blush reaches its colour in the middle of the
// cheek and fades out without a hard edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "face_fixture.h"
#include "render_harness.h"

namespace colourtest {

using render::Engine;
using render::Frame;
using render::Pool;

struct Lab {
    double L, a, b;
};

Lab ToLab(double R, double G, double B)
{
    auto lin = [](double c) {
        c /= 255;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double r = lin(R), g = lin(G), b = lin(B);
    const double X = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047, Y = 0.2126 * r + 0.7152 * g + 0.0722 * b,
                 Z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    return {116 * f(Y) - 16, 500 * (f(X) - f(Y)), 200 * (f(Y) - f(Z))};
}

double DeltaE76(const double a[3], const double b[3])
{
    const Lab p = ToLab(a[0], a[1], a[2]), q = ToLab(b[0], b[1], b[2]);
    return std::sqrt((p.L - q.L) * (p.L - q.L) + (p.a - q.a) * (p.a - q.a) + (p.b - q.b) * (p.b - q.b));
}

double Distance(const std::vector<testimg::FP>& poly, double x, double y)
{
    double best = 1e9;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const double ax = poly[j].x, ay = poly[j].y, bx = poly[i].x, by = poly[i].y;
        const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy;
        double t = l2 > 0 ? ((x - ax) * dx + (y - ay) * dy) / l2 : 0;
        t = t < 0 ? 0 : (t > 1 ? 1 : t);
        best = std::min(best, std::hypot(x - (ax + t * dx), y - (ay + t * dy)));
    }
    return best;
}

std::vector<testimg::FP> Polygon(const QPOINT* pts, int from, int to)
{
    std::vector<testimg::FP> p;
    for (int i = from; i <= to; ++i) p.push_back({(double)pts[i].x, (double)pts[i].y});
    return p;
}

const render::Photo& Astronaut()
{
    static const render::Photo p;
    return p;
}

// One render on a copy of `base` with the engine set up by `set`.
Frame Render(const Frame& base, const QPOINT* pts, const std::function<void(QFM_ENGINE*)>& set,
             int32_t (*run)(QFM_ENGINE*, QSVL_OFFSCREEN*))
{
    Frame f(base);
    Pool pool;
    Engine en(pool.h, f, pts, 95);
    set(en.e);
    EXPECT_EQ(run(en.e, &f.img), 0);
    return f;
}

// Colours are red | green << 8 | blue << 16.
constexpr int32_t Rgb(int r, int g, int b)
{
    return r | g << 8 | b << 16;
}

struct Shade {
    const char* name;
    int r, g, b;
};

const Shade kLipColours[] = {
    {"deep red", 200, 50, 80}, {"coral", 240, 110, 90}, {"nude", 190, 130, 120}, {"pink", 230, 110, 150}};

// The lips: inside the hand-drawn lip outline, outside the opening between
// the inner lip points, a pixel from both edges.
bool OnLips(const render::Photo& ph, const std::vector<testimg::FP>& opening, double x, double y)
{
    return testimg::InPolygon(ph.f.lips, x, y) && !testimg::InPolygon(opening, x, y) && Distance(ph.f.lips, x, y) > 1 &&
           Distance(opening, x, y) > 1;
}

// Lipstick at 100 reaches each colour: the lips' mean colour within delta E
// 10 of it, and each lip pixel's luma still follows the bare lip's (their
// lines and light), correlation 0.6 or more. The teeth between the inner
// lip points are left alone at every level.
TEST(MakeupColour, LipstickReachesTheColourAndKeepsTheLipsLight)
{
    const render::Photo& ph = Astronaut();
    if (!ph.real) GTEST_SKIP() << "needs python3-skimage's astronaut";
    const Frame base(ph.rgb, 0x23);
    const std::vector<testimg::FP> opening = Polygon(ph.f.pts, 87, 94);
    for (const Shade& s : kLipColours) {
        SCOPED_TRACE(s.name);
        const Frame out = Render(
            base, ph.f.pts,
            [&](QFM_ENGINE* e) {
                QFM_SetLipStickColor(e, Rgb(s.r, s.g, s.b));
                QFM_SetLipStickIntensity(e, 100);
            },
            QFM_LipStick);
        const testimg::Rgb a = base.ToRgb(), b = out.ToRgb();
        double sum[3] = {0, 0, 0}, n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        for (int y = 0; y < base.h; ++y)
            for (int x = 0; x < base.w; ++x) {
                if (!OnLips(ph, opening, x + 0.5, y + 0.5)) continue;
                const uint8_t *p = a.at(x, y), *q = b.at(x, y);
                for (int c = 0; c < 3; ++c) sum[c] += q[c];
                const double l0 = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
                const double l1 = 0.299 * q[0] + 0.587 * q[1] + 0.114 * q[2];
                sx += l0, sy += l1, sxx += l0 * l0, syy += l1 * l1, sxy += l0 * l1;
                ++n;
            }
        ASSERT_GT(n, 80);
        const double mean[3] = {sum[0] / n, sum[1] / n, sum[2] / n}, want[3] = {(double)s.r, (double)s.g, (double)s.b};
        const double dE = DeltaE76(mean, want);
        const double corr = (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
        std::printf("lipstick %s at 100: lips' mean (%.0f, %.0f, %.0f), delta E %.1f, luma correlation %.2f\n", s.name,
                    mean[0], mean[1], mean[2], dE, corr);
        EXPECT_LE(dE, 10.0);
        EXPECT_GE(corr, 0.6);
    }
}

// Teeth of the open smile: a pixel and more inside the inner lip points and
// brighter than the lips; lipstick (with gloss) and the tattoo leave them alone at 30, 60
// and 100.
TEST(MakeupColour, NoPaintOnTheTeethOfAnOpenSmile)
{
    const render::Photo& ph = Astronaut();
    if (!ph.real) GTEST_SKIP() << "needs python3-skimage's astronaut";
    const Frame base(ph.rgb, 0x23);
    const std::vector<testimg::FP> opening = Polygon(ph.f.pts, 87, 94);
    // the lips' mean luma, and the teeth: in the opening, brighter than that
    double lipY = 0, n = 0;
    for (int y = 0; y < base.h; ++y)
        for (int x = 0; x < base.w; ++x)
            if (OnLips(ph, opening, x + 0.5, y + 0.5)) {
                int Y, U, V;
                base.At(x, y, Y, U, V);
                lipY += Y, ++n;
            }
    lipY /= n;
    std::vector<std::pair<int, int>> teeth;
    for (int y = 0; y < base.h; ++y)
        for (int x = 0; x < base.w; ++x) {
            int Y, U, V;
            base.At(x, y, Y, U, V);
            if (testimg::InPolygon(opening, x + 0.5, y + 0.5) && Distance(opening, x + 0.5, y + 0.5) > 1 &&
                Y > lipY + 30)
                teeth.push_back({x, y});
        }
    ASSERT_GE(teeth.size(), 20u);
    const struct {
        const char* name;
        std::function<void(QFM_ENGINE*, int)> set;
        int32_t (*run)(QFM_ENGINE*, QSVL_OFFSCREEN*);
    } cases[] = {{"lipstick and gloss",
                  [](QFM_ENGINE* e, int l) {
                      QFM_SetLipStickColor(e, Rgb(200, 50, 80));
                      QFM_SetLipStickIntensity(e, l);
                      QFM_SetLipGlossIntensity(e, l);
                  },
                  QFM_LipStick},
                 {"tattoo",
                  [](QFM_ENGINE* e, int l) {
                      QFM_MODEL m;
                      QFM_GetModel(e, QFM_KIND_TATTOO, &m);
                      m.u32Format = 0x33;
                      QFM_SetLipTattoosModel(e, &m);
                      QFM_SetLipTattoosIntensity(e, l);
                  },
                  QFM_LipTattoos}};
    for (const auto& c : cases)
        for (int level : {30, 60, 100}) {
            const Frame out = Render(
                base, ph.f.pts, [&](QFM_ENGINE* e) { c.set(e, level); }, c.run);
            const std::vector<int> d = render::Change(base, out);
            int painted = 0;
            for (auto [x, y] : teeth) painted += d[(size_t)y * base.w + x] > 6;
            std::printf("%s at %d: %d of %zu teeth pixels changed\n", c.name, level, painted, teeth.size());
            if (std::getenv("LUMVI_COLOUR_DUMP"))
                enginetest::WritePng(std::string(LUMVI_TEST_OUTPUT) + "/teeth_" + std::to_string(level) + "_" +
                                         (c.run == QFM_LipStick ? "lipstick" : "tattoo") + ".png",
                                     out.ToRgb());
            EXPECT_LE(painted * 50, (int)teeth.size()) << c.name << " at " << level;
        }
}

// Blush at 100 tints the cheek: the most coloured pixels keep most of the
// fair cheek's light (a third of the way to the colour's at most; laid on
// as the colour itself, rose at 100 took the astronaut's cheek from luma 226
// down to about the colour's own, 151: a dark, muddy patch) and turn plainly towards the colour's
// hue (redder against green by a quarter of the colour's own lead and more),
// and the colour fades into the bare skin smoothly: where the
// change (averaged over 3 x 3 pixels) is under half its peak, no step between
// neighbours of more than a quarter of the peak (on this small face the fade
// takes about eight pixels; a cut-off rim steps by a third and more). The
// cheek's own light (luma correlation with the bare cheek where painted) is
// printed: smooth skin has little of it.
TEST(MakeupColour, BlushTintsTheCheekWithoutAHardEdge)
{
    const render::Photo& ph = Astronaut();
    if (!ph.real) GTEST_SKIP() << "needs python3-skimage's astronaut";
    const Frame base(ph.rgb, 0x23);
    // the two of the bundle's blush templates among them
    const Shade shades[] = {{"rose", 220, 120, 130},
                            {"peach", 240, 150, 120},
                            {"bundle rose", 0xD0, 0x74, 0x70},
                            {"bundle peach", 0xE0, 0x8C, 0x70}};
    for (const Shade& s : shades) {
        SCOPED_TRACE(s.name);
        const Frame out = Render(
            base, ph.f.pts,
            [&](QFM_ENGINE* e) {
                const int32_t colour = Rgb(s.r, s.g, s.b), level = 100;
                QFM_SetBlushMultiColor(e, &colour, 1);
                QFM_SetBlushMultiIntensity(e, &level, 1);
            },
            QFM_Blush);
        const testimg::Rgb a = base.ToRgb(), b = out.ToRgb();
        // change per pixel: the RGB distance
        std::vector<double> d((size_t)base.w * base.h);
        double peak = 0;
        for (int y = 0; y < base.h; ++y)
            for (int x = 0; x < base.w; ++x) {
                const uint8_t *p = a.at(x, y), *q = b.at(x, y);
                double e = 0;
                for (int c = 0; c < 3; ++c) e += (q[c] - p[c]) * (q[c] - p[c]);
                d[(size_t)y * base.w + x] = std::sqrt(e);
                peak = std::max(peak, d[(size_t)y * base.w + x]);
            }
        ASSERT_GT(peak, 20);
        if (std::getenv("LUMVI_COLOUR_DUMP"))
            enginetest::WritePng(std::string(LUMVI_TEST_OUTPUT) + "/blush_" + s.name + ".png", b);
        // the change averaged over 3 x 3 pixels: the skin's pores and shine
        // change by their own light, the blush's edge by its mask
        std::vector<double> ds(d.size(), 0.0);
        double softPeak = 0;
        for (int y = 1; y < base.h - 1; ++y)
            for (int x = 1; x < base.w - 1; ++x) {
                double t = 0;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i) t += d[(size_t)(y + j) * base.w + x + i];
                ds[(size_t)y * base.w + x] = t / 9;
                softPeak = std::max(softPeak, t / 9);
            }
        // the most changed pixels (within a tenth of the peak) and their mean colour
        double sum[3] = {0, 0, 0}, bareSum[3] = {0, 0, 0}, bare = 0, n = 0, step = 0;
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0, m = 0;
        for (int y = 1; y < base.h - 1; ++y)
            for (int x = 1; x < base.w - 1; ++x) {
                const double v = d[(size_t)y * base.w + x];
                // the fade into the bare skin: pairs of neighbours under half the peak
                const double sv = ds[(size_t)y * base.w + x];
                for (const double u : {ds[(size_t)y * base.w + x + 1], ds[(size_t)(y + 1) * base.w + x]})
                    if (sv < softPeak / 2 && u < softPeak / 2) step = std::max(step, std::fabs(sv - u));
                if (v < peak * 0.25) continue;
                const uint8_t *p = a.at(x, y), *q = b.at(x, y);
                const double l0 = 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
                const double l1 = 0.299 * q[0] + 0.587 * q[1] + 0.114 * q[2];
                sx += l0, sy += l1, sxx += l0 * l0, syy += l1 * l1, sxy += l0 * l1, ++m;
                if (v < peak * 0.9) continue;
                for (int c = 0; c < 3; ++c) sum[c] += q[c], bareSum[c] += p[c];
                bare += l0;
                ++n;
            }
        ASSERT_GT(n, 0);
        const double mean[3] = {sum[0] / n, sum[1] / n, sum[2] / n}, want[3] = {(double)s.r, (double)s.g, (double)s.b};
        const double dE = DeltaE76(mean, want);
        const double corr = (m * sxy - sx * sy) / std::sqrt((m * sxx - sx * sx) * (m * syy - sy * sy));
        const double luma = 0.299 * mean[0] + 0.587 * mean[1] + 0.114 * mean[2];
        std::printf("blush %s at 100: most coloured (%.0f, %.0f, %.0f), delta E %.1f from the colour; largest step "
                    "%.1f of %.1f; "
                    "luma correlation %.2f; luma %.0f on bare %.0f\n",
                    s.name, mean[0], mean[1], mean[2], dE, step, softPeak, corr, luma, bare / n);
        EXPECT_LE(step, softPeak / 4);
        // a tint, not a patch of the colour: the fair cheek keeps most of its light
        const double own = 0.299 * s.r + 0.587 * s.g + 0.114 * s.b;
        EXPECT_GE(luma, bare / n - std::max(0.0, bare / n - own) / 3 - 6);
        // and turns towards the colour: redder against green
        const double lead = (mean[0] - mean[1]) - (bareSum[0] - bareSum[1]) / n;
        EXPECT_GE(lead, (s.r - s.g) / 4.0);
    }
}

}  // namespace colourtest

namespace colourtest {

// A moustache over the upper lip (dark brown strands across it): lipstick
// colours the lips between the strands and leaves the hair as it is.
TEST(MakeupColour, LipstickLeavesMoustacheHair)
{
    const face::Face f = face::Scaled(320, 300, 3.0);
    testimg::Rgb pic = face::Draw(f, 640, 640);
    const std::vector<testimg::FP> outer = Polygon(f.pts, 75, 86), opening = Polygon(f.pts, 87, 94);
    // strands: every fourth column, two wide, from above the lip down into its upper half
    const int top = f.pts[78].y - 12, bottom = (f.pts[78].y + f.pts[89].y) / 2;
    auto hair = [&](int x, int y) { return y >= top && y < bottom && x % 4 < 2; };
    for (int y = 0; y < pic.h; ++y)
        for (int x = f.pts[75].x; x <= f.pts[81].x; ++x)
            if (hair(x, y)) {
                uint8_t* p = pic.at(x, y);
                p[0] = 62, p[1] = 48, p[2] = 38;
            }
    const Frame base(pic, 0x23);
    const Frame out = Render(
        base, f.pts,
        [](QFM_ENGINE* e) {
            QFM_SetLipStickColor(e, Rgb(200, 50, 80));
            QFM_SetLipStickIntensity(e, 100);
        },
        QFM_LipStick);
    const std::vector<int> d = render::Change(base, out);
    int hairPx = 0, hairPainted = 0, lipPx = 0, lipPainted = 0;
    for (int y = 0; y < base.h; ++y)
        for (int x = 0; x < base.w; ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            if (!testimg::InPolygon(outer, cx, cy) || testimg::InPolygon(opening, cx, cy) ||
                Distance(outer, cx, cy) < 3 || Distance(opening, cx, cy) < 3)
                continue;
            // hair pixels with hair on both sides in the row (the chroma of a pair is shared)
            const bool h = hair(x, y) && (x % 4 == 0 ? hair(x + 1, y) : hair(x - 1, y));
            const bool lip = y >= bottom + 2;  // the lip under the strands
            if (h) {
                ++hairPx;
                hairPainted += d[(size_t)y * base.w + x] > 8;
            } else if (lip) {
                ++lipPx;
                lipPainted += d[(size_t)y * base.w + x] > 8;
            }
        }
    std::printf("moustache: %d of %d hair pixels painted, %d of %d lip pixels\n", hairPainted, hairPx, lipPainted,
                lipPx);
    ASSERT_GT(hairPx, 50);
    ASSERT_GT(lipPx, 100);
    EXPECT_LE(hairPainted * 10, hairPx);
    EXPECT_GE(lipPainted * 10, lipPx * 9);
}

}  // namespace colourtest

namespace colourtest {

// Eye shadow at 100 shows on the lids: on the astronaut's small face (eyes
// 19 and 25 pixels wide) as it is and in shade (every channel halved, a lid
// in shadow or darker skin), the 40 most changed pixels over each eye change
// by 50 levels of RGB distance and more (measured: 173 and 184 as it is, 59
// and 58 in shade; before the art and the tint's weight made up for the
// lid's darker light, 158 and 155 as it is but 38 and 37 in shade, where the
// shadow was hardly there).
TEST(MakeupColour, EyeShadowShowsOnSmallAndShadedLids)
{
    const render::Photo& ph = Astronaut();
    if (!ph.real) GTEST_SKIP() << "needs python3-skimage's astronaut";
    for (const bool shade : {false, true}) {
        testimg::Rgb pic = ph.rgb;
        if (shade)
            for (uint8_t& v : pic.px) v = (uint8_t)(v / 2);
        const Frame base(pic, 0x23);
        const Frame out = Render(
            base, ph.f.pts,
            [](QFM_ENGINE* e) {
                const int32_t level = 100, colour = Rgb(0x8A, 0x4A, 0x5A);
                QFM_SetEyeShadowMultiIntensity(e, &level, 1);
                QFM_SetEyeShadowMultiColor(e, &colour, 1);
            },
            QFM_EyeShadow);
        const testimg::Rgb a = base.ToRgb(), b = out.ToRgb();
        std::vector<double> change[2];
        const int mid = (ph.f.pts[45].x + ph.f.pts[51].x) / 2;
        for (int y = 0; y < base.h; ++y)
            for (int x = 0; x < base.w; ++x) {
                const uint8_t *p = a.at(x, y), *q = b.at(x, y);
                double e = 0;
                for (int c = 0; c < 3; ++c) e += (q[c] - p[c]) * (q[c] - p[c]);
                if (e > 0) change[x < mid ? 0 : 1].push_back(std::sqrt(e));
            }
        for (int eye = 0; eye < 2; ++eye) {
            std::vector<double>& c = change[eye];
            ASSERT_GE(c.size(), 40u);
            std::partial_sort(c.begin(), c.begin() + 40, c.end(), std::greater<double>());
            double mean = 0;
            for (int i = 0; i < 40; ++i) mean += c[i] / 40;
            std::printf("eye shadow at 100%s, eye %d: the 40 most changed pixels by %.0f\n", shade ? " in shade" : "",
                        eye, mean);
            EXPECT_GE(mean, 50) << (shade ? "in shade, " : "") << "eye " << eye;
        }
    }
}

}  // namespace colourtest
