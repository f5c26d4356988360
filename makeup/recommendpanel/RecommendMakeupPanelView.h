#pragma once
// The recommended makeup panels over the makeup page's photo: the large
// panel (author picture, nick and level, a dashed line, the description and
// the tutorial button, a close button at its corner) and the small tab
// ("妆容简介" in one column, an open button). Both hang at the right edge,
// made on first show and kept; what shows comes from the view model.
#include "RecommendMakeupPanelViewModel.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace lv::server {
class LVSManager;
class UIImageCache;
class IconLumviImageView;
}  // namespace lv::server

namespace lv::makeup {

class RecommendMakeupPanelView : public QObject {
    Q_OBJECT
public:
    // Panels are children of `page`; the author pictures load through
    // `manager` and `cache` (either may be null: the default picture stays).
    RecommendMakeupPanelView(RecommendMakeupPanelViewModel* model, QWidget* page, lv::server::LVSManager* manager,
                             lv::server::UIImageCache* cache);
    RecommendMakeupPanelViewModel* model() const { return vm_; }
    QWidget* largePanel() const { return large_; }
    QWidget* smallPanel() const { return small_; }

    // A 44 x 44 button face of recommended look i for the whole-look bar
    // (its icon once the look has arrived, else the default icon).
    QWidget* makeBarButton(int i, QWidget* parent);

private:
    void refresh();
    void buildLarge();
    void buildSmall();
    void fillLarge();

    RecommendMakeupPanelViewModel* vm_;
    QPointer<QWidget> page_;
    lv::server::LVSManager* manager_;
    lv::server::UIImageCache* cache_;
    QPointer<QWidget> large_, small_;
    lv::server::IconLumviImageView* author_ = nullptr;
    QLabel *nick_ = nullptr, *level_ = nullptr, *description_ = nullptr;
};

class MakeupPageViewController;

// The recommended makeups of try-on on `page`: their buttons in the
// whole-look bar and their info panels (the page keeps the view).
void attachRecommendMakeups(MakeupPageViewController* page, RecommendMakeupPanelView* view);

}  // namespace lv::makeup
