/*
 * Wires the makeup page to the program through small adapters for navigation, settings, templates
 * and faces. makeMakeupPage builds the adapters first, gives the view model raw pointers to them,
 * builds the page on that view model and at the end makes the page own the adapters. The context
 * may be null, and so may the workflow and settings taken from it. Template unlocks come in by
 * another path, as a notification turned into a call on the view model.
 */
#include "MakeupPageFactory.h"

#include "MakeupPageServices.h"
#include "MakeupPageViewController.h"
#include "MakeupTemplateManager.h"
#include "pointadjust/PointAdjustServices.h"
#include "pointadjust/PointAdjustView.h"
#include "bridge/NivolaManager.h"
#include "common/AppContext.h"
#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"
#include "kit/Alerts.h"
#include "kit/NavigationController.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/reachability.h"

#include <QPointer>

namespace lv::makeup {

namespace {

// Carries the view model's requests to the navigation stack and, for screens opened by name, to
// the callback. The stack and the page are held as QPointers, so calls that need one do nothing
// once it is gone; workflow_ is a plain pointer and must outlive this object.
class NavigationRoutes : public MakeupPageRoutes {
public:
    NavigationRoutes(lv::kit::NavigationController* nav, DataSourceController* workflow, OpenScreen open)
        : nav_(nav), workflow_(workflow), open_(std::move(open)) {}
    // The page is built on a view model that already points at these routes, so it can be set only
    // afterwards; until then alert and dismiss do nothing.
    void setPage(lv::kit::ViewController* page) { page_ = page; }

    void openSaveAndShare(const lv::Image&, bool) override { openScreen("SaveAndShareController"); }
    void openDesignConfirm(const lv::Image&, const QByteArray&) override {
        openScreen("DIYMakeupConfirmViewController");
    }
    void openPromotion(const QUrl& url) override { openScreen("WebViewController", url); }
    void closePromotion() override {}
    void alert(const QString& title) override {
        if (!page_) return;
        auto* a = new lv::kit::AlertView(title, QString(), QStringLiteral("确定"), {}, page_);
        a->showIn(page_);
    }
    void dismiss() override {
        // pop is the fallback for when the stack's own dismiss answers false for this page.
        if (nav_ && page_ && !nav_->dismiss(page_.data())) nav_->pop();
    }
    // False tells the caller that no screen of that name is on the stack. The first match ends the
    // loop, so the list is not walked on after the stack has changed.
    bool popTo(const QString& screen) override {
        if (!nav_) return false;
        for (lv::kit::ViewController* vc : nav_->viewControllers())
            if (vc->screenName() == screen) return nav_->popTo(vc);
        return false;
    }
    void openAlbumClearingStack() override {
        if (!nav_) return;
        nav_->popToRoot(false);
        openScreen("AlbumViewController");
    }
    void backToHomePage() override {
        if (nav_) nav_->popToRoot();
    }
    void setPhotoSource(int source) override {
        if (workflow_) workflow_->setNivolaPhotoSource(DataSourceController::PhotoSource(source));
    }

private:
    void openScreen(const QString& name, const QUrl& url = {}) {
        if (open_) open_(name, url);
    }
    QPointer<lv::kit::NavigationController> nav_;
    QPointer<lv::kit::ViewController> page_;
    DataSourceController* workflow_;
    OpenScreen open_;
};

// Without a config every flag reads false and writes are dropped.
class ConfigSettings : public MakeupPageSettings {
public:
    ConfigSettings(GlobalConfig* config, lv::Reachability* reach) : config_(config), reach_(reach) {}
    bool flag(int key) const override { return config_ && config_->boolForKey(key); }
    void setFlag(int key, bool value) override {
        if (config_) config_->setObject(value, key);
    }
    // With no reachability object the network counts as available.
    bool networkAvailable() const override { return !reach_ || reach_->isReachable(); }

private:
    GlobalConfig* config_;
    lv::Reachability* reach_;
};

// Everything the page's ports point at, deleted with the page.
struct PageParts : QObject {
    // The order of these members matters: they are destroyed in reverse, so the unlock observer
    // goes first, and the template source goes before the manager it was built on.
    std::unique_ptr<MakeupTemplateManager> manager;
    std::unique_ptr<ManagerTemplateSource> templates;
    std::unique_ptr<BridgeFaces> faces;
    std::unique_ptr<NavigationRoutes> routes;
    std::unique_ptr<ConfigSettings> settings;
    std::unique_ptr<BridgeFacePoints> points;
    lv::ScopedObserver unlocked;
};

}  // namespace

// The page comes back without a parent, for the caller to place. The engine is passed by reference
// to two adapters that are kept until the page dies, so it should live at least as long.
lv::kit::ViewController* makeMakeupPage(lv::AppContext* context, NivolaManager& engine,
                                        lv::kit::NavigationController* nav, OpenScreen openScreen) {
    DataSourceController* workflow = context ? context->workflow() : nullptr;
    GlobalConfig* config = context ? context->settings() : nullptr;
    // Has no owner until the setParent at the end, because the page that will own it is made last.
    auto* parts = new PageParts;
    MakeupTemplateManager::Services ms;
    ms.settings = config;
    ms.workflow = workflow;
    ms.notifications = context ? context->notifications() : nullptr;
    parts->manager = std::make_unique<MakeupTemplateManager>(ms);
    parts->manager->start();
    parts->templates = std::make_unique<ManagerTemplateSource>(*parts->manager);
    parts->faces = std::make_unique<BridgeFaces>(engine);
    parts->routes = std::make_unique<NavigationRoutes>(nav, workflow, std::move(openScreen));
    parts->settings = std::make_unique<ConfigSettings>(config, context ? context->reachability() : nullptr);

    MakeupPageViewModel::Services s;
    // Without a workflow these fields keep the defaults of Services.
    if (workflow) {
        s.faceType = int(workflow->nivolaFaceType());
        s.photoSource = int(workflow->nivolaPhotoSource());
        s.faceDetectType = workflow->faceDetectType();
    }
    s.templates = parts->templates.get();
    s.faces = parts->faces.get();
    s.routes = parts->routes.get();
    s.settings = parts->settings.get();
    auto* vm = new MakeupPageViewModel(s);
    // A template granted after coming back from the store applies when its
    // part's bar is still open.
    lv::NotificationCenter& center =
        context && context->notifications() ? *context->notifications() : lv::NotificationCenter::defaultCenter();
    // The block given to runOnTheDispatch may run after the view model is gone, so it carries a
    // QPointer and tests it when it runs.
    QPointer<MakeupPageViewModel> guard(vm);
    parts->unlocked = lv::ScopedObserver(
        center, center.addObserver(QString::fromLatin1(kTemplateUnlocked), nullptr, [guard](const lv::Notification& n) {
            // Read out here and copied into the inner block, since `n` is a reference and cannot
            // be counted on after this call.
            const QString part = n.userInfo.value("function").toString();
            const qint64 id = n.userInfo.value("templateId").toLongLong();
            lv::runOnTheDispatch(guard.data(), [guard, part, id] {
                if (guard) guard->makeupTemplateUnlocked(part, id);
            });
        }));
    auto* page = new MakeupPageViewController(vm);
    // Has to come before the page is used, or its alerts and its closing would find no page.
    parts->routes->setPage(page);
    parts->points = std::make_unique<BridgeFacePoints>(engine);
    // These are raw pointers into `parts`, good for as long as the page keeps it.
    attachPointAdjusting(page, {parts->points.get(), parts->settings.get(), nullptr, nullptr});
    // A QObject's children are deleted after its own destructor body has run, so the ports still
    // stand while the page's body runs.
    parts->setParent(page);
    return page;
}

}  // namespace lv::makeup
