/*
 * Makes the screen a request asks for, tags it with the requested name as a dynamic property so
 * that nameOf can read it back later, passes the shared services to screens derived from
 * BaseViewController, and shows it on a navigation controller.
 */
#include "delegate/ScreenRouter.h"

#include "base/BaseViewController.h"
#include "kit/NavigationController.h"
#include "placeholder/PlaceholderViewController.h"

namespace lv::shell {

kit::ViewController* ScreenRouter::make(const ScreenRequest& request) const
{
    kit::ViewController* vc = nullptr;
    auto it = factories_.find(request.screen);
    if (it != factories_.end()) vc = it.value()(request);
    // Covers an unregistered name as well as a factory that returned null, so the lines below can
    // use vc untested.
    if (!vc) vc = new PlaceholderViewController(request.screen);
    vc->setProperty(kScreenNameProperty, request.screen);
    if (auto* base = qobject_cast<BaseViewController*>(vc)) {
        base->setPageViews(pageViews_);
        if (!base->linkOpener()) base->setLinkOpener(opener_);
        base->setReachability(reachability_);
    }
    return vc;
}

QString ScreenRouter::nameOf(const QObject* screen)
{
    return screen ? screen->property(kScreenNameProperty).toString() : QString();
}

void ScreenRouter::open(kit::NavigationController* nav, const ScreenRequest& request) const
{
    if (!nav) return;
    kit::ViewController* vc = make(request);
    if (request.modal)
        nav->present(new kit::NavigationController(vc), true);
    else
        nav->push(vc, true);
}

}  // namespace lv::shell
