#pragma once
// The confirm screen's view: title "定妆照", "继续" on the right of the bar,
// the chosen picture in a zoom container (1x to 3x), a rotate button, and at
// the bottom "更换定装照" (album) and "使用效果图" (back to the rendered look).
#include "DIYMakeupConfirmViewModel.h"

#include "kit/ViewController.h"

class QPushButton;

namespace lv::kit {
class ZoomImageView;
}

namespace lv::makeup {

class DIYMakeupConfirmViewController : public lv::kit::ViewController {
    Q_OBJECT
public:
    explicit DIYMakeupConfirmViewController(DIYMakeupConfirmViewModel* model, QWidget* parent = nullptr);
    DIYMakeupConfirmViewModel* model() const { return vm_; }
    lv::kit::ZoomImageView* container() const { return container_; }
    QPushButton* rotateButton() const { return rotate_; }
    QPushButton* changeButton() const { return change_; }
    QPushButton* resetButton() const { return reset_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void showImage();

    DIYMakeupConfirmViewModel* vm_;
    lv::kit::ZoomImageView* container_;
    QPushButton* rotate_;
    QPushButton* change_;
    QPushButton* reset_;
};

}  // namespace lv::makeup
