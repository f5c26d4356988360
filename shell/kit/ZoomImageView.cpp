/*
 * Draws an image at its fitted size times scale_, with offset_ as the distance from the view's
 * centre to the image's centre. Wheel and double click change both through zoomTo(), and dragging
 * changes offset_ alone. These paths and a resize end in clampOffset(), which keeps the offset
 * within the current limits.
 */
#include "kit/ZoomImageView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

namespace lv::kit {

ZoomImageView::ZoomImageView(QWidget* parent) : QWidget(parent) {}

void ZoomImageView::setImage(const QImage& image)
{
    image_ = image;
    scale_ = 1.0;
    offset_ = {};
    update();
}

QRectF ZoomImageView::fitRect() const
{
    if (image_.isNull() || width() <= 0 || height() <= 0) return {};
    QSizeF s = QSizeF(image_.size()).scaled(size(), Qt::KeepAspectRatio);
    return QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s);
}

QRectF ZoomImageView::imageRect() const
{
    QRectF f = fitRect();
    QSizeF s = f.size() * scale_;
    QPointF c = QPointF(width() / 2.0, height() / 2.0) + offset_;
    return QRectF(c - QPointF(s.width() / 2, s.height() / 2), s);
}

void ZoomImageView::clampOffset()
{
    QSizeF s = fitRect().size() * scale_;
    // Half of what sticks out on each axis: an image drawn 600 wide in a 400 wide view may shift
    // by 100 either way. Where it is smaller than the view the limit is 0, which keeps it centred.
    double mx = qMax(0.0, (s.width() - width()) / 2);
    double my = qMax(0.0, (s.height() - height()) / 2);
    offset_.setX(qBound(-mx, offset_.x(), mx));
    offset_.setY(qBound(-my, offset_.y(), my));
}

void ZoomImageView::zoomTo(double scale, QPointF anchor)
{
    scale = qBound(1.0, scale, maximumScale);
    if (scale == scale_) return;
    // Keep the image point under `anchor` fixed: c' = a - (a - c) * s'/s.
    QPointF c = QPointF(width() / 2.0, height() / 2.0) + offset_;
    // With the centre at 200, the anchor at 300 and a zoom from 1 to 2, the new centre is 300 -
    // 100 * 2 = 100. The clamp below may still move the point near an edge.
    QPointF nc = anchor - (anchor - c) * (scale / scale_);
    offset_ = nc - QPointF(width() / 2.0, height() / 2.0);
    scale_ = scale;
    clampOffset();
    update();
    emit scaleChanged(scale_);
}

void ZoomImageView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), background);
    if (!image_.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(imageRect(), image_);
    }
}

void ZoomImageView::wheelEvent(QWheelEvent* e)
{
    // The two factors are reciprocal, so a step in and a step out cancel unless a bound was hit.
    zoomTo(scale_ * (e->angleDelta().y() > 0 ? 1.25 : 0.8), e->position());
}

void ZoomImageView::mouseDoubleClickEvent(QMouseEvent* e)
{
    zoomTo(scale_ > 1.0 ? 1.0 : maximumScale, e->position());
}

void ZoomImageView::mousePressEvent(QMouseEvent* e)
{
    last_ = e->position();
}

void ZoomImageView::mouseMoveEvent(QMouseEvent* e)
{
    offset_ += e->position() - last_;
    last_ = e->position();
    clampOffset();
    update();
}

void ZoomImageView::resizeEvent(QResizeEvent*)
{
    clampOffset();
}

}  // namespace lv::kit
