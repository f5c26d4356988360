#pragma once
// The share subsystem's screens in the program's screen registry: the
// compose page ("SNSShareViewController": request `photo` (none: an
// invitation), `title` the text, `type` 1 Weibo or 3 QZone, `finished` after
// a successful send), the invitation screen ("InvitationViewController":
// `title` and `message` of the recommendation, both optional) and the result
// screen ("SaveAndShareController": request `photo`, `flags` bit 0 when the
// caller saved it already, `saved` told once it is saved here).
#include "delegate/ScreenRouter.h"
#include "result/SaveAndSharePromotion.h"
#include "result/SaveAndShareViewModel.h"
#include "services/ShareApi.h"
#include "services/ShareCenter.h"

#include "platform/sms_composer.h"
#include "platform/web_view.h"

#include <functional>
#include <memory>

class GlobalConfig;

namespace lv {
class AppContext;
}

namespace lv::share {

struct ShareScreenServices {
    lv::AppContext* context = nullptr;  // reachability, workflow state, settings (may be null)
    ShareCenter* center = nullptr;
    shell::Analytics* analytics = nullptr;
    std::function<ShareApi*(const lv::Image&, QObject*)> makeShareApi;
    lv::SmsComposer* sms = nullptr;  // the text-message composer; null: texting not possible

    // The result screen, registered when `routes` is set.
    struct Result {
        // The next steps of one screen (the program's navigation).
        std::function<std::unique_ptr<SaveAndShareRoutes>()> routes;
        SaveAndShareViewModel::Saver saver;  // into the product album
        // The banner and popup; the settings, workflow state, event sink, share
        // actions, Documents folder and the screen's own links are filled here.
        SaveAndSharePromotion::Services promotion;
        lv::WebViewFactory webViews;  // the popup's page
    };
    Result result;
};

void registerShareScreens(shell::ScreenRouter* router, ShareScreenServices services);

// Slides the share sheet of `picture` up over `host`; the sheet goes away
// after it was hidden. With `center`, the centre's answer to the share closes
// the sheet and its message shows as a toast on the screen on top of `host`.
// Returns the sheet (owned by `host`).
QWidget* showImageShareSheet(QWidget* host, const lv::Image& picture,
                             std::function<ShareApi*(const lv::Image&, QObject*)> makeShareApi,
                             ShareCenter* center = nullptr);

}  // namespace lv::share
