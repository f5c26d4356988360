// Face-point adjusting: the nearest visible point (ties to the lower index),
// the drag clamped to what was visible, no point visible moving nothing, close
// restoring and done keeping the points, the sample face and the overlay, the
// mode on the page, and a drag moving the rendered makeup on a real face.
#include "adjust/ImageScrollViewForAdjust.h"
#include "adjust/MagnifierView.h"
#include "event_names_fake.h"
#include "pointadjust/FacePointSampleView.h"
#include "pointadjust/PointAdjustGeometry.h"
#include "pointadjust/PointAdjustServices.h"
#include "pointadjust/PointAdjustView.h"
#include "pointadjust/PointAdjustViewModel.h"
#include "pointadjust/PointView.h"

#include "makeuppage/MakeupPageServices.h"
#include "makeuppage/MakeupPageViewController.h"

#include "bridge/NivolaManager.h"
#include "bridge_fixture.h"
#include "common/DataSourceController.h"
#include "kit/NavigationController.h"
#include "manager_env.h"
#include "platform/dispatch.h"
#include "support/fake_http_server.h"
#include "support/fake_reachability.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace lv::makeup;

namespace {

// 24 points on a 6 x 4 grid, 20 apart across and 30 down, from (100, 100).
QList<QPointF> gridPoints()
{
    QList<QPointF> p;
    // Six points to a row: 7 is at (120, 130), 14 at (140, 160), and the last, 23, at (200, 190).
    // The tests below use these positions directly.
    for (int i = 0; i < kKeyPoints; ++i) p << QPointF(100 + 20 * (i % 6), 100 + 30 * (i / 6));
    return p;
}

// Stands in for the engine's points. Each set handed over is recorded in configs and also becomes
// the current one, so entering the mode again starts from the adjusted points.
class FakePoints : public FacePointSource {
public:
    QList<QPointF> points = gridPoints();
    QList<QList<QPointF>> configs;
    QSizeF image{640, 640};
    QList<QPointF> obtainOutLine() const override { return points; }
    void configOutLine(const QList<QPointF>& p) override
    {
        configs << p;
        points = p;
    }
    QSizeF imageSize() const override { return image; }
    QRectF faceRect() const override { return {90, 80, 140, 140}; }
};

// overlay = image x zoom - offset.
class FakeCanvas : public PointAdjustCanvas {
public:
    // At zoom 1 with no offset, overlay and image coordinates are the same, so most tests can
    // write touches as image positions.
    double zoom = 1;
    QPointF offset;
    QSizeF view{320, 469};
    QSizeF image{640, 640};
    // One entry for each switch: true leaves the photo free to scroll, false holds it still while
    // a point is dragged.
    QList<bool> modes;
    int faceZooms = 0;
    QList<QRectF> rects;
    QList<double> limits;
    QPointF imageToOverlay(QPointF p) const override { return p * zoom - offset; }
    QPointF overlayToImage(QPointF p) const override { return (p + offset) / zoom; }
    QSizeF overlaySize() const override { return view; }
    QSizeF zoomedImageSize() const override { return image * zoom; }
    double zoomScale() const override { return zoom; }
    double fitZoomScale() const override { return 0.5; }
    double faceZoomScale() const override { return 1.5; }
    // Only counts the call and leaves zoom alone. A test that needs another zoom sets it by hand
    // after enter().
    void zoomToFace() override { ++faceZooms; }
    void zoomToRect(const QRectF& r) override { rects << r; }
    void setMaximumZoom(double zoom) override { limits << zoom; }
    void setViewMode(bool scrolling) override { modes << scrolling; }
};

class FlagSettings : public MakeupPageSettings {
public:
    // Key 31 holds whether the sample frame is unfolded. A key that was never set reads as false.
    QMap<int, bool> flags{{31, true}};
    bool flag(int key) const override { return flags.value(key); }
    void setFlag(int key, bool value) override { flags[key] = value; }
    bool networkAvailable() const override { return true; }
};

using Events = makeuptest::EventNames;

// Drives the view model without any widget. Touches are given in overlay coordinates, and the
// results are read from the model and from what the fakes recorded.
class PointAdjustTest : public ::testing::Test {
protected:
    PointAdjustTest()
    {
        PointAdjustViewModel::Services s;
        s.points = &points;
        s.canvas = &canvas;
        s.settings = &settings;
        s.analytics = &events;
        s.clock = &clock;
        // Counts renders instead of drawing, which lets the tests check that a drag costs exactly
        // one.
        s.render = [this] { ++renders; };
        vm = std::make_unique<PointAdjustViewModel>(s);
    }
    // A touch held long enough to take a point.
    void hold(QPointF overlay)
    {
        // A touch only becomes a hold once kTapDelay has passed. Advancing the manual clock by
        // that much lets the pending tap take its point before hold() returns.
        vm->touchBegan(overlay, 1);
        clock.advance(PointAdjustViewModel::kTapDelay);
    }
    FakePoints points;
    FakeCanvas canvas;
    FlagSettings settings;
    Events events;
    lv::ManualClock clock;
    int renders = 0;
    // Declared last and so destroyed first, while the fakes it points to still exist.
    std::unique_ptr<PointAdjustViewModel> vm;
};

TEST(PointAdjustGeometry, NearestVisiblePointTakesTheLowerIndexOnATie)
{
    const QList<QPointF> p = gridPoints();
    auto all = [](QPointF) { return true; };
    // The visibility test runs on the points, not on the touch: a point that fails it is passed
    // over even when it is the nearest. With nothing visible, or no points at all, the result is
    // -1.
    struct Case {
        QPointF touch;
        std::function<bool(QPointF)> visible;
        int expected;
    } cases[] = {
        {{100, 100}, all, 0},
        {{110, 100}, all, 0},  // halfway between 0 and 1
        {{111, 100}, all, 1},
        {{130, 115}, all, 1},                                    // equally far from 1, 2, 7 and 8
        {{110, 100}, [](QPointF q) { return q.x() > 100; }, 1},  // 0 not visible
        {{500, 500}, all, 23},
        {{100, 100}, [](QPointF) { return false; }, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(nearestVisiblePoint(p, c.touch, c.visible), c.expected) << c.touch.x();
    EXPECT_EQ(nearestVisiblePoint({}, {0, 0}, all), -1);
}

TEST(PointAdjustGeometry, DragStaysInsideWhatWasVisibleAndInsideThePhoto)
{
    // The limit is the visible rectangle cut to the photo. In the last row 600..700 by 400..517
    // becomes 600..640 by 400..480, so a drag to (800, 300) stops at (640, 400). Each axis is
    // clamped on its own.
    const QSizeF photo(640, 480);
    struct Case {
        QPointF topLeft, bottomRight, drag, expected;
    } cases[] = {
        {{0, 0}, {320, 469}, {150, 120}, {150, 120}},
        {{0, 0}, {320, 469}, {-50, 900}, {0, 469}},
        {{100, 50}, {180, 167}, {400, 10}, {180, 50}},
        {{-80, -60}, {720, 520}, {-1, 700}, {0, 480}},  // zoomed out: the photo's own edge
        {{600, 400}, {700, 517}, {800, 300}, {640, 400}},
    };
    for (const Case& c : cases) {
        const QRectF limit = visibleLimit(c.topLeft, c.bottomRight, photo);
        EXPECT_EQ(clampToLimit(c.drag, limit), c.expected) << c.drag.x() << "," << c.drag.y();
    }
    // Only the horizontal part of a drag is rounded.
    EXPECT_EQ(draggedPoint({10, 10}, {5, 5}, {7.6, 7.6}), QPointF(13, 12.6));
}

TEST(PointAdjustGeometry, PresetLimits)
{
    // All 24 points exist and start at (0, 0); only those that the presets below measure are given
    // a position.
    QList<QPointF> p(kKeyPoints);
    p[2] = {100, 100}, p[3] = {110, 95}, p[4] = {140, 100}, p[5] = {110, 105};  // left eye 40 wide
    p[10] = {150, 150}, p[11] = {150, 170};                                     // nose of no width
    p[12] = {120, 200}, p[13] = {140, 195}, p[14] = {180.7, 200}, p[15] = {140, 215};
    const QSizeF view(320, 469), photo(640, 640);
    const PresetZoom eye = presetZoom(ZoomPreset::LeftEye, p, 320, view, photo, 200);
    // The eye is 140 - 100 = 40 wide, so the limit is 320 / 40 x 0.4 = 3.2.
    EXPECT_DOUBLE_EQ(eye.maximumZoom, 320.0 / 40 * 0.4);
    // The eye widened by 0.2 of the face's width each side, to the view's aspect ratio.
    EXPECT_DOUBLE_EQ(eye.rect.width(), 40 + 2 * 40.0);
    EXPECT_NEAR(eye.rect.height() / eye.rect.width(), 469.0 / 320, 1e-9);
    const PresetZoom mouth = presetZoom(ZoomPreset::Mouth, p, 320, view, photo, 200);
    // The width is cut to a whole number before the 20 is added: 60.7 gives 60, and 320 / 80 x 0.8
    // = 3.2. Rounding to 61 would give a slightly lower limit.
    EXPECT_DOUBLE_EQ(mouth.maximumZoom, 320.0 / (60 + 20) * 0.8);  // |60.7| truncated to 60
    EXPECT_EQ(mouth.rect, QRectF(112.5, 185, 80, 45));
    EXPECT_EQ(presetZoom(ZoomPreset::Nose, p, 320, view, photo, 200).maximumZoom, 0);  // no division by a zero width
    // An empty rectangle means there is nothing to zoom to. The face preset has none because the
    // canvas zooms to the face through a call of its own.
    EXPECT_TRUE(presetZoom(ZoomPreset::Face, p, 320, view, photo, 200).rect.isEmpty());
    EXPECT_TRUE(presetZoom(ZoomPreset::Mouth, {}, 320, view, photo, 200).rect.isEmpty());
}

TEST_F(PointAdjustTest, HeldPointFollowsTheDragAndOneRenderFollowsTheRelease)
{
    vm->enter();
    EXPECT_TRUE(vm->active());
    EXPECT_EQ(events.names, QStringList{"makeup_finetune"});
    EXPECT_EQ(canvas.faceZooms, 1);
    EXPECT_FALSE(vm->tipShowing());
    // The tip waits for its own delay after entry, so it is not showing straight away.
    clock.advance(PointAdjustViewModel::kTipDelay);
    EXPECT_TRUE(vm->tipShowing());

    QSignalSpy marks(vm.get(), &PointAdjustViewModel::sampleMarked);
    // The touch is at (121, 101), a little off point 1 at (120, 100). The drag is measured from
    // where the finger landed, so the point does not jump to it.
    hold({121, 101});
    EXPECT_EQ(vm->currentPoint(), 1);
    EXPECT_FALSE(vm->viewMode());
    EXPECT_EQ(canvas.modes.last(), false);
    EXPECT_TRUE(vm->magnifierShowing());
    EXPECT_FALSE(vm->tipShowing());  // the tip goes with the first point taken
    ASSERT_EQ(marks.size(), 1);
    // The point's index and a status: 0 when it is taken, 1 when it is let go. The sample face
    // marks and clears its dot with the same two values.
    EXPECT_EQ(marks[0], (QVariantList{1, 0}));
    // At zoom 1 the whole view, 320 x 469, lies inside the 640 x 640 photo, so the view itself is
    // the limit.
    EXPECT_EQ(vm->limit(), QRectF(0, 0, 320, 469));

    vm->touchMoved({151.4, 121.6});
    // The finger moved by (30.4, 20.6). The horizontal part is rounded to 30 and the vertical part
    // kept, which gives (150, 120.6).
    EXPECT_EQ(vm->points()[1], QPointF(120 + 30, 100 + 20.6));
    // The loupe is centred on the moved point and not on the finger, which is at (151.4, 121.6).
    EXPECT_EQ(vm->magnifierPoint(), QPointF(150, 120.6));
    // Measured from the start of the touch, this would put the point at (-81, 899). The limit
    // brings it back to (0, 469).
    vm->touchMoved({-80, 900});
    EXPECT_EQ(vm->points()[1], QPointF(0, 469));
    EXPECT_EQ(renders, 0);  // nothing is rendered during the drag
    vm->touchEnded();
    EXPECT_EQ(renders, 1);
    // The engine gets the points once, on release, together with the single render.
    ASSERT_EQ(points.configs.size(), 1);
    EXPECT_EQ(points.configs[0][1], QPointF(0, 469));
    EXPECT_EQ(vm->currentPoint(), -1);
    EXPECT_TRUE(vm->viewMode());
    EXPECT_FALSE(vm->magnifierShowing());
    EXPECT_EQ(marks.last(), (QVariantList{1, 1}));
    EXPECT_EQ(vm->touchCount(), 0);
}

TEST_F(PointAdjustTest, ZoomedInTheDragStopsAtTheEdgeOfWhatWasVisible)
{
    vm->enter();
    // Set after enter() and before the hold, because the limit comes from what is visible when the
    // point is taken.
    canvas.zoom = 4;
    canvas.offset = {396, 396};  // image (99, 99) .. (179, 216.25) visible
    // Image position (101, 101) turned into overlay coordinates: 404 - 396 = 8 on both axes.
    hold(QPointF(101, 101) * 4 - canvas.offset);
    ASSERT_EQ(vm->currentPoint(), 0);
    // The corners of the view mapped back to the photo: 396 / 4 = 99, (320 + 396) / 4 = 179 and
    // (469 + 396) / 4 = 216.25.
    EXPECT_EQ(vm->limit(), QRectF(99, 99, 80, 117.25));
    vm->touchMoved({-300, -300});
    EXPECT_EQ(vm->points()[0], QPointF(99, 99));
    vm->touchMoved({900, 900});
    EXPECT_EQ(vm->points()[0], QPointF(179, 216.25));
}

TEST_F(PointAdjustTest, NoVisiblePointTakesNothingAndMovesNothing)
{
    vm->enter();
    canvas.zoom = 20;
    canvas.offset = {20 * 102, 20 * 102};  // image (102, 102) .. (118, 125.45): between points 0, 1, 6 and 7
    // Counted before the touch, since entering the mode may already have switched it. What matters
    // is that the hold adds nothing.
    const int modes = int(canvas.modes.size());
    // The touch falls on image (103, 103), close to point 0, but that point is outside the visible
    // part and cannot be taken.
    hold({20, 20});
    EXPECT_EQ(vm->currentPoint(), -1);
    EXPECT_TRUE(vm->viewMode());
    EXPECT_EQ(canvas.modes.size(), modes);  // the photo stays free
    EXPECT_FALSE(vm->magnifierShowing());
    // With no point held, the move has nothing to shift and the release nothing to render, so the
    // engine's points are left untouched.
    vm->touchMoved({60, 80});
    vm->touchEnded();
    EXPECT_EQ(vm->points(), gridPoints());
    EXPECT_EQ(renders, 0);
    EXPECT_TRUE(points.configs.isEmpty());
}

TEST_F(PointAdjustTest, TouchesThatNeverTakeAPoint)
{
    vm->enter();
    // The bottom 44 points of the page, and views that are not the photo.
    vm->touchBegan({100, 568 - 44}, 1);
    // The last argument says that the touch landed on a view other than the photo. The position
    // alone would have been accepted.
    vm->touchBegan({100, 100}, 1, 1, true);
    EXPECT_FALSE(vm->singleTapPending());
    // A quick move of more than 3 image units before 0.1 s is a scroll.
    canvas.zoom = 2;
    vm->touchBegan({200, 200}, 1);
    // The distance is measured in image units: 7 on the overlay at zoom 2 is 3.5, just over the 3
    // allowed.
    vm->touchMoved({200, 207});
    EXPECT_FALSE(vm->singleTapPending());
    // The delay still runs out, but the move has already dropped the pending tap, so no point is
    // taken.
    clock.advance(PointAdjustViewModel::kTapDelay);
    EXPECT_EQ(vm->currentPoint(), -1);
    vm->touchEnded();
    // While the large sample face shows.
    vm->showBigSample();
    vm->touchBegan({200, 200}, 1);
    EXPECT_FALSE(vm->singleTapPending());
    // A tap on the large sample closes it, and touches on the photo count again.
    vm->tapBigSample();
    EXPECT_FALSE(vm->bigSampleShowing());
    // A second finger ends the hold; counting never goes below zero.
    hold({101, 101});
    EXPECT_EQ(vm->currentPoint(), 0);
    vm->touchBegan({150, 150}, 1);
    EXPECT_EQ(vm->currentPoint(), -1);
    // More fingers are lifted here than were put down. If the count went below zero, the next
    // touch would not be seen as the first finger and could not take a point, which the hold at
    // the end checks.
    vm->touchEnded(2);
    vm->touchEnded();
    vm->touchCancelled();
    EXPECT_EQ(vm->touchCount(), 0);
    hold({101, 101});
    EXPECT_EQ(vm->currentPoint(), 0);
}

TEST_F(PointAdjustTest, CloseRendersThePointsOfEntryAndDoneKeepsTheLastDrag)
{
    // Both ways of leaving run through the same two drags, so the difference in renders and points
    // comes from the last call alone.
    for (bool close : {true, false}) {
        // The previous round changed the source, so each round begins with the grid again.
        points.points = gridPoints();
        points.configs.clear();
        renders = 0;
        vm->enter();
        // Two drags of (10, 40): the first moves point 0 to (110, 140), the second moves point 6
        // from (100, 130) to (110, 170). With two, a close that undid just the last drag would be
        // noticed.
        for (int i = 0; i < 2; ++i) {
            hold({101, 101 + 30.0 * i});
            vm->touchMoved({111, 141 + 30.0 * i});
            vm->touchEnded();
        }
        ASSERT_EQ(renders, 2);
        EXPECT_EQ(points.points[6], QPointF(110, 170));
        if (close)
            vm->backAndReset();
        else
            vm->backAndDone();
        EXPECT_FALSE(vm->active());
        if (close) {
            // Close hands the points of entry back to the engine and renders once more, because
            // the picture on screen still shows the dragged ones.
            EXPECT_EQ(renders, 3);
            EXPECT_EQ(points.configs.last(), gridPoints());
            EXPECT_EQ(vm->points(), gridPoints());
        } else {
            // Done adds no render: the last release has already drawn these points.
            EXPECT_EQ(renders, 2);
            EXPECT_EQ(points.points[6], QPointF(110, 170));
        }
    }
}

TEST_F(PointAdjustTest, CancelledDragRendersAtTheNextRelease)
{
    vm->enter();
    hold({101, 101});
    vm->touchMoved({121, 101});
    // The moved point is kept in the model, but neither handed to the engine nor rendered.
    vm->touchCancelled();
    EXPECT_EQ(renders, 0);
    // This touch is lifted before the tap delay and takes no point. Its release still hands over
    // the change left by the cancelled drag.
    vm->touchBegan({300, 300}, 1);
    vm->touchEnded();
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(points.configs.last()[0], QPointF(120, 100));
}

TEST_F(PointAdjustTest, ZoomPresetsAndDoubleTap)
{
    vm->enter();
    // Preset 4 is the mouth and 0 the face. The mouth is zoomed by rectangle, the face by
    // zoomToFace().
    vm->selectPreset(4);
    ASSERT_EQ(canvas.rects.size(), 1);
    // The mouth's limit for its zoom, then three times face over fit zoom.
    ASSERT_EQ(canvas.limits.size(), 2);
    // Points 12 and 14 are 40 apart on the grid, so this is 320 / 60 x 0.8, about 4.27. It has to
    // be set before the zoom and the wider limit after it, so that the user can zoom further by
    // hand.
    EXPECT_DOUBLE_EQ(canvas.limits[0],
                     320.0 / (std::trunc(std::abs(points.points[14].x() - points.points[12].x())) + 20) * 0.8);
    EXPECT_DOUBLE_EQ(canvas.limits[1], 1.5 / 0.5 * 3);
    EXPECT_TRUE(vm->overlayShown());
    vm->selectPreset(0);
    // One from entering the mode and one from the preset.
    EXPECT_EQ(canvas.faceZooms, 2);
    EXPECT_TRUE(vm->zoomedToFace());
    // The first double tap (at the fit-the-photo start) goes to the face.
    vm->touchBegan({50, 50}, 2);
    EXPECT_EQ(canvas.faceZooms, 3);
    EXPECT_TRUE(vm->zoomedToFace());
    // Records that the next double tap is meant for the whole photo.
    EXPECT_TRUE(vm->fitRect());
    vm->touchEnded();
    // The whole photo already fits: the next zooms nothing and leaves the overlay on.
    canvas.zoom = 0.5;
    vm->touchBegan({50, 50}, 2);
    // 0.5 is the fake's fitting zoom, so there is nothing left to zoom out to. The state still
    // changes: the face is no longer the target.
    EXPECT_EQ(canvas.rects.size(), 1);
    EXPECT_EQ(canvas.faceZooms, 3);
    EXPECT_TRUE(vm->overlayShown());
    EXPECT_FALSE(vm->zoomedToFace());
    vm->touchEnded();
    // Not fitting: the whole photo.
    canvas.zoom = 1;
    vm->touchBegan({50, 50}, 2);
    vm->touchBegan({50, 50}, 2);
    // Of the two double taps just one asks for the whole photo, given as a rectangle of the full
    // image size.
    ASSERT_EQ(canvas.rects.size(), 2);
    EXPECT_EQ(canvas.rects[1], QRectF(0, 0, 640, 640));
}

TEST_F(PointAdjustTest, SampleFrameFoldIsStored)
{
    EXPECT_TRUE(vm->sampleFrameUnfolded());
    vm->hideSampleFrame();
    EXPECT_FALSE(settings.flags.value(31));
    PointAdjustViewModel::Services s;
    s.settings = &settings;
    // A second model, given nothing but the settings, starts folded. The state therefore comes
    // from the stored flag and not from the first model, and the other services may be left out
    // for this.
    EXPECT_FALSE(PointAdjustViewModel(s).sampleFrameUnfolded());
    vm->showSampleFrame();
    EXPECT_TRUE(settings.flags.value(31));
}

TEST(FacePointSample, DotsPointsAndMarking)
{
    QByteArray dat;
    // Each point is two 32-bit unsigned numbers, x then y, in the machine's byte order. These four
    // make (640, 320) and (64, 128).
    for (quint32 v : {640u, 320u, 64u, 128u}) dat += QByteArray(reinterpret_cast<const char*>(&v), 4);
    // The filler uses the same byte throughout, so the last point reads the same in either byte
    // order.
    const auto read = FacePointSampleView::readPoints(dat + QByteArray(300, '\x01'));
    EXPECT_EQ(read[0], QPointF(640, 320));
    EXPECT_EQ(read[23], QPointF(0x01010101, 0x01010101));
    const auto shortFile = FacePointSampleView::readPoints(dat);
    EXPECT_EQ(shortFile[2], QPointF(0, 0));  // not in the file: zero

    FacePointSampleView small(QSizeF(100, 100), QImage(), dat);
    // The stored positions refer to a face 640 wide: in a view of 100, 640 becomes 100 and 320
    // becomes 50.
    EXPECT_EQ(small.samplePoint(0), QPointF(100, 50));
    EXPECT_EQ(small.samplePoint(1), QPointF(10, 20));
    // The dot's size depends on the view: 1.8 wide in the small one and 7.2 in the large one.
    EXPECT_DOUBLE_EQ(small.dotFrame(0).width(), 1.8);
    EXPECT_EQ(small.trans(), QTransform(1.2, 0, 0, 1.2, 0, 6));
    FacePointSampleView big(QSizeF(307.2, 307.2), QImage(), dat);
    EXPECT_NEAR(big.dotFrame(0).width(), 7.2, 1e-9);
    EXPECT_EQ(big.dotFrame(0).center(), big.samplePoint(0));

    // -1: no dot, a 3x zoom about the middle moved down by 3.
    big.selectSamplePointWith(-1, 0);
    EXPECT_EQ(big.trans(), QTransform(3, 0, 0, 3, 0, 3));
    // After the first selection the dot has its corner on the point and the small width, in the
    // large view too. Code that needs the dot's middle has to ask dotFrame() again.
    EXPECT_EQ(big.dotFrame(0), QRectF(big.samplePoint(0), QSizeF(1.8, 1.8)));
    small.selectSamplePointWith(0, 0);
    EXPECT_TRUE(small.dotMarked(0));
    // Point 0's dot centre (100, 50) is brought to the middle; from then on
    // the dots are 1.8 wide with their corner on the point: centre (100.9, 50.9).
    EXPECT_EQ(small.trans(), QTransform(3, 0, 0, 3, 3 * (50 - 100), 3 * (50 - 50 + 1)));
    // Selecting the same point again aims at the shifted centre, (100.9, 50.9): dx goes from -150
    // to -152.7 and dy from 3 to 0.3. That is why these are compared with a tolerance.
    small.selectSamplePointWith(0, 0);
    EXPECT_NEAR(small.trans().dx(), 3 * (50 - 100.9), 1e-9);
    EXPECT_NEAR(small.trans().dy(), 3 * (50 - 50.9 + 1), 1e-9);
    small.selectSamplePointWith(0, 7);  // other statuses keep dot and target
    EXPECT_TRUE(small.dotMarked(0));
    small.selectSamplePointWith(0, 1);
    EXPECT_FALSE(small.dotMarked(0));
    // Letting go returns the face to its resting scale and offset, not to the previous zoom.
    EXPECT_EQ(small.trans(), QTransform(1.2, 0, 0, 1.2, 0, 6));
    small.selectSamplePointWith(99, 0);  // out of range: nothing marked
    for (int i = 0; i < 24; ++i) EXPECT_FALSE(small.dotMarked(i));
}

TEST(PointOverlay, SizeFactorAndHeldPoint)
{
    QWidget host;
    PointView* laid = PointView::laidOut(QRect(0, 0, 320, 469), &host);
    EXPECT_EQ(laid->sizeFactor(), 1);
    // On the stack and declared after its parent, so it is destroyed first and takes itself off
    // the parent's list of children; the parent would otherwise try to delete it.
    PointView code(&host);
    EXPECT_EQ(code.sizeFactor(), 0);
    const QList<QPointF> p = gridPoints();
    laid->setOutline(p, -1);
    EXPECT_FALSE(laid->marking());
    // 30 is past the last of the 24 points and is treated like -1: nothing is marked and nothing
    // is read out of range.
    laid->setOutline(p, 30);
    EXPECT_FALSE(laid->marking());
    laid->setOutline(p, 7);
    EXPECT_TRUE(laid->marking());
    EXPECT_EQ(laid->markedPoint(), p[7]);
    // A held point is drawn red over its blue dot.
    QImage img(320, 469, QImage::Format_ARGB32);
    // A transparent ground, so the colours checked below can only come from the overlay's own
    // drawing.
    img.fill(Qt::transparent);
    laid->render(&img);
    // One pixel in from the point's position, which lies inside the dot. Point 6 is not held and
    // shows the usual blue for comparison.
    EXPECT_EQ(img.pixelColor(int(p[7].x()) + 1, int(p[7].y()) + 1), QColor(228, 60, 84));
    EXPECT_EQ(img.pixelColor(int(p[6].x()) + 1, int(p[6].y()) + 1), QColor(0, 171, 225));
}

// ---------------------------------------------------------------- on the page

class StillFaces : public MakeupFaces {
public:
    // One face on a plain 640 x 640 picture. Rendering returns the same picture for any look, so
    // the page tests depend on the layout and the points, never on the engine.
    QImage image{640, 640, QImage::Format_RGB32};
    StillFaces() { image.fill(QColor("#c8a890")); }
    int faceCount() const override { return 1; }
    int faceIndex() const override { return 0; }
    void setFaceIndex(int) override {}
    QRectF faceRect() const override { return {90, 80, 140, 140}; }
    QList<lv::Image> faceThumbnails() const override { return {}; }
    std::shared_ptr<NivolaParam> storedParam(int) const override { return nullptr; }
    lv::Image render(const NivolaParam&, int) override { return lv::Image(image); }
    lv::Image photo() const override { return lv::Image(image); }
};

TEST(PointAdjustPage, AdjustButtonOpensTheModeOverThePageAndCloseLeavesIt)
{
    StillFaces faces;
    FakePoints points;
    FlagSettings settings;
    // The two face types differ in whether the page offers adjusting at all: with 7 there is no
    // button, although the mode has been attached in the same way.
    for (int type : {0, 7}) {
        MakeupPageViewModel::Services s;
        s.faceType = type;
        s.faces = &faces;
        auto* page = new MakeupPageViewController(new MakeupPageViewModel(s));
        lv::kit::NavigationController nav(page);
        nav.resize(320, 568);
        nav.show();
        PointAdjustView* view = attachPointAdjusting(page, {&points, &settings, nullptr, nullptr, {}, {}});
        QToolButton* button = adjustPointButton(page);
        if (type == 7) {
            EXPECT_EQ(button, nullptr);
            continue;
        }
        ASSERT_NE(button, nullptr);
        // Measured from the bottom of a page 568 high: 568 - 139 = 429.
        EXPECT_EQ(button->geometry(), QRect(8, 568 - 139, 34, 34));
        button->click();
        EXPECT_TRUE(view->model()->active());
        EXPECT_TRUE(view->isVisible());
        EXPECT_TRUE(nav.isBarHidden());
        // The panel takes the bottom 99, which leaves 320 x 469 above it, the size the fake canvas
        // uses as its view.
        EXPECT_EQ(view->panel()->geometry(), QRect(0, 568 - 99, 320, 99));
        EXPECT_EQ(view->overlay()->outline().size(), 24);
        // Taken before the preset, to show that the mouth zooms in further than the face does.
        const double faceZoom = view->photoView()->zoomScale();
        view->presetButton(4)->click();
        EXPECT_EQ(view->model()->preset(), 4);
        // The mouth preset zooms to its own limit: S / (mouth width + 20) x 0.8.
        EXPECT_NEAR(view->photoView()->zoomScale(), 320.0 / (40 + 20) * 0.8, 1e-9);
        EXPECT_GT(view->photoView()->zoomScale(), faceZoom);
        view->sampleFrame()->findChild<QToolButton*>("sampleButton")->click();  // the large sample shows
        EXPECT_TRUE(view->bigSample()->isVisible());
        view->model()->tapBigSample();
        // Leaving the mode has to undo what opening it did to the page: the navigation bar comes
        // back and the button can be seen again.
        view->model()->backAndDone();
        EXPECT_FALSE(view->isVisible());
        EXPECT_FALSE(nav.isBarHidden());
        EXPECT_TRUE(button->isVisible());
    }
}

TEST(PointAdjustPage, MouseHoldAndDragOnThePhotoMovesThePoint)
{
    StillFaces faces;
    FakePoints points;
    FlagSettings settings;
    lv::ManualClock clock;
    MakeupPageViewModel::Services s;
    s.faces = &faces;
    auto* page = new MakeupPageViewController(new MakeupPageViewModel(s));
    lv::kit::NavigationController nav(page);
    nav.resize(320, 568);
    nav.show();
    // The manual clock is passed in, so the hold below is completed by advancing it and not by
    // waiting.
    PointAdjustView* view = attachPointAdjusting(page, {&points, &settings, nullptr, &clock, {}, {}});
    adjustPointButton(page)->click();
    QWidget* photo = view->photoView();
    const QPointF at = view->model()->overlayPoints()[14];
    // Mouse positions are whole pixels here, so the press may be up to half a pixel off the point
    // on each axis. The checks further down allow 1.0 for this.
    QTest::mousePress(photo, Qt::LeftButton, {}, at.toPoint());
    clock.advance(PointAdjustViewModel::kTapDelay);
    ASSERT_EQ(view->model()->currentPoint(), 14);
    EXPECT_TRUE(view->magnifier()->isVisible());
    EXPECT_TRUE(view->overlay()->marking());
    // Built by hand because a move has no button of its own, while the left one must be reported
    // as still held for this to be a drag.
    QMouseEvent move(QEvent::MouseMove, at + QPointF(30, 0), photo->mapToGlobal(at + QPointF(30, 0)), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(photo, &move);
    QTest::mouseRelease(photo, Qt::LeftButton, {}, (at + QPointF(30, 0)).toPoint());
    ASSERT_EQ(points.configs.size(), 1);
    // 30 points on screen at the face zoom are 30 / zoom photo pixels.
    const double zoom = view->photoView()->zoomScale();
    // The model works in photo pixels. At a zoom of 2, for example, 30 on screen would move the
    // point by 15.
    EXPECT_NEAR(points.configs[0][14].x(), gridPoints()[14].x() + 30 / zoom, 1.0);
    EXPECT_NEAR(view->model()->overlayPoints()[14].x(), at.x() + 30, 1.0);
    EXPECT_FALSE(view->magnifier()->isVisible());
}

// The window losing the focus in the middle of a drag cancels the touch: the
// loupe goes and nothing is rendered until the next release. Entering the
// mode is reported.
TEST(PointAdjustPage, DragCutOffByTheWindowIsCancelledAndRenderedAtTheNextRelease)
{
    StillFaces faces;
    FakePoints points;
    FlagSettings settings;
    Events events;
    lv::ManualClock clock;
    MakeupPageViewModel::Services s;
    s.faces = &faces;
    auto* page = new MakeupPageViewController(new MakeupPageViewModel(s));
    lv::kit::NavigationController nav(page);
    nav.resize(320, 568);
    nav.show();
    PointAdjustView* view = attachPointAdjusting(page, {&points, &settings, &events, &clock, {}, {}});
    adjustPointButton(page)->click();
    EXPECT_TRUE(events.names.contains("makeup_finetune"));
    QWidget* photo = view->photoView();
    const QPointF at = view->model()->overlayPoints()[14];
    QTest::mousePress(photo, Qt::LeftButton, {}, at.toPoint());
    clock.advance(PointAdjustViewModel::kTapDelay);
    ASSERT_EQ(view->model()->currentPoint(), 14);
    QMouseEvent move(QEvent::MouseMove, at + QPointF(30, 0), photo->mapToGlobal(at + QPointF(30, 0)), Qt::NoButton,
                     Qt::LeftButton, {});
    QCoreApplication::sendEvent(photo, &move);
    // Sent straight to the photo view, so the test does not depend on a window manager really
    // taking the focus away.
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(photo, &deactivate);
    EXPECT_EQ(view->model()->currentPoint(), -1);
    EXPECT_FALSE(view->magnifier()->isVisible());
    EXPECT_TRUE(points.configs.isEmpty()) << "a cancelled drag is not rendered";
    // The next touch's release renders the moved point.
    QTest::mousePress(photo, Qt::LeftButton, {}, QPoint(5, 5));
    // Pressed and released without advancing the clock, so this touch takes no point itself and
    // the one set handed over belongs to the drag that was cut off.
    QTest::mouseRelease(photo, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(points.configs.size(), 1);
    EXPECT_NEAR(view->model()->overlayPoints()[14].x(), at.x() + 30, 1.0);
    // Scrolling again after the touch: the zoom may reach three times the
    // page's face zoom over the fitting one.
    auto* scroll = view->photoView();
    const QSizeF image = scroll->image().size();
    // The smaller of the two ratios, so that the whole image fits both ways.
    const double fit = std::min(scroll->width() / image.width(), scroll->height() / image.height());
    const double face = scroll->zoomToRectScale();
    // Without this check the ratio below could be 1 or less and would say nothing about zooming
    // in.
    ASSERT_GT(face, fit);
    EXPECT_NEAR(scroll->maximumZoomScale(), 3 * face / fit, 1e-9);
}

// ---------------------------------------------------------------- real engine

// Red-dominant pixels that the look changed, left of column `x` in the rows y0..y1.
int lipPixelsLeftOf(const QImage& photo, const QImage& look, int x, int y0, int y1)
{
    // Compares the two pictures pixel by pixel within the 40 columns before x, which is itself
    // excluded; y1 is included. The range is cut to the photo's size, so the look must be at least
    // as large.
    int n = 0;
    for (int y = std::max(0, y0); y <= y1 && y < photo.height(); ++y)
        for (int i = std::max(0, x - 40); i < x && i < photo.width(); ++i) {
            const QColor a = photo.pixelColor(i, y), b = look.pixelColor(i, y);
            // Adds up the change in the three channels. Changes of 24 or less are ignored, so
            // slight differences in rendering do not count as lipstick.
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 24) ++n;
        }
    return n;
}

TEST(PointAdjustEngine, DraggingTheMouthCornerMovesTheLipstick)
{
    const lv::Image astronaut = bridgetest::Astronaut();
    if (astronaut.isNull()) GTEST_SKIP() << "python3-skimage's astronaut.png is not installed";
    bridgetest::ManagerEnv env;
    env.reach->setStatus(lv::NetworkStatus::NotReachable);
    NivolaManager manager(env.options());
    manager.faceDetectWithImage(astronaut);
    // Everything below needs a detected face, so the test stops here without one.
    ASSERT_GE(manager.faceInfoArray().size(), 1);

    NivolaParam look;
    look.setLipStickIntensity(90);
    // A strong, saturated colour at high intensity, so that covered pixels clearly pass the
    // threshold of the count.
    look.setLipStickColor(QColor("#d01848"));
    QImage rendered;
    BridgeFacePoints bridge(manager);
    FakeCanvas canvas;  // the photo unzoomed under the overlay
    // With the view as large as the image, every part of the photo is visible and the touches can
    // be given in photo pixels.
    canvas.view = bridge.imageSize();
    canvas.image = bridge.imageSize();
    lv::ManualClock clock;
    PointAdjustViewModel::Services s;
    s.points = &bridge;
    s.canvas = &canvas;
    s.clock = &clock;
    // Runs the look through the real engine and keeps the result in a local, so the picture of the
    // last render can be read after each step.
    s.render = [&] { rendered = manager.makeupWithParam(look).uprightPixels(); };
    PointAdjustViewModel vm(s);

    s.render();
    // A copy taken before the drag. The next render assigns a new image to rendered and leaves
    // this one as it was.
    const QImage before = rendered, photo = manager.detectImage().uprightPixels();
    vm.enter();
    const QList<QPointF> entry = vm.points();
    ASSERT_EQ(entry.size(), 24);
    const QPointF corner = entry[12];  // the left mouth corner
    // The finger lands 0.2 off the corner, so the drag below is -18.2 across. Rounding makes it
    // -18, which is why the corner is expected exactly 18 further left.
    vm.touchBegan(corner + QPointF(0.2, 0.2), 1);
    clock.advance(PointAdjustViewModel::kTapDelay);
    ASSERT_EQ(vm.currentPoint(), 12);
    vm.touchMoved(corner + QPointF(-18, 0));
    vm.touchEnded();
    const QImage after = rendered;
    EXPECT_NEAR(vm.points()[12].x(), corner.x() - 18, 0.01);
    // The model and the engine must agree: the release has passed the moved points through the
    // bridge.
    EXPECT_NEAR(bridge.obtainOutLine()[12].x(), corner.x() - 18, 0.01);

    // Left of the old corner the lips' colour appears only after the drag.
    const int x = int(corner.x()) - 2, y0 = int(corner.y()) - 6, y1 = int(corner.y()) + 6;
    const int was = lipPixelsLeftOf(photo, before, x, y0, y1), now = lipPixelsLeftOf(photo, after, x, y0, y1);
    // Compared with the count before the drag and not with zero, since some pixels there may have
    // changed already.
    EXPECT_GT(now, was + 40) << was << " -> " << now;

    // Close renders the points of entry again.
    vm.backAndReset();
    EXPECT_NEAR(bridge.obtainOutLine()[12].x(), corner.x(), 0.01);
    // After closing, the strip must be back to nearly the first count, which shows that the
    // picture was rendered again and not just the points restored.
    EXPECT_LT(lipPixelsLeftOf(photo, rendered, x, y0, y1), was + 10);

    // Saves enlarged crops of the mouth, 200 x 120 at four times the size, when the variable names
    // a folder. The result of the test does not depend on it.
    if (qEnvironmentVariableIsSet("LUMVI_SCREENSHOTS")) {
        const QString dir = qEnvironmentVariable("LUMVI_SCREENSHOTS");
        const QRect mouth = QRect(int(corner.x()) - 60, int(corner.y()) - 60, 200, 120);
        before.copy(mouth).scaled(800, 480).save(dir + "/point_adjust_before.png");
        after.copy(mouth).scaled(800, 480).save(dir + "/point_adjust_after.png");
    }
}

}  // namespace
