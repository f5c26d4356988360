#pragma once
// Makes the makeup page for the program: the view model over the process's
// template manager, the face engine bridge, the settings and the navigation
// stack the page lives on. Screens of other subsystems (save-and-share, the
// design confirm screen, the album grid, the promotion page) are opened by
// name through `openScreen`.
#include <QString>
#include <QUrl>

#include <functional>

namespace lv {
class AppContext;
}
namespace lv::kit {
class NavigationController;
class ViewController;
}

namespace lv::makeup {

using OpenScreen = std::function<void(const QString& screen, const QUrl& url)>;

lv::kit::ViewController* makeMakeupPage(lv::AppContext* context, lv::kit::NavigationController* nav,
                                        OpenScreen openScreen);

}  // namespace lv::makeup
