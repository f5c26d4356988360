#pragma once
// The photo screens' bridge interface over the face engine's manager.
#include "services/PhotoFaceBridge.h"

class NivolaManager;

namespace lv::photo {

// The real manager behind the interface (not owned; must outlive the bridge).
class NivolaFaceBridge : public PhotoFaceBridge {
public:
    // `beautyNames`: the beauty preset names, weak, middle and strong (the
    // resource folder's list); called from worker threads.
    NivolaFaceBridge(NivolaManager* manager, std::function<QStringList()> beautyNames);
    bool faceBeautyChecking(const lv::Image& photo) override;
    QStringList beautyNames() override;
    lv::Image configBeautyParam(const QString& presetName) override;
    void startFaceDetect(const lv::Image& photo, QObject* context, std::function<void(int)> report) override;
    void cancel() override;
    bool handFace(const lv::Image& photo, int orientation, const QRectF& faceRect,
                  const QList<QPointF>& points95) override;

private:
    NivolaManager* manager_;
    std::function<QStringList()> beautyNames_;
};

}  // namespace lv::photo
