/*
 * Gives screens their shared behaviour by joining the kit's navigation, alert and display classes
 * to ports the owner sets: link opener, page-view reporter and reachability. A port that is not
 * set is skipped, while links are still judged by LinkRules. The loading tracker turns several
 * loading objects into one start and one stop call on the screen. The Back and Cancel buttons lead
 * to backAction, which a screen can override. The progress display and the waiting view are held
 * weakly and made when asked for.
 */
#include "base/BaseViewController.h"

#include "base/LinkRules.h"
#include "common/GlobalConfig.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"
#include "platform/deployment_config.h"
#include "platform/reachability.h"

#include <QPainter>

namespace lv::shell {

void LoadingTracker::update(QObject* object, bool loading)
{
    if (!object) return;
    if (loading) {
        // A second "loading" from the same object does not count twice, so one "not loading" is
        // enough to end it.
        if (objects_.contains(object)) return;
        // During destruction the object serves only as a hash key here and is not called into. The
        // connection is stored so that a normal end can remove this hook.
        auto c = connect(object, &QObject::destroyed, this, [this, object] { update(object, false); });
        objects_.insert(object, c);
        // Emitted on the step from 0 to 1 only: if A and then B start loading, the signal comes
        // with A, and stopped comes when the last of the two ends.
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
    // The virtual hooks are called from lambdas at signal time, so a subclass's override is
    // reached even though the connection is made in the base constructor.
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
    // An empty name and a picture that cannot be loaded both end here, so the screen is filled in
    // either case.
    if (bg.isNull())
        p.fillRect(rect(), kit::colorWith("f6f1f4"));
    else
        p.drawPixmap(rect(), bg);
}

namespace {

// A text button of the bar: 50 x 26, 15 points, "666666".
kit::BarButton textButton(const QString& title, std::function<void()> action)
{
    // Size and action are set in the initializer; the colour is set afterwards because the
    // remaining fields keep their defaults.
    kit::BarButton b{title, {}, {50, 26}, {}, 0, std::move(action)};
    b.textColor = kit::colorWith("666666");
    return b;
}

}  // namespace

void BaseViewController::setHomeBarButtonItem()
{
    setRightButtons({kit::BarButton{{}, "home_icon", {44, 44}, {}, 0, [this] { backToHomePage(); }}});
}

void BaseViewController::setBackBarButtonItem()
{
    setLeftButtons({kit::BarButton{{}, "album_back_icon", {44, 44}, {}, 0, [this] { backAction(); }}});
}

void BaseViewController::setCancelBarButtonItem()
{
    setRightButtons({textButton(kit::tr("NavigationItem_Cancel"), [this] { backAction(); })});
}

void BaseViewController::setSaveBarButtonItem(std::function<void()> action)
{
    setRightButtons({kit::BarButton{
        kit::tr("NavigationItem_Save"), {}, {89, 26}, kit::colorWith("d490c3"), 13, std::move(action)}});
}

void BaseViewController::setOtherAlbumButtonItem(std::function<void()> action)
{
    kit::BarButton b = textButton(kit::tr("NavigationItem_OtherAlbum"), std::move(action));
    // Starts from the plain text button and adds a picture; wrap lets the title take a second line
    // beside it.
    b.image = QStringLiteral("album_back_icon");
    b.size = {50, 26};
    b.fontSize = 14;
    b.wrap = true;
    setLeftButtons({b});
}

void BaseViewController::setLeftBarButtonItem(const QString& title, std::function<void()> action)
{
    setLeftButtons({textButton(title, std::move(action))});
}

void BaseViewController::setRightBarButtonItem(const QString& title, std::function<void()> action)
{
    setRightButtons({textButton(title, std::move(action))});
}

void BaseViewController::hideLeftBarButton()
{
    // The button has no title, picture or action but keeps the 50 x 26 size, so the left place
    // stays occupied.
    setLeftButtons({kit::BarButton{{}, {}, {50, 26}, {}, 0, {}}});
}

void BaseViewController::backAction()
{
    // A set class ends the method here: the dismiss and pop rules below are not tried, whatever
    // backTo returns.
    if (backToClass_) {
        backTo(backToClass_);
        return;
    }
    kit::NavigationController* nav = navigationController();
    if (!nav) return;
    const auto stack = nav->viewControllers();
    const bool inStack = stack.contains(this);
    // This test must come before stack.first(): a stack that contains this screen is not empty.
    if (!inStack) {
        nav->dismiss(this, true);
        return;
    }
    // First of a stack that was presented: the whole stack goes.
    if (stack.first() == this && nav->presentingViewController()) {
        // The outer controller has to dismiss the whole inner one; popping would act inside the
        // inner stack, where this is the first screen. The test against nav keeps a controller
        // from being asked to dismiss itself.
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
    // The second class is looked at only when no screen of the first was found.
    if (nav->backTo(a, true)) return true;
    if (!b) return false;
    // Compared by name, with and without the namespace, so this base class need not include the
    // home screen's header.
    if (qstrcmp(b->className(), "lv::shell::HomeViewController") == 0 ||
        qstrcmp(b->className(), "HomeViewController") == 0) {
        nav->popToRoot(true);
        return true;
    }
    // Passing null as the second class ends the recursion after one more try.
    return backTo(b, nullptr);
}

bool BaseViewController::openAppWithUrl(const QUrl& url)
{
    switch (decideLink(url, storeHost())) {
    case LinkDecision::StoreOpener:
        // Without an opener the link still counts as taken, so the caller does not load it itself.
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

bool BaseViewController::openAppWithUrlWithOutNewWindow(const QUrl& url)
{
    // Unlike openAppWithUrl this has no answer that hands the link back, so the caller must not
    // expect to load it afterwards.
    switch (decideLinkWithoutNewWindow(url, storeHost())) {
    case LinkDecision::System:
        if (opener_) opener_->openSystem(url);
        break;
    case LinkDecision::StoreOpener:
        if (opener_) opener_->openStore(url);
        break;
    case LinkDecision::Refused:
    case LinkDecision::NotTaken:
        break;  // taken and dropped: only web and store links leave the application
    }
    return true;
}

void BaseViewController::openAppWithIdentifier(const QString& identifier)
{
    if (opener_) opener_->openStore(storePageUrl(identifier, storeHost()));
}

bool BaseViewController::checkNetworkAvailable()
{
    // With no reachability object the network counts as available and the caller goes on.
    if (!reachability_ || reachability_->isReachable()) return true;
    showNetworkAlert();
    return false;
}

kit::AlertView* BaseViewController::showNetworkAlert()
{
    auto* alert = new kit::AlertView(kit::tr("IPMMessage1"), QString(), kit::tr("OK"), {});
    alert->showIn(this);
    return alert;
}

kit::AlertView* BaseViewController::showScoreMessage(GlobalConfig& settings, Analytics* analytics, double now,
                                                     kit::AlertRegistry* registry)
{
    if (!scorePromptDue(settings.value<kFeedbackIsFirstPositive>(), settings.value<kFeedbackLastRejectScoreDate>(),
                        now))
        return nullptr;
    // The texts come from the settings, so they can differ from the string table used for other
    // alerts.
    auto* alert = new kit::AlertView(settings.value<kScoreTitle>(), settings.value<kScoreMessage>(),
                                     settings.value<kScoreCancelLabel>(), {settings.value<kScoreOkLabel>()});
    // Bound to this screen: an answer after it is gone changes nothing here.
    QPointer<GlobalConfig> store(&settings);
    // The settings are held weakly because the alert can stay open longer than they live; without
    // them the answer is dropped. The screen as context object removes the connection when the
    // screen goes.
    connect(alert, &kit::AlertView::clicked, this, [this, store, analytics, now](int index) {
        if (!store) return;
        // Stored for either answer, so declining also starts the seven days again. The value is
        // the `now` given when the prompt was shown.
        store->setValue<kFeedbackLastRejectScoreDate>(now);
        if (index == 1) {
            if (analytics) analytics->event("settings_5rating", {{"label", "YES"}});
            // Clearing this flag makes scorePromptDue false from then on, however much time has
            // passed.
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

kit::Hud* BaseViewController::showProgressHUDSuper(QWidget* view, const QString& message, int yOffset, QSize minSize,
                                                   kit::Hud::Mode mode)
{
    // Callers must be ready for null here; a hidden screen neither creates a display nor changes
    // an existing one.
    if (!isVisible()) return nullptr;
    if (!view) view = this;
    // One display is reused: the constructor's values matter for a new one, and the setters below
    // bring an existing one to the same state.
    if (!hud_) hud_ = new kit::Hud(view, message, mode, yOffset, minSize);
    hud_->moveInto(view);
    hud_->setMessage(message);
    hud_->setMode(mode);
    hud_->setYOffset(yOffset);
    hud_->setMinSize(minSize);
    hud_->show();
    hud_->raise();
    return hud_;
}

kit::Hud* BaseViewController::showProgressHUD(const QString& message, int yOffset, kit::Hud::Mode mode)
{
    return showProgressHUDSuper(this, message, yOffset, QSize(200, 30), mode);
}

kit::Hud* BaseViewController::showProgressHUD(const QString& message, int yOffset, QSize minSize)
{
    return showProgressHUDSuper(this, message, yOffset, minSize, kit::Hud::Mode::Spinner);
}

kit::Hud* BaseViewController::showProgressHUD(const QString& message, QWidget* superView)
{
    return showProgressHUDSuper(superView, message, 0, QSize(200, 30), kit::Hud::Mode::Spinner);
}

void BaseViewController::hideHud()
{
    // The display goes; a display asked for after this is a new one (the one
    // going must not take it with it).
    if (hud_) hud_->hideAfter(0);
    hud_ = nullptr;
}

void BaseViewController::showToast(const QString& message)
{
    kit::TipDisplay::show(this, message, 2.0);
}

kit::TipDisplay* BaseViewController::showToast(const QString& message, int yOffset, double delay)
{
    kit::TipDisplay* tip = kit::TipDisplay::show(this, message, delay);
    // The layout is set after the tip is made, and only if there is one.
    if (tip) tip->setLayout(10, yOffset, QSize(200, 30));
    return tip;
}

kit::WaitingView* BaseViewController::showWaitingView()
{
    QWidget* host = navigationController() ? static_cast<QWidget*>(navigationController()) : this;
    if (!waiting_) waiting_ = new kit::WaitingView(host);
    // Worked out again at each call, so a host that changed size is followed: a 320 wide host and
    // a 40 wide view give x = 140.
    waiting_->move((host->width() - waiting_->width()) / 2, (host->height() - waiting_->height()) / 2);
    waiting_->show();
    waiting_->raise();
    return waiting_;
}

void BaseViewController::hideWaitingView()
{
    if (!waiting_) return;
    waiting_->stop();
    waiting_->hide();
    waiting_->deleteLater();
    // deleteLater leaves the old view alive until the event loop runs. Clearing the pointer now
    // makes a showWaitingView in between create a new view and not reuse the one about to go.
    waiting_ = nullptr;
}

}  // namespace lv::shell
