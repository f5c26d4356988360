/*
 * Shows a photo under an animated scan and follows its model from scanning to a request for the
 * next page, to hand placing of points, or to a refusal alert. The constructor takes over the
 * model, connects its signals and builds the photo and scan views; viewWillAppear then starts the
 * sweep and the detection. From there control comes back through signals: onState removes the scan
 * and shows or hides the manual markers, while other signals turn the picture, ask for the next
 * screen or go back.
 */
#include "facedetect/FaceDetectViewController.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPropertyAnimation>

namespace lv::photo {
namespace {

// The scan's shaded backdrop with a fine grid.
class ScanBackdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0, 0, 0, 70));
        p.setPen(QColor(212, 144, 195, 60));
        for (int x = 0; x < width(); x += 16) p.drawLine(x, 0, x, height());
        for (int y = 0; y < height(); y += 16) p.drawLine(0, y, width(), y);
    }
};

// The scan bar: a glow fading upwards to a bright lower edge.
class ScanBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        // The stops scale with the bar's height: at 125 pixels the tint builds up to alpha 140 at
        // about 112, and the last 12 or so run to near white as the leading edge.
        g.setColorAt(0, QColor(212, 144, 195, 0));
        g.setColorAt(0.9, QColor(212, 144, 195, 140));
        g.setColorAt(1, QColor(255, 255, 255, 230));
        p.fillRect(rect(), g);
    }
};

}  // namespace

FaceDetectViewController::FaceDetectViewController(FaceDetectViewModel* model, QWidget* parent)
    : BaseViewController(parent), model_(model)
{
    // The screen becomes the model's parent, so the model is deleted with it.
    model->setParent(this);
    setBackground({});
    // The size must be set before viewDidLoad, which takes the photo view's geometry from it.
    resize(kit::kScreenWidth, kit::kScreenHeight - kit::kNavigationHeight);
    setTitle(kit::tr(QStringLiteral("FaceDetect")));
    setLeftButtons({});
    setRightButtons({kit::BarButton{kit::tr(QStringLiteral("NavigationItem_Cancel")), {}, QSize(50, 26), {}, 0, [this] {
                                        model_->cancelButtonClicked();
                                    }}});
    connect(model, &FaceDetectViewModel::stateChanged, this, &FaceDetectViewController::onState);
    connect(model, &FaceDetectViewModel::backRequested, this, [this] { backAction(); });
    // photoView_ is still null while this is connected; viewDidLoad creates it before the
    // constructor ends.
    connect(model, &FaceDetectViewModel::rotateDisplayedImage, this, [this](double radians) {
        photoView_->setZoomScale(photoView_->minimumZoomScale());
        photoView_->setImageRotation(radians);
    });
    connect(model, &FaceDetectViewModel::turnToMakeUpView, this, [this](const QString& fileName) {
        shell::ScreenRequest r(QStringLiteral("MakeupPageViewController"));
        r.fileName = fileName;
        emit openScreen(r);
    });
    viewDidLoad();
}

void FaceDetectViewController::viewDidLoad()
{
    // The constructor already calls this, so a later call must not build a second photo view and
    // scan.
    if (loaded_) return;
    loaded_ = true;
    photoView_ = new ImageScrollViewForAdjust(this);
    photoView_->setGeometry(0, 0, width(), height());
    if (!model_->imageForDetect().isNull()) photoView_->displayImage(model_->imageForDetect().uprightPixels());
    // A refused photo gets no scan, so scan_ and bar_ can be null in the methods below.
    if (model_->state() == FaceDetectViewModel::State::Scanning) creatWaitingView();
}

void FaceDetectViewController::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setBarHidden(false);
    if (model_->state() == FaceDetectViewModel::State::Refused) {
        auto* alert = new kit::AlertView(kit::tr(model_->refusalKey()), {}, kit::tr(QStringLiteral("OK")), {});
        connect(alert, &kit::AlertView::clicked, this, [this] {
            if (auto* nav = navigationController()) nav->pop(true);
        });
        alert->showIn(this);
        return;
    }
    // A screen shown again after the scan has ended skips this, so detection does not run twice.
    if (model_->state() == FaceDetectViewModel::State::Scanning) {
        beginWaitingInScan();
        model_->start();
    }
}

void FaceDetectViewController::creatWaitingView()
{
    scan_ = new ScanBackdrop(this);
    scan_->setGeometry(rect());
    bar_ = new ScanBar(scan_);
    // The bar waits one bar height above the top edge, where the backdrop clips it out of sight.
    bar_->setGeometry(0, -125, width(), 125);
    scan_->show();
}

void FaceDetectViewController::setScanPosition(double t)
{
    // The travel is the view's height plus the bar's own: with a height of 455, t = 0 gives -125,
    // 0.5 gives 165 and 1 gives 455, just below the bottom.
    if (bar_) bar_->move(0, int(-125 + t * (height() + 125)));
}

void FaceDetectViewController::beginWaitingInScan()
{
    const int ms = kit::duration(3000);
    // With a zero duration the bar stays where it is and no animation is created.
    if (!bar_ || ms == 0) return;
    auto* anim = new QPropertyAnimation(bar_, "pos", bar_);
    anim->setDuration(ms);
    anim->setStartValue(QPoint(0, -125));
    anim->setEndValue(QPoint(0, height()));
    anim->setEasingCurve(QEasingCurve::InQuad);
    anim->setLoopCount(-1);  // sweeps until the scan ends
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

void FaceDetectViewController::onState(FaceDetectViewModel::State s)
{
    if (s != FaceDetectViewModel::State::Scanning && scan_) {
        // The bar is a child of the backdrop and the animation a child of the bar, so this one
        // deletion ends all three. Both pointers are cleared at once because the deletion itself
        // comes later.
        scan_->deleteLater();
        scan_ = nullptr;
        bar_ = nullptr;
    }
    if (s == FaceDetectViewModel::State::Manual) {
        // Manual comes back after a failed placing; the existing view is then reused, so a second
        // one is not stacked on it.
        if (manualView_)
            manualView_->showMarkers();
        else
            showManualAdjustPoint();
    }
    if (s == FaceDetectViewModel::State::Placing && manualView_) manualView_->hideMarkers();
}

void FaceDetectViewController::showManualAdjustPoint()
{
    setTitle(kit::tr(QStringLiteral("ManualAdjustPoint")));
    setBackBarButtonItem();
    // This replaces the Cancel button, since the right button now confirms the points.
    setRightButtons({kit::BarButton{kit::tr(QStringLiteral("NavigationItem_GoOn")), {}, QSize(50, 26), {}, 0, [this] {
                                        model_->manualAdjustPointEnd();
                                    }}});
    manualView_ = new ManualPlacingView(model_->manual(), photoView_, this);
}

}  // namespace lv::photo
