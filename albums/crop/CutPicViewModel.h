#pragma once
// The avatar crop: the photo lies under a fixed 320 x 320 window in the
// middle of the screen; the user pans it, zooms it (1x to 3x) and turns it a
// quarter clockwise at a time; confirming cuts the window's part out of the
// photo as shown and scales it to fill 100 x 100.
//
// Geometry in points of the screen (W x H): the photo is shown filling the
// window in its shorter side (displayed size), times the zoom; the offset is
// the scroll position of the photo's top-left corner relative to the screen's
// (so the window shows content x from offset.x + (W - 320) / 2). Opening and
// every turn centre the photo in the window at zoom 1. Pans are held so the
// window never leaves the photo, and the cut is clamped to the photo and
// taken from the photo as shown (its turn applied), so turned photos are cut
// where the window lies.
#include "platform/image.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace lv::albums {

class CutPicViewModel : public QObject {
    Q_OBJECT
public:
    static constexpr double kWindow = 320;
    static constexpr double kMinZoom = 1.0, kMaxZoom = 3.0;
    static constexpr int kAvatarSide = 100;

    explicit CutPicViewModel(QSizeF screen = QSizeF(320, 568), QObject* parent = nullptr);

    // Keeps the photo's pixels upright as stored, its orientation dropped.
    void setHeadPic(const lv::Image& photo);
    const lv::Image& headPic() const { return headPic_; }
    // The image shown (its orientation turned by each rotate).
    const lv::Image& shownImage() const { return shown_; }
    // Shows an image from scratch: zoom 1, centred.
    void setSourceImage(const lv::Image& image);

    QSizeF screen() const { return screen_; }
    QSizeF displayedSize() const { return displayed_; }  // at zoom 1
    QSizeF frameSize() const { return displayed_ * zoom_; }
    double zoom() const { return zoom_; }
    QPointF offset() const { return offset_; }
    // Top and bottom, left and right insets of the scroll content.
    QPointF insets() const { return QPointF((screen_.width() - kWindow) / 2, (screen_.height() - kWindow) / 2); }
    QRectF windowRect() const;  // the window on the screen

    void setOffset(QPointF offset);
    void pan(QPointF delta) { setOffset(offset_ - delta); }
    // Zooms about a point of the screen (kept still), clamped to 1..3.
    void setZoom(double zoom, QPointF anchor);
    void setZoom(double zoom) { setZoom(zoom, windowRect().center()); }
    void rotateImage();
    // The orientation a quarter turn clockwise further.
    static int turnedClockwise(int orientation);

    // The window in the shown image's units (clamped to the image).
    QRectF cropRect() const;
    // The 100 x 100 avatar of the window.
    lv::Image croppedImage() const;
    // The confirm button: imageSelected with the avatar.
    void makeSure();

signals:
    void changed();
    void imageSelected(const lv::Image& avatar);

private:
    QSizeF screen_;
    lv::Image headPic_, shown_;
    QSizeF displayed_;
    double zoom_ = 1.0;
    QPointF offset_;
};

}  // namespace lv::albums
