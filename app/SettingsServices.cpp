#include "SettingsServices.h"

#include "services/AnalyticsHelper.h"
#include "services/MakeupTemplateManager.h"
#include "services/PromotionManager.h"
#include "services/RemoteResources.h"

#include "common/AppContext.h"
#include "common/GlobalConfig.h"
#include "platform/deployment_config.h"
#include "platform/dispatch.h"
#include "platform/notification_center.h"
#include "platform/paths.h"
#include "pushtemplate/PushNewTemplate.h"

#include <QFile>
#include <QRegularExpression>

namespace lv::app {

SettingsServices::SettingsServices(Options options, QObject* parent) : QObject(parent), o_(std::move(options))
{
    lv::AppContext& ctx = *o_.context;
    recorder_ = std::make_unique<settings::AnalyticsRecorder>(
        o_.recorderFile.isEmpty() ? lv::Sandbox::libraryDir() + "/analytics.jsonl" : o_.recorderFile);
    settings::AnalyticsHelper::Options ao;
    ao.recorder = recorder_.get();
    ao.clock = ctx.clock();
    ao.appKey = lv::DeploymentConfig::string("analytics/app_key", "5E2A10B7C4D3F6A8B9C0D1E2");
    ao.version = lv::Bundle::main().shortVersionString();
    analytics_ = std::make_unique<settings::AnalyticsHelper>(ao);

    settings::PromotionManager::Services ps;
    ps.documentsDir = lv::Sandbox::documentsDir();
    ps.analytics = analytics_.get();
    ps.reachability = ctx.reachability();
    ps.opener = o_.opener;
    ps.window = [this]() -> QWidget* { return delegate_ ? delegate_->window() : nullptr; };
    promotions_ = std::make_unique<settings::PromotionManager>(ps);

    makeup::MakeupTemplateManager::Services ms;
    ms.settings = ctx.settings();
    ms.workflow = ctx.workflow();
    ms.notifications = ctx.notifications();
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
    rs.documentsDir = lv::Sandbox::documentsDir();
    rs.updateMakeupTemplates = [t = templates_.get()](int version) { t->update(version); };
    content_ = std::make_unique<settings::RemoteResources>(rs);

    connect(&memoryTimer_, &QTimer::timeout, this, [this] {
        QFile f("/proc/meminfo");
        if (!f.open(QIODevice::ReadOnly)) return;
        const QString text = QString::fromLatin1(f.readAll());
        auto field = [&text](const char* name) {
            const auto m = QRegularExpression(QString("^%1:\\s+(\\d+)").arg(name), QRegularExpression::MultilineOption)
                               .match(text);
            return m.hasMatch() ? m.captured(1).toLongLong() : -1;
        };
        const qint64 total = field("MemTotal"), available = field("MemAvailable");
        if (total > 0 && available >= 0 && available * 20 < total) postMemoryWarning();
    });
}

SettingsServices::~SettingsServices() = default;

settings::AnalyticsHelper* SettingsServices::analytics() const
{
    return analytics_.get();
}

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
        c->updateDeviceToken(token, reset, std::move(ready), {}, operation);
    };
    h.presentPromotion = [p = promotions_.get()](std::function<void()> notShown, std::function<void()> willEnd,
                                                 std::function<void()> didEnd) {
        p->tryPresent(std::move(notShown), {}, {}, std::move(willEnd), std::move(didEnd));
    };
    h.refreshFeedback = [c] { c->resetFeedbackNumber(); };
    h.showNewTemplate = [this](const QUrl& url) { showNewTemplate(url); };
    return h;
}

void SettingsServices::attach(shell::AppDelegate* delegate)
{
    delegate_ = delegate;
    shell::HomeContent* home = delegate->homeContent();
    settings::RemoteResources* c = content_.get();
    connect(c, &settings::RemoteResources::replyNumChanged, home, &shell::HomeContent::setReplyNum);
    connect(c, &settings::RemoteResources::hasFunctionChanged, home, &shell::HomeContent::setHasFunction);
    connect(c, &settings::RemoteResources::hasRecommendChanged, home, &shell::HomeContent::setHasRecommend);
    connect(c, &settings::RemoteResources::backgroundChanged, this, &SettingsServices::publishBackground);
    connect(templates_.get(), &makeup::MakeupTemplateManager::updateFinished, home,
            [home](bool) { emit home->makeupTemplatesUpdated(); });
    publishBackground();
}

void SettingsServices::publishBackground()
{
    if (!delegate_) return;
    const settings::RemoteModulePtr bg = content_->background();
    delegate_->homeContent()->setBackground(bg && bg->isAvaildate() ? bg->iconUrl() : QString());
}

void SettingsServices::showNewTemplate(const QUrl& url)
{
    QWidget* window = delegate_ ? delegate_->window() : nullptr;
    if (!window) return;
    if (popup_) popup_->deleteLater();
    auto* popup = new makeup::PushNewTemplate(window->rect(), o_.webViews, o_.commands, window);
    popup->setObjectName("PushNewTemplate");
    popup->setUrl(url.toString());
    popup->raise();
    popup->show();
    popup_ = popup;
}

void SettingsServices::watchMemory()
{
    memoryTimer_.start(10000);
}

void SettingsServices::postMemoryWarning()
{
    const double now = lv::Clock::nowSeconds();
    if (lastWarning_ != 0 && now - lastWarning_ < 60) return;
    lastWarning_ = now;
    o_.context->notifications()->post(QStringLiteral("Application.DidReceiveMemoryWarning"));
}

}  // namespace lv::app
