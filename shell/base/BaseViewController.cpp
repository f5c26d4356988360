#include "base/BaseViewController.h"

#include "base/LinkRules.h"
#include "common/GlobalConfig.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "platform/deployment_config.h"

#include <QPainter>

namespace lv::shell {

void LoadingTracker::update(QObject* object, bool loading)
{
    if (!object) return;
    if (loading) {
        if (objects_.contains(object)) return;
        auto c = connect(object, &QObject::destroyed, this, [this, object] { update(object, false); });
        objects_.insert(object, c);
        if (objects_.size() == 1) emit started();
    } else {
        auto it = objects_.find(object);
        if (it == objects_.end()) return;
        disconnect(it.value());
        objects_.erase(it);
        if (objects_.isEmpty()) emit stopped();
    }
}

BaseViewController::BaseViewController(QWidget* parent) : kit::ViewController(parent)
{
    connect(&loading_, &LoadingTracker::started, this, [this] { onStartActivity(); });
    connect(&loading_, &LoadingTracker::stopped, this, [this] { onStopActivity(); });
}

void BaseViewController::viewWillAppear(bool animated)
{
    kit::ViewController::viewWillAppear(animated);
    if (pageViews_) pageViews_->beginLogView(screenName());
}

void BaseViewController::viewDidDisappear(bool animated)
{
    kit::ViewController::viewDidDisappear(animated);
    if (pageViews_) pageViews_->endLogView(screenName());
}

void BaseViewController::setBackground(const QString& name)
{
    background_ = name;
    update();
}

void BaseViewController::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QPixmap bg = background_.isEmpty() ? QPixmap() : kit::image(background_);
    if (bg.isNull())
        p.fillRect(rect(), kit::colorWith("f6f1f4"));
    else
        p.drawPixmap(rect(), bg);
}

void BaseViewController::setHomeBarButtonItem()
{
    setLeftButtons({kit::BarButton{{}, "home_icon", {44, 44}, {}, 0, [this] { backToHomePage(); }}});
}

void BaseViewController::setBackBarButtonItem()
{
    setLeftButtons({kit::BarButton{{}, "album_back_icon", {44, 44}, {}, 0, [this] { backAction(); }}});
}

void BaseViewController::setCancelBarButtonItem()
{
    setLeftButtons({kit::BarButton{kit::tr("NavigationItem_Cancel"), {}, {60, 44}, {}, 0, [this] { backAction(); }}});
}

void BaseViewController::setSaveBarButtonItem(std::function<void()> action)
{
    setRightButtons({kit::BarButton{
        kit::tr("NavigationItem_Save"), {}, {89, 26}, kit::colorWith("d490c3"), 13, std::move(action)}});
}

void BaseViewController::backAction()
{
    if (backToClass_) {
        backTo(backToClass_);
        return;
    }
    kit::NavigationController* nav = navigationController();
    if (!nav) return;
    const auto stack = nav->viewControllers();
    const bool inStack = stack.contains(this);
    if (!inStack) {
        nav->dismiss(this, true);
        return;
    }
    // First of a stack that was presented: the whole stack goes.
    if (stack.first() == this && nav->presentingViewController()) {
        if (auto* outer = nav->navigationController(); outer && outer != nav) outer->dismiss(nav, true);
        return;
    }
    nav->pop(true);
}

void BaseViewController::backToHomePage()
{
    if (auto* nav = navigationController()) nav->popToRoot(true);
}

bool BaseViewController::backTo(const QMetaObject* a, const QMetaObject* b)
{
    kit::NavigationController* nav = navigationController();
    if (!nav) return false;
    if (nav->backTo(a, true)) return true;
    if (!b) return false;
    if (qstrcmp(b->className(), "lv::shell::HomeViewController") == 0 ||
        qstrcmp(b->className(), "HomeViewController") == 0) {
        nav->popToRoot(true);
        return true;
    }
    return backTo(b, nullptr);
}

bool BaseViewController::openAppWithUrl(const QUrl& url)
{
    switch (decideLink(url, storeHost())) {
    case LinkDecision::StoreOpener:
        if (opener_) opener_->openStore(url);
        return true;
    case LinkDecision::System:
        if (opener_) opener_->openSystem(url);
        return true;
    case LinkDecision::Refused:
        return true;  // taken and dropped: it must not load either
    case LinkDecision::NotTaken:
        break;
    }
    return false;
}

kit::AlertView* BaseViewController::showScoreMessage(GlobalConfig& settings, Analytics* analytics, double now,
                                                     kit::AlertRegistry* registry)
{
    if (!scorePromptDue(settings.value<kFeedbackIsFirstPositive>(), settings.value<kFeedbackLastRejectScoreDate>(),
                        now))
        return nullptr;
    auto* alert = new kit::AlertView(settings.value<kScoreTitle>(), settings.value<kScoreMessage>(),
                                     settings.value<kScoreCancelLabel>(), {settings.value<kScoreOkLabel>()});
    // Bound to this screen: an answer after it is gone changes nothing here.
    QPointer<GlobalConfig> store(&settings);
    connect(alert, &kit::AlertView::clicked, this, [this, store, analytics, now](int index) {
        if (!store) return;
        store->setValue<kFeedbackLastRejectScoreDate>(now);
        if (index == 1) {
            if (analytics) analytics->event("settings_5rating", {{"label", "YES"}});
            store->setValue<kFeedbackIsFirstPositive>(false);
            const QString appId = lv::DeploymentConfig::string("store/app_id", "0");
            if (opener_) opener_->openStore(storePageUrl(appId, storeHost()));
        } else if (analytics) {
            analytics->event("settings_5rating", {{"label", "NO"}});
        }
        store->synchronous();
    });
    alert->showIn(this, registry);
    return alert;
}

kit::Hud* BaseViewController::showHud(const QString& message, int yOffset)
{
    if (!isVisible()) return nullptr;
    if (!hud_) hud_ = new kit::Hud(this, message, kit::Hud::Mode::Spinner, yOffset);
    hud_->setMessage(message);
    return hud_;
}

void BaseViewController::hideHud()
{
    if (hud_) hud_->hideAfter(0);
}

void BaseViewController::showToast(const QString& message)
{
    kit::TipDisplay::show(this, message, 2.0);
}

}  // namespace lv::shell
