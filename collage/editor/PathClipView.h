#pragma once
// Views of the collage canvas whose visible and touchable area is a shape:
// PathClipView (a polygon, a mask or a rectangle, filled with a colour: the
// coloured regions) and PathClipImageView (a photo cell: the photo placed by
// its CellView, clipped to the shape). Geometry is in canvas units; the view
// draws at its canvas scale. Touches outside the shape are not the cell's:
// the canvas asks pointInside() and hands them to what lies beneath.
#include "PuzzleLayout.h"

#include <QWidget>

namespace lv::collage {

class PathClipView : public QWidget {
    Q_OBJECT
public:
    PathClipView(CellGeometry geometry, double scale, QWidget* parent = nullptr);
    const CellGeometry& geometry() const { return geometry_; }
    double scale() const { return scale_; }
    void setBackgroundColor(const QColor& c);
    QColor backgroundColor() const { return fill_; }
    // A point in this view's coordinates (points) on the shape.
    bool pointInside(const QPointF& p) const;

protected:
    void paintEvent(QPaintEvent*) override;
    CellGeometry geometry_;
    double scale_ = 1.0;
    QColor fill_ = Qt::transparent;
};

class PathClipImageView : public PathClipView {
    Q_OBJECT
public:
    PathClipImageView(CellGeometry geometry, double scale, QWidget* parent = nullptr);
    // The photo and how it sits (canvas units); reset centres it.
    void setContent(const QImage& photo, CellView* view);
    CellView* view() const { return view_; }
    // Gestures, in this view's points.
    void panBy(const QPointF& delta);
    void zoomAt(const QPointF& point, double factor);
    void toggleZoomAt(const QPointF& point);
    void rotateBy(double radians);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage photo_;
    CellView* view_ = nullptr;
};

}  // namespace lv::collage
