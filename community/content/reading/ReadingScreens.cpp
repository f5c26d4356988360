/*
 * Registers one factory per reading screen under its class name, so that the router can build a
 * screen from a request. Every factory holds its own copy of the services and picks from the
 * request only the fields its screen takes.
 */
#include "ReadingScreens.h"

#include "coursedetail/CourseDetailViewController.h"
#include "feed/CourseListViewController.h"
#include "groups/InterestGroupController.h"
#include "topicdetail/InterestDetailController.h"
#include "webcourse/LVSWebrowserViewController.h"

#include "delegate/ScreenRouter.h"

namespace lv::community {

void registerReadingScreens(shell::ScreenRouter* router, ReadingServices s)
{
    if (!router) return;
    // Must happen before the factories below, which copy the services when they are created.
    if (!s.community.router) s.community.router = router;
    router->add(QStringLiteral("CourseListViewController"),
                [s](const shell::ScreenRequest&) { return new CourseListViewController(s); });
    router->add(QStringLiteral("InterestGroupController"),
                [s](const shell::ScreenRequest&) { return new InterestGroupController(s); });
    router->add(QStringLiteral("InterestListController"), [s](const shell::ScreenRequest& r) {
        auto group = articleGroupByType(r.type);
        // A type without a known group still opens a list, with a new group that carries only the
        // type.
        if (!group) {
            group = std::make_shared<server::LVSArticleGroup>();
            group->type = r.type;
        }
        return new InterestListController(s, group);
    });
    router->add(QStringLiteral("CourseDetailViewController"),
                [s](const shell::ScreenRequest& r) { return new CourseDetailViewController(s, r.contentId); });
    router->add(QStringLiteral("InterestDetailController"),
                [s](const shell::ScreenRequest& r) { return new InterestDetailController(s, r.contentId); });
    router->add(QStringLiteral("LVSWebrowserViewController"), [s](const shell::ScreenRequest& r) {
        // Type 0 without a course id is passed as -1; with an id it stays 0.
        return new LVSWebrowserViewController(s, r.contentId, r.url.toString(),
                                              r.type == 0 && r.contentId.isEmpty() ? -1 : r.type, r.title);
    });
}

}  // namespace lv::community
