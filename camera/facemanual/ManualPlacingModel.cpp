/*
 * Keeps three markers in photo pixels and lets a press, drag and release given in screen points
 * move one of them. pick() chooses the marker and stores where both the press and the marker were,
 * moveTo() adds the finger's travel to that stored place, and release() ends the gesture.
 * Distances and the usable area are measured on the screen, so the two mappings must be each
 * other's inverse.
 */
#include "facemanual/ManualPlacingModel.h"

#include <algorithm>
#include <limits>

namespace lv::photo {

ManualPlacingModel::ManualPlacingModel(QSizeF photoSize, double screenHeight, QObject* parent)
    : QObject(parent), photo_(photoSize), screenHeight_(screenHeight)
{
    const double w = photoSize.width(), h = photoSize.height();
    points_ = {QPointF(0.3 * w, 0.3 * h), QPointF(0.7 * w, 0.3 * h), QPointF(0.5 * w, 0.7 * h)};
    toScreen_ = toPhoto_ = [](QPointF p) { return p; };
}

void ManualPlacingModel::setMapping(Mapping toScreen, Mapping toPhoto)
{
    toScreen_ = std::move(toScreen);
    toPhoto_ = std::move(toPhoto);
    emit pointsChanged();
}

void ManualPlacingModel::setFeaturePoint(int index, QPointF p)
{
    if (index < 0 || index > 2) return;
    points_[size_t(index)] = QPointF(std::clamp(p.x(), 0.0, photo_.width()), std::clamp(p.y(), 0.0, photo_.height()));
    emit pointsChanged();
}

bool ManualPlacingModel::isUsable(QPointF s) const
{
    return s.x() > 2 && s.y() > 2 && s.x() < 318 && s.y() < screenHeight_ - 44;
}

int ManualPlacingModel::pick(QPointF screen)
{
    firstLocation_ = screen;
    current_ = -1;
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < 3; ++i) {
        const QPointF s = screenPoint(i);
        if (!isUsable(s)) continue;
        const QPointF d = s - screen;
        // The squared distance is enough for comparing; on a tie the lower index wins.
        const double dist = d.x() * d.x() + d.y() * d.y();
        if (dist < best) {
            best = dist;
            current_ = i;
        }
    }
    if (current_ >= 0) {
        labels_[current_] = false;
        pointDown_ = screenPoint(current_);
    }
    return current_;
}

void ManualPlacingModel::moveTo(QPointF screen)
{
    if (current_ < 0) return;  // nothing chosen: nothing moves
    // The marker keeps its offset from the finger: pressed at (100, 100) with the marker at (110,
    // 95), a finger at (120, 130) asks for (130, 125).
    const QPointF to = screen + pointDown_ - firstLocation_;
    if (!isUsable(to)) return;
    setFeaturePoint(current_, toPhoto_(to));
}

void ManualPlacingModel::release()
{
    current_ = -1;
}

ManualFace ManualPlacingModel::calculateFacePoint() const
{
    return photo::calculateFacePoint(points_, photo_);
}

}  // namespace lv::photo
