#pragma once
// The camera as the desktop program runs it: one camera device (chosen by
// the --camera flag or lumvi.conf), the volume-key watcher and the photo
// album, and the camera screen registered with the shell's screen router.
#include "common/VolumeSpy.h"
#include "platform/camera.h"
#include "platform/photo_album.h"

#include <memory>

namespace lv {
class AppContext;
}
namespace lv::shell {
class AppDelegate;
}

namespace lv::app {

class CameraServices {
public:
    // `context` (settings, workflow state) outlives this object.
    CameraServices(const QString& source, lv::AppContext& context);
    ~CameraServices();
    lv::CameraDevice* device() const { return device_.get(); }
    // Adds "CameraViewController" to the delegate's screen router.
    void registerScreens(lv::shell::AppDelegate* delegate);

private:
    lv::AppContext& context_;
    std::unique_ptr<lv::CameraDevice> device_;
    VolumeSpy volume_;
    lv::PhotoAlbum album_;
};

}  // namespace lv::app
