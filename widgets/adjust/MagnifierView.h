#pragma once
// The circular loupe (140 x 140) shown over a point being dragged: the view
// it magnifies, drawn twice as large around the point, floating 45 points
// above it.
#include <QPointer>
#include <QWidget>

namespace lv::photo {

class MagnifierView : public QWidget {
    Q_OBJECT
public:
    explicit MagnifierView(QWidget* parent = nullptr);
    void setViewToMagnify(QWidget* view) { view_ = view; }
    // The point in the coordinates of the magnified view.
    void setTouchPoint(QPointF p);
    QPointF touchPoint() const { return point_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QPointer<QWidget> view_;
    QPointF point_;
    bool grabbing_ = false;
};

}  // namespace lv::photo
