#pragma once
// The 95-point face outline made from three hand-placed points (left eye,
// right eye, mouth), with fixed proportions of the eye length L (half the eye
// distance), turned to the tilt of the eyes, and the square face rectangle
// around it. Pure functions over photo pixels; W x H is the photo's size.
//
// Degenerate placements take the rotation cases: the mouth above the eyes
// is a half turn (orientation 1), a mouth far to the side a quarter turn
// (2 or 3), eyes placed right-to-left are swapped. Coincident eyes count as
// an eye length of one pixel, so the rectangle is never empty.
#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <array>

namespace lv::photo {

inline constexpr int kFacePointCount = 95;
using FeaturePoints = std::array<QPointF, 3>;  // 0 left eye, 1 right eye, 2 mouth
using FacePoints = std::array<QPointF, kFacePointCount>;

struct UprightFeatures {
    FeaturePoints points;
    int orientation = 0;  // 0 none, 1 half turn, 2 and 3 quarter turns
};

// Turns the three points upright (see the header comment) and swaps the eyes
// when they are placed right-to-left.
UprightFeatures rotateImage(const FeaturePoints& points, QSizeF imageSize);
// Half the distance between the eyes.
double calculateEyeLength(const FeaturePoints& points);
// The tilt of the eyes in radians; 0 when they differ by less than 10 pixels
// in either direction.
double calculateAngle(const FeaturePoints& points);
// The untilted outline from the synthesis table, for an eye length `L`.
FacePoints synthesisTable(const FeaturePoints& points, double L);
// 1 left brow and eye, 2 right brow and eye, 3 nose and mouth, 4 contour.
int containPoint(int index);
// Turns every point by the eyes' tilt about its group's pivot (left eye,
// right eye, mouth) and clamps it to [30, W - 30] x [30, H - 30].
void rotatePoint(FacePoints& face, const FeaturePoints& points, QSizeF imageSize);
// The square around the eyes and mouth: side min(5 L, W, H), inside the photo.
QRectF calculateFaceRect(const FeaturePoints& points, QSizeF imageSize);

struct ManualFace {
    int orientation = 0;
    FeaturePoints upright;
    FacePoints points;
    QRectF faceRect;
};
// All of the above in order: upright turn, eye length, table, tilt, rectangle.
ManualFace calculateFacePoint(const FeaturePoints& placed, QSizeF imageSize);

}  // namespace lv::photo
