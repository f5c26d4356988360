#pragma once
// Picking photos in the album screens: where a picked photo goes back to, the
// workflow's photo tray and the camera roll as the shell's picker asks it.
// A screen that asked for a photo back (camera, profile editor, makeup
// design, collage replacement) sets an ImagePickReceiver on the navigation
// controller it presents the picker in: the picked (or cropped) image goes
// to it and that controller is dismissed.
#include "platform/image.h"
#include "platform/photo_library.h"
#include "services/PhotoPicker.h"
#include "services/ShellPorts.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class DataSourceController;
class GlobalConfig;
class PhotoTray;

namespace lv {
class AppContext;
class UserDefaults;
}  // namespace lv
namespace lv::kit {
class NavigationController;
}
namespace lv::collage {
class PhotoTrayModel;
}

namespace lv::albums {

// Where a picker hands its photo back.
class ImagePickReceiver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Sets (or clears, with null) the receiver of the pickers shown in `nav`.
    static void attach(kit::NavigationController* nav, ImagePickReceiver* receiver);
    static ImagePickReceiver* of(kit::NavigationController* nav);
    // Hands `image` to the receiver of `nav` and dismisses that presented
    // stack; false (nothing done) when nobody asked for a photo there.
    static bool handBack(kit::NavigationController* nav, const lv::Image& image, const QString& path = {});

signals:
    // The picked photo (the crop: the 100 x 100 avatar); `path` is the
    // library file it came from (empty for a cropped avatar).
    void imageSelected(const lv::Image& image, const QString& path);
};

// The tray hook of DataSourceController (DataSourceController::Hooks::makeTray).
std::function<std::shared_ptr<PhotoTray>(const QRectF&)> trayMaker(DataSourceController* workflow,
                                                                   shell::Analytics* analytics);
// The tray of the workflow as the album screens use it (null outside the
// collage and post flows).
collage::PhotoTrayModel* trayOf(DataSourceController* workflow);

// The photo library as the shell's picker asks it for the camera roll (the
// saved-photos group: the photos in the pictures root).
class LibraryCameraRoll : public shell::CameraRoll {
public:
    explicit LibraryCameraRoll(lv::PhotoLibraryManager* library) : library_(library) {}
    void enumerate(Answer answer) override;

private:
    QPointer<lv::PhotoLibraryManager> library_;
};

}  // namespace lv::albums
