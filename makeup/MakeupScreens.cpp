#include "MakeupScreens.h"

#include "MakeupTemplateManager.h"
#include "base/LinkRules.h"
#include "bridge/NivolaManager.h"
#include "common/AppContext.h"
#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"
#include "common/ZNPersistent.h"
#include "custompanel/CustomPanelView.h"
#include "kit/Alerts.h"
#include "kit/Assets.h"
#include "kit/Hud.h"
#include "kit/NavigationController.h"
#include "makeupconfirm/DIYMakeupConfirmViewController.h"
#include "makeuppage/MakeupPageServices.h"
#include "makeuppage/MakeupPageViewController.h"
#include "makeuppage/MakeupSaveAndShare.h"
#include "platform/deployment_config.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/photo_library.h"
#include "platform/reachability.h"
#include "platform/url_opener.h"
#include "pointadjust/PointAdjustServices.h"
#include "pointadjust/PointAdjustView.h"
#include "promotion/PromotionView.h"
#include "recommendpanel/RecommendMakeupPanelView.h"
#include "server/lvs_manager.h"
#include "services/PromotionPageSession.h"
#include "services/ShareCenterAnswers.h"
#include "templaterating/PostTemplateBar.h"

#include <QPointer>

#include <memory>

namespace lv::makeup {

namespace {

class NavigationRoutes : public MakeupPageRoutes {
public:
    NavigationRoutes(lv::kit::NavigationController* nav, DataSourceController* workflow, OpenScreen open,
                     OpenResult openResult)
        : nav_(nav), workflow_(workflow), open_(std::move(open)), openResult_(std::move(openResult))
    {
    }
    void setPage(lv::kit::ViewController* page, MakeupPageViewModel* model)
    {
        page_ = page;
        model_ = model;
        saver_ = new MakeupSaveAndShare(
            lv::PhotoAlbum(), lv::PhotoLibraryManager::kProductAlbumName,
            [this](const lv::Image&, bool) { openScreen(QStringLiteral("SaveAndShareController")); }, page);
    }

    // The look goes into the photo album, then the result screen opens.
    // The result screen saves the look into the album (once) and tells the
    // page; without one the look is written here first.
    void openSaveAndShare(const lv::Image& image, bool alreadySaved) override
    {
        if (openResult_) {
            QPointer<MakeupPageViewModel> model = model_;
            openResult_(image, alreadySaved, [model](bool done) {
                if (model) model->saveAndShareDataUpdateWithSave(done);
            });
            return;
        }
        if (saver_) saver_->save(image, alreadySaved, model_.data());
    }
    // The confirm screen goes on the page's stack; "继续" hands the picture
    // and the look to every post composer on it.
    void openDesignConfirm(const lv::Image& image, const QByteArray& lookText) override
    {
        if (!nav_) return;
        QPointer<lv::kit::NavigationController> nav = nav_;
        DIYMakeupConfirmViewModel::Services cs;
        // The composer reached: the flow goes back to it when the confirm screen closes.
        auto composer = std::make_shared<QPointer<lv::kit::ViewController>>();
        cs.makeupFinished = [nav, composer](const lv::Image& picture, const QByteArray& look) {
            int reached = 0;
            if (!nav) return reached;
            for (lv::kit::ViewController* vc : nav->viewControllers())
                if (vc->screenName().section(QStringLiteral("::"), -1) == QLatin1String("SocialSendToViewController") &&
                    QMetaObject::invokeMethod(vc, "makeupFinished", Q_ARG(lv::Image, picture),
                                              Q_ARG(QByteArray, look))) {
                    ++reached;
                    *composer = vc;
                }
            return reached;
        };
        QPointer<lv::kit::ViewController> page = page_;
        cs.dismiss = [nav, page, composer] {
            if (!nav) return;
            if (*composer) {
                nav->popTo(composer->data(), true);
                return;
            }
            if (page && !nav->dismiss(page.data())) nav->popToRoot();
        };
        cs.openAlbum = [this] { openScreen("AlbumViewController"); };
        auto* confirm = new DIYMakeupConfirmViewController(new DIYMakeupConfirmViewModel(image, lookText, cs));
        nav_->push(confirm);
    }
    // The share sheet of the rendered look.
    void openShare(const lv::Image& picture)
    {
        if (share_ && nav_)
            share_(nav_, picture);
        else
            openScreen("ShareActivity");
    }
    void setShare(ShareImage share) { share_ = std::move(share); }
    // The promotion page over the page (by name without a browser).
    void openPromotion(const QUrl& url) override
    {
        if (!webViews_ || !page_ || !model_) {
            openScreen("WebViewController", url);
            return;
        }
        closePromotion();
        QPointer<MakeupPageViewModel> model = model_;
        PromotionViewModel::Services ps;
        ps.storeHost = storeHost_;
        // Only web and store links leave the program (the platform's opener refuses the rest).
        ps.openExternal = [](const QUrl& u) { lv::DesktopUrlOpener().open(u); };
        ps.tryUnlock = [model] {
            if (model) model->tryUnlockTemplate();
        };
        auto* vm = new PromotionViewModel(ps, model_->lockedTemplateId());
        QObject::connect(vm, &PromotionViewModel::unlockRequested, model_.data(),
                         &MakeupPageViewModel::unlockTemplateByCommand);
        QObject::connect(vm, &PromotionViewModel::closeRequested, model_.data(), &MakeupPageViewModel::closePromotion);
        QWidget* host = nav_ ? static_cast<QWidget*>(nav_.data()) : page_.data();
        promotion_ = new PromotionView(vm, webViews_, host);
        attachShares(promotion_, vm);
        promotion_->show();
        promotion_->raise();
        promotion_->load(url);
    }
    // Later: the close may come from the overlay's own button or page. A
    // running upload is cancelled first.
    void closePromotion() override
    {
        if (!promotion_) return;
        if (session_) session_->cancelUpload();
        promotion_->hide();
        promotion_->deleteLater();
        promotion_ = nullptr;
    }
    // After a successful share: the promotion page's follow-up page.
    void followPromotionShare() override
    {
        if (promotion_ && session_) session_->followShare();
    }
    void setPromotionShares(PromotionShares shares, NivolaManager* engine, MakeupAnalytics* analytics)
    {
        shares_ = std::move(shares);
        engine_ = engine;
        analytics_ = analytics;
    }
    void setPromotion(lv::WebViewFactory webViews, QString storeHost)
    {
        webViews_ = std::move(webViews);
        storeHost_ = std::move(storeHost);
    }
    void alert(const QString& title) override
    {
        if (!page_) return;
        auto* a = new lv::kit::AlertView(title, QString(), lv::kit::tr(QStringLiteral("OK")), {}, page_);
        a->showIn(page_);
    }
    void dismiss() override
    {
        if (nav_ && page_ && !nav_->dismiss(page_.data())) nav_->pop();
    }
    // The first screen of that name on the stack: the name it was opened by,
    // else its class without the namespace.
    bool popTo(const QString& screen) override
    {
        if (!nav_) return false;
        for (lv::kit::ViewController* vc : nav_->viewControllers())
            if (lv::shell::ScreenRouter::nameOf(vc) == screen ||
                vc->screenName().section(QStringLiteral("::"), -1) == screen)
                return nav_->popTo(vc);
        return false;
    }
    void openAlbumClearingStack() override
    {
        if (!nav_) return;
        nav_->popToRoot(false);
        openScreen("AlbumViewController");
    }
    void backToHomePage() override
    {
        if (nav_) nav_->popToRoot();
    }
    void setPhotoSource(int source) override
    {
        if (workflow_) workflow_->setNivolaPhotoSource(DataSourceController::PhotoSource(source));
    }

private:
    void openScreen(const QString& name, const QUrl& url = {})
    {
        if (open_) open_(name, url);
    }
    // The overlay's share side, living as long as it: share commands for the
    // rendered look and its face, the upload box and download progress,
    // follow-up pages, and the share centre's answers meanwhile.
    void attachShares(PromotionView* view, PromotionViewModel* vm)
    {
        if (!shares_.makeShareApi) return;
        share::PromotionPageSession::Services ss;
        ss.makeShareApi = shares_.makeShareApi;
        ss.trustedHosts = shares_.trustedHosts;
        ss.sign = shares_.sign;
        if (analytics_)
            ss.event = [a = analytics_](const QString& name, const QString& label) { a->event(name, label); };
        session_ = new share::PromotionPageSession(std::move(ss), view);
        QPointer<MakeupPageViewModel> model = model_;
        // The unlock command as the share layer reads it ("/unlock" in the
        // path): with no id or the locked template's.
        session_->setUnlock([model](const QVariantMap& query) {
            const qint64 id = query.value(QStringLiteral("id")).toLongLong();
            if (model && (id == 0 || id == model->lockedTemplateId())) model->unlockTemplateByCommand();
        });
        NivolaManager* engine = engine_;
        QPointer<share::PromotionPageSession> session = session_;
        QPointer<PromotionView> overlay = view;
        vm->setCommandHandler([engine, session, overlay](const QUrl& url) {
            if (!session) return false;
            const QUrl page = overlay && overlay->webView() ? overlay->webView()->url() : QUrl();
            if (!engine) return session->handleNavigation(url, page, {}, {}, {});
            return session->handleNavigation(url, page, engine->resultImage(), engine->faceRect(),
                                             engine->featurePoints());
        });
        QObject::connect(session_, &share::PromotionPageSession::uploadPanel, view, &PromotionView::showUploadBox);
        QObject::connect(view, &PromotionView::uploadCancelled, session_, &share::PromotionPageSession::cancelUpload);
        QObject::connect(session_, &share::PromotionPageSession::downloadProgress, view,
                         &PromotionView::showDownloading);
        QObject::connect(session_, &share::PromotionPageSession::loadRequested, view,
                         [view](const share::PromotionPageSession::Load& l) {
                             view->loadRequest(l.url, l.post, l.body, l.headers);
                         });
        // The overlay lives on the navigation stack; the page may go first.
        QPointer<lv::kit::ViewController> page = page_;
        QObject::connect(session_, &share::PromotionPageSession::alertRequested, view,
                         [page](const QString& title, const QString& message, const QString& button) {
                             if (!page) return;
                             auto* a = new lv::kit::AlertView(lv::kit::tr(title), message, lv::kit::tr(button), {},
                                                              page.data());
                             a->showIn(page.data());
                         });
        QObject::connect(session_, &share::PromotionPageSession::shareSucceeded, model_.data(),
                         &MakeupPageViewModel::onShareSuccessful);
        new share::ShareCenterAnswers(
            shares_.center,
            [model, page](const share::ShareResponse& r) {
                if (page && !r.promptMessage.isEmpty())
                    lv::kit::TipDisplay::show(page, lv::kit::tr(r.promptMessage), 2.0);
                if (model) model->shareAnswered(int(r.shareType), int(r.statusCode));
            },
            false, view);
    }
    QPointer<lv::kit::NavigationController> nav_;
    QPointer<lv::kit::ViewController> page_;
    QPointer<MakeupPageViewModel> model_;
    QPointer<MakeupSaveAndShare> saver_;
    QPointer<PromotionView> promotion_;
    QPointer<share::PromotionPageSession> session_;
    PromotionShares shares_;
    NivolaManager* engine_ = nullptr;
    MakeupAnalytics* analytics_ = nullptr;
    lv::WebViewFactory webViews_;
    ShareImage share_;
    QString storeHost_;
    DataSourceController* workflow_;
    OpenScreen open_;
    OpenResult openResult_;
};

class ConfigSettings : public MakeupPageSettings {
public:
    ConfigSettings(GlobalConfig* config, lv::Reachability* reach) : config_(config), reach_(reach) {}
    bool flag(int key) const override { return config_ && config_->boolForKey(key); }
    void setFlag(int key, bool value) override
    {
        if (config_) config_->setObject(value, key);
    }
    bool networkAvailable() const override { return !reach_ || reach_->isReachable(); }

private:
    GlobalConfig* config_;
    lv::Reachability* reach_;
};

// The page's events through the program's analytics.
class PageAnalytics : public MakeupAnalytics {
public:
    explicit PageAnalytics(lv::shell::Analytics* a) : a_(a) {}
    void event(const QString& name, const QString& label) override
    {
        if (a_) a_->event(name, label.isNull() ? QVariantMap() : QVariantMap{{QStringLiteral("label"), label}});
    }
    void eventWithAttributes(const QString& name, const QVariantMap& attributes) override
    {
        if (a_) a_->event(name, attributes);
    }

private:
    lv::shell::Analytics* a_;
};

// Everything the page's ports point at, deleted with the page.
struct PageParts : QObject {
    std::unique_ptr<PageAnalytics> analytics;
    std::unique_ptr<MakeupTemplateManager> manager;
    std::unique_ptr<ManagerTemplateSource> templates;
    std::unique_ptr<BridgeFaces> faces;
    std::unique_ptr<NavigationRoutes> routes;
    std::unique_ptr<ConfigSettings> settings;
    std::unique_ptr<BridgeFacePoints> points;
};

// The page's own template manager (started) over the context's settings,
// workflow, notices and index lock, with the page's events.
void startTemplateManager(PageParts* parts, lv::AppContext* context, lv::shell::Analytics* analytics)
{
    MakeupTemplateManager::Services ms;
    ms.settings = context ? context->settings() : nullptr;
    ms.workflow = context ? context->workflow() : nullptr;
    ms.notifications = context ? context->notifications() : nullptr;
    if (context) {
        ms.indexLock = context->templateIndexLock();
        ms.endpoints = context->endpoints();
    }
    if (analytics) {
        parts->analytics = std::make_unique<PageAnalytics>(analytics);
        ms.analytics = [a = parts->analytics.get()](const QString& e, const QString& label) { a->event(e, label); };
    }
    parts->manager = std::make_unique<MakeupTemplateManager>(ms);
    parts->manager->start();
    parts->templates = std::make_unique<ManagerTemplateSource>(*parts->manager);
}

// The page's view model over the parts' ports and what the workflow says of
// the photo (its face type, source, detection and a post's look).
MakeupPageViewModel::Services pageServices(PageParts* parts, lv::AppContext* context, const QString& imageFileName,
                                           int recommendedCount)
{
    DataSourceController* workflow = context ? context->workflow() : nullptr;
    MakeupPageViewModel::Services s;
    if (workflow) {
        s.faceType = int(workflow->nivolaFaceType());
        s.photoSource = int(workflow->nivolaPhotoSource());
        s.faceDetectType = workflow->faceDetectType();
        // A post's makeup comes with its look.
        if (const auto post = workflow->makeupTemplate()) s.postLook = post->templateData;
    }
    s.recommendedCount = recommendedCount;
    s.imageFileName = imageFileName;
    s.recordRecentFile = [context](const QString& name) {
        if (context) context->recentFiles()->addRecentFile(name);
    };
    s.templates = parts->templates.get();
    s.analytics = parts->analytics.get();
    s.faces = parts->faces.get();
    s.routes = parts->routes.get();
    s.settings = parts->settings.get();
    return s;
}

// A post's makeup: rate it or share the look instead of the part menus.
void attachPostTemplateBar(MakeupPageViewController* page, PageParts* parts, lv::AppContext* context)
{
    DataSourceController* workflow = context ? context->workflow() : nullptr;
    QPointer<MakeupPageViewModel> guard(page->model());
    PostTemplateBarViewModel::Services bs;
    bs.manager = context ? context->communityManager() : nullptr;
    bs.reachability = context ? context->reachability() : nullptr;
    bs.postTemplate = [workflow] { return workflow ? workflow->makeupTemplate() : nullptr; };
    bs.resultImage = [guard] { return guard ? guard->resultImage() : lv::Image(); };
    auto* bar = new PostTemplateBar(new PostTemplateBarViewModel(bs));
    QObject::connect(bar->model(), &PostTemplateBarViewModel::shareRequested, page,
                     [routes = parts->routes.get()](const lv::Image& picture) { routes->openShare(picture); });
    QObject::connect(page, &lv::kit::ViewController::disappeared, bar->model(),
                     &PostTemplateBarViewModel::pageWillDisappear);
    page->setPostTemplateBar(bar);
}

// Try-on's recommended makeups on the page: their looks from the community,
// their tutorials through `openTutorial`; adjusting the face's points closes
// their panels and puts them back after (through `adjust`).
void attachRecommended(MakeupPageViewController* page, PageParts* parts, lv::AppContext* context,
                       const RecommendMakeupPanelViewModel::Items& recommended, const OpenScreen& openTutorial,
                       PointAdjustingPorts& adjust)
{
    lv::server::LVSManager* community = context ? context->communityManager() : nullptr;
    RecommendMakeupPanelViewModel::Services rs;
    rs.lookData = [community](const QString& mid) {
        return community ? community->makeupTemplate(mid) : std::optional<QByteArray>();
    };
    rs.openTutorial = [openTutorial](const QUrl& url, const QString&) {
        // The community's web course page with the more-makeup-tips bar.
        if (openTutorial) openTutorial("LVSWebrowserViewController", url);
    };
    rs.templates = parts->templates.get();
    rs.workflow = context ? context->workflow() : nullptr;
    auto* rvm = new RecommendMakeupPanelViewModel(page->model(), recommended, rs);
    if (community)
        QObject::connect(community, &lv::server::LVSManager::taskCompleted, rvm,
                         &RecommendMakeupPanelViewModel::refreshIcons);
    attachRecommendMakeups(
        page, new RecommendMakeupPanelView(rvm, page, community, context ? context->memoryImageCache() : nullptr));
    QPointer<RecommendMakeupPanelViewModel> panels(rvm);
    adjust.closeRecommendPanels = [panels] {
        if (panels) panels->closeAllPanels();
    };
    adjust.resetRecommendPanel = [panels] {
        if (panels) panels->resetPanel();
    };
}

}  // namespace

lv::kit::ViewController* makeMakeupPage(lv::AppContext* context, NivolaManager& engine,
                                        lv::kit::NavigationController* nav, OpenScreen openScreen,
                                        lv::WebViewFactory webViews, const QString& imageFileName,
                                        OpenResult openResult, lv::shell::Analytics* analytics, ShareImage share,
                                        PromotionShares promotionShares)
{
    DataSourceController* workflow = context ? context->workflow() : nullptr;
    auto* parts = new PageParts;
    startTemplateManager(parts, context, analytics);
    parts->faces = std::make_unique<BridgeFaces>(engine);
    const OpenScreen openTutorial = openScreen;
    parts->routes = std::make_unique<NavigationRoutes>(nav, workflow, std::move(openScreen), std::move(openResult));
    parts->settings = std::make_unique<ConfigSettings>(context ? context->settings() : nullptr,
                                                       context ? context->reachability() : nullptr);
    // Try-on carries the server's recommended makeups.
    const bool tryOn = workflow && int(workflow->nivolaFaceType()) == MakeupPageViewModel::TryOn;
    const RecommendMakeupPanelViewModel::Items recommended =
        tryOn ? RecommendMakeupPanelViewModel::itemsOf(workflow->recommendMakeups())
              : RecommendMakeupPanelViewModel::Items();
    const MakeupPageViewModel::Services s = pageServices(parts, context, imageFileName, int(recommended.size()));
    auto* vm = new MakeupPageViewModel(s);
    // A template granted after coming back from the store (by this page's
    // manager or by another one over the same index, which this one's lists
    // have learnt of first) applies when its part's bar is still open.
    QObject::connect(parts->manager.get(), &MakeupTemplateManager::templateUnlocked, vm,
                     &MakeupPageViewModel::makeupTemplateUnlocked);
    auto* page = new MakeupPageViewController(vm);
    attachCustomPanel(page);
    parts->routes->setPage(page, vm);
    parts->routes->setShare(std::move(share));
    parts->routes->setPromotionShares(std::move(promotionShares), &engine, parts->analytics.get());
    // The app store's web host marks the promotion page's store links: the
    // program's one store host unless the makeup page is given its own.
    parts->routes->setPromotion(
        std::move(webViews), lv::DeploymentConfig::string(QStringLiteral("makeup/storeHost"), lv::shell::storeHost()));
    if (s.faceType == MakeupPageViewModel::PostMakeup) attachPostTemplateBar(page, parts, context);
    PointAdjustingPorts adjust{nullptr, parts->settings.get(), parts->analytics.get(), nullptr, {}, {}};
    if (!recommended.isEmpty()) attachRecommended(page, parts, context, recommended, openTutorial, adjust);
    parts->points = std::make_unique<BridgeFacePoints>(engine);
    adjust.points = parts->points.get();
    attachPointAdjusting(page, std::move(adjust));
    parts->setParent(page);
    return page;
}

void registerMakeupScreens(lv::shell::ScreenRouter* router, MakeupScreenServices s)
{
    router->add(QStringLiteral("MakeupPageViewController"), [router, s](const lv::shell::ScreenRequest& r) {
        auto openScreen = [router, nav = s.navigation](const QString& screen, const QUrl& url) {
            lv::shell::ScreenRequest req(screen);
            req.url = url;
            if (screen == QLatin1String("LVSWebrowserViewController")) {
                // A tutorial: no course, the more-tips bar, in a stack of its own.
                req.type = 2;
                req.modal = true;
            }
            router->open(nav(), req);
        };
        auto openResult = [router, nav = s.navigation](const lv::Image& picture, bool saved,
                                                       std::function<void(bool)> savedThere) {
            lv::shell::ScreenRequest req(QStringLiteral("SaveAndShareController"));
            req.photo = picture;
            req.flags = saved ? 1 : 0;
            req.saved = std::move(savedThere);
            router->open(nav(), req);
        };
        return makeMakeupPage(s.context, *s.engine, s.navigation(), openScreen, s.webViews, r.fileName, openResult,
                              s.analytics, s.share, s.promotionShares);
    });
}

}  // namespace lv::makeup
