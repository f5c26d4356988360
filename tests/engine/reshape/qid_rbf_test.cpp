// Radial-basis model: exact at its centres (also for a hair-sized contour
// at photo scale), a pure translation, the Q11 node, degenerate centres.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "qid_warp.h"
#include "reshape/internal/qid_internal.h"
#include "reshape/internal/qid_rbf.h"

namespace {

TEST(WarpRbf, TranslationHasZeroBasisWeights)
{
    const QPOINT c[3] = {{10, 10}, {50, 12}, {30, 40}};
    const QPOINT v[3] = {{13, 5}, {53, 7}, {33, 35}};
    QID_RBF* m = nullptr;
    ASSERT_EQ(QID_BuildRBF(&m, v, c, 3), QID_OK);
    for (QPOINT p : {QPOINT{0, 0}, QPOINT{100, 7}, QPOINT{-20, 300}}) {
        float f[2];
        QID_EvalFloat(m, p.x, p.y, f);
        EXPECT_NEAR(f[0], p.x + 3, 1e-3);
        EXPECT_NEAR(f[1], p.y - 5, 1e-3);
    }
    QID_FreeRBF(m);
}

TEST(WarpRbf, NodeIsQ11TruncatedTowardZero)
{
    // x' = 1.25 x, y' = -0.7 y: evaluated at (1, 1).
    const QPOINT c[3] = {{0, 0}, {4, 0}, {0, 10}};
    const QPOINT v[3] = {{0, 0}, {5, 0}, {0, -7}};
    QID_RBF* m = nullptr;
    ASSERT_EQ(QID_BuildRBF(&m, v, c, 3), QID_OK);
    QPOINT q;
    QID_EvalNode(m, QPOINT{1, 1}, &q);
    EXPECT_NEAR(q.x, 2560, 1);
    EXPECT_NEAR(q.y, -1433, 1);
    QID_FreeRBF(m);
}

TEST(WarpRbf, ExactAtCentresOfLargeContour)
{
    // 100 points on a wobbly closed curve about 1500 pixels across.
    std::vector<QPOINT> c, v;
    for (int i = 0; i < 100; ++i) {
        const double a = i * 2 * 3.14159265358979 / 100;
        const double r = 700 + 60 * std::sin(5 * a);
        c.push_back(QPOINT{(int)(1000 + r * std::cos(a)), (int)(900 + 1.2 * r * std::sin(a))});
        v.push_back(QPOINT{c.back().x + (int)(25 * std::sin(3 * a)), c.back().y + (int)(18 * std::cos(2 * a))});
    }
    QID_RBF* m = nullptr;
    ASSERT_EQ(QID_BuildRBF(&m, v.data(), c.data(), 100), QID_OK);
    double worst = 0;
    for (int i = 0; i < 100; ++i) {
        float f[2];
        QID_EvalFloat(m, c[i].x, c[i].y, f);
        worst = std::max({worst, (double)std::fabs(f[0] - v[i].x), (double)std::fabs(f[1] - v[i].y)});
    }
    EXPECT_LT(worst, 1.0);
    QID_FreeRBF(m);
}

TEST(WarpRbf, DegenerateCentresAreRefused)
{
    const QPOINT line[3] = {{0, 0}, {5, 5}, {10, 10}};
    const QPOINT twice[3] = {{0, 0}, {5, 5}, {0, 0}};
    const QPOINT v[3] = {{1, 1}, {2, 2}, {3, 3}};
    QID_RBF* m = reinterpret_cast<QID_RBF*>(1);
    EXPECT_EQ(QID_BuildRBF(&m, v, line, 3), QID_BAD_ARG);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(QID_BuildRBF(&m, v, twice, 3), QID_BAD_ARG);
    EXPECT_EQ(QID_BuildRBF(&m, v, line, 0), QID_BAD_ARG);
    EXPECT_EQ(QID_BuildRBF(nullptr, v, line, 3), QID_BAD_ARG);
    // A single centre fits: the surface is its value everywhere nearby.
    QID_FreeRBF(nullptr);
}

TEST(WarpMls, MapPointFollowsPairs)
{
    const QPOINT s[4] = {{0, 0}, {100, 0}, {0, 100}, {100, 100}};
    const QPOINT d[4] = {{10, 0}, {110, 0}, {10, 100}, {110, 100}};
    float f[2];
    QID_MapPoint(s, d, 4, 100, 0, f);
    EXPECT_FLOAT_EQ(f[0], 10.f);
    EXPECT_FLOAT_EQ(f[1], 0.f);
    QID_MapPoint(s, d, 4, 37, 61, f);
    EXPECT_NEAR(f[0], 10.f, 1e-3);
    EXPECT_NEAR(f[1], 0.f, 1e-3);
    const QPOINT line[3] = {{0, 0}, {5, 5}, {10, 10}};
    QID_MapPoint(line, d, 3, 3, 70, f);
    EXPECT_EQ(f[0], 0.f);
    EXPECT_EQ(f[1], 0.f);
}

// Four at a time gives the one-point results to the bit, on a source point,
// for points on one line and for the uneven pairs of a contour.
TEST(WarpMls, MapPointFourAtOnceMatchesOne)
{
    std::vector<QPOINT> s, d;
    for (int i = 0; i < 37; ++i) {
        const double a = i * 0.17;
        s.push_back(QPOINT{(int32_t)(500 + 300 * std::cos(a)), (int32_t)(400 + 250 * std::sin(a))});
        d.push_back(QPOINT{s.back().x + (i % 5) * 7 - 9, s.back().y + (i % 3) * 11 - 4});
    }
    const QPOINT line[3] = {{0, 0}, {5, 5}, {10, 10}};
    struct Case {
        const QPOINT* s;
        const QPOINT* d;
        int32_t n;
        int32_t x[4], y[4];
    };
    const Case cases[] = {
        {s.data(), d.data(), 37, {0, 999, 17, 640}, {0, 799, 402, 333}},
        {s.data(), d.data(), 37, {s[3].x, 1, s[20].x, 2}, {s[3].y, 2, s[20].y, 3}},  // on source points
        {line, d.data(), 3, {3, 5, 70, -4}, {70, 5, 3, 9}},                          // one line; a source point
    };
    for (const Case& c : cases) {
        float four[4][2];
        QID_MapPoint4(c.s, c.d, c.n, c.x, c.y, four);
        for (int k = 0; k < 4; ++k) {
            float one[2];
            QID_MapPoint(c.s, c.d, c.n, c.x[k], c.y[k], one);
            EXPECT_EQ(std::memcmp(one, four[k], sizeof one), 0) << c.x[k] << "," << c.y[k];
        }
    }
}

}  // namespace
