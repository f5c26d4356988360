/*
 * Shows an image through a zoom factor and a scroll offset, from which contentRect works out where
 * the frame lies in the widget. Plain painting and both coordinate mappings go through that
 * rectangle, so they agree on where an image point is. Changes of zoom or offset pass through
 * clampOffset before the repaint and myLayoutChanged, so listeners read settled values. Mouse
 * input is both used for scrolling and passed on as touch signals.
 */
#include "adjust/ImageScrollViewForAdjust.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace lv::photo {

ImageScrollViewForAdjust::ImageScrollViewForAdjust(QWidget* parent) : QWidget(parent)
{
    // Painting leaves the area around a smaller image uncovered, so the widget must not be treated
    // as opaque.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void ImageScrollViewForAdjust::displayImage(const QImage& image)
{
    // The zoom and offset are saved first because the fitting values overwrite them; only the
    // first display keeps the fit.
    const double zoom = zoom_;
    const QPointF offset = offset_;
    image_ = image;
    const PlainDisplay d = plainDisplay(size(), image.size());
    frame_ = d.frame;
    minZoom_ = d.zoom;
    maxZoom_ = d.maximum;
    zoom_ = d.zoom;
    offset_ = {};
    if (firstTimeDisplayImage) {
        firstTimeDisplayImage = false;
    } else {
        zoom_ = zoom;
        offset_ = offset;
    }
    // The kept offset may lie outside the new frame, so it is limited again here.
    clampOffset();
    update();
    emit myLayoutChanged();
}

void ImageScrollViewForAdjust::displayImage(const QImage& image, const QRectF& faceRect)
{
    faceRect_ = faceRect;
    image_ = image;
    frame_ = image.size();
    const ZoomLimits z = faceZoomLimits(size(), image.size(), faceRect, zoomToRectScale_);
    minZoom_ = z.minimum;
    maxZoom_ = z.maximum;
    zoom_ = std::clamp(z.fit, minZoom_, maxZoom_);
    offset_ = {};
    clampOffset();
    update();
    emit myLayoutChanged();
}

void ImageScrollViewForAdjust::ZoomView()
{
    // The visible rectangle is in image coordinates, hence the multiplication by the zoom to get
    // an offset in view pixels.
    const QRectF o = getOutrect();
    const double face = faceZoom(size(), image_.size(), faceRect_);
    // Differences under 1 % leave the zoom alone: from 2.0 to 2.01 is 0.005, so zoom_ stays 2.0.
    if (std::abs(face - zoom_) / zoom_ >= 0.01) zoom_ = face;
    offset_ = QPointF(face * o.x(), face * o.y());
    clampOffset();
    update();
    emit myLayoutChanged();
}

void ImageScrollViewForAdjust::updateImage(const QImage& image)
{
    // Only the pixels change. frame_, zoom and offset stay, so an image of another size is
    // stretched into the same frame.
    image_ = image;
    update();
}

void ImageScrollViewForAdjust::setViewMode(bool scrolling)
{
    scrollEnabled_ = scrolling;
    if (scrolling) {
        const ZoomLimits z = faceZoomLimits(size(), image_.size(), faceRect_, zoomToRectScale_);
        minZoom_ = z.minimum;
        maxZoom_ = z.maximum;
    } else {
        // With both limits on the current zoom, wheelEvent returns early and setZoomScale can only
        // give the same zoom again.
        minZoom_ = maxZoom_ = zoom_;
    }
}

void ImageScrollViewForAdjust::setZoomScale(double zoom)
{
    zoom_ = std::clamp(zoom, minZoom_, maxZoom_);
    clampOffset();
    update();
    emit myLayoutChanged();
}

void ImageScrollViewForAdjust::setContentOffset(QPointF offset)
{
    offset_ = offset;
    clampOffset();
    update();
    emit myLayoutChanged();
}

void ImageScrollViewForAdjust::setImageRotation(double radians)
{
    rotation_ = radians;
    update();
}

QRectF ImageScrollViewForAdjust::contentRect() const
{
    // Each axis is decided by itself. In a view 400 wide, a frame of 300 at zoom 1 starts at x =
    // 50; at zoom 2 it is 600 wide and starts at -offset.
    const double w = frame_.width() * zoom_, h = frame_.height() * zoom_;
    // centred where the content is smaller than the view, else scrolled
    const double x = w < width() ? (width() - w) / 2 : -offset_.x();
    const double y = h < height() ? (height() - h) / 2 : -offset_.y();
    return QRectF(x, y, w, h);
}

void ImageScrollViewForAdjust::clampOffset()
{
    const double w = frame_.width() * zoom_, h = frame_.height() * zoom_;
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    // Content 600 wide in a 400 view gives 0 to 200; content that fits gives 0.
    offset_.setX(std::clamp(offset_.x(), 0.0, std::max(0.0, w - width())));
    offset_.setY(std::clamp(offset_.y(), 0.0, std::max(0.0, h - height())));
}

QPointF ImageScrollViewForAdjust::mapFromImageView(QPointF p) const
{
    const QRectF r = contentRect();
    return r.topLeft() + p * zoom_;
}

QPointF ImageScrollViewForAdjust::mapToImageView(QPointF p) const
{
    const QRectF r = contentRect();
    // A zoom of 0 would divide by zero, so 1 stands in for it.
    return (p - r.topLeft()) / (zoom_ > 0 ? zoom_ : 1);
}

void ImageScrollViewForAdjust::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (image_.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (rotation_ != 0) {
        // the turned photo fitted into the view
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(rotation_ * 180.0 / 3.14159265358979323846);
        const bool quarter = std::abs(std::abs(rotation_) - 3.14159265358979323846 / 2) < 1e-3;
        // A quarter turn swaps the sides, so the photo is fitted into the swapped box. An 800 x
        // 600 photo in a 300 x 400 view gets 400 x 300 and covers the view once turned. Zoom and
        // offset play no part here.
        const QSizeF box = quarter ? QSizeF(height(), width()) : QSizeF(size());
        const QSizeF s = QSizeF(image_.size()).scaled(box, Qt::KeepAspectRatio);
        p.drawImage(QRectF(-s.width() / 2, -s.height() / 2, s.width(), s.height()), image_);
        return;
    }
    p.drawImage(contentRect(), image_);
}

void ImageScrollViewForAdjust::resizeEvent(QResizeEvent*)
{
    clampOffset();
    emit myLayoutChanged();
}

void ImageScrollViewForAdjust::wheelEvent(QWheelEvent* e)
{
    if (minZoom_ == maxZoom_) return;
    // The image point under the pointer is taken before the zoom changes, so that it can be
    // brought back there afterwards.
    const QPointF anchor = e->position(), inImage = mapToImageView(anchor);
    zoom_ = std::clamp(zoom_ * (e->angleDelta().y() > 0 ? 1.1 : 1 / 1.1), minZoom_, maxZoom_);
    const QPointF now = mapFromImageView(inImage);
    // Scrolled content at offset 0, going from zoom 1 to 1.1 with the pointer at x = 100, puts the
    // point at 110; adding 10 to the offset returns it to 100. Near an edge the clamp may still
    // shift it.
    offset_ += now - anchor;
    clampOffset();
    update();
    emit myLayoutChanged();
}

bool ImageScrollViewForAdjust::event(QEvent* e)
{
    switch (e->type()) {
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
    case QEvent::UngrabMouse:
    case QEvent::TouchCancel:
        // Clearing the flag before the signal means one press is cancelled at most once, even when
        // several of these events follow each other.
        if (dragging_) {
            dragging_ = false;
            emit imageTouchesCancelled();
        }
        break;
    default:
        break;
    }
    return QWidget::event(e);
}

void ImageScrollViewForAdjust::mousePressEvent(QMouseEvent* e)
{
    last_ = e->position();
    dragging_ = true;
    emit imageTouchesBegan(e->position(), 1);
}

void ImageScrollViewForAdjust::mouseDoubleClickEvent(QMouseEvent* e)
{
    // Qt sends press and release of the first click before this, so listeners have already had a
    // touch with tap count 1.
    emit imageTouchesBegan(e->position(), 2);
}

void ImageScrollViewForAdjust::mouseMoveEvent(QMouseEvent* e)
{
    if (dragging_ && scrollEnabled_) {
        // Subtracting makes the content follow the pointer: 10 to the right lowers the offset by
        // 10. The scroll is done before the move is reported, so a listener mapping the position
        // uses the new layout.
        offset_ -= e->position() - last_;
        clampOffset();
        update();
        emit myLayoutChanged();
    }
    // Kept up to date even while scrolling is off, so switching it on during a drag causes no
    // jump.
    last_ = e->position();
    emit imageTouchesMoved(e->position());
}

void ImageScrollViewForAdjust::mouseReleaseEvent(QMouseEvent* e)
{
    dragging_ = false;
    emit imageTouchesEnded(e->position());
}

}  // namespace lv::photo
