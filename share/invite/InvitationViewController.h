#pragma once
// The invitation screen's view: six rows of 46 points, each with its icon,
// title and disclosure arrow.
#include "base/BaseViewController.h"
#include "invite/InvitationViewModel.h"

class QAbstractButton;

namespace lv::share {

class InvitationViewController : public shell::BaseViewController {
    Q_OBJECT
public:
    // Takes ownership of `model`.
    explicit InvitationViewController(InvitationViewModel* model, QWidget* parent = nullptr);
    InvitationViewModel* model() const { return model_; }
    QAbstractButton* row(int index) const { return rows_.value(index); }
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    InvitationViewModel* model_;
    QVector<QAbstractButton*> rows_;
};

}  // namespace lv::share
