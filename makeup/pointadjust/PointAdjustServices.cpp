/*
 * Hands each outline, image size and face box request straight to the manager, which is held by
 * reference and must outlive this port.
 */
#include "PointAdjustServices.h"

#include "bridge/NivolaManager.h"

namespace lv::makeup {

QList<QPointF> BridgeFacePoints::obtainOutLine() const
{
    return m_.obtainOutLine();
}
void BridgeFacePoints::configOutLine(const QList<QPointF>& points)
{
    m_.configOutLine(points);
}
QSizeF BridgeFacePoints::imageSize() const
{
    return m_.detectImage().size();
}
QRectF BridgeFacePoints::faceRect() const
{
    return m_.faceRect();
}

}  // namespace lv::makeup
