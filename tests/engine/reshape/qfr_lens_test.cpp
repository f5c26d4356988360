// Radial lens warps: slender face draws the jaw inward and leaves
// everything beyond the lens alone; eye enlargement magnifies about the
// eye's centre; both keep a grid connected, upright and rolled.
#include <gtest/gtest.h>

#include <cmath>

#include "reshape/internal/qfr_internal.h"
#include "reshape_fixture.h"

namespace {

using rtest::Faces;

face::Face Rolled(face::Face f, int cx, int cy, double deg)
{
    const double a = deg * 3.14159265358979 / 180;
    for (auto& p : f.pts) {
        const double x = p.x - cx, y = p.y - cy;
        p = QPOINT{(int)std::lround(cx + x * std::cos(a) - y * std::sin(a)),
                   (int)std::lround(cy + x * std::sin(a) + y * std::cos(a))};
    }
    return f;
}

// A filled face (contour points 0..18) in grey on white.
testimg::Rgb FaceDrawing(int w, int h, const face::Face& f)
{
    testimg::Rgb im = rtest::Plain(w, h, 230);
    std::vector<testimg::FP> poly;
    for (int i = 0; i <= 18; ++i) poly.push_back({(double)f.pts[i].x, (double)f.pts[i].y});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (testimg::InPolygon(poly, x + 0.5, y + 0.5)) {
                uint8_t* p = im.at(x, y);
                p[0] = p[1] = p[2] = 40;
            }
    return im;
}

int DarkWidth(const rtest::Yuyv& im, int y)
{
    int n = 0;
    for (int x = 0; x < im.w; ++x) n += im.Luma(x, y) < 128;
    return n;
}

TEST(ReshapeLens, SlenderDrawsJawInwardAndKeepsBackground)
{
    const face::Face f = rtest::UprightAt(150, 150, 2.0);
    testimg::Rgb rgb = FaceDrawing(300, 320, f);
    rtest::Yuyv before = rtest::ToYuyv(rgb), after = before;
    Faces faces({f});
    QFR_HANDLE h = nullptr;
    ASSERT_EQ(QFR_Create(nullptr, QFR_TYPE_SLENDER, &h), QFR_OK);
    QFR_SetIntensity(h, 100);
    QFR_IMAGE img = after.Image();
    ASSERT_EQ(QFR_Process(h, &img, &faces.f, nullptr), QFR_OK);
    const QRECT r = h->radial.rect;
    QFR_Destroy(h);
    // Jaw rows: narrower, never wider.
    int narrower = 0;
    for (int y = f.pts[6].y; y < f.pts[9].y - 4; ++y) {
        EXPECT_LE(DarkWidth(after, y), DarkWidth(before, y)) << y;
        narrower += DarkWidth(after, y) + 2 <= DarkWidth(before, y);
    }
    EXPECT_GT(narrower, (f.pts[9].y - 4 - f.pts[6].y) / 2);
    // Everything outside the lens rectangle is untouched.
    for (int y = 0; y < before.h; ++y)
        for (int x = 0; x < before.w; ++x)
            if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) {
                ASSERT_EQ(after.Luma(x, y), before.Luma(x, y)) << x << "," << y;
            }
    // The lens rectangle's last row and column keep their values.
    for (int x = r.left; x < r.right; ++x) EXPECT_EQ(after.Luma(x, r.bottom - 1), before.Luma(x, r.bottom - 1));
    for (int y = r.top; y < r.bottom; ++y) EXPECT_EQ(after.Luma(r.right - 1, y), before.Luma(r.right - 1, y));
}

TEST(ReshapeLens, EyeEnlargementScalesAboutEyeCentre)
{
    const face::Face f = rtest::UprightAt(200, 200, 3.0);
    // Eye 1 centre: middle of point 39 and the frame point 3/10 of the way to 57.
    const QPOINT p = f.pts[39], q = f.pts[57];
    const QPOINT f3 = {p.x + 3 * (q.x - p.x) / 10, p.y + 3 * (q.y - p.y) / 10};
    const int cx = (p.x + f3.x) / 2, cy = (p.y + f3.y) / 2;
    testimg::Rgb rgb = rtest::Plain(400, 400, 220);
    for (int y = cy - 3; y < cy + 3; ++y)
        for (int x = cx - 3; x < cx + 3; ++x) {
            uint8_t* px = rgb.at(x, y);
            px[0] = px[1] = px[2] = 20;
        }
    rtest::Yuyv before = rtest::ToYuyv(rgb), after = before;
    Faces faces({f});
    QFR_HANDLE h = nullptr;
    ASSERT_EQ(QFR_Create(nullptr, QFR_TYPE_EYE, &h), QFR_OK);
    QFR_SetIntensity(h, 100);
    QFR_IMAGE img = after.Image();
    ASSERT_EQ(QFR_Process(h, &img, &faces.f, nullptr), QFR_OK);
    QFR_Destroy(h);
    const rtest::Blob a = rtest::DarkBlob(before, 128, cx - 30, cy - 30, cx + 30, cy + 30);
    const rtest::Blob b = rtest::DarkBlob(after, 128, cx - 30, cy - 30, cx + 30, cy + 30);
    ASSERT_GT(a.count, 0);
    ASSERT_GT(b.count, 0);
    const double sx = (b.x1 - b.x0 + 1.0) / (a.x1 - a.x0 + 1.0), sy = (b.y1 - b.y0 + 1.0) / (a.y1 - a.y0 + 1.0);
    EXPECT_NEAR(sx, 2.0, 0.4);
    EXPECT_NEAR(sy, 2.0, 0.4);
    EXPECT_NEAR(b.cx, a.cx, 2.0);
    EXPECT_NEAR(b.cy, a.cy, 2.0);
    EXPECT_NEAR((double)b.count / a.count, 4.0, 1.5);
}

// On a grid, the spacing of the lines around the eye's centre doubles at
// intensity 100 and stays at the grid's away from the eyes.
TEST(ReshapeLens, EyeEnlargementDoublesGridSpacingAtCentre)
{
    const face::Face f = rtest::UprightAt(200, 200, 3.0);
    const QPOINT p = f.pts[39], q = f.pts[57];
    const QPOINT f3 = {p.x + 3 * (q.x - p.x) / 10, p.y + 3 * (q.y - p.y) / 10};
    const int cx = (p.x + f3.x) / 2, cy = (p.y + f3.y) / 2;
    testimg::Rgb rgb = rtest::Plain(400, 400, 230);
    // Vertical lines 1 pixel wide every 5 pixels, one through the centre.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            if (((x - cx) % 5 + 5) % 5 == 0) {
                uint8_t* px = rgb.at(x, y);
                px[0] = px[1] = px[2] = 10;
            }
    rtest::Yuyv before = rtest::ToYuyv(rgb), after = before;
    Faces faces({f});
    QFR_HANDLE h = nullptr;
    ASSERT_EQ(QFR_Create(nullptr, QFR_TYPE_EYE, &h), QFR_OK);
    QFR_SetIntensity(h, 100);
    QFR_IMAGE img = after.Image();
    ASSERT_EQ(QFR_Process(h, &img, &faces.f, nullptr), QFR_OK);
    QFR_Destroy(h);
    // Centres of the dark runs along the centre row.
    auto runs = [&](const rtest::Yuyv& im, int y) {
        std::vector<double> c;
        int start = -1;
        for (int x = 0; x <= im.w; ++x) {
            const bool dark = x < im.w && im.Luma(x, y) < 128;
            if (dark && start < 0) start = x;
            if (!dark && start >= 0) {
                c.push_back((start + x - 1) / 2.0);
                start = -1;
            }
        }
        return c;
    };
    auto gapAt = [&](const std::vector<double>& c, double x) {
        for (size_t i = 0; i + 1 < c.size(); ++i)
            if (c[i] <= x && c[i + 1] > x) return c[i + 1] - c[i];
        return 0.0;
    };
    const std::vector<double> a = runs(before, cy), b = runs(after, cy);
    EXPECT_NEAR(gapAt(a, cx + 2), 5.0, 0.01);
    EXPECT_NEAR(gapAt(b, cx + 2), 10.0, 2.0);
    EXPECT_NEAR(gapAt(b, cx - 3), 10.0, 2.0);
    EXPECT_NEAR(gapAt(b, 20), 5.0, 0.01);
}

// No tears: the grid stays one connected set of lines, for every feature,
// upright and rolled, in place and into a separate output.
TEST(ReshapeLens, EveryFeatureKeepsGridConnected)
{
    testimg::Rgb rgb = rtest::Grid(320, 320, 8, 2);
    const rtest::Yuyv grid = rtest::ToYuyv(rgb);
    ASSERT_EQ(rtest::DarkComponents(grid, 128), 1);
    for (double roll : {0.0, 3.0, 17.0, -30.0}) {
        const face::Face f = Rolled(rtest::UprightAt(160, 160, 2.0), 160, 160, roll);
        Faces faces({f});
        for (int t : {1, 2, 3, 5, 6}) {
            for (bool separate : {false, true}) {
                rtest::Yuyv im = grid;
                std::vector<uint8_t> outPx(im.px.size());
                QFR_IMAGE out{im.w, im.h, 3, im.w * 2, outPx.data()};
                QFR_HANDLE h = nullptr;
                ASSERT_EQ(QFR_Create(nullptr, t, &h), QFR_OK);
                QFR_SetIntensity(h, 100);
                QFR_IMAGE img = im.Image();
                ASSERT_EQ(QFR_Process(h, &img, &faces.f, separate ? &out : nullptr), QFR_OK);
                QFR_Destroy(h);
                rtest::Yuyv res = im;
                if (separate) res.px = outPx;
                EXPECT_NE(res.px, grid.px) << "type " << t << " roll " << roll;
                EXPECT_EQ(rtest::DarkComponents(res, 128), 1) << "type " << t << " roll " << roll;
            }
        }
    }
}

// The rolled lenses write the same bytes sixteen (AVX-512) and eight (AVX2)
// pixels at a time as pixel by pixel, on noise (every interpolation weight shows), for both lenses, odd
// and even rectangle edges, in place and into a separate output, at a middle
// and the strongest intensity (the largest lens factors).
TEST(ReshapeLens, RolledLensesVectorAndScalarAgree)
{
    testimg::Rgb rgb = rtest::Plain(320, 316, 0);
    uint32_t seed = 7;
    for (auto& v : rgb.px) v = (uint8_t)((seed = seed * 1103515245u + 12345u) >> 16);
    const rtest::Yuyv noise = rtest::ToYuyv(rgb);
    for (double roll : {3.0, 17.0, -30.0, 44.0})
        for (int cx : {160, 161}) {
            const face::Face f = Rolled(rtest::UprightAt(cx, 158, 2.0), cx, 158, roll);
            Faces faces({f});
            for (int t : {1, 2})
                for (int intensity : {80, 100})
                    for (bool separate : {false, true}) {
                        std::vector<uint8_t> got[3];
                        for (int kernels = 0; kernels < 3; ++kernels) {
                            rtest::Yuyv im = noise;
                            std::vector<uint8_t> outPx = noise.px;
                            QFR_IMAGE out{im.w, im.h, 3, im.w * 2, outPx.data()};
                            QFR_HANDLE h = nullptr;
                            ASSERT_EQ(QFR_Create(nullptr, t, &h), QFR_OK);
                            h->kernels = kernels;
                            QFR_SetIntensity(h, intensity);
                            QFR_IMAGE img = im.Image();
                            ASSERT_EQ(QFR_Process(h, &img, &faces.f, separate ? &out : nullptr), QFR_OK);
                            QFR_Destroy(h);
                            got[kernels] = separate ? outPx : im.px;
                        }
                        if (intensity > 0) {
                            EXPECT_NE(got[1], noise.px) << "type " << t << " roll " << roll;
                        }
                        for (int k : {0, 2})
                            EXPECT_EQ(got[k], got[1]) << "kernels " << k << " type " << t << " roll " << roll << " cx "
                                                      << cx << " intensity " << intensity;
                    }
        }
}

TEST(ReshapeLens, ThreeByteLayoutUprightAndRefusedRolled)
{
    testimg::Rgb rgb = rtest::Grid(240, 240, 8, 2);
    const face::Face f = rtest::UprightAt(120, 120, 1.5);
    for (int t : {1, 2, 3, 5}) {
        testimg::Rgb a = rgb;
        QFR_IMAGE img{a.w, a.h, 1, a.w * 3, a.px.data()};
        Faces faces({f});
        QFR_HANDLE h = nullptr;
        ASSERT_EQ(QFR_Create(nullptr, t, &h), QFR_OK);
        QFR_SetIntensity(h, 100);
        EXPECT_EQ(QFR_Process(h, &img, &faces.f, nullptr), QFR_OK) << t;
        EXPECT_NE(a.px, rgb.px) << t;
        testimg::Rgb b = rgb;
        QFR_IMAGE img2{b.w, b.h, 1, b.w * 3, b.px.data()};
        Faces rolled({Rolled(f, 120, 120, 20)});
        EXPECT_EQ(QFR_Process(h, &img2, &rolled.f, nullptr), QFR_BAD_ARG) << t;
        QFR_Destroy(h);
    }
    // Nose shading changes nothing on three-byte pixels.
    testimg::Rgb a = rgb;
    QFR_IMAGE img{a.w, a.h, 2, a.w * 3, a.px.data()};
    Faces faces({f});
    QFR_HANDLE h = nullptr;
    ASSERT_EQ(QFR_Create(nullptr, QFR_TYPE_NOSE, &h), QFR_OK);
    EXPECT_EQ(QFR_Process(h, &img, &faces.f, nullptr), QFR_OK);
    EXPECT_EQ(a.px, rgb.px);
    QFR_Destroy(h);
}

// A face near a tiny image's corner: nothing is read or written outside.
TEST(ReshapeLens, TinyImagesStayInside)
{
    for (int t : {1, 2, 3, 5, 6}) {
        for (int size : {6, 12, 24}) {
            testimg::Rgb rgb = rtest::Grid(size, size, 4, 1);
            rtest::Yuyv im = rtest::ToYuyv(rgb);
            Faces faces({rtest::FaceAt(size / 2, size / 2, 0.4)});
            QFR_HANDLE h = nullptr;
            ASSERT_EQ(QFR_Create(nullptr, t, &h), QFR_OK);
            QFR_SetIntensity(h, 100);
            QFR_IMAGE img = im.Image();
            const int32_t rc = QFR_Process(h, &img, &faces.f, nullptr);
            EXPECT_TRUE(rc == QFR_OK || rc == QFR_BAD_ARG) << rc;
            QFR_Destroy(h);
        }
    }
}

}  // namespace
