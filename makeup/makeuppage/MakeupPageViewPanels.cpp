// What the page does for the panels plugged into it: the custom template and
// colour panel replaces the page's menus while it is open; the recommended
// makeups add their buttons to the template bar.
#include "MakeupPageViewController.h"

#include "MakeupTemplateBar.h"
#include "kit/NavigationController.h"

#include <QLabel>
#include <QLayout>
#include <QScrollArea>

namespace lv::makeup {

void MakeupPageViewController::customPanelOpened(int panelHeight)
{
    if (auto* nav = lv::kit::NavigationController::of(this)) nav->setBarHidden(true);
    // The photo takes the navigation bar's and the menus' place.
    image_->setGeometry(0, 0, width(), height() - panelHeight);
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

void MakeupPageViewController::setTemplatesAfterFirst(std::function<void(QBoxLayout* row, QWidget* strip)> addButtons)
{
    templateBar_->setAfterFirst(std::move(addButtons));
    refreshTemplates();
}

void MakeupPageViewController::rebuildTemplateBar()
{
    templateBar_->rebuild();
}

}  // namespace lv::makeup
