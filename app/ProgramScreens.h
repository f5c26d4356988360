#pragma once
// The screens of the program's main road as the program wires them: the
// album screens over the photo library, the makeup page with the photo's
// name, and the result screen after every save with its next steps. The
// program and the end-to-end test make them the same way.
#include "platform/web_view.h"

#include <functional>

class NivolaManager;

namespace lv {
class AppContext;
class Image;
class PhotoLibraryManager;
class UserDefaults;
}  // namespace lv
namespace lv::shell {
class AppDelegate;
class Analytics;
class CameraAccess;
}  // namespace lv::shell
namespace lv::settings {
class RemoteResources;
}  // namespace lv::settings
namespace lv::share {
class ShareCenter;
class ShareApi;
}  // namespace lv::share

namespace lv::app {

struct ProgramServices {
    lv::AppContext* context = nullptr;          // required
    NivolaManager* engine = nullptr;            // required: the face engine the photo screens share
    shell::Analytics* analytics = nullptr;      // may be null
    share::ShareCenter* shareCenter = nullptr;  // required
    // The share actions of the result screen (one per share).
    std::function<share::ShareApi*(const lv::Image&, QObject*)> makeShareApi;
    lv::WebViewFactory webViews;                 // the makeup page's promotion page
    lv::PhotoLibraryManager* library = nullptr;  // required: the album screens and the saver
    lv::UserDefaults* defaults = nullptr;        // the product album's URL; may be null
    shell::CameraAccess* camera = nullptr;       // the grid's camera button; null: none
    std::function<lv::Image()> modelPhoto;       // the makeup flow's model photo; empty: no panel
    // The content sync: a new collage library version it reports starts the library's update; may be null.
    settings::RemoteResources* content = nullptr;
};

// Adds the album screens, "MakeupPageViewController" and
// "SaveAndShareController" to the delegate's router and gives the workflow
// state its photo tray. The delegate's photo picker must run over the same
// library (AppDelegate::Options::cameraRoll).
void registerProgramScreens(shell::AppDelegate* delegate, ProgramServices services);

}  // namespace lv::app
