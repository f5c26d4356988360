/*
 * Holds a screen's navigation item and its appeared flag, and signals when they change. Each
 * setter replaces the whole title or button list and emits even if the new value is equal.
 */
#include "kit/ViewController.h"

#include "kit/NavigationController.h"

namespace lv::kit {

ViewController::ViewController(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground, true);
}

ViewController::~ViewController() = default;

NavigationController* ViewController::navigationController() const
{
    // Null until a controller is set and again once it is destroyed (a QPointer), so callers must
    // test it.
    return nav_.data();
}

void ViewController::setNavigationTitle(const QString& title)
{
    item_.title = title;
    emit navigationItemChanged();
}

void ViewController::setLeftButtons(QVector<BarButton> buttons)
{
    item_.left = std::move(buttons);
    emit navigationItemChanged();
}

void ViewController::setRightButtons(QVector<BarButton> buttons)
{
    item_.right = std::move(buttons);
    emit navigationItemChanged();
}

void ViewController::viewWillAppear(bool) {}
void ViewController::viewDidAppear(bool)
{
    // The flag changes first, so slots on appeared() already read isAppeared() as true.
    appeared_ = true;
    emit appeared();
}
void ViewController::viewWillDisappear(bool) {}
void ViewController::viewDidDisappear(bool)
{
    appeared_ = false;
    emit disappeared();
}

}  // namespace lv::kit
