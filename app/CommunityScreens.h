#pragma once
// The community's reading screens and entrance as the program wires them:
// the home screen's Community tile opens the entrance, whose tabs are the
// course feed and the interest groups. The member screens (composer, user
// pages, sign-in, me tab) stay placeholders with a way back until they exist.
#include "platform/web_view.h"

#include <functional>

namespace lv {
class AppContext;
}
namespace lv::shell {
class AppDelegate;
class Analytics;
class LinkOpener;
class ShareHandler;
}  // namespace lv::shell

namespace lv::app {

struct CommunityProgramServices {
    lv::AppContext* context = nullptr;      // required; its community facade is installed when missing
    shell::Analytics* analytics = nullptr;  // may be null
    shell::LinkOpener* opener = nullptr;    // outside links; may be null
    lv::WebViewFactory webViews;            // the web course pages
    std::function<shell::ShareHandler*(QObject* owner)> shareHandler;  // the pages' commands; may be empty
};

void registerCommunityScreens(shell::AppDelegate* delegate, CommunityProgramServices services);

}  // namespace lv::app
