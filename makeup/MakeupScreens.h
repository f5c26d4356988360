#pragma once
// Makes the makeup page for the program: the view model over the process's
// template manager, the face engine manager it is given, the settings and the navigation
// stack the page lives on. Screens of other subsystems (save-and-share, the
// design confirm screen, the album grid, the promotion page) are opened by
// name through `openScreen`.
#include <QString>
#include <QUrl>

#include "delegate/ScreenRouter.h"
#include "platform/image.h"
#include "platform/web_view.h"
#include "web/WebViewModel.h"

#include <functional>

namespace lv {
class AppContext;
}
namespace lv::kit {
class NavigationController;
class ViewController;
}  // namespace lv::kit

class NivolaManager;
class QWidget;

namespace lv::share {
class ShareApi;
class ShareCenter;
}  // namespace lv::share

namespace lv::makeup {

using OpenScreen = std::function<void(const QString& screen, const QUrl& url)>;
// Opens the result screen with the finished picture; `saved`: already in the
// album; `savedThere` is told when the result screen saved it.
using OpenResult = std::function<void(const lv::Image& picture, bool saved, std::function<void(bool)> savedThere)>;

// Shows the share sheet of `picture` over `host`.
using ShareImage = std::function<void(QWidget* host, const lv::Image& picture)>;

// The share side of the locked templates' promotion page: the page's share
// commands and transfers run through a ShareApi made for the rendered look,
// signed loads go to the program's own hosts only, and the share centre's
// answers come to the page while the promotion is open.
struct PromotionShares {
    std::function<lv::share::ShareApi*(const lv::Image& image, QObject* parent)> makeShareApi;
    lv::share::ShareCenter* center = nullptr;
    QStringList trustedHosts;
    std::function<lv::shell::SignedRequest(const QUrl&)> sign;
};

// `engine`: the face engine manager the page renders through (the program's).
// `webViews`: the browser of the locked templates' promotion page (without
// one the page opens by name).
lv::kit::ViewController* makeMakeupPage(lv::AppContext* context, NivolaManager& engine,
                                        lv::kit::NavigationController* nav, OpenScreen openScreen,
                                        lv::WebViewFactory webViews = {}, const QString& imageFileName = {},
                                        OpenResult openResult = {}, lv::shell::Analytics* analytics = nullptr,
                                        ShareImage share = {}, PromotionShares promotionShares = {});

// The makeup subsystem's screens, for the program to register: the makeup
// page ("MakeupPageViewController", made from a request's `fileName`) over
// `engine`; the screens it leads to open through the same router on the
// navigation `navigation` gives (the result screen as "SaveAndShareController"
// with the picture as `photo`, flags bit 0 "already saved").
struct MakeupScreenServices {
    lv::AppContext* context = nullptr;
    NivolaManager* engine = nullptr;  // required
    lv::WebViewFactory webViews;      // the promotion page's browser
    std::function<lv::kit::NavigationController*()> navigation;
    lv::shell::Analytics* analytics = nullptr;  // the page's events ("makeup_unlocked", ...); may be null
    ShareImage share;                           // the share sheet of a rendered look
    PromotionShares promotionShares;            // empty: the promotion page's share commands do nothing
};
void registerMakeupScreens(lv::shell::ScreenRouter* router, MakeupScreenServices services);

}  // namespace lv::makeup
