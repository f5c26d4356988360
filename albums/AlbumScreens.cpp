/*
 * Registers factories for the album list, the photo grid and the avatar crop with the screen
 * router. Nothing is built at registration: when a screen is requested, its factory fills the view
 * model's services, creates the screen and, for the list and the grid, connects its further
 * requests back to the same router.
 */
#include "AlbumScreens.h"

#include "crop/CutPicViewController.h"
#include "grid/PhotosInAlbumViewController.h"
#include "list/AlbumViewController.h"

#include "common/AppContext.h"
#include "delegate/ScreenRouter.h"

namespace lv::albums {

namespace {
// The navigation controller is asked for when a request is emitted, not when the connection is
// made, because the factory has not yet returned the screen to be placed on a stack. The screen is
// the connection's context, so the link ends with it; the router must outlive it.
template <class Screen> void routeFrom(Screen* screen, shell::ScreenRouter* router)
{
    QObject::connect(screen, &Screen::openScreen, screen, [screen, router](const shell::ScreenRequest& r) {
        router->open(screen->navigationController(), r);
    });
}
}  // namespace

void registerAlbumScreens(shell::ScreenRouter* router, AlbumScreenServices s)
{
    Q_ASSERT(s.library && s.context);
    router->add(QStringLiteral("AlbumViewController"),
                [router, s](const shell::ScreenRequest&) -> kit::ViewController* {
                    AlbumViewModel::Services vs;
                    vs.library = s.library;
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
    // The crop needs none of the shared services: the photo travels in the request, and it is set
    // on the model before the screen is built.
    router->add(QStringLiteral("CutPicViewController"), [](const shell::ScreenRequest& r) -> kit::ViewController* {
        auto* model = new CutPicViewModel;
        model->setHeadPic(r.photo);
        return new CutPicViewController(model);
    });
}

}  // namespace lv::albums
