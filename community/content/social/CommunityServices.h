#pragma once
// What every community screen is handed by the program: the community facade,
// the context's services, the screen registry the content routing opens
// through, the link opener, the alert registry and the sign-in sheet (made by
// the member screens, which this subsystem cannot name).
#include "services/ShellPorts.h"

#include "platform/image.h"

#include <QString>

#include <functional>

namespace lv {
class AppContext;
namespace server {
class LVSManager;
}
namespace kit {
class AlertRegistry;
class ViewController;
}  // namespace kit
namespace shell {
class ScreenRouter;
}
}  // namespace lv

namespace lv::community {

struct CommunityServices {
    AppContext* context = nullptr;
    server::LVSManager* manager = nullptr;
    shell::ScreenRouter* router = nullptr;
    shell::LinkOpener* opener = nullptr;
    shell::Analytics* analytics = nullptr;
    kit::AlertRegistry* alerts = nullptr;
    // Makes the sign-in screen with its completion (true: a member signed in;
    // false: the account sync failed; never called when cancelled); the base
    // screen presents it in a navigation stack of its own. Null: no sign-in.
    std::function<kit::ViewController*(std::function<void(bool)> completed)> makeLogin;
    // Whether the system has an application for an app-scheme link.
    std::function<bool(const QUrl&)> canOpenUrl;
    // The QQ contact that ends the ban text (deployment setting community/ban_contact).
    QString banContact;
    // Saves a picture into the product album; the result (0 saved, 1 access
    // denied, 2 saved photos only, 3 not saved) comes back on the main thread.
    // Null: pictures cannot be saved.
    std::function<void(const lv::Image&, std::function<void(int)>)> savePicture;
};

}  // namespace lv::community
