#pragma once
// A collage style's layout for a number of photos, as the editor lays it out
// and renders it on its 720 x 960 canvas (canvas units, origin top left).
//
// buildDescription() reads "template_<n>.json" of a style folder and hands the
// photos to the photo cells in level order. Every file name read from the
// layout ("bg", decoration and mask paths) is resolved inside the style folder;
// a name that would leave it ("..", an absolute path, "" ) is refused as if
// the file were missing.
#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVariantMap>

class QPainter;

#include <optional>
#include <variant>
#include <vector>

namespace lv::collage {

inline constexpr int kCanvasWidth = 720;
inline constexpr int kCanvasHeight = 960;
// Photos of at least this many pixels are fitted into 1024 x 960.
inline constexpr qint64 kFitPixels = 1024LL * 960;

enum class ElementType { Photo = 0, Decoration = 1, Region = 2, Region2 = 3 };
enum class CellShape { Polygon = 0, Mask = 1, Rect = 2 };

struct PuzzleElement {
    int type = 0;
    QRectF frame;  // canvas units
    int level = 0;
    // Photo cell ("image" present: hasImage).
    bool hasImage = false;
    int shape = 0;          // CellShape value as written in the layout
    QList<QPointF> points;  // polygon corners, absolute canvas units (cells and regions)
    QImage mask;            // shape 1: the loaded mask (pixels in canvas units)
    QString maskName;       // shape 1: the file name when it did not load
    std::optional<int> cornerRadius;
    QImage photo;  // upright
    // Decoration.
    QImage decoration;
    // Region.
    bool hasParam = false;
    std::optional<QColor> fill;  // clear when the text is not a colour
};

struct PuzzleDescription {
    qint64 id = 0;
    int resolution = 0;
    int imagenum = 0;
    QString packagename;
    std::variant<std::monostate, QImage, QColor> bg;
    std::vector<PuzzleElement> elements;  // by level, ascending
};

// The canvas size of a description's resolution; none for anything but 0.
std::optional<QSize> canvasSizeForResolution(int resolution);

// The layout of `style` (its "path", "bg", "id", "packagename") for the photos
// in order; none without a layout file for that count or without "elements".
// Reads only the record and files; safe on any thread.
std::optional<PuzzleDescription> buildDescription(const QVariantMap& style, const QList<QImage>& photos);

// A library photo fitted for the collage: images of kFitPixels or more scale
// into 1024 x 960 (aspect kept); always redrawn, so the result is upright RGB.
QImage fitImage(const QImage& image);

// A file name read from a package, resolved inside `folder`; none when it is
// empty, absolute, or has a "." / ".." part.
std::optional<QString> confinedPath(const QString& folder, const QString& name);

// ---- Cell geometry (shared by the editor's views and the renderer) ----

// The shape of one photo cell or region in its own coordinates (origin at the
// element frame's top left, canvas units).
struct CellGeometry {
    CellShape shape = CellShape::Rect;
    QSizeF size;
    QPainterPath path;  // polygon (winding rule) in cell coordinates
    QImage mask;        // mask shape
    std::optional<int> cornerRadius;

    // The geometry of a photo element; none when the element makes no cell
    // (no image, a mask without a loaded image, an unknown shape).
    static std::optional<CellGeometry> forPhoto(const PuzzleElement& e);
    static CellGeometry forRegion(const PuzzleElement& e);

    // Whether a point (cell coordinates) is on the shape: inside the polygon
    // (non-zero rule), on a mask pixel of alpha >= 0.001 (the mask's pixels are
    // scaled to the cell), or inside the bounds.
    bool contains(const QPointF& p) const;
    // The clip path of the shape (mask shapes: their bounds; the mask itself is
    // applied by the painter).
    QPainterPath clipPath() const;
};

// How a photo sits in its cell: aspect fill of the cell's size, then the
// user's zoom (1..3), offset (the visible box's top left in zoomed content
// coordinates, as a scroll view's content offset) and turn (radians, about the
// cell's centre).
struct CellView {
    double zoom = 1.0;
    QPointF offset;  // content offset; centred by centredOffset()
    double rotation = 0.0;
    int orientation = 0;  // quarter turns of the photo (0 up .. 7, as lv::Image)
    bool centred = true;  // offset not set yet: centre the content
};

// The aspect-fill scale of an image of size `image` in a box of `box`.
double aspectFillScale(const QSizeF& image, const QSizeF& box);

// Renders a description at canvas size (opaque), each photo cell showing the
// photo given for it (index k of `photos` for the k-th cell made) clipped to its
// shape. views[k] (when present) places the photo.
QImage renderCollage(const PuzzleDescription& d, const QList<QImage>& photos, const std::vector<CellView>& views = {});

// Paints one photo cell in its own coordinates (canvas units, origin at the
// cell's top left): the photo placed by `view`, clipped to the shape.
void paintCell(QPainter& p, const CellGeometry& g, const QImage& photo, const CellView& view);

// The photo turned by an orientation code (0 up, 1 down, 2 left, 3 right,
// 4..7 mirrored), as lv::Image applies it.
QImage orientedImage(const QImage& upright, int orientation);
// A quarter turn clockwise of an orientation code (anything above 7: up).
int rotatedOrientation(int orientation);

}  // namespace lv::collage
