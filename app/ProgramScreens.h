#pragma once
// The screens of the program's main road as the program wires them: the
// makeup page with the photo's name, the result screen after every save with
// its next steps, and the screens of subsystems still to come (placeholders
// with a way back). The program and the end-to-end test make them the same way.
#include "platform/web_view.h"

#include <functional>

class NivolaManager;

namespace lv {
class AppContext;
}
namespace lv::shell {
class AppDelegate;
class Analytics;
}  // namespace lv::shell
namespace lv::share {
class ShareCenter;
}

namespace lv::app {

struct ProgramServices {
    lv::AppContext* context = nullptr;          // required
    NivolaManager* engine = nullptr;            // required: the face engine the photo screens share
    shell::Analytics* analytics = nullptr;      // may be null
    share::ShareCenter* shareCenter = nullptr;  // required
    lv::WebViewFactory webViews;                // the makeup page's promotion page
    QString picturesRoot;                       // the photo library's root (empty: the user's pictures)
};

// Adds "MakeupPageViewController" and "SaveAndShareController" to the
// delegate's router.
void registerProgramScreens(shell::AppDelegate* delegate, ProgramServices services);

}  // namespace lv::app
