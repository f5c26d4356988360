#include "delegate/ScreenRouter.h"

#include "kit/NavigationController.h"
#include "placeholder/PlaceholderViewController.h"

namespace lv::shell {

kit::ViewController* ScreenRouter::make(const ScreenRequest& request) const {
    auto it = factories_.find(request.screen);
    if (it != factories_.end())
        if (kit::ViewController* vc = it.value()(request)) return vc;
    return new PlaceholderViewController(request.screen);
}

void ScreenRouter::open(kit::NavigationController* nav, const ScreenRequest& request) const {
    if (!nav) return;
    kit::ViewController* vc = make(request);
    if (request.modal)
        nav->present(new kit::NavigationController(vc), true);
    else
        nav->push(vc, true);
}

} // namespace lv::shell
