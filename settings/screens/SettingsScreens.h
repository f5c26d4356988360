#pragma once
// The settings side's screens, for the program to register on its router:
// the feedback chat ("FeedbackViewController") and its composer
// ("SendMessageViewController"), the settings screen
// ("SettingDetailController") and the about screen ("AboutViewController")
// with its contact popups.
#include "delegate/ScreenRouter.h"
#include "server/zn_json_request.h"

#include <QUrl>

#include <functional>

class GlobalConfig;

namespace lv {
class UserDefaults;
}
namespace lv::kit {
class NavigationController;
}

namespace lv::settings {

class AnalyticsHelper;
class RemoteResources;

struct SettingsScreenServices {
    GlobalConfig* settings = nullptr;      // keys 7, 17, 18, 19, 32
    lv::UserDefaults* defaults = nullptr;  // the social tokens and names
    AnalyticsHelper* analytics = nullptr;
    RemoteResources* content = nullptr;  // the reply count the chat clears
    server::Endpoints endpoints;         // null: the process's table
    QString documentsDir;                // "feedback.data"
    shell::LinkOpener* opener = nullptr;
    std::function<kit::NavigationController*()> navigation;
    // The share centre: sign in (share type 1 Weibo, 2 QQ) or out; `done(ok)` on its answer.
    std::function<void(int type, bool signIn, std::function<void(bool)> done)> account;
    QString version;  // the installed version
    // Opens a screen by name on the current stack (set by registerSettingsScreens).
    std::function<void(const QString& screen)> openScreen;
    // Contact values shown by the about screen's popups.
    QString serviceQQ, servicePhone, serviceMail, wechatAccount;
    std::function<void()> checkVersion;  // a version check the user asked for
    QUrl storePage;                      // the program's page in the store (rating); invalid: none
};

void registerSettingsScreens(shell::ScreenRouter* router, SettingsScreenServices services);

}  // namespace lv::settings
