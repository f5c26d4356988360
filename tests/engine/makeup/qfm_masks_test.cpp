// Face-part masks: curves, eye and lip masks on a real photo and on synthetic
// faces, checked against hand-drawn polygons; overlay pictures are written to
// the test output folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "face_fixture.h"
#include "makeup/internal/qfm_engine.h"
#include "qfm_makeup.h"
#include "rgb_util.h"

namespace {

// Holds one picture and the engine set up for it. Fill rgb before calling Setup, because the YUYV
// buffer and the image header are derived from it. img keeps a raw pointer into yuyv, so that
// vector must not be resized or reassigned while the header is in use. The destructor also runs
// when Setup was never reached, as when the astronaut test skips, and then passes a null engine to
// the release call.
struct Scene {
    testimg::Rgb rgb;
    std::vector<uint8_t> yuyv;
    QSVL_OFFSCREEN img{};
    QFM_ENGINE* e = nullptr;
    ~Scene() { QFM_ReleaseEngine(e); }
    void Setup(const face::Face& f)
    {
        yuyv = testimg::ToYuyv(rgb);
        img.u32PixelArrayFormat = 0x23;  // packed Y0 Cb Y1 Cr
        img.i32Width = rgb.w;
        img.i32Height = rgb.h;
        img.ppu8Plane[0] = yuyv.data();
        // Packed 4:2:2 takes two bytes per pixel, so a 320 pixel row is 640 bytes.
        img.pi32Pitch[0] = rgb.w * 2;
        ASSERT_EQ(QFM_InitialEngine(nullptr, &e), 0);
        ASSERT_EQ(QFM_SetInputImage(e, &img), 0);
        const uint8_t* d;
        int32_t n;
        QFM_GetBasicModelData(&d, &n);
        ASSERT_EQ(QFM_SetModelData(e, d, n), 0);
        ASSERT_EQ(QFM_SetInputFaceOutline(e, f.pts, 95), 0);
    }
};

// Takes image coordinates and answers 0 outside the mask's rectangle, so callers can scan the
// whole image. Right and bottom are exclusive. With left 10, top 20 and pitch 32, pixel (12, 21)
// reads byte 1 * 32 + 2 = 34.
uint8_t MaskAt(const QFM_MASK& m, int x, int y)
{
    if (x < m.rcMask.left || y < m.rcMask.top || x >= m.rcMask.right || y >= m.rcMask.bottom) return 0;
    return m.pu8Data[(y - m.rcMask.top) * m.i32Pitch + (x - m.rcMask.left)];
}

struct Overlap {
    double coverage;  // share of the polygon the mask covers
    double inside;    // share of the mask inside the polygon widened by a few pixels
};

Overlap Measure(const QFM_MASK& m, const std::vector<testimg::FP>& poly, int w, int h)
{
    // The starting values are inverted so that the first point replaces all four of them.
    double minx = 1e9, maxx = -1e9, miny = 1e9, maxy = -1e9;
    for (auto& p : poly) {
        minx = std::min(minx, p.x);
        maxx = std::max(maxx, p.x);
        miny = std::min(miny, p.y);
        maxy = std::max(maxy, p.y);
    }
    // The widening grows with the polygon's height but never drops under 2 pixels: a shape 10 high
    // gets 2 (not 1.5), one 40 high gets 6.
    const double pad = std::max(2.0, 0.15 * (maxy - miny));
    long P = 0, C = 0, M = 0, Min = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Tests the pixel's centre, not its corner, so a half pixel is added on both axes.
            const bool in = testimg::InPolygon(poly, x + 0.5, y + 0.5);
            // A pixel counts as masked only from 65 up, which keeps the faint end of a soft edge
            // out of both ratios.
            const bool on = MaskAt(m, x, y) > 64;
            P += in;
            C += in && on;
            M += on;
            // Spill is judged against the polygon's padded bounding box, so a masked pixel in a
            // corner of the box counts as inside even though the polygon itself does not reach it.
            Min +=
                on && x + 0.5 >= minx - pad && x + 0.5 <= maxx + pad && y + 0.5 >= miny - pad && y + 0.5 <= maxy + pad;
        }
    // The zero checks avoid a division by zero. An empty mask scores 0 for both shares and so
    // misses the 0.8 limits in CheckFace.
    return {P ? (double)C / P : 0, M ? (double)Min / M : 0};
}

// Takes the picture by value, so the tint goes on a copy. CheckFace relies on this: its second
// overlay starts from the untouched photo. Colours are packed as 0xRRGGBB, so 0x00A0FF gives 0,
// 160, 255. The strength is cut to three quarters, at most 191, to keep the face visible under a
// full mask.
void Overlay(testimg::Rgb im, const std::vector<std::pair<QFM_MASK, int>>& masks, const std::string& name)
{
    for (auto& [m, colour] : masks)
        for (int y = m.rcMask.top; y < m.rcMask.bottom; ++y)
            for (int x = m.rcMask.left; x < m.rcMask.right; ++x)
                testimg::Tint(im, x, y, MaskAt(m, x, y) * 3 / 4, colour >> 16 & 0xFF, colour >> 8 & 0xFF,
                              colour & 0xFF);
    enginetest::WritePng(std::string(LUMVI_TEST_OUTPUT) + "/" + name, im);
}

// Expects a Scene whose Setup has run with the same face, since the polygons in f are the
// reference for the masks. The limits use EXPECT, so a mask that misses one is still recorded and
// drawn, while a getter that returns an error ends the check before any picture is written.
void CheckFace(Scene& s, const face::Face& f, const std::string& name)
{
    QFM_MASK e1, e2, lip, alip;
    ASSERT_EQ(QFM_GetEyeMasks(s.e, &e1, &e2), 0);
    ASSERT_EQ(QFM_GetLipMask(s.e, &lip), 0);
    ASSERT_EQ(QFM_EnableAdaptiveLipMask(s.e, 1), 0);
    ASSERT_EQ(QFM_GetAdaptiveLipMask(s.e, &alip), 0);
    const int w = s.rgb.w, h = s.rgb.h;
    auto o1 = Measure(e1, f.eye1, w, h), o2 = Measure(e2, f.eye2, w, h), ol = Measure(lip, f.lips, w, h);
    auto oa = Measure(alip, f.lips, w, h);
    EXPECT_GE(o1.coverage, 0.8) << name << " eye 1";
    EXPECT_GE(o2.coverage, 0.8) << name << " eye 2";
    EXPECT_GE(ol.coverage, 0.8) << name << " lips";
    EXPECT_GE(o1.inside, 0.8) << name << " eye 1 spill";
    EXPECT_GE(o2.inside, 0.8) << name << " eye 2 spill";
    EXPECT_GE(ol.inside, 0.8) << name << " lips spill";
    // The adaptive mask is held only to the spill limit. Its coverage has no threshold and is just
    // recorded with the others below.
    EXPECT_GE(oa.inside, 0.8) << name << " adaptive lips spill";
    ::testing::Test::RecordProperty(name + "_cover", std::to_string(o1.coverage) + " " + std::to_string(o2.coverage) +
                                                         " " + std::to_string(ol.coverage) + " " +
                                                         std::to_string(oa.coverage));
    Overlay(s.rgb, {{e1, 0x00A0FF}, {e2, 0x00A0FF}, {lip, 0xFF00FF}}, name + "_eyes_lips.png");
    Overlay(s.rgb, {{alip, 0xFF00FF}}, name + "_adaptive_lips.png");
}

TEST(MakeupMasks, AstronautEyesAndLips)
{
    Scene s;
    if (!enginetest::ReadPng(enginetest::SkimageDataPath("astronaut.png"), s.rgb))
        GTEST_SKIP() << "python3-skimage's astronaut.png missing";
    const face::Face f = face::Astronaut();
    s.Setup(f);
    CheckFace(s, f, "astronaut");
}

TEST(MakeupMasks, SyntheticFaces)
{
    struct Case {
        int w, h, cx, cy;
        double scale;
    };
    for (const Case& c :
         {Case{320, 320, 160, 150, 1.6}, Case{640, 480, 300, 230, 3.2}, Case{200, 240, 100, 110, 0.9}}) {
        // A fresh Scene for each case gives each picture its own engine, so no cached mask carries
        // over from the previous size.
        Scene s;
        const face::Face f = face::Scaled(c.cx, c.cy, c.scale);
        s.rgb = face::Draw(f, c.w, c.h);
        s.Setup(f);
        CheckFace(s, f, "synthetic_" + std::to_string(c.w) + "x" + std::to_string(c.h));
    }
}

TEST(MakeupMasks, EyeMaskCasesAndCache)
{
    Scene s;
    const face::Face f = face::Scaled(150, 150, 2.0);
    s.rgb = face::Draw(f, 300, 300);
    s.Setup(f);
    QFM_MASK a, b, c;
    ASSERT_EQ(QFM_GetEyeMasks(s.e, &a, &b), 0);
    ASSERT_EQ(QFM_GetEyeMasks(s.e, &c, nullptr), 0);
    // The same data pointer means the second call handed back the cached mask instead of building
    // another. That call also shows that the second output may be null.
    EXPECT_EQ(a.pu8Data, c.pu8Data);
    // a flipped eye (upper lid below the corner chord, lower lid above) is empty
    QFM_MODEL eye;
    QFM_GetModel(s.e, QFM_KIND_EYEREGION, &eye);
    // The points run corner, upper lid, corner, lower lid, and y grows downwards. The chord lies
    // at y = 100, so the upper lid at 110 is below it and the lower lid at 90 is above it.
    const QPOINT flipped[4] = {{100, 100}, {120, 110}, {140, 100}, {120, 90}};
    QFM_MASK m;
    ASSERT_EQ(QFM_BuildEyeMask(nullptr, flipped, &m, &eye), 0);
    int nonzero = 0;
    for (int y = 0; y < m.rcMask.bottom - m.rcMask.top; ++y)
        for (int x = 0; x < m.rcMask.right - m.rcMask.left; ++x) nonzero += m.pu8Data[y * m.i32Pitch + x] != 0;
    EXPECT_EQ(nonzero, 0);
    // Freed with the same null memory handle it was built with, and before m is reused, as the
    // next build overwrites the pointer.
    QFM_FreeMask(nullptr, &m);
    // degenerate eye points (all on one line) leave no mask and no garbage
    const QPOINT line[4] = {{100, 100}, {120, 100}, {140, 100}, {120, 100}};
    // Success with a null data pointer is the result for an eye without area, so callers must
    // check the pointer as well as the return code.
    ASSERT_EQ(QFM_BuildEyeMask(nullptr, line, &m, &eye), 0);
    EXPECT_EQ(m.pu8Data, nullptr);
    // a missing or wrong model
    QFM_MODEL none = {};
    EXPECT_EQ(QFM_BuildEyeMask(nullptr, flipped, &m, &none), QFM_ERR_NO_EYEMODEL);
    // Each bad model is a copy of the working one with a single field changed, which ties the
    // expected error code to that field.
    QFM_MODEL three = eye;
    three.i32AnchorCount = 3;
    EXPECT_EQ(QFM_BuildEyeMask(nullptr, flipped, &m, &three), QFM_ERR_POINTCOUNT);
    QFM_MODEL rgb = eye;
    rgb.u32Format = QFM_FMT_MODEL24;
    EXPECT_EQ(QFM_BuildEyeMask(nullptr, flipped, &m, &rgb), QFM_ERR_MODEL_PLANE);
    // a new eye-region model drops the cached eye masks
    QFM_MODEL other = eye;
    other.u32Format = 0x11;
    other.i32Height -= 2;
    ASSERT_EQ(QFM_SetModel(s.e, QFM_KIND_EYEREGION, &other), 0);
    // Looks at the engine's own field, because asking through QFM_GetEyeMasks could fill the cache
    // again and hide whether it was dropped.
    EXPECT_EQ(s.e->eyeMask[0].pu8Data, nullptr);
}

TEST(MakeupMasks, FailedBuildIsNotCached)
{
    Scene s;
    const face::Face f = face::Scaled(150, 150, 2.0);
    s.rgb = face::Draw(f, 300, 300);
    s.Setup(f);
    // a memory pool too small for the mask: the failure is reported every time
    std::vector<uint8_t> pool(4096);
    QMEM_HANDLE h = QMem_CreatePool(pool.data(), (int32_t)pool.size());
    ASSERT_TRUE(h);
    // The swap comes after Setup, so only the mask builds draw on the small pool. The original
    // handle has to be back before the pool is released and before Scene's destructor releases the
    // engine.
    QMEM_HANDLE saved = s.e->hMem;
    s.e->hMem = h;
    QFM_MASK m;
    EXPECT_EQ(QFM_GetLipMask(s.e, &m), QFM_ERR_NOMEM);
    // The cache slot must stay null after a failure. Otherwise the second request could return a
    // half-made mask as a success.
    EXPECT_EQ(s.e->lipMask.pu8Data, nullptr);
    EXPECT_EQ(QFM_GetLipMask(s.e, &m), QFM_ERR_NOMEM);
    EXPECT_EQ(QFM_GetEyeMasks(s.e, &m, nullptr), QFM_ERR_NOMEM);
    EXPECT_EQ(s.e->eyeMask[0].pu8Data, nullptr);
    s.e->hMem = saved;
    QMem_ReleasePool(h);
    // With the original memory back, the same request succeeds, so the earlier failures left
    // nothing behind that blocks a later build.
    EXPECT_EQ(QFM_GetLipMask(s.e, &m), 0);
}

TEST(MakeupCurves, SplinesAndLipCurves)
{
    const QPOINT p3[3] = {{0, 0}, {20, -10}, {40, 0}};
    QFM_POINTLIST c = {};
    ASSERT_EQ(QFM_BuildCurve3(nullptr, p3, 3, &c), 0);
    // Three points make two segments, and each gives its start plus five more points: 2 * 6 = 12.
    // Indexes 0 to 5 are the first segment and 6 to 11 the second.
    EXPECT_EQ(c.i32Count, 2 * (1 + 5));
    EXPECT_EQ(c.pPoints[0].x, 0);
    EXPECT_EQ(c.pPoints[c.i32Count - 1].x, 40);
    EXPECT_EQ(c.pPoints[5].x, 20);  // an interior point appears as an end and as the next start
    EXPECT_EQ(c.pPoints[6].x, 20);
    QFM_FreePointList(nullptr, &c);
    EXPECT_EQ(QFM_BuildCurve3(nullptr, p3, 2, &c), QFM_ERR_POINTCOUNT);

    const QPOINT p7[7] = {{0, 10}, {10, 0}, {20, 0}, {30, 10}, {20, 20}, {10, 20}, {5, 15}};
    ASSERT_EQ(QFM_BuildClosedCurve(nullptr, p7, 7, &c, 1), 0);
    // The closed curve starts at p7[0] = (0, 10) and its last point is back at that height, not at
    // p7[6].
    EXPECT_EQ(c.pPoints[0].x, 0);
    EXPECT_EQ(c.pPoints[c.i32Count - 1].y, 10);
    QFM_FreePointList(nullptr, &c);

    Scene s;
    const face::Face f = face::Scaled(150, 150, 2.0);
    s.rgb = face::Draw(f, 300, 300);
    s.Setup(f);
    QFM_POINTLIST o, i;
    ASSERT_EQ(QFM_GetLipCurves(s.e, &o, &i), 0);
    EXPECT_EQ(o.pPoints[0].x, o.pPoints[o.i32Count - 1].x);
    EXPECT_EQ(o.pPoints[0].y, o.pPoints[o.i32Count - 1].y);
    // Lip curve points are fixed point with 15 fraction bits, so 150 pixels is stored as 4915200.
    // The eyebrow curves below are compared without dividing, as they are in whole pixels.
    EXPECT_NEAR(o.pPoints[0].x / 32768.0, f.pts[75].x, 1.0);
    QFM_POINTLIST b1, b2;
    ASSERT_EQ(QFM_GetEyebrowCurves(s.e, &b1, &b2), 0);
    EXPECT_EQ(b1.pPoints[0].x, f.pts[19].x);
}

}  // namespace

namespace {

TEST(MakeupMasks, AdaptiveLipsOnPureRedAndOutsideTheImage)
{
    // every lip pixel pure red: the redness histogram sits in its last bin
    Scene s;
    const face::Face f = face::Scaled(100, 60, 1.2);  // mouth near the bottom edge of a short image
    s.rgb.w = 200;
    s.rgb.h = 64;
    s.rgb.px.assign((size_t)200 * 64 * 3, 0);
    // The buffer was zeroed first, so setting each third byte to 255 leaves green and blue at 0.
    for (int i = 0; i < 200 * 64; ++i) s.rgb.px[3 * i] = 255;
    s.Setup(f);
    ASSERT_EQ(QFM_EnableAdaptiveLipMask(s.e, 1), 0);
    QFM_MASK m;
    ASSERT_EQ(QFM_GetAdaptiveLipMask(s.e, &m), 0);
    ASSERT_TRUE(m.pu8Data);
    QFM_POINTLIST o7 = {s.e->lipContour[0], 7}, i7 = {s.e->lipContour[1], 7};
    o7.pPoints = const_cast<QPOINT*>(&f.pts[75]);
    // Seven points per contour are picked out of the 95 point outline. The outer one begins at
    // point 75, where the outer lip curve also starts.
    QPOINT outer[7] = {f.pts[75], f.pts[77], f.pts[78], f.pts[79], f.pts[81], f.pts[83], f.pts[85]};
    QPOINT inner[7] = {f.pts[87], f.pts[88], f.pts[89], f.pts[90], f.pts[91], f.pts[92], f.pts[94]};
    o7.pPoints = outer;
    i7.pPoints = inner;
    ASSERT_EQ(QFM_SetLipKeyPts(s.e, &o7, &i7, 3), 0);
    ASSERT_EQ(QFM_GetAdaptiveLipMask(s.e, &m), 0);
    EXPECT_TRUE(m.pu8Data);
}

}  // namespace

// The row test answers "inside, off every edge" as the distance does, for
// random twelve-point outlines (self-crossing ones too) and for outlines
// whose edges run through pixel centres (points on an edge are not inside),
// over the whole row and over a window of it that may start or end anywhere.
TEST(MakeupMasks, PolygonInsideRowMatchesTheDistance)
{
    // A fixed seed makes each run draw the same shapes, so the round number in a failure message
    // is enough to find the case again. The shift drops the low bits, which repeat quickly in a
    // generator of this kind.
    uint32_t seed = 12345;
    auto next = [&seed](int32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (int32_t)((seed >> 8) % (uint32_t)range);
    };
    for (int32_t round = 0; round < 300; ++round) {
        QPOINT p[12];
        // Gives 3 to 12 points, which fits the array of twelve.
        int32_t n = 3 + round % 10;
        if (round % 3 == 0) {  // a diamond: its edges run through pixel centres
            const int32_t c = 10 + next(20), r = 2 + next(15);
            // Corners at whole coordinates and 45 degree edges put pixel centres exactly on the
            // outline. With c = 10 and r = 2, the edge from (10, 8) to (12, 10) passes through
            // (10.5, 8.5).
            const QPOINT d[4] = {{c, c - r}, {c + r, c}, {c, c + r}, {c - r, c}};
            n = 4;
            std::copy(d, d + 4, p);
        } else {
            for (int32_t i = 0; i < n; ++i) p[i] = {next(45) - 2, next(45) - 2};
        }
        std::vector<uint8_t> row(50);
        for (int32_t y = -3; y < 46; ++y) {
            // The end of the range is inclusive: -3 to 46 is 50 pixels, the size of row.
            QFM_PolygonInsideRow(p, n, y, -3, 46, row.data());
            for (int32_t x = -3; x <= 46; ++x)
                ASSERT_EQ(row[x + 3] != 0, QFM_PolygonInsideDistance(p, n, x + 0.5, y + 0.5) > 0)
                    << "round " << round << " at " << x << "," << y;
            // Keeps a <= b <= 46. At a = 46 the draw is next(1) = 0, which gives a window of one
            // pixel.
            const int32_t a = next(50) - 3, b = a + next(47 - a);
            // One byte more than the window needs. The 7 in it is a guard that must survive the
            // call.
            std::vector<uint8_t> window(b - a + 2, 7);
            QFM_PolygonInsideRow(p, n, y, a, b, window.data());
            for (int32_t x = a; x <= b; ++x)
                ASSERT_EQ(window[x - a], row[x + 3])
                    << "round " << round << " at " << x << "," << y << " in " << a << ".." << b;
            ASSERT_EQ(window[b - a + 1], 7) << "written past the window's end";
        }
    }
}

// The joined eye halves against the rule pixel by pixel: the lower half is
// taken below the corners' line when each lid lies on its own side; the
// other lid placements combine or clear the halves. Corners level and
// tilted either way, rows that the line crosses inside and outside the box.
TEST(MakeupMasks, EyeHalvesJoinAsThePixelRuleSays)
{
    uint32_t seed = 777;
    auto next = [&seed](int32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (int32_t)((seed >> 8) % (uint32_t)range);
    };
    // Positive when q lies below the line from a to b, for b to the right of a and y growing
    // downwards: (0, 0), (10, 0) and (5, 3) give 30.
    auto cross = [](QPOINT a, QPOINT b, QPOINT q) {
        return (int64_t)(b.x - a.x) * (q.y - a.y) - (int64_t)(b.y - a.y) * (q.x - a.x);
    };
    for (int32_t round = 0; round < 400; ++round) {
        const QRECT R = {next(9) - 4, next(9) - 4, 20 + next(30), 14 + next(20)};
        // Three spare bytes per row make the pitch differ from the width, so code that mixes them
        // up lands on wrong pixels.
        const int32_t W = R.right - R.left, H = R.bottom - R.top, pitch = W + 3;
        QPOINT p[4];
        // The corners fall up to 6 pixels either side of the box edges, yet p[0] stays left of
        // p[2]: at most 9 against at least 14. The comparison of lhs and rhs depends on that
        // order.
        p[0] = {R.left - 6 + next(12), R.top + next(H)};
        p[2] = {R.right - 6 + next(12), round % 4 == 0 ? p[0].y : R.top + next(H)};
        p[1] = {(p[0].x + p[2].x) / 2 + next(5) - 2, p[0].y - 12 + next(24)};
        p[3] = {(p[0].x + p[2].x) / 2 + next(5) - 2, p[0].y - 12 + next(24)};
        std::vector<uint8_t> up((size_t)pitch * H), low((size_t)pitch * H);
        // About a third of the bytes are forced to zero because the rule treats an empty pixel in
        // either half differently.
        for (uint8_t& v : up) v = next(3) == 0 ? 0 : (uint8_t)next(256);
        for (uint8_t& v : low) v = next(3) == 0 ? 0 : (uint8_t)next(256);
        // Copied before the call, since the join writes its result over the upper half.
        std::vector<uint8_t> want = up;
        // A lid exactly on the corners' line gives 0 and passes as being on its own side.
        const bool upOk = cross(p[0], p[2], p[1]) <= 0, lowOk = cross(p[0], p[2], p[3]) >= 0;
        for (int32_t y = R.top; y < R.bottom; ++y)
            for (int32_t x = R.left; x < R.right; ++x) {
                // lhs < rhs means the pixel is below the corners' line. With corners (0, 5) and
                // (20, 5), rhs is 0 and row 6 gives -20, while row 5 gives 0 and counts as on the
                // line.
                const int64_t lhs = (int64_t)(y - p[2].y) * (p[0].x - p[2].x);
                const int64_t rhs = (int64_t)(p[0].y - p[2].y) * (x - p[2].x);
                uint8_t& ov = want[(size_t)(y - R.top) * pitch + (x - R.left)];
                const uint8_t tv = low[(size_t)(y - R.top) * pitch + (x - R.left)];
                // With both lids in place, the lower half is used below the line and the upper
                // half elsewhere. With only the upper lid in place, everything below is cleared,
                // and where both halves are set the result is 255 minus the lower, so 200 becomes
                // 55. With only the lower lid in place, everything above is cleared; on or below
                // the line an empty upper pixel takes the lower value, and where both are set the
                // result is 255 minus the upper. With neither, all is cleared.
                if (upOk && lowOk)
                    ov = lhs < rhs ? tv : ov;
                else if (upOk)
                    ov = lhs < rhs ? 0 : (ov != 0 && tv != 0 ? (uint8_t)(255 - tv) : ov);
                else if (lowOk)
                    ov = lhs <= rhs ? (ov == 0 ? tv : (tv == 0 ? 0 : (uint8_t)(255 - ov))) : 0;
                else
                    ov = 0;
            }
        QFM_MASK out = {up.data(), pitch, R}, lower = {low.data(), pitch, R};
        QFM_JoinEyeHalves(&out, &lower, &R, p);
        // Compares the whole buffers, so a write into the spare bytes at a row's end fails too.
        ASSERT_TRUE(up == want) << "round " << round << ", lids on their sides: " << upOk << lowOk;
    }
}
