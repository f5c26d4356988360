#pragma once
// Manual placing of the left eye, the right eye and the mouth on a photo in
// which no face was found. Points are kept in photo pixels. A press picks the
// nearest marker inside the usable area (anywhere on the screen but the 2
// points at the left and top, x from 318 on and the 44 points at the
// bottom); a drag moves it by the finger's travel, clamped to the photo; only
// one marker moves at a time. Going on turns the points into the 95-point
// outline (FaceSynthesis.h).
#include "services/FaceSynthesis.h"

#include <QObject>

#include <functional>

namespace lv::photo {

class ManualPlacingModel : public QObject {
    Q_OBJECT
public:
    // Photo pixels to screen points and back (given by the view; identity by default).
    using Mapping = std::function<QPointF(QPointF)>;

    ManualPlacingModel(QSizeF photoSize, double screenHeight, QObject* parent = nullptr);
    void setMapping(Mapping toScreen, Mapping toPhoto);

    // Start points: (0.3 w, 0.3 h), (0.7 w, 0.3 h), (0.5 w, 0.7 h).
    const FeaturePoints& featurePoints() const { return points_; }
    void setFeaturePoint(int index, QPointF photoPoint);
    QPointF screenPoint(int index) const { return toScreen_(points_[size_t(index)]); }
    bool isUsable(QPointF screen) const;
    int currentPoint() const { return current_; }
    // Which markers still show their label (hidden once picked).
    bool labelShown(int index) const { return labels_[index]; }

    // Press at a screen point: picks the nearest usable marker; -1 when none.
    int pick(QPointF screen);
    // Drag to a screen point; ignored without a chosen marker or off the usable area.
    void moveTo(QPointF screen);
    void release();

    // The outline of the placed points on a photo of the model's size.
    ManualFace calculateFacePoint() const;

signals:
    void pointsChanged();

private:
    QSizeF photo_;
    double screenHeight_;
    FeaturePoints points_;
    int current_ = -1;
    QPointF firstLocation_, pointDown_;
    bool labels_[3] = {true, true, true};
    Mapping toScreen_, toPhoto_;
};

}  // namespace lv::photo
