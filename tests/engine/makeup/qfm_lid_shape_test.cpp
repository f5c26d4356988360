// The lower lid's points next to its corners as the lower liner takes them.
#include <gtest/gtest.h>

#include <cstdlib>

#include "makeup/internal/qfm_render.h"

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
    const Lid step = {{{1699, 1473}, {1723, 1485}, {1746, 1483}, {1796, 1480}, {1850, 1458}, {1877, 1438}, {1900, 1426}}};
    Lid eased = step;
    eased.p[1].y = 1481;
    // a U: depth 30 * 4 t (1 - t) under a level corners' line
    Lid u;
    const double at[7] = {0, 0.12, 0.25, 0.5, 0.75, 0.88, 1};
    for (int k = 0; k < 7; ++k)
        u.p[k] = QPOINT{100 + (int)(200 * at[k]), 300 + (int)(120 * at[k] * (1 - at[k]) + 0.5)};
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

}  // namespace
