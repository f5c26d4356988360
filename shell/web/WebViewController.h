#pragma once
// The in-app web page: the page under the bar, a spinner while it loads,
// back through the page history, a home or close button.
#include "base/BaseViewController.h"
#include "web/WebViewModel.h"

#include <QPointer>

class QLabel;

namespace lv::shell {

class WebViewController : public BaseViewController {
    Q_OBJECT
public:
    explicit WebViewController(WebViewModel* model, QWidget* parent = nullptr);
    ~WebViewController() override;
    WebViewModel* model() const { return model_; }
    void backAction() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void closeView();

protected:
    void resizeEvent(QResizeEvent*) override;
    void onStartActivity() override;
    void onStopActivity() override;

private:
    QPointer<WebViewModel> model_;
    QPointer<QWidget> page_;
    QPointer<kit::Hud> spinner_;
    QLabel* offline_ = nullptr;
};

}  // namespace lv::shell
