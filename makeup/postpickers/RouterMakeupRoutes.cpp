/*
 * Turns each route call into a named screen request, a call on the face engine or an alert. The
 * screen routes all end in open, which finds the navigation stack at that moment. A router or host
 * that has been destroyed reads as null and makes the call do nothing, whereas the engine is a
 * plain pointer and must outlive this object.
 */
#include "RouterMakeupRoutes.h"

#include "bridge/NivolaManager.h"
#include "delegate/ScreenRouter.h"
#include "kit/Alerts.h"
#include "kit/Assets.h"
#include "kit/NavigationController.h"

namespace lv::makeup {

RouterMakeupRoutes::RouterMakeupRoutes(shell::ScreenRouter* router, NivolaManager* engine, QWidget* host,
                                       std::function<kit::NavigationController*()> navigation)
    : router_(router), engine_(engine), host_(host), navigation_(std::move(navigation))
{
}

void RouterMakeupRoutes::presentCamera()
{
    open(shell::ScreenRequest(QStringLiteral("CameraViewController")));
}

void RouterMakeupRoutes::presentAlbum()
{
    open(shell::ScreenRequest(QStringLiteral("AlbumViewController")));
}

void RouterMakeupRoutes::presentFaceDetection(const lv::Image& photo, const QString& imageFileName)
{
    // The photo travels inside the request here, while the makeup page's request carries only the
    // file name.
    shell::ScreenRequest r(QStringLiteral("FaceDetectViewController"));
    r.photo = photo;
    r.fileName = imageFileName;
    open(r);
}

void RouterMakeupRoutes::presentMakeupPage(const QString& imageFileName)
{
    shell::ScreenRequest r(QStringLiteral("MakeupPageViewController"));
    r.fileName = imageFileName;
    open(r);
}

void RouterMakeupRoutes::handFaceDetectWithFaceInfo(const lv::Image& photo, const QList<NivolaFacePtr>& faces)
{
    if (engine_) engine_->handFaceDetectWithFaceInfo(photo, faces);
}

void RouterMakeupRoutes::handFaceDetectWithFeaturePoints(const lv::Image& photo, const QList<QPointF>& points)
{
    if (engine_) engine_->handFaceDetectWithFeaturePoints(photo, points);
}

void RouterMakeupRoutes::alert(const QString& title)
{
    if (!host_) return;
    auto* a = new kit::AlertView(title, QString(), kit::tr(QStringLiteral("OK")), {}, host_);
    a->showIn(host_);
}

void RouterMakeupRoutes::open(const shell::ScreenRequest& request)
{
    if (!router_) return;
    // The stack is asked for on every call, so a changed one is picked up. A given function that
    // returns null opens nothing; the host's own stack is used only when no function was given.
    kit::NavigationController* nav =
        navigation_ ? navigation_() : (host_ ? kit::NavigationController::of(host_) : nullptr);
    if (nav) router_->open(nav, request);
}

}  // namespace lv::makeup
