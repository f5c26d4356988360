/*
 * Stateless arithmetic between an upright preview and a sensor picture that lies a quarter turn
 * from it. Preview y therefore becomes the sensor's x, and preview x, counted from the right,
 * becomes the sensor's y; the aperture's height over its width is the picture's shape as seen in
 * the preview.
 */
#include "services/CamUtility.h"

#include "platform/camera.h"
#include "platform/image.h"

#include <cmath>

namespace lv::camera::CamUtility {

bool canAccessCamera(const lv::CameraDevice* device)
{
    return device && device->cameraCount() > 0;
}

QPointF convertToPointOfInterest(QPointF p, QSizeF frame, QSizeF aperture, VideoGravity gravity, bool mirrored)
{
    const QPointF centre(0.5, 0.5);
    const double fw = frame.width(), fh = frame.height();
    if (fw <= 0 || fh <= 0) return centre;
    double x = p.x();
    const double y = p.y();
    // Mirroring is undone first, so the formulas below serve both cases.
    if (mirrored) x = fw - x;
    if (gravity == VideoGravity::Resize) return {y / fh, 1.0 - x / fw};
    if (gravity != VideoGravity::ResizeAspect && gravity != VideoGravity::ResizeAspectFill) return centre;
    const double aw = aperture.width(), ah = aperture.height();
    if (aw <= 0 || ah <= 0) return centre;
    const double a = ah / aw, v = fw / fh;
    if (gravity == VideoGravity::ResizeAspect) {
        // The frame is wider than the picture, leaving bars at the sides. In a 400 x 400 frame
        // with a = 0.75 the picture is 300 wide from x = 50, so x = 125 gives 1 - 75 / 300 = 0.75.
        if (v > a) {
            const double pw = fh * a, b = (fw - pw) / 2;
            if (x >= b && x <= b + pw) return {y / fh, 1.0 - (x - b) / pw};
            return centre;
        }
        const double ph = fw / a, b = (fh - ph) / 2;
        if (y >= b && y <= b + ph) return {(y - b) / ph, 1.0 - x / fw};
        return centre;
    }
    // The filled picture is taller than the frame and cut equally at top and bottom. A 300 x 300
    // frame with a = 0.75 gives H = 400, so y = 0 is already 50 / 400 = 0.125 into the picture.
    if (v > a) {
        const double H = aw * fw / ah;
        return {(y + (H - fh) / 2) / H, (fw - x) / fw};
    }
    const double W = ah * fh / aw;
    return {y / fh, 1.0 - (x + (W - fw) / 2) / W};
}

QRectF videoPreviewBox(VideoGravity gravity, QSizeF frame, QSizeF aperture)
{
    const double fw = frame.width(), fh = frame.height();
    switch (gravity) {
    case VideoGravity::ResizeAspectFill:
    case VideoGravity::Resize:
        return {0, 0, fw, fh};
    case VideoGravity::ResizeAspect: {
        const double aw = aperture.width(), ah = aperture.height();
        if (fw <= 0 || fh <= 0 || aw <= 0 || ah <= 0) return {fw / 2, fh / 2, 0, 0};
        QSizeF size = fw / fh > ah / aw ? QSizeF(fh * ah / aw, fh) : QSizeF(fw, fw * aw / ah);
        return {std::fabs(fw - size.width()) / 2, std::fabs(fh - size.height()) / 2, size.width(), size.height()};
    }
    default:
        return {fw / 2, fh / 2, 0, 0};
    }
}

int stillOrientation(int deviceOrientation)
{
    switch (deviceOrientation) {
    case 2:
        return lv::ImageOrientationDown;
    case 3:
        return lv::ImageOrientationLeft;
    case 4:
        return lv::ImageOrientationRight;
    default:
        return lv::ImageOrientationUp;
    }
}

}  // namespace lv::camera::CamUtility
