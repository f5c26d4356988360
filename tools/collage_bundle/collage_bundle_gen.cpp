/*
 * Draws collage art with QPainter, describes page layouts for 2 to 6 photos as nested QVariantMaps
 * on a 720 x 960 plane, and packs both into zip archives and a JSON catalogue. Small builders make
 * single elements, three layout functions join them, and writeStyleFolder stores art, templates
 * and thumbnails in that order, because the thumbnails are rendered from the folder itself. The
 * archive and package functions start from such a folder in a temporary directory that vanishes
 * when they return. Failure travels up as false or as an empty QByteArray.
 */
#include "collage_bundle_gen.h"

#include "PuzzleLayout.h"
#include "platform/crypto.h"
#include "platform/zip_archive.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cmath>
#include <zip.h>

namespace collagebundle {

namespace {

QVariantMap pt(double x, double y)
{
    return {{"x", x}, {"y", y}};
}

QVariantList pts(std::initializer_list<std::pair<double, double>> l)
{
    QVariantList out;
    for (auto [x, y] : l) out << pt(x, y);
    return out;
}

// Common shape of the elements: type 0 is a photo cell, 1 a decoration image, 2 a filled region.
// The rectangle is in page units, and whatever differs between the types goes into param.
QVariantMap element(int type, QRectF r, int level, QVariantMap param)
{
    return {{"type", type},         {"x", r.x()},     {"y", r.y()},    {"width", r.width()},
            {"height", r.height()}, {"level", level}, {"param", param}};
}

// The radius is stored only when positive, so a cell with square corners has no cornerradius key
// at all.
QVariantMap rectCell(QRectF r, int level, int corner = 0)
{
    QVariantMap image{{"type", 2}};
    if (corner > 0) image["cornerradius"] = corner;
    return element(0, r, level, {{"image", image}});
}

// The element's rectangle is the bounding box of the points, while the list itself stays in page
// coordinates and is not made relative to that box. The first cell of the two-photo start layout,
// with corners from (16,16) to (704,380) and (16,560), gets the box 16, 16, 688 x 544.
QVariantMap polyCell(QVariantList list, int level)
{
    QPolygonF poly;
    for (const QVariant& v : list) poly << QPointF(v.toMap().value("x").toDouble(), v.toMap().value("y").toDouble());
    return element(0, poly.boundingRect(), level, {{"image", QVariantMap{{"type", 0}, {"list", list}}}});
}

QVariantMap maskCell(QRectF r, int level, const QString& mask)
{
    return element(0, r, level, {{"image", QVariantMap{{"type", 1}, {"path", mask}}}});
}

QVariantMap decoration(QRectF r, int level, const QString& path)
{
    return element(1, r, level, {{"path", path}});
}

// Uses the same bounding box rule as polyCell, but the points sit directly in param beside the
// fill colour instead of inside an image map.
QVariantMap region(QVariantList list, int level, const QString& fill)
{
    QPolygonF poly;
    for (const QVariant& v : list) poly << QPointF(v.toMap().value("x").toDouble(), v.toMap().value("y").toDouble());
    return element(2, poly.boundingRect(), level, {{"fill", fill}, {"list", list}});
}

// QSaveFile writes to a temporary file and puts it in place only on commit, so a failure leaves an
// existing file at the path untouched. A failed write also makes commit return false, which is why
// the result of write needs no check of its own. The folder must already exist.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(bytes);
    return f.commit();
}

bool writeJson(const QString& path, const QVariant& v)
{
    return writeFile(path, QJsonDocument::fromVariant(v).toJson(QJsonDocument::Indented));
}

// ---- Art ----

QImage circleMask(int size)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(0, 0, size, size));
    return img;
}

// Two cubic curves, the second the mirror image of the first, run from the bottom tip to the notch
// and back. Some control points lie outside the image, such as x = -0.1 w, but they only pull the
// curve, which itself stays inside.
QImage heartMask(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(w * 0.5, h * 0.95);
    path.cubicTo(w * -0.1, h * 0.55, w * 0.05, h * -0.05, w * 0.5, h * 0.25);
    path.cubicTo(w * 0.95, h * -0.05, w * 1.1, h * 0.55, w * 0.5, h * 0.95);
    p.fillPath(path, Qt::white);
    return img;
}

// Works with the origin at the image centre, so that each turn of the painter moves the next petal
// around the middle.
QImage flower(int size, QColor petal)
{
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(size / 2.0, size / 2.0);
    p.setPen(QPen(petal.darker(130), size / 60.0));
    for (int i = 0; i < 6; ++i) {
        p.setBrush(petal);
        // A petal reaches from 0.46 to 0.10 of the size away from the centre. The disc drawn last
        // has radius 0.12 and so covers the inner ends, and the outer end leaves room for the
        // outline within the half size of 0.5.
        p.drawEllipse(QRectF(-size * 0.12, -size * 0.46, size * 0.24, size * 0.36));
        p.rotate(60);
    }
    p.setBrush(QColor("#f6c945"));
    p.drawEllipse(QPointF(0, 0), size * 0.12, size * 0.12);
    return img;
}

// Seven stars in a zigzag: the centres run from 8 to 92 percent of the width, and odd ones sit
// higher than even ones. The alternating heights matter because neighbours are closer than two
// radii: at 580 x 160 the step is 81.2 px and the radius 48.
QImage stars(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 7; ++i) {
        const double cx = w * (0.08 + 0.14 * i), cy = h * (i % 2 ? 0.35 : 0.65), r = h * 0.3;
        QPainterPath star;
        for (int k = 0; k < 10; ++k) {
            // Ten corners, 36 degrees apart, start at -90 degrees, which points up because y grows
            // downward. Even corners use the full radius and odd ones 0.45 of it, which gives five
            // points.
            const double a = -M_PI / 2 + k * M_PI / 5, rr = k % 2 ? r * 0.45 : r;
            const QPointF q(cx + rr * std::cos(a), cy + rr * std::sin(a));
            k ? star.lineTo(q) : star.moveTo(q);
        }
        star.closeSubpath();
        p.fillPath(star, QColor(255, 255, 255, 230));
        p.setPen(QPen(QColor("#d490c3"), 2));
        p.drawPath(star);
    }
    return img;
}

// The picture has no alpha channel, unlike the masks and decorations, because it is stored as
// JPEG. The gradient covers every pixel, so no fill is needed first.
QImage paper(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor("#fbf3e6"));
    g.setColorAt(1, QColor("#f1dccb"));
    p.fillRect(img.rect(), g);
    p.setPen(QPen(QColor(220, 190, 170, 90), 2));
    for (int y = 20; y < h; y += 40) p.drawLine(0, y, w, y);
    return img;
}

// PNG gets -1, Qt's default setting, so the quality argument counts only for other formats. Masks
// and decorations must go through PNG to keep their transparency.
QByteArray encode(const QImage& img, const char* format, int quality = 90)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, format, QByteArray(format) == "PNG" ? -1 : quality);
    return out;
}

// Stand-in photos for the thumbnails: soft gradients with a silhouette.
QImage placeholder(int i)
{
    static const char* colours[] = {"#8fb8de", "#e8a0bf", "#a7d7a0", "#f2c57c", "#b9a3e3", "#7fd1c7"};
    QImage img(300, 400, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 0, 400);
    g.setColorAt(0, QColor(colours[i % 6]).lighter(130));
    g.setColorAt(1, QColor(colours[i % 6]));
    p.fillRect(img.rect(), g);
    p.setBrush(QColor(255, 255, 255, 150));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(150, 160), 60, 72);
    // This shape ends at y = 450, below the 400 px image, so its lower part is cut off and the
    // figure runs out of the picture.
    p.drawRoundedRect(QRectF(60, 250, 180, 200), 80, 80);
    return img;
}

// ---- Layouts ----

QVariantMap layoutStart(int n)
{
    QVariantList e;
    switch (n) {
    case 2:
        // The slanted edges are parallel: the photos end at y = 560 and start again at 592 on the
        // left, and at 380 and 412 on the right. The coloured strip fills the middle 20 of those
        // 32 units, leaving 6 on either side, so all three shapes have to move together.
        e << polyCell(pts({{16, 16}, {704, 16}, {704, 380}, {16, 560}}), 1)
          << polyCell(pts({{16, 592}, {704, 412}, {704, 944}, {16, 944}}), 1)
          << region(pts({{16, 566}, {704, 386}, {704, 406}, {16, 586}}), 2, "d490c3")
          << decoration(QRectF(560, 800, 140, 140), 3, "deco_flower.png");
        break;
    case 3:
        e << rectCell(QRectF(16, 16, 688, 440), 1, 18) << maskCell(QRectF(16, 476, 340, 340), 1, "mask_circle.png")
          << polyCell(pts({{376, 476}, {704, 476}, {704, 944}, {376, 944}, {430, 710}}), 1)
          << region(pts({{16, 836}, {356, 836}, {356, 944}, {16, 944}}), 0, "f4d6e6")
          << decoration(QRectF(40, 850, 290, 80), 2, "deco_stars.png");
        break;
    case 4:
        // The flower is centred on (360, 480), the middle of the page, where the 16 unit gaps
        // between the four cells cross.
        e << rectCell(QRectF(16, 16, 336, 456), 1, 24) << rectCell(QRectF(368, 16, 336, 456), 1, 24)
          << rectCell(QRectF(16, 488, 336, 456), 1, 24) << rectCell(QRectF(368, 488, 336, 456), 1, 24)
          << decoration(QRectF(290, 410, 140, 140), 2, "deco_flower.png");
        break;
    case 5:
        // The two upper photos share a slanted gap that is 16 wide at every height: 400 to 416 at
        // the top, 320 to 336 at the bottom. The heart is laid over a coloured region of level 0
        // that fills the space between the lower cells.
        e << polyCell(pts({{16, 16}, {400, 16}, {320, 460}, {16, 460}}), 1)
          << polyCell(pts({{416, 16}, {704, 16}, {704, 460}, {336, 460}}), 1) << rectCell(QRectF(16, 476, 220, 468), 1)
          << maskCell(QRectF(250, 560, 220, 300), 1, "mask_heart.png") << rectCell(QRectF(484, 476, 220, 468), 1)
          << region(pts({{236, 476}, {484, 476}, {484, 944}, {236, 944}}), 0, "fbe3ee");
        break;
    default:  // 6
        // Two columns and three rows with steps of 352 and 312, which leaves 16 between cells.
        // Cell 3 becomes a circle: its square of 296 is moved right by 20 to sit centred in the
        // 336 wide cell, so the round mask is not stretched.
        for (int i = 0; i < 6; ++i) {
            const QRectF r(16 + (i % 2) * 352, 16 + (i / 2) * 312, 336, 296);
            e << (i == 3 ? maskCell(QRectF(r.x() + 20, r.y(), 296, 296), 1, "mask_circle.png") : rectCell(r, 1, 12));
        }
        e << decoration(QRectF(20, 900, 300, 50), 2, "deco_stars.png");
        break;
    }
    QVariantMap layout{{"elements", e}};
    layout["bg"] = n == 4 ? QString("bg_paper.jpg") : QString("fdf6f9");
    return layout;
}

// A grid with a margin and gap of 12. The row count is rounded up: five photos give 2 columns and
// 3 rows of 342 x 304 cells, and the fifth starts at y = 644 and is widened to 696. With one
// column the remainder is zero, so nothing is widened.
QVariantMap layoutSecond(int n)
{
    QVariantList e;
    const int cols = n <= 2 ? 1 : 2, rows = (n + cols - 1) / cols;
    const double w = (720 - 24 - (cols - 1) * 12) / double(cols), h = (960 - 24 - (rows - 1) * 12) / double(rows);
    for (int i = 0; i < n; ++i) {
        const int c = i % cols, r = i / cols;
        double cw = w;
        if (i == n - 1 && n % cols) cw = 720 - 24;  // the last photo of an odd count spans the row
        e << rectCell(QRectF(12 + c * (w + 12), 12 + r * (h + 12), cw, h), 1);
    }
    return {{"bg", "bg_paper.jpg"}, {"elements", e}};
}

QVariantMap layoutPackage(int n)
{
    // Tilted tiles in one column (2 photos) or two, a pink frame.
    QVariantList e;
    const int cols = n >= 3 ? 2 : 1, rows = (n + cols - 1) / cols;
    const double gap = 12, tilt = 36;
    const double w = (688 - (cols - 1) * gap) / cols, h = (928 - (rows - 1) * gap) / rows;
    for (int i = 0; i < n; ++i) {
        const int c = i % cols, r = i / cols;
        const bool spans = i == n - 1 && n % cols;  // the last photo of an odd count takes the row
        const double x0 = 16 + c * (w + gap), x1 = spans ? 704 : x0 + w;
        const double y0 = 16 + r * (h + gap), y1 = y0 + h;
        // Only edges between rows are slanted; the outer top and bottom edges stay level. With
        // three photos the first tile ends at y = 474 on the left and 438 on the right, and the
        // one below starts at 522 and 486, so the gap is 48 all along, the plain gap plus the
        // tilt.
        const double top = r > 0 ? tilt : 0, bottom = r < rows - 1 ? tilt : 0;
        e << polyCell(pts({{x0, y0 + top}, {x1, y0}, {x1, y1 - bottom}, {x0, y1}}), 1);
    }
    e << region(pts({{0, 0}, {720, 0}, {720, 12}, {0, 12}}), 0, "e85d9b")
      << region(pts({{0, 948}, {720, 948}, {720, 960}, {0, 960}}), 0, "e85d9b")
      << decoration(QRectF(610, 850, 96, 96), 2, "deco_flower.png");
    return {{"bg", "#ffe9f2"}, {"elements", e}};
}

// buildDescription is given the folder path and not the layout, so the templates and art must be
// on disk before this runs. Both thumbnail sizes have the 3:4 shape of the 720 x 960 page, so
// ignoring the aspect ratio does not distort a page of that shape.
bool writeThumbnails(const QString& folder, qint64 id)
{
    for (int n = 2; n <= 6; ++n) {
        QList<QImage> photos;
        for (int i = 0; i < n; ++i) photos << placeholder(i);
        const auto d = lv::collage::buildDescription({{"path", folder}, {"id", id}}, photos);
        if (!d) return false;
        const QImage full = lv::collage::renderCollage(*d, photos);
        const QImage small = full.scaled(120, 160, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QImage big = full.scaled(240, 320, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!writeFile(folder + QString("/thumb_%1.jpg").arg(n), encode(small, "JPG")) ||
            !writeFile(folder + QString("/bigthumb_%1.jpg").arg(n), encode(big, "JPG")))
            return false;
    }
    return true;
}

// Entry names go into the archive exactly as given, with no cleaning or check for duplicates;
// makeTraversalPackage depends on that. After the first error ok stays false and the remaining
// opens and writes are skipped, but the archive is still closed to release the handle.
bool writeRawZip(const QString& path, const QList<QPair<QString, QByteArray>>& entries)
{
    zipFile zf = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zf) return false;
    bool ok = true;
    for (const auto& [name, data] : entries) {
        zip_fileinfo zi{};
        ok = ok && zipOpenNewFileInZip64(zf, name.toUtf8().constData(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                         Z_DEFLATED, 6, 0) == ZIP_OK;
        ok = ok && zipWriteInFileInZip(zf, data.constData(), unsigned(data.size())) == ZIP_OK;
        zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);
    return ok;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lists plain files only, sorted by name, so the entry order is stable. The names carry no folder
// part, which places the files at the top of the archive.
QList<QPair<QString, QByteArray>> folderEntries(const QString& folder)
{
    QList<QPair<QString, QByteArray>> out;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
        out.append(qMakePair(name, readAll(folder + "/" + name)));
    return out;
}

// The zip writer needs a path, so the archive is built in a temporary file and read back before
// tmp deletes it.
QByteArray zipOf(const QList<QPair<QString, QByteArray>>& entries)
{
    QTemporaryDir tmp;
    const QString path = tmp.path() + "/p.zip";
    if (!writeRawZip(path, entries)) return {};
    return readAll(path);
}

}  // namespace

// Writes all five art files for each variant, even where its layouts name fewer of them. Any
// variant other than 0 or 1 is treated as the package style.
bool writeStyleFolder(const QString& folder, int variant)
{
    if (!QDir().mkpath(folder)) return false;
    bool ok = writeFile(folder + "/mask_circle.png", encode(circleMask(340), "PNG")) &&
              writeFile(folder + "/mask_heart.png", encode(heartMask(220, 300), "PNG")) &&
              writeFile(folder + "/deco_flower.png", encode(flower(280, QColor("#f7a8c8")), "PNG")) &&
              writeFile(folder + "/deco_stars.png", encode(stars(580, 160), "PNG")) &&
              writeFile(folder + "/bg_paper.jpg", encode(paper(720, 960), "JPG"));
    for (int n = 2; ok && n <= 6; ++n) {
        const QVariantMap layout = variant == 0 ? layoutStart(n) : variant == 1 ? layoutSecond(n) : layoutPackage(n);
        ok = writeJson(folder + QString("/template_%1.json").arg(n), layout);
    }
    const qint64 id = variant == 0 ? kStartStyleId : variant == 1 ? kSecondStyleId : kPackageStyleId;
    return ok && writeThumbnails(folder, id);
}

// The names in the JSON repeat the folder names on disk, classic and the two style numbers, so a
// rename has to touch both. The title goes into displayname here, whereas catalogueReply puts it
// into name.
bool writeSeedArchive(const QString& zipPath)
{
    QTemporaryDir tmp;
    const QString root = tmp.path() + "/puzzle";
    const QString cat = root + "/classic";
    if (!writeStyleFolder(cat + "/1021001", 0) || !writeStyleFolder(cat + "/1021002", 1)) return false;
    const QVariantList items{
        QVariantMap{{"id", kStartStyleId},
                    {"name", "1021001"},
                    {"displayname", "Petals"},
                    {"publishdate", 20260101},
                    {"expireddate", 0},
                    {"ispromotion", false}},
        QVariantMap{{"id", kSecondStyleId},
                    {"name", "1021002"},
                    {"displayname", "Paper grid"},
                    {"publishdate", 20260102},
                    {"expireddate", 0},
                    {"ispromotion", false}},
    };
    const QVariantList categories{QVariantMap{{"id", kCategoryId}, {"name", "classic"}, {"items", items}}};
    if (!writeJson(root + "/styleCategories.json", categories) ||
        !writeJson(root + "/stylesExtension.json", QVariantMap{}))
        return false;
    QFile::remove(zipPath);
    // Zips the parent of root, not root itself, so that puzzle remains as the top folder in the
    // archive.
    return lv::ZipArchive::createZipFileOfFolder(zipPath, tmp.path());
}

QByteArray makeStylePackage()
{
    QTemporaryDir tmp;
    if (!writeStyleFolder(tmp.path() + "/s", 2)) return {};
    return zipOf(folderEntries(tmp.path() + "/s"));
}

QByteArray makeTraversalPackage()
{
    QTemporaryDir tmp;
    if (!writeStyleFolder(tmp.path() + "/s", 2)) return {};
    auto entries = folderEntries(tmp.path() + "/s");
    // The extra entry exists only in the list in memory, so building the package writes nothing
    // outside the temporary folder.
    entries.append(qMakePair(QString("../escape.txt"), QByteArray("outside")));
    return zipOf(entries);
}

QByteArray makeHostileLayoutPackage()
{
    QTemporaryDir tmp;
    if (!writeStyleFolder(tmp.path() + "/s", 2)) return {};
    auto entries = folderEntries(tmp.path() + "/s");
    // The binding is by reference, so assigning data replaces the entry that will be zipped. Art
    // and thumbnails are passed over, which means the thumbnails still show the layout as it was
    // before the change.
    for (auto& [name, data] : entries) {
        if (!name.startsWith("template_")) continue;
        QVariantMap layout = QJsonDocument::fromJson(data).toVariant().toMap();
        layout["bg"] = "../../../stylesExtension.json";
        QVariantList elements = layout.value("elements").toList();
        // The mask cell is one more photo cell, so template_2 ends up with three of them. The list
        // is a copy and takes effect only when it is put back into the layout.
        elements << maskCell(QRectF(0, 0, 100, 100), 9, "/etc/passwd")
                 << decoration(QRectF(0, 0, 10, 10), 9, "../1021001/deco_flower.png");
        layout["elements"] = elements;
        data = QJsonDocument::fromVariant(layout).toJson();
    }
    return zipOf(entries);
}

// The checksum is taken from the bytes passed in, so these must be the same bytes that are stored
// as 1021003.zip. The template list matches the numbers 2 to 6 in the thumbnail file names, where
// #num# stands for the number.
QVariantMap packageStyleRecord(const QString& baseUrl, const QByteArray& package)
{
    return {{"id", kPackageStyleId},
            {"name", "Stripes"},
            {"templatelist", QVariantList{2, 3, 4, 5, 6}},
            {"thumburl", baseUrl + "/collage/thumb_1021003_#num#.jpg"},
            {"bigthumburl", baseUrl + "/collage/bigthumb_1021003_#num#.jpg"},
            {"packagename", baseUrl + "/collage/1021003.zip"},
            {"packageMD5", lv::crypto::md5Hex(package, false)},
            {"publishdate", 20260301},
            {"expireddate", 0},
            {"ispromotion", false}};
}

// The two installed styles have an empty template list and no package name or checksum; only the
// package style carries those.
QVariantMap catalogueReply(const QString& baseUrl, const QByteArray& package)
{
    const QVariantList items{
        QVariantMap{{"id", kStartStyleId},
                    {"name", "Petals"},
                    {"templatelist", QVariantList{}},
                    {"thumburl", baseUrl + "/collage/thumb_1021001_#num#.jpg"},
                    {"publishdate", 20260101},
                    {"expireddate", 0},
                    {"ispromotion", false}},
        QVariantMap{{"id", kSecondStyleId},
                    {"name", "Paper grid"},
                    {"templatelist", QVariantList{}},
                    {"thumburl", baseUrl + "/collage/thumb_1021002_#num#.jpg"},
                    {"publishdate", 20260102},
                    {"expireddate", 0},
                    {"ispromotion", false}},
        packageStyleRecord(baseUrl, package),
    };
    return {{"code", 1},
            {"list", QVariantList{QVariantMap{{"id", kCategoryId}, {"name", "Classic"}, {"items", items}}}}};
}

bool writePackages(const QString& outDir)
{
    const QString dir = outDir + "/collage";
    if (!QDir().mkpath(dir)) return false;
    // Built once and used for both the zip file and the checksum in the catalogue, which keeps the
    // two in agreement.
    const QByteArray package = makeStylePackage();
    if (package.isEmpty() || !writeFile(dir + "/1021003.zip", package)) return false;
    // The folder behind the package is already gone, so the style is written again to get its
    // thumbnails, which are then stored with the style number in their names.
    QTemporaryDir tmp;
    if (!writeStyleFolder(tmp.path(), 2)) return false;
    for (int n = 2; n <= 6; ++n) {
        if (!writeFile(dir + QString("/thumb_1021003_%1.jpg").arg(n),
                       readAll(tmp.path() + QString("/thumb_%1.jpg").arg(n))) ||
            !writeFile(dir + QString("/bigthumb_1021003_%1.jpg").arg(n),
                       readAll(tmp.path() + QString("/bigthumb_%1.jpg").arg(n))))
            return false;
    }
    return writeFile(dir + "/traversal.zip", makeTraversalPackage()) &&
           writeFile(dir + "/hostile_layout.zip", makeHostileLayoutPackage()) &&
           writeJson(outDir + "/catalogue.json", catalogueReply("{BASE}", package));
}

}  // namespace collagebundle
