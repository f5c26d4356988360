// The fitted eyes' widths set after the fit: for a head turned aside and
// towards the key points' eye corners.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "qfp.h"

namespace {

// Two eyes 100 pixels apart, each 40 wide and 16 high, their line turned by
// deg about (170, 200); the nose's twelve points 60 pixels below the eyes'
// middle, `nose` pixels along the eye line from it; key points on the eye
// corners.
struct DrawnEyes {
    QPOINT outline[95] = {};
    QPOINT keys[16] = {};
    double ux = 1, uy = 0;  // along the eyes
    QPOINT turn(double x, double y) const
    {
        return QPOINT{(int32_t)lround(170 + (x - 170) * ux - (y - 200) * uy),
                      (int32_t)lround(200 + (x - 170) * uy + (y - 200) * ux)};
    }
    DrawnEyes(double deg, double nose)
    {
        ux = cos(deg * M_PI / 180), uy = sin(deg * M_PI / 180);
        for (int e = 0; e < 2; ++e) {
            const int first = e ? 51 : 39;
            const double cx = e ? 220 : 120;
            for (int i = 0; i < 12; ++i) {
                const double a = M_PI * i / 6;
                outline[first + i] = turn(cx - 20 * cos(a), 200 - 8 * sin(a));
            }
        }
        for (int i = 63; i < 75; ++i) outline[i] = turn(170 + nose, 260 + (i - 63));
        keys[0] = outline[39], keys[3] = outline[45], keys[4] = outline[51], keys[7] = outline[57];
    }
    // a point's place along and across the eye line (from the turn's centre)
    double along(const QPOINT& p) const { return (p.x - 170) * ux + (p.y - 200) * uy; }
    double across(const QPOINT& p) const { return -(p.x - 170) * uy + (p.y - 200) * ux; }
};

}  // namespace

// The nose beside the eyes' middle towards the right eye: the left (near) eye
// widens and the right (far) one narrows about their middles by the nose's
// offset in eye distances (held at 0.3), nothing moves across the line, and
// the rest of the outline stays.
TEST(EyeWidthsForYaw, TheNearEyeWidensAndTheFarOneNarrows)
{
    struct Case {
        double deg, nose;  // the eye line's turn, the nose's offset along it (pixels)
        double leftGrows;  // the left eye's corners' move outwards along the line (pixels)
    };
    const Case cases[] = {{0, 0, 0}, {0, 10, 2}, {0, -10, -2}, {30, 15, 3}, {-15, -20, -4}, {0, 50, 6}, {0, -45, -6}};
    for (const Case& c : cases) {
        DrawnEyes f(c.deg, c.nose);
        QPOINT before[95];
        memcpy(before, f.outline, sizeof(before));
        const int32_t r = QFP_EyeWidthsForYaw(f.outline);
        SCOPED_TRACE(testing::Message() << "turn " << c.deg << " nose " << c.nose);
        EXPECT_NEAR(r, std::fabs(c.leftGrows), 1.0);
        // the left eye's corners 39 (outer) and 45 (inner), the right one's 51 (inner) and 57 (outer)
        const double grows[4][2] = {{39, -c.leftGrows}, {45, c.leftGrows}, {51, c.leftGrows}, {57, -c.leftGrows}};
        for (const auto& g : grows) {
            const int i = (int)g[0];
            EXPECT_NEAR(f.along(f.outline[i]) - f.along(before[i]), g[1], 1.0) << i;
        }
        for (int i = 39; i < 63; ++i) EXPECT_NEAR(f.across(f.outline[i]), f.across(before[i]), 1.0) << i;
        for (int i : {0, 9, 19, 63, 74, 75, 94}) {
            EXPECT_EQ(f.outline[i].x, before[i].x) << i;
            EXPECT_EQ(f.outline[i].y, before[i].y) << i;
        }
    }
}

TEST(EyeWidthsForYaw, EyesTooCloseOrNoOutlineMoveNothing)
{
    EXPECT_EQ(QFP_EyeWidthsForYaw(nullptr), 0);
    DrawnEyes f(0, 20);
    for (int i = 51; i < 63; ++i) f.outline[i].x -= 95;  // the eyes' middles 5 pixels apart
    QPOINT before[95];
    memcpy(before, f.outline, sizeof(before));
    EXPECT_EQ(QFP_EyeWidthsForYaw(f.outline), 0);
    EXPECT_EQ(memcmp(before, f.outline, sizeof(before)), 0);
}

// A fitted corner more than 8 % of the eye distance along the line from the
// key points' corner moves half the way past that towards it, the eye's
// other points stretched with it; a key corner 20 % or more away, one off
// only across the line, or key eyes much closer or further apart than the
// fitted ones move nothing.
TEST(EyeCornersTowardKeys, ACornerOffItsKeyPointMovesPartWayBack)
{
    struct Case {
        double deg;
        int key;               // the key point moved (0: the left eye's outer corner, 3 its inner one)
        double along, across;  // its move (pixels)
        double moved;          // the fitted corner's expected move along the line (pixels)
    };
    const Case cases[] = {
        {0, 0, -6, 0, 0},  {0, 0, -14, 0, -3}, {0, 3, 14, 0, 3},    {0, 3, -18, 0, -5},
        {0, 0, -21, 0, 0}, {0, 0, 0, 15, 0},   {30, 0, -14, 0, -3}, {-15, 3, 16, 4, 4},
    };
    for (const Case& c : cases) {
        DrawnEyes f(c.deg, 0);
        f.keys[c.key].x += (int32_t)lround(c.along * f.ux - c.across * f.uy);
        f.keys[c.key].y += (int32_t)lround(c.along * f.uy + c.across * f.ux);
        QPOINT before[95];
        memcpy(before, f.outline, sizeof(before));
        const int32_t r = QFP_EyeCornersTowardKeys(f.outline, f.keys);
        SCOPED_TRACE(testing::Message() << "turn " << c.deg << " key " << c.key << " along " << c.along);
        EXPECT_NEAR(r, std::fabs(c.moved), 1.0);
        const int moving = c.key == 0 ? 39 : 45, staying = c.key == 0 ? 45 : 39;
        EXPECT_NEAR(f.along(f.outline[moving]) - f.along(before[moving]), c.moved, 1.0);
        EXPECT_NEAR(f.along(f.outline[staying]), f.along(before[staying]), 1.0);
        for (int i = 39; i < 63; ++i) EXPECT_NEAR(f.across(f.outline[i]), f.across(before[i]), 1.0) << i;
        for (int i = 51; i < 63; ++i) {  // the other eye stays
            EXPECT_EQ(f.outline[i].x, before[i].x) << i;
            EXPECT_EQ(f.outline[i].y, before[i].y) << i;
        }
    }
}

TEST(EyeCornersTowardKeys, KeyEyesSpacedUnlikeTheFitOrMissingArgumentsMoveNothing)
{
    DrawnEyes f(0, 0);
    f.keys[0].x -= 14;
    EXPECT_EQ(QFP_EyeCornersTowardKeys(nullptr, f.keys), 0);
    EXPECT_EQ(QFP_EyeCornersTowardKeys(f.outline, nullptr), 0);
    for (double spread : {-30.0, 30.0}) {  // the key eyes 77 and 137 pixels apart against 100
        DrawnEyes g(0, 0);
        g.keys[0].x -= 14;
        g.keys[4].x += (int32_t)spread, g.keys[7].x += (int32_t)spread;
        QPOINT before[95];
        memcpy(before, g.outline, sizeof(before));
        EXPECT_EQ(QFP_EyeCornersTowardKeys(g.outline, g.keys), 0) << spread;
        EXPECT_EQ(memcmp(before, g.outline, sizeof(before)), 0) << spread;
    }
}
