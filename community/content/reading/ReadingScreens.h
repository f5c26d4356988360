#pragma once
// Adds the reading screens to a screen router: "CourseListViewController",
// "InterestGroupController", "InterestListController" (request type: the
// group type), "CourseDetailViewController" and "InterestDetailController"
// (request contentId: the course or topic id) and
// "LVSWebrowserViewController" (contentId: the course id, url: the page,
// title: the title, type: the bar mode, -1 by the course id).
#include "ReadingScreen.h"

namespace lv::shell {
class ScreenRouter;
}

namespace lv::community {

// `services.router` is set to `router` when empty.
void registerReadingScreens(shell::ScreenRouter* router, ReadingServices services);

}  // namespace lv::community
