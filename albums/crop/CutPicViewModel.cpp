/*
 * Keeps the geometry of a photo lying under a square crop window and cuts the avatar out of it.
 * The state is the shown image, its size at zoom 1, the zoom and the scroll offset. A new image or
 * a turn resets zoom and offset through setSourceImage(), while pans and zooms end in setOffset(),
 * which holds the window on the photo. cropRect() maps the window back to image units, and
 * croppedImage() cuts and scales that part.
 */
#include "crop/CutPicViewModel.h"

#include <QPainter>

#include <algorithm>

namespace lv::albums {

CutPicViewModel::CutPicViewModel(QSizeF screen, QObject* parent) : QObject(parent), screen_(screen) {}

void CutPicViewModel::setHeadPic(const lv::Image& photo)
{
    headPic_ = lv::Image(photo.pixels(), lv::ImageOrientationUp, 1.0);
    setSourceImage(headPic_);
}

QRectF CutPicViewModel::windowRect() const
{
    return QRectF(insets().x(), insets().y(), kWindow, kWindow);
}

void CutPicViewModel::setSourceImage(const lv::Image& image)
{
    shown_ = image;
    const QSizeF s = image.size();
    if (s.width() <= 0 || s.height() <= 0) {
        displayed_ = QSizeF();
    } else if (s.width() / s.height() > 1) {
        // The shorter side fills the window: a 400 x 200 photo is displayed at 640 x 320. On a 320
        // x 568 screen its centred offset is then (160, -124).
        displayed_ = QSizeF(s.width() * kWindow / s.height(), kWindow);
    } else {
        displayed_ = QSizeF(kWindow, s.height() * kWindow / s.width());
    }
    zoom_ = 1.0;
    // The photo's centre at the window's centre.
    offset_ = QPointF((displayed_.width() - screen_.width()) / 2, (displayed_.height() - screen_.height()) / 2);
    emit changed();
}

void CutPicViewModel::setOffset(QPointF o)
{
    // The window stays on the photo: content x from o.x + inset.x to that + 320.
    const QSizeF f = frameSize();
    const QPointF in = insets();
    // With a frame 640 wide and no side inset, x runs from 0 to 320. The inner max keeps the upper
    // bound from falling below the lower one, which std::clamp requires.
    o.setX(std::clamp(o.x(), -in.x(), std::max(-in.x(), f.width() - kWindow - in.x())));
    o.setY(std::clamp(o.y(), -in.y(), std::max(-in.y(), f.height() - kWindow - in.y())));
    offset_ = o;
    emit changed();
}

void CutPicViewModel::setZoom(double zoom, QPointF anchor)
{
    zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    if (displayed_.isEmpty()) return;
    // The content point under the anchor stays under it.
    const QPointF content = (offset_ + anchor) / zoom_;
    zoom_ = zoom;
    setOffset(content * zoom_ - anchor);
}

int CutPicViewModel::turnedClockwise(int o)
{
    switch (o) {
    case lv::ImageOrientationUp:
        return lv::ImageOrientationRight;
    case lv::ImageOrientationDown:
        return lv::ImageOrientationLeft;
    case lv::ImageOrientationLeft:
        return lv::ImageOrientationUp;
    case lv::ImageOrientationRight:
        return lv::ImageOrientationDown;
    case lv::ImageOrientationUpMirrored:
        return lv::ImageOrientationRightMirrored;
    case lv::ImageOrientationDownMirrored:
        return lv::ImageOrientationLeftMirrored;
    case lv::ImageOrientationLeftMirrored:
        return lv::ImageOrientationUpMirrored;
    case lv::ImageOrientationRightMirrored:
        return lv::ImageOrientationDownMirrored;
    default:
        return lv::ImageOrientationUp;
    }
}

void CutPicViewModel::rotateImage()
{
    if (shown_.isNull()) return;
    // The pixels stay as they are and only the orientation advances, so repeated turns lose no
    // quality.
    setSourceImage(lv::Image(shown_.pixels(), turnedClockwise(shown_.orientation()), shown_.scale()));
}

QRectF CutPicViewModel::cropRect() const
{
    const QSizeF s = shown_.size();
    const QSizeF f = frameSize();
    if (s.isEmpty() || f.isEmpty()) return {};
    const QPointF in = insets();
    // Scales from frame to image units: for the 400 x 200 photo at offset (160, -124) with insets
    // (0, 124), x is 160 * 400 / 640 = 100, y is 0 and the cut is 200 x 200.
    QRectF r((offset_.x() + in.x()) * s.width() / f.width(), (offset_.y() + in.y()) * s.height() / f.height(),
             kWindow * s.width() / f.width(), kWindow * s.height() / f.height());
    return r.intersected(QRectF(QPointF(0, 0), s));
}

lv::Image CutPicViewModel::croppedImage() const
{
    const QRectF r = cropRect();
    if (r.isEmpty()) return {};
    const QImage up = shown_.uprightPixels();
    const double k = shown_.scale();
    // The image's scale turns units into pixels. toAlignedRect() rounds outwards, so the result is
    // cut back to the pixels that exist.
    const QRect pixels = QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k).toAlignedRect() & up.rect();
    const QImage piece = up.copy(pixels);
    // Fill 100 x 100: the larger scale factor, centred, the overflow cut.
    const QImage filled =
        piece.scaled(QSize(kAvatarSide, kAvatarSide), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QImage out =
        filled.copy((filled.width() - kAvatarSide) / 2, (filled.height() - kAvatarSide) / 2, kAvatarSide, kAvatarSide);
    return lv::Image(out, lv::ImageOrientationUp, 1.0);
}

void CutPicViewModel::makeSure()
{
    const lv::Image avatar = croppedImage();
    if (!avatar.isNull()) emit imageSelected(avatar);
}

}  // namespace lv::albums
