/*
 * Registers the factory that builds the collage editor for each router request. The services are
 * captured by value, so they outlast this call, and the editor's signals lead to the callbacks
 * showResult and pickReplacement, each skipped when it is not set.
 */
#include "program/CollageScreens.h"

#include "delegate/ScreenRouter.h"
#include "editor/PuzzleViewController.h"
#include "editor/PuzzleViewModel.h"

#include <QPointer>

namespace lv::collage {

void registerCollageScreens(shell::ScreenRouter* router, CollageServices s)
{
    router->add(QStringLiteral("PuzzleViewController"), [s](const shell::ScreenRequest&) -> kit::ViewController* {
        PuzzleViewModel::Services vs;
        vs.library = s.library;
        vs.settings = s.settings;
        vs.trayPhotos = s.trayPhotos;
        vs.exchangeTrayPhotos = s.exchangeTrayPhotos;
        vs.analytics = s.analytics;
        auto* screen = new PuzzleViewController(new PuzzleViewModel(vs));
        QPointer<PuzzleViewController> guard(screen);
        QObject::connect(screen, &PuzzleViewController::collageSaved, screen, [s](const QImage& image) {
            if (s.showResult) s.showResult(image);
        });
        QObject::connect(screen, &PuzzleViewController::replacePhotoRequested, screen, [s, guard](int index) {
            if (!s.pickReplacement) return;
            // The picker may answer after the editor has closed, so the guard is checked before
            // the model is touched. The index is the one given when the replacement was requested.
            s.pickReplacement(index, [guard, index](const QImage& image) {
                if (guard) guard->model()->replace(index, image);
            });
        });
        return screen;
    });
}

}  // namespace lv::collage
