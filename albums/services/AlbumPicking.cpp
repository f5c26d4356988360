/*
 * Connects the album pickers with those who wait for a photo. A receiver is stored as a property
 * on the navigation controller, and handBack finds it there, dismisses the picker and signals the
 * image. The rest creates and finds the workflow's tray and answers the shell's question for the
 * camera roll.
 */
#include "services/AlbumPicking.h"

#include "tray/PhotoTrayModel.h"

#include "common/DataSourceController.h"
#include "kit/NavigationController.h"

namespace lv::albums {

namespace {
constexpr const char* kReceiverProperty = "lumviImagePickReceiver";
}  // namespace

void ImagePickReceiver::attach(kit::NavigationController* nav, ImagePickReceiver* receiver)
{
    if (!nav) return;
    // Stored as a QPointer, so a receiver deleted meanwhile reads back as null.
    nav->setProperty(kReceiverProperty, QVariant::fromValue(QPointer<QObject>(receiver)));
}

ImagePickReceiver* ImagePickReceiver::of(kit::NavigationController* nav)
{
    if (!nav) return nullptr;
    return qobject_cast<ImagePickReceiver*>(nav->property(kReceiverProperty).value<QPointer<QObject>>().data());
}

bool ImagePickReceiver::handBack(kit::NavigationController* nav, const lv::Image& image, const QString& path)
{
    QPointer<ImagePickReceiver> receiver = of(nav);
    if (!receiver) return false;
    if (auto* outer = nav->navigationController(); outer && outer != nav && nav->presentingViewController())
        outer->dismiss(nav, true);
    // Dismissing may have run code that deleted the receiver, hence the second test. The result is
    // still true, since the photo was asked for.
    if (receiver) emit receiver->imageSelected(image, path);
    return true;
}

collage::PhotoTrayModel* trayOf(DataSourceController* workflow)
{
    if (!workflow) return nullptr;
    return dynamic_cast<collage::PhotoTrayModel*>(workflow->puzzleSelectorView().get());
}

std::function<std::shared_ptr<PhotoTray>(const QRectF&)> trayMaker(DataSourceController* workflow,
                                                                   shell::Analytics* analytics)
{
    // The maker can outlive the workflow; the tray then gets null for it.
    QPointer<DataSourceController> w(workflow);
    return [w, analytics](const QRectF&) -> std::shared_ptr<PhotoTray> {
        return std::make_shared<collage::PhotoTrayModel>(w.data(), analytics);
    };
}

void LibraryCameraRoll::enumerate(Answer answer)
{
    if (!library_) {
        answer(Result::Failed, {});
        return;
    }
    if (library_->isAccessDenied()) {
        answer(Result::Failed, {});
        return;
    }
    // The saved photos are the photos in the root; a root without photos has no camera roll.
    const lv::PhotoGroup g = library_->group(library_->savedPhotosUrl());
    // A found camera roll gets two answers, Group and then End; without photos only End comes.
    if (g.isValid() && g.photoCount > 0) answer(Result::Group, g.url);
    answer(Result::End, {});
}

}  // namespace lv::albums
