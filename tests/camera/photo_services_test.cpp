// Size rules of the photo screens and the whole-image quick beautify.
#include "services/FaceBeautyManager.h"
#include "services/PhotoSizeRules.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <thread>
#include <vector>

using namespace lv::photo;

TEST(PhotoSizeRules, Cases)
{
    // redraw tells whether a new image must be drawn at all. It is true when the size changes and
    // also when the orientation is not 0, even if the size is kept.
    struct Case {
        const char* name;
        QSizeF size;
        int orientation;
        SizeRule rule;
        bool redraw;
        QSizeF result;
    };
    // The box is 1280 x 960, or 960 x 1280 for portrait and square photos. EitherSide shrinks when
    // one side is over, BothSides only when both are, unless the photo is turned and redrawn
    // anyway. The ratio is kept: 900 * 1280 / 1300 = 886.153846, and a square of 1000 becomes 960.
    const Case cases[] = {
        {"beautify, only the width over", QSizeF(1300, 900), 0, SizeRule::EitherSide, true, QSizeF(1280, 886.153846)},
        {"beautify, portrait only the height over", QSizeF(900, 1300), 0, SizeRule::EitherSide, true,
         QSizeF(886.153846, 1280)},
        {"beautify, inside the box", QSizeF(1000, 700), 0, SizeRule::EitherSide, false, QSizeF(1000, 700)},
        {"beautify, turned inside the box", QSizeF(1000, 700), 3, SizeRule::EitherSide, true, QSizeF(1000, 700)},
        {"detection, only the width over", QSizeF(1300, 900), 0, SizeRule::BothSides, false, QSizeF(1300, 900)},
        {"detection, only the width over, turned", QSizeF(1300, 900), 2, SizeRule::BothSides, true,
         QSizeF(1280, 886.153846)},
        {"detection, both over", QSizeF(2560, 1920), 0, SizeRule::BothSides, true, QSizeF(1280, 960)},
        {"square compared with the portrait box", QSizeF(1000, 1000), 0, SizeRule::EitherSide, true, QSizeF(960, 960)},
    };
    for (const Case& c : cases) {
        const SizeDecision d = decideSize(c.size, c.orientation, c.rule);
        EXPECT_EQ(d.redraw, c.redraw) << c.name;
        // The tolerance covers the six decimals written in the table.
        EXPECT_NEAR(d.size.width(), c.result.width(), 1e-5) << c.name;
        EXPECT_NEAR(d.size.height(), c.result.height(), 1e-5) << c.name;
    }
}

TEST(PhotoSizeRules, TurnedPhotoIsDrawnUpright)
{
    QImage raw(40, 20, QImage::Format_RGB32);
    raw.fill(Qt::black);
    raw.setPixel(0, 0, qRgb(255, 0, 0));
    const lv::Image photo(raw, lv::ImageOrientationRight);  // shown 20 x 40
    const lv::Image up = applySizeRule(photo, SizeRule::EitherSide);
    EXPECT_EQ(up.orientation(), lv::ImageOrientationUp);
    // Drawing upright swaps the sides, 40 x 20 to 20 x 40, and the orientation must then read Up,
    // or a viewer would turn the photo a second time.
    EXPECT_EQ(up.pixels().size(), QSize(20, 40));
    EXPECT_EQ(up.pixels().pixel(0, 0), photo.uprightPixels().pixel(0, 0));
}

namespace {
// A skin-coloured face disc on a blue background with speckle noise.
QImage skinPhoto()
{
    QImage im(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x) {
            // The noise comes from the position alone, in steps of 6 from 0 to 24, so each run
            // gets the same picture and results can be compared exactly. At (1, 0) it is 7 % 5 * 6
            // = 12.
            const int n = ((x * 7 + y * 13) % 5) * 6;
            // A disc of radius 18 round the centre of the 64 x 48 image, compared by squares to
            // avoid a root.
            const bool skin = (x - 32) * (x - 32) + (y - 24) * (y - 24) < 18 * 18;
            im.setPixel(x, y, skin ? qRgb(220 - n, 170 - n, 140 - n) : qRgb(40 + n, 60, 160 - n));
        }
    return im;
}
double meanLuma(const QImage& im)
{
    double s = 0;
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x) s += qGray(im.pixel(x, y));
    return s / (im.width() * im.height());
}
}  // namespace

TEST(FaceBeautyManager, StrengthTable)
{
    struct Case {
        int level;
        double p0, p2;
        int brighten;
    };
    // Levels outside 0 to 2 give all zeros, which means no softening and no brightening. The
    // table's values are exact in binary, so plain equality is enough.
    for (Case c : {Case{0, 2.0, 1.0, 25}, {1, 3.0, 1.5, 40}, {2, 3.0, 2.0, 55}, {3, 0, 0, 0}, {-1, 0, 0, 0}}) {
        const QuickBeautyStrength k = FaceBeautyManager::strengthForLevel(c.level);
        EXPECT_EQ(k.soften[0], c.p0);
        EXPECT_EQ(k.soften[2], c.p2);
        EXPECT_EQ(k.brighten, c.brighten);
    }
}

TEST(FaceBeautyManager, StrongerLevelsBrightenMoreAndRepeatExactly)
{
    const FaceBeautyManager m;
    const lv::Image photo(skinPhoto(), lv::ImageOrientationUp);
    // Starting from the photo itself makes the weakest level prove that it brightens too, not
    // merely that the levels differ among themselves.
    double last = meanLuma(photo.pixels());
    for (int level = 0; level < 3; ++level) {
        const lv::Image a = m.funcforFaceBeauty(photo, level), b = m.funcforFaceBeauty(photo, level);
        ASSERT_FALSE(a.isNull());
        EXPECT_EQ(a.pixels().size(), photo.pixels().size());
        // Two runs on the same input must match bit for bit, so state kept from one call must not
        // leak into the next.
        EXPECT_EQ(a.pixels(), b.pixels()) << level;
        const double l = meanLuma(a.pixels());
        EXPECT_GT(l, last) << level;
        last = l;
    }
}

TEST(FaceBeautyManager, CallsFromSeveralThreadsTakeTurnsOnTheKeptWorkers)
{
    const FaceBeautyManager m;
    const lv::Image photo(skinPhoto(), lv::ImageOrientationUp);
    // Rendered one after another before any thread starts, as the reference for the concurrent
    // results.
    QImage alone[3];
    for (int level = 0; level < 3; ++level) alone[level] = m.funcforFaceBeauty(photo, level).pixels();
    // One slot for each level and thread, so no two threads write the same image and no lock is
    // needed.
    QImage together[3][2];
    std::vector<std::thread> callers;
    for (int t = 0; t < 2; ++t)
        callers.emplace_back([&, t] {
            for (int level = 0; level < 3; ++level) together[level][t] = m.funcforFaceBeauty(photo, level).pixels();
        });
    // Both threads must be done before their images are read. The comparisons then run on the
    // test's own thread.
    for (std::thread& c : callers) c.join();
    for (int level = 0; level < 3; ++level)
        for (int t = 0; t < 2; ++t) EXPECT_EQ(together[level][t], alone[level]) << "level " << level;
}

TEST(FaceBeautyManager, OtherLevelsAndOrientationAndNull)
{
    const FaceBeautyManager m;
    const lv::Image photo(skinPhoto(), lv::ImageOrientationLeft);
    const lv::Image same = m.funcforFaceBeauty(photo, 3);
    ASSERT_FALSE(same.isNull());
    // The pixels are not turned either, so the loop below can compare the same x and y in input
    // and output.
    EXPECT_EQ(same.orientation(), lv::ImageOrientationLeft);
    // zero parameters: no soften, and the brighten curve at 0 moves a channel by at most 1
    const QImage out = same.pixels().convertToFormat(QImage::Format_RGB32), in = photo.pixels();
    int worst = 0;
    for (int y = 0; y < in.height(); ++y)
        for (int x = 0; x < in.width(); ++x) {
            const QRgb a = out.pixel(x, y), b = in.pixel(x, y);
            // The largest difference over the three channels and all pixels so far.
            worst = std::max(
                {worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
        }
    EXPECT_LE(worst, 1);
    // A null photo comes back null rather than failing.
    EXPECT_TRUE(m.funcforFaceBeauty(lv::Image(), 1).isNull());
}

// ---- adjustable image view arithmetic ----
#include "adjust/AdjustGeometry.h"

TEST(AdjustGeometry, PlainDisplayCases)
{
    struct Case {
        QSizeF view, image, frame;
        double zoom;
    };
    // A small image is enlarged in its frame: the smaller of 320 / 100 and 400 / 100 is 3.2,
    // giving 320 x 320 at zoom 1. A large one keeps its own size as the frame and is fitted by the
    // zoom, 320 / 2000 = 0.16.
    const Case cases[] = {
        {QSizeF(320, 400), QSizeF(100, 100), QSizeF(320, 320), 1.0},
        {QSizeF(320, 400), QSizeF(2000, 1500), QSizeF(2000, 1500), 0.16},
        {QSizeF(320, 400), QSizeF(320, 200), QSizeF(320, 200), 1.0},
    };
    for (const Case& c : cases) {
        const PlainDisplay d = plainDisplay(c.view, c.image);
        EXPECT_EQ(d.frame, c.frame);
        EXPECT_DOUBLE_EQ(d.zoom, c.zoom);
        EXPECT_DOUBLE_EQ(d.maximum, 3 * c.zoom);
    }
}

TEST(AdjustGeometry, GrownFaceRectangle)
{
    const QSizeF view(320, 480), image(1000, 1000);
    // inside the photo: side margin 0.2 w, the view's aspect ratio
    const QRectF in = getOutrect(QRectF(400, 400, 100, 100), view, image);
    // 100 plus 20 on each side is 140 wide; the view's ratio makes it 140 * 480 / 320 = 210 high,
    // and x is 400 - 20 = 380.
    EXPECT_DOUBLE_EQ(in.width(), 140);
    EXPECT_DOUBLE_EQ(in.height(), 210);
    EXPECT_DOUBLE_EQ(in.x(), 380);
    // touching the left edge: the side margin shrinks so the rectangle starts at 0
    const QRectF edge = getOutrect(QRectF(0, 400, 100, 100), view, image);
    EXPECT_DOUBLE_EQ(edge.x(), 0);
    // The shape still has to match the view when the margin shrinks, or the zoomed face would not
    // fill it.
    EXPECT_NEAR(edge.width() / edge.height(), 320.0 / 480.0, 1e-12);
    // an empty face or view: unchanged, no division by zero
    EXPECT_EQ(getOutrect(QRectF(10, 10, 0, 0), view, image), QRectF(10, 10, 0, 0));
    EXPECT_EQ(getOutrect(QRectF(10, 10, 5, 5), QSizeF(0, 0), image), QRectF(10, 10, 5, 5));
}

TEST(AdjustGeometry, FaceZoomLimitsAndMagnifier)
{
    const ZoomLimits z = faceZoomLimits(QSizeF(320, 480), QSizeF(1000, 1000), QRectF(400, 400, 100, 100), 0);
    EXPECT_DOUBLE_EQ(z.fit, 0.32);
    // The maximum must let the face fill the view: 320 / 140 is about 2.29, more than three times
    // the fit, 0.96.
    EXPECT_DOUBLE_EQ(z.maximum, std::max(0.96, 320.0 / 140));
    EXPECT_DOUBLE_EQ(z.minimum, 0.32);
    const ZoomLimits none = faceZoomLimits(QSizeF(320, 480), QSizeF(0, 0), QRectF(), 0);
    // An image without size gives a zoom of 1 instead of a division by zero.
    EXPECT_DOUBLE_EQ(none.minimum, 1);
    // The loupe sits 45 above the finger, 300 - 45 = 255, but not above the top: 30 - 45 would be
    // -15 and becomes 0.
    EXPECT_EQ(magnifierCentre(QPointF(100, 30)), QPointF(100, 0));
    EXPECT_EQ(magnifierCentre(QPointF(100, 300)), QPointF(100, 255));
    // Near the bottom of a view 568 high the source stops at 489 and no longer follows the finger
    // down to 560.
    EXPECT_EQ(magnifierSource(QPointF(100, 560), 568), QPointF(100, 489));
}
