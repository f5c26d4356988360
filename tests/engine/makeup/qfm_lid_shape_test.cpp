// The lower lid's points next to its corners as the lower liner takes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "makeup/internal/qfm_render.h"
#include "render_harness.h"

namespace {

struct Lid {
    QPOINT p[7];
};

// The lid mirrored across column 4000 (the other eye), and read from the
// other corner.
Lid Mirrored(const Lid& l)
{
    Lid m;
    for (int k = 0; k < 7; ++k) m.p[k] = QPOINT{4000 - l.p[k].x, l.p[k].y};
    return m;
}
Lid Reversed(const Lid& l)
{
    Lid m;
    for (int k = 0; k < 7; ++k) m.p[k] = l.p[6 - k];
    return m;
}

// A squinting 200-px eye on a tilted head whose rim fit took the lower lid
// 12 rows down over the 24 columns from the outer corner, then on nearly
// level (in depth under the corners' line: 17.6 rows at the point, 21 at the
// next): the point goes up onto the curve of the others (13.7 deep, row 1481),
// the rest stay. A U whose corners turn smoothly, a sharp almond corner (the
// point next to it lower than the next one in), and points out of order
// along the eye are left as they are; so are a lid's points on the eye
// mirrored and read from the other corner.
TEST(MakeupLidShape, LowerLidStepNextToACornerEasesIntoTheU)
{
    const Lid step = {
        {{1699, 1473}, {1723, 1485}, {1746, 1483}, {1796, 1480}, {1850, 1458}, {1877, 1438}, {1900, 1426}}};
    Lid eased = step;
    eased.p[1].y = 1481;
    // a U: depth 30 * 4 t (1 - t) under a level corners' line
    Lid u;
    const double at[7] = {0, 0.12, 0.25, 0.5, 0.75, 0.88, 1};
    for (int k = 0; k < 7; ++k) u.p[k] = QPOINT{100 + (int)(200 * at[k]), 300 + (int)(120 * at[k] * (1 - at[k]) + 0.5)};
    const Lid almond = {{{333, 154}, {347, 158}, {358, 158}, {386, 161}, {411, 154}, {422, 153}, {432, 135}}};
    Lid disordered = step;
    disordered.p[2].x = 1720;
    const struct {
        const char* what;
        Lid in, want;
    } cases[] = {
        {"step by the outer corner", step, eased},
        {"the same on the other eye", Mirrored(step), Mirrored(eased)},
        {"read from the other corner", Reversed(step), Reversed(eased)},
        {"smooth U", u, u},
        {"almond corner", almond, almond},
        {"almond corner, other eye", Mirrored(almond), Mirrored(almond)},
        {"points out of order", disordered, disordered},
    };
    for (const auto& c : cases) {
        Lid got = c.in;
        qfm::EaseLowerLidCorners(got.p);
        for (int k = 0; k < 7; ++k) {
            EXPECT_EQ(got.p[k].x, c.want.p[k].x) << c.what << ", point " << k;
            EXPECT_EQ(got.p[k].y, c.want.p[k].y) << c.what << ", point " << k;
        }
    }
}

// The close-up's lid drawn: a 190-px eye whose lower lid steps down by the
// corner (points 50 .. 46 as deep under the corners' line as the close-up's,
// in the eye's widths), on plain skin. The lower liner's edge toward the eye
// (to a fraction of a row, where the change crosses half the column's
// strongest) changes its slope by at most 3 rows over the ten columns (a
// twentieth of the eye) on each side of any column from there to three
// tenths of the way from that corner (the second difference over steps of
// ten columns). On the points as fitted it bent by 4.9 rows by the point
// next to the corner (steep, then on nearly level), eased 2.2.
TEST(MakeupLidShape, LowerLinerDrawnSmoothOverAStepByTheCorner)
{
    face::Face f = face::Scaled(450, 450, 10.0);
    const QPOINT c0 = f.pts[39], c1 = f.pts[45];
    const double W = c1.x - c0.x;
    const double at[5] = {0.12, 0.235, 0.48, 0.75, 0.885}, depth[5] = {0.088, 0.104, 0.148, 0.1, 0.033};
    auto chord = [&](double t) { return c0.y + (c1.y - c0.y) * t; };
    for (int k = 0; k < 5; ++k)
        f.pts[50 - k] = QPOINT{(int)std::lround(c0.x + W * at[k]), (int)std::lround(chord(at[k]) + W * depth[k])};
    testimg::Rgb pic = face::Draw(f, 1000, 1000);
    for (int y = f.pts[42].y - (int)(0.4 * W); y <= f.pts[42].y + (int)(0.5 * W); ++y)
        for (int x = c0.x - (int)(0.3 * W); x <= c1.x + (int)(0.3 * W); ++x) {
            uint8_t* px = pic.at(x, y);
            px[0] = 225, px[1] = 172, px[2] = 145;
        }
    const render::Frame base(pic, 0x23);
    render::Frame out(base);
    {
        render::Pool pool;
        render::Engine en(pool.h, out, f.pts, 95);
        QFM_SetEyeLineIntensity(en.e, 100);
        QFM_EnableLowerEyeLine(en.e, 1);
        ASSERT_EQ(QFM_EyeLine(en.e, &out.img), 0);
    }
    const std::vector<int> d = render::Change(base, out);
    auto edge = [&](int x) {
        const double t = (x - c0.x) / W;
        const int from = (int)chord(t) + 2, to = (int)(chord(t) + 0.3 * W);
        int strongest = 0;
        for (int y = from; y <= to; ++y) strongest = std::max(strongest, d[(size_t)y * base.w + x]);
        const int half = strongest / 2;
        for (int y = from; y < to; ++y) {
            const int v = d[(size_t)y * base.w + x], under = d[(size_t)(y + 1) * base.w + x];
            if (strongest >= 24 && v < half && under >= half) return y + (double)(half - v) / (under - v);
        }
        return -1.0;
    };
    const int step = (int)std::lround(W / 20), from = c0.x + step + 5, to = c0.x + (int)(0.3 * W);
    double worst = 0;
    int worstX = from;
    for (int x = from; x <= to; ++x) {
        const double l = edge(x - step), m = edge(x), r = edge(x + step);
        ASSERT_TRUE(l >= 0 && m >= 0 && r >= 0) << "no lower liner by column " << x;
        if (std::abs(l - 2 * m + r) > worst) worst = std::abs(l - 2 * m + r), worstX = x;
    }
    std::printf("the lower liner's edge bends by %.2f rows over %d columns at column %d on a %.0f-px eye\n", worst,
                step, worstX, W);
    EXPECT_LE(worst, 3.0) << "column " << worstX;
}

}  // namespace
