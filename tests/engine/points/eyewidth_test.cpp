// The fitted eyes' widths set after the fit: for a head turned aside and
// towards the key points' eye corners.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "qfp.h"
#include "turned_eyes.h"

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
        TurnedEyes f(c.deg);
        f.placeNose(c.nose);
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
    TurnedEyes f(0);
    f.placeNose(20);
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
        TurnedEyes f(c.deg);
        f.placeNose(0);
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
    TurnedEyes f(0);
    f.placeNose(0);
    f.keys[0].x -= 14;
    EXPECT_EQ(QFP_EyeCornersTowardKeys(nullptr, f.keys), 0);
    EXPECT_EQ(QFP_EyeCornersTowardKeys(f.outline, nullptr), 0);
    for (double spread : {-30.0, 30.0}) {  // the key eyes 77 and 137 pixels apart against 100
        TurnedEyes g(0);
        g.placeNose(0);
        g.keys[0].x -= 14;
        g.keys[4].x += (int32_t)spread, g.keys[7].x += (int32_t)spread;
        QPOINT before[95];
        memcpy(before, g.outline, sizeof(before));
        EXPECT_EQ(QFP_EyeCornersTowardKeys(g.outline, g.keys), 0) << spread;
        EXPECT_EQ(memcmp(before, g.outline, sizeof(before)), 0) << spread;
    }
}
