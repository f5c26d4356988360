// The panels plugged into the makeup page's view: the custom template and
// colour panel replaces the page's menus while it is open.
#include "MakeupPageViewController.h"

#include "MakeupTemplateBar.h"
#include "custompanel/CustomPanelView.h"
#include "kit/NavigationController.h"
#include "recommendpanel/RecommendMakeupPanelView.h"

#include <QLabel>
#include <QLayout>
#include <QScrollArea>

namespace lv::makeup {

void MakeupPageViewController::openCustomPanel(int position)
{
    auto* panelModel = new CustomPanelViewModel(vm_, position);
    if (panelModel->closed()) {  // the open part has no custom panel
        delete panelModel;
        return;
    }
    auto* panel = new CustomPanelView(panelModel, this);
    connect(panelModel, &CustomPanelViewModel::closedChanged, this, [this, panel] {
        panel->deleteLater();
        customPanelClosed();
    });
    if (auto* nav = lv::kit::NavigationController::of(this)) nav->setBarHidden(true);
    // The photo takes the navigation bar's and the menus' place.
    image_->setGeometry(0, 0, width(), height() - CustomPanelView::kBarHeight);
    refreshImage();
    refreshParts();
    refreshTemplates();
    refreshFaces();
    sliderPanel_->raise();
}

void MakeupPageViewController::customPanelClosed()
{
    if (auto* nav = lv::kit::NavigationController::of(this)) nav->setBarHidden(false);
    layoutViews();
    refreshParts();
    refreshTemplates();
    refreshSlider();
}

void MakeupPageViewController::attachRecommendMakeups(RecommendMakeupPanelView* view)
{
    recommend_ = view;
    view->setParent(this);
    connect(view->model(), &RecommendMakeupPanelViewModel::iconsChanged, this, [this] { templateBar_->rebuild(); });
    // The recommended looks follow the whole look's first template.
    templateBar_->setAfterFirst([this](QBoxLayout* row, QWidget* strip) {
        if (!recommend_) return;
        for (int i = 0; i < recommend_->model()->count(); ++i) row->addWidget(recommend_->makeBarButton(i, strip));
    });
    refreshTemplates();
}

}  // namespace lv::makeup
