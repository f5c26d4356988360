/*
 * Keeps the rendered look beside the picture now chosen, so the user can turn or replace the one
 * and still return to the other. Rotation, album pick and reset all go through changeToImage,
 * which sets the picture and the flag before it signals, so a listener reads a matching pair. Each
 * service may be left empty and is tested before its call.
 */
#include "DIYMakeupConfirmViewModel.h"

#include <QPointF>
#include <QSizeF>

#include <algorithm>

namespace lv::makeup {

// original_ copies the image before selected_ moves from it; this relies on original_ being
// declared first, as members are initialised in that order.
DIYMakeupConfirmViewModel::DIYMakeupConfirmViewModel(lv::Image image, QByteArray templateData, Services services,
                                                     QObject* parent)
    : QObject(parent), original_(image), selected_(std::move(image)), data_(std::move(templateData)),
      s_(std::move(services))
{
}

int DIYMakeupConfirmViewModel::rotatedOrientation(int code)
{
    // Four turns come back to the start: 0, 3, 1, 2, 0 and 4, 7, 5, 6, 4. The two rings never mix.
    static constexpr int turned[] = {3, 2, 0, 1, 7, 6, 4, 5};
    return code >= 0 && code < 8 ? turned[code] : 0;
}

QPointF DIYMakeupConfirmViewModel::centredImage(QSizeF content, QSizeF container)
{
    // Content 200 wide in a container of 300 gets dx 50 and its centre at 150; content of 400 gets
    // dx 0 and 200.
    const double dx = std::max(0.0, container.width() - content.width()) / 2;
    const double dy = std::max(0.0, container.height() - content.height()) / 2;
    return {content.width() / 2 + dx, content.height() / 2 + dy};
}

void DIYMakeupConfirmViewModel::changeToImage(const lv::Image& image, bool look)
{
    selected_ = image;
    showingLook_ = look;
    emit imageChanged();
}

void DIYMakeupConfirmViewModel::rotateImage()
{
    if (selected_.isNull()) return;
    // The pixels stay as they are and just the orientation code changes. The flag goes false even
    // after a full circle, so a reset still restores the look.
    changeToImage(lv::Image(selected_.pixels(), rotatedOrientation(selected_.orientation()), selected_.scale()), false);
}

void DIYMakeupConfirmViewModel::resetPhoto()
{
    if (showingLook_) {
        emit toastRequested(alreadyLookText());
        return;
    }
    changeToImage(original_, true);
}

void DIYMakeupConfirmViewModel::changeMakeup()
{
    if (s_.openAlbum) s_.openAlbum();
}

void DIYMakeupConfirmViewModel::imageSelected(const lv::Image& image)
{
    if (image.isNull()) return;
    changeToImage(image, false);
}

void DIYMakeupConfirmViewModel::finishedMakeup()
{
    // Without a post composer to take it the screen stays.
    if (!s_.makeupFinished || s_.makeupFinished(selected_, data_) < 1) return;
    if (s_.dismiss) s_.dismiss();
}

}  // namespace lv::makeup
