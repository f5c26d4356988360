#pragma once
// The member screens' bottom sheet for a new picture ("从相册选择", "拍一张",
// Cancel) over a dimmed backdrop that closes it on a tap, and the picker it
// opens: the album or the camera presented in a navigation stack of its own,
// handing the picked (or, for an avatar, cropped) picture back.
#include "common/DataSourceController.h"
#include "platform/image.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace lv::community {
struct CommunityServices;
}
namespace lv::kit {
class NavigationController;
class ViewController;
}  // namespace lv::kit

namespace lv::members {

class MemberPhotoSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPanelHeight = 186;
    // Over the whole of `host`; hidden until shown.
    explicit MemberPhotoSheet(QWidget* host);

signals:
    void albumChosen();
    void cameraChosen();
    void cancelled();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* panel_ = nullptr;
};

// Presents the album (or the camera) from `screen` with the workflow set to
// `faceType`; `picked` gets the picture the flow hands back. Returns the
// presented navigation stack (null when nothing was presented).
kit::NavigationController* presentPhotoPicker(kit::ViewController* screen, const community::CommunityServices& services,
                                              DataSourceController::FaceType faceType, bool camera,
                                              std::function<void(const lv::Image&)> picked);

}  // namespace lv::members
