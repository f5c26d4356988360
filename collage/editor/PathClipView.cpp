/*
 * Draws and hit-tests canvas shapes, and changes how a photo sits in its cell. Geometry and
 * offsets are in canvas units, so incoming points are divided by scale_ and the painter is scaled
 * on the way out. The gesture methods write straight into the CellView given to setContent(), and
 * painting reads it again. Pan and zoom first turn a centred view into a concrete offset, then
 * change and clamp it.
 */
#include "editor/PathClipView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace lv::collage {

PathClipView::PathClipView(CellGeometry geometry, double scale, QWidget* parent)
    : QWidget(parent), geometry_(std::move(geometry)), scale_(scale)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);  // the canvas routes touches by shape
    // Rounded up so a fractional size loses no edge: 50.25 points become 51.
    resize(int(std::ceil(geometry_.size.width() * scale_)), int(std::ceil(geometry_.size.height() * scale_)));
}

void PathClipView::setBackgroundColor(const QColor& c)
{
    fill_ = c;
    update();
}

bool PathClipView::pointInside(const QPointF& p) const
{
    return geometry_.contains(p / scale_);
}

void PathClipView::paintEvent(QPaintEvent*)
{
    if (fill_.alpha() == 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale_, scale_);
    if (geometry_.shape == CellShape::Mask && !geometry_.mask.isNull()) {
        QImage tinted(geometry_.mask.size(), QImage::Format_ARGB32_Premultiplied);
        // The colour fills the whole image first; DestinationIn then keeps it in proportion to the
        // mask's alpha.
        tinted.fill(fill_);
        QPainter tp(&tinted);
        tp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        tp.drawImage(0, 0, geometry_.mask);
        tp.end();
        p.drawImage(QRectF(QPointF(0, 0), geometry_.size), tinted);
        return;
    }
    p.fillPath(geometry_.clipPath(), fill_);
}

PathClipImageView::PathClipImageView(CellGeometry geometry, double scale, QWidget* parent)
    : PathClipView(std::move(geometry), scale, parent)
{
}

void PathClipImageView::setContent(const QImage& photo, CellView* view)
{
    photo_ = photo;
    // Not owned and possibly null; gestures write through it, so it must stay alive while the cell
    // uses it.
    view_ = view;
    update();
}

namespace {
QSizeF contentSize(const QImage& photo, const QSizeF& box, const CellView& v)
{
    const QImage shown = orientedImage(photo, v.orientation);
    const double s = aspectFillScale(shown.size(), box) * v.zoom;
    return QSizeF(shown.width() * s, shown.height() * s);
}
void centreIfNeeded(const QImage& photo, const QSizeF& box, CellView& v)
{
    if (!v.centred) return;
    const QSizeF c = contentSize(photo, box, v);
    // Content of 400 x 300 in a 300 x 300 box gives the offset (50, 0). Clearing the flag
    // afterwards keeps later gestures from centring again.
    v.offset = QPointF((c.width() - box.width()) / 2, (c.height() - box.height()) / 2);
    v.centred = false;
}
void clampOffset(const QImage& photo, const QSizeF& box, CellView& v)
{
    const QSizeF c = contentSize(photo, box, v);
    // The offset stays between 0 and the overhang. The inner max keeps the upper bound from
    // falling below 0 through rounding, which std::clamp does not allow.
    v.offset.setX(std::clamp(v.offset.x(), 0.0, std::max(0.0, c.width() - box.width())));
    v.offset.setY(std::clamp(v.offset.y(), 0.0, std::max(0.0, c.height() - box.height())));
}
}  // namespace

void PathClipImageView::panBy(const QPointF& delta)
{
    if (!view_ || photo_.isNull()) return;
    centreIfNeeded(photo_, geometry_.size, *view_);
    // The offset is the content point at the box's corner, so dragging right lowers it.
    view_->offset -= delta / scale_;
    clampOffset(photo_, geometry_.size, *view_);
    update();
}

void PathClipImageView::zoomAt(const QPointF& point, double factor)
{
    if (!view_ || photo_.isNull()) return;
    centreIfNeeded(photo_, geometry_.size, *view_);
    const double old = view_->zoom;
    // Limited before use, so the offset scales by the ratio really applied. With offset 50, point
    // 100 and zoom going from 1 to 2, the offset becomes (50 + 100) * 2 - 100 = 200.
    const double z = std::clamp(old * factor, 1.0, 3.0);
    const QPointF at = point / scale_;
    // Keep the content point under the finger where it is.
    view_->offset = (view_->offset + at) * (z / old) - at;
    // Set before the clamp, which measures the content at the new zoom.
    view_->zoom = z;
    clampOffset(photo_, geometry_.size, *view_);
    update();
}

void PathClipImageView::toggleZoomAt(const QPointF& point)
{
    if (!view_) return;
    if (view_->zoom != 1.0)
        zoomAt(point, 1.0 / view_->zoom);
    else
        zoomAt(point, 2.0);
}

void PathClipImageView::rotateBy(double radians)
{
    if (!view_) return;
    view_->rotation += radians;
    update();
}

void PathClipImageView::paintEvent(QPaintEvent*)
{
    if (photo_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(scale_, scale_);
    paintCell(p, geometry_, photo_, view_ ? *view_ : CellView{});
}

}  // namespace lv::collage
