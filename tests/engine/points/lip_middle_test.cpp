// The lips' middle of a face turned aside: a contour off the eyes' middle
// along the eye line moves the outer lips' middle the other way along that
// line, the mouth corners and the inner lips staying and the points between
// the corners keeping their order; a contour about the eyes' middle, eyes on
// top of each other or no outline move nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "points/internal/qfp_stage.h"
#include "turned_outline.h"

namespace {

// the outer lips' middle along the eye line
double lipsMiddleOf(const TurnedOutline& f)
{
    return 0.5 * (f.alongOf(f.p[78]) + f.alongOf(f.p[84]));
}

}  // namespace

TEST(LipMiddleForTurn, AContourOffTheEyesMiddleMovesTheLipsMiddleTheOtherWay)
{
    struct Case {
        double deg, contourOff;  // the face's roll, the contour's offset (pixels; the eyes 100 apart)
    };
    const Case cases[] = {{0, 10}, {0, -15}, {0, 25}, {20, 15}, {-30, -20}, {90, 18}, {0, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "roll " << c.deg << " contour " << c.contourOff);
        TurnedOutline f(c.deg, 0, c.contourOff);
        QPOINT before[95];
        memcpy(before, f.p, sizeof(before));
        TurnedOutline was = f;
        EXPECT_GT(QFP_LipMiddleForTurn(f.p), 0);
        const double moved = lipsMiddleOf(f) - lipsMiddleOf(was);
        // against the contour, by a part of what the contour asks for (0.44 of its offset)
        EXPECT_LT(moved * c.contourOff, 0);
        EXPECT_LE(std::fabs(moved), 0.44 * std::fabs(c.contourOff) + 1);
        if (std::fabs(c.contourOff) <= 25) {
            EXPECT_GE(std::fabs(moved), 0.2 * 0.44 * std::fabs(c.contourOff));
        }
        // the middle stays well inside the corners (a fifth of the width)
        EXPECT_GE(f.alongOf(f.p[78]), f.alongOf(f.p[75]) + 0.2 * 90 - 2);
        EXPECT_LE(f.alongOf(f.p[78]), f.alongOf(f.p[81]) - 0.2 * 90 + 2);
        for (int i = 75; i < 95; ++i)  // along the eye line only
            EXPECT_NEAR(f.acrossOf(f.p[i]), was.acrossOf(was.p[i]), 1.0) << i;
        // the outer lips' points keep their order from corner to corner
        for (int i = 75; i < 81; ++i) EXPECT_LT(f.alongOf(f.p[i]), f.alongOf(f.p[i + 1])) << i;
        for (int i = 81; i < 86; ++i) EXPECT_GT(f.alongOf(f.p[i]), f.alongOf(f.p[i + 1])) << i;
        // the corners, the inner lips and everything outside the lips stay
        for (int i = 0; i < 95; ++i)
            if (i < 76 || i == 81 || i > 86) {
                EXPECT_TRUE(f.p[i].x == before[i].x && f.p[i].y == before[i].y) << i;
            }
    }
}

TEST(LipMiddleForTurn, AContourAboutTheEyesMiddleOrNoEyesMoveNothing)
{
    for (const double contourOff : {0.0, 3.0, -4.0, 6.0}) {  // seen straight on or nearly
        TurnedOutline f(15, 0, contourOff);
        QPOINT before[95];
        memcpy(before, f.p, sizeof(before));
        EXPECT_EQ(QFP_LipMiddleForTurn(f.p), 0) << contourOff;
        EXPECT_EQ(memcmp(before, f.p, sizeof(before)), 0) << contourOff;
    }
    TurnedOutline f(0, 0, 20);
    for (int i = 51; i < 63; ++i) f.p[i] = f.p[i - 12];  // the eyes on top of each other
    QPOINT before[95];
    memcpy(before, f.p, sizeof(before));
    EXPECT_EQ(QFP_LipMiddleForTurn(f.p), 0);
    EXPECT_EQ(memcmp(before, f.p, sizeof(before)), 0);
    EXPECT_EQ(QFP_LipMiddleForTurn(nullptr), 0);
}
