#pragma once
// The photo screens' bridge interface over the face engine's manager.
#include "services/PhotoFaceBridge.h"

class NivolaManager;

namespace lv::photo {

// The real manager behind the interface (not owned; must outlive the bridge).
class NivolaFaceBridge : public PhotoFaceBridge {
public:
    NivolaFaceBridge(NivolaManager* manager, QString beautyDir);
    bool faceBeautyChecking(const lv::Image& photo) override;
    QStringList beautyNames() override;
    lv::Image configBeautyParam(const QString& presetName) override;
    void startFaceDetect(const lv::Image& photo, QObject* context, std::function<void(int)> report) override;
    void cancel() override;
    void handFace(const lv::Image& photo, int orientation, const QRectF& faceRect,
                  const QList<QPointF>& points95) override;

private:
    NivolaManager* manager_;
    QString beautyDir_;
};

} // namespace lv::photo
