#include "capture/CameraViewController.h"

#include "common/GlobalConfig.h"
#include "kit/Assets.h"
#include "kit/Hud.h"
#include "kit/Metrics.h"
#include "settings/CameraSettingsViewController.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QVariantAnimation>
#include <QWheelEvent>

namespace lv::camera {

namespace {

// A button with the named image, or a drawn glyph when the artwork is missing.
QPushButton* imageButton(QWidget* parent, const QString& image, const QString& glyph, QRect frame)
{
    auto* b = new QPushButton(parent);
    b->setGeometry(frame);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    const QPixmap pm = kit::image(image);
    if (!pm.isNull()) {
        b->setIcon(QIcon(pm));
        b->setIconSize(QSize(frame.width() - 24, frame.height() - 24));
        b->setStyleSheet("QPushButton { border: none; background: transparent; }");
    } else {
        b->setText(glyph);
        b->setStyleSheet("QPushButton { border: none; background: transparent; color: #8a5a7e; font-size: 15px; "
                         "font-weight: bold; }");
    }
    b->setProperty("imageName", image);
    return b;
}

void setButtonImage(QPushButton* b, const QString& image, const QString& glyph)
{
    if (b->property("imageName").toString() == image) return;
    b->setProperty("imageName", image);
    const QPixmap pm = kit::image(image);
    if (!pm.isNull())
        b->setIcon(QIcon(pm));
    else
        b->setText(glyph);
}

QString flashGlyph(const QString& image)
{
    return image.endsWith("disableflash") ? "⚡×" : image.endsWith("autoflash") ? "⚡A" : "⚡";
}

}  // namespace

// ---- preview -------------------------------------------------------------------------

PreviewView::PreviewView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PreviewView::setFrame(const QImage& frame, bool mirrored)
{
    frame_ = frame;
    mirrored_ = mirrored;
    update();
}

void PreviewView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), Qt::black);
    auto drawPicture = [&](const QImage& img, bool mirror, double squeeze) {
        if (img.isNull()) return;
        const QSizeF view = size();
        const double s = std::max(view.width() / img.width(), view.height() / img.height()) * zoom_;
        const QSizeF pic(img.width() * s, img.height() * s);
        p.save();
        p.translate(view.width() / 2, view.height() / 2);
        p.scale(squeeze * (mirror ? -1 : 1), 1);
        p.drawImage(QRectF(-pic.width() / 2, -pic.height() / 2, pic.width(), pic.height()), img);
        p.restore();
    };
    if (flipT_ >= 0 && flipT_ < 0.5)
        drawPicture(flipShot_, false, 1.0 - 2 * flipT_);
    else if (flipT_ >= 0.5)
        drawPicture(frame_, mirrored_, 2 * flipT_ - 1);
    else
        drawPicture(frame_, mirrored_, 1.0);

    // Face boxes: the face sits in the box image's stretchable centre.
    const QPixmap square = kit::image("camera_bg_facefollow");
    for (const QRectF& b : boxes_) {
        if (!square.isNull()) {
            p.drawPixmap(b.toRect(), square);
            continue;
        }
        // The face lies inside the box image's margins (60 / 48 across, 60 / 53 down).
        const double sx = boxScale_.width(), sy = boxScale_.height();
        const QRectF face = b.adjusted(60 * sx, 60 * sy, -48 * sx, -53 * sy);
        p.setPen(QPen(QColor("#d490c3"), 2.5));
        p.setBrush(Qt::NoBrush);
        const double c = std::min(face.width(), face.height()) * 0.22;
        QPainterPath path;
        for (int corner = 0; corner < 4; ++corner) {
            const double x = corner % 2 ? face.right() : face.left(), y = corner / 2 ? face.bottom() : face.top();
            const double dx = corner % 2 ? -c : c, dy = corner / 2 ? -c : c;
            path.moveTo(x + dx, y);
            path.lineTo(x, y);
            path.lineTo(x, y + dy);
        }
        p.drawPath(path);
    }
    if (!coversHidden_ && height() > width()) {
        const int bar = (height() - width()) / 2;
        p.fillRect(0, 0, width(), bar, QColor(0, 0, 0, 178));
        p.fillRect(0, height() - bar, width(), bar, QColor(0, 0, 0, 178));
    }
    if (focusOpacity_ > 0 && !focus_.isEmpty()) {
        p.setOpacity(focusOpacity_);
        const QPixmap pm = kit::image("camera_focus");
        if (!pm.isNull())
            p.drawPixmap(focus_.toRect(), pm);
        else {
            p.setPen(QPen(QColor("#f7d35c"), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRect(focus_);
        }
        p.setOpacity(1);
    }
}

void PreviewView::mouseReleaseEvent(QMouseEvent* e)
{
    if (rect().contains(e->position().toPoint())) emit tapped(e->position());
}

void PreviewView::wheelEvent(QWheelEvent* e)
{
    // Ctrl + wheel stands for a pinch on the desktop.
    if (!(e->modifiers() & Qt::ControlModifier)) return;
    const bool began = true;
    emit pinched(e->angleDelta().y() > 0 ? 1.1 : 1 / 1.1, began);
}

// ---- screen --------------------------------------------------------------------------

CameraViewController::CameraViewController(CameraViewModel* model, GlobalConfig* settings, QWidget* parent)
    : BaseViewController(parent), model_(model), settings_(settings)
{
    model_->setParent(this);
    build();
    bind();
    refresh();
}

CameraViewController::~CameraViewController() = default;

void CameraViewController::build()
{
    const int W = kit::kScreenWidth, H = kit::kScreenHeight;
    tall_ = H == 568;
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    // Preview: 4:3 portrait over the space above the bottom bar.
    const int B = tall_ ? 93 : 53, A = H - B;
    double w = W, h = w * 1.3333334;
    if (A <= h) {
        h = A;
        w = A / 1.3333334;
    }
    preview_ = new PreviewView(this);
    preview_->setGeometry(int((W - w) / 2), int(A - h), int(w), int(h));
    model_->setPreviewSize(QSizeF(w, h));

    if (model_->outlineGuideVisible()) {
        auto* guide = new QLabel(preview_);
        guide->setGeometry(int(W / 2 - 109.75), 70, 220, 295);
        guide->setPixmap(kit::image("camera_faceoutline"));
        guide->setStyleSheet("border: 2px dashed rgba(255,255,255,150); border-radius: 100px;");
        auto* text = new QLabel(kit::tr("Camera_makeup"), guide);
        text->setGeometry(15, 273, 190, 22);
        text->setAlignment(Qt::AlignCenter);
        text->setWordWrap(true);
        text->setStyleSheet("color: white; background: transparent; font-size: 13px; border: none;");
        outline_ = guide;
    }

    topStrip_ = new QWidget(this);
    topStrip_->setGeometry(0, 0, W, tall_ ? 48 : 40);
    topStrip_->setStyleSheet("background: rgba(255,255,255,204);");
    const int by = tall_ ? 5 : 0;
    btnSwitch_ = imageButton(this, "btn_switchcamera", "⟲", QRect(242, by, 48, 48));
    btnFlash_ = imageButton(this, model_->flashImage(), flashGlyph(model_->flashImage()), QRect(30, by, 48, 48));
    btnSettings_ = imageButton(this, "camera_btn_settings", "⚙", QRect(136, by, 48, 48));

    bottomBar_ = new QWidget(this);
    bottomBar_->setGeometry(0, H - B, W, B);
    bottomBar_->setStyleSheet("background: white;");
    const int rowY = tall_ ? 29 : 6;
    btnBack_ = imageButton(bottomBar_, "camera_btn_back", "‹", QRect(12, rowY, 50, 50));
    btnAlbum_ = imageButton(bottomBar_, "camera_btn_album", "▦", QRect(W - 62, rowY, 50, 50));
    auto* ring = new QWidget(bottomBar_);
    ring->setGeometry(W / 2 - 36, tall_ ? 14 : -26, 72, 72);
    ring->setStyleSheet("background: rgba(212,144,195,77); border-radius: 36px;");
    btnTakePhoto_ = new QPushButton(bottomBar_);
    btnTakePhoto_->setGeometry(W / 2 - 32, tall_ ? 18 : -22, 64, 64);
    btnTakePhoto_->setStyleSheet("QPushButton { background: #d490c3; border-radius: 32px; border: 4px solid "
                                 "transparent; color: white; font-size: 22px; }");

    zoomBar_ = new QWidget(this);
    zoomBar_->setGeometry(0, H - 88 - 65, W, 65);
    zoomBar_->hide();
    auto* zoomOut = new QPushButton("−", zoomBar_);
    zoomOut->setGeometry(0, 0, 45, 65);
    auto* zoomIn = new QPushButton("+", zoomBar_);
    zoomIn->setGeometry(275, 0, 45, 65);
    for (QPushButton* b : {zoomOut, zoomIn})
        b->setStyleSheet("QPushButton { background: transparent; color: white; font-size: 24px; border: none; }");
    zoomSlider_ = new QSlider(Qt::Horizontal, zoomBar_);
    zoomSlider_->setGeometry(43, 21, 234, 23);
    zoomSlider_->setRange(100, 500);
    zoomSlider_->setValue(100);
    connect(zoomSlider_, &QSlider::sliderMoved, model_, [m = model_](int v) { m->zoomBarValueChanged(v / 100.0); });
    connect(zoomIn, &QPushButton::pressed, model_, [m = model_] { m->zoomButtonPressed(true); });
    connect(zoomOut, &QPushButton::pressed, model_, [m = model_] { m->zoomButtonPressed(false); });
    connect(zoomIn, &QPushButton::released, model_, [m = model_] { m->zoomButtonReleased(); });
    connect(zoomOut, &QPushButton::released, model_, [m = model_] { m->zoomButtonReleased(); });

    countdown_ = new QLabel(this);
    countdown_->setGeometry(W / 2 - 21, 74, 42, 42);
    countdown_->setAlignment(Qt::AlignCenter);
    countdown_->setStyleSheet("background: rgba(212,144,195,200); border-radius: 21px; color: white; font-size: 30px;");
    countdown_->hide();
}

void CameraViewController::bind()
{
    CameraViewModel* m = model_;
    connect(btnTakePhoto_, &QPushButton::clicked, m, &CameraViewModel::OnBtnTakePhoto);
    connect(btnFlash_, &QPushButton::clicked, m, &CameraViewModel::onBtnFlash);
    connect(btnSettings_, &QPushButton::clicked, m, &CameraViewModel::OnBtnSettings);
    connect(btnSwitch_, &QPushButton::clicked, m, &CameraViewModel::switchCamera);
    btnBack_->setObjectName(QStringLiteral("back"));  // the screen's way back (its bar is hidden)
    connect(btnBack_, &QPushButton::clicked, m, &CameraViewModel::OnBtnClose);
    connect(btnAlbum_, &QPushButton::clicked, m, &CameraViewModel::jumpToAlbumView);
    connect(preview_, &PreviewView::tapped, m, &CameraViewModel::touchOnCameraPreView);
    connect(preview_, &PreviewView::pinched, m, [m](double scale, bool) {
        m->pinchBegan();
        m->pinchChanged(scale);
    });
    connect(m, &CameraViewModel::stateChanged, this, &CameraViewController::refresh);
    connect(m, &CameraViewModel::zoomChanged, this, [this](double z) {
        preview_->setZoom(z);
        zoomSlider_->setValue(int(z * 100));
    });
    connect(m, &CameraViewModel::zoomBarVisibilityChanged, this,
            [this](bool hidden) { zoomBar_->setVisible(!hidden); });
    connect(m, &CameraViewModel::faceBoxesChanged, preview_,
            [this](const QVector<QRectF>& boxes) { preview_->setFaceBoxes(boxes, model_->faceBoxScale()); });
    connect(m, &CameraViewModel::previewFrameChanged, preview_, &PreviewView::setFrame);
    connect(m, &CameraViewModel::settingsPanelChanged, this, &CameraViewController::showSettingsPanel);
    connect(m, &CameraViewModel::countdownChanged, this, &CameraViewController::showCountdown);
    connect(m, &CameraViewModel::showShootTip, this, &CameraViewController::showTip);
    connect(m, &CameraViewModel::hideShootTip, this, [this] {
        if (tip_) tip_->deleteLater();
        tip_ = nullptr;
    });
    connect(m, &CameraViewModel::focusSquare, this, [this](QRectF start, QRectF end) {
        auto* a = new QVariantAnimation(this);
        a->setDuration(kit::duration(500));
        a->setStartValue(0.0);
        a->setEndValue(1.0);
        connect(a, &QVariantAnimation::valueChanged, preview_, [this, start, end](const QVariant& v) {
            const double t = v.toDouble();
            const QRectF r(start.x() + (end.x() - start.x()) * t, start.y() + (end.y() - start.y()) * t,
                           start.width() + (end.width() - start.width()) * t,
                           start.height() + (end.height() - start.height()) * t);
            preview_->setFocusSquare(r, 1.0 - t);
        });
        preview_->setFocusSquare(start, 1.0);
        a->start(QAbstractAnimation::DeleteWhenStopped);
    });
    connect(m, &CameraViewModel::tipDisplay, this, [this](const QString& key) {
        kit::TipDisplay::show(window(), key.isEmpty() ? QString() : kit::tr(key), 1.0, window());
    });
    connect(m, &CameraViewModel::showHud, this,
            [this](const QString& key) { BaseViewController::showHud(kit::tr(key)); });
    connect(m, &CameraViewModel::hideHud, this, [this] { BaseViewController::hideHud(); });
    connect(m, &CameraViewModel::showToast, this,
            [this](const QString& key) { BaseViewController::showToast(kit::tr(key)); });
    connect(m, &CameraViewModel::waitingView, this, [this](bool shown) {
        if (shown)
            BaseViewController::showHud(QString());
        else
            BaseViewController::hideHud();
    });
    connect(m, &CameraViewModel::flipStarted, this, [this](const QImage& shot, int direction) {
        auto* a = new QVariantAnimation(this);
        a->setDuration(kit::duration(600));
        a->setStartValue(0.0);
        a->setEndValue(1.0);
        connect(a, &QVariantAnimation::valueChanged, preview_,
                [this, shot, direction](const QVariant& v) { preview_->setFlip(shot, direction, v.toDouble()); });
        connect(a, &QVariantAnimation::finished, this, [this] {
            preview_->setFlip({}, 1, -1);
            if (model_) model_->flipAnimationFinished();
        });
        a->start(QAbstractAnimation::DeleteWhenStopped);
    });
    connect(m, &CameraViewModel::closeDoor, this, &CameraViewController::runExit);
    connect(m, &CameraViewModel::closeScreen, this, [this](bool dismiss) {
        // The stack the camera was presented in goes as a whole.
        auto* nav = navigationController();
        auto* outer = nav ? nav->navigationController() : nullptr;
        if (dismiss && outer && outer != nav && nav->presentingViewController())
            outer->dismiss(nav, true);
        else
            backAction();
    });
}

void CameraViewController::refresh()
{
    if (!model_) return;
    btnTakePhoto_->setText(model_->shutterImage().endsWith("delaycapture") ? "3" : "");
    btnTakePhoto_->setProperty("imageName", model_->shutterImage());
    setButtonImage(btnFlash_, model_->flashImage(), flashGlyph(model_->flashImage()));
    btnFlash_->setVisible(model_->flashVisible());
    btnSwitch_->setVisible(model_->flipVisible());
    btnSwitch_->setEnabled(!model_->controlsLocked());
    btnAlbum_->setVisible(model_->albumVisible());
    bottomBar_->setAttribute(Qt::WA_TransparentForMouseEvents, model_->controlsLocked());
    preview_->setAttribute(Qt::WA_TransparentForMouseEvents, model_->controlsLocked() && !model_->countdownRunning());
    setAttribute(Qt::WA_TransparentForMouseEvents, !model_->viewTouchable());
    preview_->setCoverBars(model_->coverBarsHidden());
    if (model_->countdownRunning() && !shield_) {
        // During a countdown a touch anywhere only shows the countdown tip.
        auto* shield = new QPushButton(this);
        shield->setGeometry(rect());
        shield->setFlat(true);
        shield->setStyleSheet("QPushButton { background: transparent; border: none; }");
        connect(shield, &QPushButton::clicked, model_, &CameraViewModel::onTipDisplayAction);
        shield->show();
        shield->raise();
        shield_ = shield;
    } else if (!model_->countdownRunning() && shield_) {
        shield_->deleteLater();
        shield_ = nullptr;
    }
    if (countdown_) countdown_->raise();
}

void CameraViewController::viewWillAppear(bool animated)
{
    if (auto* nav = navigationController()) nav->setBarHidden(true);
    if (model_) model_->viewWillAppear();
    runEntrance();
    BaseViewController::viewWillAppear(animated);
}

void CameraViewController::viewWillDisappear(bool animated)
{
    BaseViewController::viewWillDisappear(animated);
    if (model_) model_->viewWillDisappear();
}

void CameraViewController::runEntrance()
{
    delete door_;
    door_ = new QWidget(this);
    door_->setGeometry(rect().isEmpty() ? QRect(0, 0, kit::kScreenWidth, kit::kScreenHeight) : rect());
    door_->setStyleSheet("background: #f3d4eb;");
    auto* disc = new QLabel(door_);
    disc->setGeometry(door_->width() / 2 - 115, door_->height() / 2 - 115, 231, 231);
    disc->setStyleSheet("background: #f8def1; border-radius: 115px; color: #d490c3; font-size: 64px;");
    disc->setAlignment(Qt::AlignCenter);
    disc->setText("◉");
    door_->show();
    door_->raise();
    // One turn of the ring in 37 steps of 1/60 s, then a 0.6 s fade.
    auto* a = new QVariantAnimation(this);
    a->setDuration(kit::duration(37 * 1000 / 60 + 600));
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    QPointer<QWidget> door = door_;
    connect(a, &QVariantAnimation::finished, this, [this, door] {
        if (door) door->deleteLater();
        if (door == door_) door_ = nullptr;
        if (model_) model_->entranceFinished();
    });
    doorAnimation_ = a;
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void CameraViewController::runExit()
{
    auto* a = new QVariantAnimation(this);
    a->setDuration(kit::duration(600));
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    connect(a, &QVariantAnimation::finished, this, [this] {
        if (model_) model_->closeAnimationFinished();
    });
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void CameraViewController::showSettingsPanel(bool open)
{
    if (!open) {
        delete settingsPanel_.data();
        return;
    }
    auto* vm = new CameraSettingsViewModel(settings_);
    settingsPanel_ = new CameraSettingsViewController(vm, tall_ ? 48 : 40, kit::kScreenWidth, this);
    connect(vm, &CameraSettingsViewModel::activated, model_, &CameraViewModel::settingsActivated);
    settingsPanel_->show();
    settingsPanel_->raise();
}

void CameraViewController::showCountdown(const QString& key, bool visible)
{
    countdown_->setVisible(visible);
    countdown_->setText(key == "ThreeSec" ? "3" : key == "TwoSec" ? "2" : key == "OneSec" ? "1" : "");
    countdown_->raise();
}

void CameraViewController::showTip()
{
    tip_ = new QWidget(this);
    tip_->setGeometry(rect());
    tip_->setStyleSheet("background: rgba(0,0,0,204);");
    auto* pic = new QLabel(tip_);
    pic->setGeometry(0, 100, width(), 207);
    pic->setPixmap(kit::image("camera_shootguide"));
    pic->setAlignment(Qt::AlignCenter);
    if (pic->pixmap().isNull()) {
        pic->setText(kit::tr("Camera_shoot_tip"));
        pic->setWordWrap(true);
        pic->setStyleSheet("color: white; background: transparent; font-size: 16px;");
    }
    auto* ok = new QPushButton(kit::tr("Tip_Know"), tip_);
    ok->setGeometry(125, 327, 70, 23);
    ok->setStyleSheet("QPushButton { background: #b5c225; border-radius: 3px; color: white; font-size: 16px; }");
    connect(ok, &QPushButton::clicked, model_, &CameraViewModel::removeGuide);
    tip_->show();
    tip_->raise();
}

}  // namespace lv::camera
