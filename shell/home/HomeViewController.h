/*
 * Declares the widget side of the home screen, which displays what HomeViewModel decides and sends
 * input back to it. The child widgets are made once by build() and belong to Qt's parent tree, so
 * plain pointers are enough. Animations and the introduction come and go while the screen lives.
 */
#pragma once
// The home screen: background, two pages of feature tiles with arrows and a
// page control, the feedback and settings buttons. Binds HomeViewModel.
#include "base/BaseViewController.h"
#include "home/HomeViewModel.h"
#include "kit/ImageButton.h"

#include "welcome/ApplicationIntroduceView.h"

#include <QPointer>

class QLabel;
class QPropertyAnimation;
class QVariantAnimation;

namespace lv::shell {

class TipView;

class HomeViewController : public BaseViewController {
    Q_OBJECT
public:
    explicit HomeViewController(HomeViewModel* model, QWidget* parent = nullptr);
    HomeViewModel* model() const { return model_; }

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // The pages' horizontal offset (0 on page 1, W on page 2).
    int contentOffset() const;
    // delayMs and ms count only for an animated scroll.
    void setContentOffset(int x, bool animated, int delayMs = 0, int ms = 300);
    kit::ImageButton* tileButton(HomeViewModel::Tile t) const { return tiles_[t]; }

signals:
    // Emitted once, after the first painting is over.
    void firstPaint();

protected:
    void resizeEvent(QResizeEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void build();
    void layoutViews();
    void refreshArrows();
    void refreshTiles();

    QPointer<HomeViewModel> model_;
    QWidget* viewport_ = nullptr;
    QWidget* pages_ = nullptr;
    // Indexed by HomeViewModel::Tile.
    kit::ImageButton* tiles_[HomeViewModel::TileCount] = {};
    kit::ImageButton* arrowLeft_ = nullptr;
    kit::ImageButton* arrowRight_ = nullptr;
    QWidget* pageControl_ = nullptr;
    kit::ImageButton* feedback_ = nullptr;
    QLabel* badge_ = nullptr;
    kit::ImageButton* settings_ = nullptr;
    QLabel* newVersion_ = nullptr;
    TipView* tip_ = nullptr;
    // The animations delete themselves when stopped, which clears these pointers; test them before
    // use.
    QPointer<QPropertyAnimation> scrollAnim_;
    QPointer<QVariantAnimation> tipAnim_;
    QPointer<ApplicationIntroduceView> intro_;
    // pressX_ is -1 while no press is being followed; pressOffset_ is the scroll offset at the
    // press.
    int pressX_ = -1, pressOffset_ = 0;
    bool dragging_ = false;
    bool painted_ = false;
};

}  // namespace lv::shell
