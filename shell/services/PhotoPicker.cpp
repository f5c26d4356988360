/*
 * Asks the library for the camera roll and turns its first answer into one change of the
 * navigation stack. The answer may come on any thread, so the callback only claims it and hands
 * the rest to the main thread. There the stack is searched for an existing album list, which is
 * reused rather than stacked twice.
 */
#include "services/PhotoPicker.h"

#include "platform/dispatch.h"

#include <QCoreApplication>

#include <atomic>
#include <memory>

namespace lv::shell {

void gotoPhotosView(kit::NavigationController* nav, CameraRoll* library, PhotoPickerScreens screens,
                    std::function<void()> willPresent)
{
    if (!nav || !library) return;
    QPointer<kit::NavigationController> target(nav);
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    auto shared = std::make_shared<PhotoPickerScreens>(std::move(screens));
    auto w = std::make_shared<std::function<void()>>(std::move(willPresent));
    library->enumerate([target, stopped, shared, w](CameraRoll::Result result, const QString& group) {
        // The exchange sets the flag and reads its old value in one step, so two answers arriving
        // together on different threads cannot both pass.
        if (stopped->exchange(true)) return;  // the first answer wins
        // The application object outlives every screen; the controller itself
        // is looked at only on the main thread, where it may be deleted.
        lv::runOnTheDispatch(QCoreApplication::instance(), [target, shared, w, result, group] {
            kit::NavigationController* n = target.data();
            if (!n) return;
            if (*w) (*w)();
            QVector<kit::ViewController*> stack = n->viewControllers();
            kit::ViewController* album = nullptr;
            for (kit::ViewController* vc : stack)
                if (shared->isAlbum && shared->isAlbum(vc)) {
                    album = vc;
                    break;
                }
            if (result == CameraRoll::Result::Group) {
                // A stack of [home] becomes [home, album, photos]; with an album list already in
                // it, only the photos screen is added on top.
                if (!album) stack.append(shared->makeAlbum());
                stack.append(shared->makePhotos(group));
                n->setStack(stack, true);
            } else if (album) {
                n->popTo(album, true);
            } else {
                n->push(shared->makeAlbum(), true);
            }
        });
    });
}

}  // namespace lv::shell
