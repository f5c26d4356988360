/*
 * Flips and crops still photos, and maps face boxes from camera frame coordinates to view
 * coordinates. The functions are independent of each other and keep no state.
 */
#include "services/StillImage.h"

#include <cmath>

namespace lv::camera {

lv::Image flipImageLeftRight(const lv::Image& image)
{
    if (image.isNull()) return {};
    // A top-to-bottom flip shown through the Down orientation, a half turn, comes out as a
    // left-right flip.
    return lv::Image(image.uprightPixels().mirrored(false, true), lv::ImageOrientationDown, 1.0);
}

lv::Image clipImage(const lv::Image& image, double rate)
{
    if (image.isNull() || rate <= 0) return {};
    const QSizeF size = image.size() * image.scale();  // displayed pixels
    const double w = size.width(), h = size.height();
    double cw = rate * h, ch = h;
    // For 4000 x 3000 and rate 2, the full height would need a width of 6000, so the crop becomes
    // 4000 x 2000.
    if (w < rate * h) {
        cw = w;
        ch = w / rate;
    }
    QRectF r((w - cw) / 2, (h - ch) / 2, cw, ch);
    switch (image.orientation()) {
    case lv::ImageOrientationLeft:
    case lv::ImageOrientationRight:
    case lv::ImageOrientationLeftMirrored:
    case lv::ImageOrientationRightMirrored:
        // The stored pixels lie sideways to the displayed ones, so the axes swap; a centred crop
        // fits either direction of turn.
        r = QRectF((h - ch) / 2, (w - cw) / 2, ch, cw);
        break;
    default:
        break;
    }
    const QRect px(int(std::lround(r.x())), int(std::lround(r.y())), int(std::lround(r.width())),
                   int(std::lround(r.height())));
    return lv::Image(image.pixels().copy(px), image.orientation(), 1.0);
}

QRectF aspectFillRect(QSizeF frame, QSizeF aperture)
{
    if (aperture.isEmpty() || frame.isEmpty()) return {0, 0, frame.width(), frame.height()};
    // The larger ratio covers the frame and the excess hangs over equally: a 400 x 400 aperture in
    // a 300 x 400 frame starts at x = -50.
    const double s = std::max(frame.width() / aperture.width(), frame.height() / aperture.height());
    const QSizeF pic = aperture * s;
    return {(frame.width() - pic.width()) / 2, (frame.height() - pic.height()) / 2, pic.width(), pic.height()};
}

QVector<QRectF> faceBoxFrames(const QVector<QRectF>& faces, QSizeF c, QRectF b, bool mirrored, bool sensorTurned)
{
    QVector<QRectF> out;
    if (c.width() <= 0 || c.height() <= 0) return out;
    const double sx = sensorTurned ? b.width() / c.height() : b.width() / c.width();
    const double sy = sensorTurned ? b.height() / c.width() : b.height() / c.height();
    for (const QRectF& r : faces) {
        // Passed on unscaled rather than skipped, so output and input indexes still match.
        if (r.width() == 0) {
            out.append(r);
            continue;
        }
        QRectF f;
        if (sensorTurned) {
            f = QRectF(sx * r.y(), sy * r.x(), sx * r.height(), sy * r.width());
            if (mirrored)
                f.translate(b.x(), b.y());
            else
                f.moveTo(b.x() + b.width() - sx * (r.y() + r.height()), b.y() + sy * r.x());
        } else {
            f = QRectF(0, b.y() + sy * r.y(), sx * r.width(), sy * r.height());
            f.moveLeft(mirrored ? b.x() + b.width() - sx * (r.x() + r.width()) : b.x() + sx * r.x());
        }
        // Grows the box in aperture units: 60 left and up, which leaves 48 on the right and 53 at
        // the bottom.
        out.append(QRectF(f.x() - 60 * sx, f.y() - 60 * sy, f.width() + 108 * sx, f.height() + 113 * sy));
    }
    return out;
}

}  // namespace lv::camera
