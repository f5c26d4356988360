/*
 * Works out face-point adjusting as plain arithmetic on the values passed in, keeping no state
 * between calls. nearestVisiblePoint matches a touch to a point, draggedPoint turns a drag into a
 * position, and clampToLimit can hold that position inside the rectangle from visibleLimit.
 * presetZoom stands apart: it turns the outline into a rectangle and a zoom limit.
 */
#include "PointAdjustGeometry.h"

#include "adjust/AdjustGeometry.h"

#include <algorithm>
#include <cmath>

namespace lv::makeup {

int nearestVisiblePoint(const QList<QPointF>& points, QPointF touch, const std::function<bool(QPointF)>& visible)
{
    int best = -1;
    double bestDistance = 0;
    // A shorter list is searched as far as it goes; entries past the 24th are ignored.
    const int n = std::min<int>(kKeyPoints, int(points.size()));
    for (int i = 0; i < n; ++i) {
        // An empty `visible` function lets all points through.
        if (visible && !visible(points[i])) continue;
        const double dx = points[i].x() - touch.x(), dy = points[i].y() - touch.y();
        const double d = dx * dx + dy * dy;
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

bool insideView(QPointF p, QSizeF size)
{
    return p.x() > 0 && p.x() < size.width() && p.y() > 0 && p.y() < size.height();
}

QRectF visibleLimit(QPointF topLeft, QPointF bottomRight, QSizeF image)
{
    // Corners (-30, 12) and (500, 900) over a 400 x 600 image give x 0, y 12, width 400 and height
    // 588.
    const double x = std::max(topLeft.x(), 0.0), y = std::max(topLeft.y(), 0.0);
    const double right = std::min(bottomRight.x(), image.width());
    const double bottom = std::min(bottomRight.y(), image.height());
    return QRectF(x, y, right - x, bottom - y);
}

QPointF clampToLimit(QPointF p, const QRectF& limit)
{
    double x = std::max(p.x(), limit.left());
    x = std::min(x, limit.right());
    double y = std::max(p.y(), limit.top());
    y = std::min(y, limit.bottom());
    return {x, y};
}

QPointF draggedPoint(QPointF heldAtDown, QPointF down, QPointF move)
{
    // Only the offset is rounded: held at x 100.4, a drag of 2.6 gives 103.4.
    return {heldAtDown.x() + std::round(move.x() - down.x()), heldAtDown.y() + (move.y() - down.y())};
}

namespace {

// |d| truncated toward zero to a whole number.
double span(double d)
{
    return std::trunc(std::abs(d));
}

}  // namespace

PresetZoom presetZoom(ZoomPreset preset, const QList<QPointF>& P, double screenWidth, QSizeF bounds, QSizeF image,
                      double faceWidth)
{
    if (P.size() < kKeyPoints || preset == ZoomPreset::Face) return {QRectF(), 0};
    if (preset == ZoomPreset::Mouth) {
        // The added 20 keeps w above zero for the division. Corners 80 apart on a 320 screen give
        // w 100 and the limit 320 / 100 * 0.8 = 2.56.
        const double w = span(P[14].x() - P[12].x()) + 20;
        return {QRectF(P[12].x() - 7.5, P[12].y() - 15, w, span(P[15].y() - P[13].y()) + 25), screenWidth / w * 0.8};
    }
    QRectF part;
    switch (preset) {
    case ZoomPreset::LeftEye:
        part = QRectF(P[2].x(), P[4].y(), span(P[4].x() - P[2].x()), span(P[5].y() - P[3].y()));
        break;
    case ZoomPreset::RightEye:
        part = QRectF(P[6].x(), P[6].y(), span(P[8].x() - P[6].x()), span(P[9].y() - P[7].y()));
        break;
    default:
        part = QRectF(P[10].x(), P[11].y(), span(P[11].x() - P[10].x()), span(P[11].y() - P[10].y()));
        break;
    }
    // A part of no width would give an endless limit: it keeps the view's own.
    const double limit = part.width() > 0 ? screenWidth / part.width() * 0.4 : 0;
    return {lv::photo::getOutrect(part, faceWidth * 0.2, bounds, image), limit};
}

}  // namespace lv::makeup
