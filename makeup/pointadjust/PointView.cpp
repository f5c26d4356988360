/*
 * Paints the outline that setOutline last stored, which is also what requests the repaint.
 * Positions are used as given, so the caller has to convert them to this view's coordinates first.
 */
#include "PointView.h"

#include <QPainter>

namespace lv::makeup {

PointView::PointView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
}

PointView* PointView::laidOut(const QRect& frame, QWidget* parent)
{
    auto* v = new PointView(parent);
    v->setGeometry(frame);
    // Integer division: widths below 190 give 0, 320 gives 1 and 380 gives 2.
    v->nPtsSize_ = frame.width() / 190;
    return v;
}

void PointView::setOutline(const QList<QPointF>& points, int curSel, QPointF, bool)
{
    ptsOutLine_ = points.mid(0, 24);
    // Only a point that exists can be marked.
    bEnable_ = curSel >= 0 && curSel < ptsOutLine_.size();
    if (bEnable_) ptLineFrom_ = ptsOutLine_[curSel];
    update();
}

void PointView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const double s = nPtsSize_;
    const QColor blue(0, 171, 225), red(228, 60, 84);
    for (const QPointF& pt : ptsOutLine_) {
        p.setBrush(Qt::white);
        // The white disc is 4 wider than the blue one and has the same centre, leaving a rim of 2.
        // At factor 1 they measure 8 and 4.
        p.drawEllipse(QRectF(pt.x() - s - 2, pt.y() - s - 2, 2 * s + 6, 2 * s + 6));
        p.setBrush(blue);
        p.drawEllipse(QRectF(pt.x() - s, pt.y() - s, 2 * s + 2, 2 * s + 2));
    }
    // Drawn last, and at the blue dot's size, so that red covers the blue but keeps the white rim.
    if (bEnable_) {
        p.setBrush(red);
        p.drawEllipse(QRectF(ptLineFrom_.x() - s, ptLineFrom_.y() - s, 2 * s + 2, 2 * s + 2));
    }
}

}  // namespace lv::makeup
