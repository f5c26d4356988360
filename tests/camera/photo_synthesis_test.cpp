// The 95-point synthesis from three hand-placed points: table numbers,
// rotation cases, tilt, clamping and the face rectangle.
#include "services/FaceSynthesis.h"

#include <QLineF>

#include <gtest/gtest.h>

#include <cmath>

using namespace lv::photo;

namespace {
// The table case's points lie between 390 and 610 across and between about 364 and 537.5 down, far
// from the 30-pixel margin at which points are clamped, so that case sees the raw offsets.
const QSizeF kPhoto(1000, 1000);
constexpr double kPi = 3.14159265358979323846;
}  // namespace

// Eyes 100 pixels apart (L = 50), level, mouth 100 below: the table's numbers.
TEST(FaceSynthesis, TableNumbersForLevelEyes)
{
    const ManualFace m = calculateFacePoint({QPointF(450, 400), QPointF(550, 400), QPointF(500, 500)}, kPhoto);
    EXPECT_EQ(m.orientation, 0);
    struct Case {
        int i;
        double x, y;
    };
    // Each row is a fixed offset in units of L from an eye, the eye midpoint (500, 400) or the
    // mouth. Point 0 lies 2.2 L = 110 left of the midpoint, point 9 lies 0.75 L = 37.5 below the
    // mouth, and point 45 is the left eye plus (0.5 L, -0.05 L), which gives (475, 397.5).
    const Case cases[] = {
        {0, 500 - 110, 400},
        {18, 500 + 110, 400},
        {9, 500, 537.5},
        {1, 500 - 105, 425},
        {3, 500 - 95, 400 + 200.0 / 3},
        {6, 430, 500},
        {8, 475, 532.5},
        {12, 570, 500},
        {19, 425, 400 - 100.0 / 3},
        {21, 440, 400 - 215.0 / 6},
        {29, 530, 400 - 100.0 / 3},
        {39, 425, 400},
        {45, 475, 397.5},
        {48, 450, 412.5},
        {51, 525, 400},
        {57, 575, 397.5},
        {63, 500 - 50.0 / 3, 400 + 200.0 / 3},
        {74, 500 + 50.0 / 3, 400 + 200.0 / 3},
        {75, 475, 493.75},
        {81, 525, 493.75},
        {84, 500, 512.5},
        {89, 498.75, 499.375},
        {93, 501.25, 500.625},
    };
    for (const Case& c : cases) {
        // The rows with thirds have no exact binary value, so the comparison needs a small
        // tolerance instead of equality.
        EXPECT_NEAR(m.points[c.i].x(), c.x, 1e-9) << "point " << c.i;
        EXPECT_NEAR(m.points[c.i].y(), c.y, 1e-9) << "point " << c.i;
    }
    // The square is centred at (500, 450), halfway between the eye midpoint and the mouth, and its
    // side is 2.5 times the eye distance of 100.
    EXPECT_EQ(m.faceRect, QRectF(500 - 125, 450 - 125, 250, 250));
}

// The whole mouth in eye lengths from the mouth point: the corners (75, 81)
// lie half an eye length either side, so the mouth is one eye length wide
// (half the eye distance). Level eyes, then eyes tilted by 45 degrees, where
// every mouth point turns about the mouth point.
TEST(FaceSynthesis, MouthLayoutInEyeLengths)
{
    // x and y are offsets from the mouth point in units of L, with y growing downwards as in the
    // photo.
    struct Case {
        int i;
        double x, y;
    };
    const Case mouth[] = {
        {75, -0.5, -0.125},  {76, -0.3, -0.125}, {77, -0.2, -0.125},  {78, 0, -0.125},     {79, 0.2, -0.125},
        {80, 0.3, -0.125},   {81, 0.5, -0.125},  {82, 0.2, 0.125},    {83, 0.3, 0.125},    {84, 0, 0.25},
        {85, -0.2, 0.125},   {86, -0.3, 0.125},  {87, -0.4, -0.0125}, {88, -0.2, -0.0125}, {89, -0.025, -0.0125},
        {90, 0.05, -0.0125}, {91, 0.3, -0.0125}, {92, 0.1, 0.0125},   {93, 0.025, 0.0125}, {94, -0.1, 0.0125},
    };
    struct Placing {
        const char* name;
        FeaturePoints p;
        double L, a;
    };
    // L is half the eye distance also when tilted: hypot(100, 100) / 2 is about 70.71. The angle
    // is 45 degrees because the second eye lies 100 right of and 100 below the first.
    const double tiltL = std::hypot(100, 100) / 2;
    const Placing placings[] = {
        {"level", {QPointF(450, 400), QPointF(550, 400), QPointF(500, 500)}, 50, 0},
        {"tilted", {QPointF(400, 400), QPointF(500, 500), QPointF(400, 600)}, tiltL, kPi / 4},
    };
    for (const Placing& pl : placings) {
        // Both placings must be ones that get orientation 0. The expected values start from the
        // mouth as placed, so a placing that was turned upright first would be compared in the
        // wrong coordinates.
        const ManualFace m = calculateFacePoint(pl.p, kPhoto);
        const QPointF M = pl.p[2];
        for (const Case& c : mouth) {
            const double dx = c.x * pl.L, dy = c.y * pl.L;
            // A plain rotation about M; with y pointing down, a positive angle turns clockwise on
            // screen. For tilted point 75, dx is about -35.36 and dy about -8.84, so x = 400 - 25
            // + 6.25 = 381.25 and y = 600 - 25 - 6.25 = 568.75.
            const double x = M.x() + std::cos(pl.a) * dx - std::sin(pl.a) * dy;
            const double y = M.y() + std::sin(pl.a) * dx + std::cos(pl.a) * dy;
            EXPECT_NEAR(m.points[size_t(c.i)].x(), x, 1e-9) << pl.name << " point " << c.i;
            EXPECT_NEAR(m.points[size_t(c.i)].y(), y, 1e-9) << pl.name << " point " << c.i;
        }
        // The distance between the corners does not change under rotation, so this holds for both
        // placings and does not depend on the angle computed above.
        EXPECT_NEAR(QLineF(m.points[75], m.points[81]).length(), pl.L, 1e-9) << pl.name;
    }
}

// The cases are the first and last index of each run of points, where an off-by-one would show.
// Groups 1 and 2 each own two separate runs: 19 to 28 and 39 to 50 for group 1, 29 to 38 and 51 to
// 62 for group 2.
TEST(FaceSynthesis, PointGroups)
{
    struct Case {
        int i, group;
    };
    for (Case c : {Case{0, 4},
                   {18, 4},
                   {19, 1},
                   {28, 1},
                   {29, 2},
                   {38, 2},
                   {39, 1},
                   {50, 1},
                   {51, 2},
                   {62, 2},
                   {63, 3},
                   {94, 3}})
        EXPECT_EQ(containPoint(c.i), c.group) << c.i;
}

// Rotation cases: placed points, expected orientation and upright points.
TEST(FaceSynthesis, RotationCases)
{
    struct Case {
        const char* name;
        FeaturePoints placed;
        int orientation;
        FeaturePoints upright;
    };
    // Width and height differ, so a mapping that mixes up W and H gives wrong numbers. For the
    // mouth on the left, (500, 200) becomes (200, 800 - 500) = (200, 300); for the mouth on the
    // right, (300, 400) becomes (600 - 400, 300) = (200, 300).
    const QSizeF s(800, 600);
    const Case cases[] = {
        {"upright",
         {QPointF(300, 200), QPointF(500, 200), QPointF(400, 400)},
         0,
         {QPointF(300, 200), QPointF(500, 200), QPointF(400, 400)}},
        {"eyes swapped",
         {QPointF(500, 200), QPointF(300, 200), QPointF(400, 400)},
         0,
         {QPointF(300, 200), QPointF(500, 200), QPointF(400, 400)}},
        {"mouth above the eyes",
         {QPointF(300, 400), QPointF(500, 400), QPointF(400, 200)},
         1,
         {QPointF(300, 200), QPointF(500, 200), QPointF(400, 400)}},
        // mouth far left of the eyes: c > 45, (x, y) -> (y, W - x)
        {"mouth to the left",
         {QPointF(500, 200), QPointF(500, 400), QPointF(300, 300)},
         3,
         {QPointF(200, 300), QPointF(400, 300), QPointF(300, 500)}},
        // mouth far right: c < -45, (x, y) -> (H - y, x)
        {"mouth to the right",
         {QPointF(300, 400), QPointF(300, 200), QPointF(500, 300)},
         2,
         {QPointF(200, 300), QPointF(400, 300), QPointF(300, 500)}},
        // coincident eyes and mouth: no division, nothing turned
        {"all on one spot",
         {QPointF(100, 100), QPointF(100, 100), QPointF(100, 100)},
         0,
         {QPointF(100, 100), QPointF(100, 100), QPointF(100, 100)}},
    };
    for (const Case& c : cases) {
        const UprightFeatures u = rotateImage(c.placed, s);
        EXPECT_EQ(u.orientation, c.orientation) << c.name;
        // The upright points are expected in a fixed order, with the eye of smaller x first and
        // the mouth last, even where the eyes were placed the other way round.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(u.points[i], c.upright[i]) << c.name << " point " << i;
    }
}

TEST(FaceSynthesis, TiltIgnoredUnderTenPixels)
{
    struct Case {
        QPointF e0, e1;
        double angle;
    };
    // The tilt counts as zero when either the horizontal or the vertical eye offset is under ten
    // pixels, so (100, 9) and also the nearly upright (9, 100) give 0. With (100, -20) both are
    // large enough and the angle keeps its sign, about -0.197 radians.
    const Case cases[] = {
        {QPointF(0, 0), QPointF(100, 9), 0},
        {QPointF(0, 0), QPointF(9, 100), 0},
        {QPointF(0, 0), QPointF(100, 100), kPi / 4},
        {QPointF(0, 0), QPointF(100, -20), std::atan2(-20.0, 100.0)},
    };
    for (const Case& c : cases) EXPECT_NEAR(calculateAngle({c.e0, c.e1, QPointF()}), c.angle, 1e-12);
}

// A tilted placing turns each group about its pivot: the eye centres stay,
// the outer eye corner follows the tilt.
TEST(FaceSynthesis, TiltTurnsAboutThePivots)
{
    const FeaturePoints p{QPointF(400, 400), QPointF(500, 500), QPointF(400, 600)};
    const ManualFace m = calculateFacePoint(p, kPhoto);
    const double L = std::hypot(100, 100) / 2, a = kPi / 4;
    // L is about 70.71, so the offset of 35.36 turned by 45 degrees becomes 25 on each axis and
    // the point lands at (375, 375).
    EXPECT_NEAR(m.points[39].x(), 400 - 0.5 * L * std::cos(a), 1e-9);  // (-L/2, 0) turned
    EXPECT_NEAR(m.points[39].y(), 400 - 0.5 * L * std::sin(a), 1e-9);
    // The offset of about 17.68 straight down swings to the left as it turns, so the point lands
    // at (487.5, 512.5).
    EXPECT_NEAR(m.points[60].x(), 500 - 0.25 * L * std::sin(a), 1e-9);  // (0, L/4) turned
    EXPECT_NEAR(m.points[60].y(), 500 + 0.25 * L * std::cos(a), 1e-9);
}

// Points keep 30 pixels from each edge, which for a 200-pixel photo means 30 to 170. Here L is 50,
// so point 0 would fall at 70 - 110 = -40 and is moved to 30, while point 18 would fall at 180 and
// is moved to 170.
TEST(FaceSynthesis, PointsClampedToThePhoto)
{
    const ManualFace m = calculateFacePoint({QPointF(20, 40), QPointF(120, 40), QPointF(70, 140)}, QSizeF(200, 200));
    for (const QPointF& q : m.points) {
        EXPECT_GE(q.x(), 30);
        EXPECT_LE(q.x(), 170);
        EXPECT_GE(q.y(), 30);
        EXPECT_LE(q.y(), 170);
    }
    // narrower than 60: the upper bound wins
    const ManualFace n = calculateFacePoint({QPointF(10, 10), QPointF(30, 10), QPointF(20, 30)}, QSizeF(50, 50));
    // For a 50-pixel photo the bounds cross: the lower one is 30 and the upper one 50 - 30 = 20,
    // so both coordinates of every point collapse to 20.
    for (const QPointF& q : n.points) EXPECT_EQ(q, QPointF(20, 20));
}

TEST(FaceSynthesis, FaceRectangleCases)
{
    struct Case {
        const char* name;
        FeaturePoints p;
        QSizeF size;
        QRectF rect;
    };
    const Case cases[] = {
        {"near the right edge",
         {QPointF(900, 400), QPointF(980, 400), QPointF(940, 480)},
         QSizeF(1000, 800),
         QRectF(800, 340, 200, 200)},
        {"near the top left",
         {QPointF(10, 10), QPointF(50, 10), QPointF(30, 40)},
         QSizeF(1000, 800),
         QRectF(0, 0, 100, 100)},
        {"very wide eyes",
         {QPointF(0, 300), QPointF(1000, 300), QPointF(500, 500)},
         QSizeF(1000, 800),
         QRectF(100, 0, 800, 800)},
        {"coincident eyes",
         {QPointF(500, 400), QPointF(500, 400), QPointF(500, 500)},
         QSizeF(1000, 800),
         QRectF(497.5, 447.5, 5, 5)},
    };
    // The side is 2.5 times the eye distance, at most the shorter photo side and 5 for coincident
    // eyes. A square that sticks out is shifted, not shrunk: near the right edge it would run from
    // 840 to 1040 and moves to 800.
    for (const Case& c : cases) EXPECT_EQ(calculateFaceRect(c.p, c.size), c.rect) << c.name;
}

// With the three points on one spot both the eye distance and the mouth distance are zero, so a
// division by either would show up here as NaN or infinity.
TEST(FaceSynthesis, CoincidentEyesGiveFinitePoints)
{
    const ManualFace m = calculateFacePoint({QPointF(500, 400), QPointF(500, 400), QPointF(500, 400)}, kPhoto);
    for (const QPointF& q : m.points) EXPECT_TRUE(std::isfinite(q.x()) && std::isfinite(q.y()));
    EXPECT_GT(m.faceRect.width(), 0);
}
