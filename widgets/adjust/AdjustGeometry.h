#pragma once
// The arithmetic of the adjustable image view, as pure functions: the face
// rectangle grown to the view's aspect ratio, the zoom limits around a face,
// the plain display's image frame and zoom, and where the magnifier floats.
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace lv::photo {

// The face rectangle with a side margin of 0.2 of its width and top and
// bottom margins that give it the bounds' aspect ratio, the margins reduced
// where the photo ends. An empty rectangle or bounds come back unchanged.
QRectF getOutrect(const QRectF& face, QSizeF bounds, QSizeF image);
// The same growth with a given side margin (the face's 0.2 of width above);
// the point-adjusting zoom presets grow a part's rectangle with margins taken
// from the face. Unchanged when the grown width or the bounds are empty.
QRectF getOutrect(const QRectF& rect, double sideMargin, QSizeF bounds, QSizeF image);

struct ZoomLimits {
    double fit = 1;  // the zoom at which the whole photo fits
    double minimum = 1;
    double maximum = 3;
};
// `zoomToRectScale`: the zoom the makeup page chose, 0 when none; it is
// taken relative to the fit zoom. Empty bounds or photo: the defaults.
ZoomLimits faceZoomLimits(QSizeF bounds, QSizeF image, const QRectF& face, double zoomToRectScale);
// The zoom at which the grown face fills the view.
double faceZoom(QSizeF bounds, QSizeF image, const QRectF& face);

struct PlainDisplay {
    QSizeF frame;     // the image view's frame (the photo enlarged when smaller than the view)
    double zoom = 1;  // also the minimum zoom
    double maximum = 3;
};
PlainDisplay plainDisplay(QSizeF view, QSizeF image);

// The magnifier's centre for a touch point: 45 points above it, not above 0.
QPointF magnifierCentre(QPointF touch);
// The point the magnifier draws at its centre: y no lower than `frameHeight` - 79.
QPointF magnifierSource(QPointF touch, double frameHeight);

}  // namespace lv::photo
