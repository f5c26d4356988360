#pragma once
// The drawer-style settings panel over the screen that opened it: the
// panels and the bottom bar of SettingViewModel on a white veil; a tap on
// the veil beside the panels closes it.
#include "setting/LVMoudleButton.h"
#include "setting/SettingViewModel.h"

#include "base/BaseViewController.h"

class QLabel;
class QPushButton;
class QScrollArea;

namespace lv::settings {

class SettingViewController : public shell::BaseViewController {
    Q_OBJECT
public:
    // Takes the view model as its child.
    explicit SettingViewController(SettingViewModel* model, QWidget* parent = nullptr);
    SettingViewModel* model() const { return model_; }
    void viewWillAppear(bool animated) override;

    kit::ImageButton* moduleButton() const { return module_; }
    LVMoudleButton* panelButton(SettingViewModel::Panel p) const;
    QPushButton* feedbackNumber() const { return feedbackNumber_; }
    QLabel* versionNew() const { return versionNew_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void applyPanel(int panel);
    void applySocial(bool shown);

    SettingViewModel* model_;
    QScrollArea* scroll_;
    QWidget* content_;
    kit::ImageButton* module_;
    LVMoudleButton* favourite_;
    LVMoudleButton* recommend_;
    LVMoudleButton* social_ = nullptr;
    QPushButton* feedbackNumber_;
    QLabel* versionNew_;
};

}  // namespace lv::settings
