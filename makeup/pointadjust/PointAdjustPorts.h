#pragma once
// What the face-point adjusting mode needs from its neighbours: the current
// face's 24 key points as the engine holds them, and the zoomable photo the
// points are dragged on. The program gives the bridge and the photo view; the
// tests give fakes.
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace lv::makeup {

// The 24 key points of the current face, in image coordinates (the photo's
// pixel grid): 0-1 cheeks, 2-5 left eye, 6-9 right eye, 10-11 nose, 12-17
// mouth, 18-20 left brow, 21-23 right brow.
class FacePointSource {
public:
    virtual ~FacePointSource() = default;
    // Empty without a face or a photo.
    virtual QList<QPointF> obtainOutLine() const = 0;
    // Ignored without a face or a photo, or with fewer than 24 points.
    virtual void configOutLine(const QList<QPointF>& points) = 0;
    virtual QSizeF imageSize() const = 0;
    // The current face's box in image coordinates.
    virtual QRectF faceRect() const = 0;
};

// The zoomable photo under the point overlay. Overlay coordinates are those
// of the overlay lying over the photo view; the conversions follow the
// current zoom and scroll.
class PointAdjustCanvas {
public:
    virtual ~PointAdjustCanvas() = default;
    virtual QPointF imageToOverlay(QPointF p) const = 0;
    virtual QPointF overlayToImage(QPointF p) const = 0;
    virtual QSizeF overlaySize() const = 0;
    // The photo's size on screen at the current zoom.
    virtual QSizeF zoomedImageSize() const = 0;
    virtual double zoomScale() const = 0;
    // The zoom at which the whole photo fits, and the face zoom.
    virtual double fitZoomScale() const = 0;
    virtual double faceZoomScale() const = 0;
    // Zooms to the face; zooms so that `imageRect` fills the view (within
    // the zoom limits). A zoom that changes the scale reports its end to
    // PointAdjustViewModel::zoomEnded.
    virtual void zoomToFace() = 0;
    virtual void zoomToRect(const QRectF& imageRect) = 0;
    // The upper zoom limit (scale as zoomScale) until the photo is next freed.
    virtual void setMaximumZoom(double zoom) = 0;
    // true: the photo scrolls and zooms; false: it is locked (a point is held).
    virtual void setViewMode(bool scrolling) = 0;
};

}  // namespace lv::makeup
