#pragma once
// Manual placing's overlay on the face-detection screen: the eye and mouth
// markers with their labels, the tip panel, and the magnifier over the
// marker being dragged. Drives a ManualPlacingModel from the photo view's
// presses, moves and releases.
#include "adjust/ImageScrollViewForAdjust.h"
#include "adjust/MagnifierView.h"
#include "facemanual/ManualPlacingModel.h"

#include <QPointer>
#include <QWidget>

namespace lv::photo {

class ManualPlacingView : public QObject {
    Q_OBJECT
public:
    // Markers and panel are added to `screen`, over `photoView`.
    ManualPlacingView(ManualPlacingModel* model, ImageScrollViewForAdjust* photoView, QWidget* screen);
    QWidget* marker(int index) const { return markers_[index]; }
    QWidget* tipPanel() const { return tip_; }
    MagnifierView* magnifier() const { return magnifier_; }
    void hideMarkers();
    // The markers again (the engine could not take the placed face).
    void showMarkers();

private:
    void updatePointView();
    QPointF toScreen(QPointF photoPoint) const;
    QPointF toPhoto(QPointF screenPoint) const;
    QPointer<ManualPlacingModel> model_;
    QPointer<ImageScrollViewForAdjust> photo_;
    QPointer<QWidget> screen_;
    QWidget* markers_[3] = {};
    QWidget* tip_ = nullptr;
    MagnifierView* magnifier_ = nullptr;
};

}  // namespace lv::photo
