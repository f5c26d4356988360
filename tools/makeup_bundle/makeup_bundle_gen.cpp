#include "makeup_bundle_gen.h"

#include "common/BeautyHelper.h"
#include "platform/zip_archive.h"
#include "style_blob_writer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QVariantMap>

#include <cmath>

namespace makeupbundle {

namespace {

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A round swatch icon (88 x 88): a soft disc of the colour with a motif per kind.
QImage drawIcon(const QColor& colour, int motif)
{
    QImage img(88, 88, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(36, 34), 46);
    g.setColorAt(0, colour.lighter(150));
    g.setColorAt(1, colour);
    p.setBrush(g);
    p.setPen(QPen(QColor(255, 255, 255, 220), 3));
    p.drawEllipse(QRectF(4, 4, 80, 80));
    p.setPen(QPen(QColor(255, 255, 255, 200), 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    switch (motif % 4) {
    case 0:
        path.addEllipse(QRectF(30, 30, 28, 28));
        break;  // a dab
    case 1:
        path.moveTo(24, 50);
        path.quadTo(44, 30, 64, 50);
        break;  // a brow or lash arc
    case 2:
        path.moveTo(24, 44);
        path.cubicTo(34, 34, 54, 54, 64, 44);
        break;  // a lip line
    default:
        path.addEllipse(QRectF(36, 36, 16, 16));
        path.addEllipse(QRectF(26, 26, 36, 36));
        break;  // an iris
    }
    p.drawPath(path);
    return img;
}

QByteArray text(const QStringList& lines, const char* eol = "\r\n")
{
    return lines.join(eol).toUtf8() + eol;
}

struct Category {
    const char* name;
    const char* section;  // the INI section its style texts set
    QColor colour;
    QColor second = QColor();  // the second template's colour (unset: the first's, darker)
};

// Lips and blush as worn: "Natural" a muted rose a little deeper than most
// bare lips (a lighter colour lifted the lip into pastel pink), "Party" a deep
// berry (a brighter one came out hot pink); blush "Peach" and "Rose" warm
// enough to read as a flush at 100 on light and dark skin (a cool pink rose
// laid a lilac patch over tan cheeks).
const Category kCategories[] = {
    {"entire", "Lipstick", QColor(0xa8, 0x5e, 0x5e), QColor(0x8a, 0x22, 0x3a)},
    {"fundation", "Fundation", QColor(0xe8, 0xc4, 0xa8)},
    {"blush", "Blush", QColor(0xe0, 0x8c, 0x70), QColor(0xd0, 0x74, 0x70)},
    {"eye_liner", "EyeLiner", QColor(0x33, 0x2b, 0x2b)},
    {"eye_shadow", "EyeShadow", QColor(0xa0, 0x78, 0xb4)},
    {"eye_brow", "EyeBrow", QColor(0x6b, 0x4a, 0x3a)},
    {"iris", "Iris", QColor(0x6e, 0x8c, 0xb4)},
    {"eye_lash", "EyeLash", QColor(0x20, 0x20, 0x20)},
    {"lipstick", "Lipstick", QColor(0xc8, 0x5a, 0x6e), QColor(0x96, 0x2e, 0x4e)},
};

QColor templateColour(const Category& c, int variant)
{
    if (!variant) return c.colour;
    return c.second.isValid() ? c.second : c.colour.darker(125);
}

// Model folders, their INI files (with colours) and the default style file each copies.
struct ModelFile {
    const char* folder;
    const char* name;
    const char* colours;
    const char* cng;
};
const ModelFile kModels[] = {
    // As many colours as the model has planes (the blush model has one).
    {"blush", "dual_jiace.ini", "#F08C96", "blush_default.cng"},
    {"blush", "blush_round.ini", "#F4A0A0", "blush_default.cng"},
    {"eyebrow", "eyebrow4.ini", "#4A3328", "eyebrow.cng"},
    {"eyebrow", "eyebrow1.ini", "#2E2420", "eyebrow.cng"},
    {"eyelash_lower", "eyelash_lower1.ini", "#1A1A1A", "eyelash_lower.cng"},
    {"eyelash_upper", "eyelash_upper1.ini", "#1A1A1A", "eyelash_upper.cng"},
    {"eyeline_lower", "eyeline.ini", "#202020", "eyeline_lower.cng"},
    {"eyeline_upper", "eyeline.ini", "#202020", "eyeline_upper.cng"},
    {"eyeshadow", "banyanyingzu.ini", "#A078B4#D8B4E0#5A3C6E", "eyeshadow_default.cng"},
    {"eyeshadow", "yanying_warm.ini", "#C08060#E8C0A0", "eyeshadow_default.cng"},
    {"iriscolor", "iris_gray_1.ini", "#8C9098", "iris_default.cng"},
    {"iriscolor", "iris_brown_1.ini", "#7A5030", "iris_default.cng"},
    {"lipstick", "lip_default.ini", "#C83250", "lip_default.cng"},
};

struct ColourFile {
    const char* name;
    QList<QPair<QString, QStringList>> groups;
};

QByteArray colourFileText(const ColourFile& f)
{
    QStringList lines{"[RecommendColor]", QString("nColorGroupNum=%1").arg(f.groups.size()), ""};
    int g = 0;
    for (const auto& [name, colours] : f.groups) {
        if (f.groups.size() >= 2) lines << QString("G%1=%2").arg(g % 10).arg(name);
        lines << QString("nColorNum=%1").arg(colours.size());
        for (int i = 0; i < colours.size(); ++i) lines << QString("Color_%1=#%2").arg(i).arg(colours[i]);
        lines << "";
        ++g;
    }
    return text(lines, "\n");
}

const QList<ColourFile>& colourFiles()
{
    static const QList<ColourFile> files = {
        {"Blush.ini", {{"Pink", {"F08C96", "F4A0A0", "E86A7A"}}, {"Coral", {"F89070", "E87858"}}}},
        {"eyeLiner.ini", {{"default", {"202020", "3A2A20", "1E2A4A"}}}},
        {"eyeShadow.ini",
         {{"Purple", {"A078B4", "D8B4E0", "5A3C6E"}},
          {"Warm", {"C08060", "E8C0A0", "8C5030"}},
          {"Cool", {"6E8CB4", "A0B4D0"}}}},
        {"IRIS.ini", {{"default", {"8C9098", "7A5030", "4A6E9C", "3C7850"}}}},
        {"eyeLash.ini", {{"default", {"1A1A1A", "3A2A20"}}}},
    };
    return files;
}

// The three beauty presets (weak, middle, strong).
QByteArray beautyPreset(int strength)
{
    const int soften = 20 + 20 * strength, white = 10 + 15 * strength;
    return text({"[Style]", QString("Name=beauty_%1").arg(strength), "[SkinSoften]", "Enable=1",
                 QString("nIntensity=%1").arg(soften), "[SkinWhiten]", "Enable=1", QString("nIntensity=%1").arg(white),
                 "[EyeBrighten]", "Enable=1", QString("nIntensity=%1").arg(10 * strength + 10), "[DeBlemish]",
                 QString("Enable=%1").arg(strength > 0 ? 1 : 0)});
}

// One style text of a built-in template: the category's section at a level.
QByteArray styleText(const Category& c, int variant)
{
    const QColor colour = templateColour(c, variant);
    // Subtle levels a user keeps (40 and 55; 50 and 70 painted the look on).
    QStringList lines{QString("[%1]").arg(c.section), "Enable=1", QString("nIntensity=%1").arg(40 + 15 * variant),
                      "Color=#" + BeautyHelper::hexStringWithColor(colour)};
    if (QString(c.section) == "Blush" || QString(c.section) == "EyeShadow")
        lines << "ColorNum=1"
              << "Color_0=#" + BeautyHelper::hexStringWithColor(colour);
    // The whole looks dress the eyes and cheeks too: "Natural" with soft
    // lashes and a light peach flush, "Party" with a liner, fuller lashes, a
    // plum-brown shadow on the lids that shows on any lid colour (a pale mauve
    // at 45 left the eyes as they were) and a rose flush.
    if (QString(c.name) == "entire") {
        if (variant)
            lines << "[EyeLiner]"
                  << "Enable=1"
                  << "nIntensity=75"
                  << "Color=#201A1C"
                  << "[EyeLash]"
                  << "Enable=1"
                  << "nIntensity=70"
                  << "Color=#141414"
                  << "[EyeShadow]"
                  << "Enable=1"
                  << "nIntensity=70"
                  << "Color=#6A3A48"
                  << "ColorNum=1"
                  << "Color_0=#6A3A48"
                  << "[Blush]"
                  << "Enable=1"
                  << "nIntensity=30"
                  << "Color=#D07470"
                  << "ColorNum=1"
                  << "Color_0=#D07470";
        else
            lines << "[EyeLash]"
                  << "Enable=1"
                  << "nIntensity=35"
                  << "Color=#2A2220"
                  << "[Blush]"
                  << "Enable=1"
                  << "nIntensity=25"
                  << "Color=#E08C70"
                  << "ColorNum=1"
                  << "Color_0=#E08C70";
    }
    return text(lines);
}

// The 24 key points of the sample face in the 640 x 640 space over the
// photo, from the astronaut's hand-placed points (crop at (150, 50), 150 wide).
QList<QPointF> sampleFacePoints()
{
    QList<QPointF> out;
    for (const QPointF& p : astronautKeyPoints())
        out << QPointF((p.x() - 150) * 640.0 / 150, (p.y() - 50) * 640.0 / 150);
    return out;
}

}  // namespace

QList<QPointF> astronautKeyPoints()
{
    return {
        {183, 140}, {266, 140},                                                // contour
        {193, 100}, {203, 97},  {213, 102}, {203, 104},                        // left eye
        {235, 103}, {246, 99},  {258, 103}, {246, 106},                        // right eye
        {215, 128}, {233, 128},                                                // nose
        {202, 141}, {224, 138}, {244, 141}, {224, 153},                        // mouth
        {224, 143}, {224, 147},                                                // inner lips
        {191, 91},  {203, 88},  {216, 91},  {239, 91},  {251, 90}, {262, 94},  // brows
    };
}

const QStringList& categories()
{
    static const QStringList names = [] {
        QStringList n;
        for (const Category& c : kCategories) n << c.name;
        return n;
    }();
    return names;
}

QByteArray encipheredIndex(const QVariantList& nodes)
{
    const QByteArray json = QJsonDocument(QJsonArray::fromVariantList(nodes)).toJson(QJsonDocument::Compact);
    return BeautyHelper::DESEncrypt(json, BeautyHelper::builtInCipherKey()).value_or(QByteArray());
}

QByteArray smallStyleBlob(int seed)
{
    styleblob::Block b;
    b.tag = 19;
    b.level = 50;
    b.list = {0xA078B4 + seed};
    b.name = "test_shadow";
    b.model.kind = styleblob::Model::kRawPlanes;
    b.model.format = 17;
    b.model.width = 4;
    b.model.height = 4;
    b.model.pitch = {4};
    b.model.planes = {std::vector<uint8_t>(16, uint8_t(128 + seed))};
    b.model.anchors = {{0, 0}, {3, 0}, {3, 3}};
    styleblob::Writer w;
    w.Add(b);
    return QByteArray(reinterpret_cast<const char*>(w.Bytes().data()), qsizetype(w.Bytes().size()));
}

QByteArray makeTemplatePackage(const PackageSpec& spec)
{
    QTemporaryDir dir;
    QList<QPair<QString, QString>> entries;
    auto add = [&](const QString& entry, const QByteArray& bytes) {
        const QString file = dir.path() + QString("/f%1").arg(entries.size());
        writeFile(file, bytes);
        entries << qMakePair(file, entry);
    };
    if (spec.withIcon) add(spec.folder + "/icon.png", png(drawIcon(QColor(0xd0, 0x5a, 0x7e), 0)));
    for (int i = spec.styleTexts; i >= 1; --i)
        add(spec.folder + QString("/%1.txt").arg(i),
            text({"[Blush]", "Enable=1", QString("nIntensity=%1").arg(10 * i)}));
    int seed = 0;
    for (const QString& m : spec.models) add(spec.folder + "/" + m, smallStyleBlob(++seed));
    for (const auto& [name, bytes] : spec.extra) add(name, bytes);
    const QString zip = dir.path() + "/package.zip";
    if (!lv::ZipArchive::createZipFile(zip, entries)) return {};
    QFile f(zip);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString writeMakeupBundle(const QString& out, const QString& cngDir, const QString& photoPath)
{
    const QString bundle = out + "/makeup.bundle";
    for (int s = 0; s < 3; ++s)
        if (!writeFile(bundle + QString("/beauty/%1.txt").arg(s + 1), beautyPreset(s)))
            return "cannot write the beauty presets";

    // Built-in templates and their index.
    QTemporaryDir indices;
    int motif = 0;
    for (const Category& c : kCategories) {
        QVariantList nodes;
        for (int v = 0; v < 2; ++v) {
            const QString name = QString("%1_%2").arg(c.name).arg(v + 1);
            const QString folder = bundle + "/makeup/" + c.name + "/" + name;
            if (!writeFile(folder + "/icon.png", png(drawIcon(templateColour(c, v), motif++))) ||
                !writeFile(folder + "/1.txt", styleText(c, v)))
                return "cannot write the template " + name;
            nodes << QVariantMap{{"name", name},
                                 // a key of the string table: the bar shows it in the user's language
                                 {"displayName", QString("template_%1_%2").arg(c.name).arg(v + 1)},
                                 {"displayName_en", QString("template_%1_%2").arg(c.name).arg(v + 1)},
                                 {"locked", false},
                                 {"icon", QString("icon.png")},
                                 {"subitems", QStringList{"1.txt"}}};
        }
        const QByteArray index = encipheredIndex(nodes);
        if (index.isEmpty() || !writeFile(indices.path() + "/" + c.name + "/index.jz", index))
            return QString("cannot write the index of ") + c.name;
    }
    if (!lv::ZipArchive::createZipFileOfFolder(out + "/makeupIndices.zip", indices.path()))
        return "cannot write makeupIndices.zip";

    // Model INIs, icons, lists and model files.
    QMap<QString, QStringList> lists;
    for (const ModelFile& m : kModels) {
        const QString folder = bundle + "/template/" + m.folder;
        const QString stem = QString(m.name).chopped(4);
        QFile cng(cngDir + "/" + m.cng);
        if (!cng.open(QIODevice::ReadOnly)) return QString("cannot read ") + cng.fileName();
        if (!writeFile(folder + "/" + m.name,
                       text({"[Model]", QString("Name=%1").arg(stem), QString("Template=%1.cng").arg(stem),
                             QString("ColorList=%1").arg(m.colours)})) ||
            !writeFile(folder + "/" + stem + ".png",
                       png(drawIcon(BeautyHelper::getColorWith(QString(m.colours).mid(0, 7)), motif++))) ||
            !writeFile(out + "/" + stem + ".cng", cng.readAll()))
            return QString("cannot write the model ") + m.name;
        lists[m.folder] << m.name;
    }
    for (auto it = lists.begin(); it != lists.end(); ++it)
        if (!writeFile(bundle + "/template/" + it.key() + "/index.json",
                       QJsonDocument(QJsonArray::fromStringList(it.value())).toJson()))
            return "cannot write index.json of " + it.key();
    for (const ColourFile& f : colourFiles())
        if (!writeFile(bundle + "/template/RecommendColor/" + f.name, colourFileText(f)))
            return QString("cannot write ") + f.name;

    // The sample face and its 24 points.
    QImage photo(photoPath);
    if (photo.isNull()) return "cannot read " + photoPath;
    photo = photo.copy(150, 50, 150, 150).scaled(320, 320, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (!photo.save(out + "/mm.jpg", "JPEG", 92)) return "cannot write mm.jpg";
    QByteArray points;
    for (const QPointF& p : sampleFacePoints())
        for (double v : {p.x(), p.y()}) {
            const quint32 u = quint32(std::lround(v));
            for (int b = 0; b < 4; ++b) points += char((u >> (8 * b)) & 0xff);
        }
    if (!writeFile(out + "/mm.dat", points)) return "cannot write mm.dat";
    return {};
}

}  // namespace makeupbundle
