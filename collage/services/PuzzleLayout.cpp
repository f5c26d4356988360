/*
 * Reads a style's layout file into a description and paints that description as a finished
 * picture. buildDescription() sorts the elements by level, hands out the photos in that order and
 * loads masks and decorations through confinedPath(). renderCollage() walks the same order, turns
 * each photo element or region into a CellGeometry and paints it in cell coordinates. A malformed
 * element or missing picture drops out without failing the collage, whereas a missing layout file
 * or element list gives no description at all.
 */
#include "PuzzleLayout.h"

#include "common/BeautyHelper.h"
#include "platform/image.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace lv::collage {

namespace {

constexpr qint64 kMaxLayoutBytes = 1024 * 1024;

// A file that cannot be opened, exceeds 1 MiB, does not parse or holds something other than an
// object at its root gives no value, so callers treat all of these alike.
std::optional<QVariantMap> readJsonObject(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxLayoutBytes) return std::nullopt;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object().toVariantMap();
}

QImage loadConfined(const QString& folder, const QVariant& name)
{
    // A number in the layout would otherwise convert to text and be tried as a file name.
    if (name.typeId() != QMetaType::QString) return {};
    const auto path = confinedPath(folder, name.toString());
    if (!path) return {};
    return lv::pictureFromFile(*path);
}

// Layout values far outside the canvas are malformed (and would make
// unbounded drawing layers): positions and sizes stay within four canvases.
constexpr double kMaxExtent = 4.0 * kCanvasHeight;
// The limit is 4 x 960 = 3840 in either direction: -3840 passes, 3841 does not, nor do NaN and
// infinity.
bool sane(double v)
{
    return std::isfinite(v) && std::abs(v) <= kMaxExtent;
}

// Polygon corners; none when any corner is malformed.
QList<QPointF> pointsOf(const QVariant& list)
{
    QList<QPointF> out;
    for (const QVariant& v : list.toList()) {
        const QVariantMap m = v.toMap();
        const double x = m.value("x").toDouble(), y = m.value("y").toDouble();
        // One bad corner empties the whole list rather than bending the outline; forPhoto() and
        // forRegion() then fall back to the plain rectangle.
        if (!sane(x) || !sane(y)) return {};
        out.append(QPointF(x, y));
    }
    return out;
}

// A radius that is absent or not a number gives none. Zero and negative values are passed on, and
// clipPath() ignores them.
std::optional<int> cornerRadiusOf(const QVariantMap& m)
{
    if (!m.contains("cornerradius")) return std::nullopt;
    bool ok = false;
    const int r = m.value("cornerradius").toInt(&ok);
    if (!ok) return std::nullopt;
    return r;
}

// A layout colour: six or eight hex digits, optional "#" / "0x".
std::optional<QColor> parseColour(const QString& text)
{
    static const QRegularExpression hex("^(#|0x|0X)?([0-9a-fA-F]{6}|[0-9a-fA-F]{8})$");
    if (!hex.match(text.trimmed()).hasMatch()) return std::nullopt;
    const QColor c = BeautyHelper::getColorWith(text.trimmed());
    if (!c.isValid()) return std::nullopt;
    return c;
}

// All five keys must be present, and a negative size is refused. A width or height of zero is
// accepted, so later divisions by the size have to check for it.
bool readFrame(const QVariantMap& e, PuzzleElement& out)
{
    for (const char* k : {"x", "y", "width", "height", "level"})
        if (!e.contains(k)) return false;
    out.frame = QRectF(e.value("x").toDouble(), e.value("y").toDouble(), e.value("width").toDouble(),
                       e.value("height").toDouble());
    out.level = e.value("level").toInt();
    return sane(out.frame.x()) && sane(out.frame.y()) && sane(out.frame.width()) && sane(out.frame.height()) &&
           out.frame.width() >= 0 && out.frame.height() >= 0;
}

void fillPhotoCell(PuzzleElement& el, const QVariantMap& param, const QString& folder, const QImage& photo)
{
    const QVariantMap image = param.value("image").toMap();
    el.shape = image.value("type").toInt();
    el.points = pointsOf(image.value("list"));
    el.cornerRadius = cornerRadiusOf(image);
    if (el.shape == int(CellShape::Mask)) {
        el.mask = loadConfined(folder, image.value("path"));
        // Keeping the name records that a mask was wanted but did not load; forPhoto() makes no
        // cell from such an element.
        if (el.mask.isNull()) el.maskName = image.value("path").toString();
    }
    if (!photo.isNull()) {
        el.photo = photo;
        el.hasImage = true;
    }
}

}  // namespace

std::optional<QSize> canvasSizeForResolution(int resolution)
{
    if (resolution != 0) return std::nullopt;
    return QSize(kCanvasWidth, kCanvasHeight);
}

// Checks the name as text first, then the place it resolves to on disk, because a harmless-looking
// name can pass through a link. The file itself need not exist.
std::optional<QString> confinedPath(const QString& folder, const QString& name)
{
    if (name.isEmpty() || folder.isEmpty() || name.startsWith('/') || name.contains('\\') || name.contains(QChar(0)))
        return std::nullopt;
    for (const QString& part : name.split('/')) {
        // Empty parts are refused too, so "a//b" and "a/" fail just as "../a" does.
        if (part.isEmpty() || part == "." || part == "..") return std::nullopt;
    }
    const QString base = QDir::cleanPath(folder);
    const QString joined = QDir::cleanPath(base + "/" + name);
    // The added slash matters: without it, a folder "/s/one" would also accept paths under
    // "/s/one2".
    if (!joined.startsWith(base + "/")) return std::nullopt;
    // A link inside the folder must not lead out of it either: the deepest
    // part of the path that exists must resolve inside the folder.
    const QString realBase = QFileInfo(base).canonicalFilePath();
    QString probe = joined;
    while (probe.size() > base.size() && !QFileInfo::exists(probe)) probe = QFileInfo(probe).absolutePath();
    if (QFileInfo::exists(probe) && probe != base) {
        const QString real = QFileInfo(probe).canonicalFilePath();
        if (real.isEmpty() || realBase.isEmpty() || !real.startsWith(realBase + "/")) return std::nullopt;
    }
    return joined;
}

std::optional<PuzzleDescription> buildDescription(const QVariantMap& style, const QList<QImage>& photos)
{
    const QString folder = style.value("path").toString();
    const int n = int(photos.size());
    if (folder.isEmpty()) return std::nullopt;
    // The number of photos picks the file, so three photos read template_3.json; a style without
    // that file gives no description.
    const auto layout = readJsonObject(folder + QString("/template_%1.json").arg(n));
    if (!layout) return std::nullopt;

    PuzzleDescription d;
    d.id = style.value("id").toLongLong();
    d.resolution = 0;
    d.imagenum = n;
    d.packagename = style.value("packagename").toString();

    QString bgText = layout->value("bg").toString();
    // The style's own background is used only when the layout has no bg key. An empty bg in the
    // layout therefore means no background.
    if (!layout->contains("bg")) bgText = style.value("bg").toString();
    if (!bgText.isEmpty()) {
        // The text is tried as a picture in the folder first and as a colour second. Text that is
        // neither becomes transparent, which leaves the renderer's white canvas showing.
        const QImage bgImage = loadConfined(folder, bgText);
        if (!bgImage.isNull())
            d.bg = bgImage;
        else
            d.bg = parseColour(bgText).value_or(QColor(Qt::transparent));
    }

    if (!layout->contains("elements")) return std::nullopt;
    QVariantList elements = layout->value("elements").toList();
    // Level decides both the painting order and which cell gets which photo. The stable sort keeps
    // elements of equal level in file order, so the same layout hands out its photos the same way
    // each time.
    std::stable_sort(elements.begin(), elements.end(), [](const QVariant& a, const QVariant& b) {
        return a.toMap().value("level").toInt() < b.toMap().value("level").toInt();
    });

    int counter = 0;
    for (const QVariant& v : elements) {
        const QVariantMap e = v.toMap();
        PuzzleElement el;
        if (!readFrame(e, el)) continue;  // a malformed element is left out
        el.type = e.value("type").toInt();
        const QVariantMap param = e.value("param").toMap();
        switch (el.type) {
        case int(ElementType::Photo):
            // The frame was checked before this, so a malformed cell uses up no photo, while a
            // null photo does use up its turn. With three photos and four cells, the fourth cell
            // stays in the list without an image and is not drawn.
            if (counter < n) {
                fillPhotoCell(el, param, folder, photos.at(counter));
                ++counter;
            }
            break;
        case int(ElementType::Decoration):
            if (e.contains("param")) {
                el.decoration = loadConfined(folder, param.value("path"));
                el.hasParam = !el.decoration.isNull();
            }
            break;
        case int(ElementType::Region):
        case int(ElementType::Region2):
            if (e.contains("param")) {
                el.hasParam = true;
                // A region without a fill key keeps no fill and is skipped by the renderer.
                if (param.contains("fill"))
                    el.fill = parseColour(param.value("fill").toString()).value_or(QColor(Qt::transparent));
                el.points = pointsOf(param.value("list"));
                el.cornerRadius = cornerRadiusOf(param);
            }
            break;
        default:
            break;
        }
        d.elements.push_back(std::move(el));
    }
    return d;
}

QImage fitImage(const QImage& image)
{
    if (image.isNull()) return {};
    const double w = image.width(), h = image.height();
    double factor = 1.0;
    // The product is taken in 64 bits so that large pictures do not overflow. A 4000 x 3000 photo
    // gets min(0.256, 0.32) = 0.256 and becomes 1024 x 768. The factor never exceeds 1, since a
    // picture smaller than the box on both sides has too few pixels to get here.
    if (qint64(image.width()) * image.height() >= kFitPixels) factor = std::min(1024.0 / w, 960.0 / h);
    // Rounding could take the short side of a very thin picture to 0, so each side keeps at least
    // one pixel.
    const QSize size(std::max(1, int(std::lround(w * factor))), std::max(1, int(std::lround(h * factor))));
    if (factor == 1.0) return image.convertToFormat(QImage::Format_RGB32);
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
}

// ---- Cell geometry ----

std::optional<CellGeometry> CellGeometry::forPhoto(const PuzzleElement& e)
{
    if (!e.hasImage) return std::nullopt;
    CellGeometry g;
    g.size = e.frame.size();
    g.cornerRadius = e.cornerRadius;
    switch (e.shape) {
    case int(CellShape::Polygon):
        if (!e.points.isEmpty()) {
            g.shape = CellShape::Polygon;
            QPolygonF poly;
            // Corners are stored in canvas units and moved to the cell's origin here: with the
            // frame at (100, 200), the corner (110, 220) becomes (10, 20).
            for (const QPointF& p : e.points) poly << p - e.frame.topLeft();
            g.path.addPolygon(poly);
            g.path.closeSubpath();
            g.path.setFillRule(Qt::WindingFill);
        } else {
            g.shape = CellShape::Rect;
        }
        return g;
    case int(CellShape::Mask):
        if (e.mask.isNull()) return std::nullopt;  // a mask that did not load makes no cell
        g.shape = CellShape::Mask;
        // A format with alpha, since both contains() and the mask painting go by the mask's alpha.
        g.mask = e.mask.convertToFormat(QImage::Format_ARGB32);
        return g;
    case int(CellShape::Rect):
        g.shape = CellShape::Rect;
        return g;
    default:
        return std::nullopt;
    }
}

CellGeometry CellGeometry::forRegion(const PuzzleElement& e)
{
    CellGeometry g;
    g.size = e.frame.size();
    g.cornerRadius = e.cornerRadius;
    // The corners alone decide a region's shape, as its shape field is not read; without corners
    // it stays a rectangle.
    if (!e.points.isEmpty()) {
        g.shape = CellShape::Polygon;
        QPolygonF poly;
        for (const QPointF& p : e.points) poly << p - e.frame.topLeft();
        g.path.addPolygon(poly);
        g.path.closeSubpath();
        g.path.setFillRule(Qt::WindingFill);
    }
    return g;
}

bool CellGeometry::contains(const QPointF& p) const
{
    switch (shape) {
    case CellShape::Polygon:
        return path.contains(p);
    case CellShape::Mask: {
        if (!QRectF(QPointF(0, 0), size).contains(p)) return false;
        if (mask.isNull()) return true;
        // The mask's pixels per cell unit, whatever its resolution.
        const double sx = size.width() > 0 ? mask.width() / size.width() : 1.0;
        const double sy = size.height() > 0 ? mask.height() / size.height() : 1.0;
        // With a mask 200 pixels wide over a cell 100 wide, x = 30 reads pixel 60. The bounds
        // above include the far edge, where x = 100 gives pixel 200, one past the last, so the
        // next check is needed.
        const int x = int(p.x() * sx), y = int(p.y() * sy);
        if (x < 0 || y < 0 || x >= mask.width() || y >= mask.height()) return false;
        // The smallest non-zero alpha is 1 / 255, about 0.004, so every pixel that is not fully
        // clear counts as part of the shape.
        return qAlpha(mask.pixel(x, y)) / 255.0 >= 0.001;
    }
    case CellShape::Rect:
    default:
        return QRectF(QPointF(0, 0), size).contains(p);
    }
}

QPainterPath CellGeometry::clipPath() const
{
    QPainterPath p;
    if (shape == CellShape::Polygon)
        p = path;
    else
        p.addRect(QRectF(QPointF(0, 0), size));
    if (cornerRadius && *cornerRadius > 0) {
        QPainterPath rounded;
        // The rounding follows the cell's bounds, not the polygon's own corners, so a polygon is
        // cut only where it reaches into a corner of its frame.
        rounded.addRoundedRect(QRectF(QPointF(0, 0), size), *cornerRadius, *cornerRadius);
        p = p.intersected(rounded);
    }
    return p;
}

// ---- Rendering ----

double aspectFillScale(const QSizeF& image, const QSizeF& box)
{
    if (image.width() <= 0 || image.height() <= 0) return 1.0;
    // The larger ratio covers the box and lets the other side run over: 400 x 300 in 100 x 100
    // gives max(0.25, 0.333), about 133 x 100.
    return std::max(box.width() / image.width(), box.height() / image.height());
}

QImage orientedImage(const QImage& upright, int orientation)
{
    if (orientation <= 0 || orientation > 7) return upright;
    return lv::Image(upright, orientation).uprightPixels();
}

int rotatedOrientation(int orientation)
{
    // Each entry is the code that follows after one turn: 0, 3, 1, 2 and back to 0, or 4, 7, 5, 6
    // and back to 4. Four turns restore the start, and a mirrored photo stays mirrored.
    static constexpr int kNext[8] = {3, 2, 0, 1, 7, 6, 4, 5};
    if (orientation < 0 || orientation > 7) return 0;
    return kNext[orientation];
}

namespace {

// Draws `photo` as the cell shows it, in cell coordinates.
void drawCellPhoto(QPainter& p, const QImage& photo, const QSizeF& box, const CellView& v)
{
    const double s = aspectFillScale(photo.size(), box) * std::clamp(v.zoom, 1.0, 3.0);
    const QSizeF content(photo.width() * s, photo.height() * s);
    QPointF offset = v.offset;
    // Half of the overhang on each side: content 133 wide in a box of 100 starts about 16.5 to the
    // left of the cell.
    if (v.centred) offset = QPointF((content.width() - box.width()) / 2, (content.height() - box.height()) / 2);
    p.save();
    if (v.rotation != 0.0) {
        // The whole image view turns about the cell's centre.
        const QPointF c(box.width() / 2, box.height() / 2);
        p.translate(c);
        // CellView holds radians while QPainter takes degrees, so pi / 2 becomes 90.
        p.rotate(v.rotation * 180.0 / M_PI);
        p.translate(-c);
    }
    p.drawImage(QRectF(-offset, content), photo);
    p.restore();
}

}  // namespace

// The painter must already be moved to the cell's top left. The orientation is applied first, so a
// quarter turn swaps the sides before the aspect fill is worked out.
void paintCell(QPainter& p, const CellGeometry& g, const QImage& photo, const CellView& v)
{
    const QImage shown = orientedImage(photo, v.orientation);
    if (g.shape == CellShape::Mask) {
        // The cell in a layer of its own, keeping only the mask's opaque part;
        // the layer has the device resolution of the painter.
        const double dpr = std::max(1.0, std::sqrt(std::abs(p.transform().determinant())));
        // The determinant is the area scale, so its root is the scale per side: a painter scaled
        // by 2 has determinant 4 and gives 2. Rounding up keeps a part pixel at the edge, and the
        // minimum of 1 keeps an empty cell from making a null image.
        const QSize cs(std::max(1, int(std::ceil(g.size.width() * dpr))),
                       std::max(1, int(std::ceil(g.size.height() * dpr))));
        QImage layer(cs, QImage::Format_ARGB32_Premultiplied);
        layer.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the layer is drawn onto the target.
            QPainter lp(&layer);
            lp.setRenderHint(QPainter::SmoothPixmapTransform);
            lp.scale(dpr, dpr);
            lp.setClipPath(g.clipPath());
            drawCellPhoto(lp, shown, g.size, v);
            lp.setClipping(false);
            // From here on drawing only takes away: what is in the layer is multiplied by the
            // mask's alpha, so a half-clear mask pixel leaves the photo half clear.
            lp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            lp.drawImage(QRectF(QPointF(0, 0), g.size), g.mask);
        }
        p.drawImage(QRectF(QPointF(0, 0), g.size), layer);
        return;
    }
    p.save();
    // Intersecting keeps a clip the caller has already set. The clip is fixed before the photo's
    // own rotation, so the photo turns inside a cell outline that stays still.
    p.setClipPath(g.clipPath(), Qt::IntersectClip);
    drawCellPhoto(p, shown, g.size, v);
    p.restore();
}

QImage renderCollage(const PuzzleDescription& d, const QList<QImage>& photos, const std::vector<CellView>& views)
{
    const QSize size = canvasSizeForResolution(d.resolution).value_or(QSize(kCanvasWidth, kCanvasHeight));
    QImage out(size, QImage::Format_RGB32);
    // The white base shows wherever the background is absent or transparent and no element covers
    // it.
    out.fill(Qt::white);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (const auto* c = std::get_if<QColor>(&d.bg)) p.fillRect(QRect(QPoint(0, 0), size), *c);
    if (const auto* img = std::get_if<QImage>(&d.bg)) p.drawImage(QRect(QPoint(0, 0), size), *img);

    int cell = 0;
    for (const PuzzleElement& e : d.elements) {
        if (e.type == int(ElementType::Decoration)) {
            if (!e.decoration.isNull()) p.drawImage(e.frame, e.decoration);
        } else if (e.type == int(ElementType::Region) || e.type == int(ElementType::Region2)) {
            if (!e.hasParam || !e.fill) continue;
            const CellGeometry g = CellGeometry::forRegion(e);
            p.save();
            p.translate(e.frame.topLeft());
            p.fillPath(g.clipPath(), *e.fill);
            p.restore();
        } else if (e.type == int(ElementType::Photo)) {
            if (!e.hasImage) continue;
            // The index moves on before the geometry is checked, so a cell whose mask did not load
            // still uses up its number: if the second of three fails, the third still takes
            // photos[2] and views[2].
            const int k = cell++;  // the photo's index among the photo elements
            const auto g = CellGeometry::forPhoto(e);
            if (!g) continue;
            // The photo stored in the element is used when the list is too short. A null entry
            // within the list does not fall back to it and leaves the cell unpainted.
            const QImage photo = k < photos.size() ? photos.at(k) : e.photo;
            if (photo.isNull()) continue;
            const CellView v = k < int(views.size()) ? views[size_t(k)] : CellView{};
            p.save();
            p.translate(e.frame.topLeft());
            paintCell(p, *g, photo, v);
            p.restore();
        }
    }
    p.end();
    return out;
}

}  // namespace lv::collage
