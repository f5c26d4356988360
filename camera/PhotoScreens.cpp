#include "PhotoScreens.h"

#include "beauty/FaceBeautyViewController.h"
#include "common/AppContext.h"
#include "delegate/ScreenRouter.h"
#include "facedetect/FaceDetectViewController.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "services/AlbumPicking.h"

#include <QPointer>

namespace lv::photo {
namespace {

// The whole-image results cached per strength are dropped when the
// application runs short of memory (the notice may come on any thread).
void forgetOnMemoryWarning(FaceBeautyViewModel* model, lv::AppContext* context)
{
    lv::NotificationCenter* center = context ? context->notifications() : nullptr;
    if (!center) return;
    center->addObserver(
        model, QStringLiteral("Application.DidReceiveMemoryWarning"), nullptr,
        [guard = QPointer<FaceBeautyViewModel>(model), home = model->thread()](const lv::Notification&) {
            lv::postGuarded(home, guard, [guard] { guard->didReceiveMemoryWarning(); });
        });
    QObject::connect(model, &QObject::destroyed, [center, model] { center->removeObserversOwnedBy(model); });
}

// Requests of a screen open on the stack the screen lives on.
template <class Screen> void routeFrom(Screen* screen, shell::ScreenRouter* router)
{
    QObject::connect(screen, &Screen::openScreen, screen, [screen, router](const shell::ScreenRequest& r) {
        router->open(screen->navigationController(), r);
    });
}

}  // namespace

void registerPhotoScreens(shell::ScreenRouter* router, PhotoScreenServices s)
{
    Q_ASSERT(s.context);
    router->add(QStringLiteral("FaceBeautyViewController"),
                [router, s](const shell::ScreenRequest& r) -> kit::ViewController* {
                    auto* model = new FaceBeautyViewModel(r.photo, {s.bridge, {}, s.context->workflow(), s.analytics});
                    forgetOnMemoryWarning(model, s.context);
                    auto* screen = new FaceBeautyViewController(model);
                    routeFrom(screen, router);
                    // A post's photo goes back to the screen that presented the
                    // camera; without one the tick does nothing.
                    QObject::connect(screen, &FaceBeautyViewController::imageSelected, screen,
                                     [screen](const lv::Image& image) {
                                         albums::ImagePickReceiver::handBack(screen->navigationController(), image);
                                     });
                    return screen;
                });
    router->add(
        QStringLiteral("FaceDetectViewController"), [router, s](const shell::ScreenRequest& r) -> kit::ViewController* {
            auto* model =
                new FaceDetectViewModel(r.photo, {s.bridge, s.context->workflow(), s.analytics, s.context->clock()});
            model->setImageFileName(r.fileName);
            auto* screen = new FaceDetectViewController(model);
            routeFrom(screen, router);
            return screen;
        });
}

}  // namespace lv::photo
