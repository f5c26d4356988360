#pragma once
// The photo sheets' routes through the program's screen router: every screen
// opens by name on the navigation stack `navigation` gives (the sheet's own
// host's stack when none is given), the engine is handed the faces or points
// given by hand, and alerts show over the host.
#include "PostMakeupPorts.h"

#include <QPointer>

#include <functional>

class NivolaManager;
class QWidget;
namespace lv::kit {
class NavigationController;
}
namespace lv::shell {
struct ScreenRequest;
class ScreenRouter;
}  // namespace lv::shell

namespace lv::makeup {

class RouterMakeupRoutes : public PostMakeupRoutes {
public:
    RouterMakeupRoutes(shell::ScreenRouter* router, NivolaManager* engine, QWidget* host,
                       std::function<kit::NavigationController*()> navigation = {});

    void presentCamera() override;
    void presentAlbum() override;
    void presentFaceDetection(const lv::Image& photo, const QString& imageFileName) override;
    void presentMakeupPage(const QString& imageFileName) override;
    void handFaceDetectWithFaceInfo(const lv::Image& photo, const QList<NivolaFacePtr>& faces) override;
    void handFaceDetectWithFeaturePoints(const lv::Image& photo, const QList<QPointF>& points) override;
    void alert(const QString& title) override;

private:
    void open(const shell::ScreenRequest& request);

    QPointer<shell::ScreenRouter> router_;
    NivolaManager* engine_;
    QPointer<QWidget> host_;
    std::function<kit::NavigationController*()> navigation_;
};

}  // namespace lv::makeup
