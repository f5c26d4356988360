#pragma once
// The settings side's screens, for the program to register on its router:
// the feedback chat ("FeedbackViewController") and its composer
// ("SendMessageViewController"), the settings screen
// ("SettingDetailController") and the about screen ("AboutViewController")
// with its contact popups, and the drawer-style settings panel
// ("SettingViewController", presented over the settings screen).
#include "delegate/ScreenRouter.h"
#include "platform/web_view.h"
#include "server/zn_json_request.h"

#include <QUrl>

#include <functional>
#include <memory>

class DataSourceController;
class GlobalConfig;

namespace lv {
class NotificationCenter;
class UserDefaults;
}  // namespace lv
namespace lv::kit {
class NavigationController;
}
namespace lv::server {
class LVImageCache;
class UIImageCache;
}  // namespace lv::server

namespace lv::settings {

class AnalyticsHelper;
class RemoteResources;
class VersionCheck;
class VersionUpdateAlerts;

// An answer of the share centre, as the settings screens read it.
struct ShareAnswer {
    int shareType = 0;   // 1 Weibo, 2 QQ, 4 WeChat
    int statusCode = 0;  // 0 success
    QString promptMessage;
};

// What a settings screen hears from the share centre while it is its delegate.
class ShareAnswers {
public:
    virtual ~ShareAnswers() = default;
    virtual void authorizeDone(const ShareAnswer&) {}
    virtual void getUserInfoDone(const ShareAnswer&) {}
    virtual void logoutDone(const ShareAnswer&) {}
    virtual void messageUploadDone(const ShareAnswer&) {}
    virtual void setFoucsDone(const ShareAnswer&) {}
};

struct SettingsScreenServices {
    GlobalConfig* settings = nullptr;      // keys 7, 17, 18, 19, 32
    lv::UserDefaults* defaults = nullptr;  // the social tokens and names
    AnalyticsHelper* analytics = nullptr;
    RemoteResources* content = nullptr;  // the reply count the chat clears
    server::Endpoints endpoints;         // null: the built-in addresses
    QString documentsDir;                // "feedback.data"
    shell::LinkOpener* opener = nullptr;
    std::function<kit::NavigationController*()> navigation;
    // The share centre: sign in (share type 1 Weibo, 2 QQ) or out; `done(ok)` on its answer.
    std::function<void(int type, bool signIn, std::function<void(bool)> done)> account;
    // The share centre's delegate: the visible settings screen, or null.
    std::function<void(ShareAnswers* screen)> setShareDelegate;
    // Follows the product's Weibo account (the answer: setFoucsDone).
    std::function<void()> followWeibo;
    // Whether WeChat is there and able to open (the share centre alerts when not); empty: it is.
    std::function<bool()> checkWechat;
    // A value the share centre keeps for the accounts ("Sina_token_OAuth",
    // "Tencent_user_name_OAuth", ...); null: read from `defaults`.
    std::function<QString(const QString& key)> accountValue;
    QString version;  // the installed version
    // Opens a screen by name on the current stack (set by registerSettingsScreens).
    std::function<void(const QString& screen)> openScreen;
    // Contact values shown by the about screen's popups.
    QString serviceQQ, servicePhone, serviceMail, wechatAccount;
    std::function<void()> checkVersion;        // a version check the user asked for
    QUrl storePage;                            // the program's page in the store (rating); invalid: none
    DataSourceController* workflow = nullptr;  // "shownsxy": the drawer's community panel
    VersionCheck* versions = nullptr;          // its answers reach the about screen while visible
    VersionUpdateAlerts* updateAlerts = nullptr;
    lv::NotificationCenter* notifications = nullptr;  // "hideProgressHUD"
    // The store page opener of a screen: its hidden page, the store's web
    // host and the program's number in the store (rating).
    lv::WebViewFactory webViews;
    QString storeHost, storeAppId;
    // The feedback cards' pictures (the context's image caches); null: a
    // memory cache of the chat's own, no disk cache.
    std::shared_ptr<server::LVImageCache> diskImages;
    server::UIImageCache* memoryImages = nullptr;
};

// Opens an update's address: a store app page through the store page opener
// (`host`), any other web address through the system; nothing else.
void openUpdateAddress(const QUrl& url, const QString& storeHost, shell::LinkOpener* opener);

void registerSettingsScreens(shell::ScreenRouter* router, SettingsScreenServices services);

}  // namespace lv::settings
