#pragma once
// The result screen's view: status line, next-step box, community button and
// the six share buttons over SaveAndShareViewModel. Back and home sit in the
// bar.
#include "base/BaseViewController.h"
#include "result/SaveAndShareViewModel.h"

#include <QPointer>

class QAbstractButton;
class QLabel;
class QScrollArea;

namespace lv::share {

class SaveAndShareViewController : public shell::BaseViewController {
    Q_OBJECT
public:
    // Takes ownership of `model`.
    explicit SaveAndShareViewController(SaveAndShareViewModel* model, QWidget* parent = nullptr);

    SaveAndShareViewModel* model() const { return model_; }
    // The button of a tag (10000 + share row), a step (0 left, 1 right) or the community button.
    QAbstractButton* shareButton(int tag) const;
    QAbstractButton* stepButton(int index) const;
    QAbstractButton* communityButton() const { return community_; }
    QString statusText() const;

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void backAction() override;

private:
    void buildPage();
    void updateStatus();
    void updateBar();

    SaveAndShareViewModel* model_;
    QScrollArea* scroll_ = nullptr;
    QWidget* page_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* okIcon_ = nullptr;
    QVector<QAbstractButton*> steps_;
    QVector<QAbstractButton*> shares_;
    QAbstractButton* community_ = nullptr;
};

}  // namespace lv::share
