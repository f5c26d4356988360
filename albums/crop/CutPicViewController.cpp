/*
 * Draws a photo under a fixed crop window and turns mouse input into pans and zooms. The geometry
 * lives in the model: input handlers pass movements to it, it answers with changed(), and the
 * repaint reads frame size, offset and window back from it. Confirming asks the model for the
 * cropped avatar, announces it by signal and then hands it to a waiting receiver.
 */
#include "crop/CutPicViewController.h"

#include "services/AlbumPicking.h"

#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWheelEvent>

namespace lv::albums {

CutPicViewController::CutPicViewController(CutPicViewModel* model, QWidget* parent)
    : BaseViewController(parent), model_(model)
{
    // The model becomes a child of the screen and is destroyed with it.
    model_->setParent(this);
    setTitle(kit::tr("avatar_crop_title"));
    setBackground(QString());
    // Without their artwork the bar items show their texts.
    if (!kit::image("beauty_close").isNull())
        setLeftButtons({kit::BarButton{{}, "beauty_close", {37, 25}, {}, 0, [this] { backAction(); }}});
    else
        setLeftButtons(
            {kit::BarButton{kit::tr("NavigationItem_Cancel"), {}, {60, 44}, {}, 0, [this] { backAction(); }}});
    if (!kit::image("beauty_sure").isNull())
        setRightButtons({kit::BarButton{{}, "beauty_sure", {25, 25}, {}, 0, [this] { makeSure(); }}});
    else
        setRightButtons({kit::BarButton{kit::tr("OK"), {}, {50, 44}, {}, 0, [this] { makeSure(); }}});

    // The rotate button: icon and title centred as one group, 10 points apart.
    rotate_ = new QPushButton(this);
    rotate_->setStyleSheet(QStringLiteral("QPushButton { background: #cf6fb7; border: none; }"));
    auto* row = new QHBoxLayout(rotate_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addStretch();
    auto* icon = new QLabel(rotate_);
    icon->setFixedSize(27, 27);
    const QPixmap pic = kit::image("xuanzhuan");
    if (!pic.isNull()) icon->setPixmap(pic.scaled(27, 27, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Clicks on the icon and the title pass through to the button beneath them.
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* title = new QLabel(kit::tr("Rotate"), rotate_);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 16px; background: transparent;"));
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!pic.isNull())
        row->addWidget(icon);
    else
        icon->hide();
    row->addWidget(title);
    row->addStretch();
    connect(rotate_, &QPushButton::clicked, model_, &CutPicViewModel::rotateImage);
    connect(model_, &CutPicViewModel::changed, this, [this] {
        // paintEvent() draws this upright copy, so it is renewed before the repaint; otherwise a
        // turned photo would still show its old side up.
        upright_ = model_->shownImage().uprightPixels();
        update();
    });
    connect(model_, &CutPicViewModel::imageSelected, this, &CutPicViewController::imageSelected);
    upright_ = model_->shownImage().uprightPixels();
    resize(kit::kScreenWidth, kit::kScreenHeight);
}

void CutPicViewController::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setBarHidden(false);
}

void CutPicViewController::makeSure()
{
    // Calls croppedImage() and not the model's makeSure(), whose imageSelected is already
    // forwarded to this screen's signal; using both would announce the avatar twice.
    const lv::Image avatar = model_->croppedImage();
    if (avatar.isNull()) return;
    emit imageSelected(avatar);
    // Nobody asked: the screen stays.
    ImagePickReceiver::handBack(navigationController(), avatar);
}

void CutPicViewController::resizeEvent(QResizeEvent* e)
{
    BaseViewController::resizeEvent(e);
    rotate_->setGeometry((width() - 130) / 2, height() - 10 - 40, 130, 40);
}

void CutPicViewController::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), kit::colorWith("333333"));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The model's screen points serve directly as widget coordinates, so its screen size has to
    // match this widget for the window and bands to fit.
    const QSizeF f = model_->frameSize();
    const QPointF o = model_->offset();
    // The offset is a scroll position, so the photo's corner lies at its negative: offset (160,
    // -124) puts it at (-160, 124).
    if (!upright_.isNull()) p.drawImage(QRectF(-o.x(), -o.y(), f.width(), f.height()), upright_);
    // Dark bands over and under the window.
    const QRectF w = model_->windowRect();
    const QColor band(0, 0, 0, 128);
    p.fillRect(QRectF(0, 0, width(), w.top()), band);
    p.fillRect(QRectF(0, w.bottom(), width(), height() - w.bottom()), band);
    // On a screen 320 points wide the window reaches both edges and needs no side bands.
    if (w.left() > 0) {
        p.fillRect(QRectF(0, w.top(), w.left(), w.height()), band);
        p.fillRect(QRectF(w.right(), w.top(), width() - w.right(), w.height()), band);
    }
}

void CutPicViewController::mousePressEvent(QMouseEvent* e)
{
    last_ = e->position();
}

void CutPicViewController::mouseMoveEvent(QMouseEvent* e)
{
    // Passes on the movement since the last event; the model clamps the result, so a drag past the
    // edge leaves the photo where it is.
    model_->pan(e->position() - last_);
    last_ = e->position();
}

void CutPicViewController::wheelEvent(QWheelEvent* e)
{
    // A common wheel notch is 120 units: a delta of 240 gives 2 steps and a factor of 1.21, zoomed
    // about the pointer.
    const double steps = e->angleDelta().y() / 120.0;
    model_->setZoom(model_->zoom() * std::pow(1.1, steps), e->position());
}

}  // namespace lv::albums
