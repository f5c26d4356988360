/*
 * Takes the application from launch through its moves between background and foreground, joining
 * the services and hooks in the options to the screens. Control runs from launch, which shows the
 * window and sets a timer, through startup, which may present a promotion, to launchFinished,
 * which builds the home screen and its navigation controller. The flags started_ and launched_
 * keep the last two steps from running twice. A push that comes before the home screen waits in
 * keptPayload_ until the launch ends. Screens are made by name through the router, whose factories
 * the constructor registers.
 */
#include "delegate/AppDelegate.h"

#include "common/AppContext.h"
#include "common/DataSourceController.h"
#include "common/GlobalConfig.h"
#include "home/HomeViewController.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "placeholder/PlaceholderViewController.h"
#include "platform/dispatch.h"
#include "platform/leftovers.h"
#include "platform/notification_center.h"
#include "platform/paths.h"
#include "platform/reachability.h"
#include "platform/user_defaults.h"
#include "rightwarning/RightWarningViewController.h"
#include "web/WebViewController.h"
#include "welcome/WelcomeViewController.h"

#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace lv::shell {
namespace {

// The workflow state of the context, through the shell's port.
class ContextWorkflow : public Workflow {
public:
    // The controller is not owned and may be null: the setters then do nothing and faceType gives
    // 0.
    explicit ContextWorkflow(DataSourceController* d) : d_(d) {}
    void setFaceType(int f) override
    {
        if (d_) d_->setNivolaFaceType(DataSourceController::FaceType(f));
    }
    int faceType() const override { return d_ ? int(d_->nivolaFaceType()) : 0; }
    void setPhotoSource(int s) override
    {
        if (d_) d_->setNivolaPhotoSource(DataSourceController::PhotoSource(s));
    }
    void setPuzzleSelectMode(int m) override
    {
        if (d_) d_->setPuzzlePhotoSelectMode(m);
    }

private:
    DataSourceController* d_;
};

// The launch screen: the launch picture, a spinner turning once per 0.8 s
// and the loading text.
class LaunchView : public QWidget {
public:
    explicit LaunchView(QWidget* parent) : QWidget(parent)
    {
        // A turn takes 20 ticks of 18 degrees, and 20 x 40 ms is 800 ms. With animations off the
        // timer is not started and the spinner stands still.
        spin_.setInterval(kit::animationsEnabled() ? 40 : 0);
        QObject::connect(&spin_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 18) % 360;  // 360 degrees per 0.8 s
            update();
        });
        if (kit::animationsEnabled()) spin_.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The taller picture is used from a height of 568 on; the chosen one is stretched to the
        // window.
        QPixmap bg = kit::image(height() >= 568 ? "LaunchImage-568h" : "LaunchImage");
        if (!bg.isNull())
            p.drawPixmap(rect(), bg);
        else
            p.fillRect(rect(), Qt::white);
        QPixmap spinner = kit::image("common_loading");
        const QPointF c(width() / 2.0, height() - 110);
        p.save();
        // The origin is moved to the spinner's centre before rotating, and the picture is drawn
        // from -17.5 to 17.5 around it. Otherwise it would swing about the window's corner.
        p.translate(c);
        p.rotate(angle_);
        p.drawPixmap(QRectF(-17.5, -17.5, 35, 35), spinner, spinner.rect());
        // The text below is placed in window coordinates, so the shift and rotation must be undone
        // first.
        p.restore();
        QFont f = font();
        f.setPixelSize(14);
        p.setFont(f);
        p.setPen(kit::colorWith("cc84ba"));
        p.drawText(QRect(0, int(c.y()) + 24, width(), 24), Qt::AlignCenter, kit::tr("startup_loading"));
    }

private:
    QTimer spin_;
    int angle_ = 0;
};

}  // namespace

AppDelegate::AppDelegate(Options options, QObject* parent) : QObject(parent), o_(std::move(options))
{
    clock_.start();
    router_ = new ScreenRouter(this);
    alerts_ = new kit::AlertRegistry(this);
    content_ = new HomeContent(this);
    keyboardService_ = new kit::KeyboardService(this);
    keyboard_ = new kit::KeyboardManager(keyboardService_, this);
    // The wrapper exists even without a context, so screens get a valid pointer and the missing
    // controller is handled inside it.
    workflow_ = std::make_unique<ContextWorkflow>(o_.context ? o_.context->workflow() : nullptr);
    router_->setPageViews(o_.analytics);
    router_->setLinkOpener(o_.opener);
    router_->setReachability(o_.context ? o_.context->reachability() : nullptr);
    // The factories run when a screen is asked for, so they read members such as nav_ as they are
    // at that time.
    registerScreens();
    if (o_.push) {
        connect(o_.push, &PushService::received, this, &AppDelegate::handlePush);
        connect(o_.push, &PushService::registered, this, [this](const QString& description) {
            deviceToken_ = deviceTokenText(description);
            // The token is kept once the content sync has reported it to the
            // server (at once when no sync is wired).
            QPointer<AppDelegate> self(this);
            auto keep = [self](bool ok) {
                // The answer can come after this object is gone, hence the weak pointer. A failed
                // sync leaves the stored token as it was, so the new one is not recorded as
                // reported.
                if (!self || !ok || self->deviceToken_.isEmpty() || !self->o_.defaults) return;
                // The token is written only when it differs from the stored one, which saves a
                // write when the same token is registered again.
                if (self->o_.defaults->stringForKey("apnsDeviceToken") != self->deviceToken_)
                    self->o_.defaults->setObject(self->deviceToken_, "apnsDeviceToken");
            };
            if (o_.hooks.syncToken)
                o_.hooks.syncToken(deviceToken_, keep);
            else {
                // With no token sync to wait for, the token is kept first and then handed to the
                // general content sync if there is one.
                keep(true);
                if (o_.hooks.sync) o_.hooks.sync(deviceToken_, true, {}, 1);
            }
        });
        // A failed registration is reported too, without a token.
        connect(o_.push, &PushService::registrationFailed, this, [this](const QString&) {
            if (o_.hooks.syncToken)
                o_.hooks.syncToken(QString(), {});
            else if (o_.hooks.sync)
                o_.hooks.sync(QString(), true, {}, 1);
        });
    }
}

AppDelegate::~AppDelegate()
{
    // The window is created without a parent, so it has to be deleted here. If launch was not
    // called the pointer is null and the delete does nothing.
    delete window_.data();
}

void AppDelegate::step(const QString& name)
{
    // Nanoseconds divided by 1e6 give milliseconds. What is stored is the time since the previous
    // step: steps at 12 ms and 30 ms record 18 for the second.
    const double now = clock_.nsecsElapsed() / 1e6;
    steps_.append({name, now - lastStep_});
    lastStep_ = now;
}

void AppDelegate::registerScreens()
{
    router_->add("WebViewController", [this](const ScreenRequest& r) -> kit::ViewController* {
        lv::WebView* view = o_.webViews ? o_.webViews(nullptr) : nullptr;
        WebViewModel::Services s{o_.share, o_.opener, o_.analytics, o_.trustedHosts, o_.sign, o_.hooks.shareAnswers};
        auto* vm = new WebViewModel(view, s, r.url, r.title, r.flags, r.buttonFlags);
        // The web view is made without a parent and then given to the model, so the model's
        // destruction also ends the view.
        if (view) view->setParent(vm);
        return new WebViewController(vm);
    });
    router_->add("RightWarningViewController", [this](const ScreenRequest& r) -> kit::ViewController* {
        return new RightWarningViewController(new RightWarningViewModel(r.type, workflow_.get()));
    });
    router_->add("WelcomeViewController",
                 [](const ScreenRequest&) -> kit::ViewController* { return new WelcomeViewController; });
    router_->add("HomeViewController", [this](const ScreenRequest&) -> kit::ViewController* {
        HomeViewModel::Services s;
        s.settings = o_.context ? o_.context->settings() : nullptr;
        s.content = content_;
        s.analytics = o_.analytics;
        s.workflow = workflow_.get();
        s.camera = o_.camera;
        s.share = o_.share;
        s.endpointUrl = o_.endpointUrl;
        s.documentsDir = lv::Sandbox::documentsDir();
        s.refreshMakeups = o_.hooks.refreshMakeups;
        s.updateCollageLibrary = o_.hooks.updateCollageLibrary;
        s.emptyCollageTray = o_.hooks.emptyCollageTray;
        auto* home = new HomeViewController(new HomeViewModel(s));
        connect(home->model(), &HomeViewModel::openScreen, this,
                [this](const ScreenRequest& req) { router_->open(nav_, req); });
        connect(home->model(), &HomeViewModel::openPhotoPicker, this, [this] { openPhotoPicker(); });
        connect(home->model(), &HomeViewModel::openLink, this, [this, home](const QUrl& url) {
            if (!home->openAppWithUrl(url) && o_.opener) o_.opener->openSystem(url);
        });
        home->setLinkOpener(o_.opener);
        if (o_.hooks.releaseEngine) connect(home->model(), &HomeViewModel::releaseEngine, this, o_.hooks.releaseEngine);
        return home;
    });
}

kit::ViewController* AppDelegate::makeScreen(const ScreenRequest& request)
{
    return router_->make(request);
}

void AppDelegate::openPhotoPicker(std::function<void()> willPresent)
{
    // The short form uses the main stack; the other overload serves callers with a stack of their
    // own.
    openPhotoPicker(nav_, std::move(willPresent));
}

void AppDelegate::openPhotoPicker(kit::NavigationController* nav, std::function<void()> willPresent)
{
    PhotoPickerScreens screens;
    screens.isAlbum = [](kit::ViewController* vc) {
        auto* p = qobject_cast<PlaceholderViewController*>(vc);
        // An album screen is either the real class, whose name may carry a namespace, or a
        // placeholder made for that screen name.
        return QString(vc->metaObject()->className()).endsWith("AlbumViewController") ||
               (p && p->screen() == "AlbumViewController");
    };
    screens.makeAlbum = [this] { return router_->make(ScreenRequest{"AlbumViewController"}); };
    screens.makePhotos = [this](const QString& group) {
        ScreenRequest r{"PhotosInAlbumViewController"};
        r.title = group;
        return router_->make(r);
    };
    // The built-in empty source stands in when no camera roll was given, so the pointer passed on
    // is not null.
    gotoPhotosView(nav, o_.cameraRoll ? o_.cameraRoll : &noCameraRoll_, screens, std::move(willPresent));
}

void AppDelegate::launch(const QVariantMap& launchPayload)
{
    step("begin");
    window_ = new QWidget;
    window_->setWindowTitle(QStringLiteral("Lumvi"));
    window_->setFixedSize(kit::kScreenWidth, kit::kScreenHeight);
    launchView_ = new LaunchView(window_);
    launchView_->setGeometry(window_->rect());
    keyboardService_->watch(window_);
    if (!launchPayload.isEmpty()) {
        // A payload the application was started with is only stored here; there is no navigation
        // controller yet to show its screen.
        keptPayload_ = launchPayload;
        hasKeptPayload_ = true;
    }
    window_->show();
    step("launch screen");

    // The makeup resources, off the main thread; the version is stored on main.
    GlobalConfig* settings = o_.context ? o_.context->settings() : nullptr;
    // Without settings the current resource version is taken as the stored one.
    const int stored = settings ? settings->value<kMakeupResourceVersion>() : kResourceVersion;
    if (o_.upgradeResources && decideResourceUpgrade(stored) != ResourceUpgrade::None) {
        lv::runInBackground(
            this, [run = o_.upgradeResources, stored] { return run(stored); },
            [this, settings, stored](UpgradeResult r) {
                if (settings) storeResourceUpgrade(*settings, r, stored);
                // Takes the result of the upgrade, so a failed one leaves upgraded_ false.
                upgraded_ = r.ok;
            });
    } else {
        upgraded_ = true;
    }
    // What a kill or a full disk left half-written last time.
    lv::runInBackground([] {
        lv::sweepInterruptedWrites(lv::Sandbox::documentsDir());
        lv::sweepInterruptedWrites(lv::Sandbox::libraryDir());
    });
    if (o_.hooks.beginTrack) o_.hooks.beginTrack();
    if (o_.push) o_.push->registerForPush();
    step("services");
    // The timer is set before the sync starts, so the start-up goes on even if the sync does not
    // call back.
    scheduleStartup(o_.splashSeconds);
    if (o_.hooks.sync) {
        // The content sync; once its promotions are in place the start-up
        // step may come sooner.
        const QString token = !deviceToken_.isEmpty()
                                  ? deviceToken_
                                  : (o_.defaults ? o_.defaults->stringForKey("apnsDeviceToken") : QString());
        QPointer<AppDelegate> self(this);
        o_.hooks.sync(
            token, true,
            [self] {
                // The sync's answer can shorten the wait to 60 percent: with a splash of 5 s the
                // target moves from 5 s to 3 s after launch.
                if (self) self->scheduleStartup(self->o_.splashSeconds * 0.6);
            },
            2);
    }
}

void AppDelegate::scheduleStartup(double sinceLaunch)
{
    // A sync that ends after the start-up step must not set the timer again.
    if (started_) return;
    // The argument counts from the start of the clock, so the time already passed is taken off. A
    // target of 3 s asked for at 2 s waits 1 s; asked for at 4 s it would be negative and becomes
    // 0.
    const double wait = qMax(0.0, sinceLaunch - clock_.elapsed() / 1000.0);
    if (!startupTimer_) {
        startupTimer_ = new QTimer(this);
        startupTimer_->setSingleShot(true);
        connect(startupTimer_, &QTimer::timeout, this, &AppDelegate::startup);
    }
    // Starting a running timer replaces its pending timeout, so an earlier and a later request do
    // not both fire.
    startupTimer_->start(int(wait * 1000));
}

void AppDelegate::postNotice(const char* name)
{
    if (o_.context && o_.context->notifications()) o_.context->notifications()->post(QString::fromLatin1(name), this);
}

void AppDelegate::startup()
{
    if (started_) return;
    started_ = true;
    // With no context or reachability object the device counts as online; a status code of 0 is
    // the offline case.
    const bool online = !o_.context || !o_.context->reachability() || o_.context->reachability()->statusCode() != 0;
    // Offline, or with no promotion to present, the home screen comes at once, and the version
    // check is left out when offline.
    if (!online || !o_.hooks.presentPromotion) {
        launchFinished();
        if (online && o_.hooks.checkVersion) o_.hooks.checkVersion(true);
        return;
    }
    QPointer<AppDelegate> self(this);
    // The three callbacks split the remaining work: the first finishes the launch and checks the
    // version, the second only finishes, the third only checks. Each tests the weak pointer, as a
    // promotion can outlast this object.
    o_.hooks.presentPromotion(
        [self] {
            if (!self) return;
            self->launchFinished();
            if (self->o_.hooks.checkVersion) self->o_.hooks.checkVersion(true);
        },
        [self] {
            if (self) self->launchFinished();
        },
        [self] {
            if (self && self->o_.hooks.checkVersion) self->o_.hooks.checkVersion(true);
        });
}

void AppDelegate::launchFinished()
{
    // More than one promotion callback can lead here; a second call must not build another home
    // screen and stack.
    if (launched_) return;
    launched_ = true;
    step("splash wait");
    // Made through the router, so it gets the same factory and wiring as a home screen opened by
    // name.
    auto* home = qobject_cast<HomeViewController*>(router_->make(ScreenRequest{"HomeViewController"}));
    home_ = home;
    nav_ = new kit::NavigationController(home, window_);
    nav_->setGeometry(window_->rect());
    nav_->setBarHidden(true);
    step("home screen built");
    connect(home, &HomeViewController::firstPaint, this, [this] {
        step("first paint");
        emit homePainted();
    });
    nav_->show();
    nav_->raise();
    // Deleted later and after nav_ is raised, so the launch picture stays until the home screen
    // covers it.
    if (launchView_) launchView_->deleteLater();
    // If showing did not already report the appearance, it is reported by hand; the test prevents
    // a second report.
    if (!nav_->isAppeared()) {
        nav_->viewWillAppear(false);
        nav_->viewDidAppear(false);
    }
    bool taken = false;
    if (hasKeptPayload_) {
        // Processed as coming from the background, so it is reported as a push launch. This needs
        // nav_, which is why it comes after the stack is built.
        taken = processPush(keptPayload_, true);
        hasKeptPayload_ = false;
        keptPayload_.clear();
    }
    // A push that was taken decides what the user sees first, so the camera is not opened over it.
    if (!taken) cameraAtLaunchRule();
    // Last, the network watch: when it comes back the content is fetched again.
    if (o_.context && o_.context->reachability() && o_.hooks.sync)
        connect(o_.context->reachability(), &lv::Reachability::statusChanged, this, [this](lv::NetworkStatus st) {
            // Losing the network also changes the status but starts no sync. The token is read at
            // that moment, so one registered after the launch is included.
            if (st != lv::NetworkStatus::NotReachable && o_.hooks.sync) o_.hooks.sync(deviceToken_, false, {}, 2);
        });
    emit homeShown();
}

void AppDelegate::cameraAtLaunchRule()
{
    GlobalConfig* settings = o_.context ? o_.context->settings() : nullptr;
    if (!settings || settings->intForKey(kStartupFromCamera) != 1) return;
    // Without access to the camera the home screen simply stays.
    if (!o_.camera || !o_.camera->canAccessCamera()) return;
    // The face type is set before the camera screen is made.
    workflow_->setFaceType(1);
    router_->open(nav_, ScreenRequest{"CameraViewController"});
}

void AppDelegate::dismissAllAlerts()
{
    // Two groups of alerts are closed: those in the shell's own registry and those the hook looks
    // after.
    alerts_->dismissAll();
    if (o_.hooks.dismissAlerts) o_.hooks.dismissAlerts();
}

void AppDelegate::handlePush(const QVariantMap& payload, bool fromBackground)
{
    // Done before the launch test, so it also happens for a payload that is merely kept.
    // launchFinished calls processPush directly, so it is not done a second time.
    if (payload.contains(QStringLiteral("aps")) && o_.hooks.clearFeedback) o_.hooks.clearFeedback();
    if (!launched_) {
        // Before the home screen only the last payload is kept.
        keptPayload_ = payload;
        hasKeptPayload_ = true;
        return;
    }
    processPush(payload, fromBackground);
}

// Callers must have nav_ in place: launchFinished builds it before calling, and handlePush keeps
// payloads until the launch is under way. The result tells launchFinished whether to skip the
// camera rule.
bool AppDelegate::processPush(const QVariantMap& payload, bool fromBackground)
{
    if (fromBackground && o_.analytics)
        o_.analytics->event("overall_pushlaunch", {{"label", payload.value("type").toString()}});
    const PushDecision d = decidePush(payload, fromBackground);
    // A welcome screen on top is removed without animation, so the push's own screen does not open
    // above it.
    auto popWelcome = [this] {
        if (nav_ && qobject_cast<WelcomeViewController*>(nav_->topViewController())) nav_->pop(false);
    };
    switch (d.action) {
    case PushAction::PopToHome:
        // Alerts are closed before the stack is emptied, so none is left standing over the home
        // screen.
        dismissAllAlerts();
        nav_->popToRoot(false);
        break;
    case PushAction::OpenFeedback: {
        popWelcome();
        // Back to a feedback chat already open, which refreshes; else a new one.
        kit::ViewController* chat = nullptr;
        // The loop does not stop at a match, so with several chats in the stack the last one is
        // used.
        for (kit::ViewController* vc : nav_->viewControllers())
            if (ScreenRouter::nameOf(vc) == QLatin1String("FeedbackViewController")) chat = vc;
        if (!chat) {
            router_->open(nav_, ScreenRequest{"FeedbackViewController"});
            break;
        }
        // Going back to the open chat avoids a second one in the stack; screens above it are
        // removed.
        nav_->popTo(chat, true);
        if (o_.hooks.refreshFeedback) o_.hooks.refreshFeedback();
        break;
    }
    case PushAction::PresentWebPage: {
        dismissAllAlerts();
        nav_->popToRoot(false);
        ScreenRequest r{"WebViewController"};
        r.url = d.url;
        r.title = d.title;
        r.flags = 4;
        r.buttonFlags = 2;
        // Presented over the home screen as a modal page, after the stack has been brought back to
        // its root.
        r.modal = true;
        router_->open(nav_, r);
        break;
    }
    case PushAction::HandInLink:
        popWelcome();
        if (o_.share) o_.share->handleUrl(d.url);
        break;
    case PushAction::ShowNewTemplate:
        if (o_.hooks.showNewTemplate) o_.hooks.showNewTemplate(d.url);
        break;
    case PushAction::CheckVersion:
        // False here, where the start-up and foreground checks pass true.
        if (o_.hooks.checkVersion) o_.hooks.checkVersion(false);
        break;
    case PushAction::RefreshFeedback:
        if (o_.hooks.refreshFeedback) o_.hooks.refreshFeedback();
        break;
    case PushAction::None:
        break;
    }
    // The answer comes from the decision and not from the effect: it is the same when the hook for
    // the action is not set.
    return d.taken;
}

bool AppDelegate::openUrl(const QUrl& url)
{
    if (!isAcceptedIncomingUrl(url)) return false;
    // Command links go to the share layer and its answer is returned; with no share service the
    // link is reported as not opened.
    if (url.scheme() == "lumvi") return o_.share && o_.share->handleUrl(url);
    // Before the home screen there is no stack to open a page in. Such a link is turned down and
    // not kept, unlike a push.
    if (!nav_) return false;
    ScreenRequest r{"WebViewController"};
    r.url = url;
    r.flags = 8;
    r.buttonFlags = 8;
    router_->open(nav_, r);
    return true;
}

void AppDelegate::enterBackground()
{
    // The time source must be the one enterForeground uses, or the difference between the two
    // would mean nothing.
    backgroundAt_ = o_.context && o_.context->clock() ? o_.context->clock()->now() : lv::Clock::nowSeconds();
    if (o_.hooks.didEnterBackground) o_.hooks.didEnterBackground();
    postNotice("Application.DidEnterBackground");
}

void AppDelegate::resignActive()
{
    if (o_.hooks.resignActive) o_.hooks.resignActive();
}

void AppDelegate::becomeActive()
{
    postNotice("Application.DidBecomeActive");
}

void AppDelegate::enterForeground()
{
    if (o_.hooks.willEnterForeground) o_.hooks.willEnterForeground();
    // Observers (a template unlock waiting for the return) hear it first.
    postNotice("Application.WillEnterForeground");
    // The hook and the notice above are still sent during the launch; the rest needs nav_ and is
    // left to the start-up.
    if (!launched_) return;  // the start-up steps take care of it
    const double now = o_.context && o_.context->clock() ? o_.context->clock()->now() : lv::Clock::nowSeconds();
    // The plan depends on the seconds spent in the background, and its three flags are acted on
    // separately below.
    const ForegroundPlan plan = planForeground(now - backgroundAt_);
    if (plan.fullRefresh) {
        if (o_.hooks.checkVersion) o_.hooks.checkVersion(true);
        // The order matters: alerts go, the stack returns to its root, and then the camera rule
        // may open its screen on the emptied stack.
        dismissAllAlerts();
        nav_->popToRoot(false);
        cameraAtLaunchRule();
        if (o_.hooks.sync) o_.hooks.sync(deviceToken_, true, {}, 2);
    } else if (o_.hooks.refreshFeedback) {
        // Reached only when no full refresh is due, so an open feedback screen stays in place and
        // just gets new content.
        o_.hooks.refreshFeedback();
    }
    // The two events are independent: content holding both a function and a promotion reports
    // both, and empty content reports neither.
    if (plan.reportShows && o_.analytics && content_->hasFunction()) o_.analytics->event("overall_promotionshow");
    if (plan.reportShows && o_.analytics && content_->hasPromotion()) o_.analytics->event("overall_splashshow");
    // The callbacks are empty because the launch is over and no step waits for the promotion to
    // end.
    if (plan.offerSplash && o_.hooks.presentPromotion) o_.hooks.presentPromotion({}, {}, {});
}

}  // namespace lv::shell
