/*
 * Builds a face outline and a square face rectangle from two eye points and a mouth point, as
 * plain geometry with no shared state. calculateFacePoint runs the chain: the points are turned so
 * that the eyes sit above the mouth, half the eye distance scales fixed offset tables into an
 * outline, and that outline is tilted group by group and clamped. Every step after the turn reads
 * the turned points, so outline and rectangle relate to those and not to the points as placed.
 */
#include "services/FaceSynthesis.h"

#include <algorithm>
#include <cmath>

namespace lv::photo {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMinEyeLength = 1.0;  // coincident eyes: one pixel, never an empty face

// In units of the eye length, with y growing downwards: a negative y lies above the anchor.
struct Offset {
    double x, y;
};

// Brows: offsets in L from the left eye (19..28) and the right eye (29..38).
constexpr Offset kLeftBrow[10] = {{-1.0 / 2, -2.0 / 3}, {-1.0 / 3, -2.0 / 3}, {-0.2, -43.0 / 60},  {0.1, -43.0 / 60},
                                  {1.0 / 3, -2.0 / 3},  {0.4, -2.0 / 3},      {1.0 / 3, -2.0 / 3}, {-0.2, -43.0 / 60},
                                  {-1.0 / 3, -2.0 / 3}, {-1.0 / 2, -2.0 / 3}};
// Runs left to right and then back, as the left brow does, but is not its mirror image: a change
// to one table does not carry over to the other.
constexpr Offset kRightBrow[10] = {{-0.4, -2.0 / 3},    {-1.0 / 3, -2.0 / 3}, {-0.1, -43.0 / 60},  {0.2, -43.0 / 60},
                                   {1.0 / 2, -2.0 / 3}, {1.0 / 2, -2.0 / 3},  {1.0 / 3, -2.0 / 3}, {1.0 / 4, -2.0 / 3},
                                   {0.2, -2.0 / 3},     {-1.0 / 3, -2.0 / 3}};
// Eyes: offsets in L from the left eye (39..50) and the right eye (51..62).
constexpr Offset kLeftEye[12] = {{-0.5, 0},       {-0.25, -0.25},   {-1.0 / 6, -0.25}, {0, -0.25},
                                 {0.25, -0.25},   {1.0 / 6, -0.25}, {0.5, -0.05},      {0.25, 0.25},
                                 {1.0 / 6, 0.25}, {0, 0.25},        {-0.25, 0.25},     {-1.0 / 3, 0.25}};
constexpr Offset kRightEye[12] = {{-0.5, 0},        {-0.25, -0.25}, {-1.0 / 6, -0.25}, {0, -0.25},
                                  {1.0 / 6, -0.25}, {0.25, -0.25},  {0.5, -0.05},      {0.25, 0.25},
                                  {1.0 / 6, 0.25},  {0, 0.25},      {-0.25, 0.25},     {-1.0 / 3, 0.25}};
// Mouth: offsets in L from the mouth point (75..94).
constexpr Offset kMouth[20] = {{-0.5, -0.125},  {-0.3, -0.125}, {-0.2, -0.125},  {0, -0.125},     {0.2, -0.125},
                               {0.3, -0.125},   {0.5, -0.125},  {0.2, 0.125},    {0.3, 0.125},    {0, 0.25},
                               {-0.2, 0.125},   {-0.3, 0.125},  {-0.4, -0.0125}, {-0.2, -0.0125}, {-0.025, -0.0125},
                               {0.05, -0.0125}, {0.3, -0.0125}, {0.1, 0.0125},   {0.025, 0.0125}, {-0.1, 0.0125}};

// With L = 50 and the anchor at (100, 100), the offset (-0.5, -2/3) gives about (75, 66.7).
QPointF at(QPointF anchor, Offset o, double L)
{
    return {anchor.x() + o.x * L, anchor.y() + o.y * L};
}

}  // namespace

UprightFeatures rotateImage(const FeaturePoints& placed, QSizeF imageSize)
{
    const double W = imageSize.width(), H = imageSize.height();
    UprightFeatures r{placed, 0};
    auto& p = r.points;
    bool turned = false;
    // This test has to come before the sideways one, whose angle uses the absolute height
    // difference and so cannot tell up from down.
    if ((p[0].y() + p[1].y()) / 2 > p[2].y()) {  // the mouth lies above the eyes
        for (auto& q : p) q = QPointF(W - q.x(), H - q.y());
        r.orientation = 1;
        turned = true;
    }
    const double ym = (p[0].y() + p[1].y()) / 2, ex = (p[0].x() + p[1].x()) / 2;
    const double c = std::atan2(ex - p[2].x(), std::fabs(ym - p[2].y())) * 180.0 / kPi;
    // Eyes to the right of the mouth. For W = 400, eyes (300, 100) and (300, 200) with the mouth
    // at (200, 150) give 90 degrees and become (100, 100), (200, 100) and (150, 200). After a half
    // turn the two maps combine to (H - y, x), which is the other branch's own map, hence code 2
    // instead of 3.
    if (c > 45) {
        r.orientation = turned ? 2 : 3;
        for (auto& q : p) q = QPointF(q.y(), W - q.x());
    } else if (c < -45) {
        r.orientation = turned ? 3 : 2;
        for (auto& q : p) q = QPointF(H - q.y(), q.x());
    }
    // Done last because the turns themselves can reverse the eyes' order. It also keeps dx in
    // calculateAngle from being negative, so the tilt stays within a quarter turn either way.
    if (p[0].x() > p[1].x()) std::swap(p[0], p[1]);
    return r;
}

double calculateEyeLength(const FeaturePoints& p)
{
    return std::hypot(p[1].x() - p[0].x(), p[1].y() - p[0].y()) / 2;
}

double calculateAngle(const FeaturePoints& p)
{
    const double dx = p[1].x() - p[0].x(), dy = p[1].y() - p[0].y();
    // Eyes 100 apart across and 9 apart in height count as level; at 10 the tilt is about 5.7
    // degrees.
    if (std::fabs(dx) < 10 || std::fabs(dy) < 10) return 0;
    return std::atan2(dy, dx);
}

FacePoints synthesisTable(const FeaturePoints& p, double L)
{
    FacePoints f;
    const double X2 = p[2].x(), Y0 = p[0].y(), Y1 = p[1].y(), Y2 = p[2].y();
    const double ym = (Y0 + Y1) / 2, dm = Y2 - ym;
    // Contour 0..18: x from the mouth, y from an eye, the eye line or the mouth.
    const double cx[19] = {-2.2, -2.1, -2.0, -1.9, -1.8, -1.7, -1.4, -1.0, -0.5, 0,
                           0.5,  1.0,  1.4,  1.7,  1.8,  1.9,  2.0,  2.1,  2.2};
    const double cy[19] = {Y0, Y0 + 0.5 * L,  Y0 + 0.75 * L,  ym + 2.0 / 3 * dm, ym + 0.75 * dm, ym + 0.8 * dm,
                           Y2, Y2 + 0.25 * L, Y2 + 0.65 * L,  Y2 + 0.75 * L,     Y2 + 0.65 * L,  Y2 + 0.25 * L,
                           Y2, ym + 0.8 * dm, ym + 0.75 * dm, ym + 2.0 / 3 * dm, Y1 + 0.75 * L,  Y1 + 0.5 * L,
                           Y1};
    // The left end hangs on the left eye's height and the right end on the right eye's. With L =
    // 50, both eyes at y = 100 and the mouth at (200, 200), point 0 is (90, 100) and point 9, the
    // lowest, is (200, 237.5).
    for (int i = 0; i < 19; ++i) f[i] = QPointF(X2 + cx[i] * L, cy[i]);
    for (int i = 0; i < 10; ++i) {
        f[19 + i] = at(p[0], kLeftBrow[i], L);
        f[29 + i] = at(p[1], kRightBrow[i], L);
    }
    for (int i = 0; i < 12; ++i) {
        f[39 + i] = at(p[0], kLeftEye[i], L);
        f[51 + i] = at(p[1], kRightEye[i], L);
    }
    // Six points share one spot on each side, two thirds of the way down from the eye line to the
    // mouth.
    for (int i = 0; i < 6; ++i) {
        f[63 + i] = QPointF(X2 - L / 3, ym + 2.0 / 3 * dm);
        f[69 + i] = QPointF(X2 + L / 3, ym + 2.0 / 3 * dm);
    }
    for (int i = 0; i < 20; ++i) f[75 + i] = at(p[2], kMouth[i], L);
    return f;
}

int containPoint(int i)
{
    if ((i >= 19 && i <= 28) || (i >= 39 && i <= 50)) return 1;
    if ((i >= 29 && i <= 38) || (i >= 51 && i <= 62)) return 2;
    if (i >= 63 && i <= 94) return 3;
    return 4;
}

void rotatePoint(FacePoints& face, const FeaturePoints& p, QSizeF imageSize)
{
    const double a = calculateAngle(p), c = std::cos(a), s = std::sin(a);
    const double W = imageSize.width(), H = imageSize.height();
    for (int i = 0; i < kFacePointCount; ++i) {
        const int g = containPoint(i);
        // Groups 3 and 4 both turn about the mouth. The table already hangs each group on its real
        // anchor, so turning about that anchor adds the tilt without moving the group away.
        const QPointF pv = g == 1 ? p[0] : g == 2 ? p[1] : p[2];
        const double dx = face[i].x() - pv.x(), dy = face[i].y() - pv.y();
        double x = pv.x() + c * dx - s * dy, y = pv.y() + s * dx + c * dy;
        // lower bound first: on a photo narrower than 60 the upper bound wins
        x = std::min(std::max(x, 30.0), W - 30);
        y = std::min(std::max(y, 30.0), H - 30);
        face[i] = QPointF(x, y);
    }
}

QRectF calculateFaceRect(const FeaturePoints& p, QSizeF imageSize)
{
    const double W = imageSize.width(), H = imageSize.height();
    const double L = std::max(calculateEyeLength(p), kMinEyeLength);
    const double side = std::max(0.0, std::min({5 * L, W, H}));
    const double cx = (p[0].x() + p[1].x()) / 2, cy = (p[2].y() + std::max(p[0].y(), p[1].y())) / 2;
    double x = std::max(0.0, cx - side / 2), y = std::max(0.0, cy - side / 2);
    // Since side is at most W and H, pushing the square back from the far edge cannot make x or y
    // negative. With H = 480, side 250 and cy = 400, y starts at 275 and is pulled back to 230.
    if (x + side > W) x = W - side;
    if (y + side > H) y = H - side;
    return QRectF(x, y, side, side);
}

ManualFace calculateFacePoint(const FeaturePoints& placed, QSizeF imageSize)
{
    ManualFace m;
    const UprightFeatures up = rotateImage(placed, imageSize);
    m.orientation = up.orientation;
    m.upright = up.points;
    const double L = std::max(calculateEyeLength(up.points), kMinEyeLength);
    m.points = synthesisTable(up.points, L);
    rotatePoint(m.points, up.points, imageSize);
    m.faceRect = calculateFaceRect(up.points, imageSize);
    return m;
}

}  // namespace lv::photo
