#pragma once
// Camera arithmetic the camera code shares: the point of interest under a
// tap on the preview, the rectangle the video picture takes in a preview,
// the orientation of a still, and the camera-access check.
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace lv {
class CameraDevice;
}

namespace lv::camera {

// How the video fills its preview.
enum class VideoGravity { Resize, ResizeAspect, ResizeAspectFill, Unknown };

namespace CamUtility {

// A camera may be used when one is present (the desktop asks no permission).
bool canAccessCamera(const lv::CameraDevice* device);

// The camera point of interest (0..1 across the landscape sensor picture) for
// `point` in a preview of `frameSize`. `aperture` is the sensor picture's size
// (empty: no video port, the centre). Points outside the picture of an
// aspect-fit preview, zero sizes and unknown gravities give (0.5, 0.5).
QPointF convertToPointOfInterest(QPointF point, QSizeF frameSize, QSizeF aperture, VideoGravity gravity, bool mirrored);

// Where the video picture lies inside a preview of `frameSize`.
QRectF videoPreviewBox(VideoGravity gravity, QSizeF frameSize, QSizeF aperture);

// The image orientation code (lv::Image, 0 up .. 3 right) of a still taken
// with the device held in `deviceOrientation` (1 portrait, 2 upside down,
// 3 landscape right, 4 landscape left; anything else: portrait).
int stillOrientation(int deviceOrientation);

}  // namespace CamUtility
}  // namespace lv::camera
