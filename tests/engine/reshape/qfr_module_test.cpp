// Reshape module: creation, intensity, arguments, the roll of a face, the
// copy to a separate output, several faces, the fixed-point helpers and
// the memory pool.
#include <gtest/gtest.h>

#include <vector>

#include "reshape/internal/qfr_internal.h"
#include "reshape_fixture.h"

namespace {

using rtest::Faces;

// Sums the sizes of the blocks in use during one QMem_WalkPool. The callback gets no object, only
// a void pointer, so Used hands the running total through ctx and Visit casts it back. Free blocks
// are visited too and must be skipped, or the total would not change when memory is returned.
struct PoolUse {
    int64_t used = 0;
    static void Visit(void* ctx, void*, int32_t size, int32_t inUse)
    {
        if (inUse) static_cast<PoolUse*>(ctx)->used += size;
    }
};
// Tests compare two of these totals to detect a leak. A negative walk result fails the test
// without stopping it, so the total gathered so far is still returned.
int64_t Used(QMEM_HANDLE h)
{
    PoolUse u;
    EXPECT_GE(QMem_WalkPool(h, &PoolUse::Visit, &u), 0);
    return u.used;
}

TEST(ReshapeModule, CreateChecksTypeAndOut)
{
    QFR_HANDLE h = nullptr;
    // Types 0 and 7 sit just outside the accepted range 1 to 6, so both edges of the check are
    // covered.
    EXPECT_EQ(QFR_Create(nullptr, 0, &h), QFR_BAD_ARG);
    EXPECT_EQ(QFR_Create(nullptr, 7, &h), QFR_BAD_ARG);
    EXPECT_EQ(QFR_Create(nullptr, 1, nullptr), QFR_BAD_ARG);
    for (int t = 1; t <= 6; ++t) {
        // Must be an ASSERT: the next line reads through h, which holds nothing usable if creation
        // failed.
        ASSERT_EQ(QFR_Create(nullptr, t, &h), QFR_OK);
        EXPECT_EQ(h->intensity, 50);
        EXPECT_EQ(QFR_Destroy(h), QFR_OK);
    }
    EXPECT_EQ(QFR_Destroy(nullptr), QFR_BAD_ARG);
    EXPECT_EQ(QFR_SetIntensity(nullptr, 3), QFR_BAD_ARG);
    QFF_VERSION v{};
    QFR_GetVersion(&v);
    EXPECT_EQ(v.i32Codebase, 1);
    EXPECT_EQ(v.i32Major, 2);
    EXPECT_EQ(v.i32Minor, 16521);
    EXPECT_EQ(v.i32Build, 11);
    // There is nothing to compare here. The call passes if it returns without writing through the
    // null pointer.
    QFR_GetVersion(nullptr);
}

TEST(ReshapeModule, IntensityIsClamped)
{
    // Values out of range are not refused: the setter returns QFR_OK and keeps the nearer limit,
    // so 101 is stored as 100 and -5 as 0. Both limits themselves pass through unchanged.
    const struct {
        int in, stored;
    } cases[] = {{101, 100}, {-5, 0}, {0, 0}, {100, 100}, {37, 37}};
    QFR_HANDLE h = nullptr;
    ASSERT_EQ(QFR_Create(nullptr, 2, &h), QFR_OK);
    for (auto c : cases) {
        EXPECT_EQ(QFR_SetIntensity(h, c.in), QFR_OK);
        EXPECT_EQ(h->intensity, c.stored) << c.in;
    }
    QFR_Destroy(h);
}

// Roll from the outer eye corners: (dx, dy) of point 57 from point 39.
TEST(ReshapeModule, RollTable)
{
    // The roll is the angle of (dx, dy) in whole degrees from 0 up to 360, with y pointing down.
    // It is rounded, not cut off: (3, 40) is 85.7 degrees and gives 86, (40, 3) is 4.3 and gives
    // 4. Upward directions wrap to positive values, so (0, -40) is 270 and not -90.
    const struct {
        int dx, dy, roll;
    } cases[] = {{3, 40, 86},  {40, 0, 0},     {-40, 0, 180},   {0, 40, 90},    {0, -40, 270},
                 {40, 40, 45}, {-40, 40, 135}, {-40, -40, 225}, {40, -40, 315}, {40, 3, 4}};
    for (auto c : cases) {
        face::Face f = rtest::FaceAt(100, 100, 0.6);
        // Only these two points are moved; the rest of the face stays as built. With offsets of at
        // most 40 from (80, 90), point 57 stays inside the 200 x 200 picture.
        f.pts[39] = QPOINT{80, 90};
        f.pts[57] = QPOINT{80 + c.dx, 90 + c.dy};
        testimg::Rgb rgb = rtest::Plain(200, 200, 128);
        rtest::Yuyv im = rtest::ToYuyv(rgb);
        QFR_IMAGE img = im.Image();
        Faces faces({f});
        QFR_HANDLE h = nullptr;
        ASSERT_EQ(QFR_Create(nullptr, 6, &h), QFR_OK);
        // The return code is not looked at, since the test is about the roll that the call leaves
        // in the handle.
        QFR_Process(h, &img, &faces.f, nullptr);
        EXPECT_EQ(h->roll, c.roll) << c.dx << "," << c.dy;
        QFR_Destroy(h);
    }
}

TEST(ReshapeModule, BadArgumentsTable)
{
    testimg::Rgb rgb = rtest::Plain(64, 64, 100);
    rtest::Yuyv im = rtest::ToYuyv(rgb);
    face::Face fc = rtest::FaceAt(32, 32, 0.3);
    Faces faces({fc});
    // One row is a call that would be valid except for the named fault, so a refusal can be traced
    // to a single check. The last row shows that pointCount has to cover the faces together: 95
    // points are enough for one face but not for two.
    struct Case {
        const char* name;
        int layout, width, pointCount, count;
        bool nullPoints;
    };
    const Case cases[] = {
        {"layout 4", 4, 64, 95, 1, false},           {"layout 5", 5, 64, 95, 1, false},
        {"odd width", 3, 63, 95, 1, false},          {"94 points", 3, 64, 94, 1, false},
        {"no points", 3, 64, 95, 1, true},           {"count -1", 3, 64, 95, -1, false},
        {"2 faces, 95 points", 3, 64, 95, 2, false},
    };
    for (const Case& c : cases) {
        QFR_HANDLE h = nullptr;
        ASSERT_EQ(QFR_Create(nullptr, 1, &h), QFR_OK);
        // The pitch stays at 128 bytes, two per pixel for 64 pixels, even in the row with width
        // 63. The buffer therefore remains large enough and only the odd width can cause the
        // refusal.
        QFR_IMAGE img{c.width, 64, c.layout, 128, im.px.data()};
        // A copy of the record, so that a changed count or a null pointer does not carry over to
        // the next row.
        QFR_FACES f = faces.f;
        f.pointCount = c.pointCount;
        f.count = c.count;
        if (c.nullPoints) f.points = nullptr;
        // A refused call must not have written anything, so the whole pixel buffer is compared
        // with this snapshot. That requires the checks to run before the first pixel is changed.
        std::vector<uint8_t> before = im.px;
        EXPECT_EQ(QFR_Process(h, &img, &f, nullptr), QFR_BAD_ARG) << c.name;
        EXPECT_EQ(im.px, before) << c.name;
        QFR_Destroy(h);
    }
    QFR_HANDLE h = nullptr;
    ASSERT_EQ(QFR_Create(nullptr, 1, &h), QFR_OK);
    QFR_IMAGE img = im.Image();
    EXPECT_EQ(QFR_Process(h, nullptr, &faces.f, nullptr), QFR_BAD_ARG);
    EXPECT_EQ(QFR_Process(h, &img, nullptr, nullptr), QFR_BAD_ARG);
    EXPECT_EQ(QFR_Process(nullptr, &img, &faces.f, nullptr), QFR_BAD_ARG);
    // The output is valid by itself: even width, layout 3 and a pitch of 62 * 2 = 124. Only its
    // difference in width from the 64-pixel input can make the call fail.
    std::vector<uint8_t> other((size_t)62 * 2 * 64);
    QFR_IMAGE out{62, 64, 3, 124, other.data()};
    EXPECT_EQ(QFR_Process(h, &img, &faces.f, &out), QFR_BAD_ARG);
    QFR_Destroy(h);
}

TEST(ReshapeModule, DegenerateFaceFails)
{
    testimg::Rgb rgb = rtest::Plain(64, 64, 100);
    rtest::Yuyv im = rtest::ToYuyv(rgb);
    face::Face fc = rtest::FaceAt(32, 32, 0.3);
    // The points collapse onto one spot, then point 57 is moved one pixel right of point 39. The
    // eye-corner direction is thus still defined as (1, 0), and the refusal has to come from the
    // face having no usable size rather than from a missing roll.
    for (auto& p : fc.pts) p = QPOINT{30, 30};
    fc.pts[57] = QPOINT{31, 30};
    Faces faces({fc});
    QFR_HANDLE h = nullptr;
    ASSERT_EQ(QFR_Create(nullptr, 3, &h), QFR_OK);
    QFR_IMAGE img = im.Image();
    EXPECT_EQ(QFR_Process(h, &img, &faces.f, nullptr), QFR_BAD_ARG);
    QFR_Destroy(h);
}

// Level 0 of every feature leaves the picture bit-identical, in place and
// into a separate output.
TEST(ReshapeModule, LevelZeroIsIdentity)
{
    // A patterned picture is needed, because on a flat one moved pixels would still compare equal.
    testimg::Rgb rgb = rtest::Grid(200, 220, 8, 2);
    rtest::Yuyv im = rtest::ToYuyv(rgb);
    Faces faces({rtest::FaceAt(100, 110, 1.2)});
    // Type 4 is not run here; PoolReturnsToStart below includes it.
    for (int t : {1, 2, 3, 5, 6}) {
        rtest::Yuyv a = im;
        QFR_HANDLE h = nullptr;
        ASSERT_EQ(QFR_Create(nullptr, t, &h), QFR_OK);
        // Has to be set explicitly, since a new handle starts at 50.
        QFR_SetIntensity(h, 0);
        QFR_IMAGE img = a.Image();
        EXPECT_EQ(QFR_Process(h, &img, &faces.f, nullptr), QFR_OK);
        EXPECT_EQ(a.px, im.px) << t;
        // Filled with 7 instead of zero or the picture, so that bytes the call fails to write show
        // up in the comparison.
        std::vector<uint8_t> outPx(im.px.size(), 7);
        QFR_IMAGE out{im.w, im.h, 3, im.w * 2, outPx.data()};
        EXPECT_EQ(QFR_Process(h, &img, &faces.f, &out), QFR_OK);
        EXPECT_EQ(outPx, im.px) << t;
        QFR_Destroy(h);
    }
}

// With a separate output and two faces, the input afterwards holds the
// result after the first face; the output holds both.
TEST(ReshapeModule, TwoFacesWithSeparateOutput)
{
    testimg::Rgb rgb = rtest::Grid(400, 200, 8, 2);
    rtest::Yuyv im = rtest::ToYuyv(rgb);
    face::Face f1 = rtest::FaceAt(100, 100, 1.0), f2 = rtest::FaceAt(300, 100, 1.0);
    // Runs one feature over the given faces with a fresh handle. The input is taken by reference
    // because QFR_Process changes it when there is more than one face, and the caller inspects it
    // afterwards.
    auto run = [&](const std::vector<face::Face>& list, rtest::Yuyv& in, std::vector<uint8_t>& outPx) {
        Faces faces(list);
        QFR_HANDLE h = nullptr;
        QFR_Create(nullptr, 1, &h);
        QFR_SetIntensity(h, 80);
        QFR_IMAGE img = in.Image();
        outPx.assign(in.px.size(), 0);
        QFR_IMAGE out{in.w, in.h, 3, in.w * 2, outPx.data()};
        EXPECT_EQ(QFR_Process(h, &img, &faces.f, &out), QFR_OK);
        QFR_Destroy(h);
    };
    rtest::Yuyv both = im, first = im;
    std::vector<uint8_t> outBoth, outFirst;
    run({f1, f2}, both, outBoth);
    run({f1}, first, outFirst);
    // The single-face run's output is the state after the first face, which is what the two-face
    // run must leave in its input before the second face is drawn into the output.
    EXPECT_EQ(both.px, outFirst);
    // These two checks keep the equality above from passing trivially: the second face must change
    // the output, and the first must change the picture.
    EXPECT_NE(outBoth, outFirst);
    EXPECT_NE(outFirst, im.px);
}

// Every feature returns the pool to where it started, also on failure.
TEST(ReshapeModule, PoolReturnsToStart)
{
    std::vector<uint8_t> buffer(4 << 20);
    QMEM_HANDLE pool = QMem_CreatePool(buffer.data(), (int32_t)buffer.size());
    ASSERT_NE(pool, nullptr);
    // Taken after the pool is created, so whatever the pool itself uses is part of the baseline
    // and only later allocations count.
    const int64_t start = Used(pool);
    testimg::Rgb rgb = rtest::Grid(240, 240, 8, 2);
    // The second pass turns the face by 20 degrees, so the memory used for a rolled face is
    // checked as well as that for an upright one.
    for (int roll : {0, 20}) {
        face::Face fc = rtest::FaceAt(120, 120, 1.2);
        if (roll) {
            const double a = roll * 3.14159265 / 180;
            for (auto& p : fc.pts) {
                // Rotation about the face centre (120, 120), cut to whole pixels. A point at (160,
                // 120) turned by 20 degrees lands at (157.6, 133.7) and is stored as (157, 133).
                const double x = p.x - 120, y = p.y - 120;
                p = QPOINT{(int)(120 + x * cos(a) - y * sin(a)), (int)(120 + x * sin(a) + y * cos(a))};
            }
        }
        // The same face twice, so memory taken once per face and not returned would be counted
        // twice.
        Faces faces({fc, fc});
        for (int t : {1, 2, 3, 4, 5, 6}) {
            rtest::Yuyv im = rtest::ToYuyv(rgb);
            QFR_HANDLE h = nullptr;
            ASSERT_EQ(QFR_Create(pool, t, &h), QFR_OK);
            QFR_SetIntensity(h, 100);
            QFR_IMAGE img = im.Image();
            EXPECT_EQ(QFR_Process(h, &img, &faces.f, nullptr), QFR_OK) << t;
            QFR_FACES bad = faces.f;
            // Drives the refusal path on the same handle after a successful call; neither may
            // leave a block behind.
            bad.pointCount = 94;
            EXPECT_EQ(QFR_Process(h, &img, &bad, nullptr), QFR_BAD_ARG);
            QFR_Destroy(h);
            // Measured after QFR_Destroy, because a living handle may still hold pool memory.
            EXPECT_EQ(Used(pool), start) << "type " << t << " roll " << roll;
        }
    }
    QMem_ReleasePool(pool);
}

TEST(ReshapeFixed, ReciprocalDivisionLength)
{
    // The reciprocal is 2^30 / b as an integer. Zero gives the largest int32 instead of a division
    // fault, and the fraction is dropped towards zero for both signs: 2^30 / 3276800 is 327.68,
    // giving 327 and -327.
    EXPECT_EQ(QFR_Reciprocal(0), INT32_MAX);
    EXPECT_EQ(QFR_Reciprocal(3276800), 327);
    EXPECT_EQ(QFR_Reciprocal(-3276800), -327);
    for (int64_t b : {1, 3, 7, 100, 1000, 32768, 65537, 1 << 20}) {
        const double want = 1073741824.0 / (double)b;
        // The result is an approximation, allowed 0.2 percent plus one unit. For b = 2^20 the
        // wanted value is 1024 and about 3 either way is accepted.
        EXPECT_NEAR(QFR_Reciprocal(b), want, want * 0.002 + 1.0) << b;
    }
    // Quotients carry 15 fraction bits: 3/4 is 0.75 * 32768 = 24576.
    EXPECT_NEAR((double)QFR_DivQ15(3 << 15, 4 << 15), 24576.0, 40.0);
    // The cast comes before the shift because 3 << 30 does not fit in 32 bits. The quotient 3
    // becomes 3 * 32768 = 98304.
    EXPECT_NEAR((double)QFR_DivQ15((int64_t)3 << 30, (int64_t)1 << 30), 98304.0, 200.0);
    EXPECT_EQ(QFR_Length(3, 4), 5);
    // The squares add up to 2,500,000,000, more than an int32 can hold, so the sum has to be
    // formed in a wider type.
    EXPECT_EQ(QFR_Length(-30000, 40000), 50000);
    // A component of 2^31 is out of range and yields the code -2, so callers must tell a negative
    // result from a length.
    EXPECT_EQ(QFR_Length((int64_t)1 << 31, 0), -2);
    EXPECT_EQ(QFR_Length(0, 0), 0);
}

TEST(ReshapeFixed, RotateToUprightQuarterTurn)
{
    QPOINT p[2] = {{10, 20}, {0, 0}};
    QRECT r = {10, 20, 30, 25};
    int32_t w = 0, h = 0;
    // Turning the corners of the 100 x 50 picture gives x from -50 to 0 and y from 0 to 100, hence
    // the new size 50 x 100. Point (10, 20) becomes (-20, 10), then (30, 10) after the shift by
    // 50. One unit of slack allows for fixed-point rounding.
    QFR_RotateToUpright(100, 50, 90, &r, 1, p, 2, &w, &h);
    EXPECT_NEAR(w, 50, 1);
    EXPECT_NEAR(h, 100, 1);
    // (x, y) -> (-y, x) moved by the smallest corner x (-50).
    EXPECT_NEAR(p[0].x, 30, 1);
    EXPECT_NEAR(p[0].y, 10, 1);
}

}  // namespace
