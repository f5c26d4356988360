// The face-point adjusting mode on the makeup page, with the astronaut's 24
// key points placed by hand and a stand-in renderer that paints the lips
// through the mouth points (so a dragged corner drags the colour).
#include "PointAdjustShots.h"

#include "makeup_bundle_gen.h"

#include "kit/Assets.h"
#include "kit/NavigationController.h"
#include "makeuppage/MakeupPageViewController.h"
#include "platform/dispatch.h"
#include "platform/paths.h"
#include "pointadjust/PointAdjustView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

#include <mutex>

namespace {

using namespace lv::makeup;

// The 24 points on skimage's astronaut (512 x 512), scaled to the photo.
QList<QPointF> astronautPoints(double scale)
{
    // Multiplying by scale keeps the points on the photo whatever its size: on a 480-pixel photo
    // the scale is 480 / 512 = 0.9375, so a point at x = 256 lands at 240.
    QList<QPointF> out;
    for (const QPointF& q : makeupbundle::astronautKeyPoints()) out << q * scale;
    return out;
}

// Holds the one list of points for a shot. An edit arrives through configOutLine, and ShotFaces
// reads it back through obtainOutLine at the next render, which is how a drag moves the paint.
class ShotPoints : public FacePointSource {
public:
    ShotPoints(QSizeF image, double scale) : image_(image), points_(astronautPoints(scale)) {}
    QList<QPointF> obtainOutLine() const override
    {
        // The list is copied out under the lock, so a caller keeps a consistent set even if
        // configOutLine replaces the list meanwhile.
        std::lock_guard<std::mutex> g(lock_);
        return points_;
    }
    void configOutLine(const QList<QPointF>& p) override
    {
        std::lock_guard<std::mutex> g(lock_);
        points_ = p;
    }
    QSizeF imageSize() const override { return image_; }
    QRectF faceRect() const override
    {
        // Takes one copy, so the four points below belong to the same state. Do not lock here:
        // obtainOutLine takes the same mutex, which is not recursive.
        const QList<QPointF> p = obtainOutLine();
        // Pads the span of the points by 10 at the left and right and by 25 above and below. With
        // p[0].x = 100 and p[1].x = 200 the box starts at 90 and is 120 wide, ending at 210.
        return QRectF(p[0].x() - 10, p[18].y() - 25, p[1].x() - p[0].x() + 20, p[15].y() - p[18].y() + 50);
    }

private:
    QSizeF image_;
    mutable std::mutex lock_;
    QList<QPointF> points_;
};

// Keeps a reference to the points, not a copy, so the ShotPoints must outlive it.
class ShotFaces : public MakeupFaces {
public:
    ShotFaces(const QImage& photo, ShotPoints& points) : photo_(photo), points_(points) {}
    int faceCount() const override { return 1; }
    int faceIndex() const override { return 0; }
    void setFaceIndex(int) override {}
    QRectF faceRect() const override { return points_.faceRect(); }
    QList<lv::Image> faceThumbnails() const override { return {}; }
    std::shared_ptr<NivolaParam> storedParam(int) const override { return nullptr; }
    lv::Image render(const NivolaParam&, int) override
    {
        const QList<QPointF> p = points_.obtainOutLine();
        // Each render starts from the untouched photo, so the colour of an earlier position never
        // piles up under the new one.
        QImage out = photo_.convertToFormat(QImage::Format_ARGB32);
        QPainter painter(&out);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath lips;
        // A closed shape from point 12 to 14 and back. Points 13 and 15 are control points: they
        // pull the curves up and down, but the curves don't pass through them.
        lips.moveTo(p[12]);
        lips.quadTo(p[13] - QPointF(0, 2), p[14]);
        lips.quadTo(p[15] + QPointF(0, 3), p[12]);
        painter.fillPath(lips, QColor(200, 30, 70, 150));
        return lv::Image(out);
    }
    lv::Image photo() const override { return lv::Image(photo_); }

private:
    QImage photo_;
    ShotPoints& points_;
};

// Remembers key 31 alone; another key reads false and a write to it is dropped.
class FoldSettings : public MakeupPageSettings {
public:
    bool unfolded = true;
    bool flag(int key) const override { return key == 31 && unfolded; }
    void setFlag(int key, bool v) override
    {
        if (key == 31) unfolded = v;
    }
    bool networkAvailable() const override { return true; }
};

// Runs events for at least 30 ms, so a render that starts a little late is still noticed, then
// until rendering ends. After 5000 ms it gives up rather than hang.
void wait(MakeupPageViewModel* vm)
{
    QElapsedTimer t;
    t.start();
    while ((vm->rendering() || t.elapsed() < 30) && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

void pointAdjustShots(const QImage& photo, const std::function<void(QWidget*, const QString&)>& shoot)
{
    struct Shot {
        const char* name;
        std::function<void(PointAdjustView*, lv::ManualClock&)> act;
    };
    // Leaves the finger down on purpose: shot 71 shows the held state, and shot 72 adds the
    // release itself. The clock is moved by hand past the tap delay between press and move.
    auto holdCorner = [](PointAdjustView* v, lv::ManualClock& clock) {
        PointAdjustViewModel* vm = v->model();
        const QPointF corner = vm->overlayPoints()[12];
        vm->touchBegan(corner, 1);
        clock.advance(PointAdjustViewModel::kTapDelay);
        vm->touchMoved(corner + QPointF(-14, 6));
    };
    const Shot shots[] = {
        {"70_point_adjust_entered",
         [](PointAdjustView*, lv::ManualClock& c) { c.advance(PointAdjustViewModel::kTipDelay); }},
        {"71_point_adjust_holding", holdCorner},
        {"72_point_adjust_dragged",
         [holdCorner](PointAdjustView* v, lv::ManualClock& c) {
             holdCorner(v, c);
             v->model()->touchEnded();
         }},
        {"73_point_adjust_mouth_preset", [](PointAdjustView* v, lv::ManualClock&) { v->model()->selectPreset(4); }},
        {"74_point_adjust_sample_folded", [](PointAdjustView* v, lv::ManualClock&) { v->model()->hideSampleFrame(); }},
        {"75_point_adjust_big_sample", [](PointAdjustView* v, lv::ManualClock&) { v->model()->showBigSample(); }},
    };
    const double scale = photo.width() / 512.0;
    // The sample face ("mm.jpg", "mm.dat") lies with the generated resources.
    lv::Bundle::setMainPathForTesting(lv::kit::resourceRoot());
    for (const Shot& shot : shots) {
        ShotPoints points(photo.size(), scale);
        ShotFaces faces(photo, points);
        FoldSettings settings;
        lv::ManualClock clock;
        MakeupPageViewModel::Services s;
        s.faces = &faces;
        s.settings = &settings;
        auto* vm = new MakeupPageViewModel(s);
        auto* page = new MakeupPageViewController(vm);
        lv::kit::NavigationController nav(page);
        nav.resize(320, 568);
        nav.show();
        PointAdjustView* view = attachPointAdjusting(page, {&points, &settings, nullptr, &clock, {}, {}});
        // The first render has to finish before the adjusting mode is entered and the shot's
        // action runs.
        vm->refreshImage();
        wait(vm);
        adjustPointButton(page)->click();
        shot.act(view, clock);
        // An action may have moved points, so the picture is given time to be painted again before
        // the grab.
        wait(vm);
        shoot(&nav, shot.name);
    }
    lv::Bundle::setMainPathForTesting({});
}
