#pragma once
// The photo screens as the screen router makes them: "FaceBeautyViewController"
// and "FaceDetectViewController" from a request's photo (and, for detection,
// its file name), over the face bridge handed in. The screens they hand on to
// (makeup page, save-and-share, avatar crop) are opened through the same
// router on the screen's own navigation stack.
#include "services/PhotoFaceBridge.h"
#include "services/ShellPorts.h"

namespace lv {
class AppContext;
}
namespace lv::shell {
class ScreenRouter;
}

namespace lv::photo {

struct PhotoScreenServices {
    PhotoFaceBridge* bridge = nullptr;      // not owned; outlives the screens
    lv::AppContext* context = nullptr;      // required: workflow state, clock, notifications
    shell::Analytics* analytics = nullptr;  // may be null
};

void registerPhotoScreens(shell::ScreenRouter* router, PhotoScreenServices services);

}  // namespace lv::photo
