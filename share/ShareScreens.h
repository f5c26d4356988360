#pragma once
// The share subsystem's screens in the program's screen registry: the
// compose page ("SNSShareViewController": request `photo` (none: an
// invitation), `title` the text, `type` 1 Weibo or 3 QZone, `finished` after
// a successful send) and the invitation screen ("InvitationViewController":
// `title` and `message` of the recommendation, both optional).
#include "delegate/ScreenRouter.h"
#include "services/ShareApi.h"
#include "services/ShareCenter.h"

#include "platform/sms_composer.h"

#include <functional>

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
