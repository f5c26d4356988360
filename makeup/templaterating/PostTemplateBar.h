#pragma once
// The post's makeup bar of the makeup page (50 points high, white): the pink
// rating button and the white share button. Taps go to
// PostTemplateBarViewModel; the rating popup it opens is shown over the window.
#include "PostTemplateBarViewModel.h"

#include <QWidget>

class QPushButton;

namespace lv::makeup {

class PostTemplateBar : public QWidget {
    Q_OBJECT
public:
    PostTemplateBar(PostTemplateBarViewModel* model, QWidget* parent = nullptr);
    PostTemplateBarViewModel* model() const { return vm_; }
    QPushButton* rateButton() const { return rate_; }
    QPushButton* shareButton() const { return share_; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    PostTemplateBarViewModel* vm_;
    QPushButton* rate_;
    QPushButton* share_;
};

}  // namespace lv::makeup
