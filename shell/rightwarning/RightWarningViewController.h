#pragma once
// The privacy-permission warning page: numbered steps with small pictures of
// the desktop's settings, or the notification guide picture.
#include "base/BaseViewController.h"
#include "rightwarning/RightWarningViewModel.h"

#include <QPointer>

namespace lv::shell {

class RightWarningViewController : public BaseViewController {
    Q_OBJECT
public:
    explicit RightWarningViewController(RightWarningViewModel* model, QWidget* parent = nullptr);
    RightWarningViewModel* model() const { return model_; }
    void backAction() override;
    void viewWillAppear(bool animated) override;

private:
    void build();
    QPointer<RightWarningViewModel> model_;
};

}  // namespace lv::shell
