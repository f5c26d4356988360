#include "CameraScreen.h"

#include "capture/CameraViewController.h"
#include "capture/CameraViewModel.h"
#include "common/AppContext.h"
#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"
#include "delegate/AppDelegate.h"
#include "kit/Alerts.h"
#include "kit/Assets.h"
#include "kit/NavigationController.h"
#include "services/CamCaptureManager.h"
#include "services/CamUtility.h"
#include "services/FaceTrackingManager.h"

#include <QGuiApplication>

namespace lv::app {

CameraServices::CameraServices(const QString& source, lv::AppContext& context)
    : context_(context), device_(lv::makeCameraDevice(source))
{
}

CameraServices::~CameraServices() = default;

void CameraServices::registerScreens(lv::shell::AppDelegate* delegate)
{
    delegate->router()->add("CameraViewController", [this, delegate](const lv::shell::ScreenRequest&) {
        GlobalConfig* settings = context_.settings();
        lv::camera::CameraViewModel::Services s;
        s.settings = settings;
        s.workflow = context_.workflow();
        s.capture = new lv::camera::CamCaptureManager(device_.get(), settings);
        s.tracker = new lv::camera::FaceTrackingWorker;
        s.volume = &volume_;
        s.album = &album_;
        s.hasCamera = device_ && device_->cameraCount() > 0;
        s.canAccessCamera = lv::camera::CamUtility::canAccessCamera(device_.get());
        auto* vm = new lv::camera::CameraViewModel(s);
        s.capture->setParent(vm);
        s.tracker->setParent(vm);
        auto* view = new lv::camera::CameraViewController(vm, settings);
        QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, vm, [vm](Qt::ApplicationState st) {
            if (st != Qt::ApplicationActive) vm->applicationWillResignActive();
        });
        QObject::connect(vm, &lv::camera::CameraViewModel::openScreen, view,
                         [delegate](const QString& screen, const lv::Image& photo, const QString& fileName) {
                             lv::shell::ScreenRequest r{screen};
                             r.photo = photo;
                             r.fileName = fileName;
                             delegate->router()->open(delegate->navigation(), r);
                         });
        QObject::connect(vm, &lv::camera::CameraViewModel::openAccessWarning, view, [delegate] {
            delegate->navigation()->pop(false);
            lv::shell::ScreenRequest r{"RightWarningViewController"};
            r.type = 1;
            delegate->router()->open(delegate->navigation(), r);
        });
        QObject::connect(vm, &lv::camera::CameraViewModel::noCameraFound, view, [delegate] {
            delegate->navigation()->pop(false);
            auto* a = new lv::kit::AlertView(lv::kit::tr("no_camera_found"), lv::kit::tr("no_camera_found_detail"),
                                             lv::kit::tr("OK"), {}, delegate->navigation());
            a->showIn(delegate->navigation());
        });
        QObject::connect(vm, &lv::camera::CameraViewModel::openAlbum, view,
                         [delegate] { delegate->openPhotoPicker(); });
        return static_cast<lv::kit::ViewController*>(view);
    });
}

}  // namespace lv::app
