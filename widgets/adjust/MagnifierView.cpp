/*
 * Paints a round, doubled picture of another widget around a touch point. Setting the point moves
 * the loupe and asks for a repaint, and each paint grabs the watched view afresh, so its current
 * content appears. Without a view the circle is just white.
 */
#include "adjust/MagnifierView.h"

#include "adjust/AdjustGeometry.h"

#include <QPainter>
#include <QPainterPath>

namespace lv::photo {

MagnifierView::MagnifierView(QWidget* parent) : QWidget(parent)
{
    resize(140, 140);
    // The loupe lies over the drag, so mouse events have to pass through to what is beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void MagnifierView::setTouchPoint(QPointF p)
{
    point_ = p;
    const QPointF c = magnifierCentre(p);
    move(int(c.x() - width() / 2.0), int(c.y() - height() / 2.0));
    update();
}

void MagnifierView::paintEvent(QPaintEvent*)
{
    // Grabbing the view paints this loupe again when it lies inside: it draws
    // nothing then, so the loupe shows what lies under it, never itself.
    if (grabbing_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    p.setClipPath(circle);
    p.fillRect(rect(), Qt::white);
    if (view_) {
        grabbing_ = true;
        const QPixmap pm = view_->grab();
        grabbing_ = false;
        const QPointF src = magnifierSource(point_, view_->height());
        // These steps put src in the middle of the loupe: at 140 wide, src lands at 70 and a point
        // 10 to its right at 90.
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(2, 2);
        p.translate(-src);
        p.drawPixmap(0, 0, pm);
        p.resetTransform();
    }
    p.setClipping(false);
    p.setPen(QPen(QColor(255, 255, 255, 230), 4));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    p.setPen(QPen(QColor(0, 0, 0, 90), 1));
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace lv::photo
