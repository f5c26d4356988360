#include "MemberScreens.h"

#include "login/SocialLoginViewController.h"
#include "pages/MemberPages.h"

#include "delegate/ScreenRouter.h"

namespace lv::community {

kit::ViewController* makeLoginScreen(const MemberServices& services, std::function<void(bool)> completed)
{
    SocialLoginViewModel::Services s;
    s.manager = services.community.manager;
    s.shareCenter = services.shareCenter;
    s.reachability = services.reachability;
    s.record = services.record;
    auto* screen = new SocialLoginViewController(new SocialLoginViewModel(s), services.community.router);
    screen->setPageViews(services.community.analytics);
    screen->setCompletedBlock(std::move(completed));
    return screen;
}

void registerMemberScreens(shell::ScreenRouter* router, const MemberServices& services)
{
    if (!router) return;
    router->add(QStringLiteral("SocialLoginViewController"),
                [services](const shell::ScreenRequest& request) { return makeLoginScreen(services, request.saved); });
    members::registerMemberPages(
        router, {services.community, services.shareCenter, services.record, services.openMakeupModels});
}

}  // namespace lv::community
