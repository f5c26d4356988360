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
#include <QPointer>

namespace lv::app {

namespace {

// The stack the camera is shown in (the main one when it is gone).
lv::kit::NavigationController* stackOf(lv::camera::CameraViewController* camera, lv::shell::AppDelegate* delegate)
{
    lv::kit::NavigationController* nav = camera ? camera->navigationController() : nullptr;
    return nav ? nav : delegate->navigation();
}

// Takes the camera away without animation: its presented stack is dismissed,
// or it is popped off the main stack. Returns the stack left in front.
lv::kit::NavigationController* closeCamera(lv::camera::CameraViewController* camera, lv::shell::AppDelegate* delegate)
{
    lv::kit::NavigationController* nav = stackOf(camera, delegate);
    if (auto* outer = nav->navigationController(); outer && outer != nav && nav->presentingViewController()) {
        outer->dismiss(nav, false);
        return outer;
    }
    nav->pop(false);
    return nav;
}

}  // namespace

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
        // The camera acts on the stack it is shown in: the main stack when it
        // was pushed, its own presented stack when a picker opened it.
        QPointer<lv::camera::CameraViewController> screen(view);
        QObject::connect(vm, &lv::camera::CameraViewModel::openScreen, view,
                         [delegate, screen](const QString& name, const lv::Image& photo, const QString& fileName) {
                             lv::shell::ScreenRequest r{name};
                             r.photo = photo;
                             r.fileName = fileName;
                             delegate->router()->open(stackOf(screen, delegate), r);
                         });
        QObject::connect(vm, &lv::camera::CameraViewModel::openAccessWarning, view, [delegate, screen] {
            lv::shell::ScreenRequest r{"RightWarningViewController"};
            r.type = 1;
            lv::kit::ViewController* warning = delegate->router()->make(r);
            if (!warning) return;
            lv::kit::NavigationController* nav = stackOf(screen, delegate);
            // In a presented stack the warning takes the camera's place (its
            // back closes the stack); on the main stack it replaces the camera.
            QVector<lv::kit::ViewController*> stack = nav->viewControllers();
            if (screen) stack.removeAll(screen.data());
            stack.append(warning);
            nav->setStack(stack, true);
        });
        QObject::connect(vm, &lv::camera::CameraViewModel::noCameraFound, view, [delegate, screen] {
            lv::kit::NavigationController* shown = closeCamera(screen, delegate);
            auto* a = new lv::kit::AlertView(lv::kit::tr("no_camera_found"), lv::kit::tr("no_camera_found_detail"),
                                             lv::kit::tr("OK"), {}, shown);
            a->showIn(shown);
        });
        QObject::connect(vm, &lv::camera::CameraViewModel::openAlbum, view,
                         [delegate] { delegate->openPhotoPicker(); });
        return static_cast<lv::kit::ViewController*>(view);
    });
}

}  // namespace lv::app
