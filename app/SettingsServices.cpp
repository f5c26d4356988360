/*
 * Builds the services behind the settings side once, in the constructor, and wires them to each
 * other through raw pointers and small lambdas. Work then arrives two ways: the application
 * delegate calls the closures from hooks(), and attach() connects the content sync's signals to
 * the home screen and hands the settings screens their services. Both ways share delegate_, which
 * is null until attach() runs, so the closures look it up when they are called instead of keeping
 * its value. The version check reports back through signals that end in alerts over the delegate's
 * window or navigation. A separate timer reads the system's free memory and posts a throttled
 * warning.
 */
#include "SettingsServices.h"

#include "kit/Alerts.h"
#include "kit/Assets.h"
#include "kit/NavigationController.h"
#include "screens/FeedbackViewController.h"
#include "screens/SettingDetailController.h"
#include "screens/SettingsScreens.h"
#include "screens/VersionUpdateAlertView.h"
#include "services/AnalyticsHelper.h"
#include "services/MakeupTemplateManager.h"
#include "services/PromotionManager.h"
#include "services/RemoteResources.h"
#include "services/ShareCenter.h"
#include "services/VersionCheck.h"

#include "base/LinkRules.h"
#include "common/AppContext.h"
#include "common/BeautyHelper.h"
#include "common/GlobalConfig.h"
#include "platform/deployment_config.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/paths.h"
#include "platform/token_store.h"
#include "pushtemplate/PushNewTemplate.h"
#include "server/lvs_manager.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

namespace lv::app {
namespace {

// The share centre's delegate while a settings screen is visible: its
// answers go on to that screen.
class AccountDelegate : public QObject, public share::ShareCenterDelegate {
public:
    using QObject::QObject;
    // Guards answers: a plain interface pointer can't tell that its screen was destroyed, but this
    // QPointer turns null with it. Both must be set together and refer to the same object.
    QPointer<QObject> target;
    settings::ShareAnswers* answers = nullptr;
    void authorizeDone(const share::ShareResponse& r) override
    {
        // An answer may arrive after the screen has gone, since the request runs on without it;
        // live() then gives null and the answer is dropped. The other callbacks follow the same
        // pattern.
        if (auto* a = live()) a->authorizeDone(answer(r));
    }
    void getUserInfoDone(const share::ShareResponse& r) override
    {
        if (auto* a = live()) a->getUserInfoDone(answer(r));
    }
    void logoutDone(const share::ShareResponse& r) override
    {
        if (auto* a = live()) a->logoutDone(answer(r));
    }
    void messageUploadDone(const share::ShareResponse& r) override
    {
        if (auto* a = live()) a->messageUploadDone(answer(r));
    }
    void setFoucsDone(const share::ShareResponse& r) override
    {
        if (auto* a = live()) a->setFoucsDone(answer(r));
    }

private:
    settings::ShareAnswers* live() const { return target ? answers : nullptr; }
    static settings::ShareAnswer answer(const share::ShareResponse& r)
    {
        // The enums become plain ints here, so the settings screens receive an answer without the
        // share centre's own types.
        return {int(r.shareType), int(r.statusCode), r.promptMessage};
    }
};

}  // namespace

// The build order matters: each service takes raw pointers to ones made before it, so moving a
// block up would hand on a null pointer. The context is dereferenced at once and must not be null.
SettingsServices::SettingsServices(Options options, QObject* parent) : QObject(parent), o_(std::move(options))
{
    lv::AppContext& ctx = *o_.context;
    // Both defaults are settled before any service is built, because the blocks below and attach()
    // copy these values out of o_.
    if (o_.documentsDir.isEmpty()) o_.documentsDir = lv::Sandbox::documentsDir();
    if (!o_.endpoints) o_.endpoints = ctx.endpoints();
    // The analytics helper gets just a raw pointer to the recorder. recorder_ is declared before
    // analytics_ in the class, so it is destroyed after it.
    recorder_ = std::make_unique<settings::AnalyticsRecorder>(
        o_.recorderFile.isEmpty() ? lv::Sandbox::libraryDir() + "/analytics.jsonl" : o_.recorderFile);
    settings::AnalyticsHelper::Options ao;
    ao.recorder = recorder_.get();
    ao.clock = ctx.clock();
    // The analytics service's key is the deployment's: without one nothing is sent.
    ao.appKey = lv::DeploymentConfig::string("analytics/app_key");
    ao.version = lv::Bundle::main().shortVersionString();
    ao.logHost = lv::DeploymentConfig::string("analytics/log_host", "log.lumvi.example");
    ao.deviceName = QSysInfo::prettyProductName();
    ao.idfv = BeautyHelper::stringWithIDFV();
    analytics_ = std::make_unique<settings::AnalyticsHelper>(ao);

    settings::PromotionManager::Services ps;
    ps.documentsDir = o_.documentsDir;
    ps.analytics = analytics_.get();
    ps.reachability = ctx.reachability();
    ps.opener = o_.opener;
    // Asked anew at each call, because no delegate exists yet at this point; before attach() the
    // answer is null.
    ps.window = [this]() -> QWidget* { return delegate_ ? delegate_->window() : nullptr; };
    promotions_ = std::make_unique<settings::PromotionManager>(ps);

    makeup::MakeupTemplateManager::Services ms;
    ms.settings = ctx.settings();
    ms.workflow = ctx.workflow();
    ms.notifications = ctx.notifications();
    ms.indexLock = ctx.templateIndexLock();
    ms.endpoints = o_.endpoints;
    ms.clock = ctx.clock();
    // Granted after a return to the front: handed on with the cached events.
    ms.analytics = [a = analytics_.get()](const QString& e, const QString& label) { a->cacheEvent(e, label); };
    templates_ = std::make_unique<makeup::MakeupTemplateManager>(ms);
    templates_->start();

    settings::RemoteResources::Services rs;
    rs.settings = ctx.settings();
    rs.workflow = ctx.workflow();
    rs.reachability = ctx.reachability();
    rs.analytics = analytics_.get();
    rs.promotions = promotions_.get();
    rs.documentsDir = o_.documentsDir;
    rs.endpoints = o_.endpoints;
    // Captures the pointer itself, so templates_ must already be filled here. This is how a
    // template version found by the content sync reaches the template manager.
    rs.updateMakeupTemplates = [t = templates_.get()](int version) { t->update(version); };
    content_ = std::make_unique<settings::RemoteResources>(rs);

    settings::VersionCheck::Services vs;
    vs.settings = ctx.settings();
    vs.defaults = o_.defaults;
    vs.reachability = ctx.reachability();
    vs.analytics = analytics_.get();
    vs.notifications = ctx.notifications();
    vs.installedVersion = ao.version;
    // The analytics library's update check: the address of [update] check_url in lumvi.conf.
    vs.check = settings::VersionCheck::httpCheck(lv::DeploymentConfig::string("update/check_url"), this);
    versions_ = std::make_unique<settings::VersionCheck>(vs);
    // Owned by this object as a QObject child, not by a smart pointer, so the raw member needs no
    // delete.
    updateAlerts_ = new settings::VersionUpdateAlerts(this);
    connect(versions_.get(), &settings::VersionCheck::showUpdateAlert, this, &SettingsServices::showUpdateAlert);
    connect(versions_.get(), &settings::VersionCheck::showLatestVersion, this, &SettingsServices::showLatestVersion);
    connect(versions_.get(), &settings::VersionCheck::checkUnanswered, this, &SettingsServices::showCheckFailed);

    connect(&memoryTimer_, &QTimer::timeout, this, [this] {
        // Where this file can't be opened the check ends quietly and no warning is posted by the
        // timer.
        QFile f("/proc/meminfo");
        if (!f.open(QIODevice::ReadOnly)) return;
        const QString text = QString::fromLatin1(f.readAll());
        auto field = [&text](const char* name) {
            // The multiline option lets ^ match at the start of each line, so a name is found only
            // where a line begins with it. For a line "MemTotal:  8000000 kB" the capture is
            // 8000000; a missing line gives -1.
            const auto m = QRegularExpression(QString("^%1:\\s+(\\d+)").arg(name), QRegularExpression::MultilineOption)
                               .match(text);
            return m.hasMatch() ? m.captured(1).toLongLong() : -1;
        };
        const qint64 total = field("MemTotal"), available = field("MemAvailable");
        // Five percent in whole numbers: with a total of 8000000, an available 399999 gives
        // 7999980 and warns, while 400000 gives exactly 8000000 and does not. A field that was not
        // found is -1 and fails the first two tests, so it can't raise a false warning.
        if (total > 0 && available >= 0 && available * 20 < total) postMemoryWarning();
    });
}

// Defaulted here and not in the header, because the unique_ptr members need the complete service
// types to delete them and the header only forward-declares those.
SettingsServices::~SettingsServices() = default;

settings::AnalyticsHelper* SettingsServices::analytics() const
{
    return analytics_.get();
}

// May be called before attach(): the closures that need the delegate test delegate_ when they run.
// Most hold raw pointers into this object, so it must outlive every use of the returned hooks.
shell::AppDelegate::Options::Hooks SettingsServices::hooks()
{
    shell::AppDelegate::Options::Hooks h;
    settings::AnalyticsHelper* a = analytics_.get();
    settings::RemoteResources* c = content_.get();
    h.beginTrack = [a] { a->beginTrack(); };
    h.resignActive = [a] { a->sendAllCachedEvents(); };
    h.didEnterBackground = [a] { a->applicationDidEnterBackground(); };
    h.willEnterForeground = [a] { a->applicationWillEnterForeground(); };
    h.sync = [c](const QString& token, bool reset, std::function<void()> ready, int operation) {
        // This and syncToken below share one call with different callback slots: here the third
        // argument, ready, is filled and the fourth left empty. syncToken does the reverse, and
        // fixes reset to true and the operation to 1.
        c->updateDeviceToken(token, reset, std::move(ready), {}, operation);
    };
    h.syncToken = [c](const QString& token, std::function<void(bool)> completed) {
        c->updateDeviceToken(token, true, {}, std::move(completed), 1);
    };
    h.clearFeedback = [c] { c->clearFeedback(); };
    h.presentPromotion = [p = promotions_.get()](std::function<void()> notShown, std::function<void()> willEnd,
                                                 std::function<void()> didEnd) {
        p->tryPresent(std::move(notShown), {}, {}, std::move(willEnd), std::move(didEnd));
    };
    // With the feedback chat in the stack the chat itself refreshes (and clears the count).
    h.refreshFeedback = [this, c] {
        // Without a delegate or a navigation controller the search is skipped. The first chat
        // found ends the hook, so the count is not reset a second time below.
        if (kit::NavigationController* nav = delegate_ ? delegate_->navigation() : nullptr)
            for (kit::ViewController* vc : nav->viewControllers())
                if (auto* chat = qobject_cast<settings::FeedbackViewController*>(vc)) {
                    chat->history()->refresh();
                    return;
                }
        c->resetFeedbackNumber();
    };
    h.checkVersion = [v = versions_.get()](bool background) { v->checkUpdate(background); };
    h.showNewTemplate = [this](const QUrl& url) { showNewTemplate(url); };
    // Held weakly, unlike the pointers above, so a call after the alerts object has gone does
    // nothing.
    h.dismissAlerts = [alerts = QPointer<settings::VersionUpdateAlerts>(updateAlerts_)] {
        if (alerts) alerts->dismissAll();
    };
    // The answer fills the community manager's makeup list; one request at a time.
    h.refreshMakeups = [ctx = o_.context] {
        if (server::LVSManager* m = ctx->communityManager()) m->listMakeup();
    };
    return h;
}

// Call it once, with a non-null delegate: a second call would connect the signals again and each
// change would be handled twice. The share centre must be set before, as it is read here a single
// time, whereas setCommands() still works later because the commands are read when a popup is
// made.
void SettingsServices::attach(shell::AppDelegate* delegate)
{
    delegate_ = delegate;
    shell::HomeContent* home = delegate->homeContent();
    settings::RemoteResources* c = content_.get();
    connect(c, &settings::RemoteResources::replyNumChanged, home, &shell::HomeContent::setReplyNum);
    // The tiles' icons: their files as the sync names them, again whenever a
    // download ends (a renewed icon may keep its name).
    auto publishIcons = [c, home] {
        home->setFunctionIcon(c->iconPath(kHomeFunctionIcon));
        home->setRecommendIcon(c->iconPath(kSettingRecommendIcon));
    };
    connect(c, &settings::RemoteResources::hasFunctionChanged, home, [home, publishIcons](bool v) {
        // The icon paths go out before the flag, so whatever reacts to the flag already finds the
        // current icon.
        publishIcons();
        home->setHasFunction(v);
    });
    connect(c, &settings::RemoteResources::hasRecommendChanged, home, [home, publishIcons](bool v) {
        publishIcons();
        home->setHasRecommend(v);
    });
    connect(c, &settings::RemoteResources::fetchFinished, home, publishIcons);
    // The signals report only later changes, so the state the sync already holds is pushed by hand
    // here and in the lines below.
    publishIcons();
    home->setHasFunction(c->hasFunction());
    home->setHasRecommend(c->hasRecommend());
    connect(c, &settings::RemoteResources::hasPromotionChanged, home, &shell::HomeContent::setHasPromotion);
    home->setHasPromotion(c->hasPromotion());
    connect(c, &settings::RemoteResources::backgroundChanged, this, &SettingsServices::publishBackground);
    // The result flag is ignored: the home content is told that an update ended, whether it
    // reports true or false.
    connect(templates_.get(), &makeup::MakeupTemplateManager::updateFinished, home,
            [home](bool) { emit home->makeupTemplatesUpdated(); });
    // Relies on delegate_ having been set at the top of this method; otherwise it would return
    // without doing anything.
    publishBackground();

    settings::SettingsScreenServices ss;
    ss.settings = o_.context->settings();
    ss.defaults = o_.defaults;
    ss.analytics = analytics_.get();
    ss.content = content_.get();
    ss.documentsDir = o_.documentsDir;
    ss.endpoints = o_.endpoints;
    ss.opener = o_.opener;
    ss.navigation = [delegate] { return delegate->navigation(); };
    ss.version = lv::Bundle::main().shortVersionString();
    ss.serviceQQ = lv::DeploymentConfig::string("contact/qq", "800 012 345");
    ss.servicePhone = lv::DeploymentConfig::string("contact/phone", "400-000-0000");
    ss.serviceMail = lv::DeploymentConfig::string("contact/mail", "service@lumvi.example");
    ss.wechatAccount = lv::DeploymentConfig::string("contact/wechat", "lumvi_camera");
    ss.checkVersion = [v = versions_.get()] { v->checkUpdate(false); };
    ss.storePage = QUrl(lv::DeploymentConfig::string("store/app_page"));
    ss.storeHost = shell::storeHost();
    ss.storeAppId = lv::DeploymentConfig::string("store/app_id", "0");
    ss.webViews = o_.webViews;
    ss.workflow = o_.context->workflow();
    ss.versions = versions_.get();
    ss.updateAlerts = updateAlerts_;
    ss.notifications = o_.context->notifications();
    ss.diskImages = o_.context->diskImageCache();
    ss.memoryImages = o_.context->memoryImageCache();
    // Without a share centre the account callbacks below stay empty in the services given to the
    // screens.
    if (share::ShareCenter* center = o_.shareCenter) {
        auto* accounts = new AccountDelegate(this);
        accountDelegate_ = accounts;
        // The completion callback is left unused: the outcome travels through the share centre's
        // delegate, which setShareDelegate points at the visible screen.
        ss.account = [center](int type, bool signIn, std::function<void(bool)>) {
            if (signIn)
                center->sendAuthorizeRequest(share::ShareType(type));
            else
                center->logout(share::ShareType(type));
        };
        ss.setShareDelegate = [center, accounts](settings::ShareAnswers* screen) {
            // A cross-cast from the answer interface to the QObject side of the same screen,
            // needed for the weak pointer. A null screen, or one that is no QObject, gives a null
            // target, and live() then drops the answers.
            accounts->target = dynamic_cast<QObject*>(screen);
            accounts->answers = screen;
            // Passing null takes the delegate off the share centre, so a screen that leaves should
            // call this with null.
            center->setDelagate(screen ? accounts : nullptr);
        };
        ss.followWeibo = [center] { center->sendFriendCreateRequest(); };
        ss.checkWechat = [center] { return center->checkWXApi(); };
        ss.accountValue = [center](const QString& key) {
            return center->tokenStore() ? center->tokenStore()->string(key) : QString();
        };
    }
    settings::registerSettingsScreens(delegate->router(), ss);
}

void SettingsServices::publishBackground()
{
    if (!delegate_) return;
    const settings::RemoteModulePtr bg = content_->background();
    // With no background module, or one that fails isAvaildate(), an empty string is sent, which
    // replaces any address given earlier.
    delegate_->homeContent()->setBackground(bg && bg->isAvaildate() ? bg->iconUrl() : QString());
}

void SettingsServices::showNewTemplate(const QUrl& url)
{
    QWidget* window = delegate_ ? delegate_->window() : nullptr;
    if (!window) return;
    // A new push replaces the popup still open. deleteLater() leaves the old one alive until the
    // event loop runs, so the new one is raised above it. popup_ is a weak pointer and is null if
    // the popup has already been destroyed.
    if (popup_) popup_->deleteLater();
    auto* popup = new makeup::PushNewTemplate(window->rect(), o_.webViews, o_.commands, window);
    popup->setObjectName("PushNewTemplate");
    popup->setUrl(url.toString());
    popup->raise();
    popup->show();
    popup_ = popup;
}

void SettingsServices::showUpdateAlert(const QString& description, const QString& url)
{
    QWidget* window = delegate_ ? delegate_->window() : nullptr;
    if (!window) return;
    // Registered with updateAlerts_, the object on which the dismissAlerts hook calls
    // dismissAll(). The opener is copied into the closure, so the button's action does not depend
    // on this object.
    auto* alert = new settings::VersionUpdateAlertView(
        kit::tr("about_updatetips"), description, url, updateAlerts_,
        [opener = o_.opener](const QUrl& u) { settings::openUpdateAddress(u, shell::storeHost(), opener); }, window);
    alert->show();
}

void SettingsServices::showLatestVersion()
{
    if (!delegate_ || !delegate_->navigation()) return;
    auto* alert =
        new kit::AlertView(kit::tr("version_latest"), QString(), kit::tr("Know"), {kit::tr("version_feedback")});
    connect(alert, &kit::AlertView::clicked, this, [this](int index) {
        // Index 1 is the feedback button, the one entry in the list of further buttons. The
        // delegate is tested again because it may have gone while the alert was open.
        if (index == 1 && delegate_)
            delegate_->router()->open(delegate_->navigation(), shell::ScreenRequest("FeedbackViewController"));
    });
    alert->showIn(delegate_->navigation(), delegate_->alerts());
}

void SettingsServices::showCheckFailed()
{
    if (!delegate_ || !delegate_->navigation()) return;
    auto* alert = new kit::AlertView(kit::tr("version_check_failed"), QString(), kit::tr("OK"), {kit::tr("重试")});
    connect(alert, &kit::AlertView::clicked, this, [this](int index) {
        // A retry runs the same foreground check; if that goes unanswered too, checkUnanswered
        // brings this alert up again.
        if (index == 1) versions_->checkUpdate(false);
    });
    alert->showIn(delegate_->navigation(), delegate_->alerts());
}

void SettingsServices::watchMemory()
{
    // The first check comes ten seconds after this call, not at once. Calling it again restarts
    // the interval and adds no second timer.
    memoryTimer_.start(10000);
}

void SettingsServices::postMemoryWarning()
{
    const double now = lv::Clock::nowSeconds();
    // Zero means nothing has been posted yet, so the first call passes. After a post at 1000, a
    // call at 1050 is dropped and one at 1060 goes through. Dropped calls leave lastWarning_
    // alone, so lasting pressure still gives a warning about once a minute. Direct callers are
    // held to the same limit as the timer.
    if (lastWarning_ != 0 && now - lastWarning_ < 60) return;
    lastWarning_ = now;
    o_.context->notifications()->post(QStringLiteral("Application.DidReceiveMemoryWarning"));
}

}  // namespace lv::app
