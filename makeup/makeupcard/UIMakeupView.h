#pragma once
// A post's makeup card: the post's picture (a community image view) with a
// bar of five rating stars and the number of members who tried it, and the
// 80 x 80 try-on button in the bottom right corner when the owner gave a
// try-on callback.
#include "MakeupCardViewModel.h"

#include "ui/LumviImageView.h"

#include <array>

class QLabel;
class QPushButton;

namespace lv::makeup {

class UIMakeupView : public lv::server::LumviImageView {
    Q_OBJECT
public:
    // manager and memoryCache must outlive the card; `completion` may be empty (no button).
    UIMakeupView(lv::server::LVSManager* manager, lv::server::UIImageCache* memoryCache, lv::Reachability* reachability,
                 MakeupPartPtr part, MakeupCardViewModel::Completion completion, QWidget* parent = nullptr);

    MakeupCardViewModel* model() const { return vm_; }
    QPushButton* makeupButton() const { return button_; }
    QLabel* actorsLabel() const { return actors_; }
    const std::array<QLabel*, 5>& starViews() const { return stars_; }
    // Places the bar, stars and label; refetches the style text (see the model).
    void relayout();

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void showLoading(bool loading);

    MakeupCardViewModel* vm_;
    QWidget* bar_ = nullptr;
    std::array<QLabel*, 5> stars_{};
    QLabel* actors_ = nullptr;
    QPushButton* button_ = nullptr;
};

}  // namespace lv::makeup
