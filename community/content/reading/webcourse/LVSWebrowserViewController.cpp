#include "LVSWebrowserViewController.h"

#include "kit/Assets.h"
#include "kit/NavigationController.h"

namespace lv::community {

LVSWebrowserViewController::LVSWebrowserViewController(ReadingServices services, QString courseId, QString requestUrl,
                                                       int mode, QString title, QWidget* parent)
    : ReadingScreen(std::move(services), parent)
{
    vm_ = new WebCourseViewModel(this->reading().env, std::move(courseId), std::move(requestUrl), mode,
                                 std::move(title), this);
    if (this->reading().makeShareHandler) vm_->setShareHandler(this->reading().makeShareHandler(this));
    setTitle(kit::tr(vm_->title()));
    setBackBarButtonItem();
    setRightButtons({kit::BarButton{
        kit::tr(QStringLiteral("NavigationItem_Close")), {}, {44, 44}, {}, 0, [this] { closeView(); }}});
    if (this->reading().webViews) {
        web_ = this->reading().webViews(this);
        web_->widget()->setParent(this);
        web_->setNavigationFilter([this](const QUrl& url) { return vm_->decide(url) == WebCourseLink::Load; });
        connect(web_, &WebView::loadStarted, this, [this] { loading()->update(web_, true); });
        connect(web_, &WebView::loadFinished, this, [this](bool) { loading()->update(web_, false); });
    }
    if (vm_->mode() != WebCourseViewModel::MakeupTipsBar && vm_->showsCourseButtons()) {
        favoriteIcon_ = addBottomBar(
            QString(), [] {}, [this] { vm_->share(); }, [this] { vm_->favorite(); });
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
    connect(vm_, &WebCourseViewModel::failedAlert, this, [this] {
        networkAlert();
        backAction();
    });
    connect(vm_, &WebCourseViewModel::openShare, this,
            [this](server::LVSCourseDetailPtr course) { openShareSheet(course); });
    vm_->load();
    if (web_ && vm_->startUrl().isValid()) web_->load(vm_->startUrl());
}

void LVSWebrowserViewController::resizeEvent(QResizeEvent* e)
{
    ReadingScreen::resizeEvent(e);
    if (web_) web_->widget()->setGeometry(0, 44, width(), height() - 44 - vm_->barHeight());
}

void LVSWebrowserViewController::backAction()
{
    if (web_ && web_->canGoBack()) {
        web_->goBack();
        return;
    }
    ReadingScreen::backAction();
}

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
