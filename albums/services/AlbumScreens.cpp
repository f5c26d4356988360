/*
 * Links the album screens to the rest of the app: it registers a factory per screen name with the
 * router, and hands a picked photo back to the object that asked for it. Each factory builds a
 * view model and wraps it in its view controller; the two album screens also get their openScreen
 * requests sent on to the router. The asker is stored as a property of the navigation controller,
 * so it has to be attached before handBack() can find it.
 */
#include "services/AlbumScreens.h"

#include "crop/CutPicViewController.h"
#include "grid/PhotosInAlbumViewController.h"
#include "list/AlbumViewController.h"
#include "tray/PhotoTrayModel.h"

#include "common/AppContext.h"
#include "common/DataSourceController.h"
#include "delegate/ScreenRouter.h"
#include "kit/NavigationController.h"

namespace lv::albums {

namespace {
constexpr const char* kReceiverProperty = "lumviImagePickReceiver";

template <class Screen> void routeFrom(Screen* screen, shell::ScreenRouter* router)
{
    // The screen is the context object, so the connection ends with it; the router is held as a
    // bare pointer and has to outlive the screens.
    QObject::connect(screen, &Screen::openScreen, screen, [screen, router](const shell::ScreenRequest& r) {
        router->open(screen->navigationController(), r);
    });
}
}  // namespace

void ImagePickReceiver::attach(kit::NavigationController* nav, ImagePickReceiver* receiver)
{
    if (!nav) return;
    // A QPointer is stored, so a receiver destroyed meanwhile reads back as null; attaching null
    // takes the former one off.
    nav->setProperty(kReceiverProperty, QVariant::fromValue(QPointer<QObject>(receiver)));
}

ImagePickReceiver* ImagePickReceiver::of(kit::NavigationController* nav)
{
    if (!nav) return nullptr;
    return qobject_cast<ImagePickReceiver*>(nav->property(kReceiverProperty).value<QPointer<QObject>>().data());
}

bool ImagePickReceiver::handBack(kit::NavigationController* nav, const lv::Image& image, const QString& path)
{
    QPointer<ImagePickReceiver> receiver = of(nav);
    if (!receiver) return false;
    if (auto* outer = nav->navigationController(); outer && outer != nav && nav->presentingViewController())
        outer->dismiss(nav, true);
    // Tested again in case the receiver went away during the dismissal; the result is true even
    // then, since a receiver had been found.
    if (receiver) emit receiver->imageSelected(image, path);
    return true;
}

collage::PhotoTrayModel* trayOf(DataSourceController* workflow)
{
    if (!workflow) return nullptr;
    return dynamic_cast<collage::PhotoTrayModel*>(workflow->puzzleSelectorView().get());
}

std::function<std::shared_ptr<PhotoTray>(const QRectF&)> trayMaker(DataSourceController* workflow,
                                                                   shell::Analytics* analytics)
{
    // The returned function may be called after the workflow is gone; the tray is then made with a
    // null workflow.
    QPointer<DataSourceController> w(workflow);
    return [w, analytics](const QRectF&) -> std::shared_ptr<PhotoTray> {
        return std::make_shared<collage::PhotoTrayModel>(w.data(), analytics);
    };
}

void registerAlbumScreens(shell::ScreenRouter* router, AlbumScreenServices s)
{
    Q_ASSERT(s.library && s.context);
    router->add(QStringLiteral("AlbumViewController"),
                [router, s](const shell::ScreenRequest&) -> kit::ViewController* {
                    AlbumViewModel::Services vs;
                    vs.library = s.library;
                    // Read each time a screen is opened, not once at registration, so the screen
                    // gets the workflow of that moment.
                    vs.workflow = s.context->workflow();
                    vs.settings = s.context->settings();
                    vs.analytics = s.analytics;
                    vs.camera = s.camera;
                    vs.modelPhoto = s.modelPhoto;
                    auto* screen = new AlbumViewController(new AlbumViewModel(vs), trayOf(vs.workflow));
                    routeFrom(screen, router);
                    return screen;
                });
    router->add(QStringLiteral("PhotosInAlbumViewController"),
                [router, s](const shell::ScreenRequest& r) -> kit::ViewController* {
                    PhotosInAlbumViewModel::Services vs;
                    vs.library = s.library;
                    vs.workflow = s.context->workflow();
                    vs.analytics = s.analytics;
                    vs.camera = s.camera;
                    vs.tray = trayOf(vs.workflow);
                    auto* screen = new PhotosInAlbumViewController(new PhotosInAlbumViewModel(r.title, vs), vs.tray);
                    routeFrom(screen, router);
                    return screen;
                });
    router->add(QStringLiteral("CutPicViewController"), [](const shell::ScreenRequest& r) -> kit::ViewController* {
        auto* model = new CutPicViewModel;
        model->setHeadPic(r.photo);
        return new CutPicViewController(model);
    });
}

void LibraryCameraRoll::enumerate(Answer answer)
{
    if (!library_) {
        answer(Result::Failed, {});
        return;
    }
    if (library_->isAccessDenied()) {
        answer(Result::Failed, {});
        return;
    }
    // The saved photos are the photos in the root; a root without photos has no camera roll.
    const lv::PhotoGroup g = library_->group(library_->savedPhotosUrl());
    // A found group gives two answers, Group and then End; with no photos only End comes, and the
    // failures above give a single Failed without End.
    if (g.isValid() && g.photoCount > 0) answer(Result::Group, g.url);
    answer(Result::End, {});
}

}  // namespace lv::albums
