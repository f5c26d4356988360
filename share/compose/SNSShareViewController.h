#pragma once
// The compose page's view: the input field with its placeholder, counter and
// clear button, the picture, and the Send button in the bar.
#include "base/BaseViewController.h"
#include "compose/SNSShareViewModel.h"

class QLabel;
class QPlainTextEdit;
class QAbstractButton;

namespace lv::share {

class SNSShareViewController : public shell::BaseViewController {
    Q_OBJECT
public:
    // Takes ownership of `model`.
    explicit SNSShareViewController(SNSShareViewModel* model, QWidget* parent = nullptr);

    SNSShareViewModel* model() const { return model_; }
    QPlainTextEdit* textView() const { return text_; }
    QLabel* counter() const { return counter_; }
    QLabel* placeholder() const { return placeholder_; }
    QAbstractButton* clearButton() const { return clear_; }
    // The bar's Send.
    void onBtnSend();
    void clearTextView();

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    SNSShareViewModel* model_;
    QPlainTextEdit* text_ = nullptr;
    QLabel* counter_ = nullptr;
    QLabel* placeholder_ = nullptr;
    QAbstractButton* clear_ = nullptr;
};

}  // namespace lv::share
