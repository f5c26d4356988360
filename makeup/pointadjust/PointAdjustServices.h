#pragma once
// The face-point adjusting mode's point port over the face engine bridge.
#include "PointAdjustPorts.h"

class NivolaManager;

namespace lv::makeup {

// The current face's 24 points of the manager, in detect-image pixels.
class BridgeFacePoints : public FacePointSource {
public:
    explicit BridgeFacePoints(NivolaManager& manager) : m_(manager) {}
    QList<QPointF> obtainOutLine() const override;
    void configOutLine(const QList<QPointF>& points) override;
    QSizeF imageSize() const override;
    QRectF faceRect() const override;

private:
    NivolaManager& m_;
};

}  // namespace lv::makeup
