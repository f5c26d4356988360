#pragma once
// The sign-in screen: the three service buttons (WeChat, QQ, Weibo) two per
// row under the tip, "取消" on the left of the bar. Shown modally as the root
// of a navigation stack of its own (SocialBaseViewController::
// loginWithCompletionBlock); a first sign-in continues into the profile
// editor inside that stack.
#include "login/SocialLoginViewModel.h"

#include "base/BaseViewController.h"

namespace lv::shell {
class ScreenRouter;
}

namespace lv::community {

class SocialLoginViewController : public shell::BaseViewController {
    Q_OBJECT
public:
    // router: where the profile editor ("UserInfoViewController") is made.
    SocialLoginViewController(SocialLoginViewModel* model, shell::ScreenRouter* router, QWidget* parent = nullptr);

    SocialLoginViewModel* model() const { return model_; }
    void setCompletedBlock(std::function<void(bool)> block) { model_->setCompletedBlock(std::move(block)); }

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The service buttons, in order (tests and the screenshot tool press them).
    QList<QWidget*> serviceButtons() const { return buttons_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    SocialLoginViewModel* model_;
    shell::ScreenRouter* router_;
    QList<QWidget*> buttons_;
};

}  // namespace lv::community
