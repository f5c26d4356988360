// Field warps and nose shading: the moves each feature makes, the kept
// region edges, the nose tone limits, and the same result far down a tall
// picture (no overflow of the squared distances).
#include <gtest/gtest.h>

#include <random>

#include "reshape/internal/qfr_internal.h"
#include "reshape_fixture.h"

namespace {

using rtest::Faces;

// Checks the warps at two levels. The first test writes anchor points straight into a handle and
// calls the region builder, so the expected moves can be worked out by hand; the others run whole
// faces through QFR_Process and compare pixels with an untouched copy. A handle is created, given
// its intensity, used and then destroyed by the test, and results kept inside it, such as the
// region list, are read before that.
QFR_HANDLE WithAnchors(int type, int intensity, int mouthY, int eyeY)
{
    QFR_HANDLE h = nullptr;
    QFR_Create(nullptr, type, &h);
    QFR_SetIntensity(h, intensity);
    QPOINT* a = h->set.anchors;
    // Filler points, all distinct; the first four are then replaced by two at eye height and two
    // at mouth height, both pairs centred on x 120.
    for (int i = 0; i < 24; ++i) a[i] = QPOINT{100 + 5 * i, 100 + 3 * i};
    a[0] = {80, eyeY};
    a[1] = {160, eyeY};
    a[2] = {95, mouthY};
    a[3] = {145, mouthY};
    h->set.work = QRECT{0, 0, 400, 400};
    return h;
}

TEST(ReshapeField, SmileAndCheekMoves)
{
    // D = 100: smile offset 5 at intensity 50.
    QFR_HANDLE h = WithAnchors(QFR_TYPE_SMILE, 50, 200, 100);
    ASSERT_EQ(QFR_BuildTypeRegions(h, QFR_TYPE_SMILE, 0), QFR_OK);
    EXPECT_EQ(h->set.D, 100);
    EXPECT_EQ(h->set.d3, 30);
    // Strength is a fraction of 65536, so intensity 50 gives about half; the tolerance leaves room
    // for rounding.
    EXPECT_NEAR(h->set.strength, 32768, 80);
    ASSERT_NE(h->set.head, nullptr);
    int found = 0;
    for (QFR_PMOVE* m = h->set.head->points; m; m = m->next) {
        // The list may hold other moves, so the two mouth points are found by their start. Each
        // goes 5 outward and 5 up, as y grows downward.
        if (m->x0 == 95 && m->y0 == 200) {
            EXPECT_EQ(m->x1, 90);
            EXPECT_EQ(m->y1, 195);
            ++found;
        }
        if (m->x0 == 145 && m->y0 == 200) {
            EXPECT_EQ(m->x1, 150);
            EXPECT_EQ(m->y1, 195);
            ++found;
        }
    }
    EXPECT_EQ(found, 2);
    // The first build's regions are released before the same handle is built again.
    QFR_FreeRegions(nullptr, &h->set);
    // A degenerate mouth makes no region.
    EXPECT_EQ(QFR_BuildTypeRegions(h, QFR_TYPE_SMILE, 1), QFR_OK);
    EXPECT_EQ(h->set.head, nullptr);
    QFR_Destroy(h);

    // Cheek lift: the line rises by D x strength / 655360, the points by half;
    // below 655360 the line rises by exactly 1 and the points stay.
    const struct {
        int D, intensity;
    } cases[] = {{100, 50}, {100, 100}, {10, 10}};
    // With D 100, intensity 50 raises the line by about 5 and intensity 100 by about 10. With D 10
    // and intensity 10 the product is near 65536, below the limit, so the line rises by 1 and the
    // points by 1 / 2 = 0.
    for (auto c : cases) {
        QFR_HANDLE k = WithAnchors(QFR_TYPE_CHEEK, c.intensity, 100 + c.D, 100);
        ASSERT_EQ(QFR_BuildTypeRegions(k, QFR_TYPE_CHEEK, 0), QFR_OK);
        // Uses the handle's own strength, because a value slightly under 32768 would already turn
        // 5 into 4 in the integer division.
        const int64_t ds = (int64_t)c.D * k->set.strength;
        const int C = ds < 655360 ? 1 : (int)(ds / 655360);
        int regions = 0;
        for (QFR_REGION* r = k->set.head; r; r = r->next, ++regions) {
            ASSERT_NE(r->lines, nullptr);
            EXPECT_EQ(r->lines->y0 - r->lines->y2, C);
            for (QFR_PMOVE* m = r->points; m; m = m->next) EXPECT_EQ(m->y0 - m->y1, C / 2);
        }
        // Also catches an empty list, for which the loop above would check nothing.
        EXPECT_EQ(regions, 2);
        QFR_Destroy(k);
    }
    QFR_HANDLE n = WithAnchors(QFR_TYPE_SLENDER, 50, 200, 100);
    // This type has no field regions and says so with its own code, unlike the degenerate mouth,
    // which returns QFR_OK with an empty list.
    EXPECT_EQ(QFR_BuildTypeRegions(n, QFR_TYPE_SLENDER, 0), QFR_NO_REGIONS);
    QFR_Destroy(n);
}

// A packed 4:2:2 field region keeps its two leftmost and four rightmost
// columns and its three top rows.
TEST(ReshapeField, RegionEdgesKept)
{
    // A fixed seed repeats the same noise on every run, and on noise even a small shift of pixels
    // shows.
    std::mt19937 rng(5);
    rtest::Yuyv im;
    im.w = 300;
    im.h = 300;
    im.px.resize((size_t)im.w * im.h * 2);
    for (auto& b : im.px) b = (uint8_t)(rng() & 255);
    const rtest::Yuyv before = im;
    Faces faces({rtest::UprightAt(150, 150, 2.0)});
    for (int t : {3, 5}) {
        // Processing is in place, so each type starts again from the unwarped noise.
        im = before;
        QFR_HANDLE h = nullptr;
        ASSERT_EQ(QFR_Create(nullptr, t, &h), QFR_OK);
        QFR_SetIntensity(h, 100);
        QFR_IMAGE img = im.Image();
        ASSERT_EQ(QFR_Process(h, &img, &faces.f, nullptr), QFR_OK);
        // Without a region the edge checks below would pass without comparing anything.
        ASSERT_GE(h->regionCount, 1);
        for (int k = 0; k < h->regionCount; ++k) {
            const QRECT r = h->regions[k];
            for (int y = r.top; y < r.bottom; ++y)
                for (int x : {r.left, r.left + 1, r.right - 4, r.right - 3, r.right - 2, r.right - 1})
                    ASSERT_EQ(im.Luma(x, y), before.Luma(x, y)) << t << " " << x << "," << y;
            for (int y = r.top; y < r.top + 3; ++y)
                for (int x = r.left; x < r.right; ++x) ASSERT_EQ(im.Luma(x, y), before.Luma(x, y));
        }
        // The picture must change somewhere, or the kept edges would prove nothing.
        EXPECT_NE(im.px, before.px);
        QFR_Destroy(h);
    }
}

TEST(ReshapeField, NoseToneLimits)
{
    // On a flat tone each luma difference comes from the shading alone, and 120 leaves room for 80
    // up and 60 down without clipping at 0 or 255.
    testimg::Rgb rgb = rtest::Plain(300, 300, 120);
    const rtest::Yuyv before = rtest::ToYuyv(rgb);
    Faces faces({rtest::FaceAt(150, 150, 2.5)});
    int up[2] = {0, 0}, down[2] = {0, 0};
    const int levels[2] = {50, 100};
    for (int i = 0; i < 2; ++i) {
        rtest::Yuyv im = before;
        QFR_HANDLE h = nullptr;
        ASSERT_EQ(QFR_Create(nullptr, QFR_TYPE_NOSE, &h), QFR_OK);
        QFR_SetIntensity(h, levels[i]);
        QFR_IMAGE img = im.Image();
        ASSERT_EQ(QFR_Process(h, &img, &faces.f, nullptr), QFR_OK);
        QFR_Destroy(h);
        for (size_t k = 0; k < im.px.size(); ++k) {
            if (k & 1) {
                ASSERT_EQ(im.px[k], before.px[k]);  // chroma untouched
                continue;
            }
            // The bytes are promoted to int, so a difference can be negative; starting from 0,
            // each maximum ignores changes in the other direction.
            up[i] = std::max(up[i], im.px[k] - before.px[k]);
            down[i] = std::max(down[i], before.px[k] - im.px[k]);
        }
    }
    EXPECT_GT(up[1], 10);
    EXPECT_LE(up[1], 80);
    EXPECT_GT(down[1], 5);
    EXPECT_LE(down[1], 60);
    // Half the intensity is held to half the limits: 40 for 80 and 30 for 60.
    EXPECT_LE(up[0], 40);
    EXPECT_LE(down[0], 30);
    EXPECT_GT(up[1], up[0]);
}

// The same face 4000 rows further down gives the same pixels: positions,
// squares and sums stay exact far from the origin.
TEST(ReshapeField, FarDownTallPictureMatches)
{
    // The shift is a multiple of the grid's 8, so both faces lie over the same pattern, and 4000 +
    // 240 rows just hold the lower copy.
    const int W = 160, H = 4240, shift = 4000;
    testimg::Rgb rgb = rtest::Grid(W, H, 8, 2);
    const rtest::Yuyv grid = rtest::ToYuyv(rgb);
    for (int t : {1, 2, 3, 5, 6}) {
        rtest::Yuyv a = grid, b = grid;
        Faces fa({rtest::UprightAt(80, 120, 1.5)}), fb({rtest::UprightAt(80, 120 + shift, 1.5)});
        QFR_HANDLE h = nullptr;
        ASSERT_EQ(QFR_Create(nullptr, t, &h), QFR_OK);
        QFR_SetIntensity(h, 100);
        QFR_IMAGE ia = a.Image(), ib = b.Image();
        ASSERT_EQ(QFR_Process(h, &ia, &fa.f, nullptr), QFR_OK);
        // The same handle does both pictures, so nothing left from the first run may affect the
        // second.
        ASSERT_EQ(QFR_Process(h, &ib, &fb.f, nullptr), QFR_OK);
        QFR_Destroy(h);
        const size_t row = (size_t)W * 2;
        // Two unchanged pictures would also match, so the warp must first be seen to act.
        ASSERT_NE(a.px, grid.px);
        // Compares 240 rows of 320 bytes; the lower range starts at row 4000 and ends exactly at
        // the end of the buffer.
        EXPECT_TRUE(std::equal(a.px.begin(), a.px.begin() + 240 * row, b.px.begin() + shift * row)) << t;
    }
}

}  // namespace
