/*
 * Wires a web view to a WebCourseViewModel and lays out the page between a 44-pixel top strip and
 * an optional bottom bar. The view model judges navigations, fetches the course record and emits
 * signals; the screen answers them with toasts, alerts, the share sheet, the retry view or a page
 * load. Back steps through the web history first, while the close button leaves the page at once.
 * The web view exists only if the services supply a factory, so later code checks web_ before use.
 */
#include "LVSWebrowserViewController.h"

#include "delegate/ScreenRouter.h"
#include "groups/InterestGroupViewModel.h"
#include "kit/Assets.h"
#include "kit/NavigationController.h"
#include "services/ShellPorts.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>

namespace lv::community {

LVSWebrowserViewController::LVSWebrowserViewController(ReadingServices services, QString courseId, QString requestUrl,
                                                       int mode, QString title, QWidget* parent)
    : ReadingScreen(std::move(services), parent)
{
    vm_ = new WebCourseViewModel(this->reading().env, std::move(courseId), std::move(requestUrl), mode,
                                 std::move(title), this);
    if (this->reading().makeShareHandler) {
        // The callback handed to the share layer holds a guarded pointer, so a report of success
        // that comes after the view model is gone does nothing.
        QPointer<WebCourseViewModel> vm(vm_);
        vm_->setShareHandler(this->reading().makeShareHandler(this, [vm] {
            if (vm) vm->shareSucceeded();
        }));
    }
    setTitle(kit::tr(vm_->title()));
    setBackBarButtonItem();
    setRightButtons({kit::BarButton{
        kit::tr(QStringLiteral("NavigationItem_Close")), {}, {44, 44}, {}, 0, [this] { closeView(); }}});
    if (this->reading().webViews) {
        web_ = this->reading().webViews(this);
        web_->widget()->setParent(this);
        // A navigation goes ahead only when decide returns Load. The same call can pass the
        // address to the share handler, so running it may have effects beyond the answer.
        web_->setNavigationFilter([this](const QUrl& url) { return vm_->decide(url) == WebCourseLink::Load; });
        connect(web_, &WebView::loadStarted, this, [this] { loading()->update(web_, true); });
        connect(web_, &WebView::loadFinished, this, [this](bool) { loading()->update(web_, false); });
    }
    if (vm_->mode() == WebCourseViewModel::MakeupTipsBar) buildTipsBar();
    if (vm_->mode() != WebCourseViewModel::MakeupTipsBar && vm_->showsCourseButtons()) {
        favoriteIcon_ = addBottomBar(
            QString(), [] {}, [this] { vm_->share(); }, [this] { vm_->favorite(); });
        // Set by hand here because the favoriteIconChanged connection is made further down and
        // reports later changes.
        setFavoriteIcon(favoriteIcon_, vm_->favoriteIconName());
    }
    connect(vm_, &WebCourseViewModel::favoriteIconChanged, this,
            [this](const QString& n) { setFavoriteIcon(favoriteIcon_, n); });
    connect(vm_, &WebCourseViewModel::toast, this, [this](const QString& t) { showToast(kit::tr(t)); });
    connect(vm_, &WebCourseViewModel::networkAlert, this, &ReadingScreen::networkAlert);
    connect(vm_, &WebCourseViewModel::retryViewChanged, this, [this](bool on) {
        if (on)
            showRetryView([this] { vm_->retry(); });
        else
            hideRetryView();
    });
    // Sent when a course was already held and a later fetch failed. This backAction goes back in
    // the web history when it can, so the screen may stay open.
    connect(vm_, &WebCourseViewModel::failedAlert, this, [this] {
        networkAlert();
        backAction();
    });
    connect(vm_, &WebCourseViewModel::openShare, this,
            [this](server::LVSCourseDetailPtr course) { openShareSheet(course); });
    connect(vm_, &WebCourseViewModel::openMakeupGroup, this, &LVSWebrowserViewController::openMakeupGroup);
    // A signed callback is posted with the body and headers that signPage builds. Without a
    // signPage service the same address is loaded plainly, as an unsigned one is.
    connect(vm_, &WebCourseViewModel::loadCallback, this, [this](const QUrl& url, bool sign) {
        if (!web_) return;
        if (sign && reading().signPage) {
            const SignedPage page = reading().signPage(url);
            web_->post(page.url, page.body, page.headers);
        } else {
            web_->load(url);
        }
    });
    // Started last, so that the signals that follow find their slots connected. The course record
    // and the page are fetched independently of each other, and an empty startUrl means no page
    // load.
    vm_->load();
    if (web_ && vm_->startUrl().isValid()) web_->load(vm_->startUrl());
}

// resizeEvent centres the button later and finds it by the object name lookupMore, so the name
// must stay the same in both places. The picture and text labels ignore the mouse, which lets a
// click on them reach the button.
void LVSWebrowserViewController::buildTipsBar()
{
    tipsBar_ = new QWidget(this);
    tipsBar_->setAttribute(Qt::WA_StyledBackground);
    tipsBar_->setStyleSheet(QStringLiteral("background:white;"));
    auto* button = new QPushButton(tipsBar_);
    button->setObjectName(QStringLiteral("lookupMore"));
    button->setGeometry(0, 7, 218, 36);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton{background:#9ec516;border:none;border-radius:18px;}"
                                         "QPushButton:pressed{background:#8db010;}"));
    // A named picture on the button, or a white glyph where the picture is missing.
    const auto picture = [button](const QRect& frame, const QString& name, const QString& glyph, int glyphSize) {
        auto* view = new QLabel(button);
        view->setGeometry(frame);
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
        const QPixmap pm = kit::image(name);
        if (pm.isNull()) {
            view->setText(glyph);
            view->setAlignment(Qt::AlignCenter);
            view->setStyleSheet(
                QStringLiteral("background:transparent;color:white;font-size:%1px;font-weight:bold;").arg(glyphSize));
        } else {
            view->setPixmap(pm.scaled(frame.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
            view->setStyleSheet(QStringLiteral("background:transparent;"));
        }
    };
    picture(QRect(18, 7, 23, 21), QStringLiteral("icon_makeup_more"), QStringLiteral("💄"), 15);
    // The arrow starts at 218 - 21 = 197 and is 9 wide, so it ends at 206, 12 short of the
    // button's right edge. The text label runs from 53 to 185 and stays clear of it.
    picture(QRect(218 - 21, 10, 9, 16), QStringLiteral("setting_arrow"), QStringLiteral("›"), 16);
    auto* label = new QLabel(button);
    label->setObjectName(QStringLiteral("lookupMoreText"));
    label->setGeometry(53, 0, 132, 36);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setStyleSheet(QStringLiteral("background:transparent;color:white;font-size:16px;"));
    const QString text = kit::tr(WebCourseViewModel::lookupMoreText());
    // Text wider than the label's 132 pixels is cut with an ellipsis; the tooltip keeps the whole
    // text.
    label->setText(QFontMetrics(label->font()).elidedText(text, Qt::ElideRight, 132));
    label->setToolTip(text);
    connect(button, &QPushButton::clicked, vm_, &WebCourseViewModel::lookupMore);
}

void LVSWebrowserViewController::openMakeupGroup()
{
    shell::ScreenRouter* router = reading().community.router;
    kit::NavigationController* nav = navigationController();
    if (!router || !nav) return;
    // From a page presented in a stack of its own, that stack closes first.
    kit::NavigationController* main = nav;
    if (auto* presenting = nav->presentingViewController()) {
        if (auto* below = kit::NavigationController::of(presenting)) main = below;
    }
    QPointer<kit::NavigationController> mainNav(main);
    // Keeps the root screen and replaces what lies above it in one step: a stack of root, A and B
    // becomes root, entrance and topic list. The list is left out when articleGroupByType finds
    // nothing for 203. The guarded pointer covers a stack destroyed before this runs.
    const auto rebuild = [router, mainNav] {
        if (!mainNav) return;
        const QVector<kit::ViewController*> stack = mainNav->viewControllers();
        QVector<kit::ViewController*> next;
        if (!stack.isEmpty()) next << stack.first();
        shell::ScreenRequest entrance(QStringLiteral("SocialEntranceViewController"));
        entrance.type = 1;
        next << router->make(entrance);
        if (articleGroupByType(203)) {
            shell::ScreenRequest list(QStringLiteral("InterestListController"));
            list.type = 203;
            next << router->make(list);
        }
        mainNav->setStack(next, true);
    };
    // A page in a presented stack has that stack dismissed first, and the one below is rebuilt.
    // Otherwise the page's own stack is rebuilt directly.
    if (main != nav) {
        main->dismiss(nav, true);
        rebuild();
        return;
    }
    rebuild();
}

void LVSWebrowserViewController::resizeEvent(QResizeEvent* e)
{
    ReadingScreen::resizeEvent(e);
    // At a height of 600 with the tips bar, the page gets 600 - 44 - 50 = 506 and ends at 550,
    // where the bar begins. The view model's barHeight must therefore agree with the 50 used here.
    if (web_) web_->widget()->setGeometry(0, 44, width(), height() - 44 - vm_->barHeight());
    if (tipsBar_) {
        tipsBar_->setGeometry(0, height() - 50, width(), 50);
        if (auto* b = tipsBar_->findChild<QPushButton*>(QStringLiteral("lookupMore")))
            b->move((width() - b->width()) / 2, (50 - b->height()) / 2);
    }
}

void LVSWebrowserViewController::viewWillDisappear(bool animated)
{
    // Leaving the page ends a download its share action runs.
    if (auto* share = vm_->shareHandler()) share->cancelDownload();
    ReadingScreen::viewWillDisappear(animated);
}

void LVSWebrowserViewController::backAction()
{
    if (web_ && web_->canGoBack()) {
        web_->goBack();
        return;
    }
    ReadingScreen::backAction();
}

// Pops when this screen is on top of a stack with something below it; as a root, or outside a
// stack, it falls back to the base class's back step. That call names ReadingScreen to bypass this
// class's override, which would walk the web history instead.
void LVSWebrowserViewController::closeView()
{
    if (auto* nav = navigationController()) {
        if (nav->topViewController() == this && nav->viewControllers().size() > 1) {
            nav->pop(true);
            return;
        }
    }
    ReadingScreen::backAction();
}

}  // namespace lv::community
