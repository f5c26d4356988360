/*
 * Forwards the photo screens' face requests to a borrowed NivolaManager, keeping no detection
 * state of its own. Most calls pass straight through, while startFaceDetect turns the manager's
 * two signals into a single callback.
 */
#include "services/NivolaFaceBridge.h"

#include "bridge/NivolaManager.h"

#include <memory>

namespace lv::photo {

NivolaFaceBridge::NivolaFaceBridge(NivolaManager* manager, std::function<QStringList()> beautyNames)
    : manager_(manager), beautyNames_(std::move(beautyNames))
{
}

bool NivolaFaceBridge::faceBeautyChecking(const lv::Image& photo)
{
    bool rotated = false;
    return manager_->faceBeautyChecking(photo, &rotated);
}

QStringList NivolaFaceBridge::beautyNames()
{
    // Calling an empty std::function would throw, so a missing source gives an empty list.
    return beautyNames_ ? beautyNames_() : QStringList();
}

lv::Image NivolaFaceBridge::configBeautyParam(const QString& presetName)
{
    return manager_->configBeautyParam(presetName, [](NivolaParam&) {});
}

void NivolaFaceBridge::startFaceDetect(const lv::Image& photo, QObject* context, std::function<void(int)> report)
{
    // The manager reports on its own thread; the first report wins and ends both links.
    auto links = std::make_shared<std::pair<QMetaObject::Connection, QMetaObject::Connection>>();
    // Both links are cut before report runs, so a detection started from inside report does not
    // come back through them.
    auto once = [links, report](int code) {
        QObject::disconnect(links->first);
        QObject::disconnect(links->second);
        report(code);
    };
    links->first = QObject::connect(manager_, &NivolaManager::faceDetectFailed, context, [once] { once(-1); });
    links->second =
        QObject::connect(manager_, &NivolaManager::faceDetectSuccessed, context, [once](int code) { once(code); });
    // Started only after both links exist, so that an early report is not missed.
    manager_->startFaceDetect(photo);
}

void NivolaFaceBridge::cancel()
{
    manager_->cancelBolock();
    manager_->setForceStopFD(true);
}

bool NivolaFaceBridge::handFace(const lv::Image& photo, int orientation, const QRectF& faceRect,
                                const QList<QPointF>& points95)
{
    // The photo goes in first; if that fails, neither rectangle nor points are set.
    if (!manager_->handFaceDetectWithImage(photo, orientation)) return false;
    manager_->setFaceRect(faceRect);
    return !manager_->setHandFaceArray(points95).isEmpty();
}

}  // namespace lv::photo
