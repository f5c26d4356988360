#pragma once
// The arithmetic of face-point adjusting, as pure functions: the nearest
// visible point, the rectangle a held point may move in and the clamp to it,
// and the part rectangles and zoom limits of the five zoom presets.
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <functional>

namespace lv::makeup {

inline constexpr int kKeyPoints = 24;

// Index of the point nearest `touch` (squared distance, image coordinates)
// among those `visible` answers true for; on a tie the lower index wins; -1
// when no point is visible.
int nearestVisiblePoint(const QList<QPointF>& points, QPointF touch, const std::function<bool(QPointF)>& visible);

// Whether `p` lies strictly inside a view of size `size` (0 < x < width, 0 < y < height).
bool insideView(QPointF p, QSizeF size);

// The part of the photo visible in the overlay, cut to the photo: from the
// overlay's top-left corner in image coordinates (each raised to at least 0)
// to its bottom-right corner or the photo's edge, whichever is nearer.
QRectF visibleLimit(QPointF overlayTopLeftInImage, QPointF overlayBottomRightInImage, QSizeF image);

// `p` kept inside `limit` (x first, then y; min then max).
QPointF clampToLimit(QPointF p, const QRectF& limit);

// Where a held point goes for a drag from `down` to `move`: its position at
// the hold plus the drag, the horizontal part rounded to a whole number.
QPointF draggedPoint(QPointF heldAtDown, QPointF down, QPointF move);

// The zoom presets (part selector segments).
enum class ZoomPreset { Face = 0, LeftEye = 1, RightEye = 2, Nose = 3, Mouth = 4 };

struct PresetZoom {
    QRectF rect;         // what to zoom to, image coordinates
    double maximumZoom;  // the preset's zoom limit, 0 when none applies
};
// The rectangle and limit of an eye, nose or mouth preset over the 24 points
// (face preset and short point lists: an empty rectangle). `screenWidth` is
// S, `bounds` the photo view, `faceWidth` the face box's width. A part of no
// width gets no limit of its own.
PresetZoom presetZoom(ZoomPreset preset, const QList<QPointF>& points, double screenWidth, QSizeF bounds, QSizeF image,
                      double faceWidth);

}  // namespace lv::makeup
