/*
 * Puts the model's web page under the navigation bar and turns the model's signals into what the
 * user sees: an alert, a toast, a progress HUD, the offline message or the screen closing. The
 * constructor wires the view and the model first and starts the first load last. After that the
 * view's load signals switch between page and offline label, while appearing and disappearing tell
 * the model when to listen to the share layer.
 */
#include "web/WebViewController.h"

#include "kit/Alerts.h"
#include "kit/Assets.h"
#include "kit/Metrics.h"

#include <QLabel>

namespace lv::shell {

WebViewController::WebViewController(WebViewModel* model, QWidget* parent) : BaseViewController(parent), model_(model)
{
    // The model becomes a child of the screen and is deleted with it, whoever created it.
    model->setParent(this);
    setBackground({});
    setTitle(model->title());
    setBackBarButtonItem();  // back through the page history (backAction)
    if (model->hasHomeButton())
        setHomeBarButtonItem();
    else
        setRightBarButtonItem(kit::tr("NavigationItem_Close"), [this] { closeView(); });
    lv::WebView* view = model->view();
    // With no view there is neither a page nor an offline label, so later code tests both pointers
    // before using them.
    if (view) {
        page_ = view->widget();
        page_->setParent(this);
        page_->show();
        // An unreachable page: the offline message in the page's place.
        offline_ = new QLabel(kit::tr("web_offline"), this);
        offline_->setObjectName("offline");
        offline_->setAlignment(Qt::AlignCenter);
        offline_->setWordWrap(true);
        offline_->setStyleSheet("background: #f6f1f4; color: #666666; font-size: 15px; padding: 24px;");
        offline_->hide();
        connect(view, &lv::WebView::loadStarted, this, [this, view] {
            loading()->update(view, true);
            // A new load takes the offline message away again, so a retry after a failure shows
            // the page.
            offline_->hide();
            if (page_) page_->show();
        });
        auto showOffline = [this] {
            // (the page's own widget may draw above its siblings: it steps aside)
            if (page_) page_->hide();
            offline_->show();
            offline_->raise();
        };
        connect(view, &lv::WebView::loadFinished, this, [this, view, showOffline](bool ok) {
            loading()->update(view, false);
            if (!ok) {
                showOffline();
                // Code 0 is not one of the codes the model ignores, so a failed load brings up the
                // alert as well as the offline message.
                model_->loadFailed(0);
            }
        });
        connect(model, &WebViewModel::unreachable, this, showOffline);
    }
    connect(model, &WebViewModel::closeRequested, this, &WebViewController::closeView);
    connect(model, &WebViewModel::toast, this, qOverload<const QString&>(&WebViewController::showToast));
    connect(model, &WebViewModel::downloadingChanged, this, [this](bool downloading) {
        // The page takes no input while a command downloads; the matching false enables it again
        // and hides the HUD.
        if (page_) page_->setEnabled(!downloading);
        if (downloading)
            showProgressHUD(kit::tr("upload_loading"));
        else
            hideHud();
    });
    connect(model, &WebViewModel::failureAlert, this, [this](const QString& message) {
        auto* alert = new kit::AlertView({}, message, kit::tr("OK"), {});
        // Dismissing the alert leaves for the home page instead of staying on the failed one.
        connect(alert, &kit::AlertView::clicked, this, [this] { backToHomePage(); });
        alert->showIn(this);
    });
    resize(kit::kScreenWidth, kit::kScreenHeight);
    // This comes after all the connections because start() can emit unreachable and failureAlert
    // before it returns, and a signal sent earlier would be lost.
    model->start();
}

// The model is a child object, deleted only after this body has run, so its view can still be
// reached here.
WebViewController::~WebViewController()
{
    // The page's loading ends with the screen.
    if (model_ && model_->view()) loading()->update(model_->view(), false);
}

void WebViewController::resizeEvent(QResizeEvent*)
{
    if (page_) page_->setGeometry(0, kit::kNavigationHeight, width(), height() - kit::kNavigationHeight);
    if (offline_) offline_->setGeometry(0, kit::kNavigationHeight, width(), height() - kit::kNavigationHeight);
    if (spinner_) spinner_->setGeometry(rect());
}

void WebViewController::onStartActivity()
{
    // The spinner is made on first use, then hidden and shown again for later loads.
    if (!spinner_) spinner_ = new kit::Hud(this, {}, kit::Hud::Mode::Indicator, kit::kNavigationHeight / 2);
    spinner_->show();
    // The spinner is laid over the whole screen on resize, so clicks must pass through it to the
    // bar and the page below.
    spinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void WebViewController::onStopActivity()
{
    if (spinner_) spinner_->hide();
}

void WebViewController::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    if (model_) model_->pageShown(true);
}

void WebViewController::viewWillDisappear(bool animated)
{
    // Leaving makes the model emit downloadingChanged(false), which clears the HUD and enables the
    // page before the base class does its part.
    if (model_) model_->pageShown(false);
    BaseViewController::viewWillDisappear(animated);
}

void WebViewController::backAction()
{
    // The model steps back in the page history, or, when there is none, emits closeRequested,
    // which ends in closeView().
    model_->goBack();
}

void WebViewController::closeView()
{
    kit::NavigationController* nav = navigationController();
    if (!nav) return;
    // Popping needs a screen underneath. When this one is the root of its stack, or not in the
    // stack itself, the base class's back action decides.
    if (nav->viewControllers().contains(this) && nav->viewControllers().first() != this)
        nav->pop(true);
    else
        BaseViewController::backAction();
}

}  // namespace lv::shell
