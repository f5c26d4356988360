/*
 * Hosts the introduction as a full-size child: an appearance hides the navigation bar and creates
 * one, and its finished signal brings the bar back before backAction() leaves.
 */
#include "welcome/WelcomeViewController.h"

#include "welcome/ApplicationIntroduceView.h"

namespace lv::shell {

WelcomeViewController::WelcomeViewController(QWidget* parent) : BaseViewController(parent) {}

void WelcomeViewController::viewWillAppear(bool animated)
{
    BaseViewController::viewWillAppear(animated);
    if (auto* nav = navigationController()) nav->setBarHidden(true);
    intro_ = new ApplicationIntroduceView(this);
    intro_->setGeometry(rect());
    connect(intro_, &ApplicationIntroduceView::finished, this, [this] {
        if (auto* nav = navigationController()) nav->setBarHidden(false);
        backAction();
    });
    intro_->show();
    intro_->raise();
}

void WelcomeViewController::resizeEvent(QResizeEvent*)
{
    // Looks children up by type, so introductions besides the one in intro_ are resized too.
    for (auto* c : findChildren<ApplicationIntroduceView*>(Qt::FindDirectChildrenOnly)) c->setGeometry(rect());
}

}  // namespace lv::shell
