#include "CommunityScreens.h"

#include "ReadingScreens.h"
#include "SocialEntranceViewController.h"

#include "common/AppContext.h"
#include "delegate/AppDelegate.h"
#include "delegate/ScreenRouter.h"
#include "server/lvs_manager.h"
#include "server/server_services.h"

#include "platform/paths.h"

namespace lv::app {

void registerCommunityScreens(shell::AppDelegate* delegate, CommunityProgramServices s)
{
    if (!delegate || !s.context) return;
    if (!s.context->communityManager()) server::installServerServices(*s.context);
    shell::ScreenRouter* router = delegate->router();

    community::ReadingServices reading;
    reading.env.manager = s.context->communityManager();
    reading.env.analytics = s.analytics;
    reading.env.reachability = s.context->reachability();
    reading.env.clock = s.context->clock();
    // Sign-in is the member screens' (a placeholder until they exist): the sheet opens, no answer comes.
    reading.env.signIn = [router, delegate](std::function<void(bool)>) {
        shell::ScreenRequest r(QStringLiteral("SocialLoginViewController"));
        r.modal = true;
        if (auto* nav = delegate->navigation()) router->open(nav, r);
    };
    reading.router = router;
    reading.opener = s.opener;
    reading.cacheFolder = reading.env.manager ? reading.env.manager->rootFolder() : QString();
    reading.webViews = s.webViews;
    reading.makeShareHandler = s.shareHandler;
    community::registerReadingScreens(router, reading);

    router->add(QStringLiteral("SocialEntranceViewController"), [s, router](const shell::ScreenRequest& r) {
        community::SocialEntranceViewController::Services e;
        e.manager = s.context->communityManager();
        e.analytics = s.analytics;
        e.router = router;
        e.makeTab = [router](int index) -> kit::ViewController* {
            const QString name =
                index == 0 ? QStringLiteral("CourseListViewController") : QStringLiteral("InterestGroupController");
            return router->make(shell::ScreenRequest(name));
        };
        // The home tile and the settings open the groups; the page jumps ask for a tab by type.
        return new community::SocialEntranceViewController(e, r.type == 0 && r.contentId.isEmpty() ? 1 : r.type);
    });
}

}  // namespace lv::app
