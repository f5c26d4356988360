/*
 * Connects the collage editor and its style library to the rest of the program. The router keeps a
 * factory that fills the view model's services from the captured links, creates the screen, and
 * ties its save and replace signals back to those links. The library takes its services from the
 * application context and puts its questions to the user as alerts.
 */
#include "CollageScreens.h"

#include "PuzzleManager.h"
#include "common/AppContext.h"
#include "delegate/ScreenRouter.h"
#include "editor/PuzzleViewController.h"
#include "editor/PuzzleViewModel.h"
#include "kit/Alerts.h"
#include "kit/Assets.h"

#include <QPointer>

namespace lv::collage {

void registerCollageScreens(shell::ScreenRouter* router, CollageServices s)
{
    router->add(QStringLiteral("PuzzleViewController"), [s](const shell::ScreenRequest&) -> kit::ViewController* {
        PuzzleViewModel::Services vs;
        // Called when a screen is opened, not at registration, so the library can be made late.
        vs.library = s.library ? s.library() : nullptr;
        vs.settings = s.settings;
        vs.trayPhotos = s.trayPhotos;
        vs.exchangeTrayPhotos = s.exchangeTrayPhotos;
        vs.analytics = s.analytics;
        auto* screen = new PuzzleViewController(new PuzzleViewModel(vs));
        // A picked photo may arrive after the screen has been destroyed; the guard then drops it.
        QPointer<PuzzleViewController> guard(screen);
        QObject::connect(screen, &PuzzleViewController::collageSaved, screen, [s](const QImage& image) {
            if (s.showResult) s.showResult(image);
        });
        QObject::connect(screen, &PuzzleViewController::replacePhotoRequested, screen, [s, guard](int index) {
            if (!s.pickReplacement) return;
            s.pickReplacement(index, [guard, index](const QImage& image) {
                if (guard) guard->model()->replace(index, image);
            });
        });
        return screen;
    });
}

PuzzleManager* makeStyleLibrary(AppContext* context, std::function<int()> trayCount, std::function<QWidget*()> host)
{
    PuzzleManager::Services s;
    s.settings = context->settings();
    s.workflow = context->workflow();
    s.notifications = context->notifications();
    s.reachability = context->reachability();
    s.endpoints = context->endpoints();
    s.trayCount = std::move(trayCount);
    s.askCellular = [host](std::function<void(bool)> answer) {
        auto* alert =
            new kit::AlertView(kit::tr("network_nowifi"), QString(), kit::tr("Cancel"), {kit::tr("Warning_goon")});
        // Only button index 1 answers true.
        QObject::connect(alert, &kit::AlertView::clicked, alert, [answer](int index) { answer(index == 1); });
        // The host is asked when the alert is shown, so the window need not exist when the library
        // is made.
        alert->showIn(host ? host() : nullptr);
    };
    s.showNoNetwork = [host] {
        auto* alert = new kit::AlertView(kit::tr("IPMMessage1"), QString(), kit::tr("OK"), {});
        alert->showIn(host ? host() : nullptr);
    };
    return new PuzzleManager(s, context);
}

}  // namespace lv::collage
