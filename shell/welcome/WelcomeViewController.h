#pragma once
// The introduction shown again on demand; a fresh one at every appearance,
// and finishing it goes back.
#include "base/BaseViewController.h"

#include "welcome/ApplicationIntroduceView.h"

#include <QPointer>

namespace lv::shell {

class WelcomeViewController : public BaseViewController {
    Q_OBJECT
public:
    explicit WelcomeViewController(QWidget* parent = nullptr);
    void viewWillAppear(bool animated) override;
    ApplicationIntroduceView* introduction() const { return intro_; }

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    QPointer<ApplicationIntroduceView> intro_;
};

}  // namespace lv::shell
