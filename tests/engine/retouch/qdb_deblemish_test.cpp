// Deblemish end to end on a synthetic face with dark dots of known size and
// contrast (flat and grainy skin), its entry codes, and the face geometry of
// the detection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "retouch/internal/qdb_deblemish.h"
#include "skin_feature_run.h"

namespace {

// The centre is scaled with the face by At(), but d goes to DrawSpot as it is, so a change of
// kScale moves the dots without resizing them.
struct Dot {
    double x, y;  // astronaut-layout coordinates
    double d;     // diameter in full-resolution pixels
};

// Both cheeks and the chin, clear of eyes, brows, nose, lips and contour.
const Dot kDots[] = {{196, 112, 3}, {206, 122, 4}, {192, 126, 6}, {200, 134, 10}, {188, 116, 4},
                     {250, 112, 5}, {258, 124, 8}, {242, 126, 3}, {250, 134, 12}, {262, 112, 7},
                     {216, 164, 6}, {230, 162, 9}, {223, 165, 4}, {210, 158, 11}};

constexpr double kScale = 5.3;  // face box about 477 x 488
constexpr int kW = 1000, kH = 1100;

face::Face BigFace()
{
    return face::Scaled(kW / 2, kH / 2 - 40, kScale);
}

// Scale and centre have to equal those in BigFace(); if only one of the two changes, the dots land
// away from the skin areas chosen in kDots.
testimg::FP At(const Dot& d)
{
    return face::Map(d.x, d.y, 225, 125, kScale, kW / 2, kH / 2 - 40);
}

// The face, its picture without dots and the same picture with them. Tests measure a dot's
// contrast as the difference between the two pictures.
struct Fixture {
    face::Face f = BigFace();
    testimg::Rgb clean, spotted;
    Fixture(int grain, int depth)
    {
        clean = face::Draw(f, kW, kH);
        if (grain) skinrun::AddGrain(clean, grain);
        // Copied after the grain is added, so both pictures carry identical grain and differ only
        // where a dot is drawn.
        spotted = clean;
        for (const Dot& d : kDots) {
            auto p = At(d);
            skinrun::DrawSpot(spotted, p.x, p.y, d.d, depth);
        }
    }
};

// Reads the run's current picture, so after an in-place QDB_Deblemish it gives the repaired level;
// MeanLumaOf measures the reference pictures over the same disc.
double MeanLuma(const skinrun::Run& r, double cx, double cy, double radius)
{
    return skinrun::MeanAround(cx, cy, radius, [&](int x, int y) { return r.Luma(x, y); });
}

double MeanLumaOf(const testimg::Rgb& im, double cx, double cy, double radius)
{
    return skinrun::MeanAround(cx, cy, radius, [&](int x, int y) { return skinrun::LumaOf(im, x, y); });
}

struct DotCase {
    const char* name;
    int grain;
    int depth;
};

class DeblemishDots : public ::testing::TestWithParam<DotCase> {};

TEST_P(DeblemishDots, RemovesDotsAndLeavesFeaturesAlone)
{
    const DotCase c = GetParam();
    Fixture fx(c.grain, c.depth);
    skinrun::Run run(fx.spotted);
    run.AddFace(fx.f);
    run.Start();
    ASSERT_EQ(QFS_SkinMaskDetect(run.ctx, nullptr, nullptr, nullptr), QFS_OK);
    // Taken after the mask detection, so memory which that step keeps is not counted against
    // QDB_Deblemish.
    const int32_t before = skinrun::PoolUse(run.mem);
    ASSERT_EQ(QDB_Deblemish(run.ctx, &run.img, &run.img, 0, 0), QFS_OK);
    EXPECT_EQ(skinrun::PoolUse(run.mem), before);
    enginetest::WritePng(std::string(LUMVI_TEST_OUTPUT) + "/deblemish_" + c.name + "_before.png", fx.spotted);
    enginetest::WritePng(std::string(LUMVI_TEST_OUTPUT) + "/deblemish_" + c.name + "_after.png", run.Result());

    int removed = 0;
    for (const Dot& d : kDots) {
        const auto p = At(d);
        const double clean = MeanLumaOf(fx.clean, p.x, p.y, d.d / 2);
        const double spot = MeanLumaOf(fx.spotted, p.x, p.y, d.d / 2);
        // With a clean mean of 150 and a dot mean of 110, the mean afterwards must be 138 or more.
        // The check is one-sided: a repair brighter than the clean skin also counts as removed.
        const double after = MeanLuma(run, p.x, p.y, d.d / 2);
        // Removed: at least 70 % of the dot's contrast is gone.
        const bool ok = clean - after <= 0.3 * (clean - spot);
        removed += ok;
        if (!ok)
            std::printf("  dot (%g, %g) d=%g: clean %.1f spot %.1f after %.1f\n", d.x, d.y, d.d, clean, spot, after);
    }
    // Integer form of "at least nine tenths": with 14 dots the right side is 126, so 13 removed
    // (130) pass and 12 (120) fail.
    EXPECT_GE(removed * 10, 9 * (int)(sizeof kDots / sizeof kDots[0])) << removed << " dots removed";

    // Eyes, brows, nostrils and lip corners are untouched.
    const testimg::Rgb out = run.Result();
    // Counts the pixels whose luma moved by more than 2 in a square around key point i; rad 6
    // gives 13 x 13 pixels. The reference is the spotted picture, the one the engine was given,
    // and the small tolerance leaves room for the conversion to packed pixels and back.
    auto unchanged = [&](int i, int rad) {
        const QPOINT q = fx.f.pts[i];
        int diff = 0;
        for (int y = q.y - rad; y <= q.y + rad; ++y)
            for (int x = q.x - rad; x <= q.x + rad; ++x)
                diff += std::abs(skinrun::LumaOf(out, x, y) - skinrun::LumaOf(fx.spotted, x, y)) > 2;
        return diff;
    };
    for (int i : {39, 42, 45, 48, 51, 54, 57, 60, 19, 22, 24, 29, 32, 34, 66, 67, 70, 71, 75, 81})
        EXPECT_EQ(unchanged(i, 6), 0) << "point " << i;
}

INSTANTIATE_TEST_SUITE_P(Skin, DeblemishDots,
                         ::testing::Values(DotCase{"flat", 0, 40}, DotCase{"grain", 4, 40}, DotCase{"faint", 3, 25}),
                         [](const auto& i) { return std::string(i.param.name); });

// Each call has one thing wrong, so each code can be tied to its cause. A null context reports a
// format error, while a missing output and a missing input have codes of their own.
TEST(Deblemish, EntryCodes)
{
    Fixture fx(0, 40);
    skinrun::Run run(fx.spotted);
    run.AddFace(fx.f);
    run.Start();
    QFS_IMAGE other = run.img;
    EXPECT_EQ(QDB_Deblemish(nullptr, &run.img, &run.img, 0, 0), QFS_ERR_FORMAT);
    EXPECT_EQ(QDB_Deblemish(run.ctx, &run.img, nullptr, 0, 0), QDB_ERR_NOOUTPUT);
    EXPECT_EQ(QDB_Deblemish(run.ctx, nullptr, &run.img, 0, 0), QFS_ERR_NULL);
    other.i32Width -= 2;
    EXPECT_EQ(QDB_Deblemish(run.ctx, &run.img, &other, 0, 0), QFS_ERR_SIZE);
    // Restores the width first, so that the format is the only difference left.
    other = run.img;
    other.i32Format = 1;
    EXPECT_EQ(QDB_Deblemish(run.ctx, &run.img, &other, 0, 0), QFS_ERR_FORMAT);
}

struct KeyCase {
    int count;
    int32_t rc;
};

class DeblemishKeys : public ::testing::TestWithParam<KeyCase> {};

// The byte comparison covers the whole buffer: a rejected key set must leave the picture exactly
// as it was, and an accepted one must change it, which shows that the repair really ran.
TEST_P(DeblemishKeys, KeySetCountsBeforeAnyPixelChanges)
{
    Fixture fx(0, 40);
    skinrun::Run run(fx.spotted);
    run.AddFace(fx.f, GetParam().count);
    run.Start();
    const std::vector<uint8_t> before = run.yuyv;
    const int32_t rc = QDB_Deblemish(run.ctx, &run.img, &run.img, 0, 0);
    // Two mouth corners are not enough for the skin mask either: its code may come first.
    if (GetParam().count == 4)
        EXPECT_NE(rc, 0);
    else
        EXPECT_EQ(rc, GetParam().rc);
    if (GetParam().rc != 0)
        EXPECT_EQ(run.yuyv, before);
    else
        EXPECT_NE(run.yuyv, before);
}

INSTANTIATE_TEST_SUITE_P(Skin, DeblemishKeys,
                         ::testing::Values(KeyCase{4, QFS_ERR_KEYPOINTCOUNT}, KeyCase{24, QFS_ERR_KEYPOINTCOUNT},
                                           KeyCase{16, 0}, KeyCase{95, 0}));

// Builds the 16-point set from both layouts of one face and compares point by point. Entry 12 is
// left out of the comparison because the two layouts give it differently.
TEST(Deblemish, SixteenAndNinetyFiveGiveTheSameKeySetButTheNose)
{
    const face::Face f = BigFace();
    QFS_KEYPOINTS k95 = {const_cast<QPOINT*>(f.pts), 95};
    std::vector<QPOINT> s16 = skinrun::Run::Sixteen(f);
    QFS_KEYPOINTS k16 = {s16.data(), 16};
    QPOINT a[16], b[16];
    ASSERT_EQ(QDB_MakeKeySet(&k95, a), QFS_OK);
    ASSERT_EQ(QDB_MakeKeySet(&k16, b), QFS_OK);
    for (int i = 0; i < 16; ++i) {
        if (i == 12) continue;
        EXPECT_EQ(a[i].x, b[i].x) << i;
        EXPECT_EQ(a[i].y, b[i].y) << i;
    }
    // From 95 points, x is the midpoint of points 67 and 70 with halves rounded up: 10 and 13
    // would give (10 + 13 + 1) / 2 = 12.
    EXPECT_EQ(a[12].x, (f.pts[67].x + f.pts[70].x + 1) / 2);
    QFS_KEYPOINTS k4 = {s16.data(), 4};
    EXPECT_EQ(QDB_MakeKeySet(&k4, a), QFS_ERR_KEYPOINTCOUNT);
}

struct ScaleCase {
    int w, h;
    int32_t scale;
};

class DeblemishScale : public ::testing::TestWithParam<ScaleCase> {};

// The scale is fixed point with 65536 as 1.0. Width 290 gives 290 * 65536 / 300 = 63351.47, cut to
// 63351, and 600 gives 2.0. A 150 x 150 box gives 0, yet 151 x 150 gives 1.0 and not about a half,
// so small boxes are not scaled in proportion.
TEST_P(DeblemishScale, WorkScaleOfAFaceBox)
{
    const QRECT r = {100, 100, 100 + GetParam().w, 100 + GetParam().h};
    EXPECT_EQ(QDB_WorkScale(&r), GetParam().scale);
}

INSTANTIATE_TEST_SUITE_P(Skin, DeblemishScale,
                         ::testing::Values(ScaleCase{150, 150, 0}, ScaleCase{151, 150, 65536},
                                           ScaleCase{600, 500, 131072}, ScaleCase{290, 310, 63351},
                                           ScaleCase{300, 300, 65536}));

// The bottom edge shows the cap: 450 + 31 = 481 would round up to 488, past the 480 rows of the
// image. The right edge at 536 stays inside the 640 columns.
TEST(Deblemish, WorkRectangleIsWidenedAndAligned)
{
    const QRECT f = {203, 150, 503, 450};  // 300 wide: margin 31
    QRECT w;
    QDB_WorkRect(&f, 640, 480, 2, &w);
    EXPECT_EQ(w.left, 168);    // 172 rounded down to 8
    EXPECT_EQ(w.top, 112);     // 119 rounded down to 8
    EXPECT_EQ(w.right, 536);   // 534 rounded up to 8
    EXPECT_EQ(w.bottom, 480);  // capped at the image
}

struct OrientCase {
    QPOINT e1a, e1b, e2a, e2b;
    int32_t code;
};

class DeblemishOrientation : public ::testing::TestWithParam<OrientCase> {};

// Only the first four points are set and the other twelve stay at the origin, so the code has to
// come from the eye corners. Corners running left to right give 1, top to bottom 2, bottom to top
// 3 and right to left 4.
TEST_P(DeblemishOrientation, FromTheEyeCorners)
{
    std::vector<QPOINT> p(16, QPOINT{0, 0});
    p[0] = GetParam().e1a;
    p[1] = GetParam().e1b;
    p[2] = GetParam().e2a;
    p[3] = GetParam().e2b;
    QFS_KEYPOINTS k = {p.data(), 16};
    EXPECT_EQ(QDB_Orientation(&k), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Skin, DeblemishOrientation,
                         ::testing::Values(OrientCase{{10, 50}, {30, 50}, {60, 50}, {80, 50}, 1},
                                           OrientCase{{80, 50}, {60, 50}, {30, 50}, {10, 50}, 4},
                                           OrientCase{{50, 10}, {50, 30}, {50, 60}, {50, 80}, 2},
                                           OrientCase{{50, 80}, {50, 60}, {50, 30}, {50, 10}, 3}));

}  // namespace

namespace {

// Two synthetic faces side by side in one picture, one context for both.
TEST(Deblemish, TwoFacesInOneContextBothRepaired)
{
    const int w = 1400, h = 800;
    const double s = 4.4;
    const face::Face a = face::Scaled(350, 380, s), b = face::Scaled(1050, 380, s);
    testimg::Rgb im = skinrun::TwoFaces(a, b, w, h);
    // Kept before the dots are drawn, as the reference for each dot's contrast.
    const testimg::Rgb clean = im;
    const Dot dots[] = {{200, 128, 5}, {252, 124, 7}, {224, 165, 6}};
    std::vector<testimg::FP> centres;
    for (int f = 0; f < 2; ++f)
        for (const Dot& d : dots) {
            // Has to repeat the scale and centres given to face::Scaled above. All dots of the
            // first face are stored before those of the second, so i / 3 is the face and i % 3 the
            // dot in the loop below.
            const auto p = face::Map(d.x, d.y, 225, 125, s, f ? 1050 : 350, 380);
            skinrun::DrawSpot(im, p.x, p.y, d.d, 40);
            centres.push_back(p);
        }
    skinrun::Run run(im);
    run.AddFace(a);
    run.AddFace(b);
    run.Start(QFS_FLAG_GRAPHCUT | QFS_FLAG_ALLFACES);
    ASSERT_EQ(QFS_SkinMaskDetect(run.ctx, nullptr, nullptr, nullptr), QFS_OK);
    const int32_t before = skinrun::PoolUse(run.mem);
    ASSERT_EQ(QDB_Deblemish(run.ctx, &run.img, &run.img, 0, 0), QFS_OK);
    EXPECT_EQ(skinrun::PoolUse(run.mem), before);
    enginetest::WritePng(std::string(LUMVI_TEST_OUTPUT) + "/deblemish_two_faces_after.png", run.Result());
    for (size_t i = 0; i < centres.size(); ++i) {
        const double d = dots[i % 3].d;
        const double c = MeanLumaOf(clean, centres[i].x, centres[i].y, d / 2);
        const double sp = MeanLumaOf(im, centres[i].x, centres[i].y, d / 2);
        const double after = MeanLuma(run, centres[i].x, centres[i].y, d / 2);
        // Same 70 % rule as in the single-face test, but here no dot may fail.
        EXPECT_LE(c - after, 0.3 * (c - sp)) << "face " << i / 3 << " dot " << i % 3;
    }
}

// A long dark line (a wrinkle or a hair) keeps its edge: it is no blemish.
TEST(Deblemish, LongDarkLineIsLeftAlone)
{
    Fixture fx(0, 40);
    testimg::Rgb im = fx.clean;
    const auto p = At({250, 120, 0});
    // Forty overlapping spots, each one pixel further right and 0.3 lower, form a line that falls
    // about 12 pixels over its length.
    for (int k = 0; k < 40; ++k) skinrun::DrawSpot(im, p.x - 20 + k, p.y + k * 0.3, 3, 40);
    skinrun::Run run(im);
    run.AddFace(fx.f);
    run.Start();
    ASSERT_EQ(QDB_Deblemish(run.ctx, &run.img, &run.img, 0, 0), QFS_OK);
    int changed = 0;
    // The window holds the whole line with about 6 pixels around it, 53 x 25 = 1325 pixels, of
    // which at most 11 may change by more than 3.
    for (int y = (int)p.y - 6; y <= (int)p.y + 18; ++y)
        for (int x = (int)p.x - 26; x <= (int)p.x + 26; ++x)
            changed += std::abs(run.Luma(x, y) - skinrun::LumaOf(im, x, y)) > 3;
    EXPECT_LT(changed, 12);
}

// Neither side passes 150, so the box is too small to work on. That is no error: the call returns
// QFS_OK and leaves every byte alone.
TEST(Deblemish, SmallFaceBoxIsSkipped)
{
    const face::Face f = face::Scaled(200, 200, 1.6);  // box about 144 x 147
    testimg::Rgb im = face::Draw(f, 400, 400);
    // Gives the engine something to repair; without a spot, an unchanged picture would not show
    // that the face was skipped.
    skinrun::DrawSpot(im, 200, 200, 4, 40);
    skinrun::Run run(im);
    run.AddFace(f);
    run.Start();
    const std::vector<uint8_t> orig = run.yuyv;
    ASSERT_EQ(QDB_Deblemish(run.ctx, &run.img, &run.img, 0, 0), QFS_OK);
    EXPECT_EQ(run.yuyv, orig);
}

}  // namespace

namespace {

// The nose zone against the same test in double precision, at work-size
// coordinates where its squared terms pass 2^31.
TEST(Deblemish, NoseZoneWithoutOverflow)
{
    const int w = 360, h = 450;
    // Starts at a value other than 128, so a 128 found later was written by the call.
    std::vector<uint8_t> map((size_t)w * h, 200);
    const QPOINT p1 = {150, 180}, p2 = {230, 188}, pn = {192, 280};
    QDB_NoseZone(map.data(), w, w, h, p1, p2, pn);
    // Here d2 is 80 * 80 + 8 * 8 = 6464, so r is 80 and the margin 6. Below r = 6 the margin is
    // half of r rounded up, for example 3 for r = 5.
    const double d2 = std::pow(p1.y - p2.y, 2) + std::pow(p1.x - p2.x, 2);
    const double r = std::floor(std::sqrt(d2)), margin = r >= 6 ? 6 : std::floor((r + 1) / 2);
    // Zero on the line through p1 and p2; elsewhere the signed distance from it times the length
    // p1-p2.
    auto f = [&](double x, double y) {
        return ((double)p2.x * p1.y - (double)p2.y * p1.x) + x * (p2.y - p1.y) + y * (p1.x - p2.x);
    };
    // f at pn is 13200 + 1536 - 22400 = -7664. As it is negative, subtracting 6 * 80 moves the
    // limit outward to -8144, about 6 pixels beyond pn.
    const double limit = std::pow(f(pn.x, pn.y) - margin * r, 2);
    int set = 0, wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Inside the circle around pn whose diameter is the length p1-p2, and no further from
            // the line than the limit on either side. The factor 4 compares with the squared
            // diameter, so no radius has to be halved.
            const bool want =
                4 * (std::pow(x - pn.x, 2) + std::pow(y - pn.y, 2)) <= d2 && std::pow(f(x, y), 2) <= limit;
            const bool got = map[(size_t)y * w + x] == 128;
            set += got;
            wrong += want != got;
        }
    // Makes sure the zone is not empty, since two empty zones would also agree at every pixel.
    EXPECT_GT(set, 1000);
    EXPECT_EQ(wrong, 0);
}

}  // namespace
