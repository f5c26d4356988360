#pragma once
// Opening the photo picker on the camera roll: the album list with the
// camera roll's photos above it, or the album list alone when the library
// has no camera roll or cannot be read.
//
// The library may answer on any thread, more than once, or after the
// navigation controller is gone: the first answer wins, the stack changes
// on the controller's thread, and nothing happens once it is gone.
#include "kit/NavigationController.h"

#include <QPointer>

#include <functional>

namespace lv::shell {

// The photo library as the picker needs it (the album subsystem's library).
class CameraRoll {
public:
    enum class Result { Group, End, Failed };
    // `answer(Group, id)` for each camera-roll group, `answer(End, {})` when
    // the enumeration ends, `answer(Failed, {})` when the library cannot be read.
    using Answer = std::function<void(Result result, const QString& group)>;
    virtual ~CameraRoll() = default;
    virtual void enumerate(Answer answer) = 0;
};

// A library with no camera roll: the picker shows the album list alone.
class NoCameraRoll : public CameraRoll {
public:
    void enumerate(Answer answer) override { answer(Result::End, {}); }
};

struct PhotoPickerScreens {
    // Whether a screen of the stack is the album list.
    std::function<bool(kit::ViewController*)> isAlbum;
    std::function<kit::ViewController*()> makeAlbum;
    std::function<kit::ViewController*(const QString& group)> makePhotos;
};

// `willPresent` runs on the controller's thread just before the stack changes.
void gotoPhotosView(kit::NavigationController* nav, CameraRoll* library, PhotoPickerScreens screens,
                    std::function<void()> willPresent = {});

}  // namespace lv::shell
