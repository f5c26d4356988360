#pragma once
// The still-photo treatment and the face-box geometry of the camera screen.
#include "platform/image.h"

#include <QRectF>
#include <QVector>

namespace lv::camera {

// The picture mirrored left to right: the upright picture is stored turned
// upside down with the 180-degree orientation (code 1), scale 1.
lv::Image flipImageLeftRight(const lv::Image& image);

// The centred crop of width-to-height ratio `rate` (1.0: the square of side
// min(w, h)) of the displayed picture, applied to the stored pixels with the
// axes swapped for quarter-turned orientations (2, 3, 6, 7); the source's
// orientation is kept. A null image or a rate <= 0: a null image.
lv::Image clipImage(const lv::Image& image, double rate);

// Face boxes on the preview. `faces` are (x, y, width, height) in frame
// pixels, `aperture` the frame size, `box` the video picture's rectangle in
// the preview (videoPreviewBox). With `sensorTurned` the frames are
// landscape sensor pictures shown turned a quarter into a portrait preview
// (x and y swap; the phone's cameras); otherwise frames are upright and fill
// `box` (aspect-fill: `box` is the picture's rectangle, larger than the
// preview). `mirrored`: the preview shows the picture mirrored. Each box is
// grown by the face-box image's margins (60 left, 48 right, 60 top, 53
// bottom, scaled); a face of width 0 is placed as given.
QVector<QRectF> faceBoxFrames(const QVector<QRectF>& faces, QSizeF aperture, QRectF box, bool mirrored,
                              bool sensorTurned);

// The rectangle an upright picture of `aperture` takes when it fills a
// preview of `frame` keeping its aspect (centred, cut at two sides).
QRectF aspectFillRect(QSizeF frame, QSizeF aperture);

}  // namespace lv::camera
