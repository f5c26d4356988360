#pragma once
// The transparent overlay over the photo in face-point adjusting: the 24 key
// points as blue dots in white rings, and the held point marked in red. It
// takes no input (touches go through to the photo).
#include <QList>
#include <QPointF>
#include <QWidget>

namespace lv::makeup {

class PointView : public QWidget {
    Q_OBJECT
public:
    // Made in code: dots of the smallest size (size factor 0).
    explicit PointView(QWidget* parent = nullptr);
    // Laid out as the page's own overlay: the size factor follows the width
    // (width / 190, whole points), so a 320-wide overlay draws dots of 4.
    static PointView* laidOut(const QRect& frame, QWidget* parent);

    // The points in this view's coordinates; `curSel` 0..23 marks that point,
    // anything else none. The touch point and flag are accepted and unused.
    void setOutline(const QList<QPointF>& points, int curSel, QPointF ptDown = {}, bool state = false);
    int sizeFactor() const { return nPtsSize_; }
    bool marking() const { return bEnable_; }
    QPointF markedPoint() const { return ptLineFrom_; }
    QList<QPointF> outline() const { return ptsOutLine_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QList<QPointF> ptsOutLine_;
    QPointF ptLineFrom_;
    int nPtsSize_ = 0;
    bool bEnable_ = false;
};

}  // namespace lv::makeup
