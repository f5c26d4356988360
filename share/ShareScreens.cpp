/*
 * Registers factories for the compose, invitation and result screens, and puts up the share sheet
 * for a single picture. Each factory keeps its own copy of the services and, per request, fills a
 * view model's callbacks, builds the model and then the screen around it. Because the callbacks
 * exist before the screen does, they reach it through a shared guarded pointer that is filled in
 * last. The objects behind the raw pointers in the services have to outlive the router's
 * factories.
 */
#include "ShareScreens.h"

#include "base/BaseViewController.h"
#include "common/AppContext.h"
#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"
#include "compose/SNSShareViewController.h"
#include "invite/InvitationViewController.h"
#include "kit/Assets.h"
#include "kit/NavigationController.h"
#include "platform/paths.h"
#include "platform/reachability.h"
#include "result/SaveAndShareController.h"
#include "sheet/ShareActivity.h"
#include "sheet/ShareSheetAnswers.h"

#include <QDateTime>
#include <QPointer>
#include <QTimer>

namespace lv::share {

namespace {

// Owns a result screen's routes for as long as the screen lives.
struct RoutesHolder : QObject {
    // Handed to the view model as a raw pointer, so the holder keeps it alive by becoming a child
    // of the screen.
    std::unique_ptr<SaveAndShareRoutes> routes;
};

// What the share screens' view models share: the share centre and its
// product site, the network, events, texts and the score prompt on `screen`.
template <class Services, class Screen>
void fillShareServices(Services& vs, const ShareScreenServices& s, std::shared_ptr<QPointer<Screen>> screen)
{
    vs.center = s.center;
    Reachability* reach = s.context ? s.context->reachability() : nullptr;
    // With no reachability object the network counts as available, so sharing is not blocked by a
    // missing context.
    vs.isOnline = [reach] { return !reach || reach->isReachable(); };
    shell::Analytics* analytics = s.analytics;
    vs.event = [analytics](const QString& e) {
        if (analytics) analytics->event(e);
    };
    vs.tr = [](const QString& key) { return kit::tr(key); };
    if (s.center) vs.productSite = s.center->config().productSite;
    GlobalConfig* settings = s.context ? s.context->settings() : nullptr;
    // Captures the shared pointer, not its present value, which is still null here. The check at
    // call time covers both a call before the screen is built and one after it has been deleted.
    vs.showScoreMessage = [screen, settings, analytics] {
        if (*screen && settings) (*screen)->showScoreMessage(*settings, analytics, QDateTime::currentSecsSinceEpoch());
    };
}

// Adds the factory for the result screen. It calls `s.result.routes` without testing it, and an
// empty std::function throws when called, so the caller must check that it is set.
void registerResultScreen(shell::ScreenRouter* router, const ShareScreenServices& s)
{
    router->add(QStringLiteral("SaveAndShareController"), [s](const shell::ScreenRequest& r) -> kit::ViewController* {
        DataSourceController* workflow = s.context ? s.context->workflow() : nullptr;
        GlobalConfig* settings = s.context ? s.context->settings() : nullptr;
        auto* holder = new RoutesHolder;
        // Each request gets a fresh routes object, so two result screens do not share one.
        holder->routes = s.result.routes();
        SaveAndShareViewModel::Services vs;
        vs.workflow = workflow;
        vs.analytics = s.analytics;
        vs.shareCenter = s.center;
        vs.makeShareApi = s.makeShareApi;
        vs.routes = holder->routes.get();
        vs.saver = s.result.saver;
        // Only bit 0 of the flags is passed on: 1 or 3 means the photo was saved already, 0 or 2
        // that it was not.
        auto* vm = new SaveAndShareViewModel(r.photo, r.flags & 1, vs, r.saved);
        auto screenRef = std::make_shared<QPointer<SaveAndShareController>>();
        // Works on a copy of the registered promotion services. The fields set below are
        // overwritten for this screen, while the rest stay as the caller supplied them.
        SaveAndSharePromotion::Services ps = s.result.promotion;
        ps.settings = settings;
        ps.workflow = workflow;
        ps.documentsDir = lv::Sandbox::documentsDir();
        ps.event = [analytics = s.analytics](const QString& name, const QString& label) {
            if (!analytics) return;
            // An event without a label is sent by name alone, so no empty "label" parameter is
            // attached to it.
            if (label.isEmpty())
                analytics->event(name);
            else
                analytics->event(name, {{QStringLiteral("label"), label}});
        };
        // Answers false when the screen is gone, which tells the promotion that the link was not
        // taken.
        ps.openAppWithUrl = [screenRef](const QUrl& url) { return *screenRef && (*screenRef)->openAppWithUrl(url); };
        ps.makeShareApi = s.makeShareApi;
        ps.showScoreMessage = [screenRef, settings, analytics = s.analytics] {
            if (*screenRef && settings)
                (*screenRef)->showScoreMessage(*settings, analytics, QDateTime::currentSecsSinceEpoch());
        };
        auto* promotion = new SaveAndSharePromotion(ps, r.photo);
        auto* screen = new SaveAndShareController(vm, nullptr, promotion, s.result.webViews);
        *screenRef = screen;
        // Until this line the holder has no owner. As a child it is deleted with the screen, and
        // the routes go with it.
        holder->setParent(screen);
        return screen;
    });
}

}  // namespace

void registerShareScreens(shell::ScreenRouter* router, ShareScreenServices s)
{
    router->add(QStringLiteral("SNSShareViewController"), [s](const shell::ScreenRequest& r) -> kit::ViewController* {
        auto screen = std::make_shared<QPointer<SNSShareViewController>>();
        SNSShareViewModel::Services vs;
        fillShareServices(vs, s, screen);
        DataSourceController* workflow = s.context ? s.context->workflow() : nullptr;
        vs.sinaShareMessage = [workflow] { return workflow ? workflow->sinaShareMessage() : QString(); };
        vs.picture = [](const QString& name) { return lv::Image(kit::image(name).toImage()); };
        // Pops only while the page exists and sits in a navigation controller, so a late close
        // does nothing. The pop acts on whatever is on top of that stack.
        vs.close = [screen] {
            if (*screen && (*screen)->navigationController()) (*screen)->navigationController()->pop(true);
        };
        // Anything other than QZone, including an unset type, is composed as a Weibo post.
        const ShareType type = r.type == ShareTypeQZone ? ShareTypeQZone : ShareTypeSinaWeibo;
        auto* vm = new SNSShareViewModel(vs, type, r.photo, r.title);
        // An empty callback is not passed on, so the model is not handed a function that would
        // throw when called.
        if (r.finished) vm->setShareSuccessfulCB(r.finished);
        *screen = new SNSShareViewController(vm);
        return screen->data();
    });
    router->add(QStringLiteral("InvitationViewController"), [s](const shell::ScreenRequest& r) -> kit::ViewController* {
        auto screen = std::make_shared<QPointer<InvitationViewController>>();
        InvitationViewModel::Services vs;
        fillShareServices(vs, s, screen);
        vs.makeShareApi = s.makeShareApi;
        vs.recommendIcon = [] { return lv::Image(kit::image("recommendicon").toImage()); };
        vs.sms = s.sms;
        *screen = new InvitationViewController(new InvitationViewModel(vs, r.title, r.message));
        return screen->data();
    });
    // The result screen is optional: without a routes maker its name stays unregistered.
    if (s.result.routes) registerResultScreen(router, s);
}

QWidget* showImageShareSheet(QWidget* host, const lv::Image& picture,
                             std::function<ShareApi*(const lv::Image&, QObject*)> makeShareApi, ShareCenter* center)
{
    // Callers must expect null: with no host or no picture, no sheet is created.
    if (!host || picture.isNull()) return nullptr;
    ShareActivityViewModel::Services ss;
    ss.makeShareApi = std::move(makeShareApi);
    ss.sharePicture = [] { return lv::Image(kit::image(QStringLiteral("share_normal")).toImage()); };
    auto* sheet = new ShareActivity(new ShareActivityViewModel(ss), host);
    if (center) {
        // The answer to a share can arrive after the host has gone. The guarded pointer is then
        // null, both casts below yield null, and the toast is skipped.
        QPointer<QWidget> owner(host);
        new ShareSheetAnswers(center, sheet, [owner](const QString& message) {
            QWidget* w = owner;
            // When the host is a navigation controller the toast belongs on its top screen. A
            // plain widget that is not a BaseViewController gets no toast.
            if (auto* nav = qobject_cast<kit::NavigationController*>(w)) w = nav->topViewController();
            if (auto* screen = qobject_cast<shell::BaseViewController*>(w)) screen->showToast(kit::tr(message));
        });
    }
    // The sheet is also the context of the connection and the timer, so if the host deletes it
    // within the 500 ms, the delayed delete does not fire.
    QObject::connect(sheet->model(), &ShareActivityViewModel::shownChanged, sheet, [sheet](bool shown) {
        // Gone once it has slid out.
        if (!shown) QTimer::singleShot(500, sheet, &QObject::deleteLater);
    });
    sheet->showImage(picture);
    return sheet;
}

}  // namespace lv::share
