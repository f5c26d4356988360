/*
 * Checks how a detected face is turned, shown and stored. Most tests start from one made-up face
 * with a full outline of 95 points, change it through a single operation, and compare the result
 * with the original or with values worked out by hand. Coordinates are fractions of the image, so
 * turns and display sizes can be checked without any picture. Comparisons of points allow a small
 * tolerance because stored and converted points are rounded.
 */
#include "bridge/NivolaFace.h"

#include <gtest/gtest.h>

#include "platform/keyed_archive.h"

namespace {

// The points lie on a slanted line, so each has its own x and y and a swap or shift is noticed.
// The rectangle uses binary fractions, which survive single precision unchanged and can be
// compared exactly. Both flags are set so that a form which drops them can be told from one that
// keeps them.
std::shared_ptr<NivolaFace> FaceWithOutline()
{
    auto f = std::make_shared<NivolaFace>();
    f->setFaceRect(QRectF(0.25, 0.125, 0.5, 0.375));
    PointList pts;
    for (int i = 0; i < 95; ++i) pts.append(QPointF(0.01 * i, 0.5 + 0.004 * i));
    f->setFaceFeatureArray(pts);
    f->setFaceOrientation(4);
    f->setOutlineInacculate(true);
    f->setNotComplete(true);
    return f;
}

}  // namespace

// Orientations count twelve positions around a circle. Turn 1 adds 6, turn 2 adds 3 and turn 3
// adds 9, modulo 12: orientation 10 under turn 1 gives 16 % 12 = 4.
TEST(NivolaFace, TurnTables)
{
    for (int o = 0; o < 12; ++o) {
        EXPECT_EQ(NivolaFace::orientation(o, 1), (o + 6) % 12);
        EXPECT_EQ(NivolaFace::orientation(o, 2), (o + 3) % 12);
        EXPECT_EQ(NivolaFace::orientation(o, 3), (o + 9) % 12);
        EXPECT_EQ(NivolaFace::orientation(o, 0), o);
    }
    // A value outside 0 to 11 is returned as it came, not wrapped.
    EXPECT_EQ(NivolaFace::orientation(12, 1), 12);
    EXPECT_EQ(NivolaFace::orientation(4, 1), 10);
    EXPECT_EQ(NivolaFace::orientation(10, 1), 4);
    // The turn chosen must bring a face to within one step of upright. Orientation 8 takes turn 2
    // and ends at 11; orientation 4 takes turn 3 and ends at 13 % 12 = 1.
    struct Case {
        int o, turn;
    } up[] = {{2, 3}, {3, 3},  {4, 3}, {5, 1}, {6, 1},  {7, 1}, {8, 2},
              {9, 2}, {10, 2}, {0, 0}, {1, 0}, {11, 0}, {40, 0}};
    for (const auto& c : up) {
        NivolaFace f;
        f.setFaceOrientation(c.o);
        EXPECT_EQ(f.shouldRotateToPortraitUp(), c.turn) << c.o;
        // The out-of-range 40 asks for no turn and would stay 40, so it is left out of this check.
        if (c.o < 12) {
            f.rotate(f.shouldRotateToPortraitUp());
            EXPECT_TRUE(f.faceOrientation() == 0 || f.faceOrientation() == 1 || f.faceOrientation() == 11) << c.o;
        }
    }
}

// Turns 2 and 3 add 3 and 9 positions, a full circle together, so the face must come back to where
// it was.
TEST(NivolaFace, QuarterTurnsUndoEachOther)
{
    auto f = FaceWithOutline();
    // A copy taken before the turn, since rotate() changes the face in place.
    const NivolaFace before(*f);
    f->rotate(2);
    EXPECT_NE(f->faceRect(), before.faceRect());
    f->rotate(3);
    EXPECT_EQ(f->faceOrientation(), before.faceOrientation());
    EXPECT_NEAR(f->faceRect().x(), before.faceRect().x(), 1e-6);
    EXPECT_NEAR(f->faceRect().height(), before.faceRect().height(), 1e-6);
    for (int i = 0; i < 95; ++i) {
        EXPECT_NEAR(f->faceFeatureArray()->at(i).x(), before.faceFeatureArray()->at(i).x(), 1e-6);
        EXPECT_NEAR(f->faceFeatureArray()->at(i).y(), before.faceFeatureArray()->at(i).y(), 1e-6);
    }
    f->rotate(0);
    EXPECT_EQ(f->faceOrientation(), before.faceOrientation());
    NivolaFace bare;
    bare.rotate(1);
    // Turning a face without an outline leaves it with an empty list instead of no list.
    ASSERT_TRUE(bare.faceFeatureArray().has_value());
    EXPECT_TRUE(bare.faceFeatureArray()->isEmpty());
}

// The box grows by a fifth of its size on each side, 0.2 × 0.2 = 0.04. The right edge would reach
// 1.14 and is cut at 1, leaving a width of 1 - 0.86 = 0.14; the height is not cut and becomes
// 0.28.
TEST(NivolaFace, OuterBoxClipsAtTheEdge)
{
    NivolaFace f;
    f.setFaceRect(QRectF(0.9, 0.1, 0.2, 0.2));
    const QRectF r = f.outerFaceRect();
    EXPECT_NEAR(r.x(), 0.86, 1e-6);
    EXPECT_NEAR(r.y(), 0.06, 1e-6);
    EXPECT_NEAR(r.width(), 0.14, 1e-6);
    EXPECT_NEAR(r.height(), 0.28, 1e-6);
}

TEST(NivolaFace, DisplayPointsRoundTrip)
{
    auto f = FaceWithOutline();
    const PointList before = *f->faceFeatureArray();
    const QSizeF size(640, 480);
    const PointList d = f->displayPointsinSize(size);
    ASSERT_EQ(d.size(), 24);
    // The first display point is outline point 3, scaled to pixels.
    EXPECT_NEAR(d[0].x(), before[3].x() * 640, 1e-3);
    ASSERT_TRUE(f->setDisplayPoints(d, size));
    const PointList after = *f->faceFeatureArray();
    for (int i = 0; i < 95; ++i) {
        // Points 21 and 26 come back with one shared x, the mean of the two: 0.21 and 0.26 give
        // 0.235. Points 32 and 37 share their mean y in the same way.
        if (i == 21 || i == 26) {
            EXPECT_NEAR(after[i].x(), (before[21].x() + before[26].x()) / 2, 1e-6);
        } else if (i == 32 || i == 37) {
            EXPECT_NEAR(after[i].y(), (before[32].y() + before[37].y()) / 2, 1e-6);
        } else {
            EXPECT_NEAR(after[i].x(), before[i].x(), 1e-5) << i;
            EXPECT_NEAR(after[i].y(), before[i].y(), 1e-5) << i;
        }
    }
    EXPECT_FALSE(f->setDisplayPoints(d.mid(0, 23), size));
    // A zero width is refused, as pixels could not be turned back into fractions.
    EXPECT_FALSE(f->setDisplayPoints(d, QSizeF(0, 480)));
    NivolaFace bare;
    EXPECT_TRUE(bare.displayPointsinSize(size).isEmpty());
    EXPECT_FALSE(bare.setDisplayPoints(d, size));
}

// Stored forms keep points in single precision: equal to a float's rounding.
void ExpectSamePoints(const std::optional<PointList>& got, const std::optional<PointList>& want)
{
    ASSERT_EQ(got.has_value(), want.has_value());
    // Two missing outlines count as equal.
    if (!want) return;
    ASSERT_EQ(got->size(), want->size());
    for (int i = 0; i < want->size(); ++i) {
        EXPECT_NEAR((*got)[i].x(), (*want)[i].x(), 1e-6) << i;
        EXPECT_NEAR((*got)[i].y(), (*want)[i].y(), 1e-6) << i;
    }
}

TEST(NivolaFace, ArchiveAndJsonForms)
{
    auto f = FaceWithOutline();
    const QByteArray bytes = lv::KeyedArchive::archive(f->encode());
    const auto back = NivolaFace::decode(*lv::KeyedArchive::unarchive(bytes));
    EXPECT_EQ(back->faceRect(), f->faceRect());
    EXPECT_EQ(back->faceOrientation(), 4);
    ExpectSamePoints(back->faceFeatureArray(), f->faceFeatureArray());
    // The archive does not carry the two flags, so they come back false; the JSON form below keeps
    // them.
    EXPECT_FALSE(back->outlineInacculate());
    EXPECT_FALSE(back->notComplete());

    NivolaFace j;
    j.updateFromData(f->jsonData());
    EXPECT_EQ(j.faceRect(), f->faceRect());
    ExpectSamePoints(j.faceFeatureArray(), f->faceFeatureArray());
    EXPECT_TRUE(j.outlineInacculate());
    EXPECT_TRUE(j.notComplete());
    EXPECT_TRUE(f->jsonData().contains("\"faceRect\": \"{{0.25, 0.125}, {0.5, 0.375}}\""));
    EXPECT_TRUE(f->description().startsWith("NivolaFace:FaceRect({{0.25, 0.125}, {0.5, 0.375}})\n{0, 0.5}"));

    // Exponents and stray spaces in the rectangle text are accepted. A key that is missing clears
    // its field, so the outline from the earlier update is gone.
    j.updateFromData("{\"faceOrientation\": 3, \"faceRect\": \"{{1e-1, 0.2}, { 0.3 ,0.4}}\"}");
    EXPECT_FALSE(j.faceFeatureArray().has_value());
    EXPECT_EQ(j.faceOrientation(), 3);
    EXPECT_NEAR(j.faceRect().x(), 0.1, 1e-6);
    // Text that is not JSON resets the face to its defaults and does not keep the old values.
    j.updateFromData("not json");
    EXPECT_EQ(j.faceRect(), QRectF());
    EXPECT_EQ(j.faceOrientation(), 0);
}

TEST(NivolaFace, StoredFacesAreChecked)
{
    // partial outlines and orientations out of range from storage are not taken
    QVariantMap m;
    // Two points instead of 95 count as no outline at all.
    m.insert("faceFeatureArray", QVariantList{"{0.1, 0.2}", "{0.3, 0.4}"});
    m.insert("faceOrientation", 99);
    m.insert("faceRect", "{{0.1, 0.1}, {0.2, 0.2}}");
    const auto f = NivolaFace::decode(m);
    EXPECT_FALSE(f->faceFeatureArray().has_value());
    EXPECT_EQ(f->faceOrientation(), 0);
    NivolaFace j;
    // The same checks hold for the JSON form, here with one point and a negative orientation,
    // which becomes 0.
    j.updateFromData("{\"faceFeatureArray\": [\"{1, 2}\"], \"faceOrientation\": -3}");
    EXPECT_FALSE(j.faceFeatureArray().has_value());
    EXPECT_EQ(j.faceOrientation(), 0);
}
