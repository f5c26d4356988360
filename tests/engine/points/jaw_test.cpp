// The contour of a face turned a little aside moved against the turn: its
// nose off the eyes' middle along the eye line moves the contour the other
// way along that line, its sides more than its chin; a face seen straight on,
// one turned well aside (its nose well off the eyes' middle)
// or eyes on top of each other move nothing. And the two looks' share in the
// fitted contour.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "points/internal/qfp_stage.h"
#include "turned_outline.h"

TEST(JawAgainstTurn, ANoseOffTheEyesMiddleMovesTheContourTheOtherWay)
{
    struct Case {
        double deg, noseOff;  // the face's roll, the nose's offset (pixels; the eyes 100 apart)
    };
    const Case cases[] = {{0, 6}, {0, -6}, {0, 9}, {25, 6}, {-30, -8}, {90, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "roll " << c.deg << " nose " << c.noseOff);
        TurnedOutline f(c.deg, c.noseOff);
        QPOINT before[95];
        memcpy(before, f.p, sizeof(before));
        const int32_t r = QFP_JawAgainstTurn(f.p);
        EXPECT_GT(r, 0);
        double chin = f.along(before, 9), sides = (f.along(before, 4) + f.along(before, 14)) / 2;
        // against the nose, by a part of its offset (and no more than it)
        EXPECT_LT(chin * c.noseOff, 0);
        EXPECT_LT(sides * c.noseOff, 0);
        EXPECT_GE(std::fabs(sides), 0.3 * std::fabs(c.noseOff) - 1);
        EXPECT_LE(std::fabs(sides), std::fabs(c.noseOff));
        // the sides at least as far as the chin
        EXPECT_GE(std::fabs(sides) + 1, std::fabs(chin));
        for (int i = 0; i < 19; ++i) EXPECT_NEAR(f.across(before, i), 0, 1.0) << i;  // along the eye line only
        for (int i = 19; i < 95; ++i) {                                              // nothing else moves
            EXPECT_EQ(f.p[i].x, before[i].x) << i;
            EXPECT_EQ(f.p[i].y, before[i].y) << i;
        }
    }
}

TEST(JawAgainstTurn, AStraightFaceAFarNoseOrNoEyesMoveNothing)
{
    for (const double noseOff : {0.0, 15.0, -40.0}) {  // seen straight on; turned well aside
        TurnedOutline f(15, noseOff);
        QPOINT before[95];
        memcpy(before, f.p, sizeof(before));
        EXPECT_EQ(QFP_JawAgainstTurn(f.p), 0) << noseOff;
        EXPECT_EQ(memcmp(before, f.p, sizeof(before)), 0) << noseOff;
    }
    TurnedOutline f(0, 10);
    for (int i = 51; i < 63; ++i) f.p[i] = f.p[i - 12];  // the eyes on top of each other
    QPOINT before[95];
    memcpy(before, f.p, sizeof(before));
    EXPECT_EQ(QFP_JawAgainstTurn(f.p), 0);
    EXPECT_EQ(memcmp(before, f.p, sizeof(before)), 0);
    EXPECT_EQ(QFP_JawAgainstTurn(nullptr), 0);
}

// The contour of the two looks' average leans on the second look: each of
// points 0..18 lies three quarters of the way from the first look's to the
// second's; the other points keep the average they had.
TEST(ContourOfLooks, TheContourLiesThreeQuartersTowardsTheSecondLook)
{
    const TurnedOutline first(0, 0), second(10, 4);
    QPOINT out[95];
    for (int i = 0; i < 95; ++i)
        out[i] = {(first.p[i].x + second.p[i].x + 1) >> 1, (first.p[i].y + second.p[i].y + 1) >> 1};
    QPOINT averaged[95];
    memcpy(averaged, out, sizeof(out));
    QFP_ContourOfLooks(out, first.p, second.p);
    for (int i = 0; i < 19; ++i) {
        EXPECT_EQ(out[i].x, lround(0.25 * first.p[i].x + 0.75 * second.p[i].x)) << i;
        EXPECT_EQ(out[i].y, lround(0.25 * first.p[i].y + 0.75 * second.p[i].y)) << i;
    }
    EXPECT_EQ(memcmp(out + 19, averaged + 19, sizeof(QPOINT) * (95 - 19)), 0);
    QPOINT kept[95];
    memcpy(kept, out, sizeof(out));
    QFP_ContourOfLooks(nullptr, first.p, second.p);  // nothing to write to or read from: nothing moves
    QFP_ContourOfLooks(out, nullptr, second.p);
    QFP_ContourOfLooks(out, first.p, nullptr);
    EXPECT_EQ(memcmp(out, kept, sizeof(out)), 0);
}
