// Key-point locator: request checks, output sets, progress and cancel,
// orientations and clamping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "points/internal/qfp_locate_internal.h"
#include "qfp.h"
#include "scratch_pool.h"
#include "synthetic_face.h"

namespace {

using Pool = enginetest::ScratchPool;

struct CheckCase {
    const char* name;
    int32_t width, height, format;
    QRECT box;
    int32_t orientation, mode;
    int32_t expect;
};

class RequestCheck : public ::testing::TestWithParam<CheckCase> {};

TEST_P(RequestCheck, ResultCode)
{
    const CheckCase c = GetParam();
    Pool pool;
    // Three bytes per pixel is the largest need among the formats in the table, so one buffer size
    // serves all rows. The picture is flat grey: a row expected to succeed must return QFACE_OK
    // even with no features to find.
    std::vector<uint8_t> pixels((size_t)c.width * c.height * 3, 100);
    QPOINT pts[16];
    // A value no located point can have, since points lie inside the image; a refused request must
    // leave it in place.
    for (auto& p : pts) p = {-5, -5};
    // The pitch is made to fit the format, so that a refusal comes from the field the row is about
    // and not from a short pitch. The unknown format falls in the one-byte case.
    QFP_KEYIMAGE img{c.width, c.height, c.format, c.width * (c.format == QSVL_PAF_BGR24 ? 3 : 1), pixels.data()};
    // The packed formats are picked by numeric range, which relies on their constants lying
    // between QSVL_PAF_YUYV and QSVL_PAF_VYUY. They take two bytes per pixel.
    if (c.format >= QSVL_PAF_YUYV && c.format <= QSVL_PAF_VYUY) img.pitch = c.width * 2;
    QFP_KEYREQUEST req{c.box.left, c.box.top, c.box.right, c.box.bottom, c.orientation, pts, c.mode};
    EXPECT_EQ(QFP_LocateKeyPoints(pool.h, &img, &req, nullptr, nullptr), c.expect) << c.name;
    if (c.expect != QFACE_OK) {
        EXPECT_EQ(pts[0].x, -5) << c.name;  // nothing written
    }
}

// Several rows come in pairs that differ in one respect, to pin a limit from both sides. In a 100
// pixel wide image a right edge of 99 passes and 100 does not, so the right edge must be an
// existing column. For tiles only the width changes, 640 to 630, with the height of 478 accepted.
// Mode 8 with orientation 2 is refused on grey and accepted on YUYV, which is why the orientation
// tests below build YUYV images.
INSTANTIATE_TEST_SUITE_P(
    Table, RequestCheck,
    ::testing::Values(CheckCase{"20 wide", 100, 100, QSVL_PAF_GRAY, {10, 10, 30, 40}, 1, 5, QFACE_OK},
                      CheckCase{"19 wide", 100, 100, QSVL_PAF_GRAY, {10, 10, 29, 40}, 1, 5, QFACE_BAD_ARG},
                      CheckCase{"last column", 100, 100, QSVL_PAF_GRAY, {60, 10, 99, 60}, 1, 5, QFACE_OK},
                      CheckCase{"past the edge", 100, 100, QSVL_PAF_GRAY, {60, 10, 100, 60}, 1, 5, QFACE_BAD_ARG},
                      CheckCase{"tiles 640x478", 640, 478, QSVL_PAF_TILED_Y, {100, 100, 200, 200}, 1, 1, QFACE_OK},
                      CheckCase{"tiles 630x478", 630, 478, QSVL_PAF_TILED_Y, {100, 100, 200, 200}, 1, 1, QFACE_BAD_ARG},
                      CheckCase{"unknown format", 100, 100, 0x999, {10, 10, 60, 60}, 1, 1, QFACE_BAD_ARG},
                      CheckCase{"mode 8 grey turned", 100, 100, QSVL_PAF_GRAY, {10, 10, 60, 60}, 2, 8, QFACE_BAD_ARG},
                      CheckCase{"mode 8 yuyv turned", 200, 200, QSVL_PAF_YUYV, {40, 40, 120, 120}, 2, 8, QFACE_OK},
                      CheckCase{"mode 8 planar", 100, 100, QSVL_PAF_I420, {10, 10, 60, 60}, 1, 8, QFACE_BAD_ARG},
                      CheckCase{"mode 7 planar", 100, 100, QSVL_PAF_I420, {10, 10, 60, 60}, 1, 7, QFACE_BAD_ARG},
                      CheckCase{"mode 9", 100, 100, QSVL_PAF_GRAY, {10, 10, 60, 60}, 1, 9, QFACE_BAD_ARG},
                      CheckCase{"orientation 5", 100, 100, QSVL_PAF_GRAY, {10, 10, 60, 60}, 5, 1, QFACE_BAD_ARG},
                      CheckCase{"orientation 0", 100, 100, QSVL_PAF_GRAY, {10, 10, 60, 60}, 0, 1, QFACE_BAD_ARG}));

TEST(Locate, NullArgumentsAndPlane)
{
    Pool pool;
    QPOINT pts[16];
    QFP_KEYREQUEST req{10, 10, 60, 60, 1, pts, 1};
    // The plane is null in all three calls. The first two also lack the image or the request; the
    // third has both, so only the missing plane can cause its refusal.
    QFP_KEYIMAGE img{100, 100, QSVL_PAF_GRAY, 100, nullptr};
    EXPECT_EQ(QFP_LocateKeyPoints(pool.h, nullptr, &req, nullptr, nullptr), QFACE_BAD_ARG);
    EXPECT_EQ(QFP_LocateKeyPoints(pool.h, &img, nullptr, nullptr, nullptr), QFACE_BAD_ARG);
    EXPECT_EQ(QFP_LocateKeyPoints(pool.h, &img, &req, nullptr, nullptr), QFACE_BAD_ARG);
    // a pitch below the row, 0 included, is refused (the detector's and tracker's rule)
    std::vector<uint8_t> px(100 * 100, 90);
    // A grey row of 100 pixels needs 100 bytes: 99 is one short, and -100 has the right size but
    // the wrong sign, so rows stored bottom-up are not accepted either.
    for (int32_t pitch : {0, 99, -100}) {
        QFP_KEYIMAGE short_{100, 100, QSVL_PAF_GRAY, pitch, px.data()};
        EXPECT_EQ(QFP_LocateKeyPoints(pool.h, &short_, &req, nullptr, nullptr), QFACE_BAD_ARG) << pitch;
    }
}

struct ModeCase {
    int32_t mode, count;
};

class ModeSets : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ModeSets, WritesExactlyTheModesPoints)
{
    const ModeCase c = GetParam();
    Pool pool;
    SyntheticFace face(320, 240, QSVL_PAF_YUYV);
    QRECT b = face.faceBox();
    // Four entries more than the largest set, so that a write past the end shows as a changed
    // marker even in mode 8, which fills 16.
    QPOINT pts[20];
    for (auto& p : pts) p = {-7, -7};
    QFP_KEYIMAGE img{320, 240, QSVL_PAF_YUYV, face.pitch(), face.data()};
    QFP_KEYREQUEST req{b.left, b.top, b.right, b.bottom, 1, pts, c.mode};
    ASSERT_EQ(QFP_LocateKeyPoints(pool.h, &img, &req, nullptr, nullptr), QFACE_OK);
    EXPECT_EQ(QFP_KeyPointCount(c.mode), c.count);
    // The lower bound also catches a point that was never written, because its marker of -7 fails
    // it.
    for (int i = 0; i < c.count; ++i) {
        EXPECT_GE(pts[i].x, 0);
        EXPECT_LT(pts[i].x, 320);
        EXPECT_GE(pts[i].y, 0);
        EXPECT_LT(pts[i].y, 240);
    }
    for (int i = c.count; i < 20; ++i) EXPECT_EQ(pts[i].x, -7);
}

// The mode number is not the number of points, so a caller has to size its array by the count:
// mode 5 already needs 12 entries.
INSTANTIATE_TEST_SUITE_P(Modes, ModeSets,
                         ::testing::Values(ModeCase{1, 4}, ModeCase{2, 5}, ModeCase{3, 7}, ModeCase{4, 8},
                                           ModeCase{5, 12}, ModeCase{6, 13}, ModeCase{7, 15}, ModeCase{8, 16}));

TEST(Locate, ModeSixEndsWithTheNoseOfModeEight)
{
    Pool pool;
    SyntheticFace face(320, 240, QSVL_PAF_YUYV);
    QRECT b = face.faceBox();
    QPOINT six[13], eight[16];
    QFP_KEYIMAGE img{320, 240, QSVL_PAF_YUYV, face.pitch(), face.data()};
    QFP_KEYREQUEST r6{b.left, b.top, b.right, b.bottom, 1, six, 6};
    QFP_KEYREQUEST r8{b.left, b.top, b.right, b.bottom, 1, eight, 8};
    ASSERT_EQ(QFP_LocateKeyPoints(pool.h, &img, &r6, nullptr, nullptr), QFACE_OK);
    ASSERT_EQ(QFP_LocateKeyPoints(pool.h, &img, &r8, nullptr, nullptr), QFACE_OK);
    // The sets are not all prefixes of one another. Mode 6 puts the nose right after the twelve
    // shared points, at index 12, while in mode 8 the two cheeks and the chin take 12 to 14 and
    // the nose moves to 15. Code that reads the nose must pick its index by mode.
    EXPECT_EQ(six[12].x, eight[15].x);
    EXPECT_EQ(six[12].y, eight[15].y);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(six[i].x, eight[i].x) << i;
}

TEST(Locate, FindsTheDrawnFeatures)
{
    Pool pool;
    SyntheticFace face(400, 400, QSVL_PAF_YUYV, 200);
    QRECT b = face.faceBox();
    QPOINT p[16];
    QFP_KEYIMAGE img{400, 400, QSVL_PAF_YUYV, face.pitch(), face.data()};
    QFP_KEYREQUEST req{b.left, b.top, b.right, b.bottom, 1, p, 8};
    ASSERT_EQ(QFP_LocateKeyPoints(pool.h, &img, &req, nullptr, nullptr), QFACE_OK);
    // The box width serves as the unit for rows as well as columns, so the fractions below assume
    // a square box. With s = 200 the tolerance of 0.06 * s is 12 pixels.
    const int s = b.right - b.left;
    // eyes drawn at 0.3 and 0.7 of the box, row 0.38; mouth at row 0.78
    EXPECT_NEAR((p[0].x + p[3].x) / 2.0, b.left + 0.3 * s, 0.06 * s);
    // Compares the middle of the eye's two end points with the drawn centre, so the test does not
    // depend on how wide the eye is found to be.
    EXPECT_NEAR((p[4].x + p[7].x) / 2.0, b.left + 0.7 * s, 0.06 * s);
    EXPECT_NEAR(p[0].y, b.top + 0.38 * s, 0.06 * s);
    EXPECT_NEAR((p[8].y + p[10].y) / 2.0, b.top + 0.78 * s, 0.06 * s);
    EXPECT_LT(p[8].x, p[10].x);
    EXPECT_LT(p[1].y, p[0].y);    // brows above the eyes
    EXPECT_GT(p[14].y, p[11].y);  // chin below the lower lip
    // The cheek points must lie further out than the mouth corners on their own side.
    EXPECT_LT(p[12].x, p[8].x);
    EXPECT_GT(p[13].x, p[10].x);
}

// Notes each progress report and decides whether to cancel. The callback is static so that it can
// be passed as a plain function pointer; the recorder itself travels through the user argument and
// must outlive the call.
struct Recorder {
    std::vector<int> calls;
    // The default of -1 equals no reported percentage, so the run goes on to its end.
    int cancelAt = -1;  // percentage at which to answer non-zero; -2: always
    static int cb(int percent, int zero, void* user)
    {
        auto* r = static_cast<Recorder*>(user);
        EXPECT_EQ(zero, 0);
        r->calls.push_back(percent);
        return (r->cancelAt == -2 || r->cancelAt == percent) ? 1 : 0;
    }
};

TEST(Locate, ProgressReportsAndCancel)
{
    Pool pool;
    SyntheticFace face(320, 240, QSVL_PAF_YUYV);
    QRECT b = face.faceBox();
    QPOINT pts[16];
    QFP_KEYIMAGE img{320, 240, QSVL_PAF_YUYV, face.pitch(), face.data()};
    QFP_KEYREQUEST req{b.left, b.top, b.right, b.bottom, 1, pts, 8};
    Recorder all;
    ASSERT_EQ(QFP_LocateKeyPoints(pool.h, &img, &req, &Recorder::cb, &all), QFACE_OK);
    // The first three reports match those of mode 5 below, scaled to 85 % and cut to whole
    // numbers: 50 gives 42.5, so 42; 75 gives 63.75, so 63; 100 gives 85. The rest up to 100
    // belongs to the contour pass.
    EXPECT_EQ(all.calls, (std::vector<int>{42, 63, 85, 91, 95, 100}));
    req.mode = 5;
    Recorder five;
    ASSERT_EQ(QFP_LocateKeyPoints(pool.h, &img, &req, &Recorder::cb, &five), QFACE_OK);
    EXPECT_EQ(five.calls, (std::vector<int>{50, 75, 100}));
    // always cancelling: two calls, result 6, nothing written
    req.mode = 8;
    // The successful runs above filled the array, so the marker has to be set again before
    // checking that nothing is written.
    for (auto& p : pts) p = {-3, -3};
    Recorder no;
    no.cancelAt = -2;
    EXPECT_EQ(QFP_LocateKeyPoints(pool.h, &img, &req, &Recorder::cb, &no), QFACE_CANCELLED);
    // A non-zero answer does not end the calls at once: after the refusal at 42 the report at 63
    // is left out, but 85 still arrives. A callback must therefore stay usable after it has asked
    // to cancel.
    EXPECT_EQ(no.calls, (std::vector<int>{42, 85}));
    EXPECT_EQ(pts[0].x, -3);
    // cancelled inside the contour pass: 6, first-pass points written
    Recorder late;
    late.cancelAt = 91;
    EXPECT_EQ(QFP_LocateKeyPoints(pool.h, &img, &req, &Recorder::cb, &late), QFACE_CANCELLED);
    // The array still holds the marker from the cancelled run before, so a changed value proves
    // that this run wrote its first-pass points despite returning QFACE_CANCELLED.
    EXPECT_NE(pts[0].x, -3);
    EXPECT_EQ(late.calls.back(), 91);
}

class Orientations : public ::testing::TestWithParam<int> {};

// The same face turned so that its chin points along +x (2), -x (3) or -y (4):
// the points of the turned request map back onto those of the upright face.
TEST_P(Orientations, AgreeWithTheUprightFace)
{
    const int o = GetParam();
    // The image is square so that a quarter turn keeps its size and every turned pixel stays
    // inside it.
    const int N = 300;
    Pool pool;
    SyntheticFace face(N, N, QSVL_PAF_GRAY, 150);
    // With N = 300 the upright pixel (100, 50) goes to (50, 199) for orientation 2, to (249, 100)
    // for 3 and to (199, 249) for 4. A step down the face thus becomes a step along +x, -x or -y.
    auto turn = [&](int x, int y) {  // upright pixel -> turned pixel
        switch (o) {
        case 2:
            return QPOINT{y, N - 1 - x};
        case 3:
            return QPOINT{N - 1 - y, x};
        default:
            return QPOINT{N - 1 - x, N - 1 - y};
        }
    };
    std::vector<uint8_t> turned(N * N * 2), upright(N * N * 2);
    for (int y = 0; y < N; ++y)
        for (int x = 0; x < N; ++x) {
            const QPOINT t = turn(x, y);
            // In YUYV the even bytes hold the brightness and the odd ones the colour; 128 is
            // neutral, so both images are pure grey and differ only by the turn.
            upright[(size_t)y * 2 * N + 2 * x] = face.grey(x, y);
            upright[(size_t)y * 2 * N + 2 * x + 1] = 128;
            turned[(size_t)t.y * 2 * N + 2 * t.x] = face.grey(x, y);
            turned[(size_t)t.y * 2 * N + 2 * t.x + 1] = 128;
        }
    QRECT b = face.faceBox();
    // Turning swaps the roles of the corners; for orientation 4 the top left becomes the bottom
    // right. The request below takes the minimum and maximum of each coordinate to get an ordered
    // box again.
    const QPOINT c0 = turn(b.left, b.top), c1 = turn(b.right, b.bottom);
    QPOINT a[16], t[16];
    QFP_KEYIMAGE ui{N, N, QSVL_PAF_YUYV, 2 * N, upright.data()};
    QFP_KEYIMAGE ti{N, N, QSVL_PAF_YUYV, 2 * N, turned.data()};
    QFP_KEYREQUEST ur{b.left, b.top, b.right, b.bottom, 1, a, 8};
    QFP_KEYREQUEST tr{std::min(c0.x, c1.x), std::min(c0.y, c1.y), std::max(c0.x, c1.x), std::max(c0.y, c1.y), o, t, 8};
    ASSERT_EQ(QFP_LocateKeyPoints(pool.h, &ui, &ur, nullptr, nullptr), QFACE_OK);
    ASSERT_EQ(QFP_LocateKeyPoints(pool.h, &ti, &tr, nullptr, nullptr), QFACE_OK);
    for (int i = 0; i < 16; ++i) {
        const QPOINT e = turn(a[i].x, a[i].y);
        // The cheeks and the chin, points 12 to 14, are allowed 6 pixels and the others 2.
        EXPECT_NEAR(t[i].x, e.x, i >= 12 && i <= 14 ? 6 : 2) << "point " << i;
        EXPECT_NEAR(t[i].y, e.y, i >= 12 && i <= 14 ? 6 : 2) << "point " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Turns, Orientations, ::testing::Values(2, 3, 4));

TEST(Locate, BoxAtTheBorderGivesPointsInsideTheImage)
{
    Pool pool;
    SyntheticFace face(200, 160, QSVL_PAF_BGR24);
    QPOINT pts[16];
    QFP_KEYIMAGE img{200, 160, QSVL_PAF_BGR24, face.pitch(), face.data()};
    // The right and bottom edges are the last column and row of the 200 by 160 image, so any point
    // placed beyond the box on those sides has to be clamped.
    QFP_KEYREQUEST req{150, 110, 199, 159, 1, pts, 8};
    ASSERT_EQ(QFP_LocateKeyPoints(pool.h, &img, &req, nullptr, nullptr), QFACE_OK);
    for (auto& p : pts) {
        EXPECT_GE(p.x, 0);
        EXPECT_LE(p.x, 199);
        EXPECT_GE(p.y, 0);
        EXPECT_LE(p.y, 159);
    }
}

TEST(Locate, TinyPoolReportsNoMemory)
{
    // The same request succeeds with the usual pool in the progress test, so the 4096 bytes are
    // the only reason for it to fail here. The buffer backs the pool and must outlive it.
    std::vector<uint8_t> buf(4096);
    QMEM_HANDLE h = QMem_CreatePool(buf.data(), (int32_t)buf.size());
    SyntheticFace face(320, 240, QSVL_PAF_YUYV);
    QRECT b = face.faceBox();
    QPOINT pts[16];
    QFP_KEYIMAGE img{320, 240, QSVL_PAF_YUYV, face.pitch(), face.data()};
    QFP_KEYREQUEST req{b.left, b.top, b.right, b.bottom, 1, pts, 8};
    // EXPECT rather than ASSERT, so that the pool is released even when the check fails.
    EXPECT_EQ(QFP_LocateKeyPoints(h, &img, &req, nullptr, nullptr), QFACE_NO_MEMORY);
    QMem_ReleasePool(h);
}

}  // namespace

namespace {

// The contour crop's mapping: a point taken into the crop and back lands on
// the nearest pixel the crop holds, within half a step, at every scale.
TEST(Locate, ContourCropMappingRoundTripsToTheNearestPixel)
{
    for (const int32_t S : {65536, 81920, 102400, 163840, 327680}) {  // 1, 1.25, 1.5625, 2.5, 5
        const double step = S / 65536.0;
        for (int32_t v = 40; v < 400; ++v) {
            // The scale is 16.16 fixed point and 40 is the crop's origin in the image. For S =
            // 163840, a step of 2.5, pixel 47 lies 7 / 2.5 = 2.8 steps in and its nearest crop
            // pixel is 3. That stands for 7.5, half a pixel off and within the allowed 1.25.
            const int32_t c = qfpContourToCrop(v, 40, S);
            EXPECT_LE(std::fabs(c * step - (v - 40)), step / 2 + 1e-9) << S << " " << v;
            // Going back rounds to a whole image pixel, so the bound is half a step rounded to the
            // nearest integer: 1 for a step of 2.5, 3 for a step of 5.
            EXPECT_LE(std::abs(qfpContourToImage(c, 40, S) - v), (int)(step / 2 + 0.5)) << S << " " << v;
        }
        EXPECT_EQ(qfpContourToCrop(10, 40, S), 0);  // left of the crop: its first column
    }
}

}  // namespace

namespace {

// On a mirror-symmetric face the two cheek points are mirror images about the
// face's axis: the right cheek's edges are judged against the face axis as
// the left cheek's are. The face's sides are shaded and the background is
// brighter than the shade, so each window holds two edges of the contour
// (the shade's inner border and the face's edge) and the side whose radial
// directions were tilted would take the other one.
TEST(Locate, CheeksAreMirrorImagesOnAMirroredFace)
{
    for (const uint32_t format : {QSVL_PAF_YUYV, QSVL_PAF_BGR24}) {
        Pool pool;
        SyntheticFace face(400, 400, format, 200);
        const QRECT b = face.faceBox();
        const double s = b.right - b.left, cx = (b.left + b.right) / 2.0, cy = b.top + 0.55 * s;
        const int bpp = format == QSVL_PAF_YUYV ? 2 : 3;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 400; ++x) {
                // Squared distance from the centre of the face's ellipse in units of its
                // half-axes, 0.45 * s across and 0.55 * s down. The face's edge is at 1.0 and the
                // shade begins at 0.75, about 0.87 of the way out.
                const double u = (x - cx) / (0.45 * s), v = (y - cy) / (0.55 * s), r2 = u * u + v * v;
                int value = -1;
                // Only pixels that still have the plain background value 60 or, on the next line,
                // the plain skin value 200 are repainted, so the drawn eyes, brows and mouth
                // survive.
                if (r2 > 1.0 && face.grey(x, y) == 60) value = 225;                 // bright background
                if (r2 > 0.75 && r2 <= 1.0 && face.grey(x, y) == 200) value = 150;  // shaded sides
                // A value of -1 leaves the pixel as drawn. In YUYV only the brightness byte is
                // replaced; in BGR24 all three channels get the same value.
                if (value >= 0)
                    for (int c = 0; c < (bpp == 2 ? 1 : 3); ++c)
                        face.data()[y * face.pitch() + x * bpp + c] = (uint8_t)value;
            }
        QPOINT p[16];
        QFP_KEYIMAGE img{400, 400, (int32_t)format, face.pitch(), face.data()};
        QFP_KEYREQUEST req{b.left, b.top, b.right, b.bottom, 1, p, 8};
        ASSERT_EQ(QFP_LocateKeyPoints(pool.h, &img, &req, nullptr, nullptr), QFACE_OK);
        EXPECT_EQ(p[12].y, p[13].y) << format;
        for (int k = 12; k <= 13; ++k) {
            // between the shade's inner border and the face's edge at the point's row
            const double v = (p[k].y - cy) / (0.55 * s);
            // Keeps the square root for the face's edge real.
            ASSERT_LT(std::fabs(v), 1.0) << k;
            // Half-widths of the ellipse and of the shade's inner border at this row. With s = 200
            // and v = 0 they are 90 and about 78, so with the 6 pixel tolerance a cheek may lie
            // about 72 to 96 pixels from the axis.
            const double edge = 0.45 * s * std::sqrt(1.0 - v * v), inner = 0.45 * s * std::sqrt(0.75 - v * v);
            EXPECT_GT(std::fabs(p[k].x - cx), inner - 0.03 * s) << format << " point " << k;
            EXPECT_LT(std::fabs(p[k].x - cx), edge + 0.03 * s) << format << " point " << k;
        }
        // Both cheeks could pass the range check while sitting on different edges, one on the
        // shade's border and one on the face's; comparing their distances from the axis catches
        // that.
        EXPECT_NEAR(cx - p[12].x, p[13].x - cx, 0.03 * s) << format;
    }
}

}  // namespace
